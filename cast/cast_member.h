#pragma once
// CCastMember: the placed, script-driven character of the adventure. It
// stands, sits, talks, dances and walks on blend channel 0 of its model,
// chosen each frame from 53 animation slots (each with up to 8 numbered
// variants) by its state, its posture and the mood of the speaker it plays;
// it says random voice lines through a private talk node, follows a song
// block's measures while a song drives it, and moves behind a fade.
//
// Slot invariant: m_anNumVariants[s] is 0 or 2..8; when it is above 0,
// variant 0 is the slot's base animation and m_aanVariantIndex[s][0..n-1]
// are valid skeleton indices. An index of -1 is never played.
//
// The speaker (m_eCastName) comes from level data: outside 0..25 it plays no
// speaker, so moods and head shots are neither read (0) nor stored. Every
// member with the same cast name shares one mood and one head-shot variant.
// Main thread only.

#include <cstdint>

#include "anim/bone_set.h"
#include "anim/skeleton.h"
#include "cast/cast_member_base.h"
#include "cast/cast_object.h"
#include "cast/cast_object_simple.h"
#include "core/ql_string.h"
#include "framework/actor.h"
#include "cast/ombrel_globals.h"

class CConversationNodeTalk;
struct SAnimationEvent;

class CCastMember : public CCastMemberBase {
public:
  static constexpr int kNumAnimSlots = 53;
  static constexpr int kMaxAnimVariants = 8;
  static constexpr int kNumRandomTags = 5;
  static constexpr int kMaxCharacterVariants = 32;
  static constexpr int kMaxFaceBones = MAX_BONES;
  static constexpr int32_t kSpeakerNone = eConversationSpeaker_None;
  static constexpr int32_t kMoodDance = eMood_Dance;

  static CEntityClassType registryEntry;   // "CCastMember", version 2, parent CCastMemberBase
  static int fileVersion;
  static const char* const kAnim_Texts[kNumAnimSlots];   // the slots' level-text keys
  static int nCastMemberDebugPrintOffset;                // debug lines drawn this frame; the game zeroes it

