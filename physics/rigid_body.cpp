/*
 * Creates and destroys the world, bodies, joints and joint groups, and keeps their intrusive links
 * consistent. Bodies and joints sit in world lists where prevLink points at the previous element's
 * next field. Enabled bodies also sit in a separate enabled list. Each joint owns two nodes:
 * node[1] goes into node[0].body's joint list and node[0] into node[1].body's, so a body walking
 * its list reads the joint's other body from n->body. Enabling spreads along those lists to
 * disabled neighbours and locking to unlocked ones. Joint groups allocate from two stacks used in
 * turn.
 */
#include "physics/rigid_body.h"

#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/heap.h"
#include "physics/collision_kernel.h"

// ---------------------------------------------------------------- world

dxWorld* WorldCreate() {
  // Allocation failure is fatal. The world is zeroed, so lists, counts and gravity start empty,
  // and only erp and cfm get non-zero defaults.
  auto* world = static_cast<dxWorld*>(ourMalloc2(sizeof(dxWorld)));
  if (!world) GTFO("WorldCreate - Out of memory");
  std::memset(world, 0, sizeof(dxWorld));
  world->erp = 0.2f;
  world->cfm = 0.00001f;
  return world;
}

// Bodies are freed without unlinking, because the whole list goes. Joints are handled after the
// bodies, and none of them is unlinked from the freed bodies.
void WorldDestroy(dxWorld* world) {
  dxBody* body = world->firstBody;
  while (body) {
    dxBody* next = body->nextBody;
    // Detaching keeps geoms that outlive the world from pointing at freed bodies.
    while (body->firstGeom) GeomSetBody(body->firstGeom, nullptr);
    ourFree(body);
    body = next;
  }
  dxJoint* joint = world->firstJoint;
  while (joint) {
    dxJoint* next = joint->next;
    // Group joints live in the group's stack memory and are not freed here. Clearing world stops a
    // later JointGroupEmpty or JointGroupDestroy from touching them.
    if (joint->flags & kJointInGroup) {
      joint->world = nullptr;
      joint->next = nullptr;
      joint->prevLink = nullptr;
      for (auto& node : joint->node) {
        node.body = nullptr;
        node.next = nullptr;
      }
    } else {
      ourFree(joint);
    }
    joint = next;
  }
  ourFree(world);
}

void WorldSetGravity(dxWorld* world, float x, float y, float z) { dSet3(world->gravity, x, y, z); }
void WorldSetERP(dxWorld* world, float erp) { world->erp = erp; }
void WorldSetCFM(dxWorld* world, float cfm) { world->cfm = cfm; }

// ---------------------------------------------------------------- bodies

dxBody* BodyCreate(dxWorld* world) {
  // A new body is zeroed and given unit mass, identity rotation and identity inertia.
  auto* b = static_cast<dxBody*>(ourMalloc2(sizeof(dxBody)));
  if (!b) GTFO("BodyCreate - Out of memory");
  std::memset(b, 0, sizeof(dxBody));
  b->world = world;
  b->fidelity = eSimFidelityNormal;
  b->timeFactor = 1.0f;
  // Starts disabled and outside the enabled list; BodyEnable is needed to simulate it.
  b->flags = kBodyDisabled;
  dRSetIdentity(b->rotation);
  b->invMass = 1.0f;
  b->gravityScale = 1.0f;
  b->mass.mass = 1.0f;
  dRSetIdentity(b->mass.I);
  dRSetIdentity(b->invInertia);
  b->quaternion[0] = 1.0f;
  b->angularVelLimit = 15.707964f;
  b->linearVelLimit = 1000.0f;
  // Pushed at the head of the world list. The old head's prevLink is retargeted to the new body's
  // next field.
  b->nextBody = world->firstBody;
  if (b->nextBody) b->nextBody->prevLink = &b->nextBody;
  b->prevLink = &world->firstBody;
  world->firstBody = b;
  ++world->bodyCount;
  return b;
}

