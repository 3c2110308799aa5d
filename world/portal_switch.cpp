// Room part switching and simulation distances.
//
// Simulation distances: every frame the game floods, from each point of
// interest, the walking distance to every room through the rooms' adjacency
// (a shortest-path flood whose steps are measured from the point where the
// last room was reached to the nearest point of the next room's box).
//
// Invariant of the flood: a room is in the open list at most once (its
// in-open-list mark says so), so the list never holds more than the room count.

#include <cmath>
#include <vector>

#include "core/fatal.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "world/portal.h"

namespace {

CVector clampIntoBox(const CVector& p, const CBoundingBox3D& box) {
  CVector q = p;
  for (int k = 0; k < 3; ++k) {
    if (q[k] < box.min[k]) q[k] = box.min[k];
    if (q[k] > box.max[k]) q[k] = box.max[k];
  }
  return q;
}

}  // namespace

void CPortalSet::resetSimDistances() {
  for (int i = 0; i < roomCount; ++i) rooms[i]->simulationDistance = kFarSimDistance;
}

void CPortalSet::updateSimDistancesFromPoint(const CVector& point) {
  const int start = findRoomForPoint(point);
  if (start < 0 || start >= roomCount) return;
  CRoom* first = rooms[start];
  if (first->simulationDistance <= 0.0f) return;
  first->simulationDistance = 0.0f;
  first->simulationPoint = point;
  for (int i = 0; i < roomCount; ++i) rooms[i]->inOpenList = false;
  roomsVisited1 = roomsVisited2 = roomsVisited3 = roomsVisited4 = 0;

  std::vector<int> open;
  open.reserve(size_t(roomCount));
  open.push_back(start);
  first->inOpenList = true;
  while (!open.empty()) {
    ++roomsVisited1;
    size_t best = 0;
    for (size_t i = 1; i < open.size(); ++i)
      if (rooms[open[i]]->simulationDistance < rooms[open[best]]->simulationDistance) best = i;
    CRoom* current = rooms[open[best]];
    open[best] = open.back();
    open.pop_back();
    current->inOpenList = false;
    for (int a = 0; a < current->adjacentCount; ++a) {
      const int index = current->adjacent[a];
      if (index < 0 || index >= roomCount) continue;   // the loader refuses such lists
      CRoom* next = rooms[index];
      if (!(next->simulationDistance > current->simulationDistance)) continue;
      const CVector q = clampIntoBox(current->simulationPoint, next->boundingBox);
      const float d2 = (q - current->simulationPoint).lengthSq();
      const float here = current->simulationDistance;
      if (!(next->simulationDistance * next->simulationDistance > d2 + here * here)) continue;
      ++roomsVisited2;
      const float reached = here + std::sqrt(d2);
      if (!(next->simulationDistance > reached)) continue;
      ++roomsVisited3;
      next->simulationDistance = reached;
      next->simulationPoint = q;
      if (!next->inOpenList) {
        open.push_back(index);
        next->inOpenList = true;
        ++roomsVisited4;
      }
    }
  }
}

// ---- part switching ----------------------------------------------------------
// Requests are queued and applied once a frame where world data may change
// without disturbing rendering; consecutive requests for one room make one
// notice to the game.

int CRoom::enableParts(const char* partName, int enable) {
  if (!partName) return 0;
  const uint32_t hash = uint32_t(computeStringHashIgnoreCase(partName));
  int count = 0;
  for (int i = 0; i < renderPartCount; ++i)
    if ((renderParts[i].flags & kRoomPartSwitchable) && renderParts[i].nameHash == hash) ++count;
  for (const CCollisionPart& p : collisionParts)
    if ((p.flags & kRoomPartSwitchable) && p.nameHash == hash) ++count;
  if (count >= 1 && (enable == 0 || enable == 1)) gPortalSet->queueEnableRoomPart(this, hash, enable == 1);
  return count;
}

void CPortalSet::queueEnableRoomPart(CRoom* room, uint32_t nameHash, bool enable) {
  if (queuedPartSwitchCount >= kMaxQueuedEnablePart) GTFO("CPortalSet::queueEnableRoomPart - Increase kMaxQueuedEnablePart");
  queuedEnableParts[queuedPartSwitchCount++] = {room, nameHash, enable};
}

namespace {

// Sets or clears the switched-off flag; true when it changed.
bool switchPart(uint32_t& flags, bool enable) {
  const bool off = (flags & kRoomPartOff) != 0;
  if (enable == !off) return false;
  flags = enable ? flags & ~kRoomPartOff : flags | kRoomPartOff;
  return true;
}

}  // namespace

void CPortalSet::processQueuedEnableRoomParts() {
  bool renderChanged = false, collisionChanged = false;
  for (int i = 0; i < queuedPartSwitchCount; ++i) {
    const SQueuedEnablePart& q = queuedEnableParts[i];
    CRoom* room = q.room;
    for (int p = 0; p < room->renderPartCount; ++p) {
      CRenderPart& part = room->renderParts[p];
      if ((part.flags & kRoomPartSwitchable) && part.nameHash == q.nameHash && switchPart(part.flags, q.enable))
        renderChanged = true;
    }
    for (CCollisionPart& part : room->collisionParts) {
      if (!(part.flags & kRoomPartSwitchable) || part.nameHash != q.nameHash || !switchPart(part.flags, q.enable))
        continue;
      collisionChanged = true;
      const CVector diagonal = part.bounds.max - part.bounds.min;
      notifyActorsGeometryChanged(part.bounds.center(), 0.5f * diagonal.length());
    }
    const bool lastOfRoom = i + 1 == queuedPartSwitchCount || queuedEnableParts[i + 1].room != room;
    if (!lastOfRoom) continue;
    if (renderChanged || collisionChanged) {
      if (gGameBase) gGameBase->notifySetGeometryPartStatusChanged(room, renderChanged, collisionChanged);
      if (collisionChanged) invalidateCollisionCache();
    }
    renderChanged = collisionChanged = false;
  }
  queuedPartSwitchCount = 0;
}
