// The character's two movers: the kinematic one sweeps the capsule through
// the world and slides it along what it meets, with a sphere probe for the
// floor; the simulated one turns the wanted displacement into targets of the
// body's linear motor.

#include <cfloat>
#include <cmath>
#include <limits>
#include <new>

#include "characters/character.h"
#include "characters/character_internal.h"
#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/scratch_memory.h"
#include "framework/game_base.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "world/portal.h"

float gCharacterForceScale = 1.0f;

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kSnapGap = 3.0f;           // feet a grounded character steps down without falling
constexpr float kFloorProbeDepth = 30.0f;  // feet
constexpr float kStandProbe = 0.02f;       // feet: a move stops 0.01 short of what it meets
constexpr float kWalkableNormalY = 0.5f;   // ground up to 60 degrees holds a character
constexpr float kWorldGravity = 32.0f;     // ft/s^2: the physics world's own until a level sets another

// A query record on the scratch stack, released and popped when the scope ends.
struct SScratchQuery {
  SScratchQuery() : helper(new (pushScratchMemory(int(sizeof(CCollisionInfo)))) CCollisionInfo) {}
  CCollisionInfo* operator->() const { return helper.get(); }
  CCollisionInfo& operator*() const { return *helper.get(); }
  CScratchLocalCleanupHelper<CCollisionInfo> helper;
};

bool hitsWorld(CCollisionInfo& query) { return gPortalSet && gPortalSet->collisionDetection(query); }

// Whether the character, lowered a little, meets ground it can stand on.
bool standsOnWalkableGround(CCharacter& c) {
  CVector a, b;
  float r;
  SScratchQuery query;
  query->setDefaults();
  query->purpose = 0;
  query->ignoreActor(&c);
  query->sourceActor = &c;
  const CVector down(0.0f, -kStandProbe, 0.0f);
  if (c.collisionShape == 4) {
    c.getCylinder(a, b, r);
    query->setupCylinder(a, b, r, down);
  } else {
    c.getCapsule(a, b, r);
    query->setupCapsule(a, b, r, down);
  }
  return hitsWorld(*query) && query->getResultCount() > 0 && query->getResult()->normal.y >= kWalkableNormalY;
}

}  // namespace

bool CCharacter::isOnFloor() {
  if (physicsMode != ePhysicsMode_Kinematic) return true;
  return pos.y - getFloorHeight() < 0.01f;
}

// ---- the frame's move ---------------------------------------------------------------------

void CCharacter::handleCollisionDetection(float dt, bool noGravity) {
  disableCharacterCollision(shouldTurnoffCollision());
  CVector displacement;
  if (isOnFloor() || noGravity) {
    displacement = velocity + rotation.xformB2I(modelInstance.accumulatedMovement);
  } else {
    // Off the floor the character falls: nothing else speeds the kinematic
    // mover up, and a fall that began at rest would otherwise never start.
    fallVelocity.y -= (gPhysics ? gPhysics->gravityMagnitude : kWorldGravity) * dt;
    displacement = rotation.xformB2I(fallVelocity * dt);
    velocity.zero();
    modelInstance.accumulatedMovement.zero();
  }
  collisionDetection(displacement);
}

