// The tree walkers: the ray walk's order and pruning, its face test, the
// other walkers' node tests, hit completion and the solver's entry points.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "collision/collide_main.h"
#include "level_fixture.h"

using namespace leveltest;

namespace {

// A room whose parts have words a hit must carry.
class TreeQuery : public ::testing::Test {
protected:
  // Gives the four parts surfaces 10 to 13 and flags 0x40 << p, so part 1 carries 0x80 and part 2
  // carries 0x100, the part words the hits below must report. Only part 3 gets a breaker index
  // (7). The ignore mask is set to 0x1000, and the cache is invalidated so that no leaf reuses a
  // triangle list filled under other settings.
  void SetUp() override {
    room.collisionParts.resize(4);
    for (int p = 0; p < 4; ++p) {
      room.collisionParts[size_t(p)].surface = 10 + p;
      room.collisionParts[size_t(p)].flags = 0x40u << p;
    }
    room.collisionParts[3].breakerIndex = 7;
    bvt_setRoomPartFlagsToIgnore(0x1000);
    invalidateCollisionCache();
  }
  // Puts the ignore mask back to 0, so later tests start from the unfiltered default.
  void TearDown() override { bvt_setRoomPartFlagsToIgnore(0); }

  // Loads the node data into a fresh tree bound to the fixture room and casts one ray from `from`
  // to `to`. It returns the t of the hit, which is the fraction of the segment travelled, or -1 on
  // a miss. A face at x = 5 on a ray from x = 0 to x = 20 gives 0.25.
  float rayT(std::unique_ptr<STreeNodeData> root, const CVector& from, const CVector& to, bool stopAtFirst,
             bool oneSided = true) {
    CBoundingVolumeTree tree;
    loadTree(tree, root.get(), &room);
    CCollisionInfo q;
    q.setupRay(from, to);
    q.stopAtFirst = stopAtFirst;
    q.oneSided = oneSided;
    return q.intersectBVT(tree.root) ? q.t : -1.0f;
  }

  CRoom room;
};

// Replaces a node's box with one that need not match its faces, so a test can steer the order of
// visits or the pruning apart from where the faces lie.
std::unique_ptr<STreeNodeData> withBox(std::unique_ptr<STreeNodeData> n, CVector a, CVector b) {
  n->box = boxOf(a, b);
  return n;
}

}  // namespace

TEST_F(TreeQuery, RayHitsTheNearestFaceAndCarriesItsPart) {
  // Two leaves, the far wall on the left; faces after a switched-off one keep their own index.
  room.collisionParts[0].flags = kRoomPartOff;
  // The left leaf holds a face at x = 10 in part 2. The right leaf holds a face at x = 4 in part
  // 0, which is switched off, and a face at x = 5 in part 1. The nearest face still counted is x =
  // 5, at t = 5 / 20 = 0.25, and it is still reported as triangle 1.
  CBoundingVolumeTree tree;
  loadTree(tree, pairOf(leafOf({wallX(10, 2)}), leafOf({wallX(4, 0), wallX(5, 1)})).get(), &room);
  CCollisionInfo q;
  q.setupRay({0, -1, -1}, {20, -1, -1});
  ASSERT_TRUE(q.intersectBVT(tree.root));
  EXPECT_FLOAT_EQ(q.t, 0.25f);
  ASSERT_EQ(q.getResultCount(), 1);
  const SCollisionResult& r = q.results[0];
  EXPECT_EQ(r.position, CVector(5, -1, -1));
  EXPECT_EQ(r.normal, CVector(-1, 0, 0));
  EXPECT_FLOAT_EQ(r.keyT, 0.25f);
  EXPECT_EQ(r.context.leaf, tree.root->right->leaf);
  EXPECT_EQ(r.context.triangle, 1);
  EXPECT_EQ(r.context.part, 1);
  EXPECT_EQ(r.context.surface, 11);
  // The part word is part 1's flags from SetUp (0x40 << 1). The breaker is -1 because only part 3
  // has a breaker index.
  EXPECT_EQ(r.context.partWord, 0x80);
  EXPECT_EQ(r.context.breaker, -1);
  EXPECT_EQ(r.triCopy.tri.v0, CVector(5, -10, -10));

  // The breaker's part hands its index on.
  q.setupRay({0, -1, -1}, {20, -1, -1});
  // The same tree object is reloaded with a single leaf whose face lies in part 3, the part SetUp
  // gave breaker 7.
  loadTree(tree, leafOf({wallX(6, 3)}).get(), &room);
  ASSERT_TRUE(q.intersectBVT(tree.root));
  EXPECT_EQ(q.results[0].context.breaker, 7);
}

