/*
 * Resolves the receiver of a member native from its argument frame; when the object is missing, it
 * raises the script exception and returns null.
 */
#include "framework/script_entity.h"

#include <cstdio>

CEntity* frameThis(const uint8_t* frame, int offset, const CEntityClassType& type, const char* functionName) {
  CEntity* entity = frame ? frameEntityOfType(frame, offset, type) : nullptr;
  if (!entity) {
    char message[256];
    std::snprintf(message, sizeof message, "%s::%s - called on NULL object", type.name, functionName);
    VelmorVirtualMachine::nativeFunctionException(message, -10);
  }
  return entity;
}
