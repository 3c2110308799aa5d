// The avoidance grid: laying it on the ground, marking actors' footprints and
// walls, the grid A* and the plan that turns its path into turning points.

#include <cfloat>
#include <cmath>
#include <cstring>

#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/quaternion.h"
#include "framework/actor.h"
#include "world/nav_obsavoid.h"
#include "world/portal.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kQuarterPi = kPi * 0.25f;
// The starting A* bound, above any f a 32x32 search can produce.
constexpr float kBound = 2147483648.0f;

// Column and row steps of the eight directions, in EVoxelNeighbour order.
constexpr int kStepRow[8] = {1, 1, 0, -1, -1, -1, 0, 1};
// Indexed by direction k; odd k are the diagonals, which cost 1.25 in the A*. k=0 steps one row up
// with the column unchanged.
constexpr int kStepColumn[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// Maps to [-pi, pi); non-finite input gives 0. For example, 4 rad: fmod(7.14, 6.28) = 0.86, and
// 0.86 - 3.14 = -2.28.
float wrapAngle(float a) {
  if (!std::isfinite(a)) return 0.0f;
  a = std::fmod(a + kPi, 2.0f * kPi);
  if (a < 0.0f) a += 2.0f * kPi;
  return a - kPi;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// int(v) for any float: NaN and values beyond the grid's reach stay far out.
int cellOf(float v) {
  // The negated test also catches NaN, sending it to -1000.
  if (!(v > -1000.0f)) return -1000;
  if (v > 1000.0f) return 1000;
  return int(v);
}

// Cut to quarter feet towards zero; values no int can hold stay as they are.
float quarterFeet(float w) {
  if (!(std::fabs(w) < 1e9f)) return w;
  const int whole = int(w);
  // For example, 2.6 gives whole 2, then int(2.4) = 2 quarters, so 2.5; -2.6 gives -2.5.
  return float(whole) + float(int(4.0f * (w - float(whole)))) * 0.25f;
}

float cellDistance(int a, int b) {
  // A cell index is column + 32*row: the low five bits are the column, the rest the row. Cells 0
  // and 33 give dc=-1, dr=-1, so 1.414.
  const float dc = float((a & 31) - (b & 31)), dr = float((a >> 5) - (b >> 5));
  return std::sqrt(dc * dc + dr * dr);
}

float crossXZ(const CVector& o, const CVector& a, const CVector& b) {
  // The sign tells which side of the line o→a point b lies on; it is zero when the three points
  // are collinear.
  return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
}

}  // namespace

// ---- set-up and lookups --------------------------------------------------------

void CVoxelGrid::reset() {
  worldToGrid.identity();
  gridToWorld.identity();
  orientation = CEulerAngles(0.0f, 0.0f, 0.0f);
  for (SVoxel& v : voxels) v = SVoxel{0, 0, -1, 0, 0.0f, 0.0f, 0.0f, 0.0f};
  occupancyStamp = 0;
  // These start values make the next solve() wrap openStamp to 1 and closedStamp to 32768.
  openStamp = 32767;
  closedStamp = 65535;
  std::memset(heapVoxels, 0xFF, sizeof heapVoxels);
  numVoxelsOnHeap = 0;
  numVoxelsInPath = 0;
  numHopsInPath = 0;
  numActors = 0;
  sActiveInstance = nullptr;
  sActiveOAQuery = nullptr;
}

void CVoxelGrid::setup(const CVector& centre, const CEulerAngles& angles) {
  // A new stamp per setup makes cells blocked in earlier setups read as free in getZCostOfVoxel(),
  // without clearing the array. It wraps from 32767 to -32768.
  occupancyStamp = int16_t(occupancyStamp == 32767 ? -32768 : occupancyStamp + 1);
  orientation.pitch = clampf(wrapAngle(angles.pitch), -kQuarterPi, kQuarterPi);
  orientation.heading = wrapAngle(angles.heading);
  // Bank is zeroed first so the probes are placed on a level grid; both transforms are rebuilt
  // below once the bank is known.
  orientation.bank = 0.0f;
  gridToWorld.setupLocalToParent(centre, orientation);
  worldToGrid.setupParentToLocal(centre, orientation);

  // Two ground probes across the grid give its bank.
  CVector probe[2];
  // Two cells in row 8, four columns apart. Each is rayed from 5 above to 20 below and moved to
  // the first hit; with no hit it stays on the grid plane.
  const int cells[2] = {8 * 32 + 14, 8 * 32 + 18};
  for (int i = 0; i < 2; ++i) {
    probe[i] = getVoxelPosInWorldFrame(cells[i]);
    CCollisionInfo ray;
    ray.setupRay(probe[i] + CVector(0.0f, 5.0f, 0.0f), probe[i] - CVector(0.0f, 20.0f, 0.0f));
    ray.purpose = 8;
    ray.ignoreAllActors();
    ray.stopAtFirst = false;
    if (gPortalSet->collisionDetection(ray) && ray.getResultCount() > 0) probe[i] = ray.getResult()->position;
  }
  orientation.bank = clampf(delta2Orient(probe[1] - probe[0]).pitch, -kQuarterPi, kQuarterPi);
  gridToWorld.setupLocalToParent(centre, orientation);
  worldToGrid.setupParentToLocal(centre, orientation);
}

int CVoxelGrid::getVoxelForPoint(const CVector& world) const {
  const CVector g = w2b(world);
  // Cells are 1 unit and the grid spans -16..16 in x and z. NaN fails this test and gives -1.
  if (!(g.x >= -16.0f && g.x <= 16.0f && g.z >= -16.0f && g.z <= 16.0f)) return -1;
  int column = int(16.0f + g.x), row = int(16.0f + g.z);
  // The far edges (exactly 16) belong to the last cells.
  column = column > 31 ? 31 : column;
  row = row > 31 ? 31 : row;
  return column + 32 * row;
}

CVector CVoxelGrid::getVoxelPosInGridFrame(int voxel) {
  // Column 0 maps to x = -15.5, a cell centre; y is always 0.
  return CVector(float(voxel & 31) - 15.5f, 0.0f, float(voxel >> 5) - 15.5f);
}

CVector CVoxelGrid::projectPointOnGrid(const CVector& world) const {
  CVector g = w2b(world);
  // Clamping just inside the edges puts x and z within columns and rows 0..31.
  g.x = clampf(g.x, -15.95f, 15.95f);
  g.z = clampf(g.z, -15.95f, 15.95f);
  return b2w(g);
}

float CVoxelGrid::getZCostOfVoxel(int voxel) const {
  if (!isValidIndexInGrid(voxel)) return 0.0f;
  const SVoxel& v = voxels[voxel];
  // A cost counts only if it was stamped in the current setup.
  return v.occupancyStamp == occupancyStamp ? v.cost : 0.0f;
}

int CVoxelGrid::getNeighbouringRelation(int from, int to) {
  if (!isValidIndexInGrid(from) || !isValidIndexInGrid(to)) return -1;
  // Same cell, a non-adjacent cell, or a column jump across a row end (31 to 32 gives dc=-31)
  // finds no match and returns -1.
  const int dc = (to & 31) - (from & 31), dr = (to >> 5) - (from >> 5);
  for (int k = 0; k < 8; ++k)
    if (kStepColumn[k] == dc && kStepRow[k] == dr) return k;
  return -1;
}

void CVoxelGrid::block(int voxel) {
  // A cost of 1.0 is above the A* limit of 0.95, so a blocked cell cannot be entered.
  voxels[voxel].cost = 1.0f;
  voxels[voxel].occupancyStamp = occupancyStamp;
}

// ---- marking ------------------------------------------------------------------

int CVoxelGrid::computeConvexHull(CActor* actor, CVector* out, int maxCount) {
  if (!actor || maxCount < 2) return 0;
  CBoundingBox3D box = actor->localBox;
  // The footprint is the local box grown by 1.25. At a horizontal speed of 1 or more it is also
  // pushed along the motion: min by 0.4*s, max by 0.6*s, with s capped at 5. Speed 10 moves min 2
  // and max 3 ahead.
  box.expand(1.25f);
  CVector v = actor->getInertialVelocity();
  v.y = 0.0f;
  const float speed = v.length();
  if (speed >= 1.0f) {
    const float s = speed < 5.0f ? speed : 5.0f;
    // The velocity goes into the body frame because the box is local.
    const CVector u = actor->rotation.xformI2B(v / speed);
    box.min += u * (0.4f * s);
    box.max += u * (0.6f * s);
  }
  const CVector centre = gridToWorld.getTrans();
  const CVector up = gridToWorld.getRow(1);
  CVector corner[8];
  for (int i = 0; i < 8; ++i) {
    CVector w = actor->pos + actor->rotation.xformB2I(box.corner(i));
    for (int k = 0; k < 3; ++k) w[k] = quarterFeet(w[k]);
    w.y += 20.0f;
    // Each corner's y is replaced by the grid plane's height under it, found from the plane
    // through the centre with normal up. The +20 stays only if up.y is 0.
    if (up.y != 0.0f) w.y = centre.y - (up.x * (w.x - centre.x) + up.z * (w.z - centre.z)) / up.y;
    corner[i] = w;
  }
  // Graham scan in XZ from the lowest z (on ties the larger x).
  int pivot = 0;
  for (int i = 1; i < 8; ++i)
    if (corner[i].z < corner[pivot].z || (corner[i].z == corner[pivot].z && corner[i].x > corner[pivot].x)) pivot = i;
  // Corners over the pivot (the box's other face) add nothing.
  int order[8], n = 0;
  // Corners sharing the pivot's XZ spot (its pair on the box's other face) are dropped.
  for (int i = 0; i < 8; ++i)
    if (i != pivot && !(corner[i].x == corner[pivot].x && corner[i].z == corner[pivot].z)) order[n++] = i;
  const CVector& p = corner[pivot];
  // Insertion sort by angle; of collinear points only the farthest stays.
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0; --j) {
      const float c = crossXZ(p, corner[order[j - 1]], corner[order[j]]);
      // Swaps only on a clear negative cross, sorting by angle about the pivot. Near-collinear
      // pairs keep their order and are merged below.
      if (c < -1e-4f) {
        const int t = order[j];
        order[j] = order[j - 1];
        order[j - 1] = t;
      } else {
        break;
      }
    }
  int kept[8], m = 0;
  for (int i = 0; i < n; ++i) {
    const int a = order[i];
    if (m > 0 && std::fabs(crossXZ(p, corner[kept[m - 1]], corner[a])) < 1e-4f) {
      const float da = distanceSq(corner[a], p), db = distanceSq(corner[kept[m - 1]], p);
      // Of points collinear with the pivot, the farther replaces the kept one; on equal distance,
      // the higher corner index wins.
      if (da > db || (da == db && a > kept[m - 1])) kept[m - 1] = a;
      continue;
    }
    kept[m++] = a;
  }
  CVector stack[9];
  int top = 0;
  stack[top++] = p;
  for (int i = 0; i < m; ++i) {
    const CVector& c = corner[kept[i]];
    // Pops while the last two points and c make a turn with a negative cross.
    while (top >= 2 && crossXZ(stack[top - 2], stack[top - 1], c) < 0.0f) {
      --top;
      if (top < 1) GTFO("Hell! Froze");
    }
    stack[top++] = c;
  }
  int written = 0;
  // The stack is written out in reverse, at most maxCount-1 points, then the first point repeated.
  // The count includes that closing copy, so a four-corner hull returns 5.
  for (int i = top - 1; i >= 0 && written < maxCount - 1; --i) out[written++] = stack[i];
  out[written++] = out[0];
  return written;
}