// Precondition: the body is in the enabled list. Its only caller checks the disabled flag first.
static void unlinkEnabled(dxBody* b) {
  dxWorld* w = b->world;
  if (b->prevEnabled) b->prevEnabled->nextEnabled = b->nextEnabled;
  else w->firstEnabledBody = b->nextEnabled;
  if (b->nextEnabled) b->nextEnabled->prevEnabled = b->prevEnabled;
  b->prevEnabled = b->nextEnabled = nullptr;
  --w->enabledBodyCount;
}

// Disabling first removes the body from the enabled list before the memory goes.
void BodyDestroy(dxBody* body) {
  BodyDisable(body);
  while (body->firstGeom) GeomSetBody(body->firstGeom, nullptr);
  dxJointNode* node = body->firstJoint;
  while (node) {
    // next is read first, because removeJointReferencesFromAttachedBodies clears the node's next
    // link.
    dxJointNode* next = node->next;
    dxJoint* j = node->joint;
    // Nulling this body's side first makes the removal unlink the joint only from the other body's
    // list. This body's own list is dropped whole below, and the joint stays in the world list
    // with no bodies.
    if (j->node[0].body == body) j->node[0].body = nullptr;
    if (j->node[1].body == body) j->node[1].body = nullptr;
    removeJointReferencesFromAttachedBodies(j);
    node = next;
  }
  body->firstJoint = nullptr;
  *body->prevLink = body->nextBody;
  if (body->nextBody) body->nextBody->prevLink = body->prevLink;
  --body->world->bodyCount;
  ourFree(body);
}

// Geoms with a transform refresh their pose before GeomMoved is told about the change.
static void bodyGeomsMoved(dxBody* b) {
  for (dxGeom* g = b->firstGeom; g; g = g->bodyNext) {
    if (g->transform) geomUpdateTransformPose(g, true);
    GeomMoved(g);
  }
}

// lastPosition is set too, so last-point velocities measure from the new place. The auto-disable
// timer goes back to its maximum of 1.
void BodySetPosition(dxBody* body, float x, float y, float z) {
  dSet3(body->position, x, y, z);
  dSet3(body->lastPosition, x, y, z);
  body->autoDisableTimer = 1.0f;
  bodyGeomsMoved(body);
}

// The matrix goes through a normalized quaternion, so a slightly skewed R comes back orthonormal.
// The stored quaternion and matrix agree.
void BodySetRotation(dxBody* body, const float* R) {
  float q[4];
  dRtoQ(R, q);
  Normalize4(q);
  std::memcpy(body->quaternion, q, sizeof(q));
  dQtoR(body->quaternion, body->rotation);
  // The rotation is stored as three rows of four, and the padding column is kept at zero.
  body->rotation[3] = body->rotation[7] = body->rotation[11] = 0.0f;
  body->autoDisableTimer = 1.0f;
  bodyGeomsMoved(body);
}

const float* BodyGetPosition(const dxBody* body) { return body->position; }
const float* BodyGetRotation(const dxBody* body) { return body->rotation; }
const float* BodyGetLinearVel(const dxBody* body) { return body->linearVel; }
const float* BodyGetAngularVel(const dxBody* body) { return body->angularVel; }
const float* BodyGetLastLinearVel(const dxBody* body) { return body->lastLinearVel; }

void BodyGetAvgLinearVel(const dxBody* body, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = (body->linearVel[i] + body->lastLinearVel[i]) * 0.5f;
}
void BodyGetAvgAngularVel(const dxBody* body, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = (body->angularVel[i] + body->lastAngularVel[i]) * 0.5f;
}

// Returns v + w × (point - origin). Example: w = (0, 0, 1), point 1 unit along x from origin and v
// zero give (0, 1, 0).
static void pointVel(const float* v, const float* w, const float* origin, float x, float y, float z, float* out) {
  float p[3] = {x - origin[0], y - origin[1], z - origin[2]}, c[3];
  dCross(c, w, p);
  for (int i = 0; i < 3; ++i) out[i] = v[i] + c[i];
}
void BodyGetPointVel(const dxBody* body, float x, float y, float z, float* out) {
  pointVel(body->linearVel, body->angularVel, body->position, x, y, z, out);
}
void BodyGetLastPointVel(const dxBody* body, float x, float y, float z, float* out) {
  pointVel(body->lastLinearVel, body->lastAngularVel, body->lastPosition, x, y, z, out);
}

