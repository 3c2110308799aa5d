// The character's rag doll and cloth: building the soft body from the
// model's ".sbs" file, starting it, following its root, getting up from it,
// impacts and crushing while it runs, and stepping the cloth.

#include <cmath>
#include <cstdio>
#include <new>

#include "actors/platform.h"
#include "anim/bonesim.h"
#include "anim/skeleton.h"
#include "physics/softbody.h"
#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "framework/damage_info.h"
#include "physics/collision_kernel.h"
#include "physics/joint.h"
#include "physics/rigid_body.h"
#include "world/portal.h"

namespace {

// This leading directory is removed from the model name before ".sbs" is applied.
constexpr const char* kSoftBodySimDirectory = "skeletal";
constexpr float kGetupTween = 0.3f;
constexpr float kStuckCheckSeconds = 0.5f;
constexpr float kPlatformGetupSeconds = 1.0f;

CVector bodyLinearVelocity(dxBody* body) {
  // A null body reports zero velocity.
  if (!body) return CVector(0, 0, 0);
  const float* v = BodyGetLinearVel(body);
  return CVector(v[0], v[1], v[2]);
}

}  // namespace

bool CCharacter::setupSoftBody(String& error, CStrList&) {
  if (!softBody) {
    softBody = new (std::nothrow) CSoftBodySim;
    if (!softBody) GTFO("CCharacter::setup - Out of memory allocating soft body sim");
  }
  // An existing simulation is reset and loaded again. The contact callback gets this character as
  // its context.
  softBody->reset();
  char name[kPathComponentSize];
  std::snprintf(name, sizeof name, "%s", modelInstance.modelName);
  removeLeadingDirectory(name, kSoftBodySimDirectory);
  changeExtension(name, ".sbs", int(sizeof name));
  if (!softBody->load(name, error)) return false;
  if (!softBody->setup(modelInstance, error)) return false;
  softBody->setNotifyContactCallback(&CCharacter::notifySBSContactFunc, this);
  softBody->setActor(this);
  return true;
}

void CCharacter::startSoftBodySim(const CVector& force, const CVector* point, int) {
  if (!softBody) return;
  softBody->startSBS(this, modelInstance, pos, rotation, &force, point, 0);
  // The character is moved by the simulation's delta so pos follows the rag doll. The stuck check
  // is armed for kStuckCheckSeconds. Damage settings for crushing are set, and a zero-time process
  // step applies the start pose. Any pending request and impulse are cleared.
  const CVector moved = pos + rotation.xformB2I(softBody->getDelta());
  setPos(&moved, nullptr);
  getupCheckPos = pos;
  getupCheckTimer = kStuckCheckSeconds;
  softBodyAttackId = SDamageInfo::getNextAttackId();
  softBodyDamageStrength = 99999.9f;
  softBodyDamageType = eDeathCrushed;
  softBody->process(0.0f, modelInstance, nullptr, pos, rotation, 0, 0);
  ragdollRequested = false;
  ragdollImpulse = CVector(0, 0, 0);
  softBodyImpactCooldown = 0.25f;
  modelInstance.clearChannels(false);
  onSoftBodySimStart();
}

int CCharacter::getGetupFromSoftbodyDir() {
  if (!modelInstance.getSkeletonPtr()) return 0;
  const CQuat q = modelInstance.getBoneOrientInParentBoneSpace(0);
  // The y component of the rotated z axis.
  const float zy = 2.0f * (q.y * q.z + q.w * q.x);
  return zy > 0.0f ? 1 : 0;
}

void CCharacter::processSoftBodySim(float dt) {
  if (!softBody) return;
  disableCharacterCollision(true);
  const bool animate = softBodyAnimateTime > 0.0f;
  if (animate) advanceAnimation(dt);
  softBody->process(dt, modelInstance, nullptr, pos, rotation, animate ? 1 : 0, 0);
  if (!softBody->isSBSActive()) return;

  const CVector followed = pos + rotation.xformB2I(softBody->getDelta());
  setPos(&followed, nullptr);

  bool stuck = false;
  // The check runs only when an early out is allowed and the timer has expired. Moving 1 unit or
  // more since the last check re-arms it. Example: a move of 0.5 gives lengthSq 0.25, so the body
  // counts as stuck.
  if (earlyOutFromSoftBodySim() && getupCheckTimer <= 0.0f) {
    if ((pos - getupCheckPos).lengthSq() >= 1.0f) {
      getupCheckPos = pos;
      getupCheckTimer = kStuckCheckSeconds;
    } else {
      stuck = true;
    }
  }
  const bool resting = softBodyPlatformContactTime > kPlatformGetupSeconds || softBody->isSBSAtRest() ||
                       softBody->isSBSNearRest();
  // A get-up starts when the body is stuck, or when it rests while alive (dead state 0) with no
  // tween running.
  if (!stuck && !(resting && getDeadState() == 0 && !softBody->isTweeningActive())) return;

  float startTime = 0.0f;
  const int animation = getGetupFromSoftbodyAni(startTime);
  if (aiController) aiController->gridDirty = true;
  setAnimation(animation, startTime, 0.0f, 0);
  // The tween's heading is turned by pi when getGetupFromSoftbodyDir returns 1, then wrapped.
  float heading = softBody->tweenToAnimation(animation, startTime, kGetupTween);
  if (getGetupFromSoftbodyDir() == 1) heading += kPi;
  heading = wrapPi(heading);

  // A ray 3 units down from the root bone, ignoring all actors, finds the ground. Without a hit,
  // only the orientation changes.
  const CVector root = pos + rotation.xformB2I(modelInstance.getBoneOrgInBodySpace(0));
  CCollisionInfo ray;
  ray.setupRay(root, root - CVector(0.0f, 3.0f, 0.0f));
  ray.ignoreActor(this);
  ray.ignoreAllActors();
  const bool hit = gPortalSet && gPortalSet->collisionDetection(ray) && ray.getResultCount() > 0;
  const CVector ground = hit ? ray.getResult()->position : pos;
  const CEulerAngles standing(orient.pitch, heading, orient.bank);
  setPosEulerAngles(hit ? &ground : nullptr, &standing);
  // A second process step applies the new position. A stuck body is stopped at once.
  softBody->process(dt, modelInstance, nullptr, pos, rotation, 0, 0);
  onSoftBodySimStop();
  if (stuck) softBody->stopSBS();
}

