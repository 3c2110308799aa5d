// The character's animation: named ranges, starting and advancing
// animations, the events playback raises (sounds, effects, signals),
// footsteps, cinematic hand-over, who controls the character in a frame and
// the direction-to-locomotion mapping.

#include <cmath>
#include <cstdio>

#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"
#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "characters/character_internal.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "core/user_data_list.h"
#include "effects/particle_fx.h"
#include "framework/game_base.h"
#include "characters/game_view_base.h"
#include "render/display_list.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/render_records.h"

// Resolves the skeleton's named ranges, starts and advances blend-channel animations, and turns
// playback events into sounds, effects, footsteps, physics-mode switches and camera shakes.
// kRangeNames is indexed by the range enum, so findAniRanges stores in ranges[], in the same
// order, an identifier or -1, which isInRange then tests against channel 0. processControlOverride
// picks, by a fixed priority, who drives the character each frame, and animationForControls maps
// an input direction to a locomotion slot. The debug pair copies channel state into the display
// list and draws it later from that copy.
const char* const CCharacter::kRangeNames[eRange_Count] = {
    "standAni",  "turnAni",   "dodgeAni",  "jumpAni",   "noGravity",     "noCollision",    "hurtAni",
    "bigHurtAni", "getupAni", "weaponAni", "firingAni", "recoilAni",     "masterSyncAni", "slaveSyncAni",
    "lockedTransAni", "noCodeLookAt"};

namespace {

// Highest bone index playFootstep accepts; any other index falls back to bone 0.
constexpr int kMaxFootstepBone = 74;
constexpr float kFootstepFloorTolerance = 0.25f;   // feet above the floor a foot may fall
// Signal numbers carried in an event's data when its kind is 0; processAnimationSignal switches on
// them.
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
    // Starts empty so that a non-empty message after the lookup marks the range as missing.
    char missing[256] = "";
    const int identifier = skeleton->findRangeByName(kRangeNames[i], missing, int(sizeof missing));
    // -1 marks a missing range, which isInRange rejects before asking the model.
    ranges[i] = missing[0] ? -1 : identifier;
  }
}

bool CCharacter::isInRange(int range) const {
  // Indices outside the table and missing ranges answer false without indexing ranges[] or the
  // model.
  if (range < 0 || range >= eRange_Count || ranges[range] < 0) return false;
  // Only channel 0 is tested, and a model with no channels is never in a range.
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
  // The network data publishes what the first three channels start.
  const int slot = request.channel < 0 ? 0 : request.channel;
  if (slot < 3) channelStartedAnimation[slot] = true;
}

void CCharacter::advanceAnimation(float seconds) {
  // A sync master is skipped; the negated test also rejects zero, negative and NaN steps.
  if (syncMaster || !(seconds > 0.0f)) return;
  if (!isHero(this)) lookatController.process(seconds);
  if (modelInstance.getSkeletonPtr()) modelInstance.advance(seconds);
}

// ---- events -----------------------------------------------------------------------------------

