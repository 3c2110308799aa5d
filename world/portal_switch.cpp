// Simulation distances: every frame the game floods, from each point of
// interest, the walking distance to every room through the rooms' adjacency
// (a shortest-path flood whose steps are measured from the point where the
// last room was reached to the nearest point of the next room's box).
//
// Invariant of the flood: a room is in the open list at most once (its
// in-open-list mark says so), so the list never holds more than the room count.

#include <cmath>
#include <vector>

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
