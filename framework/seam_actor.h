#pragma once
// not yet built: the actor base (CActor); only the fields the render API reads
// for a screen-height estimate.

#include "core/bounding_box.h"

class CActor {
public:
  CVector position{0, 0, 0};  // world position, feet
  CBoundingBox3D localBox{};  // bounds in the actor's own axes, about its position
};