void CCharacter::animationEventHandler(const SAnimationEvent* event) {
  if (!event) return;
  // Kind 0 is a signal, 1 a sound and 2 an effect; other kinds are ignored.
  switch (event->kind) {
    case 0:
      processAnimationSignal(event);
      return;
    case 1: {
      const auto* record = reinterpret_cast<const SSoundEventRecord*>(event->data);
      if (!record || !record->sound) return;
      // Rolls against the record's probability; written negated so a NaN probability never plays.
      if (!(randomUnit() < record->probability)) return;
      CVector at;
      const CVector* where = nullptr;
      // Placement order: a valid bone gives its origin in world space, else a named tag gives the
      // tag's translation or worldCenter if the lookup fails, else where stays null and the sound
      // starts with no position.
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
      // The handle is released at once, so the character keeps nothing with which to stop the
      // sound.
      instance.release();
      return;
    }
    case 2: {
      const auto* record = reinterpret_cast<const SEffectEventRecord*>(event->data);
      if (!record) return;
      if (!(randomUnit() < record->probability)) return;
      // With a negative bone and an empty tag no effect is started; otherwise the effect is
      // attached to the model through the pos and rotation pointers.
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
    // Footsteps play only within 0.25 of the floor either way; e.g. pos.y 10.2 over a floor at 10
    // plays, 10.3 does not.
    case kSignalLeftFootstep:
      if (std::fabs(pos.y - getFloorHeight()) <= kFootstepFloorTolerance)
        playFootstep(kSignalLeftFootstep, getLeftFootBone());
      return;
    case kSignalRightFootstep:
      if (std::fabs(pos.y - getFloorHeight()) <= kFootstepFloorTolerance)
        playFootstep(kSignalRightFootstep, getRightFootBone());
      return;
    // The three physics signals hand the body to the modes setPhysicsMode sets up.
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
      // Starting values that the event's user data may override.
      float strength = 0.1f, duration = 1.0f;
      event->userData.getFloat("strength", &strength);
      event->userData.getFloat("duration", &duration);
      // Strength is clamped to 0..1, so 1.7 becomes 1 and -0.2 becomes 0; duration is passed
      // unclamped.
      strength = std::fmin(std::fmax(strength, 0.0f), 1.0f);
      // Every game view present shakes, not only one showing this character.
      for (int i = 0; i < gGameViewCount; ++i)
        if (gGameViewList[i]) asGameViewBase(gGameViewList[i])->shakeCamera(strength, duration, 0.0f, duration);
      return;
    }
    default:
      return;
  }
}

// The first argument is unused; only the bone decides where the sound plays.
bool CCharacter::playFootstep(int, int bone) {
  // Cast to unsigned so a negative bone also fails: -1 becomes 0xFFFFFFFF, above 74, and bone 0 is
  // used.
  if (uint32_t(bone) > uint32_t(kMaxFootstepBone) || bone >= modelInstance.getBoneCount()) bone = 0;
  CVector foot = pos;
  // Without a skeleton or bones the sound plays at pos itself.
  if (modelInstance.getSkeletonPtr() && modelInstance.getBoneCount() > 0)
    foot = pos + rotation.xformB2I(modelInstance.getBoneOrgInBodySpace(bone));
  // A foot more than 50 units from pos (2500 is 50 squared) plays nothing.
  if ((foot - pos).lengthSq() > 2500.0f) return false;
  int ground = getGroundTypeForFootstepSfx();
  // Ground type 1 plays no footstep and type 0 uses type 2's sound; types outside the
  // footstepSounds table play nothing.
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
  // A dead, enabled character with a soft body is set limp before the base class ends cinematic
  // control.
  if (getDeadState() != 0 && isEnabled() && softBody) {
    // Limp from the pose the cinematic left, with no push.
    const CVector still(0, 0, 0);
    softBody->startSBS(this, modelInstance, pos, rotation, &still, nullptr, 1);
  }
  CCharacterBase::endCinematControl();
}

void CCharacter::onCinematApplied(bool applied) {
  // Once the base class applies the cinematic, the bounding box and cloth are refreshed to the
  // pose it set.
  CCharacterBase::onCinematApplied(applied);
  setMyBoundingBox();
  processClothSim(characterFrameTime());
}

// ---- control ----------------------------------------------------------------------------------

