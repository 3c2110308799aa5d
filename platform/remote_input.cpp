/*
 * Keeps the per-port controller state in gController and fills it from the Remote library.
 * initControls gives the library a heap of its own and waits for it to be set up. Each
 * pollControls then probes every port, adds or clears controllers as they come and go, and turns
 * the KPAD sample into axes, buttons, latches and histories through readController. It lets the
 * random-input generator overwrite the result, runs the menu controls, and counts rumble down.
 * Only port 0 is ever accepted, and rumble goes through one CForceFeedback slot per port.
 */
#include "platform/remote_input.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "host/pad/wpad.h"
#include "platform/controls.h"
#include "platform/random_input.h"
#include "platform/sound_engine.h"

SController gController[kMaxControllers];
CForceFeedbackManager theForceFeedbackManager;
CForceFeedbackManager* gForceFeedback = &theForceFeedbackManager;

void* wpadHeapPtr = nullptr;
CRemoteHeap wpadHeap;
uint8_t wiiUsePointer = 1;
uint8_t bPollControlsCalled = 0;
uint8_t disableControlPolling = 0;

namespace {

// Holding all of these together freezes the read: the stick axes are zeroed and nothing else
// changes.
constexpr uint32_t kFreezeChord = KPAD_BUTTON_A | KPAD_BUTTON_B | KPAD_BUTTON_PLUS | KPAD_BUTTON_MINUS;  // 0x1C10
// Shared by the accelerometer buttons 13-15 and the idle test: an axis above this in magnitude
// counts as activity.
constexpr float kActivityThreshold = 0.05f;

bool held(uint32_t hold, uint32_t bit) { return (hold & bit) != 0; }

}  // namespace

// ---- SButtonHistory / SController ------------------------------------------------

void SButtonHistory::record(int newValue) {
  // Indices run 0, 3, 2, 1, 0, so newest always points at the latest entry and the arrays keep the
  // last four records.
  newest = newest > 0 ? newest - 1 : 3;
  value[newest] = newValue;
  time[newest] = 0.0f;
}

// Zeroes everything through clear, then resets every history to SButtonHistory{}.
SController::SController() {
  clear();
  for (SButtonHistory& h : buttonHistory) h = SButtonHistory{};
  for (SButtonHistory& h : keyHistory) h = SButtonHistory{};
  for (SButtonHistory& h : extraHistory) h = SButtonHistory{};
}

// Wipes every field, including type, active and pointerOn. Callers that must keep dpadRotation,
// inputMode or idleTime save and restore them around it.
void SController::clear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

// Found by address in gController, so a copy or any other SController answers -1, and setPointerOn
// then skips the library calls.
int SController::port() const {
  for (int p = 0; p < kMaxControllers; ++p)
    if (this == &gController[p]) return p;
  return -1;
}

// Zeroes the inputs, latches and histories of buttons, keys and extra buttons, and the dpad state.
// It keeps type, active, pointerOn and axisValid.
void SController::resetState() {
  for (float& a : axes) a = 0.0f;
  for (int i = 0; i < kControllerButtons; ++i) {
    if (i == 6) continue;  // a pending HOME press survives a control reset
    buttonLatch[i] = buttons[i] = previousButtons[i] = 0;
    buttonHistory[i] = SButtonHistory{};
  }
  for (int i = 0; i < kControllerKeys; ++i) {
    keyLatch[i] = keys[i] = previousKeys[i] = 0;
    keyHistory[i] = SButtonHistory{};
  }
  for (int i = 0; i < kControllerExtraButtons; ++i) {
    extraLatch[i] = extraButtons[i] = previousExtraButtons[i] = 0;
    extraHistory[i] = SButtonHistory{};
  }
  dpadXLatch = dpadYLatch = 0;
  dpadX = dpadY = previousDpadX = previousDpadY = 0;
  idleTime = 0.0f;
}

// Ignores indices outside 0 to kControllerButtons-1. The latch and history change only when the
// value differs from previousButtons, the state of the read before.
void SController::setButtonState(int index, int value) {
  if (index < 0 || index >= kControllerButtons) return;
  buttons[index] = value;
  if (value != previousButtons[index]) {
    buttonLatch[index] = value;
    buttonHistory[index].record(value);
  }
}

// Only real changes of state reach the library, and only for an active controller on a Remote
// channel. Otherwise just the flag changes, and addController applies it when the port is next
// added.
void SController::setPointerOn(bool on) {
  if (pointerOn == on) return;
  pointerOn = on;
  const int p = port();
  if (active == 1 && p >= 0 && p < WPAD_MAX_CONTROLLERS) {
    if (on) KPADEnableDPD(p);
    else KPADDisableDPD(p);
  }
}

