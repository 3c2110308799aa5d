// The character's rigid body: its motors and geoms, the physics modes,
// placing, following the body, the contact callback, collision damage and
// the rules by which characters ignore each other while they overlap.

#include <cmath>
#include <limits>

#include "actors/conbelt.h"
#include "actors/platform.h"
#include "characters/character.h"
#include "characters/character_internal.h"
#include "core/fatal.h"
#include "core/mathutil.h"
#include "framework/game_base.h"
#include "framework/net_entity.h"
#include "framework/damage_info.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/primitive_cylinder.h"

namespace {

// Builds and runs the character's rigid body: createBody makes the body and its linear and angular
// motors, createGeom adds three geoms sharing that body, and killBodyAndGeom tears them down.
// setPhysicsMode decides who leads: in kinematic mode setPos pushes the actor's placement onto a
// locked body, otherwise the body's moved callback runs simUpdate, which feeds the body's
// placement back through setPos. The contact callback carries the character on conveyors and
// platforms, convertCollisionToDamage turns hard impacts into damage, and ignore lists let
// overlapping characters pass through each other.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr EGeomMaterial kCharacterMaterial = 12;
constexpr EGeomMaterial kConveyorMaterial = 5;
constexpr float kPositionLimit = 32767.0f;

// Spreads a 3x3 rotation into the 3x4 row layout the body calls take, with a zero fourth column;
// narrow reverses it.
void widen(const CMatrix& m, float R[12]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R[4 * r + c] = m.m[r][c];
    R[4 * r + 3] = 0.0f;
  }
}

CMatrix narrow(const float* R) {
  CMatrix m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = R[4 * r + c];
  return m;
}

// Each axis's parameters sit 0x100 apart, so this zeroes the target velocity on all three axes of
// either motor kind.
void zeroMotorVelocities(dxJoint* motor, bool linear) {
  if (!motor) return;
  for (int axis = 0; axis < 3; ++axis) {
    if (linear) JointSetLMotorParam(motor, dParamVel + 0x100 * axis, 0.0f);
    else JointSetAMotorParam(motor, dParamVel + 0x100 * axis, 0.0f);
  }
}

// The conveyor code reads column 1 as a belt's up and columns 0 and 2 as its run directions.
CVector column(const CMatrix& m, int c) { return CVector(m.m[0][c], m.m[1][c], m.m[2][c]); }

}  // namespace

// ---- body and geoms ---------------------------------------------------------------------------

void CCharacter::createBody() {
  dxWorld* world = gPhysics->mainWorld;
  body = BodyCreate(world);
  forgetFrameVelocities();
  // The body sits at the centre of gravity, cog turned into world space; simUpdate subtracts the
  // same offset to recover pos.
  const CVector at = pos + rotation.xformB2I(cog);
  BodySetPosition(body, at.x, at.y, at.z);
  BodySetNotifyContext(body, this);
  // Every character follows its body: without the moved callback a simulated
  // character would stand still while its body walks away.
  BodySetNotifyMovedCallback(body, &notifyMovedFunc);
  BodySetActor(body, this);
  Mass mass;
  // The density of 1 only shapes the distribution; MassAdjust then scales the total to kMassLbs.
  MassSetCapsule(&mass, 1.0f, 3, capsuleRadius, capsuleHeight);
  MassAdjust(&mass, gPhysics->convertLbsToMass(kMassLbs));
  BodySetMass(body, &mass);
  float R[12];
  widen(rotation, R);
  BodySetRotation(body, R);

  linearMotor = JointCreateLMotor(world, nullptr);
  JointSetActor(linearMotor, this);
  JointAttach(linearMotor, body, nullptr);
  JointSetLMotorNumAxes(linearMotor, 3);
  JointSetLMotorAxis(linearMotor, 0, 0, 1.0f, 0.0f, 0.0f);
  JointSetLMotorAxis(linearMotor, 1, 0, 0.0f, 1.0f, 0.0f);
  JointSetLMotorAxis(linearMotor, 2, 0, 0.0f, 0.0f, 1.0f);

  angularMotor = JointCreateAMotor(world, nullptr);
  JointSetActor(angularMotor, this);
  // In Euler mode only axes 0 and 2 are given; the middle axis is derived from them.
  JointSetAMotorMode(angularMotor, dAMotorEuler);
  JointAttach(angularMotor, body, nullptr);
  JointSetAMotorNumAxes(angularMotor, 3);
  JointSetAMotorAxis(angularMotor, 0, 0, 0.0f, 1.0f, 0.0f);
  JointSetAMotorAxis(angularMotor, 2, 0, 1.0f, 0.0f, 0.0f);
  // Free about the vertical, held about the other two.
  JointSetAMotorParam(angularMotor, dParamLoStop, -kInfinity);
  JointSetAMotorParam(angularMotor, dParamHiStop, kInfinity);
  // Axes 1 and 2 get both stops at 0, pinning rotation about them.
  for (int axis = 1; axis < 3; ++axis) {
    JointSetAMotorParam(angularMotor, dParamLoStop + 0x100 * axis, 0.0f);
    JointSetAMotorParam(angularMotor, dParamHiStop + 0x100 * axis, 0.0f);
  }
}

