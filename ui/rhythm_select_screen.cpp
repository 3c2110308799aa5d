// The rhythm select screen.
#include "ui/rhythm_select_screen.h"

#include <cstdio>
#include <cstring>

#include "framework/game_base.h"
#include "cast/game_state.h"
#include "cast/level_globals.h"
#include "ui/game_globals.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "ui/flash_utils.h"

// Read when the list is built and when the header is set: true picks each character's hard level
// file, the header "$Rhythm_Header_14" and a progress index 8 higher.
bool gRhythmGameHardDifficultyEnabled = false;

namespace {

// One row per filled entry: the tag and short name sent to the movie's button, and the level file
// for each difficulty.
struct SRhythmCharacter {
  const char* nameTag;
  const char* shortName;
  const char* level;
  const char* hardLevel;
};
// Row i fills entry i and gives progress index i, or i + 8 on hard, so reordering rows moves
// purchases and medals between characters; for example "klem" is row 4, index 4 or 12.
const SRhythmCharacter kCharacters[RhythmSelectScreen::kFilledEntries] = {
    {"$Character_Name_13", "dovan", "Rhythm_Dovan.lvl", "Rhythm_HardDovan.lvl"},
    {"$Character_Name_03", "brack", "Rhythm_Brack.lvl", "Rhythm_HardBrack.lvl"},
    {"$Character_Name_04", "pim", "Rhythm_Pim.lvl", "Rhythm_HardPim.lvl"},
    {"$Character_Name_02", "zelka", "Rhythm_Zelka.lvl", "Rhythm_HardZelka.lvl"},
    {"$Character_Name_05", "klem", "Rhythm_Klem.lvl", "Rhythm_HardKlem.lvl"},
    {"$Character_Name_08", "mardrake", "Rhythm_Mardrake.lvl", "Rhythm_HardMardrake.lvl"},
    {"$Character_Name_07", "tebbel", "Rhythm_Tebbel.lvl", "Rhythm_HardTebbel.lvl"},
    {"$Character_Name_09", "velsa", "Rhythm_Velsa.lvl", "Rhythm_HardVelsa.lvl"},
};

}  // namespace

// A cleared entry is still sent to the movie as a button, but its rhythm index of -1 makes
// vHandleMenuSelection and buySelected ignore it.
void SRhythmEntry::clear() {
  m_szNameTag[0] = m_szShortName[0] = m_szLevelFile[0] = 0;
  m_bAvailable = m_bPurchased = false;
  m_nPrice = -1;
  m_nMedal = 0;
  m_nRhythmIndex = -1;
}

RhythmSelectScreen::RhythmSelectScreen(FlashScreenContainerBase* container)
    : FlashScreenBase(18, "RhythmSelectScreen.swf", container) {
  resetFields();
}

// A selection of -1 means nothing is chosen; each pending flag names the dialog whose answer
// vHandleEvent waits for, and vHandleMenuSelection sets one per choice.
void RhythmSelectScreen::resetFields() {
  m_nSelection = -1;
  for (SRhythmEntry& e : m_aEntries) e.clear();
  m_bNotEnoughTokensPending = m_bPurchasePending = m_bPlayModePending = false;
}

void RhythmSelectScreen::vResetValues() {
  resetFields();
  FlashScreenBase::vResetValues();
}

void RhythmSelectScreen::vRelease() {
  vResetValues();
  FlashScreenBase::vRelease();
}

