#pragma once
// CWaterActor: the water surface levels place. It is the engine's water
// actor under the game's class name, with nothing of its own: properties,
// level text, set-up, waves, buoyancy and drawing are all the base's.

#include "actors/water_actor_base.h"

class CWaterActor : public CWaterActorBase {
public:
  static CEntityClassType registryEntry;   // "CWaterActor", version 21, parent CWaterActorBase
  static int fileVersion;

  CWaterActor() {}
  ~CWaterActor() override {}

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CWaterActorBase::createNetworkEntity(mode, source);
  }

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
};