void CCharacter::notifySBSContactFunc(void* context, const dxJointContactGroup* group) {
  if (context) static_cast<CCharacter*>(context)->processSoftBodyCollisionCallBack(group);
}

void CCharacter::processSoftBodyCollisionCallBack(const dxJointContactGroup* group) {
  // Contacts are ignored while the rag doll is inactive or during the impact cooldown.
  if (!group || !isSoftBodyActive() || softBodyImpactCooldown > 0.0f) return;
  CActor* actor1 = group->geom1 ? GeomGetActor(group->geom1) : nullptr;
  CActor* actor2 = group->geom2 ? GeomGetActor(group->geom2) : nullptr;
  const auto is = [](CActor* a, const CEntityClassType& type) { return a && CEntity::cast(a, type.nameHash); };
  // This flag is overwritten by every callback, from whichever pair of actors that contact joins.
  softBodyPlatformContact = (is(actor1, CPlatform::registryEntry) && is(actor2, CCharacter::registryEntry)) ||
                            (is(actor2, CPlatform::registryEntry) && is(actor1, CCharacter::registryEntry));
  const bool mineFirst = actor1 == this;
  // Only contact groups in which one geom belongs to this character go on.
  if (!mineFirst && actor2 != this) return;
  dxGeom* mine = mineFirst ? group->geom1 : group->geom2;
  dxGeom* other = mineFirst ? group->geom2 : group->geom1;
  const CVector myVelocity = bodyLinearVelocity(mine ? GeomGetBody(mine) : nullptr);
  const CVector otherVelocity = bodyLinearVelocity(other ? GeomGetBody(other) : nullptr);

  // Contacts between two geoms of the same actor raise no impact.
  if (actor1 != actor2) {
    for (int i = 0; i < group->contactCount; ++i) {
      const ContactGeom& c = contactGroupJoint(group, i)->contact.geom;
      CVector normal(c.normal[0], c.normal[1], c.normal[2]);
      // The normal is flipped when this character's geom is second, so it is always taken from
      // this character's side. An impact is pending when its velocity does not point along the
      // normal.
      if (!mineFirst) normal = normal * -1.0f;
      if (normal * myVelocity <= 0.0f) softBodyImpactPending = true;
    }
  }
  // Speeds are compared squared; a NaN never passes. Example: the other body moving at 2 gives 12;
  // against a damage speed of 10, 144 > 100, so getHurt runs once per contact point.
  const float crush = 6.0f * otherVelocity.length();
  if (!(crush * crush > softBodyDamageSpeed * softBodyDamageSpeed)) return;
  for (int i = 0; i < group->contactCount; ++i) {
    const ContactGeom& c = contactGroupJoint(group, i)->contact.geom;
    SDamageInfo damage;
    damage.reset();
    damage.attackId = softBodyAttackId;
    damage.damageType = softBodyDamageType;
    damage.strength = softBodyDamageStrength;
    damage.wSourceOfDamage = getBoundsCenter();
    damage.whoFired = HActor(this);
    damage.collisionNotify.reset();
    damage.collisionNotify.flags[2] = 1;
    damage.collisionNotify.result.position = CVector(c.pos[0], c.pos[1], c.pos[2]);
    getHurt(damage);
  }
}

void CCharacter::processClothSim(float dt) {
  // Fidelity 0 does nothing; 1 is one step; 2 is two half steps; 3 uses the two-pass overload. Any
  // other value is fatal.
  const int fidelity = getClothFidelity();
  if (fidelity == 0) return;
  if (fidelity < 0 || fidelity > 3) GTFO("CCharacter::processClothSim - Don't know how to handle cloth sim");
  if (!clothSim) return;
  clothSim->pump();
  // The world displacement since prevPos, given in body space.
  const CVector movement = rotation.xformI2B(pos - prevPos);
  switch (fidelity) {
    case 1:
      clothSim->process(dt, modelInstance, &movement, &pos, &rotation, 1);
      break;
    case 2:
      clothSim->process(dt * 0.5f, modelInstance, &movement, &pos, &rotation, 1);
      clothSim->process(dt * 0.5f, modelInstance, &movement, &pos, &rotation, 1);
      break;
    case 3:
      clothSim->process(dt, 2, modelInstance, &movement, &pos, &rotation, 1);
      break;
  }
}