// Clamps one component to [-limit, limit]: with limit 1000, 1500 becomes 1000. The velocity
// setters clamp each axis separately, so the vector's length can exceed the limit.
static float clampTo(float v, float limit) { return v > limit ? limit : v < -limit ? -limit : v; }

void BodySetLinearVel(dxBody* body, float x, float y, float z) {
  float l = body->linearVelLimit;
  dSet3(body->linearVel, clampTo(x, l), clampTo(y, l), clampTo(z, l));
  body->autoDisableTimer = 1.0f;
}
void BodySetAngularVel(dxBody* body, float x, float y, float z) {
  float l = body->angularVelLimit;
  dSet3(body->angularVel, clampTo(x, l), clampTo(y, l), clampTo(z, l));
  body->autoDisableTimer = 1.0f;
}
// Scales angular velocity by 1 - a·b. With a 0.5 and b 0.2, 10% is removed.
void BodyAngularVelDamp(dxBody* body, float a, float b) {
  float k = a * b;
  for (int i = 0; i < 3; ++i) body->angularVel[i] -= body->angularVel[i] * k;
}
void BodyAddDrag(dxBody* body, float k) {
  for (int i = 0; i < 3; ++i) {
    body->linearVel[i] *= k;
    body->angularVel[i] *= k;
  }
}
void BodySetAngularVelLimit(dxBody* body, float v) { body->angularVelLimit = v; }
void BodySetLinearVelLimit(dxBody* body, float v) { body->linearVelLimit = v; }

// Zero mass gives zero inverse mass and inverse inertia, so the body does not respond to forces.
// An inertia that cannot be inverted falls back to an identity inverse.
void BodySetMass(dxBody* body, const Mass* mass) {
  body->mass = *mass;
  if (mass->mass != 0.0f) {
    if (!InvertPDMatrix(mass->I, body->invInertia, 3)) dRSetIdentity(body->invInertia);
    body->invMass = 1.0f / mass->mass;
  } else {
    std::memset(body->invInertia, 0, sizeof(body->invInertia));
    body->invMass = 0.0f;
  }
}
void BodyGetMass(const dxBody* body, Mass* out) { *out = body->mass; }
float BodyGetMassValue(const dxBody* body) { return body->mass.mass; }

// ---------------------------------------------------------------- forces

static void addTorqueAtPos(dxBody* b, float* torque, const float* f, float px, float py, float pz) {
  float r[3] = {px - b->position[0], py - b->position[1], pz - b->position[2]}, t[3];
  dCross(t, r, f);
  for (int i = 0; i < 3; ++i) torque[i] += t[i];
}

