// The sample story's edges on the retail disc, each from a save written as
// the story leaves it: the third level's end (the credits the first time,
// then the menus), the first level played again once Pim's quest is done,
// the song played by two players in turn, the locker skin Pim's quest
// unlocks (bought, equipped, still equipped at the next start), and a
// damaged save's question in words.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cast/save_data.h"
#include "platform/save_storage.h"
#include "road.h"

namespace {

using road::kToMainMenu;
using road::mainMenuRow;

// A run's frame limit: each of these runs ends with the power button well
// before it, so a script that waits for what never comes ends there.
constexpr int kFrames = 20000;

// Slot 0 as the story leaves it: `highest` the level it continues at; the
// rest as `edit` sets it.
template <class Edit>
void writeSave(const road::fs::path& nandRoot, const char* highest, Edit edit) {
  ASSERT_TRUE(road::storeStorySave(nandRoot, highest, edit));
}

// Slot 0 of the save file as the game reads it; `read` false when missing.
struct Progress {
  bool read = false;
  CPersistData data;
};
Progress savedProgress(const road::fs::path& nand) {
  Progress out;
  std::ifstream in(nand / "title" / "stagelight" / "data" / "GAME4.SAV", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < size_t(kFileHeaderSize + kSaveFileBytes)) return out;
  SSlot slot;
  slot.read(reinterpret_cast<const uint8_t*>(file.data()) + kFileHeaderSize);
  out.read = slot.isGood();
  out.data = slot.persistData;
  return out;
}

// Pim clicked (the first and the third level stand on one description: he
// is where the first level's story finds him), then the pointer put away so
// that it rests on no menu row afterwards.
const char kClickPim[] = R"(2 pointer=0.683,-0.018
@vSetCursorIcon("mouth")
0.3 buttons=A
0.5 buttons=none
1 pointer=off
)";

// The level running with its hero (its bag settled).
const char kLevelRuns[] = "@inventory_arrived_at_state(\"inactive\")\n";

// The main menu shown again on the way back from a level.
const char kMenusAgain[] = R"(@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
)";

road::Play retail(const road::fs::path& work, const std::string& run) {
  road::Play p;
  p.disc = road::discRoot() / "disc";
  p.work = work / run;
  p.nand = work / "nand";
  p.frames = kFrames;
  p.capture = true;
  road::fs::create_directories(p.work);
  road::fs::create_directories(p.nand);
  return p;
}

void expectClean(const road::Played& out) {
  EXPECT_EQ(out.run.status, 0) << "ended by the power button\n"
                               << out.run.output.substr(out.run.output.size() > 4000 ? out.run.output.size() - 4000 : 0);
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
}

// The third level ends the story once Pim's thanks have been heard: the front
// end plays the credits, saves that they were played and shows its menus; the
// story ended again (continued from the same menus) goes straight to them.
TEST(RoadStoryEnd, TheThirdLevelsEndPlaysTheCreditsOnceThenTheMenus) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("story_end");
  road::Play p = retail(work, "run");
  writeSave(p.nand, "E1A3.lvl", [](CPersistData& d) {
    d.m_bQuestCompleted[5] = 1;   // eSideQuest_GiddyPim, done in the first level
    d.m_nShineTokenCount = 6;
  });
  std::string script = kToMainMenu + mainMenuRow(0) + "@world/E1A3.lvl\n" + kLevelRuns + kClickPim;
  script += "@sound Play_Pim_Again_01\n@video-open /video/RealCredits.bik\n0.5 capture=credits\n";
  script += std::string("@video-end /video/RealCredits.bik\n") + kMenusAgain + "0 capture=menus_after_credits\n";
  script += mainMenuRow(0) + "@world/E1A3.lvl\n" + kLevelRuns + kClickPim + "@sound Play_Pim_Again_01\n";
  script += std::string(kMenusAgain) + "0.5 capture=menus_after_second_end\n1 power\n";
  p.padScript = script;
  const road::Played out = road::play(p);
  expectClean(out);
  EXPECT_EQ(road::missingInOrder(out.trace, {"disc-open world/E1A3.lvl", "sound Play_Pim_Again_01",
                                             "video-open /video/RealCredits.bik",
                                             "video-end /video/RealCredits.bik",
                                             "vPushScreen(\"GenericListScreen.swf\")", "capture menus_after_credits",
                                             "disc-open world/E1A3.lvl", "sound Play_Pim_Again_01",
                                             "vPushScreen(\"GenericListScreen.swf\")",
                                             "capture menus_after_second_end"}),
            "");
  EXPECT_EQ(road::count(out.trace, "video-open /video/RealCredits.bik"), 1u) << "the credits play only the first time";
  EXPECT_EQ(road::missingInOrder(out.trace, {"sound Play_Pim_Again_01", "nand-commit GAME4.SAV",
                                             "video-end /video/RealCredits.bik"}),
            "")
      << "saved that the credits were played";
  const Progress saved = savedProgress(p.nand);
  ASSERT_TRUE(saved.read);
  EXPECT_EQ(saved.data.m_bCreditsPlayedOnce, 1);
}

