// Remote input and rumble: the poll, the controller records and the rumble slots.

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "input_fixture.h"

// Each of the four channels gets the same accelerometer and pointer play radius and sensitivity,
// and a connect callback.
TEST_F(InputTest, StartUpSetsTheLibraryParametersAndPortDefaults) {
  for (int channel = 0; channel < 4; ++channel) {
    HostPadChannelInfo info = hostPadChannelInfo(channel);
    EXPECT_EQ(info.accPlayRadius, 0.3f);
    EXPECT_EQ(info.accSensitivity, 0.85f);
    EXPECT_EQ(info.posPlayRadius, 0.05f);
    EXPECT_EQ(info.posSensitivity, 1.0f);
    EXPECT_TRUE(info.hasConnectCallback);
  }
  EXPECT_EQ(WPADGetStatus(), WPAD_STATE_SETUP);
  // The library heap is 64-byte aligned; its allocator hands out 32-byte aligned blocks, frees
  // with 0 and refuses any request larger than the heap.
  ASSERT_NE(wpadHeapPtr, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wpadHeapPtr) % 64, 0u);
  void* block = hostPadAllocator()(100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
  EXPECT_EQ(hostPadDeallocator()(block), 0);
  EXPECT_EQ(hostPadAllocator()(kWPADHeapSize + 1), nullptr);
  for (const SController& c : gController) {
    EXPECT_EQ(c.type, 0);
    EXPECT_EQ(c.inputMode, 8);
    EXPECT_EQ(c.dpadRotation, 1);
  }
  EXPECT_EQ(gController[0].idleTime, FLT_MAX) << "the first poll saw nothing to count";
}

TEST_F(InputTest, ConnectingAddsPortZeroAndTheDeviceSetsTheKind) {
  play("0 connect=remote");
  SController& c = gController[0];
  EXPECT_EQ(c.type, kControllerRemote);
  EXPECT_EQ(c.active, 1);
  // A Remote marks axes 2 to 7 and 11 to 14 valid and no others.
  for (int a = 0; a < kControllerAxes; ++a)
    EXPECT_EQ(c.axisValid[a], (a >= 2 && a <= 7) || (a >= 11 && a <= 14) ? 1 : 0) << a;
  EXPECT_EQ(c.axes[3], -1.0f) << "the accelerometer reads 1 g at rest";
  EXPECT_EQ(c.idleTime, 0.0f) << "a connected Remote counts as active";
  EXPECT_EQ(gForceFeedback->slots[0].port, 0);
  EXPECT_EQ(gForceFeedback->slots[0].enabled, 1);

  // A Classic Controller sets D-pad rotation 5; a Nunchuk keeps whatever rotation is set, and only
  // a bare Remote restores 1.
  play("0 connect=classic");
  EXPECT_EQ(c.type, kControllerRemoteClassic);
  EXPECT_EQ(c.dpadRotation, 5);
  play("0 connect=nunchuk");
  EXPECT_EQ(c.type, kControllerRemoteNunchuk);
  EXPECT_EQ(c.dpadRotation, 5) << "only a Remote alone turns it back";
  play("0 connect=remote");
  EXPECT_EQ(c.dpadRotation, 1);
}

TEST_F(InputTest, ASecondRemoteIsDisconnectedAtOnce) {
  // Only one Remote is kept: the one on channel 1 is asked to disconnect in the same poll, so port
  // 1 stays empty.
  play("0 connect=remote\n0 ch=1 connect=remote");
  EXPECT_TRUE(hostPadChannelInfo(1).disconnectRequested);
  uint32_t type;
  EXPECT_EQ(WPADProbe(1, &type), WPAD_ERR_NO_CONTROLLER);
  EXPECT_EQ(gController[1].type, 0);
  EXPECT_EQ(gController[0].type, kControllerRemote);
}