void CCharacter::createGeom() {
  dxSpace* space = gPhysics->mainSpace;
  const float r = capsuleRadius, h = capsuleHeight;
  const auto common = [&](dxGeom* g) {
    GeomSetMaterial(g, kCharacterMaterial);
    GeomSetCategoryBits(g, 0x10);
    GeomSetActor(g, this);
    GeomSetBody(g, body);
  };
  const float noTranslation[4] = {0, 0, 0, 0};
  if (collisionShape == 3) {
    // The core is h - 2r long so the end caps bring the whole to h; e.g. r 1 and h 6 give a core
    // of 4.
    capsuleGeom = CreateCapsule(space, r, h - 2.0f * r);
    // The capsule's axis is its local z: stand it up.
    const float upright[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
    GeomCreateTransform(capsuleGeom, noTranslation, upright);
  } else {
    // A cylinder's axis is already its local y: turning it as the capsule
    // is turned would lay it on its side.
    capsuleGeom = CreateCylinder(space, r, h);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    GeomCreateTransform(capsuleGeom, noTranslation, identity);
  }
  common(capsuleGeom);
  GeomSetNotifyContext(capsuleGeom, this);
  // Only the capsule reports contacts, with threshold 0, into processNotifyContactCallBack.
  GeomSetNotifyContactCallback(capsuleGeom, &notifyContactFunc);
  GeomSetNotifyContactThreshold(capsuleGeom, 0.0f);

  cylinderGeom = CreateCylinder(space, r, h);
  common(cylinderGeom);

  // Shortened by 2/3 and raised by 1/3, so its top stays level with the full cylinder's and only
  // its bottom rises by 2/3; e.g. with h 6 it spans -2.33 to 3 where the full one spans -3 to 3.
  trimmedCylinderGeom = CreateCylinder(space, r, h - 2.0f / 3.0f);
  const float raised[4] = {0.0f, 1.0f / 3.0f, 0.0f, 0.0f};
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  GeomCreateTransform(trimmedCylinderGeom, raised, identity);
  common(trimmedCylinderGeom);
  // Runs last, once all three geoms exist.
  setCollideBits();
}

void CCharacter::setCollideBits() {
  if (capsuleGeom) GeomSetCollideBits(capsuleGeom, 0x20000);
  if (trimmedCylinderGeom) GeomSetCollideBits(trimmedCylinderGeom, 0x96);
  if (cylinderGeom) GeomSetCollideBits(cylinderGeom, 0);
}

void CCharacter::killBodyAndGeom() {
  // Geoms go before the body they hang on; every pointer is nulled, so a second call destroys
  // nothing.
  for (dxGeom** g : {&capsuleGeom, &ballGeom, &trimmedCylinderGeom, &cylinderGeom}) {
    if (*g) GeomDestroy(*g);
    *g = nullptr;
  }
  if (body) BodyDestroy(body);
  body = nullptr;
  for (dxJoint** j : {&linearMotor, &angularMotor}) {
    if (*j) JointDestroy(*j);
    *j = nullptr;
  }
}

void CCharacter::enableGeoms(bool enable) {
  for (dxGeom* g : {capsuleGeom, trimmedCylinderGeom, cylinderGeom}) {
    if (!g) continue;
    if (enable) GeomEnable(g);
    else GeomDisable(g);
  }
}

// Geoms stay off while this character is a sync master, disabled, or limp as a soft body.
bool CCharacter::shouldGeomsBeEnabled() { return !syncMaster && isEnabled() && !isSoftBodyActive(); }

bool CCharacter::verifyCollisionSetup(CStrList&) {
  // kHeightNotGiven passes the height check; a radius below 0.25 always fails.
  if ((capsuleHeight < 0.25f && capsuleHeight != kHeightNotGiven) || capsuleRadius < 0.25f) return false;
  // Too short for its two end spheres: a cylinder instead.
  if (collisionShape == 3 && capsuleHeight < 2.0f * capsuleRadius + 0.05f) collisionShape = 4;
  return true;
}

void CCharacter::getCapsule(CVector& a, CVector& b, float& radius) {
  // a and b are the centres of the end spheres: one radius above the feet and one radius below the
  // top.
  a = pos + rotation.xformB2I(CVector(0.0f, capsuleRadius, 0.0f));
  b = pos + rotation.xformB2I(CVector(0.0f, capsuleHeight - capsuleRadius, 0.0f));
  radius = capsuleRadius;
}

void CCharacter::getCylinder(CVector& a, CVector& b, float& radius) {
  // The cylinder runs from 0.1 above the feet to the full height.
  a = pos + rotation.xformB2I(CVector(0.0f, 0.1f, 0.0f));
  b = pos + rotation.xformB2I(CVector(0.0f, capsuleHeight, 0.0f));
  radius = capsuleRadius;
}

bool CCharacter::shouldAddGravity() { return !isInRange(eRange_NoGravity); }

bool CCharacter::isCollisionDisabled() { return hasModel() && isInRange(eRange_NoCollision); }

// ---- physics modes and placing ----------------------------------------------------------------

void CCharacter::setPhysicsMode(EPhysicsMode mode) {
  // Re-setting the current mode does nothing, so locking and motor attachment change only on a
  // real switch.
  if (mode == physicsMode) return;
  physicsMode = mode;
  bodyLocked = mode == ePhysicsMode_Kinematic;
  if (body) {
    if (bodyLocked) BodyLock(body);
    else BodyUnlock(body);
  }
  // The motors drive the body only in simulated mode; in animated and kinematic modes they are
  // attached to nothing.
  dxBody* driven = mode == ePhysicsMode_Simulated ? body : nullptr;
  for (dxJoint* motor : {linearMotor, angularMotor})
    if (motor) JointAttach(motor, driven, nullptr);
}

void CCharacter::attachNotify() {
  CActorBase::attachNotify();
  // An attached character follows its parent, so its body is locked.
  setPhysicsMode(ePhysicsMode_Kinematic);
}

void CCharacter::detachMe() {
  if (!attachParent) return;
  CActorBase::detachMe();
  setPhysicsMode(ePhysicsMode_Simulated);
}

void CCharacter::setPos(const CVector* position, const CMatrix* newRotation) {
  // The cached floor is dropped on any horizontal move or a vertical jump beyond 5; e.g. rising 3
  // in place keeps it.
  if (position && (position->x != pos.x || position->z != pos.z || std::fabs(position->y - pos.y) > 5.0f))
    floorHeight = kFloorUnset;
  CActorBase::setPos(position, newRotation);
  // Only in kinematic mode is the body moved to match; in other modes the body leads and simUpdate
  // calls here from it.
  if (physicsMode == ePhysicsMode_Kinematic) setSimPos();
  // Motor velocities on the moved part are zeroed so a placement carries no leftover drive.
  if (position) zeroMotorVelocities(linearMotor, true);
  if (newRotation) zeroMotorVelocities(angularMotor, false);
  updateGeom();
}

void CCharacter::setSimPos() {
  if (!body) return;
  float R[12];
  widen(rotation, R);
  BodySetRotation(body, R);
  const CVector at = pos + rotation.xformB2I(cog);
  BodySetPosition(body, at.x, at.y, at.z);
  zeroMotorVelocities(linearMotor, true);
  zeroMotorVelocities(angularMotor, false);
}

void CCharacter::notifyMovedFunc(void* context) {
  if (!context) return;
  CCharacter* c = static_cast<CCharacter*>(context);
  // Velocities are noted before simUpdate moves the actor to the body.
  c->noteFrameVelocities();
  c->simUpdate();
}

void CCharacter::forgetFrameVelocities() { frameVelocities.forget(); }

CVector CCharacter::pointVelocityBeforeFrame(const CVector& point) {
  return body ? frameVelocities.pointBefore(body, point) : getPointVelocity(point);
}

void CCharacter::noteFrameVelocities() {
  if (body) frameVelocities.note(body);
}

void CCharacter::simUpdate() {
  // A kinematic body is led by the actor and is not read back.
  if (!body || physicsMode == ePhysicsMode_Kinematic) return;
  const float* p = BodyGetPosition(body);
  // The negated test also traps NaN: a NaN coordinate fails both bounds and GTFO reports the last
  // good position.
  for (int i = 0; i < 3; ++i)
    if (!(p[i] >= -kPositionLimit && p[i] <= kPositionLimit))
      GTFO("\n**WARNING**\nActor %s tried to move to invalid position lastPos was %g, %g, %g\n\n", name, double(pos.x),
           double(pos.y), double(pos.z));
  const CMatrix bodyRotation = narrow(BodyGetRotation(body));
  // Subtracting the turned cog inverts createBody's placement to give the actor's pos.
  const CVector at = CVector(p[0], p[1], p[2]) - bodyRotation.xformB2I(cog);
  setPos(&at, &bodyRotation);
}

void CCharacter::teleport(const CXForm& transform) {
  // Runs only when a network exists and the local role is 1.
  if (!gNetwork || getLocalRole() != 1) return;
  // The transform's rows 0-2 are the rotation applied as v * M.
  CXForm placed;
  placed.setupLocalToParent(pos, orient);
  const CXForm moved = placed * transform;
  CMatrix turned;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) turned.m[c][r] = moved.m[r][c];
  const CVector at = moved.getTrans();
  CActorBase::warpTo(at, turned, false);
  // prevPos and prevOrient pass through the same transform, so the step from previous to current
  // placement is kept across the teleport.
  prevPos = transform.transform(prevPos);
  CXForm previous;
  previous.setupLocalToParent(CVector(0, 0, 0), prevOrient);
  const CXForm previousMoved = previous * transform;
  prevOrient = previousMoved.extractPBH_L2P();
  if (!body) return;
  const float* v = BodyGetLinearVel(body);
  // The body's velocity is turned with the character and the body is re-placed at the new pos and
  // rotation.
  const CVector velocityTurned = transform.rotate(CVector(v[0], v[1], v[2]));
  BodySetLinearVel(body, velocityTurned.x, velocityTurned.y, velocityTurned.z);
  float R[12];
  widen(rotation, R);
  BodySetRotation(body, R);
  const CVector bodyAt = pos + rotation.xformB2I(cog);
  BodySetPosition(body, bodyAt.x, bodyAt.y, bodyAt.z);
}

