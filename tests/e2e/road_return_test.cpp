// The ways in and out of a level that a player takes from the menus: a bought
// song started from the rhythm list shows its loading picture and prompt, the
// A that leaves the HOME menu in it is not a press of the song's, its pause
// dialog's "Back to the song list" leads to the song list, the story
// is continued from the main menu, and HOME held as a hand holds it opens the
// menu, whose Reset restarts the program.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <iterator>
#include <string>

#include "cast/save_data.h"
#include "road.h"

namespace {

const char kToSongLoad[] = R"(0 connect=remote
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
# The main menu's "Rhythm Game".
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
# Mardrake's song, the sixth row, for one player.
@vPushScreen("RhythmSelectScreen.swf")
@set_screen_state(1)
0 buttons=DOWN
@list), 1)
0 buttons=none
0 buttons=DOWN
@list), 2)
0 buttons=none
0 buttons=DOWN
@list), 3)
0 buttons=none
0 buttons=DOWN
@list), 4)
0 buttons=none
0 buttons=DOWN
@list), 5)
0 buttons=none
0 buttons=A
0.1 buttons=none
@vSetText("", "How many players?")
@list_focus_gained
1 buttons=A
1.2 buttons=none
# Its loading screen, then its prompt once the level is ready, which waits
# for A. The loading thread's trace line says when its first frame is shown:
# the clock cannot, as the loading's waits move it on.
@disc-open world/Rhythm_Mardrake.lvl
@loading prompt shown
)";

const char kFromPrompt[] = R"(0 capture=rhythm_prompt_1
0.5 capture=rhythm_prompt_2
2 capture=rhythm_prompt_3
5 capture=rhythm_prompt_4
5.5 buttons=A
@sound Play_ChooseItem
0 buttons=none
# The song plays (its first measure reached: its intro takes no pause).
@sound Play_Mardrake_Song
@vSetCurrentMeasure(1)
# HOME, and "Back to the game" (the menu's first choice) taken with A held as
# a hand holds it: the song's HUD hears of no press until A is pressed again.
1 buttons=HOME
1.25 buttons=none
@sound Pause_Audio
1 buttons=A
1.5 buttons=none
@sound Unpause_Audio
1 buttons=A
1.1 buttons=none
@bHandleButtonPress
# Pause, "Back to the song list", yes.
1 buttons=PLUS
1.3 buttons=none
@vSetText("", "Paused")
@list_focus_gained
1 buttons=DOWN
1.2 buttons=none
@list_focus_gained
1 buttons=A
1.2 buttons=none
@vSetText("", "Are you sure you want to quit?")
@list_focus_gained
1 buttons=A
1.2 buttons=none
@vPushScreen("RhythmSelectScreen.swf")
@set_screen_state(1)
0 capture=song_list_after_quit
# Back through the difficulty list to the main menu; the story continues at
# the third level.
0.5 buttons=B
0.7 buttons=none
@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0.5 buttons=B
0.7 buttons=none
@vAdd("$Main_Choice_02"
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0.5 buttons=A
0.6 buttons=none
@list_select_finished(clip(_root.screens.screen1.r_list), 0)
@disc-open world/E1A3.lvl
@inventory_arrived_at_state("inactive")
# HOME held for a quarter of a second: the menu stays; down twice to Reset.
1 buttons=HOME
1.25 buttons=none
@sound Pause_Audio
1 capture=home_menu
1 buttons=DOWN
1.2 buttons=none
1.4 buttons=DOWN
1.6 buttons=none
1.8 buttons=A
2 buttons=none
# Not reset: the power button ends the run.
6 power
)";

}  // namespace

TEST(RoadReturn, ASongFromTheListLoadsShowsItsPromptQuitsToTheListAndHomeResets) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("return");
  road::Play p;
  p.disc = road::discRoot() / "disc";
  p.work = work / "run";
  p.nand = work / "nand";
  road::fs::create_directories(p.nand);
  // Slot 0 at the third level with Mardrake's song (rhythm index 5) bought.
  ASSERT_TRUE(road::storeStorySave(p.nand, "E1A3.lvl", [](CPersistData& saved) {
    saved.m_bRhythmGameAvailable[5] = 1;
    saved.m_bRhythmGamesPurchased[5] = 1;
    saved.m_nShineTokenCount = 1;
  }));
  p.padScript = std::string(kToSongLoad) + kFromPrompt;
  p.capture = true;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 5) << "HOME's Reset restarts the program\n" << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
  EXPECT_EQ(road::missingInOrder(out.trace, {"disc-open world/Rhythm_Mardrake.lvl", "loading prompt shown", "capture rhythm_prompt_4",
                                             "sound Play_Mardrake_Song", "sound Pause_Audio", "sound Unpause_Audio",
                                             "bHandleButtonPress", "vSetText(\"\", \"Paused\")",
                                             "flash-invoke _root.vPushScreen(\"RhythmSelectScreen.swf\")",
                                             "capture song_list_after_quit", "disc-open world/E1A3.lvl", "sound Pause_Audio", "capture home_menu"}),
            "")
      << road::traceText(out.trace);
  // From the song's return from the HOME menu to its pause, the HUD hears of
  // one press: the A pressed after the menu, not the A that closed it.
  const char* const marks[] = {"sound Play_Mardrake_Song", "sound Pause_Audio", "sound Unpause_Audio",
                               "vSetText(\"\", \"Paused\")"};
  size_t reached = 0, presses = 0;
  for (const std::string& line : out.trace) {
    if (reached == std::size(marks)) break;
    if (line.find(marks[reached]) != std::string::npos) ++reached;
    else if (reached == 3) presses += line.find("bHandleButtonPress") != std::string::npos;
  }
  EXPECT_EQ(presses, 1u) << road::traceText(out.trace);
  const road::fs::path captures = p.work / "captures";
  // The loading picture, not one colour (black) from edge to edge, with the
  // prompt's letters on its bar: every picture from the prompt's first frame
  // until A shows both. (The third level loads in a few frames here: its
  // loading screen is no sure capture.)
  for (const char* name : {"rhythm_prompt_1.png", "rhythm_prompt_2.png", "rhythm_prompt_3.png", "rhythm_prompt_4.png"})
    EXPECT_TRUE(road::commonestColourShare(captures / name) < 0.6 && road::inkRuns(captures / name, 120, 380, 520, 420) >= 5)
        << "no loading screen with its prompt in " << (captures / name);
}
