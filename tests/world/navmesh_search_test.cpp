#include <gtest/gtest.h>

#include <cmath>

#include "nav_test_support.h"

using namespace navtest;

namespace {

SFindClosestPolyInfo infoAt(const CVector& p, int32_t mask = 5) {
  SFindClosestPolyInfo info;
  info.point = p;
  info.terrainMask = mask;
  return info;
}

// A 4 x 4 floor of 4-foot cells from the origin at height 0.
SNavMeshDesc floor4() {
  SNavMeshDesc d;
  addNavGridFloor(d, 4, 4, 4.0f, 0.0f, 0.0f, 0.0f, 0);
  d.parts = {part("floor")};
  buildNavMeshTopology(d);
  return d;
}

}  // namespace

TEST(NavClosestPoly, InsideOnEdgeAndOutside) {
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, floor4()));
  struct Case {
    CVector point;
    int polygon;          // -1: none
    float distance;
    CVector closest;
  } cases[] = {
      {{2.0f, 1.0f, 2.0f}, 0, 0.0f, {2.0f, 1.0f, 2.0f}},        // inside
      {{4.0f, 0.0f, 2.0f}, 0, 0.0f, {4.0f, 0.0f, 2.0f}},        // on a shared edge: the first polygon wins the stop
      {{-1.5f, 0.5f, 2.0f}, 0, 1.5f, {0.0f, 0.5f, 2.0f}},       // outside one edge: its nearest point
      {{-1.0f, 0.0f, -1.0f}, 0, std::sqrt(2.0f), {0.0f, 0.0f, 0.0f}},  // beyond a corner
      {{17.0f, 0.0f, 16.5f}, 15, std::sqrt(1.25f), {16.0f, 0.0f, 16.0f}},  // the last polygon
      {{-2.5f, 0.0f, 2.0f}, -1, 0.0f, {}},                      // beyond the 2-foot radius
      {{2.0f, 8.5f, 2.0f}, -1, 0.0f, {}},                       // more than 8 above
      {{2.0f, -2.5f, 2.0f}, -1, 0.0f, {}},                      // more than 2 below
      {{2.0f, 7.9f, 2.0f}, 0, 0.0f, {2.0f, 7.9f, 2.0f}},
  };
  for (const Case& c : cases) {
    SFindClosestPolyInfo info = infoAt(c.point);
    const bool found = mesh.findClosestPoly(info);
    EXPECT_EQ(found, c.polygon >= 0) << c.point.x << "," << c.point.z;
    if (!found || c.polygon < 0) {
      EXPECT_EQ(info.polygon, nullptr);
      continue;
    }
    EXPECT_EQ(mesh.polyIndex(info.polygon), c.polygon) << c.point.x << "," << c.point.z;
    EXPECT_FLOAT_EQ(info.distance, c.distance);
    EXPECT_EQ(info.closestPoint, c.closest);
    EXPECT_FLOAT_EQ(info.verticalOffset, c.point.y);
    if (c.distance == 0.0f) {
      EXPECT_EQ(info.edgeStart.x, FLT_MAX);
    }
  }
  SFindClosestPolyInfo outside = infoAt({-1.5f, 0.0f, 2.0f});
  ASSERT_TRUE(mesh.findClosestPoly(outside));
  EXPECT_EQ(outside.edgeStart, CVector(0.0f, 0.0f, 0.0f));   // edge 0 of polygon 0 runs along x = 0
  EXPECT_EQ(outside.edgeEnd, CVector(0.0f, 0.0f, 4.0f));
  // Radius 0: only a polygon that contains the point.
  EXPECT_EQ(mesh.getPolyContaining({-0.01f, 0.0f, 2.0f}, 5, false), nullptr);
  EXPECT_EQ(mesh.getPolyContaining({5.0f, 0.0f, 1.0f}, 5, false), &mesh.polygons[1]);
  // A mask without land misses the land floor.
  SFindClosestPolyInfo air = infoAt({2.0f, 0.0f, 2.0f}, 2);
  EXPECT_FALSE(mesh.findClosestPoly(air));
}