  CCastMember();
  ~CCastMember() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CCastMemberBase::createNetworkEntity(mode, source);
  }
  bool writeText(CWriter& writer, String& error) override;
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  void onEnabled(bool enabled) override { CCastMemberBase::onEnabled(enabled); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  int getLocalPlayerIndex() const override { return m_nLocalPlayerIndex; }
  void setLocalPlayerIndex(int index) override { m_nLocalPlayerIndex = index; }
  void processPresentationPostPose(float dt) override;
  int nGetPlayerNumber() override { return 0; }
  // Signals (event kind 0) of the member's animations: rhythm script calls
  // and voice lines by signal number; anything else is ignored.
  virtual void processAnimationSignal(const SAnimationEvent* event);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void initClass_IMPL();   // the script natives
  static bool bIsFemale(int32_t speaker);

  // ---- speaker, mood and head shot ----
  bool hasSpeaker() const { return m_eCastName >= 0 && m_eCastName < kSpeakerCount; }
  void vSetTalking(bool state) { m_bTalking = state; }
  // The animation reacts to the new mood, then the speaker's mood is stored.
  void vSetMood(int32_t mood);
  int32_t eGetMood() const { return hasSpeaker() ? gCharacterMoodTable[m_eCastName] : 0; }
  void vSetHeadShotVariant(int32_t variant) {
    if (hasSpeaker()) gCharacterHeadShotTable[m_eCastName] = variant;
  }
  int32_t eGetHeadShotVariant() const { return hasSpeaker() ? gCharacterHeadShotTable[m_eCastName] : 0; }
  // Talks through the base and keeps the line's tag (cut to the field).
  float startTalking(const char* tag, bool fromScript);

  // ---- animation choice (index or -1; each records the variant it chose) ----
  int getIdleAnimationIndex();
  int getOccAnimationIndex();
  int getWalkAnimationIndex() const { return m_anAnimIndex[1]; }
  int getDanceAnimationIndex() const { return m_anAnimIndex[52]; }
  int getTalkAnimationIndex();
  int getSitAnimationIndex();

  // ---- states ----
  void vCheckAnimationUpdate(int32_t newMood);
  void returnToIdle();
  void vSetSitting(bool state, bool atSetup);
  void startWalk(float remaining);   // feet of path left
  void vRearmStateTimer();
  // The appearance variant by name (any case); unknown names change nothing.
  void vSetVariant(const char* name);

  // ---- random lines, song control and fades ----
  void vRandomLine(int32_t kind);
  // The song block hands a dancer over (true, its dancer index) and releases
  // it (false, the same index, the next level's name or null).
  void vControlBySong(bool bOn, int nValue, const char* szName);
  void vTransitionTo(const CVector& position, float seconds);
  void vTransitionToActor(CActor* actor, float seconds);
  void processFade(float dt);
  void completeFading();   // ends a running fade at once, placed at its destination

  // ---- developer display ----
  void debugRender();
  // The debug line into out (size bytes, cut to fit); false when there is
  // nothing to show (no animation on channel 0).
  bool bFormatDebugLine(char* out, int size);

  // Level properties.
  bool bInitiallySitting = false;
  int32_t m_eCastName = kSpeakerNone;   // EConversationSpeaker

  // Song control.
  bool m_bControlledBySong = false;
  FastString m_szSongEndName;   // "RhythmEndSong"'s argument

  // Slots.
  int32_t m_anAnimIndex[kNumAnimSlots];
  DynamicString m_aszAnimName[kNumAnimSlots];
  int32_t m_anCurVariant[kNumAnimSlots];
  int32_t m_anNumVariants[kNumAnimSlots];
  int32_t m_aanVariantIndex[kNumAnimSlots][kMaxAnimVariants];
  DynamicString m_aaszVariantName[kNumAnimSlots][kMaxAnimVariants];
  DynamicString m_aszRandomTag[eRandom_MAX][kNumRandomTags];
  CConversationNodeTalk* m_poRandomLineNode = nullptr;   // owned; processed only by this member

  // States.
  int32_t m_eMoveState = eMove_Idle;   // EMoveState
  float m_fWalkSpeed = 1.0f;
  bool m_bSitting = false;
  bool m_bWasTalking = false;
  bool m_bResumeDance = false;
  bool m_bDisableOcc = false;
  bool freeCamera = false;   // the camera flies freely while set; nothing sets it

  // Appearance variants (names point into the character information).
  int32_t m_nNumCharVariants = 0;
  const char* m_aszCharVariantName[kMaxCharacterVariants] = {};
  int32_t m_nCurCharVariant = 0;

  // Fade.
  CVector m_vTransitionPos{0, 0, 0};
  CEulerAngles m_oTransitionAngles{0, 0, 0};
  float m_fFadeTime = 0.0f;      // seconds
  float m_fFadeElapsed = 0.0f;   // seconds since the fade started

  // Face bones copied to the facial-animation partner.
  bool m_bFaceBonesSrcResolved = false;
  bool m_bFaceBonesDstResolved = false;
  int32_t m_nFaceBonesSrc = 0;
  int32_t m_nFaceBonesDst = 0;
  int32_t m_anFaceBoneSrc[kMaxFaceBones];
  int32_t m_anFaceBoneDst[kMaxFaceBones];

  int32_t m_nLocalPlayerIndex = 0;
  char lastLine[64] = "";   // tag of the last line started through startTalking

private:
  int32_t currentMood() const { return eGetMood(); }
  int pickSlot(int slot);
  int choiceForState(int32_t state);
  bool play(int index, float tween, float speed, int endMode);
  void vSetUpAnimVariants(int slot);
  void vInitVariants();
  void processTalking();
  void processState(float dt);
  void processWalk(float dt);
  void processSong();
  void stopWalk();
  void arrive();
  void turnTowards(const CVector& point, float factor);
  void processFaceBones();
  void placeAtTransition();
};

// The level chooser kept in the cast member's source: option 0..32 names a
// level, then the game ends its loop towards it. Nothing calls it.
void vUserChooseOption(int option);
