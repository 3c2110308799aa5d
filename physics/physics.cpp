/*
 * Runs the rigid-body simulation as one CPhysics instance holding two worlds: the main world with
 * its sweep-and-prune space, and the chunk world whose space tests each geom only against the
 * static world set. init must run before process, which dereferences mainSpace, and initSet
 * creates the world set and both contact groups. Each process call collides, wakes bodies, steps
 * and notifies contacts once per sub-step, clearing the contact group after each one. It then
 * notifies moved bodies and steps the chunk world once. computeInvEffectiveMass gives the inverse
 * mass a body presents along a contact normal.
 */
#include "physics/physics.h"

#include <cmath>
#include <new>
#include <vector>

#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "host/vi/vi.h"
#include "host/gx/gx.h"
#include "physics/joint.h"
#include "physics/primitive_set.h"
#include "physics/stepfast.h"
#include "physics/sweep.h"

// The single instance: its destructor calls kill, and gPhysics is how other code reaches it.
static CPhysics ourPhysics;
CPhysics* gPhysics = &ourPhysics;
// init overwrites this from the TV format, and the chunk world steps by its inverse.
float kMaxFrameRate = 30.0f;
// Pounds per mass unit: 200 lbs becomes a mass of 0.2.
float gPhysicsWeightScale = 1000.0f;

namespace {

// Gravity points along -y. init records its magnitude 32 in gravityMagnitude, and setGravity keeps
// that field in step with later changes.
constexpr float kGravity = -32.0f;
// notifyMoved disables any body whose y falls below this.
constexpr float kFallOutHeight = -32667.0f;

// 3 x 4 row-major matrices: out = M v, and out = M^T v.
void mul0(float* out, const float* M, const float* v) {
  for (int i = 0; i < 3; ++i) out[i] = M[4 * i] * v[0] + M[4 * i + 1] * v[1] + M[4 * i + 2] * v[2];
}
void mul1(float* out, const float* M, const float* v) {
  for (int i = 0; i < 3; ++i) out[i] = M[i] * v[0] + M[4 + i] * v[1] + M[8 + i] * v[2];
}

}  // namespace

void CPhysics::init() {
  if (mainWorld) GTFO("CPhysics::init - World already created");
  mainWorld = WorldCreate();
  WorldSetCFM(mainWorld, 0.00001f);
  WorldSetERP(mainWorld, 0.5f);
  WorldSetGravity(mainWorld, 0.0f, kGravity, 0.0f);
  mainSpace = dSweepSpaceCreate(nullptr);
  WorldSetGravity(mainWorld, 0.0f, kGravity, 0.0f);
  gravityMagnitude = 32.0f;
  chunkWorld = WorldCreate();
  WorldSetCFM(chunkWorld, 0.00001f);
  WorldSetERP(chunkWorld, 0.5f);
  WorldSetGravity(chunkWorld, 0.0f, kGravity, 0.0f);
  // The chunk space is built by placement new in ourMalloc2 memory rather than by a space-create
  // call.
  void* mem = ourMalloc2(int(sizeof(dxChunkSpace)));
  if (!mem) GTFO("Out of memory");
  chunkSpace = new (mem) dxChunkSpace(nullptr);
  WorldSetERP(chunkWorld, 0.75f);
  // impulseScalar is twice the frame rate: 60 at 30 Hz, 50 at PAL's 25 Hz.
  kMaxFrameRate = VIGetTvFormat() == VI_PAL ? 25.0f : 30.0f;
  impulseScalar = 2.0f * kMaxFrameRate;
  WorldSetERP(mainWorld, 0.5f);
}

// Each pointer is cleared after it is destroyed, so a repeated call, such as the destructor after
// an explicit kill, does nothing.
void CPhysics::kill() {
  if (contactGroup) JointGroupDestroy(contactGroup);
  contactGroup = nullptr;
  if (mainSpace) SpaceDestroy(mainSpace);
  mainSpace = nullptr;
  if (mainWorld) WorldDestroy(mainWorld);
  mainWorld = nullptr;
  if (chunkSpace) SpaceDestroy(chunkSpace);
  chunkSpace = nullptr;
  if (chunkWorld) WorldDestroy(chunkWorld);
  chunkWorld = nullptr;
  if (chunkContactGroup) JointGroupDestroy(chunkContactGroup);
  chunkContactGroup = nullptr;
}