bool CVoxelGrid::markActor(CActor* actor) {
  CVector hull[9];
  const int count = computeConvexHull(actor, hull, 9);
  if (count < 2) return false;
  const int points = count - 1;
  int fa = 0, fb = 0;
  float widest = -1.0f;
  // The farthest pair of distinct hull points sets the disc: its midpoint is the centre and half
  // their distance the radius.
  for (int i = 0; i < points; ++i)
    for (int j = i + 1; j < points; ++j) {
      const float dSq = distanceSq(hull[i], hull[j]);
      if (dSq > widest) {
        widest = dSq;
        fa = i;
        fb = j;
      }
    }
  // A single point gives fa=fb=0 and a radius of 0.
  if (points == 1) fb = 0;
  const CVector discWorld = (hull[fa] + hull[fb]) * 0.5f;
  const float radius = 0.5f * distance(hull[fa], hull[fb]);
  const CVector disc = w2b(discWorld);
  // A disc more than 12 above or below the grid plane leaves the actor unmarked.
  if (!(disc.y >= -12.0f && disc.y <= 12.0f)) return false;
  CVector local[9];
  for (int i = 0; i < count; ++i) local[i] = w2b(hull[i]);
  // The hull's winding decides which side of an edge is outside.
  float area = 0.0f;
  // The shoelace sum is twice the signed area; its sign gives the winding, so inside * side < 0
  // means a cell is outside an edge.
  for (int i = 0; i < points; ++i) area += local[i].x * local[i + 1].z - local[i + 1].x * local[i].z;
  const float inside = area < 0.0f ? -1.0f : 1.0f;
  float e = FLT_MAX;
  for (int i = 0; i < points; ++i) {
    const float ex = local[i + 1].x - local[i].x, ez = local[i + 1].z - local[i].z;
    const float lengthSq = ex * ex + ez * ez;
    if (lengthSq <= 0.0f) continue;
    const float c = ex * (disc.z - local[i].z) - ez * (disc.x - local[i].x);
    // e is the smallest squared distance from the disc centre to any edge line, c²/|edge|².
    e = std::fmin(e, c * c / lengthSq);
  }
  const int c = cellOf(16.0f + disc.x), r = cellOf(16.0f + disc.z);
  // k is the radius in whole cells, rounded. Radius 2.3 gives k=2, a 5x5 scan around the centre
  // cell, clamped to the grid.
  const int k = cellOf(0.5f + radius);
  if (r + k < 0 || r - k > 31 || c + k < 0 || c - k > 31) return false;
  const int r0 = r - k < 0 ? 0 : r - k, r1 = r + k > 31 ? 31 : r + k;
  const int c0 = c - k < 0 ? 0 : c - k, c1 = c + k > 31 ? 31 : c + k;
  for (int row = r0; row <= r1; ++row)
    for (int column = c0; column <= c1; ++column) {
      const float dSq = float((r - row) * (r - row) + (c - column) * (c - column));
      if (dSq > radius * radius) continue;
      // Cells within sqrt(e)-ish of the centre are blocked without the edge test; farther cells
      // inside the radius must be inside every hull edge.
      if (dSq > e - 1.0f) {
        const CVector cell = getVoxelPosInGridFrame(column + 32 * row);
        bool outside = false;
        for (int i = 0; i < points && !outside; ++i) {
          const float side = (local[i + 1].x - local[i].x) * (cell.z - local[i].z) -
                             (local[i + 1].z - local[i].z) * (cell.x - local[i].x);
          outside = side * inside < 0.0f;
        }
        if (outside) continue;
      }
      block(column + 32 * row);
    }
  // True means the disc reached the grid, not that any cell was blocked.
  return true;
}

