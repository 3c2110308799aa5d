// The window: its headless rules, and its events read on its own thread
// whichever thread reads the Remote (on SDL's off-screen driver: tests never
// open a window on a screen).

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/os/os_reset.h"
#include "host/pad/wpad.h"
#include "host/window/window.h"

TEST(PadWindow, HeadlessWhenAskedOrWithoutADisplay) {
  struct Case {
    const char* headless;
    const char* display;
    const char* wayland;
    bool expected;
  } cases[] = {
      {nullptr, ":0", nullptr, false}, {nullptr, nullptr, "wayland-0", false}, {"0", ":0", nullptr, false},
      {"", ":0", nullptr, false},      {"1", ":0", nullptr, true},              {"yes", nullptr, "w", true},
      {nullptr, nullptr, nullptr, true}, {nullptr, "", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hostWindowHeadless(c.headless, c.display, c.wayland), c.expected)
        << (c.headless ? c.headless : "-") << " " << (c.display ? c.display : "-");
  // SDL's off-screen drivers are a display without a screen.
  EXPECT_FALSE(hostWindowHeadless(nullptr, nullptr, nullptr, "dummy"));
  EXPECT_FALSE(hostWindowHeadless(nullptr, nullptr, nullptr, "offscreen"));
  EXPECT_TRUE(hostWindowHeadless("1", nullptr, nullptr, "dummy"));
  EXPECT_TRUE(hostWindowHeadless(nullptr, nullptr, nullptr, "x11"));
}

TEST(PadWindow, AHeadlessRunOpensNoWindowAndPumpingDoesNothing) {
  setenv("HOST_HEADLESS", "1", 1);
  EXPECT_FALSE(hostWindowAvailable());
  EXPECT_FALSE(hostWindowOpen("test", 1));
  EXPECT_FALSE(hostWindowIsOpen());
  hostWindowPump();
  unsetenv("HOST_HEADLESS");
}

// The window on SDL's off-screen driver: a window with no screen whose
// events come from the posts (the window system's own queue), as a hand's
// would. The program opens it on its main thread and may then wait there
// while another thread reads the Remote.
namespace {

std::atomic<int> gPowerPresses{0};
void countPower() { gPowerPresses.fetch_add(1); }

class OffScreenWindow : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("HOST_HEADLESS");
    hostPadReset();
    WPADInit();
    KPADInit();
    gPowerPresses = 0;
    previousPower_ = OSSetPowerCallback(&countPower);
    ASSERT_TRUE(hostWindowOpen("test", 1));
  }
  void TearDown() override {
    hostWindowClose();
    OSSetPowerCallback(previousPower_);
    hostPadReset();
    unsetenv("SDL_VIDEODRIVER");
  }
  // Reads on a thread of its own, as the loading screen's thread does, until
  // `until` holds for a sample (the window's thread runs on its own: however
  // long it takes it, the reads go on); the opener meanwhile only joins.
  template <typename Until>
  static bool readOnAnotherThread(Until until) {
    bool met = false;
    std::thread reader([&] {
      while (!met) {
        KPADStatus s{};
        if (KPADRead(0, &s, 1) == 1 && until(s)) met = true;
        std::this_thread::yield();
      }
    });
    reader.join();
    return met;
  }
  OSPowerCallback previousPower_ = nullptr;
};

}  // namespace

