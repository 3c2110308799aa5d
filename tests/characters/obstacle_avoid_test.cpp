// The local obstacle grid: cells and their boundaries, the fill over the
// navigation mesh, obstacles, the search's outcomes, the sample cache and the
// debug display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "ai_fixture.h"
#include "characters/obstacle_avoid.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"

namespace {

using ai_fixture::AIWorld;
using character_fixture::CTestCharacter;
using Input = CObstacleAvoid::SObstacleAvoidInput;
using Output = CObstacleAvoid::SObstacleAvoidOutput;

class ObstacleGrid : public AIWorld {
protected:
  void SetUp() override {
    AIWorld::SetUp();
    grid = std::make_unique<CObstacleAvoid>();
  }
  void TearDown() override {
    grid.reset();
    AIWorld::TearDown();
  }
  // A solve for the character along the path, with the character's radius.
  Output solve(CTestCharacter& c, std::initializer_list<CVector> path, float radius, float arrival = 0.0f) {
    query.setDefaults();
    query.pathPointCount = 0;
    for (const CVector& p : path) query.pathPoints[query.pathPointCount++] = p;
    Input in;
    in.query = &query;
    in.character = &c;
    in.radius = radius;
    in.arrivalRadius = arrival;
    Output out;
    grid->solve(in, out);
    return out;
  }

  std::unique_ptr<CObstacleAvoid> grid;
  SNavMeshPathQuery query;
};

TEST_F(ObstacleGrid, CellsAndTheirBoundaries) {
  EXPECT_EQ(grid->prevOrigin[0], CObstacleAvoid::kNoOrigin);
  EXPECT_EQ(grid->prevOrigin[1], CObstacleAvoid::kNoOrigin);
  EXPECT_EQ(CObstacleAvoid::index(3, 2), 3 | 2 << 6);
  grid->halfCell = 0.5f;   // cells of 1 ft
  grid->setup(CVector(0.25f, 0, 0.25f));
  EXPECT_EQ(grid->origin[0], 0);
  EXPECT_EQ(grid->boxMin.x, -32.0f);
  EXPECT_EQ(grid->boxMax.x, 32.0f);
  struct Row {
    float x;
    int cell;
  } rows[] = {{-27.0f, 5}, {-27.0001f, 4}, {-32.0f, 0}, {31.999f, 63}, {32.0f, -1}, {-32.5f, -1}, {NAN, -1}};
  for (const Row& row : rows) {
    int x, z;
    grid->cellOf(CVector(row.x, 0, 0), x, z);
    EXPECT_EQ(x, row.cell) << row.x;
  }
  // The origin snaps to multiples of 8 cells.
  grid->setup(CVector(13.6f, 0, -0.7f));
  EXPECT_EQ(grid->origin[0], 8);
  EXPECT_EQ(grid->origin[1], -8);
  EXPECT_TRUE(CObstacleAvoid::isUsable(4, 59));
  EXPECT_FALSE(CObstacleAvoid::isUsable(3, 30));
  EXPECT_FALSE(CObstacleAvoid::isUsable(30, 60));
}

TEST_F(ObstacleGrid, ASecondPointHighAboveMakesTheGridAimAtTheFirst) {
  CTestCharacter& c = make({5, 0, 0});
  const Output out = solve(c, {{5, 0, 0}, {5, 9, 3}, {5, 0, 10}}, 1.5f);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.point, CVector(5, 9, 3));
}

TEST_F(ObstacleGrid, TheFillFollowsTheMesh) {
  CTestCharacter& c = make({5, 0, -5});
  const Output out = solve(c, {{5, 0, -5}, {5, 0, 5}}, 1.5f);   // 1 ft cells
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.point, CVector(5, 0, 5)) << "the target itself, in plain sight";
  // Across the floor (x 0..10) at z = 0: off the mesh blocked (with the cell
  // at x + 1), blocked cells grown by one, then the costly band beside them.
  int x0, z;
  grid->cellOf(CVector(-0.5f, 0, 0), x0, z);
  const uint8_t expected[] = {0x88, 0x88, 0x88, 0xCC, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xCC, 0x88};
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(grid->cells[CObstacleAvoid::index(x0 + i, z)], expected[i]) << "x centre " << (i - 0.5f);
  EXPECT_EQ(grid->cellCosts[CObstacleAvoid::index(x0 + 3, z)], 1000.0f);
  EXPECT_EQ(std::memcmp(grid->cells, grid->walkableCopy, sizeof grid->cells), 0);
  EXPECT_EQ(grid->prevOrigin[0], grid->origin[0]);
}

