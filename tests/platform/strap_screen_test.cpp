// The strap reminder screens, timed by a driven clock: every 0.02 s frame
// sleep advances the time base instead of sleeping.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/os/os_time.h"
#include "host/pad/wpad.h"
#include "platform/home_menu.h"
#include "platform/remote_input.h"
#include "platform/strap_screen.h"
#include "platform/thread.h"
#include "render_fixture.h"

namespace {

struct SFrame {
  std::string image;
  float opacity;
  double at;  // seconds since the screens began
};
std::vector<SFrame> gFrames;
std::vector<std::string> gLoads;
OSTime gNow = 0, gStart = 0;
std::thread::id gTestThread;
uint32_t (*gHoldAt)(double seconds) = nullptr;

double elapsed() { return double(gNow - gStart) / double(kOSTimerClock); }

class StrapScreens : public RenderDeviceTest {
protected:
  void SetUp() override {
    // No render device: the timing and input run without drawing, fast.
    RenderDeviceTest::SetUp();
    hostPadReset();
    initControls();
    hostHomeMenuReset();
    gFrames.clear();
    gLoads.clear();
    gHoldAt = nullptr;
    installScreenTextureLink({[](const char*) -> CTexture* { return nullptr; },
                              [](const char* name) -> CTexture* {
                                gLoads.push_back(name);
                                return nullptr;
                              },
                              [](const char*) {}});
    gStrapFrameHook = [](const char* image, float opacity) { gFrames.push_back({image ? image : "", opacity, elapsed()}); };
    gTestThread = std::this_thread::get_id();
    gStart = gNow = OSGetTime();
    hostSetTimeBaseOverride(gNow);
    previousSleep_ = hostSetSleepHook([](OSTime t) {
      // Only the screens' frame sleeps drive the clock; the render device's
      // short waits for the GPU do not.
      if (std::this_thread::get_id() != gTestThread || t < kOSTimerClock / 100) return;
      gNow += t;
      hostSetTimeBaseOverride(gNow);
    });
    hostPadSetPump([] {
      KPADStatus s = hostPadGetSample(0);
      s.hold = gHoldAt ? gHoldAt(elapsed()) : 0;
      hostPadSetSample(0, s);
    });
  }
  void TearDown() override {
    hostSetSleepHook(previousSleep_);
    hostClearTimeBaseOverride();
    gStrapFrameHook = nullptr;
    hostPadSetPump(nullptr);
    hostHomeMenuReset();
    killControls();
    hostPadReset();
    RenderDeviceTest::TearDown();
  }
  // The frames of the screens proper (the closing black ones left out).
  static std::vector<SFrame> shown() {
    std::vector<SFrame> out;
    for (const SFrame& f : gFrames)
      if (!f.image.empty()) out.push_back(f);
    return out;
  }
  HostSleepHook previousSleep_ = nullptr;
};

TEST_F(StrapScreens, OneImageStaysUp21SecondsFadingOnlyAtTheStartAndEnd) {
  hostPadConnect(0, WPAD_DEV_CORE);
  renderWiiStrapScreens("ui\\Strap_Reminder\\", false, true);
  const std::vector<SFrame> frames = shown();
  ASSERT_GT(frames.size(), 1000u);
  EXPECT_NEAR(elapsed(), 21.0, 0.05);
  EXPECT_EQ(frames.front().opacity, 0.0f);
  int fading = 0;
  for (const SFrame& f : frames) {
    EXPECT_EQ(f.image, "ui\\Strap_Reminder\\wii_strap_a_en.tga");
    if (f.opacity < 1.0f) {
      ++fading;
      EXPECT_TRUE(f.at < 0.5 || f.at > 20.45) << f.at << " " << f.opacity;
    }
  }
  EXPECT_NEAR(fading, 50, 2);
  EXPECT_LT(frames.back().opacity, 0.05f);
  // Closing: one black frame, presented twice.
  EXPECT_TRUE(gFrames.back().image.empty());
  EXPECT_EQ(gFrames.back().opacity, 0.0f);
  EXPECT_TRUE(keepHomeButtonCached) << "the HOME data was preloaded behind the image";
  EXPECT_TRUE(wiiGetHomeMenuEnabled()) << "allowed again afterwards";
}

TEST_F(StrapScreens, TwoImagesAlternateFiveAndAHalfAndFiveSeconds) {
  hostPadConnect(0, WPAD_DEV_CORE);
  hostSettingsSet(HostSettings{SC_LANG_DUTCH, SC_ASPECT_RATIO_4x3, 0, SC_SOUND_MODE_STEREO});
  wiiProhibitHomeMenu();
  renderWiiStrapScreens("s/", true, false);
  const std::vector<SFrame> frames = shown();
  ASSERT_FALSE(frames.empty());
  // The moments the image changes: 5.5, 10.5 (5.0 later), 15.5 (5.0 later), 21.0 in all.
  std::vector<double> changes;
  for (size_t i = 1; i < frames.size(); ++i)
    if (frames[i].image != frames[i - 1].image) changes.push_back(frames[i].at);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_NEAR(changes[0], 5.5, 0.05);
  EXPECT_NEAR(changes[1], 10.5, 0.05);
  EXPECT_NEAR(changes[2], 15.5, 0.05);
  EXPECT_NEAR(elapsed(), 21.0, 0.05);
  EXPECT_EQ(frames.front().image, "s/wii_strap_a_dutch.tga");
  EXPECT_EQ(frames[frames.size() / 3].image, "s/wii_strap_b_en.tga");
  EXPECT_EQ(gLoads, (std::vector<std::string>{"s/wii_strap_a_dutch.tga", "s/wii_strap_b_en.tga"}));
  EXPECT_FALSE(keepHomeButtonCached);
  EXPECT_EQ(homeDisableAlpha, -1) << "forbidden before, forbidden after";
}

TEST_F(StrapScreens, AButtonSkipsOnlyAfterOneAndAHalfSecondsWithAHalfSecondFade) {
  hostPadConnect(0, WPAD_DEV_CORE);
  gHoldAt = [](double t) -> uint32_t { return (t > 1.0 && t < 1.1) || (t > 3.0 && t < 3.1) ? uint32_t(KPAD_BUTTON_A) : 0u; };
  renderWiiStrapScreens("", false, false);
  EXPECT_NEAR(elapsed(), 3.5, 0.08);
  const std::vector<SFrame> frames = shown();
  int fadeFrames = 0;
  for (const SFrame& f : frames)
    if (f.at > 3.0 && f.opacity < 1.0f) ++fadeFrames;
  EXPECT_NEAR(fadeFrames, 25, 2);
}

TEST_F(StrapScreens, NunchukCAndZNeverSkipTheSingleImage) {
  hostPadConnect(0, WPAD_DEV_FREESTYLE);
  gHoldAt = [](double t) -> uint32_t {
    const int step = int(t * 10.0);
    return step % 2 ? uint32_t(step % 4 == 1 ? KPAD_BUTTON_C : KPAD_BUTTON_Z) : 0u;
  };
  renderWiiStrapScreens("", false, false);
  EXPECT_NEAR(elapsed(), 21.0, 0.05);
}

TEST(StrapImages, NamesByConsoleLanguage) {
  EXPECT_STREQ(strapImageName(0, 0), "wii_strap_a_jp.tga");
  EXPECT_STREQ(strapImageName(5, 1), "wii_strap_b_it.tga");
  EXPECT_STREQ(strapImageName(6, 0), "wii_strap_a_dutch.tga");
  EXPECT_STREQ(strapImageName(6, 1), "wii_strap_b_en.tga");
  EXPECT_STREQ(strapImageName(9, 0), "wii_strap_a_en.tga");
}

}  // namespace
