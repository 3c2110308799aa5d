#pragma once
// Entities in native argument frames: every folder's natives read and write
// "@Class" words through these. A frame word is a script object reference;
// a null, stale or foreign reference, or an entity of another class, reads as
// null.

#include <cstdint>

#include "framework/entity.h"
#include "framework/script_frame.h"

// The entity named by the object word at `offset`, or null.
inline CEntity* frameEntity(const uint8_t* frame, int offset) {
  return VelmorVirtualMachine::entityFromReference(frameWord(frame, offset));
}

// The entity at `offset` when it is of `type` (or derives from it), else null.
inline CEntity* frameEntityOfType(const uint8_t* frame, int offset, const CEntityClassType& type) {
  return CEntity::cast(frameEntity(frame, offset), type.nameHash);
}

// For member natives: the object at `offset` as `type`; when it is null,
// raises the script exception "<Class>::<fn> - called on NULL object" with
// -10 and returns null, and the native does nothing else.
CEntity* frameThis(const uint8_t* frame, int offset, const CEntityClassType& type, const char* functionName);

// Typed forms: T names its class record `registryEntry`.
template <class T>
T* frameEntityAs(const uint8_t* frame, int offset) {
  return static_cast<T*>(frameEntityOfType(frame, offset, T::registryEntry));
}
template <class T>
T* frameThis(const uint8_t* frame, int offset, const char* functionName) {
  return static_cast<T*>(frameThis(frame, offset, T::registryEntry, functionName));
}

// Writes the entity's object reference (0 for null) into the frame word.
inline void setFrameEntity(uint8_t* frame, int offset, CEntity* entity) {
  setFrameInt(frame, offset, int32_t(entity ? entity->scriptReference() : 0));
}
