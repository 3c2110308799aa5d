#pragma once
// Scene helpers for the physics tests: contact records built by hand the
// way contact processing lays them out, and small body set-ups.

#include <cstring>

#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/stepfast.h"

// One contact record of `count` contacts between b1 and b2 (b2 may be null:
// the static world), all with the same normal and depth, default surface
// (friction 0 unless given). Nodes are threaded into the bodies' contacts.
inline dxJointContactGroup* makeContacts(dxWorld* w, dxJointGroup* group, dxBody* b1, dxBody* b2,
                                         const float (*pos)[3], int count, const float* normal, float depth,
                                         const SurfaceParameters* surface = nullptr) {
  int header = 2 * static_cast<int>(sizeof(dxContactNode)) + objectStackAlign(sizeof(dxJointContactGroup));
  int bytes = header + count * contactJointStride();
  auto* mem = static_cast<char*>(JointGroupAllocRaw(group, bytes));
  std::memset(mem, 0, bytes);
  auto* n1 = reinterpret_cast<dxContactNode*>(mem);
  auto* n2 = n1 + 1;
  auto* g = reinterpret_cast<dxJointContactGroup*>(mem + 2 * sizeof(dxContactNode));
  g->contactCount = count;
  n1->group = n2->group = g;
  if (b1) {
    n1->next = b1->contacts;
    b1->contacts = n1;
  }
  if (b2) {
    n2->next = b2->contacts;
    b2->contacts = n2;
  }
  w->contactCount += count;
  for (int i = 0; i < count; ++i) {
    dxJointContact* j = contactGroupJoint(g, i);
    j->world = w;
    j->vtable = &__contact_vtable;
    j->flags = kJointInGroup;
    j->node[0].joint = j->node[1].joint = j;
    j->node[0].body = b1;
    j->node[1].body = b2;
    dCopy3(j->contact.geom.pos, pos[i]);
    dCopy3(j->contact.geom.normal, normal);
    j->contact.geom.depth = depth;
    if (surface) j->contact.surface = *surface;
  }
  return g;
}

inline dxBody* makeBox(dxWorld* w, float x, float y, float z, float mass = 1.0f, float side = 1.0f) {
  dxBody* b = BodyCreate(w);
  Mass m;
  MassSetBoxTotal(&m, mass, side, side, side);
  BodySetMass(b, &m);
  BodySetPosition(b, x, y, z);
  BodyEnable(b);
  return b;
}

// Contact joints from collider output (the geometry part of each record).
inline dxJointContactGroup* makeContactsFrom(dxWorld* w, dxJointGroup* group, dxBody* b1, dxBody* b2,
                                             const ContactGeom* cg, int count, const SurfaceParameters& surface) {
  float pos[16][3];
  for (int i = 0; i < count && i < 16; ++i) dCopy3(pos[i], cg[i].pos);
  dxJointContactGroup* g = makeContacts(w, group, b1, b2, pos, count, cg[0].normal, cg[0].depth, &surface);
  for (int i = 0; i < count; ++i) {
    dxJointContact* j = contactGroupJoint(g, i);
    j->contact.geom = cg[i];
  }
  return g;
}
