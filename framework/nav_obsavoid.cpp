// Obstacle avoidance: the query record, the per-mover result cache and the
// solve that finds the actors in the way and asks the grid for a way round.

#include "world/nav_obsavoid.h"

#include <cmath>

#include "core/bounding_box.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "framework/actor.h"
#include "world/portal.h"

const CVector kAIDefCharacterCenter(0.0f, 3.0f, 0.0f);
// Reset positions are set to this far-off point, so beyond() holds against any real position and
// the first setStart or setGoal after reset() reports a move.
const CVector kOAVMax(2147483648.0f, 2147483648.0f, 2147483648.0f);

// Scratch state shared by every query and grid: only one solve runs at a time, and sActiveOAQuery
// and sActiveInstance are set during it so the vicinity callback and the grid can reach the
// current query.
CActor* COABase::collActors[kOAMaxActors];
int COABase::numActors = 0;
CVoxelGrid* COABase::sActiveInstance = nullptr;
CObsAvoidQuery* COABase::sActiveOAQuery = nullptr;
SVoxel* COABase::heapVoxels[kOAVoxelCount];
int COABase::numVoxelsOnHeap = 0;
int16_t COABase::collPathVoxels[kOAMaxPath];
int COABase::numVoxelsInPath = 0;
CVector COABase::collPathHops[kOAMaxPath];
int COABase::collHopIndexes[kOAMaxPath];
int COABase::numHopsInPath = 0;

// Holds at most one result per owner. process() counts each lifetime down and drops the entry at
// zero, which forces a fresh solve.
StaticHeap<CObstacleAvoidance::SCachedQueryResult, kOACacheSize> CObstacleAvoidance::collCache;
CVoxelGrid CObstacleAvoidance::collInstances;

CObstacleAvoidance gTheOnlyObstacleAvoidance;
CObstacleAvoidance* gObstacleAvoidance = &gTheOnlyObstacleAvoidance;

// ---- the query ---------------------------------------------------------------

void CObsAvoidQuery::reset() {
  owner = nullptr;
  radius = 1.5f;
  // referenceStart and referenceGoal are set far away as well, so both tolerance tests report a
  // move until they are set nearer.
  start = goal = target = previousStart = referenceStart = referenceGoal = kOAVMax;
  flags = 0;
  blocker = nullptr;
}

namespace {

// A box test, not a distance: x and z are each checked against the horizontal tolerance and y
// against the vertical one. For example, a=(0,0,0), b=(0.6,1,0), h=0.5, v=2 gives true, since
// |dx|=0.6>0.5.
bool beyond(const CVector& a, const CVector& b, float horizontal, float vertical) {
  return std::fabs(a.x - b.x) > horizontal || std::fabs(a.z - b.z) > horizontal || std::fabs(a.y - b.y) > vertical;
}

}  // namespace

bool CObsAvoidQuery::setStart(const CVector& position, float horizontalTolerance, float verticalTolerance) {
  // Only a horizontal change shifts previousStart, so a pure height change keeps the last heading
  // that haveReached() relies on.
  if (position.x != start.x || position.z != start.z) {
    previousStart = start;
    start = position;
  }
  // The result compares against referenceStart, not the old start. kOAStartMoved is only ever set
  // here, never cleared.
  if (!beyond(position, referenceStart, horizontalTolerance, verticalTolerance)) return false;
  flags |= kOAStartMoved;
  return true;
}

bool CObsAvoidQuery::setGoal(const CVector& position, float horizontalTolerance, float verticalTolerance) {
  goal = position;
  if (!beyond(position, referenceGoal, horizontalTolerance, verticalTolerance)) return false;
  // A goal moved past tolerance clears every flag, mode bits and kOAStartMoved included.
  flags = 0;
  return true;
}

// Reached means the point is inside the 0.5/1.5 box around start and the mover has passed it along
// its last horizontal heading. With previousStart (0,0,0) and start (1,0,0): point (0.8,0,0) gives
// dot -0.2 and counts as reached; point (1.3,0,0) gives 0.3 and does not.
bool CObsAvoidQuery::haveReached(const CVector& point) const {
  if (beyond(point, start, 0.5f, 1.5f)) return false;
  if (point.x == start.x && point.z == start.z) return true;
  // With no known heading there is no "behind", so a nearby point that is not exactly at start
  // does not count as reached.
  if (start.x == previousStart.x && start.z == previousStart.z) return false;
  const float dot = (point.x - start.x) * (start.x - previousStart.x) + (point.z - start.z) * (start.z - previousStart.z);
  return dot < 0.0f;
}

// ---- the avoidance -----------------------------------------------------------

bool CObstacleAvoidance::findActorsInVicinity_callback(CActor* actor) {
  // Rejects the owner itself and actors more than 6 units above or below the owner (or below start
  // when there is no owner). The actor decides the rest.
  const CObsAvoidQuery* q = sActiveOAQuery;
  if (!q || !actor || actor == q->owner) return false;
  const float ownerY = q->owner ? q->owner->pos.y : q->start.y;
  if (std::fabs(actor->pos.y - ownerY) > 6.0f) return false;
  return actor->isAIObstacle(q->owner);
}

