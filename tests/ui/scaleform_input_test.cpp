// Controller and pointer input into movie views.
#include "kit_fixture.h"

namespace {

// Each test gets a started kit, one view, and controller 0 cleared as a remote and attached to
// that view.
class FlashInputTest : public KitTest {
protected:
  void SetUp() override {
    KitTest::SetUp();
    start();
    view = newView();
    pad = &gController[0];
    pad->clear();
    pad->type = kControllerRemote;
    gScaleform->setControllerInputView(view, 0);
  }
  void TearDown() override {
    // The view is released before the kit is torn down, so the allocation check can expect an
    // empty kit heap.
    view->Release();
    KitTest::TearDown();
    EXPECT_EQ(hostFlashKitLiveAllocations(), 0);
  }

  void mapDirections(bool repeat) {
    // Buttons 11, 12, 9 and 10 map to up, down, left and right, each consuming the press. Their
    // key codes in the log are 38, 40, 37 and 39.
    gScaleform->setKeyMapping(11, GFxKey::Up, 0, true, repeat);
    gScaleform->setKeyMapping(12, GFxKey::Down, 0, true, repeat);
    gScaleform->setKeyMapping(9, GFxKey::Left, 0, true, repeat);
    gScaleform->setKeyMapping(10, GFxKey::Right, 0, true, repeat);
  }
  // One frame of input; the pad's buttons then become the previous frame's.
  void step(float seconds = 1.0f / 64.0f) {
    gScaleform->handleAllControllerInput(seconds);
    // Copying after the input pass makes this frame's buttons the previous ones, so the next frame
    // sees press and release edges.
    for (int b = 0; b < kControllerButtons; ++b) pad->previousButtons[b] = pad->buttons[b];
  }
  void press(int button, bool down) {
    pad->buttons[button] = down;
    // A press also sets the latch, as a new press would; a release leaves the latch as it is.
    if (down) pad->buttonLatch[button] = 1;
  }
  Lines keys() {
    Lines lines = view->log("key");
    // The log is cleared so that each call returns only the keys sent since the last one.
    view->clearLog();
    return lines;
  }

  GFxMovieView* view = nullptr;
  SController* pad = nullptr;
};

}  // namespace

// The rows show the hysteresis. From rest, 0.5 sends nothing while 0.71 and 0.8 press. Once held,
// 0.5, 0.7 and -0.31 keep the direction, while 0.29 and 0.2 release it.
TEST_F(FlashInputTest, TheStickActsAsADPadWithHysteresis) {
  mapDirections(false);
  struct Row {
    float x, y;
    Lines expected;
  } rows[] = {
      {0.8f, 0.0f, {"key down 39"}},
      {0.5f, 0.0f, {}},                           // between the thresholds: held
      {0.7f, 0.0f, {}},
      {0.2f, 0.0f, {"key up 39"}},                // released
      {-0.5f, 0.0f, {}},                          // from none, the middle band stays none
      {-0.71f, -0.9f, {"key down 37", "key down 38"}},   // y negative is up
      {0.9f, -0.31f, {"key up 37", "key down 39"}},      // key-up before key-down
      {0.9f, 0.29f, {"key up 38"}},
  };
  for (const Row& row : rows) {
    pad->axes[0] = row.x;
    pad->axes[1] = row.y;
    step();
    EXPECT_EQ(keys(), row.expected) << row.x << ", " << row.y;
  }

  // With the stick mapping off, the stick is ignored and right stays down.
  gScaleform->setMapAnalogToDPad(false, 0);
  pad->axes[0] = -1.0f;
  step();
  EXPECT_EQ(keys(), Lines{}) << "with the stick off the direction stays";
  pad->dpadXLatch = -1;
  step();
  // The latch of -1 sends left, and right is released first.
  EXPECT_EQ(keys(), (Lines{"key up 39", "key down 37"})) << "the latched menu direction wins";
  gScaleform->setMapAnalogToDPad(true, 0);
  pad->axes[0] = 1.0f;
  step();
  // Even with the stick back on and pushed fully right, the left latch still wins.
  EXPECT_EQ(keys(), Lines{}) << "the latch beats the stick";
}

