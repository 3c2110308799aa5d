#pragma once
// Remote input and rumble: once per presented frame the poll reads the first
// Remote channel into the controller table gController (8 ports; only port 0
// ever holds a device), and the rumble slots of gForceFeedback drive the
// Remote's motor. Everything above reads input only from this table.
//
// Axes (25): 0,1 Nunchuk stick x and -y; 2-4 Remote acceleration (g); 5-7
// Nunchuk acceleration; 8,9 pointer -1..1 and 10 its distance (0 while not
// valid); 11,12 the stick again; 13 Nunchuk and 14 Remote acceleration speed;
// 15-17 and 18-20 previous minus current acceleration; 21-24 always 0.
// Buttons (48): 0 A, 1 B, 2 "1", 3 "2", 4 +, 5 -, 6 HOME, 7 Z, 8 C, 9-12 the
// D-pad left, right, up, down after rotation, 13-15 acceleration x, y, z
// times its magnitude above 0.05, 28-31 A, 1, 2, B again; the rest 0.
//
// No lock: the poll runs on the presenting thread and the readers run between
// polls (see the present). Polling allocates nothing.

#include <cstdint>

#include "core/remote_heap.h"

struct KPADStatus;

inline constexpr int kMaxControllers = 8;
inline constexpr int kControllerAxes = 25;
inline constexpr int kControllerButtons = 48;
inline constexpr int kControllerKeys = 256;
inline constexpr int kControllerExtraButtons = 8;
inline constexpr int kWPADHeapSize = 0x20000;

// Controller kinds (SController::type).
enum : int {
  kControllerNone = 0,
  kControllerJustAdded = 1,
  kControllerKeyboard = 4,
  kControllerRemote = 5,
  kControllerRemoteNunchuk = 6,
  kControllerRemoteClassic = 7,
};

// The last four changes of one button: a change moves `newest` one step back
// (3, 2, 1, 0, 3 ...), stores the value there and starts its time at 0.
struct SButtonHistory {
  int value[4] = {0, 0, 0, 0};
  float time[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int newest = 3;

  void record(int newValue);
};

struct SController {
  int type;
  int inputMode;            // 6 or 8: the Nunchuk's stick and accelerometer are read
  int active;
  int axisValid[kControllerAxes];
  int dpadRotation;         // 2, 3, 4 turn the D-pad; any other value leaves it
  float axes[kControllerAxes];
  float previousAxes[kControllerAxes];
  int dpadXLatch, dpadYLatch;
  int buttonLatch[kControllerButtons];   // value at the last change; cleared when read
  int keyLatch[kControllerKeys];
  int extraLatch[kControllerExtraButtons];
  bool pointerOn;
  int dpadX, previousDpadX;  // -1 left, 1 right
  int dpadY, previousDpadY;  // -1 up, 1 down
  int buttons[kControllerButtons];
  int previousButtons[kControllerButtons];
  SButtonHistory buttonHistory[kControllerButtons];
  int keys[kControllerKeys], previousKeys[kControllerKeys];
  SButtonHistory keyHistory[kControllerKeys];
  int extraButtons[kControllerExtraButtons], previousExtraButtons[kControllerExtraButtons];
  SButtonHistory extraHistory[kControllerExtraButtons];
  float idleTime;           // seconds since the port last showed activity
  int pointerValid;

  SController();            // everything 0, histories with newest 3
  void clear();             // every byte 0 (histories too, newest 0)

  // The game's control reset: axes, buttons (HOME aside), keys, extra buttons,
  // latches, histories, D-pad and idleTime to 0; the port's kind, modes,
  // pointer and previousAxes stay.
  void resetState();
  // Indices outside 0..47 are ignored. A change from the previous value sets
  // the latch and records the history.
  void setButtonState(int index, int value);
  bool isPointerOn() const { return pointerOn; }
  // Stores the flag; on a change, for an active port 0-3, switches the
  // Remote's pointer camera.
  void setPointerOn(bool on);
  // Screen pixels (PIXX x PIXY) of the pointer while it is on and valid:
  // true; otherwise false and x, y untouched.
  bool getPointerXY(float& x, float& y) const;
  int port() const;         // the record's port in gController, -1 for any other record
};

extern SController gController[kMaxControllers];

class CForceFeedback {
public:
  // Strengths only decide on or off (one motor without levels): a strength in
  // (0, 0.3) counts as 0 and makes the request "weak", which leaves the motor
  // as it is. A disabled slot takes only a request with both strengths 0.
  // Ignored for a port outside 0..7 or without a device. timeLeft = duration.
  void toggle(float strength1, float strength2, float duration);

  int port = -1;
  float timeLeft = 0.0f;
  int enabled = 0;
  bool motorOn = false;
};

class CForceFeedbackManager {
public:
  // Stops the slot and binds it to `port` (bind non-zero) or unbinds it; the
  // slot is enabled either way. Ports outside 0..7 are ignored.
  void setup(int port, int bind);
  void toggle(int port, float strength1, float strength2, float duration);  // ignored outside 0..7

  CForceFeedback slots[kMaxControllers];
};

extern CForceFeedbackManager theForceFeedbackManager;
extern CForceFeedbackManager* gForceFeedback;

extern void* wpadHeapPtr;
extern CRemoteHeap wpadHeap;
extern uint8_t wiiUsePointer;          // 1: a newly added port may turn its pointer on
extern uint8_t bPollControlsCalled;    // set by every poll
extern uint8_t disableControlPolling;  // the poll does nothing while set

// Start-up: the records, the Remote library's heap (fatal "Can't allocate
// memory for the wpad, there's big trouble." when MEM2 has no room), the
// library and its parameters, then one poll.
void initControls();
// Stops every rumble, clears the records and gives the heap back.
void killControls();
void pollControls();
void addController(int port);
// Writes one sample into a port; a null sample or one with an error leaves the
// port exactly as it was.
void readController(int port, KPADStatus* sample);
void* allocForWPAD(uint32_t size);
uint8_t freeForWPAD(void* block);      // 0
void vKPADConnectCallback(int32_t channel, int32_t reason);