TEST_F(InputTest, HoldBitsBecomeButtonsWithSecondCopies) {
  play("0 connect=nunchuk");
  struct Case {
    const char* name;
    std::vector<int> buttons;
  } cases[] = {
      {"A", {0, 28}}, {"B", {1, 31}},    {"1", {2, 29}},  {"2", {3, 30}},     {"PLUS", {4}},
      {"MINUS", {5}}, {"HOME", {6}},     {"Z", {7}},      {"C", {8}},         {"LEFT", {9}},
      {"RIGHT", {10}}, {"UP", {11}},     {"DOWN", {12}},
  };
  // A, B, 1 and 2 also set a second copy at 28 to 31; each press sets its latch, and the buttons
  // are released after each case.
  for (const Case& k : cases) {
    play(std::string("0 buttons=") + k.name);
    for (int b = 0; b < kControllerButtons; ++b) {
      const bool expected = std::find(k.buttons.begin(), k.buttons.end(), b) != k.buttons.end();
      EXPECT_EQ(gController[0].buttons[b], expected ? 1 : 0) << k.name << " button " << b;
      if (expected) {
        EXPECT_EQ(gController[0].buttonLatch[b], 1) << k.name;
      }
    }
    play("0 buttons=none");
  }
}

TEST_F(InputTest, DpadRotationTurnsThePad) {
  play("0 connect=remote");
  struct Case {
    int rotation;
    const char* pad;
    int button;
    int dpadX, dpadY;
  } cases[] = {
      {1, "UP", 11, 0, -1},  {2, "UP", 9, -1, 0},   {2, "LEFT", 12, 0, 1}, {3, "RIGHT", 9, -1, 0},
      {3, "UP", 12, 0, 1},   {4, "DOWN", 9, -1, 0}, {4, "LEFT", 11, 0, -1}, {5, "DOWN", 12, 0, 1},
  };
  for (const Case& k : cases) {
    // Worked: with rotation 2, pressing UP yields button 9 and dpadX -1, which is LEFT; rotation 1
    // leaves the pad as it is. The moved direction's latch carries its sign, hence dpadX + dpadY.
    gController[0].dpadRotation = k.rotation;
    play(std::string("0 buttons=") + k.pad);
    for (int b = 9; b <= 12; ++b) EXPECT_EQ(gController[0].buttons[b], b == k.button) << k.rotation << k.pad << b;
    EXPECT_EQ(gController[0].dpadX, k.dpadX) << k.rotation << k.pad;
    EXPECT_EQ(gController[0].dpadY, k.dpadY) << k.rotation << k.pad;
    EXPECT_EQ(k.dpadX ? gController[0].dpadXLatch : gController[0].dpadYLatch, k.dpadX + k.dpadY);
    play("0 buttons=none");
  }
}

TEST_F(InputTest, NunchukIsReadOnlyInModesSixAndEightButItsButtonsAlways) {
  // The stick's y is negated: 0.25 reads -0.25 on axis 1 and on its copy at axis 12; the Nunchuk's
  // z acceleration lands on axis 7.
  play("0 connect=nunchuk stick=0.5,0.25 nacc=0.1,0.2,-1");
  SController& c = gController[0];
  EXPECT_EQ(c.axes[0], 0.5f);
  EXPECT_EQ(c.axes[1], -0.25f);
  EXPECT_EQ(c.axes[11], 0.5f);
  EXPECT_EQ(c.axes[12], -0.25f);
  EXPECT_EQ(c.axes[7], -1.0f);
  // Axis 20 is the previous z minus the current: -1 - (-0.5) = -0.5.
  play("0 nacc=0.1,0.2,-0.5");
  EXPECT_EQ(c.axes[20], -0.5f) << "previous minus current";

  // In mode 5 the stick and Nunchuk acceleration read 0 while mode 6 reads them; C and Z report in
  // both.
  for (int mode : {5, 6}) {
    c.inputMode = mode;
    play("0 buttons=C+Z");
    EXPECT_EQ(c.type, kControllerRemoteNunchuk);
    EXPECT_EQ(c.axes[0], mode == 6 ? 0.5f : 0.0f) << mode;
    EXPECT_EQ(c.axes[11], mode == 6 ? 0.5f : 0.0f) << mode;
    EXPECT_EQ(c.axes[7], mode == 6 ? -0.5f : 0.0f) << mode;
    EXPECT_EQ(c.buttons[7], 1) << mode;
    EXPECT_EQ(c.buttons[8], 1) << mode;
    play("0 buttons=none");
  }
}

