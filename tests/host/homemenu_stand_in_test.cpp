// The HOME-button menu stand-in: its results from channel 0's presses.
#include <gtest/gtest.h>

#include "host/homemenu/hbm.h"

namespace {

struct HomeMenuStandIn : ::testing::Test {
  char mem[64];
  HBMDataInfo info{};
  KPADStatus sample{};
  HBMControllerData data{};
  void SetUp() override {
    hostHBMReset();
    info.mem = mem;
    info.memSize = sizeof mem;
    data.wiiCon[0].kpad = &sample;
    HBMCreate(&info);
    HBMInit();
  }
  void TearDown() override {
    HBMDelete();
    hostHBMSetOverlayDrawer(nullptr);
    hostHBMReset();
  }
  int press(uint32_t bits) {
    sample.trig = bits;
    int r = HBMCalc(&data);
    sample.trig = 0;
    return r;
  }
};

TEST_F(HomeMenuStandIn, ChoicesFromPresses) {
  struct Case { uint32_t moves; int downs; int expected; } cases[] = {
      {KPAD_BUTTON_HOME, 0, 0}, {KPAD_BUTTON_B, 0, 0}, {KPAD_BUTTON_A, 0, 0},
      {KPAD_BUTTON_A, 1, 1}, {KPAD_BUTTON_A, 2, 2}, {KPAD_BUTTON_A, 3, 0}};
  for (const Case& c : cases) {
    HBMDelete();
    HBMCreate(&info);
    HBMInit();
    EXPECT_EQ(HBMCalc(&data), -1);
    for (int i = 0; i < c.downs; ++i) EXPECT_EQ(press(KPAD_BUTTON_DOWN), -1);
    EXPECT_EQ(press(c.moves), c.expected);
    EXPECT_EQ(HBMCalc(&data), c.expected) << "the result holds";
    EXPECT_EQ(HBMGetSelectBtnNum(), c.expected);
  }
  EXPECT_EQ(press(KPAD_BUTTON_UP), 0);
}

TEST_F(HomeMenuStandIn, UpWrapsToResetAndBlackOutHoldsTheMenuOpen) {
  EXPECT_EQ(press(KPAD_BUTTON_UP), -1);
  EXPECT_EQ(hostHBMState().cursor, 2);
  HBMStartBlackOut();
  EXPECT_EQ(press(KPAD_BUTTON_A), -1);
  EXPECT_TRUE(hostHBMState().blackOut);
}

TEST_F(HomeMenuStandIn, RefusesARecordWithoutWorkMemoryAndDrawsTheOverlay) {
  static HBMOverlay seen;
  static int draws;
  draws = 0;
  hostHBMSetOverlayDrawer([](const HBMOverlay& o) { seen = o; ++draws; });
  HBMDraw();
  ASSERT_EQ(draws, 1);
  EXPECT_STREQ(seen.items[1], "Wii Menu");
  EXPECT_EQ(seen.buttons[2], 2);
  EXPECT_FALSE(seen.layoutLoaded);
  HBMDelete();
  HBMDataInfo empty{};
  HBMCreate(&empty);
  HBMInit();
  EXPECT_FALSE(hostHBMState().created);
  EXPECT_EQ(HBMCalc(&data), -1);
  HBMDraw();
  EXPECT_EQ(draws, 1);
  // No sample (no Remote): nothing is chosen.
  data.wiiCon[0].kpad = nullptr;
  HBMCreate(&info);
  HBMInit();
  EXPECT_EQ(HBMCalc(&data), -1);
}

}  // namespace
