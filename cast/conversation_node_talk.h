#pragma once
// A spoken line of a conversation: its speaker, the speaker's new mood, the
// dialog tag with its voice and text. The node plays its own line and switches
// the speaking cast members into and out of talking.

#include <cstdint>

#include "cast/conversation_node_base.h"
#include "platform/sound_handle.h"

class CConversationNodeTalk : public CConversationNodeBase {
public:
  static CEntityClassType registryEntry;   // "CConversationNodeTalk", version 1, parent CConversationNodeBase
  static int fileVersion;

  enum ELineState { eLineState_Idle = 0, eLineState_Playing = 1, eLineState_Done = 2 };
  static constexpr int kChildSlots = 10;
  static constexpr int kTextBytes = 512;

  // One entry per EConversationSpeaker value 0..25, the speaker's word first.
  struct SSpeaker {
    const char* szName;
  };
  static constexpr int kSpeakerCount = 26;
  static constexpr SSpeaker kConversationSpeakers[kSpeakerCount] = {
      {"Nelka"}, {"Mardrake"}, {"Pim"}, {"Brack"}, {"Dovan"}, {"Zelka"}, {"Klem"}, {"Quib"}, {"Velsa"}, {"Tebbel"},
      {"Brennick"}, {"MrsQuarne"}, {"Pellow"}, {"Gorrim"}, {"None"}, {"GenericMale"}, {"GenericFemale"},
      {"PowerDrinkMachine"}, {"BeverageMachine"}, {"LPad"}, {"ZelkasCombinationLock"}, {"KlemsBackpack"}, {"Nomvan"},
      {"Lumaphone"}, {"RecordingDevice"}, {"GenericMale2"}};

  CConversationNodeTalk() {}
  ~CConversationNodeTalk() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CConversationNodeBase::createNetworkEntity(mode, source);
  }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;

  bool bForceChildrenAsNonOptions() override { return m_bInterrupt; }
  void vNodeEnter() override;
  void vNodeFinished() override;
  void vConversationDone() override { m_eLineState = eLineState_Idle; }

  // The translated text when the tag is in a dialog database (kept in
  // m_szText), else the level's text.
  const char* szGetTranslatedText();
  // Bounded copies into the 512-character fields; longer input is cut.
  void vSetTag(const char* tag);
  void vSetText(const char* text);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  static inline bool sbShowSpeaker = true;
  static inline bool sbShowNewMood = false;
  static inline bool sbShowText = true;
  static inline bool sbShowDBText = true;

  HActor hChild[kChildSlots];    // "Line 1" .. "Line 10"
  int32_t m_eSpeaker = 0;        // "Speaker" (EConversationSpeaker)
  int32_t m_eNewMood = 18;       // "Mood"; eMood_NoChange
  char m_szTag[kTextBytes] = "";
  char m_szText[kTextBytes] = "";
  bool m_bInterrupt = false;     // "Interrupt"
  bool m_bThoughtBubble = false; // "Thought Bubble"
  HSoundInstance m_oVoiceInstance;
  int32_t m_eLineState = eLineState_Idle;

  // Every cast member playing m_eSpeaker gets talking set or cleared.
  void vSetSpeakersTalking(bool talking);
};
