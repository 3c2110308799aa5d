// The character's life: starting values, set-up from the level's
// properties, the per-frame steps, drawing, voice lines and turning.

#include <cmath>
#include <cstdio>
#include <new>

#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "anim/character_info_variant.h"
#include "anim/skeleton.h"
#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "characters/character_internal.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "game/game_view.h"
#include "physics/physics.h"
#include "render/mini3d.h"
#include "world/ground.h"

namespace {

// Indexed by EVoice. setup builds the sound path "character/<voice>/<entry>" from these names for
// each situation from 1 up. Indices without a named situation hold "unknownSituation".
const char* const kVoiceSituationNames[eVoice_Count] = {
    "unknownSituation", "ambient",          "ambient_loop",     "alerted",          "attack",
    "attack_secondary", "combat_success",   "unknownSituation", "unknownSituation", "environmental",
    "taunt",            "acknowledge",      "help_response",    "conversation",     "help",
    "winded",           "struggle",         "hurt",             "hurt_ally",        "unknownSituation",
    "unknownSituation", "die"};

}  // namespace

// An empty variant name makes setup pick a variant at random, the same as kRandomVariantName.
// Every entry of ranges starts at -1.
CCharacter::CCharacter() {
  charInfoVariantName = "";
  for (int32_t& r : ranges) r = -1;
}

// removeHero is called for each hero slot that holds this character. The existing comment explains
// why only the game views and the inset view are reset.
CCharacter::~CCharacter() {
  for (int i = 0; i < kMaxHeroes; ++i)
    if (gHeroList[i] == this) removeHero(this);
  // Only the game's own views outlive their characters; any other view that
  // followed this one may be gone already and is not touched.
  if (followingView) {
    CGameView* views = theGameViews();
    for (int i = 0; i < kGameViewCount; ++i)
      if (followingView == views + i) views[i].reset(nullptr);
    if (followingView == &theInsetView()) theInsetView().reset(nullptr);
  }
  followingView = nullptr;
  // clothSim, softBody and lipSync are deleted here and nulled. aiController is only cleared, not
  // deleted.
  delete clothSim;
  clothSim = nullptr;
  delete softBody;
  softBody = nullptr;
  killBodyAndGeom();
  delete lipSync;
  lipSync = nullptr;
  aiController = nullptr;
  // Clearing the poser detaches the model instance from this character; setup makes it the poser
  // as its last step before the sounds. The voice is stopped before it is released.
  modelInstance.setPoser(nullptr);
  voiceInstance.stop();
  voiceInstance.release();
}

// ---- starting values --------------------------------------------------------------------------

void CCharacter::init() {
  // voiceHasLines, lipSync and the capsule's sizes belong to the owner and stay.
  voiceInstance.release();
  talkTimeLeft = 0.0f;
  for (float& c : voiceCooldowns) c = 0.0f;
  // randomUnit scales the speed per spawn, so a draw of 0.5 gives 0.9.
  animSpeedScale = 0.8f + 0.2f * randomUnit();
  deltaHeading = pendingDeltaHeading = turnRate = 0.0f;
  prevPos.zero();
  prevOrient.set(0.0f, 0.0f, 0.0f);
  localPlayerIndex = -1;
  velocity.zero();
  scriptAnimationControl = false;
  scriptAnimation = -1;
  useSkelFileExit = false;
  // With syncMaster null, process runs its own collision detection again.
  syncMaster = syncSlave = nullptr;
  deadState = 0;
  movementFlags = 0;
  bodyLocked = false;
  floorHeight = kFloorUnset;
  floorGroundType = 0;
  fallVelocity.zero();
  carriedVelocity.zero();
  forgetFrameVelocities();
  characterCollisionDisabled = false;
  ignoredCharacterCount = 0;
  // The count and every slot are cleared together. processAutonomy compacts this array by count.
  for (CCharacter*& c : ignoredCharacters) c = nullptr;
  softBodyPlatformContact = false;
  softBodyPlatformContactTime = 0.0f;
  softBodyImpactPending = false;
  softBodyImpactCooldown = 0.0f;
  ragdollRequested = false;
  receivedMovementRequest.zero();
  // The mode field keeps its value so that this call really switches: a
  // kinematic character spawned again is simulated, body unlocked, motors on.
  setPhysicsMode(ePhysicsMode_Simulated);
}

// ---- set-up -----------------------------------------------------------------------------------

