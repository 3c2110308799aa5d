#include "core/thread.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "core/fatal.h"
#include "core/heap.h"
#include "host/os/os_time.h"

SThreadData threadList[kMaxThreads];

namespace {

// Guards the slot search against a concurrent reclaim from a presenting
// screen thread (and against creation from two threads).
std::mutex gThreadTableLock;

int creationPriority(EThreadPriority priority) {
  switch (priority) {
    case 0: return 24;
    case 1: return 16;
    case 2: return 8;
    case 3: return 0;
    default: return 16;
  }
}

int laterPriority(EThreadPriority priority) {
  switch (priority) {
    case 0: return 17;
    case 1: return 16;
    case 2: return 15;
    case 3: return 14;
    default: return 16;
  }
}

void* wiiThreadFunc(void* slotPointer) {
  SThreadData* slot = static_cast<SThreadData*>(slotPointer);
  SCreateThreadInfo* info = slot->pendingInfo.load();
  int (*function)(void*) = info->function;
  void* argument = info->argument;
  slot->pendingInfo.store(nullptr);  // releases the creator; `info` may be gone from here on
  function(argument);
  return nullptr;
}

}  // namespace

void SCreateThreadInfo::setDefaults() {
  function = nullptr;
  argument = nullptr;
  stackSize = 0;
  std::memset(name, 0, sizeof name);
  priority = kThreadPriorityNormal;
}

ThreadHandle createThread(const SCreateThreadInfo& info) {
  SThreadData* slot = nullptr;
  int stackSize = info.stackSize > 0 ? info.stackSize : kDefaultThreadStackSize;
  {
    std::lock_guard<std::mutex> guard(gThreadTableLock);
    for (SThreadData& candidate : threadList) {
      if (!candidate.stack.load()) {
        slot = &candidate;
        break;
      }
    }
    if (!slot) GTFO("No free threads! Incrase kMaxThreads in gcrun!");
    void* stack = ourMalloc2(stackSize);
    if (!stack) GTFO("Out of memory allocating stack for thread");
    slot->stack.store(stack);
    slot->pendingInfo.store(const_cast<SCreateThreadInfo*>(&info));
    // Until OSCreateThread the slot's record still shows its previous, ended
    // thread; a reclaim seeing it then would free the new stack. The lock is
    // held until the record shows the new thread.
    if (!OSCreateThread(&slot->thread, &wiiThreadFunc, slot, static_cast<char*>(stack) + stackSize,
                        uint32_t(stackSize), creationPriority(info.priority), OS_THREAD_ATTR_DETACH))
      GTFO("Failed to create thread");
  }
  OSResumeThread(&slot->thread);
  while (slot->pendingInfo.load()) OSSleepTicks(10);
  return &slot->thread;
}

ThreadHandle createThread(int (*function)(void*), void* argument) {
  SCreateThreadInfo info;
  info.setDefaults();
  info.function = function;
  info.argument = argument;
  info.stackSize = kShortcutThreadStackSize;
  return createThread(info);
}

void setThreadPriority(ThreadHandle thread, EThreadPriority priority) {
  OSSetThreadPriority(thread, laterPriority(priority));
}

ThreadHandle getCurrentThread() { return OSGetCurrentThread(); }

int reclaimThreadStacks() {
  std::lock_guard<std::mutex> guard(gThreadTableLock);
  int freed = 0;
  for (SThreadData& slot : threadList) {
    void* stack = slot.stack.load();
    if (stack && OSIsThreadTerminated(&slot.thread)) {
      ourFree2(stack);
      slot.stack.store(nullptr);
      ++freed;
    }
  }
  return freed;
}

MutexHandle createMutex() {
  OSMutex* mutex = new OSMutex;
  OSInitMutex(mutex);
  return mutex;
}

bool lockMutex(MutexHandle mutex) {
  OSLockMutex(mutex);
  return true;
}

void unlockMutex(MutexHandle mutex) { OSUnlockMutex(mutex); }

void sleepThread(double seconds) {
  double ticks = seconds * double(kOSTimerClock);
  // Not a number, negative or beyond the tick range: the product has no
  // unsigned 64-bit value, so sleep nothing or as long as the OS can.
  uint64_t count = 0;
  if (ticks >= 9.2e18) count = uint64_t(INT64_MAX);
  else if (ticks >= 1.0) count = uint64_t(ticks);
  OSSleepTicks(OSTime(count));
}

unsigned int getTime() {
  constexpr OSTime kDivisor = kOSTimerClock / 1180000;
  return static_cast<unsigned int>(uint64_t(OSGetTime() / kDivisor) & 0xFFFFFFFFu);
}

void getDateTime(std::tm& time) {
  OSCalendarTime calendar;
  OSTicksToCalendarTime(OSGetTime(), &calendar);
  time = std::tm{};
  time.tm_sec = calendar.sec;
  time.tm_min = calendar.min;
  time.tm_hour = calendar.hour;
  time.tm_mday = calendar.mday;
  time.tm_mon = calendar.mon;
  time.tm_year = calendar.year - 1900;
  time.tm_wday = calendar.wday;
  time.tm_yday = calendar.yday;
  time.tm_isdst = 0;
}

void initInt() {}
void killInt() {}
