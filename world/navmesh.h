#pragma once
// The navigation mesh: convex polygons over shared vertices, linked to their
// neighbours across shared edges, grouped into named parts that scripts switch
// on and off and retype, with a clearance for every shared edge per terrain
// mask. One mesh exists, theNavMesh (gNavMesh); it is empty without a level
// or when the level has no navigation data.
//
// Units are feet; y is up. Every polygon test (inside, edges, crossings) is
// made in the XZ plane; heights come from planes. A polygon's interior lies on
// the inner side of every edge: for edge e = v[i+1] - v[i] and a point p,
// e.x * (p.z - v[i].z) - e.z * (p.x - v[i].x) <= 0.
//
// Invariants after a successful load: every vertex index, neighbour, edge
// index, part and component of every polygon is inside its table (the loader
// refuses a block that breaks one); vertexIndices[n] == vertexIndices[0];
// the open list has polygonCount + 1 slots; the fast search list copies the
// parts' current state (rebuilt after every part change and every reset).
//
// Terrain masks: land 1, air 2, sea 4; higher bits are user classes. A part's
// type matches a mask when (type & mask & 7) != 0 and, where the type has bits
// above the lowest three, the mask shares one of them.

#include <cfloat>
#include <cstdint>
#include <vector>

#include "core/bounding_box.h"
#include "core/ql_string.h"
#include "core/qlarray.h"
#include "core/static_heap.h"
#include "core/vector.h"

class CInStream;

inline constexpr int32_t kNavMeshVersion = 62;
inline constexpr int kNavMaxPolyVertices = 12;
inline constexpr int kNavMaxPartLinks = 4;
inline constexpr int kNavRouteSlots = 16;
inline constexpr int kNavMaxChangedParts = 16;
inline constexpr int kNavMaxPath = 64;             // points, polygons and portals of one query
inline constexpr int kNavMaxForbiddenTransitions = 16;
inline constexpr int kNavPolyCacheSize = 1024;
inline constexpr float kNavNoRoute = 2147483648.0f;
inline constexpr float kNavMaxClearance = 10.0f;  // feet

enum ETerrainTypeBits : int32_t { eTerrainLand = 1, eTerrainAir = 2, eTerrainSea = 4 };

extern const CVector kUnusedSlot;        // FLT_MAX in all three coordinates
extern float meshDisplayOptions[7];      // debug display only
extern float fineStep;                   // resampling step of the path relaxation, feet (2.0)
extern int spIterations;                 // relaxation passes (10)

// The shared terrain rule (see the top of the file).
inline bool terrainTypeMatches(int32_t type, int32_t mask) {
  if ((type & mask & 7) == 0) return false;
  const int32_t high = type & ~7;
  return high == 0 || (high & mask) != 0;
}

// Segments ab and cd cross in the XZ plane, strictly inside both (touching
// ends and parallel segments do not). *point = a + t (b - a) with y
// interpolated likewise, *t the parameter; either may be null.
bool lineSegIntersectXZ(const CVector& a, const CVector& b, const CVector& c, const CVector& d, CVector* point,
                        float* t);

// What the A* open list orders: the first field of every polygon.
struct SNavObject {
  float f = 0.0f, g = 0.0f, h = 0.0f;   // total, cost so far, heuristic
};

struct SNavPoly : SNavObject {
  // What the search touches for every neighbour comes first, the route
  // tables last (an in-memory record: the order is free).
  int32_t state = 0;                       // A*: 0 unvisited, 1 open, 2 closed
  SNavPoly* parent = nullptr;              // A* predecessor, towards the goal
  int32_t heapIndex = -1;                  // position in the open list
  int32_t vertexCount = 0;                 // 0..12
  int32_t part = -1;
  int32_t component = 0;
  CVector centre{0.0f, 0.0f, 0.0f};        // the A* waypoint; a point of the floor plane
  SNavPoly* neighbours[kNavMaxPolyVertices];       // across edge i (vertex i to i + 1), or null
  int32_t edgeIndices[kNavMaxPolyVertices];        // SNavEdge of edge i
  int32_t vertexIndices[kNavMaxPolyVertices + 1];  // entry n repeats entry 0
  CVector floorNormal{0.0f, 0.0f, 0.0f};   // Newell normal, unit or zero
  float bounds[6];                         // min x, max x, min z, max z, min y, max y
  float altitudeMin = -FLT_MAX, altitudeMax = FLT_MAX;
  CVector lowerBandNormal{0.0f, 1.0f, 0.0f}, upperBandNormal{0.0f, 1.0f, 0.0f};
  float lowerBandOffset = 0.0f, upperBandOffset = 0.0f;
  StaticHeap<SNavPoly*, kNavPolyCacheSize>::Node* cacheNode = nullptr;
  uint32_t cacheStamp = 0;                 // when it last moved to the cache's front
  float routeDistance[kNavRouteSlots];     // per precomputed route; kNavNoRoute: none
  SNavPoly* routeNext[kNavRouteSlots];     // null at a route's end

