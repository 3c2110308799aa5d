#pragma once
// CCharacter: the walking, talking, physically simulated character. Nothing
// in the program creates one (its record has no create function); the record,
// properties, script class and natives are registered at start-up so scripts
// and level data can name them.
//
// What exists: registration, level text of the variant name, the script
// interface (35 natives, the two CharacterGlobals natives, SScriptWalkInfo,
// gLocalHero, the tweak variables) and what the game camera reads and tells
// it. not yet built: set-up and the frame steps, the capsule body and its
// movement, animation ranges, events and signals, commands, sight, damage,
// syncing, soft body and cloth; their operations here are least bodies.

#include <cstdint>

#include "anim/skeleton_modelinstance.h"
#include "characters/seam_ai_controller.h"
#include "framework/actor.h"
#include "framework/net_entity.h"
#include "framework/script_event.h"
#include "platform/sound_handle.h"

class CDisplayList;
class CDialogDatabaseEntry;
class CGameView;
struct SScriptWalkInfo;

// How the character's body moves.
enum EPhysicsMode : int32_t {
  ePhysicsMode_Simulated = 0,
  ePhysicsMode_Kinematic = 1,
  ePhysicsMode_Animated = 2,
};

extern CNetEntityClassType NetCCharacter_networkPropertyList;

class CCharacter : public CCharacterBase {
public:
  static constexpr int kLatestFileVersion = 32;
  static constexpr int kModelNetDataBytes = 36;
  static constexpr int kSyncedValueBytes = 24;

  static CEntityClassType registryEntry;   // "CCharacter": no create function, version 32, parent CCharacterBase
  static int fileVersion;

  CCharacter();
  ~CCharacter() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CCharacterBase::createNetworkEntity(mode, source);
  }
  bool writeText(CWriter& writer, String& error) override;
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  int getLocalPlayerIndex() const override { return localPlayerIndex; }
  void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }
  int getDeadState() override { return deadState; }
  CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }

  // not yet built: the character's soft-body simulation; until then the
  // base's answer.
  bool isSoftBodyActive() override { return CCharacterBase::isSoftBodyActive(); }

  // Run after the camera each frame.
  virtual void processViewDependent() {}
  virtual void addDebugAniToDisplayList(CDisplayList&) {}
  virtual bool addDebugToDisplayList(CDisplayList&) { return true; }
  virtual void addAIDebugToDisplayList(CDisplayList&) {}   // the AI brain's drawing, when it has one

  // not yet built: the physics modes and the character collision switch.
  virtual void setPhysicsMode(EPhysicsMode mode) { physicsMode = mode; }
  void disableCharacterCollision(bool disable) { characterCollisionDisabled = disable; }
  // not yet built: sight; 0 (cannot see).
  virtual int canSeeActor(CActor* /*actor*/, float /*fieldOfViewDegrees*/) { return 0; }
  // not yet built: the turn range of the animation ranges.
  virtual bool isPlayingTurnAni() { return false; }
  // not yet built: voice lines; the line's duration, 0 when nothing plays.
  virtual float startTalking(const CDialogDatabaseEntry* /*line*/) { return 0.0f; }
  // not yet built: walking along splines and to points.
  virtual void setFollowSplineInfo(SScriptWalkInfo* /*info*/, bool /*shouldWalk*/) {}
  virtual void setCommandGoToPoint(SScriptWalkInfo* /*info*/, int /*posture*/) {}
  // not yet built: synced animations between two characters; starts nothing.
  static bool startSyncingAnimation(CCharacter* master, CCharacter* slave, const char* animationName,
                                    String& error);

  bool hasModel() const { return modelInstance.modelName[0] != '\0'; }

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();   // the 35 natives

  CDeformableModelInstance modelInstance;   // "modelInstance"
  String charInfoFilename;                  // "charInfoFilename"
  String charInfoVariantName;               // read and written by the class itself
  HSoundInstance voiceInstance;
  float talkTimeLeft = 0.0f;                // seconds of a line playing without sound
  void* lipSync = nullptr;                  // lip-sync controller, may be null
  CEventCommand deathEvent{"void <actor>_onDeath(@CCharacter character)", 4};      // "deathEvent"
  bool scriptAnimationControl = false;
  int32_t scriptAnimation = -1;             // forced by the script; -1 none
  bool useSkelFileExit = false;
  int32_t localPlayerIndex = -1;            // -1: not a player
  CEventCommand aiInitEvent{"void <actor>_onAIInit(@CCharacter character)", 4};    // "aiInitEvent"
  CAiControllerBase* aiController = nullptr;
  int32_t spawnType = 0;                    // "spawnType"
  CCharacter* syncMaster = nullptr;
  CCharacter* syncSlave = nullptr;
  int32_t savedProcessPriority = 100;
  EPhysicsMode savedPhysicsMode = ePhysicsMode_Simulated;
  EPhysicsMode physicsMode = ePhysicsMode_Simulated;
  bool characterCollisionDisabled = false;
  int32_t deadState = 0;
  uint8_t modelNetData[kModelNetDataBytes] = {};   // "modelNetData"
  uint8_t PositionData[kSyncedValueBytes] = {};    // "PositionData"
  uint8_t OrientData[kSyncedValueBytes] = {};      // "OrientData"
  CVector movementRequestNet{0, 0, 0};             // "movementRequestNet"

  // What the game camera asks for and reads; at rest until the character
  // steers its own camera.
  float cameraPitch = 0.0f;           // radians the camera is asked to look at
  float cameraHeading = 0.0f;         // radians
  int32_t cameraStyle = 0;            // 0 standard, 1 first person, anything else free flying
  float lookUpInput = 0.0f;           // -1 .. 1
  CGameView* followingView = nullptr; // told at the view's reset(CActor*); null when none follows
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

// Tweak variables of the "Character" and " GB AI" groups.
extern bool sGVarDebugAINodeStage;
extern bool sGVarAllowPhysicsCollisionDamage;
extern bool sGVarDebugAnimation;
extern bool sGVarDebugAnimationChannels;
extern float sGVarAIDamageDealtScalar;