void RhythmSelectScreen::vInitializeListItems() {
  const bool hard = gRhythmGameHardDifficultyEnabled;
  // Only the first kFilledEntries of the kEntries slots are filled; the rest keep their cleared
  // values.
  for (int i = 0; i < kFilledEntries; ++i) {
    SRhythmEntry& e = m_aEntries[i];
    const SRhythmCharacter& c = kCharacters[i];
    std::snprintf(e.m_szNameTag, sizeof e.m_szNameTag, "%s", c.nameTag);
    std::snprintf(e.m_szShortName, sizeof e.m_szShortName, "%s", c.shortName);
    std::snprintf(e.m_szLevelFile, sizeof e.m_szLevelFile, "%s", hard ? c.hardLevel : c.level);
    // Example: hard difficulty with i = 3 gives index 11 into the progress record's rhythm arrays.
    e.m_nRhythmIndex = i + (hard ? 8 : 0);
    e.m_nPrice = kPrice;
    // Without a progress record, availability, purchase and medal are left as they were.
    if (gPersistentData) {
      e.m_bAvailable = gPersistentData->m_bRhythmGameAvailable[e.m_nRhythmIndex] != 0;
      e.m_bPurchased = gPersistentData->m_bRhythmGamesPurchased[e.m_nRhythmIndex] != 0;
      e.m_nMedal = gPersistentData->m_nRhythmGameMedal[e.m_nRhythmIndex];
    }
  }
  // All kEntries entries are sent, the cleared ones too; the arguments follow the format: tag,
  // price, available, purchased, short name, medal.
  for (const SRhythmEntry& e : m_aEntries)
    bInvokeMethod(m_screenClip, "vAddButton", nullptr, "%s%i%b%b%s%i", e.m_szNameTag, e.m_nPrice, int(e.m_bAvailable),
                  int(e.m_bPurchased), e.m_szShortName, e.m_nMedal);
}

void RhythmSelectScreen::vInitialize() {
  bInvokeMethod(m_screenClip, "vSetHeaderText", nullptr, "%s",
                gRhythmGameHardDifficultyEnabled ? "$Rhythm_Header_14" : "$Rhythm_Header_13");
  vAddFrontEndHelpIcons(*this);
  vPostMenuSound("Play_QuickMapIn");
  // The movie's list is reset before the buttons are added, and the movie's own vInitialize runs
  // only after the buttons, the token count and the default selection are set.
  bInvokeMethod(m_screenClip, "vReset", nullptr, "");
  vInitializeListItems();
  bInvokeMethod(m_screenClip, "vSetNumberOfTokens", nullptr, "%i",
                gPersistentData ? int(gPersistentData->m_nShineTokenCount) : 0);
  m_screenClip.SetMember("m_nDefaultSelection", GFxValue(0));
  bInvokeMethod(m_screenClip, "vInitialize", nullptr, "");
  m_nSelection = -1;
  FlashScreenBase::vInitialize();
}

void RhythmSelectScreen::vHandleInput(float seconds) {
  FlashScreenBase::vHandleInput(seconds);
  // Back is ignored while a dialog answer is pending, so the open dialog keeps the input.
  if (m_eState != eState_Active || m_bNotEnoughTokensPending || m_bPurchasePending || m_bPlayModePending) return;
  if (!bMenuBackPressed()) return;
  m_nSelection = -1;
  vPostMenuSound("Play_Cancel");
  vPostMenuSound("Play_QuickMapOut");
  // The back outro: vFlashCallback unloads the screen and goes back when this outro finishes.
  vPlayOutro(eState_OutroBack);
}

void RhythmSelectScreen::vHandleMenuSelection() {
  // The range check here uses kEntries; the rhythm index check below then rejects the cleared
  // entries.
  if (!gPersistentData || m_nSelection < 0 || m_nSelection >= kEntries) return;
  const SRhythmEntry& e = m_aEntries[m_nSelection];
  const int r = e.m_nRhythmIndex;
  if (r < 0 || r >= kRhythmLevels) return;
  // A bought level asks how to play (answer 0 for one player, 1 for two, any other cancels); else
  // the price decides between the buy question (answer 0 buys) and the not-enough-tokens notice.
  if (gPersistentData->m_bRhythmGamesPurchased[r]) {
    vOpenFrontEndDialog(*this, "Rhythm_Header_03", "Rhythm_Header_04", "Rhythm_Header_05", "Rhythm_Header_06");
    m_bPlayModePending = true;
    bInvokeMethod(m_screenClip, "vDialogInputLock", nullptr, "%b", 1);
  } else if (gPersistentData->m_nShineTokenCount >= e.m_nPrice) {
    vOpenFrontEndDialog(*this, "Rhythm_Header_01", "Skin_Choice_01", "Skin_Choice_02");
    m_bPurchasePending = true;
  } else {
    vOpenFrontEndDialog(*this, "Skin_Header_01", "ui_dialogresponse_010");
    m_bNotEnoughTokensPending = true;
    bInvokeMethod(m_screenClip, "vDialogInputLock", nullptr, "%b", 1);
  }
}

