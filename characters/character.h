#pragma once
// CCharacter: the walking, talking, physically simulated character. Nothing
// in the program creates one (its record has no create function); the record,
// properties, script class and natives are registered at start-up so scripts
// and level data can name them, and derived classes (tests) reach the rest.
//
// The character stands in the rigid-body world as an upright body held by a
// linear and an angular motor, with three geoms around it (character_body.cpp).
// In physics mode 0 the motors drive the body and the step moves the actor;
// in mode 1 the body is locked and the actor sweeps itself through the world
// (character_mover.cpp); in mode 2 the body moves under the step alone.
// Set-up and the frame steps: character_setup.cpp; animation ranges, events
// and signals: character_animation.cpp.
//
// Units: feet, seconds, radians. The body's position is always the actor's
// position plus rotation x cog.
//
// Commands, sight, damage, saving, syncing, warping and the queries against
// the character: character_commands.cpp.
//
// Network data: character_net.cpp; the look-at controller: character_lookat.cpp.
//
// The rag doll and the cloth: character_softbody.cpp.

#include <cstdint>

#include "anim/lookat.h"
#include "anim/skeleton_modelinstance.h"
#include "framework/actor.h"
#include "framework/dataset_property.h"
#include "framework/net_entity.h"
#include "framework/script_event.h"
#include "physics/frame_velocities.h"
#include "platform/sound_handle.h"

class CAiControllerBase;
class CCharacterInfo;
class CCharacterInfoVariant;
class CClothSim;
class CCollisionInfo;
class CDisplayList;
class CGameView;
class CStrList;
struct CDisplayListNode;
struct SDisplayListCallbackInfo2D;
struct dxGeom;
struct dxJoint;
struct dxJointContactGroup;
struct SAnimationEvent;
struct SScriptWalkInfo;

// How the character's body moves.
enum EPhysicsMode : int32_t {
  ePhysicsMode_Simulated = 0,   // body unlocked, motors attached: the step moves the character
  ePhysicsMode_Kinematic = 1,   // body locked, motors detached: the character moves itself
  ePhysicsMode_Animated = 2,    // body unlocked, motors detached: the step alone moves it
};

// Voice situations; the names are those of the character's voice sounds.
enum EVoice : int32_t { eVoice_Unknown = 0, eVoice_Die = 21, eVoice_Count = 22 };

// The lip-sync controller: takes each voice line the character starts.
class CLipSync {
public:
  void start(const HSoundInstance&) {}
};

class CCharacter;

// What a character's head may look at.
struct SLookatObject {
  CActor* actor = nullptr;        // type 2
  CVector point{0, 0, 0};         // type 3, world
  int32_t type = 0;               // 0 none, 2 an actor (its look-at point), 3 a world point
  float score = 0.0f;             // 0 to 3
  bool wasListed = false;         // the actor was listed before this scan
};

enum ELookatState : int32_t {
  eLookat_Nothing = 0,
  eLookat_Best = 1,
  eLookat_Glance = 2,        // another listed object, after 5 s on the best
  eLookat_Newcomer = 3,      // an object that just came into view
  eLookat_ForcedActor = 4,   // the character's lookAtTarget
  eLookat_ForcedPoint = 5,   // the AI controller's look-at point
};

// The character's look-at controller: picks what the head looks at (a forced
// actor or point, else the most interesting visible character nearby, the
// talking ones counting triple) and drives the model's look channels.
// Scores: within 70 ft, inside an 80 degree cone about the forward direction,
// falling off toward the cone's edge and with the off-axis distance.
class CCharacterLookatController : public CLookatController {
public:
  static constexpr int kMaxObjects = 10;

  void process(float seconds);
  void setState(ELookatState state);
  // The index in the new list of the best candidate not listed before, or -1.
  int buildObjectList();
  void updateLookatData(const SLookatObject& object);
  static int scoreSortCmpFunc(const SLookatObject& a, const SLookatObject& b);
  static float blendTimeForState(ELookatState state);
  CVector localPoint(const CVector& world) const;   // in the owner's axes, from its position

