/*
 * Answers the game's input queries from the shared per-port records in gController.
 * SControlInstance turns a logical control index into a raw button, axis, key or key pair of its
 * port through its mappings array. State queries read current values, edge queries compare current
 * with previous values, and debounce consumes latches. While menuControlMode is nonzero, port 0's
 * D-pad latches and three buttons are written into the global key table keyset, which CKey reads
 * and clears. The idle timers and the menu repeat timer advance by videoDeltaT on each call.
 */
#include "platform/controls.h"

#include <cmath>
#include <cstring>

#include "host/disc/dvd.h"
#include "core/platform_startup.h"
#include "platform/remote_input.h"
#include "platform/scaleform_gfx.h"

// Key table indexed by key code from 0 to kKeysetSize-1. The menu controls write 0 or 1 bytes
// here, and CKey reads or clears them.
int8_t keyset[kKeysetSize];
int keyScanMask = 127;
int menuControlMode = 0;
// The last D-pad direction per port that was turned into keys. Keys are written only when the
// latch differs from this, so zeroing it forces the same direction to be pushed again.
int menuX[8], menuY[8];
// Counts down while a direction is held. When it reaches zero, menuX and menuY are reset, which
// makes processMenuControls push the held direction once more.
float menuRepeatTimer[8];
int gLastControllerToPushMenuControls = -1;
float gKeyboardIdleTimer = 0.0f, gMouseIdleTimer = 0.0f, gControllerChangedTimer = 0.0f;
int mouseB = 0, mouseWheel = 0, mouseMickiesX = 0, mouseMickiesY = 0;
int keyBufferHead = 0, keyBufferTail = 0;
uint8_t gAllowEditorMouseAndKeyboardInput = 0;
uint8_t overrideExtendedKeysSetting = 0;
CKey gKey;

namespace {

// Holding right from rest: the idle frames left the timer at 0.35, and the first held frame pushes
// right because menuX was 0. About 0.35 s later the timer reaches 0, menuX resets, right is pushed
// again and the timer becomes 0.1. After that right repeats every 0.1 s.
constexpr float kMenuFirstRepeat = 0.35f;
constexpr float kMenuNextRepeat = 0.1f;

bool inRange(int index, int count) { return index >= 0 && index < count; }

// Axis as button: past 0.5 in a flagged direction.
bool axisButtonDown(const SControlMapping& m, float value) {
  // Both thresholds are strict, so exactly 0.5 or -0.5 is not down. With both flags set, either
  // direction counts.
  return (value > 0.5f && m.positive) || (value < -0.5f && m.negative);
}

// Only button, key and extra-button latches are cleared; the D-pad latches are left alone.
void clearLatches(SController& c) {
  std::memset(c.buttonLatch, 0, sizeof(c.buttonLatch));
  std::memset(c.keyLatch, 0, sizeof(c.keyLatch));
  std::memset(c.extraLatch, 0, sizeof(c.extraLatch));
}

// Reading consumes the latch, so when two callers ask about the same press only the first one sees
// it.
bool readAndClear(int& latch) {
  const bool was = latch != 0;
  latch = 0;
  return was;
}

}  // namespace

// ---- SControlInstance -------------------------------------------------------------

SControlInstance::SControlInstance() : invert{false, false}, port(0) {}

// The mapping is returned only when both the control index and the port are valid. Every query
// below relies on this to stay inside gController.
const SControlMapping* SControlInstance::mapping(int control) const {
  if (control < 0 || control >= mappings.n() || port < 0 || port >= kMaxControllers) return nullptr;
  return &mappings[control];
}

