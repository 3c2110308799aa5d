/*
 * Registers the emitter class, its four script natives and its four remote calls, and runs the
 * emitter once per frame. A script native reads the object from the call frame and runs the
 * matching remote call's local operation, which calls activate, release or attachToCamera. setup
 * caches the effect and sound and forces a one-shot emitter to active. process then picks whether
 * this frame emits from the active type and the two timers. Glow, effect and sound follow that
 * choice. effectHandle is the state these paths share: startEffect replaces it, and
 * activate(false) and release forget it.
 */
#include "actors/emitter.h"

#include <cstring>
#include <new>

#include "actors/actor_helpers.h"
#include "collision/collide_main.h"
#include "framework/property_converter.h"
#include "core/random.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "effects/particle_fx.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/dynamic_light_queue.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

// initProperties fills this list: both counts start at zero, and rpcCount grows by one for each
// remote call it declares.
CNetEntityClassType NetCEmitter_networkPropertyList;
int CEmitter::fileVersion = 32;
CEntityClassType CEmitter::registryEntry("CEmitter", &CEmitter::CreateFunc, &CEmitter::fileVersion, 32,
                                         &CActor::registryEntry, int(sizeof(CEmitter)),
                                         &NetCEmitter_networkPropertyList);
// Each index stays -1 until initProperties stores the property row that the declaration returns.
int CEmitter::CRPC_start::propertyIndex = -1;
int CEmitter::CRPC_kill::propertyIndex = -1;
int CEmitter::CRPC_release::propertyIndex = -1;
int CEmitter::CRPC_attachToCamera::propertyIndex = -1;

namespace {

using VM = VelmorVirtualMachine;

const CBoundingBox3D kCube{{-CEmitter::kHalfCube, -CEmitter::kHalfCube, -CEmitter::kHalfCube},
                           {CEmitter::kHalfCube, CEmitter::kHalfCube, CEmitter::kHalfCube}};

// Each proxy takes the object from frame offset 0 and does nothing when frameThis yields null;
// these three carry no payload.
void start_proxy(uint8_t* f) {
  if (CEmitter* e = frameThis<CEmitter>(f, 0, "start")) e->startRPC.unpack_exec_local(nullptr);
}
void kill_proxy(uint8_t* f) {
  if (CEmitter* e = frameThis<CEmitter>(f, 0, "kill")) e->killRPC.unpack_exec_local(nullptr);
}
void release_proxy(uint8_t* f) {
  if (CEmitter* e = frameThis<CEmitter>(f, 0, "release")) e->releaseRPC.unpack_exec_local(nullptr);
}
void attachToCamera_proxy(uint8_t* f) {
  if (CEmitter* e = frameThis<CEmitter>(f, 0, "attachToCamera")) {
    // The script's bool at frame offset 4 is narrowed to the single byte this remote call was
    // declared with.
    uint8_t flag = frameBool(f, 4) ? 1 : 0;
    e->attachToCameraRPC.unpack_exec_local(&flag);
  }
}

// One channel (shift 16 red, 8 green, 0 blue) moved by a draw in [-amount,
// amount] and held between the start and end colours' channels.
uint32_t flickerChannel(uint32_t current, uint32_t start, uint32_t end, int shift, int amount) {
  // The start colour's channel is the lower bound and the end colour's the upper. Example: a
  // current channel of 0x80 with a draw of +30 gives 176; an end channel of 0xA0 then holds it at
  // 160.
  const int low = int((start >> shift) & 0xFF), high = int((end >> shift) & 0xFF);
  int value = int((current >> shift) & 0xFF) + iRand(-amount, amount);
  if (value < low)
    value = low;
  else if (value > high)
    value = high;
  // After the clamp the value is a byte taken from the bounds, so the mask keeps it in its own
  // channel once shifted.
  return uint32_t(value & 0xFF) << shift;
}

}  // namespace

// ---- remote calls: each runs its local operation ------------------------------------------

void CEmitter::CRPC_start::unpack_exec_local(void*) { owner->activate(true); }
void CEmitter::CRPC_kill::unpack_exec_local(void*) { owner->activate(false); }
void CEmitter::CRPC_release::unpack_exec_local(void*) { owner->release(); }
void CEmitter::CRPC_attachToCamera::unpack_exec_local(void* payload) {
  // A null payload leaves the flag 0, so the call detaches from the camera.
  uint8_t flag = 0;
  if (payload) std::memcpy(&flag, payload, 1);
  owner->attachToCamera(flag != 0);
}