void CCharacter::collisionDetection(CVector& d) {
  if (body && physicsMode != ePhysicsMode_Kinematic) {
    updateBodyForDisp(d);
    return;
  }
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(d[i])) GTFO("CollisionDetection() is using invalid data for %s", name);
  if (isCollisionDisabled()) {
    fallVelocity.zero();
    const CVector to = pos + d;
    setPos(&to, nullptr);
    return;
  }
  for (int i = 0; i < 3; ++i)
    if (std::fabs(d[i]) < 0.001f) d[i] = 0.0f;
  bool grounded = false;
  if (d.y <= 0.0f && isOnFloor()) {
    grounded = true;
    d.y = 0.0f;
    if (d.x == 0.0f && d.z == 0.0f) {
      fallVelocity.zero();
      return;
    }
  }
  const CVector start = pos;
  float dy = d.y;
  const CVector horizontal(d.x, 0.0f, d.z);
  if (horizontal.x != 0.0f || horizontal.z != 0.0f) bumpAround(horizontal, 3);

  const float floor = getFloorHeight();
  const float gap = pos.y + dy - floor;
  const bool supported = restingOn && restingOn->restOnActorValid;
  if (gap < 0.0f || (gap < kSnapGap && (grounded || (dy <= 0.0f && supported)))) dy = floor - pos.y;
  if (std::fabs(dy) > 0.001f) bumpAround(CVector(0.0f, dy, 0.0f), 3);
  // The floor probe's sphere is narrower than the character: on a slope or
  // a step's edge the character rests above the floor it reports. Where the
  // character stands on walkable ground, that is its floor.
  if (dy <= 0.0f && !isOnFloor() && standsOnWalkableGround(*this)) floorHeight = pos.y;

  if (grounded || restingOn || isOnFloor()) {
    fallVelocity.zero();
  } else {
    const CVector up = rotation.getBodyYAxisInInertialSpace();
    fallVelocity.set(0.0f, ((pos - start) * up) / characterFrameTime(), 0.0f);
  }

  if (gGameBase && pos.y < gGameBase->killHeight) {
    if (getDeadState() == 0) {
      setDeadState(2);
      dieNow();
    }
    if (pos.y < gGameBase->killHeight - 200.0f) gGameBase->enableActor(this, false);
  }
}

void CCharacter::bumpAround(CVector m, int tries) {
  float len = m.length();
  if (len <= FLT_EPSILON) return;
  const CVector dir = m * (1.0f / len);
  const CVector asked = m;
  const bool cylinder = collisionShape == 4;
  const auto setupShape = [&](CCollisionInfo& query, const CVector* motion) {
    CVector a, b;
    float r;
    if (cylinder) {
      getCylinder(a, b, r);
      if (motion) query.setupCylinder(a, b, r, *motion);
      else query.setupCylinder(a, b, r);
    } else {
      getCapsule(a, b, r);
      if (motion) query.setupCapsule(a, b, r, *motion);
      else query.setupCapsule(a, b, r);
    }
  };
  SScratchQuery query;
  for (int attempt = 0; attempt < tries; ++attempt) {
    query->setDefaults();
    query->purpose = 0;
    query->ignoreActor(this);
    query->sourceActor = this;
    setupShape(*query, &m);
    if (!hitsWorld(*query) || query->getResultCount() < 1) {
      const CVector to = pos + m;
      setPos(&to, nullptr);
      return;
    }
    const SCollisionResult hit = *query->getResult();
    const float t = query->t;
    CVector nrm = hit.normal;
    if (t < 1e-6f) {
      // Touching already: step out along the normal and try the same move again.
      const CVector to = pos + nrm * 0.005f;
      setPos(&to, nullptr);
      continue;
    }
    const float stop = std::fmax(t - 0.01f / len, 0.0f);
    const CVector to = pos + m * stop;
    setPos(&to, nullptr);
    if (hit.context.canGetNotified() && gGameBase) {
      SCollisionNotify notice;
      notice.setResult(hit);
      notice.other.actor = this;
      notice.other.room = -1;
      notice.other.breaker = -1;
      notice.vectors[0] = asked * (1.0f / characterFrameTime());
      notice.values[0] = 1.0f / gPhysics->convertLbsToMass(kMassLbs);
      gGameBase->queueCollisionNotify(notice);
    }
    // Lowered onto ground it can stand on, the character stays where it met
    // it: sliding down a slope or off an edge would undo every step up.
    if (dir.y < -0.99f && nrm.y >= kWalkableNormalY) break;
    m = m * (1.0f - stop);
    float p = 1.01f * (nrm * m);
    const float k = nrm * dir;
    if (std::fabs(k) <= FLT_EPSILON) {
      nrm = nrm - dir * k;
    } else {
      const float q = (m * dir) / k;
      p = k >= 0.0f ? std::fmin(p, q) : std::fmax(p, q);
    }
    m = m - nrm * p;
    len = m.length();
    if (len <= FLT_EPSILON) break;
    // A mostly level move that has turned steep goes no further.
    if (dir.y > -0.3f && dir.y < 0.5f && std::fabs(m.y) / len > 0.9f) break;
    // Only a mostly level move is pushed along a slope: a move down onto an
    // edge would be thrown off it.
    if (dir.y > -0.3f && dir.y < 0.5f && nrm.y > 0.0f && m.y <= 0.0f && !isOnFloor()) {
      const float s = 1.1f + 1.5f * nrm.y;
      m.set(s * (m.x + 0.2f * nrm.x * nrm.y), s * m.y, s * (m.z + 0.2f * nrm.z * nrm.y));
    }
  }
  // Push out of whatever the moves left the character inside.
  query->setDefaults();
  query->purpose = 0;
  query->ignoreAllActors();
  query->sourceActor = this;
  setupShape(*query, nullptr);
  if (hitsWorld(*query) && query->getResultCount() > 0) {
    const SCollisionResult& hit = *query->getResult();
    const CVector to = pos + hit.normal * hit.depth;
    setPos(&to, nullptr);
  }
}

