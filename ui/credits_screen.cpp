// The credits screen.
#include "ui/credits_screen.h"

#include <cstring>

#include "core/tweak_table.h"
#include "cast/game_state.h"
#include "ui/cursor.h"
#include "platform/home_menu.h"

// Three tweak values that vInitTweaks registers as persistent floats in the "Credits" group, with
// these as their starting values.
float sGVar_fSpeed = 1.0f;
float sGVar_fTextScale_Header = 1.0f;
float sGVar_fTextScale_Name = 0.8f;

void CCreditsRenderer::vInitTweaks() {
  gGVars.insertPersistentFloat("Credits", "Speed", &sGVar_fSpeed, 0.0f, 20.0f, 0.2f, eUnitNone);
  gGVars.insertPersistentFloat("Credits", "TextScale_Header", &sGVar_fTextScale_Header, 0.1f, 10.0f, 0.1f, eUnitNone);
  gGVars.insertPersistentFloat("Credits", "TextScale_Name", &sGVar_fTextScale_Name, 0.1f, 10.0f, 0.1f, eUnitNone);
}

CreditsScreen::CreditsScreen(FlashScreenContainerBase* container)
    : FlashScreenBase(4, "CreditsScreen.swf", container) {}

void CreditsScreen::vInitialize() {
  // The help text, the HOME menu block and the hidden cursor are all set before the video starts
  // and before the base class initialises.
  vAddHelpText(2);
  wiiProhibitHomeMenu();
  gCursor.m_bHidden = true;
  if (gGameState) {
    // The same delay is set before every video this screen starts, both here and when Back is
    // taken.
    gGameState->setVideoExitInputDelay(-1.0f);
    gGameState->vPlayVideo("video\\RealCredits.bik", false);
  }
  FlashScreenBase::vInitialize();
}

void CreditsScreen::vHandleInput(float seconds) {
  // Built alone (no parent) there is nothing to go back to: Back is ignored
  // and the video's end leaves.
  if (m_eState == eState_Active && m_pParent && bMenuBackPressed()) {
    // The credits video is stopped and the menu background started before the outro plays, so the
    // parent screen comes back over its own video.
    if (gGameState) {
      gGameState->vStopVideo();
      gGameState->setVideoExitInputDelay(-1.0f);
      gGameState->vPlayVideo("video\\MenuBackground.bik", true);
    }
    // The outro only begins here; the next "set_screen_state" callback from the movie finishes
    // leaving.
    vPlayOutro(eState_OutroBack);
    vPostMenuSound("Play_QuickMapOut");
    wiiEnableHomeMenu();
  }
  FlashScreenBase::vHandleInput(seconds);
}

void CreditsScreen::vHandleEvent(const FlashEvent& event) {
  // The video's end sends a menu exit to the container whether or not there is a parent, and then
  // still passes the event on to the base class.
  if (event.m_eType == eFlashEvent_VideoFinished) {
    FlashEvent exit;
    exit.m_eType = eFlashEvent_MenuExit;
    exit.m_nParam1 = 17;
    exit.m_abFlags[0] = 1;
    exit.m_nParam2 = 11;
    if (m_pContainer) m_pContainer->vHandleEvent(exit);
    wiiEnableHomeMenu();
  }
  FlashScreenBase::vHandleEvent(event);
}

void CreditsScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args, unsigned argCount) {
  if (!command) return;
  // Any state the movie reports ends the back outro.
  if (std::strcmp(command, "set_screen_state") == 0 && m_eState == eState_OutroBack) {
    // Unload comes first and the cursor is shown again; the return right after vSendScreenBack
    // keeps the base callback from running on the destroyed screen.
    vUnLoad();
    gCursor.m_bHidden = false;
    vSendScreenBack(*this);   // destroys this screen
    return;
  }
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
}
