// Logical controls, menu controls, the input utilities and the key table.

#include <cmath>
#include <cstring>
#include <vector>

#include "host/disc/dvd.h"
#include "input_fixture.h"
#include "platform/scaleform_gfx.h"

namespace {

// Fills the aggregate in member order: source, two zero fields that only the key-pair mapping
// sets, the positive and negative flags, the kind, and the invert slot, where -1 names no slot.
SControlMapping mapping(int kind, int source, int positive = 0, int negative = 0, int invertSlot = -1) {
  return SControlMapping{source, 0, 0, positive, negative, kind, invertSlot};
}

}  // namespace

TEST_F(InputTest, MappingKindsReadTheirSources) {
  SController& c = gController[0];
  c.buttons[3] = 1;
  c.axes[9] = -0.75f;
  c.keys[40] = 1;
  c.extraButtons[2] = 1;
  SControlInstance in;
  in.mappings.add() = mapping(kControlButton, 3);
  in.mappings.add() = mapping(kControlAxis, 9, 0, 0, 1);
  in.mappings.add() = mapping(kControlKey, 40);
  in.mappings.add() = mapping(kControlAxisAlias, 9, 0, 0, 1);
  in.mappings.add() = SControlMapping{0, 41, 40, 0, 0, kControlKeyPair, -1};
  in.mappings.add() = mapping(kControlExtraButton, 2);
  in.mappings.add() = mapping(kControlAxisButton, 9, 0, 1);
  in.mappings.add() = mapping(0, 3);
  in.mappings.add() = mapping(kControlButton, 48);   // out of its bank
  in.mappings.add() = mapping(kControlAxis, -1);
  // Traced per row: button 3 and key 40 are held, so they read 1; axis 9 reads -0.75 through both
  // the axis and the alias kinds; the axis-button with its negative flag sees -0.75 and counts as
  // pressed; kind 0, button 48 and axis -1 read 0. The key pair reads 1 yet is not pressed, and a
  // bare axis never counts as pressed.
  const float expected[] = {1.0f, -0.75f, 1.0f, -0.75f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  const bool pressed[] = {true, false, true, false, false, true, true, false, false, false};
  for (int i = 0; i < in.mappings.n(); ++i) {
    EXPECT_EQ(in.getControlState(i), expected[i]) << i;
    EXPECT_EQ(in.isPressed(i), pressed[i]) << i;
  }
  // Mappings 1 and 3 both name invert slot 1, so this one flag negates both readings.
  in.invert[1] = true;
  EXPECT_EQ(in.getControlState(1), 0.75f);
  EXPECT_EQ(in.getControlState(3), 0.75f) << "kind 4 is kind 2";
  EXPECT_EQ(in.debounce(7), true) << "an unknown kind answers true";
  // Index -1 and the count itself both fall outside the list, so reads give 0 and debounce
  // refuses.
  for (int bad : {-1, in.mappings.n()}) {
    EXPECT_EQ(in.getControlState(bad), 0.0f);
    EXPECT_FALSE(in.debounce(bad));
  }
  in.port = 8;
  EXPECT_EQ(in.getControlState(0), 0.0f);
  EXPECT_FALSE(in.isPressed(0));
  in.port = -1;
  EXPECT_FALSE(in.justPressed(0));
}

TEST_F(InputTest, EdgesAndDebounceOfButtonsAndAxesUsedAsButtons) {
  play("0 connect=nunchuk");
  SControlInstance in;
  in.mappings.add() = mapping(kControlButton, 0);
  in.mappings.add() = mapping(kControlAxisButton, 0, 1, 0);  // stick right
  in.mappings.add() = mapping(kControlAxisButton, 0, 0, 1);  // stick left
  // The axis-button threshold lies between 0.4 and 0.6: 0.4 gives no edge, and 0.6 in the next
  // poll does.
  play("0 stick=0.4,0");
  EXPECT_FALSE(in.justPressed(1));
  play("0 stick=0.6,0 buttons=A");
  EXPECT_TRUE(in.justPressed(0));
  EXPECT_TRUE(in.justPressed(1));
  EXPECT_FALSE(in.justPressed(2));
  // Debouncing a button clears its latch, so a second debounce answers false; debouncing an
  // axis-button zeroes the axis instead, which makes the next poll at 0.6 a fresh press.
  EXPECT_TRUE(in.debounce(0));
  EXPECT_FALSE(in.debounce(0)) << "the latch was cleared";
  EXPECT_TRUE(in.debounce(1));
  EXPECT_EQ(gController[0].axes[0], 0.0f) << "debounce zeroes the axis";
  play("0 stick=0.6,0");
  EXPECT_TRUE(in.justPressed(1)) << "from the zeroed axis";
  EXPECT_FALSE(in.justPressed(0));
  play("0 stick=0.6,0");
  EXPECT_FALSE(in.justPressed(1)) << "held: no edge";
  // Swinging the stick from +0.6 to -0.6 releases the right mapping and presses the left one in a
  // single poll.
  play("0 stick=-0.6,0 buttons=none");
  EXPECT_TRUE(in.justReleased(0));
  EXPECT_TRUE(in.justReleased(1));
  EXPECT_TRUE(in.justPressed(2));
  play("0 stick=0,0");
  EXPECT_TRUE(in.justReleased(2));

  gController[0].buttonLatch[1] = gController[0].keyLatch[2] = gController[0].extraLatch[3] = 1;
  in.debounceAll();
  EXPECT_EQ(gController[0].buttonLatch[1] + gController[0].keyLatch[2] + gController[0].extraLatch[3], 0);
}

TEST_F(InputTest, AnyControllerQueriesReadAndClearLatches) {
  play("0 connect=remote buttons=PLUS");
  int port = -1;
  // PLUS lands on button 4; the query consumes the latch and reports the port it came from.
  EXPECT_TRUE(wasButtonPressedOnAnyController(4, &port));
  EXPECT_EQ(port, 0);
  EXPECT_FALSE(wasButtonPressedOnAnyController(4, &port)) << "the latch was cleared";
  // A latch at index 32 also answers a query for button 4, but leaves the port output untouched.
  gController[0].buttonLatch[32] = 1;
  port = -1;
  EXPECT_TRUE(wasButtonPressedOnAnyController(4, &port)) << "another controller's start";
  EXPECT_EQ(port, -1);
  EXPECT_FALSE(wasButtonPressedOnAnyController(48, nullptr));
  EXPECT_FALSE(wasButtonPressedOnAnyController(-1, nullptr));

  // HOME and the tilt button 13 set latches yet are left out of the any-button query.
  play("0 buttons=HOME acc=1,1,1");
  ASSERT_EQ(gController[0].buttonLatch[13], 1);
  EXPECT_FALSE(wasAnyButtonPressedOnAnyController(&port)) << "HOME and a shake do not count";
  // Button 2 sets two latches (3 and 30), so two queries succeed, each consuming one, and the
  // third finds none.
  play("0 buttons=HOME+2");
  EXPECT_TRUE(wasAnyButtonPressedOnAnyController(nullptr));
  EXPECT_TRUE(wasAnyButtonPressedOnAnyController(nullptr)) << "the second copy of 2";
  EXPECT_FALSE(wasAnyButtonPressedOnAnyController(nullptr));
  gController[3].buttonLatch[0] = 1;  // nothing connected there
  EXPECT_FALSE(wasAnyButtonPressedOnAnyController(nullptr));
}

TEST_F(InputTest, MenuControlsRepeatAHeldDirectionAfterAPause) {
  play("0 connect=remote");
  setMenuControlMode(1);
  // 1/64 s is exact in binary, so the summed times stay exact and the first report equals
  // videoDeltaT.
  videoDeltaT = 1.0f / 64.0f;
  std::vector<float> reports;
  float t = 0.0f;
  for (int frame = 0; frame < 60; ++frame) {
    hold(frame >= 1 && frame < 50 ? uint32_t(KPAD_BUTTON_RIGHT) : 0u);
    if (frame >= 1 && frame < 50) {
      EXPECT_EQ(keyset[kKeyRight], 1) << frame;
      EXPECT_EQ(keyset[kKeyLeft], 0);
    }
    const float before = t;
    t += videoDeltaT;
    // The menu code sets this to the pushing port; resetting it to -1 turns each push into one
    // recorded time, taken before the frame's step.
    if (gLastControllerToPushMenuControls == 0) {
      reports.push_back(before);
      gLastControllerToPushMenuControls = -1;
    }
  }
  EXPECT_EQ(keyset[kKeyRight], 0) << "up on release";
  // Holding frames 1 to 49 at 1/64 s lasts about 0.77 s: a report at once, one 0.35 s later, then
  // one per 0.1 s, so at least 4.
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ(reports[0], videoDeltaT) << "at once";
  EXPECT_NEAR(reports[1] - reports[0], 0.35f, videoDeltaT);
  for (size_t i = 2; i < reports.size(); ++i) EXPECT_NEAR(reports[i] - reports[i - 1], 0.1f, videoDeltaT);
}

TEST_F(InputTest, MenuButtonsBecomeKeysAndCKeyReadsThem) {
  play("0 connect=remote");
  setMenuControlMode(1);
  gAllowEditorMouseAndKeyboardInput = 1;
  hold(KPAD_BUTTON_B);
  EXPECT_EQ(keyset[kKeyEscape], 1);
  // gKey.debounce returns the key's value and clears it, so the second call gives 0.
  EXPECT_EQ(gKey.debounce(kKeyEscape), 1);
  EXPECT_EQ(gKey.debounce(kKeyEscape), 0);
  // B was held through, and only a new press sets Escape again.
  hold(KPAD_BUTTON_B | KPAD_BUTTON_A | KPAD_BUTTON_PLUS);
  EXPECT_EQ(gKey.pressed(kKeyEnter), 1);
  EXPECT_EQ(gKey.pressed(kKeyStart), 1);
  EXPECT_EQ(keyset[kKeyEscape], 0) << "held, no new press";
  hold(0);
  EXPECT_EQ(keyset[kKeyEnter], 0);

  gAllowEditorMouseAndKeyboardInput = 0;
  keyset[kKeyEnter] = 1;
  EXPECT_EQ(gKey.pressed(kKeyEnter), 0);
  EXPECT_EQ(gKey.debounce(kKeyEnter), 0);
  EXPECT_EQ(keyset[kKeyEnter], 1) << "untouched while editor input is off";

  setMenuControlMode(0);
  hold(KPAD_BUTTON_B);
  EXPECT_EQ(keyset[1], 0) << "the game has the controls";
}

TEST_F(InputTest, CKeyBoundsKeyIndices) {
  gAllowEditorMouseAndKeyboardInput = 1;
  // Every entry is filled with 5 so a stray write by an out-of-range index would show in the scan
  // below.
  std::memset(keyset, 5, sizeof(keyset));
  for (int key : {-1, -600, kKeysetSize, 1 << 30}) {
    EXPECT_EQ(gKey.pressed(key), 0) << key;
    EXPECT_EQ(gKey.debounce(key), 0) << key;
  }
  for (int8_t k : keyset) ASSERT_EQ(k, 5);
  EXPECT_EQ(gKey.debounce(kKeysetSize - 1), 5);
  EXPECT_EQ(keyset[kKeysetSize - 1], 0);

  // The scan mask widens to 511 with extended keys and narrows to 127 without; the override forces
  // 511 even when asked for 0.
  gKey.allowExtendedKeys(1);
  EXPECT_EQ(keyScanMask, 511);
  gKey.allowExtendedKeys(0);
  EXPECT_EQ(keyScanMask, 127);
  overrideExtendedKeysSetting = 1;
  gKey.allowExtendedKeys(0);
  EXPECT_EQ(keyScanMask, 511);
  keyBufferHead = 3;
  gKey.clear();
  EXPECT_EQ(keyBufferHead, 0);
}

TEST_F(InputTest, ClearingInputAlsoReleasesFlashKeysAndMenuInputReachesTheFlashKit) {
  ASSERT_TRUE(CScaleformGFx::init(1 << 20, 1 << 20));
  GFxMovieDef* def = hostFlashKitCreateMovie("menu.gfx");
  GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
  // Binds the movie to port 5 and maps button 2 to Escape there; marking that mapping down makes
  // clearInput owe the movie a key release.
  gScaleform->setControllerInputView(view, 5);
  gScaleform->setKeyMapping(2, GFxKey::Escape, 5, true, false);
  gScaleform->m_aControllers[5].keyMappings[0].down = true;
  gController[5].buttonLatch[2] = gController[0].dpadXLatch = 1;
  keyset[80] = 1;
  mouseB = 1;
  // clearInput zeroes these latches, the key and the mouse button, and also sends the movie a
  // release for the mapping marked down.
  clearInput();
  EXPECT_EQ(gController[5].buttonLatch[2] + gController[0].dpadXLatch + keyset[80] + mouseB, 0);
  EXPECT_EQ(view->log("key"), (std::vector<std::string>{"key up 27"})) << "the key held on port 5 is let go";

  play("0 connect=remote");
  gScaleform->setControllerInputView(view, 0);
  gScaleform->setKeyMapping(0, GFxKey::Return, 0, true, false);
  view->clearLog();
  hold(KPAD_BUTTON_A);
  EXPECT_TRUE(view->log("key").empty()) << "the game has the controls";
  hold(0);
  // In menu mode the press reaches the movie as a key down and its latch is consumed.
  setMenuControlMode(1);
  hold(KPAD_BUTTON_A);
  EXPECT_EQ(view->log("key"), (std::vector<std::string>{"key down 13"}));
  EXPECT_EQ(gController[0].buttonLatch[0], 0) << "the menu consumed the press";
  hold(0);
  view->clearLog();
  // Each injected drive status in this list keeps the press from reaching the movie; the troubles
  // are reset before the next one.
  for (int32_t status : {4, 6, 11, -1}) {
    hostDiscInjectDriveStatus(status, 1);
    hold(KPAD_BUTTON_A);
    EXPECT_TRUE(view->log("key").empty()) << "drive status " << status;
    hostDiscResetTroubles();
    hold(0);
  }

  view->Release();
  def->Release();
  CScaleformGFx::kill();

  keyset[3] = 1;
  gController[2].buttonLatch[4] = 1;
  // While menus have the controls, debounceAllControls clears the key table as well as button
  // latches; in mode 0 it leaves keys alone.
  debounceAllControls();
  EXPECT_EQ(keyset[3] + gController[2].buttonLatch[4], 0);
  setMenuControlMode(0);
  keyset[3] = 1;
  debounceAllControls();
  EXPECT_EQ(keyset[3], 1) << "the key table is the menus' only while they have the controls";
}

TEST_F(InputTest, IdleTimersCountFrameTimeAndReset) {
  gController[2].type = kControllerKeyboard;
  // Frame time comes from the fixture's 1/30 s, so two updates give 2/30 on each timer.
  resetIdleControlTimers();
  updateIdleControlTimers();
  updateIdleControlTimers();
  EXPECT_FLOAT_EQ(gKeyboardIdleTimer, 2.0f / 30.0f);
  EXPECT_FLOAT_EQ(gController[1].idleTime, 2.0f / 30.0f);
  gController[2].idleTime = 100.0f;
  updateIdleControlTimers();
  EXPECT_EQ(gController[2].idleTime, gKeyboardIdleTimer) << "a keyboard port follows the keyboard timer";
  const SButtonHistory& h = gController[1].buttonHistory[0];
  const float before = h.time[h.newest];
  updateIdleControlTimers();
  EXPECT_FLOAT_EQ(h.time[h.newest] - before, 1.0f / 30.0f);
  resetIdleControlTimers();
  EXPECT_EQ(gMouseIdleTimer + gController[1].idleTime, 0.0f);
  gController[2].type = 0;
}

TEST_F(InputTest, NullzoneAndCircleToSquare) {
  struct Case {
    float value, zone, expected;
  } cases[] = {
      {0.5f, 0.2f, 0.375f}, {-0.1f, 0.2f, 0.0f}, {-0.6f, 0.2f, -0.5f}, {0.1f, 0.2f, 0.0f},
      {0.7f, 1.0f, 0.0f},   {0.7f, 0.0f, 0.7f},  {-0.7f, -1.0f, -0.7f}, {0.0f, 0.5f, 0.0f},
  };
  // Worked: 0.5 with zone 0.2 gives (0.5 - 0.2) / (1 - 0.2) = 0.375, and -0.6 gives -(0.4 / 0.8) =
  // -0.5; values inside the zone give 0, a zone of 1 zeroes everything, and zones of 0 or -1 pass
  // the value through.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(applyNullzone(c.value, c.zone), c.expected) << c.value << " " << c.zone;

  // The vector is stretched so its larger component equals its length: (0.6, 0.8) has length 1, so
  // scale 1/0.8 = 1.25 gives (0.75, 1).
  float x = 0.6f, y = 0.8f;
  circleToSquare(x, y);
  EXPECT_NEAR(x, 0.75f, 1e-4f);
  EXPECT_EQ(y, 1.0f);
  x = 0.00005f, y = 0.0f;
  circleToSquare(x, y);
  EXPECT_EQ(x, 0.00005f);
  // Length 0.70711 over a largest component of 0.5 scales both by about 1.414.
  x = -0.5f, y = 0.5f;  // equal magnitudes: |y| is the larger
  circleToSquare(x, y);
  EXPECT_NEAR(x, -0.70711f, 1e-4f);
  EXPECT_NEAR(y, 0.70711f, 1e-4f);
}
