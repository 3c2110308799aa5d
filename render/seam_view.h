#pragma once
// not yet built: the render view (CBaseView); only the camera position that
// the display list measures pixel heights from.

#include "core/vector.h"

class CStrList;

class CBaseView {
public:
  // not yet built: the view resources a level caches; nothing to cache.
  static bool cache(CStrList&, CStrList&) { return true; }
  CVector position{0, 0, 0};
};