void CCharacter::applyDeltaHeading() {
  // A turn queued by a platform contact joins this frame's turn first.
  if (pendingDeltaHeading != 0.0f) {
    deltaHeading += pendingDeltaHeading;
    pendingDeltaHeading = 0.0f;
  }
  // With no simulated body the turn goes straight into orient.
  if (physicsMode == ePhysicsMode_Kinematic || !body) {
    if (deltaHeading != 0.0f) {
      const CEulerAngles turned(orient.pitch, orient.heading + deltaHeading, orient.bank);
      deltaHeading = 0.0f;
      setPosEulerAngles(nullptr, &turned);
    }
    return;
  }
  if (!angularMotor) return;
  const float velocity = JointGetAMotorParam(angularMotor, dParamVel);
  // Otherwise the turn becomes extra target velocity about the vertical axis, scaled by
  // getImpulseScalar2, while the other axes get zero velocity and force and their stops are set
  // again.
  JointSetAMotorParam(angularMotor, dParamVel, velocity + deltaHeading * gPhysics->getImpulseScalar2());
  JointSetAMotorParam(angularMotor, dParamVel + 0x100, 0.0f);
  JointSetAMotorParam(angularMotor, dParamVel + 0x200, 0.0f);
  JointSetAMotorParam(angularMotor, dParamFMax, 10000.0f);
  JointSetAMotorParam(angularMotor, dParamFMax + 0x100, 0.0f);
  JointSetAMotorParam(angularMotor, dParamFMax + 0x200, 0.0f);
  JointSetAMotorParam(angularMotor, dParamCFM, 0.0f);
  JointSetAMotorParam(angularMotor, dParamLoStop, -kInfinity);
  JointSetAMotorParam(angularMotor, dParamHiStop, kInfinity);
  for (int axis = 1; axis < 3; ++axis) {
    JointSetAMotorParam(angularMotor, dParamLoStop + 0x100 * axis, 0.0f);
    JointSetAMotorParam(angularMotor, dParamHiStop + 0x100 * axis, 0.0f);
  }
  // Consumed either way, so each turn is applied once.
  deltaHeading = 0.0f;
}

