#pragma once
// Controller input over the Remote stand-in: each test starts from freshly
// started controls (initControls) with a Remote-less channel 0, a 1/30 s
// frame, and the menu controls, key table and random-input generator off.

#include <gtest/gtest.h>

#include <string>

#include "core/engine_globals.h"
#include "host/pad/pad_script.h"
#include "host/pad/wpad.h"
#include "platform/controls.h"
#include "platform/random_input.h"
#include "platform/remote_input.h"

class InputTest : public ::testing::Test {
protected:
  void SetUp() override {
    hostPadReset();
    resetInputGlobals();
    initControls();
  }
  void TearDown() override {
    killControls();
    hostPadReset();
    resetInputGlobals();
  }

  static void resetInputGlobals() {
    deltaT = 2184;
    videoDeltaT = 1.0f / 30.0f;
    wiiUsePointer = 1;
    disableControlPolling = 0;
    setMenuControlMode(0);
    clearInput();
    gLastControllerToPushMenuControls = -1;
    gAllowEditorMouseAndKeyboardInput = 0;
    overrideExtendedKeysSetting = 0;
    keyScanMask = 127;
    gControllerMonkey->active = gControllerMonkey->defaultAll = gControllerMonkey->zeroAll = false;
    for (SControllerMonkeyInfo& row : controlInfo) {
      row.percent = row.defaultPercent;
      row.interval = row.defaultInterval;
      row.timer = 0.0f;
    }
    for (CForceFeedback& slot : gForceFeedback->slots) slot = CForceFeedback{};
  }

  // Applies script lines at once (times are ignored past ordering) and polls.
  static void play(const std::string& lines) {
    HostPadScript script;
    std::string error;
    ASSERT_TRUE(script.parse(lines, error)) << error;
    script.advanceTo(1e9);
    pollControls();
  }
  // Sets channel 0's held buttons (other fields as they are) and polls.
  static void hold(uint32_t bits) {
    KPADStatus s = hostPadGetSample(0);
    s.hold = bits;
    hostPadSetSample(0, s);
    pollControls();
  }
};