TEST_F(FlashInputTest, AHeldDirectionRepeatsAfterHalfASecondThenEveryTenth) {
  mapDirections(true);
  pad->dpadYLatch = 1;
  press(12, true);
  std::vector<int> downs;   // frames (1/64 s each, from 1) with a key-down
  // Frames are 1/64 s. The first repeat comes at frame 32, since 32/64 = 0.5 s. Each later repeat
  // comes 7 frames on, because 6/64 ≈ 0.094 s is under 0.1 s and 7/64 ≈ 0.109 s is past it.
  for (int frame = 1; frame <= 46; ++frame) {
    step();
    const Lines k = keys();
    if (frame == 1) EXPECT_EQ(k, Lines{"key down 40"});
    else if (!k.empty()) {
      // Each repeat is sent as a key-up followed by a key-down.
      EXPECT_EQ(k, (Lines{"key up 40", "key down 40"})) << frame;
      downs.push_back(frame);
    }
  }
  // 32 frames are 0.5 s; 0.1 s is passed on the 7th frame after each repeat.
  EXPECT_EQ(downs, (std::vector<int>{32, 39, 46}));
  EXPECT_EQ(pad->buttonLatch[12], 1) << "the direction was sent by the stick step, not as a new press";

  pad->dpadYLatch = 0;
  press(12, false);
  step();
  // Clearing both the latch and the button releases the key.
  EXPECT_EQ(keys(), Lines{"key up 40"});
}

TEST_F(FlashInputTest, AAsReturnSendsOneDownPerPressAndConsumesTheLatch) {
  gScaleform->setKeyMapping(0, GFxKey::Return, 0, true, false);
  // A second round shows that after the key-up the mapping sends a down again on the next press.
  for (int round = 0; round < 2; ++round) {
    press(0, true);
    step();
    EXPECT_EQ(keys(), Lines{"key down 13"});
    EXPECT_EQ(pad->buttonLatch[0], 0) << "the game does not also see the press";
    // Held for 64 frames, a full second, it still sends no repeat because the mapping's repeat
    // flag is off.
    for (int frame = 0; frame < 64; ++frame) step();
    EXPECT_EQ(keys(), Lines{}) << "no repeat";
    press(0, false);
    step();
    EXPECT_EQ(keys(), Lines{"key up 13"});
  }
  gScaleform->setKeyMapping(1, GFxKey::Escape, 0, false, false);
  press(1, true);
  step();
  EXPECT_EQ(keys(), Lines{"key down 27"});
  // A mapping that does not consume leaves the latch for the game.
  EXPECT_EQ(pad->buttonLatch[1], 1) << "not consumed";
}

TEST_F(FlashInputTest, MappingAButtonAgainReplacesItAndOutOfRangeIsIgnored) {
  gScaleform->setKeyMapping(0, GFxKey::Return, 0, true, false);
  gScaleform->setKeyMapping(0, GFxKey::Escape, 0, false, true);
  gScaleform->setKeyMapping(48, GFxKey::Up, 0, true, true);
  gScaleform->setKeyMapping(-1, GFxKey::Up, 0, true, true);
  gScaleform->setKeyMapping(1, GFxKey::Up, 8, true, true);
  gScaleform->setControllerInputView(view, 8);
  gScaleform->clearControllerInput(8);
  gScaleform->setMapAnalogToDPad(false, 9);
  // The second mapping of button 0 replaces the first. The others name button 48 or -1, or
  // controller 8 or 9, and leave everything unchanged.
  ASSERT_EQ(gScaleform->m_aControllers[0].keyMappings.n(), 1);
  EXPECT_EQ(gScaleform->m_aControllers[0].keyMappings[0].key, GFxKey::Escape);
  press(0, true);
  step();
  EXPECT_EQ(keys(), Lines{"key down 27"});
  EXPECT_EQ(pad->buttonLatch[0], 1);
}

