#pragma once
// CActorBase: the base of every placed object with a position in the world.
//
// not yet built: the actor base's state, properties, enabling, processing,
// set-up, placement, attachment, collision, saved state and script interface;
// what exists is its class type and its name.

#include <cstdint>

#include "framework/entity.h"

class CActorBase : public CEntity {
public:
  static CEntityClassType registryEntry;   // "CActorBase": abstract, version 8, parent CEntity
  static int fileVersion;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static void initClass(CEntityClassTypeRegistry* registry);
  const char* getName() const { return name; }

  enum EFlags : uint32_t {
    eFlag_Enabled = 0x1,
    eFlag_Collision = 0x4,         // takes part in collision queries
    eFlag_Processable = 0x8,
  };

  char name[32] = "";   // the actor's unique name in the level
  uint32_t flags = eFlag_Enabled | eFlag_Processable;
};
