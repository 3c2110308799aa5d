#pragma once
// not yet built: the game's views (one per local player). Until they come
// there are none, and the world's streaming sees no view.

#include "core/vector.h"

class CGameView {
public:
  CVector position{0.0f, 0.0f, 0.0f};
  CVector visibilityPosition{0.0f, 0.0f, 0.0f};
  CEulerAngles angles{0.0f, 0.0f, 0.0f};
  float zoom = 1.0f;
  int window[4] = {0, 0, 640, 480};   // x1, y1, x2, y2
};

inline CGameView* gGameViewList[4] = {};
inline int gGameViewCount = 0;