TEST_F(TreeQuery, StopAtFirstEndsAtTheFirstFaceInLeafOrder) {
  // With stop-at-first, the walk ends at the first face in leaf order, at x = 10 (t = 0.5), even
  // though x = 5 is nearer. A full walk returns the nearer face at 0.25.
  EXPECT_FLOAT_EQ(rayT(leafOf({wallX(10), wallX(5)}), {0, -1, -1}, {20, -1, -1}, true), 0.5f);
  EXPECT_FLOAT_EQ(rayT(leafOf({wallX(10), wallX(5)}), {0, -1, -1}, {20, -1, -1}, false), 0.25f);
}

TEST_F(TreeQuery, ChildrenAreVisitedNearestEntryFirstTiesAndInsideStartsGoingLeft) {
  // The ray runs from x = 0 to x = 20, so a hit at x gives t = x / 20. In the first case the right
  // child is visited first, and its face at x = 12 ends the walk at 0.6.
  const CVector from(0, -1, -1), to(20, -1, -1);
  // The start inside the right child's box: entry 0 beats the left's 0.1.
  EXPECT_FLOAT_EQ(rayT(pairOf(leafOf({wallX(2.5f)}), withBox(leafOf({wallX(12)}), {-1, -10, -10}, {15, 10, 10})),
                       from, to, true),
                  0.6f);
  // Both contain the start: left first.
  EXPECT_FLOAT_EQ(rayT(pairOf(withBox(leafOf({wallX(12)}), {-1, -10, -10}, {15, 10, 10}),
                              withBox(leafOf({wallX(6)}), {-1, -10, -10}, {15, 10, 10})),
                       from, to, true),
                  0.6f);
  // Equal entries: left first; without stop-at-first the nearer right face wins.
  auto equalBoxes = [] {
    // Both children get the same box, spanning x = 2 to 9, so their entry t values tie. The lambda
    // builds a fresh tree on each call because rayT takes ownership of the node data.
    return pairOf(withBox(leafOf({wallX(8)}), {2, -10, -10}, {9, 10, 10}),
                  withBox(leafOf({wallX(6)}), {2, -10, -10}, {9, 10, 10}));
  };
  // On a tie the left child goes first, and stop-at-first ends at its face at x = 8 (0.4). The
  // full walk goes on and finds the right child's face at x = 6 (0.3).
  EXPECT_FLOAT_EQ(rayT(equalBoxes(), from, to, true), 0.4f);
  EXPECT_FLOAT_EQ(rayT(equalBoxes(), from, to, false), 0.3f);
  // A child entered beyond the nearest hit is not visited: its face would be nearer.
  EXPECT_FLOAT_EQ(rayT(pairOf(withBox(leafOf({wallX(3)}), {1, -10, -10}, {3, 10, 10}),
                              withBox(leafOf({wallX(1)}), {15, -10, -10}, {16, 10, 10})),
                       from, to, false),
                  0.15f);
}

