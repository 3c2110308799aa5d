/*
 * Checks the engine's start-up globals and the integer constants behind its float bit tricks. It
 * also checks that the float, embedded-file and job services do nothing you can observe: embedded
 * lookups fail, adding a job gives null and an index of zero, and the job thread index stays zero.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "core/engine_globals.h"
#include "core/memory_stream.h"

TEST(EngineGlobals, StartUpValues) {
  EXPECT_EQ(clipDeltaT, 8192);
  EXPECT_EQ(prevDeltaT, clipDeltaT);
  EXPECT_EQ(PIXX, 320);
  EXPECT_EQ(PIXY, 240);
  EXPECT_EQ(EFBX, PIXX);
  EXPECT_EQ(EFBY, PIXY);
}

TEST(EngineGlobals, FloatBitTrickConstants) {
  EXPECT_EQ(OneAsInteger, 0x3F800000);
  EXPECT_EQ(kSqrShift, 0x1FC00000);
  EXPECT_EQ(kInvShift, 0x5F400000);
  // The reciprocal-square-root estimate of 1.0 is exactly 1.0.
  EXPECT_EQ(kInvShift - (OneAsInteger >> 1), 0x3F800000);
  // And it is a rough estimate elsewhere: 1/sqrt(4) ~ 0.5.
  float estimate = std::bit_cast<float>(kInvShift - (std::bit_cast<int>(4.0f) >> 1));
  EXPECT_NEAR(estimate, 0.5f, 0.05f);
  // Halving the bit pattern of 16.0 and adding kSqrShift gives a pattern close to 4.0. This is the
  // square-root counterpart of the reciprocal estimate above.
  float root = std::bit_cast<float>((std::bit_cast<int>(16.0f) >> 1) + kSqrShift);
  EXPECT_NEAR(root, 4.0f, 0.5f);
}

TEST(EngineGlobals, InertServices) {
  initFloat();
  killFloat();
  CInStreamMemory stream;
  EXPECT_FALSE(getEmbeddedFile("world\\intro.lvl", stream));
  EXPECT_EQ(stream.ok(), 0);

  CJobQueue::init();
  int index = 77;
  EXPECT_EQ(CJobQueue::beginAddJob(&index), nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(CJobQueue::beginAddJob(nullptr), nullptr);
  CJobQueue::endAddJob(0);
  CJobQueue::kill();

  CJobListener listener;
  listener.addJob(0);
  listener.waitUntilAllJobsFinished();
  EXPECT_EQ(getJobThreadIndex(), 0);
}
