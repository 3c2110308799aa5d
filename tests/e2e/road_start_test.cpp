// The start of the road: the unattended disc loads the first level by its
// automation file, then the third (on the first one's description with a
// program of its own: every handler the description names must be there),
// and the program's edges show it in the trace; a picture of the first
// level shows more than one colour (its hall, props and cast, not only the
// clear colour).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "road.h"

TEST(Road, TheUnattendedDiscLoadsTheFirstAndThirdLevelsAndEnds) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("start");
  // The automation file is read from the directory the program runs in: a
  // short one in place of the disc's own.
  road::Play p;
  p.disc = road::discRoot() / "disc-e2e";
  p.work = work / "run";
  road::fs::create_directories(p.work);
  std::ofstream(p.work / "autorun.txt", std::ios::trunc) << "loadLevel(levelname=E1A1.lvl)\nwait(time=8)\n"
                                                       "loadLevel(levelname=E1A3.lvl)\nwait(time=2)\nexitGame()\n";
  p.nand = work / "nand";
  p.frames = 9000;
  // Pictures of the first level once its HUD is in: its hall, props and cast.
  // Its first frames may still be black (for how long depends on the
  // machine's load: under the whole suite with the address checker, all of
  // the first three seconds once were), so one of four, the last well inside
  // the level's eight seconds, must show the level.
  p.padScript = "@CompletionControl.swf\n1.5 capture=E1A1_a\n2.5 capture=E1A1_b\n3.5 capture=E1A1_c\n"
                "5.0 capture=E1A1_d\n";
  p.capture = true;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
  EXPECT_EQ(road::missingInOrder(out.trace, {"disc-open sets/school.bst",
                                             "flash-invoke _root.vLoadHudControlIntoLevel(\"SubtitleControl.swf\"",
                                             "disc-open world/E1A3.lvl"}),
            "");
  double share = 1.0;
  for (const char* name : {"E1A1_a.png", "E1A1_b.png", "E1A1_c.png", "E1A1_d.png"})
    share = std::min(share, road::commonestColourShare(p.work / "captures" / name));
  EXPECT_LT(share, 0.5) << "every picture of the first level is mostly one colour (or missing)";
  EXPECT_EQ(road::maskedLog(out.autorunLog),
            "Autorun log opened <date>\n\nThis is an unofficial build. game_base compiled <stamp>\n"
            "autorun.txt(1) : Processing command 'loadLevel'\n\tLoading level->E1A1.lvl\n"
            "autorun.txt(2) : Processing command 'wait'\n"
            "autorun.txt(3) : Processing command 'loadLevel'\n\tLoading level->E1A3.lvl\n"
            "autorun.txt(4) : Processing command 'wait'\n"
            "autorun.txt(5) : Processing command 'exitGame'\n"
            "Autorun log closed <date>\n\n");
}