// ---- registration --------------------------------------------------------------------------

CEntity* CEmitter::CreateFunc() { return new (std::nothrow) CEmitter; }

CEmitter::CEmitter() {}

// Only a nonzero handle is killed; 0 means no effect was started or it was already forgotten.
CEmitter::~CEmitter() {
  if (effectHandle) gFx->killEffect(effectHandle);
}

// The class is registered and inherits its parent's rows before its own are declared. Properties
// are set up even when the script VM is not, and only the script exports are skipped.
void CEmitter::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CEmitter", "CActor", -1);
  VM::exportNativeFunction("CEmitter", "void start()", start_proxy);
  VM::exportNativeFunction("CEmitter", "void kill()", kill_proxy);
  VM::exportNativeFunction("CEmitter", "void release()", release_proxy);
  VM::exportNativeFunction("CEmitter", "void attachToCamera(bool bAttach)", attachToCamera_proxy);
}

void CEmitter::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  CNetEntityClassType& net = NetCEmitter_networkPropertyList;
  // Resetting both counts makes a repeated call count again from zero instead of adding to the old
  // totals.
  net.count = 0;
  net.rpcCount = 0;
  net.classType = &t;
  // Rows are declared in member order, each with the label the editor shows.
  DECLARE_ACTOR_PROPERTY(t, CEmitter, fxName, eDataType_String, "Effect");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, emitterActiveType, eDataType_int, "Type");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, emitterState, eDataType_int, "Current State");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, emitterActive, eDataType_int, "Active (Master on/off)");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, minEmitTime, eDataType_float, "Min emit time");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, maxEmitTime, eDataType_float, "Max emit time");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, minWaitTime, eDataType_float, "Min wait time");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, maxWaitTime, eDataType_float, "Max wait time");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, addGlow, eDataType_int, "Add Glow ?");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, glowRadius, eDataType_float, "Glow radius");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, shouldFlicker, eDataType_int, "Should Flicker ?");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, flickerAmount, eDataType_int, "Range to flicker");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, startColor, eDataType_unsigned, "Start color");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, endColor, eDataType_unsigned, "End color");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, currentColor, eDataType_unsigned, "Current color");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, soundName, eDataType_String, "Sound");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, overrideSoundVolume, eDataType_int, "Set volume ?");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, soundVolume, eDataType_float, "Volume");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, overrideSoundMinMaxDist, eDataType_int, "Set 3D properties ?");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, soundMinDist, eDataType_float, "Minimum distance");
  DECLARE_ACTOR_PROPERTY(t, CEmitter, soundMaxDist, eDataType_float, "Maximum distance");
  // Declares one synchronized remote-call row with a payload of `bytes` at the member's offset,
  // counts it, and returns the row index for the class's static.
  const auto rpc = [&](const char* key, size_t offset, int bytes) {
    CEntityProperty* row = declareActorProperty(t, R::eDataType_RPC, "None", key, offset, bytes);
    row->setFlag(R::eFlag_synchronized, true);
    row->setFlag(R::eFlag_rpc, true);
    ++net.rpcCount;
    return row->index;
  };
  CRPC_start::propertyIndex = rpc("CEmitter_CRPC_start", offsetof(CEmitter, startRPC), 0);
  CRPC_kill::propertyIndex = rpc("CEmitter_CRPC_kill", offsetof(CEmitter, killRPC), 0);
  CRPC_release::propertyIndex = rpc("CEmitter_CRPC_release", offsetof(CEmitter, releaseRPC), 0);
  CRPC_attachToCamera::propertyIndex =
      rpc("CEmitter_CRPC_attachToCamera", offsetof(CEmitter, attachToCameraRPC), 1);
}

bool CEmitter::readPropertyText(const char* key, CInStream& in, String& error) {
  // Text that uses the legacy key is routed into soundName; every other key falls through to the
  // actor.
  if (__qel_stricmp(key, "wavName") == 0) return CRWBase::readText_String(in, &soundName, error);
  return CActor::readPropertyText(key, in, error);
}

// ---- set-up --------------------------------------------------------------------------------