// Fails unless the pointer is on and both pointer axes were valid in the last read. Maps an axis
// of -1 to 0, 0 to half of PIXX or PIXY, and 1 to PIXX or PIXY.
bool SController::getPointerXY(float& x, float& y) const {
  if (!pointerOn || axisValid[8] != 1 || axisValid[9] != 1) return false;
  x = float(PIXX) / 2.0f + axes[8] * float(PIXX) / 2.0f;
  y = float(PIXY) / 2.0f + axes[9] * float(PIXY) / 2.0f;
  return true;
}

// ---- Rumble ----------------------------------------------------------------------

void CForceFeedback::toggle(float strength1, float strength2, float duration) {
  // While the slot is disabled, only a stop gets through; a start request is dropped without
  // touching timeLeft.
  if (!enabled && (strength1 != 0.0f || strength2 != 0.0f)) return;
  // An unbound slot (port -1) or an empty port is left alone, timeLeft included.
  if (port < 0 || port >= kMaxControllers || gController[port].type == kControllerNone) return;
  bool weak = false;
  // Strengths between 0 and 0.3 count as 0 but mark the call weak. So toggle(0.2, 0, 1) neither
  // starts nor stops the motor, and only sets timeLeft to 1.
  if (strength1 > 0.0f && strength1 < 0.3f) strength1 = 0.0f, weak = true;
  if (strength2 > 0.0f && strength2 < 0.3f) strength2 = 0.0f, weak = true;
  if (strength1 > 0.0f || strength2 > 0.0f) {
    // Ports past the Remote channels track motorOn without any motor call.
    if (port < WPAD_MAX_CONTROLLERS) WPADControlMotor(port, WPAD_MOTOR_RUMBLE);
    motorOn = true;
  } else if (!weak) {
    if (port < WPAD_MAX_CONTROLLERS) WPADControlMotor(port, WPAD_MOTOR_STOP);
    motorOn = false;
  }
  timeLeft = duration;
}

// Stops the slot first. It then binds the slot to its own port when bind is nonzero, or unbinds it
// with -1; either way the slot ends enabled.
void CForceFeedbackManager::setup(int port, int bind) {
  if (port < 0 || port >= kMaxControllers) return;
  CForceFeedback& slot = slots[port];
  slot.toggle(0.0f, 0.0f, 0.0f);
  slot.port = bind ? port : -1;
  slot.enabled = 1;
}

void CForceFeedbackManager::toggle(int port, float strength1, float strength2, float duration) {
  if (port < 0 || port >= kMaxControllers) return;
  slots[port].toggle(strength1, strength2, duration);
}

// ---- The Remote library's memory -------------------------------------------------

void* allocForWPAD(uint32_t size) {
  // Rejects requests bigger than the whole heap, which also keeps the int cast below in range.
  if (size > uint32_t(kWPADHeapSize)) return nullptr;
  return reinterpret_cast<void*>(wpadHeap.allocMemory(int(size)));
}

// Always reports 0, whatever the heap did.
uint8_t freeForWPAD(void* block) {
  wpadHeap.freeMemory(reinterpret_cast<uintptr_t>(block));
  return 0;
}

// Forwards every channel's connect and disconnect to controllerConnectCallback unchanged.
void vKPADConnectCallback(int32_t channel, int32_t reason) { controllerConnectCallback(channel, reason); }

// ---- Start-up and shut-down -------------------------------------------------------

void initControls() {
  // Every port starts empty, with rotation 1 (the unrotated dpad mapping), input mode 8 and an
  // idle time of FLT_MAX, so it counts as idle until its first activity.
  for (SController& c : gController) {
    c.clear();
    c.dpadRotation = 1;
    c.inputMode = 8;
    c.idleTime = FLT_MAX;
  }
  // The block is 64-byte aligned, and failing to get it calls GTFO.
  wpadHeapPtr = ourMemAlign2(64, kWPADHeapSize);
  if (!wpadHeapPtr) GTFO("Can't allocate memory for the wpad, there's big trouble.");
  wpadHeap.init(reinterpret_cast<uintptr_t>(wpadHeapPtr), kWPADHeapSize, 32, 32);
  // Registered before WPADInit, so the library's allocations go through allocForWPAD and
  // freeForWPAD into wpadHeap.
  WPADRegisterAllocator(&allocForWPAD, &freeForWPAD);
  WPADInit();
  KPADInit();
  for (int32_t channel = 0; channel < WPAD_MAX_CONTROLLERS; ++channel) {
    KPADSetAccParam(channel, 0.3f, 0.85f);
    KPADSetPosParam(channel, 0.05f, 1.0f);
    KPADSetConnectCallback(channel, &vKPADConnectCallback);
  }
  // Busy-waits, with no sleep and no time limit, until WPADGetStatus reports WPAD_STATE_SETUP. The
  // first poll then fills gController before initControls returns.
  while (WPADGetStatus() != WPAD_STATE_SETUP) {
  }
  pollControls();
}

