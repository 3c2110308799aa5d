#pragma once
// not yet built: the adventure cursor, the tutorial overlay, the debug
// inventory display and the game's script vocabulary globals. What exists is
// what the game's start-up, shut-down, front end, level chain and frame call:
// each object's init and kill, their caches, per-frame process and render
// (doing nothing), the script classes' registration (nothing exported yet),
// and the saved progress applied to a level.

struct OmbrelGlobals {
  static void initClass() {}
};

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

class CTutorialSystem {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  static void initClass() {}
  void cache() {}
  void process() {}
  void render() {}
  bool initialised = false;
};
inline CTutorialSystem theTutorialSystem;
inline CTutorialSystem* const gTutorialSystem = &theTutorialSystem;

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

// The script vocabulary's applySaveGameData: the progress record's state put
// onto the level just loaded.
inline void applySaveGameData() {}
