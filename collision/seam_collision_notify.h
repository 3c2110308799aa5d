#pragma once
// not yet built: collision notices (SCollisionResult, SCollisionEntity and
// the notice's producers); only the fields the damage record resets are here.

#include <cfloat>
#include <cstdint>

#include "core/vector.h"

struct SCollisionNotify {
  // No entities, the position at the largest float, zero normal, velocities
  // and depth, restitution 0.5, the first two flags set.
  void reset() {
    position.set(FLT_MAX, FLT_MAX, FLT_MAX);
    normal.zero();
    velocity[0].zero();
    velocity[1].zero();
    otherInverseMass = 0.0f;
    restitution = 0.5f;
    depth = 0.0f;
    respond = 1;
    flag2 = 1;
  }

  CVector position{FLT_MAX, FLT_MAX, FLT_MAX};   // contact position
  CVector normal{0, 0, 0};
  CVector velocity[2] = {{0, 0, 0}, {0, 0, 0}};
  float otherInverseMass = 0.0f;
  float restitution = 0.5f;
  float depth = 0.0f;
  uint8_t respond = 1;
  uint8_t flag2 = 1;
  uint8_t valid = 1;   // set by the constructor
};
