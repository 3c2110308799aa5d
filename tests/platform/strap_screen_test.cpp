// The strap reminder screens, timed by a driven clock: every 0.02 s frame
// sleep advances the time base instead of sleeping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/os/os_time.h"
#include "host/pad/wpad.h"
#include "host/vi/vi.h"
#include "platform/home_menu.h"
#include "platform/render_device.h"
#include "platform/render_textures.h"
#include "render/render_records.h"
#include "platform/remote_input.h"
#include "platform/strap_screen.h"
#include "core/thread.h"
#include "render_fixture.h"
#include "host/disc_test_tree.h"
#include "tools/tex_file_writer.h"

namespace {

struct SFrame {
  std::string image;
  float opacity;
  double at;  // seconds since the screens began
  bool cached;  // the image was in the texture cache while shown
};
std::vector<SFrame> gFrames;
std::vector<std::string> gLoads;
OSTime gNow = 0, gStart = 0;
std::thread::id gTestThread;
uint32_t (*gHoldAt)(double seconds) = nullptr;
double gClockScale = 1.0;  // seconds the clock advances per second slept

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
    gClockScale = 1.0;
    gStrapFrameHook = [](const char* image, float opacity) {
      const bool cached = image && findScreenTexture(image);
      if (cached && (gLoads.empty() || gLoads.back() != image)) gLoads.push_back(image);
      gFrames.push_back({image ? image : "", opacity, elapsed(), cached});
    };
    gTestThread = std::this_thread::get_id();
    gStart = gNow = OSGetTime();
    hostSetTimeBaseOverride(gNow);
    previousSleep_ = hostSetSleepHook([](OSTime t) {
      // Only the screens' frame sleeps drive the clock; the render device's
      // short waits for the GPU do not (they sleep for real).
      if (std::this_thread::get_id() != gTestThread || t < kOSTimerClock / 100) return hostSleepTicksUnhooked(t);
      gNow += OSTime(double(t) * gClockScale);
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
  // Both images come from the texture cache (missing files: its placeholder)
  // and leave it afterwards.
  EXPECT_EQ(gLoads, (std::vector<std::string>{"s/wii_strap_a_dutch.tga", "s/wii_strap_b_en.tga", "s/wii_strap_a_dutch.tga",
                                              "s/wii_strap_b_en.tga"}));
  EXPECT_EQ(findScreenTexture("s/wii_strap_a_dutch.tga"), nullptr);
  EXPECT_EQ(findScreenTexture("s/wii_strap_b_en.tga"), nullptr);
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

// The golden strap screen: a 1024 x 512 image of 64 x 64 colour blocks shown
// at full opacity, as the display shows it (vertical filter off). The screen
// shows texels 192 to 831 across and 0 to 479 down, one texel per logical
// pixel. Pixels near block edges (filtering, scaling, chroma sharing) are not
// compared. The clock runs 25 times fast and A skips at 1.5 s, so few frames
// are drawn. A failing frame is written as PNG.
namespace {

std::vector<uint8_t> gShown;
uint32_t gShownW = 0, gShownH = 0;

uint32_t blockColour(int tx, int ty) {
  const uint32_t bx = uint32_t(tx / 64), by = uint32_t(ty / 64);
  return (bx * 16u) << 16 | (by * 32u + 16u) << 8 | (255u - bx * 12u - by * 8u);
}

}  // namespace

TEST_F(StrapScreens, GoldenImageOfAStrapScreenAtFullOpacity) {
  setupScreen();
  hostPadConnect(0, WPAD_DEV_CORE);
  std::vector<uint8_t> texels(size_t(1024) * 512 * 4);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1024; ++x) {
      const uint32_t c = blockColour(x, y);
      uint8_t* t = &texels[(size_t(y) * 1024 + size_t(x)) * 4];
      t[0] = uint8_t(c >> 16), t[1] = uint8_t(c >> 8), t[2] = uint8_t(c), t[3] = 255;
    }
  STexFileHeader image;
  image.type = 17;  // RGBA8 tiles
  image.width = 1024;
  image.height = 512;
  DiscTestTree tree;
  tree.add("art/wii_strap_a_en.tex", writeTexFile(image, texPayloadGC32Bit(texels, 1024, 512, 0)));
  ASSERT_TRUE(tree.mount());
  gShown.clear();
  // Full opacity from 0.5 s; by 1.5 s the display has caught up.
  gStrapFrameHook = [](const char*, float opacity) {
    if (!gShown.empty() || elapsed() < 1.5 || opacity != 1.0f) return;
    APIDLLfinishDMA();  // the frame shown may still be being copied out
    hostVIReadDisplayedFrame(gShown, gShownW, gShownH);
  };
  gClockScale = 25.0;
  gHoldAt = [](double t) -> uint32_t { return t > 1.5 ? uint32_t(KPAD_BUTTON_A) : 0u; };
  renderWiiStrapScreens("", false, false);
  APIDLLfinishDMA();  // the last frames may still be drawing the image
  EXPECT_EQ(findScreenTexture("wii_strap_a_en.tga"), nullptr) << "removed from the cache";
  ASSERT_FALSE(gShown.empty());
  ASSERT_EQ(gShownW, 640u);

  int compared = 0, bad = 0;
  for (uint32_t py = 0; py < gShownH; ++py)
    for (uint32_t px = 0; px < gShownW; ++px) {
      const float x = float(px) + 0.5f, y = (float(py) + 0.5f) * 480.0f / float(gShownH);
      const int tx = 192 + int(x), ty = int(y);
      const float ex = std::fmod(192.0f + x, 64.0f), ey = std::fmod(y, 64.0f);
      if (ex < 3.0f || ex > 61.0f || ey < 3.0f || ey > 61.0f) continue;
      const uint32_t want = blockColour(tx, ty);
      const uint8_t* got = &gShown[(size_t(py) * gShownW + px) * 4];
      ++compared;
      for (int k = 0; k < 3; ++k)
        if (std::abs(int(got[k]) - int(want >> (16 - 8 * k) & 255)) > 12) {
          ++bad;
          break;
        }
    }
  EXPECT_GT(compared, 200000);
  EXPECT_EQ(bad, 0);
  if (HasFailure() && hostWritePNG("StrapScreens.golden.got.png", gShown.data(), gShownW, gShownH))
    ADD_FAILURE() << "frame written to StrapScreens.golden.got.png";
}

TEST(StrapImages, NamesByConsoleLanguage) {
  EXPECT_STREQ(strapImageName(0, 0), "wii_strap_a_jp.tga");
  EXPECT_STREQ(strapImageName(5, 1), "wii_strap_b_it.tga");
  EXPECT_STREQ(strapImageName(6, 0), "wii_strap_a_dutch.tga");
  EXPECT_STREQ(strapImageName(6, 1), "wii_strap_b_en.tga");
  EXPECT_STREQ(strapImageName(9, 0), "wii_strap_a_en.tga");
}

}  // namespace
