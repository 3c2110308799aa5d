// The main menu and the rhythm difficulty list.
#include "ui/main_menu_screen.h"

#include <cstdio>
#include <cstring>

#include "core/string_utils.h"
#include "framework/game_base.h"
#include "cast/level_globals.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "ui/episode_select_screen.h"
#include "ui/flash_utils.h"
#include "ui/lockers_screen.h"
#include "ui/options_screen.h"
#include "ui/rhythm_select_screen.h"

namespace {

// The continue list has five rows in EChoice order. The new-game list lacks the episodes row,
// which is why vFlashCallback shifts the rows after the first one.
const char* const kNewGameRows[4] = {"$Main_Choice_01", "$Rhythm_Header_00", "$Skin_Header_00",
                                     "$ui_mainmenuoptions_header"};
const char* const kContinueRows[5] = {"$Main_Choice_02", "$ui_mainmenu_list_5", "$Rhythm_Header_00",
                                      "$Skin_Header_00", "$ui_mainmenuoptions_header"};
// Row 0 turns hard rhythm difficulty off and row 1 turns it on, in
// DifficultySelectScreen::vHandleMenuSelection.
const char* const kDifficultyRows[2] = {"$Rhythm_Header_16", "$Rhythm_Header_17"};

// The row is cleared and then takes the text, truncated to its buffer. Every row built here is
// enabled.
void fillRow(SFrontEndListItem& row, const char* text) {
  row.clear();
  std::snprintf(row.m_szText, sizeof row.m_szText, "%s", text);
  row.m_bEnabled = true;
}

// The slot's highest level as text (the field need not be terminated).
void highestLevel(char (&out)[kLevelNameBytes + 1]) {
  // The buffer is one byte longer than the field and zeroed first, so after copying
  // kLevelNameBytes bytes the last byte is still a terminator. With no persistent data the result
  // is empty.
  std::memset(out, 0, sizeof out);
  if (gPersistentData) std::memcpy(out, gPersistentData->m_szHighestLevel, kLevelNameBytes);
}

}  // namespace

// ---- MainMenuScreen -----------------------------------------------------------------------------

MainMenuScreen::MainMenuScreen(FlashScreenContainerBase* container)
    : FlashScreenBase(2, "GenericListScreen.swf", container), m_bNewGame(false) {
  resetFields();
}

// Drops this screen's reference to the movie's list object.
MainMenuScreen::~MainMenuScreen() { m_list.SetUndefined(); }

// Clears the selection, the hard-rhythm flag and all kMaxRows rows.
void MainMenuScreen::resetFields() {
  m_bHardRhythmAvailable = false;
  m_nSelection = -1;
  for (SFrontEndListItem& row : m_aRows) row.clear();
}

void MainMenuScreen::vResetValues() {
  resetFields();   // the new-game flag stays
  FlashScreenBase::vResetValues();
}

void MainMenuScreen::vRelease() {
  vResetValues();
  FlashScreenBase::vRelease();
}

// The table and nRowCount both follow m_bNewGame: four rows for a new game and five for continue.
// So m_bNewGame must be set before this runs. Each row is sent to m_list in order with its enabled
// flag.
void MainMenuScreen::vInitializeListItems() {
  const char* const* texts = m_bNewGame ? kNewGameRows : kContinueRows;
  for (int r = 0; r < nRowCount(); ++r) {
    fillRow(m_aRows[r], texts[r]);
    bInvokeMethod(m_list, "vAdd", nullptr, "%s%b", m_aRows[r].m_szText, int(m_aRows[r].m_bEnabled));
  }
}

// The order matters here. m_bNewGame is decided before the list is built, because the row count
// depends on it. r_list is fetched into m_list before vInitializeListItems sends vAdd to it.
void MainMenuScreen::vInitialize() {
  bInvokeMethod(m_screenClip, "vSetHeaderText", nullptr, "%s", "$ui_mainmenu_header");
  vAddFrontEndHelpIcons(*this);
  vPostMenuSound("Play_QuickMapIn");
  char saved[kLevelNameBytes + 1];
  highestLevel(saved);
  // It is a new game when no highest level is stored, or when the stored one is the first ordered
  // level. Example: E1A1.lvl stored gives the four-row list.
  m_bNewGame = saved[0] == 0 || std::strcmp(saved, gOrderedLevelFileNames[0]) == 0;
  bInvokeMethod(m_screenClip, "vReset", nullptr, "");
  m_screenClip.GetMember("r_list", &m_list);
  vInitializeListItems();
  m_screenClip.SetMember("m_nDefaultSelection", GFxValue(0));
  bInvokeMethod(m_screenClip, "vInitialize", nullptr, "");
  m_nSelection = -1;
  bInvokeMethod(m_screenClip, "vShowNelkaOverlay", nullptr, "");
  FlashScreenBase::vInitialize();
}

