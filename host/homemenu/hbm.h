#pragma once
// Host stand-in for the console's HOME-button menu library (HBM): created from
// a data record, initialised, computed once a frame with the Remotes' samples,
// drawn, its sounds updated, blacked out, deleted.
//
// The menu offers three choices; the per-frame compute answers -1 while the
// menu is open and then, on every later call, the chosen button: 0 back to the
// game, 1 the console's menu, 2 reset. Input is channel 0's sample and its
// pointer (the controller record's position, valid while the sample says the
// pointer sees the sensor bar). Each choice has its area on the screen
// (hostHBMItemArea); a valid pointer over one moves the cursor there, and A
// takes the choice under the pointer, or nothing when it points at none. With
// no valid pointer, up and down move the cursor and A takes the choice under
// the cursor. HOME and B go back to the game (0) either way. A button already
// held at the menu's first read (the HOME press that opened it) does nothing
// until it has been released and pressed again.
//
// The real library draws its layout archive; the host has no such artwork, so
// it always draws a minimal overlay (the three choices in their areas, and the
// pointer) through the drawer the program installs (hostHBMSetOverlayDrawer),
// which draws them with the system font over the game's last picture. Without
// a drawer nothing is drawn.
//
// One menu at a time; calls come from the thread showing the menu.

#include <cstdint>

#include "host/pad/wpad.h"

// The data record the program fills before HBMCreate. Buffers are the
// program's (the library only reads them); a null buffer is a file that could
// not be loaded.
struct HBMDataInfo {
  void* layoutBuf;       // the layout archive for the language
  void* spkSeBuf;        // the Remote-speaker sound archive
  void* msgBuf;          // the message table
  void* configBuf;       // the configuration text
  void* mem;             // work memory for the library
  int (*sound_callback)(int event, int num);  // null for none
  int backFlag;
  int region;
  int cursor;
  int messageFlag;
  uint32_t configBufSize;
  uint32_t memSize;
  float frameDelta;      // 1.0 at 60 Hz, 1.2 at 50 Hz
  Vec2 adjust;           // horizontal and vertical stretch of the layout
  void* pAllocator;      // null: the library works in `mem`
};

struct HBMKPadData {
  KPADStatus* kpad;      // the channel's newest sample, or null for none
  Vec2 pos;
  uint32_t use_devtype;
};
struct HBMControllerData {
  HBMKPadData wiiCon[4];
};

// Chosen buttons (HBMCalc, HBMGetSelectBtnNum).
enum : int {
  HBM_SELECT_NULL = -1,
  HBM_SELECT_HOMEBTN = 0,  // back to the game
  HBM_SELECT_BTN1 = 1,     // the console's menu
  HBM_SELECT_BTN2 = 2,     // reset
};

// A null record or one without work memory (and no allocator) is refused:
// the library then stays uncreated and every other call does nothing.
void HBMCreate(const HBMDataInfo* info);
void HBMInit();
// -1 while the menu is open, else the chosen button.
int HBMCalc(const HBMControllerData* controllers);
void HBMDraw();
int HBMGetSelectBtnNum();
bool HBMIsReassignedControllers();
void HBMSetAdjustFlag(bool on);
void HBMStartBlackOut();   // the menu fades to black and answers -1 from then on
void HBMDelete();
void HBMCreateSound(void* soundData, void* memBuf, uint32_t memSize);
void HBMUpdateSound();
void HBMDeleteSound();

// ---- Host controls ------------------------------------------------------------
// A choice's area in the pointer's space: x and y from -1 to 1 across the
// screen, y down, as the Remote reports the pointer; the screen's pixel is
// (width / 2 + x * width / 2, height / 2 + y * height / 2). An edge belongs
// to the area.
struct HBMItemArea {
  float left, top, right, bottom;
};
// The area of choice `item` (0..2) as the menu lays it out now: the layout
// spans the screen's width as on a 4:3 set; with a record whose adjustment
// stretches it wider (16:9) and the adjust flag cleared, it is narrowed by
// that stretch, as a 4:3 layout shown unstretched. An empty area for any
// other index.
HBMItemArea hostHBMItemArea(int item);

// What the overlay drawer gets each HBMDraw: the three choices in order, the
// button number of each, their areas, the cursor, the pointer as the last
// compute read it and whether the menu is blacked out.
struct HBMOverlay {
  const char* items[3];
  int buttons[3];
  HBMItemArea areas[3];
  int cursor;            // index into items
  bool pointerValid;     // the pointer sees the sensor bar
  Vec2 pointer;          // where, in the areas' space (when valid)
  bool blackOut;
  bool layoutLoaded;     // the record held a layout archive
};
using HBMOverlayDrawer = void (*)(const HBMOverlay& overlay);
void hostHBMSetOverlayDrawer(HBMOverlayDrawer drawer);

// What the program asked of the library so far (tests read it).
struct HBMHostState {
  bool created, initialised, soundCreated, adjustFlag, blackOut;
  int cursor;
  int result;            // -1 until chosen
  int calcCount, drawCount, soundUpdates, creates, deletes;
  HBMDataInfo info;      // the record HBMCreate got
  uint32_t soundMemSize;
};
HBMHostState hostHBMState();
// Back to no menu and zero counts (the drawer stays).
void hostHBMReset();
