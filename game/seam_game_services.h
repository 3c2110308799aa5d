#pragma once
// not yet built: the adventure cursor and the debug inventory display. What exists is
// what the game's start-up and shut-down call: each object's init and kill
// and the script classes' registration (nothing exported yet).

class CAdventureCursor {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  static void initClass() {}
  bool initialised = false;
};
inline CAdventureCursor theCursor;
inline CAdventureCursor* const gCursor = &theCursor;

class CDebugInventoryUI {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  bool initialised = false;
};
inline CDebugInventoryUI theDebugInventoryUI;
inline CDebugInventoryUI* const gDebugInventoryUI = &theDebugInventoryUI;
