// The HUD's conversation display.
#include "ui/conversation_control.h"

#include <cstdio>
#include <cstring>

#include "cast/conversation_controller.h"
#include "core/fatal.h"
#include "cast/game_state.h"
#include "cast/ombrel_globals.h"
#include "ui/cursor.h"
#include "framework/sound_script.h"
#include "ui/flash_utils.h"

namespace {

bool playerControlsAllowed() { return gGameState && gGameState->playerControlsAllowed; }
// A click counts only on the release of OK, and only while the player has control.
bool clicked() { return gCursor.m_bOkReleased && playerControlsAllowed(); }

}  // namespace

ConversationControl::ConversationControl() {
  // The fields are reset before the movie is named, so no state is left over for the first update.
  resetFields();
  vInitValues("ConversationControl.swf", true);
}

ConversationControl::~ConversationControl() {}

void ConversationControl::resetFields() {
  m_nDisplayState = 0;
  m_nShown = 0;
  m_poShownNode = nullptr;
  m_bOutroPlaying = false;
  m_bTextReady = false;
  m_nFocusedOption = -1;
}

void ConversationControl::vControlLoaded(const GFxValue& clip) {
  FlashControlBase::vControlLoaded(clip);
  m_clip.SetMember("m_nDefaultSelection", GFxValue(0));
}

// Resetting the fields, with `m_nShown` at 0, makes the next active conversation play the intro
// again in the new clip.
void ConversationControl::vReleaseControl() {
  // The clip stays: the movie gives a new one when it loads the control again.
  resetFields();
}

void ConversationControl::vResetValues() {
  resetFields();
  FlashControlBase::vResetValues();
}

void ConversationControl::vUpdate(float seconds) {
  CConversationController* controller = gConversationController;
  if (controller && controller->isConversationActive()) {
    // `m_nShown` 0 means the control is hidden. The first active frame only starts the intro, and
    // the text follows on a later frame.
    if (m_nShown == 0) {
      bInvokeMethod(m_clip, "vInitialize", nullptr, "");
      bInvokeMethod(m_clip, "vPlayIntro", nullptr, "");
      soundEventGlobal("Play_UpdateBar");
      m_nShown = 1;
      return;   // the display is built next frame
    }
    // A new node, or no node shown yet, rebuilds the display. That clears `m_bTextReady` until the
    // movie reports that the text intro is over.
    if (!m_poShownNode || m_poShownNode != controller->m_poCurrentNode) {
      vSetupConversation();
      return;
    }
    if (!m_bTextReady || !clicked()) return;
    // Display states 1 (someone else's line) and 2 (the player's line) have one way on, so a click
    // takes enabled child 0. State 3 takes the focused option, and does nothing until an option
    // has gained focus.
    if (m_nDisplayState == 1 || m_nDisplayState == 2) {
      controller->vSelectEnabledChildIndex(0);
      soundEventGlobal("Play_Accept");
    } else if (m_nDisplayState == 3 && m_nFocusedOption != -1) {
      controller->vSelectEnabledChildIndex(m_nFocusedOption);
      soundEventGlobal("Play_Accept");
    }
    return;
  }
  // The outro is played once when the conversation ends. The movie's
  // `conversation_control_outro_over` later sets `m_nShown` back to 0.
  if (m_nShown != 0 && !m_bOutroPlaying) {
    bInvokeMethod(m_clip, "vPlayOutro", nullptr, "");
    soundEventGlobal("Play_UpdateBar");
    m_bOutroPlaying = true;
    m_bTextReady = false;
  }
}