bool CVoxelGrid::insert(const SCollisionTri& tri) {
  // Only near-vertical triangles (walls) are taken; NaN normals fail this test too.
  if (!(std::fabs(tri.ny) <= 0.1f)) return false;
  int longest = 0;
  float best = -1.0f;
  for (int i = 0; i < 3; ++i) {
    const CVector a = tri.vert(i), b = tri.vert((i + 1) % 3);
    const float lengthSq = (b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z);
    if (lengthSq > best) {
      best = lengthSq;
      longest = i;
    }
  }
  const CVector a = tri.vert(longest), b = tri.vert((longest + 1) % 3);
  const float length = std::sqrt(best);
  const CVector step = length > 0.0f ? (b - a) / length : CVector(0.0f, 0.0f, 0.0f);
  // The longest horizontal edge is sampled once per unit from 1 unit before a, int(length + 2.5)
  // samples capped at 64, each blocking its 3x3 block. Length 4 gives 6 samples, from a-1 to b.
  const int steps = cellOf(length + 2.5f) < 0 ? 0 : (cellOf(length + 2.5f) > 64 ? 64 : cellOf(length + 2.5f));
  for (int i = 0; i < steps; ++i) {
    const int voxel = getVoxelForPoint(a + step * float(i - 1));
    if (voxel < 0) continue;
    const int column = voxel & 31, row = voxel >> 5;
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc)
        if (row + dr >= 0 && row + dr < 32 && column + dc >= 0 && column + dc < 32)
          block(column + dc + 32 * (row + dr));
  }
  return true;
}