// ---- the floor ------------------------------------------------------------------------------

float CCharacter::getFloorHeight() {
  if (floorHeight != kFloorUnset) return floorHeight;
  const float r = 0.9f * capsuleRadius;
  const CVector start(pos.x, pos.y + capsuleHeight - 1.1f * capsuleRadius, pos.z);
  SScratchQuery query;
  query->ignoreActorType("CCharacter");
  query->purpose = 8;
  query->sourceActor = this;
  query->setupMovingSphere(start, r, CVector(0.0f, -kFloorProbeDepth, 0.0f));
  if (hitsWorld(*query) && query->getResultCount() > 0) {
    floorHeight = start.y - kFloorProbeDepth * query->t - r;
    floorGroundType = query->getResult()->context.surface;
    return floorHeight;
  }
  return start.y - r - kFloorProbeDepth;
}

void CCharacter::notifySetGeometryChanged(const CVector& centre, float radius) {
  if ((pos - centre).lengthSq() < radius * radius) floorHeight = kFloorUnset;
}

void CCharacter::stopRestingOnActor() {
  if (restingOn && !restingOn->restOnActorValid) floorHeight = kFloorUnset;
  CActorBase::stopRestingOnActor();
}

// ---- the simulated mover --------------------------------------------------------------------

void CCharacter::updateBodyForDisp(CVector& d) {
  if (!body || !linearMotor) return;
  BodyEnable(body);
  BodyInputNextFrame(body);
  const float k = gPhysics->getImpulseScalar2();
  const CVector v = d * k + carriedVelocity;
  carriedVelocity.zero();
  for (int axis = 0; axis < 3; ++axis) JointSetLMotorParam(linearMotor, dParamVel + 0x100 * axis, v[axis]);

  const float* bodyVelocity = BodyGetLinearVel(body);
  const float horizontalSq = bodyVelocity[0] * bodyVelocity[0] + bodyVelocity[2] * bodyVelocity[2];
  float s = std::sqrt(std::fmax(horizontalSq, v.lengthSq()));
  if (v.lengthSq() > 0.0f) s = std::fmax(s, 4.0f);
  const float heroForce = gCharacterForceScale * s / k;
  const float otherForce = (5.0f / gPhysics->convertLbsToMass(kMassLbs)) / k;
  const float force = gHeroList[0] == this ? heroForce : otherForce;

  float forceY = 0.0f;
  if (std::fabs(v.y) <= 0.001f) {
    float dv = bodyVelocity[1] - v.y;
    if (restingOn && restingOn->restOnActorValid) dv -= restingOn->getInertialVelocity().y;
    if (dv > 1.0f) forceY = (v.x == 0.0f && v.z == 0.0f ? 2.0f : 0.5f) * dv / k;
  }
  const float forces[3] = {force, forceY, force};
  for (int axis = 0; axis < 3; ++axis) {
    JointSetLMotorParam(linearMotor, dParamFMax + 0x100 * axis, forces[axis]);
    JointSetLMotorParam(linearMotor, dParamLoStop + 0x100 * axis, -kInfinity);
    JointSetLMotorParam(linearMotor, dParamHiStop + 0x100 * axis, kInfinity);
  }
  JointSetLMotorParam(linearMotor, dParamCFM, 0.0f);
  BodySetAutoDisableTimerToMax(body);
}
