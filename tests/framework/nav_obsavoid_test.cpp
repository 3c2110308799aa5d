#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "collision/collide_primitive.h"
#include "framework/actor.h"
#include "world/nav_obsavoid.h"
#include "world/portal.h"

namespace {

// An obstacle: a box of the given half size at a position, optionally moving.
struct Obstacle : CActor {
  CVector velocity{0, 0, 0};
  bool obstacle = true;
  Obstacle(const CVector& at, float half, float height = 6.0f) {
    pos = at;
    rotation.identity();
    localBox.min = CVector(-half, 0.0f, -half);
    localBox.max = CVector(half, height, half);
    flags |= 4;   // takes part in collision
  }
  bool isAIObstacle(CActor*) override { return obstacle; }
  CVector getInertialVelocity() override { return velocity; }
};

// The level's BSP reduced to one node holding the obstacles.
struct World : ::testing::Test {
  std::vector<std::unique_ptr<Obstacle>> actors;
  void SetUp() override {
    thePortalSet.resetBsp();
    thePortalSet.bspNodeList = new SBspNode[1];
    thePortalSet.bspNodeList[0].front = thePortalSet.bspNodeList[0].back = -1;   // a leaf
    thePortalSet.bspNodeCount = 1;
    thePortalSet.bspRoot = 0;
    gObstacleAvoidance->reset();
  }
  void TearDown() override {
    thePortalSet.bspNodeList[0].actors.clear();
    thePortalSet.resetBsp();
    gObstacleAvoidance->reset();
  }
  Obstacle* add(const CVector& at, float half, float height = 6.0f) {
    actors.push_back(std::make_unique<Obstacle>(at, half, height));
    Obstacle* a = actors.back().get();
    thePortalSet.bspNodeList[0].actors.push_back({a, at + CVector(0, height * 0.5f, 0), half * 2.0f + height});
    return a;
  }
  static CObsAvoidQuery aiQuery(CActor* owner, const CVector& start, const CVector& goal) {
    CObsAvoidQuery q;
    q.setStart(start, 4.0f, 1.5f);
    q.setGoal(goal, 4.0f, 1.5f);
    q.target = goal;
    q.flags = kOAModeGoal;
    q.owner = owner;
    q.radius = 1.5f;
    return q;
  }
};

}  // namespace

TEST(ObsAvoidQuery, StartGoalAndReached) {
  CObsAvoidQuery q;
  EXPECT_EQ(q.start, kOAVMax);
  EXPECT_EQ(q.radius, 1.5f);
  EXPECT_TRUE(q.setStart({0, 0, 0}, 4.0f, 1.5f));   // the reference is vmax
  EXPECT_EQ(q.flags, kOAStartMoved);
  EXPECT_EQ(q.getPFResult(), 0u);
  q.referenceStart = CVector(0, 0, 0);
  q.flags = 0;
  EXPECT_FALSE(q.setStart({0, 1.0f, 0}, 4.0f, 1.5f));   // y alone: the start stays
  EXPECT_EQ(q.start, CVector(0, 0, 0));
  EXPECT_FALSE(q.setStart({1, 0, 0}, 4.0f, 1.5f));
  EXPECT_EQ(q.previousStart, CVector(0, 0, 0));
  EXPECT_EQ(q.start, CVector(1, 0, 0));
  EXPECT_TRUE(q.setStart({1, 2.0f, 0}, 4.0f, 1.5f));    // beyond the vertical tolerance
  q.flags = 0x20;
  q.referenceGoal = CVector(10, 0, 0);
  EXPECT_FALSE(q.setGoal({13, 0, 0}, 4.0f, 1.5f));
  EXPECT_EQ(q.flags, 0x20u);
  EXPECT_TRUE(q.setGoal({15, 0, 0}, 4.0f, 1.5f));
  EXPECT_EQ(q.flags, 0u);
  EXPECT_EQ(q.getGoal(), CVector(15, 0, 0));

  // Moving along +x from (0,0,0) to (1,0,0).
  struct Case {
    CVector point;
    bool reached;
  } cases[] = {
      {{1, 0, 0}, true},        // the start itself
      {{0.8f, 0, 0.2f}, true},  // behind the last move
      {{1.2f, 0, 0}, false},    // ahead
      {{0.4f, 0, 0}, false},    // more than 0.5 away
      {{0.9f, 1.6f, 0}, false}, // more than 1.5 above
  };
  q.previousStart = CVector(0, 0, 0);
  q.start = CVector(1, 0, 0);
  for (const Case& c : cases) EXPECT_EQ(q.haveReached(c.point), c.reached) << c.point.x;
  q.previousStart = q.start;   // not moved: nothing but the start counts
  EXPECT_FALSE(q.haveReached({0.8f, 0, 0}));
}

