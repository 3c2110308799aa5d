#pragma once
// not yet built: the actor base and the game actor (CActorBase, CActor) and
// CEntity::isOfType. Collision reads only the actor's flags word (bit 0x4:
// takes part in collision) and asks whether the actor's class matches the
// query's ignored-classes expression. The actor issue replaces this file with
// the real classes; the call sites already use their names.

#include <cstdint>

#include "framework/entity.h"

inline constexpr uint32_t kActorFlagCollision = 0x4;

class CActorBase : public CEntity {
public:
  uint32_t m_flags = 9;   // default flags: enabled, processable
  // not yet built: CEntity::isOfType (class-type expressions). Least body:
  // answers false, so only the listed actors are ignored.
  bool isOfType(const char* expression) const { return false; }
};

class CActor : public CActorBase {};
