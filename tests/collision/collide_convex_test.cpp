// Convex hull tests against ray, plane, sphere, capsule, box, hull and triangle.

#include <gtest/gtest.h>

#include <cmath>

#include "collide_test_util.h"

namespace {

// A hull query over a cube's arrays with a list of 12 contacts.
struct HullQuery {
  // Declared before q, so it is constructed before the constructor sets the hull up from its
  // arrays, and destroyed after q.
  CubeHull cube;
  SCollisionResult slots[12];
  CCollisionInfo q;
  explicit HullQuery(const CVector& centre, float half = 0.5f) : cube(centre, half) {
    q.setPrimitiveType(kCollisionConvexHull);
    cube.setup(&q.hull);
    // Runs after the hull is set up, because the bounding box is computed from the hull's
    // vertices.
    q.hull.calcBoundingBox(&q.box);
    // Each query gets a fresh list of twelve slots starting at zero, which count() reads back
    // through resultCount.
    q.setResultList(slots, 0, 12);
  }
  int count() const { return q.resultCount; }
};

const CVector kUp(0, 1, 0);

}  // namespace

TEST(CollisionConvex, RayEntersFromOutsideOnly) {
  HullQuery h(CVector(0, 0, 0));
  CCollisionInfo q;
  q.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
  ASSERT_TRUE(q.rayIntersectConvexHull(q.ray, h.q.hull));
  // The second point of setupRay is the ray's end: the top face at y = 0.5 is met after (5 - 0.5)
  // / (5 - (-5)) = 0.45 of the ray.
  EXPECT_FLOAT_EQ(q.t, 0.45f);
  expectNear(q.getResult()->normal, kUp, 1e-6f);
  q.setupRay(CVector(0, 0.1f, 0), CVector(0, 5, 0));   // from inside
  EXPECT_FALSE(q.rayIntersectConvexHull(q.ray, h.q.hull));
  q.setupRay(CVector(0.1f, 0.5f, 0.1f), CVector(0.1f, -5, 0.1f));   // starts on the top face
  ASSERT_TRUE(q.rayIntersectConvexHull(q.ray, h.q.hull));
  // A start lying on the face counts as an entry at t = 0, not as a start inside.
  EXPECT_EQ(q.t, 0.0f);
  q.setupRay(CVector(3, 5, 0), CVector(3, -5, 0));
  EXPECT_FALSE(q.rayIntersectConvexHull(q.ray, h.q.hull));
}

TEST(CollisionConvex, PlaneContacts) {
  HullQuery resting(CVector(0, 0.45f, 0));
  ASSERT_TRUE(resting.q.penetratePlane(0, 1, 0, 0));
  ASSERT_EQ(resting.count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(resting.slots[i].depth, 0.05f, 1e-5f);
    EXPECT_NEAR(resting.slots[i].position.y, -0.05f, 1e-5f);
  }
  // Sunk more than 10.05 (a tilted cube of half 12, plane y = -1): one contact at the lowest vertex.
  HullQuery deep(CVector(0, 0, 0), 12.0f);
  // Tilts the vertices by y += 0.01x + 0.02z, so the single lowest corner is (-12, -12, -12) at y
  // = -12 - 0.12 - 0.24 = -12.36.
  for (CVector& v : deep.cube.verts) v = CVector(v.x, v.y + 0.01f * v.x + 0.02f * v.z, v.z);
  // planesBuilt is cleared because the vertices changed after setup, so planes built for the
  // untilted cube are not used.
  deep.q.hull.planesBuilt = false;
  ASSERT_TRUE(deep.q.penetratePlane(0, 1, 0, 1.0f));
  ASSERT_EQ(deep.count(), 1);
  expectNear(deep.slots[0].position, CVector(-12, -12.36f, -12), 1e-4f);
  // The plane is y = -1, so the depth is -1 - (-12.36) = 11.36, past the 10.05 limit that gives a
  // single contact.
  EXPECT_NEAR(deep.slots[0].depth, 11.36f, 1e-4f);
  HullQuery above(CVector(0, 2, 0));
  EXPECT_FALSE(above.q.penetratePlane(0, 1, 0, 0));
}

