#pragma once
// CCastObject: the adventure's animated, clickable prop. A skinned model
// (optionally dressed by a character-info variant) that the cursor can point
// at and click, that can be picked up into the hero's inventory, speak voiced
// lines with a moving jaw, carry four volumetric lights and four emitters on
// its model's tags or bones, copy another cast object's animation frame
// (master sync) and play a rhythm song's camera animation. Its appearance
// steps through "evolution levels", each a variant of its character info.
//
// Attached lights, emitters and sync partners are held as entity handles and
// resolved each frame: one that is destroyed reads as empty. Main thread only.

#include <cstdint>

#include "cast/game_def_model_instance.h"
#include "characters/vfx_wrapper.h"
#include "core/bounding_box.h"
#include "core/ql_string.h"
#include "framework/actor.h"
#include "framework/entity_handle.h"
#include "framework/script_event.h"
#include "platform/sound_handle.h"

class CCharacterInfo;
class CCharacterInfoVariant;
class CClothSim;
class CEmitter;
class CVolLite;
struct SAnimationEvent;
struct SSongMoveBlock;

class CCastObject : public CActor {
public:
  static CEntityClassType registryEntry;   // "CCastObject", version 2, parent CActor
  static int fileVersion;
  static constexpr int kMaxEvolutions = 64;
  static constexpr int kAttachSlots = 4;
  static constexpr int kTagBytes = 64;
  static constexpr int kCastNameNone = 14;   // eConversationSpeaker_None
  static constexpr const char* kDefaultVariantName = "standard";

  CCastObject();
  ~CCastObject() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  int getMemorySizeInBytes() override;
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool writeText(CWriter& writer, String& error) override;
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  void onEnabled(bool enabled) override { CActorBase::onEnabled(enabled); }
  void setPos(const CVector* position, const CMatrix* matrix) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void processAutonomy(float dt) override;
  void processInterpolation(float dt) override;
  void onCinematApplied(bool applied) override;
  void prepareRender(bool flag) override { m_oModel.prepareRender(flag); }
  void setMipDemand(EMipDemand demand) override { m_oModel.setMipDemand(int(demand)); }
  bool addToDisplayList(CDisplayList& list) override;
  bool collideWithMe(CCollisionInfo& query) override { return collideWithMySkeletalModel(query, m_oModel); }
  CDeformableModelInstance* getDFMInstancePtr() override { return &m_oModel; }
  void* poGetGameModelInstance() override { return &m_oModel; }
  CBoundingBox3D oGetScreenSpaceBoundingBox() override { return m_oScreenBox; }
  void vOnCursorHoverOn() override;
  void vOnCursorHoverOff() override;
  void vOnCursorClick() override;

  virtual int getClothFidelity();
  // After the game has posed every model: the mouse-over actor, then the
  // talk timer and the jaw.
  virtual void processPresentationPostPose(float dt);
  // The object's own handler of signals, sounds and effects.
  virtual void animationEventHandler(const SAnimationEvent* event);

  // Signal 1 raises eventToRaiseAtSignal; 320 starts "void EndLoop()".
  void processAnimationSignal(const SAnimationEvent* event);
  void processClothSim(float dt);

  // Evolution levels: the character info's variants, in file order.
  void vInitVariants();
  bool bApplyEvolutionVariant();   // the current level's variant
  void vSetVariant(const char* name);
  void vIncreaseEvolutionLevel();
  void vResetEvolutionLevel();

  // Cursor, pick-up and talking.
  void vUpdateScreenSpaceBoundingBox();
  bool bPickMeUpToActor(CActor* receiver);
  float startTalking(const char* tag);

  // The script's animations.
  const char* szGetAnimationCurrent() const;
  void vSetAnimationByName(const char* name);
  void vSetAnimationByNameEx(const char* name, float frame, int channel, float entryTween, float exitTween);
  float getAnimationPct() const;

  // Attachments (slots 0..3); the tag cut to 63 characters.
  void vSetMyVollite(int slot, CVolLite* light, const char* tag);
  void vSetMyEmitter(int slot, CEmitter* emitter, const char* tag);
  CVolLite* getVollite(int slot) const;
  CEmitter* getEmitter(int slot) const;

  // The song camera.
  void vControlBySong(bool controlled);
  int nGetCameraAnimFromSongBlock();