// Act 1 played again once Pim's quest is done: no Book lies on the floor (the
// pointer over its place finds nothing to take) and Pim, clicked, thanks the
// hero again; his reward is not given twice, and leaving saves no tokens.
TEST(RoadStoryEnd, TheFirstLevelPlayedAgainOnceTheQuestIsDoneHasNoBookAndNoReward) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("act1_again");
  road::Play p = retail(work, "run");
  writeSave(p.nand, "E1A1.lvl", [](CPersistData& d) {
    d.m_bQuestCompleted[5] = 1;
    d.m_nShineTokenCount = 4;
  });
  std::string script = kToMainMenu + mainMenuRow(0) + "@world/E1A1.lvl\n" + kLevelRuns;
  // Where the Book lay the pointer finds nothing to take (the Door behind
  // it shows its own icon).
  script += "2 pointer=0.372,0.300\n4 capture=no_book\n";
  script += "6 pointer=0.683,-0.018\n@vSetCursorIcon(\"mouth\")\n0.3 buttons=A\n0.5 buttons=none\n1 pointer=off\n";
  script += "@sound Play_Pim_Again_01\n@subtitle_text_outro_over\n";
  // Paused and quit: leaving the level saves what it changed.
  script += "0.5 buttons=PLUS\n@vPushScreen(\"FlurbScreen.swf\")\n0 buttons=none\n@set_screen_state(1)\n";
  script += "1 buttons=MINUS\n1.2 buttons=none\n@vSetText(\"\", \"Are you sure you want to quit?\")\n";
  script += std::string("@list_focus_gained\n1 buttons=A\n1.2 buttons=none\n") + kMenusAgain + "1 power\n";
  p.padScript = script;
  const road::Played out = road::play(p);
  expectClean(out);
  EXPECT_EQ(road::missingInOrder(out.trace, {"disc-open world/E1A1.lvl", "capture no_book", "sound Play_Pim_Again_01",
                                             "vPushScreen(\"GenericListScreen.swf\")"}),
            "");
  EXPECT_EQ(road::count(out.trace, "vSetInventoryIcon(\"InventoryIcon_Book.swf\")"), 0u) << "the Book was taken";
  EXPECT_EQ(road::count(out.trace, "vSetCursorIcon(\"hand\")"), 0u) << "something to take where the Book lay";
  EXPECT_EQ(road::count(out.trace, "sound Play_Pim_Thanks_01"), 0u);
  EXPECT_EQ(road::count(out.trace, "sound Play_Pim_Hello_01"), 0u);
  const Progress saved = savedProgress(p.nand);
  ASSERT_TRUE(saved.read);
  EXPECT_EQ(saved.data.m_nShineTokenCount, 4);
}

// The song from the rhythm list for two players: player one plays it (every
// mark hit), then player two (no press); the HUD says whose turn it is and
// the review names player one.
TEST(RoadStoryEnd, TwoPlayersTakeTheSongInTurnAndTheReviewNamesTheOneWhoScored) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("two_players");
  road::Play p = retail(work, "run");
  writeSave(p.nand, "E1A3.lvl", [](CPersistData& d) {
    d.m_bRhythmGameAvailable[5] = 1;   // Rhythm_Mardrake, bought
    d.m_bRhythmGamesPurchased[5] = 1;
  });
  std::string script = kToMainMenu + mainMenuRow(2) + "@vPushScreen(\"RhythmSelectScreen.swf\")\n@set_screen_state(1)\n";
  for (int row = 1; row <= 5; ++row) script += "0 buttons=DOWN\n@list), " + std::to_string(row) + ")\n0 buttons=none\n";
  script += R"(0 buttons=A
