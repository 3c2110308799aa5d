/*
 * Tests the axis-aligned box type CBoundingBox3D and two routines for oriented boxes. The box
 * tests cover growing from the empty state, corner numbering, distances and outcodes, the ray's
 * entry face, transforming a box, and which side of a plane a box lies on. boxesIntersect is
 * checked on hand-made cases in both argument orders and against point sampling.
 * findBestOrientedBoundingBox is checked on an axis box, a turned box read with a record stride,
 * and empty and one-point input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/bounding_box.h"
#include "core/mathutil.h"
#include "math_test_helpers.h"

namespace {

const CBoundingBox3D kUnitBox = {{0, 0, 0}, {1, 1, 1}};

CMatrix identityMatrix() {
  CMatrix c;
  c.identity();
  return c;
}

// Builds a transform with no translation from the angles and copies its 3x3 part transposed, so
// each row of the transform becomes a column of the result. This is the orientation form the tests
// pass to boxesIntersect and compare with findBestOrientedBoundingBox's output.
CMatrix rotationColumns(const CEulerAngles& e) {
  CXForm x;
  x.setupLocalToParent(vzero, e);
  CMatrix c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c.m[i][j] = x.m[j][i];
  return c;
}

}  // namespace

TEST(CBoundingBox3D, GrowsFromEmptyAndNumbersCorners) {
  CBoundingBox3D b;
  b.setEmpty();
  // The empty state is an inverted box from 1e37 down to -1e37, so the first point added becomes
  // both min and max.
  EXPECT_EQ(b.min, CVector(1e37f, 1e37f, 1e37f));
  EXPECT_EQ(b.max, CVector(-1e37f, -1e37f, -1e37f));
  b.add(CVector(1, -2, 3));
  EXPECT_EQ(b.min, CVector(1, -2, 3));
  EXPECT_EQ(b.max, CVector(1, -2, 3));
  b.add(CVector(-1, 5, 4));
  b.add(CBoundingBox3D{{0, 0, -7}, {0.5f, 0.5f, 0}});
  EXPECT_EQ(b.min, CVector(-1, -2, -7));
  EXPECT_EQ(b.max, CVector(1, 5, 4));
  CBoundingBox3D empty;
  empty.setEmpty();
  // Adding an empty box changes nothing, and adding a box to an empty one copies it.
  b.add(empty);
  EXPECT_EQ(b.min, CVector(-1, -2, -7)) << "an empty box adds nothing";
  EXPECT_EQ(b.max, CVector(1, 5, 4));
  empty.add(b);
  EXPECT_EQ(empty.min, b.min);
  EXPECT_EQ(empty.max, b.max);
  // A point added with a radius grows the box by that radius: max.x becomes 10 + 2 = 12, while 10
  // - 2 = 8 does not lower min.x.
  b.add(CVector(10, 0, 0), 2.0f);
  EXPECT_EQ(b.min, CVector(-1, -2, -7));
  EXPECT_EQ(b.max, CVector(12, 5, 4));

  CBoundingBox3D c = {{1, 2, 3}, {4, 5, 6}};
  // Bit 0 of the index picks max.x, bit 1 max.y and bit 2 max.z; corner 5 (binary 101) is
  // therefore (4, 2, 6).
  const CVector corners[8] = {{1, 2, 3}, {4, 2, 3}, {1, 5, 3}, {4, 5, 3}, {1, 2, 6}, {4, 2, 6}, {1, 5, 6}, {4, 5, 6}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.corner(i), corners[i]) << i;
  EXPECT_EQ(c.center(), CVector(2.5f, 3.5f, 4.5f));

  // expand moves each face out by 0.5. scale then multiplies min and max about the origin, so 0.5
  // becomes 1.
  c.expand(0.5f);
  EXPECT_EQ(c.min, CVector(0.5f, 1.5f, 2.5f));
  EXPECT_EQ(c.max, CVector(4.5f, 5.5f, 6.5f));
  c.scale(2.0f);
  EXPECT_EQ(c.min, CVector(1, 3, 5));
  EXPECT_EQ(c.max, CVector(9, 11, 13));
}

TEST(CBoundingBox3D, DistancesOutcodesAndSphereRadius) {
  CBoundingBox3D b = {{-1, -1, -1}, {1, 2, 3}};
  struct Case {
    CVector p;
    float distSq;
    int code;
  };
  // distSq is the squared distance to the nearest point of the box: (4, 0, 0) is 3 past max.x,
  // which gives 9. Outcode bits 1/2 mean below min.x / above max.x, 4/8 the same for y and 16/32
  // for z; (-2, 4, 5) sets 1, 8 and 32, with a distance of 1 + 4 + 4 = 9.
  const Case cases[] = {
      {{0, 0, 0}, 0, 0},     {{1, 2, 3}, 0, 0},      {{-3, 0, 0}, 4, 1},  {{4, 0, 0}, 9, 2},
      {{0, -2, 0}, 1, 4},    {{0, 5, 0}, 9, 8},      {{0, 0, -2}, 1, 16}, {{0, 0, 5}, 4, 32},
      {{-2, 4, 5}, 9, 1 | 8 | 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(b.distanceSqToPoint(c.p), c.distSq);
    EXPECT_EQ(b.codePoint(c.p), c.code);
  }
  // The farthest corner from the origin is (1, 2, 3), so the radius is sqrt(14).
  EXPECT_NEAR(b.computeBoundingSphereRadiusFromOrigin(), std::sqrt(1.0f + 4 + 9), 1e-5f);
  CBoundingBox3D zero = {{0, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(zero.computeBoundingSphereRadiusFromOrigin(), 0.0f);
}

TEST(CBoundingBox3D, RayIntersectFindsTheEntryFace) {
  struct Case {
    CVector start, delta;
    float t;
    CVector normal;
  };
  const float kMiss = 1e37f;
  const CVector untouched(9, 9, 9);
  // t is the fraction of delta at which the ray enters the box; a miss returns 1e37 and leaves the
  // normal unchanged. From x = -1 with delta.x = 2, the x = 0 face is reached at t = 0.5. In the
  // 0.6 case x enters at 0.5 and y at 3/5 = 0.6, and the later entry is the hit.
  const Case cases[] = {
      {{-1, 0.5f, 0.5f}, {2, 0, 0}, 0.5f, {-1, 0, 0}},
      {{0.5f, 3, 0.5f}, {0, -4, 0}, 0.5f, {0, 1, 0}},
      {{0.5f, 0.5f, -2}, {0, 0, 2}, 1.0f, {0, 0, -1}},       // reaches the face exactly at the end
      {{-1, 0.5f, 0.5f}, {0.5f, 0, 0}, kMiss, untouched},     // stops short
      {{-1, 0.5f, 0.5f}, {-2, 0, 0}, kMiss, untouched},       // heads away
      {{-1, 3, 0.5f}, {2, 0, 0}, kMiss, untouched},           // passes above
      {{-1, -1, 0.5f}, {2, 2, 0}, 0.5f, {-1, 0, 0}},          // through the edge: x wins the tie
      {{-1, -3, 0.5f}, {2, 5, 0}, 0.6f, {0, -1, 0}},          // y's t is larger
      {{-1, 1.5f, 0.5f}, {4, -1, 0}, 0.5f, {0, 1, 0}},        // enters through the top
      {{-0.5f, 0.5f, 2}, {2, 0, -2}, 0.5f, {0, 0, 1}},        // z entry after x
  };
  for (const Case& c : cases) {
    CVector n = untouched;
    float t = kUnitBox.rayIntersect(c.start, c.delta, &n);
    EXPECT_FLOAT_EQ(t, c.t);
    EXPECT_EQ(n, c.normal);
    // A null normal pointer is allowed and gives the same t.
    EXPECT_FLOAT_EQ(kUnitBox.rayIntersect(c.start, c.delta, nullptr), c.t);
  }
  // Inside: 0 and the normal opposite to delta (or zero with no delta).
  CVector n;
  // Starting inside returns 0 with the normalised reverse of delta: (0, 3, 4) / 5 gives (0, -0.6,
  // -0.8).
  EXPECT_EQ(kUnitBox.rayIntersect(CVector(0.5f, 0.5f, 0.5f), CVector(0, 3, 4), &n), 0.0f);
  EXPECT_VEC_NEAR(n, CVector(0, -0.6f, -0.8f), 1e-6f);
  EXPECT_EQ(kUnitBox.rayIntersect(CVector(0.5f, 0.5f, 0.5f), vzero, &n), 0.0f);
  EXPECT_EQ(n, vzero);
}

TEST(CBoundingBox3D, TransformedBoxIsTheTightBoundOfTheCorners) {
  CXForm rot;
  // A quarter turn about y maps the unit box to x in 0..1 and z in -1..0.
  rot.setupRotY(0.5f * kPi);
  CBoundingBox3D b;
  b.setToTransformedBox(kUnitBox, rot);
  EXPECT_VEC_NEAR(b.min, CVector(0, 0, -1), 1e-6f);
  EXPECT_VEC_NEAR(b.max, CVector(1, 1, 0), 1e-6f);

  CXForm x;
  x.setupLocalToParent(CVector(5, -3, 2), CEulerAngles(0.4f, 1.1f, -0.3f));
  // Scaling row 0 makes the transform non-rigid. The expected box is then the bound of all eight
  // transformed corners.
  x.setRow(0, x.getRow(0) * 2.0f);
  const CBoundingBox3D src = {{-1, 0, 2}, {3, 1, 4}};
  CBoundingBox3D expected;
  expected.setEmpty();
  for (int i = 0; i < 8; ++i) expected.add(x.transform(src.corner(i)));
  b.setToTransformedBox(src, x);
  EXPECT_VEC_NEAR(b.min, expected.min, 1e-5f);
  EXPECT_VEC_NEAR(b.max, expected.max, 1e-5f);
  CBoundingBox3D self = src;
  // The source and destination may be the same box.
  self.setToTransformedBox(self, x);  // in place
  EXPECT_VEC_NEAR(self.min, expected.min, 1e-5f);
  EXPECT_VEC_NEAR(self.max, expected.max, 1e-5f);
}

TEST(CBoundingBox3D, ClassifyPlane) {
  struct Case {
    CBoundingBox3D box;
    CVector n;
    float d;
    int side;
  };
  // 1 means the whole box is on the side where n·p is at least d, -1 means it is all on the other
  // side, and 0 means the plane crosses it. A box that only touches the plane counts as the side
  // the rest of it is on, and a flat box lying on the plane gives 1.
  const Case cases[] = {
      {kUnitBox, {0, 1, 0}, -1.0f, 1},
      {kUnitBox, {0, 1, 0}, 0.0f, 1},              // touching from the positive side
      {kUnitBox, {0, 1, 0}, 1.0f, -1},             // touching from the negative side
      {kUnitBox, {0, 1, 0}, 0.5f, 0},
      {kUnitBox, {0, -1, 0}, 0.5f, -1},
      {kUnitBox, CVector(1, 1, 1).normalized(), 0.9f, 0},
      {kUnitBox, CVector(-1, 0, -1).normalized(), 0.1f, -1},
      {{{0, 2, 0}, {1, 2, 1}}, {0, 1, 0}, 2.0f, 1}, // flat box lying on the plane
  };
  for (const Case& c : cases) EXPECT_EQ(c.box.classifyPlane(c.n, c.d), c.side) << c.d;
}

TEST(BoxesIntersect, SeparatingAxisCases) {
  const CMatrix id = identityMatrix();
  struct Case {
    const char* name;
    CVector posB;
    CMatrix matB;
    bool hit;
  };
  const CMatrix turned45 = rotationColumns(CEulerAngles(0, 0.25f * kPi, 0));
  const CMatrix tilted = rotationColumns(CEulerAngles(0.25f * kPi, 0.25f * kPi, 0));
  // Touching faces count as intersecting, while a gap of 0.001 does not. Each case is also run
  // with the boxes swapped, which must give the same answer.
  const Case cases[] = {
      {"faces touching", {1, 0, 0}, id, true},
      {"just apart", {1.001f, 0, 0}, id, false},
      {"overlapping", {0.5f, 0.5f, 0.5f}, id, true},
      {"apart on z", {0, 0, -1.01f}, id, false},
      // B turned 45 degrees about y around its min corner, which is at posB;
      // all of B then lies at x >= posB.x.
      {"turned, apart", {2.0f, 0, 0}, turned45, false},
      {"turned, overlapping", {0.8f, 0, 0.3f}, turned45, true},
      // Tilted about two axes.
      {"edges apart", {1.0f, 1.05f, -0.2f}, tilted, false},
      {"edges crossing", {0.6f, 0.6f, 0.2f}, tilted, true},
      // No face axis separates these (each overlaps by more than 0.02); an
      // edge-cross axis does, by 0.36.
      {"only an edge axis separates", {0.9625f, 1.675f, 0.0f}, tilted, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(boxesIntersect(kUnitBox, vzero, id, kUnitBox, c.posB, c.matB), c.hit) << c.name;
    EXPECT_EQ(boxesIntersect(kUnitBox, c.posB, c.matB, kUnitBox, vzero, id), c.hit) << c.name << " (swapped)";
  }
}

TEST(BoxesIntersect, AgreesWithPointSamplingOnRandomPlacements) {
  // A brute-force check: if a sample point lies in both boxes they must
  // intersect; if the test says apart, no sample may lie in both.
  const CBoundingBox3D a = {{-1, -0.5f, -0.25f}, {1, 0.5f, 0.25f}};
  const CBoundingBox3D b = {{0, 0, 0}, {0.8f, 0.3f, 1.2f}};
  int hits = 0, misses = 0;
  for (int k = 0; k < 200; ++k) {
    float f = float(k);
    CEulerAngles ea(std::sin(f * 1.3f), f * 0.7f, std::cos(f * 0.9f));
    CEulerAngles eb(std::cos(f * 2.1f), f * 1.1f, std::sin(f * 0.4f));
    CMatrix ma = rotationColumns(ea), mb = rotationColumns(eb);
    CVector pa(std::sin(f) * 0.3f, 0, 0), pb(std::sin(f * 0.37f) * 2.0f, std::cos(f * 0.53f), std::sin(f * 0.71f));
    bool result = boxesIntersect(a, pa, ma, b, pb, mb);
    (result ? hits : misses)++;
    if (result) continue;
    // A 7x7x7 grid of points in B is mapped to the world with xformB2I and then into A's frame
    // with xformI2B. Only the "apart" result is checked this way: no grid point may fall inside A.
    for (int i = 0; i <= 6; ++i)
      for (int j = 0; j <= 6; ++j)
        for (int l = 0; l <= 6; ++l) {
          CVector local(b.min.x + (b.max.x - b.min.x) * i / 6.0f, b.min.y + (b.max.y - b.min.y) * j / 6.0f,
                        b.min.z + (b.max.z - b.min.z) * l / 6.0f);
          CVector world = pb + mb.xformB2I(local);
          CVector inA = ma.xformI2B(world - pa);
          bool insideA = inA.x >= a.min.x && inA.x <= a.max.x && inA.y >= a.min.y && inA.y <= a.max.y &&
                         inA.z >= a.min.z && inA.z <= a.max.z;
          ASSERT_FALSE(insideA) << "case " << k << " reported apart but a point of B is inside A";
        }
  }
  // These counts make sure the placements exercise both results.
  EXPECT_GT(hits, 20);
  EXPECT_GT(misses, 20);
}

TEST(FindBestOrientedBoundingBox, FitsAnAxisBoxWithTheIdentity) {
  const CBoundingBox3D src = {{-1, 2, 3}, {4, 3, 5}};
  CVector corners[8];
  for (int i = 0; i < 8; ++i) corners[i] = src.corner(i);
  CBoundingBox3D box;
  CMatrix m;
  // The stride is the byte distance between points; for a plain array it is sizeof(CVector).
  findBestOrientedBoundingBox(8, corners, sizeof(CVector), &box, &m);
  EXPECT_EQ(box.min, src.min);
  EXPECT_EQ(box.max, src.max);
  // The eight corners of an axis box give back the same box with an identity orientation.
  EXPECT_TRUE(m == identityMatrix());
}

TEST(FindBestOrientedBoundingBox, FindsATurnedBoxAndHonoursTheStride) {
  // A long thin box turned by heading 3*pi/12, given in records of 20 bytes.
  const CBoundingBox3D local = {{0, 0, 0}, {0.5f, 1, 6}};
  const CEulerAngles turn(0, 3 * kPi / 12, 0);
  CXForm l2p;
  l2p.setupLocalToParent(CVector(2, 0, 1), turn);
  struct Record {
    char pad[4];
    CVector p;
    char tail[4];
  };
  // Each point sits 4 bytes into a 20-byte record, so reading the points correctly depends on
  // stepping by the stride.
  static_assert(sizeof(Record) == 20);
  Record records[8];
  for (int i = 0; i < 8; ++i) records[i].p = l2p.transform(local.corner(i));
  CBoundingBox3D box;
  CMatrix m;
  findBestOrientedBoundingBox(8, &records[0].p, sizeof(Record), &box, &m);
  CVector e = box.max - box.min;
  EXPECT_NEAR(e.x, 0.5f, 1e-4f);
  EXPECT_NEAR(e.y, 1.0f, 1e-4f);
  EXPECT_NEAR(e.z, 6.0f, 1e-4f);
  // The extents 0.5, 1 and 6 are recovered, and the orientation matches the turn used to place the
  // corners.
  EXPECT_TRUE(m.isEqualToWithinTolerance(rotationColumns(turn), 1e-5f));
  // Every point lies in the box, in the frame of the matrix.
  CBoundingBox3D grown = box;
  grown.expand(1e-4f);
  // Taken into the matrix's frame, every input point must give outcode 0 against the box grown by
  // 1e-4.
  for (const Record& r : records) EXPECT_EQ(grown.codePoint(m.xformI2B(r.p)), 0);
}

TEST(FindBestOrientedBoundingBox, EmptyAndSinglePointSets) {
  CBoundingBox3D box;
  CMatrix m;
  // Setting an entry to 5 shows that the routine resets the matrix to identity.
  m.m[0][1] = 5;
  // No points give the empty box and the identity matrix. One point gives a box with no size at
  // that point.
  findBestOrientedBoundingBox(0, nullptr, sizeof(CVector), &box, &m);
  EXPECT_EQ(box.min, CVector(1e37f, 1e37f, 1e37f));
  EXPECT_EQ(box.max, CVector(-1e37f, -1e37f, -1e37f));
  EXPECT_TRUE(m == identityMatrix());
  CVector p(3, 4, 5);
  findBestOrientedBoundingBox(1, &p, sizeof(CVector), &box, &m);
  EXPECT_EQ(box.min, p);
  EXPECT_EQ(box.max, p);
  EXPECT_TRUE(m == identityMatrix());
}