void killControls() {
  // Runs before the controllers are cleared. toggle skips any port whose type is kControllerNone,
  // so the other order would leave motors running.
  for (int p = 0; p < kMaxControllers; ++p) gForceFeedback->slots[p].toggle(0.0f, 0.0f, 0.3f);
  for (SController& c : gController) c.clear();
  wpadHeap.kill();
  if (wpadHeapPtr) ourFree2(wpadHeapPtr);
  wpadHeapPtr = nullptr;
}

// ---- One poll ----------------------------------------------------------------------

void addController(int port) {
  // Resets the port to a fresh controller of type kControllerJustAdded, keeping only dpadRotation,
  // inputMode and whether the pointer was on. Axes 2-7 and 11-14 are valid from the start, while
  // each read sets the validity of pointer axes 8-10.
  if (port < 0 || port >= kMaxControllers) return;
  SController& c = gController[port];
  const int rotation = c.dpadRotation;
  const int mode = c.inputMode;
  const bool pointerWasOn = c.pointerOn;
  c.clear();
  c.dpadRotation = rotation;
  c.inputMode = mode;
  c.type = kControllerJustAdded;
  for (int a = 2; a <= 7; ++a) c.axisValid[a] = 1;
  for (int a = 11; a <= 14; ++a) c.axisValid[a] = 1;
  c.active = 1;
  // Rebinds the rumble slot to this port and enables it, stopping any motor left running.
  CForceFeedback& slot = gForceFeedback->slots[port];
  slot.toggle(0.0f, 0.0f, 0.0f);
  slot.port = port;
  slot.enabled = 1;
  if (port < WPAD_MAX_CONTROLLERS) {
    // clear has set pointerOn to false, so setPointerOn(true) takes effect. Because the controller
    // is already active, it also enables the pointer.
    if (wiiUsePointer && pointerWasOn) {
      c.setPointerOn(true);
      KPADEnableDPD(port);
    } else {
      KPADDisableDPD(port);
    }
  }
}