// Buttons, keys and extra buttons read as 0 or 1. Axes return their raw value, negated when the
// mapping's invert switch is on. A key pair returns the +1 key's value minus the -1 key's: only
// source3 held gives 1, and both held give 0.
float SControlInstance::getControlState(int control) {
  const SControlMapping* m = mapping(control);
  if (!m) return 0.0f;
  const SController& c = gController[port];
  switch (m->kind) {
    case kControlButton:
      return inRange(m->source, kControllerButtons) && c.buttons[m->source] ? 1.0f : 0.0f;
    case kControlAxis:
    case kControlAxisAlias: {
      if (!inRange(m->source, kControllerAxes)) return 0.0f;
      const float v = c.axes[m->source];
      return (m->invertSlot == 0 || m->invertSlot == 1) && invert[m->invertSlot] ? -v : v;
    }
    case kControlKey:
      return inRange(m->source, kControllerKeys) && c.keys[m->source] ? 1.0f : 0.0f;
    case kControlKeyPair: {
      const int plus = inRange(m->source3, kControllerKeys) ? c.keys[m->source3] : 0;
      const int minus = inRange(m->source2, kControllerKeys) ? c.keys[m->source2] : 0;
      // The values are widened before subtracting, so the difference cannot overflow int.
      return float(int64_t(plus) - int64_t(minus));
    }
    case kControlExtraButton:
      return inRange(m->source, kControllerExtraButtons) && c.extraButtons[m->source] ? 1.0f : 0.0f;
    case kControlAxisButton:
      return inRange(m->source, kControllerAxes) && axisButtonDown(*m, c.axes[m->source]) ? 1.0f : 0.0f;
    default:
      return 0.0f;
  }
}

// Only the digital kinds count. An axis or key-pair mapping is never pressed, however far it is
// deflected.
bool SControlInstance::isPressed(int control) {
  const SControlMapping* m = mapping(control);
  if (!m) return false;
  switch (m->kind) {
    case kControlButton:
    case kControlKey:
    case kControlExtraButton:
    case kControlAxisButton:
      return getControlState(control) != 0.0f;
    default:
      return false;
  }
}

namespace {

// The source's previous and current value for the edge queries; false when
// the kind has no edges or the source is out of its bank.
bool edgeValues(const SController& c, const SControlMapping& m, float& previous, float& current) {
  switch (m.kind) {
    case kControlButton:
      if (!inRange(m.source, kControllerButtons)) return false;
      // Digital sources are normalised to 0 or 1 so that the callers' comparisons with 0.0 work.
      // Axes are passed raw for the threshold tests.
      previous = float(c.previousButtons[m.source] != 0), current = float(c.buttons[m.source] != 0);
      return true;
    case kControlKey:
      if (!inRange(m.source, kControllerKeys)) return false;
      previous = float(c.previousKeys[m.source] != 0), current = float(c.keys[m.source] != 0);
      return true;
    case kControlExtraButton:
      if (!inRange(m.source, kControllerExtraButtons)) return false;
      previous = float(c.previousExtraButtons[m.source] != 0), current = float(c.extraButtons[m.source] != 0);
      return true;
    case kControlAxisButton:
      if (!inRange(m.source, kControllerAxes)) return false;
      previous = c.previousAxes[m.source], current = c.axes[m.source];
      return true;
    default:
      return false;
  }
}

}  // namespace

// A digital kind needs previous 0 and current nonzero. An axis button must cross its threshold
// outward, e.g. previous 0.3 and current 0.7 on a positive mapping. Positive is checked first, so
// a mapping flagged both ways only ever tests the positive edge.
bool SControlInstance::justPressed(int control) {
  const SControlMapping* m = mapping(control);
  float previous, current;
  if (!m || !edgeValues(gController[port], *m, previous, current)) return false;
  if (m->kind != kControlAxisButton) return previous == 0.0f && current != 0.0f;
  if (m->positive) return previous < 0.5f && current > 0.5f;
  if (m->negative) return previous > -0.5f && current < -0.5f;
  return false;
}

// Mirrors justPressed by crossing back inside the threshold. A value landing exactly on 0.5 counts
// as neither a press nor a release.
bool SControlInstance::justReleased(int control) {
  const SControlMapping* m = mapping(control);
  float previous, current;
  if (!m || !edgeValues(gController[port], *m, previous, current)) return false;
  if (m->kind != kControlAxisButton) return previous != 0.0f && current == 0.0f;
  if (m->positive) return previous > 0.5f && current < 0.5f;
  if (m->negative) return previous < -0.5f && current > -0.5f;
  return false;
}

bool SControlInstance::debounce(int control) {
  const SControlMapping* m = mapping(control);
  if (!m) return false;
  SController& c = gController[port];
  switch (m->kind) {
    case kControlButton:
      return inRange(m->source, kControllerButtons) && readAndClear(c.buttonLatch[m->source]);
    case kControlKey:
      return inRange(m->source, kControllerKeys) && readAndClear(c.keyLatch[m->source]);
    case kControlAxisButton:
      if (!inRange(m->source, kControllerAxes) || !axisButtonDown(*m, c.axes[m->source])) return false;
      // Zeroing the axis makes later isPressed and debounce calls see it released until something
      // writes the axis again.
      c.axes[m->source] = 0.0f;
      return true;
    default:
      return true;
  }
}

