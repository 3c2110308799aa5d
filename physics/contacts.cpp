// Contact processing: geom pairs become blocks of contact joints whose
// surface parameters come from the two geoms' surface materials; persisting
// contacts inherit last step's impulses, resting bodies keep their contacts
// with the world set, and jointed chains pinched across an object are mended.

#include <cfloat>
#include <cmath>
#include <cstring>

#include "actors/conbelt.h"
#include "core/fatal.h"
#include "framework/actor.h"
#include "physics/joint.h"
#include "physics/math_and_rotation.h"
#include "physics/physics.h"
#include "physics/primitive_set.h"

namespace {

constexpr int kNearContacts = 16;
constexpr int kJointedDuplicateWindow = 12;

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(float* r, const float* a, const float* b) {
  r[0] = a[1] * b[2] - a[2] * b[1];
  r[1] = a[2] * b[0] - a[0] * b[2];
  r[2] = a[0] * b[1] - a[1] * b[0];
}

// Drops the y component and renormalises x and z, for example (0.6, 0.8, 0) becomes (1, 0, 0). A
// purely vertical normal is left as (0, 0, 0) because the divide is skipped.
void flattenNormal(float* n) {
  n[1] = 0.0f;
  const float l = std::sqrt(n[0] * n[0] + n[2] * n[2]);
  if (l > 0.0f) {
    n[0] /= l;
    n[2] /= l;
  }
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The rule chain in applyMaterialRule tests materials in a fixed order, so for a mixed pair the
// first listed material that either geom has decides the surface.
bool either(EGeomMaterial m1, EGeomMaterial m2, EGeomMaterial m) { return m1 == m || m2 == m; }

// Walks b1's joint list and is true if any joint links it directly to b2. processContacts then
// creates no contacts for that pair.
bool bodyJointedTo(const dxBody* b1, const dxBody* b2) {
  for (const dxJointNode* n = b1->firstJoint; n; n = n->next)
    if (n->body == b2) return true;
  return false;
}

// Lists g for the pinch check in checkJointedBodyCollisions only when its body exists, has joints,
// is awake and has no geom after g. A full list drops g silently. The duplicate scan covers only
// the last kJointedDuplicateWindow entries, so a geom added earlier can be listed twice.
void appendJointed(CPhysics::SGeomList& list, dxGeom* g, dxBody* b) {
  if (!b || !b->firstJoint || (b->flags & kBodyDisabled) || g->bodyNext) return;
  if (list.count >= CPhysics::kListSize) return;
  const int from = list.count > kJointedDuplicateWindow ? list.count - kJointedDuplicateWindow : 0;
  for (int i = from; i < list.count; ++i)
    if (list.geoms[i] == g) return;
  list.geoms[list.count++] = g;
}

// Only an immediate repeat of the last entry is skipped, so the same geom can appear again once
// other geoms come between. enableCollidedBodies handles this by nulling entries whose body is
// already awake.
void appendWake(CPhysics::SGeomList& list, dxGeom* g) {
  if (list.count >= CPhysics::kListSize) return;
  if (list.count > 0 && list.geoms[list.count - 1] == g) return;
  list.geoms[list.count++] = g;
}

// Returns true when the contact ends without the conveyor tail.
bool applyMaterialRule(EGeomMaterial m1, EGeomMaterial m2, dxGeom* g1, dxGeom* g2, dxBody* b1, dxBody* b2,
                       Contact& c) {
  SurfaceParameters& s = c.surface;
  float* n = c.geom.normal;
  // The contact is taken into the body frame and shifted by the actor's centre-of-gravity y. For
  // example, local y 0.2 plus cog 0.15 gives 0.35, which is above 0.3, so friction becomes 0.001.
  // A still or bodiless geom instead has its depth reduced by 0.01, clamped at 0. Bounce is
  // cleared in every case.
  if (either(m1, m2, 12)) {
    dxGeom* cg = m1 == 12 ? g1 : g2;
    if (!cg->actor) GTFO("nearCallback - Bad actor cast to character");
    dxBody* body = cg->body;
    float local[3] = {0, 0, 0};
    if (body) {
      float d[3] = {c.geom.pos[0] - body->position[0], c.geom.pos[1] - body->position[1],
                    c.geom.pos[2] - body->position[2]};
      // dMultiply1_331 multiplies by the transposed rotation, turning the world offset into
      // body-local coordinates.
      dMultiply1_331(local, body->rotation, d);
    }
    const CVector cog = cg->actor->getBodyCog();
    local[1] += cog.y;
    if (local[1] > 0.3f) {
      s.friction = 0.001f;
    } else if (!body || (body->linearVel[0] == 0.0f && body->linearVel[2] == 0.0f)) {
      c.geom.depth -= 0.01f;
      if (c.geom.depth < 0.0f) c.geom.depth = 0.0f;
    } else {
      s.friction = 0.05f;
    }
    s.mode &= ~kContactBounce;
    s.bounce = 0.0f;
  } else if (either(m1, m2, 13)) {
    // The mode is replaced outright, so the default mode bits set in processContacts are discarded
    // for this material.
    s.mode = 0x3018;
    s.softERP = 0.1f;
    s.softCFM = 0.01f;
    s.friction = 0.05f;
    // The header says normals point from geom 2 towards geom 1, so the sign is flipped when
    // material 13 is geom 2. This makes ny the slope as seen from that geom. A normal with 0 < ny
    // < 0.73, such as 0.5, is flattened to horizontal.
    const float ny = m1 == 13 ? n[1] : -n[1];
    if (ny > 0.0f && ny < 0.73f) flattenNormal(n);
  } else if (either(m1, m2, 1)) {
    s.mode = 0x301C;
  } else if (either(m1, m2, 3)) {
    // Only a collideBits value of exactly 1 on either geom changes the surface; otherwise the
    // defaults stay.
    if (g1->collideBits == 1 || g2->collideBits == 1) {
      s.mode = 0x14;
      s.friction = 1e30f;
    }
  } else if (either(m1, m2, 9)) {
    s.mode = 0x3018;
    s.friction = 0.1f;
    s.softERP = 1.0f;
    s.softCFM = 0.0f;
  } else if (either(m1, m2, 4)) {
    s.friction = 0.2f;
  } else if (either(m1, m2, 2)) {
    s.mode = 0x14;
    s.friction = 1e30f;
  } else if (either(m1, m2, 10)) {
    s.mode = 0x18;
    // Two material-10 geoms slide at 0.05. Material 10 against anything else gets the effectively
    // unlimited 1e30.
    s.friction = (m1 == 10 && m2 == 10) ? 0.05f : 1e30f;
    s.softERP = 0.1f;
  } else if (either(m1, m2, 6)) {
    // Near-vertical contacts (|ny| below 0.5) keep the default surface apart from friction 0.05.
    // Returning true skips the conveyor tail.
    if (std::fabs(n[1]) < 0.5f) {
      s.friction = 0.05f;
      return true;
    }
    s.mode = 0x3193;
    // Material 6's own body is preferred. It can be null when the body is locked or when
    // processContacts dropped it for a material-1 pair, and then a reduced mode is used.
    dxBody* tyre = (m1 == 6 && b1) ? b1 : ((m2 == 6 && b2) ? b2 : nullptr);
    if (!tyre) {
      s.mode = 0x3011;
      return true;
    }
    // Elements 0, 4 and 8 of the stride-4 rotation form its first column, which is the body's
    // local x axis in world coordinates.
    const float a[3] = {tyre->rotation[0], tyre->rotation[4], tyre->rotation[8]};
    const float* v = tyre->linearVel;
    float an[3];
    // The friction direction is axis × normal, perpendicular to both. If the axis is parallel to
    // the normal the product is zero, and the mode falls back to 0x3011.
    cross3(an, a, n);
    if (dot3(an, an) > 0.0f) {
      std::memcpy(c.frictionDir, an, sizeof an);
    } else {
      s.mode = 0x3011;
    }
    // Slip grows once speed passes a threshold and is clamped to 0..1 before scaling. For example,
    // |a·v| = 1.4 gives slip2 = 3 × 0.4 = 1.2, and |an·v| = 5.5 gives slip1 = 2 × 0.5 = 1.0.
    s.slip2 = 3.0f * clamp01(std::fabs(dot3(a, v)) - 1.0f);
    s.slip1 = 2.0f * clamp01(std::fabs(dot3(an, v)) - 5.0f);
    s.friction = s.friction2 = 2.5f;
  } else if (either(m1, m2, 7)) {
    // A material-7 geom without a body (static or locked) is taken as upright.
    dxBody* body = m2 == 7 ? b2 : b1;
    // rotation[5] is the world y component of the body's local y axis. Above 0.5 means tilted less
    // than about 60°, which gets low friction; a more tilted body gets unlimited friction.
    if (!body || body->rotation[5] > 0.5f) {
      s.mode = 0x3004;
      s.friction = 0.05f;
    } else {
      s.mode = 0x14;
      s.friction = 1e30f;
    }
  } else if (either(m1, m2, 14) || either(m1, m2, 15)) {
    s.mode &= ~kContactBounce;
  } else if (either(m1, m2, 16) || either(m1, m2, 0)) {
  } else if ((m1 == 5 || m1 == 8) && (m2 == 5 || m2 == 8)) {
    // Glass on glass or on a conveyor is an ordinary surface, not a reason to stop.
    redText("physics", "nearCallback - no rule for materials %d and %d, default surface used", m1, m2);
  } else {
    // Any material pair not matched by the chain above stops the program.
    GTFO("CPhysics::nearCallback - Unknown material");
  }
  return false;
}

// Runs only when geom 2 has material 5. Bounce and soft CFM are added even when the belt turns out
// to carry nothing.
void conveyorTail(dxGeom* g2, dxBody* b1, Contact& c) {
  c.surface.mode |= kContactBounce | kContactSoftCFM;
  if (!g2->actor) GTFO("nearCallback - Material is conveyor but actor isn't");
  // Only a conveyor actor carries anything; another class on the conveyor
  // material is a still surface rather than a reinterpreted object.
  auto* belt = static_cast<CConbelt*>(CEntity::cast(g2->actor, CConbelt::registryEntry.nameHash));
  if (!belt || !belt->isEnabled()) return;
  CVector axis;
  // The belt direction picks a body-frame axis: 1 is +z, 2 is −z, 3 is −x and 4 is +x. This axis
  // is turned into world space and becomes the first friction direction, driven at movementSpeed
  // through motion1.
  switch (belt->currentDirection) {
    case 1: axis = belt->rotation.xformB2I(CVector(0, 0, 1)); break;
    case 2: axis = belt->rotation.xformB2I(CVector(0, 0, -1)); break;
    case 3: axis = belt->rotation.xformB2I(CVector(-1, 0, 0)); break;
    case 4: axis = belt->rotation.xformB2I(CVector(1, 0, 0)); break;
    default: return;
  }
  c.frictionDir[0] = axis.x;
  c.frictionDir[1] = axis.y;
  c.frictionDir[2] = axis.z;
  c.surface.mode |= kContactFrictionDir | kContactMotion1 | kContactMotion2;
  c.surface.motion1 = belt->movementSpeed;
  c.surface.motion2 = 0.0f;
  if (b1) b1->autoDisableTimer = 1.0f;   // the carried body stays awake
}

// Stores pos in g's local frame so contacts can be matched across steps while geoms move. With no
// geom or position, the world position is kept; with no rotation, only the offset is used.
void setRelativePosition(float* out, const dxGeom* g, const float* pos) {
  if (!g || !g->position) {
    std::memcpy(out, pos, 3 * sizeof(float));
    return;
  }
  const float d[3] = {pos[0] - g->position[0], pos[1] - g->position[1], pos[2] - g->position[2]};
  if (g->rotation) {
    dMultiply1_331(out, g->rotation, d);
  } else {
    std::memcpy(out, d, sizeof d);
  }
}

float dist2(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return dot3(d, d);
}

// Relative positions are filled first. The group's previous-step record for the same geom1/geom2
// pair is then looked up through the first joint's node[0] body, so this must run after
// dJointAttachContactLocal. Each new contact copies lambda from the first old contact lying within
// 0.2 ft in both geom frames, since 0.04 = 0.2².
void warmStart(dxJointContactGroup* rec, int n) {
  dxJointContact* first = contactGroupJoint(rec, 0);
  dxBody* body = first->node[0].body;
  for (int i = 0; i < n; ++i) {
    Contact& c = contactGroupJoint(rec, i)->contact;
    setRelativePosition(c.relPos1, rec->geom1, c.geom.pos);
    setRelativePosition(c.relPos2, rec->geom2, c.geom.pos);
  }
  if (!body) return;
  const dxJointContactGroup* old = nullptr;
  for (dxContactNode* node = body->previousContacts; node; node = node->next) {
    if (node->group && node->group->geom1 == rec->geom1 && node->group->geom2 == rec->geom2) {
      old = node->group;
      break;
    }
  }
  if (!old) return;
  for (int i = 0; i < n; ++i) {
    dxJointContact* j = contactGroupJoint(rec, i);
    for (int k = 0; k < old->contactCount; ++k) {
      const dxJointContact* o = contactGroupJoint(old, k);
      if (dist2(o->contact.relPos1, j->contact.relPos1) <= 0.04f &&
          dist2(o->contact.relPos2, j->contact.relPos2) <= 0.04f) {
        std::memcpy(j->lambda, o->lambda, sizeof j->lambda);
        break;
      }
    }
  }
}

}  // namespace

// One allocation from the joint group holds two contact nodes, the group record and count joints,
// all zeroed, so lambda starts at zero. Each non-null body gets a node pushed on the front of its
// contacts list, which lets warmStart and checkJointedBodyCollisions find the record.
dxJointContactGroup* CPhysics::createContactJointLocal(dxBody* b1, dxBody* b2, dxGeom* g1, dxGeom* g2, dxWorld* world,
                                                       dxJointGroup* group, const dxJointVtable* type, int count,
                                                       int /*mainSpace*/) {
  const int nodeBytes = objectStackAlign(static_cast<int>(sizeof(dxContactNode)));
  const int recBytes = objectStackAlign(static_cast<int>(sizeof(dxJointContactGroup)));
  const int size = 2 * nodeBytes + recBytes + count * contactJointStride();
  auto* block = static_cast<char*>(JointGroupAllocRaw(group, size));
  std::memset(block, 0, size);
  auto* node1 = reinterpret_cast<dxContactNode*>(block);
  auto* node2 = reinterpret_cast<dxContactNode*>(block + nodeBytes);
  auto* rec = reinterpret_cast<dxJointContactGroup*>(block + 2 * nodeBytes);
  rec->geom1 = g1;
  rec->geom2 = g2;
  rec->contactCount = count;
  node1->group = rec;
  node2->group = rec;
  if (b1) {
    node1->next = b1->contacts;
    b1->contacts = node1;
  }
  if (b2) {
    node2->next = b2->contacts;
    b2->contacts = node2;
  }
  world->contactCount += count;
  for (int i = 0; i < count; ++i) {
    dxJointContact* j = contactGroupJoint(rec, i);
    j->world = world;
    j->vtable = type;
    j->flags = kJointInGroup;
  }
  return rec;
}

// When b1 is null, b2 moves into slot 0 and the joint is flagged reversed. A joint with any body
// therefore always has it in node[0], which warmStart reads.
void CPhysics::dJointAttachContactLocal(dxJointContactGroup* rec, dxBody* b1, dxBody* b2, int count) {
  for (int i = 0; i < count; ++i) {
    dxJointContact* j = contactGroupJoint(rec, i);
    if (!b1) {
      j->flags |= kJointReversed;
      j->node[0].body = b2;
      j->node[1].body = nullptr;
    } else {
      j->flags &= ~kJointReversed;
      j->node[0].body = b1;
      j->node[1].body = b2;
    }
  }
}

// Contacts are written at Contact stride, so each ContactGeom sits inside a whole zeroed Contact.
// The pass-through copy in processContacts depends on this.
void CPhysics::nearCallback(void* data, dxGeom* g1, dxGeom* g2) {
  // Zeroed so that records passed through unchanged carry defined values.
  Contact contacts[kNearContacts] = {};
  const int n = Collide(g1, g2, 5, &contacts[0].geom, static_cast<int>(sizeof(Contact)));
  if (n > 0) gPhysics->processContacts(static_cast<SPhysicsContext*>(data), g1, g2, &contacts[0].geom, n,
                                       static_cast<int>(sizeof(Contact)));
}

int CPhysics::processContacts(SPhysicsContext* context, dxGeom* g1, dxGeom* g2, ContactGeom* contacts, int n,
                              int stride) {
  // Locked bodies are treated as static: they get no joint and are not woken.
  dxBody* b1 = g1->body && !(g1->body->flags & kBodyLocked) ? g1->body : nullptr;
  dxBody* b2 = g2->body && !(g2->body->flags & kBodyLocked) ? g2->body : nullptr;
  appendJointed(jointedContactList, g1, b1);
  appendJointed(jointedContactList, g2, b2);
  const bool mainSpaceContext = context->space == mainSpace;
  if (b1 && b2) {
    if (bodyJointedTo(b1, b2)) return 0;
    dxGeom* gs[2] = {g1, g2};
    dxBody* bs[2] = {b1, b2};
    for (int i = 0; i < 2; ++i) {
      if (!(bs[i]->flags & kBodyDisabled)) continue;
      // In the main space, waking is deferred to enableCollidedBodies through wakeList; in other
      // spaces the body is enabled at once.
      if (mainSpaceContext) {
        appendWake(wakeList, gs[i]);
      } else {
        BodyEnable(bs[i]);
      }
    }
  }
  const EGeomMaterial m1 = g1->material, m2 = g2->material;
  // Against material 1, a material-6 or material-7 body is left out of the joint, so the contact
  // acts on the other body as if against something static.
  if (m1 == 1 && (m2 == 6 || m2 == 7)) {
    b2 = nullptr;
  } else if (m2 == 1 && (m1 == 6 || m1 == 7)) {
    b1 = nullptr;
  }
  auto contactAt = [&](int i) {
    return reinterpret_cast<const ContactGeom*>(reinterpret_cast<const char*>(contacts) + i * stride);
  };
  if (b1 && b2) {
    // r is b1's mass over b2's mass. With normals pointing from geom 2 to geom 1, ny > 0.707 means
    // g1 sits on g2. For example, b1 at 10 and b2 at 1 give r = 10, which is above 9.5, so both
    // bodies are flagged as a heavy stack. The second test is the mirror case, with 0.105 ≈ 1/9.5.
    const float r = b2->invMass / b1->invMass;
    for (int i = 0; i < n; ++i) {
      const float ny = contactAt(i)->normal[1];
      if ((ny > 0.707f && r > 9.5f) || (ny < -0.707f && r < 0.105f)) {
        b1->flags |= kBodyHeavyStack;
        b2->flags |= kBodyHeavyStack;
        break;
      }
    }
  }
  dxJointContactGroup* rec =
      createContactJointLocal(b1, b2, g1, g2, context->world, context->contactGroup, &__contact_vtable, n,
                              mainSpaceContext);
  const bool passThrough = m1 == 11 || m2 == 11;
  for (int i = 0; i < n; ++i) {
    Contact& c = contactGroupJoint(rec, i)->contact;
    c.geom = *contactAt(i);
    if (passThrough) {
      // Only the geometry is known here; the surface stays zero.
      if (stride == static_cast<int>(sizeof(Contact))) {
        const Contact* whole = reinterpret_cast<const Contact*>(reinterpret_cast<const char*>(contactAt(i)) -
                                                                offsetof(Contact, geom));
        c = *whole;
      }
      continue;
    }
    SurfaceParameters& s = c.surface;
    s.mode = kContactScaledFriction1 | kContactScaledFriction2 | kContactSoftCFM | kContactBounce;
    s.friction = 0.82f;
    s.friction2 = 0.0f;
    s.bounce = 0.1f;
    s.bounceVelocity = 0.1f;
    s.softERP = 0.5f;
    s.softCFM = 0.00001f;
    // Surface type 32 flattens upward-tilted normals, leaving only near-vertical ones (ny ≥ 0.999)
    // unchanged.
    if (c.geom.surface == 32 && c.geom.normal[1] > 0.0f && c.geom.normal[1] < 0.999f) flattenNormal(c.geom.normal);
    if (applyMaterialRule(m1, m2, g1, g2, b1, b2, c)) continue;
    if (m2 == 5) conveyorTail(g2, b1, c);
  }
  dJointAttachContactLocal(rec, b1, b2, n);
  // Material-6 pairs skip warm starting and begin each step from zero impulses.
  if (m1 != 6 && m2 != 6) warmStart(rec, n);
  return n;
}

// Each woken body gets a fresh timer. If its geom has collide bit 1, it is collided with odeSetID
// at once so it rests on that geom this step. Entries whose body is already awake are nulled.
void CPhysics::enableCollidedBodies(SPhysicsContext* context) {
  const int n = wakeList.count < kListSize ? wakeList.count : kListSize;
  for (int i = 0; i < n; ++i) {
    dxGeom* g = wakeList.geoms[i];
    if (!g || !g->body) continue;
    if (g->body->flags & kBodyDisabled) {
      BodyEnable(g->body);
      g->body->autoDisableTimer = 1.0f;
      if ((g->collideBits & 1) && odeSetID) nearCallback(context, g, odeSetID);
    } else {
      wakeList.geoms[i] = nullptr;
    }
  }
}

// A body that has not moved and had no input this frame copies its previous contact groups with
// odeSetID, including row counts and impulses, instead of relying on new contacts. lockCount is
// raised around the walk.
void CPhysics::addSetContactsToNonMovingBodies(SPhysicsContext* context) {
  dxWorld* world = context->world;
  ++world->lockCount;
  for (dxBody* b = world->firstEnabledBody; b; b = b->nextEnabled) {
    if (b->flags & kBodyInputThisFrame) continue;
    if (b->lastPosition[0] != b->position[0] || b->lastPosition[1] != b->position[1] ||
        b->lastPosition[2] != b->position[2])
      continue;
    for (dxContactNode* node = b->previousContacts; node; node = node->next) {
      const dxJointContactGroup* old = node->group;
      if (!old || !odeSetID || old->geom2 != odeSetID) continue;
      // These records have no geom1, so checkJointedBodyCollisions skips them.
      dxJointContactGroup* rec = createContactJointLocal(b, nullptr, nullptr, odeSetID, world, context->contactGroup,
                                                         &__contact_vtable, old->contactCount, 1);
      for (int i = 0; i < old->contactCount; ++i) {
        dxJointContact* to = contactGroupJoint(rec, i);
        const dxJointContact* from = contactGroupJoint(old, i);
        to->contact = from->contact;
        to->rowCount = from->rowCount;
        std::memcpy(to->lambda, from->lambda, sizeof to->lambda);
      }
      dJointAttachContactLocal(rec, b, nullptr, old->contactCount);
    }
  }
  --world->lockCount;
}

// Sums the masses of the chain reached from current without stepping back to previous; motor
// joints are ignored. It returns −1 when depth runs out or the chain loops back to origin, and
// FLT_MAX when a joint reaches the world. For example, body 2 joined to body 3 gives 5, but if
// body 3 is also joined to the world the result is FLT_MAX.
float CPhysics::findJointedMassRecursive(int depth, dxBody* origin, dxBody* current, dxBody* previous) {
  if (depth - 1 < 0) return -1.0f;
  float sum = current->mass.mass;
  for (dxJointNode* n = current->firstJoint; n; n = n->next) {
    if (n->body && n->body == previous) continue;
    if (n->body == origin) return -1.0f;
    const dxJoint* j = n->joint;
    if (!j || !j->vtable) continue;
    if (j->vtable->typeNumber == kJointTypeAMotor || j->vtable->typeNumber == kJointTypeLMotor) continue;
    if (!n->body) return FLT_MAX;
    const float r = findJointedMassRecursive(depth - 1, origin, n->body, current);
    if (r == FLT_MAX || r <= 0.0f) return r;
    sum += r;
  }
  return sum;
}

// For a listed body b and a jointed neighbour o with a single geom, this looks for a third geom t
// touched by both with opposing normals, meaning t is pinched between the linked bodies. If t is
// heavier than both chains, the normals are bent sideways. Otherwise the lighter chain's body is
// moved along the normal and the whole check returns.
void CPhysics::checkJointedBodyCollisions(SPhysicsContext*) {
  const int count = jointedContactList.count < kListSize ? jointedContactList.count : kListSize;
  for (int gi = 0; gi < count; ++gi) {
    dxGeom* g = jointedContactList.geoms[gi];
    if (!g || !g->body) return;
    dxBody* b = g->body;
    if (b->firstGeom != g) continue;
    for (dxJointNode* jn = b->firstJoint; jn; jn = jn->next) {
      dxBody* o = jn->body;
      if (!o) {
        if (!jn->joint) return;
        continue;
      }
      dxGeom* og = o->firstGeom;
      if (!og) return;
      if (og->bodyNext) continue;
      for (dxContactNode* an = b->contacts; an; an = an->next) {
        dxJointContactGroup* A = an->group;
        if (!A || !A->geom2) return;
        if (!A->geom1) continue;
        for (dxContactNode* bn = o->contacts; bn; bn = bn->next) {
          dxJointContactGroup* B = bn->group;
          if (!B || !B->geom2) return;
          if (!B->geom1) continue;
          dxGeom* tA = A->geom1->body == b ? A->geom2 : A->geom1;
          dxGeom* tB = B->geom1->body == o ? B->geom2 : B->geom1;
          if (tA != tB) continue;
          dxGeom* t = tA;
          if (A->contactCount <= 0 || B->contactCount <= 0) return;
          float nA[3], nB[3];
          std::memcpy(nA, contactGroupJoint(A, 0)->contact.geom.normal, sizeof nA);
          std::memcpy(nB, contactGroupJoint(B, 0)->contact.geom.normal, sizeof nB);
          float d0 = dot3(nA, nB);
          // When the two records order their geoms differently, one normal is reversed relative to
          // the other, so its dot product is negated. After that, a value near −1 means the
          // normals oppose.
          if (A->geom1 != B->geom1 && A->geom2 != B->geom2) d0 = -d0;
          if (d0 > -0.99f) continue;
          const float d[3] = {o->position[0] - b->position[0], o->position[1] - b->position[1],
                              o->position[2] - b->position[2]};
          const float dn = dot3(d, nA);
          // The link must lie mostly along the normal. For example, d = (1, 0, 0) with nA = (0.8,
          // 0.6, 0) gives 0.64 ≥ 0.3, which passes.
          if (dn * dn < 0.3f * dot3(d, d)) continue;
          const float mb = findJointedMassRecursive(200, b, b, o);
          const float mo = findJointedMassRecursive(200, o, o, b);
          // Skipped when either mass search failed, or when both chains are anchored to the world.
          if (!(mb > 0.0f && mo > 0.0f) || (mb == FLT_MAX && mo == FLT_MAX)) continue;
          dxBody* T = t->body;
          if (T && mb < T->mass.mass && mo < T->mass.mass) {
            float v[3];
            // v sums the offsets from b and o to T. Its part perpendicular to nA is scaled to
            // length 0.1 and added to every normal of A and B, which are then renormalised; the
            // sign follows each record's geom order.
            for (int k = 0; k < 3; ++k) v[k] = (T->position[k] - b->position[k]) + (T->position[k] - o->position[k]);
            const bool negA = A->geom1 == g, negB = B->geom1 == og;
            if (negA)
              for (float& x : nA) x = -x;
            if (negB)
              for (float& x : nB) x = -x;
            const float nv = dot3(nA, v);
            float w[3] = {v[0] - nv * nA[0], v[1] - nv * nA[1], v[2] - nv * nA[2]};
            const float wl = std::sqrt(dot3(w, w));
            if (wl > 0.0f) {
              const float s = (negA ? -0.1f : 0.1f) / wl;
              for (float& x : w) x *= s;
            } else {
              w[0] = w[1] = w[2] = 0.0f;
            }
            auto bend = [](dxJointContactGroup* rec, const float* w3) {
              for (int i = 0; i < rec->contactCount; ++i) {
                float* nn = contactGroupJoint(rec, i)->contact.geom.normal;
                float r[3] = {nn[0] + w3[0], nn[1] + w3[1], nn[2] + w3[2]};
                const float l = std::sqrt(dot3(r, r));
                for (int k = 0; k < 3; ++k) nn[k] = l > 0.0f ? r[k] / l : 0.0f;
              }
            };
            bend(A, w);
            if (negA != negB)
              for (float& x : w) x = -x;
            bend(B, w);
            continue;
          }
          // n is the heavier side's first normal, negated when hg is not geom 1. L is moved along
          // n by its separation plus the deepest contact. For example, n = (0, 1, 0), hp = (0,
          // 0.5, 0) and depth 0.05 move L up by 0.55.
          dxBody* L = mb < mo ? b : o;
          dxBody* H = mb < mo ? o : b;
          dxJointContactGroup* HR = H == o ? B : A;
          dxGeom* hg = H == o ? og : g;
          float n[3];
          std::memcpy(n, contactGroupJoint(HR, 0)->contact.geom.normal, sizeof n);
          if (HR->geom1 != hg)
            for (float& x : n) x = -x;
          float depthMax = contactGroupJoint(HR, 0)->contact.geom.depth;
          for (int i = 1; i < HR->contactCount; ++i)
            if (contactGroupJoint(HR, i)->contact.geom.depth > depthMax)
              depthMax = contactGroupJoint(HR, i)->contact.geom.depth;
          const float hp[3] = {H->position[0] - L->position[0], H->position[1] - L->position[1],
                               H->position[2] - L->position[2]};
          const float s = dot3(n, hp);
          if (s > 0.0f) {
            for (int k = 0; k < 3; ++k) L->position[k] += n[k] * (s + depthMax);
            return;
          }
        }
      }
    }
  }
}
