// Cylinder tests against triangles.

#include <gtest/gtest.h>

#include <cmath>

#include "collide_test_util.h"
#include "collision/collide_cylinder.h"
#include "collision/dist_pt_ell.h"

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

TEST(CollisionCylinder, SweepMeetsAnEdgeAtACapsRimInALevelMove) {
  // A level move into a steep face whose edge leans over the top cap: the
  // edge first touches the rim, where neither the side (the edge's closest
  // approach to the axis is above the cap) nor the level cap can meet it.
  const SCollisionTri face = makeTri(CVector(1.5f, 3, 0), CVector(2.5f, 1, 0), CVector(2.5f, 2, 1));
  ASSERT_LT(face.normal() * CVector(1, 0, 0), 0.0f);
  CCollisionInfo q;
  q.setupCylinder(CVector(0, 0, 0), CVector(0, 2, 0), 0.5f, CVector(4, 0, 0));
  ASSERT_TRUE(q.intersectTriangle(&face));
  EXPECT_NEAR(q.t, 0.375f, 1e-5f);
  const SCollisionResult& hit = *q.getResult();
  expectNear(hit.position, CVector(2, 2, 0), 1e-4f);
  // Across the edge and the rim's tangent, against the move.
  expectNear(hit.normal, CVector(-2, -1, 0) * (1.0f / std::sqrt(5.0f)), 1e-5f);
}

namespace {

// An independent answer to "when does the moving cylinder first touch the
// triangle", in doubles: at a given time the cylinder (grown or shrunk by
// `pad`) meets the triangle when an edge, clipped to the slab between the
// caps, comes within the radius of the axis, or when the plane cuts the
// cylinder inside the triangle (the plane crosses the segment between the
// cylinder's lowest and highest points along the normal there).

struct RefSweep {
  D3 base, axis, motion, v[3];
  double length, radius;

  bool edgeMeets(const D3& b, const D3& p0, const D3& p1, double len, double r) const {
    const D3 e = p1 - p0;
    const double s0 = axis.dot(p0 - b), de = axis.dot(e);
    double lo = 0, hi = 1;
    if (std::fabs(de) < 1e-12) {
      if (s0 < 0 || s0 > len) return false;
    } else {
      double a = -s0 / de, c = (len - s0) / de;
      if (a > c) std::swap(a, c);
      lo = std::max(lo, a);
      hi = std::min(hi, c);
      if (lo > hi) return false;
    }
    // Squared distance from the axis of p0 + e x: a quadratic in x.
    const D3 w0 = (p0 - b) - axis * s0, w1 = e - axis * de;
    const double qa = w1.dot(w1), qb = 2 * w0.dot(w1);
    double x = qa > 0 ? -qb / (2 * qa) : lo;
    x = std::min(hi, std::max(lo, x));
    const D3 w = w0 + w1 * x;
    return w.dot(w) <= r * r;
  }

  bool meets(double t, double pad) const {
    const double r = radius + pad, len = length + 2 * pad;
    const D3 b = base + motion * t - axis * pad;
    for (int k = 0; k < 3; ++k)
      if (edgeMeets(b, v[k], v[(k + 1) % 3], len, r)) return true;
    D3 n = (v[1] - v[0]).cross(v[2] - v[0]);
    n = n * (1 / std::sqrt(n.dot(n)));
    auto extreme = [&](double sign) {
      const D3 dir = n * sign;
      D3 p = b + (axis.dot(dir) > 0 ? axis * len : D3{0, 0, 0});
      D3 side = dir - axis * axis.dot(dir);
      const double s = std::sqrt(side.dot(side));
      if (s > 1e-12) p = p + side * (r / s);
      return p;
    };
    const D3 lowP = extreme(-1), highP = extreme(1);
    const double lowH = n.dot(lowP - v[0]), highH = n.dot(highP - v[0]);
    if (lowH > 0 || highH < 0) return false;
    const D3 x = highH - lowH > 0 ? lowP + (highP - lowP) * (-lowH / (highH - lowH)) : lowP;
    for (int k = 0; k < 3; ++k)
      if (n.dot((v[(k + 1) % 3] - v[k]).cross(x - v[k])) < 0) return false;
    return true;
  }

  // First time in [0, 1] the padded cylinder meets the triangle, or -1.
  double firstTouch(double pad) const {
    return firstTime([&](double t) { return meets(t, pad); });
  }
};

}  // namespace