TEST_F(World, NothingInTheWayGivesTheTargetAndCachesNothing) {
  Obstacle mover({0, 0, 0}, 1.0f);
  CObsAvoidQuery q = aiQuery(&mover, {0, 0, 0}, {0, 0, 20});
  q.target = q.start;
  EXPECT_EQ(gObstacleAvoidance->solve(q), q.start);   // target = start

  q = aiQuery(&mover, {0, 0, 0}, {0, 0, 20});
  EXPECT_EQ(gObstacleAvoidance->solve(q), CVector(0, 0, 20));   // no actor at all
  add({12, 0, 10}, 1.0f);                                      // near, but beside the move box
  Obstacle* high = add({0, 7.0f, 10}, 1.0f);                   // in the way, 7 feet up
  EXPECT_EQ(gObstacleAvoidance->solve(q), CVector(0, 0, 20));
  EXPECT_EQ(q.blocker, nullptr);
  EXPECT_EQ(CObstacleAvoidance::collCache.size(), 0);
  high->pos.y = 5.0f;   // within 6 feet: now it blocks
  high->obstacle = false;   // ... unless it says it is no obstacle
  EXPECT_EQ(gObstacleAvoidance->solve(q), CVector(0, 0, 20));
  EXPECT_EQ(CObstacleAvoidance::collCache.size(), 0);
}

TEST_F(World, BlockingActorGivesASideTurnAndTheCacheKeepsIt) {
  Obstacle mover({0, 0, 0}, 1.0f);
  Obstacle* wall = add({0, 0, 8}, 2.0f);
  CObsAvoidQuery q = aiQuery(&mover, {0, 0, 0}, {0, 0, 20});
  const CVector steer = gObstacleAvoidance->solve(q);
  EXPECT_EQ(q.blocker, wall);
  EXPECT_EQ(q.getPFResult() & kOABlocked, 0u);
  // Round the obstacle: to one side of it, short of it.
  EXPECT_GT(std::fabs(steer.x), 2.0f) << steer.x << " " << steer.z;
  EXPECT_LT(steer.z, 12.0f);
  ASSERT_EQ(CObstacleAvoidance::collCache.size(), 1);
  const float life = CObstacleAvoidance::collCache.usedHead->value.lifetime;
  EXPECT_FLOAT_EQ(life, std::fmin(1.0f, std::fmax(0.1f, distance(q.start, steer) / 20.0f)));

  // Again, with the obstacle gone: the cached steering point still answers.
  wall->pos = CVector(100, 0, 100);
  CObsAvoidQuery again = aiQuery(&mover, {0, 0, 0}, {0.3f, 1.0f, 20});
  EXPECT_EQ(gObstacleAvoidance->solve(again), steer);
  EXPECT_EQ(again.blocker, q.blocker);
  // ... unless the mover has passed it.
  CObsAvoidQuery passed = aiQuery(&mover, steer - CVector(0, 0, 0.6f), {0, 0, 20});
  passed.setStart(steer + CVector(0, 0, 0.2f), 4.0f, 1.5f);
  passed.target = CVector(0, 0, 20);
  EXPECT_EQ(gObstacleAvoidance->solve(passed), CVector(0, 0, 20));
  // ... or after its lifetime.
  CObstacleAvoidance::collCache.usedHead->value.steeringPoint = CVector(5, 0, 5);
  CObstacleAvoidance::collCache.usedHead->value.lifetime = 0.5f;
  gObstacleAvoidance->process(0.25f);
  EXPECT_EQ(CObstacleAvoidance::collCache.size(), 1);
  gObstacleAvoidance->process(0.25f);
  EXPECT_EQ(CObstacleAvoidance::collCache.size(), 0);
}

TEST_F(World, BlockedResultsAndAFullCache) {
  Obstacle mover({0, 0, 0}, 1.0f);
  add({0, 0, 8}, 2.0f);
  // A cached blocked result is returned with its flags ORed in.
  auto* node = CObstacleAvoidance::collCache._add();
  node->value.owner = &mover;
  node->value.resultFlags = kOABlockedByActor;
  node->value.goal = CVector(0, 0, 20);
  node->value.steeringPoint = CVector(0, 0, 0);
  node->value.lifetime = 1.0f;
  CObsAvoidQuery q = aiQuery(&mover, {0, 0, 0}, {0, 0, 20});
  EXPECT_EQ(gObstacleAvoidance->solve(q), CVector(0, 0, 0));
  EXPECT_EQ(q.getPFResult(), kOABlockedByActor | kOAModeGoal);
  gObstacleAvoidance->reset();

  // 32 other movers fill the cache; a new mover's answer is not stored.
  std::vector<std::unique_ptr<Obstacle>> movers;
  for (int i = 0; i < 33; ++i) {
    movers.push_back(std::make_unique<Obstacle>(CVector(0, 0, 0), 1.0f));
    CObsAvoidQuery m = aiQuery(movers.back().get(), {0, 0, 0}, {0, 0, 20});
    const CVector steer = gObstacleAvoidance->solve(m);
    EXPECT_NE(steer, CVector(0, 0, 20)) << i;
    EXPECT_EQ(CObstacleAvoidance::collCache.size(), i < 32 ? i + 1 : 32) << i;
  }
  for (auto* n = CObstacleAvoidance::collCache.usedHead; n; n = n->next) EXPECT_NE(n->value.owner, movers[32].get());
}

