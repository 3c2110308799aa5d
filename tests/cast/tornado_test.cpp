// The tornado: limits, the force on a body about the shaft, the overlap
// walk through the broad phase, and the shaft's seeded wandering.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actors/actor_fixture.h"
#include "cast/tornado.h"
#include "core/random.h"
#include "core/str_list.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/mass.h"

namespace {

constexpr float kPi = 3.14159265f;

// The quadtree spans the test space, and seed 777 makes the shaft directions drawn at setup
// repeatable; the seed is restored at the end.
class TornadoTest : public ActorFixture {
protected:
  void SetUp() override {
    ActorFixture::SetUp();
    gSweepObjects->reset();
    gSweepObjects->initQuadtree(CBoundingBox3D{{-500, -100, -500}, {500, 500, 500}});
    savedRandom = gRandomNumber.load();
    gRandomNumber = 777;
  }
  void TearDown() override {
    // Bodies' geoms go before the tornado and the fixture's world.
    for (dxGeom* g : geoms) GeomDestroy(g);
    tornado.reset();
    ActorFixture::TearDown();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    gRandomNumber = savedRandom;
  }
  // Each call replaces the previous tornado. walkSpeed is set before setup, so setup and later
  // steps see it.
  CTornado& make(float walk = 0.0f) {
    tornado = std::make_unique<CTornado>();
    tornado->walkSpeed = walk;
    String error;
    CStrList warnings;
    EXPECT_TRUE(tornado->setup(error, warnings)) << static_cast<const char*>(error);
    return *tornado;
  }
  // A body of `mass` with a unit sphere geom at the point.
  dxBody* body(const CVector& at, float mass = 2.0f) {
    dxBody* b = BodyCreate(gPhysics->mainWorld);
    Mass m;
    MassSetSphereTotal(&m, mass, 1.0f);
    BodySetMass(b, &m);
    BodySetPosition(b, at.x, at.y, at.z);
    dxGeom* g = CreateSphere(gPhysics->mainSpace, 1.0f);
    GeomSetBody(g, b);
    GeomEnable(g);
    geoms.push_back(g);
    return b;
  }
  // Reads the body's accumulated external force. Forces add up, so each check uses a fresh body.
  static CVector force(const dxBody* b) {
    return CVector(b->externalForce[0], b->externalForce[1], b->externalForce[2]);
  }

  std::unique_ptr<CTornado> tornado;
  std::vector<dxGeom*> geoms;
  int32_t savedRandom = 0;
};

void expectNear(const CVector& a, const CVector& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-2f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-2f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-2f) << what;
}

// Expected limits: divisions 25 becomes 18 and -3 becomes 0, bottom radius 0 becomes 1, height
// 1000 becomes 500, curve 0 becomes 1, volume x 5 becomes 10 and y 400 becomes 300.
TEST_F(TornadoTest, OutOfRangePropertiesAreClamped) {
  CTornado t;
  t.shaftDivisions = 25;
  t.bottomRadius = 0.0f;
  t.height = 1000.0f;
  t.radialToleranceCurve = 0.0f;
  t.tornadoVolume.set(5, 400, 100);
  t.applyLimits();
  EXPECT_EQ(t.shaftDivisions, 18);
  EXPECT_EQ(t.bottomRadius, 1.0f);
  EXPECT_EQ(t.height, 500.0f);
  EXPECT_EQ(t.radialToleranceCurve, 1.0f);
  EXPECT_EQ(t.tornadoVolume.x, 10.0f);
  EXPECT_EQ(t.tornadoVolume.y, 300.0f);
  t.shaftDivisions = -3;
  t.applyLimits();
  EXPECT_EQ(t.shaftDivisions, 0);
}

