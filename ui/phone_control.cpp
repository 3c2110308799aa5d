// The HUD's phone.
#include "ui/phone_control.h"

#include <cstring>

#include "cast/conversation_controller.h"
#include "framework/game_base.h"
#include "ui/dialog_system.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "cast/tutorial_system.h"
#include "framework/sound_script.h"
#include "ui/flash_utils.h"

namespace {

// Each helper treats a missing global as "no": no conversation, no open dialog box, HUD not
// hidden.
bool conversationActive() { return gConversationController && gConversationController->isConversationActive(); }
bool dialogBoxOpen() { return gpDialogSystem && gpDialogSystem->openCount() > 0; }
bool hudHidden() { return gGameBase && gGameBase->hudHidden; }

}  // namespace

PhoneControl::PhoneControl() : m_nPhoneState(0), m_fShownTime(0.0f), m_bSelected(false) {
  vInitValues("PhoneControl.swf", true);
}

// If the control was released while the phone was in state 1, the ring is replayed with the flag
// true before the movie is initialized.
void PhoneControl::vControlLoaded(const GFxValue& clip) {
  FlashControlBase::vControlLoaded(clip);
  if (m_bReleased && m_nPhoneState == 1) bInvokeMethod(m_clip, "vPlayPhoneRing", nullptr, "%b", 1);
  bInvokeMethod(m_clip, "vInitialize", nullptr, "");
}

// State is cleared before the control is released, so a reset phone is hidden and unselected.
void PhoneControl::vResetValues() {
  m_nPhoneState = 0;
  m_fShownTime = 0.0f;
  m_bSelected = false;
  vReleaseControl();
  FlashControlBase::vResetValues();
}

// A ring only requests state 3; vUpdate decides when it actually rings. A pause hides the phone
// unless a dialog box is open. In that case, a phone in state 1, 2 or 3 drops to state 1.
void PhoneControl::vHandleEvent(const FlashEvent& event) {
  if (event.m_eType == eFlashEvent_PhoneRing) {
    m_nPhoneState = 3;
  } else if (event.m_eType == eFlashEvent_GameLoopPause) {
    if (!dialogBoxOpen())
      m_nPhoneState = 0;
    else if (m_nPhoneState != 0)
      m_nPhoneState = 1;
  }
  FlashControlBase::vHandleEvent(event);
}

void PhoneControl::vUpdate(float seconds) {
  // Keeps the clip's visibility in step with the HUD-hidden flag, and writes only when the two
  // differ.
  if (m_clip.IsDisplayObject()) {
    GFxValue::DisplayInfo info;
    m_clip.GetDisplayInfo(&info);
    const bool wanted = !hudHidden();
    if (info.GetVisible() != wanted) {
      GFxValue::DisplayInfo set;
      set.SetVisible(wanted);
      m_clip.SetDisplayInfo(set);
    }
  }
  // The shown phone hides after 0.5 s. That time counts only while the phone tutorial is not the
  // current one, so five 0.1 s frames outside the tutorial hide it.
  if (m_nPhoneState == 1 && gTutorialSystem.eGetCurrentState() != eTutorialState_LPhone) {
    m_fShownTime += seconds;
    if (m_fShownTime >= kShownSeconds) {
      bInvokeMethod(m_clip, "vHideLPhone", nullptr, "");
      m_nPhoneState = 0;
    }
  }
  if (m_nPhoneState == 3 && !conversationActive() && !hudHidden()) {
    m_bSelected = false;
    m_nPhoneState = 2;
    bInvokeMethod(m_clip, "vPlayPhoneRing", nullptr, "");
    // A ring starts the phone tutorial only when that tutorial is incomplete and no other tutorial
    // is current.
    if (gPersistentData && !gPersistentData->bGetTutorialComplete(eTutorialState_LPhone) &&
        gTutorialSystem.eGetCurrentState() == eTutorialState_None)
      gTutorialSystem.vSetCurrentState(eTutorialState_LPhone);
  } else if (conversationActive() && (m_nPhoneState == 1 || m_nPhoneState == 2)) {
    m_nPhoneState = 3;   // rings again once the conversation is over
    bInvokeMethod(m_clip, "vHideLPhone", nullptr, "");
  }
}

// phone_select_finished acts once per ring, because m_bSelected blocks repeats until the next ring
// clears it. It does nothing during a conversation or while a dialog box is open. Unknown commands
// are ignored.
void PhoneControl::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) {
  if (!command) return;
  if (std::strcmp(command, "phone_rumble") == 0) {
    rumbleController(0, kRumbleSeconds);
  } else if (std::strcmp(command, "phone_intro_over") == 0) {
    m_nPhoneState = 1;
    m_fShownTime = 0.0f;
  } else if (std::strcmp(command, "phone_select_finished") == 0) {
    if (!conversationActive() && !dialogBoxOpen() && !m_bSelected) {
      bInvokeMethod(m_clip, "vHideLPhone", nullptr, "");
      FlashEvent event;
      event.m_eType = eFlashEvent_PhoneSelected;
      if (m_pContainer) m_pContainer->vHandleEvent(event);
      m_bSelected = true;
    }
  } else if (std::strcmp(command, "phone_ring_started") == 0) {
    soundEventGlobal("Play_PhoneRing");
  }
}
