// Dispatch over triangles and shapes; ray, particle and ray-cylinder tests.

#include <gtest/gtest.h>

#include <cfloat>

#include "collide_test_util.h"

// floorTri(0, 10) spans x and z from −10 to 30, with its hypotenuse on x + z = 20, and faces +y.
// In these rows a hit needs the start on or above the plane, the end below it, and the crossing
// inside the triangle.
TEST(CollisionDispatch, OneSidedRayAgainstATriangle) {
  SCollisionTri floor = floorTri(0.0f, 10.0f);
  // Each row gives a ray, whether it should hit, and on a hit the expected fraction along the ray.
  struct Row {
    const char* what;
    CVector start, end;
    bool hit;
    float s;
  } rows[] = {
      {"down onto the front face", CVector(1, 2, 1), CVector(1, -2, 1), true, 0.5f},
      {"start on the plane, into the front face", CVector(1, 0, 1), CVector(1, -2, 1), true, 0.0f},
      {"parallel to the plane", CVector(1, 0.5f, 1), CVector(3, 0.5f, 1), false, 0},
      {"in the plane", CVector(1, 0, 1), CVector(3, 0, 1), false, 0},
      {"up into the back face", CVector(1, -2, 1), CVector(1, 2, 1), false, 0},
      {"starting behind the plane", CVector(1, -1, 1), CVector(1, -3, 1), false, 0},
      {"ending above the plane", CVector(1, 3, 1), CVector(1, 1, 1), false, 0},
      {"outside the triangle", CVector(21, 2, 21), CVector(21, -2, 21), false, 0},
  };
  // (21, 21) in the last row has x + z = 42, past the hypotenuse at 20.
  for (const Row& r : rows) {
    CCollisionInfo q;
    q.setupRay(r.start, r.end);
    EXPECT_EQ(q.intersectTriangle(&floor), r.hit) << r.what;
    if (r.hit) {
      // The fraction appears both in the result's keyT and in the query's t: (1,2,1)→(1,−2,1)
      // crosses y = 0 at 0.5.
      EXPECT_FLOAT_EQ(q.getResult()->keyT, r.s) << r.what;
      EXPECT_FLOAT_EQ(q.t, r.s) << r.what;
      expectNear(q.getResult()->normal, CVector(0, 1, 0), 1e-6f);
      // The result carries a copy of the triangle with its spare field zeroed.
      EXPECT_EQ(q.getResult()->triCopy.tri.v2, floor.v2);
      EXPECT_EQ(q.getResult()->triCopy.spare, 0u);
    }
  }
}

TEST(CollisionDispatch, StopAtFirstKeepsTheFirstHitInArrayOrder) {
  // The ray from y = 10 to −10 reaches y = −5 at t = 0.75 and y = −1 at t = 0.55. y = 20 lies
  // above the start.
  SCollisionTri tris[3] = {floorTri(-5.0f), floorTri(20.0f), floorTri(-1.0f)};   // far, missed (above), near
  CCollisionInfo q;
  q.setupRay(CVector(0, 10, 0), CVector(0, -10, 0));
  q.stopAtFirst = true;
  // With stopAtFirst set, the scan keeps the first hit in array order, which is the farther floor
  // at index 0.
  EXPECT_TRUE(q.intersectTriList(tris, 3));
  EXPECT_FLOAT_EQ(q.getResult()->position.y, -5.0f);
  EXPECT_EQ(q.getResult()->context.triangle, 0);
  // The triangle index is saved in the result's context, while the query's own context ends at −1.
  EXPECT_EQ(q.context.triangle, -1);

  q.setupRay(CVector(0, 10, 0), CVector(0, -10, 0));
  q.stopAtFirst = false;
  // Without stopAtFirst, the nearest hit (t = 0.55 from index 2) replaces the earlier one.
  EXPECT_TRUE(q.intersectTriList(tris, 3));
  EXPECT_FLOAT_EQ(q.getResult()->position.y, -1.0f);   // the nearest, from the last triangle
  EXPECT_EQ(q.getResult()->context.triangle, 2);
  EXPECT_EQ(q.context.triangle, -1);
}

