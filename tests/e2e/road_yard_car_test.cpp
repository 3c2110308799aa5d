// The yard's parked car stays parked. The car stands just right of the
// yard's view (at x 45, crosswise to it), placed a little over the ground
// so that it settles onto its wheels; nobody drives it. A car whose wheels
// ran free kept the speed it settled with and rolled into the view, a box
// growing over the second prize by the drum. Here the hero walks to the
// drum, which brings out the prizes, and the yard is looked at again after
// more than seventy seconds of play: no body rolled in at the view's right
// edge, and the second prize's token shows at its place.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "road.h"

namespace {

using road::Picture;
using road::readPicture;

bool inside(const Picture& p, int x0, int y0, int x1, int y1) {
  return p.width > 0 && x0 >= 0 && y0 >= 0 && x1 <= p.width && y1 <= p.height && x0 < x1 && y0 < y1;
}

// The share of a region's pixels (x0 <= x < x1, y0 <= y < y1) in the shine
// token's gold as the yard's light shows it: warm, bright, little blue. -1
// when the picture does not read or the region lies outside it.
double goldShare(const Picture& p, int x0, int y0, int x1, int y1) {
  if (!inside(p, x0, y0, x1, y1)) return -1;
  long gold = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* c = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
      gold += c[0] >= 150 && c[1] >= 110 && c[2] <= 110 && c[0] - c[2] >= 70;
    }
  return double(gold) / (double(x1 - x0) * double(y1 - y0));
}

// The share of a region's pixels whose colour moved by more than 24 on some
// channel between two pictures; -1 when either does not read or they differ
// in size.
double changedShare(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
  if (!inside(a, x0, y0, x1, y1) || a.width != b.width || a.height != b.height) return -1;
  long changed = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
      bool moved = false;
      for (int c = 0; c < 3; ++c) moved |= std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > 24;
      changed += moved;
    }
  return double(changed) / (double(x1 - x0) * double(y1 - y0));
}

// The trace's frame (retrace) number of the first line holding `text`; -1
// when none does.
long frameOf(const std::vector<std::string>& trace, const std::string& text) {
  for (const std::string& line : trace)
    if (line.find(text) != std::string::npos) return std::atol(line.c_str());
  return -1;
}

}  // namespace

TEST(Road, TheYardsParkedCarStaysOutOfViewAndTheSecondPrizeShows) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("yard_car");
  road::Play p;
  p.disc = road::discRoot() / "disc-e2e";
  p.work = work / "run";
  road::fs::create_directories(p.work);
  std::ofstream(p.work / "autorun.txt", std::ios::trunc) << "loadLevel(levelname=E1A2.lvl)\nwait(time=100)\n"
                                                       "exitGame()\n";
  p.nand = work / "nand";
  p.frames = 4000;
  // Once the yard plays: the drum (35, 0, 20) clicked, the hero walks to it
  // and the prizes come out; pictures then and a minute later, well over
  // seventy seconds into the level.
  p.padScript =
      "0 connect=remote\n"
      "@inventory_arrived_at_state(\"inactive\")\n"
      "1 capture=yard_start\n"
      "2 pointer=0.705,0.187\n"
      "@vSetCursorIcon(\"hand\")\n"
      "0.3 buttons=A\n"
      "0.5 buttons=none\n"
      "@sound Yard_Prizes\n"
      "1 pointer=0,0.85\n"
      "3 capture=yard_prizes\n"
      "70 capture=yard_late\n";
  p.capture = true;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
  ASSERT_EQ(road::missingInOrder(out.trace, {"disc-open world/E1A2.lvl", "sound Yard_Prizes", "capture yard_prizes",
                                             "capture yard_late"}),
            "")
      << road::traceText(out.trace);
  // Seventy seconds of the video's sixty retraces a second.
  EXPECT_GE(frameOf(out.trace, "capture yard_late") - frameOf(out.trace, "disc-open world/E1A2.lvl"), 70 * 60);

  const road::fs::path captures = p.work / "captures";
  const Picture start = readPicture(captures / "yard_start.png");
  ASSERT_LT(road::commonestColourShare(captures / "yard_start.png"), 0.5) << "the first picture does not show the yard";
  for (const char* name : {"yard_prizes.png", "yard_late.png"}) {
    const Picture picture = readPicture(captures / name);
    // The view's right edge, where a rolling car comes in, is as it was at
    // the start.
    EXPECT_LT(changedShare(start, picture, 615, 130, 640, 300), 0.05) << name;
    // The second prize (37.2, 0, 24): its coin, 1.8 to 3 ft up, shows at the
    // view's right, clear of the hero at the drum.
    EXPECT_GT(goldShare(picture, 570, 145, 605, 172), 0.4) << name;
  }
}