TEST(NavClosestPoly, OverlapsTiesWallsAndShortEdges) {
  // Three polygons over the same square: at heights 0, 3 and again 0 (a copy
  // of the first, later in the list), plus a wall.
  SNavMeshDesc d;
  addQuad(d, 0, 0, 4, 4, 0.0f);
  addQuad(d, 0, 0, 4, 4, 3.0f);
  addQuad(d, 0, 0, 4, 4, 0.0f);
  d.vertices.push_back(CVector(10, 0, 0));
  d.vertices.push_back(CVector(10, 4, 0));
  d.vertices.push_back(CVector(14, 4, 0));
  d.vertices.push_back(CVector(14, 0, 0));
  SNavPolyDesc wall;
  wall.vertices = {12, 13, 14, 15};
  d.polygons.push_back(wall);
  d.parts = {part("p")};
  buildNavMeshTopology(d);
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, d));

  // Inside all three: distance 0 at the first record ends the scan.
  SFindClosestPolyInfo info = infoAt({2.0f, 4.0f, 2.0f});
  ASSERT_TRUE(mesh.findClosestPoly(info, mesh.fastSearchList));
  EXPECT_EQ(mesh.polyIndex(info.polygon), 0);
  EXPECT_FLOAT_EQ(info.verticalOffset, 4.0f);
  // Outside: equal totals, the last accepted record wins.
  info = infoAt({-1.0f, 4.0f, 2.0f});
  ASSERT_TRUE(mesh.findClosestPoly(info, mesh.fastSearchList));
  EXPECT_EQ(mesh.polyIndex(info.polygon), 2);
  // The wall (normal y 0) is never found.
  info = infoAt({12.0f, 2.0f, 0.0f});
  EXPECT_FALSE(mesh.findClosestPoly(info, mesh.fastSearchList));

  // An edge shorter than sqrt(1e-5) uses its midpoint.
  SNavMeshDesc tiny;
  tiny.vertices = {CVector(0, 0, 0), CVector(0, 0, 4), CVector(4, 0, 4), CVector(4, 0, 0.001f), CVector(4, 0, 0)};
  tiny.polygons.resize(1);
  tiny.polygons[0].vertices = {0, 1, 2, 3, 4};
  tiny.parts = {part("p")};
  buildNavMeshTopology(tiny);
  ASSERT_TRUE(load(mesh, tiny));
  SFindClosestPolyInfo corner = infoAt({5.0f, 0.0f, 0.0005f});
  ASSERT_TRUE(mesh.findClosestPoly(corner, mesh.fastSearchList));
  EXPECT_FLOAT_EQ(corner.closestPoint.z, 0.0005f);
  EXPECT_EQ(corner.edgeStart, CVector(4.0f, 0.0f, 0.001f));
}

TEST(NavClosestPoly, AltitudeModeRejectsPointsOutsideTheBandBeyondItsTolerance) {
  SNavMeshDesc d;
  addQuad(d, 0, 0, 4, 4, 0.0f);
  d.polygons[0].altitudeMin = 10.0f;
  d.polygons[0].altitudeMax = 20.0f;
  d.parts = {part("air", 2)};
  buildNavMeshTopology(d);
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, d));
  struct Case {
    float y;
    bool found;
    float offset;
  } cases[] = {{15.0f, true, 0.0f}, {21.5f, true, -1.5f}, {22.5f, false, 0.0f}, {8.5f, true, 1.5f}, {7.5f, false, 0.0f}};
  for (const Case& c : cases) {
    SFindClosestPolyInfo info = infoAt({2.0f, c.y, 2.0f}, 2);
    info.altitudeMode = true;
    info.vDistBelowPolyTol = 100.0f;
    EXPECT_EQ(mesh.findClosestPoly(info), c.found) << c.y;
    if (!c.found) continue;
    EXPECT_FLOAT_EQ(info.verticalOffset, c.offset);
    EXPECT_FLOAT_EQ(info.closestPoint.y, c.y + c.offset);
    EXPECT_FLOAT_EQ(info.distance, std::fabs(c.offset));
  }
}

