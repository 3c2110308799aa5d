// The character's animation: named ranges, starting and advancing
// animations, the events playback raises (sounds, effects, signals),
// footsteps, cinematic hand-over, who controls the character in a frame and
// the direction-to-locomotion mapping.

#include <cmath>

#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"
#include "characters/character.h"
#include "characters/character_internal.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "core/user_data_list.h"
#include "effects/particle_fx.h"
#include "framework/game_base.h"
#include "game/game_view.h"

const char* const CCharacter::kRangeNames[eRange_Count] = {
    "standAni",  "turnAni",   "dodgeAni",  "jumpAni",   "noGravity",     "noCollision",    "hurtAni",
    "bigHurtAni", "getupAni", "weaponAni", "firingAni", "recoilAni",     "masterSyncAni", "slaveSyncAni",
    "lockedTransAni", "noCodeLookAt"};

namespace {

constexpr int kMaxFootstepBone = 74;
constexpr float kFootstepFloorTolerance = 0.25f;   // feet above the floor a foot may fall
constexpr int kSignalLeftFootstep = 1;
constexpr int kSignalRightFootstep = 7;
constexpr int kSignalKinematic = 250;
constexpr int kSignalSimulated = 251;
constexpr int kSignalFree = 252;
constexpr int kSignalCameraShake = 903;

}  // namespace

// ---- ranges and requests ----------------------------------------------------------------------

void CCharacter::findAniRanges() {
  const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
  if (!skeleton) return;
  // The skeleton answers 0 for a missing range, which is also a valid
  // identifier: only its message tells the two apart.
  for (int i = 0; i < eRange_Count; ++i) {
    char missing[256] = "";
    const int identifier = skeleton->findRangeByName(kRangeNames[i], missing, int(sizeof missing));
    ranges[i] = missing[0] ? -1 : identifier;
  }
}

bool CCharacter::isInRange(int range) const {
  if (range < 0 || range >= eRange_Count || ranges[range] < 0) return false;
  return modelInstance.getChannelCount() > 0 && modelInstance.isInRange(ranges[range], 0);
}

void CCharacter::setAnimation(int animation, float startFrame, float tweenTime, int channel) {
  CAnimInfo request(animation, startFrame, tweenTime, channel);
  setAnimation(request);
}

void CCharacter::setAnimation(CAnimInfo& request) {
  // Animation 0 is the skeleton's base pose; "none" plays the first real one.
  if (request.animationIndex < 0) request.animationIndex = 1;
  modelInstance.setAnimation(request);
}

void CCharacter::advanceAnimation(float seconds) {
  if (syncMaster || !(seconds > 0.0f)) return;
  if (!isHero(this)) lookatController.process(seconds);
  if (modelInstance.getSkeletonPtr()) modelInstance.advance(seconds);
}

// ---- events -----------------------------------------------------------------------------------

void CCharacter::animationEventHandler(const SAnimationEvent* event) {
  if (!event) return;
  switch (event->kind) {
    case 0:
      processAnimationSignal(event);
      return;
    case 1: {
      const auto* record = reinterpret_cast<const SSoundEventRecord*>(event->data);
      if (!record || !record->sound) return;
      if (!(randomUnit() < record->probability)) return;
      CVector at;
      const CVector* where = nullptr;
      if (record->bone >= 0 && record->bone < modelInstance.getBoneCount()) {
        at = pos + rotation.xformB2I(modelInstance.getBoneOrgInBodySpace(record->bone));
        where = &at;
      } else if (record->tag[0]) {
        CXForm tag;
        at = modelInstance.getTagToBodyMatrix(record->tag, &tag, nullptr, -1)
                 ? pos + rotation.xformB2I(tag.getTrans())
                 : worldCenter;
        where = &at;
      }
      HSoundInstance instance = record->sound.start(where, this);
      instance.release();
      return;
    }
    case 2: {
      const auto* record = reinterpret_cast<const SEffectEventRecord*>(event->data);
      if (!record) return;
      if (!(randomUnit() < record->probability)) return;
      if (record->bone >= 0) {
        const int handle = gFx->startEffect(record->name, 0, true);
        gFx->attachEffectToDeformableModelBone(handle, &modelInstance, &pos, &rotation, record->bone);
      } else if (record->tag[0]) {
        const int handle = gFx->startEffect(record->name, 0, true);
        gFx->attachEffectToDeformableModelTag(handle, &modelInstance, &pos, &rotation, record->tag);
      }
      return;
    }
    default:
      return;
  }
}