// ---- the grid A* --------------------------------------------------------------

namespace {

// Heap order: smaller f first; on equal f the cell stored first.
inline bool before(const SVoxel* a, const SVoxel* b) { return a->f < b->f || (a->f == b->f && a < b); }

}  // namespace

void CVoxelGrid::heapUp(int position) {
  SVoxel* item = heapVoxels[position];
  // Moves the hole upward instead of swapping. Each moved cell's heapPosition is rewritten so an
  // open cell can later be re-sifted in place.
  while (position > 0 && before(item, heapVoxels[(position - 1) / 2])) {
    heapVoxels[position] = heapVoxels[(position - 1) / 2];
    heapVoxels[position]->heapPosition = int16_t(position);
    position = (position - 1) / 2;
  }
  heapVoxels[position] = item;
  item->heapPosition = int16_t(position);
}

void CVoxelGrid::heapDown(int position) {
  SVoxel* item = heapVoxels[position];
  for (;;) {
    int child = position * 2 + 1;
    if (child >= numVoxelsOnHeap) break;
    // Takes the better of the two children.
    if (child + 1 < numVoxelsOnHeap && before(heapVoxels[child + 1], heapVoxels[child])) ++child;
    if (!before(heapVoxels[child], item)) break;
    heapVoxels[position] = heapVoxels[child];
    heapVoxels[position]->heapPosition = int16_t(position);
    position = child;
  }
  heapVoxels[position] = item;
  item->heapPosition = int16_t(position);
}

