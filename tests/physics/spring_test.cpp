#include <gtest/gtest.h>

#include "physics/spring.h"

namespace {

// The boat's buoyancy spring: mass m, gravity 32, ratio 0.5, travel 1 foot,
// clamped at 1.5 feet: stiffness 64 m, damping -8 m.
TEST(Spring, CalibratedBuoyancyForcesClampAndNeverPull) {
  const float m = 0.05f;
  CSpring s;
  s.calibrate(m, 32.0f, 0.5f, 1.0f);
  s.maxTravel = 1.5f;
  EXPECT_NEAR(s.stiffness, 64 * m, 1e-4f);
  EXPECT_NEAR(s.damping, -8 * m, 1e-5f);
  const struct {
    float depth, velocity, force;
  } cases[] = {
      {0.0f, 0.0f, 0.0f},          // at the surface
      {2.0f, 0.0f, 96 * m},        // clamped to 1.5 ft
      {1.0f, 4.0f, 32 * m},        // rising: damped
      {1.0f, 10.0f, 64 * m},       // damped force would be negative: undamped
      {1.0f, -2.0f, 80 * m},       // sinking: the damping adds
      {-1.0f, 0.0f, 0.0f},         // above the surface: clamped to 0
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(s.calculateForce(c.depth, c.velocity), c.force, 1e-4f) << c.depth << " " << c.velocity;
    EXPECT_EQ(s.lastDisplacement, c.depth);   // unclamped
    EXPECT_EQ(s.lastVelocity, c.velocity);
  }
  CSpring none;
  none.calibrate(m, 32.0f, 0.5f, 0.0f);   // no travel: no frequency
  EXPECT_EQ(none.stiffness, 0.0f);
  EXPECT_EQ(none.calculateForce(3.0f, 1.0f), 0.0f);
}

}  // namespace