  CCharacter* owner = nullptr;
  SLookatObject objects[kMaxObjects];
  int32_t objectCount = 0;
  ELookatState state = eLookat_Nothing;
  float stateTime = 0.0f;
  SLookatObject current;
  SLookatObject secondary;
};

// Whether the looking character sees the point (within 70 ft, no world
// geometry between), with its interest in `score` (not written when out of range).
bool testLookatObjectHelper(CCharacter* looker, const CVector& point, float& score);

// Who controls the character in a frame (processControlOverride).
enum EControlOverride : int32_t {
  eControl_AI = 0,
  eControl_Player = 1,
  eControl_ScriptWalk = 2,
  eControl_ScriptAnimation = 3,
  eControl_Cinematic = 4,
  eControl_Synced = 5,
  eControl_SplineFollow = 6,
};

extern CNetEntityClassType NetCCharacter_networkPropertyList;

class CCharacter : public CCharacterBase {
public:
  static constexpr int kLatestFileVersion = 32;
  static constexpr int kModelNetDataBytes = 36;
  static constexpr int kSyncedValueBytes = 24;   // the data of PositionData and OrientData
  static constexpr int kGroundTypeCount = 34;
  static constexpr int kMaxIgnoredCharacters = 8;
  static constexpr float kFloorUnset = 9999.0f;
  static constexpr float kHeightNotGiven = -999.0f;
  static constexpr float kMassLbs = 200.0f;
  static constexpr const char* kRandomVariantName = "Random";

  // Animation-range keywords, in lookup order.
  enum ERange : int32_t {
    eRange_Stand, eRange_Turn, eRange_Dodge, eRange_Jump, eRange_NoGravity, eRange_NoCollision, eRange_Hurt,
    eRange_BigHurt, eRange_Getup, eRange_Weapon, eRange_Firing, eRange_Recoil, eRange_MasterSync,
    eRange_SlaveSync, eRange_LockedTrans, eRange_NoCodeLookAt, eRange_Count
  };
  static const char* const kRangeNames[eRange_Count];

  static CEntityClassType registryEntry;   // "CCharacter": no create function, version 32, parent CCharacterBase
  static int fileVersion;

  CCharacter();
  ~CCharacter() override;