bool CVoxelGrid::solve(int s, int t) {
  numVoxelsInPath = 0;
  if (!isValidIndexInGrid(s) || !isValidIndexInGrid(t)) return false;
  // Open stamps run 1..32767 and closed stamps 32768..65535, which read as negative once stored in
  // int16. The ranges never meet, and each call's new pair makes older marks stale without
  // clearing the grid.
  openStamp = int16_t(openStamp >= 32767 ? 1 : openStamp + 1);
  closedStamp = uint16_t(closedStamp >= 65535 ? 32768 : closedStamp + 1);
  const int16_t open = openStamp, closed = int16_t(closedStamp);
  numVoxelsOnHeap = 0;
  SVoxel& first = voxels[s];
  first.parent = -1;
  // The start's own cost counts towards g.
  first.g = getZCostOfVoxel(s);
  first.h = cellDistance(s, t);
  first.f = first.g + first.h;
  first.searchState = open;
  heapVoxels[numVoxelsOnHeap++] = &first;
  heapUp(0);
  float bound = kBound;
  bool reached = false;
  while (numVoxelsOnHeap > 0) {
    SVoxel* v = heapVoxels[0];
    // Pops the minimum by moving the last entry to the root and sifting it down.
    heapVoxels[0] = heapVoxels[--numVoxelsOnHeap];
    if (numVoxelsOnHeap > 0) heapDown(0);
    v->searchState = closed;
    const int vi = int(v - voxels);
    if (vi == t) {
      reached = true;
      break;
    }
    int back = -1;
    if (v->parent >= 0) back = getNeighbouringRelation(vi, v->parent);
    for (int k = 0; k < 8; ++k) {
      // Skips the direction back to the parent and its two neighbours. With the parent one row
      // down (back=4), k 3, 4 and 5 are skipped.
      if (back >= 0 && (k == back || k == ((back + 1) & 7) || k == ((back + 7) & 7))) continue;
      const int column = (vi & 31) + kStepColumn[k], row = (vi >> 5) + kStepRow[k];
      if (column < 0 || column > 31 || row < 0 || row > 31) continue;
      const int ni = column + 32 * row;
      SVoxel& n = voxels[ni];
      if (n.searchState == closed) continue;
      const float cost = getZCostOfVoxel(ni);
      if (cost > 0.95f) continue;
      // A straight step costs 1 and a diagonal 1.25, plus the entered cell's cost.
      const float g = v->g + cost + ((k & 1) ? 1.25f : 1.0f);
      const float h = cellDistance(ni, t);
      const float f = g + h;
      // Once t has been seen, any neighbour whose f is above the bound is not pushed.
      if (f > bound) continue;
      if (n.searchState == open) {
        // f only falls here, so sifting up restores the heap.
        if (f < n.f) {
          n.parent = int16_t(vi);
          n.f = f;
          n.g = g;
          n.h = h;
          heapUp(n.heapPosition);
        }
      } else {
        n.parent = int16_t(vi);
        n.f = f;
        n.g = g;
        n.h = h;
        n.searchState = open;
        heapVoxels[numVoxelsOnHeap] = &n;
        heapUp(numVoxelsOnHeap++);
      }
      // Each time t is reached as a neighbour, the bound becomes that f.
      if (ni == t) bound = f;
    }
  }
  if (!reached) return false;
  // The parent walk from the goal, then the first cells from the start.
  int16_t chain[kOAVoxelCount];
  int length = 0;
  // The walk goes from goal to start, where parent is -1. It is then reversed and cut to
  // kOAMaxPath cells from the start end.
  for (int at = t; at >= 0 && length < kOAVoxelCount; at = voxels[at].parent) chain[length++] = int16_t(at);
  for (int i = 0; i < length && i < kOAMaxPath; ++i) collPathVoxels[i] = chain[length - 1 - i];
  numVoxelsInPath = length < kOAMaxPath ? length : kOAMaxPath;
  return true;
}

