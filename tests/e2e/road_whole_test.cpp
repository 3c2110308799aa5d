// The whole road: two runs on one flash memory. The unattended disc, with no
// save, plays the first level's story with the Remote's pointer, the rhythm
// level to gold, its review chaining on to the third level, which is paused
// and quit; its automation then reports and ends the program. The retail disc
// then starts on the saves the first run left: the front end shows slot 0 as
// saved and continues it at the third level.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "road.h"
#include "road_e1a2.h"

namespace {

// The slot list's line for slot 0: the list's first entry (slots in order)
// once the save screen is pushed; empty when none is traced.
std::string firstSlotLine(const std::vector<std::string>& trace) {
  bool pushed = false;
  for (const std::string& line : trace) {
    if (line.find("vPushScreen(\"SaveGameScreen.swf\")") != std::string::npos) pushed = true;
    if (pushed && line.find("_root.screens.screen1.list.vAdd(") != std::string::npos) return road::withoutFrame(line);
  }
  return "";
}

// Played with the GPU's default workers and again with one: what the road
// checks may not depend on how the frames are drawn.
class RoadWhole : public ::testing::TestWithParam<int> {};

TEST_P(RoadWhole, TwoRunsOnOneFlashMemoryFromTheFirstLevelToTheThirdContinued) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("whole_" + std::to_string(GetParam()));
  const road::fs::path nand = work / "nand";

  // Run 1: the unattended disc's own automation file (read from the directory
  // the program runs in).
  road::Play first;
  first.disc = road::discRoot() / "disc-e2e";
  first.work = work / "run1";
  first.nand = nand;
  first.gpuWorkers = GetParam();
  // The memory report goes into the automation folder beside it.
  road::fs::create_directories(first.work / "automation");
  road::fs::copy_file(first.disc / "autorun.txt", first.work / "autorun.txt");
  first.capture = true;
  first.padScript = road::storyPadScriptWithCaptures() + road::rhythmPadScript();
  const road::Played one = road::play(first);
  EXPECT_EQ(one.run.status, 0) << "ended by the automation\n" << one.run.output;
  EXPECT_EQ(one.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << one.run.output;
  // Every item a level gives shows its icon on the "New item!" banner: the
  // level cached it first.
  EXPECT_EQ(one.run.output.find("was used without being cached"), std::string::npos) << one.run.output;
  std::vector<std::string> lines = road::storyTraceLines();
  for (const std::string& line : road::rhythmTraceLines()) lines.push_back(line);
  EXPECT_EQ(road::missingInOrder(one.trace, lines), "");
  EXPECT_EQ(road::missingInOrder(one.trace, road::chainSaveLines()), "");
  std::vector<std::string> captures;
  for (const std::string& name : road::storyCaptures()) {
    captures.push_back("capture " + name);
    EXPECT_TRUE(road::fs::exists(first.work / "captures" / (name + ".png"))) << name;
  }
  EXPECT_EQ(road::missingInOrder(one.trace, captures), "");
  // The yard's sections.
  road::expectE1A2Physics(road::traceText(one.trace), (first.work / "captures").string());
  road::expectE1A2Media(road::traceText(one.trace), (first.work / "captures").string());
  // Pim's five and the shine token's one, then a first gold's five.
  EXPECT_EQ(road::count(one.trace, "flash-callback coin_earned"), 11u);
  EXPECT_EQ(road::maskedLog(one.autorunLog),
            "Autorun log opened <date>\n\nThis is an unofficial build. game_base compiled <stamp>\n"
            "autorun.txt(1) : Processing command 'loadLevel'\n\tLoading level->E1A1.lvl\n"
            "autorun.txt(2) : Processing command 'wait'\n"
            "autorun.txt(3) : Processing command 'dumpMemoryReport'\n"
            "autorun.txt(4) : Processing command 'exitGame'\n"
            "Autorun log closed <date>\n\n");
  EXPECT_TRUE(road::fs::exists(first.work / "automation" / "mem_.txt")) << "the memory report, after the road's levels";

  road::SavedSlot slot = road::savedSlot0(nand);
  ASSERT_TRUE(slot.read) << "no save after the first run";
  EXPECT_TRUE(slot.good);
  EXPECT_EQ(slot.highestLevel, "E1A3.lvl");
  EXPECT_EQ(slot.rhythmMedal5, 3) << "gold at Rhythm_Mardrake's index";
  EXPECT_EQ(slot.tokens, 11);
  EXPECT_EQ(slot.tokenClicked0, 1) << "the shine token taken: its flag, the first";

  // Run 2: the retail disc on the same saves.
  road::Play second;
  second.disc = road::discRoot() / "disc";
  second.work = work / "run2";
  second.nand = nand;
  second.gpuWorkers = GetParam();
  second.capture = true;
  second.padScript = road::frontEndPadScript();
  const road::Played two = road::play(second);
  EXPECT_EQ(two.run.status, 0) << "ended by the power button\n" << two.run.output;
  EXPECT_EQ(two.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << two.run.output;
  const std::string slot0 = firstSlotLine(two.trace);
  EXPECT_EQ(slot0.find("$Profile_Screen_01"), std::string::npos) << "slot 0 listed as empty: " << slot0;
  EXPECT_EQ(road::missingInOrder(two.trace, road::frontEndTraceLines(slot0)), "");
  for (const std::string& name : road::frontEndCaptures())
    EXPECT_TRUE(road::fs::exists(second.work / "captures" / (name + ".png"))) << name;

  // The third level entered by the rhythm level's review after the story
  // looks as it does continued from the front end in a fresh program: what
  // the yard, the song or the review set for the frame did not outlive them.
  // The scene in the middle of the screen, clear of the HUD's corners.
  const road::MeanColour after =
      road::meanColour(first.work / "captures" / "e1a3_after_song.png", 120, 100, 520, 330);
  const road::MeanColour fresh = road::meanColour(second.work / "captures" / "third_level.png", 120, 100, 520, 330);
  ASSERT_GE(after.r, 0.0) << "no picture of the third level after the song";
  ASSERT_GE(fresh.r, 0.0) << "no picture of the third level continued";
  EXPECT_NEAR(after.r, fresh.r, 12.0);
  EXPECT_NEAR(after.g, fresh.g, 12.0);
  EXPECT_NEAR(after.b, fresh.b, 12.0);

  slot = road::savedSlot0(nand);
  ASSERT_TRUE(slot.read);
  EXPECT_EQ(slot.highestLevel, "E1A3.lvl");
  EXPECT_EQ(slot.rhythmMedal5, 3);
  EXPECT_EQ(slot.tokens, 11);
}

INSTANTIATE_TEST_SUITE_P(GpuWorkers, RoadWhole, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Default") : std::to_string(info.param);
                         });

}  // namespace
