/*
 * Tests the geom base layer: construction defaults and a space's geom list, dirty marking when
 * geoms move or are enabled and disabled, removal from the global sweep table when collision bits
 * change, the geom–body link with its pose bookkeeping across a step, a detach and a body's
 * destruction, the collider dispatch table and its reversed pairs, and space destruction with and
 * without cleanup. TestSpace is a minimal space that counts how often the base calls dirty. Each
 * Geoms test gets a fresh world and space. Tests that use the sweep table set it up and tear it
 * down themselves.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/heap.h"
#include "physics/collision_std.h"
#include "physics/primitive_convex.h"
#include "core/bounding_box.h"
#include "physics/sweep.h"
#include "physics_fixture.h"

namespace {

// The least space: a list and counters of what the base asks of it.
struct TestSpace : dxSpace {
  // Tests read this before and after an operation, and compare the two values to tell whether the
  // operation marked anything dirty.
  int dirtyCalls = 0;
  TestSpace() : dxSpace(nullptr) {}
  // Counts the call, then forwards it, so the base space's own handling still runs; the moved-geom
  // test relies on it to reorder the list.
  void dirty(dxGeom* g) override {
    ++dirtyCalls;
    dxSpace::dirty(g);
  }
  // These overrides do nothing, so only the base list, flags and bounding box logic of the space
  // are exercised.
  void cleanGeoms() override {}
  int getSizeInBytes() override { return sizeof(*this); }
  void collide(void*, dxNearCallback) override {}
  void collide2(void*, dxGeom*, dxNearCallback) override {}
};

// The space is built with placement new on ourMalloc2 storage and is only ever handed to
// SpaceDestroy, never deleted.
TestSpace* newSpace() { return new (ourMalloc2(sizeof(TestSpace))) TestSpace(); }

struct Geoms : ::testing::Test {
  dxWorld* w = WorldCreate();
  TestSpace* space = newSpace();
  // The space is destroyed before the world that the tests' bodies belong to.
  ~Geoms() override {
    SpaceDestroy(space);
    WorldDestroy(w);
  }
};

int calls = 0;
// Stands in for a table entry so a test can count calls; it always reports zero contacts.
int countingCollider(dxGeom*, dxGeom*, int, ContactGeom* c, int) {
  ++calls;
  return 0;
}

}  // namespace

TEST_F(Geoms, ConstructionDefaultsAndSpaceList) {
  EXPECT_EQ(space->aabb[0], 0.0f);
  space->computeAABB();
  for (float f : space->aabb) EXPECT_EQ(f, 0.0f);   // empty space: all-zero box
  dxGeom* a = CreateSphere(space, 1.0f);
  dxGeom* b = CreateBox(space, 1, 2, 3);
  dxGeom* c = CreateCapsule(nullptr, 0.5f, 2.0f);
  EXPECT_EQ(a->flags, 0x2Fu);
  EXPECT_EQ(c->flags, 0x2Fu);
  EXPECT_EQ(space->flags & 0x2Bu, 0x2Bu);
  EXPECT_EQ(a->categoryBits, 0xFFFFFFFFu);
  EXPECT_EQ(a->sweepSlot, -1);
  EXPECT_EQ(a->roomPartIgnoreMask, -1);
  EXPECT_EQ(GeomGetClass(b), 1);
  EXPECT_EQ(space->geomCount, 2);
  EXPECT_EQ(space->getGeom(0), b);   // newest first
  EXPECT_EQ(space->getGeom(1), a);
  EXPECT_EQ(space->getGeom(2), nullptr);
  // currentIndex holds the last index asked for, 2 here, even though that lookup returned null;
  // the next lookup of 0 must still find the head.
  EXPECT_EQ(space->currentIndex, 2);
  EXPECT_EQ(space->getGeom(0), b);
  // A geom with no body reports 64 bytes more than its class size; once a body is attached, the
  // extra is gone.
  EXPECT_EQ(GeomGetSizeInBytes(a), static_cast<int>(sizeof(dxSphere)) + 64);
  dxBody* body = BodyCreate(w);
  GeomSetBody(a, body);
  EXPECT_EQ(GeomGetSizeInBytes(a), static_cast<int>(sizeof(dxSphere)));
  EXPECT_EQ(GeomGetSizeInBytes(space), static_cast<int>(sizeof(dxGeom)));
  space->computeAABB();
  // With the body at the origin, the unit sphere gives min x = -1, and the 1×2×3 box gives max z =
  // 3 / 2 = 1.5.
  EXPECT_EQ(space->aabb[0], -1.0f);   // the sphere at the body's origin
  EXPECT_EQ(space->aabb[5], 1.5f);    // the box's half z
  GeomDestroy(c);
  // Destroying null must return without effect.
  GeomDestroy(nullptr);
}

TEST_F(Geoms, MovedGeomsGatherAtTheFrontAndBitsLeaveTheSweepTable) {
  dxGeom* a = CreateSphere(space, 1.0f);
  dxGeom* b = CreateSphere(space, 1.0f);
  // Both flags are cleared, so only the following GeomSetPosition can set them again.
  a->flags &= ~kGeomDirty;
  space->flags &= ~kGeomDirty;
  GeomSetPosition(a, 1, 2, 3);
  // a was created first, so it sat behind b, which was newest; moving it brought it to the head of
  // the list.
  EXPECT_EQ(space->firstGeom, a);
  EXPECT_TRUE(a->flags & kGeomDirty);
  EXPECT_TRUE(space->flags & kGeomDirty);
  EXPECT_EQ(a->position[1], 2.0f);
  (void)b;

  int before = space->dirtyCalls;
  GeomEnable(a);   // already enabled: nothing
  EXPECT_EQ(space->dirtyCalls, before);
  // The flag is cleared before each disable so the count shows whether dirty was called; a second
  // disable of a disabled geom must not call it.
  a->flags &= ~kGeomDirty;
  GeomDisable(a);
  EXPECT_EQ(space->dirtyCalls, before + 1);
  EXPECT_EQ(GeomIsEnabled(a), 0);
  a->flags &= ~kGeomDirty;
  GeomDisable(a);
  EXPECT_EQ(space->dirtyCalls, before + 1);

  // The sweep table is global: it is initialised, emptied and given a quadtree over a 20-unit cube
  // around the origin before any geom is added.
  gSweepObjects->init();
  gSweepObjects->reset();
  CBoundingBox3D level;
  level.min = CVector(-10, -10, -10);
  level.max = CVector(10, 10, 10);
  gSweepObjects->initQuadtree(level);
  a->computeAABB();
  gSweepObjects->addObject(a);
  const int32_t first = a->sweepSlot;
  GeomSetCollideBits(a, 0xFFFFFFFFu);   // unchanged: stays in the table
  EXPECT_EQ(a->sweepSlot, first);
  // Only a real change of collide bits takes the geom out, leaving sweepSlot at -1.
  GeomSetCollideBits(a, 1);
  EXPECT_EQ(a->sweepSlot, -1);
  gSweepObjects->addObject(a);
  EXPECT_EQ(a->sweepSlot, first);        // the freed slot comes back first
  GeomSetCollideBits(a, 1);
  EXPECT_EQ(a->sweepSlot, first);
  GeomSetCategoryBits(a, 2);
  EXPECT_EQ(a->sweepSlot, -1);
  EXPECT_EQ(GeomGetCollideBits(a), 1u);
  // Empties the global table and frees its quadtree, so later tests start clean.
  gSweepObjects->reset();
  gSweepObjects->freeQuadtree();
}

TEST_F(Geoms, BodyLinkPosesAndTransforms) {
  dxBody* body = makeBox(w, 0, 0, 0);
  dxGeom* a = CreateBox(space, 1, 1, 1);
  dxGeom* b = CreateSphere(space, 0.5f);
  GeomSetBody(a, body);
  GeomSetBody(b, body);
  float local[3] = {0, 1, 0};
  // b now sits one unit above the body's origin, in the body's frame.
  GeomCreateTransform(b, local, nullptr);
  EXPECT_EQ(GeomIsTransformed(b), 1);
  EXPECT_EQ(GeomGetBody(a), body);
  // A body's geom list is newest first: b, attached after a, heads it.
  EXPECT_EQ(body->firstGeom, b);
  EXPECT_EQ(GeomGetBodyNext(b), a);

  body->previousContacts = reinterpret_cast<dxContactNode*>(16);   // any non-empty list
  GeomSetPosition(a, 5, 0, 0);   // moves the body and so every geom of it
  EXPECT_EQ(body->position[0], 5.0f);
  EXPECT_EQ(a->position[0], 5.0f);
  EXPECT_EQ(b->position[0], 5.0f);
  EXPECT_EQ(b->position[1], 1.0f);
  // Placing a geom explicitly drops the body's previous contacts.
  EXPECT_EQ(body->previousContacts, nullptr);
  // After an explicit placement the previous position is the final one.
  EXPECT_EQ(0, std::memcmp(b->previousPosition, b->position, 12));

  // A step moves the body; the box update keeps the start-of-step pose.
  BodySetLinearVel(body, 0, -6, 0);
  // A downward velocity of 6 over 1/60 s moves the body 0.1 down, so b goes from y 1.0 to 0.9.
  WorldStepFast1(w, 1.0f / 60.0f, 0);
  EXPECT_TRUE(b->flags & kGeomAABBBad);
  EXPECT_TRUE(b->flags & kGeomMovedSinceWorldTest);
  b->computeAABB();
  EXPECT_FLOAT_EQ(b->previousPosition[1], 1.0f);
  EXPECT_FLOAT_EQ(b->position[1], 0.9f);

  // Detaching leaves the geom where it was, without a previous position.
  float R[12];
  // Turns the body 90 degrees about z, so b's offset (0,1,0) now points along -x.
  dRFrom2Axes(R, 0, 1, 0, -1, 0, 0);
  BodySetRotation(body, R);
  int dirty = space->dirtyCalls;
  // With its dirty flag cleared, a is expected to detach without any dirty call.
  a->flags &= ~kGeomDirty;
  GeomSetBody(a, nullptr);
  EXPECT_EQ(space->dirtyCalls, dirty);
  EXPECT_EQ(a->body, nullptr);
  EXPECT_EQ(a->previousPosition, nullptr);
  // a gets its own pose storage: a copy of the body's pose, not the same memory.
  EXPECT_NE(a->position, body->position);
  EXPECT_EQ(0, std::memcmp(a->position, body->position, 12));
  EXPECT_EQ(0, std::memcmp(a->rotation, body->rotation, 48));
  EXPECT_EQ(body->firstGeom, b);
  EXPECT_EQ(b->bodyNext, nullptr);

  // Destroying the body detaches what is left.
  BodyDestroy(body);
  // b keeps its last world pose: body x 5 plus the turned offset -1 gives 4, and y is the body's
  // -0.1 from the step.
  EXPECT_EQ(b->body, nullptr);
  EXPECT_FLOAT_EQ(b->position[0], 4.0f);   // the offset turned with the body
  EXPECT_NEAR(b->position[1], -0.1f, 1e-6f);
}

TEST_F(Geoms, DispatchUsesTheTableAndNegatesReversedPairs) {
  // Calling initColliders twice must leave the table byte-for-byte the same.
  initColliders();
  dColliderEntry before[dGeomNumClasses][dGeomNumClasses];
  std::memcpy(before, colliders, sizeof before);
  initColliders();
  EXPECT_EQ(0, std::memcmp(before, colliders, sizeof before));
  EXPECT_EQ(colliders[0][1].fn, CollideSphereBox);
  EXPECT_EQ(colliders[1][0].reverse, 1);
  EXPECT_EQ(colliders[2][1].contactCount, 2);
  EXPECT_EQ(colliders[5][5].fn, nullptr);
  EXPECT_EQ(colliders[6][6].fn, nullptr);
  EXPECT_EQ(colliders[9][0].fn, nullptr);

  dxGeom* s = CreateSphere(nullptr, 1.0f);
  dxGeom* b = CreateBox(nullptr, 2, 2, 2);
  GeomSetPosition(s, 0, 1.5f, 0);
  ContactGeom c[4];
  std::memset(c, 0, sizeof c);
  // The sphere's centre is at 1.5 and the box top at 1, so depth is 1 + 1 - 1.5 = 0.5 and the
  // normal is +y.
  ASSERT_EQ(1, Collide(s, b, 1, c, sizeof(ContactGeom)));
  EXPECT_FLOAT_EQ(c[0].normal[1], 1.0f);
  EXPECT_FLOAT_EQ(c[0].depth, 0.5f);
  // For the reversed pair, the sphere–box entry is used with the normal negated; the contact point
  // is on the box top at y 1.
  ASSERT_EQ(1, Collide(b, s, 1, c, sizeof(ContactGeom)));
  EXPECT_FLOAT_EQ(c[0].normal[1], -1.0f);
  EXPECT_FLOAT_EQ(c[0].pos[1], 1.0f);

  // The same geom twice, and pairs with a space, call nothing.
  dColliderEntry saved = colliders[0][0];
  // The global table is patched so that any call would show up; the entry is restored afterwards
  // because later tests share it.
  colliders[0][0].fn = countingCollider;
  calls = 0;
  EXPECT_EQ(0, Collide(s, s, 1, c, sizeof(ContactGeom)));
  EXPECT_EQ(calls, 0);
  colliders[0][0] = saved;
  EXPECT_EQ(0, Collide(space, s, 1, c, sizeof(ContactGeom)));
  GeomDestroy(s);
  GeomDestroy(b);
}

TEST_F(Geoms, SpaceCleanupDestroysOrReleasesItsGeoms) {
  TestSpace* keep = newSpace();
  // With cleanup off, destroying the space only unlinks its geoms, and the caller must destroy
  // them.
  keep->cleanup = 0;
  dxGeom* g = CreateSphere(keep, 1.0f);
  SpaceDestroy(keep);
  EXPECT_EQ(g->parentSpace, nullptr);
  GeomDestroy(g);
  TestSpace* owning = newSpace();
  // These geoms use the default cleanup, so SpaceDestroy is left to destroy them.
  CreateSphere(owning, 1.0f);
  CreateBox(owning, 1, 1, 1);
  SpaceDestroy(owning);   // sanitizers report a leak or a double free
}
