#pragma once
// CCastMemberBase: the adventure's clickable character, the player's own
// character among them. It has a click box projected to the screen, a click
// script event, an arrival script event for walkers that reach it, an
// inventory of item counts, spoken lines with subtitles, a timed turn and the
// pickup of itself into another member's inventory.
//
// No factory: the class that levels place is CCastMember. Main thread only,
// except the voice instance's playing flag, which the audio thread sets.

#include <cstdint>

#include "characters/circle_shadow.h"
#include "cast/game_def_model_instance.h"
#include "characters/vfx_wrapper.h"
#include "core/ql_string.h"
#include "framework/actor.h"
#include "framework/script_event.h"
#include "cast/script_vocabulary.h"
#include "platform/sound_handle.h"
#include "world/navmesh.h"

class CStrList;
class CReader;
class CWriter;
class CInStream;
class CCastMember;
class CCastObject;
class CCastObjectSimple;
class CCharacterInfo;
class CCharacterInfoVariant;
class CClothSim;
class CEmitter;
struct FlashEvent;
struct SDisplayListCallbackInfo;
struct SSongMoveBlock;

inline constexpr int eFlashEvent_SubtitleType = 56;

class CCastMemberBase : public CCharacterBase {
public:
  static CEntityClassType registryEntry;   // "CCastMemberBase": no factory, version 1, parent CCharacterBase
  static int fileVersion;

