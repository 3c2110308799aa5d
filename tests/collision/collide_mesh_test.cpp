// Oriented boxes as collide meshes against triangles.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>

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

// Triangles with no plane (three points on a line, a repeated vertex, one
// point three times) carry a zero normal. The collide-mesh tests (static and
// moving box) have no face to report on them and skip them; every other query
// kind keeps whatever it finds on their edges and vertices. Whatever any kind
// reports carries a unit normal, through both dispatch entries, from seeded
// poses around the triangle (moving kinds from above and from the side).
TEST(CollisionMesh, DegenerateTrianglesGiveNoZeroNormalToAnyQueryKind) {
  const SCollisionTri degenerate[] = {
      makeTri(CVector(-1, 0, 0), CVector(0, 0, 0), CVector(1, 0, 0)),
      makeTri(CVector(-1, 0, 0), CVector(1, 0, 0), CVector(-1, 0, 0)),
      makeTri(CVector(0.05f, 0, 0.05f), CVector(0.05f, 0, 0.05f), CVector(0.05f, 0, 0.05f)),
  };
  for (const SCollisionTri& tri : degenerate) ASSERT_EQ(tri.normal(), CVector(0, 0, 0));
  struct Pose {
    CVector at, motion;   // a point near the triangle, and a motion that crosses it
    CVector axis;         // of the moving tubes
    CMatrix rotation;
    float R[12];
  };
  using Setup = void (*)(CCollisionInfo&, const Pose&);
  const struct Kind {
    const char* name;
    Setup setup;
    bool meshTest;   // collide-mesh kinds skip the triangle
  } kinds[] = {
      {"ray", [](CCollisionInfo& q, const Pose& p) { q.setupRay(p.at - p.motion * 0.5f, p.at + p.motion * 0.5f); },
       false},
      {"moving sphere",
       [](CCollisionInfo& q, const Pose& p) { q.setupMovingSphere(p.at - p.motion * 0.5f, 0.5f, p.motion); }, false},
      {"particle",
       [](CCollisionInfo& q, const Pose& p) {
         q.setupParticle(p.at - p.motion * 0.5f, p.motion, CVector(0, 0, 0), 1.0f);
       },
       false},
      {"moving cylinder",
       [](CCollisionInfo& q, const Pose& p) {
         const CVector start = p.at - p.motion * 0.5f;
         q.setupCylinder(start, start + p.axis, 0.5f, p.motion);
       },
       false},
      {"moving capsule",
       [](CCollisionInfo& q, const Pose& p) {
         const CVector start = p.at - p.motion * 0.5f;
         q.setupCapsule(start, start + p.axis, 0.4f, p.motion);
       },
       false},
      {"static box mesh",
       [](CCollisionInfo& q, const Pose& p) { q.setupOrientedBox(kUnitBox, p.at, p.rotation, CVector(0, 0, 0)); },
       true},
      {"moving box mesh",
       [](CCollisionInfo& q, const Pose& p) {
         q.setupOrientedBox(kUnitBox, p.at - p.motion * 0.5f, p.rotation, p.motion);
       },
       true},
      {"moving box mesh starting on it",
       [](CCollisionInfo& q, const Pose& p) { q.setupOrientedBox(kUnitBox, p.at, p.rotation, p.motion); }, true},
      {"box",
       [](CCollisionInfo& q, const Pose& p) {
         const float sides[3] = {1, 1, 1};
         q.setupBoxODE(p.at, p.R, sides);
       },
       false},
      {"sphere", [](CCollisionInfo& q, const Pose& p) { q.setupSphereODE(p.at, 0.5f); }, false},
      {"capsule", [](CCollisionInfo& q, const Pose& p) { q.setupCapsuleODE(p.at, p.R, 1.0f, 0.4f); }, false},
      {"cylinder", [](CCollisionInfo& q, const Pose& p) { q.setupCylinderODE(p.at, p.R, 1.0f, 0.5f); }, false},
  };
  std::mt19937 random(62);
  std::uniform_real_distribution<float> near(-0.6f, 0.6f), angle(-3.14159f, 3.14159f);
  for (int n = 0; n < 40; ++n) {
    Pose pose;
    pose.at = CVector(near(random), 0.5f * near(random), near(random));
    pose.motion = n % 2 ? CVector(0, -2, 0) : CVector(near(random), 0.0f, 2.0f);   // from above, from the side
    pose.axis = CVector(near(random), 1.0f, near(random));
    pose.rotation = rotationY(angle(random));
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) pose.R[4 * r + c] = pose.rotation.m[r][c];
      pose.R[4 * r + 3] = 0.0f;
    }
    for (const SCollisionTri& tri : degenerate) {
      for (size_t k = 0; k < std::size(kinds); ++k) {
        for (int entry = 0; entry < 2; ++entry) {
          SCollisionResult slots[12];
          CCollisionInfo q;
          kinds[k].setup(q, pose);
          q.setResultList(slots, 0, 12);
          const bool hit = entry == 0 ? q.intersectTriList(&tri, 1) : q.intersectTriangle(&tri);
          if (kinds[k].meshTest) {
            EXPECT_FALSE(hit) << kinds[k].name << " pose " << n;
          }
          for (int i = 0; i < q.resultCount; ++i)
            EXPECT_NEAR(slots[i].normal.length(), 1.0f, 1e-4f)
                << kinds[k].name << " entry " << entry << " pose " << n << " tri " << (&tri - degenerate);
        }
      }
      CubeHull cube(pose.at);
      SCollisionResult slots[12];
      CCollisionInfo q;
      q.setPrimitiveType(kCollisionConvexHull);
      cube.setup(&q.hull);
      q.hull.calcBoundingBox(&q.box);
      q.setResultList(slots, 0, 12);
      q.intersectTriList(&tri, 1);
      for (int i = 0; i < q.resultCount; ++i) EXPECT_NEAR(slots[i].normal.length(), 1.0f, 1e-4f) << "hull pose " << n;
    }
  }
  // A valid triangle of 0.02 ft (flagged as suspicious) still has a plane,
  // and both box kinds still find it.
  const SCollisionTri tiny = makeTri(CVector(0, 0, 0), CVector(0, 0, 0.02f), CVector(0.02f, 0, 0));
  ASSERT_TRUE(tiny.isSuspicious());
  const SCollisionTri across =   // standing through the bottom face of the static box
      makeTri(CVector(0, -0.21f, 0), CVector(0.02f, -0.21f, 0), CVector(0, -0.19f, 0));
  ASSERT_TRUE(across.isSuspicious());
  CCollisionInfo q;
  q.setupOrientedBox(kUnitBox, CVector(0, 0.3f, 0), identity(), CVector(0, 0, 0));
  ASSERT_TRUE(q.intersectTriList(&across, 1));
  expectNear(q.getResult()->normal, CVector(0, 0, 1), 1e-4f);
  q.setupOrientedBox(kUnitBox, CVector(0, 1.5f, 0), identity(), CVector(0, -2, 0));
  ASSERT_TRUE(q.intersectTriList(&tiny, 1));
  EXPECT_NEAR(q.t, 0.5f, 1e-4f);
  expectNear(q.getResult()->normal, CVector(0, 1, 0), 1e-4f);
}
