#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include "core/heap.h"
#include "physics/collision_std.h"
#include "physics/primitive_convex.h"
#include "physics/primitive_cylinder.h"
#include "physics_fixture.h"

namespace {

constexpr int kStride = sizeof(ContactGeom);

void turn(dxGeom* g, float ax, float ay, float az, float angle) {
  float l = std::sqrt(ax * ax + ay * ay + az * az);
  float s = std::sin(angle * 0.5f) / l;
  float q[4] = {std::cos(angle * 0.5f), ax * s, ay * s, az * s};
  float R[12] = {0};
  dQtoR(q, R);
  GeomSetRotation(g, R);
}

struct Cylinders : ::testing::Test {
  ContactGeom c[16];
  dxGeom* cyl = CreateCylinder(nullptr, 1.0f, 2.0f);
  dxGeom* floor = new (ourMalloc2(sizeof(dxPlane))) dxPlane(nullptr, 0, 1, 0, 0);
  Cylinders() { std::memset(c, 0, sizeof c); }
  ~Cylinders() override {
    GeomDestroy(cyl);
    GeomDestroy(floor);
  }
};

int hullSides(const dxGeom* cyl) {
  float r, l;
  dxGeom* hull = nullptr;
  GeomCylinderGetParams(cyl, &r, &l, &hull);
  const float* v;
  int vc, fc, ec;
  const uint8_t* faces;
  const SCollisionConvexHullEdge* edges;
  const float* centre;
  GeomConvexGetParamsLocal(hull, &v, &vc, &faces, &fc, &edges, &ec, &centre);
  EXPECT_EQ(fc, vc / 2 + 2);   // the sides and two caps, merged from the fans
  return vc / 2;
}

}  // namespace

TEST_F(Cylinders, HullSidesFollowTheRadiusAndSurviveANewRadius) {
  struct {
    float r;
    int sides;
  } cases[] = {{0.5f, 4}, {1.0f, 6}, {1.99f, 6}, {2.0f, 8}, {5.0f, 10}, {7.0f, 12}, {15.9f, 14}, {20.0f, 16}};
  for (auto& k : cases) {
    dxGeom* g = CreateCylinder(nullptr, k.r, 1.0f);
    EXPECT_EQ(hullSides(g), k.sides) << k.r;
    GeomCylinderSetParams(g, 30.0f, 3.0f);
    float r, l;
    GeomCylinderGetParams(g, &r, &l, nullptr);
    EXPECT_EQ(r, 30.0f);
    EXPECT_EQ(l, 3.0f);
    EXPECT_EQ(hullSides(g), k.sides) << "the hull keeps its build sizes";
    GeomDestroy(g);
  }
}

TEST_F(Cylinders, BoxUsesAbsoluteSumForTheRadialTerm) {
  GeomSetPosition(cyl, 1, 2, 3);
  turn(cyl, 0, 0, 1, 0.5f);
  cyl->computeAABB();
  const float* R = GeomGetRotation(cyl);
  float ex = 1.0f * std::fabs(R[1]) + (std::fabs(R[0]) + std::fabs(R[2]));
  EXPECT_FLOAT_EQ(cyl->aabb[1] - 1.0f, ex);
  EXPECT_FLOAT_EQ(1.0f - cyl->aabb[0], ex);
  EXPECT_FLOAT_EQ(cyl->aabb[5] - 3.0f, 1.0f);   // z: only the radial term, |R20| + |R22| = 1
}

