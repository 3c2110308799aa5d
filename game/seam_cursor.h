#pragma once
// not yet built: the adventure cursor (pointer smoothing, picking, popups and
// its movie); only the button edges of player 0 that other parts read.

class CAdventureCursor {
public:
  bool m_bOkPressed = false, m_bOkReleased = false, m_bOkHeld = false;               // this frame
  bool m_bCancelPressed = false, m_bCancelReleased = false, m_bCancelHeld = false;   // this frame
};

inline CAdventureCursor gCursor;