TEST(NavClosestPoly, CacheKeepsTheMostRecentAndSkipsDisabledParts) {
  // 33 x 33 cells: more polygons than the cache holds.
  SNavMeshDesc d;
  addNavGridFloor(d, 33, 33, 1.0f, 0.0f, 0.0f, 0.0f, 0);
  d.polygons[0].part = 1;
  d.parts = {part("big"), part("corner")};
  buildNavMeshTopology(d);
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, d));
  for (int i = 0; i < 1025; ++i) {
    const SNavPoly& p = mesh.polygons[i];
    SFindClosestPolyInfo info = infoAt(p.centre);
    ASSERT_TRUE(mesh.findClosestPoly(info));
    ASSERT_EQ(info.polygon, &p);
  }
  EXPECT_EQ(mesh.polyCache.size(), 1024);
  EXPECT_EQ(mesh.polygons[0].cacheNode, nullptr);   // the least recently found was dropped
  EXPECT_NE(mesh.polygons[1].cacheNode, nullptr);
  EXPECT_EQ(mesh.polyCache.usedHead->value, &mesh.polygons[1024]);

  // Polygon 1's part goes off: the cached entry is skipped, the neighbour found.
  d.polygons[1].part = 1;
  ASSERT_TRUE(load(mesh, d));
  SFindClosestPolyInfo info = infoAt({1.8f, 0.0f, 0.3f});
  ASSERT_TRUE(mesh.findClosestPoly(info));
  ASSERT_EQ(info.polygon, &mesh.polygons[1]);
  mesh.enablePartByName("corner", false);
  EXPECT_EQ(mesh.getClosestPointOnPoly(&mesh.polygons[1], info), -1);
  info = infoAt({1.8f, 0.0f, 0.3f});
  ASSERT_TRUE(mesh.findClosestPoly(info));
  EXPECT_EQ(info.polygon, &mesh.polygons[2]);
  EXPECT_NEAR(info.distance, 0.2f, 1e-6f);
}

TEST(NavClosestPoly, EmbedPointAndSegmentCrossing) {
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, floor4()));
  const SNavPoly* p = &mesh.polygons[0];   // centre (2, 0, 2)
  EXPECT_EQ(mesh.embedPointInPoly({2.5f, 5.0f, 2.0f}, p, 0.5f, false), CVector(2.5f, 0.0f, 2.0f));
  const CVector pulled = mesh.embedPointInPoly({6.0f, 0.0f, 2.0f}, p, 0.5f, false);
  EXPECT_FLOAT_EQ(pulled.x, 3.5f);
  EXPECT_FLOAT_EQ(pulled.z, 2.0f);
  EXPECT_EQ(mesh.embedPointInPoly({6.0f, 0.0f, 2.0f}, p, 3.0f, false), p->centre);   // margin beyond the boundary
  EXPECT_EQ(mesh.embedPointInPoly(p->centre, p, 0.5f, false), p->centre);           // no ray

  CVector at;
  float t = 0.0f;
  EXPECT_TRUE(lineSegIntersectXZ({0, 0, 0}, {4, 2, 0}, {1, 0, -1}, {1, 0, 1}, &at, &t));
  EXPECT_FLOAT_EQ(t, 0.25f);
  EXPECT_EQ(at, CVector(1.0f, 0.5f, 0.0f));
  EXPECT_FALSE(lineSegIntersectXZ({0, 0, 0}, {4, 0, 0}, {0, 0, 1}, {4, 0, 1}, nullptr, nullptr));   // parallel
  EXPECT_FALSE(lineSegIntersectXZ({0, 0, 0}, {4, 0, 0}, {4, 0, -1}, {4, 0, 1}, nullptr, nullptr));  // at an end
}