TEST_F(Cylinders, PlaneUprightLyingAndTilted) {
  GeomSetPosition(cyl, 0, 0.8f, 0);   // nearly upright, 0.2 into the floor
  turn(cyl, 1, 0, 1, 0.1f);
  int n = CollideCylPlane(cyl, floor, 3, c, kStride);
  ASSERT_EQ(n, 3);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(c[i].normal[1], 1.0f);
    EXPECT_NEAR(c[i].pos[1], c[i].depth * -1.0f, 1e-5f) << i;   // each contact sits its depth under the floor
  }
  EXPECT_GT(c[0].depth, c[1].depth);   // the deepest first, then its reflections
  EXPECT_GT(c[0].depth, c[2].depth);
  EXPECT_NEAR(c[1].depth, c[2].depth, 1e-6f);
  const float* R = GeomGetRotation(cyl);
  const float capCentre[3] = {-R[1], 0.8f - R[5], -R[9]};
  for (int i = 0; i < 3; ++i) {   // all on the bottom rim, all different
    float d[3] = {c[i].pos[0] - capCentre[0], c[i].pos[1] - capCentre[1], c[i].pos[2] - capCentre[2]};
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1.0f, 1e-5f) << i;
    EXPECT_GT(std::fabs(c[i].pos[0] - c[(i + 1) % 3].pos[0]) + std::fabs(c[i].pos[2] - c[(i + 1) % 3].pos[2]), 0.5f);
  }
  EXPECT_EQ(c[0].surface, 0);

  turn(cyl, 0, 0, 1, 1.5707964f);   // lying: the bottom line, both caps
  GeomSetPosition(cyl, 0, 0.95f, 0);
  n = CollideCylPlane(cyl, floor, 3, c, kStride);
  ASSERT_EQ(n, 2);
  EXPECT_NEAR(c[0].depth, 0.05f, 1e-5f);
  EXPECT_NEAR(c[1].depth, 0.05f, 1e-5f);
  EXPECT_NEAR(std::fabs(c[0].pos[0] - c[1].pos[0]), 2.0f, 1e-5f);

  turn(cyl, 0, 0, 1, 0.8f);   // past 45 degrees: the side line, at most 2
  GeomSetPosition(cyl, 0, 1.3f, 0);
  n = CollideCylPlane(cyl, floor, 3, c, kStride);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 2);

  GeomSetPosition(cyl, 0, 5, 0);
  EXPECT_EQ(CollideCylPlane(cyl, floor, 3, c, kStride), 0);
}

TEST_F(Cylinders, SphereCapSideAndRim) {
  dxGeom* s = CreateSphere(nullptr, 0.5f);
  struct {
    float x, y, z;
    float nx, ny, nz, depth;
  } cases[] = {
      {0.2f, 1.4f, 0, 0, -1, 0, 0.1f},    // over the cap: the axis
      {0, -1.4f, 0.2f, 0, 1, 0, 0.1f},    // under the other cap
      {1.4f, 0.2f, 0, -1, 0, 0, 0.1f},    // beside: radial
      {1.3f, 1.3f, 0, -0.70710677f, -0.70710677f, 0, 0.5f - 0.42426407f},   // beyond the rim
  };
  for (auto& k : cases) {
    GeomSetPosition(s, k.x, k.y, k.z);
    ASSERT_EQ(CollideCylS(cyl, s, 1, c, kStride), 1) << k.x << "," << k.y;
    EXPECT_NEAR(c[0].normal[0], k.nx, 1e-5f);
    EXPECT_NEAR(c[0].normal[1], k.ny, 1e-5f);
    EXPECT_NEAR(c[0].normal[2], k.nz, 1e-5f);
    EXPECT_NEAR(c[0].depth, k.depth, 1e-5f);
  }
  GeomSetPosition(s, 1.4f, 1.4f, 0);   // inside the rim's slab box but clear of the rim
  EXPECT_EQ(CollideCylS(cyl, s, 1, c, kStride), 0);
  // Through the table, reversed: the normal points at the sphere.
  GeomSetPosition(s, 0, 1.4f, 0);
  ASSERT_EQ(Collide(s, cyl, 1, c, kStride), 1);
  EXPECT_NEAR(c[0].normal[1], 1.0f, 1e-6f);
  GeomDestroy(s);
}

TEST_F(Cylinders, CapsuleAcrossACapGivesTheChordEnds) {
  dxGeom* cap = CreateCapsule(nullptr, 0.2f, 4.0f);   // axis z, long enough to cross the disc
  turn(cap, 0, 1, 0, 1.5707964f);                      // along x
  GeomSetPosition(cap, 0, 1.15f, 0.5f);
  int n = CollideCylCapsule(cyl, cap, 2, c, kStride);
  ASSERT_EQ(n, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(c[i].normal[1], -1.0f, 1e-5f);
    EXPECT_NEAR(c[i].depth, 0.05f, 1e-5f);
    EXPECT_NEAR(c[i].pos[2], 0.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(c[i].pos[0]), std::sqrt(0.75f), 1e-4f);   // where the line crosses the rim
  }
  EXPECT_NEAR(c[0].pos[0], -c[1].pos[0], 1e-4f);

  GeomSetPosition(cap, 0, 1.15f, 1.5f);   // beside the disc: no chord, the main contact only
  n = CollideCylCapsule(cyl, cap, 2, c, kStride);
  EXPECT_EQ(n, 0);
  GeomDestroy(cap);
}

