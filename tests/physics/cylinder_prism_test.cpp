// Cylinder-box and cylinder-cylinder contacts against an independent
// computation: each cylinder lies between a 32-sided prism inscribed in it and
// one circumscribed about it, and an exact separating-axis test on those
// prisms (face normals and edge-pair directions, in double) bounds what the
// collider may say on seeded random poses:
// - inner prisms overlapping by more than the tolerance: at least one contact;
// - outer prisms apart by more than the tolerance: no contact;
// - where the overlap is shallower than the least half extent of either
//   shape, the deepest contact's depth between the inner and outer prisms'
//   depths, within the tolerance.
// Tolerance: 0.01 ft plus 1% of that least half extent, for the collider's
// float arithmetic and the directions it refines numerically. Both argument
// orders are asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "physics/collision_std.h"
#include "physics/primitive_cylinder.h"
#include "physics_fixture.h"

namespace {

constexpr int kStride = sizeof(ContactGeom);
constexpr int kPrismSides = 32;

struct D3 {
  double x, y, z;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(double s, D3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A convex polyhedron as the separating-axis test needs it.
struct Poly {
  std::vector<D3> vertices, faceNormals, edgeDirections;
};

D3 column(const float* R, int k) { return {R[k], R[4 + k], R[8 + k]}; }

Poly prism(const dxGeom* g, double radius, double halfLength) {
  const float* R = GeomGetRotation(g);
  const float* p = GeomGetPosition(g);
  const D3 P{p[0], p[1], p[2]}, c0 = column(R, 0), a = column(R, 1), c2 = column(R, 2);
  Poly out;
  out.faceNormals.push_back(a);
  out.edgeDirections.push_back(a);
  for (int i = 0; i < kPrismSides; ++i) {
    const double t = 2.0 * M_PI * i / kPrismSides, t1 = 2.0 * M_PI * (i + 1) / kPrismSides;
    const D3 rim = radius * std::cos(t) * c0 + radius * std::sin(t) * c2;
    out.vertices.push_back(P + rim + halfLength * a);
    out.vertices.push_back(P + rim - halfLength * a);
    const double mid = 0.5 * (t + t1);
    out.faceNormals.push_back(std::cos(mid) * c0 + std::sin(mid) * c2);
    if (i < kPrismSides / 2)   // opposite sides are parallel
      out.edgeDirections.push_back((std::cos(t1) - std::cos(t)) * c0 + (std::sin(t1) - std::sin(t)) * c2);
  }
  return out;
}

Poly boxPoly(const dxGeom* g) {
  const float* R = GeomGetRotation(g);
  const float* p = GeomGetPosition(g);
  float sides[3];
  GeomBoxGetLengths(g, sides);
  Poly out;
  const D3 P{p[0], p[1], p[2]};
  for (int i = 0; i < 8; ++i) {
    D3 v = P;
    for (int k = 0; k < 3; ++k) v = v + ((i >> k) & 1 ? 0.5 : -0.5) * sides[k] * column(R, k);
    out.vertices.push_back(v);
  }
  for (int k = 0; k < 3; ++k) {
    out.faceNormals.push_back(column(R, k));
    out.edgeDirections.push_back(column(R, k));
  }
  return out;
}

// The least overlap over every candidate axis: the penetration depth when
// positive, and minus a lower bound of the gap when negative.
double satDepth(const Poly& A, const Poly& B) {
  double least = 1e30;
  auto axis = [&](D3 n) {
    const double l = std::sqrt(dot(n, n));
    if (l < 1e-9) return;
    n = (1.0 / l) * n;
    double a0 = 1e30, a1 = -1e30, b0 = 1e30, b1 = -1e30;
    for (const D3& v : A.vertices) {
      const double s = dot(v, n);
      a0 = std::min(a0, s);
      a1 = std::max(a1, s);
    }
    for (const D3& v : B.vertices) {
      const double s = dot(v, n);
      b0 = std::min(b0, s);
      b1 = std::max(b1, s);
    }
    least = std::min(least, std::min(a1 - b0, b1 - a0));
  };
  for (const D3& n : A.faceNormals) axis(n);
  for (const D3& n : B.faceNormals) axis(n);
  for (const D3& e : A.edgeDirections)
    for (const D3& f : B.edgeDirections) axis(cross(e, f));
  return least;
}

void randomRotation(std::mt19937& random, dxGeom* g) {
  std::normal_distribution<float> gauss;
  float q[4] = {gauss(random), gauss(random), gauss(random), gauss(random)};
  const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (float& v : q) v /= l;
  float R[12] = {0};
  dQtoR(q, R);
  GeomSetRotation(g, R);
}

// How many poses reached each check, so that a change of poses cannot leave
// a check without cases.
struct Tally {
  int overlapping = 0, apart = 0, measured = 0;
};

// One pair against its prisms; `size` scales the tolerance.
void check(dxGeom* a, dxGeom* b, const Poly& innerA, const Poly& outerA, const Poly& innerB, const Poly& outerB,
           double size, int pose, Tally& tally) {
  const double tol = 0.01 + 0.01 * size;
  const double inner = satDepth(innerA, innerB), outer = satDepth(outerA, outerB);
  for (int order = 0; order < 2; ++order) {
    ContactGeom c[16];
    std::memset(c, 0, sizeof c);
    const int n = order == 0 ? Collide(a, b, 9, c, kStride) : Collide(b, a, 9, c, kStride);
    double deepest = -1e30;
    for (int i = 0; i < n; ++i) deepest = std::max(deepest, double(c[i].depth));
    if (inner > tol) {
      ++tally.overlapping;
      EXPECT_GE(n, 1) << "pose " << pose << " order " << order << " inner depth " << inner;
    }
    if (outer < -tol) {
      ++tally.apart;
      EXPECT_EQ(n, 0) << "pose " << pose << " order " << order << " outer gap " << -outer << " depth " << deepest;
    }
    // Depths are compared where the overlap is shallower than the smaller
    // shape's least half extent; deeper, a contact's depth has no one answer.
    if (n > 0 && outer < size) {
      EXPECT_LE(deepest, outer + tol) << "pose " << pose << " order " << order << " inner " << inner;
      EXPECT_GE(deepest, inner - tol) << "pose " << pose << " order " << order << " outer " << outer;
      ++tally.measured;
    }
  }
}

const double kOuterScale = 1.0 / std::cos(M_PI / kPrismSides);

}  // namespace

TEST(CylinderPrisms, CylinderAgainstBoxOnRandomPoses) {
  std::mt19937 random(6201);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Tally tally;
  for (int pose = 0; pose < 3000; ++pose) {   // a lying cylinder clipped shallow shows about once in 2,000
    const float r = 0.2f + 1.3f * unit(random), l = 0.2f + 2.8f * unit(random);
    float sides[3];
    for (float& s : sides) s = 0.05f + 3.0f * unit(random) * unit(random);   // thin plates too
    dxGeom* cyl = CreateCylinder(nullptr, r, l);
    dxGeom* box = CreateBox(nullptr, sides[0], sides[1], sides[2]);
    randomRotation(random, cyl);
    randomRotation(random, box);
    const float reach = std::hypot(r, 0.5f * l) +
                        0.5f * std::sqrt(sides[0] * sides[0] + sides[1] * sides[1] + sides[2] * sides[2]);
    std::normal_distribution<float> gauss;
    float dir[3] = {gauss(random), gauss(random), gauss(random)};
    const float dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    const float dist = reach * (0.2f + 0.9f * unit(random)) / dl;
    GeomSetPosition(cyl, 0, 0, 0);
    GeomSetPosition(box, dir[0] * dist, dir[1] * dist, dir[2] * dist);
    const Poly b = boxPoly(box);
    const double size = std::min({double(r), 0.5 * l, 0.5 * sides[0], 0.5 * sides[1], 0.5 * sides[2]});
    check(cyl, box, prism(cyl, r, 0.5 * l), prism(cyl, r * kOuterScale, 0.5 * l), b, b, size, pose, tally);
    GeomDestroy(cyl);
    GeomDestroy(box);
  }
  EXPECT_GT(tally.overlapping, 1500);
  EXPECT_GT(tally.apart, 1500);
  EXPECT_GT(tally.measured, 300);
}

TEST(CylinderPrisms, CylinderAgainstCylinderOnRandomPoses) {
  std::mt19937 random(6202);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Tally tally;
  for (int pose = 0; pose < 300; ++pose) {
    float r[2], l[2];
    dxGeom* g[2];
    for (int k = 0; k < 2; ++k) {
      r[k] = 0.2f + 1.3f * unit(random);
      l[k] = 0.2f + 2.8f * unit(random);
      g[k] = CreateCylinder(nullptr, r[k], l[k]);
      randomRotation(random, g[k]);
    }
    const float reach = std::hypot(r[0], 0.5f * l[0]) + std::hypot(r[1], 0.5f * l[1]);
    std::normal_distribution<float> gauss;
    float dir[3] = {gauss(random), gauss(random), gauss(random)};
    const float dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    const float dist = reach * (0.2f + 0.9f * unit(random)) / dl;
    GeomSetPosition(g[0], 0, 0, 0);
    GeomSetPosition(g[1], dir[0] * dist, dir[1] * dist, dir[2] * dist);
    const double size = std::min({double(r[0]), double(r[1]), 0.5 * l[0], 0.5 * l[1]});
    check(g[0], g[1], prism(g[0], r[0], 0.5 * l[0]), prism(g[0], r[0] * kOuterScale, 0.5 * l[0]),
          prism(g[1], r[1], 0.5 * l[1]), prism(g[1], r[1] * kOuterScale, 0.5 * l[1]), size, pose, tally);
    GeomDestroy(g[0]);
    GeomDestroy(g[1]);
  }
  EXPECT_GT(tally.overlapping, 250);
  EXPECT_GT(tally.apart, 100);
  EXPECT_GT(tally.measured, 80);
}
