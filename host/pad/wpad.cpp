/*
 * Emulates the Remote libraries on the host: a single PadState behind one mutex holds each
 * channel's connection, stored sample and host-visible info, and the WPAD/KPAD calls and the
 * hostPad controls both read and change it. KPADRead first runs the installed pump outside the
 * lock, then derives acc_value, acc_speed, trig and release from the stored sample against the
 * previous read. Connect callbacks and the motor listener are fetched under the lock and called
 * after it is released, so they may call these functions again.
 */
#include "host/pad/wpad.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// A Remote lying still: 1 g downwards, nothing held, pointer off.
KPADStatus restingSample() {
  // Value-initialised, so every field not set below starts at zero.
  KPADStatus s{};
  s.acc = {0.0f, -1.0f, 0.0f};
  s.acc_value = 1.0f;
  s.ex_status.fs.acc = {0.0f, -1.0f, 0.0f};
  s.ex_status.fs.acc_value = 1.0f;
  return s;
}

struct Channel {
  bool connected = false;
  int32_t deviceType = WPAD_DEV_CORE;
  KPADStatus sample = restingSample();
  uint32_t lastHold = 0;
  // Starts at the resting acceleration, so the first read of a resting Remote has acc_speed 0.
  Vec lastAcc{0.0f, -1.0f, 0.0f};
  bool shakePending = false;
  HostPadChannelInfo info{};
  KPADConnectCallback callback = nullptr;
};

struct PadState {
  std::mutex lock;
  int32_t status = WPAD_STATE_DISABLED;
  bool kpadStarted = false;
  bool hold = false;
  Channel channels[WPAD_MAX_CONTROLLERS];
  WPADAlloc alloc = nullptr;
  WPADFree free = nullptr;
  HostPadMotorListener motorListener = nullptr;
  // Atomic because it is stored and loaded without holding the lock.
  std::atomic<void (*)()> pump{nullptr};
};

PadState& pad() {
  static PadState state;
  return state;
}

bool validChannel(int32_t channel) { return channel >= 0 && channel < WPAD_MAX_CONTROLLERS; }

float magnitude(const Vec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A shake: a short spike of about 3.5 g across the Remote.
constexpr Vec kShakeSpike{2.5f, 2.0f, 1.5f};

}  // namespace

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free) {
  std::lock_guard<std::mutex> guard(pad().lock);
  pad().alloc = alloc;
  pad().free = free;
}

void WPADInit() {
  std::lock_guard<std::mutex> guard(pad().lock);
  pad().status = WPAD_STATE_SETUP;
}

int32_t WPADGetStatus() {
  std::lock_guard<std::mutex> guard(pad().lock);
  return pad().status;
}

int32_t WPADProbe(int32_t channel, uint32_t* type) {
  std::lock_guard<std::mutex> guard(pad().lock);
  // A disabled library reports no controller even on a connected channel.
  if (!validChannel(channel) || pad().status == WPAD_STATE_DISABLED || !pad().channels[channel].connected)
    return WPAD_ERR_NO_CONTROLLER;
  if (type) *type = uint32_t(pad().channels[channel].deviceType);
  return WPAD_ERR_NONE;
}

void WPADDisconnect(int32_t channel) {
  KPADConnectCallback callback = nullptr;
  {
    std::lock_guard<std::mutex> guard(pad().lock);
    if (!validChannel(channel)) return;
    Channel& c = pad().channels[channel];
    // The request is recorded even for a channel already gone; the callback fires only when the
    // channel goes from connected to disconnected.
    c.info.disconnectRequested = true;
    if (!c.connected) return;
    c.connected = false;
    c.info.motorOn = false;
    callback = c.callback;
  }
  if (callback) callback(channel, WPAD_ERR_NO_CONTROLLER);
}

