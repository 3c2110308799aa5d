#pragma once
// CBoundingBox3D: the axis-aligned box that every subsystem keeps its bounds
// in, the overlap test of two oriented boxes and the oriented-box fit.
//
// A box is valid when min <= max on every axis. The empty box is min = 1e37,
// max = -1e37 on every axis, so the first add sets both corners. No operation
// tests validity: on an empty box they compute with those values.
//
// Corner numbering: bit 0 of the index selects max.x (else min.x), bit 1 max.y,
// bit 2 max.z; corner 0 is min, corner 7 is max.

#include "core/matrix.h"

inline constexpr float kEmptyBoxExtent = 1e37f;

class CBoundingBox3D {
public:
  CVector min, max;  // 24 bytes in binary files, in this order

  void setEmpty();                                       // min := 1e37, max := -1e37
  void add(const CVector& point);
  void add(const CBoundingBox3D& box);
  void add(const CVector& centre, float radius);         // the axis-aligned cube centre +- radius
  CVector corner(int i) const;                           // i in 0..7
  CVector center() const { return (min + max) * 0.5f; }
  // First hit of the segment start -> start + delta: t in [0, 1] and the unit
  // normal of the face entered (start inside: 0 and -delta normalised).
  // 1e37 on a miss, with *normal left untouched. normal may be null.
  float rayIntersect(const CVector& start, const CVector& delta, CVector* normal) const;
  float distanceSqToPoint(const CVector& p) const;       // 0 inside
  float computeBoundingSphereRadiusFromOrigin() const;
  int codePoint(const CVector& p) const;                 // outcode: 1/2 x below/above, 4/8 y, 16/32 z
  void setToTransformedBox(const CBoundingBox3D& box, const CXForm& x);  // tight bounds of the 8 corners
  void expand(float margin);                             // every face out by margin
  void scale(float s);                                   // both corners times s (about the origin)
  // 1 when n.p >= d over the whole box (touching from the front counts),
  // -1 when n.p <= d over the whole box, 0 when the plane cuts it.
  int classifyPlane(const CVector& n, float d) const;
  CVector randomPoint() const;                           // three draws: z, then y, then x
};

void SwapBytes(CBoundingBox3D& box);

// Separating-axis overlap test of two boxes, each given in its own frame and
// placed at pos with the column-form orientation mat (world = pos + mat*local).
// Touching boxes intersect.
bool boxesIntersect(const CBoundingBox3D& boxA, const CVector& posA, const CMatrix& matA,
                    const CBoundingBox3D& boxB, const CVector& posB, const CMatrix& matB);

// Smallest of 144 candidate boxes (heading and pitch in steps of pi/12, bank 0)
// around `count` CVectors spaced `stride` bytes apart. The box is in the frame
// of *matrix: world point = matrix * local point. count <= 0: empty box and
// identity; count == 1: the point and identity.
void findBestOrientedBoundingBox(int count, const CVector* points, int stride, CBoundingBox3D* box,
                                 CMatrix* matrix);

static_assert(sizeof(CBoundingBox3D) == 24, "min, max");

// ---- inline bodies ---------------------------------------------------------

inline void CBoundingBox3D::setEmpty() {
  min.set(kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent);
  max.set(-kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent);
}

inline void CBoundingBox3D::add(const CVector& p) {
  if (p.x < min.x) min.x = p.x;
  if (p.y < min.y) min.y = p.y;
  if (p.z < min.z) min.z = p.z;
  if (p.x > max.x) max.x = p.x;
  if (p.y > max.y) max.y = p.y;
  if (p.z > max.z) max.z = p.z;
}

inline CVector CBoundingBox3D::corner(int i) const {
  return CVector(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z);
}

inline void SwapBytes(CBoundingBox3D& box) {
  SwapBytes(box.min);
  SwapBytes(box.max);
}
