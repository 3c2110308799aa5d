// Debris chunks: ballistic flight, impacts, bodies for big pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "core/random.h"
#include "core/time_factor.h"
#include "core/str_list.h"
#include "core/temp_disc.h"
#include "game/damage_info.h"
#include "host/vi/vi.h"
#include "physics/collision_kernel.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"
#include "tools/world_writer.h"
#include "world/chunkable.h"
#include "world/portal.h"
#include "world/portbrek.h"
#include "world/water.h"
#include "collision/collide_main.h"
#include "framework/actor.h"

namespace {

// Frame time for the chunks' time factor: 0.1 s.
struct FrameTime {
  // Captures the global deltaT when the guard is built so the destructor can put it back; each
  // test that changes frame time does it through this guard, so later tests see the earlier value.
  int saved = deltaT;
  FrameTime() { deltaT = 6554; }
  ~FrameTime() { deltaT = saved; }
};

// A small cube (1 ft) about to hit the floor y = 0.
void aboutToLand(CChunkable& c, const CVector& normal) {
  // The cube's bottom starts at y = 0.5 above the floor plane. With the 32 ft/s^2 gravity the
  // expected values assume, 0.05 s to impact takes v from -10 to -11.6, the speed the bounce test
  // works from.
  c.position = CVector(0, 1, 0);
  c.orientation = CEulerAngles(0, 0, 0);
  c.worldTransform.setupLocalToParent(c.position, c.orientation);
  c.velocity = CVector(0, -10, 0);
  c.angularVelocity = CVector(0, 0, 0);
  c.localBox.min = CVector(-0.5f, -0.5f, -0.5f);
  c.localBox.max = CVector(0.5f, 0.5f, 0.5f);
  for (float& f : c.inertiaFactors) f = 2.0f;
  c.impactNormal = normal;
  c.impactPlaneDistance = 0.0f;
  // The impact falls inside a 0.1 s step, so one process call meets it. 999.9 is what the tests
  // read as nothing ahead to hit.
  c.timeToImpact = 0.05f;
  // The flight test expects 7.9 after one 0.1 s frame, so lifetime counts down by frame time from
  // this value.
  c.lifetime = 8.0f;
  c.landed = false;
  c.setObjType(2);
}

class DebrisTest : public ::testing::Test {
protected:
  // Several tests load a world or set bounds and water on the global portal set, so it is unloaded
  // after each one.
  void TearDown() override { thePortalSet.unload(); }
};

}  // namespace

TEST_F(DebrisTest, AnImpactBouncesWithTheImpulseAndLandsOnAFloor) {
  FrameTime frame;
  CChunkable c;
  aboutToLand(c, CVector(0, 1, 0));
  // Puts the level's floor far below, so the fall-out check cannot end the chunk during the
  // bounce.
  thePortalSet.setBounds.min = CVector(-100, -100, -100);
  ASSERT_TRUE(c.process(0.1f));
  // At impact v = -11.6; j = 1.6 x 11.6 / (1 + 0.25) = 14.848; (v + j) x 0.75 = 2.436,
  // then 0.05 s of gravity.
  EXPECT_NEAR(c.velocity.y, 2.436f - 32.0f * 0.05f, 1e-3f);
  EXPECT_NE(c.angularVelocity.x, 0.0f);   // the corner's offset turns it
  EXPECT_TRUE(c.landed);                  // slow, on a floor
  EXPECT_EQ(c.timeToImpact, 999.9f);      // nothing further to hit here
  // A second impact after landing ends it.
  c.timeToImpact = 0.01f;
  EXPECT_FALSE(c.process(0.1f));
  EXPECT_EQ(c.lifetime, 0.0f);

  // Fast off the floor (|v|^2 >= 75) it flies on without landing.
  CChunkable fast;
  aboutToLand(fast, CVector(0, 1, 0));
  fast.velocity = CVector(0, -60, 0);   // leaves at 0.75 x 0.28 x 61.6 = 12.9
  ASSERT_TRUE(fast.process(0.1f));
  // From about 12.9 at the bounce, 0.05 s of gravity leaves about 11.3, still above 8.
  EXPECT_GT(fast.velocity.y, 8.0f);
  EXPECT_FALSE(fast.landed);
  EXPECT_EQ(fast.timeToImpact, 999.9f);
}

