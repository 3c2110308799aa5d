#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/engine_globals.h"
#include "framework/game_base.h"
#include "host/os/os_time.h"
#include "platform/controls.h"
#include "render/material.h"

namespace {

// Engine-clock ticks to the frozen OS time base (50 OS ticks per engine tick).
void setClock(int64_t engineTicks) { hostSetTimeBaseOverride(engineTicks * 50); }

constexpr float kNoWait = 1e9f;   // a minimum of 0 ticks

}  // namespace

// The clock is frozen, so every frame measures exactly the ticks set.
TEST(GameBaseTiming, FrameTimesFollowTheClock) {
  CGameBase game;
  setClock(1000000);
  game.initFrameTime();
  EXPECT_EQ(deltaT, 2184);
  EXPECT_EQ(prevDeltaT, clipDeltaT);
  EXPECT_FLOAT_EQ(game.m_fFrameTime, 1.0f / 30.0f);

  const float materialClock = CMaterial::currentTime;
  setClock(1000000 + 589824);   // half a second
  game.computeFrameTime(kNoWait);
  EXPECT_EQ(prevDeltaT, 2184);
  EXPECT_EQ(deltaT, 8192);      // clamped to 0.125 s
  EXPECT_FLOAT_EQ(game.m_fRealFrameTime, 0.5f);
  EXPECT_FLOAT_EQ(game.m_fFrameTime, 0.125f);
  EXPECT_FLOAT_EQ(videoDeltaT, 0.125f);
  EXPECT_FLOAT_EQ(CMaterial::currentTime, materialClock + 0.125f);

  setClock(1000000 + 589824 + 39321);   // exactly a thirtieth: the wait ends at once
  game.computeFrameTime(30.0f);
  EXPECT_EQ(deltaT, 2184);

  setClock(500);                // the clock went back
  game.computeFrameTime(kNoWait);
  EXPECT_EQ(deltaT, 0);
  EXPECT_EQ(game.m_fRealFrameTime, 0.0f);
  setClock(500 + 1800);         // measured from the restart
  game.computeFrameTime(-1.0f);   // no positive rate: no wait
  EXPECT_EQ(deltaT, 100);

  gFrapsMode = true;            // capture: 39,360 ticks whatever the clock says
  game.computeFrameTime(kNoWait);
  EXPECT_EQ(deltaT, 2186);
  gFrapsMode = false;
  game.setMovieCaptureEnable(true);
  setClock(500 + 1800 + 589824);
  game.computeFrameTime(kNoWait);
  EXPECT_EQ(deltaT, 2186);
  game.setMovieCaptureEnable(false);
  hostClearTimeBaseOverride();
  deltaT = 2184;
  prevDeltaT = clipDeltaT;
}

// The engine clock is 32 bits wide and wraps about every hour. A frame that
// crosses the wrap is measured across it; a frame of half a wrap or more, or
// of whole wraps, is a long frame (clamped), and the wait for the minimum
// ends at once rather than restarting on a clock read as gone back.
TEST(GameBaseTiming, AFrameAcrossTheClocksWrapOrOfManyWrapsIsALongFrame) {
  constexpr int64_t kWrap = int64_t(1) << 32;
  const struct {
    int64_t from, ticks;
    int deltaT;
  } cases[] = {
      {kWrap - 1000, 39321, 2184},       // a thirtieth across the wrap
      {5000, kWrap / 2, 8192},           // half a wrap: reads as negative in 32 bits
      {5000, kWrap / 2 + 39321, 8192},
      {kWrap - 10, kWrap, 8192},         // a whole wrap: the same 32-bit count
      {3 * kWrap + 7, 5 * kWrap + 99, 8192},
  };
  for (const auto& c : cases) {
    CGameBase game;
    setClock(c.from);
    game.initFrameTime();
    setClock(c.from + c.ticks);
    game.computeFrameTime(30.0f);   // the clock is frozen: a wait would never end
    EXPECT_EQ(deltaT, c.deltaT) << c.from << " + " << c.ticks;
    EXPECT_FLOAT_EQ(game.m_fRealFrameTime, float(double(c.ticks) / 1179648.0)) << c.from << " + " << c.ticks;
    EXPECT_EQ(uint32_t(game.m_iLastFrameTicks), uint32_t(c.from + c.ticks));
    // The next frame is measured from there.
    setClock(c.from + c.ticks + 1800);
    game.computeFrameTime(kNoWait);
    EXPECT_EQ(deltaT, 100);
  }
  hostClearTimeBaseOverride();
  deltaT = 2184;
  prevDeltaT = clipDeltaT;
}

// With the real clock the frame lasts at least the minimum (partly asleep).
TEST(GameBaseTiming, TheMinimumWaitHoldsOnTheRealClock) {
  hostClearTimeBaseOverride();
  CGameBase game;
  game.initFrameTime();
  game.computeFrameTime(30.0f);
  EXPECT_GE(game.m_fRealFrameTime, 39321.0f / 1179648.0f);
  EXPECT_GE(deltaT, 39321 / 18);
  EXPECT_TRUE(game.m_bSleepFollowsClock);
  deltaT = 2184;
  prevDeltaT = clipDeltaT;
}

// On the lockstep clock only presents and sleeps move time, and the thread
// that waits for the frame's minimum may be the only one that presents: the
// wait is a sleep that moves the clock by the minimum, and where a sleep does
// not move it (the lockstep clock lets sleeps run only so far ahead of the
// last present) the frame is measured as it stands. Neither waits for ever.
TEST(GameBaseTiming, TheMinimumWaitOnTheLockstepClockNeverWaitsForAPresent) {
  struct Row {
    HostSleepHook hook;   // null: sleeps move the clock
    int deltaT;
  } rows[] = {{nullptr, 39321 / 18}, {[](OSTime) {}, 0}};
  for (const Row& row : rows) {
    hostSetVirtualTimeBase(OSTime(3000000) * 50);
    const HostSleepHook previous = hostSetSleepHook(row.hook);
    CGameBase game;
    game.initFrameTime();
    std::atomic<bool> done{false};
    std::thread frame([&] {
      game.computeFrameTime(30.0f);
      done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool returned = done;
    if (!returned) hostAdvanceTimeBase(kOSTimerClock);   // let the stuck wait end
    frame.join();
    hostSetSleepHook(previous);
    EXPECT_TRUE(returned) << "the frame waited for a clock nothing moved";
    if (returned) {
      EXPECT_EQ(deltaT, row.deltaT);
    }
    hostClearTimeBaseOverride();
  }
  deltaT = 2184;
  prevDeltaT = clipDeltaT;
}

// The folders below the framework read the frame's times through gFrameTimes:
// it is the game object for exactly as long as the object lives.
TEST(GameBaseTiming, TheFrameTimesBelowFollowTheGameObject) {
  {
    CGameBase game;
    ASSERT_EQ(gFrameTimes, static_cast<CFrameTimes*>(&game));
    setClock(2000000);
    game.initFrameTime();
    setClock(2000000 + 4 * 39321);   // four thirtieths
    game.computeFrameTime(kNoWait);
    EXPECT_FLOAT_EQ(gameBaseFrameTime(), game.m_fFrameTime);
    EXPECT_GT(gameBaseFrameTime(), 1.0f / 30.0f);
    hostClearTimeBaseOverride();
  }
  EXPECT_EQ(gFrameTimes, nullptr);
  EXPECT_EQ(gameBaseFrameTime(), 0.0f);
}
