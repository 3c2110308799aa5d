#include <gtest/gtest.h>

#include <cmath>

#include "nav_test_support.h"

using namespace navtest;

namespace {

// Two 12 x 12 rooms of 4-foot cells joined by a one-cell door at x 12..16,
// z 4..8: parts "left", "door", "right"; clearances computed by the engine.
SNavMeshDesc twoRooms() {
  SNavMeshDesc d;
  addNavGridFloor(d, 7, 3, 4.0f, 0.0f, 0.0f, 0.0f, 0, [](int c, int r) { return c != 3 || r == 1; });
  for (SNavPolyDesc& p : d.polygons) {
    const float x = d.vertices[p.vertices[0]].x;
    p.part = x < 12.0f ? 0 : (x < 16.0f ? 1 : 2);
  }
  d.parts = {part("left"), part("door"), part("right")};
  buildNavMeshTopology(d);
  computeClearances(d);
  return d;
}

// Holds the relaxation passes for one test.
struct Passes {
  int saved = spIterations;
  explicit Passes(int n) { spIterations = n; }
  ~Passes() { spIterations = saved; }
};

SNavMeshPathQuery query(const CVector& start, const CVector& goal, float radius = 4.0f) {
  SNavMeshPathQuery q;
  q.setDefaults();
  q.start = start;
  q.goal = goal;
  q.desiredRadius = radius;
  return q;
}

float maxZ(const SNavMeshPathQuery& q) {
  float z = -FLT_MAX;
  for (int i = 0; i < q.pathPointCount; ++i) z = std::fmax(z, q.pathPoints[i].z);
  return z;
}

}  // namespace

TEST(NavPath, StatusesAndShortcuts) {
  SNavMeshDesc d;
  addQuad(d, 0, 0, 4, 4, 0.0f);
  addQuad(d, 10, 0, 14, 4, 0.0f);   // another component
  d.parts = {part("p")};
  buildNavMeshTopology(d);
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, d));
  ASSERT_EQ(mesh.componentCount, 2);

  struct Case {
    CVector start, goal;
    float radius;
    int32_t status;
    int points;
  } cases[] = {
      {{50, 0, 50}, {60, 0, 60}, 4.0f, eSolveNoPolys, 0},
      {{50, 0, 50}, {2, 0, 2}, 4.0f, eSolveNoStartPoly, 0},
      {{2, 0, 2}, {50, 0, 50}, 4.0f, eSolveNoGoalPoly, 0},
      {{2, 0, 2}, {12, 0, 2}, 4.0f, eSolveDifferentComponents, 0},
      {{-1, 0, 2}, {-1, 0, 2.5f}, 4.0f, eSolveSuccess, 2},   // both off, close: straight
      {{1, 0, 1}, {3, 0, 3}, 0.0f, eSolveSuccess, 2},        // same polygon, radius 0
      {{-1, 0, 1}, {3, 0, 3}, 0.0f, eSolveSuccess, 3},       // ... with the start off the mesh
      {{-1, 0, 1}, {5, 0, 3}, 0.0f, eSolveSuccess, 4},       // ... and the goal off too (not close)
  };
  for (const Case& c : cases) {
    for (int i = 0; i < mesh.polygonCount; ++i) mesh.polygons[i].state = 7;
    SNavMeshPathQuery q = query(c.start, c.goal, c.radius);
    mesh.solve(&q);
    EXPECT_EQ(q.status, c.status) << c.start.x << " " << c.goal.x;
    EXPECT_EQ(q.pathPointCount, c.points) << c.start.x << " " << c.goal.x;
    // No search was run: the polygons' A* state is as it was.
    EXPECT_EQ(mesh.polygons[0].state, 7);
    if (c.points >= 2) {
      EXPECT_EQ(q.pathPoints[0], c.start);
      EXPECT_EQ(q.pathPoints[c.points - 1], c.goal);
    }
  }
  SNavMeshPathQuery offBoth = query({-1, 0, 1}, {5, 0, 3}, 0.0f);
  mesh.solve(&offBoth);
  EXPECT_EQ(offBoth.pathPoints[1], CVector(0, 0, 1));
  EXPECT_EQ(offBoth.pathPoints[2], CVector(4, 0, 3));

  // The same polygon with a radius: A* pops it at once, the funnel gives the
  // two on-mesh ends and the relaxation resamples them.
  SNavMeshPathQuery same = query({1, 0, 1}, {3, 0, 3});
  mesh.solve(&same);
  EXPECT_EQ(same.status, eSolveSuccess);
  EXPECT_EQ(same.pathPolyCount, 1);
  ASSERT_GE(same.pathPointCount, 2);
  EXPECT_EQ(same.pathPoints[0], CVector(1, 0, 1));
  EXPECT_EQ(same.pathPoints[same.pathPointCount - 1], CVector(3, 0, 3));
  EXPECT_GE(same.computePathLength(), std::sqrt(8.0f));

  SNavMeshPathQuery odd = query({1, 0, 1}, {3, 0, 3});
  odd.mode = 2;
  mesh.solve(&odd);
  EXPECT_EQ(odd.status, eSolveNoSolution);
  for (int slot : {-1, 0, 15, 16}) {
    SNavMeshPathQuery pre = query({1, 0, 1}, {3, 0, 3});
    pre.mode = 1;
    pre.routeSlot = slot;
    mesh.solve(&pre);
    EXPECT_EQ(pre.status, eSolveNoRoute) << slot;
  }
}

