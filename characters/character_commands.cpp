// The character acted on and asked about: walking commands and spline
// following, spawning, the eye and the points others aim at, sight, the dead
// state and damage, the saved state, animations synced between a master and
// a slave, the queries against the character and warping.

#include <cmath>
#include <cstring>

#include "actors/camera_path_actor.h"
#include "anim/character_info.h"
#include "anim/skeleton.h"
#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "characters/character_internal.h"
#include "collision/collide_main.h"
#include "core/quaternion.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "framework/damage_info.h"
#include "characters/game_view_base.h"
#include "physics/rigid_body.h"
#include "world/portal.h"

namespace {

constexpr float kDegreesToRadians = 0.0174532924f;

bool playsAnimation(const CCharacter& c, int animation) {
  return c.modelInstance.getChannelCount() > 0 && c.modelInstance.channel(0).animation == animation;
}

// Starts the synced animation on channel 0 unless it already plays there; a
// script's own animation gives way to it.
void startSyncedAnimation(CCharacter& c, int animation) {
  if (!playsAnimation(c, animation)) c.setAnimation(animation, 0.0f, -1.0f, 0);
  if (c.scriptAnimation >= 0) c.scriptAnimation = -1;
}

}  // namespace

// ---- commands and walking ---------------------------------------------------------------------

bool CCharacter::queueScriptWalkInfo(SScriptWalkInfo*, bool) { return false; }

// Returns true with following cleared and followMode set to 4 when there is no info, no destActor,
// or the reference resolves to no entity. Returns false when the destination is not a camera path.
// Otherwise followMode is 1 when walking and 2 when not, and the character is placed at the path's
// point at parameter 0, keeping its current rotation.
bool CCharacter::setFollowSplineInfo(SScriptWalkInfo* info, bool shouldWalk) {
  CEntity* destination = info && info->destActor ? VelmorVirtualMachine::entityFromReference(info->destActor) : nullptr;
  if (!destination) {
    followSpline = nullptr;
    followMode = 4;
    return true;
  }
  // followSpline is assigned before the null check, so a destination of the wrong type also clears
  // any path followed before.
  auto* path = static_cast<CCameraPathActor*>(CEntity::cast(destination, CCameraPathActor::registryEntry.nameHash));
  followSpline = path;
  if (!path) return false;
  followMode = shouldWalk ? 1 : 2;
  CCameraPathActor::CameraPathSKey start;
  path->wEval(0.0f, start);
  // warpTo also zeroes the body's velocities and resets the following camera, so following starts
  // from rest.
  warpTo(start.position, rotation);
  return true;
}

void CCharacter::setCommandGoToPoint(SScriptWalkInfo* info, int posture) {
  if (!info) return;
  // The reach-destination event is stored before the controller check, so it is kept even when no
  // AI controller exists to get the command.
  reachDestEvent.setFunctionAddress(info->eventFunction);
  if (!aiController) return;
  SCommand command;
  command.type = 2;
  command.mayAttack = false;
  command.squad = -1;
  command.commandFlag = true;
  // The target is null when destActor resolves to nothing or to an entity that is not an actor;
  // the command is sent anyway.
  command.target = static_cast<CActor*>(
      CEntity::cast(VelmorVirtualMachine::entityFromReference(info->destActor), CActor::registryEntry.nameHash));
  command.posture = posture;
  command.atDestTol = info->atDestTol;
  command.runDistTol = info->runDistTol;
  command.facingTol = info->facingTolInRadians;
  command.wDest = info->wDest;
  command.orient = info->orient;
  aiController->setCommand(command);
}

void CCharacter::callEventCommandPassingThisAndDestName(const CEventCommand& event, const char* destName) {
  // Skips no-op events and unresolved events with an empty function name. The 8-byte frame holds
  // the character's script reference at offset 0 and the destination name at offset 4.
  if (event.kind() == eEventKind_Nop || (event.kind() == eEventKind_Unresolved && !event.functionName()[0])) return;
  uint8_t frame[8] = {};
  setFrameInt(frame, 0, int32_t(scriptReference()));
  setFrameString(frame, 4, destName ? destName : "");
  const_cast<CEventCommand&>(event).call(frame, sizeof frame, nullptr);
  // The frame is a plain byte array, so the string placed at offset 4 is destroyed by hand once
  // the call returns.
  VelmorVirtualMachine::stringDestructor(frame + 4);
}

// ---- spawning ---------------------------------------------------------------------------------