  // Master sync: this object becomes the master of `slave`.
  bool syncWith(CCastObject* slave, const char* animation);
  void stopSync();
  void syncWithMaster(float dt);
  CCastObject* getSyncMaster() const { return m_hSyncMaster.ptr(); }
  CCastObject* getSyncSlave() const { return m_hSyncSlave.ptr(); }

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();   // the script natives

  CVector m_vPrevPosition{0, 0, 0};
  CEulerAngles m_oPrevAngles{0, 0, 0};
  bool m_bJawReady = false;
  float m_fJawAngle = 0.0f;
  int32_t m_nJawBone = -1;
  float m_fTalkTime = 0.0f;
  bool m_bTalkPending = false;
  float m_fJawDirection = 1.0f;
  float m_fScale = 1.0f;
  float m_fAppliedScale = 1.0f;
  float m_fBoxScale = 1.0f;
  bool m_bOwnsShell = false;
  bool m_bShellSwapOn = false;
  float m_fHoverTimer = 0.0f;
  int32_t m_eCastName = kCastNameNone;
  int32_t m_eInventoryItemType = 0;
  CVector boxmin_xyz{-1, 0, -1};
  CVector boxmax_xyz{1, 3, 1};
  bool ignoreMissingAnims = false;
  bool onClickAutoNavigate = false;
  CEventCommand onClickEvent{"void onClick_CO(@CCastObject cobj)", 4};
  bool m_bClickEventReady = false;
  float m_fPickupFadeTime = 0.0f;
  bool m_bPickedUp = false;
  bool onArrivalAutoPickup = false;
  float onArrivalDistance = 4.0f;
  CEventCommand onArrivalEvent{"void onArrival_CO(@CCastObject cobj)", 4};
  float onArrivalKillTime = 1.0f;
  CVFXWrapper m_oMouseOverFx;
  bool m_bMouseOverFxReady = false;
  float m_fMouseOverFxTime = 0.0f;
  CActor* m_poMouseOverActor = nullptr;
  String m_szMouseOverTag;
  bool m_bHoverShowPending = false;
  bool m_bHoverHidePending = false;
  CVector navigateOffset{0, 0, 0};
  String mouseOverFxName;
  CVector mouseOverOffset{0, 0, 0};
  float mouseOverKillTime = 3.0f;
  bool mouseOverEnable = true;
  CVFXWrapper m_oPickupFx;
  bool m_bPickupFxReady = false;
  float m_fPickupFxTime = 0.0f;
  String pickupFxName;
  CVector pickupOffset{0, 0, 0};
  float pickupKillTime = 1.0f;
  bool pickupEnable = false;
  bool bRenderAlways = false;
  CCharacterInfo* m_poCharInfo = nullptr;
  CCharacterInfoVariant* m_poVariant = nullptr;
  int32_t m_nClothFidelity = 0;
  CClothSim* m_poClothSim = nullptr;
  HSoundInstance m_oVoice;
  CActor* m_poAttachActor = nullptr;
  String m_szAttachTag;
  String m_szShellBone;
  bool m_bShouldShellRelocate = true;
  bool m_mouseOverAttachedActorHideMe = false;
  String modelInstance;
  bool m_bControlledBySong = false;
  float m_fCameraAnimSpeed = 120.0f;
  const SSongMoveBlock* m_poSongMeasures = nullptr;
  int32_t m_nSongMeasureCount = 0;
  bool m_bHovered = false;
  CBoundingBox3D m_oScreenBox;
  String charInfoFilename;
  String m_szVariantName;
  CGameDefModelInstance m_oModel;
  int32_t useCollision = 1;
  CEventCommand eventToRaiseAtSignal{"void <actor>_onSignal(@CCastObject cobj)", 4};
  int32_t m_nCurrentAnimation = -1;
  float m_fVisibility = 1.0f;
  int32_t m_nEvolutionCount = 0;
  const char* m_aszEvolutionNames[kMaxEvolutions] = {};   // the character info's names
  int32_t m_nEvolutionLevel = 0;
  CEntityHandle<CCastObject> m_hSyncMaster;
  CEntityHandle<CCastObject> m_hSyncSlave;
  int32_t m_nSavedProcessPriority = 100;
  char m_aszVolLiteTags[kAttachSlots][kTagBytes] = {};
  CEntityHandle<CVolLite> m_ahVolLites[kAttachSlots];
  char m_aszEmitterTags[kAttachSlots][kTagBytes] = {};
  CEntityHandle<CEmitter> m_ahEmitters[kAttachSlots];

private:
  void placeShell();
  void placeAttachments();
  void songCameraStep();
  void scaleStep();
  void jawStep(float dt);
};