// An active screen that sees back clears the selection, hides the overlay and starts the back
// outro. The base input step runs afterwards in every case.
void MainMenuScreen::vHandleInput(float seconds) {
  if (m_eState == eState_Active && bMenuBackPressed()) {
    m_nSelection = -1;
    bInvokeMethod(m_screenClip, "vHideNelkaOverlay", nullptr, "");
    vPlayOutro(eState_OutroBack);
    vPostMenuSound("Play_QuickMapOut");
  }
  FlashScreenBase::vHandleInput(seconds);
}

void MainMenuScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                    unsigned argCount) {
  if (!command) return;
  const int32_t before = m_eState;
  if (std::strcmp(command, "list_focus_gained") == 0) {
    vPostMenuSound("Play_Change");
  } else if (std::strcmp(command, "list_select_finished") == 0) {
    const int row = nFrontEndIndexArgument(args, argCount, 1);
    if (bFrontEndIndexInRange(row, nRowCount(), "MainMenuScreen", "row")) {
      vPostMenuSound("Play_ChooseItem");
      vPostMenuSound("Play_QuickMapOut");
      // New-game rows skip eChoice_Episodes. Row 0 is Start, row 1 is Rhythm (2), row 2 is Lockers
      // (3) and row 3 is Options (4). Continue rows map one to one.
      m_nSelection = row + (m_bNewGame && row > 0 ? 1 : 0);
      m_bHardRhythmAvailable = false;
      // Hard rhythm counts as available when any rhythm level from index 8 up is available. Then
      // the overlay stays shown and the difficulty list opens instead of the rhythm list.
      if (m_nSelection == eChoice_Rhythm && gPersistentData)
        for (int i = 8; i < kRhythmLevels; ++i)
          if (gPersistentData->m_bRhythmGameAvailable[i]) m_bHardRhythmAvailable = true;
      if (!m_bHardRhythmAvailable) bInvokeMethod(m_screenClip, "vHideNelkaOverlay", nullptr, "");
      vPlayOutro(eState_OutroForward);
    }
  }
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
  // Once the base reports the outro finished after set_screen_state, the state from before decides
  // the result. The forward outro acts on the choice, and the back outro plays cancel and returns.
  if (std::strcmp(command, "set_screen_state") != 0 || m_eState != eState_OutroFinished) return;
  if (before == eState_OutroForward) {
    vHandleMenuSelection();
  } else if (before == eState_OutroBack) {
    vPostMenuSound("Play_Cancel");
    vSendScreenBack(*this);
  }
}

// Start loads the stored highest level in story mode and leaves the menus with code 1. The other
// choices open a child screen on the same container.
void MainMenuScreen::vHandleMenuSelection() {
  switch (m_nSelection) {
    case eChoice_Start: {
      vUnLoad();
      char saved[kLevelNameBytes + 1];
      highestLevel(saved);
      // The match on rhythm is case-insensitive and may fall anywhere in the name.
      if (stristr(saved, "rhythm")) {
        // The story goes on after the rhythm level with the ordered entry
        // that follows it; a level the list does not hold chains nowhere.
        gNextLevelToLoad[0] = 0;
        // Example: stored Rhythm_Velsa.lvl is entry 4, so the next level becomes entry 5,
        // E1A4.lvl.
        const int at = nGetLevelIndex(saved);
        if (at >= 0 && at + 1 < kOrderedLevelCount)
          std::snprintf(gNextLevelToLoad, sizeof gNextLevelToLoad, "%s", gOrderedLevelFileNames[at + 1]);
      }
      // The level loaded is the stored highest level itself, whether or not a next level was set.
      std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", saved);
      vSetStoryModePlay();
      vSendMenuExit(*this, 1);
      break;
    }
    case eChoice_Episodes: vOpenChildScreen(*this, new EpisodeSelectScreen(m_pContainer)); break;
    case eChoice_Rhythm:
      // The flag was computed when this row was chosen in vFlashCallback.
      if (m_bHardRhythmAvailable)
        vOpenChildScreen(*this, new DifficultySelectScreen(m_pContainer));
      else
        vOpenChildScreen(*this, new RhythmSelectScreen(m_pContainer));
      break;
    case eChoice_Lockers: vOpenChildScreen(*this, new LockersScreen(m_pContainer)); break;
    case eChoice_Options: vOpenChildScreen(*this, new OptionsScreen(m_pContainer)); break;
    default: break;
  }
}