bool CCharacter::setup(String& error, CStrList& warnings) {
  // Cleared first, so a character without a cit file keeps no stale variant, and its voice and
  // footstep names fall back to "none".
  charInfoVariant = nullptr;
  if (charInfoFilename[0]) {
    charInfo = CCharacterInfoManager::getCharacterInfo(charInfoFilename, nullptr, 0, error, warnings);
    if (!charInfo) return false;
    const char* variantName = charInfoVariantName;
    // The variant is random when the name is empty or matches kRandomVariantName
    // case-insensitively. getVariant(-1) then chooses; otherwise the variant is looked up by name.
    const bool random = !variantName[0] || __qel_stricmp(variantName, kRandomVariantName) == 0;
    CCharacterInfoVariant* variant = random ? charInfo->getVariant(-1) : charInfo->getVariant(variantName);
    if (!variant) {
      if (random)
        error += FastString("Error finding valid variant in cit file '%s'", static_cast<const char*>(charInfoFilename));
      else
        error += FastString("Error finding variant '%s' in cit file '%s'", variantName,
                            static_cast<const char*>(charInfoFilename));
      return false;
    }
    if (!variant->cache(error, warnings)) return false;
    charInfoVariant = variant;
    // The variant is cached before it becomes current. Its model name is set before
    // CActorBase::setup and modelInstance.cache, so both see the variant's model.
    modelInstance.setModelName(variant->modelName);
  }
  if (!CActorBase::setup(error, warnings)) return false;

  if (hasModel()) {
    if (!modelInstance.cache(error, warnings, true)) return false;
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    // Stays -1 when there is no skeleton. getEyeWPos uses a fixed offset whenever headBone is
    // negative.
    headBone = skeleton ? skeleton->findBoneByName("bip01 head", nullptr) : -1;
    if (charInfoVariant) {
      CCharacterInfoVariant* variant = const_cast<CCharacterInfoVariant*>(charInfoVariant);
      if (!charInfo->setupVariantModelInstance(variant, &modelInstance, error)) return false;
      // Cloth is built only when the variant's clothFlag is non-zero. An existing clothSim is
      // reused on a later setup, and a failed allocation is fatal.
      if (charInfoVariant->clothFlag != 0) {
        if (!clothSim) clothSim = new (std::nothrow) CClothSim;
        if (!clothSim) GTFO("CCinematicSkeletonModel::setup - Out of memory allocating cloth sim");
        // The cloth file name is the model name copied into an equally sized buffer with its
        // extension changed to ".jug".
        char clothName[sizeof modelInstance.modelName];
        std::snprintf(clothName, sizeof clothName, "%s", modelInstance.modelName);
        changeExtension(clothName, ".jug", int(sizeof clothName));
        if (!clothSim->load(clothName, error)) return false;
        if (!clothSim->setup(modelInstance, error)) return false;
      }
    }
    findAniRanges();
    // The lookat controller depends on the skeleton's own headBone, not on the bone looked up by
    // name above.
    if (skeleton && skeleton->headBone >= 0) {
      lookatController.owner = this;
      lookatController.init(&modelInstance);
    }
  }
  CStrList names;
  if (needsNatalMonkey(&names) && !setupNatalMonkey(error, warnings, &names)) return false;
  if (needsSoftBody() && !setupSoftBody(error, warnings)) return false;
  verifyCollisionSetup(warnings);
  setMyBoundingBox();
  if (modelInstance.getSkeletonPtr()) modelInstance.poseToAnimation();
  flags |= eFlag_Collision;

  // Old body and geoms are removed before the centre of gravity is computed and new ones are
  // built. Bodies and geoms are created only when a physics main world exists. updateGeom and
  // setSimPos run either way.
  killBodyAndGeom();
  computeCog();
  if (gPhysics && gPhysics->mainWorld) {
    createBody();
    createGeom();
    createBallGeom();
  }
  updateGeom();
  setSimPos();

  // The AI is set up and slammed to its idle goal before init resets the character's state.
  if (aiController) {
    aiController->setup();
    aiController->slamToIdleGoal("CCharacter::setup");
  }
  // The three event commands are set up in turn, and the first failure aborts setup.
  for (CEventCommand* event : {&reachDestEvent, &deathEvent, &aiInitEvent})
    if (!event->setup(error)) return false;
  // init runs after the events are ready and before aiInitEvent fires, so the event sees the reset
  // state, including simulated physics mode.
  init();
  callEventCommandPassingThis(aiInitEvent);
  modelInstance.setPoser(this);

  // Without a variant the voice is "none" and no voice sounds are cached. Situation 0 is skipped,
  // and only situations flagged in voiceHasLines load. For example, the attack situation loads
  // "character/<voice>/attack".
  const char* voice = charInfoVariant ? charInfoVariant->getVoiceName() : "none";
  if (__qel_stricmp(voice, "none") != 0) {
    for (int s = 1; s < eVoice_Count; ++s) {
      if (!voiceHasLines[s]) continue;
      const FastString soundName("character/%s/%s", voice, getVoiceSituationName(EVoice(s)));
      voiceSounds[s].cache(soundName, error, warnings);
    }
  }
  // The footstep base is the variant's voice name; each ground type loads
  // "character/<name>/footstep/footstep_<code>". The results of the cache calls are not checked,
  // so setup still returns true.
  const char* footsteps = getFootstepBaseName();
  if (__qel_stricmp(footsteps, "none") != 0) {
    for (int g = 0; g < kGroundTypeCount; ++g) {
      const FastString soundName("character/%s/footstep/footstep_%s", footsteps, getGroundTypeCode(g));
      footstepSounds[g].cache(soundName, error, warnings);
    }
  }
  return true;
}