TEST(NavPath, DoorwaysBlockedByPartsAndClearance) {
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, twoRooms()));
  SNavMeshPathQuery q = query({2, 0, 1}, {26, 0, 1});
  mesh.solve(&q);
  ASSERT_EQ(q.status, eSolveSuccess);
  ASSERT_GE(q.pathPolyCount, 3);
  EXPECT_EQ(q.pathPolys[0], &mesh.polygons[0]);

  // The door's edges have a clearance of 2 (half the door's width).
  const SNavPoly* door = nullptr;
  for (int i = 0; i < mesh.polygonCount; ++i)
    if (mesh.polygons[i].part == 1) door = &mesh.polygons[i];
  ASSERT_NE(door, nullptr);
  for (int e = 0; e < 4; ++e) {
    if (!door->neighbours[e]) continue;
    EXPECT_FLOAT_EQ(mesh.edgeClearance(door, e, 1), 2.0f);
    EXPECT_EQ(mesh.edgeClearance(door, e, 8), 0.0f);   // no land, air or sea bit: no entry, read as 0
  }

  q = query({2, 0, 1}, {26, 0, 1});
  q.minimumRadius = 2.5f;   // a wider walker
  mesh.solve(&q);
  EXPECT_EQ(q.status, eSolveNoSolution);
  q = query({2, 0, 1}, {26, 0, 1});
  q.closestPolyInfo.terrainMask = 1 | 8;
  mesh.solve(&q);
  EXPECT_EQ(q.status, eSolveSuccess);

  mesh.enablePartByName("door", false);
  q = query({2, 0, 1}, {26, 0, 1});
  mesh.solve(&q);
  EXPECT_EQ(q.status, eSolveNoSolution);
  mesh.enablePartByName("door", true);
  q = query({2, 0, 1}, {26, 0, 1});
  mesh.solve(&q);
  EXPECT_EQ(q.status, eSolveSuccess);
  EXPECT_FLOAT_EQ(mesh.edgeClearance(door, 0, 1) + mesh.edgeClearance(door, 2, 1), 4.0f);
}

