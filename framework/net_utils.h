#pragma once
// The network layer's dead-reckoning helpers: whether a predicted state has
// drifted far enough from the true one to send a new value, and the
// orientation a spin predicts. Nothing sends during play, since no transport
// is created; the synchronised characters use the tolerance forms.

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

  static constexpr float kSmallAngle = 1.0e-6f;   // radians: a smaller turn leaves the orientation

  // The sent state predicted `time` seconds on (sent position + sent velocity
  // x time) against the true position: true when the squared distance is at
  // least threshold + scale x the smaller of the two squared speeds.
  static bool shouldUpdatePos(const CVector& position, const CVector& velocity, float time, const CVector& sentPosition,
                              const CVector& sentVelocity, float threshold, float scale) {
    const CVector predicted = sentPosition + sentVelocity * time;
    return (predicted - position).lengthSq() >=
           threshold + scale * std::fmin(velocity.lengthSq(), sentVelocity.lengthSq());
  }
  // True when the squared length of the difference's vector part is at least
  // threshold + time x scale.
  static bool shouldUpdateRot(const CQuat& difference, float time, float threshold, float scale) {
    const float vectorSq = difference.x * difference.x + difference.y * difference.y + difference.z * difference.z;
    return vectorSq >= threshold + time * scale;
  }

  // True when the error of the prediction needs a new value sent.
  static bool shouldUpdatePos(const CVector& error, const CVector& sentVelocity, const CVector& velocity) {
    return error.lengthSq() >= kMaxStaticErrPosSq + std::fmin(sentVelocity.lengthSq(), velocity.lengthSq()) * posTolerance();
  }
  static bool shouldUpdateRot(const CQuat& error, const CVector& sentSpin, const CVector& spin) {
    const float vectorSq = error.x * error.x + error.y * error.y + error.z * error.z;
    return vectorSq >= kMaxStaticErrRotSq + std::fmin(spin.lengthSq(), sentSpin.lengthSq()) * rotTolerance();
  }
  // q followed by t seconds of spin at `spin` (radians per second): a turn of
  // |spin x t| about the spin's direction, less than a full turn.
  static CQuat calcOrientDR(const CQuat& q, const CVector& spin, float t) {
    const float rate = spin.length();
    const float angle = std::fmod(std::fabs(rate * t), 6.28318530718f);
    if (!(rate > 0.0f) || !(angle > kSmallAngle)) return q;
    return q * quatRotAxis(angle, spin * (1.0f / rate));
  }
};
