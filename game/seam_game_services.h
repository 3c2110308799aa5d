#pragma once
// not yet built: the adventure cursor and the debug inventory display. What exists is
// what the game's start-up, shut-down, front end, level chain and frame call:
// each object's init and kill, their caches, per-frame process and render
// (doing nothing) and the script classes' registration (nothing exported yet).

class CAdventureCursor {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  static void initClass() {}
  void cache() {}
  void process() {}
  void render() {}
  bool initialised = false;
};
inline CAdventureCursor theCursor;
inline CAdventureCursor* const gCursor = &theCursor;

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
