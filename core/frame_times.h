#pragma once
// The frame's times. The game base (framework/game_base.h) derives from this
// piece and measures them each frame; gFrameTimes is that game object while
// there is one (null before and after), so that per-frame steps in the
// folders below the framework read the frame's time without it.

#include <cstdint>

class CFrameTimes {
public:
  // Starts the frame clock now: frame times 1/30 s, deltaT 2,184, prevDeltaT
  // clipDeltaT, videoDeltaT 1/30 s.
  void initFrameTime();

  int m_iLastFrameTicks = 0;              // engine clock at the end of the last frame's wait
  int64_t m_iLastFrameTicksWide = 0;     // the same, not cut to the engine clock's 32 bits
  float m_fFrameTime = 1.0f / 30.0f;      // seconds; every per-frame step uses it
  float m_fRealFrameTime = 1.0f / 30.0f;  // seconds the last frame really took, not clamped
  float m_fUnscaledFrameTime = 1.0f / 30.0f;   // seconds, before the game's time factor
  float m_fFifteenth = 1.0f / 15.0f;      // read only by the game object
  bool m_bSleepFollowsClock = true;       // false once a sleep did not move the clock (a driven clock)
};

extern CFrameTimes* gFrameTimes;

// gFrameTimes' frame time, 0.0 without a game object.
float gameBaseFrameTime();

// The engine clock (getTime) is the OS time base in engine ticks cut to 32
// bits, so it wraps every hour. Frames are measured on the uncut count: a
// frame of half an hour or more (a stopped debugger, a suspended host, a
// driven clock moved on) is a long frame, never the clock going back, and a
// jump of a whole wrap is not a frame of no time.
int64_t engineTicksNow();
