/*
 * Exercises the global physics service, brought up fresh and torn down for each test. It covers
 * the unit conversions and the impulse scalars that follow the TV format, the frame step over the
 * main and chunk worlds, and the fall-out disable. It also covers contact notification, the
 * empty-world check and the inverse effective mass at a contact. The fixture inits the sweep
 * objects, sets NTSC and inits gPhysics. Its destructor empties both worlds of bodies before
 * killing the set and the service.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "collision/collide_main.h"
#include "host/gx/gx.h"
#include "host/vi/vi.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/primitive_set.h"
#include "physics/sweep.h"
#include "physics_fixture.h"

namespace {

struct PhysicsWorld : ::testing::Test {
  PhysicsWorld() {
    gSweepObjects->init();
    // The format is set before init because the impulse scalars follow the format in effect at
    // init: the PAL test has to kill and re-init to see them change.
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
  }
  ~PhysicsWorld() override {
    // Each world's head body is destroyed until its list is empty; both worlds are emptied before
    // killSet and kill run.
    for (dxWorld* w : {gPhysics->mainWorld, gPhysics->chunkWorld})
      while (w->firstBody) BodyDestroy(w->firstBody);
    gPhysics->killSet();
    gPhysics->kill();
    // NTSC is restored so that a test that switched to PAL does not pass it on to the next test.
    hostVISetTvFormat(VI_NTSC);
  }
};

TEST_F(PhysicsWorld, UnitConversionsAndImpulseScalars) {
  // The conversion is not one fixed ratio: 0.1 lb gives 0.0005 (1/200), 50000 lb gives 10
  // (1/5000), and 0.005 of mass maps back to 5 lb.
  EXPECT_FLOAT_EQ(gPhysics->convertLbsToMass(0.1f), 0.0005f);
  EXPECT_FLOAT_EQ(gPhysics->convertLbsToMass(50000.0f), 10.0f);
  EXPECT_FLOAT_EQ(gPhysics->convertMassToLbs(0.005f), 5.0f);
  // Under NTSC the impulse scalar is 60 and the second one is half of it, 30.
  EXPECT_EQ(gPhysics->getImpulseScalar(), 60.0f);
  EXPECT_EQ(gPhysics->getImpulseScalar2(), 30.0f);
  gPhysics->kill();
  hostVISetTvFormat(VI_PAL);
  gPhysics->init();
  // After a kill and a re-init under PAL they become 50 and 25.
  EXPECT_EQ(gPhysics->getImpulseScalar(), 50.0f);
  EXPECT_EQ(gPhysics->getImpulseScalar2(), 25.0f);
  EXPECT_EQ(kMaxFrameRate, 25.0f);
  // A second init without a kill in between dies with this message.
  EXPECT_DEATH(gPhysics->init(), "CPhysics::init - World already created");
}

TEST_F(PhysicsWorld, ProcessWithoutTimeOnlyCleansAndAFrameStepsTheMainWorldTwice) {
  dxBody* b = makeBox(gPhysics->mainWorld, 0, 10, 0);
  dxBody* chunk = makeBox(gPhysics->chunkWorld, 0, 10, 0);
  // A zero or negative dt leaves position and velocity exactly as placed, with y = 10 and no fall
  // speed.
  for (float dt : {0.0f, -1.0f}) {
    gPhysics->process(dt, 2);
    EXPECT_EQ(b->position[1], 10.0f) << dt;
    EXPECT_EQ(BodyGetLinearVel(b)[1], 0.0f) << dt;
  }
  // 1/30 s split into 2 substeps gives a fall speed of 32/30 = 1.0667 ft/s.
  gPhysics->process(1.0f / 30.0f, 2);
  EXPECT_NEAR(BodyGetLinearVel(b)[1], -32.0f / 30.0f, 1e-4f);
  // Two steps of 1/60: the fall is g h^2 (1 + 2), not g (2h)^2.
  EXPECT_NEAR(b->position[1], 10.0f - 32.0f * 3.0f / 3600.0f, 1e-4f);
  EXPECT_EQ(BodyGetLinearVel(chunk)[1], 0.0f);  // no set yet: the chunk world waits

  // Once initSet has run, the same call also advances the chunk world by the same -32/30.
  gPhysics->initSet();
  gPhysics->process(1.0f / 30.0f, 2);
  EXPECT_NEAR(BodyGetLinearVel(chunk)[1], -32.0f / 30.0f, 1e-4f);
}

// Under PAL a 1/30 s process gives the chunk body -32/25, not -32/30.
TEST_F(PhysicsWorld, PalChunkStepIsOneTwentyFifth) {
  gPhysics->kill();
  hostVISetTvFormat(VI_PAL);
  gPhysics->init();
  gPhysics->initSet();
  dxBody* chunk = makeBox(gPhysics->chunkWorld, 0, 10, 0);
  gPhysics->process(1.0f / 30.0f, 2);
  EXPECT_NEAR(BodyGetLinearVel(chunk)[1], -32.0f / 25.0f, 1e-4f);
}

TEST_F(PhysicsWorld, BodyFallenOutOfTheWorldIsDisabledWithoutItsMovedCallback) {
  static int moved;
  moved = 0;
  // The body at y = -40000 counts as fallen out of the world; the one at the origin does not.
  dxBody* low = makeBox(gPhysics->mainWorld, 0, -40000, 0);
  dxBody* high = makeBox(gPhysics->mainWorld, 0, 0, 0);
  low->notifyMovedCallback = high->notifyMovedCallback = [](void*) { ++moved; };
  gPhysics->process(1.0f / 30.0f, 2);
  EXPECT_TRUE(low->flags & kBodyDisabled);
  EXPECT_FALSE(high->flags & kBodyDisabled);
  // A count of 1 shows that only the high body's moved callback ran.
  EXPECT_EQ(moved, 1);
}

TEST_F(PhysicsWorld, EachContactCallbackRunsOncePerRecordAndSkipsDisabledBodies) {
  static int calls1, calls2;
  calls1 = calls2 = 0;
  dxWorld* w = gPhysics->mainWorld;
  dxBody* a = makeBox(w, 0, 0, 0);
  dxBody* b = makeBox(w, 0, 1, 0);
  dxGeom* g1 = CreateSphere(nullptr, 0.5f);
  dxGeom* g2 = CreateSphere(nullptr, 0.5f);
  GeomSetBody(g1, a);
  GeomSetBody(g2, b);
  GeomSetNotifyContactCallback(g1, [](void*, const dxJointContactGroup*) { ++calls1; });
  GeomSetNotifyContactCallback(g2, [](void*, const dxJointContactGroup*) { ++calls2; });
  dxJointGroup* group = JointGroupCreate(0);
  const float pos[1][3] = {{0, 0.5f, 0}};
  const float up[3] = {0, 1, 0};
  dxJointContactGroup* rec = makeContacts(w, group, a, b, pos, 1, up, 0.01f);
  rec->geom1 = g1;
  rec->geom2 = g2;
  a->previousContacts = a->contacts;
  b->previousContacts = b->contacts;
  gPhysics->notifyContacts(w);
  EXPECT_EQ(calls1, 1);
  EXPECT_EQ(calls2, 1);

  // A threshold above the bodies' relative speed silences that geom only.
  GeomSetNotifyContactThreshold(g1, 5.0f);
  // With a's last velocity at the unit up vector the relative speed is 1, under g1's threshold of
  // 5. g2 has no threshold set and fires again, so calls2 reaches 2.
  dCopy3(a->lastLinearVel, up);
  gPhysics->notifyContacts(w);
  EXPECT_EQ(calls1, 1);
  EXPECT_EQ(calls2, 2);

  // With both bodies disabled neither callback runs, and calls2 stays at 2.
  BodyDisable(a);
  BodyDisable(b);
  gPhysics->notifyContacts(w);
  EXPECT_EQ(calls2, 2);
  // All four list pointers are cleared before the group that holds the record is destroyed.
  a->contacts = b->contacts = a->previousContacts = b->previousContacts = nullptr;
  JointGroupDestroy(group);
  GeomDestroy(g1);
  GeomDestroy(g2);
}

TEST_F(PhysicsWorld, WorldIsEmptyWithOnlyTheSetGeom) {
  gPhysics->initSet();
  // A main space that holds only the set geom still passes as empty.
  SpaceAdd(gPhysics->mainSpace, odeSetID);
  gPhysics->makeSureWorldIsEmpty();
  SpaceRemove(gPhysics->mainSpace, odeSetID);
  makeBox(gPhysics->mainWorld, 0, 0, 0);
  EXPECT_DEATH(gPhysics->makeSureWorldIsEmpty(), "World is NOT empty");
}

TEST_F(PhysicsWorld, InverseEffectiveMassAtAContact) {
  // The last argument gives the box a mass of 2, so the linear term is 1/2.
  dxBody* b = makeBox(gPhysics->mainWorld, 0, 0, 0, 2.0f);
  SCollisionResult r;
  r.reset();
  r.position = CVector(0, 1, 0);
  r.normal = CVector(0, 2, 0);  // not unit: refused
  // A normal of length 2 is refused and the result is 1, not the 0.5 of the body.
  EXPECT_EQ(computeInvEffectiveMass(b, r), 1.0f);
  r.normal = CVector(0, 1, 0);
  EXPECT_FLOAT_EQ(computeInvEffectiveMass(b, r), 0.5f);  // through the centre: no lever
  // A contact a million feet away adds no turning term and gives only the linear 0.5.
  r.position = CVector(1e6f, 0, 0);
  EXPECT_FLOAT_EQ(computeInvEffectiveMass(b, r), 0.5f);
  // A zero normal also gives 0.5, unlike the non-unit normal above, which gave 1.
  r.normal = CVector(0, 0, 0);
  EXPECT_FLOAT_EQ(computeInvEffectiveMass(b, r), 0.5f);
  // Off the centre the body also turns: a unit cube of mass 2 has I = 1/3
  // about each axis, so a unit lever adds 3.
  r.position = CVector(1, 0, 0);
  r.normal = CVector(0, 1, 0);
  // 0.5 + 1/(1/3) = 3.5.
  EXPECT_NEAR(computeInvEffectiveMass(b, r), 0.5f + 3.0f, 1e-4f);
}

}  // namespace