EControlOverride CCharacter::processControlOverride(float) {
  // Checks run in priority order and the first that holds decides: cinematic, script animation,
  // script walk, spline, sync, then player or AI.
  if (flags & eFlag_CinematControl) return eControl_Cinematic;
  if (scriptAnimation >= 0) {
    const int playing = modelInstance.getChannelCount() > 0 ? modelInstance.channel(0).animation : -1;
    // When channel 0 plays something else, the script animation either adopts that animation
    // (useSkelFileExit) or ends at -1.
    if (scriptAnimation != playing) scriptAnimation = useSkelFileExit ? playing : -1;
    if (scriptAnimation >= 0) {
      CMatrix turn;
      // The turn the animation accumulated is added to deltaHeading as a heading change, applied
      // later by applyDeltaHeading.
      turn.fromQuatL2P(modelInstance.accumulatedRotation);
      deltaHeading += turn.extractPBH().heading;
      return eControl_ScriptAnimation;
    }
  }
  if (walkQueue && walkQueue->destActor != 0) {
    // A failed current action while followMode is 1 requests walking movement.
    if (!processCurrentAction(0.0f) && followMode == 1) movementFlags |= kMoveWalk;
    return eControl_ScriptWalk;
  }
  if (followSpline) return eControl_SplineFollow;
  if (syncMaster) return eControl_Synced;
  if (getLocalPlayerIndex() >= 0)
    return aiController && aiController->isInGoal(eGoalGoToPoint) ? eControl_AI : eControl_Player;
  return eControl_AI;
}

int CCharacter::animationForControls(int animationSet, const CVector& direction) {
  const float x = direction.x, z = direction.z;
  if (x == 0.0f && z == 0.0f) return 0;
  bool sideways = false;
  // Outside strafing, a direction within about 11.5 degrees of the x axis (|x/length| >= 0.98)
  // takes the sideways slots; e.g. (1,0,0) returns 2 and (-1,0,0) returns 1.
  if (!shouldStrafe()) {
    const float length = std::sqrt(x * x + z * z);
    sideways = std::fabs(x / length) >= 0.98f;
  }
  if (sideways) {
    if (std::fabs(x) >= 0.1f) return x < 0.0f ? 1 : 2;
    return 0;
  }
  // Sets 1 and 2 fall back to 3 for forward (z >= 0) and 7 for back.
  const auto forwardBack = [&]() { return z >= 0.0f ? 3 : 7; };
  switch (animationSet) {
    case 0:
      return 3;
    case 1:
      return forwardBack();
    case 2:
      // Set 2 picks 5 or 9 when x dominates, a tie included; e.g. (1,0,1) gives 5.
      if (std::fabs(x) >= std::fabs(z) && x > 0.0f) return 5;
      if (std::fabs(x) >= std::fabs(z) && x < 0.0f) return 9;
      return forwardBack();
    case 3: {
      static const int kSlots[8] = {5, 4, 3, 10, 9, 8, 7, 6};
      // Adding 8.5 rounds to the nearest 45-degree sector and keeps the value positive; e.g.
      // (0,0,1): atan2 is pi/2, 8.5+2 = 10.5, floor 10, 10 & 7 = 2, slot 3; (-1,0,0): 12.5, 12 & 7
      // = 4, slot 9.
      const float sector = std::floor(8.5f + std::atan2(z, x) * 4.0f / float(M_PI));
      return kSlots[int(sector) & 7];
    }
    default:
      return 0;
  }
}

// ---- debug display ----------------------------------------------------------------------------

// The record of one character's channels, copied into the display list's
// frame memory; the owner is drawn in the same frame it was added.
struct SAniDebugRecord {
  const CCharacter* owner;
  float x, y;                 // screen position of the anchor
  int32_t channelCount;
  struct {
    int32_t slot;
    int32_t active;
    int32_t animation;        // 0 or below: none
    float frame;
    int32_t tweenAnimation;   // -1: no tween running
    float tweenFrame;
    float tweenWeight;
  } channels[CDeformableModelInstance::kMaxChannels];
};
// Keeps the record, copied whole into the display list, within 128 bytes.
static_assert(sizeof(SAniDebugRecord) <= 128, "the debug record's size in the display list");

