/*
 * Registers the vehicle class, keeps its rigid body and the actor's pose in step, and turns
 * touches into wakes and pushes. setPos and warpTo copy the actor's pose into the body; simUpdate
 * copies the body's pose back, less the centre-of-mass offset, and freezes the body below
 * kFreezeHeight. Collision queries and notices wake it again. Every body call is guarded on body,
 * so a vehicle without one behaves as a plain actor.
 */
#include "actors/vehicle.h"

#include "collision/collide_main.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"

int CVehicle::fileVersion = 1;
// Null create function: the class cannot be created by itself.
CEntityClassType CVehicle::registryEntry("CVehicle", nullptr, &CVehicle::fileVersion, 1, &CActor::registryEntry,
                                         int(sizeof(CVehicle)), nullptr);

namespace {

// Copies the 3x3 rotation into a 3x4 row-major array with a zero fourth column. simUpdate reads
// the body's rotation back in the same layout.
void widen(const CMatrix& m, float* R) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R[4 * r + c] = m.m[r][c];
    R[4 * r + 3] = 0.0f;
  }
}

}  // namespace

CVehicle::CVehicle() {}

CVehicle::~CVehicle() {
  removeHero(this);
  if (body) BodyDestroy(body);
  body = nullptr;
  geomContainer.freeMemory();
}

void CVehicle::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  if (VelmorVirtualMachine::isInitialized()) VelmorVirtualMachine::exportClass("CVehicle", "CActor", -1);
}

void CVehicle::wake() {
  if (body) BodyEnable(body);
  geomContainer.enable();
}

void CVehicle::setPos(const CVector* position, const CMatrix* newRotation) {
  // The base call runs first so rotation holds the new value, or the old one when newRotation is
  // null.
  CActorBase::setPos(position, newRotation);
  if (!body) return;
  if (position) BodySetPosition(body, position->x, position->y, position->z);
  float R[12];
  widen(rotation, R);
  BodySetRotation(body, R);
}

void CVehicle::warpTo(const CVector& position, const CMatrix& newRotation) {
  // The body is placed at the actor's position with no centre-of-mass offset, and its velocities
  // are not touched.
  CActorBase::warpTo(position, newRotation, false);
  if (!body) return;
  BodySetPosition(body, position.x, position.y, position.z);
  float R[12];
  widen(rotation, R);
  BodySetRotation(body, R);
}

void CVehicle::simUpdate() {
  if (!body) return;
  const float* p = BodyGetPosition(body);
  const float* R = BodyGetRotation(body);
  CMatrix m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = R[4 * r + c];
  // The body's origin lies at centerOfMassOffset in actor space. For example, offset (0, 1, 0), an
  // identity rotation and the body at (5, 3, 0) put the actor at (5, 2, 0).
  const CVector at = CVector(p[0], p[1], p[2]) - m.xformB2I(centerOfMassOffset);
  CActorBase::setPos(&at, &m);
  if (pos.y < kFreezeHeight) {
    BodyDisable(body);
    geomContainer.disable();
  }
}

float CVehicle::getSpeed() const {
  if (!body) return 0.0f;
  const float* v = BodyGetLinearVel(body);
  return CVector(v[0], v[1], v[2]).length();
}

void CVehicle::calcInertialForce(const CVector& desiredVelocity, CVector& force) {
  force.zero();
  if (!body) return;
  const float* v = BodyGetLinearVel(body);
  force = (desiredVelocity - CVector(v[0], v[1], v[2])) * (gPhysics->getImpulseScalar() * BodyGetMassValue(body));
}

bool CVehicle::collideWithMe(CCollisionInfo& query) {
  if (query.purpose == 1 || query.purpose == 4) return false;
  const bool hit = collideWithMyBoundingBox(query);
  // Any hit is reported with surface 0.
  query.context.surface = 0;
  if (hit && query.purpose == 0) wake();
  return hit;
}

void CVehicle::collisionNotify(int count, SCollisionNotify* notices) {
  static const int characterHash = CEntityClassTypeRegistry::computeHash("CCharacter");
  for (int i = 0; i < count; ++i) {
    wake();
    CActor* other = notices[i].other.actor;
    if (!body || !other || !other->isOfTypeHash(characterHash)) continue;
    // v is the part of the first notice vector along the reversed contact normal. Only a tenth of
    // the force needed to reach it is applied.
    const CVector n = -notices[i].result.normal;
    const CVector v = n * (n * notices[i].vectors[0]);
    CVector force;
    calcInertialForce(v, force);
    BodyAddForce(body, 0.1f * force.x, 0.1f * force.y, 0.1f * force.z);
  }
}

SControlInstance* CVehicle::localControls() const {
  if (localPlayerIndex < 0 || !gGameBase) return nullptr;
  return static_cast<SControlInstance*>(gGameBase->getControlInstance(localPlayerIndex));
}
