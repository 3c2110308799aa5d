// The navigation mesh against Detour (Debian librecast-dev) on one floor:
// 64 x 64 cells of 2 feet (a few thousand polygons: squares, and hexagons
// where two squares are merged), with square holes and one part that is
// disabled (in Detour: flagged out by the query filter). The same seeded
// start and goal points run as nearest-polygon queries and as path queries
// (Detour: findPath + findStraightPath; here: solve, with radius 0 and with
// a walker radius and the relaxation). Detour gets the polygons in the
// engine's own winding. Queries run between the centres of seeded enabled
// polygons. Before timing, every query runs on both sides with radius 0: both
// must reach the goal (or both fail), and the engine's path length must lie
// within 0.95 and 1.3 times Detour's, give or take a foot (Detour pulls its
// path taut through the corridor; the engine's path keeps its edge points, so
// it runs longer: 0.97-1.25 times, 1.08 on average, on this floor). A
// disagreement fails the path rows loudly. The nearest-polygon rows are
// compared the same way first: both must find a polygon for every start, the
// same one (by its index: Detour gets the polygons in the engine's order),
// and the same nearest point within 0.01 ft across the floor; else both
// rows fail. Path_Engine at radius 1 ft has no Detour row beside it: Detour's
// query takes no walker radius (its mesh is eroded by the agent's radius
// when it is built, another mesh), so that row is the engine alone.
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "tools/nav_mesh_writer.h"
#include "world/navmesh.h"

namespace {

constexpr int kCells = 64;
constexpr float kCell = 2.0f;
constexpr int kQueries = 512;

bool keepCell(int c, int r) { return !((c / 8) % 3 == 1 && (r / 8) % 3 == 1 && c % 8 < 5 && r % 8 < 5); }

struct SScene {
  SNavMeshDesc desc;
  CNavMesh mesh;
  dtNavMesh* detour = nullptr;
  dtNavMeshQuery* query = nullptr;
  dtQueryFilter filter;
  std::vector<CVector> starts, goals;
  int disabledPart = 1;

  SScene() {
    addNavGridFloor(desc, kCells, kCells, kCell, 0.0f, 0.0f, 0.0f, 0, keepCell);
    // Merge every other pair of squares in row 3 of each 8-row band into a
    // hexagon: polygons of 4 and 6 vertices.
    std::vector<SNavPolyDesc> merged;
    for (size_t i = 0; i < desc.polygons.size(); ++i) {
      SNavPolyDesc& p = desc.polygons[i];
      const CVector& v0 = desc.vertices[p.vertices[0]];
      const int c = int(v0.x / kCell), r = int(v0.z / kCell);
      if (r % 8 == 3 && c % 4 == 0 && c + 1 < kCells && i + 1 < desc.polygons.size() && keepCell(c, r) &&
          keepCell(c + 1, r)) {
        const SNavPolyDesc& q = desc.polygons[i + 1];
        SNavPolyDesc h = p;
        // (c,r) (c,r+1) (c+1,r+1) (c+2,r+1) (c+2,r) (c+1,r)
        h.vertices = {p.vertices[0], p.vertices[1], p.vertices[2], q.vertices[2], q.vertices[3], p.vertices[3]};
        merged.push_back(h);
        ++i;
        continue;
      }
      merged.push_back(p);
    }
    desc.polygons = merged;
    // The disabled part: a band across the middle, with gaps to pass.
    for (SNavPolyDesc& p : desc.polygons) {
      const CVector& v0 = desc.vertices[p.vertices[0]];
      const int c = int(v0.x / kCell), r = int(v0.z / kCell);
      if (r == kCells / 2 && c % 16 > 3) p.part = disabledPart;
    }
    desc.parts.resize(2);
    desc.parts[0].name = "floor";
    desc.parts[1].name = "gate";
    buildNavMeshTopology(desc);
    // The clearances the world builder stores: the engine's own, computed
    // over the written mesh.
    {
      std::vector<uint8_t> block = writeNavMeshBlock(desc);
      CInStreamMemory in(block.data() + 4, int(block.size()) - 4);
      mesh.loadBinary(in);
      for (int i = 0; i < mesh.polygonCount; ++i) {
        const SNavPoly& p = mesh.polygons[i];
        for (int e = 0; e < p.vertexCount; ++e) {
          if (!p.neighbours[e] || p.neighbours[e] < &p) continue;
          SNavEdge& edge = mesh.edges[p.edgeIndices[e]];
          mesh.calculateEdgeClearance(&p, p.neighbours[e], mesh.vertices[p.vertexIndices[e]],
                                      mesh.vertices[p.vertexIndices[e + 1]], &edge);
          for (int m = 0; m < 7; ++m) desc.edgeClearances[p.edgeIndices[e]][m] = edge.clearance[m];
        }
      }
    }
    std::vector<uint8_t> block = writeNavMeshBlock(desc);
    CInStreamMemory in(block.data() + 4, int(block.size()) - 4);
    mesh.loadBinary(in);
    mesh.enablePart(disabledPart, false);
    mesh.recalculateClearances();
    buildDetour();

    // Starts and goals at the centres of seeded enabled polygons: on the
    // mesh for both sides, so both must find the same answer.
    std::mt19937 rng(1234);
    std::vector<CVector> centres;
    for (const SNavPolyDesc& p : desc.polygons) {
      if (p.part == disabledPart) continue;
      CVector c(0, 0, 0);
      for (int v : p.vertices) c = c + desc.vertices[v];
      c = c * (1.0f / float(p.vertices.size()));
      c.y = 0.5f;
      centres.push_back(c);
    }
    for (int i = 0; i < kQueries; ++i) {
      starts.push_back(centres[rng() % centres.size()]);
      goals.push_back(centres[rng() % centres.size()]);
    }
  }

