// Oriented boxes as collide meshes against triangles.

#include <gtest/gtest.h>

#include <cmath>

#include "collide_test_util.h"

namespace {

CMatrix identity() {
  CMatrix m;
  m.identity();
  return m;
}

const CBoundingBox3D kUnitBox{CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f)};

}  // namespace

TEST(CollisionMesh, FallingBoxCollectsTheBottomCornersAtOneFraction) {
  SCollisionTri floor = floorTri();
  SCollisionResult slots[12];
  CCollisionInfo q;
  q.setupOrientedBox(kUnitBox, CVector(0.1f, 1.5f, 0.2f), identity(), CVector(0, -2, 0));
  q.setResultList(slots, 0, 12);
  ASSERT_TRUE(q.intersectTriList(&floor, 1));
  EXPECT_NEAR(q.t, 0.5f, 1e-5f);
  // Both bottom faces touch at the same moment: their points join one list,
  // the two shared corners once each.
  ASSERT_EQ(q.resultCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(std::fabs(slots[i].position.x - 0.1f), 0.5f, 1e-4f);
    EXPECT_NEAR(std::fabs(slots[i].position.z - 0.2f), 0.5f, 1e-4f);
    EXPECT_NEAR(slots[i].position.y, 0.0f, 1e-4f);
    EXPECT_GE(slots[i].faceIndex, 0);
    expectNear(slots[i].normal, CVector(0, 1, 0), 1e-4f);
    for (int j = 0; j < i; ++j) EXPECT_GT((slots[i].position - slots[j].position).lengthSq(), 1e-6f);
  }

  // With the built-in slot only the face that improves on t is processed.
  q.setupOrientedBox(kUnitBox, CVector(0.1f, 1.5f, 0.2f), identity(), CVector(0, -2, 0));
  q.setResultList(&q.builtInResult, 0, 1);
  ASSERT_TRUE(q.intersectTriList(&floor, 1));
  EXPECT_NEAR(q.t, 0.5f, 1e-5f);
  EXPECT_EQ(q.resultCount, 1);
}

TEST(CollisionMesh, ContactOnASharedEdgeIsRecordedOnceWithItsEdgeFlagCleared) {
  // Two coplanar floor triangles sharing the diagonal x = z; the box lands across it.
  SCollisionTri tris[2] = {makeTri(CVector(-4, 0, -4), CVector(4, 0, 4), CVector(4, 0, -4)),
                           makeTri(CVector(-4, 0, -4), CVector(-4, 0, 4), CVector(4, 0, 4))};
  ASSERT_GT(tris[0].ny, 0.99f);
  ASSERT_GT(tris[1].ny, 0.99f);
  SCollisionResult slots[12];
  CCollisionInfo q;
  q.setupOrientedBox(kUnitBox, CVector(0, 1.5f, 0), rotationY(0.3f), CVector(0, -2, 0));   // turned off the diagonal
  q.setResultList(slots, 0, 12);
  ASSERT_TRUE(q.intersectTriList(tris, 2));
  EXPECT_NEAR(q.t, 0.5f, 1e-5f);
  int cleared = 0;
  for (int i = 0; i < q.resultCount; ++i) {
    for (int j = 0; j < i; ++j) EXPECT_GT((slots[i].position - slots[j].position).lengthSq(), 1e-6f);
    bool onDiagonal = std::fabs(slots[i].position.x - slots[i].position.z) < 1e-4f;
    if (onDiagonal) {
      EXPECT_FALSE(slots[i].edgeFlag);
      ++cleared;
    }
  }
  EXPECT_GE(cleared, 1);
}

TEST(CollisionMesh, StaticBoxKeepsTheSmallestVertexDistance) {
  SCollisionTri tri = makeTri(CVector(0.4f, 0, 0.4f), CVector(0.4f, 0, 0.9f), CVector(0.9f, 0, 0.4f));
  CCollisionInfo q;
  q.setupOrientedBox(kUnitBox, CVector(0, 0.4f, 0), identity(), CVector(0, 0, 0));
  ASSERT_EQ(q.getPrimitiveType(), kCollisionStaticMesh);
  ASSERT_TRUE(q.intersectTriList(&tri, 1));
  EXPECT_NEAR(q.t, std::sqrt(0.03f), 1e-4f);
  expectNear(q.getResult()->position, (tri.v0 + tri.v1 + tri.v2) / 3.0f, 1e-6f);
  EXPECT_GE(q.getResult()->faceIndex, 0);
  SCollisionTri far = makeTri(CVector(5, 0, 5), CVector(5, 0, 6), CVector(6, 0, 5));
  q.setupOrientedBox(kUnitBox, CVector(0, 0.4f, 0), identity(), CVector(0, 0, 0));
  EXPECT_FALSE(q.intersectTriList(&far, 1));
  EXPECT_EQ(q.t, 100000.0f);
}