TEST_F(TreeQuery, FaceSidesEdgesAndParallelRays) {
  struct Case {
    const char* what;
    STreeTriangle face;
    CVector from, to;
    bool oneSided;
    float t;   // -1: miss
  } cases[] = {
      {"front face", wallX(5), {0, -1, -1}, {10, -1, -1}, true, 0.5f},
      {"back face one-sided", wallX(5, 0, true), {0, -1, -1}, {10, -1, -1}, true, -1},
      {"back face two-sided", wallX(5, 0, true), {0, -1, -1}, {10, -1, -1}, false, 0.5f},
      {"through the long edge", wallX(5), {0, 0, 0}, {10, 0, 0}, true, 0.5f},
      {"through a short edge", wallX(5), {0, 0, -10}, {10, 0, -10}, true, 0.5f},
      {"just outside the long edge", wallX(5), {0, 0.01f, 0}, {10, 0.01f, 0}, true, -1},
      {"parallel to the face", wallX(5), {5, 1, -20}, {5, 1, 20}, false, -1},
      {"face beyond the end", wallX(15), {0, -1, -1}, {10, -1, -1}, true, -1},
  };
  // Every case walks the whole leaf, without stop-at-first, along a segment of length 10. A face
  // at x = 5 therefore gives 0.5. A ray along an edge counts as a hit, 0.01 outside the edge
  // misses, and a ray with no x motion never meets the face.
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(rayT(leafOf({c.face}), c.from, c.to, false, c.oneSided), c.t) << c.what;

  // A zero delta component outside a child's slab misses it, whatever its faces reach.
  auto narrow = [] { return pairOf(withBox(leafOf({wallX(5)}), {4, -10, -10}, {6, 0, 10}), leafOf({wallX(30)})); };
  // The left child's box stops at y = 0, and the ray has zero y motion. At y = -1 the ray lies
  // inside that slab and hits x = 5 (0.5). At y = 1 the child is skipped, and the right child's
  // face at x = 30 lies beyond the segment's end, so the ray misses.
  EXPECT_FLOAT_EQ(rayT(narrow(), {0, -1, -5}, {10, -1, -5}, false), 0.5f);
  EXPECT_FLOAT_EQ(rayT(narrow(), {0, 1, -5}, {10, 1, -5}, false), -1.0f);
}

TEST_F(TreeQuery, BoxWalkEntersATouchingRootAndZeroMotionSpheresVisitOnlyBoxesHoldingThem) {
  CBoundingVolumeTree tree;
  loadTree(tree, pairOf(leafOf({floorY(0, 0, 0)}), leafOf({floorY(0, 40, 0)})).get(), &room);
  CBoundingVolumeLeaf* near = tree.root->left->leaf;
  CBoundingVolumeLeaf* far = tree.root->right->leaf;
  // Clears each leaf's first cache slot, runs the query and reports which leaves filled a slot. A
  // filled slot is the sign that the walk reached that leaf.
  auto tested = [&](std::function<void(CCollisionInfo&)> setup) {
    near->cacheEntry[0] = far->cacheEntry[0] = nullptr;
    CCollisionInfo q;
    setup(q);
    q.intersectBVT(tree.root);
    return std::vector<bool>{near->cacheEntry[0] != nullptr, far->cacheEntry[0] != nullptr};
  };
  // The root box spans x -10..50, y 0..0: a static capsule whose box's top is at y = 0 touches it.
  const float margin = [] {
    // Measures how far a capsule's box reaches above its top sphere. The axis top is at y = -3 and
    // the radius is 1, so the sphere top is at -2. The margin is box.max.y - (-2).
    CCollisionInfo q;
    q.setupCapsule({0, -5, 0}, {0, -3, 0}, 1);
    return q.box.max.y + 3.0f - 1.0f;
  }();
  // Shifting the capsule down by the margin puts the top of its box exactly at y = 0, touching the
  // flat root box, and the near leaf is reached. Shifting it 0.01 further down reaches no leaf.
  EXPECT_EQ(tested([&](CCollisionInfo& q) { q.setupCapsule({0, -2 - margin, 0}, {0, -1 - margin, 0}, 1); }),
            (std::vector<bool>{true, false}));
  EXPECT_EQ(tested([&](CCollisionInfo& q) { q.setupCapsule({0, -2.01f - margin, 0}, {0, -1.01f - margin, 0}, 1); }),
            (std::vector<bool>{false, false}));
  // A sphere that does not move is tested only against boxes that contain it. At x = 45 it lies in
  // the far leaf's box alone, and at x = 0 in the near leaf's box alone.
  EXPECT_EQ(tested([](CCollisionInfo& q) { q.setupMovingSphere({45, 0.5f, 0}, 1, {0, 0, 0}); }),
            (std::vector<bool>{false, true}));
  EXPECT_EQ(tested([](CCollisionInfo& q) { q.setupMovingSphere({0, 0.5f, 0}, 1, {0, 0, 0}); }),
            (std::vector<bool>{true, false}));
}

