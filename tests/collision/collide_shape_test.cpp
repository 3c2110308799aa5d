// Sphere, box and capsule tests against triangles.

#include <gtest/gtest.h>

#include <cmath>

#include "collide_test_util.h"

namespace {

const CVector kUp(0, 1, 0);

// Two coplanar floor triangles sharing the edge x = 0 (edge 0 of each, hidden).
SCollisionTri sharedRight() { return makeTri(CVector(0, 0, -4), CVector(0, 0, 4), CVector(4, 0, 0), 62); }
SCollisionTri sharedLeft() { return makeTri(CVector(0, 0, 4), CVector(0, 0, -4), CVector(-4, 0, 0), 62); }

void poseFromAxes(float R[12], const CVector& x, const CVector& y, const CVector& z) {
  const CVector cols[3] = {x, y, z};
  for (int k = 0; k < 3; ++k) {
    R[k] = cols[k].x;
    R[4 + k] = cols[k].y;
    R[8 + k] = cols[k].z;
  }
  R[3] = R[7] = R[11] = 0;
}

}  // namespace

TEST(CollisionSphere, SweepHitsTheFaceOnItsPlane) {
  SCollisionTri floor = floorTri();
  CCollisionInfo q;
  q.setupMovingSphere(CVector(1, 5, 2), 1.0f, CVector(0, -8, 0));
  ASSERT_TRUE(q.intersectTriList(&floor, 1));
  EXPECT_FLOAT_EQ(q.t, 0.5f);
  expectNear(q.getResult()->position, CVector(1, 0, 2), 1e-5f);
  expectNear(q.getResult()->normal, kUp, 1e-6f);

  // Overlapping the plane by less than an inch along the motion: the negative fraction.
  q.setupMovingSphere(CVector(1, 0.98f, 2), 1.0f, CVector(0, -1, 0));
  ASSERT_TRUE(q.intersectTriList(&floor, 1));
  EXPECT_NEAR(q.t, -0.02f, 1e-5f);

  // A centre behind the plane never hits.
  q.setupMovingSphere(CVector(1, -0.5f, 2), 1.0f, CVector(0, -1, 0));
  EXPECT_FALSE(q.intersectTriList(&floor, 1));
}

TEST(CollisionSphere, SharedEdgeIsHitByTheTriangleThatOwnsIt) {
  SCollisionTri right = sharedRight(), left = sharedLeft();
  CCollisionInfo q;
  q.setupMovingSphere(CVector(0, 5, 0), 1.0f, CVector(0, -8, 0));   // touches exactly on the shared edge
  EXPECT_TRUE(q.intersectTriangle(&right));   // v1 (0,0,4) does not precede v0 (0,0,-4): owned
  EXPECT_FLOAT_EQ(q.t, 0.5f);
  q.setupMovingSphere(CVector(0, 5, 0), 1.0f, CVector(0, -8, 0));
  EXPECT_FALSE(q.intersectTriangle(&left));
  // Both in one list: one hit.
  SCollisionTri both[2] = {left, right};
  SCollisionResult slots[12];
  q.setupMovingSphere(CVector(0, 5, 0), 1.0f, CVector(0, -8, 0));
  q.setResultList(slots, 0, 12);
  EXPECT_TRUE(q.intersectTriList(both, 2));
  EXPECT_EQ(q.resultCount, 1);
  EXPECT_EQ(slots[0].context.triangle, 1);
}