void CPhysics::initSet() {
  if (!odeSetID) {
    odeSetID = CreateSet(nullptr);
    // The set starts with no dirty, bad-bounds or moved flags. Category 1 with all collide bits
    // set lets it meet any geom whose collide bits include bit 1.
    odeSetID->flags &= ~(kGeomDirty | kGeomAABBBad | kGeomMovedSinceWorldTest);
    odeSetID->categoryBits = 1;
    odeSetID->collideBits = 0xFFFFFFFFu;
  }
  if (!contactGroup) contactGroup = JointGroupCreate(0);
  if (!chunkContactGroup) chunkContactGroup = JointGroupCreate(0);
}

void CPhysics::killSet() {
  if (odeSetID) GeomDestroy(odeSetID);
  odeSetID = nullptr;
  if (contactGroup) JointGroupDestroy(contactGroup);
  contactGroup = nullptr;
  if (chunkContactGroup) JointGroupDestroy(chunkContactGroup);
  chunkContactGroup = nullptr;
}

void CPhysics::process(float dt, int subSteps) {
  if (!contactGroup) contactGroup = JointGroupCreate(0);
  // A non-positive or NaN dt, or no sub-steps, only refreshes geom bounds; nothing is stepped or
  // notified.
  if (!(dt > 0.0f) || subSteps <= 0) {
    mainSpace->cleanGeoms();
    return;
  }
  // Each sub-step gets an equal share: dt = 1/30 with 2 sub-steps steps by 1/60.
  const float h = dt / float(subSteps);
  movedBodyCount = 0;
  for (int step = 0; step < subSteps; ++step) {
    SPhysicsContext context = {mainWorld, mainSpace, contactGroup};
    // The order matters. Contacts made by SpaceCollide feed the wake and jointed-body checks, must
    // exist during the step and notifyContacts, and are cleared before the next sub-step collides
    // again.
    SpaceCollide(mainSpace, &context, nearCallback);
    enableCollidedBodies(&context);
    checkJointedBodyCollisions(&context);
    WorldStepFast1(mainWorld, h, 1);
    notifyContacts(mainWorld);
    JointGroupClear(contactGroup);
    // The count may exceed the array, so only the first kListSize entries are read. Islands are
    // woken only for geoms whose bodies are enabled after the step.
    const int n = wakeList.count < kListSize ? wakeList.count : kListSize;
    for (int i = 0; i < n; ++i) {
      dxGeom* g = wakeList.geoms[i];
      if (g && g->body && !(g->body->flags & kBodyDisabled)) gSweepObjects->activateIslandRecursive(g->sweepSlot, false);
    }
  }
  notifyMoved();
  // The chunk world needs initSet's contact group, and it steps once per frame by a fixed 1 /
  // kMaxFrameRate whatever dt is.
  if (chunkContactGroup) {
    SPhysicsContext context = {chunkWorld, chunkSpace, chunkContactGroup};
    SpaceCollide(chunkSpace, &context, nearCallback);
    WorldStepFast1(chunkWorld, 1.0f / kMaxFrameRate, 1);
    JointGroupClear(chunkContactGroup);
  }
}

