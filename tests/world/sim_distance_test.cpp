// The simulation-distance flood over the rooms' adjacency.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "level_fixture.h"

using namespace leveltest;

namespace {

void rooms(CTestLevel& level, std::initializer_list<std::pair<CBoundingBox3D, std::vector<int>>> list) {
  int i = 0;
  for (const auto& [box, adjacent] : list) {
    CRoom& r = level.room(i++);
    r.boundingBox = box;
    r.adjacentCount = int(adjacent.size());
    for (size_t k = 0; k < adjacent.size(); ++k) r.adjacent[k] = adjacent[k];
  }
}

}  // namespace

TEST(SimDistance, FloodMeasuresFromBoxToBoxAndLeavesUnreachedRoomsFar) {
  // A | B | C along x, ten feet each; D is linked to nothing; E lies beside A
  // and touches B's face x = 0, linked to B only.
  CTestLevel level(5);
  rooms(level, {{boxOf({-10, 0, 0}, {0, 10, 10}), {1}},
                {boxOf({0, 0, 0}, {10, 10, 10}), {0, 2, 4}},
                {boxOf({10, 0, 0}, {20, 10, 10}), {1}},
                {boxOf({50, 0, 0}, {60, 10, 10}), {}},
                {boxOf({-20, 0, 0}, {0, 10, 10}), {1}}});
  ASSERT_TRUE(level.bsp({planeNode({1, 0, 0}, 0, 1, 2), planeNode({1, 0, 0}, 10, 3, 4), leafNode(0), leafNode(2),
                         leafNode(1)}));
  gPortalSet->resetSimDistances();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(level.room(i).simulationDistance, kFarSimDistance);
  gPortalSet->updateSimDistancesFromPoint({-5, 5, 5});
  EXPECT_EQ(level.room(0).simulationDistance, 0.0f);
  EXPECT_EQ(level.room(0).simulationPoint, CVector(-5, 5, 5));
  EXPECT_EQ(level.room(1).simulationDistance, 5.0f);
  EXPECT_EQ(level.room(1).simulationPoint, CVector(0, 5, 5));
  EXPECT_EQ(level.room(2).simulationDistance, 15.0f);
  EXPECT_EQ(level.room(2).simulationPoint, CVector(10, 5, 5));
  EXPECT_EQ(level.room(3).simulationDistance, kFarSimDistance);
  EXPECT_EQ(level.room(4).simulationDistance, 5.0f);   // B's point lies on E's face: nothing added
  EXPECT_EQ(gPortalSet->roomsVisited1, 4);
  EXPECT_EQ(gPortalSet->roomsVisited4, 3);

  // A second point in a room already at 0 adds nothing, though it is nearer B.
  gPortalSet->updateSimDistancesFromPoint({-1, 5, 5});
  EXPECT_EQ(level.room(1).simulationDistance, 5.0f);
  EXPECT_EQ(level.room(0).simulationPoint, CVector(-5, 5, 5));
  // A point outside every room changes nothing.
  gPortalSet->resetBsp();
  gPortalSet->updateSimDistancesFromPoint({5, 5, 5});
  EXPECT_EQ(level.room(1).simulationDistance, 5.0f);
}

TEST(SimDistance, ARoomIsNotImprovedThroughANeighbourAlreadyNearer) {
  // B is long (x 0 .. 30), C lies beyond its far end, A beside that end.
  CTestLevel level(3);
  rooms(level, {{boxOf({25, 0, 10}, {30, 10, 20}), {1}},
                {boxOf({0, 0, 0}, {30, 10, 10}), {0, 2}},
                {boxOf({30, 0, 0}, {40, 10, 10}), {1}}});
  ASSERT_TRUE(level.bsp({planeNode({0, 0, 1}, 10, 2, 1), planeNode({1, 0, 0}, 30, 3, 4), leafNode(0), leafNode(2),
                         leafNode(1)}));
  gPortalSet->resetSimDistances();
  gPortalSet->updateSimDistancesFromPoint({1, 5, 5});     // in B, far from C
  EXPECT_EQ(level.room(2).simulationDistance, 29.0f);
  EXPECT_FLOAT_EQ(level.room(0).simulationDistance, std::sqrt(24.0f * 24.0f + 5.0f * 5.0f));
  gPortalSet->updateSimDistancesFromPoint({29, 5, 15});   // in A, five feet from B near C
  EXPECT_EQ(level.room(0).simulationDistance, 0.0f);
  EXPECT_EQ(level.room(1).simulationDistance, 0.0f);      // B keeps its 0 and is not walked again
  EXPECT_EQ(level.room(2).simulationDistance, 29.0f);     // so C is not improved through it
}
