/*
 * Holds the game object's frame times and starts its frame clock from the OS time base, converted
 * to engine ticks.
 */
#include "core/frame_times.h"

#include "core/engine_globals.h"
#include "host/os/os_time.h"

CFrameTimes* gFrameTimes = nullptr;

float gameBaseFrameTime() { return gFrameTimes ? gFrameTimes->m_fFrameTime : 0.0f; }

// The divisor is computed first in integer arithmetic, so OS ticks per engine tick are rounded
// down.
int64_t engineTicksNow() { return int64_t(OSGetTime() / (kOSTimerClock / 1180000)); }

void CFrameTimes::initFrameTime() {
  m_iLastFrameTicksWide = engineTicksNow();
  // Keeps only the low 32 bits, so this count wraps while the wide one does not.
  m_iLastFrameTicks = int(uint32_t(m_iLastFrameTicksWide));
  deltaT = 2184;
  prevDeltaT = clipDeltaT;
  videoDeltaT = 1.0f / 30.0f;
  m_fFrameTime = m_fRealFrameTime = m_fUnscaledFrameTime = 1.0f / 30.0f;
  m_fFifteenth = 1.0f / 15.0f;
}