void RhythmSelectScreen::buySelected() {
  // Checked again because the dialog answer arrives frames after the choice.
  if (m_nSelection < 0 || m_nSelection >= kEntries || !gPersistentData) return;
  SRhythmEntry& e = m_aEntries[m_nSelection];
  if (e.m_nRhythmIndex < 0 || e.m_nRhythmIndex >= kRhythmLevels) return;
  bInvokeMethod(m_screenClip, "vPurchaseGame", nullptr, "%i", m_nSelection);
  e.m_bPurchased = true;
  vPostMenuSound("Play_BuyLocker");
  gSessionData->m_nProgressWrite = 1;
  gPersistentData->m_bRhythmGamesPurchased[e.m_nRhythmIndex] = 1;
  gPersistentData->m_nShineTokenCount -= e.m_nPrice;
  gSessionData->m_nProgressWrite = 1;
  bInvokeMethod(m_screenClip, "vSetNumberOfTokens", nullptr, "%i", int(gPersistentData->m_nShineTokenCount));
  // The save manager's saveGame hands the save to its state machine; if the machine cannot take it
  // now, some states keep it pending.
  if (gSaveGameManager) gSaveGameManager->saveGame();
}

// The level file is set only when the forward outro finishes, in vFlashCallback.
void RhythmSelectScreen::startPlay(bool twoPlayers) {
  if (gGameState) {
    gGameState->storyModeActive = false;
    gGameState->twoPlayerRhythmActive = twoPlayers;
    gGameState->activeRhythmPlayer = 0;
  }
  vPlayOutro(eState_OutroForward);
  vPostMenuSound("Play_QuickMapOut");
}

void RhythmSelectScreen::vHandleEvent(const FlashEvent& event) {
  if (event.m_eType == eFlashEvent_DialogBoxResult) {
    const int code = event.m_nParam1;
    if (m_bNotEnoughTokensPending) {
      m_bNotEnoughTokensPending = false;
    } else if (m_bPurchasePending) {
      if (code == 0) buySelected();
      m_bPurchasePending = false;
    } else if (m_bPlayModePending) {
      // Answer 0 starts one player and 1 starts two; any other answer unlocks the list's input and
      // leaves the screen open.
      if (code == 0 || code == 1)
        startPlay(code == 1);
      else
        bInvokeMethod(m_screenClip, "vDialogInputLock", nullptr, "%b", 0);
      m_bPlayModePending = false;
      gCameFromRhythmSelectScreen = true;
    }
  }
  FlashScreenBase::vHandleEvent(event);
}

void RhythmSelectScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                        unsigned argCount) {
  if (!command) return;
  // Kept from before the base class runs, so a finished outro can be told apart by which outro led
  // to it.
  const int32_t before = m_eState;
  if (std::strcmp(command, "list_focus_gained") == 0) {
    vPostMenuSound("Play_Change");
  } else if (std::strcmp(command, "list_select_finished") == 0) {
    // The entry index is the callback's argument at position 1.
    const int entry = nFrontEndIndexArgument(args, argCount, 1);
    // Only the filled entries name a level; the cleared ones have no rhythm index.
    if (bFrontEndIndexInRange(entry, kFilledEntries, "RhythmSelectScreen", "entry")) {
      vPostMenuSound("Play_ChooseItem");
      m_nSelection = entry;
      vHandleMenuSelection();
    }
  }
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
  // Only a set_screen_state that leaves the screen at eState_OutroFinished goes on.
  if (std::strcmp(command, "set_screen_state") != 0 || m_eState != eState_OutroFinished) return;
  if (before == eState_OutroForward) {
    if (m_nSelection < 0 || m_nSelection >= kFilledEntries) return;
    const SRhythmEntry& e = m_aEntries[m_nSelection];
    // The level file was chosen when the list was built, so the difficulty at that time decides
    // the level loaded.
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", e.m_szLevelFile);
    if (gPersistentData) vSetRhythmLevel(*gPersistentData, e.m_szLevelFile);
    gSessionData->m_nProgressWrite = 1;
    vSendMenuExit(*this, 1);
  } else if (before == eState_OutroBack) {
    vUnLoad();
    vSendScreenBack(*this);
  }
}