bool CCharacter::canSpawn() { return spawnType != 0 && !isHero(this); }

// Both arguments are ignored: the character spawns where it already is. The warnings from
// verifyCollisionSetup are collected into a local list and dropped.
void CCharacter::spawn(const CVector&, const CEulerAngles&) {
  if (attachParent) attachParent->attachActor(this);
  init();
  callEventCommandPassingThis(aiInitEvent);
  CStrList warnings;
  verifyCollisionSetup(warnings);
  setMyBoundingBox();
  animSpeedScale = 1.0f;
  // The pair ends with the enable call, so character collision is on after spawning whatever it
  // was before.
  disableCharacterCollision(true);
  disableCharacterCollision(false);
  deathEvent.setData("");
  // A non-hero with spawnType 1 still passes canSpawn.
  spawnType = 1;
  if (softBody) softBody->stopSBS();
  // Without a model there is nothing to play.
  if (hasModel()) setAnimation(getAni(1), 0.0f, -1.0f, 0);
  // Any error text from the variant setup is dropped.
  if (charInfo && charInfoVariant) {
    String ignored;
    charInfo->setupVariantModelInstance(const_cast<CCharacterInfoVariant*>(charInfoVariant), &modelInstance, ignored);
  }
}

// ---- eye, targets and sight -------------------------------------------------------------------

CVector CCharacter::getLookAtPoint() {
  if (hasModel()) return getEyeWPos();
  // Without a model, the centre of the local box, turned into world space, stands in for the eye.
  return pos + rotation.xformB2I(localBox.center());
}

CVector CCharacter::getFocusPoint() {
  // A living character is aimed at 2 units above the top of its capsule, straight over its
  // position.
  if (getDeadState() != 0) return CCharacterBase::getFocusPoint();
  return CVector(pos.x, pos.y + capsuleHeight + 2.0f, pos.z);
}

// Writes at most one point, so the caller needs room for one; a dead character gets 0 and nothing
// is written. The point is the box centre raised 1 unit, left in body space.
int CCharacter::getAimPointList(CVector* points) {
  if (getDeadState() != 0) return 0;
  const CVector centre = localBox.center();
  points[0] = CVector(centre.x, centre.y + 1.0f, centre.z);
  return 1;
}

// Returns 0 or 1, testing in order from cheapest: room visibility through portals, field of view,
// then a ray from the eye.
int CCharacter::canSeeActor(CActor* target, float fieldOfViewDegrees) {
  if (!target || !gPortalSet) return 0;
  bool roomsMeet = false;
  // Stops at the first room pair where one may see the other; if either character is in no room,
  // the target is never seen.
  for (int i = 0; i < roomCount && !roomsMeet; ++i)
    for (int j = 0; j < target->roomCount && !roomsMeet; ++j)
      roomsMeet = gPortalSet->canPossiblySeeRoomFromOtherRoom(rooms[i], target->rooms[j]);
  if (!roomsMeet) return 0;

  // 360 or more skips the angle test. The limit applies to each side of the facing: 90 accepts
  // targets up to 90 degrees left or right.
  if (fieldOfViewDegrees < 360.0f) {
    const float heading = delta2Orient(rotation.xformI2B(target->pos - pos)).heading;
    if (std::fabs(heading) > fieldOfViewDegrees * kDegreesToRadians) return 0;
  }

  const CVector eye = getEyeWPos();
  CVector point;
  // A target not above the character is aimed at the point of its box nearest the eye, found by
  // clamping the eye's body-space position on each axis; an eye at local x 3 against a box from
  // -0.5 to 0.5 gives 0.5.
  if (target->pos.y <= pos.y) {
    const CVector local = target->rotation.xformI2B(eye - target->pos);
    const CBoundingBox3D& box = target->localBox;
    const CVector nearest(std::fmin(std::fmax(local.x, box.min.x), box.max.x),
                          std::fmin(std::fmax(local.y, box.min.y), box.max.y),
                          std::fmin(std::fmax(local.z, box.min.z), box.max.z));
    point = target->pos + target->rotation.xformB2I(nearest);
  } else {
    point = target->getWTargetPos();
  }
  // Points within 1 unit of the eye count as seen without casting a ray.
  if ((point - eye).length() < 1.0f) return 1;

  CCollisionInfo ray;
  ray.setupRay(eye, point);
  ray.purpose = 1;
  ray.stopAtFirst = true;
  // Both characters are ignored, so only other geometry blocks; any hit means not seen.
  ray.ignoreActor(this);
  ray.ignoreActor(target);
  return gPortalSet->collisionDetection(ray) ? 0 : 1;
}