TEST(CollisionCylinder, SweepAgreesWithAReferenceAtRimsAndAwayFromThem) {
  // Upright cylinders swept at triangles whose edges are aimed at a point
  // on a cap's rim (or its side, or anywhere) along the move, most moves
  // near level, many faces steep. Each sweep must first touch when the
  // reference does: never before the grown cylinder touches, never after
  // the shrunk one does, never missing what the shrunk one meets.
  Rng rng{0x9E3779B97F4A7C15ull};
  const double pad = 1e-3;
  int compared = 0, capLevelTouches = 0;
  for (int c = 0; c < 3000; ++c) {
    const float radius = rng.range(0.2f, 1.0f), height = rng.range(0.3f, 2.5f);
    const CVector a(rng.range(-1, 1), rng.range(-1, 1), rng.range(-1, 1)), b = a + CVector(0, height, 0);
    const float level = rng.next() < 0.6f ? rng.range(-0.15f, 0.15f) : rng.range(-1, 1);
    CVector motion(rng.range(-1, 1), level, rng.range(-1, 1));
    if (motion.lengthSq() < 1e-2f) continue;
    motion = motion.normalized() * rng.range(1.0f, 4.0f);
    // A point of the cylinder's surface (a rim most often), where it is at
    // some time along the move.
    const float angle = rng.range(0, 6.2831853f), pick = rng.next();
    const float at = pick < 0.4f ? 0.0f : pick < 0.8f ? height : rng.range(0, height);
    const CVector target = a + CVector(radius * std::cos(angle), at, radius * std::sin(angle)) + motion * rng.range(0.1f, 0.9f);
    // An edge through it, steep or not, and a third corner ahead of the move.
    CVector dir(rng.range(-1, 1), rng.range(-1, 1), rng.range(-1, 1));
    if (dir.lengthSq() < 1e-2f) continue;
    dir = dir.normalized();
    const CVector v0 = target - dir * rng.range(0.2f, 3.0f), v1 = target + dir * rng.range(0.2f, 3.0f);
    CVector v2 = target + motion.normalized() * rng.range(0.3f, 3.0f) +
                 CVector(rng.range(-2, 2), rng.range(-2, 2), rng.range(-2, 2));
    SCollisionTri tri = makeTri(v0, v1, v2);
    if (tri.normal() * motion > 0.0f) tri = makeTri(v1, v0, v2);
    const float nm = tri.normal() * motion.normalized();
    if (!(nm < -0.05f)) continue;   // the sweep only meets faces it moves into
    RefSweep ref{d3(a), {0, 1, 0}, d3(motion), {d3(tri.v0), d3(tri.v1), d3(tri.v2)}, height, radius};
    if (ref.meets(0, pad)) continue;   // touching from the start: not a sweep
    ++compared;
    const double late = ref.firstTouch(-pad);
    CCollisionInfo q;
    q.setupCylinder(a, b, radius, motion);
    const bool hit = q.intersectTriangle(&tri);
    SCOPED_TRACE(testing::Message() << "case " << c << ": cylinder " << a.x << " " << a.y << " " << a.z << " r "
                                    << radius << " h " << height << ", motion " << motion.x << " " << motion.y << " "
                                    << motion.z << ", reference " << ref.firstTouch(0) << ", sweep "
                                    << (hit ? q.t : -1.0f) << " tri " << tri.v0.x << " " << tri.v0.y << " "
                                    << tri.v0.z << " / " << tri.v1.x << " " << tri.v1.y << " " << tri.v1.z << " / "
                                    << tri.v2.x << " " << tri.v2.y << " " << tri.v2.z << " at "
                                    << (hit ? q.getResult()->position.x : 0.0f) << " "
                                    << (hit ? q.getResult()->position.y : 0.0f) << " "
                                    << (hit ? q.getResult()->position.z : 0.0f));
    if (late >= 0) {
      EXPECT_TRUE(hit) << "missed";
      if (hit) {
        EXPECT_LE(q.t, late + 1e-5) << "late";
      }
    }
    if (hit) {
      EXPECT_TRUE(ref.meets(q.t, pad)) << "early, or nothing there";
      const CVector& p = q.getResult()->position;
      const float up = p.y - (a.y + motion.y * q.t);
      if (std::fabs(up) < 1e-3f || std::fabs(up - height) < 1e-3f) ++capLevelTouches;
    }
  }
  EXPECT_GT(compared, 1500);
  EXPECT_GT(capLevelTouches, 100);
}
