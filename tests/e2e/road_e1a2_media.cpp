// The second level's media section on the road: its steps in the yard and
// what the run shows of them. The yard's emitters, sound emitter and video
// texture start with the level, so the trace shows them without a step: the
// video-texture gizmo opens its video, the fountain's effect plays its
// starting sound (its sound module: the effect ran), the dust emitter's
// effect and sound repeat, and the pond's hum loops.

#include <gtest/gtest.h>

#include "road.h"
#include "road_e1a2.h"

namespace road {

std::string e1a2MediaSteps() { return ""; }

void expectE1A2Media(const std::string& trace, const std::string& captureDir) {
  (void)captureDir;
  for (const char* line : {"video-open /video/YardScreen.bik", "sound Play_Pond_Hum", "sound Play_Fountain_Start",
                           "sound Play_Yard_Dust", "sound Play_Debris_Puff"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
}

}  // namespace road