// Ignores a null sample and out-of-range ports. A sample carrying a library error changes nothing,
// not even the previous-frame copies, so the controller keeps the last read's state.
void readController(int port, KPADStatus* sample) {
  if (!sample || port < 0 || port >= kMaxControllers) return;
  SController& c = gController[port];
  // Nunchuk data is used only in input modes 6 and 8; otherwise its axes are zeroed even when one
  // is attached.
  const bool nunchuk = sample->dev_type == WPAD_DEV_FREESTYLE && (c.inputMode == 6 || c.inputMode == 8);
  if (sample->wpad_err != WPAD_ERR_NONE) return;

  c.active = 1;
  // The previous-frame copies are taken before the freeze test. A frozen read therefore leaves
  // previousButtons equal to buttons, and no latch changes.
  c.previousDpadX = c.dpadX;
  c.previousDpadY = c.dpadY;
  std::memcpy(c.previousButtons, c.buttons, sizeof(c.buttons));
  std::memcpy(c.previousAxes, c.axes, sizeof(c.axes));

  const uint32_t hold = sample->hold;
  if ((hold & kFreezeChord) == kFreezeChord) {
    c.axes[0] = c.axes[1] = 0.0f;
    return;
  }

  // The stick axes 0 and 1 are zeroed first, and only a nunchuk fills them.
  float* axes = c.axes;
  axes[0] = axes[1] = 0.0f;
  if (nunchuk) {
    const KPADEXStatusFreestyle& fs = sample->ex_status.fs;
    // Each of axes 18-20 is the old acceleration minus the new one, so they are computed before
    // axes 5-7 are overwritten. For example, an old 0.2 and a new 0.5 give -0.3.
    axes[18] = axes[5] - fs.acc.x;
    axes[19] = axes[6] - fs.acc.y;
    axes[20] = axes[7] - fs.acc.z;
    axes[5] = fs.acc.x;
    axes[6] = fs.acc.y;
    axes[7] = fs.acc.z;
    axes[11] = fs.stick.x;
    // Stick y is stored negated in both axis 12 and axis 1.
    axes[12] = -fs.stick.y;
    axes[13] = fs.acc_speed;
    axes[0] = fs.stick.x;
    axes[1] = -fs.stick.y;
  } else {
    for (int a : {5, 6, 7, 11, 12, 13, 18, 19, 20}) axes[a] = 0.0f;
  }
  for (int a = 21; a <= 24; ++a) axes[a] = 0.0f;
  // Buttons 16-27 have no source in this read and are zeroed every time.
  for (int b = 16; b <= 27; ++b) c.buttons[b] = 0;

  int* buttons = c.buttons;
  buttons[4] = held(hold, KPAD_BUTTON_PLUS);
  buttons[5] = held(hold, KPAD_BUTTON_MINUS);
  buttons[6] = held(hold, KPAD_BUTTON_HOME);
  // Buttons 28-31 repeat A, 1, 2 and B, and buttons 0-3 below carry the same keys again.
  buttons[28] = held(hold, KPAD_BUTTON_A);
  buttons[29] = held(hold, KPAD_BUTTON_1);
  buttons[30] = held(hold, KPAD_BUTTON_2);
  buttons[31] = held(hold, KPAD_BUTTON_B);

  // The same old-minus-new scheme applies to the Remote's own accelerometer in axes 15-17,
  // computed before axes 2-4 take the new values.
  axes[15] = axes[2] - sample->acc.x;
  axes[16] = axes[3] - sample->acc.y;
  axes[17] = axes[4] - sample->acc.z;
  axes[2] = sample->acc.x;
  axes[3] = sample->acc.y;
  axes[4] = sample->acc.z;
  axes[14] = sample->acc_speed;

  // Without a valid pointer sample, the pointer axes read 0 and are flagged invalid, which makes
  // getPointerXY fail.
  c.pointerValid = sample->dpd_valid_fg;
  if (c.pointerValid) {
    c.axisValid[8] = c.axisValid[9] = c.axisValid[10] = 1;
    axes[8] = sample->pos.x;
    axes[9] = sample->pos.y;
    axes[10] = sample->dist;
  } else {
    c.axisValid[8] = c.axisValid[9] = c.axisValid[10] = 0;
    axes[8] = axes[9] = axes[10] = 0.0f;
  }

  buttons[0] = held(hold, KPAD_BUTTON_A);
  buttons[1] = held(hold, KPAD_BUTTON_B);
  buttons[2] = held(hold, KPAD_BUTTON_1);
  buttons[3] = held(hold, KPAD_BUTTON_2);
  buttons[7] = held(hold, KPAD_BUTTON_Z);
  buttons[8] = held(hold, KPAD_BUTTON_C);
  const int padLeft = held(hold, KPAD_BUTTON_LEFT), padRight = held(hold, KPAD_BUTTON_RIGHT);
  const int padUp = held(hold, KPAD_BUTTON_UP), padDown = held(hold, KPAD_BUTTON_DOWN);
  // Maps the physical dpad onto buttons 9-12 (left, right, up, down) for the controller's
  // rotation. Rotation 1, 5 or any other value keeps the pad as it is, while 2, 3 and 4 each turn
  // it. With rotation 2, pressing up sets button 9, the left slot.
  switch (c.dpadRotation) {
    case 2:
      buttons[9] = padUp, buttons[10] = padDown, buttons[11] = padRight, buttons[12] = padLeft;
      break;
    case 3:
      buttons[9] = padRight, buttons[10] = padLeft, buttons[11] = padDown, buttons[12] = padUp;
      break;
    case 4:
      buttons[9] = padDown, buttons[10] = padUp, buttons[11] = padLeft, buttons[12] = padRight;
      break;
    default:
      buttons[9] = padLeft, buttons[10] = padRight, buttons[11] = padUp, buttons[12] = padDown;
      break;
  }
  // A button is set when its acceleration component times acc_value exceeds 0.05, so a negative
  // component never sets one.
  const float magnitude = sample->acc_value;
  buttons[13] = sample->acc.x * magnitude > kActivityThreshold;
  buttons[14] = sample->acc.y * magnitude > kActivityThreshold;
  buttons[15] = sample->acc.z * magnitude > kActivityThreshold;

  // Left wins over right, and up over down, when both are held. A latch takes a new direction,
  // including 0, only when the direction changes.
  c.dpadX = buttons[9] ? -1 : buttons[10] ? 1 : 0;
  c.dpadY = buttons[11] ? -1 : buttons[12] ? 1 : 0;
  if (c.dpadX != c.previousDpadX) c.dpadXLatch = c.dpadX;
  if (c.dpadY != c.previousDpadY) c.dpadYLatch = c.dpadY;
  // Activity is any dpad direction, any held button or, failing those, any axis beyond 0.05 in
  // magnitude. Only activity resets idleTime here.
  bool activity = c.dpadX != 0 || c.dpadY != 0;
  for (int b = 0; b < kControllerButtons; ++b) {
    if (buttons[b] != c.previousButtons[b]) {
      c.buttonLatch[b] = buttons[b];
      c.buttonHistory[b].record(buttons[b]);
    }
    activity = activity || buttons[b] != 0;
  }
  for (int a = 0; a < kControllerAxes && !activity; ++a) activity = std::fabs(axes[a]) > kActivityThreshold;
  if (activity) c.idleTime = 0.0f;

  // The generator runs last, so its random presses override the real ones for this read.
  gControllerMonkey->process(c);
}

