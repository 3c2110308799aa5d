#pragma once
// CClipVolume: a convex volume as at most 16 slabs, each a unit normal with the
// smallest and largest normal . p it admits. A point is inside a slab when
// min <= normal . p <= max, and inside the volume when every slab holds it; a
// count of 0 contains everything. An in-memory record (never stored in a file).
//
// Header-only so that the convex polyhedra of core can clip by it; the display
// list's operations on it come with the renderer.
// not yet built: CClipVolume::setEmpty, setToBox, setup and classifyBox (the display list)

#include "core/vector.h"

class CClipVolume {
public:
  static constexpr int kMaxSlabs = 16;

  struct SSlab {
    CVector normal;  // unit length
    float min;       // smallest normal . p inside
    float max;       // largest normal . p inside
  };

  int count = 0;     // slabs in use, 0..kMaxSlabs
  SSlab slabs[kMaxSlabs];
};