TEST(CollisionSphere, SweepsAgainstSpheresAndEdges) {
  CCollisionInfo q;
  q.setupMovingSphere(CVector(3, 3, 3), 1.0f, CVector(0, 0, 0));
  ASSERT_TRUE(q.sphereSweepSphere(q.sphere, CVector(3, 3, 3), 2.0f));
  expectNear(q.getResult()->normal, CVector(0, 0, 1), 0.0f);
  EXPECT_EQ(q.getResult()->depth, 2.0f);

  q.setupMovingSphere(CVector(0, 0, 0), 1.0f, CVector(10, 0, 0));
  ASSERT_TRUE(q.sphereSweepSphere(q.sphere, CVector(5, 0, 0), 1.0f));
  EXPECT_FLOAT_EQ(q.t, 0.3f);
  expectNear(q.getResult()->position, CVector(4, 0, 0), 1e-5f);

  // Off the triangle's edge: the exposed edge is hit as a zero-radius tube.
  SCollisionTri floor = makeTri(CVector(0, 0, -4), CVector(0, 0, 4), CVector(4, 0, 0));
  q.setupMovingSphere(CVector(-0.6f, 3, 0), 1.0f, CVector(0, -4, 0));
  ASSERT_TRUE(q.intersectTriangle(&floor));
  expectNear(q.getResult()->position, CVector(0, 0, 0), 1e-4f);
  EXPECT_EQ(q.getResult()->triangle, &floor);
  floor.flags = 0;   // hidden but owned (v1 does not precede v0): still swept
  q.setupMovingSphere(CVector(-0.6f, 3, 0), 1.0f, CVector(0, -4, 0));
  EXPECT_TRUE(q.intersectTriangle(&floor));
  SCollisionTri neighbour = sharedLeft();   // the same edge from the other side: not this triangle's
  neighbour.flags = 0;
  q.setupMovingSphere(CVector(0.6f, 3, 0), 1.0f, CVector(0, -4, 0));
  EXPECT_FALSE(q.intersectTriangle(&neighbour));
}

TEST(CollisionSphere, ContactSphereUsesTheFaceNormalAtHiddenFeatures) {
  SCollisionTri tri = makeTri(CVector(0, 0, -4), CVector(0, 0, 4), CVector(4, 0, 0), 63 & ~8u);
  CCollisionInfo q;
  q.setupSphereODE(CVector(-0.3f, 0.3f, -4.3f), 0.6f);
  ASSERT_TRUE(q.intersectTriList(&tri, 1));
  ASSERT_EQ(q.resultCount, 1);
  expectNear(q.getResult()->normal, kUp, 1e-6f);
  tri.flags = 63;
  q.setupSphereODE(CVector(-0.3f, 0.3f, -4.3f), 0.6f);
  ASSERT_TRUE(q.intersectTriList(&tri, 1));
  expectNear(q.getResult()->normal, CVector(-0.3f, 0.3f, -0.3f).normalized(), 1e-5f);
  expectNear(q.getResult()->position, tri.v0, 1e-5f);
  EXPECT_NEAR(q.getResult()->depth, 0.6f - std::sqrt(0.27f), 1e-5f);
}