0.1 buttons=none
@vSetText("", "How many players?")
@list_focus_gained
1 buttons=DOWN
1.2 buttons=none
@list_focus_gained
1 buttons=A
1.2 buttons=none
@disc-open world/Rhythm_Mardrake.lvl
0 buttons=A
@sound Play_ChooseItem
0 buttons=none
)";
  script += road::songScript();
  // Player two's turn: the HUD names them; they press nothing.
  script += "@vSetCurrentPlayerIndex(1)\n3 capture=second_turn\n";
  script += "@vSetMedalInfo(true,\n3 capture=review\n3.5 power\n";
  p.padScript = script;
  const road::Played out = road::play(p);
  expectClean(out);
  EXPECT_EQ(road::missingInOrder(out.trace, {"disc-open world/Rhythm_Mardrake.lvl", "vSetNumberOfActivePlayers(2)",
                                             "vSetCurrentPlayerIndex(0)", "sound Play_Mardrake_Song",
                                             "vSetCurrentPlayerIndex(1)",
                                             "vSetMedalInfo(true, 1, \"Player one takes the stage!\")",
                                             "capture review"}),
            "");
  EXPECT_EQ(road::count(out.trace, "vPushScreen(\"AfterActionReview.swf\")"), 1u) << "one review, after both turns";
  EXPECT_EQ(road::count(out.trace, "sound Play_Mardrake_Song"), 2u) << "the song once for each player";
  // The HUD's name for the player whose turn it is, over the track's right
  // end: light letters on the scene.
  EXPECT_GE(road::inkRuns(p.work / "captures" / "second_turn.png", 360, 334, 462, 360), 5)
      << "no player's name on the rhythm HUD";
}

// Pim's quest, done in the first level, unlocks the locker skin 1: the
// tokens the story gives buy it on the Lockers screen, choosing it again
// equips it, and the next start finds it equipped.
TEST(RoadStoryEnd, PimsQuestUnlocksASkinThatIsBoughtEquippedAndKept) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("locker_skin");
  road::Play p = retail(work, "run1");
  // Five tokens from the rest of the story; Pim's five make the price.
  writeSave(p.nand, "E1A1.lvl", [](CPersistData& d) { d.m_nShineTokenCount = 5; });
  std::string script = kToMainMenu + mainMenuRow(0) + "@world/E1A1.lvl\n" + kLevelRuns;
  // The Book taken, readied from the bag and given to Pim (as the story does).
  script += road::kBookToPim;
  script += R"(@subtitle_text_outro_over
0.5 pointer=off
1 buttons=PLUS
@vPushScreen("FlurbScreen.swf")
0 buttons=none
@set_screen_state(1)
1 buttons=MINUS
1.2 buttons=none
@vSetText("", "Are you sure you want to quit?")
@list_focus_gained
1 buttons=A
1.2 buttons=none
)";
  script += kMenusAgain + mainMenuRow(2);
  // The Lockers: skin 1, unlocked, second in the list; bought, then equipped.
  script += R"(@vPushScreen("LockersScreen.swf")
@set_screen_state(1)
0 capture=lockers
0 buttons=DOWN
@list_focus_gained(clip(_root.screens.screen1.list), 1)
0 buttons=none
0 buttons=A
0.1 buttons=none
@vSetText("", "Buy this locker skin for 10 shine tokens?")
@list_focus_gained
1 buttons=A
1.2 buttons=none
@vPurchaseSkin(1)
@nand-commit GAME4.SAV
2 buttons=A
2.2 buttons=none
@vEquipLocker("skin_1", false)
@nand-commit GAME4.SAV
1 capture=equipped
1.5 power
)";
  p.padScript = script;
  const road::Played one = road::play(p);
  expectClean(one);
  EXPECT_EQ(road::missingInOrder(one.trace, {"sound Play_Pim_Thanks_01", "vPushScreen(\"LockersScreen.swf\")",
                                             ".vSetNumberOfTokens(10)", ".vAddSkin(\"skin_0\", 10, true, true)",
                                             ".vAddSkin(\"skin_1\", 10, true, false)",
                                             ".vPurchaseSkin(1)", ".vSetNumberOfTokens(0)",
                                             ".vEquipLocker(\"skin_1\", false)", "capture equipped"}),
            "");

  // The next start: the Lockers show skin 1 equipped.
  road::Play again = retail(work, "run2");
  again.padScript = kToMainMenu + mainMenuRow(2) +
                    "@vPushScreen(\"LockersScreen.swf\")\n@set_screen_state(1)\n0.5 capture=lockers_again\n1 power\n";
  const road::Played two = road::play(again);
  expectClean(two);
  EXPECT_EQ(road::missingInOrder(two.trace, {".vAddSkin(\"skin_1\", 10, true, true)",
                                             ".vEquipLocker(\"skin_1\", true)", "capture lockers_again"}),
            "");
  const Progress saved = savedProgress(p.nand);
  ASSERT_TRUE(saved.read);
  EXPECT_EQ(saved.data.m_bWallpaperAvailable[1], 1);
  EXPECT_EQ(saved.data.m_bWallpaperPurchased[1], 1);
  EXPECT_STREQ(saved.data.m_szWallpaperName, "skin_1");
  EXPECT_EQ(saved.data.m_nShineTokenCount, 0);
}

