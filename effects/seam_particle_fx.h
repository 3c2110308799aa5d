#pragma once
// not yet built: the effects facade (effect cache, instances, processing and
// drawing); starting an effect gives no instance, and caching an effect by
// name answers that it cannot be cached.

#include "core/matrix.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/vector.h"

class CDeformableModelInstance;

class CParticleFx {
public:
  // The effect file, the process group and per-instance memory; a negative
  // instance when none started.
  int startEffect(const char* name, int group, bool ownMemory) { return -1; }
  void setEffectPosition(int instance, const CVector& position) {}
  void setEffectOrientation(int instance, const CMatrix& rotation) {}
  // The effect follows the given position and rotation from now on.
  void attachEffectPositionAndOrientation(int instance, const CVector* position, const CMatrix* rotation) {}
  // The instance ends once its particles have died / ends at once.
  void releaseEffect(int instance) {}
  void killEffect(int instance) {}
  // The instance follows the skinned model: its skeletal emitters, a bone or a tag.
  void attachEffectSkeletalEmitterToDeformableModel(int instance, CDeformableModelInstance* model, const CVector* position,
                                                    const CMatrix* rotation) {}
  void attachEffectToDeformableModelBone(int instance, CDeformableModelInstance* model, int bone, const CVector* position,
                                         const CMatrix* rotation) {}
  void attachEffectToDeformableModelTag(int instance, CDeformableModelInstance* model, const char* tag,
                                        const CVector* position, const CMatrix* rotation) {}
  // Loads or references the named effect; false with the reason when it cannot.
  static bool cacheEffect(const char* effectName, String& error, CStrList&) {
    error.printf("Can't cache effect '%s': effects are not built", effectName ? effectName : "");
    return false;
  }
};

inline CParticleFx* gFx = nullptr;

// A cached effect of the effects framework.
class CPyrelleEffect {
public:
  float duration = 0.0f;                        // seconds; 0 or less: as long as its particles live
  bool hasModuleOfType(int type) const { return false; }   // type 24: skeletal emitter
};

class CPyrelle {
public:
  CPyrelleEffect* getEffect(const char* name) { return nullptr; }   // a cached effect, or null
};

inline CPyrelle* gPyrelle = nullptr;   // the effects framework; null until it starts   // the effects facade; null until the effects start
