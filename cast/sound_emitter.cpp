/*
 * Registers a placed sound actor with the entity registry and, when the script machine is up, with
 * the script VM, and declares its six editable properties. setup resizes the actor's box, drops
 * any earlier instance handle and caches the named sound. process then tries to start that cached
 * sound at the actor's position each frame until a start returns a live instance, and applies the
 * volume and distance overrides only to that started instance.
 */
#include "cast/sound_emitter.h"

#include <new>

#include "actors/actor_helpers.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CSoundEmitter::fileVersion = 1;
CEntityClassType CSoundEmitter::registryEntry("CSoundEmitter", &CSoundEmitter::CreateFunc, &CSoundEmitter::fileVersion,
                                              1, &CActor::registryEntry, int(sizeof(CSoundEmitter)), nullptr);

// The nothrow form gives null on allocation failure instead of throwing.
CEntity* CSoundEmitter::CreateFunc() { return new (std::nothrow) CSoundEmitter; }

void CSoundEmitter::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // Registration and the property table are done even when the script machine is not up; only the
  // script export is skipped.
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CSoundEmitter", "CActor", -1);
}

void CSoundEmitter::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CSoundEmitter, soundName, eDataType_String, "Sound");
  DECLARE_ACTOR_PROPERTY(t, CSoundEmitter, overrideSoundVolume, eDataType_int, "Set volume ?");
  DECLARE_ACTOR_PROPERTY(t, CSoundEmitter, soundVolume, eDataType_float, "Volume");
  DECLARE_ACTOR_PROPERTY(t, CSoundEmitter, overrideSoundMinMaxDist, eDataType_int, "Set 3D properties ?");
  DECLARE_ACTOR_PROPERTY(t, CSoundEmitter, soundMinDist, eDataType_float, "Minimum distance");
  DECLARE_ACTOR_PROPERTY(t, CSoundEmitter, soundMaxDist, eDataType_float, "Maximum distance");
}

bool CSoundEmitter::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  setBoundingBox(CBoundingBox3D{{-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f}});
  // Dropping the old handle lets the next process start the sound afresh after a repeated setup.
  m_oSoundInstance.release();
  const char* name = soundName;
  // A null or empty name caches nothing here, so process returns at once unless a sound was cached
  // before.
  if (name && name[0]) m_oSound.cache(name);
  return true;
}

void CSoundEmitter::process(float) {
  if (!m_oSound || m_oSoundInstance) return;
  m_oSoundInstance = m_oSound.start(pos, this);
  if (!m_oSoundInstance) return;
  // The override flags are ints, and any non-zero value counts as set.
  if (overrideSoundVolume) m_oSoundInstance.setCueVolume(soundVolume);
  if (overrideSoundMinMaxDist) m_oSoundInstance.setMinMaxDist(soundMinDist, soundMaxDist);
}