TEST_F(ObstacleGrid, ObstaclesAreWalkedAroundOrCrossedAtACost) {
  // Cells of 0.5 ft: the corridor's walkable middle is x 1.25..8.75.
  CTestCharacter& c = make({5, 0, -8});
  CTestCharacter& blocker = make({5, 0, -2});
  enlist(c);
  enlist(blocker);
  const Output around = solve(c, {{5, 0, -8}, {5, 0, 4}}, 0.75f);
  EXPECT_EQ(around.status, 0) << "room on both sides";
  EXPECT_EQ(around.obstacle, nullptr);
  EXPECT_TRUE(around.point.x < 3.0f || around.point.x > 7.0f) << around.point.x;
  EXPECT_EQ(grid->obstacleCount, 1);
  EXPECT_EQ(grid->obstacles[0].actor, &blocker);
  int bx, bz;
  grid->cellOf(blocker.pos, bx, bz);
  EXPECT_EQ(grid->cells[CObstacleAvoid::index(bx, bz)], 0xCC);
  EXPECT_EQ(grid->cellObstacles[CObstacleAvoid::index(bx, bz)], &blocker);
  // 4000 less 3000 x (the cell centre's distance from the box centre) / (half
  // the box's diagonal): the box, grown by radius + h, is 4 ft square.
  EXPECT_NEAR(grid->cellCosts[CObstacleAvoid::index(bx, bz)], 4000.0f - 3000.0f * 0.3535534f / 2.8284271f, 0.05f);

  // The result stays good until the obstacle moves or turns.
  Output next;
  EXPECT_TRUE(grid->getNextDestination(next));
  blocker.pos.x += 1.5f;
  EXPECT_FALSE(grid->getNextDestination(next)) << "moved more than 1 ft";
  blocker.pos.x -= 1.5f;
  blocker.orient.heading += 0.5f;
  EXPECT_TRUE(grid->getNextDestination(next)) << "a character's turning does not matter";

  // Wide enough to close the corridor: the way crosses it, at a cost.
  blocker.orient.heading = 0.0f;
  blocker.localBox.min = CVector(-6, 0, -1);
  blocker.localBox.max = CVector(6, 6, 1);
  const Output across = solve(c, {{5, 0, -8}, {5, 0, 4}}, 0.75f);
  EXPECT_EQ(across.status, 1);
  EXPECT_EQ(across.obstacle, &blocker);
  EXPECT_GT(across.distance, 0.0f);
  EXPECT_LT(across.distance, 12.0f);
}

TEST_F(ObstacleGrid, TheHerosBoxGrowsOnlyWhenItIsAhead) {
  CTestCharacter& c = make({5, 0, -8});
  CTestCharacter& hero = make({5, 0, -4});
  enlist(c);
  enlist(hero);
  gHeroList[0] = &hero;
  gHeroCount = 1;
  CAiControllerBase& ai = brain(c);
  struct Row {
    float heroZ;
    uint8_t besideIt;
  } rows[] = {{-4.0f, 0xCC}, {-11.0f, 0xEE}};
  for (const Row& row : rows) {
    hero.pos.z = row.heroZ;
    // The controller's path: its second point lies ahead, along +z.
    ai.pathQuery.pathPointCount = 2;
    ai.pathQuery.pathPoints[0] = c.pos;
    ai.pathQuery.pathPoints[1] = CVector(5, 0, 4);
    solve(c, {{5, 0, -8}, {5, 0, 4}}, 0.75f);
    EXPECT_EQ(grid->obstacleCount, 1);
    int x, z;
    grid->cellOf(hero.pos + CVector(1.6f, 0, 0), x, z);   // outside its own box, inside the grown one
    EXPECT_EQ(grid->cells[CObstacleAvoid::index(x, z)], row.besideIt) << row.heroZ;
    grid->cellOf(hero.pos + CVector(0.25f, 0, 0.25f), x, z);
    EXPECT_EQ(grid->cells[CObstacleAvoid::index(x, z)], 0xCC) << "an obstacle either way";
  }
}

bool gapAtRow2(int, int row) { return row != 2; }

