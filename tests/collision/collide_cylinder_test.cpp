// Cylinder tests against triangles.

#include <gtest/gtest.h>

#include <cmath>

#include "collide_test_util.h"
#include "collision/collide_cylinder.h"
#include "physics/dist_pt_ell.h"

namespace {

const CVector kUp(0, 1, 0);

struct CylQuery {
  SCollisionResult slots[12];
  CCollisionInfo q;
  CylQuery(const CVector& a, const CVector& b, float r) {
    q.setupCylinder(a, b, r);
    q.setResultList(slots, 0, 12);
  }
};

}  // namespace

TEST(CollisionCylinder, ClipLineAgainstTheFiniteCylinder) {
  SCollisionCylinder cyl;
  cyl.setup(CVector(0, 0, 0), CVector(0, 2, 0), 1.0f);
  float t[2];
  // Through the side: two parameters.
  ASSERT_EQ(clipLnCyl(CVector(-2, 1, 0), CVector(4, 0, 0), cyl, t), 2);
  EXPECT_FLOAT_EQ(std::fmin(t[0], t[1]), 0.25f);
  EXPECT_FLOAT_EQ(std::fmax(t[0], t[1]), 0.75f);
  // Grazing the side in the cap plane direction: one.
  EXPECT_EQ(clipLnCyl(CVector(-2, 1, 1), CVector(4, 0, 0), cyl, t), 1);
  // Missing: none; along the axis outside the radius: none; along the axis inside: the caps.
  EXPECT_EQ(clipLnCyl(CVector(-2, 1, 1.5f), CVector(4, 0, 0), cyl, t), 0);
  EXPECT_EQ(clipLnCyl(CVector(2, -1, 0), CVector(0, 4, 0), cyl, t), 0);
  ASSERT_EQ(clipLnCyl(CVector(0.5f, -1, 0), CVector(0, 4, 0), cyl, t), 2);
  EXPECT_FLOAT_EQ(std::fmin(t[0], t[1]), 0.25f);
  // Slanted through a cap and the side.
  ASSERT_EQ(clipLnCyl(CVector(0, 3, 0), CVector(2, -2, 0), cyl, t), 2);
  float lo, hi;
  projectTube(CVector(0, 0, 0), 1.0f, CVector(0, 0, 0), kUp, &lo, &hi);
  EXPECT_EQ(lo, 3.4028235e+38f);
  projectTube(CVector(0, 0, 0), 1.0f, CVector(0, 2, 0), CVector(1, 0, 0), &lo, &hi);
  EXPECT_FLOAT_EQ(hi, 1.0f);
}

TEST(CollisionCylinder, PointToEllipse) {
  SEllipse e = {{0, 0}, {1, 0}, {0, 1}, 2.0f, 1.0f};
  float c[2], n[2];
  float pt[2] = {4, 0};
  EXPECT_NEAR(distPtEll(pt, e, c, n, 0), 2.0f, 1e-4f);
  EXPECT_NEAR(c[0], 2.0f, 1e-4f);
  EXPECT_NEAR(n[0], 1.0f, 1e-5f);
  float inside[2] = {0, 0.5f};
  EXPECT_LT(distPtEll(inside, e, c, n, 1), 0.0f);
  float on[2] = {0, 1};
  EXPECT_NEAR(distPtEll(on, e, c, n, 0), 0.0f, 1e-4f);
  EXPECT_NEAR(c[1], 1.0f, 1e-4f);
}