int CVoxelGrid::findSafeVoxelAlongPath(int voxel, bool stopAtFirstRise) {
  // A free cell is returned as is.
  if (isValidIndexInGrid(voxel) && getZCostOfVoxel(voxel) < 1e-30f) return voxel;
  const CObsAvoidQuery* q = sActiveOAQuery;
  // Outside goal mode this returns -1 for any cell that is not free.
  if (!q || (q->flags & ~kOAStartMoved) != kOAModeGoal) return -1;
  CVector d = q->goal - q->start;
  const float length = d.length();
  if (length > 0.0f) d /= length;
  // Samples 1-unit steps from the start towards the goal, int(length + 0.5) of them clamped to
  // 1..24. With <=, the later of equally cheap cells wins. If no sample lands on the grid, the
  // given cell comes back.
  int steps = cellOf(0.5f + length);
  steps = steps < 1 ? 1 : (steps > 24 ? 24 : steps);
  int answer = -1;
  float lowest = FLT_MAX;
  for (int i = 1; i <= steps; ++i) {
    const int cell = getVoxelForPoint(q->start + d * float(i));
    if (cell < 0) continue;
    const float cost = getZCostOfVoxel(cell);
    if (cost <= lowest) {
      lowest = cost;
      answer = cell;
    } else if (stopAtFirstRise) {
      break;
    }
  }
  return answer >= 0 ? answer : voxel;
}

// ---- the plan ----------------------------------------------------------------

bool CVoxelGrid::sweepClear(const CVector& from, const CVector& to, bool actorsToo, int* sweeps) {
  CVector dir = to - from;
  dir.y = 0.0f;
  dir.normalize();
  // A 1.5-radius sphere is swept at body-centre height, starting 0.25 behind from.
  const CVector a = from - dir * 0.25f + kAIDefCharacterCenter, b = to + kAIDefCharacterCenter;
  ++*sweeps;
  if (actorsToo) {
    for (int i = 0; i < numActors; ++i) {
      CCollisionInfo sphere;
      sphere.setupMovingSphere(a, 1.5f, b - a);
      sphere.purpose = 15;
      sphere.ignoreAllActors();
      sphere.stopAtFirst = true;
      // With actorsToo, each marked actor's box is tested before the world.
      if (collActors[i]->collideWithMyBoundingBox(sphere)) return false;
    }
  }
  CCollisionInfo sphere;
  sphere.setupMovingSphere(a, 1.5f, b - a);
  sphere.purpose = 15;
  sphere.ignoreAllActors();
  sphere.stopAtFirst = true;
  if (gPortalSet->collisionDetection(sphere) && sphere.getResultCount() > 0) {
    // The wall hit is written into the grid, so the next A* attempt routes around it.
    insert(sphere.getResult()->triCopy.tri);
    return false;
  }
  return true;
}

