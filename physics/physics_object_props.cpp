/*
 * Adds a game block to the engine's physics property record: it resets the block, reads it from a
 * binary stream after the base block, and caches its effect after the base's names are cached.
 */
#include "physics/physics_object_props.h"

#include "effects/particle_fx.h"
#include "physics/physics_object_def.h"

CPhysicsObjectProperties::~CPhysicsObjectProperties() {
  gameEffectName.empty();
  secondName.empty();
}

void CPhysicsObjectProperties::setDefaults() {
  CPhysicsObjectPropertiesBase::setDefaults();
  hurtValue = 0.0f;
  gameEffectName.empty();
  secondValue = 0.0f;
  secondName.empty();
  // thirdValue is the only value here whose default is not zero.
  thirdValue = -1.0f;
  gameFlags = 0;
}

bool CPhysicsObjectProperties::loadBinary(CInStream& in) {
  // Each read runs only if every earlier one succeeded, in stream order. A failed read leaves the
  // later fields unchanged.
  return CPhysicsObjectPropertiesBase::loadBinary(in) && readBinary(in, &hurtValue) && readBinary(in, &gameFlags) &&
         readBinaryString(in, gameEffectName, true) && readBinary(in, &secondValue) &&
         readBinaryString(in, secondName, true) && readBinary(in, &thirdValue);
}

bool CPhysicsObjectProperties::cache(String& error, CStrList& warnings) {
  // The base's result is not used because the base reports its failures only as warnings.
  CPhysicsObjectPropertiesBase::cache(error, warnings);
  // Only a failure to cache the game effect returns false. The message goes into error from
  // cacheEffect.
  if (!gameEffectName.isEmpty() && !gFx->cacheEffect(gameEffectName, error, warnings)) return false;
  return true;
}