TEST_F(Cylinders, ParallelCapsulePartlyOverlappingAddsTheTubeContact) {
  dxGeom* cap = CreateCapsule(nullptr, 0.5f, 2.0f);   // segment half length 1
  turn(cap, 1, 0, 0, 1.5707964f);                      // axis along y, beside the cylinder
  GeomSetPosition(cap, 1.4f, 1.8f, 0);                 // overlaps the top 0.2 ft only
  int n = CollideCylCapsule(cyl, cap, 2, c, kStride);
  ASSERT_EQ(n, 2);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(c[i].normal[0], -1.0f, 1e-5f) << i;
    EXPECT_NEAR(c[i].depth, 0.1f, 1e-5f) << i;
  }
  EXPECT_GE(c[0].pos[1], 0.8f - 1e-5f);   // at an end of the overlap
  EXPECT_LE(c[0].pos[1], 1.0f + 1e-5f);

  GeomSetPosition(cap, 3.0f, 1.8f, 0);
  EXPECT_EQ(CollideCylCapsule(cyl, cap, 2, c, kStride), 0);
  GeomDestroy(cap);
}

TEST_F(Cylinders, TubeContactAtTheOverlapEnd) {
  float a0[3] = {0, 1, 0}, a1[3] = {0, -1, 0}, b0[3] = {1, 3, 0}, b1[3] = {1, 0.5f, 0}, n[3] = {1, 0, 0};
  ContactGeom* out = c;
  ASSERT_EQ(parallelTubeContact(a0, a1, 0.6f, b0, b1, 0.6f, n, 0.0f, out, kStride), 1);
  EXPECT_EQ(out, c + 1);
  EXPECT_NEAR(c[0].depth, 0.2f, 1e-6f);
  EXPECT_EQ(c[0].normal[0], -1.0f);
  EXPECT_NEAR(c[0].pos[1], 0.5f, 1e-6f);
  b0[0] = b1[0] = 1.3f;
  EXPECT_EQ(parallelTubeContact(a0, a1, 0.6f, b0, b1, 0.6f, n, 0.0f, out, kStride), 0);
  EXPECT_EQ(out, c + 1);
}

TEST_F(Cylinders, HullMeetsTheCylinderThroughItsPrism) {
  dxGeom* other = CreateCylinder(nullptr, 1.0f, 2.0f);
  dxGeom* hull;
  float r, l;
  GeomCylinderGetParams(other, &r, &l, &hull);
  GeomSetPosition(cyl, 0, 1.9f, 0);   // the prism of `cyl` against `other`'s prism
  dxGeom* myHull;
  GeomCylinderGetParams(cyl, &r, &l, &myHull);
  static_cast<dxConvex*>(myHull)->computeAABB(cyl->rotation, cyl->position);
  EXPECT_GT(CollideConvexCylinder(myHull, other, 12, c, kStride), 0);
  GeomSetPosition(cyl, 0, 2.5f, 0);
  static_cast<dxConvex*>(myHull)->computeAABB(cyl->rotation, cyl->position);
  EXPECT_EQ(CollideConvexCylinder(myHull, other, 12, c, kStride), 0);
  GeomDestroy(other);
}

TEST(DistPtEll, SignAndClosestPoint) {
  SEllipse e{{0, 0}, {1, 0}, {0, 1}, 2.0f, 1.0f};
  float cl[2], nm[2];
  const float out[2] = {3.0f, 0.0f};
  EXPECT_NEAR(distPtEll(out, e, cl, nm, 0), 1.0f, 1e-5f);
  EXPECT_NEAR(cl[0], 2.0f, 1e-5f);
  EXPECT_NEAR(nm[0], 1.0f, 1e-5f);
  const float in[2] = {0.0f, 0.5f};
  EXPECT_NEAR(distPtEll(in, e, cl, nm, 0), -0.5f, 1e-4f);
  EXPECT_NEAR(cl[1], 1.0f, 1e-4f);
  EXPECT_NEAR(nm[1], 1.0f, 1e-4f);
  const float on[2] = {0.0f, 1.0f};
  EXPECT_NEAR(distPtEll(on, e, cl, nm, 0), 0.0f, 1e-5f);
  EXPECT_NEAR(cl[0], 0.0f, 1e-5f);
  EXPECT_NEAR(cl[1], 1.0f, 1e-5f);
}