void ConversationControl::vSetupConversation() {
  // Only `vUpdate` calls this, and only while the controller exists and a conversation is active.
  CConversationController* controller = gConversationController;
  m_bTextReady = false;
  if (auto* talk = dynamic_cast<CConversationNodeTalk*>(controller->m_poCurrentNode)) {
    bInvokeMethod(m_clip, "vSetThoughtBubbleEnabled", nullptr, "%b", int(talk->m_bThoughtBubble));
    // A thought bubble puts the thinking headshot on the player's side (side 0). The other side
    // always takes its normal portrait.
    vUpdateSpeakerIcons(0, talk->m_bThoughtBubble ? "headshot_nelka_thinking" : nullptr);
    vUpdateSpeakerIcons(1, nullptr);
  }
  const int options = controller->nGetNumOptionText();
  // The node is remembered before the display is filled, so `vUpdate` does not rebuild it again on
  // the next frame.
  m_poShownNode = controller->m_poCurrentNode;
  const char* text = controller->szGetCurrentNodeText();
  if (!text) text = "";
  const bool playerSpeaks = controller->m_eCurrentSpeaker == eConversationSpeaker_Nelka;
  if (options > 0) {
    m_nDisplayState = 3;
    bInvokeMethod(m_clip, "vSetTitleText", nullptr, "%s", text);
    for (int i = 0; i < options; ++i) {
      const char* option = controller->szGetOptionText(i);
      if (!option) option = "";
      const int length = int(std::strlen(option));
      // Text over the limit is reported and then sent to the movie unchanged.
      if (length >= kOptionTextLimit)
        redText("GENERAL", "Conversation Button Text is over character limit: character limit=%i current size=%i text=%s",
                kOptionTextLimit, length, option);
      bInvokeMethod(m_clip, "vAddOptionText", nullptr, "%s", option);
    }
    bInvokeMethod(m_clip, playerSpeaks ? "vSetTextDisplayState_Player_Options" : "vSetTextDisplayState_NPC_Options",
                  nullptr, "");
  } else {
    m_nDisplayState = playerSpeaks ? 2 : 1;
    const int length = int(std::strlen(text));
    if (length >= kBodyTextLimit)
      redText("GENERAL", "Conversation Text is over character limit: character limit=%i current size=%i text=%s",
              kBodyTextLimit, length, text);
    bInvokeMethod(m_clip, "vSetBodyText", nullptr, "%s", text);
    bInvokeMethod(m_clip, playerSpeaks ? "vSetTextDisplayState_Player" : "vSetTextDisplayState_NPC", nullptr, "");
  }
  bInvokeMethod(m_clip, "vSetHelpText", nullptr, "%s", playerControlsAllowed() ? "$ui_helptext_8" : "");
}

void ConversationControl::vUpdateSpeakerIcons(int side, const char* imageOverride) {
  CConversationController* controller = gConversationController;
  // Side 0 always shows the player. Side 1 searches the other speakers for someone who is not the
  // player.
  int speaker = eConversationSpeaker_Nelka;
  if (side == 1) {
    speaker = controller->m_eCurrentSpeaker;
    // Example: current Nelka, previous None, third Nelka, fourth another speaker gives that fourth
    // speaker. If that is still Nelka or None, side 1 stays empty.
    if (speaker == eConversationSpeaker_Nelka) speaker = controller->m_ePreviousSpeaker;
    if (speaker == eConversationSpeaker_None) speaker = controller->m_eThirdSpeaker;
    if (speaker == eConversationSpeaker_Nelka) speaker = controller->m_eFourthSpeaker;
  }
  const bool empty = speaker == eConversationSpeaker_None || (side == 1 && speaker == eConversationSpeaker_Nelka);
  // An empty name is sent for an empty side, so the movie shows no portrait there.
  char name[kHeadshotIconBytes] = "";
  if (!empty) {
    if (imageOverride)
      std::snprintf(name, sizeof name, "%s", imageOverride);
    else
      vGetHeadshotIcon(name, sizeof name, speaker, false, false, false);
  }
  GFxValue result;
  bInvokeMethod(m_clip, "bSetPortraitFrame", &result, "%i%s", side, name);
  // The retry happens only when the movie answers with a false boolean. Any other answer keeps the
  // first frame.
  if (result.IsBool() && !result.GetBool()) {
    // The movie has no frame for that mood or costume: the plain portrait.
    if (!empty) vGetHeadshotIcon(name, sizeof name, speaker, true, false, true);
    bInvokeMethod(m_clip, "bSetPortraitFrame", nullptr, "%i%s", side, name);
  }
}

void ConversationControl::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                         unsigned argCount) {
  if (!command) return;
  const GFxValue none;
  // Missing arguments read as an undefined value instead of going past the end of `args`.
  const GFxValue& first = argCount > 0 ? args[0] : none;
  const GFxValue& second = argCount > 1 ? args[1] : none;
  if (std::strcmp(command, "conversation_control_outro_over") == 0) {
    if (m_nShown != 0) {
      m_nShown = 0;
      m_bOutroPlaying = false;
      m_poShownNode = nullptr;
      m_nFocusedOption = -1;
    }
  } else if (std::strcmp(command, "conversation_text_intro_over") == 0) {
    m_bTextReady = true;
  } else if (std::strcmp(command, "list_select_finished") == 0) {
    soundEventGlobal("Play_Accept");
    // A selection from the movie's list goes straight to the controller by index, independent of
    // `m_nFocusedOption`.
    if (gConversationController) gConversationController->vSelectEnabledChildIndex(int(second.GetNumber()));
  } else if (std::strcmp(command, "list_focus_gained") == 0) {
    soundEventGlobal("Play_Scroll");
    m_nFocusedOption = int(second.GetNumber());
  } else if (std::strcmp(command, "conversation_help_text_entry_added") == 0) {
    if ((first.IsObject() || first.IsDisplayObject()) && m_pContainer) {
      GFxValue entry = first;
      // The new help entry gets the container's button icons, so the button glyphs appear in its
      // text.
      entry.Invoke("setImageSubstitutions", nullptr, &m_pContainer->m_buttonIcons, 1);
    }
  }
}