TEST(CollisionBox, RestingFlatGivesTheFourCorners) {
  SCollisionTri floor = floorTri();
  const float R[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const float sides[3] = {1, 1, 1};
  SCollisionResult slots[12];
  CCollisionInfo q;
  q.setupBoxODE(CVector(0, 0.45f, 0), R, sides);
  q.setResultList(slots, 0, 12);
  ASSERT_TRUE(q.intersectTriListODE(&floor, 1));
  ASSERT_EQ(q.resultCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(std::fabs(slots[i].position.x), 0.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(slots[i].position.z), 0.5f, 1e-5f);
    EXPECT_NEAR(slots[i].position.y, -0.05f, 1e-5f);
    expectNear(slots[i].normal, kUp, 1e-6f);
    EXPECT_NEAR(slots[i].depth, 0.05f, 1e-5f);
    EXPECT_EQ(slots[i].triangle, &floor);
  }
  q.setupBoxODE(CVector(0, -0.1f, 0), R, sides);
  q.setResultList(slots, 0, 12);
  EXPECT_FALSE(q.intersectTriListODE(&floor, 1));
  EXPECT_EQ(q.resultCount, 0);
}

TEST(CollisionBox, CornerPokingInGivesOneContact) {
  // Axes turned so that the diagonal (1, 1, 1) points straight up.
  CVector up = CVector(1, 1, 1).normalized();
  CVector x = CVector(1, -1, 0).normalized();
  CVector z = crossProduct(x, up);
  // Box axes in world: rows of the matrix whose columns map local diagonals up.
  CVector ax(x.x, up.x, z.x), ay(x.y, up.y, z.y), az(x.z, up.z, z.z);
  float R[12];
  poseFromAxes(R, ax, ay, az);
  const float sides[3] = {1, 1, 1};
  float halfDiag = std::sqrt(3.0f) * 0.5f;
  SCollisionTri floor = floorTri();
  SCollisionResult slots[12];
  CCollisionInfo q;
  q.setupBoxODE(CVector(0.3f, halfDiag - 0.05f, 0.2f), R, sides);
  q.setResultList(slots, 0, 12);
  ASSERT_TRUE(q.intersectTriListODE(&floor, 1));
  ASSERT_EQ(q.resultCount, 1);
  expectNear(slots[0].position, CVector(0.3f, -0.05f, 0.2f), 1e-4f);
  expectNear(slots[0].normal, kUp, 1e-4f);
  EXPECT_NEAR(slots[0].depth, 0.05f, 1e-4f);
}

TEST(CollisionCapsule, ContactsAgainstATriangle) {
  SCollisionTri floor = floorTri();
  SCollisionResult slots[12];
  CCollisionInfo q;
  q.setupCapsule(CVector(-1, 0.4f, 0), CVector(1, 0.4f, 0), 0.5f);
  q.setResultList(slots, 0, 12);
  ASSERT_TRUE(q.intersectTriListODE(&floor, 1));
  ASSERT_EQ(q.resultCount, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(std::fabs(slots[i].position.x), 1.0f, 1e-5f);
    EXPECT_NEAR(slots[i].position.y, 0.0f, 1e-5f);
    expectNear(slots[i].normal, kUp, 1e-6f);
    EXPECT_NEAR(slots[i].depth, 0.1f, 1e-5f);
  }
  // Tilted: one end in contact, through the end sphere.
  q.setupCapsule(CVector(-1, 0.3f, 0), CVector(1, 1.3f, 0), 0.5f);
  q.setResultList(slots, 0, 12);
  ASSERT_TRUE(q.intersectTriListODE(&floor, 1));
  ASSERT_EQ(q.resultCount, 1);
  expectNear(slots[0].position, CVector(-1, 0, 0), 1e-5f);
  EXPECT_NEAR(slots[0].depth, 0.2f, 1e-5f);
  // The axis midpoint below the plane: nothing.
  q.setupCapsule(CVector(-1, 0.3f, 0), CVector(1, -0.4f, 0), 0.5f);
  q.setResultList(slots, 0, 12);
  EXPECT_FALSE(q.intersectTriListODE(&floor, 1));
  EXPECT_EQ(q.resultCount, 0);
}

TEST(CollisionCapsule, SweepSkipsAHiddenEdgeOwnedByTheNeighbour) {
  // A wall facing +z whose top edge (edge 0, x from 4 to 0) is ignored when hidden.
  SCollisionTri wall = makeTri(CVector(4, 0, 0), CVector(0, 0, 0), CVector(2, -4, 0), 0);
  ASSERT_GT(wall.nz, 0.99f);
  CCollisionInfo q;
  q.setupCapsule(CVector(1, 0.8f, 1.5f), CVector(3, 0.8f, 2.5f), 0.5f, CVector(0, -0.6f, -4));
  EXPECT_FALSE(q.intersectTriangle(&wall));
  wall.flags = 1;   // the same edge exposed: the body meets it half way
  q.setupCapsule(CVector(1, 0.8f, 1.5f), CVector(3, 0.8f, 2.5f), 0.5f, CVector(0, -0.6f, -4));
  ASSERT_TRUE(q.intersectTriangle(&wall));
  EXPECT_NEAR(q.t, 0.5f, 1e-5f);
  expectNear(q.getResult()->position, CVector(2, 0, 0), 1e-4f);

  // Down onto a floor: the end spheres find the face.
  SCollisionTri floor = floorTri();
  q.setupCapsule(CVector(-1, 2, 0), CVector(1, 2, 0), 0.5f, CVector(0, -3, 0));
  ASSERT_TRUE(q.intersectTriangle(&floor));
  EXPECT_NEAR(q.t, 0.5f, 1e-5f);
}