TEST_F(DebrisTest, ASteepSlopeIsNoFloorAndFallingOutOfTheLevelEnds) {
  FrameTime frame;
  thePortalSet.setBounds.min = CVector(-100, -100, -100);
  CChunkable c;
  // The normalised normal has y = 0.7 / sqrt(0.85), about 0.76, which the code under test does not
  // count as a floor.
  aboutToLand(c, CVector(0.6f, 0.7f, 0.0f).normalized());
  ASSERT_TRUE(c.process(0.1f));
  EXPECT_FALSE(c.landed);
  CChunkable low;
  aboutToLand(low, CVector(0, 1, 0));
  low.timeToImpact = 999.9f;
  low.position = CVector(0, -109, 0);
  low.velocity = CVector(0, 0, 0);
  // With setBounds.min.y = -100, a chunk 9 ft below still flies and one 11 ft below ends. The
  // cutoff lies between the two.
  EXPECT_TRUE(low.process(0.0001f));   // 9 ft below the level's box, and falling
  low.position = CVector(0, -111, 0);
  EXPECT_FALSE(low.process(0.0001f));
}

TEST_F(DebrisTest, ABreakerChunkIsThrownXThenZThenUp) {
  FrameTime frame;
  SWorldDesc world;
  SRoomDesc room;
  room.name = "r";
  room.bounds.min = CVector(-50, 0, -50);
  room.bounds.max = CVector(50, 20, 50);
  room.streamed = false;
  SRenderPartDesc part;
  part.box.min = CVector(0, 0, 0);
  part.box.max = CVector(1, 1, 1);
  room.renderParts.push_back(part);
  world.rooms.push_back(room);
  SBreakerDesc b;
  b.name = "b";
  SBreakerPartDesc chunk;
  chunk.kind = 4;
  // |size|^2 = 0.04 + 0.16 + 1 = 1.2, not above 4, so this chunk flies without a body.
  chunk.size = CVector(0.2f, 0.4f, 1.0f);
  chunk.position = CVector(1, 2, 3);
  b.parts.push_back(chunk);
  b.references.push_back({0, 0, 0});
  world.breakers.push_back(b);
  TempDisc disc;
  disc.file("sets/test.bst", writeWorldFile(world));
  disc.mount();
  String error;
  CStrList warnings;
  ASSERT_TRUE(thePortalSet.load("test", error, warnings)) << error;
  CBreaker* breaker = thePortalSet.breakers[0].get();

  SDamageInfo d;
  // Only x and z of this push reach the chunk's velocity. The y of 99 is ignored, as the expected
  // velocity.y shows.
  d.collisionNotify.vectors[1] = CVector(3, 99, -2);
  // Seeds the global generator, then steps the same 31-bit linear recurrence by hand, scaled to
  // [0, 1). This predicts the three draws createChunkFromBreaker takes, in the order x, z, y.
  gRandomNumber.store(12345);
  int32_t seed = 12345;
  float draws[3];
  for (float& r : draws) {
    seed = int32_t((uint32_t(seed) * 1103515245u + 12345u) & 0x7fffffffu);
    r = float(seed) * (1.0f / 2147483648.0f);
  }
  thePortalSet.createChunkFromBreaker(breaker, 0, d.collisionNotify.vectors[1]);
  CChunkable* c = chunkSlot(0);
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->velocity.x, 3.0f + (-5.0f + 10.0f * draws[0]));
  EXPECT_FLOAT_EQ(c->velocity.z, -2.0f + (-5.0f + 10.0f * draws[1]));
  EXPECT_FLOAT_EQ(c->velocity.y, 10.0f + 10.0f * draws[2]);
  EXPECT_EQ(c->body, nullptr);
  EXPECT_FLOAT_EQ(std::fmin(c->inertiaFactors[0], std::fmin(c->inertiaFactors[1], c->inertiaFactors[2])), 2.0f);
  // Each axis of the starting spin stays within a quarter turn per second either way.
  for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(c->angularVelocity[k]), 3.14159265f / 4.0f + 1e-6f);
  EXPECT_EQ(c->timeToImpact, 999.9f);
  EXPECT_EQ(breaker->logicalParts[0].status, eBreakerPartDebris);
  thePortalSet.processChunks(0.1f);
  // The part is drawn where the chunk flew: the pose's offset from where it was.
  const CXForm& t = breaker->logicalParts[0].transform;
  // With vy of at least 10, 0.1 s raises the chunk by at least 1 - 0.16 = 0.84. The part's
  // translation row must show that lift.
  EXPECT_GT(t.m[3][1], 0.5f);
  thePortalSet.resetChunks();
  // resetChunks frees every slot; the slot pointer stays readable, and its lifetime reads zero.
  EXPECT_EQ(c->lifetime, 0.0f);
}

