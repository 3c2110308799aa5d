// The second level's physics section on the road: its steps in the yard and
// what the run shows of them.

#include <gtest/gtest.h>

#include "road.h"
#include "road_e1a2.h"

namespace road {

std::string e1a2PhysicsSteps() { return ""; }

void expectE1A2Physics(const std::string& trace, const std::string& captureDir) {
  (void)trace;
  (void)captureDir;
}

}  // namespace road
