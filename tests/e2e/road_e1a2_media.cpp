// The second level's media section on the road: its steps in the yard and
// what the run shows of them. The yard's emitters, sound emitter and video
// texture start with the level, so the trace shows them without a step: the
// video-texture gizmo opens its video, the fountain's effect plays its
// starting sound (its sound module: the effect ran), and the pond's hum
// loops; the dust emitter's bursts repeat without a sound. That the fountain's
// particles are drawn shows in the pictures: its sparks and ribbon are the
// only thing that moves on the open ground where it stands, so that region
// differs between the yard's picture and the board's, taken 0.8 seconds
// apart.
//
// The board (a drum on the open ground at the near right of the view) is
// clicked: the timeline cinematic "MediaShow" runs its events (the chime of
// its sound event, the shine token's effect with its sound, the board's
// line, the baked-animation event reading its cinematic) and its script
// events have the level program play the streamed cinematic "yard_flyby"
// with its sound and, once it has played to its end, sound
// "Play_Flyby_Done". While the flyby plays the cursor and the HUD are off.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "road.h"
#include "road_e1a2.h"

namespace road {

std::string e1a2MediaSteps() {
  return
      // The section's own anchor: the cart's lap, every six seconds (the
      // yard's one sound that repeats). Its line may be one already passed,
      // so the pointer goes to the open ground before the hero (the cursor plain there, whatever the yard's
      // far side shows under the sky) and the yard's picture is taken: the
      // lines after the picture's own are what the pointer does from there.
      "@sound Yard_Lap\n"
      "0 pointer=0,0.85\n"
      "0.1 capture=e1a2_media_yard\n"
      "@capture e1a2_media_yard\n"
      // The board (34, 0, 17.5): the hand, a picture, the click.
      "0.5 pointer=0.6,0.55\n"
      "@vSetCursorIcon(\"hand\")\n"
      "0.3 capture=e1a2_media_board\n"
      "0.4 buttons=A\n"
      "0.7 buttons=none\n"
      "0.9 pointer=0,-0.8\n"
      // The show: its chime, then the streamed cinematic's sound, then the
      // program's note that it has ended.
      "@sound Play_Show_Chime\n"
      "@sound Play_Yard_Flyby\n"
      "1 capture=e1a2_media_flyby\n"
      "@sound Play_Flyby_Done\n";
}

void expectE1A2Media(const std::string& trace, const std::string& captureDir) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < trace.size(); at = end + 1) {
    end = trace.find('\n', at);
    if (end == std::string::npos) end = trace.size();
    lines.push_back(trace.substr(at, end - at));
  }
  for (const char* line : {"video-open /video/YardScreen.bik", "sound Play_Pond_Hum", "sound Play_Fountain_Start"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  // The dust's bursts, once a second for the whole stay, are silent: the
  // puffs heard are the crate's, as it breaks and its chunks come off.
  EXPECT_EQ(count(lines, "sound Play_Yard_Dust"), 0u);
  EXPECT_LE(count(lines, "sound Play_Debris_Puff"), 10u);
  // The board's click ran the show: its sound, effect and dialog events, the
  // baked animation read when its event starts, the streamed cinematic's
  // sound, and the program's note once the cinematic had ended.
  EXPECT_EQ(missingInOrder(lines, {"capture e1a2_media_yard", "capture e1a2_media_board", "sound Play_Show_Chime", "sound Play_Token_Pickup",
                                   "sound E1A2_WELCOME", "disc-open cinemats/yard_dance.cinemat",
                                   "sound Play_Yard_Flyby", "capture e1a2_media_flyby", "sound Play_Flyby_Done"}),
            "");
  EXPECT_EQ(count(lines, "sound Play_Show_Chime"), 1u);
  EXPECT_EQ(count(lines, "sound Play_Flyby_Done"), 1u);
  // The flyby is watched: from its start to the show's end the cursor is
  // off (its one icon the inactive one, and it is not drawn) and so is the
  // HUD; both come back after it.
  auto holding = [](const char* text) {
    return [text](const std::string& l) { return l.find(text) != std::string::npos; };
  };
  const auto start = std::find_if(lines.begin(), lines.end(), holding("sound Play_Yard_Flyby"));
  const auto end = std::find_if(start, lines.end(), holding("sound Play_Flyby_Done"));
  ASSERT_NE(end, lines.end());
  std::vector<std::string> icons;
  for (auto it = start; it != end; ++it)
    if (it->find("vSetCursorIcon(") != std::string::npos) icons.push_back(it->substr(it->find("vSetCursorIcon(")));
  EXPECT_EQ(icons, std::vector<std::string>{"vSetCursorIcon(\"inactive\")"}) << "during the flyby";
  const auto back = std::find_if(end, lines.end(), [](const std::string& l) {
    return l.find("vSetCursorIcon(") != std::string::npos && l.find("inactive") == std::string::npos;
  });
  EXPECT_NE(back, lines.end()) << "the cursor does not come back after the flyby";
  // The bag, a brown square low at the left of the board's picture, is not
  // over the flyby's.
  auto bagShare = [](const std::string& png) {
    const Picture p = readPicture(png);
    int bag = 0, all = 0;
    for (int y = 335; y < 390 && y < p.height; ++y)
      for (int x = 20; x < 58 && x < p.width; ++x, ++all) {
        const uint8_t* c = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
        bag += std::abs(c[0] - 0x8A) <= 8 && std::abs(c[1] - 0x5A) <= 8 && std::abs(c[2] - 0x32) <= 8;
      }
    return all ? double(bag) / all : 0.0;
  };
  EXPECT_GT(bagShare(captureDir + "/e1a2_media_board.png"), 0.9) << "the bag is not where the test looks for it";
  EXPECT_LT(bagShare(captureDir + "/e1a2_media_flyby.png"), 0.5) << "the bag stays over the flyby";
  // The fountain (28.2, 0.5, 16.5) throws its sparks some four feet up from
  // about (230, 400) of the picture, between the caped figure and the hero,
  // whose idle sway stays right of x = 280; the pointer (on the hero, then on
  // the board) is outside the region.
  EXPECT_TRUE(regionDiffers(captureDir + "/e1a2_media_yard.png", captureDir + "/e1a2_media_board.png", 165, 290, 275,
                            440))
      << "the fountain's particles are not drawn";
}

}  // namespace road