  // ---- CEntity, CActorBase and CActor slots ----
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  int getMemorySizeInBytes() override;
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CCharacterBase::createNetworkEntity(mode, source);
  }
  bool writeText(CWriter& writer, String& error) override;
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  void onEnabled(bool enabled) override;
  void setPos(const CVector* position, const CMatrix* rotation) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void processAutonomy(float dt) override;
  void processInterpolation(float dt) override;
  void stopProcessing(EStopProcessingReason reason) override;
  void beginCinematControl() override;
  void endCinematControl() override;
  void onCinematApplied(bool applied) override;
  int getLocalPlayerIndex() const override { return localPlayerIndex; }
  void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }
  void prepareRender(bool flag) override { modelInstance.prepareRender(flag); }
  void setMipDemand(EMipDemand demand) override { modelInstance.setMipDemand(int(demand)); }
  bool addToDisplayList(CDisplayList& list) override;
  float getFloorHeight() override;
  bool convertCollisionToDamage(int count, SCollisionNotify* notices) override;
  bool isAIObstacle(CActor*) override { return true; }
  void notifySetGeometryChanged(const CVector& centre, float radius) override;
  void attachNotify() override;
  void stopRestingOnActor() override;
  void restingOnActorNotify(SRestingOnActorNotify&) override {}
  dxBody* getODEBody(CVector*) override { return body; }
  CVector getBodyCog() override { return cog; }
  CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
  void detachMe() override;
  CVector getInertialVelocity() override;
  int getDeadState() override { return isEnabled() ? deadState : 2; }
  bool canSpawn() override;
  void spawn(const CVector& position, const CEulerAngles& angles) override;   // both ignored
  CVector getFocusPoint() override;
  CVector getLookAtPoint() override;
  int getAimPointList(CVector* points) override;   // in the character's own frame
  bool collideWithMe(CCollisionInfo& query) override;
  bool getHurt(SDamageInfo& damage) override;
  void notifyYouHurtMe(CActor*, const SDamageInfo&) override {}
  int getSaveStateSize() override;    // the base's for a hero, else 0
  void saveState(COutStream& out) override;
  bool loadState(CInStream& in, String& error) override;
  void setAnimation(int animation, float startFrame, float tweenTime, int channel) override;   // -1 plays 1
  void setAnimation(CAnimInfo& request) override;                                               // -1 plays 1
  using CActorBase::warpTo;

  // ---- CCharacterBase slots ----
  float getCapsuleHeight() override { return capsuleHeight; }
  float getCapsuleRadius() override { return capsuleRadius; }
  bool isJumping() override;
  bool isSoftBodyActive() override { return softBody && softBody->isSBSActive(); }

  // ---- the character's own slots, in table order ----
  virtual void init();
  virtual void processPresentationPostPose(float dt);
  // Run after the camera each frame; the game view calls it without the
  // frame time, which this class does not use.
  virtual void processViewDependent() {}
  virtual bool needsSoftBody() { return false; }
  // The rag doll of the model's ".sbs" file (the model's name without the
  // leading "skeletal" directory); false with the simulator's error.
  virtual bool setupSoftBody(String& error, CStrList& warnings);
  virtual void onSoftBodySimStart() { setPhysicsMode(ePhysicsMode_Kinematic); }
  virtual void onSoftBodySimStop() { setPhysicsMode(ePhysicsMode_Simulated); }
  virtual void setupNatalPlayerIndex(int) {}
  virtual void releaseNatalPlayerIndex() {}
  virtual bool needsNatalMonkey(CStrList*) { return false; }
  virtual bool setupNatalMonkey(String&, CStrList&, CStrList*) { return true; }
  virtual void useNatal(bool) {}
  virtual bool addCrystalPartsToDisplayList(CDisplayList& list);
  virtual bool addDebugToDisplayList(CDisplayList&) { return true; }
  virtual bool collideWithMyGeomShape(CCollisionInfo& query);
  virtual void setSimPos();
  virtual void warpTo(const CVector& position, const CMatrix& rotation);
  virtual void teleport(const CXForm& transform);
  virtual void simUpdate();
  // The character's velocity at a world point when this frame's physics
  // began (its current one without a body).
  CVector pointVelocityBeforeFrame(const CVector& point);
  void forgetFrameVelocities();
  // Once a frame after the physics steps (the body's moved callback).
  void noteFrameVelocities();
  virtual bool shouldUpdateSimFromLastFrame() { return false; }
  virtual bool shouldAddGravity();
  virtual bool verifyCollisionSetup(CStrList& warnings);
  virtual void getCapsule(CVector& a, CVector& b, float& radius);
  virtual void getCylinder(CVector& a, CVector& b, float& radius);
  virtual bool shouldTurnoffCollision() { return false; }
  virtual void handleCollisionDetection(float dt, bool noGravity);
  virtual void collisionDetection(CVector& displacement);
  virtual void updateBodyForDisp(CVector& displacement);
  virtual void updateBodyForDisp(CVector& velocity, float) { this->velocity = velocity; }
  virtual void updateBodyForRotation(CQuat& rotation, float);
  virtual bool isCollisionDisabled();
  virtual float getCollisionRadius() { return capsuleRadius; }
  virtual void computeCog() { cog = CVector(0.0f, 0.5f * capsuleHeight, 0.0f); }
  virtual void createBody();
  virtual void createGeom();
  virtual void createBallGeom() {}
  virtual void enableGeoms(bool enable);
  virtual void updateGeom() { enableGeoms(shouldGeomsBeEnabled()); }
  virtual void killBodyAndGeom();
  virtual const char* getVoiceSituationName(EVoice situation);
  virtual int boneForPart(int part);
  virtual void assignMotions() {}
  virtual int getAni(int animation) { return animation; }
  virtual void findAniRanges();
  virtual void setCollideBits();
  virtual void setPhysicsMode(EPhysicsMode mode);
  virtual bool shouldGeomsBeEnabled();
  // Cloth steps a frame: 0 none, 1 one, 2 two of half the time, 3 one of two sub-steps.
  virtual int getClothFidelity() { return 0; }
  // Starts the rag doll from the current pose pushed by the force (at the
  // body nearest the point when one is given); nothing without a soft body.
  virtual void startSoftBodySim(const CVector& force, const CVector* point, int unused);
  virtual bool earlyOutFromSoftBodySim() { return false; }   // true: a rag doll stuck for 0.5 s gets up
  // The running rag doll's frame: the character follows its root and gets up
  // once it rests (alive), lies 1 s on a platform or is stuck.
  virtual void processSoftBodySim(float dt);
  virtual int getGetupFromSoftbodyAni(float& startTime) {
    startTime = 0.0f;
    return 1;
  }
  virtual int getGetupFromSoftbodyDir();   // 1 when the root lies face up
  virtual void processNotifyContactCallBack(const dxJointContactGroup* group);
  // Contacts of the rag doll: impacts and crushing by fast bodies.
  virtual void processSoftBodyCollisionCallBack(const dxJointContactGroup* group);
  static void notifySBSContactFunc(void* context, const dxJointContactGroup* group);
  virtual int getLeftFootBone() { return -1; }
  virtual int getLeftToeBone() { return -1; }
  virtual int getRightFootBone() { return -1; }
  virtual int getRightToeBone() { return -1; }
  virtual bool playFootstep(int signal, int bone);
  virtual int getGroundTypeForFootstepSfx() { return floorGroundType; }
  virtual const char* getFootstepBaseName();
  virtual void advanceAnimation(float seconds);
  virtual float getSpeedForAdvanceAnimation() { return animSpeedScale; }
  // Also the model poser's handler: every animation event of the model arrives here.
  void animationEventHandler(const SAnimationEvent* event) override;
  virtual void processAnimationSignal(const SAnimationEvent* event);
  virtual int getPosture() { return 2; }
  virtual void setDeadState(int state) { deadState = state; }
  virtual bool shouldIDieNow() { return false; }
  virtual void dieNow();   // raises the death event only
  virtual CVector getEyeWPos();
  // 1 when the target is in the field of view (fov acts as a half-angle in
  // degrees; 360 or more: any direction), a room of the target may be seen
  // and no world geometry blocks the eye's ray; else 0.
  virtual int canSeeActor(CActor* actor, float fieldOfViewDegrees);
  virtual bool canSeePoint(const CVector& point);   // the ray stops 0.6 ft short
  virtual const char* getTagNameForAiming(int) { return "R_hand"; }
  virtual void applyDeltaHeading();
  virtual EControlOverride processControlOverride(float dt);
  virtual float filterWalkRunPct(float pct) { return pct; }
  virtual bool shouldStrafe() { return (movementFlags & kMoveStrafe) != 0; }
  virtual bool processCurrentAction(float) { return getDeadState() != 0; }
  virtual void updateTimers(float dt);
  virtual void unspawn();
  virtual int resolveAnimationForSyncing(const char* name);   // -1 when missing
  virtual bool okToSyncMe();
  bool startSyncingAsSlave(CCharacter* master, int animation, String& error);

  // ---- non-virtual operations ----
  // Starts a voice line where the character stands; its length in seconds, 0
  // when dead or disabled.
  float startTalking(HSound sound, const char* text);
  // Asks for at most turnRate of heading towards the target; true when the
  // heading to it is within the tolerance (radians).
  bool rotateToFace(const CVector& target, float tolerance);
  bool isPlayingTurnAni() { return isInRange(eRange_Turn); }
  bool isInRange(int range) const;   // defined range that channel 0 plays inside
  int animationForControls(int animationSet, const CVector& direction);
  // With "Show Animations Info" (channel 0) or "Show Animation Channels
  // Info" (every channel): one 2D node over the character naming its
  // channels' animations, frames and tweens.
  void addDebugAniToDisplayList(CDisplayList& list);
  static void debugAniDisplayListCallback(SDisplayListCallbackInfo2D* info);
  virtual void addAIDebugToDisplayList(CDisplayList& list);   // the AI brain's drawing, when it has one
  static void setupModelChainData(CDisplayList&, CDisplayListNode*, void*, void*) {}
  static void notifyContactFunc(void* context, const dxJointContactGroup* group);
  static void notifyMovedFunc(void* context);
  bool shouldCollideWithCharacter(const CCharacter* other) const;
  void disableCharacterCollision(bool disable);
  bool isIntersectingCharacter(const CCharacter* other) const;
  void bumpAround(CVector move, int tries);
  bool isOnFloor();   // mode 1: within 0.01 ft of the floor; always in modes 0 and 2
  // The posed model's box, or without a model (-r, 0, -r)..(r, h, r) with h 6 ft when not above 0.
  void setMyBoundingBox();
  void processClothSim(float dt);

  // Walk queues are not kept: false, nothing queued.
  bool queueScriptWalkInfo(SScriptWalkInfo* info, bool flag);
  // No destination actor clears the spline (true); a destination that is not
  // a camera path is refused (false); a camera path is followed from its
  // start, where the character warps keeping its orientation.
  virtual bool setFollowSplineInfo(SScriptWalkInfo* info, bool shouldWalk);
  virtual void setCommandGoToPoint(SScriptWalkInfo* info, int posture);
  void callEventCommandPassingThisAndDestName(const CEventCommand& event, const char* destName);
  // The slave follows the master through a paired animation; false with the
  // reason in `error`, both left unlinked.
  // Ends a synced animation: the master (when given) loses its slave; the
  // slave is unlinked, gets its priority and physics mode back, collides
  // again and stands level at its heading.
  static void stopSyncing(CCharacter* master, CCharacter* slave);
  static bool startSyncingAnimation(CCharacter* master, CCharacter* slave, const char* animationName,
                                    String& error);

  bool hasModel() const { return modelInstance.modelName[0] != '\0'; }

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();   // the 35 natives

  static constexpr uint32_t kMoveWalk = 0x2;
  static constexpr uint32_t kMoveStrafe = 0x8;

  CDeformableModelInstance modelInstance;   // "modelInstance"
  String charInfoFilename;                  // "charInfoFilename"
  String charInfoVariantName;               // read and written by the class itself
  CCharacterInfo* charInfo = nullptr;
  const CCharacterInfoVariant* charInfoVariant = nullptr;   // null without a character info
  int32_t headBone = -1;                    // "bip01 head"
  HSound voiceSounds[eVoice_Count];
  bool voiceHasLines[eVoice_Count] = {};    // supplied by the owner
  float voiceCooldowns[eVoice_Count] = {};  // seconds
  HSoundInstance voiceInstance;
  float talkTimeLeft = 0.0f;                // seconds of a line playing without sound
  CLipSync* lipSync = nullptr;              // may be null
  HSound footstepSounds[kGroundTypeCount];
  float animSpeedScale = 1.0f;
  float deltaHeading = 0.0f;                // radians to turn this frame
  float pendingDeltaHeading = 0.0f;         // from a rotating platform's contact
  float turnRate = 0.0f;                    // radians rotateToFace may ask for; used up by it
  CVector prevPos{0, 0, 0};
  CEulerAngles prevOrient{0, 0, 0};
  CCharacterLookatController lookatController;
  float lookatRescanTime = 0.0f;             // seconds to the look-at controller's next scan
  CClothSim* clothSim = nullptr;
  CEventCommand deathEvent{"void <actor>_onDeath(@CCharacter character)", 4};      // "deathEvent"
  bool scriptAnimationControl = false;
  int32_t scriptAnimation = -1;             // forced by the script; -1 none
  bool useSkelFileExit = false;
  int32_t localPlayerIndex = -1;            // -1: not a player
  CEventCommand aiInitEvent{"void <actor>_onAIInit(@CCharacter character)", 4};    // "aiInitEvent"
  CEventCommand reachDestEvent{"void <actor>_reachDest(@CCharacter character, String destName)", 8};
  CAiControllerBase* aiController = nullptr;   // owned by whoever made it; null: no AI
  // What the AI controller writes each frame: turn and forward inputs (-1..1),
  // the direction it wants to move in, and whether it follows an actor.
  float turnInput = 0.0f;
  float forwardInput = 0.0f;
  CVector desiredMoveDir{0, 0, 0};
  bool followingActor = false;
  int32_t spawnType = 0;                    // "spawnType"
  CCharacter* syncMaster = nullptr;
  CCharacter* syncSlave = nullptr;
  int32_t savedProcessPriority = 100;
  EPhysicsMode savedPhysicsMode = ePhysicsMode_Simulated;
  int32_t deadState = 0;
  uint32_t movementFlags = 0;               // kMoveWalk, kMoveStrafe; set by the AI
  CActor* followSpline = nullptr;           // the camera path followed, null none
  int32_t followMode = 0;                   // 1 walking along it, 2 riding, 4 cleared
  SScriptWalkInfo* walkQueue = nullptr;     // first record of the script walk queue; none is ever queued
  int32_t ranges[eRange_Count];             // -1: not defined

  // ---- body and collision ----
  EPhysicsMode physicsMode = ePhysicsMode_Simulated;
  bool bodyLocked = false;
  dxBody* body = nullptr;
  dxJoint* linearMotor = nullptr;
  dxJoint* angularMotor = nullptr;
  dxGeom* capsuleGeom = nullptr;            // capsule or cylinder; receives the contacts
  dxGeom* trimmedCylinderGeom = nullptr;    // 2/3 ft shorter, raised 1/3 ft
  dxGeom* cylinderGeom = nullptr;           // the full height
  dxGeom* ballGeom = nullptr;               // made by no operation of this class
  int32_t collisionShape = 3;               // 3 capsule, 4 cylinder
  float capsuleRadius = 1.0f;               // feet; set by the owner
  float capsuleHeight = kHeightNotGiven;    // feet from the feet; -999 not given
  float floorHeight = kFloorUnset;
  int32_t floorGroundType = 0;
  CVector fallVelocity{0, 0, 0};            // ft/s, character axes
  CVector carriedVelocity{0, 0, 0};         // ft/s from a conveyor or platform; used by the next move
  // The body's velocities when this frame's physics began (taken at the end
  // of the last frame's) and at the end of the last frame's: contacts reach
  // the character after all the frame's steps, when the contact has already
  // stopped it, so their closing speed is taken from before them.
  SFrameVelocities frameVelocities;
  bool characterCollisionDisabled = false;
  int32_t ignoredCharacterCount = 0;
  CCharacter* ignoredCharacters[kMaxIgnoredCharacters] = {};

  // ---- the soft body's bookkeeping that the frame steps touch ----
  bool softBodyPlatformContact = false;
  float softBodyPlatformContactTime = 0.0f;
  bool softBodyImpactPending = false;
  float softBodyImpactCooldown = 0.0f;      // seconds
  bool ragdollRequested = false;
  float softBodyAnimateTime = 0.0f;         // seconds the animation keeps advancing under the rag doll
  int32_t softBodyAttackId = 0;             // of the crush damage of this rag-doll run
  float softBodyDamageStrength = 0.0f;
  int32_t softBodyDamageType = 100;         // eDamageGeneric
  float softBodyDamageSpeed = 4.0f;         // ft/s: six times a body's speed beyond this crushes
  CVector getupCheckPos{0, 0, 0};
  float getupCheckTimer = 0.0f;             // seconds to the next stuck check
  CVector ragdollImpulse{0, 0, 0};
  CVector ragdollHitForce{0, 0, 0};
  CVector ragdollHitPoint{0, 0, 0};
  CVector receivedMovementRequest{0, 0, 0};

  // ---- network data (character_net.cpp) ----
  // The animations the model's first three channels started, one entry each.
  struct SModelNetEntry {
    int32_t animation = 0;
    float frame = 0.0f;
    bool started = false;   // since the entry was last cleared
  };
  struct SModelNetData {
    SModelNetEntry entries[3];
    // Frames are not compared.
    bool differsFrom(const SModelNetData& other) const;
  };
  class CNetVar_modelNetData {
  public:
    static int32_t propertyIndex;
  };
  // Position and linear velocity (feet, ft/s).
  class CNetVar_PositionData : public CDatasetProperty {
  public:
    void* getData() override { return &position; }
    void update(CEntity* entity) override;
    static int32_t propertyIndex;
    CVector position{0, 0, 0};
    CVector velocity{0, 0, 0};
  };
  // Euler orientation and angular velocity (radians, rad/s).
  class CNetVar_OrientData : public CDatasetProperty {
  public:
    void* getData() override { return &orientation; }
    void update(CEntity* entity) override;
    static int32_t propertyIndex;
    CEulerAngles orientation{0, 0, 0};
    CVector spin{0, 0, 0};
  };
  class CNetVar_movementRequestNet {
  public:
    static int32_t propertyIndex;
  };
  void onSyncFrameBegin(float time) override;
  void onSyncFrameEnd() override;
  void sendJoinProgressUpdate() override;
  float getNetworkPriority(SNetViewerInfo& viewers) override;   // halved for a hero
  // Dead reckoning against the values last sent (p0, v0 / e0, w0): whether a
  // new value must go out, and steering a remote copy towards the prediction.
  bool positionShouldUpdate(const CVector& sentPosition, const CVector& sentVelocity);
  void positionInterpolate(const CVector& sentPosition, const CVector& sentVelocity);
  bool orientShouldUpdate(const CEulerAngles& sentOrientation, const CVector& sentSpin);
  void orientInterpolate(const CEulerAngles& sentOrientation, const CVector& sentSpin);
  void markNetPropertyChanged(int index);

  SModelNetData modelNetData;                      // "modelNetData"
  float posNetTimer = 0.0f;                        // seconds since the position was sent or received
  float orientNetTimer = 0.0f;
  CNetVar_PositionData PositionData;               // "PositionData"
  CNetVar_OrientData OrientData;                   // "OrientData"
  CVector movementRequestNet{0, 0, 0};             // "movementRequestNet"
  bool channelStartedAnimation[3] = {};            // set when the character starts an animation on the channel

  // What the game camera asks for and reads; at rest until the character
  // steers its own camera.
  float cameraPitch = 0.0f;           // radians the camera is asked to look at
  float cameraHeading = 0.0f;         // radians
  int32_t cameraStyle = 0;            // 0 standard, 1 first person, anything else free flying
  float lookUpInput = 0.0f;           // -1 .. 1
};