void CObstacleAvoidance::process(float dt) {
  // next is read before _remove() unlinks the node, so the walk survives removals.
  for (auto* node = collCache.usedHead; node;) {
    auto* next = node->next;
    node->value.lifetime -= dt;
    if (node->value.lifetime <= 0.0f) collCache._remove(node);
    node = next;
  }
}

void CObstacleAvoidance::reset() {
  collInstances.reset();
  collCache.clear();
}

CVector CObstacleAvoidance::solve(CObsAvoidQuery& q) {
  const CVector move = q.target - q.start;
  const float length = move.length();
  // A zero-length move returns the target untouched, before any cache lookup.
  if (length <= 1e-30f) return q.target;

  StaticHeap<SCachedQueryResult, kOACacheSize>::Node* entry = nullptr;
  // Linear search; the first entry with the same owner is used.
  for (auto* node = collCache.usedHead; node; node = node->next)
    if (node->value.owner == q.owner) {
      entry = node;
      break;
    }
  // A cached result is reused only while the goal stays within 0.5 horizontally and 2 vertically
  // of the cached goal. A blocked result is reused as is and re-applies its flags; a free one is
  // reused until the mover reaches its steering point.
  if (entry && !beyond(q.goal, entry->value.goal, 0.5f, 2.0f)) {
    const SCachedQueryResult& cached = entry->value;
    if (cached.resultFlags & kOABlocked) {
      q.flags |= cached.resultFlags;
      q.blocker = cached.blocker;
      return cached.steeringPoint;
    }
    if (!q.haveReached(cached.steeringPoint)) {
      q.blocker = cached.blocker;
      return cached.steeringPoint;
    }
  }

  const CVector d = move / length;
  sActiveOAQuery = &q;
  // The search radius is the move length, clamped to [2.5 + radius, 24]. For example, radius 1.5
  // with length 2 gives 4, and length 30 gives 24.
  float searchRadius = length;
  if (searchRadius < 2.5f + q.radius) searchRadius = 2.5f + q.radius;
  if (searchRadius > 24.0f) searchRadius = 24.0f;
  // Clears both statics on the early exits; the full path clears them by hand.
  auto finish = [&](const CVector& point) {
    sActiveOAQuery = nullptr;
    sActiveInstance = nullptr;
    return point;
  };

  numActors = gPortalSet->findActorsInVicinity(q.start + kAIDefCharacterCenter, searchRadius, collActors, kOAMaxActors,
                                               4u, findActorsInVicinity_callback);
  // A negative count is treated as no actors.
  if (numActors <= 0) {
    numActors = 0;
    return finish(q.target);
  }

  // The move box, in a frame at the start facing the move with a level side axis.
  CXForm frame;
  // axes is the transpose of the frame's 3x3 part. The move box spans 4 across, 6 up and
  // searchRadius + 1.5 forward from start in that frame.
  frame.setupLocalToParent(q.start, d);
  CMatrix axes;
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row) axes.m[row][column] = frame.m[column][row];
  CBoundingBox3D moveBox;
  moveBox.min = CVector(-2.0f, 0.0f, 0.0f);
  moveBox.max = CVector(2.0f, 6.0f, searchRadius + 1.5f);
  q.blocker = nullptr;
  // The first actor whose box meets the move box becomes the blocker, and the scan stops there.
  for (int i = 0; i < numActors && !q.blocker; ++i) {
    CActor* a = collActors[i];
    if (boxesIntersect(moveBox, q.start, axes, a->localBox, a->pos, a->rotation)) q.blocker = a;
  }
  if (!q.blocker) return finish(q.target);

  CVoxelGrid& grid = collInstances;
  sActiveInstance = &grid;
  // The grid is centred 8 units ahead of the start along the move and is turned to face it.
  grid.setup(q.start + d * 8.0f, delta2Orient(d));
  int marked = 0;
  // Compacts collActors to the actors that reached the grid; later sweeps and result flags use
  // only these.
  for (int i = 0; i < numActors; ++i)
    if (grid.markActor(collActors[i])) collActors[marked++] = collActors[i];
  numActors = marked;

  CVector steer = q.target;
  uint32_t bits = 0;
  // With no marked actor, the steering point stays the target and no flags are added.
  if (marked > 0) {
    bits = grid.solve(&steer);
    q.flags |= bits;
  }
  sActiveInstance = nullptr;
  sActiveOAQuery = nullptr;

  // An owner with no entry gets a new one only if there is room; otherwise the result is not
  // cached.
  if (!entry && !collCache.full()) entry = collCache._add();
  if (entry) {
    SCachedQueryResult& r = entry->value;
    r.owner = q.owner;
    r.resultFlags = bits;
    r.goal = q.goal;
    r.steeringPoint = steer;
    r.blocker = q.blocker;
    if (bits & kOABlocked) {
      // Blocked results live 0.1 plus 0.9 times randomUnit(), so the value varies from entry to
      // entry.
      r.lifetime = 0.1f + 0.9f * randomUnit();
    } else {
      // Lifetime is the distance to the steering point over 20, clamped to [0.1, 1]. For example,
      // 10 away gives 0.5 and 40 away gives 1.
      float t = distance(q.start, steer) / 20.0f;
      r.lifetime = t < 0.1f ? 0.1f : (t > 1.0f ? 1.0f : t);
    }
  }
  return steer;
}
