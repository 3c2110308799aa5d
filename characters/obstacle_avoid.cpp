/*
 * Finds a way around obstacles for a character following a navigation-mesh path. solve lays a
 * 64-by-64 cell grid around the path's first point and floods it from the start using navmesh
 * samples. It then blocks and grows the cells that miss the mesh, and prices obstacle actors'
 * cells by closeness to their centre. search runs A* toward the farthest path point the grid still
 * holds, and getNextDestination walks back along the result to the farthest node a straight walk
 * can reach. The flood result, the sample cache and the previous origin persist between calls, so
 * a grid that has not moved skips the flood. The heap and queue are static, so two solves must
 * never run at once.
 */
#include "characters/obstacle_avoid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "characters/ai_controller_base.h"
#include "characters/bonesim_actor.h"
#include "characters/character.h"
#include "framework/game_base.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"
#include "world/navmesh.h"
#include "world/portal.h"

// The "no result" value for bestNode. Its f values are FLT_MAX and its state is blocked.
CObstacleAvoid::SNode CObstacleAvoid::dummyNode{0, 0, CObstacleAvoid::eNodeBlocked, 0, FLT_MAX, FLT_MAX, FLT_MAX,
                                                nullptr};
// The heap is 1-based, hence one slot more than the cell count. heapPosition lets search raise a
// node that is already open.
CObstacleAvoid::SNode* CObstacleAvoid::oaHeap[kCellCount + 1];
int CObstacleAvoid::oaHeapN = 0;
// The flood marks a cell visited when it is queued, so each cell enters at most once and
// kCellCount slots suffice.
uint16_t CObstacleAvoid::oaQueue[kCellCount];
int CObstacleAvoid::oaQueueStart = 0;
int CObstacleAvoid::oaQueueEnd = 0;
bool CObstacleAvoid::gShowOAPath = false;

