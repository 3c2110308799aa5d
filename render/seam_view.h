#pragma once
// not yet built: the render view (CBaseView); only the camera position that
// the display list measures pixel heights from.

#include "core/vector.h"

class CBaseView {
public:
  CVector position{0, 0, 0};
};
