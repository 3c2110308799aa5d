// World collision through the BSP: one walk per primitive family takes the
// query to the rooms it can reach (each room's tree tested once per query,
// marked in visitedRoomList) and to the actors registered in the nodes it
// passes.
//
// visitedRoomList and the tree module's room-part mask are single values:
// a world query started from inside another (an actor's collideWithMe, say)
// would clear the first one's visited rooms and mask, so it is fatal.

#include <cstring>

#include "collision/collide_main.h"
#include "collision/portbvt.h"
#include "core/fatal.h"
#include "framework/actor.h"
#include "world/portal.h"

namespace {

int worldQueryDepth = 0;

class CWorldQueryGuard {
public:
  CWorldQueryGuard() {
    if (worldQueryDepth > 0) GTFO("CPortalSet::collisionDetection - a world query was started inside another");
    ++worldQueryDepth;
  }
  ~CWorldQueryGuard() { --worldQueryDepth; }
  CWorldQueryGuard(const CWorldQueryGuard&) = delete;
  CWorldQueryGuard& operator=(const CWorldQueryGuard&) = delete;
};

class CWorldWalk {
public:
  CWorldWalk(CPortalSet& set, CCollisionInfo& query) : m_set(set), m_q(query) {
    m_mask = query.roomPartIgnoreFlags > -1 ? query.roomPartIgnoreFlags : ignoreRoomPartFlagsForPurpose(query.purpose);
  }

  bool ray(int index);
  bool sphere(int index);
  bool movingSphere(int index);
  bool particle(int index);
  bool capsule(int index);
  bool mesh(int index);

private:
  const SBspNode& node(int index) const { return m_set.bspNodeList[index]; }
  bool stop() const { return m_q.stopAtFirst; }
  bool roomStep(const SBspNode& n);
  bool actorStep(const SBspNode& n);
  bool rayRejectsSphere(const CVector& centre, float radius) const;
  // Room step then actor step; true when either hit. In stop-at-first mode
  // *done says the walk ends here.
  bool ownSteps(const SBspNode& n, bool* done);

