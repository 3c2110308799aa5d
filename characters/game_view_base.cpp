// The game camera's part that characters drive: the shaker and the cut.

#include "characters/game_view_base.h"

#include <cmath>

namespace {

// Used only to turn the shake rates into radians.
constexpr float kViewPi = 3.14159265358979323846f;

}  // namespace

// ---- shakers -----------------------------------------------------------------------------------

void CGameViewBase::CShaker::clear() {
  // A timeLeft of 0 is what marks the shaker idle for process.
  strength = duration = timeLeft = rampUpTime = rampDownTime = 0.0f;
  speed = 1.0f;
  offset = CVector(0, 0, 0);
}

void CGameViewBase::CShaker::start(float s, float d, float up, float down, float rate) {
  strength = s;
  duration = d;
  timeLeft = d;
  rampUpTime = up;
  rampDownTime = down;
  speed = rate;
  offset = CVector(0, 0, 0);
}

void CGameViewBase::CShaker::process(float dt) {
  // Idle shakers return at once. A start with duration 0 therefore never moves the offset.
  if (timeLeft == 0.0f) return;
  timeLeft -= dt;
  if (timeLeft <= 0.0f) {
    // Running out clears everything, which also puts speed back to 1.
    clear();
    return;
  }
  // Ramp-up wins whenever it overlaps ramp-down. With strength 2, duration 3 and rampUp 1, at 0.5
  // s elapsed the amplitude is 1.
  const float elapsed = duration - timeLeft;
  float amplitude = strength;
  if (rampUpTime > 0.0f && elapsed < rampUpTime) amplitude = strength * elapsed / rampUpTime;
  else if (rampDownTime > 0.0f && timeLeft < rampDownTime) amplitude = strength * timeLeft / rampDownTime;
  // x swings at 30·speed cycles per second and y at 37·speed. Both are phased on timeLeft, so the
  // two axes drift apart.
  offset = CVector(amplitude * std::sin(2.0f * kViewPi * 30.0f * speed * timeLeft),
                   amplitude * std::cos(2.0f * kViewPi * 37.0f * speed * timeLeft), 0.0f);
}

void CGameViewBase::shakeCamera(float strength, float duration, float rampUp, float rampDown) {
  // Passes the shaker's current speed back in, so a new shake keeps the rate of the last one, or 1
  // after a clear.
  gameShaker.start(strength, duration, rampUp, rampDown, gameShaker.speed);
}