TEST(NavPath, PortalsShortenedByTheRadiusOrCollapsed) {
  Passes none(0);   // the pulled line, resampled, without relaxation
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, twoRooms()));
  // From the left room's last cell of row 0, through the door, to the right
  // room's first cell of row 0: the line bends over the door's lower side.
  const CVector start(10, 0, 1), goal(18, 0, 1);
  struct Case {
    float radius;
    float highestZ;   // 4 feet portals: shortened by r, or collapsed to their middles
  } cases[] = {{0.5f, 4.5f}, {2.0f, 6.0f}, {3.0f, 6.0f}};
  for (const Case& c : cases) {
    SNavMeshPathQuery q = query(start, goal, c.radius);
    q.minimumRadius = 0.0f;
    mesh.solve(&q);
    ASSERT_EQ(q.status, eSolveSuccess) << c.radius;
    EXPECT_FLOAT_EQ(maxZ(q), c.highestZ) << c.radius;
    EXPECT_EQ(q.pathPoints[0], start);
    EXPECT_EQ(q.pathPoints[q.pathPointCount - 1], goal);
    EXPECT_FLOAT_EQ(distance(q.pathPoints[0], q.pathPoints[1]), 2.0f);   // resampled every 2 feet
  }
  // Radius 0: the raw corners, no resampling.
  SNavMeshPathQuery q = query(start, goal, 0.0f);
  mesh.solve(&q);
  ASSERT_EQ(q.status, eSolveSuccess);
  ASSERT_EQ(q.pathPointCount, 4);
  EXPECT_EQ(q.pathPoints[1], CVector(12, 0, 4));
  EXPECT_EQ(q.pathPoints[2], CVector(16, 0, 4));
}

TEST(NavPath, RelaxationPushesTheFirstFortyFeetOffTheBoundary) {
  // A corridor 4 feet wide: from a start near one wall the pulled line hugs
  // that wall; the relaxation pushes it out to the walker's radius.
  SNavMeshDesc d;
  addNavGridFloor(d, 30, 1, 4.0f, 0.0f, 0.0f, 0.0f, 0);
  d.parts = {part("corridor")};
  buildNavMeshTopology(d);
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, d));
  SNavMeshPathQuery pulled = query({1, 0, 0.5f}, {39, 0, 0.5f}, 1.0f);
  {
    Passes none(0);
    mesh.solve(&pulled);
  }
  ASSERT_EQ(pulled.status, eSolveSuccess);
  SNavMeshPathQuery relaxed = query({1, 0, 0.5f}, {39, 0, 0.5f}, 1.0f);
  mesh.solve(&relaxed);
  ASSERT_EQ(relaxed.status, eSolveSuccess);
  ASSERT_EQ(relaxed.pathPointCount, pulled.pathPointCount);
  float lowest = FLT_MAX;
  for (int i = 1; i + 1 < pulled.pathPointCount; ++i) lowest = std::fmin(lowest, pulled.pathPoints[i].z);
  EXPECT_LT(lowest, 0.7f);
  for (int i = 1; i + 1 < relaxed.pathPointCount; ++i) {
    EXPECT_GT(relaxed.pathPoints[i].z, 1.0f) << i;
    EXPECT_LT(relaxed.pathPoints[i].z, 1.5f) << i;
  }
  EXPECT_EQ(relaxed.pathPoints[0], CVector(1, 0, 0.5f));

  // A long straight walk: 21 samples over the first 40 feet, then the rest.
  Passes none(0);
  SNavMeshPathQuery q = query({1, 0, 2}, {119, 0, 2}, 1.0f);
  mesh.solve(&q);
  ASSERT_EQ(q.status, eSolveSuccess);
  ASSERT_EQ(q.pathPointCount, 22);
  EXPECT_FLOAT_EQ(q.pathPoints[20].x, 41.0f);
  EXPECT_EQ(q.pathPoints[21], CVector(119, 0, 2));
  EXPECT_FLOAT_EQ(q.computePathLength(), 118.0f);
}