bool CCharacter::canSeePoint(const CVector& point) {
  if (!gPortalSet) return false;
  const CVector eye = getEyeWPos();
  const CVector toPoint = point - eye;
  const float distance = toPoint.length();
  // With no direction there is nothing between the eye and the point.
  if (!(distance > 0.0f)) return true;
  CCollisionInfo ray;
  // The ray stops 0.6 units short of the point, so a surface the point lies on does not block it;
  // a point 10 units away gives a 9.4-unit ray.
  ray.setupRay(eye, point - toPoint * (0.6f / distance));
  ray.purpose = 1;
  ray.stopAtFirst = true;
  ray.ignoreActor(this);
  return !gPortalSet->collisionDetection(ray);
}

// ---- dying and damage -------------------------------------------------------------------------

void CCharacter::dieNow() { callEventCommandPassingThis(deathEvent); }

bool CCharacter::getHurt(SDamageInfo& damage) {
  // Self-inflicted damage and damage to any character linked in a sync or in a sync range are
  // refused before the base sees them.
  if (damage.whoFired.ptr() == this) return false;
  if (syncMaster || syncSlave || isInRange(eRange_MasterSync) || isInRange(eRange_SlaveSync)) return false;
  // A hit the game says this attack does not deal still reaches the base, but at strength 0.
  if (gGameBase && !gGameBase->actorDamagedByAttack(this, damage.attackId)) damage.strength = 0.0f;
  return CCharacterBase::getHurt(damage);
}

// ---- saved state: only heroes keep one, and only the base actor's -----------------------------

int CCharacter::getSaveStateSize() { return isHero(this) ? CCharacterBase::getSaveStateSize() : 0; }

void CCharacter::saveState(COutStream& out) {
  // Non-heroes write nothing, matching their size of 0 and a load that reads nothing and reports
  // success.
  if (isHero(this)) CCharacterBase::saveState(out);
}

bool CCharacter::loadState(CInStream& in, String& error) {
  if (!isHero(this)) return true;
  return CCharacterBase::loadState(in, error);
}

// ---- synced animations ------------------------------------------------------------------------

int CCharacter::resolveAnimationForSyncing(const char* name) {
  // Returns -1 with no skeleton or name; callers treat any negative result as not found.
  const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
  if (!skeleton || !name) return -1;
  return skeleton->findAnimationByName(name);
}

bool CCharacter::okToSyncMe() {
  if (syncMaster || syncSlave) return false;
  if (isInRange(eRange_MasterSync) || isInRange(eRange_SlaveSync)) return false;
  // A soft body that is active, not at rest or tweening blocks syncing.
  if (softBody && (softBody->isSBSActive() || !softBody->isSBSAtRest() || softBody->isTweeningActive())) return false;
  if (hasModel() && isInRange(eRange_Getup)) return false;
  return true;
}

bool CCharacter::startSyncingAsSlave(CCharacter* master, int animation, String& error) {
  if (!master) return false;
  if (syncMaster && syncMaster != master) {
    error.printf("'%s' can't start new sync - already involved in syncing with someone else", getName());
    return false;
  }
  startSyncedAnimation(*this, animation);
  // Physics, collision and body are saved and switched off only on the first link, so a repeat
  // call with the same master does not overwrite the saved mode with kinematic.
  if (!syncMaster) {
    savedPhysicsMode = physicsMode;
    setPhysicsMode(ePhysicsMode_Kinematic);
    disableCharacterCollision(true);
    if (body) BodyDisable(body);
  }
  savedProcessPriority = processPriority;
  syncMaster = master;
  // A master at priority 5 gives the slave 6.
  processPriority = master->processPriority + 1;
  return true;
}

// Either side may be null. The slave gets back its priority, physics mode and collision, and is
// set level, keeping only its heading.
void CCharacter::stopSyncing(CCharacter* master, CCharacter* slave) {
  if (master) master->syncSlave = nullptr;
  if (!slave) return;
  slave->syncMaster = nullptr;
  slave->processPriority = slave->savedProcessPriority;
  slave->setPhysicsMode(slave->savedPhysicsMode);
  slave->disableCharacterCollision(false);
  const CEulerAngles level(0.0f, slave->orient.heading, 0.0f);
  slave->setPosEulerAngles(nullptr, &level);
}

