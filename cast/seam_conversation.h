#pragma once
// not yet built: the conversation tree's talk node and the conversation
// controller. What exists is what the headshot names read: the talk node's
// speaker table (one entry per EConversationSpeaker value 0..25, the
// speaker's name first) and the controller's current speaker, which stays
// eConversationSpeaker_None (14) until conversations run.

#include <cstdint>

#include "framework/script_vm.h"

class CConversationNodeTalk {
public:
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
  void init() { initialised = true; }
  void reset() {}
  void kill() { initialised = false; }
  // The script class "CConversationController"; its natives are not built.
  static void initClass() { VelmorVirtualMachine::forwardDeclareClass("CConversationController"); }
  bool initialised = false;
  int32_t m_eCurrentSpeaker = 14;   // EConversationSpeaker of the talk node being played
};

inline CConversationController theConversationController;
inline CConversationController* gConversationController = &theConversationController;
