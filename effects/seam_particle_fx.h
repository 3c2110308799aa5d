#pragma once
// not yet built: the effects facade (effect cache, instances, processing and
// drawing); starting an effect gives no instance, and caching an effect by
// name answers that it cannot be cached.

#include "core/matrix.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "core/vector.h"
#include "effects/seam_game_base.h"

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
  int startEffect(const char* name, int group, bool ownMemory) { return -1; }
  void setEffectPosition(int instance, const CVector& position) {}
  void setEffectOrientation(int instance, const CMatrix& rotation) {}
  // The effect follows the given position and rotation from now on.
  void attachEffectPositionAndOrientation(int instance, const CVector* position, const CMatrix* rotation) {}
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
};

inline CParticleFx* gFx = nullptr;   // the effects facade; null until the effects start

inline void CParticleFx::addPackageLoadHandlers() {
  addPackageLoadHandler("_pyl", &CParticleFxPackages::packageHandler__pyl);
}
