// Actors in the BSP: each registered actor sits in exactly one node, the
// deepest whose plane does not cut its volume, so a world query meets only
// the actors of the nodes it passes. The node entries keep the sphere the
// actor had when it was registered; the vicinity search and the geometry
// notice read those spheres, not the actor's current one. The world's display
// list takes the visible rooms' actors from here too.
//
// Invariants: an actor with a node index >= 0 has exactly one entry, in that
// node's list; actorsInNodesCount is the number of entries over all nodes.

#include <cmath>
#include <cstring>
#include <vector>

#include "core/fatal.h"
#include "framework/actor.h"
#include "framework/entity_class_type.h"
#include "framework/game_base.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "world/portal.h"

namespace {

// Every actor class derives from CActor, whose part starts where the base's
// does; the base may call in from its destructor, when that part is gone, so
// the pointer is converted without a checked downcast.
CActor* asActor(CActorBase* actor) { return static_cast<CActor*>(static_cast<void*>(actor)); }

int classifyActorOnPlane(const CActorBase& actor, const SBspNode& n) {
  const float d = n.normal * actor.worldCenter - n.distance;
  const float r = actor.boundingRadius;
  if (d <= -r) return -1;
  if (d >= r) return 1;
  // The sphere is cut: the oriented box decides.
  for (int i = 0; i < 8; ++i) {
    const CVector corner = actor.rotation.xformB2I(actor.localBox.corner(i)) + actor.pos;
    const float e = n.normal * corner - n.distance;
    if (d > 0.0f ? e < 0.0f : e > 0.0f) return 0;
  }
  return d > 0.0f ? 1 : -1;
}

bool expressionName(const char* name) { return std::strpbrk(name, "(|&!* ") != nullptr; }

float roomSimDistance(const CPortalSet& set, int room) {
  const CRoom* r = set.getRoom(room);
  return r ? r->simulationDistance : kFarSimDistance;
}

void findActorRoomsRecursive(const CPortalSet& set, CActorBase* actor, int index) {
  while (index >= 0) {
    const SBspNode& n = set.bspNodeList[index];
    if (n.room >= 0) {
      for (int i = 0; i < actor->roomCount; ++i)
        if (actor->rooms[i] == n.room) return;
      if (actor->roomCount < CActorBase::kMaxRooms) {
        actor->rooms[actor->roomCount++] = n.room;
        return;
      }
      // Full: the new room displaces the farthest listed one, a tie keeping it.
      int farthest = 0;
      for (int i = 1; i < actor->roomCount; ++i)
        if (roomSimDistance(set, actor->rooms[i]) > roomSimDistance(set, actor->rooms[farthest])) farthest = i;
      if (roomSimDistance(set, actor->rooms[farthest]) > roomSimDistance(set, n.room)) actor->rooms[farthest] = n.room;
      return;
    }
    const int side = classifyActorOnPlane(*actor, n);
    if (side < 0) {
      index = n.back;
    } else if (side > 0) {
      index = n.front;
    } else {
      findActorRoomsRecursive(set, actor, n.back);
      index = n.front;
    }
  }
}

struct SVicinitySearch {
  CVector centre;
  float radius;
  unsigned int flagMask;
  const char* className;
  bool (*predicate)(CActor*);
};

void vicinityRecursive(const CPortalSet& set, int index, const SVicinitySearch& s, CActor** out, int maxCount,
                       int& count) {
  if (index < 0 || index >= set.bspNodeCount || count >= maxCount) return;
  const SBspNode& n = set.bspNodeList[index];
  for (const SBspNode::SActorPosRad& e : n.actors) {
    const float reach = s.radius + e.radius;
    if (!((e.centre - s.centre).lengthSq() < reach * reach)) continue;
    CActor* actor = e.actor;
    if (s.flagMask != 0xFFFFFFFFu && !(actor->flags & s.flagMask)) continue;
    if (s.className && !actor->isOfType(s.className)) continue;
    if (s.predicate && !s.predicate(actor)) continue;
    out[count++] = actor;
    if (count >= maxCount) return;
  }
  if (n.front < 0) return;
  const float d = n.normal * s.centre - n.distance;
  if (d <= s.radius) vicinityRecursive(set, n.back, s, out, maxCount, count);
  if (d >= -s.radius) vicinityRecursive(set, n.front, s, out, maxCount, count);
}

void notifyRecursive(const CPortalSet& set, int index, const CVector& centre, float radius, float reach) {
  if (index < 0 || index >= set.bspNodeCount) return;
  const SBspNode& n = set.bspNodeList[index];
  // By index and by copy: a notice may move actors of this node.
  for (size_t i = 0; i < n.actors.size(); ++i) {
    const SBspNode::SActorPosRad e = n.actors[i];
    if ((e.centre - centre).length() < reach - e.radius) e.actor->notifySetGeometryChanged(centre, radius);
  }
  if (n.front < 0) return;
  const float d = n.normal * centre - n.distance;
  if (d > -reach) notifyRecursive(set, n.front, centre, radius, reach);
  if (d < reach) notifyRecursive(set, n.back, centre, radius, reach);
}

}  // namespace

// What the actor base's removeFromBsp does, on this container.
void CPortalSet::unregister(CActorBase* actor) {
  if (actor->bspLeaf >= 0) removeActorFromBsp(actor);
  actor->bspLeaf = -1;
  actor->room = -1;
  actor->roomCount = 0;
}