  CCastMemberBase();
  ~CCastMemberBase() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CCharacterBase::createNetworkEntity(mode, source);
  }
  bool writeText(CWriter& writer, String& error) override;
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  void onEnabled(bool enabled) override { CActorBase::onEnabled(enabled); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void processAutonomy(float dt) override;
  void processInterpolation(float dt) override;
  // After a cinematic has posed the member: the cloth catches up with one
  // step of the game's frame.
  void onCinematApplied(bool applied) override;
  bool addToDisplayList(CDisplayList& list) override;
  bool getHurt(SDamageInfo&) override { return true; }
  int getDeadState() override { return 0; }
  CBoundingBox3D oGetScreenSpaceBoundingBox() override;
  void vOnCursorHoverOn() override;
  void vOnCursorHoverOff() override;
  void vOnCursorClick() override;

  // After the game has posed every model: the skeleton's scale, then the
  // shell, attached, mouse-over actors and emitters to their bones and tags.
  virtual void processPresentationPostPose(float dt);
  // Moves the shell actor to the member or its bone (when it relocates) and
  // marks it as this member's shell.
  void adoptShell();
  // The draw record put in front of the model's node: the node's own
  // callback and data, and the opacity and depth bias to draw it with.
  struct SChainRecord {
    void (*callback)(SDisplayListCallbackInfo*);
    void* userData;
    float opacity;
    float depthBias;
  };
  static void vChainDataCallBack(SDisplayListCallbackInfo* info);
  virtual int nGetPlayerNumber() { return 0; }
  virtual void breakIt(const CVector&) {}
  void* poGetGameModelInstance() override { return &m_oModelInstance; }
  virtual int getClothFidelity();
  // The actor's box becomes the model's, once a model is loaded.
  virtual void setMyBoundingBox();
  // One cloth step by the variant's fidelity; nothing at fidelity 0.
  void processClothSim(float dt);

  // Talking: plays the dialog line at the member and tells the HUD; the
  // line's duration (0.0 when none started). `fromScript` changes nothing.
  float startTalking(const char* tag, bool fromScript);
  // The subtitle record for `tag` and this member's voice instance.
  void buildSubtitleEvent(const char* tag, FlashEvent& event);

  // Inventory; items 1..158 count, 0 and 159 are no items.
  int queryItemInInventory(int item);
  bool bQueryInInventory(int item, int* count) const;
  bool bAddToInventory(int item, bool skipFeedback);
  bool bRemoveFromInventory(int item);
  int nGetNumItemsInInventory() const;
  int eGetCurrentReadyItem() const { return m_eReadyItem; }
  void vSetCurrentReadyItem(int item) { m_eReadyItem = item; }
  void vCleanInventory() { m_bInventoryDirty = false; }
  bool bIsInventoryDirty() const { return m_bInventoryDirty; }

  // Cursor, click and pickup.
  bool bAllowedToClick() const { return m_bAllowClick; }
  void vUpdateScreenSpaceBoundingBox();
  bool bPickMeUpToActor(CActor* receiver);
  void vSendNavPathArrivalEvent();
  void resetScreenBox();

  // Navigation: plans the walk to `target` on the level's mesh and records
  // the target (the walking itself is the cast member's).
  bool bNavigateToActorAndSetup(CActor* target);
  bool bNavigateToActor(CActor* target);
  void avoidPathObstacles();
  bool bActorIsClose(const CVector& point, float minimumSquaredRadius);
  float fGetNavPathLengthRemaining() const;
  // Developer drawing of the walk path and of the cast it steers round.
  void renderPath(CDisplayList& list, uint32_t colour);
  static constexpr float kMaxSearchDist = 20.0f;

  // The dancer's animations for the coming measure of the running song
  // block: -1 (and 0.0) past the member's measure list. The body query also
  // makes the rhythm script calls of dancer 0 and sets m_fSongAnimRate.
  int nGetAnimFromSongBlock();
  float fGetAnimBlendInTimeFromSongBlock();
  int nGetMaleFacialAnimFromSongBlock();
  float fGetMaleFacialAnimBlendInTimeFromSongBlock();
  int nGetFemaleFacialAnimFromSongBlock();
  float fGetFemaleFacialAnimBlendInTimeFromSongBlock();
  int nGetAnimationIndexFromName(const char* name);

  // The script natives' animation starts: by name on channel 0 (end mode -1),
  // once and hold (-2) or looping (-3); true when it started.
  bool bSetAnimation(const char* name, int endMode);
  // Waving at random pauses; an unknown animation reports and stops waving.
  void vStartWaving(const char* name, float minTime, float maxTime);
  void vStopWaving() { m_nWaveAnimation = -1; }
  // The emitters kept at bones, 0 or 1; the bone name cut to 63 characters.
  void vSetMyEmitter(int slot, CEmitter* emitter, const char* bone);

  // The timed turn towards an actor.
  void vTurnTo(CActor* target, float seconds);
  void processTurn(float dt);

  // Calls the exported script function `declaration` at once with one int
  // (or one string); nothing when no program exports it.
  static void vCallVelmor(const char* declaration, int value);
  static void vCallVelmorS(const char* declaration, const char* value);

  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();   // the script natives

  // Declared properties.
  int32_t m_eInventoryItemType = eInventoryNothing;
  CVector boxmin_xyz{-1, 0, -1};
  CVector boxmax_xyz{1, 6, 1};
  bool disableSphereTest = false;
  bool ignoreMissingAnims = false;
  bool onClickAutoNavigate = false;
  CEventCommand onClickEvent{"void onClick_CM(@CCastMember cobj)", 4};
  bool onArrivalAutoPickup = false;
  float onArrivalDistance = 4.0f;
  CEventCommand onArrivalEvent{"void onArrival_CM(@CCastMember cobj)", 4};
  float onArrivalKillTime = 1.0f;
  CVector navigateOffset{0, 0, 0};
  String pickupFxName;
  CVector pickupOffset{0, 0, 0};
  float pickupKillTime = 1.0f;
  bool pickupEnable = false;
  String charInfoFilename;
  String defAnimation;
  bool bDisableShadow = false;
  bool m_bShouldShellRelocate = true;
  bool m_mouseOverAttachedActorHideMe = false;

  // Extra level keys.
  String m_szCharInfoVariantName;   // "standard" at construction
  CActor* m_poMouseOverActor = nullptr;
  CCastMember* m_poFacialAnimSource = nullptr;
  String m_szMouseOverTag;
  CActor* m_poAttachActor = nullptr;
  CActor* m_poAttachActor2 = nullptr;
  String m_szAttachActorTag;
  String m_szAttachActorTag2;
  String m_szShellActorBone;

  // Owned parts.
  CGameDefModelInstance m_oModelInstance;   // "Nelka\\Nelka.dfm" until set up
  CVFXWrapper m_oPickupEffect;
  CCircleShadow m_oShadow;
  CClothSim* m_poClothSim = nullptr;
  CCharacterInfo* m_poCharacterInfo = nullptr;
  CCharacterInfoVariant* m_poCharacterVariant = nullptr;
  int32_t m_nClothFidelity = 0;
  int32_t m_nTorsoChannel = -1;
  int32_t m_nFaceChannel = -1;
  int32_t m_nWaveAnimation = -1;
  float m_fWaveMinTime = 0.0f;
  float m_fWaveMaxTime = 0.0f;
  char m_aszEmitterBone[2][64] = {"", ""};
  CEmitter* m_apoEmitter[2] = {nullptr, nullptr};
  CVector m_vShadowNormal{0, 1, 0};
  CVector m_vBodyCentre{0, 0, 0};

  // Run-time state.
  bool m_bAllowClick = true;
  bool m_bTalking = false;
  float m_fStateTimer = 0.0f;
  bool m_bHovered = false;
  bool m_bHoverReacted = false;
  float m_aScreenBox[6];
  bool m_bVoicePlaying = false;
  HSoundInstance m_oVoiceInstance;
  bool m_bOnClickBound = false;
  float m_fDisappearTimer = 0.0f;
  bool m_bPickedUp = false;
  CActor* m_poTurnTarget = nullptr;
  float m_fTurnTimeLeft = 0.0f;
  float m_fTurnDuration = 0.0f;
  float m_fTurnStartHeading = 0.0f;
  float m_fTurnTargetHeading = 0.0f;
  bool m_bHoverOnPending = false;
  bool m_bHoverOffPending = false;
  bool m_bPickupEffectCached = false;
  float m_fPickupEffectTime = 0.0f;
  bool m_bAnimationSetByScript = false;
  float m_fSongAnimRate = 120.0f;
  const SSongMoveBlock* m_poSongMeasures = nullptr;   // the song block's, while dancing
  int32_t m_nSongMeasureCount = 0;
  int32_t m_nDanceSlot = 0;
  float m_fScale = 1.0f;
  float m_fBoxScale = 1.0f;
  bool m_bHidden = false;
  CVector m_vLastPos{0, 0, 0};
  CEulerAngles m_oLastAngles{0, 0, 0};
  SNavMeshPathQuery m_oPathQuery;
  bool m_bWalking = false;
  bool m_bWalkStartPending = false;
  float m_fWalkBlend = 0.0f;
  int32_t m_nPathPoint = 0;
  CVector m_vPathAim{0, 0, 0};
  float m_fArrivalDistance = 1.0f;
  CVector m_vArrivalPoint{0, 0, 0};
  CCastMember* m_poTargetCastMember = nullptr;
  CCastObject* m_poTargetCastObject = nullptr;
  CCastObjectSimple* m_poTargetCastObjectSimple = nullptr;
  CActor* m_poTargetActor = nullptr;
  int32_t m_anItemCounts[kMaxInventoryItems] = {};
  int32_t m_eReadyItem = eInventoryNothing;
  bool m_bInventoryDirty = true;
  float m_fFadeAlpha = 1.0f;
  bool m_bFading = false;
  float m_fDepthBias = 0.0f;
  bool m_bShadowEnabled = true;
};