namespace {

// Neighbours in index space: ±1 steps along x and ±kGridSize steps along z.
constexpr int kOffset[4] = {1, -1, CObstacleAvoid::kGridSize, -CObstacleAvoid::kGridSize};
constexpr float kProbeHeight = 6.0f;          // feet: the vertical probe that meets an obstacle's box
constexpr float kStaleRange = 16.0f;          // feet: obstacles farther away never make a result stale
constexpr float kStaleMove = 1.0f;            // feet
constexpr float kStaleTurn = 0.0872665f;      // radians (5 degrees)
constexpr float kNavSampleTolerance = 0.01f;  // feet: a cell centre must lie on a polygon

// Ignores y, so heights never lengthen a distance.
float horizontalDistance(const CVector& a, const CVector& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

// The segment a..b against an axis-aligned box (slab test).
bool segmentMeetsBox(const CVector& a, const CVector& b, const CBoundingBox3D& box) {
  // [t0, t1] is the part of the segment inside every slab seen so far. Once it empties, the
  // segment misses the box.
  float t0 = 0.0f, t1 = 1.0f;
  for (int axis = 0; axis < 3; ++axis) {
    const float d = b[axis] - a[axis];
    // A segment parallel to this axis meets the box only if it already lies inside the slab.
    if (d == 0.0f) {
      if (a[axis] < box.min[axis] || a[axis] > box.max[axis]) return false;
      continue;
    }
    float u0 = (box.min[axis] - a[axis]) / d, u1 = (box.max[axis] - a[axis]) / d;
    if (u0 > u1) std::swap(u0, u1);
    t0 = std::fmax(t0, u0);
    t1 = std::fmin(t1, u1);
    if (t0 > t1) return false;
  }
  return true;
}

// Boxes that only touch still count as overlapping.
bool boxesOverlap(const CBoundingBox3D& a, const CBoundingBox3D& b) {
  for (int axis = 0; axis < 3; ++axis)
    if (a.max[axis] < b.min[axis] || b.max[axis] < a.min[axis]) return false;
  return true;
}

// The navigation component of the polygon under the character, -1 when none.
int characterComponent(CCharacter* c, int32_t mask) {
  // The search uses kComponentSearchDist around the character's position. A null character or no
  // polygon both give -1.
  if (!c) return -1;
  SNavPoly* poly = nullptr;
  gNavMesh->findClosestPoly(c->pos, CAiControllerBase::kComponentSearchDist, -1, &poly, nullptr, mask, false, nullptr,
                            nullptr);
  return poly ? poly->component : -1;
}

}  // namespace

CObstacleAvoid::CObstacleAvoid() {
  // cells and walkableCopy are byte arrays, so memset can fill them with kUnvisited.
  std::memset(cells, kUnvisited, sizeof cells);
  std::memset(walkableCopy, kUnvisited, sizeof walkableCopy);
  for (int i = 0; i < kCellCount; ++i) {
    cellObstacles[i] = nullptr;
    cellHeights[i] = 0.0f;
    cellCosts[i] = 1.0f;
    nodes[i] = SNode{uint16_t(i), 0, eNodeBlocked, 0, 0.0f, 0.0f, 0.0f, nullptr};
    navCache[i] = SNavCache{kMaxVector, false, 0.0f};
  }
  for (SObstacle& o : obstacles) o = SObstacle{nullptr, CVector(0, 0, 0), CEulerAngles(0, 0, 0)};
  // One slot on the mesh: a second grid goes without the callback, and
  // refreshes its samples only when its origin moves.
  callbackRegistered = gNavMesh->addRuntimeDataChangedCallback(&CObstacleAvoid::navMeshChangedCallback, this);
}

CObstacleAvoid::~CObstacleAvoid() {
  if (callbackRegistered) gNavMesh->removeRuntimeDataChangedCallback(&CObstacleAvoid::navMeshChangedCallback, this);
}

void CObstacleAvoid::navMeshChangedCallback(void* context) {
  auto* grid = static_cast<CObstacleAvoid*>(context);
  // kMaxVector can never match a cell centre, so the next flood resamples every cell it reaches.
  for (SNavCache& c : grid->navCache) c.point = kMaxVector;
}

// ---- geometry -----------------------------------------------------------------------------------

void CObstacleAvoid::cellOf(const CVector& p, int& x, int& z) const {
  // A cell is 2·halfCell wide and boxSize spans 64 of them. With halfCell 1 and p.x 5 ft past
  // boxMin.x, fx is 64·5/128 = 2.
  const float fx = std::floor(float(kGridSize) * (p.x - boxMin.x) / boxSize.x);
  const float fz = std::floor(float(kGridSize) * (p.z - boxMin.z) / boxSize.z);
  // Far-off (or NaN) positions land outside the grid, never in it.
  x = fx >= 0.0f && fx < float(kGridSize) ? int(fx) : -1;
  z = fz >= 0.0f && fz < float(kGridSize) ? int(fz) : -1;
}

CVector CObstacleAvoid::cellCentre(int x, int z) const {
  // The y is the grid's reference height, not the cell's flooded height.
  return CVector(boxMin.x + boxSize.x * float(x) / float(kGridSize) + halfCell, height,
                 boxMin.z + boxSize.z * float(z) / float(kGridSize) + halfCell);
}

float CObstacleAvoid::heuristic(int x, int z, int tx, int tz) const {
  // Manhattan distance, plus small terms that break ties between equal-f cells toward lower x,
  // then lower z. From (3, 5) to (10, 10) this gives 12 + 0.03 + 0.0005.
  return float(std::abs(tz - z) + std::abs(tx - x)) + 0.01f * float(x) + 0.0001f * float(z);
}

// ---- solve --------------------------------------------------------------------------------------

void CObstacleAvoid::solve(const SObstacleAvoidInput& input, SObstacleAvoidOutput& output) {
  output.reset();
  character = input.character;
  radius = input.radius;
  // A cell is two thirds of the radius wide. A radius of 1.5 ft gives 1 ft cells.
  halfCell = radius * 0.3333333f;
  const SNavMeshPathQuery* q = input.query;
  // !(halfCell > 0) also rejects a NaN radius. Status 2 means no way was found.
  if (!q || !character || q->pathPointCount < 2 || !(halfCell > 0.0f)) {
    output.status = 2;
    return;
  }
  const int count = std::min(q->pathPointCount, kNavMaxPath);
  const CVector p0 = q->pathPoints[0], p1 = q->pathPoints[1];
  int target = count - 1;
  // The target is the last point before the first whose height differs from the start by more than
  // kHeightBreak.
  for (int i = 1; i < count; ++i) {
    if (std::fabs(q->pathPoints[i].y - p0.y) > kHeightBreak) {
      target = i - 1;
      break;
    }
  }
  // A start that no cell can hold (a bad or far-off position) is no way.
  const float cell = 2.0f * halfCell;
  // Only x and z are checked. Under 1e9 cells, the int32_t cast in setup stays in range.
  for (int axis = 0; axis < 3; axis += 2)
    if (!std::isfinite(p0[axis]) || !(std::fabs(p0[axis]) / cell < 1.0e9f)) {
      output.status = 2;
      return;
    }
  setup(p0);
  int sx, sz;
  cellOf(p0, sx, sz);
  if (!isUsable(sx, sz)) {
    output.status = 2;
    return;
  }
  putObstaclesOnGrid(sx, sz);
  // Shortens the target further, to before the first point whose cell is off the usable grid or
  // whose height strays from the flooded height.
  for (int i = 1; i <= target; ++i) {
    int x, z;
    cellOf(q->pathPoints[i], x, z);
    if (!isUsable(x, z) || std::fabs(q->pathPoints[i].y - cellHeights[index(x, z)]) > kHeightBreak) {
      target = i - 1;
      break;
    }
  }
  targetPoint = q->pathPoints[target];
  int tx, tz;
  cellOf(targetPoint, tx, tz);
  if (!isUsable(tx, tz)) {
    output.status = 2;
    return;
  }
  // The target cell may have been blocked by a sample miss or by growth. Opening it lets A* end
  // there.
  if (cells[index(tx, tz)] == kBlocked) cells[index(tx, tz)] = kWalkable;
  // Start and target share a cell, so the character can head straight for the next path point.
  if (sx == tx && sz == tz) {
    output.status = 0;
    output.point = p1;
    return;
  }
  targetCell[0] = tx;
  targetCell[1] = tz;
  search(sx, sz, tx, tz, input, output);
}

void CObstacleAvoid::setup(const CVector& c) {
  height = c.y;
  const float cell = 2.0f * halfCell;
  // & ~7 snaps the origin to whole 8-cell steps, so small moves keep the same grid. With halfCell
  // 1 and x 21, floor(22/2) = 11 snaps to 8, and boxMin.x is 2·(8 − 32) = −48.
  origin[0] = int32_t(std::floor((c.x + halfCell) / cell)) & ~7;
  origin[1] = int32_t(std::floor((c.z + halfCell) / cell)) & ~7;
  boxMin = CVector(cell * float(origin[0] - 32), c.y, cell * float(origin[1] - 32));
  // 128 half cells is the grid's 64 cells.
  boxMax = CVector(boxMin.x + 128.0f * halfCell, c.y, boxMin.z + 128.0f * halfCell);
  boxSize = CVector(boxMax.x - boxMin.x, 0.0f, boxMax.z - boxMin.z);
  // Forgetting prevOrigin makes putObstaclesOnGrid flood again even when the origin has not moved.
  if (std::fabs(height - prevHeight) > kHeightBreak) prevOrigin[0] = prevOrigin[1] = kNoOrigin;
  prevHeight = height;
  // The walkable map belongs to the old origin, so it is wiped. walkableCopy is only reused when
  // the origins match.
  if (origin[0] != prevOrigin[0] || origin[1] != prevOrigin[1]) std::memset(cells, kUnvisited, sizeof cells);
}

void CObstacleAvoid::putObstaclesOnGrid(int sx, int sz) {
  // Costs are reset so obstacle costs from the last solve do not linger.
  for (float& cost : cellCosts) cost = 1.0f;
  const int start = index(sx, sz);
  // The character's own height seeds the flood's height guesses.
  cellHeights[start] = character ? character->pos.y : height;

  // walkableCopy is taken before obstacles are marked, so its costly cells are only the edge band.
  // They get the edge cost back and lose any obstacle.
  if (origin[0] == prevOrigin[0] && origin[1] == prevOrigin[1]) {
    std::memcpy(cells, walkableCopy, sizeof cells);
    for (int i = 0; i < kCellCount; ++i) {
      if (cells[i] != kCostly) continue;
      cellObstacles[i] = nullptr;
      cellCosts[i] = kEdgeCost;
    }
  } else {
    CAiControllerBase* ai = character ? character->aiController : nullptr;
    terrainMask = ai ? ai->terrainMask : -1;
    component = characterComponent(character, terrainMask);
    CBoundingBox3D fastBox;
    fastBox.min = CVector(boxMin.x - halfCell, boxMin.y - 32.0f - halfCell, boxMin.z - halfCell);
    fastBox.max = CVector(boxMax.x + halfCell, boxMax.y + 32.0f + halfCell, boxMax.z + halfCell);
    CNavMesh::SFastSearchPolyList* list = gNavMesh->buildFastSearchPolyList(&fastBox);

    // The two-cell border is marked visited up front and so is never queued. This keeps i ± 1
    // within the row and the later 3×3 growth on the grid.
    bool visited[kCellCount] = {};
    for (int z = 0; z < kGridSize; ++z)
      for (int x = 0; x < kGridSize; ++x)
        if (x < 2 || x > kGridSize - 3 || z < 2 || z > kGridSize - 3) visited[index(x, z)] = true;
    visited[start] = true;
    oaQueueStart = oaQueueEnd = 0;
    oaQueue[oaQueueEnd++] = uint16_t(start);
    while (oaQueueStart < oaQueueEnd) {
      const int i = oaQueue[oaQueueStart++];
      const int x = i & (kGridSize - 1), z = i >> kGridBits;
      CVector centre = cellCentre(x, z);
      centre.y = cellHeights[i];
      SNavCache& cache = navCache[i];
      // Reuses a sample whose centre is within 0.1 ft across and 5 ft in height.
      if (!(std::fabs(cache.point.x - centre.x) <= 0.1f && std::fabs(cache.point.z - centre.z) <= 0.1f &&
            std::fabs(cache.point.y - centre.y) <= 5.0f)) {
        SFindClosestPolyInfo info;
        info.point = centre;
        info.hDistTol = kNavSampleTolerance;
        info.vDistBelowPolyTol = 5.0f;
        info.vDistAbovePolyTol = 5.0f;
        info.component = component;
        info.terrainMask = terrainMask;
        // With no poly list every sample misses, and the cells block.
        const bool found = list && gNavMesh->findClosestPolyFast(info, list);
        cache.point = centre;
        cache.found = found;
        cache.height = found ? info.closestPoint.y : centre.y;
      }
      if (!cache.found) {
        cells[i] = kBlocked;
        cells[i + 1] = kBlocked;
        continue;
      }
      cells[i] = kWalkable;
      cellHeights[i] = cache.height;
      // The grid's vertical extent grows to every sampled height.
      boxMin.y = std::fmin(boxMin.y, cache.height);
      boxMax.y = std::fmax(boxMax.y, cache.height);
      for (int k = 0; k < 4; ++k) {
        const int n = i + kOffset[k];
        if (visited[n]) continue;
        visited[n] = true;
        // A neighbour takes this cell's sampled height as its first guess, which centres its own
        // vertical sample window.
        cellHeights[n] = cache.height;
        oaQueue[oaQueueEnd++] = uint16_t(n);
      }
    }
    // Blocked cells grow by one cell all round, then the walkable cells
    // beside a blocked one become the costly edge band.
    uint8_t before[kCellCount];
    // Growth reads a snapshot, so newly blocked cells do not spread again in the same pass.
    std::memcpy(before, cells, sizeof before);
    for (int z = 2; z <= kGridSize - 3; ++z)
      for (int x = 2; x <= kGridSize - 3; ++x) {
        if (before[index(x, z)] != kBlocked) continue;
        for (int dz = -1; dz <= 1; ++dz)
          for (int dx = -1; dx <= 1; ++dx) cells[index(x + dx, z + dz)] = kBlocked;
      }
    for (int z = 2; z <= kGridSize - 3; ++z)
      for (int x = 2; x <= kGridSize - 3; ++x) {
        const int i = index(x, z);
        if (cells[i] != kBlocked) continue;
        for (int k = 0; k < 4; ++k) {
          const int n = i + kOffset[k];
          if (cells[n] != kWalkable) continue;
          cells[n] = kCostly;
          cellObstacles[n] = nullptr;
          cellCosts[n] = kEdgeCost;
        }
      }
    // Saved before any obstacles are marked, so the next call can reuse the flood.
    std::memcpy(walkableCopy, cells, sizeof cells);
    if (list) delete list;
  }
  // The start stays walkable even if the flood or growth blocked it.
  cells[start] = kWalkable;
  prevOrigin[0] = origin[0];
  prevOrigin[1] = origin[1];
  boxMin.y -= 1.0f;
  // Pads 1 ft below and 6 ft above, which matches kProbeHeight.
  boxMax.y += 6.0f;

  // Obstacles.
  obstacleCount = 0;
  if (!gPortalSet || !character) return;
  CBoundingBox3D grid;
  grid.min = boxMin;
  grid.max = boxMax;
  const CVector centre = grid.center();
  // Reaches half the box diagonal plus one cell, so actors overlapping an edge are found.
  const float reach = 0.5f * (boxMax - boxMin).length() + 2.0f * halfCell;
  CActor* found[kMaxObstacles];
  const int n = gPortalSet->findActorsInVicinity(centre, reach, found, kMaxObstacles, kObstacleClasses, 0xFFFFFFFFu);
  CAiControllerBase* ai = character->aiController;
  // ahead is the next path point. The hero is grown only when in front, meaning its offset has a
  // positive dot product with the way ahead.
  const CVector ahead = ai && ai->pathQuery.pathPointCount > 1 ? ai->pathQuery.pathPoints[1] : character->pos;
  CActor* hero = gHeroCount > 0 ? gHeroList[0] : nullptr;
  for (int k = 0; k < n && obstacleCount < kMaxObstacles; ++k) {
    CActor* actor = found[k];
    if (!actor || actor == character || !actor->isAIObstacle(character)) continue;
    CBoundingBox3D local = actor->localBox;
    // Bone-sim actors are never grown. All others grow by radius plus half a cell on every side.
    bool grow = !CEntity::cast(actor, CBoneSimActor::registryEntry.nameHash);
    if (grow && actor == hero) grow = (hero->pos - character->pos) * (ahead - character->pos) > 0.0f;
    if (grow) {
      const float g = radius + halfCell;
      local.min -= CVector(g, g, g);
      local.max += CVector(g, g, g);
    }
    CBoundingBox3D world;
    world.min = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
    world.max = CVector(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    // Bits 0, 1 and 2 of c pick the x, y and z extremes. The world box encloses the eight rotated
    // corners, so it can be larger than the actor's rotated box.
    for (int c = 0; c < 8; ++c) {
      const CVector corner((c & 1) ? local.max.x : local.min.x, (c & 2) ? local.max.y : local.min.y,
                           (c & 4) ? local.max.z : local.min.z);
      world.add(actor->pos + actor->rotation.xformB2I(corner));
    }
    if (!boxesOverlap(world, grid)) continue;
    // The position and orientation are kept so getNextDestination can tell whether the result has
    // gone stale.
    obstacles[obstacleCount++] = SObstacle{actor, actor->pos, actor->orient};
    int x0, z0, x1, z1;
    cellOf(world.min, x0, z0);
    cellOf(world.max, x1, z1);
    // Cells off the grid on the low side come back as -1; on the high side too,
    // so take the raw floor for the clamp.
    const float cell = 2.0f * halfCell;
    const float rx0 = std::floor((world.min.x - boxMin.x) / cell), rz0 = std::floor((world.min.z - boxMin.z) / cell);
    const float rx1 = std::floor((world.max.x - boxMin.x) / cell), rz1 = std::floor((world.max.z - boxMin.z) / cell);
    // Boxes wholly outside the usable range mark nothing.
    if (rx1 < float(kFirstUsable) || rz1 < float(kFirstUsable) || rx0 > float(kLastUsable) ||
        rz0 > float(kLastUsable))
      continue;
    x0 = std::max(kFirstUsable, int(std::fmax(rx0, float(kFirstUsable))));
    z0 = std::max(kFirstUsable, int(std::fmax(rz0, float(kFirstUsable))));
    x1 = std::min(kLastUsable, int(std::fmin(rx1, float(kLastUsable))));
    z1 = std::min(kLastUsable, int(std::fmin(rz1, float(kLastUsable))));
    const CVector boxCentre = world.center();
    const float halfDiagonal =
        0.5f * std::sqrt((world.max.x - world.min.x) * (world.max.x - world.min.x) +
                         (world.max.z - world.min.z) * (world.max.z - world.min.z));
    for (int z = z0; z <= z1; ++z)
      for (int x = x0; x <= x1; ++x) {
        const int i = index(x, z);
        if (cells[i] != kWalkable && cells[i] != kCostly) continue;
        CVector c = cellCentre(x, z);
        // Cost falls linearly from kMaxObstacleCost at the box centre, by 3000 at the
        // half-diagonal. A cell a quarter diagonal away costs kMaxObstacleCost − 1500. The clamp
        // stops it going below the edge cost.
        float cost = halfDiagonal > 0.0f ? kMaxObstacleCost - 3000.0f * horizontalDistance(c, boxCentre) / halfDiagonal
                                         : kMaxObstacleCost;
        cost = std::clamp(cost, kEdgeCost, kMaxObstacleCost);
        // Costs only rise, so where obstacles overlap the dearest wins and cellObstacles names it.
        if (!(cost > cellCosts[i])) continue;
        c.y = cellHeights[i];
        // A 6 ft vertical probe from the cell's ground point, taken into the actor's body space,
        // must meet the local box. Only cells under the actor itself become costly.
        const CVector a = actor->rotation.xformI2B(c - actor->pos);
        const CVector b = actor->rotation.xformI2B(c + CVector(0, kProbeHeight, 0) - actor->pos);
        if (!segmentMeetsBox(a, b, local)) continue;
        cells[i] = kCostly;
        cellObstacles[i] = actor;
        cellCosts[i] = cost;
      }
  }
}

// ---- A* -----------------------------------------------------------------------------------------

void CObstacleAvoid::heapUp(int position) {
  SNode* node = oaHeap[position];
  while (position > 1 && oaHeap[position / 2]->f > node->f) {
    oaHeap[position] = oaHeap[position / 2];
    oaHeap[position]->heapPosition = uint16_t(position);
    position /= 2;
  }
  oaHeap[position] = node;
  node->heapPosition = uint16_t(position);
}

void CObstacleAvoid::heapDown(int position) {
  SNode* node = oaHeap[position];
  for (;;) {
    int child = position * 2;
    if (child > oaHeapN) break;
    // Picks the smaller child. With only one child, child + 1 is not read.
    if (child < oaHeapN && oaHeap[child + 1]->f < oaHeap[child]->f) ++child;
    if (!(oaHeap[child]->f < node->f)) break;
    oaHeap[position] = oaHeap[child];
    oaHeap[position]->heapPosition = uint16_t(position);
    position = child;
  }
  oaHeap[position] = node;
  node->heapPosition = uint16_t(position);
}

void CObstacleAvoid::heapPush(SNode* node) {
  oaHeap[++oaHeapN] = node;
  node->state = eNodeOpen;
  heapUp(oaHeapN);
}

CObstacleAvoid::SNode* CObstacleAvoid::heapPop() {
  SNode* top = oaHeap[1];
  // The last node fills the root. When the heap is emptied, no sift is needed.
  oaHeap[1] = oaHeap[oaHeapN--];
  if (oaHeapN > 0) heapDown(1);
  return top;
}

void CObstacleAvoid::search(int sx, int sz, int tx, int tz, const SObstacleAvoidInput& input,
                            SObstacleAvoidOutput& output) {
  oaHeapN = 0;
  goalPoint = targetPoint;
  // Every node is reset. Unusable and unvisited cells stay blocked, so A* never enters them.
  for (int i = 0; i < kCellCount; ++i) {
    SNode& node = nodes[i];
    node.cell = uint16_t(i);
    node.state = eNodeBlocked;
    node.goalMark = 0;
    node.parent = nullptr;
    const int x = i & (kGridSize - 1), z = i >> kGridBits;
    if (!isUsable(x, z)) continue;
    node.state = cells[i] == kUnvisited ? eNodeBlocked : eNodeNew;
    // goalMark 1 marks cells within the arrival radius, and goalMark 2 marks the target cell.
    if (input.arrivalRadius > 0.0f && horizontalDistance(cellCentre(x, z), goalPoint) <= input.arrivalRadius)
      node.goalMark = 1;
  }
  nodes[index(tx, tz)].goalMark = 2;
  SNode* start = &nodes[index(sx, sz)];
  start->g = 0.0f;
  start->h = heuristic(sx, sz, tx, tz);
  start->f = start->h;
  heapPush(start);
  bestNode = &dummyNode;
  while (oaHeapN > 0) {
    SNode* node = heapPop();
    if (node->goalMark == 2) {
      bestNode = node;
      break;
    }
    // Among arrival-zone cells popped, the one with the lowest h is kept in case the target cell
    // is never reached.
    if (node->goalMark == 1 && (bestNode == &dummyNode || node->h < bestNode->h)) bestNode = node;
    node->state = eNodeClosed;
    const int i = node->cell;
    for (int k = 0; k < 4; ++k) {
      const int n = i + kOffset[k];
      SNode& next = nodes[n];
      if (next.state == eNodeBlocked || next.state == eNodeClosed || cells[n] == kBlocked) continue;
      // Neighbours more than kStepHeight higher or lower cannot be entered.
      if (std::fabs(cellHeights[n] - cellHeights[i]) > kStepHeight) continue;
      // Entering a cell costs that cell's own cost: 1 for plain cells, the edge or obstacle cost
      // otherwise.
      const float g = node->g + cellCosts[n];
      if (next.state == eNodeNew) {
        next.g = g;
        next.h = heuristic(n & (kGridSize - 1), n >> kGridBits, tx, tz);
        next.f = g + next.h;
        next.parent = node;
        heapPush(&next);
      } else if (next.g > g) {
        next.g = g;
        next.f = g + next.h;
        next.parent = node;
        // g has only dropped, so sifting up alone restores the heap.
        heapUp(next.heapPosition);
      }
    }
  }
  if (bestNode == &dummyNode) {
    output.status = 2;
    return;
  }
  getNextDestination(output);
}

// ---- steering -----------------------------------------------------------------------------------

bool CObstacleAvoid::nextVoxelOnLineSeg(int x, int z, const CVector& from, const CVector& to, int& outX, int& outZ,
                                        CVector& outPoint) const {
  const CVector c = cellCentre(x, z);
  // to lies in this cell, so the walk ends here.
  if (std::fabs(to.x - c.x) <= halfCell && std::fabs(to.z - c.z) <= halfCell) {
    outX = x;
    outZ = z;
    outPoint = to;
    return false;
  }
  const float dx = to.x - from.x, dz = to.z - from.z;
  float tx = FLT_MAX, tz = FLT_MAX;
  // tx and tz are the fractions of from→to at which the walk leaves this cell's x and z faces. An
  // axis without motion stays at FLT_MAX. Ties step along z.
  if (dx > 0.0f) tx = (c.x + halfCell - from.x) / dx;
  else if (dx < 0.0f) tx = (c.x - halfCell - from.x) / dx;
  if (dz > 0.0f) tz = (c.z + halfCell - from.z) / dz;
  else if (dz < 0.0f) tz = (c.z - halfCell - from.z) / dz;
  outX = x;
  outZ = z;
  float t;
  if (tz <= tx) {
    outZ += dz > 0.0f ? 1 : -1;
    t = tz;
  } else {
    outX += dx > 0.0f ? 1 : -1;
    t = tx;
  }
  // Keeps the point from moving backwards when rounding leaves from just past the face.
  t = std::fmax(t, 0.0f);
  outPoint = CVector(from.x + dx * t, from.y + (to.y - from.y) * t, from.z + dz * t);
  return true;
}

bool CObstacleAvoid::lineIsWalkable(const CVector& from, int toX, int toZ) const {
  int x, z;
  cellOf(from, x, z);
  const CVector to = cellCentre(toX, toZ);
  CVector point = from;
  // A straight walk crosses at most 2 * 64 cells; the bound guards rounding.
  for (int steps = 0; steps < 2 * kGridSize + 2; ++steps) {
    int nx, nz;
    CVector next;
    const bool more = nextVoxelOnLineSeg(x, z, point, to, nx, nz, next);
    if (!more) return true;
    // Costly cells also fail, so a shortcut never crosses the edge band or an obstacle.
    if (!isUsable(nx, nz) || cells[index(nx, nz)] != kWalkable) return false;
    x = nx;
    z = nz;
    point = next;
  }
  return false;
}

bool CObstacleAvoid::getNextDestination(SObstacleAvoidOutput& output) {
  // Every return that does not set a status reports no way.
  output.status = 2;
  if (!bestNode) return false;
  if (bestNode == &dummyNode) return true;
  if (!character) return false;
  // Compares each obstacle recorded by the last putObstaclesOnGrid with where it is now, if it is
  // within 16 ft of the character. A move over 1 ft, or for non-characters a turn over 5° on any
  // angle, returns false.
  for (int k = 0; k < obstacleCount; ++k) {
    const SObstacle& o = obstacles[k];
    if (!o.actor || !o.actor->isEnabled()) continue;
    if ((o.actor->pos - character->pos).length() > kStaleRange) continue;
    if ((o.actor->pos - o.position).length() > kStaleMove) return false;
    if (CEntity::cast(o.actor, CCharacter::registryEntry.nameHash)) continue;
    const CEulerAngles& now = o.actor->orient;
    if (std::fabs(now.pitch - o.orientation.pitch) > kStaleTurn ||
        std::fabs(now.heading - o.orientation.heading) > kStaleTurn ||
        std::fabs(now.bank - o.orientation.bank) > kStaleTurn)
      return false;
  }
  int cx, cz;
  cellOf(character->pos, cx, cz);
  if (!isUsable(cx, cz)) return false;
  int gx, gz;
  cellOf(goalPoint, gx, gz);
  // The character already stands in the goal's cell, so it heads for the exact goal point.
  if (cx == gx && cz == gz) {
    output.status = 0;
    output.point = goalPoint;
    return false;
  }
  const SNode* own = &nodes[index(cx, cz)];
  const SNode* chosen = nullptr;
  const SNode* previous = nullptr;
  // Walks back from the best node toward the start, taking the first node a straight walk reaches.
  // That is the farthest one along the path. Reaching the character's own cell takes the node
  // after it instead.
  for (const SNode* n = bestNode; n; n = n->parent) {
    if (n == own) {
      chosen = previous ? previous : n;
      break;
    }
    if (lineIsWalkable(character->pos, n->cell & (kGridSize - 1), n->cell >> kGridBits)) {
      chosen = n;
      break;
    }
    previous = n;
  }
  // Nothing qualified, so the last node walked is used, which is the search's start.
  if (!chosen) chosen = previous;
  const int chosenX = chosen->cell & (kGridSize - 1), chosenZ = chosen->cell >> kGridBits;
  // Exact points replace cell centres for the goal and target cells.
  if (chosenX == gx && chosenZ == gz) output.point = goalPoint;
  else if (chosenX == targetCell[0] && chosenZ == targetCell[1]) output.point = targetPoint;
  else output.point = cellCentre(chosenX, chosenZ);

  // A best path costing under kEdgeCost in total reports status 0 with no obstacle.
  if (bestNode->g < kEdgeCost) {
    output.status = 0;
    return true;
  }
  output.status = 1;
  output.obstacle = nullptr;
  output.distance = 0.0f;
  // Walking from the end back to chosen, each costly cell resets the count and names its obstacle.
  // Each other cell adds half a cell.
  for (const SNode* n = bestNode; n; n = n->parent) {
    if (cells[n->cell] == kCostly) {
      output.obstacle = cellObstacles[n->cell];
      output.distance = 0.0f;
    } else {
      output.distance += halfCell;
    }
    if (n == chosen) break;
  }
  if (output.obstacle) {
    // Converts the count to feet, not counting chosen. With two plain cells between chosen and the
    // costly cell, d is 3 half cells and the distance is 2 cell widths. The character's distance
    // to the chosen point is added unless chosen is the character's own cell.
    output.distance = 2.0f * (output.distance - halfCell);
    if (chosen != own) output.distance += horizontalDistance(character->pos, output.point);
    output.distance = std::fmax(output.distance, 0.0f);
  }
  return true;
}

// ---- debug display ------------------------------------------------------------------------------

void CObstacleAvoid::addDebugToDisplayList(CDisplayList& list) {
  // An inverted box means there is no grid to draw.
  if (boxMin.x > boxMax.x || boxMin.y > boxMax.y || boxMin.z > boxMax.z) return;
  for (int z = kFirstUsable; z <= kLastUsable; ++z)
    for (int x = kFirstUsable; x <= kLastUsable; ++x) {
      const int i = index(x, z);
      const uint8_t state = cells[i];
      const CVector c = cellCentre(x, z);
      // Unvisited and blocked cells are drawn at the grid height, since their cellHeights may be
      // only guesses.
      const float y = (state == kUnvisited || state == kBlocked ? height : cellHeights[i]) + 0.1f;
      uint32_t colour;
      switch (state) {
        case kUnvisited: colour = 0x80808080u; break;
        case kWalkable: colour = 0x8000FF00u; break;
        case kBlocked: colour = 0x80FF0000u; break;
        case kCostly: {
          // Green fades as the cost rises above the edge cost. kEdgeCost + 1500 gives a of 127 and
          // green of 128.
          const int a = std::clamp(int(255.0f * (cellCosts[i] - kEdgeCost) / 3000.0f), 0, 255);
          colour = 0x80FF0000u | uint32_t(255 - a) << 8;
          break;
        }
        default: colour = 0x80FF00FFu; break;
      }
      CDisplayListPrim_BoxSolid3D box;
      box.setDefaults();
      box.kind = ePrimBoxSolid3D;
      box.box.min = CVector(c.x - halfCell, y, c.z - halfCell);
      box.box.max = CVector(c.x + halfCell, y, c.z + halfCell);
      box.colour = colour;
      list.addPrim3D(reinterpret_cast<const CDisplayListPrim*>(&box));
      const uint8_t nodeState = nodes[i].state;
      // Only nodes the last search opened or closed get a sphere. Closed nodes get the larger one.
      if (nodeState != eNodeOpen && nodeState != eNodeClosed) continue;
      CDisplayListPrim_Sphere sphere;
      sphere.setDefaults();
      sphere.kind = ePrimSphere;
      sphere.centre = CVector(c.x, y, c.z);
      sphere.radius = nodeState == eNodeOpen ? 0.25f : 0.375f;
      sphere.colour = nodeState == eNodeOpen ? 0x800000FFu : 0x8000FFFFu;
      list.addPrim3D(reinterpret_cast<const CDisplayListPrim*>(&sphere));
    }
}
