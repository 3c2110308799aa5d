#pragma once
// Helpers shared by the level actors of this folder: declaring level-text
// properties and the one-byte enabled record that several actors append to
// the actor base's saved state.

#include <cstddef>
#include <cstdint>

#include "framework/actor_base.h"
#include "framework/entity_class_type.h"

class COutStream;
class CInStream;
class String;

// Declares the member `member` of `Class` under its own name as level-text
// key: data type, editor label; the byte size is the member's.
#define DECLARE_ACTOR_PROPERTY(classType, Class, member, dataType, label)                             \
  declareActorProperty(classType, CEntityProperty::dataType, label, #member, offsetof(Class, member), \
                       int(sizeof(Class::member)))

// One member row (offset from the entity's start, size in bytes).
inline CEntityProperty* declareActorProperty(CEntityClassType& type, int dataType, const char* label, const char* key,
                                             size_t offset, int size) {
  return type.add(dataType, label, key, uintptr_t(offset), true, size);
}

// Enabled byte: 1 when the create status is the enabled word, else 0.
inline constexpr int kEnabledStateBytes = 1;
void saveEnabledState(COutStream& out, const CActorBase& actor);
// Reads the byte and enables or disables the actor through the game base;
// false with `message` in `error` when the byte is missing.
bool loadEnabledState(CInStream& in, CActorBase& actor, const char* message, String& error);