TEST_F(TornadoTest, TheForceOnABodyByHeightAndOffset) {
  // Defaults: height 50, radii 7 and 20, up time 15, 30 rpm, tolerances 1 and 30.
  CTornado& t = make();
  // 32.174 + 50 / 15 ≈ 35.51 of lift per unit mass at any height in range.
  const float lift = 32.174f + 50.0f / 15.0f;
  // sBase = 2π · 30 · 7 / 60 = 7π ≈ 21.99. The inward pull is sBase² / 7 ≈ 69.1 per unit mass.
  const float sBase = 7.0f * kPi, sTop = 20.0f * kPi;   // 2 pi 30 R / 60
  const struct {
    CVector at;
    bool pushed;
    CVector perMass;   // force / mass
    const char* what;
  } rows[] = {
      {{10, 0, 0}, true, {-sBase * sBase / 7.0f, lift, sBase}, "at the base, 3 ft outside the radius"},
      {{10, -0.5f, 0}, true, {-sBase * sBase / 7.0f, lift, sBase}, "just below: treated as the base"},
      {{10, -1.5f, 0}, false, {}, "below the active distance"},
      {{10, 50.5f, 0}, false, {}, "above the top"},
      {{37.5f, 0, 0}, false, {}, "beyond the base tolerance of 30"},
      {{20.5f, 50, 0}, true, {-sTop * sTop / 20.0f, lift, sTop}, "at the top: the tornado's own position"},
      {{21.5f, 50, 0}, false, {}, "at the top the tolerance is 1"},
      {{0, 0, 10}, true, {-sBase, lift, -sBase * sBase / 7.0f}, "a quarter turn round: the swirl turns with it"},
  };
  // Each row gets its own body, and the expected force is twice the per-mass value for the body's
  // mass of 2.
  for (const auto& r : rows) {
    dxBody* b = body(r.at);
    t.applyForceToGeom(geoms.back());
    if (r.pushed)
      expectNear(force(b), r.perMass * 2.0f, r.what);
    else
      expectNear(force(b), CVector(0, 0, 0), r.what);
  }
}

// A moving body's force is (target velocity - its velocity) × mass, so each axis loses 1, 2 and 3
// before doubling.
TEST_F(TornadoTest, AVelocityIsDrivenTowardsTheSwirlAndTheLinearCurveBlendsTheRadii) {
  CTornado& t = make();
  dxBody* moving = body({10, 0, 0});
  BodySetLinearVel(moving, 1, 2, 3);
  t.applyForceToGeom(geoms.back());
  const float s = 7.0f * kPi;
  expectNear(force(moving), CVector(-s * s / 7.0f - 1.0f, 32.174f + 50.0f / 15.0f - 2.0f, s - 3.0f) * 2.0f, "moving");

  // Halfway up, both curves give the radius (7 + 20) / 2 = 13.5, so sMid = 13.5π ≈ 42.4.
  for (float curve : {1.0f, 20.0f}) {
    t.radiusCurve = curve;
    dxBody* b = body({13.5f, 25, 0});   // halfway up: radius 13.5 either way
    t.applyForceToGeom(geoms.back());
    const float sMid = 2.0f * kPi * 30.0f * 13.5f / 60.0f;
    EXPECT_NEAR(force(b).z, 2.0f * sMid, 1e-2f) << curve;
    EXPECT_NEAR(force(b).x, -2.0f * sMid * sMid / 13.5f, 1e-1f) << curve;
  }
}

// With point 1 shifted 2 ft in x, the centre halfway up is at x = 1. A body 10 ft from it must
// then feel what a body at x 10 feels on a straight shaft.
TEST_F(TornadoTest, TheShaftCentreFollowsTheOffsetsBetweenDivisionPoints) {
  CTornado& t = make();   // 3 divisions: points every 12.5 ft
  t.m_avShaftOffsets[1].set(2, 0, 0);
  dxBody* shifted = body({11, 6.25f, 0});   // halfway to point 1: the centre is at x = 1
  t.applyForceToGeom(geoms.back());
  t.m_avShaftOffsets[1].set(0, 0, 0);
  dxBody* straight = body({10, 6.25f, 0});
  t.applyForceToGeom(geoms.back());
  expectNear(force(shifted), force(straight), "shifted shaft");
  // A non-zero pull keeps the comparison meaningful.
  EXPECT_NE(force(straight).x, 0.0f);
}