TEST(NavPath, LongPathsListSixtyFourPolygons) {
  SNavMeshDesc d;
  addNavGridFloor(d, 80, 1, 4.0f, 0.0f, 0.0f, 0.0f, 0);
  d.parts = {part("corridor")};
  buildNavMeshTopology(d);
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, d));
  SNavMeshPathQuery q = query({2, 0, 2}, {318, 0, 2}, 0.0f);
  mesh.solve(&q);
  ASSERT_EQ(q.status, eSolveSuccess);
  ASSERT_EQ(q.pathPolyCount, 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(q.pathPolys[i], &mesh.polygons[i]);
  ASSERT_EQ(q.pathPointCount, 2);   // pulled straight through the 63 portals to the goal
  EXPECT_EQ(q.pathPoints[1], CVector(318, 0, 2));

  SNavMeshPathQuery statusOnly = query({2, 0, 2}, {318, 0, 2}, 0.0f);
  statusOnly.statusOnly = true;
  mesh.solve(&statusOnly);
  EXPECT_EQ(statusOnly.status, eSolveSuccess);
  EXPECT_EQ(statusOnly.pathPointCount, 0);
}

TEST(NavPath, CostsAndForbiddenTransitionsChooseTheRoute) {
  // Three columns by two rows; the middle column's cells are parts "A"
  // (row 0) and "B" (row 1).
  SNavMeshDesc d;
  addNavGridFloor(d, 3, 2, 4.0f, 0.0f, 0.0f, 0.0f, 0);
  d.polygons[1].part = 1;
  d.polygons[4].part = 2;
  d.parts = {part("floor"), part("A"), part("B")};
  buildNavMeshTopology(d);
  auto via = [](const SNavMeshPathQuery& q, const SNavPoly* p) {
    for (int i = 0; i < q.pathPolyCount; ++i)
      if (q.pathPolys[i] == p) return true;
    return false;
  };
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, d));
  SNavMeshPathQuery q = query({2, 0, 2}, {10, 0, 2}, 0.0f);
  mesh.solve(&q);
  ASSERT_EQ(q.status, eSolveSuccess);
  EXPECT_TRUE(via(q, &mesh.polygons[1]));
  EXPECT_EQ(q.pathPolyCount, 3);

  // Walking into A from the floor or from B is forbidden: around through B.
  q = query({2, 0, 2}, {10, 0, 2}, 0.0f);
  q.forbiddenTransitions[0][0] = 0;
  q.forbiddenTransitions[0][1] = 1;
  q.forbiddenTransitions[1][0] = 2;
  q.forbiddenTransitions[1][1] = 1;
  q.forbiddenTransitionCount = 2;
  mesh.solve(&q);
  ASSERT_EQ(q.status, eSolveSuccess);
  EXPECT_FALSE(via(q, &mesh.polygons[1]));
  EXPECT_TRUE(via(q, &mesh.polygons[4]));
  // Walking out of A into the floor forbidden instead: A is a dead end; and
  // with
  // the floor closed to A and B both ways round there is no way at all.
  q.forbiddenTransitions[0][0] = 1;
  q.forbiddenTransitions[0][1] = 0;
  q.forbiddenTransitionCount = 1;
  mesh.solve(&q);
  ASSERT_EQ(q.status, eSolveSuccess);
  EXPECT_FALSE(via(q, &mesh.polygons[1]));
  q.forbiddenTransitions[1][0] = 0;
  q.forbiddenTransitions[1][1] = 2;
  q.forbiddenTransitions[2][0] = 2;
  q.forbiddenTransitions[2][1] = 0;
  q.forbiddenTransitionCount = 3;
  mesh.solve(&q);
  EXPECT_EQ(q.status, eSolveNoSolution);
  // A pair elsewhere leaves the straight route.
  q.forbiddenTransitions[0][0] = 2;
  q.forbiddenTransitions[0][1] = 0;
  q.forbiddenTransitionCount = 1;
  mesh.solve(&q);
  EXPECT_TRUE(via(q, &mesh.polygons[1]));

  // A costly part is walked around.
  d.parts[1].costMultiplier = 10.0f;
  ASSERT_TRUE(load(mesh, d));
  q = query({2, 0, 2}, {10, 0, 2}, 0.0f);
  mesh.solve(&q);
  ASSERT_EQ(q.status, eSolveSuccess);
  EXPECT_FALSE(via(q, &mesh.polygons[1]));
}