  void setDefaults();
};

struct SNavPartLink {
  int32_t loaded[4];     // defaults 0, 0, -1, -1
  int32_t runtime[3];    // copies of loaded[1..3], restored by reset
  int32_t counter;       // 0 after reset
};

struct SNavPartInfo {
  int32_t nameHash = 0;                // computeStringHashIgnoreCase(name, 0)
  bool enabled = true;
  CBoundingBox3D bounds{};             // union of its polygons' bounds
  int32_t loadedTerrainType = 3;
  int32_t terrainType = 3;
  float costMultiplier = 1.0f;
  float loadedCostMultiplier = 1.0f;
  int32_t linkCount = 0;               // 0..4
  SNavPartLink links[kNavMaxPartLinks];

  void reset();
};

struct SNavComponent {
  CVector routeGoals[kNavRouteSlots];  // kUnusedSlot: no goal
};

struct SNavEdge {
  float loadedClearance[7];  // entry m - 1 for terrain mask m = 1..7, feet, at most 10
  float clearance[7];        // runtime
};

// The script record of a terrain type: three 32-bit booleans.
struct STerrainTypeInfo {
  int32_t land = 0, air = 0, sea = 0;
  static void initClass();
};
static_assert(sizeof(STerrainTypeInfo) == 12, "script record of 12 bytes");

// The closest-polygon query, filled by its caller and by the search.
struct SFindClosestPolyInfo {
  static float defaultHDistTol, defaultVDistBelowPolyTol, defaultVDistAbovePolyTol,
      defaultVDistAboveAltBoundsTol, defaultVDistBelowAltBoundsTol;

  CVector point{FLT_MAX, FLT_MAX, FLT_MAX};
  float hDistTol = defaultHDistTol;               // search radius in XZ
  float vDistBelowPolyTol = defaultVDistBelowPolyTol;
  float vDistAbovePolyTol = defaultVDistAbovePolyTol;
  float vDistAboveAltBoundsTol = defaultVDistAboveAltBoundsTol;   // altitude mode only
  float vDistBelowAltBoundsTol = defaultVDistBelowAltBoundsTol;   // altitude mode only
  int32_t component = -1;                         // -1 any
  int32_t terrainMask = 5;
  bool altitudeMode = false;
  // outputs (distance and squaredDistance are also inputs: the best so far)
  CVector closestPoint{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  float distance = FLT_MAX;
  float verticalOffset = -FLT_MAX;
  float squaredDistance = FLT_MAX;
  SNavPoly* polygon = nullptr;
  CVector edgeStart{FLT_MAX, FLT_MAX, FLT_MAX}, edgeEnd{FLT_MAX, FLT_MAX, FLT_MAX};  // FLT_MAX: inside

  void resetOutputs();
};

enum ESolveStatus : int32_t {
  eSolveSuccess = 0,
  eSolveNoSolution = 1,
  eSolveNoStartPoly = 2,
  eSolveNoGoalPoly = 3,
  eSolveNoPolys = 4,
  eSolveDifferentComponents = 5,
  eSolveNoRoute = 6,
};

struct SNavMeshPathQuery {
  static float defaultDesiredRadius;   // 4.0
  static float defaultMinimumRadius;   // 2.0

  int32_t mode = 0;                    // 0 search, 1 precomputed route
  bool statusOnly = false;
  CVector start{0.0f, 0.0f, 0.0f}, goal{0.0f, 0.0f, 0.0f};
  SFindClosestPolyInfo closestPolyInfo;  // both ends; its terrain mask is the walker's
  float desiredRadius = defaultDesiredRadius;   // feet kept from the boundary
  float minimumRadius = defaultMinimumRadius;   // narrower edges are impassable
  float maximumRouteLength = 2147483648.0f;     // precomputed mode
  int32_t routeSlot = -1;                       // precomputed mode: 0..15
  int32_t forbiddenTransitions[kNavMaxForbiddenTransitions][2];  // (from part, to part)
  int32_t forbiddenTransitionCount = 0;
  int32_t status = eSolveNoSolution;
  CVector pathPoints[kNavMaxPath];
  int32_t pathPointCount = 0;
  SNavPoly* pathPolys[kNavMaxPath];
  int32_t pathPolyCount = 0;
  CVector portals[kNavMaxPath][2];
  CVector startOnMesh{0.0f, 0.0f, 0.0f}, goalOnMesh{0.0f, 0.0f, 0.0f};

