#pragma once
// Time factors: the game's slow motion. One master object scales each frame's
// time step; scripts ramp it to new values, a debug ("cheat") factor
// multiplies it, and objects that run their own simulations ask for the factor
// of their object type through a CLocalTimeFactor. Main thread only.
//
// A ramp interpolates from -> to over duration seconds in log space
// (from^(1-f) to^f, f = elapsed / duration), so halving and doubling take
// equal time. An end at 0 or below has no logarithm: such a ramp runs
// linearly. Past its end (elapsed >= duration) or before it (elapsed < 0) a
// ramp's value is its target.
//
// A local step is the game base's unscaled frame time (gFrameTimes), or the
// engine frame time deltaT before there is a game object, times the factor.

#include <cstdint>

inline constexpr int kTimeFactorObjectTypeCount = 6;  // ETimeFactorObjectType 0-5
inline constexpr int kTimeFactorGeneralType = 5;      // frame timing, platforms, glass, random input

struct STimeFactorRamp {
  float from;
  float to;
  float duration;   // seconds
  float elapsed;    // seconds
  float logFrom;    // ln(from); 0 when from <= 0
  float logTo;      // ln(to); 0 when to <= 0

  void set(float fromValue, float toValue, float durationSeconds);  // elapsed 0
  float value() const { return valueAt(elapsed); }
  float valueAt(float elapsedSeconds) const;
};

class CTimeFactor {
public:
  CTimeFactor() { reset(); }

  void reset();                              // every factor neutral (1.0), clock 0
  void process(float dt);                    // once per frame with the unscaled frame time (seconds)
  float getRealTimeFactor(int type);         // factor for an object type 0-5; records it as the last type
  void setCheatTimeFactor(float f) { m_fCheatFactor = f; }
  float getCheatTimeFactor() const { return m_fCheatFactor; }
  // Script ramp of the global factor from the factor in effect (cheat factor
  // included) to timeFactor over rampTime seconds; 0 takes effect at once.
  void setTimeFactor(float timeFactor, float rampTime = 0.0f);
  void rampTimeFactor(float timeFactor, float rampTime) { setTimeFactor(timeFactor, rampTime); }

  float getClock() const { return m_fClock; }              // seconds of unscaled time since reset
  bool isScriptRampActive() const { return m_bScriptRampActive; }
  int getLastType() const { return m_nLastType; }
  const STimeFactorRamp& getGlobalRamp() const { return m_globalRamp; }

private:
  friend class CLocalTimeFactor;
  float factorFor(int type, float typeElapsed) const;

  STimeFactorRamp m_typeRamps[kTimeFactorObjectTypeCount];  // all neutral in this program
  STimeFactorRamp m_globalRamp;              // the factor set by scripts
  float m_fCheatFactor;                      // debug multiplier
  bool m_bScriptRampActive;                  // until a ramp back to exactly 1.0 has run out
  int32_t m_nLastType;
  float m_fReferenceTime;                    // time origin of the type ramps
  float m_fClock;
};

extern CTimeFactor the_time_factor_master;
extern CTimeFactor* gTimeFactor;             // &the_time_factor_master

class CLocalTimeFactor {
public:
  CLocalTimeFactor() { reset(); }
  void reset();                              // type -1 (unset), start time 0
  void setObjType(int type) { m_nType = type; }
  int getObjType() const { return m_nType; }
  void resetStartTime();                     // start time := the master's clock
  float getTimeFactor();                     // a type outside 0-5 becomes 5 (and stays)
  float getDt();                             // unscaled frame time x getTimeFactor(), seconds

  int32_t m_nType;
  float m_fStartTime;                        // a value of the master's clock
};