TEST(NavPath, AltitudeFunnelFixesHeightsWhereTheBandsTurn) {
  // Three flying cells along x with bands [0, 10], [5, 30], [20, 30].
  SNavMeshDesc d;
  addNavGridFloor(d, 3, 1, 4.0f, 0.0f, 0.0f, 0.0f, 0);
  const float bands[3][2] = {{0, 10}, {5, 30}, {20, 30}};
  for (int i = 0; i < 3; ++i) {
    d.polygons[i].altitudeMin = bands[i][0];
    d.polygons[i].altitudeMax = bands[i][1];
  }
  d.parts = {part("sky", 2)};
  buildNavMeshTopology(d);
  for (SNavPolyDesc& p : d.polygons) p.centre.y = 0.0f;
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, d));
  SNavMeshPathQuery q = query({2, 2, 2}, {10, 25, 2}, 0.0f);
  q.closestPolyInfo.terrainMask = 2;
  q.closestPolyInfo.altitudeMode = true;
  mesh.solve(&q);
  ASSERT_EQ(q.status, eSolveSuccess);
  ASSERT_EQ(q.pathPointCount, 3);
  EXPECT_EQ(q.pathPoints[0], CVector(2, 2, 2));
  // Rising straight to the goal would cross the second portal below 20.
  EXPECT_FLOAT_EQ(q.pathPoints[1].x, 8.0f);
  EXPECT_FLOAT_EQ(q.pathPoints[1].y, 20.0f);
  EXPECT_EQ(q.pathPoints[2], CVector(10, 25, 2));

  // Bands that do not meet at a portal: no way through.
  d.polygons[1].altitudeMin = 12.0f;
  d.polygons[0].altitudeMax = 10.0f;
  ASSERT_TRUE(load(mesh, d));
  q = query({2, 2, 2}, {10, 25, 2}, 0.0f);
  q.closestPolyInfo.terrainMask = 2;
  q.closestPolyInfo.altitudeMode = true;
  mesh.solve(&q);
  EXPECT_EQ(q.status, eSolveNoSolution);
}

TEST(NavPath, EverySearchThatSucceedsGivesAPath) {
  // Square holes in a floor: taut lines pass through vertices that two
  // portals share, where a strict crossing test misses by rounding.
  SNavMeshDesc d;
  addNavGridFloor(d, 32, 32, 2.0f, 0.0f, 0.0f, 0.0f, 0,
                  [](int c, int r) { return !((c / 8) % 2 == 1 && (r / 8) % 2 == 1 && c % 8 < 5 && r % 8 < 5); });
  d.parts = {part("floor")};
  buildNavMeshTopology(d);
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, d));
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 8) % 6400) * 0.01f;
  };
  int searched = 0;
  for (int i = 0; i < 300; ++i) {
    const CVector start(next(), 0.0f, next()), goal(next(), 0.0f, next());
    SNavMeshPathQuery probe = query(start, goal, 0.0f);
    probe.statusOnly = true;
    mesh.solve(&probe);
    if (probe.status != eSolveSuccess) continue;
    ++searched;
    for (float radius : {0.0f, 0.5f}) {
      SNavMeshPathQuery q = query(start, goal, radius);
      q.minimumRadius = 0.0f;
      mesh.solve(&q);
      ASSERT_EQ(q.status, eSolveSuccess) << start.x << "," << start.z << " -> " << goal.x << "," << goal.z;
      EXPECT_EQ(q.pathPoints[q.pathPointCount - 1], goal);
    }
  }
  EXPECT_GT(searched, 200);
}