// A save whose first slot is damaged asks, in words, whether to go on
// without saving or to delete the data.
TEST(RoadStoryEnd, ADamagedSaveAsksItsQuestionInWords) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("damaged_save");
  road::Play p = retail(work, "run");
  writeSave(p.nand, "E1A3.lvl", [](CPersistData& d) { d.m_nShineTokenCount = 6; });
  const road::fs::path file = p.nand / "title" / "stagelight" / "data" / "GAME4.SAV";
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f);
    f.seekg(kFileHeaderSize + 3);
    const char byte = char(f.get() ^ 0x5A);
    f.seekp(kFileHeaderSize + 3);
    f.put(byte);
  }
  p.padScript = "0 connect=remote\n@Continue without saving\n1 capture=damaged_save\n1.5 power\n";
  const road::Played out = road::play(p);
  expectClean(out);
  EXPECT_EQ(road::missingInOrder(out.trace, {"vSetText(\"\", \"This file cannot be used because the data is corrupted. "
                                             "If you continue, nothing will be saved until the game is restarted.\")",
                                             "vAdd(\"Continue without saving\", true)",
                                             "vAdd(\"Delete the data and start again\", true)",
                                             "capture damaged_save"}),
            "");
  EXPECT_EQ(road::count(out.trace, "NAND_0"), 0u) << "a key shown in place of its text";
}

// A save the memory will not give at the start (here linked to itself, as a
// broken mount or a folder closed to the player would leave it) is told as
// memory that could not be reached, never as damaged data with an offer to
// delete it; "Continue without saving" plays on and writes nothing, a slot
// chosen included.
TEST(RoadStoryEnd, ASaveThatCannotBeReachedIsToldSoAndKeptAsItIs) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("unreachable_save");
  road::Play p = retail(work, "run");
  writeSave(p.nand, "E1A3.lvl", [](CPersistData& d) { d.m_nShineTokenCount = 6; });
  const road::fs::path data = p.nand / "title" / "stagelight" / "data";
  road::fs::rename(data / "GAME4.SAV", data / "GAME4.kept");
  road::fs::create_symlink("GAME4.SAV", data / "GAME4.SAV");
  p.padScript = "0 connect=remote\n@Could not access system memory\n1 capture=unreachable_save\n"
                "2 buttons=A\n2.1 buttons=none\n@outro_finished\n1 buttons=A\n@set_screen_state(2)\n0 buttons=none\n"
                "@vPushScreen(\"SaveGameScreen.swf\")\n@list_focus_gained(clip(_root.screens.screen1.list), 0)\n"
                "0 buttons=A\n0.1 buttons=none\n@list_select_finished(clip(_root.screens.screen1.list), 0)\n"
                "@vPushScreen(\"GenericListScreen.swf\")\n2 power\n";
  const road::Played out = road::play(p);
  expectClean(out);
  EXPECT_EQ(road::missingInOrder(out.trace, {"vSetText(\"\", \"Could not access system memory. Refer to the Operations "
                                             "Manual for details.\")",
                                             "vAdd(\"Continue without saving\", true)", "capture unreachable_save",
                                             "list_select_finished(clip(_root.box.list), 0)",
                                             "list_select_finished(clip(_root.screens.screen1.list), 0)"}),
            "");
  EXPECT_EQ(road::count(out.trace, "corrupted"), 0u);
  EXPECT_EQ(road::count(out.trace, "Delete the data"), 0u);
  EXPECT_EQ(road::count(out.trace, "nand-commit"), 0u);
  EXPECT_TRUE(road::fs::is_symlink(data / "GAME4.SAV"));
  road::fs::remove(data / "GAME4.SAV");
  road::fs::rename(data / "GAME4.kept", data / "GAME4.SAV");
  const Progress kept = savedProgress(p.nand);
  ASSERT_TRUE(kept.read);
  EXPECT_EQ(kept.data.m_nShineTokenCount, 6);
}

}  // namespace