TEST(NavClearance, TerrainsOpenAreasAndDisabledNeighbours) {
  // A strip of land cells then one sea cell: the land/sea edge is passable
  // only by masks sharing bits with both.
  SNavMeshDesc d;
  addNavGridFloor(d, 3, 1, 4.0f, 0.0f, 0.0f, 0.0f, 0);
  d.polygons[2].part = 1;
  d.parts = {part("land", 1), part("sea", 4)};
  buildNavMeshTopology(d);
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, d));
  const SNavPoly& landCell = mesh.polygons[1];
  const int shore = 2;   // the edge of polygon 1 towards polygon 2
  ASSERT_EQ(landCell.neighbours[shore], &mesh.polygons[2]);
  SNavEdge edge;
  mesh.calculateEdgeClearance(&landCell, landCell.neighbours[shore], mesh.vertices[landCell.vertexIndices[shore]],
                              mesh.vertices[landCell.vertexIndices[shore + 1]], &edge);
  for (int m = 1; m <= 7; ++m) {
    if ((m & 1) && (m & 4)) EXPECT_GT(edge.clearance[m - 1], 0.0f) << m;
    else EXPECT_EQ(edge.clearance[m - 1], 0.0f) << m;
  }
  // Mask 5 walks both: the strip's long sides bound it at 2 feet.
  EXPECT_FLOAT_EQ(edge.clearance[4], 2.0f);

  // An edge in a wide open floor: no boundary within 10 feet of some sample.
  SNavMeshDesc open;
  addNavGridFloor(open, 10, 10, 4.0f, 0.0f, 0.0f, 0.0f, 0);
  for (int i : {44, 45, 54, 55}) open.polygons[i].part = 1;   // the middle four cells
  open.parts = {part("open"), part("middle")};
  buildNavMeshTopology(open);
  ASSERT_TRUE(load(mesh, open));
  const SNavPoly& middle = mesh.polygons[44];
  const int e = 1;   // towards polygon 54
  ASSERT_EQ(middle.neighbours[e], &mesh.polygons[54]);
  SNavEdge& stored = mesh.edges[middle.edgeIndices[e]];
  mesh.calculateEdgeClearance(&middle, middle.neighbours[e], mesh.vertices[middle.vertexIndices[e]],
                              mesh.vertices[middle.vertexIndices[e + 1]], &stored);
  EXPECT_EQ(stored.clearance[0], 10.0f);

  // Disabling the middle makes its cells' edges terminal for the ring around
  // them: an edge of the ring 2 cells out loses clearance at the next solve,
  // and enabling it again brings the recomputed value back.
  const SNavPoly& ring = mesh.polygons[33];     // cell (3, 3)
  const int towards = 1;                        // towards cell (3, 4), polygon 43
  ASSERT_EQ(ring.neighbours[towards], &mesh.polygons[43]);
  SNavEdge& ringEdge = mesh.edges[ring.edgeIndices[towards]];
  EXPECT_EQ(ringEdge.clearance[0], 10.0f);
  mesh.enablePartByName("middle", false);
  EXPECT_EQ(ringEdge.clearance[0], 10.0f);      // lazily: not yet
  SNavMeshPathQuery q;
  mesh.solve(&q);
  EXPECT_FALSE(mesh.clearancesDirty);
  EXPECT_LT(ringEdge.clearance[0], 10.0f);
  mesh.enablePartByName("middle", true);
  mesh.solve(&q);
  EXPECT_EQ(ringEdge.clearance[0], 10.0f);
}

