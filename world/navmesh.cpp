// The navigation mesh's data: loading the world file's navigation block,
// reset, part switching and retyping (the script class is the framework's).

#include "world/navmesh.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/heap.h"
#include "core/stream.h"
#include "core/string_utils.h"

// Marks an unused route goal; reset fills every component's route goals with it.
const CVector kUnusedSlot(FLT_MAX, FLT_MAX, FLT_MAX);
float meshDisplayOptions[7] = {0.6f, 0.8f, 0.5f, 0.6f, 0.7f, 0.8f, 5.0f};

CNavMesh theNavMesh;
CNavMesh* gNavMesh = &theNavMesh;

namespace {

// Little-endian words from the stream; the first short read sticks.
struct SBlockReader {
  CInStream& stream;
  bool failed = false;
  int32_t word() {
    uint8_t b[4];
    // Once a read has failed, every later read returns 0 without touching the stream, so a parser
    // can read a run of fields and check failed once.
    if (failed || stream.read(b, 4) != 4) {
      failed = true;
      return 0;
    }
    // Assembled little-endian whatever the host's byte order.
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  float real() {
    int32_t w = word();
    float f;
    // memcpy reuses the word's bits as a float without breaking aliasing rules.
    std::memcpy(&f, &w, 4);
    return f;
  }
  CVector vector() {
    // x and y go into locals first because the order in which constructor arguments are evaluated
    // is unspecified; this keeps the stream order x, y, z.
    float x = real(), y = real();
    return CVector(x, y, real());
  }
};

// Counts far beyond any level: a hostile count must not reach the allocator.
constexpr int32_t kMaxBlockCount = 1 << 22;

template <class T>
T* allocArray(int count) {
  // A zero or negative count gives null, which callers treat as success for an empty array.
  if (count <= 0) return nullptr;
  void* block = ourMalloc2(int(sizeof(T)) * count);
  if (!block) return nullptr;
  T* items = static_cast<T*>(block);
  // The memory comes from ourMalloc2 and is given back with ourFree, so items are built with
  // placement new and are never destroyed.
  for (int i = 0; i < count; ++i) new (&items[i]) T();
  return items;
}

}  // namespace

void SNavPoly::setDefaults() {
  *this = SNavPoly();
  for (int i = 0; i < kNavRouteSlots; ++i) {
    routeDistance[i] = kNavNoRoute;
    routeNext[i] = nullptr;
  }
  // The bound is <= to cover the extra slot that repeats vertex 0 to close the loop.
  for (int i = 0; i <= kNavMaxPolyVertices; ++i) vertexIndices[i] = 0;
  for (int i = 0; i < kNavMaxPolyVertices; ++i) {
    neighbours[i] = nullptr;
    edgeIndices[i] = -1;
  }
  // The bounds start at plus and minus 2^31, so a polygon whose bounds were never computed covers
  // everything.
  bounds[0] = bounds[2] = bounds[4] = -2147483648.0f;
  bounds[1] = bounds[3] = bounds[5] = 2147483648.0f;
}

void SNavPartInfo::reset() {
  *this = SNavPartInfo();
  bounds.setEmpty();
  for (SNavPartLink& l : links) {
    l.loaded[0] = 0;
    l.loaded[1] = 0;
    // Loaded slots 2 and 3 default to -1; runtime slots copy loaded slots 1 to 3.
    l.loaded[2] = -1;
    l.loaded[3] = -1;
    for (int i = 0; i < 3; ++i) l.runtime[i] = l.loaded[i + 1];
    l.counter = 0;
  }
}

// ---- memory ----------------------------------------------------------------

CNavMesh::~CNavMesh() { empty(); }

CNavMesh::SFastSearchPolyList::~SFastSearchPolyList() {
  if (records) ourFree(records);
  if (cellStart) ourFree(cellStart);
  if (cellRecords) ourFree(cellRecords);
}

void CNavMesh::freeMemory() {
  if (vertices) ourFree(vertices);
  if (polygons) ourFree(polygons);
  if (components) ourFree(components);
  if (parts) ourFree(parts);
  if (edges) ourFree(edges);
  if (openList) ourFree(openList);
  // The fast search list is released with delete, unlike the arrays above.
  delete fastSearchList;
  vertices = nullptr;
  polygons = nullptr;
  components = nullptr;
  parts = nullptr;
  edges = nullptr;
  openList = nullptr;
  fastSearchList = nullptr;
  // Zero counts make every loop over these arrays do nothing.
  vertexCapacity = vertexCount = polygonCapacity = polygonCount = 0;
  componentCapacity = componentCount = partCapacity = partCount = 0;
  edgeCapacity = edgeCount = openListCapacity = openListCount = 0;
  // The cache holds polygon pointers of the freed block.
  polyCache.clear();
}

bool CNavMesh::initializeMemory(int nVertices, int nPolygons, int nComponents) {
  // Freeing first means a failed call leaves an empty mesh.
  freeMemory();
  if (nVertices < 0 || nPolygons < 0 || nComponents < 0) return false;
  vertices = allocArray<CVector>(nVertices);
  polygons = allocArray<SNavPoly>(nPolygons);
  components = allocArray<SNavComponent>(nComponents);
  // One slot more than there are polygons.
  openList = nPolygons >= 0 ? static_cast<SNavPoly**>(ourMalloc2(int(sizeof(SNavPoly*)) * (nPolygons + 1))) : nullptr;
  if ((nVertices > 0 && !vertices) || (nPolygons > 0 && !polygons) || (nComponents > 0 && !components) ||
      !openList) {
    // Any failed allocation undoes all of them.
    freeMemory();
    return false;
  }
  vertexCapacity = nVertices;
  // polygonCount is set here; vertexCount and componentCount are set by loadBinary once their data
  // is read.
  polygonCapacity = polygonCount = nPolygons;
  componentCapacity = nComponents;
  openListCapacity = nPolygons + 1;
  for (int i = 0; i < nPolygons; ++i) polygons[i].setDefaults();
  return true;
}

void CNavMesh::empty() {
  freeMemory();
  clearancesDirty = false;
  changedPartCount = 0;
}

int CNavMesh::getMemoryUsage() const {
  // Uses fixed sizes per record, not sizeof. Example: 10 polygons and nothing else give 4120 + 172
  // = 4292.
  return partCount * 180 + componentCount * 192 + vertexCount * 12 + polygonCount * 412 + 172;
}

// ---- loading ---------------------------------------------------------------

bool CNavMesh::loadBinary(CInStream& stream, String* error) {
  // Every failure empties the mesh, so a refused block never leaves it half loaded.
  auto refuse = [&](const char* why, int item) {
    if (error) error->printf("Navigation data: %s (%d)", why, item);
    empty();
    return false;
  };
  SBlockReader in{stream};
  const int32_t nVertices = in.word(), nPolygons = in.word(), nComponents = in.word(), nParts = in.word(),
                nEdges = in.word();
  if (in.failed) return refuse("block cut short in its counts", 0);
  // No vertices and no polygons mean an empty mesh, which counts as success.
  if (nVertices == 0 && nPolygons == 0) {
    empty();
    return true;
  }
  const int32_t counts[5] = {nVertices, nPolygons, nComponents, nParts, nEdges};
  for (int i = 0; i < 5; ++i)
    if (counts[i] < 0 || counts[i] > kMaxBlockCount) return refuse("count out of range", counts[i]);
  // Every record has a least size: a count the rest of the stream cannot
  // hold is refused before anything is allocated.
  const int length = stream.getLength(), position = stream.tell();
  if (length >= 0 && position >= 0) {
    // Minimum bytes per record: 12 per vertex, 56 per polygon (before its index lists), 16 per
    // part and 28 per edge. Example: 1000 vertices and 100 polygons need at least 17600 bytes. The
    // check is skipped when the length or position is unknown.
    const int64_t least = int64_t(nVertices) * 12 + int64_t(nPolygons) * 56 + int64_t(nParts) * 16 + int64_t(nEdges) * 28;
    if (least > int64_t(length - position)) return refuse("block cut short", length);
  }
  if (!initializeMemory(nVertices, nPolygons, nComponents)) return refuse("out of memory", nPolygons);
  parts = allocArray<SNavPartInfo>(nParts);
  if (nParts > 0 && !parts) return refuse("out of memory", nParts);
  partCapacity = nParts;
  // Parts are allocated after initializeMemory and reset to their defaults before the file fills
  // them.
  for (int i = 0; i < nParts; ++i) parts[i].reset();

  for (int i = 0; i < nVertices; ++i) vertices[i] = in.vector();
  vertexCount = nVertices;

  for (int i = 0; i < nPolygons; ++i) {
    SNavPoly& p = polygons[i];
    p.setDefaults();
    p.component = in.word();
    p.centre = in.vector();
    p.altitudeMin = in.real();
    p.altitudeMax = in.real();
    p.lowerBandNormal = in.vector();
    p.upperBandNormal = in.vector();
    const int32_t n = in.word();
    // Checked before the vertex count is used, so a short stream cannot give a false count.
    if (in.failed) return refuse("polygon cut short", i);
    // Fewer than 3 vertices encloses nothing; with none the polygon would
    // name a vertex of an array that may not exist.
    if (n < 3 || n > kNavMaxPolyVertices) return refuse("polygon vertex count out of range", i);
    p.vertexCount = n;
    for (int k = 0; k < n; ++k) {
      p.vertexIndices[k] = in.word();
      if (p.vertexIndices[k] < 0 || p.vertexIndices[k] >= nVertices) return refuse("vertex index out of range", i);
    }
    p.vertexIndices[n] = p.vertexIndices[0];
    for (int k = 0; k < n; ++k) {
      const int32_t nb = in.word();
      // -1 marks a boundary edge with no neighbour.
      if (nb < -1 || nb >= nPolygons) return refuse("neighbour index out of range", i);
      p.neighbours[k] = nb < 0 ? nullptr : &polygons[nb];
    }
    for (int k = 0; k < n; ++k) {
      p.edgeIndices[k] = in.word();
      // A boundary edge's index is never used; -1 is allowed there.
      const bool boundary = p.neighbours[k] == nullptr;
      if (p.edgeIndices[k] >= nEdges || p.edgeIndices[k] < (boundary ? -1 : 0))
        return refuse("edge index out of range", i);
    }
    p.part = in.word();
    if (in.failed) return refuse("polygon cut short", i);
    // The part and component indices are checked only once the whole polygon has been read.
    if (p.part < 0 || p.part >= nParts) return refuse("part index out of range", i);
    if (p.component < 0 || p.component >= nComponents) return refuse("component index out of range", i);
  }

  for (int i = 0; i < nParts; ++i) {
    SNavPartInfo& part = parts[i];
    part.nameHash = in.word();
    // Loaded and runtime copies both come from the file, so reset can restore the runtime values.
    part.loadedTerrainType = part.terrainType = in.word();
    part.loadedCostMultiplier = part.costMultiplier = in.real();
    const int32_t m = in.word();
    if (in.failed) return refuse("part cut short", i);
    if (m < 0 || m > kNavMaxPartLinks) return refuse("part link count out of range", i);
    part.linkCount = m;
    // Only the first m links are read; the rest keep the values reset gave them.
    for (int k = 0; k < m; ++k)
      for (int v = 0; v < 4; ++v) part.links[k].loaded[v] = in.word();
  }
  partCount = nParts;
  componentCount = nComponents;

  if (nEdges > 0) {
    edges = allocArray<SNavEdge>(nEdges);
    if (!edges) return refuse("out of memory", nEdges);
    edgeCapacity = nEdges;
    for (int i = 0; i < nEdges; ++i)
      for (int m = 0; m < 7; ++m) edges[i].loadedClearance[m] = edges[i].clearance[m] = in.real();
  }
  edgeCount = nEdges;
  // Also covers the edge and part-link reads made since the last check.
  if (in.failed) return refuse("block cut short", nEdges);

  clearancesDirty = false;
  changedPartCount = 0;
  // Fills bounds, normals and band offsets, then reset restores the runtime part, edge and route
  // state from the loaded values and rebuilds the fast search list.
  computeRuntimePolyData();
  reset();
  return true;
}

void CNavMesh::computeRuntimePolyData() {
  // Part bounds are rebuilt from scratch out of their polygons' boxes.
  for (int i = 0; i < partCount; ++i) parts[i].bounds.setEmpty();
  for (int i = 0; i < polygonCount; ++i) {
    SNavPoly& p = polygons[i];
    const int n = p.vertexCount;
    p.vertexIndices[n] = p.vertexIndices[0];
    CBoundingBox3D box;
    box.setEmpty();
    CVector normal(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < n; ++k) {
      const CVector& a = vertices[p.vertexIndices[k]];
      const CVector& b = vertices[p.vertexIndices[k + 1]];
      box.add(a);
      // Newell's method: the sum over the edges gives a normal whose direction follows the winding
      // order.
      normal.x += (a.y - b.y) * (a.z + b.z);
      normal.y += (a.z - b.z) * (a.x + b.x);
      normal.z += (a.x - b.x) * (a.y + b.y);
    }
    if (n > 0) {
      // Layout is x min, x max, z min, z max, y min, y max.
      p.bounds[0] = box.min.x;
      p.bounds[1] = box.max.x;
      p.bounds[2] = box.min.z;
      p.bounds[3] = box.max.z;
      p.bounds[4] = box.min.y;
      p.bounds[5] = box.max.y;
      parts[p.part].bounds.add(box);
    }
    const float length = normal.length();
    // A degenerate polygon gets a zero normal instead of a division by zero.
    p.floorNormal = length > 0.0f ? normal / length : CVector(0.0f, 0.0f, 0.0f);
    p.lowerBandOffset = p.lowerBandNormal * CVector(p.centre.x, p.altitudeMin, p.centre.z);
    p.upperBandOffset = p.upperBandNormal * CVector(p.centre.x, p.altitudeMax, p.centre.z);
  }
}

void CNavMesh::reset() {
  for (int c = 0; c < componentCount; ++c)
    for (CVector& goal : components[c].routeGoals) goal = kUnusedSlot;
  for (int i = 0; i < partCount; ++i) {
    SNavPartInfo& part = parts[i];
    part.enabled = true;
    part.costMultiplier = part.loadedCostMultiplier;
    part.terrainType = part.loadedTerrainType;
    for (SNavPartLink& l : part.links) {
      for (int k = 0; k < 3; ++k) l.runtime[k] = l.loaded[k + 1];
      l.counter = 0;
    }
  }
  for (int i = 0; i < edgeCount; ++i) std::memcpy(edges[i].clearance, edges[i].loadedClearance, sizeof(float) * 7);
  clearancesDirty = false;
  changedPartCount = 0;
  // Cleared together with polyCache, so no polygon still points into the emptied cache.
  for (int i = 0; i < polygonCount; ++i) polygons[i].cacheNode = nullptr;
  polyCache.clear();
  rebuildFastSearchList();
}

void CNavMesh::rebuildFastSearchList() {
  delete fastSearchList;
  fastSearchList = buildFastSearchPolyList(nullptr);
}

// ---- parts -----------------------------------------------------------------

int CNavMesh::findPartByName(const char* name) const {
  if (!name) return -1;
  const int32_t hash = computeStringHashIgnoreCase(name, 0);
  for (int i = 0; i < partCount; ++i)
    if (parts[i].nameHash == hash) return i;
  return -1;
}

void CNavMesh::partChanged(SNavPartInfo* part) {
  clearancesDirty = true;
  // When the changed list is full, recalculateClearances runs before the next part is appended.
  if (changedPartCount >= kNavMaxChangedParts) recalculateClearances();
  changedParts[changedPartCount++] = part;
  clearancesDirty = true;
  // Each change calls the registered callback and rebuilds the fast search list.
  if (callbackCount > 0 && callback) callback(callbackContext);
  rebuildFastSearchList();
}

void CNavMesh::enablePart(int index, bool enable) {
  // Enabling a part that is already enabled does nothing, so the callback does not run.
  if (index < 0 || index >= partCount || parts[index].enabled == enable) return;
  parts[index].enabled = enable;
  partChanged(&parts[index]);
}

void CNavMesh::setPartTerrainType(int index, const STerrainTypeInfo& info) {
  if (index < 0 || index >= partCount) return;
  SNavPartInfo& part = parts[index];
  // Keeps the bits above the low three and replaces the low three from info.
  const int32_t type =
      (part.terrainType & ~7) | (info.land ? eTerrainLand : 0) | (info.air ? eTerrainAir : 0) | (info.sea ? eTerrainSea : 0);
  if (type == part.terrainType) return;
  part.terrainType = type;
  partChanged(&part);
}

// An unknown name gives -1, which enablePart ignores.
void CNavMesh::enablePartByName(const char* name, bool enable) { enablePart(findPartByName(name), enable); }

bool CNavMesh::getPartEnabledByName(const char* name) const {
  const int i = findPartByName(name);
  // An unknown name reads as disabled.
  return i >= 0 && parts[i].enabled;
}

void CNavMesh::setPartTerrainTypeByName(const char* name, const STerrainTypeInfo* info) {
  if (info) setPartTerrainType(findPartByName(name), *info);
}

bool CNavMesh::addRuntimeDataChangedCallback(RuntimeDataChangedCallback fn, void* context) {
  // Only one callback at a time; a second registration is refused.
  if (!fn || callbackCount > 0) return false;
  callback = fn;
  callbackContext = context;
  callbackCount = 1;
  return true;
}

bool CNavMesh::removeRuntimeDataChangedCallback(RuntimeDataChangedCallback fn, void* context) {
  // Removal needs both fn and context to match the registered pair.
  if (callbackCount == 0 || callback != fn || callbackContext != context) return false;
  callback = nullptr;
  callbackContext = nullptr;
  callbackCount = 0;
  return true;
}
