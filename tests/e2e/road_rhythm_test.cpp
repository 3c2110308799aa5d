// The rhythm stretch of the road: the first level chains to the rhythm level
// the way the story's warp does, the Remote script hits every mark of the song
// on its beat (as a player at the window would: the script's presses and
// shakes go in as the window's mouse and key events, the continue prompt's A
// read by the loading screen's thread while the main thread waits), the review gives a gold and its tokens, its first row chains on
// to the third level, which the player pauses and quits, and the chain's save
// holds what the road earned.
//
// What happens inside the program (the song's end calling the level program's
// "void RhythmEndSong(string)", the review's row calling back into it) shows
// at the program's edges: the review's movie told the medal, the coins it
// counts, the save committed and the next level file opened.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "cast/save_data.h"
#include "host/nand/nand.h"
#include "platform/save_banner.h"
#include "platform/save_storage.h"
#include "platform/storage_device.h"
#include "road.h"
#include "tools/pod_writer.h"
#include "tools/velmor_assembler.h"

namespace {

// The first level's program as the story leaves it when the player takes the
// warp to the theatre: its "void nextLevel()" makes the same chain. It stands
// in for the disc's own program through the test archive, which the game
// searches before its default archives; everything else is the disc's. The
// handlers the level's description names must be there, or the level does
// not prepare.
const char kFirstLevelProgram[] = R"vasm(
.data 8
.string "Rhythm_Mardrake.lvl"
.string "E1A3.lvl"
__init:
  RET
setupLevel:
  RET
main:
  RET
nextLevel:
  MOV fp[16], [D"__E1A1_data"+0]
  MOV fp[20], [D"__E1A1_data"+4]
  MOV fp[24], zero
  CALL #N"void chainToRhythmLevel(String,String,String)", zero, #16
  RET
reset:
  RET
Pim_onClick:
  RET
Door_onClick:
  RET
onWarp:
  RET
.export C __init "void __E1A1_init()"
.export C setupLevel "void setupLevel()"
.export C main "void main()"
.export C nextLevel "void nextLevel()"
.export C reset "void reset()"
.export C Pim_onClick "void Pim_onClick()"
.export C Door_onClick "void Door_onClick()"
.export C onWarp "void onWarp(ELocation)"
)vasm";

// The unattended disc with "TEST.POD" beside its archives. Empty with `error` set when it cannot be made.
road::fs::path discWithTestArchive(const road::fs::path& at, std::string& error) {
  std::string object;
  if (!velmorAssemble(kFirstLevelProgram, object, error)) return {};
  SPodWriterOptions options;
  options.priority = 0;   // searched first
  std::vector<uint8_t> pod;
  if (!writePodArchive({{"world\\E1A1.velmor", std::vector<uint8_t>(object.begin(), object.end())}}, options, pod,
                       &error))
    return {};
  // Hard links: the disc stand-in reads regular files only.
  std::error_code failed;
  road::fs::copy(road::discRoot() / "disc-e2e", at,
                 road::fs::copy_options::recursive | road::fs::copy_options::create_hard_links, failed);
  if (failed) return error = "cannot link the disc: " + failed.message(), road::fs::path();
  std::ofstream(at / "TEST.POD", std::ios::binary).write(reinterpret_cast<const char*>(pod.data()), std::streamsize(pod.size()));
  return at;
}

// Played with the GPU's default workers and again with one: what the road
// checks may not depend on how the frames are drawn.
class RoadRhythm : public ::testing::TestWithParam<int> {};