CVector CCharacter::getInertialVelocity() {
  // An attached character reports its parent's velocity.
  if (attachParent) return attachParent->getInertialVelocity();
  if (!body) return CVector(0, 0, 0);
  const float* v = BodyGetLinearVel(body);
  return CVector(v[0], v[1], v[2]);
}

void CCharacter::updateBodyForRotation(CQuat& q, float) {
  if (!body) return;
  // s is the sine of half the angle and 2 atan2(s, w) recovers the angle; e.g. 90 degrees about y:
  // q = (0, 0.707, 0, 0.707), s 0.707, angle pi/2, deltaHeading pi/2.
  const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  // A zero or NaN axis length leaves deltaHeading as it was.
  if (!(s > 0.0f)) return;
  const float angle = wrapPi(2.0f * std::atan2(s, q.w));
  // Only the vertical part of the axis counts, and the result replaces deltaHeading instead of
  // adding to it.
  deltaHeading = (q.y / s) * angle;
}

// ---- contacts ---------------------------------------------------------------------------------

void CCharacter::notifyContactFunc(void* context, const dxJointContactGroup* group) {
  if (context) static_cast<CCharacter*>(context)->processNotifyContactCallBack(group);
}

void CCharacter::processNotifyContactCallBack(const dxJointContactGroup* group) {
  softBodyPlatformContactTime = 0.0f;
  softBodyPlatformContact = false;
  if (!group) return;
  // The geom with the character material is taken as this character's; when both carry it, geom1
  // is taken.
  const bool mineFirst = group->geom1 && GeomGetMaterial(group->geom1) == kCharacterMaterial;
  dxGeom* other = mineFirst ? group->geom2 : group->geom1;
  dxGeom* mine = mineFirst ? group->geom1 : group->geom2;
  if (!other) return;
  const auto lastVelocity = [](dxGeom* g) {
    if (!g || !g->body) return CVector(0, 0, 0);
    const float* v = BodyGetLastLinearVel(g->body);
    return CVector(v[0], v[1], v[2]);
  };
  // Standard contact handling runs only when the last velocities differ by 4 or more (16 is 4
  // squared).
  if ((lastVelocity(mine) - lastVelocity(other)).lengthSq() >= 16.0f)
    CActorBase::standardActorODEContactNotify(this, group);

  if (GeomGetMaterial(other) == kConveyorMaterial) {
    CActor* actor = GeomGetActor(other);
    // A conveyor-material geom without an actor is fatal; a disabled belt has no effect.
    if (!actor) GTFO("notifyContact - Material is conveyor but actor isn't");
    if (!actor->isEnabled()) return;
    const CConbelt* belt = dynamic_cast<const CConbelt*>(actor);
    const CVector up = column(actor->rotation, 1);
    for (int i = 0; i < group->contactCount; ++i) {
      const ContactGeom& c = contactGroupJoint(group, i)->contact.geom;
      // Only contacts whose normal lies within about 37 degrees of the belt's up (dot above 0.8)
      // count, so side contacts are skipped.
      if (CVector(c.normal[0], c.normal[1], c.normal[2]) * up <= 0.8f) continue;
      const int direction = belt ? belt->currentDirection : 0;
      const float speed = belt ? belt->movementSpeed : 0.0f;
      CVector along;
      // Directions 1 and 2 run along the belt's z axis, 3 and 4 along x; any other, including 0
      // for an actor that is not a CConbelt, leaves carriedVelocity unchanged.
      switch (direction) {
        case 1: along = column(actor->rotation, 2); break;
        case 2: along = column(actor->rotation, 2) * -1.0f; break;
        case 3: along = column(actor->rotation, 0) * -1.0f; break;
        case 4: along = column(actor->rotation, 0); break;
        default: return;
      }
      // Only the first qualifying contact sets the velocity.
      carriedVelocity = along * speed;
      if (body) BodySetAutoDisableTimerToMax(body);
      return;
    }
    return;
  }
  if (other->body && dynamic_cast<CPlatform*>(GeomGetActor(other))) {
    const float* spin = BodyGetAngularVel(other->body);
    // A platform's spin about y over one frame becomes a pending heading change, and its velocity
    // at pos becomes carriedVelocity.
    pendingDeltaHeading = spin[1] * characterFrameTime();
    float v[3];
    BodyGetPointVel(other->body, pos.x, pos.y, pos.z, v);
    carriedVelocity.set(v[0], v[1], v[2]);
  }
}

