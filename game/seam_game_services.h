#pragma once
// not yet built: the adventure cursor, the tutorial overlay, the debug
// inventory display and the game's script vocabulary globals. What exists is
// what the game's start-up and shut-down call: each object's init and kill
// and the script classes' registration (nothing exported yet).

struct OmbrelGlobals {
  static void initClass() {}
};

class CAdventureCursor {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  static void initClass() {}
  bool initialised = false;
};
inline CAdventureCursor theCursor;
inline CAdventureCursor* const gCursor = &theCursor;

class CTutorialSystem {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  static void initClass() {}
  bool initialised = false;
};
inline CTutorialSystem theTutorialSystem;
inline CTutorialSystem* const gTutorialSystem = &theTutorialSystem;

class CDebugInventoryUI {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  bool initialised = false;
};
inline CDebugInventoryUI theDebugInventoryUI;
inline CDebugInventoryUI* const gDebugInventoryUI = &theDebugInventoryUI;