TEST_P(RoadRhythm, TheRhythmLevelPlayedToGoldChainsToTheThirdLevelAndSavesIt) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("rhythm_" + std::to_string(GetParam()));
  std::string error;
  road::Play p;
  p.disc = discWithTestArchive(work / "disc", error);
  ASSERT_FALSE(p.disc.empty()) << error;
  p.work = work / "run";
  road::fs::create_directories(p.work);
  // The first level, then its chain to the rhythm level; the road ends with
  // the power button once the third level plays.
  std::ofstream(p.work / "autorun.txt", std::ios::trunc)
      << "loadLevel(levelname=E1A1.lvl)\ncall(signature=void nextLevel())\nwait(time=100000)\nexitGame()\n";
  p.nand = work / "nand";
  p.padScript = "0 connect=remote\n" + road::rhythmPadScript() + "2 power\n";
  p.gpuWorkers = GetParam();
  p.throughWindow = true;
  p.capture = true;
  const road::Played out = road::play(p);

  EXPECT_NE(out.run.output.find("window open"), std::string::npos) << out.run.output;
  EXPECT_EQ(out.run.status, 0) << "ended by the power button\n" << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
  EXPECT_EQ(road::missingInOrder(out.trace, road::rhythmTraceLines()), "");
  EXPECT_EQ(road::missingInOrder(out.trace, road::chainSaveLines()), "");
  EXPECT_EQ(road::count(out.trace, "flash-callback coin_earned"), 5u) << "a first gold is worth five tokens";
  // The judge's tap sounds for the presses of a tap run that still wants taps.
  EXPECT_GE(road::count(out.trace, "sound Play_UI_Tap"), 1u);
  EXPECT_GE(road::count(out.trace, "video-open /video/StageBackdrop.bik"), 1u) << "the song's background movie";
  // Every one of the song's 18 marks reaches the HUD as a prompt, and the
  // first check point passes (the HUD told so first).
  EXPECT_EQ(road::count(out.trace, ".bCreateButton("), 18u);
  std::string firstCheck;
  for (const std::string& line : out.trace)
    if (line.find(".vSetScoreSectionSuccessful(") != std::string::npos) {
      firstCheck = road::withoutFrame(line);
      break;
    }
  EXPECT_NE(firstCheck.find("vSetScoreSectionSuccessful(true)"), std::string::npos) << firstCheck;

  // The save file's first slot, as the game reads it.
  const road::SavedSlot slot = road::savedSlot0(p.nand);
  ASSERT_TRUE(slot.read);
  EXPECT_TRUE(slot.good);
  EXPECT_EQ(slot.highestLevel, "E1A3.lvl");
  EXPECT_EQ(slot.rhythmMedal5, 3) << "gold at Rhythm_Mardrake's index";
  EXPECT_EQ(slot.tokens, 5);

  // The third level entered by the review's row looks as it does when it is
  // the first level played: nothing the song or its review set for the frame
  // is left on its picture. Its first picture once it runs, in both runs.
  road::Play fresh;
  fresh.disc = p.disc;
  fresh.work = work / "fresh";
  road::fs::create_directories(fresh.work);
  std::ofstream(fresh.work / "autorun.txt", std::ios::trunc)
      << "loadLevel(levelname=E1A3.lvl)\nwait(time=100000)\nexitGame()\n";
  fresh.nand = work / "nand_fresh";
  fresh.padScript = "0 connect=remote\n@world/E1A3.lvl\n@inventory_arrived_at_state(\"inactive\")\n"
                    "0 capture=e1a3_fresh\n0.5 power\n";
  fresh.gpuWorkers = GetParam();
  fresh.capture = true;
  const road::Played alone = road::play(fresh);
  EXPECT_EQ(alone.run.status, 0) << alone.run.output;
  // The scene in the middle of the screen, clear of the HUD's corners.
  const road::MeanColour after = road::meanColour(p.work / "captures" / "e1a3_after_song.png", 120, 100, 520, 330);
  const road::MeanColour first = road::meanColour(fresh.work / "captures" / "e1a3_fresh.png", 120, 100, 520, 330);
  ASSERT_GE(after.r, 0.0) << "no picture of the third level after the song";
  ASSERT_GE(first.r, 0.0) << "no picture of the third level played first";
  EXPECT_NEAR(after.r, first.r, 12.0);
  EXPECT_NEAR(after.g, first.g, 12.0);
  EXPECT_NEAR(after.b, first.b, 12.0);
}

// Slot 0 as a story whose song earned no medal leaves it: past the rhythm
// level (Rhythm_Mardrake, rhythm index 5, played and so available, not
// bought), at the third level, with the six tokens the first level gives
// (Pim's five for his book, the shine token's one). Written as the game
// writes it, into `nandRoot`.
void writeFailedSongSave(const road::fs::path& nandRoot) {
  EXPECT_TRUE(road::storeStorySave(nandRoot, "E1A3.lvl", [](CPersistData& saved) {
    saved.m_bRhythmGameAvailable[5] = 1;
    saved.m_nShineTokenCount = 6;
  }));
}

