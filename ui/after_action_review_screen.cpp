// The after-action review screen.
#include "ui/after_action_review_screen.h"

#include <cstdio>
#include <cstring>

#include "cast/debug_rhythm_game_ui.h"
#include "cast/songmoveblockactor.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "framework/script_event.h"
#include "framework/script_vm.h"
#include "cast/game_state.h"
#include "cast/level_globals.h"
#include "cast/game_tweaks.h"
#include "cast/ombrel_globals.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "ui/flash_utils.h"
#include "cast/ui_localization.h"

namespace {

// Normal names first: none of them is inside its hard name.
const char* const kRhythmLevelNames[AfterActionReviewScreen::kRhythmLevelCount] = {
    "rhythm_dovan",     "rhythm_brack",     "rhythm_pim",          "rhythm_zelka",
    "rhythm_klem",      "rhythm_mardrake",  "rhythm_tebbel",       "rhythm_velsa",
    "rhythm_harddovan", "rhythm_hardbrack", "rhythm_hardpim",      "rhythm_hardzelka",
    "rhythm_hardklem",  "rhythm_hardmardrake", "rhythm_hardtebbel", "rhythm_hardvelsa"};

// An empty name stands in when no game is running, so callers can pass the result straight to
// `stristr` and `nGetRhythmIndex`.
const char* currentLevelName() { return gGameBase ? gGameBase->levelName : ""; }
bool storyMode() { return gGameState && gGameState->storyModeActive; }
bool twoPlayers() { return gGameState && gGameState->twoPlayerRhythmActive; }

// Every change to the persistent data (medal, highest level, token count) raises this flag so the
// save code knows there is something to write.
void setProgressWrite() {
  if (gSessionData) gSessionData->m_nProgressWrite = 1;
}

String localized(const char* tag) { return UILocalization::getInstance()->szGetLocalizedString(tag); }

// Runs a script function of the level to its end, when the scripts export it.
void callScriptFunction(const char* declaration) {
  // With no script machine there is nothing to call, and the caller carries on as if the function
  // had run.
  if (!VelmorVirtualMachine::isInitialized()) return;
  CEventCommand command(declaration, 0);
  command.setData(declaration);
  String error;
  // Setup fails when the level's scripts do not export a function of that declaration; the call is
  // then skipped without a report.
  if (!command.setup(error)) return;
  command.call(nullptr, 0, nullptr);
}

}  // namespace

AfterActionReviewScreen::AfterActionReviewScreen(FlashScreenContainerBase* container)
    : FlashScreenBase(7, "AfterActionReview.swf", container) {}

AfterActionReviewScreen::~AfterActionReviewScreen() { m_list.SetUndefined(); }

void AfterActionReviewScreen::vUnLoad() {
  m_list.SetUndefined();
  FlashScreenBase::vUnLoad();
}

// Returns the first entry the name contains. Example: "levels\\Rhythm_HardPim.lvl" contains no
// normal name, because each normal name continues with a letter after "rhythm_" where the hard
// names continue with "hard". It does contain "rhythm_hardpim", so the result is 10.
int AfterActionReviewScreen::nGetRhythmIndex(const char* levelName) {
  if (!levelName) return -1;
  for (int i = 0; i < kRhythmLevelCount; ++i)
    if (stristr(levelName, kRhythmLevelNames[i])) return i;
  return -1;
}

// Each medal has a value (bronze 1, silver 3, gold 5), and the award is the new value less the old
// one. Example: bronze to gold pays 5 − 1 = 4. Any step that is not an improvement pays 0.
int AfterActionReviewScreen::nCalculateTokensToAward(int previous, int next) {
  switch (previous) {
    case eRhythmMedal_None:
      return next == eRhythmMedal_Bronze ? 1 : next == eRhythmMedal_Silver ? 3 : next == eRhythmMedal_Gold ? 5 : 0;
    case eRhythmMedal_Bronze: return next == eRhythmMedal_Silver ? 2 : next == eRhythmMedal_Gold ? 4 : 0;
    case eRhythmMedal_Silver: return next == eRhythmMedal_Gold ? 2 : 0;
    default: return 0;
  }
}

void AfterActionReviewScreen::vInitListItems() {
  // Row 0 (continue in the story, or play again) and row 1 (quit) must keep this order, because
  // `actOnRow` acts on the selected index.
  bInvokeMethod(m_list, "vAdd", nullptr, "%s%b", storyMode() ? "$ui_dialogresponse_010" : "$ui_pausemenu_selection_03",
                1);
  bInvokeMethod(m_list, "vAdd", nullptr, "%s%b", "$ui_pause_list_3", 1);
}