TEST_F(World, GridHullMarksAndStaleStamps) {
  CVoxelGrid& grid = CObstacleAvoidance::collInstances;
  grid.setup({0, 0, 0}, CEulerAngles(0, 0, 0));
  Obstacle box({0, 0, 4}, 1.0f);
  CVector hull[9];
  ASSERT_EQ(grid.computeConvexHull(&box, hull, 9), 5);   // four corners, closed
  EXPECT_EQ(hull[4], hull[0]);
  float minX = 100, maxX = -100;
  for (int i = 0; i < 4; ++i) {
    minX = std::fmin(minX, hull[i].x);
    maxX = std::fmax(maxX, hull[i].x);
    EXPECT_EQ(hull[i].y, 0.0f);   // dropped onto the grid plane
  }
  EXPECT_EQ(minX, -2.25f);
  EXPECT_EQ(maxX, 2.25f);
  // Moving at 3 feet a second along x: stretched 1.2 back and 1.8 ahead, in
  // quarter feet cut towards zero.
  box.velocity = CVector(3, 0, 0);
  ASSERT_EQ(grid.computeConvexHull(&box, hull, 9), 5);
  minX = 100;
  maxX = -100;
  for (int i = 0; i < 4; ++i) {
    minX = std::fmin(minX, hull[i].x);
    maxX = std::fmax(maxX, hull[i].x);
  }
  EXPECT_EQ(minX, -1.0f);
  EXPECT_EQ(maxX, 4.0f);
  box.velocity = CVector(0.9f, 0, 0);   // slower than 1: no stretch
  grid.computeConvexHull(&box, hull, 9);
  EXPECT_EQ(std::fmax(std::fmax(hull[0].x, hull[1].x), std::fmax(hull[2].x, hull[3].x)), 2.25f);

  box.velocity = CVector(0, 0, 0);
  ASSERT_TRUE(grid.markActor(&box));
  const int inside = grid.getVoxelForPoint({0.2f, 0, 4.2f});
  const int beside = grid.getVoxelForPoint({6.5f, 0, 4.0f});
  EXPECT_EQ(grid.getZCostOfVoxel(inside), 1.0f);
  EXPECT_EQ(grid.getZCostOfVoxel(beside), 0.0f);
  Obstacle far({0, 0, 40}, 1.0f);
  EXPECT_FALSE(grid.markActor(&far));    // off the grid
  grid.setup({0, 0, 0}, CEulerAngles(0, 0, 0));
  EXPECT_EQ(grid.getZCostOfVoxel(inside), 0.0f);   // stale

  // Lookups.
  EXPECT_EQ(grid.getVoxelForPoint({-16.5f, 0, 0}), -1);
  EXPECT_EQ(grid.getVoxelForPoint({-15.9f, 0, -15.9f}), 0);
  EXPECT_EQ(CVoxelGrid::getVoxelPosInGridFrame(1023), CVector(15.5f, 0, 15.5f));
  EXPECT_EQ(CVoxelGrid::getNeighbouringRelation(0, 32), COABase::eUp);
  EXPECT_EQ(CVoxelGrid::getNeighbouringRelation(33, 0), COABase::eDownLeft);
  EXPECT_EQ(CVoxelGrid::getNeighbouringRelation(31, 32), -1);   // not across the row's end
  EXPECT_EQ(CVoxelGrid::getNeighbouringRelation(0, 2), -1);
  EXPECT_EQ(grid.projectPointOnGrid({40, 0, -3}).x, 15.95f);
}