TEST_F(FlashInputTest, ADisconnectedControllerSendsNothingAndItsKeysStayDownUntilCleared) {
  gScaleform->setKeyMapping(0, GFxKey::Return, 0, true, false);
  press(0, true);
  step();
  keys();
  // A controller that is not a remote sends nothing, neither key-up nor key-down, so the mapping
  // stays marked down.
  for (int kind : {kControllerNone, kControllerKeyboard}) {
    pad->type = kind;
    press(0, false);
    step();
    press(0, true);
    step();
    EXPECT_EQ(keys(), Lines{}) << kind;
  }
  press(0, false);
  step();
  EXPECT_TRUE(gScaleform->m_aControllers[0].keyMappings[0].down);
  gScaleform->clearControllerInput(0);
  // clearControllerInput sends the key-up for every mapping still down.
  EXPECT_EQ(keys(), Lines{"key up 13"});
  EXPECT_FALSE(gScaleform->m_aControllers[0].keyMappings[0].down);

  // With this flag at 0, no controller input reaches the movies.
  CScaleformGFx::allowInputFlag = 0;
  pad->type = kControllerRemote;
  press(0, true);
  step();
  EXPECT_EQ(keys(), Lines{}) << "input to movies switched off";
}

TEST_F(FlashInputTest, RemovingAViewDetachesOnlyThatView) {
  GFxMovieView* other = newView("other.gfx");
  gScaleform->setKeyMapping(0, GFxKey::Return, 0, true, false);
  gScaleform->setControllerInputView(other, 1);
  gScaleform->addWiiPointer(view);
  gScaleform->addWiiPointer(other);
  gScaleform->addWiiPointer(view);
  // Adding the same view again does not add it to the pointer list a second time.
  ASSERT_EQ(gScaleform->m_aPointerViews.n(), 2) << "a view appears once";
  const int refs = view->GetRefCount();

  gScaleform->removeFromInput(view);
  EXPECT_EQ(gScaleform->m_aControllers[0].movieView, nullptr);
  // removeFromInput detaches only this view, from its controller slot and from the pointer list.
  // It releases the controller's reference and leaves the key mappings and the other view alone.
  EXPECT_EQ(view->GetRefCount(), refs - 1) << "the controller's reference is released";
  EXPECT_EQ(gScaleform->m_aControllers[1].movieView, other);
  ASSERT_EQ(gScaleform->m_aPointerViews.n(), 1);
  EXPECT_EQ(gScaleform->m_aPointerViews[0], other);
  EXPECT_EQ(gScaleform->m_aControllers[0].keyMappings.n(), 1) << "mappings stay";
  other->Release();
}

TEST_F(FlashInputTest, PointerEventsReachEveryPointerViewInItsOwnViewport) {
  GFxMovieView* other = newView("other.gfx");
  other->SetViewport(GViewport(640, 480, 10, 20, 320, 240));
  gScaleform->addWiiPointer(view);
  gScaleform->addWiiPointer(other);
  view->clearLog();
  other->clearLog();
  gScaleform->updateWiiPointerPosition(100.0f, 50.0f);
  gScaleform->handleMousePress(100.0f, 50.0f, true);
  gScaleform->handleMousePress(101.0f, 52.0f, false);
  EXPECT_EQ(view->log("mouse"), (Lines{"mouse move 100 50", "mouse down 100 50", "mouse up 101 52"}));
  // Each view gets coordinates relative to its own viewport. The other view's origin is (10, 20),
  // so (100, 50) becomes (90, 30).
  EXPECT_EQ(other->log("mouse"), (Lines{"mouse move 90 30", "mouse down 90 30", "mouse up 91 32"}));
  gScaleform->removeWiiPointer(view);
  gScaleform->updateWiiPointerPosition(0.0f, 0.0f);
  // After removal the view gets no new pointer events, so it still has its 3 lines.
  EXPECT_EQ(view->log("mouse").size(), 3u);
  other->Release();
}
