/*
 * Resets, reads and caches the engine's block of the physics property record. clear empties every
 * name, releases the seven sound handles and restores the default values; both setDefaults and the
 * destructor go through it. loadBinary fills the fields in stream order, and cache turns the
 * non-empty names into cached effects and sound handles. Every cache failure is kept only as a
 * warning.
 */
#include "physics/physics_object_props_base.h"

#include "effects/particle_fx.h"
#include "physics/physics_object_def.h"

CPhysicsObjectPropertiesBase::~CPhysicsObjectPropertiesBase() { clear(); }

void CPhysicsObjectPropertiesBase::setDefaults() { clear(); }

void CPhysicsObjectPropertiesBase::clear() {
  firstValue = 0.0f;
  chance = 0.0f;
  for (DynamicString* n : {&damageSoundName, &breakEffectName, &soundName3, &soundName4, &soundName5, &soundName6,
                           &soundName7, &effectName8, &chunkSoundName, &chunkEffectName})
    n->empty();
  // Releasing the handles means no sound cached earlier is held after a reset.
  for (HSound* h : {&damageSound, &sound2, &sound3, &sound4, &chunkSound, &sound6, &sound7}) h->release();
  damageThreshold = kDefaultDamageThreshold;
  contactValue = 0.0f;
  gravityScale = 1.0f;
  forceFactor = 0.0f;
  flags = kDefaultPhysPropsFlags;
}

bool CPhysicsObjectPropertiesBase::loadBinary(CInStream& in) {
  // The two floats come before the names in the stream. Any read that fails stops the loading at
  // that point.
  if (!readBinary(in, &firstValue) || !readBinary(in, &chance)) return false;
  // Only eight of the names are read here. The chunk names come after the flags and forceFactor,
  // and flags is read before forceFactor.
  for (DynamicString* n : {&damageSoundName, &breakEffectName, &soundName3, &soundName4, &soundName5, &soundName6,
                           &soundName7, &effectName8})
    if (!readBinaryString(in, *n, true)) return false;
  return readBinary(in, &damageThreshold) && readBinary(in, &contactValue) && readBinary(in, &gravityScale) &&
         readBinary(in, &flags) && readBinary(in, &forceFactor) && readBinaryString(in, chunkSoundName, true) &&
         readBinaryString(in, chunkEffectName, true);
}

bool CPhysicsObjectPropertiesBase::cache(String& error, CStrList& warnings) {
  // One message buffer is reused. It is emptied before each attempt so that an earlier failure's
  // text doesn't appear in a later warning.
  String localError;
  for (const DynamicString* effect : {&effectName8, &breakEffectName, &chunkEffectName}) {
    if (effect->isEmpty()) continue;
    localError.empty();
    if (!gFx->cacheEffect(*effect, localError, warnings))
      warnings.addf("Can't cache '%s'.  %s", static_cast<const char*>(*effect), static_cast<const char*>(localError));
  }
  // Pairs each name with the handle it fills. The pairing doesn't follow declaration order:
  // soundName7 fills sound4 and soundName5 fills sound7.
  const struct {
    const DynamicString* name;
    HSound* handle;
  } sounds[] = {{&damageSoundName, &damageSound}, {&chunkSoundName, &chunkSound}, {&soundName3, &sound2},
                {&soundName4, &sound3},           {&soundName7, &sound4},         {&soundName6, &sound6},
                {&soundName5, &sound7}};
  for (const auto& sound : sounds) {
    if (sound.name->isEmpty()) continue;
    localError.empty();
    if (!sound.handle->cache(*sound.name, localError, warnings, true))
      warnings.addf("Can't cache '%s'.  %s", static_cast<const char*>(*sound.name),
                    static_cast<const char*>(localError));
  }
  // error is never written here, because every failure above becomes a warning.
  return true;
}
