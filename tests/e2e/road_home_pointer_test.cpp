// The HOME menu under the pointer, as a hand in front of the window uses it:
// HOME held as a hand holds it opens the menu over the first level, the
// pointer moved onto "Reset" lights that choice and A there restarts the
// program. The arrow keys are never pressed: only the pointer can reach it.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/homemenu/hbm.h"
#include "road.h"

TEST(Road, TheHomeMenusResetChosenWithThePointer) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("home_pointer");
  road::Play p;
  p.disc = road::discRoot() / "disc-e2e";
  p.work = work / "run";
  road::fs::create_directories(p.work);
  std::ofstream(p.work / "autorun.txt", std::ios::trunc) << "loadLevel(levelname=E1A1.lvl)\nwait(time=60)\n"
                                                       "exitGame()\n";
  p.nand = work / "nand";
  p.frames = 9000;
  p.capture = true;
  p.throughWindow = true;
  // "Reset" is the third choice; the menu's layout on a 4:3 set, as a fresh
  // library reports it.
  const HBMItemArea reset = hostHBMItemArea(2);
  char pointer[64];
  std::snprintf(pointer, sizeof pointer, "pointer=%.3f,%.3f", (reset.left + reset.right) / 2.0f,
                (reset.top + reset.bottom) / 2.0f);
  // The level's first frame comes after its heap line: before it the load
  // may still hold HOME off (the icon that says so), the longer the busier
  // the machine.
  p.padScript = std::string("0 connect=remote\n@heap E1A1\n"
                            "# HOME held for a quarter of a second: the menu stays open.\n"
                            "1 buttons=HOME\n1.25 buttons=none\n@sound Pause_Audio\n1 capture=home_open\n") +
                "1.5 " + pointer + "\n2.5 capture=home_on_reset\n3 buttons=A\n3.2 buttons=none\n"
                "# Not reset: the power button ends the run.\n8 power\n";
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 5) << "Reset chosen with the pointer restarts the program\n" << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
  EXPECT_EQ(road::missingInOrder(out.trace, {"sound Pause_Audio", "capture home_open", "capture home_on_reset"}), "")
      << road::traceText(out.trace);
  // The lit choice as the captures show it: the first as the menu opens,
  // Reset once the pointer is over it (its box lighter than the others').
  const auto rowBrightness = [&](const char* capture, int item) {
    const HBMItemArea a = hostHBMItemArea(item);
    const auto px = [](float x) { return int(320.0f + x * 320.0f); };
    const auto py = [](float y) { return int((240.0f + y * 240.0f) * 448.0f / 480.0f); };
    const road::MeanColour m =
        road::meanColour(p.work / "captures" / capture, px(a.left) + 4, py(a.top) + 2, px(a.left) + 40, py(a.bottom) - 2);
    return m.r + m.g + m.b;
  };
  EXPECT_GT(rowBrightness("home_open.png", 0), rowBrightness("home_open.png", 2) + 60);
  EXPECT_GT(rowBrightness("home_on_reset.png", 2), rowBrightness("home_on_reset.png", 0) + 60);
}