TEST_F(Cylinders, CylinderPairsStackedSideBySideAndCrossed) {
  dxGeom* top = CreateCylinder(nullptr, 0.5f, 2.0f);
  GeomSetPosition(top, 0, 1.9f, 0);   // concentric stack: the smaller cap's compass points
  int n = CollideCylCyl(cyl, top, 5, c, kStride);
  ASSERT_EQ(n, 4);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(c[i].depth, 0.1f, 1e-5f);
    EXPECT_NEAR(c[i].normal[1], -1.0f, 1e-6f);
    EXPECT_NEAR(std::hypot(c[i].pos[0], c[i].pos[2]), 0.5f, 1e-5f);
  }
  GeomSetPosition(top, 1.2f, 1.9f, 0);   // far off-centre: one rim point, or the overlap set
  n = CollideCylCyl(cyl, top, 5, c, kStride);
  ASSERT_GE(n, 1);
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(c[i].depth, 0.0f);
    EXPECT_LE(std::hypot(c[i].pos[0], c[i].pos[2]), 1.0f + 1e-5f) << "over the lower cap";
  }
  GeomSetPosition(top, 0, 3.1f, 0);
  EXPECT_EQ(CollideCylCyl(cyl, top, 5, c, kStride), 0);

  dxGeom* side = CreateCylinder(nullptr, 1.0f, 2.0f);
  GeomSetPosition(side, 1.9f, 1.0f, 0);   // parallel, beside, overlapping half the length
  n = CollideCylCyl(cyl, side, 5, c, kStride);
  ASSERT_EQ(n, 2);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(c[i].normal[0], -1.0f, 1e-5f);
    EXPECT_NEAR(c[i].depth, 0.1f, 1e-5f);
  }
  EXPECT_NEAR(std::fabs(c[0].pos[1] - c[1].pos[1]), 1.0f, 1e-5f);   // the ends of the overlap

  turn(cyl, 0, 0, 1, 1.5707964f);   // both lying, crossed, one on the other
  turn(side, 1, 0, 0, 1.5707964f);
  GeomSetPosition(side, 0, 1.9f, 0);
  n = CollideCylCyl(cyl, side, 5, c, kStride);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(c[0].normal[1], -1.0f, 1e-5f);
  EXPECT_NEAR(c[0].depth, 0.1f, 1e-5f);
  GeomDestroy(top);
  GeomDestroy(side);
}

TEST_F(Cylinders, CylinderOnABoxStandingOverACornerAndLying) {
  dxGeom* box = CreateBox(nullptr, 10, 2, 10);   // top face at y = 0
  GeomSetPosition(box, 0, -1, 0);
  GeomSetPosition(cyl, 0, 0.9f, 0);   // standing, slightly tilted: the deepest rim point and two at 120 degrees
  turn(cyl, 1, 0, 0, 0.05f);
  int n = CollideCylBox(cyl, box, 9, c, kStride);
  ASSERT_EQ(n, 3);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(c[i].normal[1], 1.0f, 1e-5f);
    EXPECT_NEAR(c[i].depth, -c[i].pos[1], 1e-5f) << i;
  }
  EXPECT_GT(c[0].depth, c[1].depth);
  EXPECT_NEAR(c[1].depth, c[2].depth, 1e-5f);

  GeomSetPosition(box, 5.0f, -1, 5.0f);   // over the box's corner: where the face edges cut the rim
  turn(cyl, 1, 0, 0, 0.0f);
  n = CollideCylBox(cyl, box, 9, c, kStride);
  ASSERT_GE(n, 2);
  bool onX = false, onZ = false;
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(c[i].depth, 0.1f, 1e-5f);
    EXPECT_GE(c[i].pos[0], -1e-5f);
    EXPECT_GE(c[i].pos[2], -1e-5f);
    if (std::fabs(c[i].pos[0]) < 1e-5f && std::fabs(c[i].pos[2] - 1.0f) < 1e-5f) onZ = true;
    if (std::fabs(c[i].pos[2]) < 1e-5f && std::fabs(c[i].pos[0] - 1.0f) < 1e-5f) onX = true;
  }
  EXPECT_TRUE(onX && onZ);

  GeomSetPosition(box, 0, -1, 0);   // lying: two contacts along the bottom line
  turn(cyl, 0, 0, 1, 1.5707964f);
  GeomSetPosition(cyl, 0, 0.95f, 0);
  n = CollideCylBox(cyl, box, 9, c, kStride);
  ASSERT_EQ(n, 2);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(c[i].depth, 0.05f, 1e-5f);
    EXPECT_NEAR(c[i].pos[1], -0.05f, 1e-5f);
  }
  EXPECT_NEAR(std::fabs(c[0].pos[0] - c[1].pos[0]), 2.0f, 1e-5f);
  GeomSetPosition(cyl, 4.5f, 0.95f, 0);   // hanging over the edge: clipped to the face
  n = CollideCylBox(cyl, box, 9, c, kStride);
  ASSERT_EQ(n, 2);
  EXPECT_NEAR(std::fmax(c[0].pos[0], c[1].pos[0]), 5.0f, 1e-5f);

  GeomSetPosition(cyl, 0, 1.2f, 0);
  EXPECT_EQ(CollideCylBox(cyl, box, 9, c, kStride), 0);
  GeomDestroy(box);
}

