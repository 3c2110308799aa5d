#pragma once
// not yet built: the adventure cursor, the tutorial overlay, the debug
// inventory display and the saved progress applied to a level; only the calls
// the front end, the level chain and the frame make, doing nothing, so that
// their order stands.

class CAdventureCursor {
public:
  void init() {}
  void kill() {}
  void cache() {}
  void process() {}
  void render() {}
};
inline CAdventureCursor gCursor;

class CTutorialSystem {
public:
  void init() {}
  void kill() {}
  void cache() {}
  void process() {}
  void render() {}
};
inline CTutorialSystem gTutorialSystem;

class CDebugInventoryUI {
public:
  void init() {}
  void kill() {}
  void process() {}
  void render() {}
};
inline CDebugInventoryUI gDebugInventoryUI;

// The script vocabulary's applySaveGameData: the progress record's state put
// onto the level just loaded.
inline void applySaveGameData() {}