TEST_F(DebrisTest, BigChunksBecomeBodiesWithTheMassRule) {
  FrameTime frame;
  // Sweep objects, TV format and physics are set up before any chunk can be made a body.
  gSweepObjects->init();
  hostVISetTvFormat(VI_NTSC);
  gPhysics->init();
  struct PhysicsOff {
    // Chunks are reset first, while the physics world still exists to release their bodies.
    ~PhysicsOff() {
      thePortalSet.resetChunks();
      gPhysics->killSet();
      gPhysics->kill();
    }
  } off;
  SWorldDesc world;
  SRoomDesc room;
  room.name = "r";
  room.bounds.min = CVector(-50, 0, -50);
  room.bounds.max = CVector(50, 20, 50);
  room.streamed = false;
  SRenderPartDesc part;
  part.box.max = CVector(1, 1, 1);
  room.renderParts.push_back(part);
  world.rooms.push_back(room);
  SBreakerDesc b;
  b.name = "slab";
  SBreakerPartDesc chunk;
  chunk.kind = 4;
  // 9 + 0.04 + 1 = 10.04, above 4, so this chunk gets a rigid body.
  chunk.size = CVector(3.0f, 0.2f, 1.0f);   // |size|^2 > 4
  chunk.position = CVector(0, 5, 0);
  b.parts.push_back(chunk);
  b.references.push_back({0, 0, 0});
  world.breakers.push_back(b);
  TempDisc disc;
  disc.file("sets/test.bst", writeWorldFile(world));
  disc.mount();
  String error;
  CStrList warnings;
  ASSERT_TRUE(thePortalSet.load("test", error, warnings)) << error;
  SDamageInfo d;
  thePortalSet.createChunkFromBreaker(thePortalSet.breakers[0].get(), 0, d.collisionNotify.vectors[1]);
  CChunkable* c = chunkSlot(0);
  ASSERT_NE(c->body, nullptr);
  ASSERT_NE(c->geom, nullptr);
  EXPECT_EQ(c->geom->categoryBits, 8u);
  EXPECT_EQ(c->geom->collideBits, 1u);
  EXPECT_EQ(c->body->fidelity, eSimFidelityLow);
  const CVector size = c->localBox.max - c->localBox.min;
  EXPECT_GE(size.y, 0.5f);   // a thin side is raised to [0.5, 0.6)
  EXPECT_LT(size.y, 0.6f + 1e-5f);
  // Mass 1 of a box whose sides are at least max(smallest, largest / 2) = 1.5.
  Mass expected;
  MassSetBoxTotal(&expected, 1.0f, 3.0f, 1.5f, 1.5f);
  EXPECT_FLOAT_EQ(c->body->mass.mass, 1.0f);
  // I[0] and I[5] are diagonal inertia entries. Matching them checks the box sides that were used,
  // not just the mass.
  EXPECT_FLOAT_EQ(c->body->mass.I[0], expected.I[0]);
  EXPECT_FLOAT_EQ(c->body->mass.I[5], expected.I[5]);
  const float* p = BodyGetPosition(c->body);
  // The body starts at the part's position, y = 5.
  EXPECT_EQ(p[1], 5.0f);
  EXPECT_TRUE(c->process(0.1f));
}

TEST_F(DebrisTest, AChunkEndsTenFeetBelowTheWater) {
  FrameTime frame;
  thePortalSet.setBounds.min = CVector(-100, -100, -100);
  thePortalSet.waterEnabled = 1;
  thePortalSet.waterHeight = 50.0f;
  // Water memory is allocated so getWaterEnable reports true alongside the portal set's flag. It
  // is killed again at the end because gWater is global.
  gWater->allocMemory(1, 4);
  ASSERT_TRUE(thePortalSet.getWaterEnable());
  for (float y : {41.0f, 39.0f}) {
    CChunkable c;
    aboutToLand(c, CVector(0, 1, 0));
    c.timeToImpact = 999.9f;
    c.position = CVector(0, y, 0);
    c.velocity = CVector(0, 0, 0);
    // The water surface is at 50. At 41 (9 ft under) the chunk lives, at 39 (11 ft under) it ends.
    EXPECT_EQ(c.process(0.0001f), y > 40.0f) << y;
  }
  gWater->kill();
  thePortalSet.waterEnabled = 0;
}