void WPADControlMotor(int32_t channel, uint32_t command) {
  HostPadMotorListener listener;
  {
    std::lock_guard<std::mutex> guard(pad().lock);
    if (!validChannel(channel)) return;
    Channel& c = pad().channels[channel];
    // Any command other than rumble stops the motor; every command is counted.
    c.info.motorOn = command == WPAD_MOTOR_RUMBLE;
    ++c.info.motorCommands;
    listener = pad().motorListener;
  }
  if (listener) listener(channel, command == WPAD_MOTOR_RUMBLE);
}

void KPADInit() {
  std::lock_guard<std::mutex> guard(pad().lock);
  pad().kpadStarted = true;
}

int32_t KPADRead(int32_t channel, KPADStatus* samples, uint32_t length) {
  // Runs without the lock: the script pump takes pad().lock through the host controls, and
  // std::mutex does not allow a second lock on the same thread.
  if (void (*pump)() = pad().pump.load()) pump();
  std::lock_guard<std::mutex> guard(pad().lock);
  // While samples are held, reads return 0 samples.
  if (!validChannel(channel) || !samples || length == 0 || !pad().kpadStarted || pad().hold) return 0;
  Channel& c = pad().channels[channel];
  KPADStatus s{};
  if (!c.connected) {
    // A disconnected channel still yields one sample, carrying the no-controller error.
    s.wpad_err = WPAD_ERR_NO_CONTROLLER;
    s.dev_type = WPAD_DEV_UNKNOWN;
    *samples = s;
    return 1;
  }
  s = c.sample;
  if (c.shakePending) {
    // The spike affects this read only, since the stored sample is unchanged. From resting
    // (0,-1,0) it gives (2.5,1,1.5), and acc_speed against the last read is sqrt(12.5), about 3.5.
    s.acc = {s.acc.x + kShakeSpike.x, s.acc.y + kShakeSpike.y, s.acc.z + kShakeSpike.z};
    c.shakePending = false;
  }
  s.acc_value = magnitude(s.acc);
  const Vec d{s.acc.x - c.lastAcc.x, s.acc.y - c.lastAcc.y, s.acc.z - c.lastAcc.z};
  s.acc_speed = magnitude(d);
  c.lastAcc = s.acc;
  s.dev_type = c.deviceType;
  s.wpad_err = WPAD_ERR_NONE;
  // Any device other than the Nunchuk loses C and Z and has its extension data zeroed.
  if (c.deviceType != WPAD_DEV_FREESTYLE) {
    s.hold &= ~(KPAD_BUTTON_C | KPAD_BUTTON_Z);
    s.ex_status.fs = KPADEXStatusFreestyle{};
  } else {
    s.ex_status.fs.acc_value = magnitude(s.ex_status.fs.acc);
  }
  // Edges against the last read: from A to A+B gives trig B and release none.
  s.trig = s.hold & ~c.lastHold;
  s.release = c.lastHold & ~s.hold;
  c.lastHold = s.hold;
  // Pointer data is blanked unless the program enabled the pointer on this channel.
  if (!c.info.pointerEnabled) {
    s.dpd_valid_fg = 0;
    s.pos = {0.0f, 0.0f};
    s.dist = 0.0f;
  }
  *samples = s;
  return 1;
}

void KPADReset() {
  std::lock_guard<std::mutex> guard(pad().lock);
  for (Channel& c : pad().channels) {
    ++c.info.resets;
    // Clearing lastHold makes buttons still held show up in trig on the next read.
    c.lastHold = 0;
  }
}

void KPADSetAccParam(int32_t channel, float playRadius, float sensitivity) {
  std::lock_guard<std::mutex> guard(pad().lock);
  if (!validChannel(channel)) return;
  pad().channels[channel].info.accPlayRadius = playRadius;
  pad().channels[channel].info.accSensitivity = sensitivity;
}

void KPADSetPosParam(int32_t channel, float playRadius, float sensitivity) {
  std::lock_guard<std::mutex> guard(pad().lock);
  if (!validChannel(channel)) return;
  pad().channels[channel].info.posPlayRadius = playRadius;
  pad().channels[channel].info.posSensitivity = sensitivity;
}

