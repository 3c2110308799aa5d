#pragma once
// CActor: the game actor every actor class of the program derives from.
//
// not yet built: the game actor's members, animation, splines and natives;
// what exists is its class type.

#include "framework/actor_base.h"

class CActor : public CActorBase {
public:
  static CEntityClassType registryEntry;   // "CActor": abstract here, version 1, parent CActorBase
  static int fileVersion;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static void initClass(CEntityClassTypeRegistry* registry);
};