void CPhysics::notifyContacts(dxWorld* world) {
  // A record shared by two bodies is seen from each of them. One against a body-less geom is seen
  // once and may call both callbacks.
  for (dxBody* b = world->firstEnabledBody; b; b = b->nextEnabled) {
    for (dxContactNode* node = b->previousContacts; node; node = node->next) {
      const dxJointContactGroup* rec = node->group;
      dxGeom* g1 = rec->geom1;
      dxGeom* g2 = rec->geom2;
      if (!g1 || !g2 || (!g1->notifyContactCallback && !g2->notifyContactCallback)) continue;
      dxBody* other = b == g1->body ? g2->body : g1->body;
      bool call1 = true, call2 = true;
      if (other) {
        // The record sits in both bodies' lists: each callback from one body only.
        const bool higher = reinterpret_cast<uintptr_t>(b) > reinterpret_cast<uintptr_t>(other);
        call1 = higher;
        call2 = !higher;
      }
      // With a threshold on either geom, each callback fires only when the relative velocity
      // reaches that geom's threshold, compared squared. Threshold 2 and velocity difference (3,
      // 0, 0) give 4 <= 9, so it fires; a zero threshold always passes.
      if (g1->notifyContactThreshold > 0.0f || g2->notifyContactThreshold > 0.0f) {
        static const float kZero[3] = {0, 0, 0};
        const float* vA = g1->body ? g1->body->lastLinearVel : kZero;
        const float* vB = g2->body ? g2->body->lastLinearVel : kZero;
        const float d[3] = {vA[0] - vB[0], vA[1] - vB[1], vA[2] - vB[2]};
        const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        call1 = call1 && g1->notifyContactThreshold * g1->notifyContactThreshold <= d2;
        call2 = call2 && g2->notifyContactThreshold * g2->notifyContactThreshold <= d2;
      }
      if (call1 && g1->notifyContactCallback) g1->notifyContactCallback(g1->notifyContext, rec);
      if (call2 && g2->notifyContactCallback) g2->notifyContactCallback(g2->notifyContext, rec);
    }
  }
}

void CPhysics::notifyMoved() {
  movedBodyCount = 0;
  if (!mainWorld || !mainWorld->firstEnabledBody) return;
  ++mainWorld->lockCount;
  // The enabled bodies are copied first and the copy is walked, so the loop does not follow
  // nextEnabled while BodyDisable and the callbacks run. A body disabled meanwhile is skipped by
  // the flag test.
  std::vector<dxBody*> bodies;
  for (dxBody* b = mainWorld->firstEnabledBody; b; b = b->nextEnabled) bodies.push_back(b);
  movedBodyCount = int(bodies.size());
  for (dxBody* b : bodies) {
    if (b->flags & kBodyDisabled) continue;
    if (b->position[1] < kFallOutHeight) {
      BodyDisable(b);  // fell out of the world
      continue;
    }
    b->flags &= ~kBodyInputThisFrame;
    if (b->notifyMovedCallback) b->notifyMovedCallback(b->notifyContext);
    // External force and torque are cleared after the moved callback, and then the derivative
    // callback runs with null state.
    for (int i = 0; i < 3; ++i) b->externalForce[i] = b->externalTorque[i] = 0.0f;
    if (b->derivativeCallback) b->derivativeCallback(b->notifyContext, nullptr, nullptr, 0.0f);
  }
  --mainWorld->lockCount;
}

// Geom bounds are refreshed first. Each enabled geom not yet in the sweep system (slot -1) is
// added, with failure fatal, and its island is woken before the body itself is enabled.
void CPhysics::activateIsland(dxBody* body) {
  if (mainSpace) mainSpace->cleanGeoms();
  for (dxGeom* g = body->firstGeom; g; g = g->bodyNext) {
    if (!(g->flags & kGeomEnabled)) continue;
    if (g->sweepSlot == -1 && gSweepObjects->addObject(g) != 1) GTFO("Error adding object to sweep and prune system");
    gSweepObjects->activateIslandRecursive(g->sweepSlot, false);
  }
  BodyEnable(body);
}

void CPhysics::activateIsland(dxGeom* g) {
  if (mainSpace) mainSpace->cleanGeoms();
  if (g->sweepSlot == -1 && gSweepObjects->addObject(g) != 1) GTFO("Error adding object to sweep and prune system");
  gSweepObjects->activateIslandRecursive(g->sweepSlot, false);
}

