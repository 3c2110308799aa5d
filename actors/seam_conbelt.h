#pragma once
// not yet built: the conveyor-belt actor (its level properties, processing,
// sounds and memory report); what exists is the class and the two fields
// that contact processing reads.

#include "framework/actor.h"

class CConbelt : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CConbelt", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }

  float movementSpeed = 0.0f;   // feet per second
  int32_t currentDirection = 0; // 1 along the local z axis, 2 against it, 3 against local x, 4 along it; else still
};