// ---- DifficultySelectScreen -------------------------------------------------------------------

DifficultySelectScreen::DifficultySelectScreen(FlashScreenContainerBase* container)
    : FlashScreenBase(21, "GenericListScreen.swf", container) {
  // Clears the selection and rows before the movie loads.
  resetFields();
}

// Drops this screen's reference to the movie's list object.
DifficultySelectScreen::~DifficultySelectScreen() { m_list.SetUndefined(); }

void DifficultySelectScreen::resetFields() {
  m_nSelection = -1;
  for (SFrontEndListItem& row : m_aRows) row.clear();
}

void DifficultySelectScreen::vResetValues() {
  resetFields();
  FlashScreenBase::vResetValues();
}

void DifficultySelectScreen::vRelease() {
  vResetValues();
  FlashScreenBase::vRelease();
}

// The two fixed rows go to the movie list in order, all enabled.
void DifficultySelectScreen::vInitializeListItems() {
  for (int r = 0; r < kRows; ++r) {
    fillRow(m_aRows[r], kDifficultyRows[r]);
    bInvokeMethod(m_list, "vAdd", nullptr, "%s%b", m_aRows[r].m_szText, int(m_aRows[r].m_bEnabled));
  }
}

// As on the main menu, r_list must be fetched before the rows are added to it, and the default
// selection is set before the movie's vInitialize.
void DifficultySelectScreen::vInitialize() {
  vPostMenuSound("Play_QuickMapIn");
  bInvokeMethod(m_screenClip, "vSetHeaderText", nullptr, "%s", "$Rhythm_Header_15");
  vAddFrontEndHelpIcons(*this);
  bInvokeMethod(m_screenClip, "vReset", nullptr, "");
  m_screenClip.GetMember("r_list", &m_list);
  vInitializeListItems();
  m_screenClip.SetMember("m_nDefaultSelection", GFxValue(0));
  bInvokeMethod(m_screenClip, "vInitialize", nullptr, "");
  m_nSelection = -1;
  bInvokeMethod(m_screenClip, "vShowNelkaOverlay", nullptr, "");
  vPostMenuSound("Play_QuickMapIn");
  FlashScreenBase::vInitialize();
}

// Back starts the back outro only. The cancel sound and the return happen in vFlashCallback when
// that outro ends.
void DifficultySelectScreen::vHandleInput(float seconds) {
  if (m_eState == eState_Active && bMenuBackPressed()) {
    m_nSelection = -1;
    vPlayOutro(eState_OutroBack);
  }
  FlashScreenBase::vHandleInput(seconds);
}

void DifficultySelectScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                            unsigned argCount) {
  if (!command) return;
  const int32_t before = m_eState;
  if (std::strcmp(command, "list_focus_gained") == 0) {
    vPostMenuSound("Play_Change");
  } else if (std::strcmp(command, "list_select_finished") == 0) {
    const int row = nFrontEndIndexArgument(args, argCount, 1);
    if (bFrontEndIndexInRange(row, kRows, "DifficultySelectScreen", "row")) {
      vPostMenuSound("Play_ChooseItem");
      vPostMenuSound("Play_QuickMapOut");
      // The row is used as is, because vHandleMenuSelection compares it with 0 and 1.
      m_nSelection = row;
      bInvokeMethod(m_screenClip, "vHideNelkaOverlay", nullptr, "");
      vPlayOutro(eState_OutroForward);
    }
  }
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
  if (std::strcmp(command, "set_screen_state") != 0 || m_eState != eState_OutroFinished) return;
  if (before == eState_OutroForward) {
    vHandleMenuSelection();
  } else if (before == eState_OutroBack) {
    vPostMenuSound("Play_Cancel");
    vSendScreenBack(*this);
  }
}

// Only rows 0 and 1 change the global, and any other value leaves it unchanged. The rhythm list
// opens in every case.
void DifficultySelectScreen::vHandleMenuSelection() {
  if (m_nSelection == 0) gRhythmGameHardDifficultyEnabled = false;
  if (m_nSelection == 1) gRhythmGameHardDifficultyEnabled = true;
  vOpenChildScreen(*this, new RhythmSelectScreen(m_pContainer));
}