namespace {

// Would stop any query that asked it.
struct Bystander : CActor {
  int asked = 0;
  // Counts every time it is asked. Answering any query with a result would make that query stop
  // here.
  bool collideWithMe(CCollisionInfo& query) override {
    ++asked;
    SCollisionResult r;
    r.reset();
    query.results[0] = r;
    query.resultCount = 1;
    return true;
  }
};

// A triangle covering x, z in [-50, 50] at height y, facing up.
STreeTriangle floorAt(float y, int part) {
  // The hypotenuse runs along x + z = 100, so the corner (50, 50) lies on it and the whole square
  // [-50, 50] is covered.
  return {CVector(-50, y, -50), CVector(-50, y, 150), CVector(150, y, -50), part};
}

}  // namespace

TEST_F(DebrisTest, AFlyingChunkLooksPastActorsAndBreakerPartsForItsImpact) {
  FrameTime frame;
  // A floor at 0 and, between it and the chunk, another breaker's pane at 1.5.
  SWorldDesc world;
  SRoomDesc room;
  room.name = "r";
  room.bounds.min = CVector(-50, 0, -50);
  room.bounds.max = CVector(50, 20, 50);
  room.streamed = false;
  SRenderPartDesc part;
  part.box.max = CVector(1, 1, 1);
  room.renderParts.push_back(part);
  SCollisionPartDesc floor, pane;
  floor.name = "floor";
  pane.name = "pane";
  room.collisionParts = {floor, pane};
  room.triangles = {floorAt(0, 0), floorAt(1.5f, 1)};
  world.rooms.push_back(room);
  SBreakerDesc b;
  b.name = "b";
  SBreakerPartDesc chunk;
  chunk.kind = 4;
  chunk.size = CVector(0.2f, 0.4f, 1.0f);
  chunk.position = CVector(1, 2, 3);
  b.parts.push_back(chunk);
  b.references.push_back({0, 0, 0});
  SBreakerDesc glass;
  glass.name = "glass";
  SBreakerPartDesc intact;
  intact.kind = 1;
  glass.parts.push_back(intact);
  // Names collision part 1, the pane, in the same 0x8000 | part form the damage tests build. The
  // pane therefore belongs to glass, not to b.
  glass.references.push_back({0, 0, int16_t(0x8001)});
  world.breakers = {b, glass};
  TempDisc disc;
  disc.file("sets/test.bst", writeWorldFile(world));
  disc.mount();
  String error;
  CStrList warnings;
  ASSERT_TRUE(thePortalSet.load("test", error, warnings)) << error;
  Bystander bystander;
  bystander.flags |= CActorBase::eFlag_Collision;
  // Radius 100 about the root node covers the whole fall path, so only the impact search's own
  // choice keeps it unasked.
  thePortalSet.bspNodeList[thePortalSet.bspRoot].actors.push_back({&bystander, CVector(0, 5, 0), 100.0f});

  SDamageInfo d;
  thePortalSet.createChunkFromBreaker(thePortalSet.breakers[0].get(), 0, d.collisionNotify.vectors[1]);
  CChunkable* c = chunkSlot(0);
  ASSERT_NE(c, nullptr);
  // The search skips the bystander and glass's pane and finds the floor plane at 0.
  EXPECT_LT(c->timeToImpact, 999.0f);
  EXPECT_EQ(c->impactNormal, CVector(0, 1, 0));
  EXPECT_EQ(c->impactPlaneDistance, 0.0f);   // the floor, not the pane
  EXPECT_EQ(bystander.asked, 0);
  thePortalSet.resetChunks();
  thePortalSet.bspNodeList[thePortalSet.bspRoot].actors.clear();
}

TEST_F(DebrisTest, FlightRunsOnTheChunksTimeAndTheLifetimeOnTheFrames) {
  FrameTime frame;   // 0.1 s frames
  thePortalSet.setBounds.min = CVector(-100, -100, -100);
  struct SSlowMotion {
    // Halves the chunks' time until the guard is destroyed; the factor is global.
    SSlowMotion() { gTimeFactor->setCheatTimeFactor(0.5f); }
    ~SSlowMotion() { gTimeFactor->setCheatTimeFactor(1.0f); }
  } slow;
  CChunkable c;
  aboutToLand(c, CVector(0, 1, 0));
  c.timeToImpact = 999.9f;
  c.velocity = CVector(4, 0, 0);
  const float d = c.getDt();
  ASSERT_NEAR(d, 0.05f, 1e-4f);   // half the frame
  ASSERT_TRUE(c.process(0.1f));
  // Flight moves by the chunk's own dt: 4 x 0.05 = 0.2. Lifetime drops by the whole 0.1 s frame,
  // to 7.9.
  EXPECT_FLOAT_EQ(c.position.x, 4.0f * d);
  EXPECT_NEAR(c.lifetime, 7.9f, 1e-5f);
}