void SControlInstance::debounceAll() {
  if (port < 0 || port >= kMaxControllers) return;
  clearLatches(gController[port]);
}

// ---- Any-controller queries -------------------------------------------------------

bool wasButtonPressedOnAnyController(int button, int* port) {
  // Unconnected ports are skipped, and the search stops at the first port whose latch was set.
  // Latches on later ports stay set.
  if (!inRange(button, kControllerButtons)) return false;
  for (int p = 0; p < kMaxControllers; ++p) {
    SController& c = gController[p];
    if (c.type == kControllerNone || !readAndClear(c.buttonLatch[button])) continue;
    if (port) *port = p;
    return true;
  }
  // This second pass runs only for button 4 and stops at the first connected port holding latch
  // 32. It stores no port, so *port keeps whatever the caller put there.
  if (button != 4) return false;
  for (SController& c : gController)
    if (c.type != kControllerNone && readAndClear(c.buttonLatch[32])) return true;
  return false;
}

bool wasAnyButtonPressedOnAnyController(int* port) {
  for (int p = 0; p < kMaxControllers; ++p) {
    SController& c = gController[p];
    if (c.type == kControllerNone) continue;
    for (int b = 0; b < kControllerButtons; ++b) {
      // The skipped buttons keep their latches.
      if (b == 6 || b == 13 || b == 14 || b == 15) continue;
      if (!readAndClear(c.buttonLatch[b])) continue;
      if (port) *port = p;
      return true;
    }
  }
  return false;
}

// ---- Clearing and timers ----------------------------------------------------------

void debounceAllControls() {
  // Only button latches are cleared here. The key table is wiped as well only while
  // menuControlMode is nonzero.
  for (SController& c : gController) std::memset(c.buttonLatch, 0, sizeof(c.buttonLatch));
  if (menuControlMode != 0) std::memset(keyset, 0, sizeof(keyset));
}

// Unlike debounceAllControls, this also wipes the mouse state, the key table, the key buffer and
// the D-pad latches. Key, extra-button and axis latches stay.
void clearInput() {
  mouseB = mouseWheel = mouseMickiesX = mouseMickiesY = 0;
  std::memset(keyset, 0, sizeof(keyset));
  keyBufferHead = keyBufferTail = 0;
  for (SController& c : gController) {
    std::memset(c.buttonLatch, 0, sizeof(c.buttonLatch));
    c.dpadXLatch = c.dpadYLatch = 0;
  }
  if (gScaleform)
    for (int p = 0; p < kMaxControllers; ++p) gScaleform->clearControllerInput(p);
}

void resetIdleControlTimers() {
  gKeyboardIdleTimer = gMouseIdleTimer = gControllerChangedTimer = 0.0f;
  for (SController& c : gController) c.idleTime = 0.0f;
}

void updateIdleControlTimers() {
  const float dt = videoDeltaT;
  gKeyboardIdleTimer += dt;
  gMouseIdleTimer += dt;
  gControllerChangedTimer += dt;
  for (SController& c : gController) {
    // Keyboard ports take the shared keyboard timer instead of accumulating their own.
    if (c.type == kControllerKeyboard) c.idleTime = gKeyboardIdleTimer;
    else c.idleTime += dt;
    // Only the history slot chosen by newest masked to 0..3 grows by dt.
    for (SButtonHistory& h : c.buttonHistory) h.time[h.newest & 3] += dt;
  }
}

// ---- Menu controls ------------------------------------------------------------------

int getMenuControlMode() { return menuControlMode; }

void setMenuControlMode(int mode) {
  if (mode == menuControlMode) return;
  menuControlMode = mode;
  for (int p = 0; p < kMaxControllers; ++p) {
    menuX[p] = menuY[p] = 0;
    menuRepeatTimer[p] = 0.0f;
  }
}

void processMenuControls() {
  if (menuControlMode == 0) return;
  const float dt = videoDeltaT;
  // Only port 0 becomes keys. gLastControllerToPushMenuControls is set only when that port pushed
  // a new key.
  if (processMenuControls(0, dt)) gLastControllerToPushMenuControls = 0;
  if (gScaleform) {
    const int32_t drive = DVDGetDriveStatus();
    if (drive != 4 && drive != 6 && drive != 11 && drive != -1) gScaleform->handleAllControllerInput(dt);
  }
}

