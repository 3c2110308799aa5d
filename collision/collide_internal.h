#pragma once
// Helpers shared by the collision tests inside this folder only.

#include <cfloat>
#include <cmath>

#include "collision/collide_main.h"

// The triangle a sweep's sub-test reports: the query's current triangle when
// one is set (copied with its address), else a zeroed copy.
inline void setSweepTriangle(SCollisionResult* slot, const SCollisionTri* current) {
  if (current) {
    slot->triCopy.set(*current);
    slot->triangle = current;
  } else {
    slot->triCopy.clear();
  }
}

// The largest per-axis gap between a triangle's bounds and a box: below 0 when
// they overlap with depth on every axis.
inline float triBoxLargestGap(const CBoundingBox3D& b, const SCollisionTri& tri) {
  float gap = -FLT_MAX;
  for (int k = 0; k < 3; ++k) {
    float mn = std::fmin(tri.v0[k], std::fmin(tri.v1[k], tri.v2[k]));
    float mx = std::fmax(tri.v0[k], std::fmax(tri.v1[k], tri.v2[k]));
    float g = std::fmax(mn - b.max[k], b.min[k] - mx);
    if (g > gap) gap = g;
  }
  return gap;
}

// Whether the edge on which the barycentric point (s, t) lies belongs to the
// neighbouring triangle (shared edges are tested by one triangle only).
bool isTriEdgeIgnored(const SCollisionTri& tri, float s, float t);

// Unit inward edge plane of edge k (n x unit edge) and the edge's length; a
// zero-length edge gives a zero plane and length 0.
void calcEdgePlane(const SCollisionTri& tri, int k, CVector* plane, float* length);