void BodyAddForce(dxBody* body, float x, float y, float z) {
  body->force[0] += x;
  body->force[1] += y;
  body->force[2] += z;
  body->autoDisableTimer = 1.0f;
}
void BodyAddTorque(dxBody* body, float x, float y, float z) {
  body->torque[0] += x;
  body->torque[1] += y;
  body->torque[2] += z;
  body->autoDisableTimer = 1.0f;
}
void BodyAddForceAtPos(dxBody* body, float fx, float fy, float fz, float px, float py, float pz) {
  float f[3] = {fx, fy, fz};
  for (int i = 0; i < 3; ++i) body->force[i] += f[i];
  addTorqueAtPos(body, body->torque, f, px, py, pz);
  body->autoDisableTimer = 1.0f;
}
// External forces and torques are ignored on locked bodies, while the plain force and torque
// adders accept them.
void BodyAddExternalForce(dxBody* body, float x, float y, float z) {
  if (body->flags & kBodyLocked) return;
  body->externalForce[0] += x;
  body->externalForce[1] += y;
  body->externalForce[2] += z;
  body->autoDisableTimer = 1.0f;
}
void BodyAddExternalTorque(dxBody* body, float x, float y, float z) {
  if (body->flags & kBodyLocked) return;
  body->externalTorque[0] += x;
  body->externalTorque[1] += y;
  body->externalTorque[2] += z;
  body->autoDisableTimer = 1.0f;
}
void BodyAddExternalForceAtPos(dxBody* body, float fx, float fy, float fz, float px, float py, float pz) {
  if (body->flags & kBodyLocked) return;
  float f[3] = {fx, fy, fz};
  for (int i = 0; i < 3; ++i) body->externalForce[i] += f[i];
  addTorqueAtPos(body, body->externalTorque, f, px, py, pz);
  body->autoDisableTimer = 1.0f;
}
void BodySetForce(dxBody* body, float x, float y, float z) { dSet3(body->force, x, y, z); }
void BodySetTorque(dxBody* body, float x, float y, float z) { dSet3(body->torque, x, y, z); }

// ---------------------------------------------------------------- state

static void insertEnabled(dxBody* b) {
  dxWorld* w = b->world;
  b->prevEnabled = nullptr;
  b->nextEnabled = w->firstEnabledBody;
  if (b->nextEnabled) b->nextEnabled->prevEnabled = b;
  w->firstEnabledBody = b;
  b->flags &= ~kBodyDisabled;
  ++w->enabledBodyCount;
  b->previousContacts = nullptr;
}

// Only a disabled, unlocked body is woken; null joint ends are skipped.
static bool wakeable(const dxBody* b) { return b && (b->flags & kBodyDisabled) && !(b->flags & kBodyLocked); }

// Every disabled, unlocked body joined to `b` through a chain of joints is
// enabled; a locked body stops the spread.
static void wakeNeighbourhood(dxBody* b) {
  for (dxJointNode* n = b->firstJoint; n; n = n->next)
    if (wakeable(n->body)) BodyEnableNoTest(n->body);
}

void BodyEnableNoTest(dxBody* body) {
  // Inserting an enabled body twice would corrupt the enabled list.
  if (!(body->flags & kBodyDisabled)) return;
  insertEnabled(body);
  wakeNeighbourhood(body);
}

// The caller already holds the world lock count, so it is not touched here.
void BodyEnableAlreadyLocked(dxBody* body) {
  if (!wakeable(body)) return;
  insertEnabled(body);
  wakeNeighbourhood(body);
}

// The world lock count is raised for the whole spread, including the recursive enabling of
// neighbours.
void BodyEnable(dxBody* body) {
  if (!wakeable(body)) return;
  ++body->world->lockCount;
  insertEnabled(body);
  wakeNeighbourhood(body);
  --body->world->lockCount;
  // Only the body asked for gets its timer reset; woken neighbours keep theirs.
  body->autoDisableTimer = 1.0f;
}

// Disabling does not spread to neighbours. All current and last velocities are zeroed, so a
// re-enabled body starts at rest.
void BodyDisableAlreadyLocked(dxBody* body) {
  if (body->flags & kBodyDisabled) return;
  unlinkEnabled(body);
  body->previousContacts = nullptr;
  body->flags |= kBodyDisabled;
  dZero3(body->linearVel);
  dZero3(body->angularVel);
  dZero3(body->lastLinearVel);
  dZero3(body->lastAngularVel);
}

void BodyDisable(dxBody* body) {
  if (body->flags & kBodyDisabled) return;
  ++body->world->lockCount;
  BodyDisableAlreadyLocked(body);
  --body->world->lockCount;
}

int BodyIsEnabled(const dxBody* body) { return (body->flags & kBodyDisabled) ? 0 : 1; }

// The lock flag is set before recursing, so a joint cycle ends when it reaches this body again.
// Every unlocked body reachable by joints is locked and disabled.
void BodyLock(dxBody* body) {
  body->flags |= kBodyLocked;
  BodyDisable(body);
  for (dxJointNode* n = body->firstJoint; n; n = n->next)
    if (n->body && !(n->body->flags & kBodyLocked)) BodyLock(n->body);
}