void AfterActionReviewScreen::vInitialize() {
  bInvokeMethod(m_screenClip, "vReset", nullptr, "");
  bInvokeMethod(m_screenClip, "vSetHeaderText", nullptr, "%s", "$Rhythm_Header_12");
  vPostMenuSound("Play_QuickMapIn");
  vPostMenuSound("Play_IntroStingers");
  // The list member must be fetched before the rows are added to it, and it is cleared again on
  // unload and destruction.
  m_screenClip.GetMember("list", &m_list);
  vInitListItems();
  if (gGameState) {
    gGameState->setVideoExitInputDelay(-1.0f);
    gGameState->vPlayVideo("video\\MenuBackground.bik", true);
  }
  // Cleared before the result is shown, so each review pays its award once. Either
  // `medal_intro_done` or `actOnRow` may do the paying.
  m_bTokensAwarded = false;
  if (twoPlayers())
    showTwoPlayerResult();
  else
    showOnePlayerResult();
  m_screenClip.SetMember("m_nDefaultSelection", GFxValue(0));
  bInvokeMethod(m_screenClip, "vInitialize", nullptr, "");
  // The story step runs after the medal is stored and before the save, so one save writes both the
  // medal and the new highest level.
  stepStoryProgress();
  if (gSaveGameManager) gSaveGameManager->saveGame();
  FlashScreenBase::vInitialize();
}

void AfterActionReviewScreen::showTwoPlayerResult() {
  int winner;
  char text[512];
  // A tie and a NaN score both fail the two comparisons, so either one falls through to the tied
  // text.
  if (fPlayerOneTotalScore > fTotalScore || fPlayerOneTotalScore < fTotalScore) {
    winner = fPlayerOneTotalScore > fTotalScore ? 1 : 2;
    const String name = localized(winner == 1 ? "ui_multiplayer_1" : "ui_multiplayer_2");
    const String complete = localized("ui_aar_multiplayer_complete");
    std::snprintf(text, sizeof text, "%s %s", static_cast<const char*>(name), static_cast<const char*>(complete));
  } else {
    winner = 3;
    const String tied = localized("ui_aar_multiplayer_completeTied");
    std::snprintf(text, sizeof text, "%s", static_cast<const char*>(tied));
  }
  // The leading 1 marks a two-player result. The number is then the winner (1 or 2), or 3 for a
  // tie.
  bInvokeMethod(m_screenClip, "vSetMedalInfo", nullptr, "%b%i%s", 1, winner, text);
}

void AfterActionReviewScreen::showOnePlayerResult() {
  m_nRhythmIndex = nGetRhythmIndex(currentLevelName());
  // A level outside the sixteen (the plays) has no medal entry: its medal is
  // shown but nothing is read, stored or awarded.
  const bool hasEntry = m_nRhythmIndex >= 0 && m_nRhythmIndex < kRhythmLevels && gPersistentData;
  m_ePrevMedal = hasEntry ? gPersistentData->m_nRhythmGameMedal[m_nRhythmIndex] : eRhythmMedal_None;
  const float score = fGetRhythmScoreLevel();
  const char* rating;
  // The thresholds are tried from gold down, so a score over several of them gets the best medal
  // it reaches.
  if (score >= sGVar_fRhythmMedalThresholdGold) {
    m_eNewMedal = eRhythmMedal_Gold;
    rating = "$ui_aar_singleplayer_rating04";
  } else if (score >= sGVar_fRhythmMedalThresholdSilver) {
    m_eNewMedal = eRhythmMedal_Silver;
    rating = "$ui_aar_singleplayer_rating03";
  } else if (score >= sGVar_fRhythmMedalThresholdBronze) {
    m_eNewMedal = eRhythmMedal_Bronze;
    rating = "$ui_aar_singleplayer_rating02";
  } else {
    m_eNewMedal = eRhythmMedal_None;
    rating = "$ui_aar_singleplayer_rating01";
  }
  // The save keeps only a better medal; the pause screen's story also needs
  // to know a failure, for as long as the run lasts.
  if (hasEntry) vRecordRhythmResult(m_nRhythmIndex, m_eNewMedal >= eRhythmMedal_Bronze);
  // The medal is replaced only when it is strictly better. A repeat or a worse medal pays 0
  // tokens, which also overwrites the award of an earlier run.
  if (hasEntry && m_eNewMedal > m_ePrevMedal) {
    setProgressWrite();
    gPersistentData->m_nRhythmGameMedal[m_nRhythmIndex] = m_eNewMedal;
    m_nTokensToAward = nCalculateTokensToAward(m_ePrevMedal, m_eNewMedal);
  } else {
    m_nTokensToAward = 0;
  }
  bInvokeMethod(m_screenClip, "vSetMedalInfo", nullptr, "%b%i%s", 0, int(m_eNewMedal), rating);
}

