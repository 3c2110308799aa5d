// What the front-end screens share.
#include "ui/front_end_screen.h"

#include <cstring>

#include "core/fatal.h"
#include "core/string_utils.h"
#include "cast/game_state.h"
#include "cast/ombrel_globals.h"
#include "platform/controls.h"
#include "framework/sound_script.h"

void SFrontEndListItem::clear() {
  m_szText[0] = 0;
  m_bEnabled = false;
  m_nSpareIndex0 = m_nSpareIndex1 = -1;
  m_bSpareFlag0 = m_bSpareFlag1 = false;
}

void vAddFrontEndHelpIcons(FlashScreenBase& screen) {
  screen.vAddHelpText(3);
  screen.vAddHelpText(0);
  screen.vAddHelpText(2);
}

const GFxValue& frontEndArgument(const GFxValue* args, unsigned count, unsigned index) {
  // A shared, default-constructed value returned for absent arguments, so callers always get a
  // reference and never null.
  static const GFxValue none;
  return args && index < count ? args[index] : none;
}

int nFrontEndIndexArgument(const GFxValue* args, unsigned count, unsigned index) {
  const GFxValue& value = frontEndArgument(args, count, index);
  if (!value.IsNumber()) return -1;
  const double n = value.GetNumber();
  // Anything that is not a small whole index is no entry of ours.
  if (!(n >= -1.0 && n < 1.0e6)) return -1;
  return int(n);
}

bool bFrontEndIndexInRange(int index, int count, const char* screen, const char* what) {
  if (index >= 0 && index < count) return true;
  // For example, index 9 with count 9 logs "outside 0..8" and returns false.
  REDTEXT("GENERAL", "%s: the movie reported %s %d, outside 0..%d; ignored\n", screen, what, index, count - 1);
  return false;
}

bool bMenuBackPressed() { return gKey.debounce(kMenuBackKey) != 0; }
bool bMenuAcceptPressed() { return gKey.pressed(kMenuAcceptKey) != 0; }

void vPostMenuSound(const char* eventName) { soundEventGlobal(eventName); }

void vOpenFrontEndDialog(FlashScreenBase& screen, const char* body, const char* option0, const char* option1,
                         const char* option2) {
  FlashEvent event;
  event.m_eType = eFlashEvent_DialogBoxOpen;
  event.m_apData[0] = const_cast<char*>("");
  event.m_apData[1] = const_cast<char*>(body);
  const char* options[3] = {option0, option1, option2};
  // Stops at the first null option, so an option2 given without option1 is not added.
  for (int i = 0; i < 3 && options[i]; ++i) {
    event.m_apData[2 + i] = const_cast<char*>(options[i]);
    event.m_abFlags[3 + i] = 1;
    event.m_anReturnCode[i] = i;
  }
  event.m_apData[9] = &screen;
  // With no container nothing is sent and no dialog opens.
  if (screen.m_pContainer) screen.m_pContainer->vHandleEvent(event);
}

void vSendMenuExit(FlashScreenBase& screen, int resultCode) {
  FlashEvent event;
  event.m_eType = eFlashEvent_MenuExit;
  event.m_nParam1 = resultCode;
  if (screen.m_pContainer) screen.m_pContainer->vHandleEvent(event);
}

void vSendScreenBack(FlashScreenBase& screen) {
  FlashEvent event;
  event.m_eType = eFlashEvent_ScreenBack;
  if (screen.m_pParent) screen.m_pParent->vHandleEvent(event);
}

void vOpenChildScreen(FlashScreenBase& screen, FlashScreenBase* child) {
  // The current screen is unloaded even when child is null. Otherwise the link is made both ways
  // before the child loads.
  screen.vUnLoad();
  screen.m_pChild = child;
  if (!child) return;
  child->m_pParent = &screen;
  child->vLoad();
}

void vSetStoryModePlay() {
  if (!gGameState) return;
  gGameState->storyModeActive = true;
  gGameState->twoPlayerRhythmActive = false;
  gGameState->activeRhythmPlayer = 0;
}

int nFindOrderedLevelIn(const char* name) {
  if (!name || !*name) return -1;
  for (int i = 0; i < kOrderedLevelCount; ++i)
    if (stristr(name, gOrderedLevelFileNames[i])) return i;
  return -1;
}
