// The sample story's sums and pages as a player reads them on the retail
// disc: the third level played from a save written as the story leaves the
// song with a silver medal, Pim's Book kept for the third level (the path
// that pays the least), then what the menus show and sell.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cast/save_data.h"
#include "cast/script_vocabulary.h"
#include "road.h"

namespace {

using road::kToMainMenu;
using road::mainMenuRow;
using road::kBookToPim;

// The run ends with the power button well before this.
constexpr int kFrames = 20000;

const std::string kScreen = "_root.screens.screen1.";

// The main menu shown again, its first row focused.
const char kMenusAgain[] = R"(@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
)";

// The third level's five tokens, a row of coins at the cast's chest height
// (data/world/E1A1.level's "ReturnTokens"), as pointer coordinates (-1..1,
// y down) through the hall's camera.
const double kReturnTokensX[] = {-0.884, -0.494, 0.0, 0.453, 0.912};
constexpr double kReturnTokensY = -0.094;

std::string takeReturnTokens() {
  std::string s;
  for (double x : kReturnTokensX) {
    s += "1.5 pointer=" + std::to_string(x) + "," + std::to_string(kReturnTokensY) + "\n";
    s += "@vSetCursorIcon(\"hand\")\n0.3 buttons=A\n0.5 buttons=none\n@coin_earned\n0.5 pointer=off\n";
  }
  return s;
}

// Paused while Pim thanks the hero: his row on the friends' page (the
// fourth) chosen with the pointer, his page shown, the pause closed.
const char kPimsPage[] = R"(0.2 pointer=off
0.5 buttons=PLUS
@vPushScreen("FlurbScreen.swf")
0 buttons=none
@set_screen_state(1)
0.2 pointer=-0.532,-0.094
@list_focus_gained(clip(_root.screens.screen1.list), 3)
0.2 buttons=A
0.3 buttons=none
@list_select_finished(clip(_root.screens.screen1.list), 3)
1 capture=friends_pim
1.1 pointer=off
1.3 buttons=B
1.4 buttons=none
@set_screen_state(2)
)";

// The Episodes: the first episode's third act focused (two presses down
// its acts), then Back.
const std::string kEpisodes = std::string("@vPushScreen(\"EpisodeSelectScreen.swf\")\n@set_screen_state(1)\n") +
                              "@act_list_focus_gained(clip(" + kScreen + "act_list), 0)\n" +
                              "0.2 buttons=DOWN\n0.3 buttons=none\n@act_list_focus_gained(clip(" + kScreen +
                              "act_list), 1)\n0.2 buttons=DOWN\n0.3 buttons=none\n@act_list_focus_gained(clip(" +
                              kScreen + "act_list), 2)\n1 capture=episodes_act3\n1.2 buttons=B\n1.3 buttons=none\n";

// The rhythm list: Mardrake's song (the sixth row) clicked and bought, then Back.
const std::string kBuySong = std::string("@vPushScreen(\"RhythmSelectScreen.swf\")\n@set_screen_state(1)\n") +
                             "0.2 pointer=-0.297,0.321\n@list_focus_gained(clip(" + kScreen + "list), 5)\n" +
                             "0.2 buttons=A\n0.3 buttons=none\n@vSetText(\"\", \"Buy this song for 5 shine tokens?\")\n"
                             "@list_focus_gained\n0.5 pointer=off\n1 buttons=A\n1.2 buttons=none\n"
                             "@vPurchaseGame(5)\n@nand-commit GAME4.SAV\n1 buttons=B\n1.2 buttons=none\n";

// The Lockers: skin 1 (unlocked by Pim's quest, second in the list) chosen
// and bought.
const char kBuySkin[] = R"(@vPushScreen("LockersScreen.swf")
@set_screen_state(1)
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
1 capture=skin_bought
1.5 power
)";

}  // namespace