TEST(CollisionCylinder, ContactsByPose) {
  SCollisionTri floor = floorTri();
  // Wholly below the plane.
  CylQuery below(CVector(0, -3, 0), CVector(0, -1, 0), 0.5f);
  EXPECT_FALSE(below.q.intersectTriListODE(&floor, 1));
  // Upright on the floor: the ends of two perpendicular cap diameters.
  CylQuery upright(CVector(0, -0.05f, 0), CVector(0, 2, 0), 0.5f);
  ASSERT_TRUE(upright.q.intersectTriListODE(&floor, 1));
  ASSERT_EQ(upright.q.resultCount, 4);
  for (int i = 0; i < 4; ++i) {
    const SCollisionResult& r = upright.slots[i];
    EXPECT_NEAR(CVector(r.position.x, 0, r.position.z).length(), 0.5f, 1e-4f);
    EXPECT_NEAR(r.depth, 0.05f, 1e-4f);
    expectNear(r.normal, kUp, 1e-6f);
  }
  // Lying: the two ends of its lowest line.
  CylQuery lying(CVector(-1, 0.45f, 0), CVector(1, 0.45f, 0), 0.5f);
  ASSERT_TRUE(lying.q.intersectTriListODE(&floor, 1));
  ASSERT_EQ(lying.q.resultCount, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(std::fabs(lying.slots[i].position.x), 1.0f, 1e-4f);
    EXPECT_NEAR(lying.slots[i].position.y, 0.0f, 1e-4f);
    EXPECT_NEAR(lying.slots[i].depth, 0.05f, 1e-4f);
  }
  // Lying across the edge of a small triangle: its lowest line clipped to it.
  SCollisionTri small = makeTri(CVector(0, 0, -2), CVector(0, 0, 2), CVector(3, 0, 0));
  CylQuery over(CVector(-1, 0.45f, 0), CVector(1, 0.45f, 0), 0.5f);
  ASSERT_TRUE(over.q.intersectTriListODE(&small, 1));
  for (int i = 0; i < over.q.resultCount; ++i) EXPECT_GE(over.slots[i].position.x, -1e-4f);
}

TEST(CollisionCylinder, PiercingAxisChoosesEdgeAxesOrTheNormal) {
  SCollisionCylinder cyl;
  SEdgeTri st;
  SAxisResult res;
  // Through the middle of a large triangle, upright: the triangle's normal wins.
  cyl.setup(CVector(0, -1, 0), CVector(0, 1, 0), 0.3f);
  st.setup(floorTri());
  ASSERT_TRUE(findAxisTriCyl(&res, st, cyl));
  EXPECT_EQ(res.kind, 1);
  // Tilted through a thin sliver next to its edge: an edge crossing axis.
  cyl.setup(CVector(0.1f, -1, 0.2f), CVector(0.1f, 1, -0.2f), 0.3f);
  st.setup(makeTri(CVector(0, 0, -3), CVector(0, 0, 3), CVector(0.25f, 0, 0)));
  ASSERT_TRUE(findAxisTriCyl(&res, st, cyl));
  EXPECT_EQ(res.kind, 6);
}

TEST(CollisionCylinder, EdgeContactsAtVerticesOnlyWhenFlagged) {
  // A triangle corner inside a lying cylinder: the edge clip reports the
  // corner only when its vertex flag is set.
  SCollisionCylinder cyl;
  cyl.setup(CVector(-1, 0, 0), CVector(1, 0, 0), 0.5f);
  SAxisResult res;
  res.axis = CVector(0, 0, -1);
  res.depth = 0.3f;
  res.kind = 7;
  for (uint32_t flags : {63u, 63u & ~8u}) {
    SCollisionTri tri = makeTri(CVector(0, 0, 0.2f), CVector(0, 2, 2), CVector(0, -2, 2), flags);
    SEdgeTri st;
    st.setup(tri);
    SCollisionResult slots[12];
    CCollisionInfo q;
    q.setupCylinder(cyl.a, cyl.a + cyl.delta, cyl.radius);
    q.setResultList(slots, 0, 12);
    q.resultClipTriToCyl(res, cyl, st, &tri);
    bool atVertex = false;
    for (int i = 0; i < q.resultCount; ++i)
      if ((slots[i].position - tri.v0).lengthSq() < 1e-8f) atVertex = true;
    EXPECT_EQ(atVertex, (flags & 8) != 0);
  }
}

TEST(CollisionCylinder, SweepStopsAtTheSameFractionThroughAListAndOneTriangle) {
  SCollisionTri tri = makeTri(CVector(0, 0, -2), CVector(0, 0, 2), CVector(3, 0, 0));   // exposed edge along z at x = 0
  CCollisionInfo list, one;
  list.setupCylinder(CVector(-1, 2, 0), CVector(1, 2, 0), 0.5f, CVector(0, -4, 0));
  one.setupCylinder(CVector(-1, 2, 0), CVector(1, 2, 0), 0.5f, CVector(0, -4, 0));
  ASSERT_TRUE(list.intersectTriList(&tri, 1));
  ASSERT_TRUE(one.intersectTriangle(&tri));
  EXPECT_NEAR(list.t, 1.5f / 4.0f, 1e-5f);
  EXPECT_EQ(list.t, one.t);
  // With no exposed edge or corner the face still stops it, at the same fraction.
  tri.flags = 0;
  one.setupCylinder(CVector(-1, 2, 0), CVector(1, 2, 0), 0.5f, CVector(0, -4, 0));
  ASSERT_TRUE(one.intersectTriangle(&tri));
  EXPECT_NEAR(one.t, 1.5f / 4.0f, 1e-5f);
  expectNear(one.getResult()->normal, kUp, 1e-6f);
}

