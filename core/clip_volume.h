#pragma once
// CClipVolume: a convex volume as at most 16 slabs, each a unit normal with the
// smallest and largest normal . p it admits. A point is inside a slab when
// min <= normal . p <= max, and inside the volume when every slab holds it; a
// count of 0 contains everything. An in-memory record (never stored in a file).
//
// Built from convex polyhedra; the renderer and the visibility walk test
// boxes and spheres against it.

#include "core/vector.h"

class CBoundingBox3D;
class CConvexPolyhedron;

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

  // One slab along x that nothing passes (minimum the largest float, maximum
  // the smallest positive one).
  void setEmpty();
  // Three axis slabs; a box inverted on any axis gives the empty volume.
  void setToBox(const CBoundingBox3D& box);
  // At most 16 slabs from the polyhedron's face normals, thinnest first, then
  // the ones most across those chosen. False (empty volume) for no faces or a
  // flat polyhedron.
  bool setup(const CConvexPolyhedron& polyhedron);
  // -1 outside, 0 straddling, 1 inside (also for no slabs).
  int classifyBox(const CBoundingBox3D& box) const;
  // Whether a box reaches the volume, a box only touching a slab's plane
  // counting as inside: a floor lies flat on the level's lowest plane, which
  // bounds the view's volume.
  bool boxReaches(const CBoundingBox3D& box) const;
  // Whether a sphere can touch the volume: outside one slab means
  // n . c >= max + r or n . c <= min - r.
  bool sphereInside(const CVector& centre, float radius) const;
};
