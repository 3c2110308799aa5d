/*
 * Derives a spring's stiffness and damping from mass, gravity, damping ratio and travel, and
 * returns its force for a displacement and velocity while keeping both raw inputs.
 */
#include "physics/spring.h"

#include <cmath>

void CSpring::calibrate(float mass, float gravity, float ratio, float newTravel) {
  travel = newTravel;
  dampingRatio = ratio;
  const float half = newTravel * 0.5f;
  float frequency = 0.0f;
  // Zero travel, or a gravity and travel whose quotient is not positive, leaves frequency 0, so
  // stiffness and damping both become 0.
  if (half != 0.0f) {
    const float q = gravity / (39.4784203f * half);   // (2 pi)^2
    if (q > 0.0f) frequency = std::sqrt(q);
  }
  const float omega = 6.28318548f * frequency;
  stiffness = mass * omega * omega;
  damping = -(omega * 2.0f * ratio * mass);
}

float CSpring::calculateForce(float x, float v) {
  lastDisplacement = x;
  lastVelocity = v;
  if (maxTravel > 0.0f) x = std::fmin(std::fmax(x, 0.0f), maxTravel);
  float force = stiffness * x + damping * v;
  if (force < 0.0f) force = stiffness * x;
  return force;
}
