#pragma once
// Host stand-in for the console OS's time base, sleeping and calendar time.
//
// The time base is a 64-bit tick count at kOSTimerClock ticks per second,
// counted from 2000-01-01 00:00:00 local time (the console's epoch). On the
// host it is the wall-clock time at the first call, advanced by the monotonic
// clock, so it never runs backwards. kOSTimerClock is 1,180,000 x 50 so that
// the engine clock divides it exactly.
//
// Tests drive the clock: hostSetTimeBaseOverride freezes the time base at a
// value, and hostSetSleepHook receives sleeps in place of sleeping.

#include <cstdint>

using OSTime = int64_t;

inline constexpr OSTime kOSTimerClock = 59'000'000;

OSTime OSGetTime();
// Sleeps the calling thread; 0 or less returns at once.
void OSSleepTicks(OSTime ticks);

struct OSCalendarTime {
  int32_t sec;   // 0-59
  int32_t min;   // 0-59
  int32_t hour;  // 0-23
  int32_t mday;  // 1-31
  int32_t mon;   // 0-11
  int32_t year;  // e.g. 2012
  int32_t wday;  // 0-6, Sunday 0
  int32_t yday;  // 0-365
  int32_t msec;  // 0-999
  int32_t usec;  // 0-999
};

// Calendar fields of a time-base value (ticks since the epoch; negative
// values count back from it).
void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* calendar);

// Test controls. A frozen time base returns `ticks` until cleared.
void hostSetTimeBaseOverride(OSTime ticks);
void hostClearTimeBaseOverride();
using HostSleepHook = void (*)(OSTime ticks);
// Returns the previous hook; null restores real sleeping.
HostSleepHook hostSetSleepHook(HostSleepHook hook);
// Sleeps for real whatever hook is set: for hooks that pass some sleeps on.
void hostSleepTicksUnhooked(OSTime ticks);
// The lockstep time base: it stands at `start` and moves only by
// hostAdvanceTimeBase and by sleeps, which advance it by their length (and
// yield the processor) instead of waiting; a sleep hook still takes the sleeps
// it is given. hostClearTimeBaseOverride ends it.
void hostSetVirtualTimeBase(OSTime start);
void hostAdvanceTimeBase(OSTime ticks);
bool hostTimeBaseIsVirtual();
