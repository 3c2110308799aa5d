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

Vec2 centreOf(int item) {
  const HBMItemArea a = hostHBMItemArea(item);
  return Vec2{(a.left + a.right) / 2.0f, (a.top + a.bottom) / 2.0f};
}

// The pointer picks the choice it is over; pointing beside the choices picks
// none; without a valid pointer the pad's directions move the cursor, and the
// pointer's stale position counts for nothing.
TEST_F(HomeMenuStandIn, ThePointerChoosesTheChoiceItIsOver) {
  const HBMItemArea first = hostHBMItemArea(0), second = hostHBMItemArea(1), last = hostHBMItemArea(2);
  ASSERT_LT(first.bottom, second.top) << "a gap between the choices";
  struct Case {
    const char* name;
    bool valid;
    Vec2 pos;
    int downs;
    int expected;
    int cursor;  // after the presses
  } cases[] = {
      {"over the first", true, centreOf(0), 0, 0, 0},
      {"over the second", true, centreOf(1), 0, 1, 1},
      {"over the third", true, centreOf(2), 0, 2, 2},
      {"on the third's corner", true, {last.right, last.bottom}, 0, 2, 2},
      {"between the first and the second", true, {0.0f, (first.bottom + second.top) / 2.0f}, 0, -1, 0},
      {"beside the second", true, {second.right + 0.05f, centreOf(1).y}, 0, -1, 0},
      {"above the choices", true, {0.0f, -0.9f}, 0, -1, 0},
      {"beside them, the pad pressed", true, {0.9f, 0.9f}, 2, -1, 0},
      {"off the screen, down twice", false, centreOf(0), 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HBMDelete();
    HBMCreate(&info);
    HBMInit();
    sample.dpd_valid_fg = c.valid ? 1 : 0;
    data.wiiCon[0].pos = c.pos;
    EXPECT_EQ(HBMCalc(&data), -1);
    for (int i = 0; i < c.downs; ++i) EXPECT_EQ(press(KPAD_BUTTON_DOWN), -1);
    EXPECT_EQ(press(KPAD_BUTTON_A), c.expected);
    EXPECT_EQ(hostHBMState().cursor, c.cursor);
    EXPECT_EQ(HBMCalc(&data), c.expected) << "the menu stays open, or its result holds";
  }
}

TEST_F(HomeMenuStandIn, TheDrawerGetsThePointerAndTheChoiceUnderIt) {
  static HBMOverlay seen;
  hostHBMSetOverlayDrawer([](const HBMOverlay& o) { seen = o; });
  sample.dpd_valid_fg = 1;
  data.wiiCon[0].pos = centreOf(2);
  EXPECT_EQ(HBMCalc(&data), -1);
  HBMDraw();
  EXPECT_TRUE(seen.pointerValid);
  EXPECT_EQ(seen.pointer.x, centreOf(2).x);
  EXPECT_EQ(seen.pointer.y, centreOf(2).y);
  EXPECT_EQ(seen.cursor, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(seen.areas[i].left, hostHBMItemArea(i).left);
    EXPECT_EQ(seen.areas[i].bottom, hostHBMItemArea(i).bottom);
  }
  // Moved beside the choices the cursor stays where it was; off the screen
  // the drawer is told there is no pointer to draw.
  data.wiiCon[0].pos = Vec2{0.9f, -0.9f};
  EXPECT_EQ(HBMCalc(&data), -1);
  HBMDraw();
  EXPECT_TRUE(seen.pointerValid);
  EXPECT_EQ(seen.pointer.x, 0.9f);
  EXPECT_EQ(seen.cursor, 2);
  sample.dpd_valid_fg = 0;
  EXPECT_EQ(HBMCalc(&data), -1);
  HBMDraw();
  EXPECT_FALSE(seen.pointerValid);
}

// A 16:9 record stretches the 4:3 layout across the wider screen while the
// adjust flag is set; cleared, the choices are narrower by that stretch. The
// point lies near the first choice's right edge as a 4:3 set shows it.
TEST_F(HomeMenuStandIn, TheAdjustmentWidensTheChoicesOnAWideScreen) {
  const Vec2 nearEdge{0.9f * hostHBMItemArea(0).right, centreOf(0).y};
  struct Case { float stretch; bool adjusted; int expected; } cases[] = {
      {1.368421f, true, 0}, {1.368421f, false, -1}, {1.0f, false, 0}, {1.0f, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stretch << (c.adjusted ? " adjusted" : " as laid out"));
    info.adjust = Vec2{c.stretch, 1.0f};
    HBMDelete();
    HBMCreate(&info);
    HBMInit();
    HBMSetAdjustFlag(c.adjusted);
    sample.dpd_valid_fg = 1;
    data.wiiCon[0].pos = nearEdge;
    EXPECT_EQ(HBMCalc(&data), -1);
    EXPECT_EQ(press(KPAD_BUTTON_A), c.expected);
  }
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