bool CEmitter::setup(String& error, CStrList& warnings) {
  // The base set-up runs first; if it fails, nothing of the emitter's own state is touched.
  if (!CActorBase::setup(error, warnings)) return false;
  // A one-shot that is never activated by a script still emits for maxEmitTime seconds, because
  // setup alone makes it active.
  emitTimer = maxEmitTime;
  // An effect that fails to cache fails set-up with the manager's error; an empty name skips
  // caching.
  if (!fxName.isEmpty() && !gFx->cacheEffect(fxName, error, warnings)) return false;
  setBoundingBox(kCube);
  // An effect left from an earlier set-up is killed before its handle is cleared.
  if (effectHandle) gFx->killEffect(effectHandle);
  effectHandle = 0;
  soundInstance = 0;   // forgotten, not stopped
  if (!soundName.isEmpty()) sound.cache(soundName);
  // Forcing both flags to 1 means the first process call runs the one-shot branch without a start
  // call.
  if (emitterActiveType == eEmitterActiveType_OneShot) emitterState = emitterActive = 1;
  if (flickerAmount < 0) {
    // A negative range would ask for a draw between a larger and a smaller bound.
    warnings.addf("Emitter '%s' has a negative flicker range (%d); it flickers by 0.", name, flickerAmount);
    flickerAmount = 0;
  }
  return true;
}

// ---- starting and stopping -----------------------------------------------------------------

void CEmitter::startSound() {
  // The instance is positioned at the emitter and owned by it; volume and distances change only
  // when their override flags are set.
  soundInstance = sound.start(pos, this);
  if (overrideSoundVolume) soundInstance.setVolume(soundVolume);
  if (overrideSoundMinMaxDist) soundInstance.setMinMaxDist(soundMinDist, soundMaxDist);
}

void CEmitter::startEffect() {
  effectHandle = gFx->startEffect(fxName, 0, true);
  // Only a one-shot keeps the duration its effect was started with.
  if (emitterActiveType != eEmitterActiveType_OneShot) gFx->setEffectDuration(effectHandle, 0.0f);
  gFx->setEffectPosition(effectHandle, pos);
  gFx->setEffectOrientation(effectHandle, orient);
}

void CEmitter::activate(bool on) {
  if (on) {
    emitterActive = 1;
    // The emit period is drawn uniformly between the two bounds: min 1, max 3 and a draw of 0.5
    // give 2 seconds.
    emitTimer = minEmitTime + randomUnit() * (maxEmitTime - minEmitTime);
    emitterState = 1;
    // The sound starts only when none is playing, and the effect only when the held handle is not
    // live. A second start call therefore does not stack instances.
    if (sound && !soundInstance.isActive()) {
      startSound();
      // Clearing emitterActive leaves a one-shot's sound and effect running while process stops
      // driving it, so they run to their own end.
      if (emitterActiveType == eEmitterActiveType_OneShot) emitterActive = 0;
    }
    if (!fxName.isEmpty() && !gFx->isEffectActive(effectHandle)) {
      startEffect();
      if (emitterActiveType == eEmitterActiveType_OneShot) emitterActive = 0;
    }
    return;
  }
  // Stopping clears both flags, so the next process call takes the inactive branch.
  emitTimer = 0.0f;
  emitterState = emitterActive = 0;
  if (emitterActiveType != eEmitterActiveType_OneShot) {
    soundInstance.stop();
    gFx->killEffect(effectHandle);
  }
  effectHandle = 0;   // a one-shot effect runs on to its own end
}

// Matches activate(false) except that the effect is released rather than killed.
void CEmitter::release() {
  emitTimer = 0.0f;
  emitterState = emitterActive = 0;
  if (emitterActiveType != eEmitterActiveType_OneShot) {
    soundInstance.stop();
    gFx->releaseEffect(effectHandle);
  }
  effectHandle = 0;
}

void CEmitter::sendJoinProgressUpdate() {
  CActor::sendJoinProgressUpdate();
  // An emitter that is still active re-runs the start path. This redraws its emit timer and starts
  // sound and effect only where none is live.
  if (emitterActive == 1) activate(true);
}

// ---- the frame -----------------------------------------------------------------------------

void CEmitter::flicker() {
  // A negative amount set after set-up is treated as 0, which keeps the bounds given to iRand in
  // order.
  const int amount = flickerAmount > 0 ? flickerAmount : 0;
  const uint32_t red = flickerChannel(currentColor, startColor, endColor, 16, amount);
  const uint32_t green = flickerChannel(currentColor, startColor, endColor, 8, amount);
  const uint32_t blue = flickerChannel(currentColor, startColor, endColor, 0, amount);
  // Alpha is always forced to full; only the three colour channels move.
  currentColor = 0xFF000000u | red | green | blue;
}

