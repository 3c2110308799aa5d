// The story, played on the unattended disc with the Remote's pointer up to
// the chain into the rhythm level: in the first level, Pim pointed at and
// clicked (his voiced, subtitled greeting and his question with its two
// answers), an answer pointed at and chosen, the Book clicked (the hero walks
// to it and takes it), the bag opened and the Book readied from it, the Book
// given to Pim (his thanks and five tokens), the shine token clicked, the
// Door clicked and the locker hallway chosen on its map, which leads out to
// the yard; in the yard (the second level), each of its sections' steps,
// Pim's conversation, the mascot, the Gate clicked and the theatre chosen on
// its map, which warps on to the rhythm level.
//
// The script and the lines it shows are road::storyPadScript() and
// road::storyTraceLines() (road.cpp), so that a run going on through the
// rhythm level plays the same story.

#include <gtest/gtest.h>

#include <fstream>

#include "road.h"
#include "road_e1a2.h"

namespace {

TEST(Road, TheFirstLevelsStoryPlaysUpToTheRhythmLevel) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("story");
  road::Play p;
  p.disc = road::discRoot() / "disc-e2e";
  p.work = work / "run";
  road::fs::create_directories(p.work);
  std::ofstream(p.work / "autorun.txt", std::ios::trunc) << "loadLevel(levelname=E1A1.lvl)\n"
                                                             "wait(time=300)\n"
                                                             "exitGame()\n";
  p.nand = work / "nand";
  // With a picture at each step: the first level's map is one of them.
  p.padScript = road::storyPadScriptWithCaptures();
  p.frames = 3600;
  p.capture = true;
  const road::Played out = road::play(p);
  EXPECT_EQ(out.run.status, 0) << out.run.output.substr(out.run.output.size() > 4000 ? out.run.output.size() - 4000 : 0);
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report";
  EXPECT_EQ(road::missingInOrder(out.trace, road::storyTraceLines()), "");
  EXPECT_EQ(road::count(out.trace, "vAddOptionText("), 2u);
  EXPECT_EQ(road::count(out.trace, "sound Play_Pim_Where_01"), 0u) << "the answer not chosen has no reply";
  // Five from Pim for the Book, one from the shine token: enough to buy the
  // song on the rhythm list before it is played.
  EXPECT_EQ(road::count(out.trace, "flash-callback coin_earned()"), 6u);
  // The yard: the prizes out at the drum (the group's actors enabled) show
  // only in the picture, right of the hero where she stops.
  EXPECT_TRUE(road::regionDiffers(p.work / "captures" / "e1a2_drum.png", p.work / "captures" / "e1a2_prizes.png",
                                  505, 135, 575, 180));
  EXPECT_GE(road::count(out.trace, "sound Yard_Lap"), 2u) << "the cart's laps on its track";
  // The vane's arrow (an animated model's parts) turned a quarter turn in the
  // second between the two pictures: right of its post, clear of Pim behind.
  EXPECT_TRUE(road::regionDiffers(p.work / "captures" / "e1a2_start.png", p.work / "captures" / "e1a2_vane.png",
                                  232, 175, 285, 260));
  // The bench's AI node offers the hero its line once the mascot's cheer has
  // brought it into use: low in the middle, on its dark box, with the hero
  // standing still at the drum in both pictures.
  EXPECT_TRUE(road::regionDiffers(p.work / "captures" / "e1a2_prizes.png", p.work / "captures" / "e1a2_gate.png",
                                  284, 316, 356, 332));
  // And it reads: "A bench to rest on." in the disc's bitmap font is letters
  // apart (some two strokes), where a font of solid blocks made two bars.
  EXPECT_GE(road::inkRuns(p.work / "captures" / "e1a2_gate.png", 236, 316, 404, 336), 12)
      << "the bench's line is not drawn in letters";
  // The Gate's map over the yard, with the bench's line still showing: the
  // line's letters stay under the map with their box, so where they stood
  // the map looks as the first level's map does (the same screen and plan).
  EXPECT_FALSE(road::regionDiffers(p.work / "captures" / "door_map.png", p.work / "captures" / "e1a2_map.png",
                                   284, 316, 356, 332));
  // The yard's sections.
  const std::string captures = (p.work / "captures").string();
  road::expectE1A2Physics(road::traceText(out.trace), captures);
  road::expectE1A2Media(road::traceText(out.trace), captures);
}

}  // namespace