// The story played through with a silver medal pays for Mardrake's song on
// the rhythm list and then for the locker skin Pim's quest unlocks, on the
// path that pays the least: the hall's two tokens, the yard's two and the
// silver medal's three before the third level, whose five tokens and Pim's
// three (his Book given there) follow. On the way the pause screen's friends
// read the story (Pim's page after his Book) and the Episodes screen counts
// Pim's quest in the third act, where he is met again, in words that say
// what the figures count.
TEST(RoadDisc, TheStorysTokensBuyTheSongAndTheFirstSkin) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("disc_story");
  road::Play p;
  p.disc = road::discRoot() / "disc";
  p.work = work / "run";
  p.nand = work / "nand";
  p.frames = kFrames;
  p.capture = true;
  ASSERT_TRUE(road::storeStorySave(p.nand, "E1A3.lvl", [](CPersistData& d) {
    // The hall's tokens (flags 0 and 3), the yard's (1 and 2) and a first
    // silver medal's three; the song played in the story is open, not bought.
    d.m_bShineTokenClicked[0] = d.m_bShineTokenClicked[1] = d.m_bShineTokenClicked[2] = 1;
    d.m_bShineTokenClicked[3] = 1;
    d.vSetTutorialComplete(eTutorialState_ShineToken, true);   // the hall's first token taught it
    d.m_nShineTokenCount = 2 + 2 + 3;
    d.m_bRhythmGameAvailable[5] = 1;
    d.m_nRhythmGameMedal[5] = 2;
  }));
  std::string script = kToMainMenu + mainMenuRow(0) + "@world/E1A3.lvl\n@inventory_arrived_at_state(\"inactive\")\n";
  script += "1 capture=e1a3\n" + takeReturnTokens() + kBookToPim + kPimsPage;
  script += "@video-open /video/RealCredits.bik\n@video-end /video/RealCredits.bik\n";
  script += kMenusAgain + mainMenuRow(1) + kEpisodes;
  script += kMenusAgain + mainMenuRow(2) + kBuySong;
  script += kMenusAgain + mainMenuRow(3) + kBuySkin;
  p.padScript = script;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << out.run.output.substr(out.run.output.size() > 4000 ? out.run.output.size() - 4000 : 0);
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report";
  // The Book, taken in this level, shows its icon on the "New item!" banner:
  // the level cached it first.
  EXPECT_EQ(out.run.output.find("was used without being cached"), std::string::npos) << out.run.output;

  // Pim's page once he has his Book, and his row among the friends.
  EXPECT_EQ(road::missingInOrder(out.trace,
                                 {"sound Play_Pim_Thanks_01", "vPushScreen(\"FlurbScreen.swf\")",
                                  "vAddButton(\"\", true, 3, \"quest_complete\"",
                                  // The slot holds a medal on the class's song: in a new run of the
                                  // game Nelka's own status still tells the pass.
                                  "vSetCharacterStatus_BodyText(\"Danced for Mardrake's class. What a day!\")",
                                  "list_select_finished(clip(" + kScreen + "list), 3)",
                                  "vSetCharacterStatus_TitleText(\"$Flurb_06\")",
                                  "vSetCharacterStatus_BodyText(\"Got my book back. Nelka is the best!\")",
                                  "vSetCharacterStatus_MoodText(\"Happy!\")",
                                  "vSetCharacterStatus_EmoticonFrame(\"emoticon_happy\")", "capture friends_pim"}),
            "");
  // The third act: two side quests, Pim's done.
  EXPECT_EQ(road::missingInOrder(out.trace, {"vPushScreen(\"EpisodeSelectScreen.swf\")",
                                             "act_list_focus_gained(clip(" + kScreen + "act_list), 2)",
                                             kScreen + "vSetSideQuestData(2, 1)", "capture episodes_act3"}),
            "");
  // The figures' words, light letters on the panel left of each figure.
  const road::fs::path act3 = p.work / "captures" / "episodes_act3.png";
  EXPECT_GE(road::inkRuns(act3, 340, 116, 540, 134), 10) << "the side quests' count unnamed";
  EXPECT_GE(road::inkRuns(act3, 340, 142, 540, 160), 10) << "the quests done unnamed";
  // Fifteen tokens: the song's five, then the skin's ten (the Lockers'
  // count, the same ten, is not traced again).
  EXPECT_EQ(road::missingInOrder(out.trace, {"vPushScreen(\"RhythmSelectScreen.swf\")", "vSetNumberOfTokens(15)",
                                             "Buy this song for 5 shine tokens?", "vPurchaseGame(5)",
                                             "vSetNumberOfTokens(10)", "vPushScreen(\"LockersScreen.swf\")",
                                             "vAddSkin(\"skin_1\", 10, true, false)",
                                             "Buy this locker skin for 10 shine tokens?", "vPurchaseSkin(1)",
                                             "vSetNumberOfTokens(0)", "capture skin_bought"}),
            "");
  EXPECT_EQ(road::count(out.trace, "You need more shine tokens"), 0u);
  const road::SavedSlot saved = road::savedSlot0(p.nand);
  ASSERT_TRUE(saved.read);
  EXPECT_EQ(saved.tokens, 0);
}
