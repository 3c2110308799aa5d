/*
 * Exercises the shared gTimeFactor object and CLocalTimeFactor: per-type factors after reset,
 * script ramps that interpolate geometrically, a cheat factor that multiplies the ramp, ramps
 * through zero that run linearly, and how a local factor picks its type and scales its frame step.
 * Every test changes the same global object, so the fixture resets it before and after each one.
 * run() advances it with repeated process() calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/engine_globals.h"
#include "core/frame_times.h"
#include "core/time_factor.h"

namespace {

class TimeFactor : public ::testing::Test {
protected:
  void SetUp() override { gTimeFactor->reset(); }
  void TearDown() override { gTimeFactor->reset(); }
  // Steps of 0.25 are exact in binary, so t adds up without error, and the half-step margin keeps
  // rounding from adding an extra step. For run(1.0f), t takes 0, 0.25, 0.5 and 0.75, which gives
  // four process calls.
  static void run(float seconds, float step = 0.25f) {  // exact binary steps
    for (float t = 0; t < seconds - step * 0.5f; t += step) gTimeFactor->process(step);
  }
};

}  // namespace

TEST_F(TimeFactor, AfterResetEveryFactorIsOneAndDtIsTheFrameTime) {
  for (int type = 0; type < kTimeFactorObjectTypeCount; ++type) EXPECT_EQ(gTimeFactor->getRealTimeFactor(type), 1.0f);
  EXPECT_EQ(gTimeFactor->getLastType(), kTimeFactorObjectTypeCount - 1);
  run(20.0f);  // the 10-second neutral ramp of type 3 has run out too
  EXPECT_EQ(gTimeFactor->getRealTimeFactor(3), 1.0f);
  CLocalTimeFactor local;
  local.setObjType(2);
  local.resetStartTime();
  EXPECT_EQ(local.getDt(), float(deltaT) / 65536.0f);
}

TEST_F(TimeFactor, ScriptRampIsGeometric) {
  gTimeFactor->setTimeFactor(0.5f, 2.0f);
  EXPECT_TRUE(gTimeFactor->isScriptRampActive());
  EXPECT_FLOAT_EQ(gTimeFactor->getRealTimeFactor(5), 1.0f);
  run(1.0f);
  // Halfway through a ramp from 1 to 0.5, the value is the geometric mean, sqrt(0.5) ≈ 0.7071.
  EXPECT_NEAR(gTimeFactor->getRealTimeFactor(5), std::sqrt(0.5f), 1e-5f);  // not 0.75
  run(1.0f);
  EXPECT_FLOAT_EQ(gTimeFactor->getRealTimeFactor(5), 0.5f);
  run(3.0f);
  EXPECT_FLOAT_EQ(gTimeFactor->getRealTimeFactor(5), 0.5f);
  // A ramp that has reached a target other than 1 is expected to stay active while it holds there.
  EXPECT_TRUE(gTimeFactor->isScriptRampActive());

  gTimeFactor->rampTimeFactor(1.0f, 1.0f);
  run(0.5f);
  EXPECT_NEAR(gTimeFactor->getRealTimeFactor(5), std::sqrt(0.5f), 1e-5f);
  run(0.5f);
  EXPECT_FLOAT_EQ(gTimeFactor->getRealTimeFactor(5), 1.0f);
  EXPECT_TRUE(gTimeFactor->isScriptRampActive());  // cleared by the next frame, once run out
  gTimeFactor->process(0.1f);
  EXPECT_FALSE(gTimeFactor->isScriptRampActive());
}

TEST_F(TimeFactor, ZeroRampTimeTakesEffectAtOnceAndRampsStartFromTheValueReached) {
  gTimeFactor->setTimeFactor(0.25f);
  EXPECT_EQ(gTimeFactor->getRealTimeFactor(5), 0.25f);
  gTimeFactor->setTimeFactor(4.0f, 2.0f);
  run(1.0f);
  EXPECT_NEAR(gTimeFactor->getRealTimeFactor(5), 1.0f, 1e-5f);  // halfway between 1/4 and 4 in log space
  gTimeFactor->setTimeFactor(2.0f, 5.0f);
  // The new ramp starts from the value reached, 1, not from the earlier ramp's start or its
  // target.
  EXPECT_NEAR(gTimeFactor->getGlobalRamp().from, 1.0f, 1e-5f);
}

TEST_F(TimeFactor, CheatFactorMultipliesAndEntersTheNextRampsStart) {
  gTimeFactor->setCheatTimeFactor(2.0f);
  EXPECT_EQ(gTimeFactor->getRealTimeFactor(5), 2.0f);
  gTimeFactor->setTimeFactor(0.5f, 1.0f);
  // The ramp's start is the current real factor, which includes the cheat factor of 2.
  EXPECT_EQ(gTimeFactor->getGlobalRamp().from, 2.0f);
  EXPECT_EQ(gTimeFactor->getRealTimeFactor(5), 4.0f);  // cheat x ramp value
  EXPECT_EQ(gTimeFactor->getCheatTimeFactor(), 2.0f);
}

TEST_F(TimeFactor, RampToOrFromZeroRunsLinearlyWithoutNaN) {
  gTimeFactor->setTimeFactor(0.0f, 2.0f);
  // With zero at either end, the ramp runs linearly. From 1 toward 0 over 2 seconds it reads 0.5
  // after 1 second, and from 0 toward 1 over 1 second it reads 0.25 after 0.25 seconds.
  EXPECT_EQ(gTimeFactor->getRealTimeFactor(5), 1.0f);
  run(1.0f);
  EXPECT_NEAR(gTimeFactor->getRealTimeFactor(5), 0.5f, 1e-5f);
  run(1.0f);
  EXPECT_EQ(gTimeFactor->getRealTimeFactor(5), 0.0f);
  gTimeFactor->setTimeFactor(1.0f, 1.0f);  // from 0
  gTimeFactor->process(0.25f);
  EXPECT_NEAR(gTimeFactor->getRealTimeFactor(5), 0.25f, 1e-5f);
  gTimeFactor->setTimeFactor(-1.0f, 1.0f);
  gTimeFactor->process(0.5f);
  EXPECT_FALSE(std::isnan(gTimeFactor->getRealTimeFactor(5)));
}

TEST_F(TimeFactor, LocalFactorWithoutTypeActsAsTheGeneralType) {
  CLocalTimeFactor local;
  EXPECT_EQ(local.getObjType(), -1);
  EXPECT_EQ(local.getTimeFactor(), 1.0f);
  // Reading the factor resolves the unset type -1 to kTimeFactorGeneralType.
  EXPECT_EQ(local.getObjType(), kTimeFactorGeneralType);
  local.setObjType(77);
  gTimeFactor->setTimeFactor(0.5f);
  EXPECT_EQ(local.getTimeFactor(), 0.5f);
  // An out-of-range type such as 77 falls back to the general type in the same way.
  EXPECT_EQ(local.getObjType(), kTimeFactorGeneralType);
  EXPECT_EQ(local.getDt(), float(deltaT) / 65536.0f * 0.5f);
}

TEST_F(TimeFactor, TheGameBasesUnscaledFrameTimeScalesTheLocalStep) {
  CFrameTimes game;
  game.m_fUnscaledFrameTime = 0.05f;
  gFrameTimes = &game;
  CLocalTimeFactor local;
  gTimeFactor->setTimeFactor(0.5f);
  // With gFrameTimes set, the step comes from its unscaled frame time instead of deltaT: 0.05 ×
  // 0.5 = 0.025. Clearing the pointer afterwards returns later tests to deltaT.
  EXPECT_EQ(local.getDt(), 0.025f);
  gFrameTimes = nullptr;
}
