// The yard left alone: the unattended disc loads the second level by a short
// automation file of its own and nothing is touched. What the level sets
// going by itself (the boat dropped on the pond, the conveyor once it floats,
// the ball to the belt's end, the gravity shift under the drum) plays once
// and comes to rest: the drum moved off its place sounds once, not at every
// swing of a shift left running. And Pim wears his cap, the shine token, on
// his head rather than floating over it.

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <string>
#include <vector>

#include "road.h"

namespace {

// The share of a region's pixels (x0 <= x < x1, y0 <= y < y1) in the shine
// token's gold as the yard's light shows it: warm, bright, little blue. -1
// when the picture does not read or the region lies outside it.
double goldShare(const road::fs::path& png, int x0, int y0, int x1, int y1) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return -1;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  const int w = int(image.width), h = int(image.height);
  if (rgb.empty() || !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return -1;
  }
  if (x0 < 0 || y0 < 0 || x1 > w || y1 > h || x0 >= x1 || y0 >= y1) return -1;
  long gold = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      gold += p[0] >= 150 && p[1] >= 110 && p[2] <= 110 && p[0] - p[2] >= 70;
    }
  return double(gold) / (double(x1 - x0) * double(y1 - y0));
}

}  // namespace

TEST(Road, TheYardLeftAloneComesToRestAndPimsCapSitsOnHisHead) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("yard_rest");
  road::Play p;
  p.disc = road::discRoot() / "disc-e2e";
  p.work = work / "run";
  road::fs::create_directories(p.work);
  // Fourteen seconds in the yard: the shift starts about five seconds in and
  // a shift left running swings the drum out of its place every 1.3 s.
  std::ofstream(p.work / "autorun.txt", std::ios::trunc) << "loadLevel(levelname=E1A2.lvl)\nwait(time=14)\n"
                                                       "exitGame()\n";
  p.nand = work / "nand";
  p.frames = 6000;
  // Pictures of the yard once it plays, after the drum's shift (a sound of
  // the game's own frames, some seconds in): under a loaded machine the
  // level's first seconds may still be loading or black, so those showing
  // the yard (not mostly one colour) are the ones looked at.
  p.padScript = "@sound Play_Drum_Shifted\n0.5 capture=yard_a\n1.5 capture=yard_b\n2.5 capture=yard_c\n";
  p.capture = true;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;

  // The chain ran (the ball's arrival started the shift, which moved the
  // drum), and the drum, once off its place, stayed off it.
  EXPECT_EQ(road::missingInOrder(out.trace, {"disc-open world/E1A2_physics.sec", "sound Play_Boat_Afloat",
                                             "sound Play_Ball_Rolled", "sound Play_Drum_Shifted"}),
            "");
  EXPECT_EQ(road::count(out.trace, "sound Play_Drum_Shifted"), 1u) << road::traceText(out.trace);

  // Pim stands left of the hero, his hair's top about 48 pixels down the
  // picture: the coin stands on it, and none floats at the picture's top
  // edge over him, where a coin at his waist's height above the head bone
  // shows (the crate behind him there is darker).
  int shown = 0;
  for (const char* name : {"yard_a.png", "yard_b.png", "yard_c.png"}) {
    const road::fs::path yard = p.work / "captures" / name;
    if (road::commonestColourShare(yard) >= 0.5) continue;
    ++shown;
    EXPECT_GT(goldShare(yard, 140, 28, 170, 48), 0.8) << yard;
    EXPECT_LT(goldShare(yard, 125, 0, 175, 14), 0.05) << yard;
  }
  EXPECT_GT(shown, 0) << "no picture shows the yard";
}