void CCharacter::setMyBoundingBox() {
  if (hasModel() && modelInstance.getModelPtr()) {
    setBoundingBox(modelInstance.getGoodBoundingBox());
    return;
  }
  // Without a model, the box is built from the capsule. A radius of 1 with a height of 0 gives a
  // height of 6, so the box runs from (-1,0,-1) to (1,6,1).
  const float r = capsuleRadius;
  const float h = capsuleHeight > 0.0f ? capsuleHeight : 6.0f;
  setBoundingBox(CBoundingBox3D{{-r, 0.0f, -r}, {r, h, r}});
}

const char* CCharacter::getVoiceSituationName(EVoice situation) {
  // Any value outside 0 to eVoice_Count-1 maps to "unknownSituation".
  return situation >= 0 && situation < eVoice_Count ? kVoiceSituationNames[situation] : "unknownSituation";
}

const char* CCharacter::getFootstepBaseName() {
  return charInfoVariant ? charInfoVariant->getVoiceName() : "none";
}

int CCharacter::boneForPart(int part) {
  CDeformableModel* model = modelInstance.getModelPtr();
  // Returns -1 without a model or for a part index outside the model's part count.
  if (!model || part < 0 || part >= model->partCount) return -1;
  return model->part(part).boneIndex;
}

bool CCharacter::isJumping() { return hasModel() && isInRange(eRange_Jump); }

// ---- frame steps ------------------------------------------------------------------------------

void CCharacter::process(float dt) {
  // The rag doll's own frame; the character follows it.
  if (isSoftBodyActive()) processSoftBodySim(dt);
  // Collision detection is skipped while synced to a master, attached to a parent, or while the
  // rag doll runs. Its second argument is true when no gravity is to be added.
  if (!syncMaster && !attachParent && !isSoftBodyActive()) handleCollisionDetection(dt, !shouldAddGravity());
  applyDeltaHeading();
  if (!isSoftBodyActive() && isEnabled() && modelInstance.getSkeletonPtr()) modelInstance.poseToAnimation();
  // processSoftBodySim starts a get-up once this time exceeds kPlatformGetupSeconds.
  if (softBodyPlatformContact) softBodyPlatformContactTime += dt;
}

void CCharacter::processAutonomy(float dt) {
  // Per-frame movement, rotation, velocity, the movement request and the walk and strafe flags are
  // cleared before this frame's animation advances.
  modelInstance.accumulatedMovement.zero();
  modelInstance.accumulatedRotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
  velocity.zero();
  receivedMovementRequest.zero();
  movementFlags &= ~(kMoveWalk | kMoveStrafe);
  shouldIDieNow();
  if (characterCollisionDisabled) {
    ignoredCharacterCount = 0;
  } else {
    // The loop keeps an ignored character only while it still intersects, removing by swapping in
    // the last entry. Example: with count 3, if entry 0 stops intersecting, entry 2 moves into
    // slot 0, slot 2 is nulled, the count becomes 2, and slot 0 is tested again because i is not
    // advanced.
    for (int i = 0; i < ignoredCharacterCount;) {
      if (isIntersectingCharacter(ignoredCharacters[i])) {
        ++i;
        continue;
      }
      ignoredCharacters[i] = ignoredCharacters[--ignoredCharacterCount];
      ignoredCharacters[ignoredCharacterCount] = nullptr;
    }
  }
  // A pending impact becomes a 0.25 s cooldown. processSoftBodyCollisionCallBack ignores contacts
  // until the cooldown runs out.
  if (softBodyImpactPending) {
    softBodyImpactPending = false;
    softBodyImpactCooldown = 0.25f;
  }
  // A rag doll request is consumed only when a soft body exists; otherwise it stays pending.
  if (ragdollRequested && softBody) {
    ragdollRequested = false;
    if (ragdollImpulse.lengthSq() != 0.0f) startSoftBodySim(ragdollImpulse, nullptr, -1);
    startSoftBodySim(ragdollHitForce, &ragdollHitPoint, -1);
  }
  // pos and orient are captured before simUpdate, so prevPos and prevOrient hold this frame's
  // starting pose. processClothSim derives the cloth's movement from prevPos.
  const CVector rememberedPos = pos;
  const CEulerAngles rememberedOrient = orient;
  if (shouldUpdateSimFromLastFrame()) simUpdate();
  prevPos = rememberedPos;
  prevOrient = rememberedOrient;
  if (!isSoftBodyActive()) advanceAnimation(dt * getSpeedForAdvanceAnimation());
  updateTimers(dt);
}

