/*
 * Keeps the master slow-motion state: process advances a clock and the global ramp once per frame.
 * Each factor query multiplies the cheat factor by the global ramp's current value and, unless a
 * script ramp is active, by the ramp of the requested object type. CLocalTimeFactor measures its
 * type ramp's elapsed time from its own start time on the master clock.
 */
#include "core/time_factor.h"

#include <cmath>

#include "core/engine_globals.h"
#include "core/frame_times.h"

CTimeFactor the_time_factor_master;
CTimeFactor* gTimeFactor = &the_time_factor_master;


void STimeFactorRamp::set(float fromValue, float toValue, float durationSeconds) {
  from = fromValue;
  to = toValue;
  duration = durationSeconds;
  elapsed = 0.0f;
  logFrom = fromValue > 0.0f ? std::log(fromValue) : 0.0f;
  logTo = toValue > 0.0f ? std::log(toValue) : 0.0f;
}

float STimeFactorRamp::valueAt(float t) const {
  if (t >= duration || t < 0.0f) return to;
  const float f = t / duration;
  // A factor of 0 or below has no logarithm; the log-space blend would give
  // NaN (or a jump to 0) on the first frame, so such a ramp runs linearly.
  if (!(from > 0.0f && to > 0.0f)) return from + f * (to - from);
  // Example: from 1 to 4 over 2 s at t = 1 gives f 0.5 and exp(0.5 ln 4) = 2, the geometric
  // midpoint.
  return std::exp(f * logTo + (1.0f - f) * logFrom);
}

void CTimeFactor::reset() {
  // Type 3 gets a 10-second duration, but with from and to both 1 its value stays 1.
  for (int i = 0; i < kTimeFactorObjectTypeCount; ++i) m_typeRamps[i].set(1.0f, 1.0f, i == 3 ? 10.0f : 0.0f);
  m_globalRamp.set(1.0f, 1.0f, 0.0f);
  m_fCheatFactor = 1.0f;
  m_bScriptRampActive = false;
  m_nLastType = kTimeFactorGeneralType;
  m_fReferenceTime = 0.0f;
  m_fClock = 0.0f;
}

void CTimeFactor::process(float dt) {
  m_fClock += dt;
  // The test runs before elapsed advances, so the flag clears one frame after a ramp back to 1.0
  // has run out. A ramp to any other value keeps the type ramps suppressed.
  if (m_bScriptRampActive && m_globalRamp.to == 1.0f && m_globalRamp.duration <= m_globalRamp.elapsed)
    m_bScriptRampActive = false;
  m_globalRamp.elapsed += dt;
}

float CTimeFactor::factorFor(int type, float typeElapsed) const {
  float global = m_fCheatFactor * m_globalRamp.value();
  if (m_bScriptRampActive) return global;
  if (unsigned(type) >= unsigned(kTimeFactorObjectTypeCount)) type = kTimeFactorGeneralType;
  return global * m_typeRamps[type].valueAt(typeElapsed);
}

float CTimeFactor::getRealTimeFactor(int type) {
  m_nLastType = type;
  return factorFor(type, m_fClock - m_fReferenceTime);
}

void CTimeFactor::setTimeFactor(float timeFactor, float rampTime) {
  m_bScriptRampActive = true;
  m_nLastType = kTimeFactorGeneralType;
  const float inEffect = m_fCheatFactor * m_globalRamp.value();
  m_globalRamp.set(inEffect, timeFactor, rampTime);
}

void CLocalTimeFactor::reset() {
  m_nType = -1;
  m_fStartTime = 0.0f;
}

void CLocalTimeFactor::resetStartTime() { m_fStartTime = gTimeFactor->m_fClock; }

float CLocalTimeFactor::getTimeFactor() {
  // The clamp is written back, so later calls see type 5.
  if (unsigned(m_nType) >= unsigned(kTimeFactorObjectTypeCount)) m_nType = kTimeFactorGeneralType;
  return gTimeFactor->factorFor(m_nType, gTimeFactor->m_fClock - m_fStartTime);
}

float CLocalTimeFactor::getDt() {
  // The game base's unscaled frame time; before there is one, the engine frame time.
  const float unscaled = gFrameTimes ? gFrameTimes->m_fUnscaledFrameTime : float(deltaT) / 65536.0f;
  return unscaled * getTimeFactor();
}