// process() pushes only bodies whose geoms overlap the tornado's box. A static box with no body is
// passed over, collideFilter refuses every contact, and an inactive tornado adds nothing.
TEST_F(TornadoTest, ProcessPushesOverlappingBodiesOnlyAndMakesNoContacts) {
  CTornado& t = make();
  dxBody* inside = body({10, 0, 0});
  dxBody* outside = body({200, 0, 0});
  dxGeom* wall = CreateBox(gPhysics->mainSpace, 1, 1, 1);   // static: no body
  GeomSetPosition(wall, 5, 0, 0);
  GeomEnable(wall);
  geoms.push_back(wall);
  // Geoms are cleaned first, so the tornado's geom has a sweep slot before process() looks for
  // overlaps.
  gPhysics->mainSpace->cleanGeoms();
  ASSERT_GE(t.m_poGeom->sweepSlot, 0);
  t.process(0.0f);
  EXPECT_GT(force(inside).y, 0.0f);
  expectNear(force(outside), CVector(0, 0, 0), "outside the box");
  EXPECT_FALSE(CTornado::collideFilter(&t, t.m_poGeom, geoms[0]));

  t.tornadoIsActive = false;
  const CVector before = force(inside);
  t.process(0.0f);
  expectNear(force(inside), before, "inactive");
}

// The shared generator's next seed, as a walking fraction.
float nextFraction(int32_t& seed) {
  // The generator's step: multiply and add, then keep the low 31 bits. The fraction is the last
  // four decimal digits over 10000.
  seed = int32_t((uint32_t(seed) * 1103515245u + 12345u) & 0x7FFFFFFFu);
  return float(seed % 10000) / 10000.0f;
}

// For each point, setup draws two fractions: a heading of 2π·u1, plus a tilt within ±π/8 from u2.
TEST_F(TornadoTest, TheShaftWandersByTheSeededAngleRule) {
  gRandomNumber = 4242;
  int32_t seed = 4242;
  CTornado& t = make(1.0f);
  for (int i = 0; i < CTornado::kMaxShaftPoints; ++i) {
    const float u1 = nextFraction(seed), u2 = nextFraction(seed);
    const float a = 2.0f * kPi * u1 + (kPi / 4.0f * u2 - kPi / 8.0f);
    EXPECT_NEAR(t.m_avWalkDirections[i].x, std::cos(a), 1e-4f) << i;
    EXPECT_NEAR(t.m_avWalkDirections[i].z, std::sin(a), 1e-4f) << i;
    EXPECT_EQ(t.m_avShaftOffsets[i].length(), 0.0f);
  }
  // Walking out past the radius turns a point back towards the centre.
  t.m_avShaftOffsets[2].set(4.9f, 0, 0);
  // From 4.9 the 0.5 step reaches 5.4. One more draw then gives a heading of π ± π/8, and the
  // point moves one unit along it.
  t.m_avWalkDirections[2].set(1, 0, 0);
  const CVector dir1 = t.m_avWalkDirections[1];
  t.process(0.5f);
  EXPECT_EQ(t.m_avShaftOffsets[0].length(), 0.0f);   // the base never moves
  expectNear(t.m_avShaftOffsets[1], dir1 * 0.5f, "a free step");
  const float u = nextFraction(seed);
  const float a = kPi + (kPi / 4.0f * u - kPi / 8.0f);
  EXPECT_NEAR(t.m_avWalkDirections[2].x, std::cos(a), 1e-4f);
  EXPECT_NEAR(t.m_avWalkDirections[2].z, std::sin(a), 1e-4f);
  expectNear(t.m_avShaftOffsets[2], CVector(5.4f + std::cos(a), 0, std::sin(a)), "turned back");
  EXPECT_EQ(t.m_avShaftOffsets[5].length(), 0.0f);   // beyond the last point of 3 divisions
}

// With walkSpeed 0, a full second of process() leaves every offset at zero.
TEST_F(TornadoTest, WithoutAWalkTheShaftStaysStraight) {
  CTornado& t = make(0.0f);
  t.process(1.0f);
  for (int i = 0; i < CTornado::kMaxShaftPoints; ++i) EXPECT_EQ(t.m_avShaftOffsets[i].length(), 0.0f);
}

}  // namespace
