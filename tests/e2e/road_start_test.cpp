// The start of the road: the unattended disc loads the first level by its
// automation file, then the third (on the first one's description with a
// program of its own: every handler the description names must be there),
// and the program's edges show it in the trace.

#include <gtest/gtest.h>

#include <fstream>

#include "road.h"

namespace {

TEST(Road, TheUnattendedDiscLoadsTheFirstAndThirdLevelsAndEnds) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("start");
  // The automation file is read from the directory the program runs in: a
  // short one in place of the disc's own.
  road::Play p;
  p.disc = road::discRoot() / "disc-e2e";
  p.work = work / "run";
  road::fs::create_directories(p.work);
  std::ofstream(p.work / "autorun.txt", std::ios::trunc) << "loadLevel(levelname=E1A1.lvl)\nwait(time=2)\n"
                                                       "loadLevel(levelname=E1A3.lvl)\nwait(time=2)\nexitGame()\n";
  p.nand = work / "nand";
  p.frames = 9000;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
  EXPECT_EQ(road::missingInOrder(out.trace, {"disc-open sets/school.bst",
                                             "flash-invoke _root.vLoadHudControlIntoLevel(\"SubtitleControl.swf\"",
                                             "disc-open world/E1A3.lvl"}),
            "");
  EXPECT_EQ(road::maskedLog(out.autorunLog),
            "Autorun log opened <date>\n\nThis is an unofficial build. game_base compiled <stamp>\n"
            "autorun.txt(1) : Processing command 'loadLevel'\n\tLoading level->E1A1.lvl\n"
            "autorun.txt(2) : Processing command 'wait'\n"
            "autorun.txt(3) : Processing command 'loadLevel'\n\tLoading level->E1A3.lvl\n"
            "autorun.txt(4) : Processing command 'wait'\n"
            "autorun.txt(5) : Processing command 'exitGame'\n"
            "Autorun log closed <date>\n\n");
}

}  // namespace