TEST_F(ObstacleGrid, NoWay) {
  CTestCharacter& c = make({5, 0, -5});
  // A start that cannot be placed.
  EXPECT_EQ(solve(c, {{NAN, 0, -5}, {5, 0, 5}}, 1.5f).status, 2);
  EXPECT_EQ(solve(c, {{5, 0, 1.0e30f}, {5, 0, 5}}, 1.5f).status, 2);
  EXPECT_EQ(solve(c, {{5, 0, -5}}, 1.5f).status, 2) << "a path of one point";
  // A target across a gap in the mesh, with and without an arrival radius.
  loadFloor(1, 4, 10.0f, gapAtRow2);
  grid.reset();
  grid = std::make_unique<CObstacleAvoid>();
  EXPECT_EQ(solve(c, {{5, 0, -5}, {5, 0, 12}}, 1.5f).status, 2);
  const Output near = solve(c, {{5, 0, -5}, {5, 0, 12}}, 1.5f, 20.0f);
  EXPECT_NE(near.status, 2) << "a cell within the arrival radius was reached";
  EXPECT_EQ(near.obstacle, nullptr);
  EXPECT_LT(near.point.z, 0.0f);
}

TEST_F(ObstacleGrid, AMeshChangeResamplesCellsButKeepsTheWalkableCopy) {
  CTestCharacter& c = make({5, 0, -5});
  ASSERT_TRUE(grid->callbackRegistered);
  ASSERT_EQ(solve(c, {{5, 0, -5}, {5, 0, 5}}, 1.5f).status, 0);
  uint8_t copy[CObstacleAvoid::kCellCount];
  std::memcpy(copy, grid->walkableCopy, sizeof copy);
  int sx, sz;
  grid->cellOf(c.pos, sx, sz);
  ASSERT_TRUE(grid->navCache[CObstacleAvoid::index(sx, sz)].found);
  theNavMesh.enablePart(0, false);   // calls the grid back
  EXPECT_EQ(grid->navCache[CObstacleAvoid::index(sx, sz)].point, kMaxVector);
  EXPECT_EQ(std::memcmp(copy, grid->walkableCopy, sizeof copy), 0);
  // Same origin: the cells come from the copy, not from the mesh.
  EXPECT_EQ(solve(c, {{5, 0, -5}, {5, 0, 5}}, 1.5f).status, 0);
  EXPECT_EQ(std::memcmp(copy, grid->cells, sizeof copy), 0);
  // A grid that is destroyed leaves the slot to the next.
  grid.reset();
  EXPECT_EQ(theNavMesh.callback, nullptr);
}

TEST_F(ObstacleGrid, DebugColours) {
  grid->halfCell = 0.5f;
  grid->setup(CVector(0, 0, 0));
  grid->boxMax.y = 6.0f;
  struct Row {
    uint8_t state;
    float cost;
    uint32_t colour;
  } rows[] = {{0xFF, 1.0f, 0x80808080u},    {0xEE, 1.0f, 0x8000FF00u},    {0x88, 1.0f, 0x80FF0000u},
              {0xCC, 1000.0f, 0x80FFFF00u}, {0xCC, 4000.0f, 0x80FF0000u}, {0xCC, 2500.0f, 0x80FF8000u},
              {0x12, 1.0f, 0x80FF00FFu}};
  for (int i = 0; i < 7; ++i) {
    grid->cells[CObstacleAvoid::index(4 + i, 4)] = rows[i].state;
    grid->cellCosts[CObstacleAvoid::index(4 + i, 4)] = rows[i].cost;
    grid->cellHeights[CObstacleAvoid::index(4 + i, 4)] = 2.0f;
  }
  grid->nodes[CObstacleAvoid::index(5, 4)].state = CObstacleAvoid::eNodeOpen;
  CDisplayList list;
  grid->addDebugToDisplayList(list);
  ASSERT_GE(list.nodeCount, 8);
  int node = 0;
  for (int i = 0; i < 7; ++i, ++node) {
    const auto* box = static_cast<const CDisplayListPrim_BoxSolid3D*>(list.nodes[node].userData);
    ASSERT_EQ(box->kind, ePrimBoxSolid3D);
    EXPECT_EQ(box->colour, rows[i].colour) << i;
    const bool flat = rows[i].state == 0xFF || rows[i].state == 0x88;
    EXPECT_NEAR(box->box.min.y, flat ? 0.1f : 2.1f, 1e-5f) << i;
    if (i == 1) {
      const auto* sphere = static_cast<const CDisplayListPrim_Sphere*>(list.nodes[++node].userData);
      ASSERT_EQ(sphere->kind, ePrimSphere);
      EXPECT_EQ(sphere->radius, 0.25f);
      EXPECT_EQ(sphere->colour, 0x800000FFu);
    }
  }
}

}  // namespace