// The flag is cleared before recursing, so cycles end. Unlocking does not enable any body.
void BodyUnlock(dxBody* body) {
  body->flags &= ~kBodyLocked;
  for (dxJointNode* n = body->firstJoint; n; n = n->next)
    if (n->body && (n->body->flags & kBodyLocked)) BodyUnlock(n->body);
}

int BodyIsLocked(const dxBody* body) { return (body->flags & kBodyLocked) ? 1 : 0; }
int BodyIsAutoDisableCandidate(const dxBody* body) { return body->autoDisableTimer < 1.0f ? 1 : 0; }
// A timer of 0.9 makes the body an auto-disable candidate, since that test is timer below 1.
void BodyInputNextFrame(dxBody* body) {
  body->flags |= kBodyInputThisFrame;
  body->autoDisableTimer = 0.9f;
}
void BodySetAutoDisableTimerToMax(dxBody* body) { body->autoDisableTimer = 1.0f; }
int BodyGetPrevContactCount(const dxBody* body) { return body->previousContacts ? 1 : 0; }

// The axis flag is set only when the mode is on and a non-zero axis is already stored.
void BodySetFiniteRotationMode(dxBody* body, int on) {
  body->flags &= ~(kBodyFiniteRotation | kBodyFiniteRotationAxis);
  if (on) {
    body->flags |= kBodyFiniteRotation;
    const float* a = body->finiteRotationAxis;
    if (a[0] != 0.0f || a[1] != 0.0f || a[2] != 0.0f) body->flags |= kBodyFiniteRotationAxis;
  }
}
// A non-zero axis is normalized and flagged only if the mode is on. A zero axis clears the axis
// flag.
void BodySetFiniteRotationAxis(dxBody* body, float x, float y, float z) {
  dSet3(body->finiteRotationAxis, x, y, z);
  if (x != 0.0f || y != 0.0f || z != 0.0f) {
    Normalize3(body->finiteRotationAxis);
    if (body->flags & kBodyFiniteRotation) body->flags |= kBodyFiniteRotationAxis;
  } else {
    body->flags &= ~kBodyFiniteRotationAxis;
  }
}

void BodySetFidelity(dxBody* body, ESimFidelity fidelity) { body->fidelity = fidelity; }
void BodySetActor(dxBody* body, CActor* actor) { body->actor = actor; }
void BodySetNotifyContext(dxBody* body, void* context) { body->notifyContext = context; }
void BodySetNotifyMovedCallback(dxBody* body, dxBodyMovedCallback callback) { body->notifyMovedCallback = callback; }
void BodySetDerivativeCallback(dxBody* body, dxBodyDerivativeCallback callback) {
  body->derivativeCallback = callback;
}
void BodySetGravityScale(dxBody* body, float scale) { body->gravityScale = scale; }
void BodySetTimeFactor(dxBody* body, float factor) { body->timeFactor = factor; }

// ---------------------------------------------------------------- joints

void JointInit(dxWorld* world, dxJoint* j) {
  j->world = world;
  j->vtable = nullptr;
  j->flags = 0;
  for (auto& node : j->node) {
    node.joint = j;
    node.body = nullptr;
    node.next = nullptr;
  }
  j->feedback = nullptr;
  j->erp = -1.0f;
  j->cfm = -1.0f;
  for (float& l : j->lambda) l = 0.0f;
  j->actor = nullptr;
  j->tag = 0;
  j->next = world->firstJoint;
  if (j->next) j->next->prevLink = &j->next;
  j->prevLink = &world->firstJoint;
  world->firstJoint = j;
  ++world->jointCount;
}

