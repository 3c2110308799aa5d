/*
 * Builds each emitter shape from a writer-made payload through its type code and loadBinary, then
 * checks it by sampling and by point queries. Sampling rows draw hundreds of points per kind and
 * test each against that kind's bound. Box tests recompute the face draw from the shared random
 * state with nextSeed, so they depend on the exact order of draws inside getPointAndNormal.
 * Containment rows pair a point with the expected answer, and unknown type codes must end in the
 * fatal message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "effects/pyrelle_shapes.h"
#include "effects_test_support.h"

using namespace pyltest;

namespace {

class Shapes : public SeededTest {};

// A shape read from a writer-built payload.
std::unique_ptr<CPyrelleShape> shapeOf(const SPybShape& s) {
  // createNewShape chooses the class from the type code alone; the fields stay unset until
  // loadBinary reads the payload.
  std::unique_ptr<CPyrelleShape> shape(CPyrelleShape::createNewShape(s.type));
  CInStreamMemory in(s.payload.data(), int(s.payload.size()));
  shape->loadBinary(in);
  // The reader must stop exactly at the payload's end, so a shape that reads too few or too many
  // bytes fails every test that loads it.
  EXPECT_EQ(in.tell(), int(s.payload.size()));
  return shape;
}

}  // namespace

// Sampling bounds of every kind: each point (and normal) drawn passes the row's test.
TEST_F(Shapes, SampledPointsStayInTheirBounds) {
  // One row per kind: a label for failure messages, the payload, and a predicate that every
  // sampled point and normal must satisfy.
  struct Case {
    const char* name;
    SPybShape shape;
    std::function<bool(const CVector& p, const CVector& n)> holds;
  };
  // Distance from the z axis; the cylinder, disk and cone rows are all measured around z.
  auto radialDistance = [](const CVector& p) { return std::sqrt(p.x * p.x + p.y * p.y); };
  const Case cases[] = {
      {"sphere surface", pybSphereShape(2, true), [](const CVector& p, const CVector&) { return std::fabs(p.length() - 2) < 1e-4f; }},
      {"sphere shell", pybSphereShape(2, true, 0.5f),
       [](const CVector& p, const CVector&) { return p.length() >= 1.5f - 1e-4f && p.length() <= 2.5f + 1e-4f; }},
      {"sphere volume", pybSphereShape(2), [](const CVector& p, const CVector& n) {
         return p.length() <= 2 + 1e-4f && std::fabs(n.length() - 1) < 1e-4f; }},
      {"hemisphere", pybSphereShape(1, false, 0, true), [](const CVector& p, const CVector& n) { return p.y >= 0 && n.y >= 0; }},
      {"hemisphere surface", pybSphereShape(1, true, 0, true), [](const CVector& p, const CVector&) { return p.y >= 0; }},
      {"ellipsoid surface", pybEllipsoidShape(1, 2, 3, true), [](const CVector& p, const CVector& n) {
         // Implicit equation for radii 1, 2, 3: x²/1 + y²/4 + z²/9 = 1 on the surface, with a
         // looser 1e-3 tolerance.
         const float e = p.x * p.x + p.y * p.y / 4 + p.z * p.z / 9;
         return std::fabs(e - 1) < 1e-3f && std::fabs(n.length() - 1) < 1e-4f; }},
      {"box volume", pybBoxShape(2, 2, 2), [](const CVector& p, const CVector&) {
         // A 2x2x2 volume spans -1 to 1 on each axis, half-open, so +1 itself is never drawn.
         return p.x >= -1 && p.x < 1 && p.y >= -1 && p.y < 1 && p.z >= -1 && p.z < 1; }},
      {"box surface", pybBoxShape(2, 2, 2, true), [](const CVector& p, const CVector& n) {
         // Exact comparisons: surface points must lie exactly on a face plane and normals must be
         // exactly unit length.
         const bool onFace = std::fabs(p.x) == 1.0f || std::fabs(p.y) == 1.0f || std::fabs(p.z) == 1.0f;
         return onFace && n.length() == 1.0f; }},
      {"cylinder surface", pybCylinderShape(2, 2, 3, false, true), [&](const CVector& p, const CVector& n) {
         // Radii 2 and 2 with height 3 give |z| ≤ 1.5 and distance 2 from the axis, with
         // horizontal normals.
         return std::fabs(p.z) <= 1.5f && std::fabs(radialDistance(p) - 2) < 1e-4f && n.z == 0.0f; }},
      {"cylinder volume", pybCylinderShape(2, 2, 3), [&](const CVector& p, const CVector&) {
         return std::fabs(p.z) <= 1.5f && radialDistance(p) <= 2 + 1e-5f; }},
      {"disk", pybDiskShape(1, 1), [&](const CVector& p, const CVector& n) {
         return p.z == 0.0f && radialDistance(p) <= 1 + 1e-5f && n == CVector(0, 0, 1); }},
      {"cone like a cylinder", pybConeShape(1, 1, 2, true), [&](const CVector& p, const CVector& n) {
         // Equal radii make the cone a cylinder of radius 1 over height 2.
         return std::fabs(radialDistance(p) - 1) < 1e-4f && std::fabs(p.z) <= 1 && n.z == 0.0f; }},
      {"cone surface", pybConeShape(0, 1, 2, true), [&](const CVector& p, const CVector&) {
         // Radius 0 at z = -1 growing to 1 at z = 1, so the radius at height z is (z + 1) / 2; for
         // example, z = 0 gives 0.5.
         return std::fabs(radialDistance(p) - (p.z + 1) / 2) < 1e-4f; }},
      {"cone volume", pybConeShape(0, 1, 2), [&](const CVector& p, const CVector&) {
         return radialDistance(p) <= (p.z + 1) / 2 + 1e-4f; }},
      {"infinite volume", pybInfiniteVolume(), [](const CVector& p, const CVector& n) {
         // The infinite volume samples only the origin but still gives a unit normal.
         return p == CVector(0, 0, 0) && std::fabs(n.length() - 1) < 1e-4f; }},
      {"point", pybPointShape(), [](const CVector& p, const CVector&) { return p == CVector(0, 0, 0); }},
  };
  for (const Case& c : cases) {
    auto shape = shapeOf(c.shape);
    for (int i = 0; i < 300; ++i) {
      CVector p, n;
      shape->getPointAndNormal(p, n);
      ASSERT_TRUE(c.holds(p, n)) << c.name << " point (" << p.x << ", " << p.y << ", " << p.z << ")";
      // getPoint gives no normal, so its point is checked together with the normal from the call
      // before it.
      const CVector q = shape->getPoint();
      ASSERT_TRUE(c.holds(q, n)) << c.name << " getPoint (" << q.x << ", " << q.y << ", " << q.z << ")";
    }
  }
}

TEST_F(Shapes, Containment) {
  struct Case {
    SPybShape shape;
    CVector point;
    bool inside;
  };
  // Sphere radius 1: (0.5, 0.5, 0.5) has length about 0.866 and (0.6, 0.6, 0.6) about 1.039. The
  // box corner (1, 1, 1) counts as inside although sampling never reaches +1. The disk, infinite
  // volume and point contain no point, not even the origin.
  const Case cases[] = {
      {pybSphereShape(1), {0.5f, 0.5f, 0.5f}, true},
      {pybSphereShape(1), {0.6f, 0.6f, 0.6f}, false},
      {pybSphereShape(1, false, 0, true), {0, -0.1f, 0}, false},
      {pybSphereShape(1, false, 0, true), {0, 0.1f, 0}, true},
      {pybEllipsoidShape(1, 2, 3), {0, 0, 2.9f}, true},
      {pybEllipsoidShape(1, 2, 3), {1, 0, 0.1f}, false},
      {pybBoxShape(2, 2, 2), {1, 1, 1}, true},
      {pybBoxShape(2, 2, 2), {1.01f, 0, 0}, false},
      {pybCylinderShape(1, 1, 2), {0.7f, 0.7f, 1}, true},
      {pybCylinderShape(1, 1, 2), {0, 0, 1.01f}, false},
      {pybCylinderShape(1, 2, 2, true), {0, 1.9f, 0}, true},
      {pybCylinderShape(1, 2, 2, true), {1, 0.1f, 0}, false},
      {pybConeShape(0, 1, 2), {0.4f, 0, 0}, true},     // radius 0.5 at z 0
      {pybConeShape(0, 1, 2), {0.6f, 0, 0}, false},
      {pybConeShape(0, 1, 2), {0, 0, -1}, false},      // radius 0 at the tip
      {pybConeShape(1, 1, 0), {0, 0, 0}, false},       // no height
      {pybDiskShape(1, 1), {0, 0, 0}, false},
      {pybInfiniteVolume(), {0, 0, 0}, false},
      {pybPointShape(), {0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    auto shape = shapeOf(c.shape);
    EXPECT_EQ(shape->containsPoint(c.point), c.inside)
        << "type " << c.shape.type << " (" << c.point.x << ", " << c.point.y << ", " << c.point.z << ")";
  }
}

TEST_F(Shapes, BoxFacesAreEquallyLikelyAndNormalsFollowTheFace) {
  // Face areas here differ by a factor of a thousand, yet faces must come up equally often.
  auto flat = shapeOf(pybBoxShape(10, 10, 0.01f, true));
  int faces[6] = {};
  for (int i = 0; i < 1200; ++i) {
    const int32_t s = gRandomNumber.load();
    CVector p, n;
    flat->getPointAndNormal(p, n);
    EXPECT_EQ(drawsSince(s), 3);   // a, b, the face (thickness 0: no draw for it)
    // Replays the state three draws after s; that value modulo 6 is the face that
    // getPointAndNormal chose.
    ++faces[nextSeed(nextSeed(nextSeed(s))) % 6];
  }
  for (int f : faces) EXPECT_GT(f, 150);   // about 200 each, whatever the face's area
  // Face 0 with thickness 0: x exactly half the size, normal +X.
  auto box = shapeOf(pybBoxShape(4, 2, 2, true));
  for (int i = 0; i < 100; ++i) {
    const int32_t s = gRandomNumber.load();
    CVector p, n;
    box->getPointAndNormal(p, n);
    if (nextSeed(nextSeed(nextSeed(s))) % 6 != 0) continue;
    // Size 4 along x puts face 0 at x = 2.
    EXPECT_EQ(p.x, 2.0f);
    EXPECT_EQ(n, CVector(1, 0, 0));
  }
  auto alongZ = shapeOf(pybBoxShape(4, 2, 2, true, 0, true));
  CVector p, n;
  alongZ->getPointAndNormal(p, n);
  // With the last flag set, the test expects normal +Z from this draw.
  EXPECT_EQ(n, CVector(0, 0, 1));
}

TEST_F(Shapes, DegenerateNormalsPointUp) {
  // A zero y radius and a cylinder with zero radii leave no surface direction; the normal must
  // fall back to +Y and the points must stay finite.
  auto flatEllipsoid = shapeOf(pybEllipsoidShape(1, 0, 1));
  auto noRadii = shapeOf(pybCylinderShape(0, 0, 1, true));
  for (int i = 0; i < 20; ++i) {
    CVector p, n;
    flatEllipsoid->getPointAndNormal(p, n);
    EXPECT_EQ(n, CVector(0, 1, 0));
    noRadii->getPointAndNormal(p, n);
    EXPECT_EQ(n, CVector(0, 1, 0));
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  }
}

TEST_F(Shapes, DiskNormalsAndConeVolumeDensity) {
  // Two-sided disk: normals are ±Z, about half of them up (140 to 260 of 400).
  auto sided = shapeOf(pybDiskShape(1, 1, true));
  int up = 0;
  for (int i = 0; i < 400; ++i) {
    CVector p, n;
    sided->getPointAndNormal(p, n);
    ASSERT_EQ(std::fabs(n.z), 1.0f);
    up += n.z > 0;
  }
  EXPECT_GT(up, 140);
  EXPECT_LT(up, 260);
  auto tilted = shapeOf(pybDiskShape(1, 1, false, true));
  for (int i = 0; i < 50; ++i) {
    CVector p, n;
    tilted->getPointAndNormal(p, n);
    EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
  }
  // A cone widening upwards holds more of its volume near the top.
  auto cone = shapeOf(pybConeShape(0, 1, 2));
  int upper = 0;
  for (int i = 0; i < 1000; ++i) upper += cone->getPoint().z > 0;
  EXPECT_GT(upper, 800);   // 7/8 of the volume
}

TEST_F(Shapes, UnknownShapeCodeIsFatal) {
  // The shape is deleted inside the lambda, so a call that returns instead of failing does not
  // leak.
  for (int code : {0, 8, -2}) EXPECT_EQ(fatalMessageOf([&] { delete CPyrelleShape::createNewShape(code); }), "Unknown Pyrelle shape type");
}
