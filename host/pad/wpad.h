#pragma once
// Host stand-in for the console's Remote libraries: WPAD (connection, device
// probing, motor, allocator) and KPAD (processed samples: held buttons,
// acceleration, pointer, Nunchuk).
//
// Four channels. What a channel holds comes from one of these sources, all of
// which write the same per-channel state through the host controls at the end:
// - tests set the state directly (hostPadConnect, hostPadSetSample);
// - the scripted source: a text of timed samples (host/pad/pad_script.h);
// - the live source: the SDL window (host/window/window.h), which also
//   registers a pump run at the start of every KPADRead.
//
// Reads: KPADRead hands out one sample per call: the channel's current state
// with error 0 while a device is connected, or a zeroed sample with error -1
// (no controller) otherwise. It returns 0 samples while samples are held
// (hostPadHoldSamples) or before KPADInit. The library is off (WPADGetStatus
// 0) until WPADInit, which sets it up at once (3).
//
// Everything here is guarded by one lock; the connect callback and the motor
// listener are called after it is released.

#include <cstdint>

struct Vec2 {
  float x, y;
};
struct Vec {
  float x, y, z;
};

// Held-button bits of a sample (the Remote's and the Nunchuk's).
enum : uint32_t {
  KPAD_BUTTON_LEFT = 0x0001,
  KPAD_BUTTON_RIGHT = 0x0002,
  KPAD_BUTTON_DOWN = 0x0004,
  KPAD_BUTTON_UP = 0x0008,
  KPAD_BUTTON_PLUS = 0x0010,
  KPAD_BUTTON_2 = 0x0100,
  KPAD_BUTTON_1 = 0x0200,
  KPAD_BUTTON_B = 0x0400,
  KPAD_BUTTON_A = 0x0800,
  KPAD_BUTTON_MINUS = 0x1000,
  KPAD_BUTTON_Z = 0x2000,
  KPAD_BUTTON_C = 0x4000,
  KPAD_BUTTON_HOME = 0x8000,
};

// Device types (WPADProbe, KPADStatus::dev_type).
enum : int32_t {
  WPAD_DEV_CORE = 0,        // a Remote alone
  WPAD_DEV_FREESTYLE = 1,   // with a Nunchuk
  WPAD_DEV_CLASSIC = 2,     // with a Classic Controller
  WPAD_DEV_NOT_FOUND = 253, // still being identified
  WPAD_DEV_UNKNOWN = 255,
};

// Results and sample errors.
enum : int32_t {
  WPAD_ERR_NONE = 0,
  WPAD_ERR_NO_CONTROLLER = -1,
  WPAD_ERR_BUSY = -2,
  WPAD_ERR_TRANSFER = -3,
};

// Library states (WPADGetStatus).
enum : int32_t {
  WPAD_STATE_DISABLED = 0,
  WPAD_STATE_ENABLING = 1,
  WPAD_STATE_ENABLED = 2,
  WPAD_STATE_SETUP = 3,
};

enum : uint32_t { WPAD_MOTOR_STOP = 0, WPAD_MOTOR_RUMBLE = 1 };

inline constexpr int32_t WPAD_MAX_CONTROLLERS = 4;

struct KPADEXStatusFreestyle {
  Vec2 stick;        // -1..1, y up
  Vec acc;           // g
  float acc_value;   // magnitude of acc
  float acc_speed;   // rate of change of acc
};

struct KPADStatus {
  uint32_t hold;      // KPAD_BUTTON_* bits held now
  uint32_t trig;      // went down since the previous sample
  uint32_t release;   // went up since the previous sample
  Vec acc;            // g; about (0, -1, 0) at rest
  float acc_value;    // magnitude of acc
  float acc_speed;    // rate of change of acc
  Vec2 pos;           // pointer, -1..1 across the screen, y down
  float dist;         // distance from the sensor bar, metres
  int32_t dev_type;   // WPAD_DEV_*
  int32_t wpad_err;   // WPAD_ERR_*: 0 for a good sample
  int32_t dpd_valid_fg;  // non-zero: the pointer sees the sensor bar
  union {
    KPADEXStatusFreestyle fs;  // dev_type WPAD_DEV_FREESTYLE
  } ex_status;
};

using WPADAlloc = void* (*)(uint32_t size);
using WPADFree = uint8_t (*)(void* block);
using KPADConnectCallback = void (*)(int32_t channel, int32_t reason);  // reason: WPAD_ERR_NONE on connect, NO_CONTROLLER on loss

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free);
void WPADInit();
int32_t WPADGetStatus();
// WPAD_ERR_NONE with the device type when a device is on the channel (type
// WPAD_DEV_NOT_FOUND while it is being identified), WPAD_ERR_NO_CONTROLLER
// otherwise; also for a channel outside 0..3. `type` may be null.
int32_t WPADProbe(int32_t channel, uint32_t* type);
void WPADDisconnect(int32_t channel);
void WPADControlMotor(int32_t channel, uint32_t command);

void KPADInit();
// Up to `length` samples into `samples` (the host gives at most one); the
// count read.
int32_t KPADRead(int32_t channel, KPADStatus* samples, uint32_t length);
void KPADReset();
void KPADSetAccParam(int32_t channel, float playRadius, float sensitivity);
void KPADSetPosParam(int32_t channel, float playRadius, float sensitivity);
void KPADSetConnectCallback(int32_t channel, KPADConnectCallback callback);
void KPADEnableDPD(int32_t channel);
void KPADDisableDPD(int32_t channel);

// ---- Host controls ----------------------------------------------------------------
// Everything back to before WPADInit: no devices, no samples, no callbacks,
// motors off, no pump.
void hostPadReset();
// A device appears (type WPAD_DEV_*) or goes; the connect callback hears it.
void hostPadConnect(int32_t channel, int32_t deviceType);
void hostPadDisconnect(int32_t channel);
// The channel's current state; dev_type and wpad_err are filled in by the read.
void hostPadSetSample(int32_t channel, const KPADStatus& sample);
KPADStatus hostPadGetSample(int32_t channel);
// The next read of the channel spikes the acceleration (a shake), once.
void hostPadShake(int32_t channel);
// While held, KPADRead returns no samples.
void hostPadHoldSamples(bool hold);
// What the game asked for: motor on, pointer on, the parameters last set,
// whether WPADDisconnect was called for the channel (cleared by hostPadConnect).
struct HostPadChannelInfo {
  bool motorOn;
  bool pointerEnabled;
  bool disconnectRequested;
  float accPlayRadius, accSensitivity, posPlayRadius, posSensitivity;
  bool hasConnectCallback;
  int motorCommands;   // WPADControlMotor calls so far
  int resets;          // KPADReset calls so far
};
HostPadChannelInfo hostPadChannelInfo(int32_t channel);
// Called with the channel and the new command at every WPADControlMotor (the
// window rumbles a gamepad or logs it); null for none.
using HostPadMotorListener = void (*)(int32_t channel, bool on);
void hostPadSetMotorListener(HostPadMotorListener listener);
// Run at the start of every KPADRead, outside the lock (the live source pumps
// its events there); null for none.
void hostPadSetPump(void (*pump)());
// The allocator the program registered (tests check it round-trips).
WPADAlloc hostPadAllocator();
WPADFree hostPadDeallocator();