// A song failed in the story is bought on the rhythm list with the story's
// tokens and played again: the retail disc from power-on, slot 0 continued,
// the main menu's "Rhythm Game", Mardrake's song (the sixth row) bought, then
// chosen again and started for one player; the level loads and its music
// plays.
TEST(RoadRhythmAgain, AFailedSongIsBoughtOnTheRhythmListAndPlayedAgain) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("rhythm_again");
  road::Play p;
  p.disc = road::discRoot() / "disc";
  p.work = work / "run";
  road::fs::create_directories(p.work);
  p.nand = work / "nand";
  road::fs::create_directories(p.nand);
  writeFailedSongSave(p.nand);
  std::string script = R"(0 connect=remote
@vPushScreen("SplashScreen.swf")
@set_screen_state(1)
0 buttons=A
@set_screen_state(2)
0 buttons=none
@vPushScreen("SaveGameScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.list), 0)
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.list), 0)
@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0 buttons=DOWN
@r_list), 1)
0 buttons=none
0 buttons=DOWN
@r_list), 2)
0 buttons=none
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.r_list), 2)
@vPushScreen("RhythmSelectScreen.swf")
@set_screen_state(1)
0 capture=rhythm_list
)";
  for (int row = 1; row <= 5; ++row)
    script += "0 buttons=DOWN\n@list), " + std::to_string(row) + ")\n0 buttons=none\n";
  script += R"(0 buttons=A
0.1 buttons=none
@vSetText("", "Buy this song for 5 shine tokens?")
@list_focus_gained
1 capture=buy_question
1 buttons=A
1.2 buttons=none
@vPurchaseGame(5)
2 buttons=A
2.2 buttons=none
@vSetText("", "How many players?")
@list_focus_gained
1 buttons=A
1.2 buttons=none
@disc-open world/Rhythm_Mardrake.lvl
0 buttons=A
@sound Play_ChooseItem
0 buttons=none
@sound Play_Mardrake_Song
1 power
)";
  p.padScript = script;
  p.capture = true;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << "ended by the power button\n" << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
  EXPECT_EQ(road::missingInOrder(out.trace, {"flash-invoke _root.vPushScreen(\"RhythmSelectScreen.swf\")",
                                             ".vSetNumberOfTokens(6)", "capture rhythm_list",
                                             "flash-callback list_select_finished(", "capture buy_question",
                                             ".vPurchaseGame(5)", ".vSetNumberOfTokens(1)",
                                             "nand-commit GAME4.SAV", "disc-open world/Rhythm_Mardrake.lvl",
                                             "sound Play_Mardrake_Song"}),
            "");
  const road::SavedSlot slot = road::savedSlot0(p.nand);
  ASSERT_TRUE(slot.read);
  EXPECT_TRUE(slot.good);
  EXPECT_EQ(slot.tokens, 1) << "the song's price paid";
}

// The last value the rhythm HUD's meter was given before the review, as the
// trace shows it ("" when none).
std::string lastMeter(const std::vector<std::string>& trace) {
  std::string meter;
  for (const std::string& line : trace) {
    if (line.find("vSetMedalInfo(") != std::string::npos) break;
    const size_t at = line.find(".vSetMeterSlidePercentage(");
    if (at != std::string::npos) meter = line.substr(at + 26, line.find(')', at) - at - 26);
  }
  return meter;
}

// Points the rhythm HUD showed before the review.
bool scored(const std::vector<std::string>& trace) {
  for (const std::string& line : trace) {
    if (line.find("vSetMedalInfo(") != std::string::npos) break;
    const size_t at = line.find(".vSetScore(");
    if (at != std::string::npos && std::atof(line.c_str() + at + 11) > 0.0) return true;
  }
  return false;
}

// The friends' page's lines after a failed song, and after a song it never
// heard of (a save continued in a new run).
const char kFailedBody[] = "vSetCharacterStatus_BodyText(\"Missed too many steps in Mardrake's class. Back to practising!\")";
const char kFailedMood[] = "vSetCharacterStatus_MoodText(\"Bruised.\")";
const char kUnknownBody[] = "Mardrake's class is over. Back in the hall.";

// A song failed, each way a player fails it: the review's first row goes on
// to the third level (outside the story the level the chain named follows),
// whose friends' page, opened with the pause, says the song went badly, not
// well and not as a song it never heard of.
struct FailedSong {
  const char* name;
  int lastMeasure;  // the marks answered up to this measure, the rest left
  bool points;      // the song scored points
  bool dry;         // the song ended with its meter run dry
};