void CPortalSet::putActorIntoBsp(CActorBase* actor) {
  if (!actor) return;
  if (actor->setupState == 1 || bspRoot < 0) {
    unregister(actor);
    return;
  }
  int index = bspRoot;
  while (bspNodeList[index].front >= 0) {
    const int side = classifyActorOnPlane(*actor, bspNodeList[index]);
    if (side == 0) break;
    index = side < 0 ? bspNodeList[index].back : bspNodeList[index].front;
  }
  SBspNode& n = bspNodeList[index];
  CActor* self = asActor(actor);
  SBspNode::SActorPosRad* entry = nullptr;
  if (actor->bspLeaf == index)
    for (SBspNode::SActorPosRad& e : n.actors)
      if (e.actor == self) entry = &e;
  if (entry) {
    entry->centre = actor->worldCenter;
    entry->radius = actor->boundingRadius;
  } else {
    // A node index left over from a BSP since replaced has no entry: the
    // actor is filed afresh rather than left out of every list.
    unregister(actor);
    actor->bspLeaf = index;
    n.actors.push_back({self, actor->worldCenter, actor->boundingRadius});
    ++actorsInNodesCount;
  }

  // The first room by the sphere's centre; the list by the volume.
  int r = index;
  while (r >= 0 && bspNodeList[r].room < 0) {
    const SBspNode& m = bspNodeList[r];
    r = m.normal * actor->worldCenter - m.distance >= 0.0f ? m.front : m.back;
  }
  actor->room = r >= 0 ? bspNodeList[r].room : -1;
  if (r == index) {
    actor->rooms[0] = actor->room;
    actor->roomCount = 1;
    return;
  }
  actor->roomCount = 0;
  findActorRoomsRecursive(*this, actor, index);
}

void CPortalSet::removeActorFromBsp(CActorBase* actor) {
  if (!actor || actor->bspLeaf < 0 || actor->bspLeaf >= bspNodeCount) return;
  std::vector<SBspNode::SActorPosRad>& list = bspNodeList[actor->bspLeaf].actors;
  CActor* self = asActor(actor);
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].actor != self) continue;
    list.erase(list.begin() + ptrdiff_t(i));   // the others keep their order
    --actorsInNodesCount;
    return;
  }
}

int CPortalSet::findActorsInVicinity(const CVector& centre, float radius, CActor** out, int maxCount,
                                     const char* className, unsigned int flagMask) {
  if (bspRoot < 0 || maxCount <= 0) return 0;
  int count = 0;
  if (!className) {
    vicinityRecursive(*this, bspRoot, {centre, radius, flagMask, nullptr, nullptr}, out, maxCount, count);
    return count;
  }
  // Everything near that passes the mask first, then the class.
  int capacity = gGameBase ? gGameBase->setActorCount : 0;
  if (capacity > kMaxSetActors) capacity = kMaxSetActors;
  if (capacity <= 0) return 0;
  std::vector<CActor*> near(size_t(capacity), nullptr);
  int found = 0;
  vicinityRecursive(*this, bspRoot, {centre, radius, flagMask, nullptr, nullptr}, near.data(), capacity, found);
  const bool expression = expressionName(className);
  const int hash = expression ? 0 : CEntityClassTypeRegistry::computeHash(className);
  for (int i = 0; i < found && count < maxCount; ++i) {
    CActor* actor = near[size_t(i)];
    if (expression ? actor->isOfType(className) : actor->isOfTypeHash(hash)) out[count++] = actor;
  }
  return count;
}

int CPortalSet::findActorsInVicinity(const CVector& centre, float radius, CActor** out, int maxCount,
                                     unsigned int flagMask, bool (*predicate)(CActor*)) {
  if (bspRoot < 0 || maxCount <= 0) return 0;
  int count = 0;
  vicinityRecursive(*this, bspRoot, {centre, radius, flagMask, nullptr, predicate}, out, maxCount, count);
  return count;
}

void CPortalSet::notifyActorsGeometryChanged(const CVector& centre, float radius) {
  if (bspRoot < 0) return;
  notifyRecursive(*this, bspRoot, centre, radius, radius + 50.0f);
}

// ---- the actors in the display list ----

namespace {

constexpr float kActorMipDemandDistance = 10.0f;
constexpr uint32_t kActorRenders = 0x1, kActorNeverCulled = 0x100, kActorAnyRoom = 0x200;

}  // namespace

void CPortalSet::addActorsToDisplayList(CDisplayList& list, const uint8_t* roomFilter, const CVector& eye) {
  if (!gRenderActors || !gGameBase) return;
  CMini3D::setOrigin(CVector(0, 0, 0));
  for (CActor* a = gGameBase->firstActor; a; a = a->nextActor) {
    CActorBase& actor = *a;
    if (!(actor.flags & kActorRenders)) continue;
    const bool inView = (actor.flags & kActorAnyRoom) ||
                        (actor.room >= 0 && actor.room < kMaxRooms && roomFilter[actor.room]);
    if (!inView) {
      if (actor.unnamedByte) {
        actor.unnamedByte = 0;
        actor.prepareRender(false);
      }
      continue;
    }
    if (!actor.unnamedByte) {
      actor.unnamedByte = 1;
      actor.prepareRender(true);
    }
    const CVector centre = actor.getBoundsCenter();
    if ((actor.flags & kActorNeverCulled) || list.checkSphere(centre, actor.boundingRadius, 0x807)) {
      if ((centre - eye).length() - actor.boundingRadius < kActorMipDemandDistance) actor.setMipDemand(EMipDemand(2));
      actor.addToDisplayList(list);
      if (list.instanceDepth != 0) GTFO("Actor '%s' left display list stack unbalanced", actor.getName());
    }
  }
}
