// The second level's physics section on the road: its steps in the yard and
// what the run shows of them.
//
// The bell (a hand, right of the hero in the yard's view) is clicked: the pane
// shatters, the crate held up over the yard drops, the platform rides its
// path from one end to the other and the whirligig spins up. The trace
// shows the pane's, the platform's and the whirligig's sounds, and the
// crate's crack when its fall onto the yard breaks it apart; the yard's
// picture after the bell must differ from the one before it where the pane
// stood.
//
// The vehicles are simulated from the yard's first frame, and the level
// program's sounds on its triggers show it: the boat, dropped over the
// pond, comes down into the band about the sea's surface and never reaches
// the basin's floor (it floats); the ball, carried by the conveyor, reaches
// its far end and starts the gravity shift, which moves its drum off its
// place; the tornado lifts its drum until the barrier over it stops it.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "road.h"
#include "road_e1a2.h"

namespace road {

namespace {

// The share of the region's pixels (fractions of the picture: left, top,
// right, bottom) whose colour moved by more than 24 on some channel.
double changedShare(const Picture& a, const Picture& b, double left, double top, double right, double bottom) {
  if (a.width == 0 || a.width != b.width || a.height != b.height) return -1.0;
  const int x0 = int(left * a.width), x1 = int(right * a.width), y0 = int(top * a.height),
            y1 = int(bottom * a.height);
  long changed = 0, all = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
      bool moved = false;
      for (int c = 0; c < 3; ++c) moved |= std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > 24;
      changed += moved;
      ++all;
    }
  return all ? double(changed) / double(all) : -1.0;
}

}  // namespace

std::string e1a2PhysicsSteps() {
  return
      // The yard is shown (the story's script waits for it).
      // The bell (32.2, 0, 23), right of the hero: the hand, a picture of
      // the yard, the click.
      "3 pointer=0.26,-0.33\n"
      "@vSetCursorIcon(\"hand\")\n"
      "0.5 capture=e1a2_physics_yard\n"
      "0.8 buttons=A\n"
      "1 buttons=none\n"
      // The pane gone, the crate down, the platform at the far end.
      "@sound Play_Platform_Stop\n"
      "1 capture=e1a2_physics_after\n"
      "1.2 pointer=0,-0.8\n";
}

void expectE1A2Physics(const std::string& trace, const std::string& captureDir) {
  // The bell's click ran its handler: the pane shattered (its sound), the
  // platform set off and arrived at its path's far end, the whirligig spun up;
  // the crate, dropped four feet, broke on landing (its crack) before the
  // platform stopped.
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < trace.size(); at = end + 1) {
    end = trace.find('\n', at);
    if (end == std::string::npos) end = trace.size();
    lines.push_back(trace.substr(at, end - at));
  }
  EXPECT_EQ(missingInOrder(lines, {"capture e1a2_physics_yard", "sound Play_Glass_Break", "sound Play_Platform_Start",
                                   "sound Play_Spinner_Up", "sound Play_Crate_Break", "sound Play_Platform_Stop"}),
            "");
  EXPECT_EQ(count(lines, "sound Play_Glass_Break"), 1u);
  // The ball rode the conveyor to its far end; the boat came down onto the
  // sea and stayed afloat.
  EXPECT_EQ(missingInOrder(lines, {"disc-open world/E1A2_physics.sec", "sound Play_Ball_Rolled"}), "");
  EXPECT_EQ(missingInOrder(lines, {"disc-open world/E1A2_physics.sec", "sound Play_Boat_Afloat"}), "");
  EXPECT_EQ(count(lines, "sound Play_Boat_Afloat"), 1u) << "the boat left the sea's surface and came back";
  EXPECT_EQ(count(lines, "sound Play_Boat_Sunk"), 0u);
  // The ball's arrival started the gravity shift, which moved its drum off
  // its place.
  EXPECT_EQ(missingInOrder(lines, {"sound Play_Ball_Rolled", "sound Play_Drum_Shifted"}), "");
  // The tornado lifted its drum off the ground, and the barrier's lid over it
  // held the drum under it.
  EXPECT_EQ(missingInOrder(lines, {"disc-open world/E1A2_physics.sec", "sound Play_Drum_Lifted"}), "");
  EXPECT_EQ(count(lines, "sound Play_Drum_Escaped"), 0u) << "the drum passed the barrier";
  const Picture yard = readPicture(captureDir + "/e1a2_physics_yard.png");
  const Picture after = readPicture(captureDir + "/e1a2_physics_after.png");
  ASSERT_GT(yard.width, 0) << captureDir;
  // The pane (the view's upper right) is gone after the bell.
  EXPECT_GT(changedShare(yard, after, 0.6, 0.0, 0.9, 0.35), 0.3);
}

}  // namespace road