TEST(CollisionConvex, SphereContacts) {
  HullQuery h(CVector(0, 0, 0));
  SCollisionSphere s;
  s.setup(CVector(0.1f, 0.35f, 0.05f), 0.3f);   // centre inside, nearest the top face
  ASSERT_TRUE(h.q.penetrateSphere(s));
  ASSERT_EQ(h.count(), 1);
  expectNear(h.slots[0].normal, CVector(0, -1, 0), 1e-6f);
  EXPECT_NEAR(h.slots[0].position.y, 0.5f, 1e-5f);
  // The centre is 0.15 below the top face, so the depth is 0.15 + 0.3 = 0.45, with the contact on
  // that face at y = 0.5.
  EXPECT_NEAR(h.slots[0].depth, 0.45f, 1e-5f);

  // Centred exactly on the hull's centre: the centre axis has no direction and a face still wins.
  HullQuery centred(CVector(0, 0, 0));
  s.setup(CVector(0, 0, 0), 0.2f);
  ASSERT_TRUE(centred.q.penetrateSphere(s));
  // The centre is 0.5 from every face, so the depth is 0.5 + 0.2 = 0.7.
  EXPECT_NEAR(centred.slots[0].depth, 0.7f, 1e-5f);

  HullQuery e(CVector(0, 0, 0));
  s.setup(CVector(0.7f, 0.7f, 0), 0.3f);   // beyond the edge x = y = 0.5
  ASSERT_TRUE(e.q.penetrateSphere(s));
  expectNear(e.slots[0].normal, CVector(-1, -1, 0).normalized(), 1e-5f);
  // The nearest edge point is (0.5, 0.5, 0), at sqrt(0.08) ≈ 0.283 from the centre, leaving 0.3 -
  // 0.283 ≈ 0.017 of overlap.
  EXPECT_NEAR(e.slots[0].depth, 0.3f - std::sqrt(0.08f), 1e-5f);
  HullQuery miss(CVector(0, 0, 0));
  s.setup(CVector(0.8f, 0.8f, 0), 0.3f);
  // Here the centre is sqrt(0.18) ≈ 0.424 from the edge, more than the radius 0.3.
  EXPECT_FALSE(miss.q.penetrateSphere(s));
}

TEST(CollisionConvex, CapsuleFlatOnAFace) {
  HullQuery h(CVector(0, 0, 0));
  SCollisionCapsule cap;
  cap.setup(CVector(-2, 0.7f, 0.1f), CVector(2, 0.7f, 0.1f), 0.25f);
  // The capsule's underside is at 0.7 - 0.25 = 0.45, 0.05 below the top face at 0.5.
  ASSERT_TRUE(h.q.penetrateCapsule(cap));
  ASSERT_EQ(h.count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(std::fabs(h.slots[i].position.x), 0.51f, 1e-4f);   // side planes widened by 0.01
    EXPECT_NEAR(h.slots[i].position.y, 0.45f, 1e-4f);
    expectNear(h.slots[i].normal, CVector(0, -1, 0), 1e-5f);
    EXPECT_NEAR(h.slots[i].depth, 0.05f, 1e-4f);
  }
}

