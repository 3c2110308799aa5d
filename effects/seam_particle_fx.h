#pragma once
// not yet built: the effects facade (effect cache, instances, processing and
// drawing); starting an effect gives no instance.

#include "core/matrix.h"
#include "core/vector.h"

class CParticleFx {
public:
  // The effect file, the process group and per-instance memory; a negative
  // instance when none started.
  int startEffect(const char* name, int group, bool ownMemory) { return -1; }
  void setEffectPosition(int instance, const CVector& position) {}
  void setEffectOrientation(int instance, const CMatrix& rotation) {}
  // The effect follows the given position and rotation from now on.
  void attachEffectPositionAndOrientation(int instance, const CVector* position, const CMatrix* rotation) {}
};

inline CParticleFx* gFx = nullptr;   // the effects facade; null until the effects start
