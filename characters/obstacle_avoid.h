#pragma once
// The local obstacle grid: plans the next stretch of a character's walk
// around the actors near it. A 64 x 64 grid of square cells (each 2h wide,
// h = a third of the character's radius) is laid over the ground around the
// start of the character's navigation-mesh path; a flood fill from the start
// cell finds the cells on the mesh, a band of costly cells marks the mesh's
// edges and the ground under nearby obstacles, an A* search runs from the
// start cell to the farthest usable point of the path, and the steering point
// is the farthest cell of the route the character sees in a straight line.
//
// Cell (x, z) has the index x | z << 6; only x and z in 4..59 are usable. A
// position maps to floor((position - box min) / 2h), so a point on a cell
// boundary belongs to the higher cell.
//
// The A* heap and the flood-fill queue are shared by every grid (main thread
// only); they are valid during one solve.

#include <cstdint>

#include "core/bounding_box.h"
#include "core/vector.h"

class CActor;
class CCharacter;
class CDisplayList;
struct SNavMeshPathQuery;

class CObstacleAvoid {
public:
  static constexpr int kGridBits = 6;
  static constexpr int kGridSize = 1 << kGridBits;            // 64
  static constexpr int kCellCount = kGridSize * kGridSize;    // 4096
  static constexpr int kFirstUsable = 4, kLastUsable = 59;
  static constexpr int kMaxObstacles = 200;
  static constexpr uint8_t kUnvisited = 0xFF, kWalkable = 0xEE, kBlocked = 0x88, kCostly = 0xCC;
  static constexpr float kEdgeCost = 1000.0f;
  static constexpr float kMaxObstacleCost = 4000.0f;
  static constexpr float kHeightBreak = 8.0f;     // feet: a path point this far off the grid's height ends its use
  static constexpr float kStepHeight = 2.0f;      // feet a search step may climb or drop
  static constexpr int32_t kNoOrigin = int32_t(0x80000000u);
  static constexpr const char* kObstacleClasses = "CCharacter|CPhysicsObject|CBoneSimActor";

  struct SObstacleAvoidInput {
    SNavMeshPathQuery* query;
    CCharacter* character;
    float radius;
    float arrivalRadius;
    SObstacleAvoidInput() { reset(); }
    void reset() {
      query = nullptr;
      character = nullptr;
      radius = 1.5f;
      arrivalRadius = 0.0f;
    }
  };
  struct SObstacleAvoidOutput {
    int32_t status;       // 0 clear way, 1 costly way, 2 no way
    CActor* obstacle;
    float distance;       // to the obstacle along the route
    CVector point;
    SObstacleAvoidOutput() { reset(); }
    void reset() {
      status = 0;
      obstacle = nullptr;
      distance = 0.0f;
      point.zero();
    }
  };
  enum ENodeState : uint8_t { eNodeNew = 0, eNodeOpen = 1, eNodeClosed = 2, eNodeBlocked = 3 };
  struct SNode {
    uint16_t cell;
    uint16_t heapPosition;
    uint8_t state;
    uint8_t goalMark;     // 0; 1 within the arrival radius of the goal; 2 the goal cell
    float f, g, h;
    SNode* parent;
  };
  struct SObstacle {
    CActor* actor;
    CVector position;
    CEulerAngles orientation;
  };
  struct SNavCache {
    CVector point;        // kMaxVector: sample again
    bool found;
    float height;
  };

  CObstacleAvoid();
  ~CObstacleAvoid();
  CObstacleAvoid(const CObstacleAvoid&) = delete;
  CObstacleAvoid& operator=(const CObstacleAvoid&) = delete;

  void solve(const SObstacleAvoidInput& input, SObstacleAvoidOutput& output);
  // The steering point for the character's current position; false when the
  // grid must be solved again.
  bool getNextDestination(SObstacleAvoidOutput& output);
  void setup(const CVector& centre);
  void putObstaclesOnGrid(int sx, int sz);
  void search(int sx, int sz, int tx, int tz, const SObstacleAvoidInput& input, SObstacleAvoidOutput& output);
  // One step of a straight walk over the cells: false once `to` lies in the
  // cell (the outputs are then the cell and `to`).
  bool nextVoxelOnLineSeg(int x, int z, const CVector& from, const CVector& to, int& outX, int& outZ,
                          CVector& outPoint) const;
  static void navMeshChangedCallback(void* context);
  void addDebugToDisplayList(CDisplayList& list);

  // ---- geometry ----
  static int index(int x, int z) { return x | z << kGridBits; }
  static bool isUsable(int x, int z) {
    return x >= kFirstUsable && x <= kLastUsable && z >= kFirstUsable && z <= kLastUsable;
  }
  void cellOf(const CVector& p, int& x, int& z) const;
  CVector cellCentre(int x, int z) const;   // at the grid's height
  float heuristic(int x, int z, int tx, int tz) const;

  uint8_t cells[kCellCount];
  CActor* cellObstacles[kCellCount];
  float cellHeights[kCellCount];
  float cellCosts[kCellCount];
  SNode nodes[kCellCount];
  float height = 0.0f;
  CVector boxSize{0, 0, 0};
  CVector boxMin{1, 1, 1}, boxMax{-1, -1, -1};   // empty until the first set-up
  SObstacle obstacles[kMaxObstacles];
  int32_t obstacleCount = 0;
  CCharacter* character = nullptr;
  float radius = 1.5f;
  float halfCell = 0.5f;
  SNode* bestNode = nullptr;
  CVector goalPoint{0, 0, 0};
  CVector targetPoint{0, 0, 0};
  int32_t targetCell[2] = {0, 0};
  SNavCache navCache[kCellCount];
  int32_t prevOrigin[2] = {kNoOrigin, kNoOrigin};
  int32_t origin[2] = {0, 0};
  uint8_t walkableCopy[kCellCount];
  float prevHeight = 0.0f;
  int32_t component = -1;   // the character's navigation component during a fill
  int32_t terrainMask = -1;
  bool callbackRegistered = false;

  static SNode dummyNode;   // the best node when no cell near the goal was reached
  static SNode* oaHeap[kCellCount + 1];
  static int oaHeapN;
  static uint16_t oaQueue[kCellCount];
  static int oaQueueStart, oaQueueEnd;
  static bool gShowOAPath;

private:
  void heapPush(SNode* node);
  SNode* heapPop();
  void heapUp(int position);
  void heapDown(int position);
  bool lineIsWalkable(const CVector& from, int toX, int toZ) const;
};