bool CCharacter::startSyncingAnimation(CCharacter* master, CCharacter* slave, const char* animationName,
                                       String& error) {
  if (!master) {
    error = "CCharacter::startSyncingAnimation called with NULL 'master' ptr";
    return false;
  }
  if (!slave) {
    error = "CCharacter::startSyncingAnimation called with NULL 'slave' ptr";
    return false;
  }
  const char* name = animationName ? animationName : "";
  const int masterAnimation = master->resolveAnimationForSyncing(name);
  if (masterAnimation < 0) {
    error.printf("Syncing error - '%s' can't find/resolve animation '%s'", master->getName(), name);
    return false;
  }
  const int slaveAnimation = slave->resolveAnimationForSyncing(name);
  if (slaveAnimation < 0) {
    error.printf("Syncing error - '%s' can't find/resolve animation '%s'", slave->getName(), name);
    return false;
  }
  if (!slave->startSyncingAsSlave(master, slaveAnimation, error)) return false;
  if (master->syncSlave && master->syncSlave != slave) {
    error.printf("'%s' can't start new sync - already involved in syncing with someone else", master->getName());
    // Only the slave was linked by this call; the master keeps its own slave.
    stopSyncing(nullptr, slave);
    return false;
  }
  startSyncedAnimation(*master, masterAnimation);
  master->syncSlave = slave;
  return true;
}

// ---- queries against the character ------------------------------------------------------------

bool CCharacter::collideWithMe(CCollisionInfo& query) {
  const int purpose = query.purpose;
  // Purposes 1, 4, 10 and 12 never hit; a dead character answers only purposes 2, 5 and 7. The
  // sight rays above use purpose 1, so this method gives them no hit.
  if (purpose == 1 || purpose == 4 || purpose == 12) return false;
  if (getDeadState() != 0 && purpose != 7 && purpose != 2 && purpose != 5) return false;
  if (purpose == 10) return false;

  // A query with no surface gets 16 while testing and 0 again afterwards; a surface the caller
  // gave is left as is.
  const bool surfaceGiven = query.context.surface != 0;
  if (!surfaceGiven) query.context.surface = 16;
  bool hit;
  switch (query.primitiveType) {
    case 1: case 2: case 10: case 11: case 12: case 17: case 24:
      hit = collideWithMySkeletalModel(query, modelInstance);
      break;
    case 3: case 8: {
      const auto* other = static_cast<const CCharacter*>(CEntity::cast(query.sourceActor, registryEntry.nameHash));
      // Another character this one should not collide with gets no hit; any other source tests the
      // geometric shape.
      hit = other && !shouldCollideWithCharacter(other) ? false : collideWithMyGeomShape(query);
      break;
    }
    default:
      hit = collideWithMyBoundingBox(query);
      break;
  }
  if (!surfaceGiven) query.context.surface = 0;
  return hit;
}

bool CCharacter::collideWithMyGeomShape(CCollisionInfo& query) {
  CVector a, b;
  float radius = 0.0f;
  // Shape 4 is tested as a cylinder, every other shape as a capsule.
  if (collisionShape == 4) {
    getCylinder(a, b, radius);
    return query.intersectCylinder(a, b, radius);
  }
  getCapsule(a, b, radius);
  return query.intersectCapsule(a, b, radius);
}

// ---- warping ----------------------------------------------------------------------------------

void CCharacter::warpTo(const CVector& position, const CMatrix& newRotation) {
  const bool wasLocked = bodyLocked;
  // The lock is forced on for the base warp and then set back, so an unlocked body stays unlocked.
  bodyLocked = true;
  CActorBase::warpTo(position, newRotation, false);
  bodyLocked = wasLocked;
  // Previous position and orientation equal the new ones, so no motion across the warp is seen
  // between frames.
  prevPos = pos;
  prevOrient = orient;
  fallVelocity = CVector(0, 0, 0);
  if (followingView) asGameViewBase(followingView)->resetCamera();
  setSimPos();
  if (body) {
    BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
    BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
  }
  // Its first contact at the new place is judged from rest, not at the
  // speed it had before the warp.
  forgetFrameVelocities();
}

// ---- the AI brain ---------------------------------------------------------------------------------

void CCharacter::addAIDebugToDisplayList(CDisplayList& list) {
  // With no controller, nothing is added.
  if (aiController) aiController->addDebugToDisplayList(list);
}