  ~SScene() {
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(detour);
  }

  void buildDetour() {
    // The same vertices (quantised exactly: cell size 0.5) and polygons, in
    // the same winding (reversed, Detour's funnel zig-zags across them).
    const float cs = 0.5f, ch = 0.5f;
    std::vector<unsigned short> verts;
    for (const CVector& v : desc.vertices) {
      verts.push_back((unsigned short)(v.x / cs));
      verts.push_back((unsigned short)(v.y / ch));
      verts.push_back((unsigned short)(v.z / cs));
    }
    const int nvp = 6;
    std::vector<unsigned short> polys;
    std::vector<unsigned short> flags;
    std::vector<unsigned char> areas;
    for (const SNavPolyDesc& p : desc.polygons) {
      const int n = int(p.vertices.size());
      unsigned short vs[6], ns[6];
      for (int k = 0; k < 6; ++k) vs[k] = ns[k] = 0xffff;
      for (int k = 0; k < n; ++k) {  // edge k runs from vertex k to k + 1 on both sides
        vs[k] = (unsigned short)p.vertices[k];
        ns[k] = p.neighbours[k] < 0 ? 0xffff : (unsigned short)p.neighbours[k];
      }
      polys.insert(polys.end(), vs, vs + nvp);
      polys.insert(polys.end(), ns, ns + nvp);
      flags.push_back(p.part == disabledPart ? 2 : 1);
      areas.push_back(0);
    }
    dtNavMeshCreateParams params;
    std::memset(&params, 0, sizeof params);
    params.verts = verts.data();
    params.vertCount = int(desc.vertices.size());
    params.polys = polys.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = int(desc.polygons.size());
    params.nvp = nvp;
    params.bmin[0] = params.bmin[1] = params.bmin[2] = 0.0f;
    params.bmax[0] = params.bmax[2] = kCells * kCell;
    params.bmax[1] = 1.0f;
    params.walkableHeight = 6.0f;
    params.walkableRadius = 0.0f;
    params.walkableClimb = 1.0f;
    params.cs = cs;
    params.ch = ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) abort();
    detour = dtAllocNavMesh();
    if (dtStatusFailed(detour->init(data, size, DT_TILE_FREE_DATA))) abort();
    query = dtAllocNavMeshQuery();
    if (dtStatusFailed(query->init(detour, 4096))) abort();
    filter.setIncludeFlags(1);
    filter.setExcludeFlags(0);
  }
};

SScene& scene() {
  static SScene s;
  return s;
}