void pollControls() {
  // This flag is set even when polling is disabled or the library is off.
  bPollControlsCalled = 1;
  if (WPADGetStatus() == WPAD_STATE_DISABLED || disableControlPolling) return;

  KPADStatus samples[WPAD_MAX_CONTROLLERS];
  std::memset(samples, 0, sizeof(samples));
  // Only channel 0 is read. A failed read marks its sample with a transfer error, so
  // readController skips port 0 for this poll, and the other samples stay zero-filled.
  if (KPADRead(0, &samples[0], 1) == 0) samples[0].wpad_err = WPAD_ERR_TRANSFER;

  updateIdleControlTimers();

  for (int port = 0; port < kMaxControllers; ++port) {
    SController& c = gController[port];
    if (port < WPAD_MAX_CONTROLLERS) {
      uint32_t deviceType = WPAD_DEV_NOT_FOUND;
      const int32_t probe = WPADProbe(port, &deviceType);
      // A port that vanished has its rumble stopped and is cleared, keeping idle time, rotation,
      // input mode and the pointer flag. Since clear made it inactive, setPointerOn only restores
      // the flag before KPADReset runs.
      if (probe == WPAD_ERR_NO_CONTROLLER && c.type != kControllerNone) {
        gForceFeedback->slots[port].toggle(0.0f, 0.0f, 0.0f);
        const float idle = c.idleTime;
        const int rotation = c.dpadRotation;
        const int mode = c.inputMode;
        const bool pointer = c.pointerOn;
        c.clear();
        c.idleTime = idle;
        c.dpadRotation = rotation;
        c.inputMode = mode;
        c.setPointerOn(pointer);
        KPADReset();
      } else if (probe == WPAD_ERR_NONE && deviceType != WPAD_DEV_NOT_FOUND) {
        // Only port 0 is used: a Remote found on any other channel is disconnected.
        if (port != 0) {
          WPADDisconnect(port);
        } else {
          // The type is refreshed on every poll, so swapping extensions changes it. A Classic
          // Controller moves rotation 1 to 5, and a plain Remote moves 5 back to 1; readController
          // maps 1 and 5 the same way.
          if (c.type == kControllerNone) addController(0);
          if (deviceType == WPAD_DEV_FREESTYLE) {
            c.type = kControllerRemoteNunchuk;
          } else if (deviceType == WPAD_DEV_CLASSIC) {
            c.type = kControllerRemoteClassic;
            if (c.dpadRotation == 1) c.dpadRotation = 5;
          } else {
            c.type = kControllerRemote;
            if (c.dpadRotation == 5) c.dpadRotation = 1;
          }
        }
      }
      // A sample that reports no controller takes the probe's result as its error code instead.
      if (samples[port].wpad_err == WPAD_ERR_NO_CONTROLLER) samples[port].wpad_err = probe;
    }
    // Ports without a type are never read, and neither are ports beyond the Remote channels.
    if (c.type != kControllerNone && port < WPAD_MAX_CONTROLLERS) readController(port, &samples[port]);
  }

  processMenuControls();

  // deltaT divided by 65535 is the amount each enabled, bound slot's timeLeft loses per poll.
  const float frameTime = float(deltaT) / 65535.0f;
  for (CForceFeedback& slot : gForceFeedback->slots) {
    if (!slot.enabled || slot.port < 0 || slot.port >= kMaxControllers) continue;
    slot.timeLeft -= frameTime;
    // When time runs out, the motor is stopped and timeLeft is set to 0.5. An idle bound slot is
    // therefore sent a stop again each time it counts down past zero.
    if (slot.timeLeft < 0.0f) {
      slot.toggle(0.0f, 0.0f, 0.0f);
      slot.timeLeft = 0.5f;
    }
  }
}