TEST(NavTerminalEdges, NearestAndInBox) {
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, floor4()));
  STerminalEdgeQuery q;
  q.result.allocate(64);
  q.terrainMask = 1;
  // Equidistant from the floor's edges x = 0 and z = 0: the first found wins
  // (polygon 0's edge 0 runs along x = 0).
  q.point = CVector(1.0f, 0.0f, 1.0f);
  q.radius = 3.0f;
  ASSERT_TRUE(mesh.findClosestTerminalEdge(&q));
  ASSERT_EQ(q.result.n(), 1);
  EXPECT_EQ(q.result[0].start, CVector(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(q.result[0].end, CVector(0.0f, 0.0f, 4.0f));
  EXPECT_FLOAT_EQ(q.result[0].squaredDistance, 1.0f);
  q.point = CVector(8.0f, 0.0f, 8.0f);   // 8 from every side
  EXPECT_FALSE(mesh.findClosestTerminalEdge(&q));
  EXPECT_EQ(q.result.n(), 0);

  // The box search: edges that start inside, edges that cross in, and none
  // that pass outside.
  q.box.min = CVector(-1.0f, -1.0f, 5.0f);
  q.box.max = CVector(1.0f, 1.0f, 7.0f);
  ASSERT_TRUE(mesh.findTerminalEdgesInBox(&q));
  ASSERT_EQ(q.result.n(), 1);   // the x = 0 edge of cell (0, 1), from z 4 to 8
  EXPECT_EQ(q.result[0].start, CVector(0.0f, 0.0f, 4.0f));
  q.box.min = CVector(3.0f, -1.0f, -1.0f);
  q.box.max = CVector(5.0f, 1.0f, 1.0f);
  ASSERT_TRUE(mesh.findTerminalEdgesInBox(&q));
  EXPECT_EQ(q.result.n(), 2);   // z = 0 edges of cells (0, 0) and (1, 0)
  q.box.min = CVector(5.0f, -1.0f, 5.0f);
  q.box.max = CVector(7.0f, 1.0f, 7.0f);
  EXPECT_FALSE(mesh.findTerminalEdgesInBox(&q));
}

TEST(NavClosestPoly, GridScanAndCacheShortcutMatchThePlainWalk) {
  // A floor with holes and hexagon-free squares of two sizes, and a second
  // storey over part of it, so that points lie inside two polygons at once.
  SNavMeshDesc d;
  addNavGridFloor(d, 24, 24, 2.0f, 0.0f, 0.0f, 0.0f, 0, [](int c, int r) { return (c * 7 + r * 3) % 11 != 0; });
  addNavGridFloor(d, 6, 6, 3.0f, 10.0f, 10.0f, 3.0f, 1);
  d.parts = {part("ground"), part("upper", 1 | 4)};
  buildNavMeshTopology(d);
  CNavMesh mesh;
  ASSERT_TRUE(load(mesh, d));
  ASSERT_GT(mesh.fastSearchList->columns, 1);

  // The reference: the cache walked most recent first, then every polygon
  // in order, as the search is defined.
  CNavMesh::PolyCache* cache = &mesh.polyCache;
  auto reference = [&](SFindClosestPolyInfo& info) {
    const float remembered = info.distance;
    for (CNavMesh::PolyCache::Node* n = cache->usedHead; n; n = n->next)
      if (mesh.getClosestPointOnPoly(n->value, info) == 2) return true;
    info.distance = remembered;
    bool found = false;
    for (int i = 0; i < mesh.polygonCount; ++i) {
      const int r = mesh.getClosestPointOnPoly(&mesh.polygons[i], info);
      if (r > 0) found = true;
      if (r == 2) break;
    }
    return found;
  };
  uint32_t seed = 7;
  auto next = [&seed](float range) {
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 8) % 100000) * 1e-5f * range;
  };
  for (int i = 0; i < 3000; ++i) {
    SFindClosestPolyInfo info;
    info.point = CVector(next(56.0f) - 4.0f, next(6.0f) - 1.0f, next(56.0f) - 4.0f);
    info.hDistTol = i % 5 == 0 ? 0.0f : next(4.0f);
    info.terrainMask = i % 7 == 0 ? 4 : 5;
    info.component = i % 13 == 0 ? 1 : -1;
    if (i % 17 == 0) info.point = mesh.polygons[i % mesh.polygonCount].centre;
    if (i == 1500) mesh.enablePartByName("upper", false);
    SFindClosestPolyInfo expected = info;
    const bool wanted = reference(expected);
    const bool got = mesh.findClosestPoly(info);
    ASSERT_EQ(got, wanted) << i;
    ASSERT_EQ(info.polygon, expected.polygon) << i;
    if (!got) continue;
    EXPECT_EQ(info.squaredDistance, expected.squaredDistance) << i;
    EXPECT_EQ(info.closestPoint, expected.closestPoint) << i;
    EXPECT_EQ(info.verticalOffset, expected.verticalOffset) << i;
    EXPECT_EQ(info.edgeStart, expected.edgeStart) << i;
  }
}
