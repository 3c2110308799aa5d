#pragma once
// Joint records: contact joints and their per-pair blocks, and the joint
// types with their setters and getters.

#include "physics/collision_kernel.h"
#include "physics/rigid_body.h"

// Surface mode bits of a contact.
enum : int32_t {
  kContactFriction2 = 0x0001,
  kContactFrictionDir = 0x0002,
  kContactBounce = 0x0004,
  kContactSoftERP = 0x0008,
  kContactSoftCFM = 0x0010,
  kContactMotion1 = 0x0020,
  kContactMotion2 = 0x0040,
  kContactSlip1 = 0x0080,
  kContactSlip2 = 0x0100,
  kContactScaledFriction1 = 0x1000,
  kContactScaledFriction2 = 0x2000,
};

struct SurfaceParameters {
  int32_t mode;
  float friction;        // < 0 read as 0
  float friction2;
  float bounce;          // 0 none, 1 full
  float bounceVelocity;  // ft/s needed for bounce
  float softERP;
  float softCFM;
  float motion1, motion2;
  float slip1, slip2;
};

struct Contact {
  dVector3 relPos1;      // in the first geom's frame
  dVector3 relPos2;
  dVector3 frictionDir;  // world
  ContactGeom geom;
  SurfaceParameters surface;
};

struct dxJointContact : dxJoint {
  int32_t rowCount;
  Contact contact;
};

// The contact joints of one geom pair in one step: one block of two contact
// link nodes, this record, then contactCount joints at 16-byte steps.
struct dxJointContactGroup {
  dxGeom* geom1;
  int32_t contactCount;
  dxGeom* geom2;
  int32_t spare;
};

inline int contactJointStride() { return objectStackAlign(static_cast<int>(sizeof(dxJointContact))); }
inline dxJointContact* contactGroupJoint(const dxJointContactGroup* group, int i) {
  char* base = reinterpret_cast<char*>(const_cast<dxJointContactGroup*>(group)) +
               objectStackAlign(static_cast<int>(sizeof(dxJointContactGroup)));
  return reinterpret_cast<dxJointContact*>(base + i * contactJointStride());
}

extern const dxJointVtable __contact_vtable;