bool CCharacter::convertCollisionToDamage(int count, SCollisionNotify* notices) {
  if (!sGVarAllowPhysicsCollisionDamage || !notices) return false;
  // Without a body the inverse mass comes from getMass, with 0 for a zero mass.
  float ownInverseMass = 0.0f;
  if (!body) {
    const float mass = getMass();
    ownInverseMass = mass != 0.0f ? 1.0f / mass : 0.0f;
  }
  SDamageInfo damage;
  float strength = 0.0f;
  int hits = 0;
  CVector pointSum(0, 0, 0), normalSum(0, 0, 0);
  for (int i = 0; i < count; ++i) {
    SCollisionNotify& notice = notices[i];
    if (!notice.flags[1]) continue;   // the damage flag
    const float inverseMass = body ? computeInvEffectiveMass(body, notice.result) : ownInverseMass;
    const float total = inverseMass + notice.values[0];
    // A non-positive or NaN total of both inverse-mass terms skips the notice.
    if (!(total > 0.0f)) continue;
    // The notice carries the other party's velocity from before the step that
    // made the contact; ours must be from before it too. Read now, after the
    // frame's steps, a body the hit has stopped shows no closing speed.
    const CVector relative = notice.vectors[0] - pointVelocityBeforeFrame(notice.result.position);
    const CVector& n = notice.result.normal;
    const bool noNormal = n.x == 0.0f && n.y == 0.0f && n.z == 0.0f;
    // Closing speed is the relative velocity against the normal, or its full length when there is
    // no normal.
    const float closing = noNormal ? relative.length() : -(relative * n);
    // Closing speeds up to 10 do no harm; e.g. closing 14 with total 0.5 adds (14 - 10) / 0.5 = 8
    // to strength.
    const float excess = closing - 10.0f;
    if (!(excess > 0.0f)) continue;
    strength += excess / total;
    // The first hit is copied whole and later hits add their positions and normals into it.
    if (hits == 0) damage.collisionNotify = notice;
    else {
      damage.collisionNotify.result.position += notice.result.position;
      damage.collisionNotify.result.normal += notice.result.normal;
    }
    pointSum += notice.result.position;
    normalSum += notice.result.normal;
    ++hits;
  }
  if (!(strength > 0.0f)) return false;
  damage.damageType = eDamageGeneric;
  damage.strength = strength;
  // A positive strength needs at least one hit, so hits is at least 1 here; the source is the
  // average contact point.
  damage.wSourceOfDamage = pointSum / float(hits);
  damage.collisionNotify.result.normal.normalize();
  damage.collisionNotify.flags[0] = 0;
  damage.collisionNotify.flags[1] = 0;
  return getHurt(damage);
}