void CCharacter::processInterpolation(float dt) {
  // prev values are taken before the base interpolation moves pos and orient.
  prevPos = pos;
  prevOrient = orient;
  CActorBase::processInterpolation(dt);
}

void CCharacter::processPresentationPostPose(float dt) {
  setMyBoundingBox();
  // The talk time counts down and stops at 0.
  talkTimeLeft = std::fmax(talkTimeLeft - dt, 0.0f);
}

void CCharacter::stopProcessing(EStopProcessingReason reason) {
  CActorBase::stopProcessing(reason);
  if (softBody) softBody->stopSBS();
  // The voice instance is stopped only without lip sync; it is released either way.
  if (!lipSync) voiceInstance.stop();
  voiceInstance.release();
  talkTimeLeft = 0.0f;
  setProcessRadius(250.0f);
}

void CCharacter::onEnabled(bool enabled) {
  CActorBase::onEnabled(enabled);
  updateGeom();
}

void CCharacter::unspawn() {
  if (gGameBase) gGameBase->enableActor(this, false);
}

void CCharacter::updateTimers(float dt) {
  // Each timer counts down by dt and is held at 0.
  for (float& c : voiceCooldowns) c = std::fmax(c - dt, 0.0f);
  softBodyImpactCooldown = std::fmax(softBodyImpactCooldown - dt, 0.0f);
  softBodyAnimateTime = std::fmax(softBodyAnimateTime - dt, 0.0f);
  getupCheckTimer = std::fmax(getupCheckTimer - dt, 0.0f);
}

// ---- drawing and memory -----------------------------------------------------------------------

bool CCharacter::addToDisplayList(CDisplayList& list) {
  // instance pushes this character's transform and the decrement of instanceDepth pops it.
  // lastVisibleFrame moves only when a node was added.
  instance(list);
  const bool added = addDfmInstanceToDisplayListNoTrivialReject(list, modelInstance, this, &setupModelChainData,
                                                                nullptr) != nullptr;
  if (added) lastVisibleFrame = gFrameNumber;
  --list.instanceDepth;
  return added;
}

bool CCharacter::addCrystalPartsToDisplayList(CDisplayList& list) {
  return addDfmInstanceToDisplayList(list, modelInstance, this, &setupModelChainData, nullptr) != nullptr;
}

int CCharacter::getMemorySizeInBytes() {
  // The entity's size already counts an empty model instance, which is replaced here by the
  // instance's real usage. The soft body and cloth objects are added only when they exist.
  int bytes = CEntity::getMemorySizeInBytes() - int(sizeof(CDeformableModelInstance)) + modelInstance.getMemoryUsage();
  if (clothSim) bytes += int(sizeof(CClothSim));
  if (softBody) bytes += int(sizeof(CSoftBodySim));
  return bytes;
}

CVector CCharacter::getEyeWPos() {
  // The head bone's body-space origin is turned into world space. Without a head bone or a
  // skeleton, a point 5.5 up in body space is used.
  if (headBone >= 0 && modelInstance.getSkeletonPtr())
    return pos + rotation.xformB2I(modelInstance.getBoneOrgInBodySpace(headBone));
  return pos + rotation.xformB2I(CVector(0.0f, 5.5f, 0.0f));
}

// ---- voice and turning ------------------------------------------------------------------------

float CCharacter::startTalking(HSound sound, const char*) {
  // A dead or disabled character plays nothing and returns 0. Otherwise the previous line is
  // ended, and the new sound's length in seconds is returned.
  if (getDeadState() != 0 || !isEnabled()) return 0.0f;
  if (!lipSync) voiceInstance.stop();
  voiceInstance.release();
  talkTimeLeft = 0.0f;
  setProcessRadius(250.0f);
  sound.startNotified(pos, voiceInstance, this);
  if (lipSync) lipSync->start(voiceInstance);
  return sound.getLengthInSeconds();
}

bool CCharacter::rotateToFace(const CVector& target, float tolerance) {
  // turnRate is used up by each call (set to 0), so it must be set again before every call. A
  // value that is zero, negative or NaN returns false with no turn.
  if (!(turnRate > 0.0f)) return false;
  // The target is brought into body space. Its heading is the turn still needed, and deltaHeading
  // gets that turn clamped by turnRate. The result is true once the remaining heading is within
  // tolerance.
  const CVector local = rotation.xformI2B(target - pos);
  const float heading = delta2Orient(local).heading;
  deltaHeading = clampAngularDisplacement(heading, turnRate);
  turnRate = 0.0f;
  return std::fabs(heading) <= tolerance;
}