TEST_F(InputTest, HoldingABPlusMinusFreezesButtonsAndZeroesTheStick) {
  play("0 connect=nunchuk stick=1,0 buttons=A+B+PLUS");
  SController& c = gController[0];
  ASSERT_EQ(c.axes[0], 1.0f);
  // With A, B, PLUS and MINUS held the stick is zeroed, the buttons keep the previous poll's
  // values, so MINUS and UP stay 0 and A stays 1, and the acceleration is not read; releasing the
  // combination restores normal reading.
  play("0 buttons=A+B+PLUS+MINUS+UP acc=0.5,0.5,0.5");
  EXPECT_EQ(c.axes[0], 0.0f);
  EXPECT_EQ(c.axes[1], 0.0f);
  EXPECT_EQ(c.buttons[5], 0) << "minus stays as it was";
  EXPECT_EQ(c.buttons[11], 0);
  EXPECT_EQ(c.buttons[0], 1);
  EXPECT_EQ(c.axes[2], 0.0f) << "the acceleration is not read";
  EXPECT_EQ(c.previousButtons[0], 1);
  play("0 buttons=UP");
  EXPECT_EQ(c.buttons[0], 0);
  EXPECT_EQ(c.buttons[11], 1);
  EXPECT_EQ(c.axes[2], 0.5f);
}

TEST_F(InputTest, TiltingPastTheThresholdSetsTheAccelerationButton) {
  play("0 connect=remote acc=0.04,-1,0");
  SController& c = gController[0];
  EXPECT_EQ(c.buttons[13], 0);
  EXPECT_EQ(c.buttonLatch[13], 0);
  // The tilt button threshold lies between 0.04 and 0.06 on x; axis 15 is the previous x minus the
  // current, 0.04 - 0.06 = -0.02.
  play("0 acc=0.06,-1,0");
  EXPECT_EQ(c.buttons[13], 1);
  EXPECT_EQ(c.buttonLatch[13], 1);
  EXPECT_NEAR(c.axes[15], -0.02f, 1e-6f);
  EXPECT_GT(c.axes[14], 0.0f) << "acceleration speed";
}

TEST_F(InputTest, PointerFollowsItsValidityAndMapsToScreenPixels) {
  const int savedX = PIXX, savedY = PIXY;
  PIXX = 640;
  PIXY = 480;
  play("0 connect=remote");
  SController& c = gController[0];
  c.setPointerOn(true);
  EXPECT_TRUE(hostPadChannelInfo(0).pointerEnabled);
  // Pointer coordinates span -1 to 1 across the screen: (0, 0) maps to the centre (320, 240) and
  // (-1, 1) to (0, 480), so positive y is down; dist goes to axis 10.
  play("0 pointer=0,0 dist=2");
  float x = -1, y = -1;
  ASSERT_TRUE(c.getPointerXY(x, y));
  EXPECT_EQ(x, 320.0f);
  EXPECT_EQ(y, 240.0f);
  EXPECT_EQ(c.axes[10], 2.0f);
  play("0 pointer=-1,1");
  ASSERT_TRUE(c.getPointerXY(x, y));
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 480.0f);
  // With the pointer off, getPointerXY returns false and leaves its outputs, and axis 8 is invalid
  // and 0.
  play("0 pointer=off");
  x = y = 7;
  EXPECT_FALSE(c.getPointerXY(x, y));
  EXPECT_EQ(x, 7.0f);
  EXPECT_EQ(c.axisValid[8], 0);
  EXPECT_EQ(c.axes[8], 0.0f);
  PIXX = savedX;
  PIXY = savedY;
}

