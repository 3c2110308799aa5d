// Closest-polygon search (the packed scan list, the recently-found cache,
// the derived point queries) and the boundary edges with the edge clearances
// computed from them.

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/heap.h"
#include "world/navmesh.h"

// Finds the navmesh polygon nearest a point within horizontal and vertical tolerances, and derives
// per-edge clearances from distances to boundary edges. buildFastSearchPolyList packs the selected
// polygons into one byte buffer of records, each followed by its vertex loop, and buildSearchGrid
// indexes the record offsets by square XZ cells. findClosestPoly scans either the cells around the
// point or every record, passing each to testPolygon, which narrows the running best held in the
// SFindClosestPolyInfo. findClosestPolyFast first consults the cache of recently found polygons,
// then falls back to that scan and moves the winner to the front of the cache. The boundary-edge
// queries walk polygons through the same grid, and recalculateClearances samples shared edges near
// changed parts through findClosestTerminalEdge.
float SFindClosestPolyInfo::defaultHDistTol = 2.0f;
float SFindClosestPolyInfo::defaultVDistBelowPolyTol = 2.0f;
float SFindClosestPolyInfo::defaultVDistAbovePolyTol = 8.0f;
float SFindClosestPolyInfo::defaultVDistAboveAltBoundsTol = 2.0f;
float SFindClosestPolyInfo::defaultVDistBelowAltBoundsTol = 2.0f;

