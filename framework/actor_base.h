#pragma once
// CActorBase: the base of every placed object with a position in the world.
//
// not yet built: the actor base's state, properties, enabling, processing,
// set-up, placement, attachment, collision, saved state and script interface;
// what exists is its class type and its name.

#include <cstdint>

#include "core/matrix.h"
#include "core/vector.h"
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

  // not yet built: the actor's placement and model instances; what the
  // physics' script joint record reads.
  CVector position{0.0f, 0.0f, 0.0f};   // feet
  CMatrix orientation{};                 // world component i of a local vector l = row i . l
  // The tag's transform relative to the actor's body; false when neither
  // model instance has the tag.
  virtual bool getTagToBodyMatrix(const char* tagName, CXForm& out);
};
