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

// The Remote's processing is reset as the menu opens, so the HOME press that
// opened it comes in as new (trig set) while it is still held: it is no
// choice, nor is any other button held at the first read, until released.
TEST_F(HomeMenuStandIn, AButtonHeldAtTheFirstReadWaitsForItsRelease) {
  struct Case { uint32_t heldAtOpen; uint32_t pressAfter; int expected; } cases[] = {
      {KPAD_BUTTON_HOME, KPAD_BUTTON_HOME, 0}, {KPAD_BUTTON_B, KPAD_BUTTON_B, 0},
      {KPAD_BUTTON_A, KPAD_BUTTON_A, 0}, {KPAD_BUTTON_HOME | KPAD_BUTTON_DOWN, KPAD_BUTTON_A, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heldAtOpen);
    HBMDelete();
    HBMCreate(&info);
    HBMInit();
    sample.hold = sample.trig = c.heldAtOpen;   // reported as new after the reset
    EXPECT_EQ(HBMCalc(&data), -1);
    sample.trig = 0;
    for (int i = 0; i < 40; ++i) ASSERT_EQ(HBMCalc(&data), -1) << "held for " << i << " reads";
    EXPECT_EQ(hostHBMState().cursor, 0) << "a held direction does not move it";
    sample.hold = 0;
    EXPECT_EQ(HBMCalc(&data), -1);
    sample.hold = sample.trig = c.pressAfter;   // pressed again: now it counts
    EXPECT_EQ(HBMCalc(&data), c.expected);
    sample.hold = sample.trig = 0;
  }
  // A press that begins after the first read counts at once, a held one among
  // the ignored ones too.
  HBMDelete();
  HBMCreate(&info);
  HBMInit();
  sample.hold = KPAD_BUTTON_HOME;
  EXPECT_EQ(HBMCalc(&data), -1);
  sample.hold = KPAD_BUTTON_HOME | KPAD_BUTTON_DOWN;
  sample.trig = KPAD_BUTTON_DOWN;
  EXPECT_EQ(HBMCalc(&data), -1);
  EXPECT_EQ(hostHBMState().cursor, 1);
  sample.hold = KPAD_BUTTON_HOME | KPAD_BUTTON_A;
  sample.trig = KPAD_BUTTON_A;
  EXPECT_EQ(HBMCalc(&data), 1);
  sample.hold = sample.trig = 0;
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