TEST(CollisionCylinder, SweepMeetsAWallFaceLargerThanTheCylinder) {
  // A wall at x = 10 facing -x, far larger than the cylinder: none of its
  // edges or corners is in reach.
  const SCollisionTri wall = makeTri(CVector(10, -100, -100), CVector(10, -100, 300), CVector(10, 300, -100));
  const struct {
    const char* name;
    CVector a, b, motion;
    float fraction;   // where the cylinder's leading point reaches x = 10
  } rows[] = {
      {"head on", {0, 0, 0}, {0, 2, 0}, {20, 0, 0}, 9.5f / 20.0f},
      {"oblique", {0, 0, 0}, {0, 2, 0}, {20, 3, 20}, 9.5f / 20.0f},
      {"lying, head on", {0, 1, -1}, {0, 1, 1}, {20, 0, 0}, 9.5f / 20.0f},
      // Tilted towards the wall: its far end's rim leads.
      {"tilted", {0, 0, 0}, {1, 2, 0}, {20, 0, 5}, (9.0f - 1.0f / std::sqrt(5.0f)) / 20.0f},
  };
  for (const auto& row : rows) {
    CCollisionInfo q;
    q.setupCylinder(row.a, row.b, 0.5f, row.motion);
    ASSERT_TRUE(q.intersectTriangle(&wall)) << row.name;
    EXPECT_NEAR(q.t, row.fraction, 1e-5f) << row.name;
    const SCollisionResult& hit = *q.getResult();
    expectNear(hit.normal, CVector(-1, 0, 0), 1e-6f);
    EXPECT_NEAR(hit.position.x, 10.0f, 1e-4f) << row.name;
    EXPECT_EQ(hit.triangle, &wall) << row.name;
    // Moving away from the wall, or along it, meets nothing.
    q.setupCylinder(row.a, row.b, 0.5f, CVector(-20, 0, 3));
    EXPECT_FALSE(q.intersectTriangle(&wall)) << row.name;
    q.setupCylinder(row.a, row.b, 0.5f, CVector(0, 0, 20));
    EXPECT_FALSE(q.intersectTriangle(&wall)) << row.name;
  }
}

TEST(CollisionCylinder, SweepMeetsAnEdgeUnderACap) {
  // A floor whose edge (x = -0.4) passes under the cap's rim but not under
  // its centre: met by the cap as it comes down, not by the face.
  SCollisionTri floor = makeTri(CVector(-0.4f, 0, -50), CVector(-100, 0, 0), CVector(-0.4f, 0, 50));
  CCollisionInfo q;
  q.setupCylinder(CVector(0, 1, 0), CVector(0, 3, 0), 0.5f, CVector(0, -4, 0));
  ASSERT_TRUE(q.intersectTriangle(&floor));
  EXPECT_NEAR(q.t, 0.25f, 1e-5f);
  expectNear(q.getResult()->normal, kUp, 1e-6f);
  EXPECT_NEAR(q.getResult()->position.x, -0.4f, 1e-5f);
  EXPECT_LE(std::fabs(q.getResult()->position.z), 0.3f + 1e-4f);
  // An edge the neighbour owns is left to it; a cap beyond the edge meets nothing.
  floor.flags = kTriAllFeatures & ~4u;
  q.setupCylinder(CVector(0, 1, 0), CVector(0, 3, 0), 0.5f, CVector(0, -4, 0));
  EXPECT_FALSE(q.intersectTriangle(&floor));
  floor.flags = kTriAllFeatures;
  q.setupCylinder(CVector(0.2f, 1, 0), CVector(0.2f, 3, 0), 0.5f, CVector(0, -4, 0));
  EXPECT_FALSE(q.intersectTriangle(&floor));
}
