#pragma once
// The render API's binding to the platform's back end: the table of back-end
// operations (render/render_table.h: 111 slots, 90 filled by loadDLL, the
// rest always null), hardware start and stop. Every caller tests a slot for
// null before calling it, so an empty slot makes its operation do nothing.

#include <cstdint>

#include "core/ql_string.h"
#include "render/render_table.h"

extern SAPIDLLTable gAPIDLLTable;  // the render API's table
extern uint8_t isDLLLoaded;        // 1 after loadDLL, 0 after unloadDLL
extern void* lastHwnd;             // the last non-null window handle given to initAccelerator

// The card description handed to the back end's card initialisation.
struct SScreenDescription {
  int32_t width;       // PIXX
  int32_t height;      // PIXY
  int32_t bitsPerPixel;
  int32_t windowed;    // gWindowedMode
  void* hwnd;          // the window handle (pointer-sized on this host)
};

bool loadDLL(String& error);        // resets the texture cache, fills the table; cannot fail
void unloadDLL();                   // every slot null, hardware mode off
// Binds and starts the back end. A null handle reuses lastHwnd. False with
// the back end's text in `error` when it cannot start.
bool initAccelerator(void* hwnd, String& error);
void killAccelerator();             // back end kill, then unloadDLL
