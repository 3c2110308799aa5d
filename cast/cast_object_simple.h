#pragma once
// CCastObjectSimple: the light-weight clickable prop. A rigid model with no
// animation, character info, jaw, sync or song role, but with a mouse-over
// material swap (an ordinary pair, or the glow/shimmer pair found on the
// model by itself) and shine tokens, the adventure's collectable rewards.
// It shares the cast object's hover, click, pick-up and talking design.
//
// Attached lights and emitters are held as entity handles. Main thread only.

#include <cstdint>
#include <memory>

#include "characters/vfx_wrapper.h"
#include "core/bounding_box.h"
#include "core/ql_string.h"
#include "framework/actor.h"
#include "framework/entity_handle.h"
#include "framework/script_event.h"
#include "platform/sound_handle.h"
#include "render/model_instance.h"

class CEmitter;
class CMaterial;
class CStrList;
class CVolLite;

class CCastObjectSimple : public CActor {
public:
  static CEntityClassType registryEntry;   // "CCastObjectSimple", version 2, parent CActor
  static int fileVersion;
  static constexpr int kAttachSlots = 4;
  static constexpr int kTagBytes = 64;
  static constexpr int kMaterialNameBytes = 256;
  // Token ids with a clicked flag in the progress record (flag id - 100).
  static constexpr int kFirstSavedTokenID = 100;
  static constexpr int kLastSavedTokenID = 249;

  CCastObjectSimple();
  ~CCastObjectSimple() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool writeText(CWriter& writer, String& error) override;
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  void onEnabled(bool enabled) override { CActorBase::onEnabled(enabled); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void onCinematApplied(bool applied) override;
  bool addToDisplayList(CDisplayList& list) override;
  CBoundingBox3D oGetScreenSpaceBoundingBox() override { return m_oScreenBox; }
  void vOnCursorHoverOn() override;
  void vOnCursorHoverOff() override;
  void vOnCursorClick() override;

  // After the game has posed every model: the mouse-over actor and the talk timer.
  virtual void processPresentationPostPose(float dt);

  void vUpdateScreenSpaceBoundingBox();
  bool bPickMeUpToActor(CActor* receiver);
  float startTalking(const char* tag);

  // Loads `name` (cut at its first ".mtl") into an empty slot; with `copy`
  // the slot holds an anonymous copy. A material that does not load leaves
  // the slot empty.
  void vCacheMemberMaterial(const char* name, CMaterial*& slot, bool copy, String& error, CStrList& warnings);
  void vActivateMaterialSwap();
  void vDeactivateMaterialSwap();

  // Which of the model's materials the swap replaces, and the two names
  // (the first always the model's own): the later match wins. Index -1
  // when none matches.
  struct SSwapNames {
    int index = -1;
    char first[kMaterialNameBytes] = "";
    char second[kMaterialNameBytes] = "";
  };
  static SSwapNames resolveSwapNames(bool glow, const char* first, const char* second, const char* const* modelNames,
                                     int count);

  void vSetMyVollite(int slot, CVolLite* light, const char* tag);
  void vSetMyEmitter(int slot, CEmitter* emitter, const char* tag);
  CVolLite* getVollite(int slot) const;
  CEmitter* getEmitter(int slot) const;

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();   // the script natives

  float m_fTalkTime = 0.0f;
  bool m_bTalkPending = false;
  bool m_bOwnsShell = false;
  int32_t m_eCastName = 14;   // eConversationSpeaker_None
  int32_t m_eInventoryItemType = 0;
  CVector boxmin_xyz{-1, 0, -1};
  CVector boxmax_xyz{1, 3, 1};
  int32_t m_nShineTokenID = 0;
  bool onClickAutoNavigate = false;
  CEventCommand onClickEvent{"void onClick_COS(@CCastObjectSimple cobj)", 4};
  bool m_bShineTokenTaken = false;       // collected with its pick-up effect, which still runs
  bool m_bShineTokenCollected = false;   // collected once; a token never awards twice
  bool m_bClickEventReady = false;
  float m_fPickupFadeTime = 0.0f;
  bool m_bPickedUp = false;
  bool onArrivalAutoPickup = false;
  float onArrivalDistance = 4.0f;
  CEventCommand onArrivalEvent{"void onArrival_COS(@CCastObjectSimple cobj)", 4};
  float onArrivalKillTime = 1.0f;
  CVFXWrapper m_oMouseOverFx;
  bool m_bMouseOverFxReady = false;
  float m_fMouseOverFxTime = 0.0f;
  CActor* m_poMouseOverActor = nullptr;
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
  HSoundInstance m_oVoice;
  bool m_bShouldShellRelocate = true;
  bool m_mouseOverAttachedActorHideMe = false;
  String m_szMaterial1_Stage1;
  String m_szMaterial1_Stage2;
  bool mouseOverEnableMaterialSwap = false;
  int32_t m_nSwapState = 1;
  int32_t m_nSwapMaterialIndex = -1;
  bool m_bGlowSwap = false;
  bool m_bGlowSwapStart = false;
  bool m_bShellSwapOn = false;
  float m_fHoverTimer = 0.0f;
  CMaterial* m_poSwapMaterial1 = nullptr;
  CMaterial* m_poSwapMaterial2 = nullptr;
  CModelInstance m_oModel;
  std::unique_ptr<CMaterial*[]> m_apoMaterials;   // a copy of the model's list, drawn with the swap
  int32_t m_nMaterialCount = 0;
  String modelName;
  bool m_bHovered = false;
  CBoundingBox3D m_oScreenBox;
  float m_fVisibility = 1.0f;
  char m_aszVolLiteTags[kAttachSlots][kTagBytes] = {};
  CEntityHandle<CVolLite> m_ahVolLites[kAttachSlots];
  char m_aszEmitterTags[kAttachSlots][kTagBytes] = {};
  CEntityHandle<CEmitter> m_ahEmitters[kAttachSlots];

  // The swap's names after resolution (the first the model's own material).
  char m_szSwapName1[kMaterialNameBytes] = "";
  char m_szSwapName2[kMaterialNameBytes] = "";

private:
  void resolveMaterialSwap(CStrList& warnings);
  void collectShineToken();
  void setMyBoundingBox();
};