TEST(CollisionDispatch, ContactListWithNoTrianglesLeavesTheContextAlone) {
  CCollisionInfo q;
  q.setupSphereODE(CVector(0, 0, 0), 1.0f);
  // A marker value shows whether the list call touches the context; neither an empty list nor a
  // ray query does.
  q.context.triangle = 5;
  SCollisionTri tri = floorTri();
  EXPECT_FALSE(q.intersectTriListODE(&tri, 0));
  EXPECT_EQ(q.context.triangle, 5);
  q.setupRay(CVector(0, 1, 0), CVector(0, -1, 0));   // not a contact type
  EXPECT_FALSE(q.intersectTriListODE(&tri, 1));
  EXPECT_EQ(q.context.triangle, 5);
}

// The height y(τ) = p + vτ + aτ²/2 is solved for y = 0, and the root where the particle comes down
// onto the front face is kept.
TEST(CollisionDispatch, ParticleTakesTheRootThatEntersTheFrontFace) {
  SCollisionTri floor = floorTri(0.0f, 50.0f);
  struct Row {
    const char* what;
    CVector p, v, a;
    float duration;
    bool hit;
    float tau;
  } rows[] = {
      {"thrown up, falls onto the floor", CVector(0, 1, 0), CVector(0, 10, 0), CVector(0, -32, 0), 2, true,
       (10.0f + std::sqrt(164.0f)) / 32.0f},
      {"from below: rises through, lands from above", CVector(0, -1, 0), CVector(0, 10, 0), CVector(0, -32, 0), 2, true,
       0.5f},
      {"lands after the duration", CVector(0, 1, 0), CVector(0, 10, 0), CVector(0, -32, 0), 0.5f, false, 0},
      {"no acceleration, moving down", CVector(0, 2, 0), CVector(0, -4, 0), CVector(0, 0, 0), 1, true, 0.5f},
      {"no acceleration, moving up", CVector(0, 2, 0), CVector(0, 4, 0), CVector(0, 0, 0), 1, false, 0},
      {"never reaches the floor", CVector(0, 1, 0), CVector(0, 0, 0), CVector(0, 32, 0), 1, false, 0},
  };
  // First row: 1 + 10τ − 16τ² = 0 gives τ = (10 + √164)/32 ≈ 0.713, which is after 0.5, so the
  // third row misses. Second row: −1 + 10τ − 16τ² = 0 has roots 0.125 (rising through the back)
  // and 0.5 (falling onto the front), and the later root wins. Without acceleration, 2 − 4τ = 0 at
  // τ = 0.5.
  for (const Row& r : rows) {
    CCollisionInfo q;
    q.setupParticle(r.p, r.v, r.a, r.duration);
    EXPECT_EQ(q.intersectTriList(&floor, 1), r.hit) << r.what;
    if (r.hit) {
      // The position at τ lies on the floor, y = 0.
      EXPECT_NEAR(q.t, r.tau, 1e-5f) << r.what;
      EXPECT_NEAR(q.getResult()->position.y, 0.0f, 1e-4f) << r.what;
    }
  }
}