void CEmitter::process(float dt) {
  // While pinned, the emitter takes the main view's position and orientation before deciding
  // anything, so the effect and sound follow the camera.
  if (attachedToCamera && gMainView) setPosEulerAngles(&gMainView->position, &gMainView->orientation);

  bool emits = false;
  if (emitterActive == 1) {
    // Every active type counts this timer down, though only the one-shot and cycling branches read
    // it.
    emitTimer -= dt;
    switch (emitterActiveType) {
      case eEmitterActiveType_OneShot:
        if (maxEmitTime == 0.0f) {
          // One emitting frame each time the state was set to 1.
          emits = emitterState == 1;
          emitterState = 0;
        } else if (emitTimer > 0.0f) {
          emits = true;
          emitterState = 1;
        } else {
          activate(false);
        }
        break;
      case eEmitterActiveType_Cycling:
        // Cycling alternates two phases. With state 1 it emits until the timer runs out. Then it
        // stops sound and effect, restores emitterActive, and draws a wait: bounds 2 and 4 with a
        // draw of 0.25 give 2.5 seconds.
        if (emitterState == 1) {
          if (emitTimer > 0.0f) {
            emits = true;
          } else {
            activate(false);
            emitterActive = 1;
            waitTimer = minWaitTime + randomUnit() * (maxWaitTime - minWaitTime);
          }
        } else {
          // In the wait phase (state 0), reaching zero restarts through activate(true), which sets
          // state 1 and draws a new emit period.
          waitTimer -= dt;
          if (waitTimer <= 0.0f) {
            activate(true);
            emits = true;
          }
        }
        break;
      case eEmitterActiveType_Continuous:
        // A continuous emitter restarts its sound whenever the instance has stopped.
        if (sound && !soundInstance.isActive()) startSound();
        emitterState = 1;
        emits = true;
        break;
      default:
        break;
    }
  } else {
    // An inactive emitter reports state 0 and never emits.
    emitterState = 0;
  }

  // An emitting frame queues the glow for the next frame in the current colour, restarts the
  // effect if it has died, and moves the sound to the emitter.
  if (emits) {
    if (addGlow) {
      if (shouldFlicker) flicker();
      gDynamicLightQueue->addGlowNextFrame(&pos, glowRadius, currentColor, 0, 0, 0);
    }
    if (!fxName.isEmpty() && !gFx->isEffectActive(effectHandle)) startEffect();
    soundInstance.setPosition(pos);
  } else if (emitterActiveType != eEmitterActiveType_OneShot) {
    soundInstance.stop();
    if (effectHandle) {
      gFx->killEffect(effectHandle);
      effectHandle = 0;
    }
  }
}

void CEmitter::setPos(const CVector* position, const CMatrix* newRotation) {
  // The base move runs first so the effect takes the new position and orientation.
  CActorBase::setPos(position, newRotation);
  if (!fxName.isEmpty() && gFx->isEffectActive(effectHandle)) {
    gFx->setEffectPosition(effectHandle, pos);
    gFx->setEffectOrientation(effectHandle, orient);
  }
}

void CEmitter::stopProcessing(EStopProcessingReason reason) {
  CActorBase::stopProcessing(reason);
  gFx->killEffect(effectHandle);   // the handle stays, naming no live instance
  soundInstance.stop();
}

bool CEmitter::addToDisplayList(CDisplayList& list) {
  instance(list);
  // A nonzero result under this mask records the frame as visible; nothing is drawn.
  if (list.checkBox(localBox, 0x42) & 0x807) lastVisibleFrame = gFrameNumber;
  list.instanceRestore();
  return false;
}

bool CEmitter::collideWithMe(CCollisionInfo& query) {
  // Only purpose 7 is answered. The query is moved into the emitter's frame, tested against the
  // cube, and restored only on a hit.
  if (query.purpose != 7) return false;
  CCollisionInfo local;
  query.instance(pos, rotation, &local);
  if (!local.intersectBox(kCube)) return false;
  query.instanceRestore(pos, rotation, local);
  return true;
}

// ---- saved state ---------------------------------------------------------------------------

int CEmitter::getSaveStateSize() { return CActorBase::getSaveStateSize() + kEnabledStateBytes; }

// The enabled state follows the base record, in the same order loadState reads it back;
// getSaveStateSize counts its bytes.
void CEmitter::saveState(COutStream& out) {
  CActorBase::saveState(out);
  saveEnabledState(out, *this);
}

bool CEmitter::loadState(CInStream& in, String& error) {
  if (!CActorBase::loadState(in, error)) return false;
  return loadEnabledState(in, *this, "CEmitter::loadState - error reading bIsEnabled", error);
}