  CPortalSet& m_set;
  CCollisionInfo& m_q;
  int32_t m_mask;
};

bool CWorldWalk::roomStep(const SBspNode& n) {
  if (m_q.ignoreWorld) return false;
  bool hit = false;
  if (n.room >= 0 && n.room < kMaxRooms && !m_set.visitedRoomList[n.room]) {
    m_set.visitedRoomList[n.room] = 1;
    CRoom* room = m_set.getRoom(n.room);
    if (room && room->collisionTree.root) {
      bvt_setRoomPartFlagsToIgnore(m_mask);
      m_q.context.room = n.room;
      hit = m_q.intersectBVT(room->collisionTree.root);
    }
  }
  m_q.context.room = -1;
  m_q.context.part = -1;
  m_q.context.partWord = -1;
  m_q.context.surface = 0;
  if (hit && stop()) m_q.context.breaker = -1;
  return hit;
}

bool CWorldWalk::rayRejectsSphere(const CVector& centre, float radius) const {
  const CVector d = centre - m_q.ray.start;
  const float c = radius * radius - d.lengthSq();
  if (c > 0.0f) return false;   // the ray starts inside
  const float s = d * m_q.ray.dir;
  if (s < 0.0f) return true;
  const float m = c + s * s;
  if (m < 0.0f) return true;
  const float reach = m_q.ray.length * m_q.t;
  return s > reach && m < (s - reach) * (s - reach);
}

bool CWorldWalk::actorStep(const SBspNode& n) {
  if (m_q.ignoredActorCount < 0 || m_q.purpose == 3) return false;
  bool any = false;
  // By index: an actor's handler may not change the lists, but a stale
  // iterator would turn that mistake into a wild read.
  for (size_t i = 0; i < n.actors.size(); ++i) {
    const SBspNode::SActorPosRad& e = n.actors[i];
    const bool rejected = m_q.primitiveType == kCollisionRay ? rayRejectsSphere(e.centre, e.radius)
                                                             : m_q.trivialRejectSphere(e.centre, e.radius);
    if (rejected) continue;
    CActor* actor = e.actor;
    if (!(actor->flags & CActorBase::eFlag_Collision) || m_q.isActorIgnored(actor)) continue;
    m_q.context.actor = actor;
    const bool hit = actor->collideWithMe(m_q);
    m_q.context.actor = nullptr;
    if (!hit) continue;
    any = true;
    if (stop()) return true;
  }
  return any;
}

bool CWorldWalk::ownSteps(const SBspNode& n, bool* done) {
  *done = false;
  bool any = false;
  if (roomStep(n)) {
    any = true;
    if (stop()) {
      *done = true;
      return true;
    }
  }
  if (actorStep(n)) {
    any = true;
    if (stop()) *done = true;
  }
  return any;
}

bool CWorldWalk::ray(int index) {
  const SBspNode& n = node(index);
  if (m_q.trivialRejectBox(n.box)) return false;
  bool done = false;
  if (n.front < 0) return ownSteps(n, &done);
  const CVector& start = m_q.ray.start;
  const bool frontNear = n.normal * start > n.distance;
  bool any = false;
  if (ray(frontNear ? n.front : n.back)) {
    any = true;
    if (stop()) return true;
  }
  if (ownSteps(n, &done)) {
    any = true;
    if (done) return true;
  }
  const float e = n.normal * (start + m_q.ray.delta * m_q.t);
  const bool reaches = frontNear ? e <= n.distance : e >= n.distance;
  if (reaches && ray(frontNear ? n.back : n.front)) any = true;
  return any;
}

bool CWorldWalk::sphere(int index) {
  const SBspNode& n = node(index);
  bool done = false;
  if (n.front < 0) return ownSteps(n, &done);
  const float d = n.normal * m_q.sphere.centre - n.distance;
  const float r = m_q.sphere.radius;
  const bool frontFirst = d > 0.0f;
  bool any = false;
  if (sphere(frontFirst ? n.front : n.back)) {
    any = true;
    if (stop()) return true;
  }
  if (ownSteps(n, &done)) {
    any = true;
    if (done) return true;
  }
  const bool reaches = frontFirst ? d < r : d > -r;
  if (reaches && sphere(frontFirst ? n.back : n.front)) any = true;
  return any;
}

bool CWorldWalk::movingSphere(int index) {
  const SBspNode& n = node(index);
  bool done = false;
  if (n.front < 0) return ownSteps(n, &done);
  const float p = n.normal * m_q.sphere.centre;
  const bool backFirst = p <= n.distance;
  const float sign = backFirst ? 1.0f : -1.0f;
  bool any = false;
  if (movingSphere(backFirst ? n.back : n.front)) {
    any = true;
    if (stop()) return true;
  }
  if (ownSteps(n, &done)) {
    any = true;
    if (done) return true;
  }
  const float reach = sign * ((p + (n.normal * m_q.motion) * m_q.t) - n.distance) + m_q.sphere.radius;
  if (reach >= 0.0f && movingSphere(backFirst ? n.front : n.back)) any = true;
  return any;
}

bool CWorldWalk::particle(int index) {
  const SBspNode& n = node(index);
  bool done = false;
  if (n.front < 0) return ownSteps(n, &done);
  const bool frontFirst = n.normal * m_q.particle.p > n.distance;
  // The far side's plane: flipped when the far child is the back.
  const CVector farNormal = frontFirst ? -n.normal : n.normal;
  const float farDistance = frontFirst ? -n.distance : n.distance;
  bool any = false;
  if (particle(frontFirst ? n.front : n.back)) {
    any = true;
    if (stop()) return true;
  }
  if (ownSteps(n, &done)) {
    any = true;
    if (done) return true;
  }
  bool reaches = false;
  for (int i = 0; i < 8 && !reaches; ++i) reaches = farNormal * m_q.box.corner(i) > farDistance;
  if (reaches && particle(frontFirst ? n.back : n.front)) any = true;
  return any;
}

bool CWorldWalk::capsule(int index) {
  const SBspNode& n = node(index);
  // A hit in the node's own steps does not end this walk: the children are
  // still walked, and only a child's hit ends it.
  bool done = false;
  bool any = ownSteps(n, &done);
  if (n.front < 0) return any;
  const int side = m_q.box.classifyPlane(n.normal, n.distance);
  if (side <= 0) {
    if (capsule(n.back)) {
      any = true;
      if (stop()) return true;
    }
  }
  if (side >= 0 && capsule(n.front)) any = true;
  return any;
}

bool CWorldWalk::mesh(int index) {
  const SBspNode& n = node(index);
  bool done = false;
  bool any = false;
  if (n.front >= 0) {
    const int side = m_q.box.classifyPlane(n.normal, n.distance);
    if (side >= 0 && mesh(n.front)) {
      any = true;
      if (stop()) return true;
    }
    if (side <= 0 && mesh(n.back)) {
      any = true;
      if (stop()) return true;
    }
  }
  if (ownSteps(n, &done)) any = true;
  return any;
}

}  // namespace

bool CPortalSet::collisionDetection(CCollisionInfo& query) {
  CWorldQueryGuard guard;
  const int type = query.primitiveType;
  std::memset(visitedRoomList, 0, sizeof visitedRoomList);
  if (bspRoot < 0) return false;
  if (query.purpose == 1 && type == kCollisionRay && query.stopAtFirst) {
    // Line of sight between rooms that cannot see each other is blocked
    // without a triangle test.
    const int from = findRoomForPoint(query.ray.start);
    const int to = findRoomForPoint(query.ray.end);
    if (!canPossiblySeeRoomFromOtherRoom(from, to)) return true;
  }
  CWorldWalk walk(*this, query);
  switch (type) {
    case kCollisionRay: return walk.ray(bspRoot);
    case kCollisionSphere: return walk.sphere(bspRoot);
    case kCollisionMovingSphere: return walk.movingSphere(bspRoot);
    case kCollisionParticle: return walk.particle(bspRoot);
    case kCollisionMovingCylinder:
    case kCollisionMovingCapsule:
    case kCollisionCapsule:
    case kCollisionCylinder: return walk.capsule(bspRoot);
    case kCollisionStaticMesh:
    case kCollisionMovingMesh:
    case kCollisionBox:
    case kCollisionConvexHull: return walk.mesh(bspRoot);
    default: return false;
  }
}