void CCharacter::processAnimationSignal(const SAnimationEvent* event) {
  if (!event || event->kind != 0) return;
  switch (int(event->data)) {
    case kSignalLeftFootstep:
      if (std::fabs(pos.y - getFloorHeight()) <= kFootstepFloorTolerance)
        playFootstep(kSignalLeftFootstep, getLeftFootBone());
      return;
    case kSignalRightFootstep:
      if (std::fabs(pos.y - getFloorHeight()) <= kFootstepFloorTolerance)
        playFootstep(kSignalRightFootstep, getRightFootBone());
      return;
    case kSignalKinematic:
      setPhysicsMode(ePhysicsMode_Kinematic);
      return;
    case kSignalSimulated:
      setPhysicsMode(ePhysicsMode_Simulated);
      return;
    case kSignalFree:
      setPhysicsMode(ePhysicsMode_Animated);
      return;
    case kSignalCameraShake: {
      float strength = 0.1f, duration = 1.0f;
      event->userData.getFloat("strength", &strength);
      event->userData.getFloat("duration", &duration);
      strength = std::fmin(std::fmax(strength, 0.0f), 1.0f);
      for (int i = 0; i < gGameViewCount; ++i)
        if (gGameViewList[i]) gGameViewList[i]->shakeCamera(strength, duration, 0.0f, duration);
      return;
    }
    default:
      return;
  }
}

bool CCharacter::playFootstep(int, int bone) {
  if (uint32_t(bone) > uint32_t(kMaxFootstepBone) || bone >= modelInstance.getBoneCount()) bone = 0;
  CVector foot = pos;
  if (modelInstance.getSkeletonPtr() && modelInstance.getBoneCount() > 0)
    foot = pos + rotation.xformB2I(modelInstance.getBoneOrgInBodySpace(bone));
  if ((foot - pos).lengthSq() > 2500.0f) return false;
  int ground = getGroundTypeForFootstepSfx();
  if (ground == 1) return false;
  if (ground == 0) ground = 2;
  if (ground < 0 || ground >= kGroundTypeCount) return false;
  HSoundInstance instance = footstepSounds[ground].start(foot, this);
  instance.release();
  return true;
}

// ---- cinematics -------------------------------------------------------------------------------

void CCharacter::beginCinematControl() { CCharacterBase::beginCinematControl(); }

void CCharacter::endCinematControl() {
  if (getDeadState() != 0 && isEnabled() && softBody) {
    // Limp from the pose the cinematic left, with no push.
    const CVector still(0, 0, 0);
    softBody->startSBS(this, modelInstance, pos, rotation, &still, nullptr, 1);
  }
  CCharacterBase::endCinematControl();
}

void CCharacter::onCinematApplied(bool applied) {
  CCharacterBase::onCinematApplied(applied);
  setMyBoundingBox();
  processClothSim(characterFrameTime());
}

// ---- control ----------------------------------------------------------------------------------

EControlOverride CCharacter::processControlOverride(float) {
  if (flags & eFlag_CinematControl) return eControl_Cinematic;
  if (scriptAnimation >= 0) {
    const int playing = modelInstance.getChannelCount() > 0 ? modelInstance.channel(0).animation : -1;
    if (scriptAnimation != playing) scriptAnimation = useSkelFileExit ? playing : -1;
    if (scriptAnimation >= 0) {
      CMatrix turn;
      turn.fromQuatL2P(modelInstance.accumulatedRotation);
      deltaHeading += turn.extractPBH().heading;
      return eControl_ScriptAnimation;
    }
  }
  if (walkQueue && walkQueue->destActor != 0) {
    if (!processCurrentAction(0.0f) && followMode == 1) movementFlags |= kMoveWalk;
    return eControl_ScriptWalk;
  }
  if (followSpline) return eControl_SplineFollow;
  if (syncMaster) return eControl_Synced;
  if (getLocalPlayerIndex() >= 0)
    return aiController && aiController->currentGoalType() == 2 ? eControl_AI : eControl_Player;
  return eControl_AI;
}

int CCharacter::animationForControls(int animationSet, const CVector& direction) {
  const float x = direction.x, z = direction.z;
  if (x == 0.0f && z == 0.0f) return 0;
  bool sideways = false;
  if (!shouldStrafe()) {
    const float length = std::sqrt(x * x + z * z);
    sideways = std::fabs(x / length) >= 0.98f;
  }
  if (sideways) {
    if (std::fabs(x) >= 0.1f) return x < 0.0f ? 1 : 2;
    return 0;
  }
  const auto forwardBack = [&]() { return z >= 0.0f ? 3 : 7; };
  switch (animationSet) {
    case 0:
      return 3;
    case 1:
      return forwardBack();
    case 2:
      if (std::fabs(x) >= std::fabs(z) && x > 0.0f) return 5;
      if (std::fabs(x) >= std::fabs(z) && x < 0.0f) return 9;
      return forwardBack();
    case 3: {
      static const int kSlots[8] = {5, 4, 3, 10, 9, 8, 7, 6};
      const float sector = std::floor(8.5f + std::atan2(z, x) * 4.0f / float(M_PI));
      return kSlots[int(sector) & 7];
    }
    default:
      return 0;
  }
}

// not yet built: the animation channels' debug display (names, frames and
// tween weights drawn over the character).
void CCharacter::addDebugAniToDisplayList(CDisplayList&) {}