TEST_F(InputTest, DisconnectionKeepsPointerModesAndIdleTimeAndReconnectionRestoresThePointer) {
  play("0 connect=remote");
  SController& c = gController[0];
  c.setPointerOn(true);
  c.inputMode = 5;
  c.dpadRotation = 3;
  // A disconnect clears type and active but keeps pointer, input mode and rotation, resets the
  // channel once, and lets idle time grow on later polls.
  play("0 disconnect");
  EXPECT_EQ(c.type, 0);
  EXPECT_EQ(c.active, 0);
  EXPECT_TRUE(c.isPointerOn());
  EXPECT_EQ(c.inputMode, 5);
  EXPECT_EQ(c.dpadRotation, 3);
  EXPECT_EQ(hostPadChannelInfo(0).resets, 1);
  pollControls();
  EXPECT_GT(c.idleTime, 0.0f);

  // The channel's pointer is switched off directly; reconnecting turns it on again because the
  // record still wants it.
  KPADDisableDPD(0);
  play("0 connect=remote");
  EXPECT_TRUE(c.isPointerOn());
  EXPECT_TRUE(hostPadChannelInfo(0).pointerEnabled) << "turned on again";

  wiiUsePointer = 0;
  play("0 disconnect");
  play("0 connect=remote");
  EXPECT_FALSE(c.isPointerOn());
  EXPECT_FALSE(hostPadChannelInfo(0).pointerEnabled);
}

TEST_F(InputTest, ASampleWithAnErrorLeavesThePortAsItWas) {
  play("0 connect=remote buttons=A");
  SController before = gController[0];
  // Held samples come back with an error, so the poll must leave every field of port 0 as it was.
  hostPadHoldSamples(true);
  play("0 buttons=B acc=1,1,1");
  hostPadHoldSamples(false);
  const SController& after = gController[0];
  EXPECT_EQ(std::memcmp(before.buttons, after.buttons, sizeof(before.buttons)), 0);
  EXPECT_EQ(std::memcmp(before.previousButtons, after.previousButtons, sizeof(before.buttons)), 0);
  EXPECT_EQ(std::memcmp(before.axes, after.axes, sizeof(before.axes)), 0);
  EXPECT_EQ(std::memcmp(before.previousAxes, after.previousAxes, sizeof(before.axes)), 0);
  EXPECT_EQ(std::memcmp(before.buttonLatch, after.buttonLatch, sizeof(before.buttonLatch)), 0);
  readController(0, nullptr);

  // With polling disabled pollControls still marks itself called but reads nothing.
  disableControlPolling = 1;
  bPollControlsCalled = 0;
  play("0 buttons=B");
  EXPECT_EQ(bPollControlsCalled, 1);
  EXPECT_EQ(gController[0].buttons[1], 0);
}

TEST_F(InputTest, RumbleStrengthsOnlySwitchTheMotorAndWeakRequestsLeaveIt) {
  play("0 connect=remote");
  CForceFeedbackManager& ff = *gForceFeedback;
  const int before = hostPadChannelInfo(0).motorCommands;
  // A weak request (0.2) sends no motor command yet stores the duration; 0.3 switches the motor
  // on; 0.1 leaves it as it is; all zeros stops it.
  ff.toggle(0, 0.2f, 0.2f, 1.0f);
  EXPECT_EQ(hostPadChannelInfo(0).motorCommands, before) << "weak: neither on nor off";
  EXPECT_EQ(ff.slots[0].timeLeft, 1.0f);
  ff.toggle(0, 0.3f, 0.0f, 1.0f);
  EXPECT_TRUE(hostPadChannelInfo(0).motorOn);
  EXPECT_TRUE(ff.slots[0].motorOn);
  ff.toggle(0, 0.1f, 0.0f, 1.0f);
  EXPECT_TRUE(hostPadChannelInfo(0).motorOn) << "weak leaves it running";
  ff.toggle(0, 0.0f, 0.0f, 0.0f);
  EXPECT_FALSE(hostPadChannelInfo(0).motorOn);

  // Port 1 has no device, and 8 and -1 are outside the slots; none of these start a motor.
  ff.toggle(1, 1.0f, 1.0f, 1.0f);  // no device on port 1
  ff.toggle(8, 1.0f, 1.0f, 1.0f);
  ff.toggle(-1, 1.0f, 1.0f, 1.0f);
  EXPECT_FALSE(hostPadChannelInfo(1).motorOn);

  ff.slots[0].enabled = 0;
  ff.toggle(0, 1.0f, 1.0f, 1.0f);
  EXPECT_FALSE(hostPadChannelInfo(0).motorOn) << "a disabled slot only stops";
  // setup(0, 0) unbinds slot 0 (port -1) and re-enables it; after setup(0, 1) the same toggle
  // reaches channel 0 again.
  ff.setup(0, 0);
  EXPECT_EQ(ff.slots[0].port, -1);
  EXPECT_EQ(ff.slots[0].enabled, 1);
  ff.toggle(0, 1.0f, 1.0f, 1.0f);
  EXPECT_FALSE(hostPadChannelInfo(0).motorOn) << "an unbound slot does nothing";
  ff.setup(0, 1);
  ff.toggle(0, 1.0f, 1.0f, 1.0f);
  EXPECT_TRUE(hostPadChannelInfo(0).motorOn);
}