void CCharacter::addDebugAniToDisplayList(CDisplayList& list) {
  // Shown only when one of the two debug variables is set; the channel variable also widens the
  // display from one channel to all.
  if (!sGVarDebugAnimation && !sGVarDebugAnimationChannels) return;
  if (!modelInstance.getSkeletonPtr() || modelInstance.getBoneCount() < 1) return;
  // The anchor is 3 units above bone 0 in body space and is projected between instance() and
  // instanceRestore().
  const CVector anchor = modelInstance.getBoneOrgInBodySpace(0) + CVector(0.0f, 3.0f, 0.0f);
  instance();
  STVertex projected;
  const float p[3] = {anchor.x, anchor.y, anchor.z};
  CMini3D::rotatePoint(p, projected);
  instanceRestore();
  // A non-zero outcode means the anchor was clipped, and nothing is added.
  if (projected.outcode != 0) return;
  SAniDebugRecord record = {};
  record.owner = this;
  record.x = projected.sx;
  record.y = projected.sy;
  record.channelCount = sGVarDebugAnimationChannels ? modelInstance.getChannelCount() : 1;
  if (record.channelCount > CDeformableModelInstance::kMaxChannels) record.channelCount = CDeformableModelInstance::kMaxChannels;
  for (int i = 0; i < record.channelCount; ++i) {
    // Channels are listed in the model's order and each keeps its slot so the callback can fetch
    // the channel's name.
    const int slot = modelInstance.getChannelCount() > 0 ? modelInstance.channelInOrder(i) : 0;
    const CBlendChannel& c = modelInstance.channel(slot);
    auto& out = record.channels[i];
    out.slot = slot;
    out.active = c.isActive();
    out.animation = c.animation;
    out.frame = c.frame;
    // A tween counts only while both its weight and rate are positive; otherwise -1 makes the
    // callback print NONE.
    const bool tweening = c.tweenWeight > 0.0f && c.tweenRate > 0.0f;
    out.tweenAnimation = tweening ? c.previous.animation : -1;
    out.tweenFrame = tweening ? c.previous.frame : 0.0f;
    out.tweenWeight = c.tweenWeight;
  }
  list.addNode2D(&debugAniDisplayListCallback, int(sizeof record), &record, 10000);
}

void CCharacter::debugAniDisplayListCallback(SDisplayListCallbackInfo2D* info) {
  if (!info || !info->node || !info->node->userData || !gDebugFont) return;
  const auto& record = *static_cast<const SAniDebugRecord*>(info->node->userData);
  const CCharacter& c = *record.owner;
  const float step = float(int(gDebugFont->baseHeight * gDebugFont->scale));
  float y = record.y;
  const auto line = [&](const char* text, uint32_t colour) {
    gDebugFont->drawText(text, record.x, y, colour, 0);
    y += step;
  };
  // Layout: the character's name in white, then four lines per channel, green when active and red
  // when not.
  line(c.name, 0xFFFFFFFFu);
  const auto animationName = [&](int animation) {
    const CSkeletalAnimation* a = c.modelInstance.getAnimationPtr(animation);
    return a ? static_cast<const char*>(a->name) : "?";
  };
  for (int i = 0; i < record.channelCount; ++i) {
    const auto& ch = record.channels[i];
    const uint32_t colour = ch.active ? 0xFF00C000u : 0xFFC00000u;
    char text[160];
    // The channel name is read from the live model by slot at draw time, not from the record.
    line(c.modelInstance.channel(ch.slot).name, colour);
    if (ch.animation > 0) std::snprintf(text, sizeof text, "Current: %s - %5.2f", animationName(ch.animation), double(ch.frame));
    else std::snprintf(text, sizeof text, "Current: NONE");
    line(text, colour);
    if (ch.tweenAnimation > 0)
      std::snprintf(text, sizeof text, "Tween: %s - %5.2f", animationName(ch.tweenAnimation), double(ch.tweenFrame));
    else std::snprintf(text, sizeof text, "Tween: NONE");
    line(text, colour);
    std::snprintf(text, sizeof text, "tweenPct: %5.2f", double(ch.tweenWeight));
    line(text, colour);
  }
}