uint32_t CVoxelGrid::solve(CVector* steeringPoint) {
  CObsAvoidQuery* q = sActiveOAQuery;
  if (!q) {
    *steeringPoint = CVector(0.0f, 0.0f, 0.0f);
    // With no active query, the steering point is zero and no flags are set.
    return 0;
  }
  const uint32_t mode = q->flags & ~kOAStartMoved;
  const CVector start = q->start, goal = q->goal;
  const int s = getVoxelForPoint(start);
  const int g = getVoxelForPoint(projectPointOnGrid(goal));
  int target;
  if (mode == kOAModeGoal) {
    if (g >= 0 && getZCostOfVoxel(g) < 1e-30f) {
      target = g;
    } else {
      target = findSafeVoxelAlongPath(g, false);
      // If no free cell turned up along the line, there is no target; the loop is then skipped and
      // the failure result below is returned.
      if (target == g) target = -1;
    }
  } else {
    // Outside goal mode this is always -1, so these queries end in the failure branch.
    target = findSafeVoxelAlongPath(-1, false);
  }

  numHopsInPath = 0;
  bool failed = false, wallHit = true;
  int attempts = 0, sweeps = 0;
  while (wallHit && target >= 0 && s >= 0) {
    wallHit = false;
    ++attempts;
    if (target == s || getNeighbouringRelation(s, target) >= 0) {
      // The exact goal is used when the goal cell itself is the target; otherwise the target
      // cell's centre.
      collPathHops[0] = target == g ? goal : getVoxelPosInWorldFrame(target);
      collHopIndexes[0] = 0;
      numHopsInPath = 1;
      break;
    }
    if (!solve(s, target)) {
      failed = true;
      collPathHops[0] = start;
      collHopIndexes[0] = 0;
      numHopsInPath = 1;
      break;
    }
    // Turning points: the first cell, every change of direction, the last.
    numHopsInPath = 0;
    for (int i = 0; i < numVoxelsInPath && numHopsInPath < kOAMaxPath; ++i) {
      const bool turn = i > 0 && i + 1 < numVoxelsInPath &&
                        getNeighbouringRelation(collPathVoxels[i - 1], collPathVoxels[i]) !=
                            getNeighbouringRelation(collPathVoxels[i], collPathVoxels[i + 1]);
      if (i == 0 || i + 1 == numVoxelsInPath || turn) {
        collPathHops[numHopsInPath] = getVoxelPosInWorldFrame(collPathVoxels[i]);
        collHopIndexes[numHopsInPath++] = i;
      }
    }
    // The turning point farthest to the side, then back towards the first
    // until a sweep from the start reaches it.
    int widest = 1;
    for (int i = 2; i < numHopsInPath; ++i) {
      const float x = w2b(collPathHops[i]).x, best = w2b(collPathHops[widest]).x;
      if (std::fabs(x) > std::fabs(best) || (std::fabs(x) == std::fabs(best) && x > best)) widest = i;
    }
    int clear = -1;
    // Walks back from that hop to hop 1 and keeps the first one a sweep from the start reaches.
    // The hops between are dropped below, so the mover heads straight for it.
    for (int i = widest; i >= 1 && numHopsInPath > 1; --i)
      if (sweepClear(start, collPathHops[i], true, &sweeps)) {
        clear = i;
        break;
      }
    if (clear > 1) {
      int out = 1;
      for (int i = clear; i < numHopsInPath; ++i, ++out) {
        collPathHops[out] = collPathHops[i];
        collHopIndexes[out] = collHopIndexes[i];
      }
      numHopsInPath = out;
    }
    // The legs after that against the world alone.
    for (int i = 1; i + 1 < numHopsInPath && !wallHit; ++i)
      if (distance(collPathHops[i], collPathHops[i + 1]) > 1.5f && !sweepClear(collPathHops[i], collPathHops[i + 1], false, &sweeps))
        wallHit = true;
    // Stops after 5 attempts or more than 16 sweeps, even with a wall still in the way.
    if (attempts >= 5 || sweeps > 16) break;
    // A wall written into the grid can cover the target, so a new one is looked for along the line
    // to the goal.
    if (wallHit && target >= 0 && getZCostOfVoxel(target) >= 1e-30f) target = findSafeVoxelAlongPath(target, false);
  }

  if (failed || numHopsInPath == 0) {
    uint32_t bits = 0;
    // On failure the flags come from every marked actor, and the mover is held at the start.
    for (int i = 0; i < numActors; ++i) bits |= mapActorToPFQueryResult(collActors[i]);
    *steeringPoint = start;
    return bits;
  }
  // Set when in goal mode the target had to leave the goal cell.
  const uint32_t bits = (mode == kOAModeGoal && target != g) ? kOAGoalUnreachable : 0u;
  *steeringPoint = collPathHops[0];
  // Steers to the first hop after hop 0 that is not yet reached, else hop 0. With hops h0, h1, h2
  // and h1 just passed, the result is h2.
  for (int i = 1; i < numHopsInPath; ++i)
    if (!q->haveReached(collPathHops[i])) {
      *steeringPoint = collPathHops[i];
      break;
    }
  return bits;
}