// The character natives that take no object.
struct CharacterGlobals {
  static void initClass();
};

// A script walk request, shared with scripts member by member: 48 bytes, the
// actor and the function as the script machine's 4-byte references.
struct SScriptWalkInfo {
  SScriptWalkInfo();
  static void initClass();

  CVector wDest{0, 0, 0};                 // 0
  CEulerAngles orient{0, 0, 0};           // 12
  uint32_t destActor = 0;                 // 24: object reference, 0 for none
  float atDestTol = 3.0f;                 // 28: feet
  float runDistTol = 1.0e30f;             // 32: feet
  float facingTolInRadians = 1.0e30f;     // 36
  int32_t eventFunction = 0;              // 40: function address, 0 for none
  bool cancelScriptControl = false;       // 44
};
static_assert(sizeof(SScriptWalkInfo) == 48);
static_assert(sizeof(CCharacter::SModelNetData) == CCharacter::kModelNetDataBytes);

// Scales the first hero's motor force; 1.
extern float gCharacterForceScale;

// Tweak variables of the "Character" and " GB AI" groups.
extern bool sGVarDebugAINodeStage;
extern bool sGVarAllowPhysicsCollisionDamage;
extern bool sGVarDebugAnimation;
extern bool sGVarDebugAnimationChannels;
extern float sGVarAIDamageDealtScalar;