// Sets every output to a sentinel that any accepted polygon beats: squaredDistance of FLT_MAX
// passes the first `<=` test, and distance of FLT_MAX leaves hDistTol as the search radius. Edge
// ends of FLT_MAX mean "no edge".
void SFindClosestPolyInfo::resetOutputs() {
  closestPoint = CVector(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  distance = FLT_MAX;
  verticalOffset = -FLT_MAX;
  squaredDistance = FLT_MAX;
  polygon = nullptr;
  edgeStart = edgeEnd = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
}

// Intersects segments AB and CD in the XZ plane only. Parallel segments (det 0) and touches at an
// endpoint (t or u exactly 0 or 1) count as misses. Example: a=(0,0), b=(2,0), c=(1,-1), d=(1,1)
// gives det 4 and t = u = 0.5. The returned point is interpolated along AB, y included.
bool lineSegIntersectXZ(const CVector& a, const CVector& b, const CVector& c, const CVector& d, CVector* point,
                        float* tOut) {
  const float rx = b.x - a.x, rz = b.z - a.z;
  const float sx = d.x - c.x, sz = d.z - c.z;
  const float det = rx * sz - rz * sx;
  if (det == 0.0f) return false;
  const float qx = c.x - a.x, qz = c.z - a.z;
  const float t = (qx * sz - qz * sx) / det;
  const float u = (qx * rz - qz * rx) / det;
  if (!(t > 0.0f && t < 1.0f && u > 0.0f && u < 1.0f)) return false;
  if (point) *point = a + (b - a) * t;
  if (tOut) *tOut = t;
  return true;
}

namespace {

// A record's vertices sit immediately after it in the packed buffer.
inline const CVector* recordVertices(const CNavMesh::SFastSearchRecord* r) {
  return reinterpret_cast<const CVector*>(r + 1);
}

// vertexCount + 1 vertices are stored so that edge i always runs from v[i] to v[i+1], the last
// edge included.
inline int recordBytes(int vertexCount) {
  return int(sizeof(CNavMesh::SFastSearchRecord) + sizeof(CVector) * (vertexCount + 1));
}

// The polygon test shared by the scan and the single-polygon test, from
// step 2 on (the part, terrain and component were checked by the caller).
// Returns -2 rejected, 1 accepted, 2 accepted at distance 0.
int testPolygon(SFindClosestPolyInfo& info, SNavPoly* poly, const CVector& normal, const CVector& centre, float minX,
                float maxX, float minZ, float maxZ, float altitudeMin, float altitudeMax, const CVector* v, int n) {
  const CVector& p = info.point;
  // The search radius is the smaller of the tolerance and the best distance so far, so each
  // acceptance tightens the box for later polygons.
  const float r = info.hDistTol < info.distance ? info.hDistTol : info.distance;
  if (!(p.x >= minX - r && p.x <= maxX + r && p.z >= minZ - r && p.z <= maxZ + r)) return -2;
  // Near-vertical or downward-facing polygons are rejected, which also keeps the division below
  // away from a near-zero normal.y.
  if (!(normal.y >= 0.001f)) return -2;
  // Height of the point above the polygon's plane, measured vertically. Example: normal (0,1,0),
  // centre.y 5, p.y 7 gives h = 2.
  const float h = ((p - centre) * normal) / normal.y;
  if (h < -info.vDistBelowPolyTol) return -2;
  float f = 0.0f;
  if (!info.altitudeMode) {
    if (h > info.vDistAbovePolyTol) return -2;
  } else {
    // Outside the band by more than its tolerance, above or below, rejects.
    const float a = centre.y + h;
    // f is the signed step back into the band: negative above it, positive below it. Example:
    // altitudeMax 10 and a = 11 give f = -1, which is rejected when vDistAboveAltBoundsTol is
    // under 1.
    if (a > altitudeMax) {
      f = altitudeMax - a;
      if (-f > info.vDistAboveAltBoundsTol) return -2;
    } else if (a < altitudeMin) {
      f = altitudeMin - a;
      if (f > info.vDistBelowAltBoundsTol) return -2;
    }
  }
  float best = FLT_MAX;
  int bestEdge = -1;
  float nx = p.x, nz = p.z;
  for (int i = 0; i < n; ++i) {
    const CVector& a = v[i];
    const CVector& b = v[i + 1];
    const float ex = b.x - a.x, ez = b.z - a.z;
    // Only edges the point lies beyond (positive cross product) are measured. If there are none,
    // the point is inside the outline in XZ and bestEdge stays -1.
    if (!(ex * (p.z - a.z) - ez * (p.x - a.x) > 0.0f)) continue;
    float qx, qz;
    const float lengthSq = ex * ex + ez * ez;
    // A degenerate edge is measured at its midpoint, which avoids dividing by a near-zero length.
    if (lengthSq < 1e-5f) {
      qx = (a.x + b.x) * 0.5f;
      qz = (a.z + b.z) * 0.5f;
    } else {
      // The projection parameter is clamped to the segment, so the nearest point is an end when
      // the foot falls outside it.
      const float t = (ex * (p.x - a.x) + ez * (p.z - a.z)) / lengthSq;
      if (t <= 0.0f) {
        qx = a.x;
        qz = a.z;
      } else if (t >= 1.0f) {
        qx = b.x;
        qz = b.z;
      } else {
        qx = a.x + ex * t;
        qz = a.z + ez * t;
      }
    }
    const float dSq = (p.x - qx) * (p.x - qx) + (p.z - qz) * (p.z - qz);
    if (dSq < best) {
      best = dSq;
      bestEdge = i;
      nx = qx;
      nz = qz;
    }
  }
  // A point inside the outline is at horizontal distance 0. An outside point farther than the
  // radius is rejected.
  if (bestEdge < 0) best = 0.0f;
  else if (best > r * r) return -2;
  // In altitude mode, the squared step back into the band adds to the horizontal distance.
  const float total = info.altitudeMode ? best + f * f : best;
  // The comparison is `<=`, so on a tie a later polygon replaces an earlier one. A NaN total is
  // rejected.
  if (!(total <= info.squaredDistance)) return -2;
  info.polygon = poly;
  info.squaredDistance = total;
  info.distance = std::sqrt(total);
  info.verticalOffset = info.altitudeMode ? f : h;
  info.closestPoint = CVector(nx, p.y + (info.altitudeMode ? f : 0.0f), nz);
  if (bestEdge < 0) {
    info.edgeStart = info.edgeEnd = CVector(FLT_MAX, FLT_MAX, FLT_MAX);
  } else {
    info.edgeStart = v[bestEdge];
    info.edgeEnd = v[bestEdge + 1];
  }
  // A result of 2 means an exact hit (distance 0). Callers stop scanning on it because nothing can
  // beat it.
  return total == 0.0f ? 2 : 1;
}

inline bool finite4(const CNavMesh::SFastSearchRecord* r) {
  return std::isfinite(r->minX) && std::isfinite(r->maxX) && std::isfinite(r->minZ) && std::isfinite(r->maxZ);
}

// The cell range [lo, hi] of the interval [a, b] along one axis, held to the
// grid (NaN goes to the first cell: the records there are tested and
// rejected as usual, so a superset is harmless).
inline void cellRange(float a, float b, float origin, float inverse, int cells, int& lo, int& hi) {
  // Maps both ends to cell indices clamped to [0, cells-1]. Example: origin 0, cell size 2
  // (inverse 0.5), 4 cells, interval [3, 9] gives 1.5 → 1 and 4.5 → 3, so cells 1..3.
  float fa = (a - origin) * inverse, fb = (b - origin) * inverse;
  fa = fa > 0.0f ? (fa < float(cells - 1) ? fa : float(cells - 1)) : 0.0f;
  fb = fb > 0.0f ? (fb < float(cells - 1) ? fb : float(cells - 1)) : 0.0f;
  lo = int(fa);
  hi = int(fb);
  // Keeps the range non-empty when the interval is reversed.
  if (hi < lo) hi = lo;
}

// Builds a CSR-style index. cellStart[c]..cellStart[c+1] delimits, in cellRecords, the byte
// offsets of every record whose bounds overlap cell c. A record spanning several cells is listed
// in each of them.
void buildSearchGrid(CNavMesh::SFastSearchPolyList& list) {
  float minX = FLT_MAX, maxX = -FLT_MAX, minZ = FLT_MAX, maxZ = -FLT_MAX;
  const uint8_t* at = list.records;
  for (int i = 0; i < list.count; ++i) {
    const auto* r = reinterpret_cast<const CNavMesh::SFastSearchRecord*>(at);
    at += recordBytes(r->vertexCount);
    if (!finite4(r)) continue;
    minX = std::fmin(minX, r->minX);
    maxX = std::fmax(maxX, r->maxX);
    minZ = std::fmin(minZ, r->minZ);
    maxZ = std::fmax(maxZ, r->maxZ);
  }
  // With no finite bounds or fewer than 16 records, returns without setting columns, and searches
  // then use the linear scan.
  if (!(minX <= maxX && minZ <= maxZ) || list.count < 16) return;
  // About two records per cell, square cells.
  const float width = maxX - minX, depth = maxZ - minZ;
  const float area = std::fmax(width * depth, 1e-6f);
  // Each cell gets about twice the average area per record. Example: a 100×50 extent with 100
  // records gives size sqrt(100) = 10, so 11 columns and 6 rows.
  float size = std::sqrt(area * 2.0f / float(list.count));
  if (!(size > 0.0f)) size = 1.0f;
  const float columnsF = std::floor(width / size) + 1.0f, rowsF = std::floor(depth / size) + 1.0f;
  // Each axis is capped at 512 cells by sizing from the longer side over 511. The check at 174
  // catches rounding that still overshoots.
  if (!(columnsF <= 512.0f && rowsF <= 512.0f)) {
    size = std::fmax(width, depth) / 511.0f;
    if (!(size > 0.0f) || !std::isfinite(size)) return;
  }
  list.columns = int(std::floor(width / size)) + 1;
  list.rows = int(std::floor(depth / size)) + 1;
  if (list.columns > 512 || list.rows > 512) {
    list.columns = list.rows = 0;
    return;
  }
  list.minX = minX;
  list.minZ = minZ;
  list.cellSize = size;
  const int cells = list.columns * list.rows;
  const float inverse = 1.0f / size;
  // cells + 1 entries, so that cellStart[cells] can hold the total after the prefix sum.
  list.cellStart = static_cast<uint32_t*>(ourMalloc2(int(sizeof(uint32_t)) * (cells + 1)));
  if (!list.cellStart) GTFO("CNavMesh::buildFastSearchPolyList - Out of memory");
  for (int c = 0; c <= cells; ++c) list.cellStart[c] = 0;
  // Two passes: count per cell, then fill in list order.
  for (int pass = 0; pass < 2; ++pass) {
    at = list.records;
    for (int i = 0; i < list.count; ++i) {
      const auto* r = reinterpret_cast<const CNavMesh::SFastSearchRecord*>(at);
      const uint32_t offset = uint32_t(at - list.records);
      at += recordBytes(r->vertexCount);
      // NaN bounds are rejected by every test; infinite ones reach the sides.
      if (std::isnan(r->minX) || std::isnan(r->maxX) || std::isnan(r->minZ) || std::isnan(r->maxZ)) continue;
      int c0, c1, r0, r1;
      cellRange(r->minX, r->maxX, list.minX, inverse, list.columns, c0, c1);
      cellRange(r->minZ, r->maxZ, list.minZ, inverse, list.rows, r0, r1);
      for (int row = r0; row <= r1; ++row)
        for (int column = c0; column <= c1; ++column) {
          const int cell = row * list.columns + column;
          // Pass 0 counts into the next cell's slot so that the prefix sum at 206 turns the counts
          // into start offsets.
          if (pass == 0) ++list.cellStart[cell + 1];
          else list.cellRecords[list.cellStart[cell]++] = offset;
        }
    }
    if (pass == 0) {
      for (int c = 0; c < cells; ++c) list.cellStart[c + 1] += list.cellStart[c];
      // The extra entry keeps the allocation non-empty even when no record was placed.
      list.cellRecords = static_cast<uint32_t*>(ourMalloc2(int(sizeof(uint32_t)) * int(list.cellStart[cells] + 1)));
      if (!list.cellRecords) GTFO("CNavMesh::buildFastSearchPolyList - Out of memory");
    } else {
      // The fill advanced every start to the next cell's: shift back.
      for (int c = cells; c > 0; --c) list.cellStart[c] = list.cellStart[c - 1];
      list.cellStart[0] = 0;
    }
  }
}

}  // namespace

// Records copy the part's enabled flag and terrain type at build time, so a later change to a part
// is seen by scans only after the list is rebuilt. bounds[0..1] are X, [2..3] are Z and [4..5] are
// Y.
CNavMesh::SFastSearchPolyList* CNavMesh::buildFastSearchPolyList(const CBoundingBox3D* box) const {
  if (polygonCount <= 0) return nullptr;
  auto selected = [&](const SNavPoly& p) {
    return !box || (p.bounds[0] <= box->max.x && p.bounds[1] >= box->min.x && p.bounds[4] <= box->max.y &&
                    p.bounds[5] >= box->min.y && p.bounds[2] <= box->max.z && p.bounds[3] >= box->min.z);
  };
  int64_t bytes = 0;
  int count = 0;
  for (int i = 0; i < polygonCount; ++i)
    if (selected(polygons[i])) {
      bytes += recordBytes(polygons[i].vertexCount);
      ++count;
    }
  SFastSearchPolyList* list = new (std::nothrow) SFastSearchPolyList;
  if (!list) GTFO("CNavMesh::buildFastSearchPolyList - Out of memory");
  list->count = count;
  // An empty selection still returns a list, with count 0 and no records.
  if (count == 0) return list;
  list->records = static_cast<uint8_t*>(ourMalloc2(int(bytes)));
  if (!list->records) GTFO("CNavMesh::buildPolyList - Out of memory");
  uint8_t* at = list->records;
  for (int i = 0; i < polygonCount; ++i) {
    const SNavPoly& p = polygons[i];
    if (!selected(p)) continue;
    SFastSearchRecord* r = new (at) SFastSearchRecord;
    const SNavPartInfo& part = parts[p.part];
    r->enabled = part.enabled ? 1u : 0u;
    r->terrainType = uint32_t(part.terrainType);
    r->component = p.component;
    r->floorNormal = p.floorNormal;
    r->centre = p.centre;
    r->minX = p.bounds[0];
    r->maxX = p.bounds[1];
    r->minZ = p.bounds[2];
    r->maxZ = p.bounds[3];
    r->altitudeMin = p.altitudeMin;
    r->altitudeMax = p.altitudeMax;
    // polygonIndex links each record back to the mesh's polygon for results and the cache.
    r->polygonIndex = i;
    r->vertexCount = p.vertexCount;
    CVector* v = reinterpret_cast<CVector*>(r + 1);
    for (int k = 0; k <= p.vertexCount; ++k) new (&v[k]) CVector(vertices[p.vertexIndices[k]]);
    at += recordBytes(p.vertexCount);
  }
  buildSearchGrid(*list);
  return list;
}

// One record of the scan: -1 skipped, else the polygon test's result.
int CNavMesh::testRecord(SFindClosestPolyInfo& info, const SFastSearchRecord* r) const {
  // Returns -1 for a disabled part, a terrain mismatch, or the wrong component. A component of -1
  // accepts any component.
  if (!r->enabled || !terrainTypeMatches(int32_t(r->terrainType), info.terrainMask)) return -1;
  if (info.component != -1 && r->component != info.component) return -1;
  return testPolygon(info, &polygons[r->polygonIndex], r->floorNormal, r->centre, r->minX, r->maxX, r->minZ, r->maxZ,
                     r->altitudeMin, r->altitudeMax, recordVertices(r), r->vertexCount);
}

bool CNavMesh::findClosestPoly(SFindClosestPolyInfo& info, const SFastSearchPolyList* list) const {
  if (!list) return false;
  bool found = false;
  if (list->columns > 0) {
    const float r = info.hDistTol < info.distance ? info.hDistTol : info.distance;
    const float inverse = 1.0f / list->cellSize;
    int c0, c1, r0, r1;
    cellRange(info.point.x - r, info.point.x + r, list->minX, inverse, list->columns, c0, c1);
    cellRange(info.point.z - r, info.point.z + r, list->minZ, inverse, list->rows, r0, r1);
    // The grid is used only when the cells around the point are fewer than a quarter of all cells.
    // Example: a 2×2 square in a 10×10 grid gives 16 < 100. Otherwise the linear scan is used.
    if ((c1 - c0 + 1) * (r1 - r0 + 1) * 4 < list->columns * list->rows) {
      // The records of the square's cells, in list order, each once.
      std::vector<uint32_t>& candidates = list->scratch;
      candidates.clear();
      for (int row = r0; row <= r1; ++row)
        for (int column = c0; column <= c1; ++column) {
          const int cell = row * list->columns + column;
          candidates.insert(candidates.end(), list->cellRecords + list->cellStart[cell],
                            list->cellRecords + list->cellStart[cell + 1]);
        }
      // A single cell has no duplicates and is already in list order. Across cells, sorting the
      // offsets restores list order, because offsets grow with list position.
      if (c1 > c0 || r1 > r0) {
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      }
      for (uint32_t offset : candidates) {
        const int result = testRecord(info, reinterpret_cast<const SFastSearchRecord*>(list->records + offset));
        if (result > 0) found = true;
        if (result == 2) break;
      }
      return found;
    }
  }
  // Linear scan over every record, in list order.
  const uint8_t* at = list->records;
  for (int i = 0; i < list->count; ++i) {
    const SFastSearchRecord* r = reinterpret_cast<const SFastSearchRecord*>(at);
    at += recordBytes(r->vertexCount);
    const int result = testRecord(info, r);
    if (result > 0) found = true;
    if (result == 2) break;
  }
  return found;
}

// Applies the same filters as testRecord, but reads the part's current state and copies the vertex
// loop into a stack array. Returns -1 for a null polygon or an out-of-range part.
int CNavMesh::getClosestPointOnPoly(const SNavPoly* poly, SFindClosestPolyInfo& info) const {
  if (!poly || poly->part < 0 || poly->part >= partCount) return -1;
  const SNavPartInfo& part = parts[poly->part];
  if (!part.enabled || !terrainTypeMatches(part.terrainType, info.terrainMask)) return -1;
  if (info.component != -1 && poly->component != info.component) return -1;
  CVector v[kNavMaxPolyVertices + 1];
  for (int k = 0; k <= poly->vertexCount; ++k) v[k] = vertices[poly->vertexIndices[k]];
  return testPolygon(info, const_cast<SNavPoly*>(poly), poly->floorNormal, poly->centre, poly->bounds[0],
                     poly->bounds[1], poly->bounds[2], poly->bounds[3], poly->altitudeMin, poly->altitudeMax, v,
                     poly->vertexCount);
}

// Moves poly to the cache front. When the cache is full, the tail node is evicted and its
// polygon's back-pointer cleared. cacheStamp grows with every call, so comparing stamps orders
// cached polygons by recency.
void CNavMesh::cacheFront(SNavPoly* poly) {
  if (poly->cacheNode) polyCache._remove(poly->cacheNode);
  poly->cacheNode = nullptr;
  if (polyCache.full()) {
    PolyCache::Node* oldest = polyCache.usedTail;
    if (oldest->value) oldest->value->cacheNode = nullptr;
    polyCache._remove(oldest);
  }
  PolyCache::Node* node = polyCache._add();
  node->value = poly;
  poly->cacheNode = node;
  poly->cacheStamp = ++cacheClock;
}

bool CNavMesh::findClosestPolyFast(SFindClosestPolyInfo& info, const SFastSearchPolyList* list) {
  // Cache probes may accept polygons into info. Before the scan, distance goes back to the
  // caller's value, while squaredDistance, polygon and the other outputs keep whatever a probe
  // accepted.
  const float remembered = info.distance;
  if (list && list == fastSearchList && list->columns > 0) {
    // Over the mesh's own list the cache decides only through a polygon
    // that contains the point (distance 0): a nearer-but-outside cached
    // polygon merely lowers the bar that the full scan then meets again with
    // the same winner. So of the cached polygons in the point's cell that
    // contain it, the most recently found one answers, as the walk down the
    // cache would.
    int c0, c1, r0, r1;
    const float inverse = 1.0f / list->cellSize;
    // A zero-width interval yields the single cell under the point.
    cellRange(info.point.x, info.point.x, list->minX, inverse, list->columns, c0, c1);
    cellRange(info.point.z, info.point.z, list->minZ, inverse, list->rows, r0, r1);
    const int cell = r0 * list->columns + c0;
    SNavPoly* best = nullptr;
    for (uint32_t k = list->cellStart[cell]; k < list->cellStart[cell + 1]; ++k) {
      const auto* r = reinterpret_cast<const SFastSearchRecord*>(list->records + list->cellRecords[k]);
      SNavPoly* p = &polygons[r->polygonIndex];
      // Skips uncached polygons and those older than the current best. Probing a copy leaves info
      // untouched until the winner is known.
      if (!p->cacheNode || (best && p->cacheStamp < best->cacheStamp)) continue;
      SFindClosestPolyInfo probe = info;
      if (getClosestPointOnPoly(p, probe) == 2) best = p;
    }
    // The winner is re-tested on info itself so that all outputs are filled.
    if (best && getClosestPointOnPoly(best, info) == 2) {
      cacheFront(best);
      return true;
    }
  } else {
    // Without the mesh's grid, the cache is walked from head to tail, and the first polygon
    // containing the point answers.
    for (PolyCache::Node* node = polyCache.usedHead; node; node = node->next) {
      if (getClosestPointOnPoly(node->value, info) == 2) {
        cacheFront(info.polygon);
        return true;
      }
    }
  }
  info.distance = remembered;
  if (!findClosestPoly(info, list)) return false;
  cacheFront(info.polygon);
  return true;
}

bool CNavMesh::findClosestPoly(SFindClosestPolyInfo& info) {
  if (!fastSearchList) return false;
  return findClosestPolyFast(info, fastSearchList);
}

// The tolerances are fixed here: 2 below, 8 above, and 0 outside the altitude band. With
// altitudeMode on, a point outside a polygon's band is therefore rejected. The outputs other than
// poly are written only on success.
bool CNavMesh::findClosestPoly(const CVector& point, float radius, int component, SNavPoly** poly, CVector* closest,
                               int32_t terrainMask, bool altitudeMode, CVector* edgeStart, CVector* edgeEnd) {
  SFindClosestPolyInfo info;
  info.point = point;
  info.hDistTol = radius;
  info.vDistBelowPolyTol = 2.0f;
  info.vDistAbovePolyTol = 8.0f;
  info.vDistAboveAltBoundsTol = 0.0f;
  info.vDistBelowAltBoundsTol = 0.0f;
  info.component = component;
  info.terrainMask = terrainMask;
  info.altitudeMode = altitudeMode;
  const bool found = fastSearchList && findClosestPolyFast(info, fastSearchList);
  if (poly) *poly = found ? info.polygon : nullptr;
  if (found) {
    if (closest) *closest = info.closestPoint;
    if (edgeStart) *edgeStart = info.edgeStart;
    if (edgeEnd) *edgeEnd = info.edgeEnd;
  }
  return found;
}

SNavPoly* CNavMesh::getPolyContaining(const CVector& point, int32_t terrainMask, bool altitudeMode) {
  SNavPoly* poly = nullptr;
  // Radius 0 leaves only polygons whose outline contains the point in XZ, edges included.
  findClosestPoly(point, 0.0f, -1, &poly, nullptr, terrainMask, altitudeMode, nullptr, nullptr);
  return poly;
}

// Casts a ray in XZ from the centre through the point, extended 10000 times, and takes q where it
// first crosses an edge.
CVector CNavMesh::embedPointInPoly(const CVector& point, const SNavPoly* poly, float margin, bool altitudeMode) const {
  const CVector& c = poly->centre;
  const CVector far = c + (point - c) * 10000.0f;
  CVector q;
  bool crossed = false;
  for (int i = 0; i < poly->vertexCount && !crossed; ++i)
    crossed = lineSegIntersectXZ(c, far, vertices[poly->vertexIndices[i]], vertices[poly->vertexIndices[i + 1]], &q,
                                 nullptr);
  // With no strict crossing, for example when the point is the centre or the ray passes exactly
  // through a vertex, the centre is returned.
  if (!crossed) return c;
  const float dEdge = distance(c, q), dPoint = distance(point, c);
  // The point is within margin of the boundary along the ray, or beyond it. Example: dEdge 5,
  // dPoint 4.5, margin 1 gives 0.5 ≤ 1, so the result is 1 unit inside q towards the centre. If
  // the polygon is narrower than margin, the centre is returned.
  if (dEdge - dPoint <= margin) {
    if (margin <= dEdge) {
      CVector towards = c - q;
      towards.normalize();
      return q + towards * margin;
    }
    return c;
  }
  // Otherwise the point's XZ is kept. Y is the centre's, or in altitude mode the point's own y
  // clamped to centre.y plus the polygon's altitude range.
  float y = c.y;
  if (altitudeMode) {
    y = point.y;
    if (y < c.y + poly->altitudeMin) y = c.y + poly->altitudeMin;
    if (y > c.y + poly->altitudeMax) y = c.y + poly->altitudeMax;
  }
  return CVector(point.x, y, point.z);
}

// ---- boundary edges --------------------------------------------------------

// Calls visit(polygon index) in ascending order for at least every polygon
// whose XZ bounds meet the rectangle (through the mesh's search grid when
// it has one, else for all polygons).
template <class F>
void CNavMesh::forPolygonsNear(float minX, float maxX, float minZ, float maxZ, F visit) const {
  const SFastSearchPolyList* list = fastSearchList;
  // The grid is used only when the list covers every polygon, that is, when it was built without a
  // box.
  if (list && list->columns > 0 && list->count == polygonCount) {
    const float inverse = 1.0f / list->cellSize;
    int c0, c1, r0, r1;
    cellRange(minX, maxX, list->minX, inverse, list->columns, c0, c1);
    cellRange(minZ, maxZ, list->minZ, inverse, list->rows, r0, r1);
    if ((c1 - c0 + 1) * (r1 - r0 + 1) * 4 < list->columns * list->rows) {
      // Marks by polygon index, then visited in index order, each once.
      std::vector<uint64_t>& marks = list->marks;
      // One bit per polygon index, so polygons listed in several cells are visited once.
      marks.assign(size_t(polygonCount + 63) / 64, 0);
      int lowest = polygonCount, highest = -1;
      for (int row = r0; row <= r1; ++row)
        for (int column = c0; column <= c1; ++column) {
          const int cell = row * list->columns + column;
          for (uint32_t k = list->cellStart[cell]; k < list->cellStart[cell + 1]; ++k) {
            const int index = reinterpret_cast<const SFastSearchRecord*>(list->records + list->cellRecords[k])->polygonIndex;
            marks[size_t(index) / 64] |= uint64_t(1) << (index % 64);
            lowest = index < lowest ? index : lowest;
            highest = index > highest ? index : highest;
          }
        }
      // Words are walked from lowest to highest. ctz picks the lowest set bit and bits &= bits - 1
      // clears it, giving ascending order. Example: word 1 with bits 0b1010 visits 65, then 67.
      // highest < 0 means nothing was marked.
      for (int word = lowest / 64; highest >= 0 && word <= highest / 64; ++word)
        for (uint64_t bits = marks[size_t(word)]; bits; bits &= bits - 1) visit(word * 64 + __builtin_ctzll(bits));
      return;
    }
  }
  for (int i = 0; i < polygonCount; ++i) visit(i);
}

bool CNavMesh::examinePoly(const SNavPoly* p, int32_t mask) const {
  const SNavPartInfo& part = parts[p->part];
  return part.enabled && terrainTypeMatches(part.terrainType, mask);
}

// An edge is terminal when it has no neighbour, or when the neighbour's part is disabled or fails
// the mask.
bool CNavMesh::isTerminalEdge(const SNavPoly* p, int edge, int32_t mask) const {
  const SNavPoly* n = p->neighbours[edge];
  if (!n) return true;
  const SNavPartInfo& part = parts[n->part];
  return !part.enabled || !terrainTypeMatches(part.terrainType, mask);
}

bool CNavMesh::findClosestTerminalEdge(STerminalEdgeQuery* q) const {
  // Leaves at most one result: the terminal edge nearest the point in XZ within the radius.
  // Polygons are checked vertically with 4 units of slack.
  q->result.n(0);
  const CVector& pt = q->point;
  const float r = q->radius;
  float best = 0.0f;
  forPolygonsNear(pt.x - r, pt.x + r, pt.z - r, pt.z + r, [&](int i) {
    const SNavPoly* p = &polygons[i];
    if (!examinePoly(p, q->terrainMask)) return;
    if (pt.x < p->bounds[0] - r || pt.x > p->bounds[1] + r || pt.z < p->bounds[2] - r || pt.z > p->bounds[3] + r ||
        pt.y < p->bounds[4] - 4.0f || pt.y > p->bounds[5] + 4.0f)
      return;
    for (int e = 0; e < p->vertexCount; ++e) {
      if (!isTerminalEdge(p, e, q->terrainMask)) continue;
      const CVector& a = vertices[p->vertexIndices[e]];
      const CVector& b = vertices[p->vertexIndices[e + 1]];
      const float ex = b.x - a.x, ez = b.z - a.z;
      const float lengthSq = ex * ex + ez * ez;
      CVector nearest;
      if (lengthSq < 1e-5f) {
        nearest = (a + b) * 0.5f;
      } else {
        float t = (ex * (pt.x - a.x) + ez * (pt.z - a.z)) / lengthSq;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        nearest = a + (b - a) * t;
      }
      const float dSq = (pt.x - nearest.x) * (pt.x - nearest.x) + (pt.z - nearest.z) * (pt.z - nearest.z);
      // The comparison is strict, so on ties the edge found first in ascending polygon order
      // stays. squaredDistance is the squared XZ distance.
      if (dSq <= r * r && (q->result.n() == 0 || dSq < best)) {
        q->result.n(1);
        q->result[0] = STerminalEdge{a, b, nearest, dSq};
        best = dSq;
      }
    }
  });
  return q->result.n() > 0;
}

// Collects every terminal edge whose XZ segment enters the box's rectangle. Y is checked only per
// polygon, with 4 units of slack. nearest and squaredDistance are left at zero.
bool CNavMesh::findTerminalEdgesInBox(STerminalEdgeQuery* q) const {
  q->result.n(0);
  const CBoundingBox3D& box = q->box;
  forPolygonsNear(box.min.x, box.max.x, box.min.z, box.max.z, [&](int i) {
    const SNavPoly* p = &polygons[i];
    if (!examinePoly(p, q->terrainMask)) return;
    if (p->bounds[1] < box.min.x || p->bounds[0] > box.max.x || p->bounds[3] < box.min.z ||
        p->bounds[2] > box.max.z || p->bounds[5] + 4.0f < box.min.y || p->bounds[4] - 4.0f > box.max.y)
      return;
    for (int e = 0; e < p->vertexCount; ++e) {
      if (!isTerminalEdge(p, e, q->terrainMask)) continue;
      const CVector& a = vertices[p->vertexIndices[e]];
      const CVector& b = vertices[p->vertexIndices[e + 1]];
      const CVector d = b - a;
      bool take = true;
      float tMax = 0.0f;
      const bool insideX = a.x >= box.min.x && a.x <= box.max.x;
      const bool insideZ = a.z >= box.min.z && a.z <= box.max.z;
      // A start outside the rectangle is tested slab by slab. Example: box X and Z in [0,10], a =
      // (-5, 5), d = (10, 0). X reaches face 0 at t = 0.5, Z is already inside, and the point at t
      // = 0.5 is (0, 5), so the edge is taken.
      if (!(insideX && insideZ)) {
        // Where the start lies outside a range, the segment must reach the
        // nearer face; at the later of those faces the other coordinate
        // must be inside.
        for (int axis = 0; axis < 2 && take; ++axis) {
          const float s = axis == 0 ? a.x : a.z, ds = axis == 0 ? d.x : d.z;
          const float lo = axis == 0 ? box.min.x : box.min.z, hi = axis == 0 ? box.max.x : box.max.z;
          if (s >= lo && s <= hi) continue;
          const float face = s < lo ? lo : hi;
          if (ds == 0.0f) {
            take = false;
            break;
          }
          const float t = (face - s) / ds;
          if (t < 0.0f || t > 1.0f) take = false;
          else if (t > tMax) tMax = t;
        }
        if (take) {
          const float x = a.x + d.x * tMax, z = a.z + d.z * tMax;
          const float eps = 1e-4f;
          take = x >= box.min.x - eps && x <= box.max.x + eps && z >= box.min.z - eps && z <= box.max.z + eps;
        }
      }
      if (take) {
        STerminalEdge& out = q->result.add();
        out = STerminalEdge{a, b, CVector(0.0f, 0.0f, 0.0f), 0.0f};
      }
    }
  });
  return q->result.n() > 0;
}

void CNavMesh::calculateEdgeClearance(const SNavPoly* poly, const SNavPoly* neighbour, const CVector& a,
                                      const CVector& b, SNavEdge* edge) const {
  // Edges of a level are far shorter than 2,048 feet; the bound keeps a
  // broken mesh (huge or NaN coordinates) from sampling without end.
  const float length = distance(a, b);
  // Samples are spaced at most 0.5 apart. An odd count puts one on the midpoint. Example: length
  // 2.5 gives ceil(5) + 1 = 6, which is raised to 7.
  int k = length <= 2048.0f ? int(std::ceil(length / 0.5f)) + 1 : 4097;
  if (k % 2 == 0) ++k;
  const int32_t typeP = parts[poly->part].terrainType, typeN = parts[neighbour->part].terrainType;
  STerminalEdgeQuery q;
  q.result.allocate(64);
  q.radius = kNavMaxClearance;
  // m covers each non-empty combination of the low three terrain bits. Clearance is 0 when either
  // polygon shares none of m's bits.
  for (int m = 1; m <= 7; ++m) {
    if ((typeP & m) == 0 || (typeN & m) == 0) {
      edge->clearance[m - 1] = 0.0f;
      continue;
    }
    // The mask keeps every bit above the low three set, and among the low three keeps only m's.
    q.terrainMask = m | ~7;
    float widest = 0.0f;
    bool open = false;
    // Stops at the first sample with no terminal edge within kNavMaxClearance and reports the
    // maximum clearance. Otherwise the clearance is the largest per-sample nearest distance.
    for (int i = 0; i < k && !open; ++i) {
      q.point = k > 1 ? a + (b - a) * (float(i) / float(k - 1)) : a;
      if (!findClosestTerminalEdge(&q)) open = true;
      else if (q.result[0].squaredDistance > widest) widest = q.result[0].squaredDistance;
    }
    edge->clearance[m - 1] = open ? kNavMaxClearance : std::sqrt(widest);
  }
}

void CNavMesh::recalculateClearances() {
  CBoundingBox3D boxes[kNavMaxChangedParts];
  for (int i = 0; i < changedPartCount; ++i) {
    boxes[i] = changedParts[i]->bounds;
    // Edges within kNavMaxClearance of a changed part can see its terminal edges, so the boxes are
    // grown by that much.
    boxes[i].expand(kNavMaxClearance);
  }
  for (int i = 0; i < polygonCount; ++i) {
    const SNavPoly* p = &polygons[i];
    bool near = false;
    for (int b = 0; b < changedPartCount && !near; ++b)
      near = p->bounds[0] <= boxes[b].max.x && p->bounds[1] >= boxes[b].min.x && p->bounds[2] <= boxes[b].max.z &&
             p->bounds[3] >= boxes[b].min.z && p->bounds[4] <= boxes[b].max.y && p->bounds[5] >= boxes[b].min.y;
    if (!near) continue;
    for (int e = 0; e < p->vertexCount; ++e) {
      const SNavPoly* n = p->neighbours[e];
      // The pointer comparison handles each shared edge once, from the polygon at the lower
      // address. Edges without an index are skipped.
      if (!n || n < p || p->edgeIndices[e] < 0) continue;
      calculateEdgeClearance(p, n, vertices[p->vertexIndices[e]], vertices[p->vertexIndices[e + 1]],
                             &edges[p->edgeIndices[e]]);
    }
  }
  // Clears the changed-part list and the dirty flag only after every affected edge has been
  // recomputed.
  changedPartCount = 0;
  clearancesDirty = false;
}