  SNavMeshPathQuery() { setDefaults(); }
  void setDefaults();
  float computePathLength() const;     // 3D, 0 for fewer than two points
};

struct STerminalEdge {
  CVector start{0.0f, 0.0f, 0.0f}, end{0.0f, 0.0f, 0.0f};
  CVector nearest{0.0f, 0.0f, 0.0f};   // nearest-edge search only
  float squaredDistance = 0.0f;        // nearest-edge search only, XZ
};

struct STerminalEdgeQuery {
  CVector point{0.0f, 0.0f, 0.0f};
  CBoundingBox3D box{};
  float radius = 0.0f;
  int32_t terrainMask = 0;
  Array<STerminalEdge> result;          // the caller sizes it (64) and it grows as needed
};

class CNavMesh {
public:
  // The packed copy of the polygons that the closest-polygon scan reads in
  // one pass. Records lie back to back in one MEM2 block: an SFastSearchRecord
  // followed by its n + 1 vertex positions (the first repeated).
  struct SFastSearchRecord {
    uint32_t enabled;      // the part's flag, 0 or 1
    uint32_t terrainType;  // the part's current type
    int32_t component;
    CVector floorNormal;
    CVector centre;
    float minX, maxX, minZ, maxZ;
    float altitudeMin, altitudeMax;
    int32_t polygonIndex;
    int32_t vertexCount;
  };
  static_assert(sizeof(SFastSearchRecord) == 68, "packed record header");
  struct SFastSearchPolyList {
    int32_t count = 0;
    uint8_t* records = nullptr;   // MEM2
    // A uniform XZ grid over the records' bounds: cell c lists, in list
    // order, the byte offsets of the records whose bounds overlap it. A scan
    // visits only the cells its search square meets, in list order, so it
    // finds what the full scan finds (records outside the square are
    // rejected by their bounds anyway). No grid (columns 0) when no record
    // has finite bounds.
    int32_t columns = 0, rows = 0;
    float minX = 0.0f, minZ = 0.0f, cellSize = 1.0f;
    uint32_t* cellStart = nullptr;    // columns * rows + 1 entries, MEM2
    uint32_t* cellRecords = nullptr;  // MEM2
    mutable std::vector<uint32_t> scratch;   // a scan's candidates
    mutable std::vector<uint64_t> marks;     // polygons met by a boundary-edge search
    ~SFastSearchPolyList();
  };
  using PolyCache = StaticHeap<SNavPoly*, kNavPolyCacheSize>;
  using RuntimeDataChangedCallback = void (*)(void* context);

  CNavMesh() = default;
  ~CNavMesh();
  CNavMesh(const CNavMesh&) = delete;
  CNavMesh& operator=(const CNavMesh&) = delete;

  // ---- loading and state ----
  // The navigation block after its version word (the caller checks the
  // version against kNavMeshVersion). A block with indices outside their
  // tables, counts beyond their limits or cut short is refused: false, the
  // mesh empty, the reason in *error when given.
  bool loadBinary(CInStream& stream, String* error = nullptr);
  bool initializeMemory(int vertexCount, int polygonCount, int componentCount);
  void freeMemory();
  void empty();
  void reset();
  int getMemoryUsage() const;

  // ---- parts (names hashed case-insensitively, first match in part order) ----
  void enablePartByName(const char* name, bool enable);
  bool getPartEnabledByName(const char* name) const;     // false for an unknown name
  void setPartTerrainTypeByName(const char* name, const STerrainTypeInfo* info);
  void enablePart(int part, bool enable);
  void setPartTerrainType(int part, const STerrainTypeInfo& info);
  // One slot: false when it is taken (or the function is null).
  bool addRuntimeDataChangedCallback(RuntimeDataChangedCallback fn, void* context);
  bool removeRuntimeDataChangedCallback(RuntimeDataChangedCallback fn, void* context);

  // ---- closest polygon ----
  SFastSearchPolyList* buildFastSearchPolyList(const CBoundingBox3D* box = nullptr) const;  // null: no polygons
  bool findClosestPoly(SFindClosestPolyInfo& info, const SFastSearchPolyList* list) const;   // the full scan
  // -1 no polygon / disabled / terrain or component mismatch; -2 rejected;
  // 1 accepted; 2 accepted at distance 0.
  int getClosestPointOnPoly(const SNavPoly* poly, SFindClosestPolyInfo& info) const;
  bool findClosestPolyFast(SFindClosestPolyInfo& info, const SFastSearchPolyList* list);
  bool findClosestPoly(SFindClosestPolyInfo& info);
  bool findClosestPoly(const CVector& point, float radius, int component, SNavPoly** poly, CVector* closest,
                       int32_t terrainMask, bool altitudeMode, CVector* edgeStart, CVector* edgeEnd);
  SNavPoly* getPolyContaining(const CVector& point, int32_t terrainMask, bool altitudeMode);
  CVector embedPointInPoly(const CVector& point, const SNavPoly* poly, float margin, bool altitudeMode) const;