TEST_F(OffScreenWindow, ButtonsAndPowerReachAReadOnAnotherThreadWhileTheOpenerWaits) {
  EXPECT_TRUE(hostWindowIsOpen());
  KPADEnableDPD(0);
  hostWindowPostButtons(KPAD_BUTTON_A);
  EXPECT_TRUE(readOnAnotherThread([](const KPADStatus& s) { return (s.hold & KPAD_BUTTON_A) != 0; }));
  // A press and its release between two reads still shows once, then goes.
  hostWindowPostButtons(KPAD_BUTTON_A | KPAD_BUTTON_RIGHT);
  hostWindowPostButtons(KPAD_BUTTON_A);
  std::vector<uint32_t> held;
  EXPECT_TRUE(readOnAnotherThread([&](const KPADStatus& s) {
    held.push_back(s.hold);
    return held.size() == 2;
  }));
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0], uint32_t(KPAD_BUTTON_A | KPAD_BUTTON_RIGHT));
  EXPECT_EQ(held[1], uint32_t(KPAD_BUTTON_A));
  hostWindowPostPointer(0.5f, -0.25f, false);
  EXPECT_TRUE(readOnAnotherThread([](const KPADStatus& s) {
    return s.dpd_valid_fg && std::fabs(s.pos.x - 0.5f) < 0.01f && std::fabs(s.pos.y + 0.25f) < 0.01f;
  }));
  // The power key is carried out by the window's own thread: nobody need read.
  hostWindowPostPower();
  EXPECT_TRUE(readOnAnotherThread([](const KPADStatus&) { return gPowerPresses.load() == 1; }));
}

TEST_F(OffScreenWindow, AJumpOfThePointerIsNoShakeButAFlickBackAndForthIs) {
  auto spiked = [](const KPADStatus& s) { return s.acc_value > 2.0f; };
  auto reads = [&](int n) {
    int spikes = 0;
    readOnAnotherThread([&](const KPADStatus& s) {
      spikes += spiked(s);
      return --n == 0;
    });
    return spikes;
  };
  hostWindowPostPointer(-0.9f, -0.9f, false);
  hostWindowPostPointer(0.9f, 0.9f, false);   // several hundred pixels at once
  EXPECT_EQ(reads(3), 0);
  // The same place reached in a hand's small steps, to and fro quickly.
  for (float x : {0.8f, 0.7f, 0.6f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}) hostWindowPostPointer(x, 0.9f, false);
  EXPECT_EQ(reads(3), 1);
  hostWindowPostShake();
  EXPECT_EQ(reads(3), 1);
}

TEST(PadWindowFlick, StrokesMustBeLongQuickAndOpposite) {
  struct Case {
    const char* what;
    std::vector<std::array<int, 3>> moves;   // dx, dy, ms
    bool shake;
  } cases[] = {
      {"a jump", {{200, 0, 0}}, false},
      {"jumps to and fro", {{130, 0, 0}, {-130, 0, 10}}, false},
      {"one long stroke", {{30, 0, 0}, {30, 0, 10}, {30, 0, 20}}, false},
      {"to and fro", {{30, 0, 0}, {30, 0, 10}, {-30, 0, 20}, {-30, 0, 30}}, true},
      {"up and down", {{0, -50, 0}, {0, 50, 40}}, true},
      {"too slow", {{30, 0, 0}, {30, 0, 10}, {-30, 0, 400}, {-30, 0, 410}}, false},
      {"short first stroke", {{20, 0, 0}, {-30, 0, 10}, {-30, 0, 20}}, false},
      {"a jump between", {{50, 0, 0}, {-121, 0, 10}, {-50, 0, 20}}, false},
  };
  for (const Case& c : cases) {
    HostWindowFlick flick;
    bool shook = false;
    for (const auto& m : c.moves) shook = flick.motion(m[0], m[1], uint32_t(m[2])) || shook;
    EXPECT_EQ(shook, c.shake) << c.what;
  }
}

TEST(PadWindow, TheMotorLineIsWrittenOnlyWhenItChanges) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  unsetenv("HOST_HEADLESS");
  hostPadReset();
  WPADInit();
  ASSERT_TRUE(hostWindowOpen("test", 1));
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 50; ++i) WPADControlMotor(0, WPAD_MOTOR_STOP);
  WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
  WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
  WPADControlMotor(0, WPAD_MOTOR_STOP);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  hostWindowClose();
  hostPadReset();
  unsetenv("SDL_VIDEODRIVER");
  EXPECT_EQ(lines, "pad: rumble on (channel 0)\npad: rumble off (channel 0)\n");
}