TEST_F(DebrisTest, ABodyChunkThatEscapesEndsAndASlabStandingOnEdgeTurnsBallistic) {
  FrameTime frame;
  gSweepObjects->init();
  hostVISetTvFormat(VI_NTSC);
  gPhysics->init();
  struct PhysicsOff {
    ~PhysicsOff() {
      thePortalSet.resetChunks();
      gPhysics->killSet();
      gPhysics->kill();
    }
  } off;
  SWorldDesc world;
  SRoomDesc room;
  room.name = "r";
  room.bounds.min = CVector(-50, 0, -50);
  room.bounds.max = CVector(50, 20, 50);
  room.streamed = false;
  SRenderPartDesc part;
  part.box.max = CVector(1, 1, 1);
  room.renderParts.push_back(part);
  SCollisionPartDesc floor;
  floor.name = "floor";
  room.collisionParts = {floor};
  room.triangles = {floorAt(0, 0)};
  world.rooms.push_back(room);
  SBreakerDesc b;
  b.name = "slab";
  SBreakerPartDesc chunk;
  chunk.kind = 4;
  chunk.size = CVector(3.0f, 0.2f, 1.0f);   // a body; its thin side becomes 0.5 to 0.6
  chunk.position = CVector(0, 2, 0);
  b.parts.push_back(chunk);
  b.references.push_back({0, 0, 0});
  world.breakers.push_back(b);
  TempDisc disc;
  disc.file("sets/test.bst", writeWorldFile(world));
  disc.mount();
  String error;
  CStrList warnings;
  ASSERT_TRUE(thePortalSet.load("test", error, warnings)) << error;
  CBreaker* breaker = thePortalSet.breakers[0].get();
  // Gives the breaker the damage it would carry once it has shed this chunk.
  breaker->currentDamage = 50.0f;   // as after the hit that sheds the chunk
  SDamageInfo d;

  thePortalSet.createChunkFromBreaker(breaker, 0, d.collisionNotify.vectors[1]);
  CChunkable* c = chunkSlot(0);
  ASSERT_NE(c->body, nullptr);
  // Places the body far outside the level. The next process ends the chunk, frees its body and
  // hides the breaker's part.
  BodySetPosition(c->body, 40000, 0, 0);   // |p|^2 = 1.6e9
  EXPECT_FALSE(c->process(0.1f));
  EXPECT_EQ(c->body, nullptr);
  EXPECT_EQ(breaker->logicalParts[0].status, eBreakerPartHidden);

  // At rest with its thin axis level (turned a quarter about x): it predicts
  // its fall to the floor and leaves the body.
  thePortalSet.createChunkFromBreaker(breaker, 0, d.collisionNotify.vectors[1]);
  ASSERT_NE(c->body, nullptr);
  // A 3x4 row-major rotation of a quarter turn about x. It turns the thin local y axis level.
  const float quarter[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
  BodySetRotation(c->body, quarter);
  // The timer marks the body as resting. The switch to flight needs both rest and a level thin
  // axis; each case in the loop below drops one of them.
  c->body->autoDisableTimer = 0.5f;
  EXPECT_TRUE(c->process(0.1f));
  EXPECT_EQ(c->body, nullptr);
  EXPECT_LT(c->timeToImpact, 999.0f);
  EXPECT_FLOAT_EQ(c->position.y, 2.01f);
  EXPECT_TRUE(c->landed);
  // Awake, or lying flat, it stays a body.
  for (bool awake : {true, false}) {
    thePortalSet.createChunkFromBreaker(breaker, 0, d.collisionNotify.vectors[1]);
    if (awake) BodySetRotation(c->body, quarter);   // leaves it awake
    else c->body->autoDisableTimer = 0.5f;          // flat: its thin axis is upright
    EXPECT_TRUE(c->process(0.1f)) << awake;
    EXPECT_NE(c->body, nullptr) << awake;
  }
}
