#pragma once
// CPortalSet: the level's rooms, portals and BSP.
//
// not yet built: the portal set (rooms, portals, streaming, collision, scene);
// what exists is the BSP placement that actors call, which files every actor
// in room 0's leaf.

#include <cstdint>

#include "framework/actor_base.h"

class CActor;
class CCollisionInfo;

// One room of the level.
class CRoom {
public:
  uint32_t scriptReference() { return 0; }   // not yet built: rooms as script objects
};

class CPortalSet {
public:
  CRoom* getRoom(int index) { return nullptr; }   // the room table (at most 512); null outside it
  // Runs the query against the level's geometry and the actors in it.
  bool collisionDetection(CCollisionInfo& query) { return false; }

  // Places the actor: its leaf, room, room count and rooms.
  void putActorIntoBsp(CActorBase* actor) {
    actor->bspLeaf = 0;
    actor->room = -1;
    actor->roomCount = 0;
  }
  void removeActorFromBsp(CActorBase* actor) {
    actor->bspLeaf = -1;
    actor->room = -1;
    actor->roomCount = 0;
  }
};

inline CPortalSet* gPortalSet = nullptr;   // the loaded level's portal set; null between levels