TEST(CollisionDispatch, RayAgainstBoxSphereCylinderAndCapsule) {
  // The ray from x = −5 to 5 meets the box's x = −1 face after 4 of its 10 units, so t = 0.4, and
  // the face's outward normal is reported.
  CBoundingBox3D b{CVector(-1, -1, -1), CVector(1, 1, 1)};
  CCollisionInfo q;
  q.setupRay(CVector(-5, 0, 0), CVector(5, 0, 0));
  ASSERT_TRUE(q.intersectBox(b));
  EXPECT_FLOAT_EQ(q.t, 0.4f);
  expectNear(q.getResult()->normal, CVector(-1, 0, 0), 1e-6f);
  // This ray stays outside the box, at y = z = 5.
  q.setupRay(CVector(5, 5, 5), CVector(6, 5, 5));
  EXPECT_FALSE(q.intersectBox(b));

  // Sphere: entry point and outward normal; a start inside reports the start.
  q.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
  // From y = 5 to −5, the unit sphere is entered at y = 1, again after 4 of 10 units.
  ASSERT_TRUE(q.intersectSphere(CVector(0, 0, 0), 1.0f));
  EXPECT_FLOAT_EQ(q.t, 0.4f);
  expectNear(q.getResult()->normal, CVector(0, 1, 0), 1e-6f);
  // A start inside gives t = 0 at the start point. The normal (0,0,−1) opposes the ray's +z
  // direction rather than pointing from the centre towards the start (+x).
  q.setupRay(CVector(0.2f, 0, 0), CVector(0.2f, 0, 4));
  ASSERT_TRUE(q.intersectSphere(CVector(0, 0, 0), 1.0f));
  EXPECT_EQ(q.getResult()->position, CVector(0.2f, 0, 0));
  expectNear(q.getResult()->normal, CVector(0, 0, -1), 1e-6f);
  EXPECT_EQ(q.getResult()->keyT, 0.0f);

  // Finite cylinder along y from 0 to 2, radius 1: cap from above, side from x.
  q.setupRay(CVector(0.5f, 6, 0), CVector(0.5f, -2, 0));
  // The ray is 8 long and meets the top cap y = 2 after 4, so t = 0.5.
  ASSERT_TRUE(q.intersectCylinder(CVector(0, 0, 0), CVector(0, 2, 0), 1.0f));
  EXPECT_FLOAT_EQ(q.t, 0.5f);
  expectNear(q.getResult()->normal, CVector(0, 1, 0), 1e-6f);
  q.setupRay(CVector(-5, 1, 0), CVector(5, 1, 0));
  // Along x at y = 1, the side at x = −1 is reached at t = 0.4.
  ASSERT_TRUE(q.intersectCylinder(CVector(0, 0, 0), CVector(0, 2, 0), 1.0f));
  EXPECT_NEAR(q.t, 0.4f, 1e-5f);
  expectNear(q.getResult()->normal, CVector(-1, 0, 0), 1e-5f);
  q.setupRay(CVector(-5, 3, 0), CVector(5, 3, 0));   // passes above the top cap
  EXPECT_FALSE(q.intersectCylinder(CVector(0, 0, 0), CVector(0, 2, 0), 1.0f));
  q.setupRay(CVector(2, 6, 0), CVector(2, -6, 0));   // parallel to the axis, outside
  EXPECT_FALSE(q.intersectCylinder(CVector(0, 0, 0), CVector(0, 2, 0), 1.0f));

  // Capsule: along the axis the end sphere is met first; from the side the body.
  q.setupRay(CVector(0, 6, 0), CVector(0, -2, 0));
  // The top end sphere around (0,2,0) reaches y = 3, which the ray meets before the body.
  ASSERT_TRUE(q.intersectCapsule(CVector(0, 0, 0), CVector(0, 2, 0), 1.0f));
  EXPECT_FLOAT_EQ(q.getResult()->position.y, 3.0f);
  q.setupRay(CVector(-5, 1, 0), CVector(5, 1, 0));
  ASSERT_TRUE(q.intersectCapsule(CVector(0, 0, 0), CVector(0, 2, 0), 1.0f));
  // From the side, the body surface at x = −1 is met.
  EXPECT_NEAR(q.getResult()->position.x, -1.0f, 1e-5f);
  q.setupRay(CVector(-5, 8, 0), CVector(5, 8, 0));
  // y = 8 passes above the end sphere's top at 3.
  EXPECT_FALSE(q.intersectCapsule(CVector(0, 0, 0), CVector(0, 2, 0), 1.0f));
}

TEST(CollisionDispatch, BoxShapeQueriesFeedTheTriangleTests) {
  // A ray query never reaches the box's triangles (it has its own test), but
  // a contact sphere answers touch or not without a result.
  CBoundingBox3D b{CVector(-1, -1, -1), CVector(1, 1, 1)};
  CCollisionInfo q;
  // A sphere of radius 0.6 at y = 1.5 reaches down to 0.9, below the box top at y = 1, so it
  // touches yet records no result.
  q.setupSphereODE(CVector(0, 1.5f, 0), 0.6f);
  EXPECT_TRUE(q.intersectBox(b));
  EXPECT_EQ(q.getResultCount(), 0);
  // At y = 1.7, the sphere's lowest point of 1.1 stays clear of the box.
  q.setupSphereODE(CVector(0, 1.7f, 0), 0.6f);
  EXPECT_FALSE(q.intersectBox(b));
}