void KPADSetConnectCallback(int32_t channel, KPADConnectCallback callback) {
  std::lock_guard<std::mutex> guard(pad().lock);
  if (!validChannel(channel)) return;
  pad().channels[channel].callback = callback;
  pad().channels[channel].info.hasConnectCallback = callback != nullptr;
}

void KPADEnableDPD(int32_t channel) {
  std::lock_guard<std::mutex> guard(pad().lock);
  if (validChannel(channel)) pad().channels[channel].info.pointerEnabled = true;
}

void KPADDisableDPD(int32_t channel) {
  std::lock_guard<std::mutex> guard(pad().lock);
  if (validChannel(channel)) pad().channels[channel].info.pointerEnabled = false;
}

// ---- Host controls ----------------------------------------------------------------

void hostPadReset() {
  // Returns every channel and setting to its initial state, the pump included.
  std::lock_guard<std::mutex> guard(pad().lock);
  PadState& p = pad();
  p.status = WPAD_STATE_DISABLED;
  p.kpadStarted = false;
  p.hold = false;
  for (Channel& c : p.channels) c = Channel{};
  p.alloc = nullptr;
  p.free = nullptr;
  p.motorListener = nullptr;
  p.pump.store(nullptr);
}

void hostPadConnect(int32_t channel, int32_t deviceType) {
  KPADConnectCallback callback = nullptr;
  {
    std::lock_guard<std::mutex> guard(pad().lock);
    if (!validChannel(channel)) return;
    Channel& c = pad().channels[channel];
    // Connecting a channel already connected only changes its device type: no callback, and
    // lastHold is kept.
    const bool was = c.connected;
    c.connected = true;
    c.deviceType = deviceType;
    c.info.disconnectRequested = false;
    if (!was) {
      c.lastHold = 0;
      callback = c.callback;
    }
  }
  if (callback) callback(channel, WPAD_ERR_NONE);
}

void hostPadDisconnect(int32_t channel) {
  KPADConnectCallback callback = nullptr;
  {
    std::lock_guard<std::mutex> guard(pad().lock);
    // Unlike WPADDisconnect, this sets no disconnect request and does nothing on a channel already
    // gone.
    if (!validChannel(channel) || !pad().channels[channel].connected) return;
    Channel& c = pad().channels[channel];
    c.connected = false;
    c.info.motorOn = false;
    callback = c.callback;
  }
  if (callback) callback(channel, WPAD_ERR_NO_CONTROLLER);
}

void hostPadSetSample(int32_t channel, const KPADStatus& sample) {
  std::lock_guard<std::mutex> guard(pad().lock);
  // Stored as given; acc_value, acc_speed and the edges are worked out at each read.
  if (validChannel(channel)) pad().channels[channel].sample = sample;
}

KPADStatus hostPadGetSample(int32_t channel) {
  std::lock_guard<std::mutex> guard(pad().lock);
  // An invalid channel gives an all-zero sample, not the resting one.
  return validChannel(channel) ? pad().channels[channel].sample : KPADStatus{};
}

void hostPadShake(int32_t channel) {
  std::lock_guard<std::mutex> guard(pad().lock);
  if (validChannel(channel)) pad().channels[channel].shakePending = true;
}

void hostPadHoldSamples(bool hold) {
  std::lock_guard<std::mutex> guard(pad().lock);
  pad().hold = hold;
}

HostPadChannelInfo hostPadChannelInfo(int32_t channel) {
  std::lock_guard<std::mutex> guard(pad().lock);
  return validChannel(channel) ? pad().channels[channel].info : HostPadChannelInfo{};
}

void hostPadSetMotorListener(HostPadMotorListener listener) {
  std::lock_guard<std::mutex> guard(pad().lock);
  pad().motorListener = listener;
}

void hostPadSetPump(void (*pump)()) {
  pad().pump.store(pump);
}

WPADAlloc hostPadAllocator() {
  std::lock_guard<std::mutex> guard(pad().lock);
  return pad().alloc;
}

WPADFree hostPadDeallocator() {
  std::lock_guard<std::mutex> guard(pad().lock);
  return pad().free;
}
