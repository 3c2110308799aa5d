#pragma once
// Logical controls and menu controls: the game asks for logical controls
// (OK, cancel, a camera axis), and each player's SControlInstance says which
// raw source of its controller record stands behind each one. Also: the menu
// controls (D-pad, A, B and + become keys of the key table `keyset`, with
// auto-repeat, while a menu has the input), the any-controller queries,
// clearing all input, the idle timers, the dead zone and circle-to-square
// helpers, and CKey, the key-table reader.
//
// Main thread or presenting thread only; no lock (see remote_input.h).

#include <cstdint>

#include "core/engine_globals.h"
#include "core/qlarray.h"

// Mapping kinds (SControlMapping::kind).
enum : int {
  kControlButton = 1,
  kControlAxis = 2,
  kControlKey = 3,
  kControlAxisAlias = 4,   // the same as kControlAxis
  kControlKeyPair = 5,
  kControlExtraButton = 6,
  kControlAxisButton = 7,
};

struct SControlMapping {
  int source;      // button 0-47, axis 0-24, key 0-255 or extra button 0-7, by kind
  int source2;     // key pair: the key giving -1
  int source3;     // key pair: the key giving +1
  int positive;    // axis as button: above 0.5 counts as pressed
  int negative;    // axis as button: below -0.5 counts as pressed
  int kind;        // any value other than 1-7 maps to nothing
  int invertSlot;  // axis: 0 or 1 picks an invert switch; anything else never inverts
};
static_assert(sizeof(SControlMapping) == 28);

// Every query takes the logical-control index: an index outside the mappings,
// a port outside 0-7 or a source index outside its bank answers 0 or false.
class SControlInstance {
public:
  SControlInstance();

  float getControlState(int control);
  bool isPressed(int control);
  bool justPressed(int control);
  bool justReleased(int control);
  // Pressed since the last read, clearing that: buttons and keys through
  // their latches; an axis used as a button past its threshold is answered
  // true and the axis zeroed; axes, key pairs, extra buttons and unknown kinds
  // answer true without reading anything.
  bool debounce(int control);
  void debounceAll();   // clears every latch of the port

  Array<SControlMapping> mappings;
  bool invert[2];
  int port;

private:
  const SControlMapping* mapping(int control) const;
};

// ---- Key table and menu-control state ----------------------------------------------
inline constexpr int kKeysetSize = 600;
enum : int {
  kKeyEscape = 1,
  kKeyEnter = 28,
  kKeyUp = 72,
  kKeyLeft = 75,
  kKeyRight = 77,
  kKeyDown = 80,
  kKeyStart = 524,
};
extern int8_t keyset[kKeysetSize];
extern int keyScanMask;                  // 127, or 511 with extended keys

extern int menuControlMode;              // 0 the game has the controls, 1 a menu
extern int menuX[8], menuY[8];
extern float menuRepeatTimer[8];
extern int gLastControllerToPushMenuControls;  // -1 until port 0 pushes a menu key

extern float gKeyboardIdleTimer, gMouseIdleTimer, gControllerChangedTimer;
extern int mouseB, mouseWheel, mouseMickiesX, mouseMickiesY;
extern int keyBufferHead, keyBufferTail;
extern uint8_t gAllowEditorMouseAndKeyboardInput;
extern uint8_t overrideExtendedKeysSetting;

// videoDeltaT, the frame time the idle timers and the menu repeat count with,
// is core's (core/engine_globals.h).

// ---- Input utilities ---------------------------------------------------------------------
// Reads and clears the button's latch on each connected port in order; the
// first set one answers true and stores its port in *port (when not null). A
// missed + (4) looks again at button 32 without storing the port.
bool wasButtonPressedOnAnyController(int button, int* port);
// The same over every button but HOME (6) and the shake buttons 13-15.
bool wasAnyButtonPressedOnAnyController(int* port);
void debounceAllControls();
// Also forgets the Flash kit's held keys on every port (once the kit runs).
void clearInput();
void resetIdleControlTimers();
void updateIdleControlTimers();
int getMenuControlMode();
void setMenuControlMode(int mode);
// While a menu has the controls: the menu keys of port 0, then the Flash
// kit's controller input, unless the drive reports no disc (4), a wrong disc
// (6), an unreadable disc (11) or a fatal error (-1).
void processMenuControls();
// Whether a new key went down: the D-pad latches become arrow keys, repeated
// 0.35 s after a press and then every 0.1 s; + is key 524, A Enter, B Escape.
bool processMenuControls(int port, float seconds);
// zone >= 1: 0; zone <= 0: value; else the part outside the zone stretched to 0..1.
float applyNullzone(float value, float zone);
// Stretches a point of the unit circle onto the unit square (clamped to -1..1);
// points closer than 0.0001 to the centre stay.
void circleToSquare(float& x, float& y);
void unbufferKeyboard();

// The key-table reader. Does nothing, and reads 0, unless
// gAllowEditorMouseAndKeyboardInput is set; keys outside 0..599 read 0 and are
// left alone.
class CKey {
public:
  int8_t pressed(int key);
  int8_t debounce(int key);   // the key's byte, then 0
  void clear();               // unbufferKeyboard
  void allowExtendedKeys(int on);
};
extern CKey gKey;
