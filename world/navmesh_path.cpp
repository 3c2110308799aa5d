// Path queries: A* over the polygons (goal to start, so the parent links read
// in walking order), the taut line pulled through the shared edges, and the
// relaxation that keeps the first stretch of it away from the boundary.

#include <cmath>
#include <cstring>

#include "world/navmesh.h"

// Fallback radii of a query, in feet: setDefaults copies them into desiredRadius and
// minimumRadius, so changing them affects only queries reset afterwards.
float SNavMeshPathQuery::defaultDesiredRadius = 4.0f;
float SNavMeshPathQuery::defaultMinimumRadius = 2.0f;
// buildShortestPathIterative resamples the first 40 feet of a pulled path every fineStep feet; a
// value of zero or below falls back to 2.
float fineStep = 2.0f;
// Each pass moves a point by at most 0.3 feet (0.1 smoothing plus 0.2 push), so the boundary-edge
// search box is widened by 0.3 per pass as well as by the radius.
int spIterations = 10;

namespace {

// The A* costs and heuristics: the plain square root, inline.
inline float span(const CVector& a, const CVector& b) {
  // 3D Euclidean distance, used both as the A* step length and as the heuristic from a polygon's
  // waypoint to the query's start.
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
inline float crossXZ(const CVector& u, const CVector& v) { return u.x * v.z - u.z * v.x; }
// Twice the signed XZ area of the triangle apex, p, q. Its sign tells the side of the ray apex→p
// that q lies on, with the same convention as the header's edge test: an edge from v to p gives <=
// 0 for points on its interior side.
inline float triArea(const CVector& apex, const CVector& p, const CVector& q) { return crossXZ(p - apex, q - apex); }
// Exact float comparison with no tolerance; NaN coordinates never compare equal.
inline bool sameXZ(const CVector& a, const CVector& b) { return a.x == b.x && a.z == b.z; }
inline float distanceXZ(const CVector& a, const CVector& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

// Where the line through a and b meets the portal cd in the XZ plane, the
// portal's parameter held to its ends; parallel lines take the portal point
// nearest to b. The taut line meets its placeholders' portals by
// construction, so this only settles rounding at a vertex that two portals
// share (the strict crossing misses it by an ulp).
CVector meetPortalXZ(const CVector& a, const CVector& b, const CVector& c, const CVector& d) {
  // The line is a + t(b - a) and the portal is c + u(d - c); u = cross(c - a, r) / cross(r, s).
  // Example: a (0,0,0), b (2,0,2), c (1,0,0), d (1,0,4) give det 8 and u 0.25, so the point is
  // (1,0,1), which lies on x = z.
  const float rx = b.x - a.x, rz = b.z - a.z, sx = d.x - c.x, sz = d.z - c.z;
  const float det = rx * sz - rz * sx;
  float u;
  if (det != 0.0f) {
    u = ((c.x - a.x) * rz - (c.z - a.z) * rx) / det;
  } else {
    const float lengthSq = sx * sx + sz * sz;
    // For a parallel line, u is b's projection onto the portal; a zero-length portal gives u 0,
    // which is c itself.
    u = lengthSq > 0.0f ? ((b.x - c.x) * sx + (b.z - c.z) * sz) / lengthSq : 0.0f;
  }
  u = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;   // NaN goes to the first end
  // y is interpolated along the portal, not along the line ab.
  return c + (d - c) * u;
}

// Solves n·(p - centre) = 0 for y at (x, z). A level floor (0,1,0) gives centre.y everywhere; a
// vertical normal gives 0.
float floorHeight(const SNavPoly* p, float x, float z) {
  const CVector& n = p->floorNormal;
  if (n.y == 0.0f) return 0.0f;
  return p->centre.y - (n.x * (x - p->centre.x) + n.z * (z - p->centre.z)) / n.y;
}

// Solves n·p = offset for y. A vertical band plane returns the fallback, which callers pass as
// -FLT_MAX for a lower band and FLT_MAX for an upper one, so that band does not limit the height.
float bandHeight(const CVector& n, float offset, float x, float z, float fallback) {
  if (n.y == 0.0f) return fallback;
  return (offset - n.x * x - n.z * z) / n.y;
}

}  // namespace

// Only the counts of the output arrays are reset; the pathPoints, pathPolys and portals contents
// are left as they were.
void SNavMeshPathQuery::setDefaults() {
  mode = 0;
  statusOnly = false;
  start = goal = CVector(0.0f, 0.0f, 0.0f);
  closestPolyInfo = SFindClosestPolyInfo();
  closestPolyInfo.terrainMask = 5;
  desiredRadius = defaultDesiredRadius;
  minimumRadius = defaultMinimumRadius;
  maximumRouteLength = 2147483648.0f;
  routeSlot = -1;
  std::memset(forbiddenTransitions, 0, sizeof forbiddenTransitions);
  forbiddenTransitionCount = 0;
  status = eSolveNoSolution;
  pathPointCount = 0;
  pathPolyCount = 0;
  startOnMesh = goalOnMesh = CVector(0.0f, 0.0f, 0.0f);
}

// Sums the 3D lengths of consecutive segments, so fewer than two points gives 0.
float SNavMeshPathQuery::computePathLength() const {
  float length = 0.0f;
  for (int i = 1; i < pathPointCount; ++i) length += distance(pathPoints[i - 1], pathPoints[i]);
  return length;
}

// ---- the open list: a 1-based binary min-heap on f ------------------------

void CNavMesh::heapUp(int index) {
  // Sift-up by holes: parents with a larger f move down one level until one has f <= item's f, so
  // equal keys do not move. heapIndex of every moved entry is kept current, which lets
  // reachNeighbour sift up a polygon from wherever it sits.
  SNavPoly* item = openList[index];
  while (index > 1 && openList[index / 2]->f > item->f) {
    openList[index] = openList[index / 2];
    openList[index]->heapIndex = index;
    index /= 2;
  }
  openList[index] = item;
  item->heapIndex = index;
}

// There is no capacity check. Each polygon is pushed at most once per search, because only state 0
// pushes and it then becomes 1, so the count never exceeds polygonCount and fits the polygonCount
// + 1 slots of the 1-based list.
void CNavMesh::heapPush(SNavPoly* p) {
  openList[++openListCount] = p;
  heapUp(openListCount);
}

// Needs a non-empty list. The last entry is sifted down from the root; when the root was the only
// entry the count drops to 0, and the guard below keeps it from being written back.
SNavPoly* CNavMesh::heapPop() {
  SNavPoly* top = openList[1];
  SNavPoly* last = openList[openListCount--];
  int index = 1;
  for (;;) {
    int child = index * 2;
    if (child > openListCount) break;
    // The smaller child is chosen; on a tie the left one is used.
    if (child + 1 <= openListCount && openList[child]->f > openList[child + 1]->f) ++child;
    // Stops when last is not greater than that child, which is also the case when f is NaN.
    if (!(last->f > openList[child]->f)) break;
    openList[index] = openList[child];
    openList[index]->heapIndex = index;
    index = child;
  }
  if (openListCount > 0) {
    openList[index] = last;
    last->heapIndex = index;
  }
  // -1 marks the popped polygon as outside the heap.
  top->heapIndex = -1;
  return top;
}

// ---- solve -----------------------------------------------------------------

void CNavMesh::solve(SNavMeshPathQuery* q) {
  // Clearances are recomputed before any search so that edgeClearance reads values that match the
  // current parts.
  if (clearancesDirty) recalculateClearances();
  if (q->mode == 0) solvePolys(q);
  else if (q->mode == 1) solvePolysPrecomputed(q);
  else q->status = eSolveNoSolution;
}

// Both ends are snapped with the same info, so the walker's terrain mask, component filter and
// tolerances apply to each. An end counts as off the mesh when its snapped point is at a positive
// distance; those flags are read later by buildShortestPathIterative.
void CNavMesh::solvePolys(SNavMeshPathQuery* q) {
  SFindClosestPolyInfo& info = q->closestPolyInfo;
  q->pathPointCount = 0;
  info.resetOutputs();
  info.point = q->start;
  findClosestPoly(info);
  SNavPoly* startPoly = info.polygon;
  if (startPoly) q->startOnMesh = info.closestPoint;
  solveStartOff = startPoly && info.distance > 0.0f;
  info.resetOutputs();
  info.point = q->goal;
  findClosestPoly(info);
  SNavPoly* goalPoly = info.polygon;
  if (goalPoly) q->goalOnMesh = info.closestPoint;
  solveGoalOff = goalPoly && info.distance > 0.0f;
  // Kept because the goal snap's distance drives the shortcut below.
  const float goalDistance = info.distance;

  if (!startPoly) {
    q->pathPolyCount = 0;
    // NoPolys when neither end is on the mesh, NoStartPoly when only the goal is.
    q->status = goalPoly ? eSolveNoStartPoly : eSolveNoPolys;
    return;
  }
  // From here on, pathPolys holds the start polygon even when the solve fails.
  q->pathPolys[0] = startPoly;
  q->pathPolyCount = 1;
  if (!goalPoly) {
    q->status = eSolveNoGoalPoly;
    return;
  }
  // With both ends off the mesh and close together, no search is run. Example: a goal 3 feet off
  // the mesh and a start 5 feet from it in XZ give 5 < 6, so the result is a two-point path.
  if (solveStartOff && solveGoalOff && distanceXZ(q->start, q->goal) < 2.0f * goalDistance) {
    q->pathPoints[0] = q->start;
    q->pathPoints[1] = q->goal;
    q->pathPointCount = 2;
    q->status = eSolveSuccess;
    return;
  }
  // With zero radius inside one polygon the path is start, the snapped points of any end that is
  // off the mesh, then goal; two points when both ends lie on it. pathPolyCount stays 1.
  if (q->desiredRadius == 0.0f && startPoly == goalPoly) {
    int n = 0;
    q->pathPoints[n++] = q->start;
    if (solveStartOff) q->pathPoints[n++] = q->startOnMesh;
    if (solveGoalOff) q->pathPoints[n++] = q->goalOnMesh;
    q->pathPoints[n++] = q->goal;
    q->pathPointCount = n;
    q->status = eSolveSuccess;
    return;
  }
  // Polygons in different components have no connection, so the search is skipped.
  if (startPoly->component != goalPoly->component) {
    q->status = eSolveDifferentComponents;
    return;
  }

  // Every polygon's search state is cleared on each solve. g, f and parent are left stale; they
  // are written when a polygon is first opened.
  for (int i = 0; i < polygonCount; ++i) {
    polygons[i].state = 0;
    polygons[i].heapIndex = -1;
  }
  openListCount = 0;
  openListOrder = compFuncAStar;
  goalPoly->g = 0.0f;
  // The search runs from the goal, so the heuristic of a polygon measures towards the query's
  // start; the goal's is the raw start-to-goal span.
  goalPoly->h = goalPoly->f = span(q->start, q->goal);
  goalPoly->parent = nullptr;
  goalPoly->state = 1;
  heapPush(goalPoly);
  if (q->forbiddenTransitionCount > 0) solvePolysMainLoopWithForbiddenTransition(q, startPoly, goalPoly);
  else solvePolysMainLoop(q, startPoly, goalPoly);
  // statusOnly stops after the search, leaving pathPolyCount at 1 and no points.
  if (q->status != eSolveSuccess || q->statusOnly) return;

  int n = 0;
  // Since the search ran backwards, the parent chain from the start polygon leads to the goal in
  // walking order; at most kNavMaxPath polygons are taken.
  for (SNavPoly* p = startPoly; p && n < kNavMaxPath; p = p->parent) {
    q->pathPolys[n++] = p;
    if (p == goalPoly) break;
  }
  q->pathPolyCount = n;
  // A failure to pull the path, such as non-adjacent consecutive polygons or altitude bands that
  // do not overlap, turns success into NoSolution.
  if (!buildShortestPathIterative(q)) q->status = eSolveNoSolution;
}

// A neighbour reached from `p` at cost `g`: opened the first time, with its
// estimate from `at` to `target` (the search runs backwards, towards the
// query's start), and re-parented when this way is cheaper.
void CNavMesh::reachNeighbour(SNavPoly* n, SNavPoly* p, float g, const CVector& at, const CVector& target) {
  // h is computed once, when a polygon is first opened, and is kept. A cheaper way updates only g,
  // f and parent; f can only fall, so a sift-up restores the heap.
  if (n->state == 0) {
    n->g = g;
    n->h = span(at, target);
    n->f = g + n->h;
    n->parent = p;
    n->state = 1;
    heapPush(n);
  } else if (g < n->g) {
    n->g = g;
    n->f = g + n->h;
    n->parent = p;
    heapUp(n->heapIndex);
  }
}

// The search succeeds only when the start polygon is popped, not when it is first reached. The
// ends use their snapped points instead of centres as waypoints.
void CNavMesh::solvePolysMainLoop(SNavMeshPathQuery* q, SNavPoly* startPoly, SNavPoly* goalPoly) {
  const int32_t mask = q->closestPolyInfo.terrainMask;
  while (openListCount > 0) {
    SNavPoly* p = heapPop();
    if (p == startPoly) {
      q->status = eSolveSuccess;
      return;
    }
    p->state = 2;
    const CVector& pointP = p == goalPoly ? q->goalOnMesh : p->centre;
    // Indexed without a range check; the loader keeps every polygon's part inside the table.
    const float costP = parts[p->part].costMultiplier;
    for (int i = 0; i < p->vertexCount; ++i) {
      SNavPoly* n = p->neighbours[i];
      if (!n || n->state == 2) continue;
      const SNavPartInfo& part = parts[n->part];
      // A plain AND: any shared bit, high user bits included, admits the neighbour. This is looser
      // than terrainTypeMatches.
      if (!part.enabled || (part.terrainType & mask) == 0) continue;
      // Only the mask's low three bits pick the clearance entry; a mask with none of them gives 0,
      // so every edge fails when minimumRadius is positive.
      if (edgeClearance(p, i, mask) < q->minimumRadius) continue;
      const CVector& pointN = n == startPoly ? q->startOnMesh : n->centre;
      // The step cost is the mean of the two parts' multipliers times the 3D distance. Example:
      // multipliers 1 and 3 over 10 feet add 0.5 × 4 × 10 = 20 to g.
      const float g = p->g + 0.5f * (costP + part.costMultiplier) * span(pointP, pointN);
      reachNeighbour(n, p, g, pointN, q->start);
    }
  }
  // The open list ran dry before the start polygon was popped.
  q->status = eSolveNoSolution;
}

void CNavMesh::solvePolysMainLoopWithForbiddenTransition(SNavMeshPathQuery* q, SNavPoly* startPoly,
                                                          SNavPoly* goalPoly) {
  const int32_t mask = q->closestPolyInfo.terrainMask;
  // The count is clamped to the table's 16 rows.
  const int forbidden = q->forbiddenTransitionCount < kNavMaxForbiddenTransitions ? q->forbiddenTransitionCount
                                                                                   : kNavMaxForbiddenTransitions;
  while (openListCount > 0) {
    SNavPoly* p = heapPop();
    if (p == startPoly) {
      q->status = eSolveSuccess;
      return;
    }
    p->state = 2;
    const CVector& pointP = p == goalPoly ? q->goalOnMesh : p->centre;
    for (int i = 0; i < p->vertexCount; ++i) {
      SNavPoly* n = p->neighbours[i];
      if (!n || n->state == 2) continue;
      const SNavPartInfo& part = parts[n->part];
      if (!part.enabled || (part.terrainType & mask) == 0) continue;
      // The search walks backwards: stepping from N into P is the move tested.
      bool banned = false;
      // Pair k bans entering part [k][1] from part [k][0]; because the walker moves from n to p,
      // n's part is compared with the first entry.
      for (int k = 0; k < forbidden && !banned; ++k)
        banned = q->forbiddenTransitions[k][0] == n->part && q->forbiddenTransitions[k][1] == p->part;
      if (banned) continue;
      // mask & 7 gives the same entry here as the main loop's full mask, since edgeClearance keeps
      // only the low bits.
      if (edgeClearance(p, i, mask & 7) < q->minimumRadius) continue;
      const CVector& pointN = n == startPoly ? q->startOnMesh : n->centre;
      // Unlike the main loop, only the neighbour's multiplier is used. Example: a multiplier of 3
      // over 10 feet adds 30 here against 20 there. A part outside the table costs 1.
      const float multiplier = n->part >= 0 && n->part < partCount ? part.costMultiplier : 1.0f;
      const float g = p->g + multiplier * span(pointP, pointN);
      reachNeighbour(n, p, g, pointN, q->start);
    }
  }
  q->status = eSolveNoSolution;
}

// Only the start is snapped. The goal comes from the start component's table for the slot, and the
// polygons follow the precomputed routeNext links.
void CNavMesh::solvePolysPrecomputed(SNavMeshPathQuery* q) {
  SFindClosestPolyInfo& info = q->closestPolyInfo;
  q->pathPointCount = 0;
  info.resetOutputs();
  info.point = q->start;
  findClosestPoly(info);
  SNavPoly* startPoly = info.polygon;
  if (!startPoly) {
    q->pathPolyCount = 0;
    q->status = eSolveNoStartPoly;
    return;
  }
  q->startOnMesh = info.closestPoint;
  solveStartOff = info.distance > 0.0f;
  const int slot = q->routeSlot;
  // The slot indexes the route tables: outside them there is no route.
  if (slot < 0 || slot >= kNavRouteSlots || startPoly->component < 0 || startPoly->component >= componentCount) {
    q->status = eSolveNoRoute;
    return;
  }
  const CVector goal = components[startPoly->component].routeGoals[slot];
  // kUnusedSlot marks a slot without a goal; kNavNoRoute means the start polygon is not on that
  // route.
  if (goal == kUnusedSlot || startPoly->routeDistance[slot] == kNavNoRoute) {
    q->status = eSolveNoRoute;
    return;
  }
  q->goal = goal;
  info.resetOutputs();
  info.point = goal;
  findClosestPoly(info);
  // The goal exists, but nothing within the walker's filter lies near it.
  if (!info.polygon) {
    q->status = eSolveNoGoalPoly;
    return;
  }
  q->goalOnMesh = info.closestPoint;
  solveGoalOff = info.distance > 0.0f;
  q->pathPolys[0] = startPoly;
  q->pathPolyCount = 1;
  // A null next at the start means its polygon ends the route, so the path is the straight line
  // from start to goal, with no funnel.
  if (!startPoly->routeNext[slot]) {
    q->pathPoints[0] = q->start;
    q->pathPoints[1] = q->goal;
    q->pathPointCount = 2;
    q->status = eSolveSuccess;
    return;
  }
  // Picks the neighbour with the least remaining route distance plus 3D distance from the start to
  // its centre; ties keep the first. Enabled flags, terrain and clearance are not checked.
  // Example: 30 + 5 = 35 beats 28 + 9 = 37.
  SNavPoly* next = nullptr;
  float best = 0.0f;
  for (int i = 0; i < startPoly->vertexCount; ++i) {
    SNavPoly* n = startPoly->neighbours[i];
    if (!n) continue;
    const float d = n->routeDistance[slot] + distance(q->start, n->centre);
    if (!next || d < best) {
      next = n;
      best = d;
    }
  }
  // Only a start polygon with no neighbours reaches this fallback.
  if (!next) next = startPoly->routeNext[slot];
  // Stops at the route's end, at 64 polygons, or once the route covered since the start polygon
  // exceeds maximumRouteLength. Example: start distance 100 with a limit of 30 stops at the first
  // polygon below 70.
  for (SNavPoly* p = next; p && q->pathPolyCount < kNavMaxPath; p = p->routeNext[slot]) {
    if (startPoly->routeDistance[slot] - p->routeDistance[slot] > q->maximumRouteLength) break;
    q->pathPolys[q->pathPolyCount++] = p;
  }
  q->status = eSolveSuccess;
  if (!buildShortestPathIterative(q)) q->status = eSolveNoSolution;
}

// ---- the funnel ------------------------------------------------------------

bool CNavMesh::extractEdges(SNavMeshPathQuery* q, int* portalCount) {
  *portalCount = 0;
  // Each portal is the shared edge as wound in the earlier polygon. Entry j + 1 is valid even for
  // the last edge because vertexIndices[n] repeats entry 0. A pair that is not adjacent fails the
  // whole path.
  for (int k = 0; k + 1 < q->pathPolyCount; ++k) {
    const SNavPoly* p = q->pathPolys[k];
    int j = 0;
    while (j < p->vertexCount && p->neighbours[j] != q->pathPolys[k + 1]) ++j;
    if (j == p->vertexCount) return false;
    q->portals[k][0] = vertices[p->vertexIndices[j]];
    q->portals[k][1] = vertices[p->vertexIndices[j + 1]];
    ++*portalCount;
  }
  return true;
}

bool CNavMesh::buildShortestPath(SNavMeshPathQuery* q) { return buildShortestPathCommon(q, false); }
bool CNavMesh::buildShortestPath3D(SNavMeshPathQuery* q) { return buildShortestPathCommon(q, true); }

bool CNavMesh::buildShortestPathCommon(SNavMeshPathQuery* q, bool altitude) {
  int realPortals = 0;
  if (!extractEdges(q, &realPortals)) return false;
  const float r = q->desiredRadius;
  // Portal i (0..np-1) is entry i + 1 of the list; the last is the goal.
  constexpr int kMaxEntries = kNavMaxPath + 1;
  CVector left[kMaxEntries], right[kMaxEntries];
  int np = 0;
  // Each portal is shrunk by r at both ends, or collapsed to its midpoint when shorter than 2r.
  // Example: a 10-foot portal with r 4 leaves its middle 2 feet, while a 6-foot one becomes a
  // point. At most 63 portals are kept, leaving room for the goal.
  for (int k = 0; k < realPortals && np < kNavMaxPath - 1; ++k) {
    CVector a = q->portals[k][0], b = q->portals[k][1];
    if (r > 0.0f) {
      const float length = distance(a, b);
      if (length >= 2.0f * r) {
        const CVector step = (b - a) * (r / length);
        a += step;
        b -= step;
      } else {
        a = b = (a + b) * 0.5f;
      }
    }
    left[np] = a;
    right[np] = b;
    ++np;
  }
  // The goal is appended as a zero-width portal, so the funnel has to end exactly there.
  left[np] = right[np] = q->goalOnMesh;
  ++np;

  enum { kPlaceholder = 0, kCorner = 1, kFixed = 2 };
  // Entry 0 is the start, entry i + 1 is portal i, and entry np is the goal.
  const int entries = np + 1;
  CVector point[kMaxEntries + 1];
  int kind[kMaxEntries + 1];
  bool fixed[kMaxEntries + 1];
  for (int e = 0; e < entries; ++e) {
    kind[e] = kPlaceholder;
    fixed[e] = false;
  }
  point[0] = q->startOnMesh;
  kind[0] = kFixed;
  fixed[0] = true;
  point[np] = q->goalOnMesh;
  kind[np] = kFixed;
  fixed[np] = true;

  CVector apex = q->startOnMesh, sideA = apex, sideB = apex;
  // Index -1 stands for the start; each side remembers the portal it came from so that a corner
  // can be stored at that portal's entry.
  int apexIndex = -1, indexA = -1, indexB = -1;
  for (int i = 0; i < np; ++i) {
    CVector a = left[i], b = right[i];
    // Swapping orients every portal relative to the current apex, whatever the winding of its
    // polygon, so a and b always fill the same sides.
    if (triArea(apex, a, b) > 0.0f) {
      const CVector t = a;
      a = b;
      b = t;
    }
    // A side still at the apex is tested by index as well as by position, so
    // that coordinates that compare false (NaN) cannot make a corner of the
    // apex itself and restart the funnel where it stands.
    const bool aAtApex = indexA == apexIndex || sameXZ(apex, sideA);
    const bool bAtApex = indexB == apexIndex || sameXZ(apex, sideB);
    // b narrows side B when it is not outside it. If it crosses over side A, side A becomes a
    // corner and the new apex.
    if (bAtApex || triArea(apex, b, sideB) <= 0.0f) {
      if (aAtApex || triArea(apex, sideA, b) <= 0.0f) {
        sideB = b;
        indexB = i;
      } else {
        point[indexA + 1] = sideA;
        kind[indexA + 1] = kCorner;
        apex = sideA;
        apexIndex = indexA;
        sideB = apex;
        indexB = apexIndex;
        // The loop's increment resumes the funnel at the portal after the new apex, so later
        // portals are scanned again from there.
        i = apexIndex;
        continue;
      }
    }
    if (aAtApex || triArea(apex, sideA, a) <= 0.0f) {
      // Side A is tightened only if a does not cross side B; otherwise side B becomes a corner and
      // the new apex, mirroring the case above.
      if (indexB == apexIndex || sameXZ(apex, sideB) || triArea(apex, sideB, a) >= 0.0f) {
        sideA = a;
        indexA = i;
      } else {
        point[indexB + 1] = sideB;
        kind[indexB + 1] = kCorner;
        apex = sideB;
        apexIndex = indexB;
        sideA = apex;
        indexA = apexIndex;
        i = apexIndex;
        continue;
      }
    }
  }
  kind[np] = kFixed;
  point[np] = q->goalOnMesh;

  // Placeholders lie where the taut line crosses their portal.
  for (int e = 1; e < np; ++e) {
    if (kind[e] != kPlaceholder) continue;
    int before = e - 1, after = e + 1;
    while (kind[before] == kPlaceholder) --before;
    while (kind[after] == kPlaceholder) ++after;
    const CVector& a = left[e - 1];
    const CVector& b = right[e - 1];
    if (sameXZ(a, b)) {
      // A portal collapsed to its midpoint: the line passes through it.
      point[e] = a;
    } else if (!lineSegIntersectXZ(point[before], point[after], a, b, &point[e], nullptr)) {
      point[e] = meetPortalXZ(point[before], point[after], a, b);
    }
  }

  // Heights allowed at each entry, and the XZ distance along the list.
  float lo[kMaxEntries + 1], hi[kMaxEntries + 1], along[kMaxEntries + 1];
  lo[0] = hi[0] = point[0].y;
  lo[np] = hi[np] = q->goalOnMesh.y;
  along[0] = 0.0f;
  for (int e = 1; e < entries; ++e) along[e] = along[e - 1] + distanceXZ(point[e - 1], point[e]);
  // On the ground, a point may sit at either floor height where two floor planes meet. In altitude
  // mode the allowed range is the overlap of the two bands, shrunk by r at top and bottom.
  for (int e = 1; e < np; ++e) {
    const SNavPoly* p = q->pathPolys[e - 1];
    const SNavPoly* n = q->pathPolys[e];
    const float x = point[e].x, z = point[e].z;
    if (!altitude) {
      const float hp = floorHeight(p, x, z), hn = floorHeight(n, x, z);
      lo[e] = hp < hn ? hp : hn;
      hi[e] = hp < hn ? hn : hp;
    } else {
      const float lp = bandHeight(p->lowerBandNormal, p->lowerBandOffset, x, z, -FLT_MAX);
      const float ln = bandHeight(n->lowerBandNormal, n->lowerBandOffset, x, z, -FLT_MAX);
      const float up = bandHeight(p->upperBandNormal, p->upperBandOffset, x, z, FLT_MAX);
      const float un = bandHeight(n->upperBandNormal, n->upperBandOffset, x, z, FLT_MAX);
      lo[e] = lp > ln ? lp : ln;
      hi[e] = up < un ? up : un;
      if (lo[e] > hi[e]) return false;
      if (r > 0.0f) {
        // Example: a band of 2 to 12 with r 4 becomes 6 to 8, while a band of 2 to 8 collapses to
        // 5.
        if (hi[e] - lo[e] >= 2.0f * r) {
          lo[e] += r;
          hi[e] -= r;
        } else {
          lo[e] = hi[e] = (lo[e] + hi[e]) * 0.5f;
        }
      }
    }
  }

  // The vertical funnel: slopes from the vertical apex narrow a lower and an
  // upper bound; where they cross, the point that set the crossed bound is
  // fixed at that bound's height and the funnel starts again from it.
  int vApex = 0;
  float y0 = point[0].y;
  float lowSlope = -FLT_MAX, highSlope = FLT_MAX;
  int lowIndex = -1, highIndex = -1;
  for (int e = 1; e < entries; ++e) {
    float run = along[e] - along[vApex];
    // The floor on the run avoids dividing by zero between entries that share an XZ position.
    if (run < 1e-6f) run = 1e-6f;
    const float sl = (lo[e] - y0) / run, sh = (hi[e] - y0) / run;
    int fixAt = -1;
    float fixY = 0.0f;
    // When an entry's floor rises above the upper slope line, the entry that set that line bends
    // the path at its top. Example: with the apex at y 0, entry 1 (10 feet, lo 0, hi 1) gives a
    // slope of 0.1; entry 2 (20 feet, lo 5) gives 0.25, so entry 1 is fixed at y 1.
    if (sl > highSlope) {
      fixAt = highIndex;
      fixY = hi[highIndex];
    } else if (sh < lowSlope) {
      fixAt = lowIndex;
      fixY = lo[lowIndex];
    }
    if (fixAt >= 0) {
      point[fixAt].y = fixY;
      fixed[fixAt] = true;
      vApex = fixAt;
      y0 = fixY;
      lowSlope = -FLT_MAX;
      highSlope = FLT_MAX;
      lowIndex = highIndex = -1;
      // The loop's increment restarts the scan at the entry after the new vertical apex.
      e = fixAt;
      continue;
    }
    // On equal slopes the later point holds the bound: over level ground
    // the line then bends only where it must.
    if (sl >= lowSlope) {
      lowSlope = sl;
      lowIndex = e;
    }
    if (sh <= highSlope) {
      highSlope = sh;
      highIndex = e;
    }
  }
  point[np].y = q->goalOnMesh.y;
  fixed[np] = true;

  // Corners not fixed take their height between the fixed points around them.
  for (int e = 1; e < np; ++e) {
    // Corners are interpolated by XZ distance between the nearest fixed entries; entry 0 is always
    // fixed, so the backward scan stops there.
    if (kind[e] != kCorner || fixed[e]) continue;
    int before = e - 1, after = e + 1;
    while (!fixed[before]) --before;
    while (after < entries && !fixed[after]) ++after;
    if (after >= entries) return false;
    const float span = along[after] - along[before];
    point[e].y = span > 0.0f ? point[before].y + (point[after].y - point[before].y) * (along[e] - along[before]) / span
                             : (point[before].y + point[after].y) * 0.5f;
  }

  // A line through a vertex shared by two portals meets both at one point:
  // the repeat is dropped.
  int n = 0;
  // Placeholders that were not fixed vertically are dropped; the line passes through them anyway.
  for (int e = 0; e < entries && n < kNavMaxPath; ++e)
    if ((kind[e] != kPlaceholder || fixed[e]) && (n == 0 || !(q->pathPoints[n - 1] == point[e])))
      q->pathPoints[n++] = point[e];
  q->pathPointCount = n;
  return true;
}

// ---- relaxation ------------------------------------------------------------

bool CNavMesh::buildShortestPathIterative(SNavMeshPathQuery* q) {
  const bool altitude = q->closestPolyInfo.altitudeMode;
  if (!(altitude ? buildShortestPath3D(q) : buildShortestPath(q))) return false;
  const float r = q->desiredRadius;
  if (r == 0.0f) {
    if (solveStartOff) {
      // Off-mesh raw ends bracket the path. With 64 points, keep is 63, so the last point gives
      // way to the start.
      const int keep = q->pathPointCount < kNavMaxPath ? q->pathPointCount : kNavMaxPath - 1;
      for (int i = keep; i > 0; --i) q->pathPoints[i] = q->pathPoints[i - 1];
      q->pathPoints[0] = q->start;
      q->pathPointCount = keep + 1;
    }
    if (solveGoalOff && q->pathPointCount < kNavMaxPath) q->pathPoints[q->pathPointCount++] = q->goal;
    return true;
  }

  // Resample the first 40 feet every fineStep; the rest follows as pulled.
  CVector out[kNavMaxPath];
  int count = 0, samples = 0;
  const CVector* src = q->pathPoints;
  const int n = q->pathPointCount;
  // samples counts this resampled prefix, src[0] included. Example: a straight path with bends at
  // 30 and 100 feet gives samples at 2 through 40 (21 with the start), then the point at 100 is
  // appended.
  if (n > 0) out[count++] = src[0];
  const float step = fineStep > 0.0f ? fineStep : 2.0f;
  float travelled = 0.0f, nextAt = step;
  int segment = 0;
  bool stopped = false;
  for (; segment + 1 < n; ++segment) {
    const float length = distance(src[segment], src[segment + 1]);
    // A zero-length segment never enters this loop, because nextAt is always past travelled, so
    // the division below never divides by zero.
    while (nextAt <= travelled + length) {
      if (nextAt > 40.0f || count >= kNavMaxPath) {
        stopped = true;
        break;
      }
      out[count++] = src[segment] + (src[segment + 1] - src[segment]) * ((nextAt - travelled) / length);
      nextAt += step;
    }
    travelled += length;
    if (stopped || nextAt > 40.0f) {
      stopped = true;
      break;
    }
  }
  samples = count;
  // When the 40 feet are reached, the original points after the cut segment are appended;
  // otherwise only the last point is, and only when it differs from the last sample.
  for (int k = stopped ? segment + 1 : n - 1; k > 0 && k < n && count < kNavMaxPath; ++k) {
    if (out[count - 1] == src[k]) continue;
    out[count++] = src[k];
  }

  // With no interior point there is nothing to relax.
  if (count > 2) {
    STerminalEdgeQuery edgesQuery;
    edgesQuery.result.allocate(64);
    edgesQuery.terrainMask = q->closestPolyInfo.terrainMask;
    edgesQuery.box.setEmpty();
    for (int i = 0; i < samples; ++i) edgesQuery.box.add(out[i]);
    edgesQuery.box.expand(r + 0.3f * float(spIterations));
    findTerminalEdgesInBox(&edgesQuery);
    const int edgeTotal = edgesQuery.result.n();
    // Each pass first moves the resampled points (never the last output point) at most 0.1 feet
    // towards the midpoint of their neighbours. It then pushes every interior point 0.2 feet in XZ
    // away from its nearest boundary edge within r. Example: with r 4, a point 1 foot from an edge
    // moves to 1.2 feet.
    for (int pass = 0; pass < spIterations; ++pass) {
      for (int i = 1; i < samples && i + 1 < count; ++i) {
        const CVector mid = (out[i - 1] + out[i + 1]) * 0.5f;
        const CVector move = mid - out[i];
        const float length = move.length();
        // Within 0.1 feet the point snaps onto the midpoint; the move includes y.
        out[i] = length <= 0.1f ? mid : out[i] + move * (0.1f / length);
      }
      for (int i = 1; i + 1 < count; ++i) {
        const CVector& p = out[i];
        // Only edges within r count, measured from the point to the nearest point on each segment
        // in XZ; on equal distances the later edge wins.
        float best = r * r;
        bool found = false;
        float nx = 0.0f, nz = 0.0f;
        for (int k = 0; k < edgeTotal; ++k) {
          const CVector& a = edgesQuery.result[k].start;
          const CVector& b = edgesQuery.result[k].end;
          const float ex = b.x - a.x, ez = b.z - a.z, lengthSq = ex * ex + ez * ez;
          float t = lengthSq > 0.0f ? (ex * (p.x - a.x) + ez * (p.z - a.z)) / lengthSq : 0.0f;
          t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
          const float qx = a.x + ex * t, qz = a.z + ez * t;
          const float dSq = (p.x - qx) * (p.x - qx) + (p.z - qz) * (p.z - qz);
          if (dSq <= best) {
            best = dSq;
            found = true;
            nx = qx;
            nz = qz;
          }
        }
        if (!found) continue;
        const float d = std::sqrt(best);
        // A point lying on an edge has no direction to move in and stays.
        if (d > 0.0f) {
          out[i].x += (p.x - nx) * (0.2f / d);
          out[i].z += (p.z - nz) * (0.2f / d);
        }
      }
    }
  }

  int total = 0;
  // The relaxed points sit between the raw ends of any end that is off the mesh; the total is
  // capped at 64.
  if (solveStartOff) q->pathPoints[total++] = q->start;
  for (int i = 0; i < count && total < kNavMaxPath; ++i) q->pathPoints[total++] = out[i];
  if (solveGoalOff && total < kNavMaxPath) q->pathPoints[total++] = q->goal;
  q->pathPointCount = total;
  return true;
}
