// The world damage pass: what a query reaches through the BSP gets hurt.
#include <cmath>

#include "collision/collide_main.h"
#include "collision/portbvt.h"
#include "framework/actor.h"
#include "framework/damage_info.h"
#include "world/portal.h"
#include "world/portbrek.h"

namespace {

// Actors are collected into a fixed stack array of this size before any handler runs, so
// collideWithMe and getHurt work through that array rather than through n.actors. If a node holds
// more candidates than this, the extra ones are skipped for this pass.
constexpr int kMaxDamagedActorsPerNode = 256;

// 1 front, 2 back, 3 both: the side of a point.
int pointSide(const SBspNode& n, const CVector& p) { return n.normal * p <= n.distance ? 2 : 1; }

// Signed distance from the plane against the radius. Example: normal (0,0,1), distance 0, radius
// 2. A centre at z=5 gives d=5, front only (1). At z=-3 it is back only (2). At z=1 the sphere
// straddles the plane (3).
int sphereSide(const SBspNode& n, const CVector& c, float r) {
  const float d = n.normal * c - n.distance;
  if (d > r) return 1;
  if (d < -r) return 2;
  return 3;
}

// classifyPlane's sign is mapped onto the same code as pointSide: positive is front (1), negative
// is back (2), zero is both (3).
int boxSide(const SBspNode& n, const CBoundingBox3D& box) {
  const int side = box.classifyPlane(n.normal, n.distance);
  return side > 0 ? 1 : (side < 0 ? 2 : 3);
}

// Which children a query reaches; none for the primitives the pass does not
// follow down the tree.
int sideMask(const SBspNode& n, const CCollisionInfo& q) {
  // The result is the union of the sides of the query's key points. For a ray, a start in front
  // and an end behind give 1|2=3, so both children are walked. A moving sphere is tested at its
  // start and at start+motion. A returned 0 means no children are walked, so the root's own actors
  // and room are the only ones damaged.
  switch (q.primitiveType) {
    case 1:
      return pointSide(n, q.ray.start) | pointSide(n, q.ray.start + q.ray.delta);
    case 3:
      return sphereSide(n, q.sphere.centre, q.sphere.radius) |
             sphereSide(n, q.sphere.centre + q.motion, q.sphere.radius);
    case 10:
    case 11: {
      const SCollisionCollideMesh& m = q.mesh;
      // The CG end is added only for mesh type 1. Every third face box is then added, and the loop
      // stops as soon as both sides are reached.
      int mask = pointSide(n, m.getCGStart());
      if (m.getMeshType() == 1) mask |= pointSide(n, m.getCGEnd());
      for (int f = 0; f < m.getFaceCount() && mask != 3; f += 3) mask |= boxSide(n, m.getFaceStart()[f].box);
      return mask;
    }
    case 13:
      // The query's box, classified as the mesh walk classifies its faces.
      return boxSide(n, q.box);
    default:
      return 0;
  }
}

}  // namespace

int CPortalSet::damageWorld(CCollisionInfo& query, const SDamageInfo& damage, DamageFilter filter, void* context) {
  // The visited rooms are cleared so each room's tree is damaged at most once per pass, even when
  // several nodes lead to the same room.
  for (uint8_t& v : visitedRoomList) v = 0;
  return damageWorldRecursive(bspRoot, query, damage, filter, context);
}

int CPortalSet::damageWorldRecursive(int node, CCollisionInfo& query, const SDamageInfo& damage,
                                     DamageFilter filter, void* context) {
  // An index outside the node list, such as a negative root, hurts nothing.
  if (node < 0 || node >= bspNodeCount) return 0;
  const SBspNode& n = bspNodeList[node];
  int hurt = 0;

  // A negative ignoredActorCount turns off actor damage for this query.
  if (query.ignoredActorCount >= 0) {
    CActor* victims[kMaxDamagedActorsPerNode];
    int count = 0;
    for (const SBspNode::SActorPosRad& e : n.actors) {
      if (count >= kMaxDamagedActorsPerNode) break;
      CActor* a = e.actor;
      if (!a || query.trivialRejectSphere(e.centre, e.radius)) continue;
      if (!(a->flags & CActorBase::eFlag_Collision) || a->createStatus == CActorBase::kCreateStatusDisabled) continue;
      if (query.isActorIgnored(a)) continue;
      victims[count++] = a;
    }
    for (int i = 0; i < count; ++i) {
      // Each victim is tested against its own copy of the query, so one actor's results do not
      // build up into the next test or into the caller's query.
      CCollisionInfo copy(query);
      copy.context.actor = victims[i];
      if (!victims[i]->collideWithMe(copy)) continue;
      copy.context.actor = nullptr;
      SDamageInfo d = damage;
      if (copy.getResultCount() > 0) d.collisionNotify.setResult(*copy.getResult());
      // A null filter accepts every hit. A filter that returns false vetoes this victim.
      if (filter && !filter(copy, &d, context)) continue;
      // Only victims whose getHurt returns true are counted.
      if (victims[i]->getHurt(d)) ++hurt;
    }
  }

  if (!query.ignoreWorld && n.room >= 0 && n.room < roomCount && !visitedRoomList[n.room]) {
    visitedRoomList[n.room] = 1;
    CRoom* room = rooms[n.room];
    if (!room->collisionTree.isEmpty()) {
      CCollisionInfo copy(query);
      // The damage-world flag and the breaker count reset let intersectBVT record the breakers it
      // touches. testRoom points at this room only for the length of the test.
      bvt_setDamageWorldFlag(true);
      CBoundingVolumeTree::resetIntersectedBreakerCount();
      testRoom = room;
      const bool hit = copy.intersectBVT(room->collisionTree.getTree());
      testRoom = nullptr;
      if (hit) {
        SDamageInfo d = damage;
        if (copy.getResultCount() > 0) d.collisionNotify.setResult(*copy.getResult());
        if (!filter || filter(copy, &d, context)) {
          // Every recorded breaker index that falls inside the list is hurt and counted, whatever
          // its getHurt returns.
          for (int i = 0; i < CBoundingVolumeTree::getIntersectedBreakerCount(); ++i) {
            const int b = CBoundingVolumeTree::getIntersectedBreaker(i);
            if (b < 0 || b >= int(breakers.size())) continue;
            breakers[size_t(b)]->getHurt(d);
            ++hurt;
          }
        }
      }
      bvt_setDamageWorldFlag(false);
    }
  }

  // Leaves have no front child. Inner nodes walk the children that sideMask picks.
  if (n.front >= 0) {
    const int mask = sideMask(n, query);
    if (mask & 1) hurt += damageWorldRecursive(n.front, query, damage, filter, context);
    if (mask & 2) hurt += damageWorldRecursive(n.back, query, damage, filter, context);
  }
  return hurt;
}
