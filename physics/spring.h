#pragma once
// CSpring: a damped spring for buoyancy and suspension forces. Units follow
// the caller (the boat: mass units, ft/s^2, feet).
//
// calibrate(mass, g, ratio, travel) makes a mass sag half the travel under g:
// stiffness = mass * omega^2, damping = -(omega * 2 * ratio * mass) with
// omega = 2 pi sqrt(g / (4 pi^2 * travel / 2)). calculateForce never gives a
// negative force: when the damping term would make it so, it is dropped.

class CSpring {
public:
  void calibrate(float mass, float gravity, float dampingRatio, float travel);
  // Displacement x (clamped to 0..maxTravel when maxTravel > 0), velocity v.
  float calculateForce(float x, float v);

  float stiffness = 0.0f;
  float damping = 0.0f;          // stored negative
  float travel = 0.0f;
  float dampingRatio = 0.0f;
  float maxTravel = 0.0f;        // 0: no clamping
  float lastDisplacement = 0.0f; // unclamped
  float lastVelocity = 0.0f;
};