// Group joints come from the group's current stack and are counted there. Other joints come from
// the heap, and heap failure is fatal.
dxJoint* createJoint(dxWorld* world, dxJointGroup* group, const dxJointVtable* type) {
  dxJoint* j;
  if (group) {
    j = static_cast<dxJoint*>(group->currentStack->alloc(type->size));
    ++group->jointCount;
  } else {
    j = static_cast<dxJoint*>(ourMalloc2(type->size));
    if (!j) GTFO("createJoint - Out of memory");
  }
  // Zeroes the whole type size, including the type-specific tail, before the common fields are
  // filled.
  std::memset(static_cast<void*>(j), 0, type->size);
  JointInit(world, j);
  // Set after JointInit, because JointInit clears the vtable.
  j->vtable = type;
  if (group) j->flags |= kJointInGroup;
  if (type->init) type->init(j);
  return j;
}

// Walks by link address so the head and inner nodes unlink the same way. A node that is absent
// leaves the list unchanged.
static void unlinkNode(dxBody* b, dxJointNode* node) {
  for (dxJointNode** link = &b->firstJoint; *link; link = &(*link)->next)
    if (*link == node) {
      *link = node->next;
      return;
    }
}

// node[1] sits in node[0].body's list and node[0] in node[1].body's, hence the crossed indices.
void removeJointReferencesFromAttachedBodies(dxJoint* j) {
  if (j->node[0].body) unlinkNode(j->node[0].body, &j->node[1]);
  if (j->node[1].body) unlinkNode(j->node[1].body, &j->node[0]);
  for (auto& node : j->node) {
    node.body = nullptr;
    node.next = nullptr;
  }
}

// Joints already detached (no world or no prevLink) are skipped, so the count drops only once.
static void unlinkFromWorld(dxJoint* j) {
  if (!j->world || !j->prevLink) return;
  *j->prevLink = j->next;
  if (j->next) j->next->prevLink = j->prevLink;
  j->next = nullptr;
  j->prevLink = nullptr;
  --j->world->jointCount;
}

// Group joints are left alone; their memory goes with the group.
void JointDestroy(dxJoint* joint) {
  if (joint->flags & kJointInGroup) return;
  removeJointReferencesFromAttachedBodies(joint);
  unlinkFromWorld(joint);
  ourFree(joint);
}

// Any previous attachment is removed first, so reattaching never leaves stale nodes in body lists.
void JointAttach(dxJoint* j, dxBody* b1, dxBody* b2) {
  if (j->node[0].body || j->node[1].body) removeJointReferencesFromAttachedBodies(j);
  // A null first body is swapped out, so node[0] holds a body whenever one is given. The reversed
  // flag lets JointGetBody answer in the caller's order: after attaching (null, B), index 1
  // returns B and index 0 returns null.
  if (!b1) {
    j->flags |= kJointReversed;
    b1 = b2;
    b2 = nullptr;
  } else {
    j->flags &= ~kJointReversed;
  }
  j->node[0].body = b1;
  j->node[1].body = b2;
  if (b1) {
    j->node[1].next = b1->firstJoint;
    b1->firstJoint = &j->node[1];
  } else {
    j->node[1].next = nullptr;
  }
  if (b2) {
    j->node[0].next = b2->firstJoint;
    b2->firstJoint = &j->node[0];
  } else {
    j->node[0].next = nullptr;
  }
  // When exactly one end is locked, that end is unlocked, and the unlock spreads through its
  // joints.
  if (b1 && b2) {
    bool l1 = (b1->flags & kBodyLocked) != 0, l2 = (b2->flags & kBodyLocked) != 0;
    if (l1 != l2) BodyUnlock(l1 ? b1 : b2);
  }
}

int JointGetType(const dxJoint* joint) { return joint->vtable->typeNumber; }

dxBody* JointGetBody(const dxJoint* joint, int index) {
  if (index != 0 && index != 1) return nullptr;
  if (joint->flags & kJointReversed) return joint->node[1 - index].body;
  return joint->node[index].body;
}