TEST_F(Cylinders, BoxOnACapGivesCornersInsideAndRimCrossings) {
  dxGeom* box = CreateBox(nullptr, 1.0f, 1.0f, 1.0f);
  GeomSetPosition(box, 0.6f, 1.45f, 0);   // two corners over the disc, two beyond the rim
  int n = CollideCylBox(cyl, box, 9, c, kStride);
  ASSERT_GE(n, 4);
  int corners = 0, rim = 0;
  for (int i = 0; i < n; ++i) {
    bool repeat = false;   // a corner may be found from both of its edges
    for (int k = 0; k < i; ++k)
      repeat |= std::fabs(c[k].pos[0] - c[i].pos[0]) + std::fabs(c[k].pos[2] - c[i].pos[2]) < 1e-5f;
    if (repeat) continue;
    EXPECT_NEAR(c[i].depth, 0.05f, 1e-5f);
    EXPECT_NEAR(c[i].normal[1], -1.0f, 1e-5f);
    float rr = std::hypot(c[i].pos[0], c[i].pos[2]);
    EXPECT_LE(rr, 1.0f + 1e-5f);
    if (std::fabs(std::fabs(c[i].pos[2]) - 0.5f) < 1e-5f && std::fabs(c[i].pos[0] - 0.1f) < 1e-5f) ++corners;
    if (std::fabs(rr - 1.0f) < 1e-5f) ++rim;
  }
  EXPECT_EQ(corners, 2);
  EXPECT_GE(rim, 2);   // the two crossings, and the rim point under the face where there is one
  for (int i = 0; i < n; ++i) {   // everything under the box's face
    EXPECT_GE(c[i].pos[0], 0.1f - 1e-5f);
    EXPECT_LE(std::fabs(c[i].pos[2]), 0.5f + 1e-5f);
  }
  // Through the table, reversed.
  ASSERT_EQ(Collide(box, cyl, 9, c, kStride), n);
  EXPECT_NEAR(c[0].normal[1], 1.0f, 1e-5f);
  GeomDestroy(box);
}

// Stepped with real contacts: a cylinder dropped upright onto a box, and one
// dropped lying, come to rest on the face without sinking or tipping.
TEST(CylinderScene, DroppedCylindersComeToRestOnABox) {
  for (int lying = 0; lying < 2; ++lying) {
    dxWorld* w = WorldCreate();
    WorldSetGravity(w, 0, -32, 0);
    dxJointGroup* group = JointGroupCreate(0);
    dxGeom* ground = CreateBox(nullptr, 20, 1, 20);
    GeomSetPosition(ground, 0, -0.5f, 0);
    dxBody* b = makeBox(w, 0, 1.2f, 0);
    if (lying) {
      float R[12];
      dRFrom2Axes(R, 0, -1, 0, 1, 0, 0);   // local y along world x
      BodySetRotation(b, R);
    }
    dxGeom* g = CreateCylinder(nullptr, 0.5f, 1.0f);
    GeomSetBody(g, b);
    SurfaceParameters surface{};
    surface.mode = kContactScaledFriction1 | kContactScaledFriction2 | kContactSoftCFM;
    surface.friction = 0.82f;
    surface.softCFM = 0.00001f;
    ContactGeom cg[16];
    for (int i = 0; i < 180; ++i) {
      int n = Collide(g, ground, 16, cg, sizeof(ContactGeom));
      if (n > 0) makeContactsFrom(w, group, b, nullptr, cg, n, surface);
      WorldStepFast1(w, 1.0f / 60.0f, 0);
      JointGroupClear(group);
    }
    const float* p = BodyGetPosition(b);
    const float* R = BodyGetRotation(b);
    EXPECT_NEAR(p[1], 0.5f, 0.05f) << (lying ? "lying" : "upright");
    EXPECT_NEAR(p[0], 0.0f, 0.05f);
    if (lying) EXPECT_LT(std::fabs(R[5]), 0.05f);   // still on its side
    else EXPECT_GT(R[5], 0.99f);                    // still upright
    GeomDestroy(g);
    GeomDestroy(ground);
    JointGroupDestroy(group);
    WorldDestroy(w);
  }
}