void AfterActionReviewScreen::stepStoryProgress() {
  const char* level = currentLevelName();
  // The review moves the story on only after a rhythm level played in story mode, with a level
  // name and a save to update.
  if (!storyMode() || !stristr(level, "rhythm") || !gPersistentData || !*level) return;
  const char* next = nullptr;
  // The loop stops one short of the end, so the last ordered level is never matched and there is
  // no index past the table.
  for (int i = 0; i + 1 < kOrderedLevelCount; ++i)
    if (stristr(gOrderedLevelFileNames[i], level)) {
      next = gOrderedLevelFileNames[i + 1];
      break;
    }
  // A level in no entry (or in the last) has nothing to move to.
  if (!next) return;
  // The stored name may fill all `kLevelNameBytes` bytes without a terminator, so it is copied
  // into a buffer one byte longer and zero-filled.
  char saved[kLevelNameBytes + 1] = {};
  std::memcpy(saved, gPersistentData->m_szHighestLevel, kLevelNameBytes);
  const int savedPosition = nGetLevelIndex(saved);
  const int nextPosition = nGetLevelIndex(next);
  // The highest level never moves back. Example: with the saved level at position 4 and the next
  // at 3, nothing changes. An unrecognised saved name (−1) is always replaced.
  if (savedPosition != -1 && nextPosition <= savedPosition) return;
  // The field is zeroed first so no tail of a longer old name remains. The `snprintf` also stops
  // one byte short so the name stays terminated.
  std::memset(gPersistentData->m_szHighestLevel, 0, kLevelNameBytes);
  std::snprintf(gPersistentData->m_szHighestLevel, kLevelNameBytes, "%s", next);
  setProgressWrite();
}

void AfterActionReviewScreen::awardTokens() {
  // Two-player games pay nothing. The flag makes a second call (the coin animation and then the
  // row choice) a no-op.
  if (m_bTokensAwarded || twoPlayers()) return;
  m_bTokensAwarded = true;
  if (gPersistentData) gPersistentData->m_nShineTokenCount += m_nTokensToAward;
  setProgressWrite();
}

void AfterActionReviewScreen::actOnRow() {
  // The award the coin animation would have made, when the movie never said
  // it had shown the medal.
  awardTokens();
  // Row 1 quits to the front end through the container. `gCameFromRhythmSelectScreen` picks which
  // screen the exit asks for.
  if (m_nSelection == 1) {
    vUnLoad();
    FlashEvent event;
    event.m_eType = eFlashEvent_MenuExit;
    event.m_nParam1 = 17;
    event.m_abFlags[0] = 1;
    event.m_nParam2 = gCameFromRhythmSelectScreen ? 18 : 2;
    if (m_pContainer) m_pContainer->vHandleEvent(event);
  } else if (m_nSelection == 0 && storyMode()) {
    callScriptFunction("void nextLevel()");
    if (gGameState) gGameState->vStopVideo();
    vSendMenuExit(*this, 6);
  } else if (m_nSelection == 0) {
    vUnLoad();
    // Outside the story, row 0 replays. In a two-player game the active player goes back to 0
    // before the level script's `reset` runs.
    if (gGameState && gGameState->twoPlayerRhythmActive) gGameState->activeRhythmPlayer = 0;
    vSendMenuExit(*this, 6);
    callScriptFunction("void reset()");
    if (gGameState) gGameState->vStopVideo();
  }
}

void AfterActionReviewScreen::vFlashCallback(GFxMovieView* view, const char* command, const GFxValue* args,
                                             unsigned argCount) {
  if (!command) return;
  // The state is taken before the base class handles the command, so the move from outro-forward
  // to outro-finished can be seen after it.
  const int32_t before = m_eState;
  if (std::strcmp(command, "medal_intro_done") == 0) {
    if (!twoPlayers()) {
      bInvokeMethod(m_screenClip, "vPrepUpdate", nullptr, "");
      // The starting count is read before `awardTokens` adds to it, so the movie counts up from
      // the old total.
      bInvokeMethod(m_screenClip, "vSetStartingCoinCount", nullptr, "%i", int(nPrevTokenCount));
      awardTokens();
      const int award = m_nTokensToAward;
      // Example: an award of 4 (bronze to gold) shows the medium frame, 2 shows the small one and
      // 0 stays idle.
      const char* frame = award >= 5 ? "update_large" : award >= 3 ? "update_medium" : award >= 1 ? "update_small"
                                                                                                 : "idle";
      bInvokeMethod(m_screenClip, "vSetCoinFrame", nullptr, "%s", frame);
      // The frame's size stands for 1, 3 or 5 coins; a bettered medal pays 2
      // or 4, so the movie counts the award itself.
      bInvokeMethod(m_screenClip, "vSetCoinsAwarded", nullptr, "%i", award);
      bInvokeMethod(m_screenClip, "vPlayIntro", nullptr, "");
    }
  } else if (std::strcmp(command, "coin_earned") == 0) {
    vPostMenuSound("Play_ShineTokenTier1_AA");
  } else if (std::strcmp(command, "list_focus_gained") == 0) {
    vPostMenuSound("Play_Change");
  } else if (std::strcmp(command, "list_select_finished") == 0) {
    m_nSelection = nFrontEndIndexArgument(args, argCount, 1);
    // Only rows 0 and 1 start the outro. Any other index leaves the screen as it is.
    if (m_nSelection == 0 || m_nSelection == 1) {
      vPostMenuSound("Play_ChooseItem");
      vPlayOutro(eState_OutroForward);
    }
  }
  FlashScreenBase::vFlashCallback(view, command, args, argCount);
  // The row is acted on only once the forward outro has finished, so the screen leaves after its
  // animation.
  if (std::strcmp(command, "set_screen_state") == 0 && before == eState_OutroForward &&
      m_eState == eState_OutroFinished)
    actOnRow();
}