// Keyboard and unconnected ports are ignored. A key byte is written only when its direction or
// button changes, so a consumer that clears it sees no new press until the next repeat.
bool processMenuControls(int port, float seconds) {
  if (port < 0 || port >= kMaxControllers) return false;
  SController& c = gController[port];
  if (c.type == kControllerNone || c.type == kControllerKeyboard) return false;
  bool pressed = false;
  const int dx = c.dpadXLatch;
  const int dy = c.dpadYLatch;
  if (dx != 0 || dy != 0) {
    menuRepeatTimer[port] -= seconds;
    if (menuRepeatTimer[port] <= 0.0f) {
      menuX[port] = menuY[port] = 0;
      menuRepeatTimer[port] = kMenuNextRepeat;
    }
  } else {
    menuRepeatTimer[port] = kMenuFirstRepeat;
  }
  // Leaving a direction writes 0 to both keys of that axis. Only a nonzero new direction counts as
  // a press.
  if (dx != menuX[port]) {
    menuX[port] = dx;
    keyset[kKeyLeft] = dx < 0;
    keyset[kKeyRight] = dx > 0;
    pressed = pressed || dx != 0;
  }
  if (dy != menuY[port]) {
    menuY[port] = dy;
    keyset[kKeyUp] = dy < 0;
    keyset[kKeyDown] = dy > 0;
    pressed = pressed || dy != 0;
  }
  struct ButtonKey {
    int button, key;
  };
  // These compare current with previous buttons rather than latches, so a press is seen only on
  // the frame it changes. Releases write 0 but do not count as pressed.
  for (ButtonKey bk : {ButtonKey{4, kKeyStart}, ButtonKey{28, kKeyEnter}, ButtonKey{31, kKeyEscape}}) {
    const bool down = c.buttons[bk.button] != 0;
    if (down == (c.previousButtons[bk.button] != 0)) continue;
    keyset[bk.key] = down;
    pressed = pressed || down;
  }
  return pressed;
}

// ---- Analog helpers -------------------------------------------------------------------

float applyNullzone(float value, float zone) {
  // With zone 0.2, a value of 0.6 gives (0.6 - 0.2) / 0.8 = 0.5, and -0.1 gives 0. Values inside
  // the zone collapse to 0 on either side.
  if (zone >= 1.0f) return 0.0f;
  if (zone <= 0.0f) return value;
  const float v = value > 0.0f ? std::fmax(value - zone, 0.0f) : std::fmin(value + zone, 0.0f);
  return v / (1.0f - zone);
}

// The vector is scaled so that its larger component equals its length. For example, (0.7071,
// 0.7071) has r 1 and m 0.7071 and becomes (1, 1), while an axis-aligned point such as (0.5, 0)
// stays put.
void circleToSquare(float& x, float& y) {
  const float r = sqrtfWii(x * x + y * y);
  // This guard keeps the division by m away from zero near the centre.
  if (r < 0.0001f) return;
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float m = ax > ay ? ax : ay;
  x = std::fmin(std::fmax(x * r / m, -1.0f), 1.0f);
  y = std::fmin(std::fmax(y * r / m, -1.0f), 1.0f);
}

void unbufferKeyboard() { keyBufferHead = keyBufferTail = 0; }

// ---- CKey ---------------------------------------------------------------------------------

int8_t CKey::pressed(int key) {
  if (!gAllowEditorMouseAndKeyboardInput || !inRange(key, kKeysetSize)) return 0;
  return keyset[key];
}

int8_t CKey::debounce(int key) {
  if (!gAllowEditorMouseAndKeyboardInput || !inRange(key, kKeysetSize)) return 0;
  const int8_t value = keyset[key];
  keyset[key] = 0;
  return value;
}

void CKey::clear() {
  if (gAllowEditorMouseAndKeyboardInput) unbufferKeyboard();
}

void CKey::allowExtendedKeys(int on) {
  if (!gAllowEditorMouseAndKeyboardInput) return;
  // Extended keys stay enabled whenever overrideExtendedKeysSetting is set, whatever on says.
  keyScanMask = on || overrideExtendedKeysSetting ? 511 : 127;
}