// ---- characters against characters ------------------------------------------------------------

bool CCharacter::isIntersectingCharacter(const CCharacter* other) const {
  // A character with deadState 2 never intersects.
  if (!other || other == this || deadState == 2 || other->deadState == 2) return false;
  // Vertical test with a margin of 1: neither may start more than 1 above the other's top.
  if (other->pos.y > pos.y + capsuleHeight + 1.0f || pos.y > other->pos.y + other->capsuleHeight + 1.0f) return false;
  const float dx = other->pos.x - pos.x, dz = other->pos.z - pos.z;
  // Horizontal test; e.g. radii 1 and 1.5 give a reach of 3.5, so centres up to 3.5 apart
  // intersect.
  const float reach = capsuleRadius + other->capsuleRadius + 1.0f;
  return dx * dx + dz * dz <= reach * reach;
}

bool CCharacter::shouldCollideWithCharacter(const CCharacter* other) const {
  // Either side's flag or ignore list stops the collision, so one list entry is enough for both
  // characters.
  if (!other || characterCollisionDisabled || other->characterCollisionDisabled) return false;
  for (int i = 0; i < ignoredCharacterCount; ++i)
    if (ignoredCharacters[i] == other) return false;
  for (int i = 0; i < other->ignoredCharacterCount; ++i)
    if (other->ignoredCharacters[i] == this) return false;
  return true;
}

void CCharacter::disableCharacterCollision(bool disable) {
  if (disable) {
    // Disabling also empties the ignore list.
    ignoredCharacterCount = 0;
    characterCollisionDisabled = true;
    return;
  }
  if (characterCollisionDisabled) {
    characterCollisionDisabled = false;
    ignoredCharacterCount = 0;
  }
  // Only the first character in the game's list is checked; if it overlaps this one it is added to
  // the ignore list once, while there is room.
  if (!gGameBase || gGameBase->characterCount < 1) return;
  CCharacter* first = dynamic_cast<CCharacter*>(gGameBase->characterList[0]);
  if (!first || first == this || !isIntersectingCharacter(first)) return;
  for (int i = 0; i < ignoredCharacterCount; ++i)
    if (ignoredCharacters[i] == first) return;
  if (ignoredCharacterCount < kMaxIgnoredCharacters) ignoredCharacters[ignoredCharacterCount++] = first;
}
