#pragma once
// Local obstacle avoidance: a steering point between a mover and the point it
// heads for, around the actors in the way, planned on a 32 x 32 grid of
// one-foot cells laid on the ground ahead of the mover (CVoxelGrid) and
// cached per mover for a short time (CObstacleAvoidance).
//
// Units are feet and seconds. The grid frame: x the side axis, y up, z the
// forward axis; cell i has column i & 31 and row i / 32, centre
// (column - 15.5, 0, row - 15.5), so both x and z lie in [-16, 16].
//
// All storage is class-wide (COABase) and fixed: one grid, a 32-entry result
// cache, a 1,024-entry open list (every cell fits), 32-entry path and
// turning-point arrays. One solve runs at a time: the active grid and query
// are set during CObstacleAvoidance::solve and cleared at its end.

#include <cstdint>

#include "core/matrix.h"
#include "core/static_heap.h"
#include "core/vector.h"

class CActor;
struct SCollisionTri;

inline constexpr uint32_t kOAModeGoal = 0x20;              // the AI's mode: steer towards the goal
inline constexpr uint32_t kOAStartMoved = 0x4000;          // the start left its tolerance
inline constexpr uint32_t kOABlocked = 0x80000000u;
inline constexpr uint32_t kOABlockedByActor = 0xA0000000u;
inline constexpr uint32_t kOAGoalUnreachable = 0xC0000000u;  // a substitute cell was used
inline constexpr int kOAGridSize = 32;
inline constexpr int kOAVoxelCount = kOAGridSize * kOAGridSize;
inline constexpr int kOAMaxActors = 32;
inline constexpr int kOAMaxPath = 32;
inline constexpr int kOACacheSize = 32;

extern const CVector kAIDefCharacterCenter;   // (0, 3, 0): a character's centre above its position
extern const CVector kOAVMax;                 // vmax: 2147483648 in all three coordinates

class CObsAvoidQuery {
public:
  CActor* owner;          // the mover: never an obstacle to itself; keys the cache
  float radius;           // feet
  CVector start, goal, target, previousStart, referenceStart, referenceGoal;
  uint32_t flags;
  CActor* blocker;        // the actor found in the way by the last solve

  CObsAvoidQuery() { reset(); }
  void reset();
  // A new x or z moves the start (the old one becomes the previous start);
  // true, and flag 0x4000, when the position is beyond the tolerances from
  // the reference start.
  bool setStart(const CVector& position, float horizontalTolerance, float verticalTolerance);
  // Stores the goal; beyond the tolerances from the reference goal, clears
  // every flag and answers true.
  bool setGoal(const CVector& position, float horizontalTolerance, float verticalTolerance);
  bool haveReached(const CVector& point) const;
  const CVector& getStart() const { return start; }
  const CVector& getGoal() const { return goal; }
  uint32_t getPFResult() const { return flags & ~kOAStartMoved; }
};

struct SVoxel {
  int16_t occupancyStamp;   // counts while equal to the grid's
  int16_t searchState;      // the open stamp while open, the closed stamp once closed
  int16_t parent;           // -1 none
  int16_t heapPosition;
  float cost;               // 1.0 blocked, 0 free
  float f, g, h;
};

class CVoxelGrid;

struct COABase {
  enum EVoxelNeighbour {   // directions from a cell
    eUp = 0, eUpRight, eRight, eDownRight, eDown, eDownLeft, eLeft, eUpLeft,
  };
  static CActor* collActors[kOAMaxActors];
  static int numActors;
  static CVoxelGrid* sActiveInstance;
  static class CObsAvoidQuery* sActiveOAQuery;
  static SVoxel* heapVoxels[kOAVoxelCount];
  static int numVoxelsOnHeap;
  static int16_t collPathVoxels[kOAMaxPath];
  static int numVoxelsInPath;
  static CVector collPathHops[kOAMaxPath];
  static int collHopIndexes[kOAMaxPath];
  static int numHopsInPath;

  static bool isValidVoxelRelation(int relation) { return relation >= 0 && relation < 8; }
  static uint32_t mapActorToPFQueryResult(CActor*) { return kOABlockedByActor; }
};

class CVoxelGrid : public COABase {
public:
  CXForm worldToGrid, gridToWorld;
  CEulerAngles orientation;
  SVoxel voxels[kOAVoxelCount];
  int16_t occupancyStamp;
  int16_t openStamp;        // 1..32767
  uint16_t closedStamp;     // 32768..65535

  CVoxelGrid() { reset(); }
  void reset();
  void setup(const CVector& centre, const CEulerAngles& orientation);
  // The actor's footprint on the grid plane, closed (first point repeated);
  // returns the points written, at most maxCount, the repeat included.
  int computeConvexHull(CActor* actor, CVector* out, int maxCount);
  bool markActor(CActor* actor);         // false: not marked
  bool insert(const SCollisionTri& tri);  // a near-vertical wall triangle
  bool solve(int startVoxel, int goalVoxel);
  int findSafeVoxelAlongPath(int voxel, bool stopAtFirstRise);
  uint32_t solve(CVector* steeringPoint);  // the plan for the active query; its result bits

  CVector w2b(const CVector& world) const { return worldToGrid.transform(world); }
  CVector b2w(const CVector& grid) const { return gridToWorld.transform(grid); }
  int getVoxelForPoint(const CVector& world) const;   // -1 off the grid
  static CVector getVoxelPosInGridFrame(int voxel);
  CVector getVoxelPosInWorldFrame(int voxel) const { return b2w(getVoxelPosInGridFrame(voxel)); }
  CVector projectPointOnGrid(const CVector& world) const;
  float getZCostOfVoxel(int voxel) const;
  static bool isValidIndexInGrid(int voxel) { return voxel >= 0 && voxel < kOAVoxelCount; }
  static int getNeighbouringRelation(int from, int to);   // 0..7, or -1 when not adjacent

private:
  void block(int voxel);
  void heapUp(int position);
  void heapDown(int position);
  bool sweepClear(const CVector& from, const CVector& to, bool actorsToo, int* sweeps);
};

class CObstacleAvoidance : public COABase {
public:
  struct SCachedQueryResult {
    CActor* owner = nullptr;
    uint32_t resultFlags = 0;
    CVector goal{0.0f, 0.0f, 0.0f}, steeringPoint{0.0f, 0.0f, 0.0f};
    CActor* blocker = nullptr;
    float lifetime = 0.0f;   // seconds left
  };
  static StaticHeap<SCachedQueryResult, kOACacheSize> collCache;
  static CVoxelGrid collInstances;

  CVector solve(CObsAvoidQuery& query);
  void process(float dt);   // ages the cache
  void reset();             // the grid and the cache
  static bool findActorsInVicinity_callback(CActor* actor);
};

extern CObstacleAvoidance gTheOnlyObstacleAvoidance;
extern CObstacleAvoidance* gObstacleAvoidance;