void JointEnable(dxJoint* joint) { joint->flags &= ~kJointDisabled; }
void JointDisable(dxJoint* joint) { joint->flags |= kJointDisabled; }
int JointIsEnabled(const dxJoint* joint) { return (joint->flags & kJointDisabled) ? 0 : 1; }
void JointSetActor(dxJoint* joint, CActor* actor) { joint->actor = actor; }
void JointSetFeedback(dxJoint* joint, JointFeedback* feedback) { joint->feedback = feedback; }

// Returns 1 when any joint from b1 reaches b2 whose type is not `type`; joints without a vtable
// are ignored.
int AreConnectedExcluding(const dxBody* b1, const dxBody* b2, int type) {
  for (const dxJointNode* n = b1->firstJoint; n; n = n->next)
    if (n->body == b2 && n->joint->vtable && n->joint->vtable->typeNumber != type) return 1;
  return 0;
}

// ---------------------------------------------------------------- groups

dxJointGroup* JointGroupCreate(int maxSize) {
  // Failure of any of the three allocations is fatal. The stacks are zeroed before use and
  // preallocated only for a positive maxSize.
  auto* g = static_cast<dxJointGroup*>(ourMalloc2(sizeof(dxJointGroup)));
  auto* a = static_cast<dxObjectStack*>(ourMalloc2(sizeof(dxObjectStack)));
  auto* b = static_cast<dxObjectStack*>(ourMalloc2(sizeof(dxObjectStack)));
  if (!g || !a || !b) GTFO("JointGroupCreate - Out of memory");
  std::memset(a, 0, sizeof(*a));
  std::memset(b, 0, sizeof(*b));
  g->jointCount = 0;
  g->stackA = a;
  g->stackB = b;
  g->currentStack = a;
  if (maxSize > 0) {
    a->preAlloc(maxSize);
    b->preAlloc(maxSize);
  }
  return g;
}

// The stack just left is not rewound until the group switches back to it, so its contents stay in
// place for one more cycle.
static void switchStacks(dxJointGroup* g) {
  g->jointCount = 0;
  g->currentStack = g->currentStack == g->stackA ? g->stackB : g->stackA;
  g->currentStack->rewind();
}

// Detaches the joints of the current stack, newest first. A stack that holds
// contact blocks is not a list of joints and is never walked.
static void detachCurrentJoints(dxJointGroup* g) {
  dxObjectStack* s = g->currentStack;
  if (s->rawObjects || g->jointCount <= 0) return;
  // Pointers are gathered first because the stack can only be walked forward, while detaching runs
  // newest first.
  auto** joints = static_cast<dxJoint**>(ourMalloc2(static_cast<int>(sizeof(dxJoint*)) * g->jointCount));
  if (!joints) GTFO("JointGroupEmpty - Out of memory");
  int n = 0;
  for (void* p = s->rewindIter(); p && n < g->jointCount;) {
    auto* j = static_cast<dxJoint*>(p);
    joints[n++] = j;
    p = s->nextIter(j->vtable->size);
  }
  // Detached newest first.
  for (int i = n - 1; i >= 0; --i) {
    dxJoint* j = joints[i];
    // Joints whose world was cleared by WorldDestroy are skipped.
    if (j->world) {
      removeJointReferencesFromAttachedBodies(j);
      unlinkFromWorld(j);
    }
  }
  ourFree(joints);
}

void JointGroupEmpty(dxJointGroup* group) {
  detachCurrentJoints(group);
  switchStacks(group);
}

// Switches stacks without detaching, so joints in the current stack stay linked to their bodies
// and the world.
void JointGroupClear(dxJointGroup* group) { switchStacks(group); }

void JointGroupDestroy(dxJointGroup* group) {
  detachCurrentJoints(group);
  group->stackA->freeAll();
  group->stackB->freeAll();
  ourFree(group->stackA);
  ourFree(group->stackB);
  ourFree(group);
}

// Marks the current stack as holding raw blocks, so detachCurrentJoints never walks it as joints.
void* JointGroupAllocRaw(dxJointGroup* group, int size) {
  group->currentStack->rawObjects = 1;
  return group->currentStack->alloc(size);
}
