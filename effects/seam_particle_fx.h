#pragma once
// not yet built: the effects facade (effect cache, instances, processing and
// drawing); an instance is a number that keeps only what it was last given
// (its effect name, place, release or kill), and caching an effect by name
// answers that it cannot be cached.

#include "core/matrix.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/vector.h"
#include "effects/seam_game_base.h"

class CDeformableModelInstance;
class CDisplayList;

class CParticleFx {
public:
  // Registers the effects' package chunk handler ("_pyl"); the handler
  // leaves the chunk unread until the effects are built.
  static void addPackageLoadHandlers();
  static void resetEffectInstances() {}
  static void resetEffectCache() {}
  // The effect file, the process group and per-instance memory; a negative
  // instance when none started.
  int startEffect(const char* name, int group, bool ownMemory) {
    lastEffectName = name ? name : "";
    return ++startedCount;
  }
  void setEffectPosition(int instance, const CVector& position) { lastPosition = position; }
  void setEffectOrientation(int instance, const CMatrix& rotation) { lastRotation = rotation; }
  // The effect follows the given position and rotation from now on.
  void attachEffectPositionAndOrientation(int instance, const CVector* position, const CMatrix* rotation) {}
  // The instance ends once its particles have died / ends at once.
  void releaseEffect(int instance) { lastReleased = instance; }
  void killEffect(int instance) { lastKilled = instance; }
  // The instance follows the skinned model: its skeletal emitters, a bone or a tag.
  void attachEffectSkeletalEmitterToDeformableModel(int instance, CDeformableModelInstance* model, const CVector* position,
                                                    const CMatrix* rotation) {}
  void attachEffectToDeformableModelBone(int instance, CDeformableModelInstance* model, int bone, const CVector* position,
                                         const CMatrix* rotation) {}
  void attachEffectToDeformableModelTag(int instance, CDeformableModelInstance* model, const char* tag,
                                        const CVector* position, const CMatrix* rotation) {}
  // The effects' nodes and debug draws for a frame, and the camera of the
  // scene about to be drawn.
  static void addToDisplayList(CDisplayList&) {}
  static void addDebugToDisplayList(CDisplayList&) {}
  static void setViewForProcess(const CVector&, const CEulerAngles&) {}
  // Loads or references the named effect; false with the reason when it cannot.
  static bool cacheEffect(const char* effectName, String& error, CStrList&) {
    error.printf("Can't cache effect '%s': effects are not built", effectName ? effectName : "");
    return false;
  }

  FastString lastEffectName;
  int startedCount = 0;
  CVector lastPosition{0.0f, 0.0f, 0.0f};
  CMatrix lastRotation{};
  int lastReleased = -1;
  int lastKilled = -1;
};

inline CParticleFx* gFx = nullptr;   // the effects facade; null until the effects start

inline void CParticleFx::addPackageLoadHandlers() {
  addPackageLoadHandler("_pyl", &CParticleFxPackages::packageHandler__pyl);
}

// A cached effect of the effects framework.
class CPyrelleEffect {
public:
  float duration = 0.0f;                        // seconds; 0 or less: as long as its particles live
  bool hasModuleOfType(int type) const { return false; }   // type 24: skeletal emitter
};

class CPyrelle {
public:
  static void resetEffectCache() {}
  static void resetEffectInstances() {}
  CPyrelleEffect* getEffect(const char* name) { return nullptr; }   // a cached effect, or null
};

inline CPyrelle* gPyrelle = nullptr;   // the effects framework; null until it starts
