#pragma once
// not yet built: the conversation tree's talk node and the conversation
// controller. What exists is what the headshot names read: the talk node's
// speaker table (one entry per EConversationSpeaker value 0..25, the
// speaker's name first) and the controller's current speaker, which stays
// eConversationSpeaker_None (14) until conversations run.

#include <cstdint>

// not yet built: the node entity (children, enabling, script events).
class CConversationNodeBase {
public:
  virtual ~CConversationNodeBase() = default;
};

class CConversationNodeTalk : public CConversationNodeBase {
public:
  bool m_bThoughtBubble = false;   // the line is shown as a thought
  char m_szText[512] = "";         // the line's text
  struct SSpeaker {
    const char* szName;   // the speaker's word, as in EConversationSpeaker
  };
  static constexpr int kSpeakerCount = 26;
  static constexpr SSpeaker kConversationSpeakers[kSpeakerCount] = {
      {"Nelka"}, {"Mardrake"}, {"Pim"}, {"Brack"}, {"Dovan"}, {"Zelka"}, {"Klem"}, {"Quib"}, {"Velsa"}, {"Tebbel"},
      {"Brennick"}, {"MrsQuarne"}, {"Pellow"}, {"Gorrim"}, {"None"}, {"GenericMale"}, {"GenericFemale"},
      {"PowerDrinkMachine"}, {"BeverageMachine"}, {"LPad"}, {"ZelkasCombinationLock"}, {"KlemsBackpack"}, {"Nomvan"},
      {"Lumaphone"}, {"RecordingDevice"}, {"GenericMale2"}};
};

class CConversationController {
public:
  int32_t m_eCurrentSpeaker = 14;   // EConversationSpeaker of the talk node being played

  // not yet built: walking the tree. What exists is what the HUD's
  // conversation control reads: the current node, the four speaker slots
  // (the last two stay eConversationSpeaker_None), the node's text and the
  // option texts; an answer is only recorded.
  int32_t m_ePreviousSpeaker = 14;
  int32_t m_eThirdSpeaker = 14;
  int32_t m_eFourthSpeaker = 14;
  CConversationNodeBase* m_poCurrentNode = nullptr;   // null when no conversation runs
  static constexpr int kMaxOptionText = 10;
  const char* m_aszOptionText[kMaxOptionText] = {};
  int32_t m_nNumOptionText = 0;
  int32_t m_nSelectedChildIndex = -1;                   // the last answer given

  bool isConversationActive() const { return m_poCurrentNode != nullptr; }
  const char* szGetCurrentNodeText() const {
    const auto* talk = dynamic_cast<const CConversationNodeTalk*>(m_poCurrentNode);
    return talk ? talk->m_szText : "";
  }
  int nGetNumOptionText() const { return m_nNumOptionText; }
  const char* szGetOptionText(int index) const {
    return index >= 0 && index < m_nNumOptionText && m_aszOptionText[index] ? m_aszOptionText[index] : "";
  }
  void vSelectEnabledChildIndex(int index) { m_nSelectedChildIndex = index; }
};

inline CConversationController theConversationController;
inline CConversationController* gConversationController = &theConversationController;