TEST(CollisionConvex, BoxesAndHullsFaceToFace) {
  HullQuery h(CVector(0, 0.95f, 0));
  SCollisionBox box;
  // A 3x4 row layout holding the identity rotation.
  const float R[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const float sides[3] = {1, 1, 1};
  box.setupODE(CVector(0.2f, 0, 0.1f), R, sides);
  ASSERT_TRUE(h.q.penetrateBox(box));
  ASSERT_EQ(h.count(), 4);
  for (int i = 0; i < 4; ++i) {
    expectNear(h.slots[i].normal, kUp, 1e-5f);
    EXPECT_NEAR(h.slots[i].depth, 0.05f, 1e-4f);
    EXPECT_GE(h.slots[i].position.x, -0.3f - 1e-4f);
    // The hull spans x in [-0.5, 0.5] and the box x in [-0.3, 0.7], so the contacts lie in their
    // overlap [-0.3, 0.5].
    EXPECT_LE(h.slots[i].position.x, 0.5f + 1e-4f);
  }
  HullQuery a(CVector(0, 0.95f, 0));
  CubeHull other(CVector(0.2f, 0, 0.1f));
  SCollisionConvexHull b;
  other.setup(&b);
  ASSERT_TRUE(a.q.penetrateConvexHull(b));
  EXPECT_EQ(a.count(), 4);
  expectNear(a.slots[0].normal, kUp, 1e-5f);
  b.destructorConvexHull();
}

TEST(CollisionConvex, HullWithTooManyEdgeDirectionsIsRefused) {
  HullQuery a(CVector(0, 0.95f, 0));
  CubeHull other(CVector(0, 0, 0));
  // Repeats the cube's three edges, so the count of 49 is the only thing unlike a valid cube.
  SCollisionConvexHull::SEdge many[49];
  for (int i = 0; i < 49; ++i) many[i] = other.edges[i % 3];
  SCollisionConvexHull b;
  b.constructorConvexHull();
  b.setupConvexHull(CVector(0, 0, 0), other.verts, 8, other.faces, 6, many, 49);
  EXPECT_FALSE(a.q.penetrateConvexHull(b));
  EXPECT_EQ(a.count(), 0);
  b.destructorConvexHull();
}

TEST(CollisionConvex, TriangleContacts) {
  // Behind the plane: nothing, however deep.
  SCollisionTri floor = floorTri();
  HullQuery below(CVector(0, -0.1f, 0));
  // The hull's centre lies below the floor's plane, so no contact is made although its top is
  // above it.
  EXPECT_FALSE(below.q.intersectTriListODE(&floor, 1));
  HullQuery resting(CVector(0, 0.45f, 0));
  ASSERT_TRUE(resting.q.intersectTriListODE(&floor, 1));
  EXPECT_EQ(resting.count(), 4);
  EXPECT_EQ(resting.slots[0].triangle, &floor);

  // A standing triangle whose top vertex pokes into the hull's bottom face.
  for (uint32_t flags : {63u, 63u & ~32u}) {
    SCollisionTri spike = makeTri(CVector(-1, -2, 0), CVector(1, -2, 0), CVector(0, 0.1f, 0), flags);
    HullQuery h(CVector(0, 0.4f, 0.1f));
    // Returns true in both cases; with flag 32 cleared no contact is recorded for the top vertex.
    EXPECT_TRUE(h.q.convexHullPenetrateTriangle(h.q.hull, &spike));
    if (flags & 32) {
      ASSERT_EQ(h.count(), 1);
      expectNear(h.slots[0].position, CVector(0, -0.1f, 0), 1e-4f);
      expectNear(h.slots[0].normal, kUp, 1e-5f);
    } else {
      EXPECT_EQ(h.count(), 0);
    }
  }
}

TEST(CollisionConvex, DeepEdgeToEdgeGivesOneMidpointContact) {
  // Two cubes of half 12, one turned 45 degrees about z (lowest feature: an
  // edge along z), the other about x (highest feature: an edge along x),
  // crossing 10.5 deep.
  const float s = 0.70710677f, half = 12.0f, diag = 12.0f * 1.4142135f;
  // The lowest edge of A is at yA - diag ≈ 6.47 and the highest edge of B at diag ≈ 16.97, so the
  // depth is 2 * diag - yA ≈ 10.50.
  const float yA = 23.44f, depth = 2.0f * diag - yA;
  CubeHull a(CVector(0, 0, 0), half), b(CVector(0, 0, 0), half);
  for (CVector& v : a.verts) v = CVector(s * v.x - s * v.y, s * v.x + s * v.y + yA, v.z);
  for (CVector& v : b.verts) v = CVector(v.x, s * v.y - s * v.z, s * v.y + s * v.z);
  CCollisionInfo q;
  SCollisionResult slots[12];
  q.setPrimitiveType(kCollisionConvexHull);
  q.hull.setupConvexHull(CVector(0, yA, 0), a.verts, 8, a.faces, 6, a.edges, 3);
  q.setResultList(slots, 0, 12);
  SCollisionConvexHull other;
  other.constructorConvexHull();
  other.setupConvexHull(CVector(0, 0, 0), b.verts, 8, b.faces, 6, b.edges, 3);
  // Keeps the case past the 10.05 depth at which deep contacts collapse to a single one.
  ASSERT_GT(depth, 10.05f);
  ASSERT_TRUE(q.penetrateConvexHull(other));
  ASSERT_EQ(q.resultCount, 1);
  // The midpoint of the two edges' heights, (yA - diag + diag) / 2 = yA / 2 ≈ 11.72.
  expectNear(slots[0].position, CVector(0, (yA - diag + diag) * 0.5f, 0), 1e-3f);
  EXPECT_NEAR(slots[0].depth, depth, 1e-3f);
  expectNear(slots[0].normal, kUp, 1e-5f);
  other.destructorConvexHull();
}
