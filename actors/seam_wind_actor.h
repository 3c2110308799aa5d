#pragma once
// not yet built: wind volumes (CWindActor) and the level-wide wind (gWind);
// no wind answers, so there is no wind.

#include "core/vector.h"

class CActor;

class CWindActor {
public:
  // True with the wind at the point when the volume holds it.
  static bool getWindVel(CActor*, const CVector&, CVector&) { return false; }
  bool getWindVel(const CVector&, CVector& velocity) {
    velocity.set(0, 0, 0);
    return false;
  }
};
inline CWindActor* gWind = nullptr;