void PrintTo(const FailedSong& c, std::ostream* out) { *out << c.name; }

class RoadRhythmFailed : public ::testing::TestWithParam<FailedSong> {};

TEST_P(RoadRhythmFailed, TheFriendsPageAfterAFailedSongSaysSo) {
  const FailedSong& c = GetParam();
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch(std::string("rhythm_failed_") + c.name);
  std::string error;
  road::Play p;
  p.disc = discWithTestArchive(work / "disc", error);
  ASSERT_FALSE(p.disc.empty()) << error;
  p.work = work / "run";
  road::fs::create_directories(p.work);
  // The first level's chain names the level after the song.
  std::ofstream(p.work / "autorun.txt", std::ios::trunc)
      << "loadLevel(levelname=E1A1.lvl)\ncall(signature=void nextLevel())\nwait(time=100000)\nexitGame()\n";
  p.nand = work / "nand";
  std::string script = "0 connect=remote\n@disc-open world/Rhythm_Mardrake.lvl\n0 buttons=A\n@sound Play_ChooseItem\n"
                       "0 buttons=none\n";
  script += road::songScript(c.lastMeasure);
  script += R"(@vSetMedalInfo(false, 0,
@medal_intro_done
0.5 buttons=A
0.6 buttons=none
@disc-open world/E1A3.lvl
@vLoadHudControlIntoLevel("SubtitleControl.swf"
@inventory_arrived_at_state("inactive")
0.5 buttons=PLUS
@vPushScreen("FlurbScreen.swf")
0 buttons=none
@set_screen_state(1)
0.5 capture=friends_after_failed_song
1 power
)";
  p.padScript = script;
  p.capture = true;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << "ended by the power button\n" << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
  EXPECT_EQ(scored(out.trace), c.points);
  const std::string meter = lastMeter(out.trace);
  EXPECT_EQ(!meter.empty() && std::atof(meter.c_str()) == 0.0, c.dry) << "the meter ended at " << meter;
  EXPECT_EQ(road::missingInOrder(out.trace, {"vSetMedalInfo(false, 0, \"$ui_aar_singleplayer_rating01\")",
                                             "disc-open world/E1A3.lvl", "vPushScreen(\"FlurbScreen.swf\")",
                                             kFailedBody, kFailedMood, "capture friends_after_failed_song"}),
            "");
  EXPECT_EQ(road::count(out.trace, "What a day!"), 0u);
  EXPECT_EQ(road::count(out.trace, kUnknownBody), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RoadRhythmFailed,
    ::testing::Values(
        // The marks of the first five measures answered: the meter climbs,
        // then falls below half.
        FailedSong{"MeterUnderHalf", 9, true, false},
        // The first measure's marks answered, the rest left: points, and
        // the meter runs dry, the usual failure.
        FailedSong{"MeterRunDry", 5, true, true},
        // Nothing pressed.
        FailedSong{"NoPresses", 0, false, true}),
    [](const ::testing::TestParamInfo<FailedSong>& info) { return std::string(info.param.name); });

// The story's way on from a failed song: its review's first row plays it
// again, so the player quits (the second row) to the main menu, whose
// Continue goes on to the third level. The friends' page there says the song
// failed: the game kept its score over the front end, where every level's
// program is let go. The retail disc from power-on, slot 0 at the song.
TEST(RoadRhythmFailedInTheStory, TheFriendsPageSaysSoAfterTheFrontEnd) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("rhythm_failed_story");
  road::Play p;
  p.disc = road::discRoot() / "disc";
  p.work = work / "run";
  road::fs::create_directories(p.work);
  p.nand = work / "nand";
  ASSERT_TRUE(road::storeStorySave(p.nand, "Rhythm_Mardrake.lvl", [](CPersistData& saved) {
    saved.m_bRhythmGameAvailable[5] = 1;
  }));
  std::string script = road::kToMainMenu;
  script += road::mainMenuRow(0);
  script += "@disc-open world/Rhythm_Mardrake.lvl\n0 buttons=A\n@sound Play_ChooseItem\n0 buttons=none\n";
  script += road::songScript(5);
  script += R"(@vSetMedalInfo(false, 0,
@medal_intro_done
0.5 buttons=DOWN
@list_focus_gained(clip(_root.screens.screen1.list), 1)
0 buttons=none
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.list), 1)
@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
)";
  script += road::mainMenuRow(0);
  script += R"(@disc-open world/E1A3.lvl