float polylineLength(const float* xyz, int count) {
  float total = 0;
  for (int k = 1; k < count; ++k) {
    const float dx = xyz[3 * k] - xyz[3 * k - 3], dz = xyz[3 * k + 2] - xyz[3 * k - 1];
    total += std::sqrt(dx * dx + dz * dz);
  }
  return total;
}

// Query i on the engine (radius 0): reached, and the path's length in feet.
bool enginePath(SScene& s, int i, float& length) {
  SNavMeshPathQuery q;
  q.start = s.starts[i];
  q.goal = s.goals[i];
  s.mesh.solve(&q);
  std::vector<float> xyz;
  for (int k = 0; k < q.pathPointCount; ++k) {
    xyz.push_back(q.pathPoints[k].x);
    xyz.push_back(q.pathPoints[k].y);
    xyz.push_back(q.pathPoints[k].z);
  }
  length = polylineLength(xyz.data(), q.pathPointCount);
  return q.status == eSolveSuccess;
}

// Query i on Detour: reached, and the straight path's length in feet.
bool detourPath(SScene& s, int i, float& length) {
  const float extents[3] = {2.0f, 8.0f, 2.0f};
  dtPolyRef path[256], a = 0, b = 0;
  float straight[64 * 3], pa[3], pb[3];
  int count = 0, straightCount = 0;
  length = 0;
  s.query->findNearestPoly(&s.starts[i].x, extents, &s.filter, &a, pa);
  s.query->findNearestPoly(&s.goals[i].x, extents, &s.filter, &b, pb);
  if (!a || !b) return false;
  const dtStatus st = s.query->findPath(a, b, pa, pb, &s.filter, path, &count, 256);
  if (!dtStatusSucceed(st) || count == 0 || path[count - 1] != b) return false;
  s.query->findStraightPath(pa, pb, path, count, straight, nullptr, nullptr, &straightCount, 64);
  length = polylineLength(straight, straightCount);
  return true;
}

// Empty when both sides agree on every query, else the first disagreement.
const std::string& pathDisagreement() {
  static const std::string text = [] {
    SScene& s = scene();
    for (int i = 0; i < kQueries; ++i) {
      float ours = 0, theirs = 0;
      const bool a = enginePath(s, i, ours), b = detourPath(s, i, theirs);
      char line[200];
      if (a != b) {
        std::snprintf(line, sizeof line, "query %d: the engine %s the goal, Detour %s", i, a ? "reaches" : "misses",
                      b ? "reaches it" : "misses it");
        return std::string(line);
      }
      if (a && (ours < 0.95f * theirs - 1.0f || ours > 1.3f * theirs + 1.0f)) {
        std::snprintf(line, sizeof line, "query %d: path %.2f ft on the engine, %.2f ft on Detour", i, ours, theirs);
        return std::string(line);
      }
    }
    return std::string();
  }();
  return text;
}

bool pathsAgree(benchmark::State& state) {
  const std::string& problem = pathDisagreement();
  if (problem.empty()) return true;
  std::fprintf(stderr, "the engine and Detour disagree: %s\n", problem.c_str());
  state.SkipWithError(problem.c_str());
  for (auto _ : state) {}
  return false;
}

// Empty when both sides find the same polygon and nearest point for every
// start, else the first disagreement.
const std::string& nearestDisagreement() {
  static const std::string text = [] {
    SScene& s = scene();
    const float extents[3] = {2.0f, 8.0f, 2.0f};
    for (int i = 0; i < kQueries; ++i) {
      SFindClosestPolyInfo info;
      info.point = s.starts[i];
      info.terrainMask = 5;
      const bool a = s.mesh.findClosestPoly(info);
      dtPolyRef ref = 0;
      float nearest[3] = {0, 0, 0};
      s.query->findNearestPoly(&s.starts[i].x, extents, &s.filter, &ref, nearest);
      const int ours = a && info.polygon ? s.mesh.polyIndex(info.polygon) : -1;
      const int theirs = ref ? int(s.detour->decodePolyIdPoly(ref)) : -1;
      const float dx = info.closestPoint.x - nearest[0], dz = info.closestPoint.z - nearest[2];
      if (ours != theirs || ours < 0 || dx * dx + dz * dz > 0.0001f) {
        char line[240];
        std::snprintf(line, sizeof line,
                      "start %d: the engine finds polygon %d at (%.3f, %.3f), Detour polygon %d at (%.3f, %.3f)", i,
                      ours, info.closestPoint.x, info.closestPoint.z, theirs, nearest[0], nearest[2]);
        return std::string(line);
      }
    }
    return std::string();
  }();
  return text;
}

