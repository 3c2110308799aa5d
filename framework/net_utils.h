#pragma once
// The network layer's dead-reckoning helpers that the synchronised actors use.
//
// not yet built: the rest of the network layer's helpers (the generic vector
// and float update tests, the packers of the session layer); nothing calls
// these during play, since no transport is created.

#include <cmath>

#include "core/quaternion.h"
#include "core/vector.h"

struct NetUtils {
  static constexpr float kFramesOfErrorPos = 1.0f;
  static constexpr float kMaxStaticErrPosSq = 0.01f;   // feet squared
  static constexpr float kContinuityBreakSq = 25.0f;   // feet squared: a remote copy further off jumps
  static constexpr float kPosGain = 0.1f;
  static constexpr float kFramesOfErrorRot = 0.6f;
  static constexpr float kMaxStaticErrRotSq = 0.0004f;
  static constexpr float kRotGain = 0.1f;

  // The tolerance factors, computed once.
  static float posTolerance() {
    static const float factor = kFramesOfErrorPos * kFramesOfErrorPos / 900.0f;
    return factor;
  }
  static float rotTolerance() {
    static const float factor = kFramesOfErrorRot * kFramesOfErrorRot / 900.0f;
    return factor;
  }

  // True when the error of the prediction needs a new value sent.
  static bool shouldUpdatePos(const CVector& error, const CVector& sentVelocity, const CVector& velocity) {
    return error.lengthSq() >= kMaxStaticErrPosSq + std::fmin(sentVelocity.lengthSq(), velocity.lengthSq()) * posTolerance();
  }
  static bool shouldUpdateRot(const CQuat& error, const CVector& sentSpin, const CVector& spin) {
    const float vectorSq = error.x * error.x + error.y * error.y + error.z * error.z;
    return vectorSq >= kMaxStaticErrRotSq + std::fmin(spin.lengthSq(), sentSpin.lengthSq()) * rotTolerance();
  }
  // q followed by t seconds of spin at `spin` (radians per second).
  static CQuat calcOrientDR(const CQuat& q, const CVector& spin, float t) {
    const float rate = spin.length();
    float angle = std::fmod(rate * t, 6.28318530718f);
    if (!(rate > 0.0f) || angle == 0.0f) return q;
    return q * quatRotAxis(angle, spin * (1.0f / rate));
  }
};