@inventory_arrived_at_state("inactive")
0.5 buttons=PLUS
@vPushScreen("FlurbScreen.swf")
0 buttons=none
@set_screen_state(1)
0.5 capture=friends_after_failed_story_song
1 power
)";
  p.padScript = script;
  p.capture = true;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << "ended by the power button\n" << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
  EXPECT_TRUE(scored(out.trace));
  EXPECT_EQ(std::atof(lastMeter(out.trace).c_str()), 0.0) << lastMeter(out.trace);
  EXPECT_EQ(road::missingInOrder(out.trace, {"vSetMedalInfo(false, 0, \"$ui_aar_singleplayer_rating01\")",
                                             "nand-commit GAME4.SAV", "vPushScreen(\"GenericListScreen.swf\")",
                                             "disc-open world/E1A3.lvl", "vPushScreen(\"FlurbScreen.swf\")",
                                             kFailedBody, kFailedMood, "capture friends_after_failed_story_song"}),
            "");
  EXPECT_EQ(road::count(out.trace, kUnknownBody), 0u);
  EXPECT_EQ(road::savedSlot0(p.nand).highestLevel, "E1A3.lvl");
}

// Slot 0 fails the class's song and quits to the main menu; back on the slot
// list, slot 1 (a story at the third level that never played the song in
// this run and holds no medal) is continued: its friends' page tells slot
// 0's failure to no one, and claims neither a pass nor a failure.
TEST(RoadRhythmFailedInTheStory, AnotherSlotsFriendsPageDoesNotTellIt) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("rhythm_failed_other_slot");
  road::Play p;
  p.disc = road::discRoot() / "disc";
  p.work = work / "run";
  road::fs::create_directories(p.work);
  p.nand = work / "nand";
  SSlot slots[kSaveSlots];
  for (SSlot& slot : slots) slot.reset();
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 14;
  const char* const highest[2] = {"Rhythm_Mardrake.lvl", "E1A3.lvl"};
  for (int i = 0; i < 2; ++i) {
    CPersistData& saved = slots[i].persistData;
    std::snprintf(saved.m_szHighestLevel, sizeof saved.m_szHighestLevel, "%s", highest[i]);
    saved.m_bRhythmGameAvailable[5] = 1;
    saved.vStampSaveTime(when);
  }
  ASSERT_TRUE(road::storeSaveSlots(p.nand, slots));
  std::string script = road::kToMainMenu;
  script += road::mainMenuRow(0);
  script += "@disc-open world/Rhythm_Mardrake.lvl\n0 buttons=A\n@sound Play_ChooseItem\n0 buttons=none\n";
  script += road::songScript(5);
  script += R"(@vSetMedalInfo(false, 0,
@medal_intro_done
0.5 buttons=DOWN
@list_focus_gained(clip(_root.screens.screen1.list), 1)
0 buttons=none
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.list), 1)
@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0 buttons=B
@set_screen_state(2)
0 buttons=none
@vPushScreen("SaveGameScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.list), 0)
0 buttons=DOWN
@list_focus_gained(clip(_root.screens.screen1.list), 1)
0 buttons=none
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.list), 1)
@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
)";
  script += road::mainMenuRow(0);
  script += R"(@disc-open world/E1A3.lvl
@inventory_arrived_at_state("inactive")
0.5 buttons=PLUS
@vPushScreen("FlurbScreen.swf")
0 buttons=none
@set_screen_state(1)
0.5 capture=friends_of_the_other_slot
1 power
)";
  p.padScript = script;
  p.capture = true;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << "ended by the power button\n" << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
  EXPECT_EQ(road::missingInOrder(out.trace, {"vSetMedalInfo(false, 0, \"$ui_aar_singleplayer_rating01\")",
                                             "vPushScreen(\"SaveGameScreen.swf\")",
                                             "flash-callback list_select_finished(clip(_root.screens.screen1.list), 1)",
                                             "disc-open world/E1A3.lvl", "vPushScreen(\"FlurbScreen.swf\")",
                                             kUnknownBody, "capture friends_of_the_other_slot"}),
            "");
  EXPECT_EQ(road::count(out.trace, "Missed too many steps"), 0u);
}

INSTANTIATE_TEST_SUITE_P(GpuWorkers, RoadRhythm, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Default") : std::to_string(info.param);
                         });

}  // namespace
