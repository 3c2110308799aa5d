// The road's menus: the retail disc played twice on one flash memory whose
// slot 0 stands at the third level with one rhythm level open. The first run
// clicks that level's row on the rhythm list, moves the three volumes on the
// options screen and leaves it, comes back, and plays the credits; the
// second, a restart, finds the volumes where they were left, continues into
// the third level and chooses a friend on the pause screen.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cast/save_data.h"
#include "host/nand/nand.h"
#include "platform/save_storage.h"
#include "road.h"

namespace {

// A pad script whose times count from the last anchor: `at` takes the time
// after the line before, so each step reads as a pause and an act.
class Script {
public:
  Script() { m_text = "0 connect=remote\n0 pointer=off\n"; }
  Script& wait(const std::string& anchor) {
    m_text += "@" + anchor + "\n";
    m_time = 0.0;
    return *this;
  }
  Script& at(double after, const std::string& fields) {
    m_time += after;
    char time[32];
    std::snprintf(time, sizeof time, "%.2f ", m_time);
    m_text += time + fields + "\n";
    return *this;
  }
  // A button pressed for a tenth of a second, `count` times.
  Script& press(const std::string& button, int count = 1) {
    for (int i = 0; i < count; ++i) at(0.2, "buttons=" + button).at(0.1, "buttons=none");
    return *this;
  }
  const std::string& text() const { return m_text; }

private:
  std::string m_text;
  double m_time = 0.0;
};

const std::string kScreen = "_root.screens.screen1.";

// The title and slot 0 chosen: its main menu (continue, episodes, rhythm,
// lockers, options) with the first row focused.
Script& toMainMenu(Script& s) {
  return s.wait("vPushScreen(\"SplashScreen.swf\")")
      .wait("set_screen_state(1)")
      .press("A")
      .wait("vPushScreen(\"SaveGameScreen.swf\")")
      .wait("list_focus_gained(clip(" + kScreen + "list), 0)")
      .press("A")
      .wait("vPushScreen(\"GenericListScreen.swf\")")
      .wait("list_focus_gained(clip(" + kScreen + "r_list), 0)");
}

// From the main menu's first row to the options screen, active.
Script& toOptions(Script& s) {
  return s.press("DOWN", 4)
      .wait("list_focus_gained(clip(" + kScreen + "r_list), 4)")
      .press("A")
      .wait("vPushScreen(\"OptionScreen.swf\")")
      .wait("set_screen_state(1)");
}

std::string firstRunScript() {
  Script s;
  toMainMenu(s)
      // The rhythm list; Mardrake's row (the sixth) clicked with the pointer.
      .press("DOWN", 2)
      .wait("list_focus_gained(clip(" + kScreen + "r_list), 2)")
      .press("A")
      .wait("vPushScreen(\"RhythmSelectScreen.swf\")")
      .wait("set_screen_state(1)")
      .at(0.2, "pointer=-0.297,0.321")
      .wait("list_focus_gained(clip(" + kScreen + "list), 5)")
      .at(0.3, "capture=menus_rhythm_list")
      .press("A")
      .wait("list_select_finished(clip(" + kScreen + "list), 5)")
      .wait("list_focus_gained()")
      .at(0.5, "capture=menus_buy_question")
      // "No", by the keys; then a second for a second question to show.
      .at(0.1, "pointer=off")
      .press("DOWN")
      .press("A")
      .wait("outro_finished()")
      .at(1.0, "capture=menus_after_no")
      .press("B")
      .wait("vPushScreen(\"GenericListScreen.swf\")")
      .wait("list_focus_gained(clip(" + kScreen + "r_list), 0)");
  toOptions(s)
      .at(0.3, "capture=menus_options_first")
      // Music 7, effects 5, voices 0; Back.
      .press("DOWN")
      .wait("arrow_focus_gained(1)")
      .press("LEFT", 3)
      .press("DOWN")
      .wait("arrow_focus_gained(2)")
      .press("LEFT", 5)
      .press("DOWN")
      .wait("arrow_focus_gained(3)")
      .press("LEFT", 10)
      .wait("vSetVoiceOverVolume(0)")
      .at(0.3, "capture=menus_options_moved")
      .press("B")
      .wait("vPushScreen(\"GenericListScreen.swf\")")
      .wait("list_focus_gained(clip(" + kScreen + "r_list), 0)");
  toOptions(s)
      .at(0.3, "capture=menus_options_again")
      // The credits row, the video, Back to the options.
      .press("DOWN", 4)
      .wait("list_focus_gained(clip(" + kScreen + "list), 0)")
      .press("A")
      .wait("vPushScreen(\"CreditsScreen.swf\")")
      .wait("video-open /video/RealCredits.bik")
      .at(1.5, "capture=menus_credits")
      .press("B")
      .wait("vPushScreen(\"OptionScreen.swf\")")
      .wait("set_screen_state(1)")
      .at(0.5, "capture=menus_options_after_credits")
      .at(0.5, "power");
  return s.text();
}

std::string secondRunScript() {
  Script s;
  toMainMenu(s);
  toOptions(s)
      .at(0.3, "capture=menus_options_restarted")
      .press("B")
      .wait("vPushScreen(\"GenericListScreen.swf\")")
      .wait("list_focus_gained(clip(" + kScreen + "r_list), 0)")
      .press("A")
      // The third level, paused: Pim's row (the fourth) chosen with the
      // pointer; the screen stays on his page until B.
      .wait("disc-open world/E1A3.lvl")
      .wait("inventory_arrived_at_state(\"inactive\")")
      .at(0.5, "buttons=PLUS")
      .wait("vPushScreen(\"FlurbScreen.swf\")")
      .at(0, "buttons=none")
      .wait("set_screen_state(1)")
      .at(0.2, "pointer=-0.532,-0.094")
      .wait("list_focus_gained(clip(" + kScreen + "list), 3)")
      .press("A")
      .wait("list_select_finished(clip(" + kScreen + "list), 3)")
      .at(1.0, "capture=menus_friend_page")
      .at(0.1, "pointer=off")
      .press("B")
      .wait("set_screen_state(2)")
      .at(1.0, "capture=menus_friends_closed")
      .at(0.5, "power");
  return s.text();
}

// The rhythm list's Mardrake, already bought with a bronze medal, played
// alone from the list to gold: the review counts the four tokens of a
// bettered medal.
std::string songFromTheListScript() {
  Script s;
  toMainMenu(s)
      .press("DOWN", 2)
      .wait("list_focus_gained(clip(" + kScreen + "r_list), 2)")
      .press("A")
      .wait("vPushScreen(\"RhythmSelectScreen.swf\")")
      .wait("set_screen_state(1)")
      .at(0.2, "pointer=-0.297,0.321")
      .wait("list_focus_gained(clip(" + kScreen + "list), 5)")
      .press("A")
      // "How many players?": the first answer, one player.
      .wait("list_focus_gained()")
      .at(0.3, "pointer=off")
      .press("UP", 2)
      .press("A")
      // The continue prompt takes A once it is shown.
      .wait("disc-open world/Rhythm_Mardrake.lvl")
      .at(0, "buttons=A")
      .wait("sound Play_ChooseItem")
      .at(0, "buttons=none");
  std::string text = s.text() + road::songScript();
  text += "@vSetMedalInfo(false, 3,\n@medal_intro_done\n";
  for (int i = 0; i < 4; ++i) text += "@coin_earned\n";
  text += "1 capture=menus_review\n1.5 power\n";
  return text;
}

// Slot 0 at the third level with nine tokens and Mardrake's rhythm level
// open but not bought (or, `bought`, bought with a bronze medal); slots 1
// and 2 new.
void writeSaves(const road::fs::path& nandRoot, bool bought = false) {
  SSlot slots[kSaveSlots];
  for (SSlot& slot : slots) slot.reset();
  CPersistData& saved = slots[0].persistData;
  saved.m_bNewGame = 0;
  std::snprintf(saved.m_szHighestLevel, sizeof saved.m_szHighestLevel, "%s", "E1A3.lvl");
  saved.m_bRhythmGameAvailable[5] = 1;
  saved.m_nShineTokenCount = 9;
  if (bought) {
    saved.m_bRhythmGamesPurchased[5] = 1;
    saved.m_nRhythmGameMedal[5] = 1;
  }
  EXPECT_TRUE(road::storeSaveSlots(nandRoot, slots));
}

// Slot 0's options as the game reads them back.
SOptionsData savedOptions(const road::fs::path& nandRoot) {
  SOptionsData options{};
  if (!hostNANDMount(nandRoot.c_str())) return options;
  alignas(32) uint8_t image[kSaveFileBytes];
  char name[32];
  CSaveGame::getSaveFileName(name, sizeof name);
  if (CNAND().readFile(name, image, kSaveFileBytes) < 0) return options;
  SSlot slot;
  slot.read(image);
  return slot.options;
}

// The index of the first line holding `text` at or after `from`; the trace's
// size when none does.
size_t find(const std::vector<std::string>& trace, const std::string& text, size_t from = 0) {
  for (size_t i = from; i < trace.size(); ++i)
    if (trace[i].find(text) != std::string::npos) return i;
  return trace.size();
}

}  // namespace