TEST_F(TreeQuery, SweepsAndParticlesCompleteTheirHitsFromTheFace) {
  room.collisionParts[0].flags = kRoomPartOff;   // face 0 filtered: the hit's list position differs from its index
  CBoundingVolumeTree tree;
  // The left leaf holds face 0 in part 0, which is switched off, and face 1 in part 2 at y = 0.
  // The right leaf is far off in x. Each query must report face 1 of the left leaf, with surface
  // 12 and part word 0x40 << 2 = 0x100.
  loadTree(tree, pairOf(leafOf({floorY(0.5f, 0, 0, 0), floorY(0, 0, 0, 2)}), leafOf({floorY(0, 40, 0, 1)})).get(),
           &room);
  auto check = [&](CCollisionInfo& q, const char* what) {
    ASSERT_TRUE(q.intersectBVT(tree.root)) << what;
    const SCollisionResult& r = q.results[0];
    EXPECT_EQ(r.context.leaf, tree.root->left->leaf) << what;
    EXPECT_EQ(r.context.triangle, 1) << what;
    EXPECT_EQ(r.context.part, 2) << what;
    EXPECT_EQ(r.context.surface, 12) << what;
    EXPECT_EQ(r.context.partWord, 0x100) << what;
  };
  // The three kinds of query all start above the left leaf and move 4 down through y = 0, so each
  // must build its hit from the same face.
  CCollisionInfo sweep;
  sweep.setupMovingSphere({-3, 3, -3}, 1, {0, -4, 0});
  check(sweep, "moving sphere");
  CCollisionInfo particle;
  particle.setupParticle({-3, 3, -3}, {0, -4, 0}, {0, 0, 0}, 1.0f);
  check(particle, "particle");
  CCollisionInfo capsule;
  capsule.setupCapsule({-3, 3, -3}, {-3, 4, -3}, 0.5f, {0, -4, 0});
  check(capsule, "moving capsule");
}

TEST(TreeSolver, LeafCollectionKeepsTheFirst400InVisitingOrderAndAnEmptySetTreeGivesNone) {
  // A balanced tree of 401 one-face leaves along x.
  std::function<std::unique_ptr<STreeNodeData>(int, int)> build = [&](int first, int count) {
    if (count == 1) return leafOf({floorY(0, float(first) * 30.0f, 0)});
    int half = count / 2;
    return pairOf(build(first, half), build(first + half, count - half));
  };
  CBoundingVolumeTree tree;
  loadTree(tree, build(0, 401).get(), nullptr);
  std::vector<CBoundingVolumeNode*> order;
  // Records leaves depth first, left before right. The collector's output is expected to follow
  // this order.
  std::function<void(CBoundingVolumeNode*)> walk = [&](CBoundingVolumeNode* n) {
    if (n->isLeaf()) return order.push_back(n);
    walk(n->left);
    walk(n->right);
  };
  walk(tree.root);
  // Has one slot more than the 401 leaves, so the test can check that the slot after the 400th is
  // left null.
  std::vector<CBoundingVolumeNode*> list(402, nullptr);
  const float lo[3] = {-1e6f, -1, -1e6f}, hi[3] = {1e6f, 1, 1e6f};
  // Returns a pointer one past the last slot written. The box covers every leaf, yet only 400 are
  // written: the count is capped there.
  CBoundingVolumeNode** end = CBoundingVolumeNode::intersectAABBCreateTriListList(tree.root, lo, hi, list.data());
  ASSERT_EQ(end - list.data(), 400);
  EXPECT_TRUE(std::equal(list.begin(), list.begin() + 400, order.begin()));
  EXPECT_EQ(list[400], nullptr);
  // A box that reaches only the first two leaves.
  const float lo2[3] = {-20, -1, -20}, hi2[3] = {25, 1, 20};
  EXPECT_EQ(CBoundingVolumeNode::intersectAABBCreateTriListList(tree.root, lo2, hi2, list.data()) - list.data(), 2);

  // A set tree built over no rooms still has a root, with no children. Collecting from it writes
  // nothing and returns the list start.
  CBoundingVolumeNode::buildSetBVT(nullptr, 0);
  EXPECT_EQ(CBoundingVolumeNode::intersectAABBCreateTriListList(CBoundingVolumeNode::root, lo, hi, list.data()),
            list.data());
  // Frees the static set tree so that it does not carry over into other tests.
  CBoundingVolumeNode::freeSetBVT();
}

