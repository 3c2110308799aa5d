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
  // The level-wide wind's direction (degrees) and gust range, as the level
  // scripts set them; kept until the wind itself comes.
  float heading = 0.0f, pitch = 0.0f, magnitudeMin = 0.0f, magnitudeMax = 0.0f;
  void setHeading(float angle) { heading = angle; }
  void setPitch(float angle) { pitch = angle; }
  void setMagnitudeMax(float magnitude) { magnitudeMax = magnitude; }
  void setMagnitudeMin(float magnitude) { magnitudeMin = magnitude; }
  virtual void process(float dt) {}   // the level container runs it once a frame
  virtual ~CWindActor() = default;
};
inline CWindActor* gWind = nullptr;