TEST(Road, TheMenusDoWhatTheyShow) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("menus");
  road::Play p;
  p.disc = road::discRoot() / "disc";
  p.nand = work / "nand";
  p.capture = true;
  writeSaves(p.nand);

  // The first run: the rhythm list, the options and the credits.
  p.work = work / "first";
  p.padScript = firstRunScript();
  const road::Played first = road::play(p);
  EXPECT_EQ(first.run.status, 0) << first.run.output;
  const std::string select = "flash-callback list_select_finished(clip(" + kScreen + "list), 5)";
  EXPECT_EQ(road::missingInOrder(first.trace,
                                 {"video-open /video/MenuBackground.bik", "capture menus_rhythm_list", select,
                                  "Buy this song for 5 shine tokens?", "capture menus_buy_question",
                                  "capture menus_after_no", "vPushScreen(\"OptionScreen.swf\")",
                                  "vSetMusicVolume(10)", "vSetVoiceOverVolume(0)", "capture menus_options_moved",
                                  "nand-commit GAME4.SAV", "vPushScreen(\"OptionScreen.swf\")",
                                  "capture menus_options_again",
                                  "video-open /video/RealCredits.bik", "capture menus_credits",
                                  "video-open /video/MenuBackground.bik", "capture menus_options_after_credits"}),
            "");
  // One press, one choice: a single question, and no second one after "No".
  EXPECT_EQ(road::count(first.trace, select), 1u);
  EXPECT_EQ(road::count(first.trace, "Buy this song for 5 shine tokens?"), 1u);
  const SOptionsData options = savedOptions(p.nand);
  EXPECT_EQ(options.m_nMusicVolume, 7);
  EXPECT_EQ(options.m_nSfxVolume, 5);
  EXPECT_EQ(options.m_nVoiceVolume, 0);
  const road::fs::path firstCaptures = p.work / "captures";

  // The second run, a restart on the same flash memory.
  p.work = work / "second";
  p.padScript = secondRunScript();
  const road::Played second = road::play(p);
  EXPECT_EQ(second.run.status, 0) << second.run.output;
  const std::string friendChosen = "flash-callback list_select_finished(clip(" + kScreen + "list), 3)";
  EXPECT_EQ(road::missingInOrder(second.trace,
                                 {"vPushScreen(\"OptionScreen.swf\")", kScreen + "vSetMusicVolume(7)",
                                  kScreen + "vSetSfxVolume(5)", kScreen + "vSetVoiceOverVolume(0)",
                                  "capture menus_options_restarted", "disc-open world/E1A3.lvl",
                                  "vPushScreen(\"FlurbScreen.swf\")", friendChosen,
                                  "vSetCharacterStatus_TitleText(\"$Flurb_06\")", "capture menus_friend_page",
                                  "set_screen_state(2)", "capture menus_friends_closed"}),
            "");
  // The sliders (music, effects, voices) as they were left, on coming back
  // and after the restart; not as they stood at first.
  // The right end of each row's slider (music 7, effects 5, voices 0 of 10).
  const road::fs::path restarted = p.work / "captures" / "menus_options_restarted.png";
  for (int top : {140, 180, 220}) {
    EXPECT_TRUE(road::regionDiffers(firstCaptures / "menus_options_first.png", restarted, 392, top, 412, top + 16))
        << top;
    EXPECT_FALSE(road::regionDiffers(firstCaptures / "menus_options_again.png", restarted, 392, top, 412, top + 16))
        << top;
  }
  // Choosing the friend left the screen open: it closed only after its page was shown.
  const size_t chosen = find(second.trace, friendChosen);
  EXPECT_EQ(road::count(second.trace, friendChosen), 1u);
  EXPECT_LT(find(second.trace, "capture menus_friend_page", chosen),
            find(second.trace, "flash-callback set_screen_state(2)", chosen));
}

TEST(Road, TheReviewCountsTheTokensOfABetteredMedal) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("menus_review");
  road::Play p;
  p.disc = road::discRoot() / "disc";
  p.nand = work / "nand";
  p.work = work / "run";
  p.capture = true;
  writeSaves(p.nand, true);
  p.padScript = songFromTheListScript();
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << out.run.output;
  EXPECT_EQ(road::missingInOrder(out.trace, {"disc-open world/Rhythm_Mardrake.lvl", "sound Play_Mardrake_Song",
                                             "vSetMedalInfo(false, 3, \"$ui_aar_singleplayer_rating04\")",
                                             "flash-callback medal_intro_done", "vSetStartingCoinCount(9)",
                                             "vSetCoinFrame(\"update_medium\")", "vSetCoinsAwarded(4)",
                                             "flash-callback coin_earned", "flash-callback coin_earned",
                                             "flash-callback coin_earned", "flash-callback coin_earned",
                                             "capture menus_review"}),
            "");
  EXPECT_EQ(road::count(out.trace, "flash-callback coin_earned"), 4u);
}