TEST_F(TreeQuery, SolverContactsOverALeafListCarryFaceAndPartWords) {
  CBoundingVolumeTree tree;
  // Face 0, in part 0, sits at y = 5, out of the sphere's reach. Face 1, in part 3, sits at y = 0.
  // The sphere at y = 0.5 with radius 1 overlaps face 1 by 1 - 0.5 = 0.5, which is the expected
  // depth.
  loadTree(tree, pairOf(leafOf({floorY(5, 0, 0, 0), floorY(0, 0, 0, 3)}), leafOf({floorY(0, 40, 0, 1)})).get(),
           &room);
  CBoundingVolumeNode* nodes[2] = {tree.root->left, tree.root->right};
  SCollisionResult results[12];
  CCollisionInfo q;
  q.setupSphereODE({-3, 0.5f, -3}, 1);
  q.setResultList(results, 0, 12);
  CBoundingVolumeTree::resetIntersectedBreakerCount();
  bvt_setDamageWorldFlag(false);
  ASSERT_TRUE(CBoundingVolumeNode::intersectTriListODE(&q, nodes, nodes + 2));
  ASSERT_EQ(q.getResultCount(), 1);
  EXPECT_EQ(results[0].context.triangle, 1);
  EXPECT_EQ(results[0].context.part, 3);
  EXPECT_EQ(results[0].context.surface, 13);
  EXPECT_EQ(results[0].context.breaker, 7);
  // The breaker count stays 0 with the damage-world flag cleared, even though the contact lies in
  // breaker 7's part.
  EXPECT_EQ(CBoundingVolumeTree::getIntersectedBreakerCount(), 0);
  EXPECT_NEAR(results[0].depth, 0.5f, 1e-5f);
  q.setResultList(&q.builtInResult, 0, 1);
}

TEST_F(TreeQuery, IgnoringBreakablesIsPartOfTheCacheKey) {
  // Part 3 belongs to breaker 7; queries alternate without a cache invalidation.
  CBoundingVolumeTree tree;
  loadTree(tree, leafOf({floorY(0, 0, 0, 0), floorY(0, 0, 0, 3)}).get(), &room);
  testRoom = &room;
  CCollisionInfo debris, body;
  debris.ignoreBreakables = true;
  CBoundingVolumeLeaf* leaf = tree.root->leaf;
  // Queries with and without ignoreBreakables alternate on one leaf with no invalidation between
  // them. Each query still gets its own count: 2 faces, or 1 with part 3 dropped. A null query is
  // counted like one without the flag.
  EXPECT_EQ(leaf->cacheTriList(&body)->triCount, 2);
  EXPECT_EQ(leaf->cacheTriList(&debris)->triCount, 1);
  EXPECT_EQ(leaf->cacheTriList(&body)->triCount, 2);
  EXPECT_EQ(leaf->cacheTriList(nullptr)->triCount, 2);
  testRoom = nullptr;
}