  // ---- boundary edges and clearances ----
  bool findClosestTerminalEdge(STerminalEdgeQuery* query) const;
  bool findTerminalEdgesInBox(STerminalEdgeQuery* query) const;
  void calculateEdgeClearance(const SNavPoly* poly, const SNavPoly* neighbour, const CVector& a, const CVector& b,
                              SNavEdge* edge) const;
  void recalculateClearances();

  // ---- path queries ----
  void solve(SNavMeshPathQuery* query);
  static bool compFuncAStar(const SNavObject* a, const SNavObject* b) { return a->f > b->f; }

  static void initClass();    // script exports of CNavMesh and the gNavMesh global

  // ---- data (read by tests, the debug display and the tools) ----
  int32_t vertexCapacity = 0, vertexCount = 0;
  CVector* vertices = nullptr;                 // MEM2
  int32_t polygonCapacity = 0, polygonCount = 0;
  SNavPoly* polygons = nullptr;
  int32_t componentCapacity = 0, componentCount = 0;
  SNavComponent* components = nullptr;
  int32_t partCapacity = 0, partCount = 0;
  SNavPartInfo* parts = nullptr;
  int32_t edgeCapacity = 0, edgeCount = 0;
  SNavEdge* edges = nullptr;
  RuntimeDataChangedCallback callback = nullptr;
  void* callbackContext = nullptr;
  int32_t callbackCount = 0;
  bool clearancesDirty = false;
  SNavPartInfo* changedParts[kNavMaxChangedParts] = {};
  int32_t changedPartCount = 0;
  int32_t openListCapacity = 0, openListCount = 0;
  SNavPoly** openList = nullptr;               // 1-based binary heap on f, MEM2
  bool (*openListOrder)(const SNavObject*, const SNavObject*) = nullptr;
  SFastSearchPolyList* fastSearchList = nullptr;
  PolyCache polyCache;
  uint32_t cacheClock = 0;                     // stamps the polygons moved to the cache's front

  int polyIndex(const SNavPoly* p) const { return int(p - polygons); }
  // The runtime clearance of edge `edge` of p for the mask's low three bits;
  // 0 for a mask without any of them (no entry) or an edge without a record.
  float edgeClearance(const SNavPoly* p, int edge, int32_t mask) const {
    const int entry = (mask & 7) - 1;
    const int index = p->edgeIndices[edge];
    if (entry < 0 || index < 0 || index >= edgeCount) return 0.0f;
    return edges[index].clearance[entry];
  }

private:
  void computeRuntimePolyData();
  void rebuildFastSearchList();
  void partChanged(SNavPartInfo* part);
  int findPartByName(const char* name) const;
  void cacheFront(SNavPoly* poly);
  bool isTerminalEdge(const SNavPoly* p, int edge, int32_t mask) const;
  bool examinePoly(const SNavPoly* p, int32_t mask) const;
  int testRecord(SFindClosestPolyInfo& info, const SFastSearchRecord* r) const;
  template <class F>
  void forPolygonsNear(float minX, float maxX, float minZ, float maxZ, F visit) const;

  // path search steps (navmesh_path.cpp)
  void solvePolys(SNavMeshPathQuery* q);
  void solvePolysPrecomputed(SNavMeshPathQuery* q);
  void solvePolysMainLoop(SNavMeshPathQuery* q, SNavPoly* startPoly, SNavPoly* goalPoly);
  void solvePolysMainLoopWithForbiddenTransition(SNavMeshPathQuery* q, SNavPoly* startPoly, SNavPoly* goalPoly);
  bool extractEdges(SNavMeshPathQuery* q, int* portalCount);
  bool buildShortestPath(SNavMeshPathQuery* q);
  bool buildShortestPath3D(SNavMeshPathQuery* q);
  bool buildShortestPathCommon(SNavMeshPathQuery* q, bool altitude);
  bool buildShortestPathIterative(SNavMeshPathQuery* q);
  void heapPush(SNavPoly* p);
  bool solveStartOff = false, solveGoalOff = false;   // the ends of the query being solved lie off the mesh
  SNavPoly* heapPop();
  void heapUp(int index);
  void reachNeighbour(SNavPoly* n, SNavPoly* p, float g, const CVector& at, const CVector& target);
};

extern CNavMesh theNavMesh;
extern CNavMesh* gNavMesh;   // always &theNavMesh