TEST_F(World, GridSearchWallsAndMazes) {
  CVoxelGrid& grid = CObstacleAvoidance::collInstances;
  grid.setup({0, 0, 0}, CEulerAngles(0, 0, 0));
  // A wall triangle standing across x from -6 to 6 at z = 2: its cells and
  // their neighbours are blocked; a floor triangle is ignored.
  SCollisionTri wall;
  wall.v0 = CVector(-6, 0, 2);
  wall.v1 = CVector(6, 0, 2);
  wall.v2 = CVector(0, 4, 2);
  wall.setNormal(CVector(0, 0, -1));
  wall.flags = 0;
  ASSERT_TRUE(grid.insert(wall));
  EXPECT_EQ(grid.getZCostOfVoxel(grid.getVoxelForPoint({0.5f, 0, 2.5f})), 1.0f);
  EXPECT_EQ(grid.getZCostOfVoxel(grid.getVoxelForPoint({0.5f, 0, 3.5f})), 1.0f);   // a neighbour
  EXPECT_EQ(grid.getZCostOfVoxel(grid.getVoxelForPoint({0.5f, 0, 5.5f})), 0.0f);
  SCollisionTri floor = wall;
  floor.setNormal(CVector(0, 1, 0));
  EXPECT_FALSE(grid.insert(floor));

  const int s = grid.getVoxelForPoint({0.5f, 0, -3.5f}), t = grid.getVoxelForPoint({0.5f, 0, 8.5f});
  ASSERT_TRUE(grid.solve(s, t));
  ASSERT_GT(COABase::numVoxelsInPath, 0);
  EXPECT_EQ(COABase::collPathVoxels[0], s);
  for (int i = 0; i < COABase::numVoxelsInPath; ++i) EXPECT_LT(grid.getZCostOfVoxel(COABase::collPathVoxels[i]), 0.95f);
  for (int i = 1; i < COABase::numVoxelsInPath; ++i)
    EXPECT_GE(CVoxelGrid::getNeighbouringRelation(COABase::collPathVoxels[i - 1], COABase::collPathVoxels[i]), 0);

  // A serpentine over the whole grid: a path of more than 512 cells, the
  // first 32 kept.
  grid.setup({0, 0, 0}, CEulerAngles(0, 0, 0));
  for (int row = 1; row < 32; row += 2)
    for (int column = 0; column < 32; ++column) {
      const bool gap = (row / 2) % 2 == 0 ? column == 31 : column == 0;
      if (!gap) {
        grid.voxels[column + 32 * row].cost = 1.0f;
        grid.voxels[column + 32 * row].occupancyStamp = grid.occupancyStamp;
      }
    }
  ASSERT_TRUE(grid.solve(0, 31 * 32));
  EXPECT_EQ(COABase::numVoxelsInPath, 32);
  EXPECT_EQ(COABase::collPathVoxels[30], 30);   // along row 0, then up at its end
  // Enclosed: no way.
  grid.setup({0, 0, 0}, CEulerAngles(0, 0, 0));
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc) {
      if (dr == 0 && dc == 0) continue;
      SVoxel& v = grid.voxels[(1 + dc) + 32 * (1 + dr)];
      v.cost = 1.0f;
      v.occupancyStamp = grid.occupancyStamp;
    }
  EXPECT_FALSE(grid.solve(33, 20));
}

TEST_F(World, PlansForUnreachableGoalsNeighboursAndEnclosedMovers) {
  Obstacle mover({0, 0, 0}, 1.0f);
  CVoxelGrid& grid = CObstacleAvoidance::collInstances;
  CObsAvoidQuery q = aiQuery(&mover, {0, 0, -8}, {0, 0, 4});
  COABase::sActiveOAQuery = &q;
  grid.setup({0, 0, 0}, CEulerAngles(0, 0, 0));

  // The goal inside a marked actor: a substitute cell short of it.
  Obstacle* onGoal = add({0, 0, 4}, 1.5f);
  ASSERT_TRUE(grid.markActor(onGoal));
  COABase::collActors[0] = onGoal;
  COABase::numActors = 1;
  CVector steer;
  EXPECT_EQ(grid.solve(&steer), kOAGoalUnreachable);
  EXPECT_LT(steer.z, 1.0f);

  // A goal in the next cell: no search, the goal itself.
  grid.setup({0, 0, 0}, CEulerAngles(0, 0, 0));
  q = aiQuery(&mover, {0.5f, 0, 0.5f}, {1.5f, 0, 1.5f});
  COABase::sActiveOAQuery = &q;
  EXPECT_EQ(grid.solve(&steer), 0u);
  EXPECT_EQ(steer, CVector(1.5f, 0, 1.5f));

  // Enclosed by marked cells: the start, blocked by the actors.
  for (int dr = -2; dr <= 2; ++dr)
    for (int dc = -2; dc <= 2; ++dc) {
      if (std::abs(dr) < 2 && std::abs(dc) < 2) continue;
      const int v = grid.getVoxelForPoint({0.5f + dc, 0, 0.5f + dr});
      grid.voxels[v].cost = 1.0f;
      grid.voxels[v].occupancyStamp = grid.occupancyStamp;
    }
  q = aiQuery(&mover, {0.5f, 0, 0.5f}, {0.5f, 0, 10.5f});
  COABase::sActiveOAQuery = &q;
  EXPECT_EQ(grid.solve(&steer), kOABlockedByActor);
  EXPECT_EQ(steer, q.start);
  COABase::sActiveOAQuery = nullptr;
  COABase::numActors = 0;
}
