#pragma once
// not yet built: the adventure cursor (pointer smoothing, picking, popups and
// its movie); only the button edges of player 0 that other parts read, and
// what the game's start-up, front end and frame call (doing nothing).

class CAdventureCursor {
public:
  void init() { initialised = true; }
  void kill() { initialised = false; }
  static void initClass() {}
  void cache() {}
  void process() {}
  void render() {}
  bool initialised = false;
  bool m_bOkPressed = false, m_bOkReleased = false, m_bOkHeld = false;               // this frame
  bool m_bCancelPressed = false, m_bCancelReleased = false, m_bCancelHeld = false;   // this frame
  bool m_bHidden = false;   // the movie is not drawn (the credits screen sets it while it is up)
};

inline CAdventureCursor gCursor;
