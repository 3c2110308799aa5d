/*
 * Derives the time base from the steady clock, anchored once at local wall-clock seconds since
 * 2000, and splits ticks into calendar fields. Tests can freeze it at a tick count, or make it
 * virtual, where OSSleepTicks advances the frozen count instead of waiting; a sleep hook, when
 * set, takes every sleep first.
 */
#include "host/os/os_time.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

std::atomic<bool> gFrozen{false};
std::atomic<OSTime> gFrozenTicks{0};
std::atomic<HostSleepHook> gSleepHook{nullptr};
std::atomic<bool> gVirtual{false};

constexpr int64_t kSecondsFrom1970To2000 = 946'684'800;
constexpr int64_t kSecondsPerDay = 86'400;

struct TimeBaseOrigin {
  OSTime ticksAtStart;
  std::chrono::steady_clock::time_point steadyAtStart;
};

const TimeBaseOrigin& origin() {
  static const TimeBaseOrigin value = [] {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Adding tm_gmtoff makes tick 0 local midnight at the start of 2000, not UTC midnight.
    int64_t localSeconds = int64_t(now) + local.tm_gmtoff - kSecondsFrom1970To2000;
    return TimeBaseOrigin{localSeconds * kOSTimerClock, std::chrono::steady_clock::now()};
  }();
  return value;
}

OSTime nanosecondsToTicks(int64_t ns) {
  // Split so the product stays far from the 64-bit limit.
  return (ns / 1'000'000'000) * kOSTimerClock + (ns % 1'000'000'000) * (kOSTimerClock / 1'000'000) / 1000;
}

// Rounds toward negative infinity: floorDivide(-1, 86400) is -1 where plain division gives 0, so
// times before 2000 fall on the previous day.
int64_t floorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

OSTime OSGetTime() {
  if (gFrozen.load()) return gFrozenTicks.load();
  const TimeBaseOrigin& start = origin();
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                    start.steadyAtStart).count();
  return start.ticksAtStart + nanosecondsToTicks(ns);
}

void OSSleepTicks(OSTime ticks) {
  if (HostSleepHook hook = gSleepHook.load()) {
    hook(ticks);
    return;
  }
  // Virtual time: the sleep adds its length to the frozen count at once, so OSGetTime jumps on
  // every thread.
  if (gVirtual.load()) {
    if (ticks > 0) gFrozenTicks.fetch_add(ticks);
    std::this_thread::yield();
    return;
  }
  hostSleepTicksUnhooked(ticks);
}

void hostSleepTicksUnhooked(OSTime ticks) {
  if (ticks <= 0) return;
  // Truncates to whole microseconds, so a sleep shorter than one microsecond returns without
  // waiting.
  int64_t us = ticks / (kOSTimerClock / 1'000'000);
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* calendar) {
  int64_t seconds = floorDivide(ticks, kOSTimerClock);
  int64_t subTicks = ticks - seconds * kOSTimerClock;
  int64_t days = floorDivide(seconds, kSecondsPerDay);
  int64_t secondOfDay = seconds - days * kSecondsPerDay;

  calendar->hour = int32_t(secondOfDay / 3600);
  calendar->min = int32_t(secondOfDay / 60 % 60);
  calendar->sec = int32_t(secondOfDay % 60);
  // 2000-01-01 was a Saturday.
  calendar->wday = int32_t((days % 7 + 7 + 6) % 7);

  int64_t year = 2000;
  while (days < 0) days += isLeapYear(--year) ? 366 : 365;
  for (int64_t length; days >= (length = isLeapYear(year) ? 366 : 365); ++year) days -= length;
  calendar->year = int32_t(year);
  calendar->yday = int32_t(days);
  static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  for (;; ++month) {
    // February gains a day in leap years; days is 0-based, which is why mday adds 1.
    int length = kMonthDays[month] + (month == 1 && isLeapYear(year));
    if (days < length) break;
    days -= length;
  }
  calendar->mon = month;
  calendar->mday = int32_t(days) + 1;
  int64_t us = subTicks * 1'000'000 / kOSTimerClock;
  calendar->msec = int32_t(us / 1000);
  calendar->usec = int32_t(us % 1000);
}

void hostSetTimeBaseOverride(OSTime ticks) {
  gFrozenTicks.store(ticks);
  gFrozen.store(true);
}

void hostClearTimeBaseOverride() {
  gVirtual.store(false);
  gFrozen.store(false);
}

void hostSetVirtualTimeBase(OSTime start) {
  hostSetTimeBaseOverride(start);
  gVirtual.store(true);
}

void hostAdvanceTimeBase(OSTime ticks) {
  if (ticks > 0) gFrozenTicks.fetch_add(ticks);
}

bool hostTimeBaseIsVirtual() { return gVirtual.load(); }

HostSleepHook hostSetSleepHook(HostSleepHook hook) { return gSleepHook.exchange(hook); }