TEST_F(InputTest, ARumbleStopsOnceItsTimeRunsOutAndTheStopRepeatsEveryHalfSecond) {
  play("0 connect=remote");
  gForceFeedback->setup(0, 1);
  gForceFeedback->toggle(0, 1.0f, 1.0f, 1.0f);
  // One poll advances 2184/65535 s, about 0.0333 s, so a 1 s rumble runs out in poll int(30.006) +
  // 1 = 31; later stops are spaced about 15 polls apart.
  const float frame = 2184.0f / 65535.0f;
  std::vector<int> stops;  // poll numbers that sent a stop
  for (int poll = 1; poll <= 60; ++poll) {
    const int commands = hostPadChannelInfo(0).motorCommands;
    pollControls();
    if (hostPadChannelInfo(0).motorCommands != commands) {
      EXPECT_FALSE(hostPadChannelInfo(0).motorOn);
      stops.push_back(poll);
    }
  }
  ASSERT_GE(stops.size(), 2u);
  EXPECT_EQ(stops[0], int(1.0f / frame) + 1) << "the first poll with time below 0";
  for (size_t i = 1; i < stops.size(); ++i)
    EXPECT_NEAR((stops[i] - stops[i - 1]) * frame, 0.5f, frame) << "repeated every half second";
}

TEST_F(InputTest, ResetStateClearsInputButKeepsHomeAndThePortsSettings) {
  play("0 connect=remote");
  // resetState clears buttons, latches, keys, D-pad and current axes but keeps HOME and its latch,
  // the previous axes, the type, the pointer setting and zero idle time.
  play("0 buttons=A+HOME+LEFT acc=0.5,0.5,0.5");
  SController& c = gController[0];
  c.setPointerOn(true);
  c.keys[10] = c.keyLatch[10] = 1;
  c.resetState();
  EXPECT_EQ(c.buttons[0], 0);
  EXPECT_EQ(c.buttonLatch[0], 0);
  EXPECT_EQ(c.buttonHistory[0].newest, 3);
  EXPECT_EQ(c.buttons[6], 1);
  EXPECT_EQ(c.buttonLatch[6], 1) << "a pending HOME press survives";
  EXPECT_EQ(c.keys[10], 0);
  EXPECT_EQ(c.dpadX, 0);
  EXPECT_EQ(c.dpadXLatch, 0);
  EXPECT_EQ(c.axes[2], 0.0f);
  EXPECT_EQ(c.previousAxes[3], -1.0f) << "previous axes stay";
  EXPECT_EQ(c.type, kControllerRemote);
  EXPECT_TRUE(c.isPointerOn());
  EXPECT_EQ(c.idleTime, 0.0f);
}

TEST_F(InputTest, SetButtonStateIgnoresBadIndicesAndRecordsChanges) {
  SController c;
  // Indices -1 and 48 are outside the button bank and ignored.
  c.setButtonState(-1, 1);
  c.setButtonState(48, 1);
  c.setButtonState(3, 1);
  EXPECT_EQ(c.buttonLatch[3], 1);
  EXPECT_EQ(c.buttonHistory[3].newest, 2);
  EXPECT_EQ(c.buttonHistory[3].value[2], 1);
  // The history is a ring of four entries whose newest index moves down on each record: 2, then 1,
  // and after three more 0, 3, 2.
  c.setButtonState(3, 1);
  EXPECT_EQ(c.buttonHistory[3].newest, 1) << "still differs from the previous value";
  for (int i = 0; i < 3; ++i) c.buttonHistory[3].record(0);
  EXPECT_EQ(c.buttonHistory[3].newest, 2) << "wraps 0 -> 3";
}
