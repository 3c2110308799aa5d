#pragma once
// CPortalSet: the level's rooms, portals and BSP.
//
// not yet built: the portal set (rooms, portals, streaming, collision, scene);
// what exists is the BSP placement that actors call, which files every actor
// in room 0's leaf.

#include "framework/actor_base.h"

class CActor;

class CPortalSet {
public:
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