void CPhysics::setGravity(const float* v) {
  WorldSetGravity(mainWorld, v[0], v[1], v[2]);
  gravityMagnitude = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Clamped to 0.5..10000 lbs before scaling: 0.1 lbs gives 0.0005 and 20000 lbs gives 10.
float CPhysics::convertLbsToMass(float lbs) const {
  if (lbs < 0.5f) lbs = 0.5f;
  if (lbs > 10000.0f) lbs = 10000.0f;
  return lbs / gPhysicsWeightScale;
}

float CPhysics::convertMassToLbs(float mass) const { return mass * gPhysicsWeightScale; }

void CPhysics::isWorldEmpty(dxWorld* world, dxSpace* space) {
  // The world set is the one geom allowed to remain in a space.
  if (world && (world->firstBody || world->firstJoint)) GTFO("CPhysics::makeSureWorldIsEmpty - World is NOT empty");
  if (space)
    for (dxGeom* g = space->firstGeom; g; g = g->next)
      if (g != odeSetID) GTFO("CPhysics::makeSureWorldIsEmpty - World is NOT empty");
}

void CPhysics::makeSureWorldIsEmpty() {
  isWorldEmpty(mainWorld, mainSpace);
  isWorldEmpty(chunkWorld, chunkSpace);
}

// Computes 1/m + (r x n) . I^-1 (r x n), where r runs from the body centre to the contact point.
// The inverse inertia is in body axes, so r x n is rotated in and the result rotated back out. The
// final cross with r, dotted with n, equals that quadratic form. A contact at the centre gives r =
// 0 and just invMass.
float computeInvEffectiveMass(const dxBody* body, const SCollisionResult& result) {
  const float n[3] = {result.normal.x, result.normal.y, result.normal.z};
  const float p[3] = {result.position.x, result.position.y, result.position.z};
  // A zero normal, or a point at or beyond 999999 on any axis, falls back to invMass. A normal
  // whose squared length is off 1 by more than 0.001 returns 1.
  if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) return body->invMass;
  if (std::fabs(dDot(n, n) - 1.0f) > 0.001f) return 1.0f;
  if (std::fabs(p[0]) >= 999999.0f || std::fabs(p[1]) >= 999999.0f || std::fabs(p[2]) >= 999999.0f) return body->invMass;
  const float r[3] = {p[0] - body->position[0], p[1] - body->position[1], p[2] - body->position[2]};
  float rn[3], local[3], scaled[3], world[3], lever[3];
  dCross(rn, r, n);
  mul1(local, body->rotation, rn);        // into body axes
  mul0(scaled, body->invInertia, local);
  mul0(world, body->rotation, scaled);    // back to world axes
  dCross(lever, world, r);
  return body->invMass + dDot(n, lever);
}

// ---------------------------------------------------------------- chunk space

void dxChunkSpace::cleanGeoms() {
  ++lockCount;
  // The walk ends at the first geom without the dirty flag, so only a leading run of dirty geoms
  // gets new bounds.
  for (dxGeom* g = firstGeom; g && (g->flags & kGeomDirty); g = g->next) {
    if (g->flags & kGeomAABBBad) g->computeAABB();
    g->flags &= ~(kGeomDirty | kGeomAABBBad);
  }
  --lockCount;
}

void dxChunkSpace::collide(void* data, dxNearCallback callback) {
  ++lockCount;
  cleanGeoms();
  dxGeom* set = odeSetID;
  // Each enabled geom is tested against the world set only. It is skipped when neither body is
  // awake, both share a body, the set is disabled, the category bits fail in either direction, a
  // filter refuses, or the boxes are apart on any axis (aabb holds min then max per axis).
  for (dxGeom* g = firstGeom; g && set; g = g->next) {
    if (!(g->flags & kGeomEnabled)) continue;
    const bool active1 = g->body && !(g->body->flags & kBodyDisabled);
    const bool active2 = set->body && !(set->body->flags & kBodyDisabled);
    if (!active1 && !active2) continue;
    if (g->body == set->body) continue;
    if (!(set->flags & kGeomEnabled)) continue;
    if (!(g->categoryBits & set->collideBits) || !(set->categoryBits & g->collideBits)) continue;
    if (g->collideFilter && !g->collideFilter(g->notifyContext, g, set)) continue;
    if (set->collideFilter && !set->collideFilter(set->notifyContext, set, g)) continue;
    bool overlap = true;
    for (int a = 0; a < 3; ++a)
      overlap = overlap && g->aabb[2 * a] <= set->aabb[2 * a + 1] && g->aabb[2 * a + 1] >= set->aabb[2 * a];
    if (!overlap) continue;
    // Geoms of material 5 reach the callback with the set first; all others come first themselves.
    if (g->material == 5) callback(data, set, g);
    else callback(data, g, set);
  }
  --lockCount;
}

// Pairs come only from collide, so calling this is fatal.
void dxChunkSpace::collide2(void*, dxGeom*, dxNearCallback) { GTFO("dxChunkSpace::collide2 - Not necessary"); }
