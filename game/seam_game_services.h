#pragma once
#include "game/seam_cursor.h"
// not yet built: the debug inventory display. What exists is
// what the game's start-up, shut-down, front end, level chain and frame call:
// each object's init and kill, their caches, per-frame process and render
// (doing nothing) and the script classes' registration (nothing exported yet).

class CDebugInventoryUI {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  void process() {}
  void render() {}
  bool initialised = false;
};
inline CDebugInventoryUI theDebugInventoryUI;
inline CDebugInventoryUI* const gDebugInventoryUI = &theDebugInventoryUI;
