/*
 * Tests the sweep-and-prune broad phase at several levels. These cover the float-to-key mapping
 * that lets endpoints compare as unsigned integers, and the pair manager's per-slot partner lists
 * and fixed pool. They also cover pairing, filtering and reporting through the global
 * gSweepObjects, and the quadtree that files object boxes. The SweepSpace fixture resets
 * gSweepObjects, builds its quadtree over a 400 × 100 × 400 level and creates a space; it records
 * every pair handed to the near callback in a static vector. Each ball is a radius-1 sphere, so
 * its box spans ±1 around its centre, which is how the tests place geoms to touch or part.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "physics/sweep.h"

namespace {

// The values include −0 and +0, the smallest denormal and values near the float limits. The test
// checks that keys never go down as the floats go up, and that converting back gives the same
// bits.
TEST(SweepKey, UnsignedOrderFollowsFloatOrderAndRoundTrips) {
  const float values[] = {-1.0e31f, -5.0f, -1.0f, -0.0f, 0.0f,
                          std::numeric_limits<float>::denorm_min(), 1.0f, 2.5f, 1.0e31f};
  for (size_t i = 0; i + 1 < std::size(values); ++i) {
    EXPECT_LE(sweepKey(values[i]), sweepKey(values[i + 1])) << values[i];
    EXPECT_EQ(std::bit_cast<uint32_t>(sweepKeyToFloat(sweepKey(values[i]))), std::bit_cast<uint32_t>(values[i]));
  }
  EXPECT_LT(sweepKey(-0.0f), sweepKey(0.0f));
  // A negative float's key is its bit pattern complemented, while a positive float's key has the
  // sign bit set. So every negative key sorts below every positive one, and larger negatives sort
  // lower.
  EXPECT_EQ(sweepKey(std::bit_cast<float>(0xF2FC6F7Cu)), ~0xF2FC6F7Cu);
  EXPECT_EQ(sweepKey(std::bit_cast<float>(0x72FC6F7Cu)), 0xF2FC6F7Cu);
}

// Walks one slot's pair items from its head, following the link that belongs to that slot, and
// index 0 ends the list. Each item holds its lower and higher slot, so the partner is whichever
// one is not slot.
std::vector<int> partners(const CPairManager& pm, int slot) {
  std::vector<int> out;
  for (uint16_t i = pm.head(slot); i; i = CPairManager::nextFor(pm.item(i), slot)) {
    const auto& it = pm.item(i);
    out.push_back(it.lower == slot ? it.higher : it.lower);
  }
  return out;
}

TEST(PairManager, ListsStaySortedByPartnerAndDuplicatesAreIgnored) {
  auto pm = std::make_unique<CPairManager>();
  // Pairs added out of order land in each slot's list sorted by partner.
  pm->addPair(5, 9);
  pm->addPair(5, 2);
  pm->addPair(7, 5);
  pm->addPair(5, 0);
  pm->addPair(9, 5);  // already held
  pm->addPair(4, 4);  // a slot never pairs with itself
  // Four pairs: the reversed duplicate and the self-pair added nothing.
  EXPECT_EQ(pm->pairCount, 4);
  EXPECT_EQ(partners(*pm, 5), (std::vector<int>{0, 2, 7, 9}));
  EXPECT_EQ(partners(*pm, 9), (std::vector<int>{5}));
  EXPECT_TRUE(pm->hasPair(2, 5));

  // Removal takes the item out of both slots' lists.
  pm->removePair(7, 5);
  EXPECT_EQ(partners(*pm, 5), (std::vector<int>{0, 2, 9}));
  EXPECT_TRUE(partners(*pm, 7).empty());
  pm->removePair(7, 5);     // not held: nothing changes
  pm->removePair(800, 801);  // slots never initialised
  EXPECT_EQ(pm->pairCount, 3);

  // Every remaining pair contains slot 5, so this empties the table.
  pm->removePairsContainingId(5);
  EXPECT_EQ(pm->pairCount, 0);
  for (int s : {0, 2, 5, 9}) EXPECT_TRUE(partners(*pm, s).empty()) << s;
}

TEST(PairManager, PoolHolds1199PairsAndReusesFreedItems) {
  auto pm = std::make_unique<CPairManager>();
  int added = 0;
  // Slot 0 pairs with 1..1023 for 1023 pairs, and slot 1 adds 176 more, reaching 1199.
  for (int a = 0; a < 40 && added < 1199; ++a)
    for (int b = a + 1; b < 1024 && added < 1199; ++b, ++added) pm->addPair(a, b);
  ASSERT_EQ(pm->pairCount, 1199);
  pm->addPair(1000, 1023);  // the pool is full: not recorded
  EXPECT_EQ(pm->pairCount, 1199);
  EXPECT_FALSE(pm->hasPair(1000, 1023));
  // Removing one pair frees an item, which the next add takes, so the count stays at 1199.
  pm->removePair(0, 1);
  pm->addPair(1000, 1023);
  EXPECT_TRUE(pm->hasPair(1000, 1023));
  EXPECT_EQ(pm->pairCount, 1199);
}

}  // namespace

// ---------------------------------------------------------------- the space

#include <utility>

#include "core/bounding_box.h"
#include "physics/collision_std.h"
#include "physics/rigid_body.h"
#include "physics/physics.h"
#include "physics/primitive_set.h"

namespace {

struct SweepSpace : ::testing::Test {
  dxWorld* world = WorldCreate();
  dxSweepSpace* space = nullptr;
  SPhysicsContext context{};
  // Static, because near is passed as a plain function and cannot reach the fixture.
  static inline std::vector<std::pair<dxGeom*, dxGeom*>> reported;

  // gSweepObjects is global, so the constructor resets it and builds the quadtree before making
  // the space. The destructor resets it again, so no test sees another's objects.
  SweepSpace() {
    gSweepObjects->init();
    gSweepObjects->reset();
    CBoundingBox3D level;
    level.min = CVector(-200, -50, -200);
    level.max = CVector(200, 50, 200);
    gSweepObjects->initQuadtree(level);
    space = static_cast<dxSweepSpace*>(dSweepSpaceCreate(nullptr));
    space->cleanup = 1;
    context.world = world;
    context.space = space;
    reported.clear();
  }
  ~SweepSpace() override {
    SpaceDestroy(space);
    WorldDestroy(world);
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
  }
  static void near(void*, dxGeom* a, dxGeom* b) { reported.emplace_back(a, b); }
  // A sphere of radius 1 on its own body at (x, y, z).
  dxGeom* ball(float x, float y, float z, bool withBody = true) {
    dxGeom* g = CreateSphere(space, 1.0f);
    if (withBody) {
      dxBody* b = BodyCreate(world);
      BodyEnable(b);
      GeomSetBody(g, b);
    }
    GeomSetPosition(g, x, y, z);
    return g;
  }
  // Clearing first means reported holds only this call's pairs.
  void step() {
    reported.clear();
    space->collide(&context, near);
  }
  // Reads −1 while the geom is not in the sweep lists.
  static int slot(const dxGeom* g) { return g->sweepSlot; }
};

TEST_F(SweepSpace, OverlappingGeomsPairWhenEnteredAndUnpairWhenTheyPart) {
  dxGeom* a = ball(0, 0, 0);
  // On x, a's box spans −1..1 and b's spans 0.5..2.5, so they overlap; far stays alone, so exactly
  // one pair is reported.
  dxGeom* b = ball(1.5f, 0, 0);
  dxGeom* far = ball(50, 0, 0);
  step();
  ASSERT_GE(slot(a), 0);
  ASSERT_GE(slot(far), 0);
  EXPECT_TRUE(gSweepObjects->multiBody.pairs.hasPair(slot(a), slot(b)));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(std::set<dxGeom*>({reported[0].first, reported[0].second}), std::set<dxGeom*>({a, b}));

  GeomSetPosition(b, 30, 0, 0);  // apart
  step();
  EXPECT_FALSE(gSweepObjects->multiBody.pairs.hasPair(slot(a), slot(b)));
  EXPECT_TRUE(reported.empty());

  // b's box becomes 48..50 against far's 49..51, after passing the endpoints of every box in
  // between.
  GeomSetPosition(b, 49, 0.5f, -0.5f);  // onto the far ball, across many endpoints
  step();
  EXPECT_TRUE(gSweepObjects->multiBody.pairs.hasPair(slot(far), slot(b)));
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(SweepSpace, TouchingBoxesPairOnEntryButNotWhenAMoveOnlyReachesTheEdge) {
  dxGeom* a = ball(0, 0, 0);
  dxGeom* b = ball(2, 0, 0);  // boxes touch at x = 1
  step();
  EXPECT_TRUE(gSweepObjects->multiBody.pairs.hasPair(slot(a), slot(b)));

  // c enters alone first, so the moves below test pairing on movement rather than on entry.
  dxGeom* c = ball(10, 0, 0);
  step();
  // c's box 3..5 only reaches b's 1..3 at x = 3, which pairs on entry but not on a move. At 3.9,
  // c's box starts at 2.9 and overlaps.
  GeomSetPosition(c, 4, 0, 0);  // min x 3 onto b's max x 3
  step();
  EXPECT_FALSE(gSweepObjects->multiBody.pairs.hasPair(slot(b), slot(c)));
  GeomSetPosition(c, 3.9f, 0, 0);
  step();
  EXPECT_TRUE(gSweepObjects->multiBody.pairs.hasPair(slot(b), slot(c)));
}

TEST_F(SweepSpace, PairRulesAndFiltersDropPairs) {
  struct Case {
    const char* what;
    void (*setup)(dxGeom* a, dxGeom* b);
    bool inTable;    // the pair is held by the pool
    bool reported;   // the near callback sees it
  };
  const Case cases[] = {
      {"plain", [](dxGeom*, dxGeom*) {}, true, true},
      {"collide bits exactly 1", [](dxGeom* a, dxGeom*) { GeomSetCollideBits(a, 1); }, false, false},
      {"categories miss", [](dxGeom* a, dxGeom* b) { GeomSetCategoryBits(a, 2); GeomSetCollideBits(b, 4); }, false, false},
      {"same body", [](dxGeom* a, dxGeom* b) { GeomSetBody(b, a->body); }, false, false},
      {"both bodies disabled", [](dxGeom* a, dxGeom* b) { BodyDisable(a->body); BodyDisable(b->body); }, true, false},
      {"filter says no", [](dxGeom* a, dxGeom*) {
         GeomSetCollideFilterCallback(a, [](void*, dxGeom*, dxGeom*) { return false; });
       }, true, false},
  };
  // Collide bits, categories and a shared body keep the pair out of the pool. Disabled bodies and
  // a filter returning false leave it in the pool but unreported.
  for (const Case& c : cases) {
    // Each case rebuilds gSweepObjects and its quadtree, so slots and pairs start fresh.
    gSweepObjects->reset();
    gSweepObjects->initQuadtree([] {
      CBoundingBox3D l;
      l.min = CVector(-200, -50, -200);
      l.max = CVector(200, 50, 200);
      return l;
    }());
    dxGeom* a = ball(100, 0, 100);
    dxGeom* b = ball(100.5f, 0, 100);
    c.setup(a, b);
    step();
    // A pair can only be held when both geoms have slots.
    const bool held = slot(a) >= 0 && slot(b) >= 0 && gSweepObjects->multiBody.pairs.hasPair(slot(a), slot(b));
    EXPECT_EQ(held, c.inTable) << c.what;
    bool seen = false;
    for (auto& p : reported) seen |= (p.first == a && p.second == b) || (p.first == b && p.second == a);
    EXPECT_EQ(seen, c.reported) << c.what;
    GeomDestroy(a);
    GeomDestroy(b);
  }
}

TEST_F(SweepSpace, StaticGeomsNeverPair) {
  // Without bodies both balls are static, so they do not pair even though their boxes overlap.
  dxGeom* a = ball(0, 0, 0, false);
  dxGeom* b = ball(0.5f, 0, 0, false);
  step();
  EXPECT_FALSE(gSweepObjects->multiBody.pairs.hasPair(slot(a), slot(b)));
}

TEST_F(SweepSpace, PairsArriveByHigherSlotThenLowerWithConveyorSecond) {
  dxGeom* g[10];
  // Ten balls 10 apart, so no boxes overlap; the check below needs their slots to be 0 to 9.
  for (int i = 0; i < 10; ++i) g[i] = ball(float(i) * 10.0f, 0, 0);
  step();
  // Overlap 3 with 7 and 2 with 9 by moving them together in two far places.
  const int s2 = 2, s3 = 3, s7 = 7, s9 = 9;
  dxGeom* by[10];
  for (dxGeom* x : g) {
    ASSERT_TRUE(slot(x) >= 0 && slot(x) < 10);
    by[slot(x)] = x;
  }
  GeomSetPosition(by[s3], 100, 0, 100);
  GeomSetPosition(by[s7], 100.5f, 0, 100);
  GeomSetPosition(by[s2], -100, 0, -100);
  GeomSetPosition(by[s9], -100.5f, 0, -100);
  GeomSetMaterial(by[s2], 5);  // conveyor: reported second
  step();
  ASSERT_EQ(reported.size(), 2u);
  // Ordered by higher slot alone, the pair with slot 9 would lead. Material 5 on slot 2 sends its
  // pair after (3, 7) and makes the slot-2 geom the second of the two.
  EXPECT_EQ(reported[0], std::make_pair(by[s3], by[s7]));
  EXPECT_EQ(reported[1], std::make_pair(by[s9], by[s2]));
}

TEST_F(SweepSpace, GeomWithABoxOutsideTheListsStaysOut) {
  dxGeom* a = ball(0, 0, 0);
  dxGeom* b = ball(0.5f, 0, 0);
  step();
  ASSERT_GE(slot(a), 0);
  // A NaN coordinate takes the geom out of the lists, and so does x = 2e31 below.
  GeomSetPosition(a, std::nanf(""), 0, 0);
  step();
  EXPECT_EQ(slot(a), -1);
  GeomSetPosition(b, 2.0e31f, 0, 0);
  step();
  EXPECT_EQ(slot(b), -1);
  // Back at finite, overlapping positions, both re-enter and pair.
  GeomSetPosition(a, 0, 0, 0);
  GeomSetPosition(b, 0.5f, 0, 0);
  step();
  EXPECT_TRUE(gSweepObjects->multiBody.pairs.hasPair(slot(a), slot(b)));
}

TEST_F(SweepSpace, IslandWalkWakesTouchingBodiesButStopsAtLockedOnes) {
  // On x, a spans −1..1, b 0.5..2.5 and c 2..4, so a touches b and b touches c, but a does not
  // touch c.
  dxGeom* a = ball(0, 0, 0);
  dxGeom* b = ball(1.5f, 0, 0);
  dxGeom* c = ball(3.0f, 0, 0);
  step();
  BodyDisable(b->body);
  BodyDisable(c->body);
  gSweepObjects->multiBody.visitStamp += 2;
  // Walking from a wakes b and, through b, c.
  gSweepObjects->activateIslandRecursive(slot(a), false);
  EXPECT_FALSE(b->body->flags & kBodyDisabled);
  EXPECT_FALSE(c->body->flags & kBodyDisabled);

  // c touches a only through b: a locked b passes nothing on.
  ASSERT_FALSE(gSweepObjects->multiBody.pairs.hasPair(slot(a), slot(c)));
  BodyDisable(c->body);
  b->body->flags |= kBodyLocked | kBodyDisabled;
  gSweepObjects->multiBody.visitStamp += 2;
  gSweepObjects->activateIslandRecursive(slot(a), false);
  EXPECT_TRUE(c->body->flags & kBodyDisabled);
  b->body->flags &= ~kBodyLocked;
}

TEST_F(SweepSpace, FreedSlotIsReusedFirstAndRemovalDropsItsPairs) {
  dxGeom* a = ball(0, 0, 0);
  dxGeom* b = ball(0.5f, 0, 0);
  // All three boxes overlap one another, giving three pairs; destroying b removes its two.
  dxGeom* c = ball(1.0f, 0, 0);
  step();
  ASSERT_EQ(gSweepObjects->multiBody.pairs.pairCount, 3);
  const int freed = slot(b);
  GeomDestroy(b);
  EXPECT_EQ(gSweepObjects->multiBody.pairs.pairCount, 1);
  EXPECT_EQ(gSweepObjects->objectCount, 2);
  int32_t notIn = -1, tooHigh = 1024;
  // Out-of-range slot values return −2 and are left unchanged.
  EXPECT_EQ(gSweepObjects->removeObject(&notIn), -2);
  EXPECT_EQ(gSweepObjects->removeObject(&tooHigh), -2);
  EXPECT_EQ(tooHigh, 1024);
  // d goes into b's freed slot and pairs with both a and c.
  dxGeom* d = ball(0.2f, 0, 0);
  step();
  EXPECT_EQ(slot(d), freed);
  EXPECT_TRUE(gSweepObjects->multiBody.pairs.hasPair(slot(a), slot(d)));
  EXPECT_TRUE(gSweepObjects->multiBody.pairs.hasPair(slot(c), slot(d)));
}

TEST_F(SweepSpace, GeomPastTheTableWaitsForAFreeSlot) {
  std::vector<dxGeom*> g;
  // 32 balls per row, 5 apart, starting at −80: 1025 geoms for a table of 1024 slots.
  for (int i = 0; i < 1025; ++i) g.push_back(ball(float(i % 32) * 5 - 80, 0, float(i / 32) * 5 - 80));
  space->cleanGeoms();
  EXPECT_EQ(gSweepObjects->objectCount, 1024);
  EXPECT_EQ(slot(g[0]), -1);  // entered in list order from the front: the first made is last
  GeomDestroy(g[1024]);
  space->cleanGeoms();
  EXPECT_EQ(slot(g[0]), -1);  // not dirty: not tried again
  // g[0] was made at (−80, 0, −80), so this sets its old position. The set alone marks it for
  // another try, and it takes the slot that g[1024] freed.
  GeomSetPosition(g[0], -80, 0, -80);
  space->cleanGeoms();
  EXPECT_GE(slot(g[0]), 0);
}

TEST_F(SweepSpace, MovedGeomsMeetTheWorldSetEvenWithCollideBitsOne) {
  // A stand-in world set of another class: each candidate is handed over directly.
  dxGeom* set = CreateSphere(nullptr, 1.0f);
  GeomSetCategoryBits(set, 1);
  dxGeom* saved = odeSetID;
  odeSetID = set;
  dxGeom* onlyWorld = ball(0, 0, 0);
  // Collide bits of exactly 1 keep onlyWorld out of the sweep lists, but it still meets the world
  // set.
  GeomSetCollideBits(onlyWorld, 1);
  dxGeom* other = ball(0.5f, 0, 0);
  dxGeom* asleep = ball(20, 0, 0);
  BodyDisable(asleep->body);
  step();
  EXPECT_EQ(slot(onlyWorld), -1);
  std::set<dxGeom*> withWorld;
  for (auto& p : reported)
    if (p.second == set) withWorld.insert(p.first);
  EXPECT_EQ(withWorld, std::set<dxGeom*>({onlyWorld, other}));
  // Only the two awake geoms meet the world set; the disabled one does not. The overlapping
  // onlyWorld and other are not reported as a pair.
  EXPECT_EQ(reported.size(), 2u);  // and no pair of the two
  odeSetID = saved;
  GeomDestroy(set);
}

TEST_F(SweepSpace, Collide2StopsTheProgram) {
  EXPECT_DEATH(space->collide2(nullptr, nullptr, near), "dxSweepSpace::collide2 - Not necessary");
}

TEST(SweepQuadtree, AnchorCountsFollowTheLevelWidth) {
  struct Case {
    float width;
    int count;
    float spacing;
  };
  // Width 400 gives 9 anchors spaced 400/8 = 50. At that spacing 2000 would give more, yet the
  // count is 31, with spacing 2000/30 ≈ 66.7.
  for (const Case& c : {Case{400, 9, 50}, Case{2000, 31, 2000.0f / 30}}) {
    CBoundingBox3D l;
    l.min = CVector(0, 0, 0);
    l.max = CVector(c.width, 10, 10);
    gSweepObjects->reset();
    gSweepObjects->initQuadtree(l);
    ASSERT_EQ(embeddedOctree.counts[0], c.count) << c.width;
    // Anchors are read off the axis-0 list, whose head is a sentinel endpoint.
    SEndpoint* e = gSweepObjects->multiBody.heads[0];
    std::vector<float> values;
    for (; e; e = e->next[0])
      if (e->kind == SEndpoint::kAnchor) values.push_back(sweepKeyToFloat(e->value[0]));
    ASSERT_EQ(int(values.size()), c.count);
    EXPECT_FLOAT_EQ(values[1] - values[0], c.spacing);
    EXPECT_EQ(gSweepObjects->multiBody.heads[0]->kind, SEndpoint::kSentinel);
  }
  CBoundingBox3D empty;
  empty.setEmpty();
  gSweepObjects->initQuadtree(empty);  // no rooms: a minimal box, finite counts
  EXPECT_GE(embeddedOctree.counts[0], 1);
  EXPECT_LE(embeddedOctree.counts[0], 31);
  gSweepObjects->freeQuadtree();
}

TEST(SweepQuadtree, StraddlingAndOutsideRecordsStayInTheRootAndMovesWithinANodeStay) {
  CBoundingBox3D l;
  l.min = CVector(-100, -10, -100);
  l.max = CVector(100, 10, 100);
  quadtree.init(l);
  auto record = [](float x0, float x1, float z0, float z1) {
    CSweepAABB r{};
    r.quadNode = -1;
    r.min.value[0] = sweepKey(x0);
    r.max.value[0] = sweepKey(x1);
    r.min.value[2] = sweepKey(z0);
    r.max.value[2] = sweepKey(z1);
    r.min.value[1] = sweepKey(0);
    r.max.value[1] = sweepKey(1);
    return r;
  };
  // straddle crosses x = 0 and outside lies beyond the level, so both stay in root node 0; leaf
  // sits in a corner and goes deep.
  CSweepAABB straddle = record(-1, 1, 50, 51), outside = record(150, 151, 0, 1), leaf = record(90, 91, 90, 91);
  quadtree.addObject(&straddle, false);
  quadtree.addObject(&outside, false);
  quadtree.addObject(&leaf, false);
  EXPECT_EQ(straddle.quadNode, 0);
  EXPECT_EQ(outside.quadNode, 0);
  // With four children per node, levels one to four hold 1 + 4 + 16 + 64 = 85 nodes, indices 0 to
  // 84.
  EXPECT_GT(leaf.quadNode, 84);  // a leaf of the fifth level
  CSweepAABB big = record(10, 20, 10, 20);
  quadtree.addObject(&big, false);
  const int node = big.quadNode;
  big.min.value[0] = sweepKey(12);
  big.max.value[0] = sweepKey(13);  // would fit a deeper node now
  // With true the record is re-filed, and a box that shrinks within its node keeps that node.
  quadtree.addObject(&big, true);
  EXPECT_EQ(big.quadNode, node);
  // After all four are removed, the root's object list is empty.
  for (CSweepAABB* r : {&straddle, &outside, &leaf, &big}) r->removeFromQuadtree();
  EXPECT_EQ(quadtree.nodes[0].objects, nullptr);
  quadtree.free();
}

}  // namespace
