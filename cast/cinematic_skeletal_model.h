#pragma once
// CCinematicSkeletonModel: a placed, script-driven skinned prop. Its model
// comes from a file or from a character info's appearance variant, with an
// evolution list of the info's first ten variants that scripts step through.
// Scripts play its animations, slave it frame-exactly to another model (the
// slave shows the master's frame and stands on the master's "sync" tag),
// pin up to four volumetric lights and four emitters to its tags or bones,
// scale it uniformly from its root bone, hide it and make it speak lines
// with a moving jaw. A variant with cloth runs a bone-chain cloth.
//
// Links to other actors (light and emitter slots, master and slave) are
// entity handles resolved when used: a destroyed partner reads as absent, so
// nothing is left pointing at it. A slave keeps following a master until the
// link is ended from either side; a second syncWith does not undo an earlier
// link.
//
// Main thread only; scripts call in between frames.

#include <cstdint>

#include "cast/game_def_model_instance.h"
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

class CCinematicSkeletonModel : public CActor {
public:
  static CEntityClassType registryEntry;   // "CCinematicSkeletonModel", version 2, parent CActor
  static int fileVersion;
  static constexpr int kMaxEvolutions = 10;    // levels with a name
  static constexpr int kSlots = 4;             // lights, and emitters
  static constexpr int kTagSize = 64;          // a slot's tag or bone name, terminated; longer names are cut
  static constexpr int kSignalRaiseEvent = 1;  // animation signal values
  static constexpr int kSignalEndLoop = 320;

  CCinematicSkeletonModel();
  ~CCinematicSkeletonModel() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  int getMemorySizeInBytes() override;
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool writeText(CWriter& writer, String& error) override;
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  void setPos(const CVector* position, const CMatrix* rotation) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  void processAutonomy(float dt) override;
  void processInterpolation(float dt) override;
  void onCinematApplied(bool last) override;
  void prepareRender(bool flag) override { m_oModelInstance.prepareRender(flag); }
  void setMipDemand(EMipDemand demand) override { m_oModelInstance.setMipDemand(int(demand)); }
  bool addToDisplayList(CDisplayList& list) override;
  bool collideWithMe(CCollisionInfo& query) override { return collideWithMySkeletalModel(query, m_oModelInstance); }
  CDeformableModelInstance* getDFMInstancePtr() override { return &m_oModelInstance; }

  virtual int getClothFidelity();
  // The jaw step of a spoken line (dt seconds).
  virtual void processPresentationPostPose(float dt);
  // The model's animation events: signals, sounds and effects.
  virtual void animationEventHandler(const SAnimationEvent* event);
  void processAnimationSignal(const SAnimationEvent* event);

  // Evolution: the current level's variant applied to the model; false
  // (and the debug line "<caller>:Unable to set evo(%d) variant to %s") when
  // it has no name or the variant does not apply.
  bool applyEvolutionLevel(const char* caller);
  void vIncreaseEvolutionLevel();
  void vResetEvolutionLevel();

  // Talking: plays the dialog line at the model, tells the HUD and returns
  // the line's length in seconds (0 for a missing tag or a length not yet
  // known; the jaw picks that up later).
  float startTalking(const char* tag);

  // Sync, called on the master; false for no slave or an animation either
  // model lacks (both left unchanged).
  bool syncWith(CCinematicSkeletonModel* slave, const char* animationName);
  void stopSync();
  void syncWithMaster(float dt);
  CCinematicSkeletonModel* getMaster() const { return m_hMaster.ptr(); }
  CCinematicSkeletonModel* getSlave() const { return m_hSlave.ptr(); }

  // Scripted animation: by name on channel 0 (or `channel`, -1 meaning 0);
  // an unknown name does nothing. The actor's requests by index stay.
  using CActor::setAnimation;
  void setAnimation(const char* name);
  void setAnimationEx(const char* name, float frame, int channel, float entryTween, float exitTween);
  const char* szGetAnimationCurrent() const;
  float getAnimationPct() const;

  // Slots 0..3; a null actor empties the slot. The tag is cut to 63 characters.
  void vSetMyVollite(int slot, CVolLite* light, const char* tag);
  void vSetMyEmitter(int slot, CEmitter* emitter, const char* tag);
  CVolLite* getVollite(int slot) const;   // null when empty or destroyed
  CEmitter* getEmitter(int slot) const;

  void processClothSim(float dt);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();   // the 31 script natives

  CVector m_vLastPos{0, 0, 0};              // before the last autonomy, interpolation or setPos
  bool m_bJawReady = false;                 // "d_jaw" looked up
  float m_fJawAngle = 0.0f;                 // radians
  int32_t m_nJawBone = -1;
  float m_fTalkTimeLeft = 0.0f;             // seconds
  bool m_bTalkLengthPending = false;        // read the line's length again once the sound knows it
  float m_fJawDirection = 1.0f;             // +1 opening, -1 closing
  float m_fScale = 1.0f;                    // uniform, from the root bone "d_root"
  float m_fBoxScale = 1.0f;                 // the scale last applied to the box (1: none)
  CCharacterInfo* m_poCharacterInfo = nullptr;
  CCharacterInfoVariant* m_poVariant = nullptr;   // the variant looked up last
  int32_t m_nClothFidelity = 0;             // 0 none, 1, 2 or 3
  CClothSim* m_poClothSim = nullptr;        // owned
  HSoundInstance m_oTalkSound;
  String modelInstance;                     // "modelInstance": "props\pot_plant_vase.dfm"
  String charInfoFilename;                  // "charInfoFilename": empty for none
  String charInfoVariantName;               // level key "charInfoVariantName": "standard"
  CGameDefModelInstance m_oModelInstance;
  int32_t useCollision = 1;                 // "useCollision"
  CEventCommand eventToRaiseAtSignal{"void <actor>_onSignal(@CCinematicSkeletalModel csm)", 4};
  int32_t m_nScriptAnimation = -1;          // the skeleton animation scripts started last
  float m_fVisibility = 1.0f;               // nothing drawn at 0 or below
  int32_t m_nEvolutionCount = 0;            // the character info's variant count
  const char* m_aszEvolutionNames[kMaxEvolutions] = {};   // the info's variant names
  int32_t m_nEvolutionLevel = 0;
  CEntityHandle<CCinematicSkeletonModel> m_hMaster;
  CEntityHandle<CCinematicSkeletonModel> m_hSlave;
  int32_t m_nSavedProcessPriority = 100;    // before it was slaved
  char m_aszVolLiteTags[kSlots][kTagSize] = {};
  CEntityHandle<CVolLite> m_ahVolLites[kSlots];
  char m_aszEmitterTags[kSlots][kTagSize] = {};
  CEntityHandle<CEmitter> m_ahEmitters[kSlots];

private:
  void vInit();   // the evolution list
  void placeAttachment(CActor* attached, const char* tag, char kind);
  void playSoundEvent(const SAnimationEvent* event);
  void playEffectEvent(const SAnimationEvent* event);
};
