#pragma once
// Small builders shared by the collision tests.

#include <cmath>
#include <cstdint>

#include "collision/collide_main.h"

inline SCollisionTri makeTri(const CVector& a, const CVector& b, const CVector& c, uint32_t flags = kTriAllFeatures) {
  SCollisionTri tri;
  tri.v0 = a;
  tri.v1 = b;
  tri.v2 = c;
  tri.flags = flags;
  tri.computeNormal();
  return tri;
}

// A large floor triangle at height y, facing +y, holding the square
// [-size, size] x [-size, size] around the origin.
inline SCollisionTri floorTri(float y = 0.0f, float size = 100.0f) {
  return makeTri(CVector(-size, y, -size), CVector(-size, y, 3 * size), CVector(3 * size, y, -size));
}

inline CMatrix rotationY(float angle) {   // columns are the rotated axes
  CMatrix m;
  float c = std::cos(angle), s = std::sin(angle);
  m.m[0][0] = c;  m.m[0][1] = 0; m.m[0][2] = s;
  m.m[1][0] = 0;  m.m[1][1] = 1; m.m[1][2] = 0;
  m.m[2][0] = -s; m.m[2][1] = 0; m.m[2][2] = c;
  return m;
}

inline void expectNear(const CVector& a, const CVector& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// A unit-cube hull (faces outward, counter-clockwise seen from outside) with
// its own arrays, as the convex geom would hand them over.
struct CubeHull {
  CVector verts[8];
  uint8_t faces[6 * 16];
  SCollisionConvexHull::SEdge edges[3];
  explicit CubeHull(const CVector& centre = CVector(0, 0, 0), float half = 0.5f) {
    for (int i = 0; i < 8; ++i)
      verts[i] = centre + CVector(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half);
    const uint8_t loops[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (int f = 0; f < 6; ++f) {
      for (int i = 0; i < 16; ++i) faces[16 * f + i] = i < 4 ? loops[f][i] : 255;
    }
    edges[0] = {{0, 1}};
    edges[1] = {{0, 2}};
    edges[2] = {{0, 4}};
  }
  void setup(SCollisionConvexHull* hull) {
    hull->constructorConvexHull();
    CVector c = (verts[0] + verts[7]) * 0.5f;
    hull->setupConvexHull(c, verts, 8, faces, 6, edges, 3);
    hull->setupConvexHullFaces();
  }
};

// Doubles for the reference answers the sweeps are checked against.
struct D3 {
  double x, y, z;
  D3 operator+(const D3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  D3 operator-(const D3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  D3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double dot(const D3& o) const { return x * o.x + y * o.y + z * o.z; }
  D3 cross(const D3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
};
inline D3 d3(const CVector& v) { return {v.x, v.y, v.z}; }

// Seeded cases (xorshift).
struct Rng {
  uint64_t s;
  float next() {   // [0, 1)
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return float(s >> 40) / float(uint64_t(1) << 24);
  }
  float range(float lo, float hi) { return lo + (hi - lo) * next(); }
};

// First time in [0, 1] at which `meets` holds, or -1: scanned in 600 steps,
// then narrowed by halving (a reference sweep's answer).
template <class Meets>
double firstTime(Meets meets) {
  const int steps = 600;
  for (int i = 1; i <= steps; ++i) {
    const double t = double(i) / steps;
    if (!meets(t)) continue;
    double lo = double(i - 1) / steps, hi = t;
    for (int j = 0; j < 50; ++j) {
      const double mid = 0.5 * (lo + hi);
      (meets(mid) ? hi : lo) = mid;
    }
    return hi;
  }
  return -1;
}
