#pragma once
// not yet built: the free-flying debug hero CFlyingCameraHero (its own
// controls and drawing); what exists is its class record, which the game
// camera tests for its slew step, and its local player index.

#include "framework/actor.h"

class CFlyingCameraHero : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CFlyingCameraHero", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  int getLocalPlayerIndex() const override { return localPlayerIndex; }
  void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }
  int32_t localPlayerIndex = -1;
};
