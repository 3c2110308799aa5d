// Binding the back end's table, starting and stopping it.

#include "core/engine_globals.h"
#include "render/back_end_table.h"

#include "render/render_packets.h"
#include "render/mini3d.h"

SAPIDLLTable gAPIDLLTable;
uint8_t isDLLLoaded = 0;
void* lastHwnd = nullptr;

bool loadDLL(String& error) {
  CMini3D::resetTextureCache();
  bindAPIDLLTable(gAPIDLLTable);
  isDLLLoaded = 1;
  return true;
}

void unloadDLL() {
  isDLLLoaded = 0;
  APImode = 0;
  unbindAPIDLLTable(gAPIDLLTable);
}

bool initAccelerator(void* hwnd, String& error) {
  // A null handle reuses the last real one, so a restart can call this without a window.
  if (hwnd) lastHwnd = hwnd;
  else hwnd = lastHwnd;
  // The result is ignored because loadDLL always returns true.
  loadDLL(error);
  char text[256] = {};
  if (!gAPIDLLTable.pAPIDLLinit || !gAPIDLLTable.pAPIDLLinit(text)) {
    // The last byte is forced to zero so that text filling the whole buffer still ends within it.
    text[sizeof text - 1] = 0;
    error = text;
    return false;
  }
  SScreenDescription screen{PIXX, PIXY, bitsPerPixel, gWindowedMode, hwnd};
  if (!APIDLLinitCard(rendererVideoCard, &screen, text, sizeof text)) {
    text[sizeof text - 1] = 0;
    error = text;
    return false;
  }
  return true;
}

void killAccelerator() {
  // Kill runs before unloadDLL, which nulls this slot.
  if (gAPIDLLTable.pAPIDLLkill) gAPIDLLTable.pAPIDLLkill();
  unloadDLL();
}