bool nearestAgree(benchmark::State& state) {
  const std::string& problem = nearestDisagreement();
  if (problem.empty()) return true;
  std::fprintf(stderr, "the engine and Detour disagree: %s\n", problem.c_str());
  state.SkipWithError(problem.c_str());
  for (auto _ : state) {}
  return false;
}

void NearestPoly_Engine(benchmark::State& state) {
  SScene& s = scene();
  if (!nearestAgree(state)) return;
  int i = 0, found = 0;
  for (auto _ : state) {
    SFindClosestPolyInfo info;
    info.point = s.starts[i];
    info.terrainMask = 5;
    found += s.mesh.findClosestPoly(info);
    benchmark::DoNotOptimize(info.polygon);
    i = (i + 1) % kQueries;
  }
  state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations());
}

void NearestPoly_Detour(benchmark::State& state) {
  SScene& s = scene();
  if (!nearestAgree(state)) return;
  const float extents[3] = {2.0f, 8.0f, 2.0f};
  int i = 0, found = 0;
  for (auto _ : state) {
    dtPolyRef ref = 0;
    float nearest[3];
    s.query->findNearestPoly(&s.starts[i].x, extents, &s.filter, &ref, nearest);
    found += ref != 0;
    benchmark::DoNotOptimize(ref);
    i = (i + 1) % kQueries;
  }
  state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations());
}

void Path_Engine(benchmark::State& state) {
  SScene& s = scene();
  const float radius = float(state.range(0)) * 0.5f;
  if (!pathsAgree(state)) return;
  int i = 0, solved = 0, points = 0;
  for (auto _ : state) {
    SNavMeshPathQuery q;
    q.start = s.starts[i];
    q.goal = s.goals[i];
    q.desiredRadius = radius;
    q.minimumRadius = radius;
    s.mesh.solve(&q);
    solved += q.status == eSolveSuccess;
    points += q.pathPointCount;
    i = (i + 1) % kQueries;
  }
  state.counters["solved"] = benchmark::Counter(solved, benchmark::Counter::kAvgIterations);
  state.counters["points"] = benchmark::Counter(points, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(radius > 0 ? "walker radius: no Detour counterpart (its query takes no radius)"
                            : "the queries of Path_Detour");
}

void Path_Detour(benchmark::State& state) {
  SScene& s = scene();
  const float extents[3] = {2.0f, 8.0f, 2.0f};
  if (!pathsAgree(state)) return;
  int i = 0, solved = 0, points = 0;
  dtPolyRef path[256];
  float straight[64 * 3];
  for (auto _ : state) {
    dtPolyRef a = 0, b = 0;
    float pa[3], pb[3];
    s.query->findNearestPoly(&s.starts[i].x, extents, &s.filter, &a, pa);
    s.query->findNearestPoly(&s.goals[i].x, extents, &s.filter, &b, pb);
    int count = 0, straightCount = 0;
    if (a && b) {
      const dtStatus st = s.query->findPath(a, b, pa, pb, &s.filter, path, &count, 256);
      if (dtStatusSucceed(st) && count > 0 && path[count - 1] == b) {
        s.query->findStraightPath(pa, pb, path, count, straight, nullptr, nullptr, &straightCount, 64);
        ++solved;
      }
    }
    points += straightCount;
    i = (i + 1) % kQueries;
  }
  state.counters["solved"] = benchmark::Counter(solved, benchmark::Counter::kAvgIterations);
  state.counters["points"] = benchmark::Counter(points, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(NearestPoly_Engine);
BENCHMARK(NearestPoly_Detour);
BENCHMARK(Path_Engine)->Arg(0)->Arg(2);   // radius 0 and 1 foot
BENCHMARK(Path_Detour);
