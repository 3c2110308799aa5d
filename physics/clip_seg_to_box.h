#pragma once
// Segment clipping against an oriented box's slabs (the rigid-body box
// colliders and the collision box test share it). A pure function set, kept
// inline here until the physics library lands beside it.

#include "core/vector.h"

// a and b relative to the box centre; axis a unit box column; e the half
// extent. Clips the segment to -e <= p . axis <= e, moving the ends. Returns 2
// when something remains (possibly shortened), 0 when it lies wholly outside.
inline int clipSegToBoxAxis(CVector& a, CVector& b, const CVector& axis, float e) {
  float ta = a * axis, tb = b * axis;
  if (tb > e) {
    if (ta > e) return 0;
    b = a + (b - a) * ((e - ta) / (tb - ta));
  } else if (ta > e) {
    a = b + (a - b) * ((e - tb) / (ta - tb));
  }
  ta = a * axis;
  tb = b * axis;
  if (tb < -e) {
    if (ta < -e) return 0;
    b = a + (b - a) * ((-e - ta) / (tb - ta));
  } else if (ta < -e) {
    a = b + (a - b) * ((-e - tb) / (ta - tb));
  }
  return 2;
}

// R: 3 x 4 rotation (rows of four floats, columns the box axes); half: the
// half extents. Returns 1 and the clipped segment, or 0 when nothing remains.
inline int clipSegToBox(CVector& a, CVector& b, const CVector& centre, const float* R, const float half[3]) {
  a -= centre;
  b -= centre;
  for (int k = 0; k < 3; ++k) {
    CVector axis(R[k], R[4 + k], R[8 + k]);
    if (!clipSegToBoxAxis(a, b, axis, half[k])) {
      a += centre;
      b += centre;
      return 0;
    }
  }
  a += centre;
  b += centre;
  return 1;
}
