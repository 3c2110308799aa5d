/*
 * Tests the engine's thread layer on the host. It covers a table of kMaxThreads slots, each
 * holding a thread and its stack until reclaimThreadStacks finds the thread ended, along with the
 * mapping of stack sizes and priority classes, a recursive mutex, and the tick clock, sleep and
 * calendar read from an overridable time base. Fatal reports are caught by installing an exit hook
 * that throws HostExitCalled, with gtfoCalled set to 0 before and after. The EngineThreads fixture
 * waits until every slot is reclaimed, which is why its tests can expect slot 0 for their first
 * thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "host/os/os_fatal.h"
#include "host/os/os_time.h"
#include "core/thread.h"

namespace {

// Thrown from the exit hook so that a fatal report reaches the test's catch with its exit code and
// text.
struct HostExitCalled {
  int code;
  std::string text;
};
// A null text becomes an empty string, since std::string cannot be built from a null pointer.
[[noreturn]] void throwingExit(int code, const char* text) { throw HostExitCalled{code, text ? text : ""}; }

// Polls until `done` holds: another thread's progress ends it, not the clock,
// so a busy machine only makes it slower (a hang is the test runner's timeout).
template <typename Condition>
bool pollUntil(Condition done) {
  while (!done()) std::this_thread::yield();
  // Only ever returns true; the bool lets callers wrap the wait in EXPECT_TRUE or ASSERT_TRUE.
  return true;
}

// A slot counts as held while its stack pointer is set; reclaiming clears it.
int slotsHeld() {
  int held = 0;
  for (const SThreadData& slot : threadList) held += slot.stack.load() != nullptr;
  return held;
}

int endAtOnce(void*) { return 7; }

class EngineThreads : public ::testing::Test {
protected:
  void TearDown() override {
    // Every test's threads end; leave the table empty for the next test.
    EXPECT_TRUE(pollUntil([] { reclaimThreadStacks(); return slotsHeld() == 0; }));
  }
};

}  // namespace

// Every thread has ended but none is reclaimed, so all kMaxThreads slots still hold stacks and one
// more createThread must end in the fatal "No free threads" report. rfind at position 0 checks
// that the report starts with that text.
TEST_F(EngineThreads, NinthLiveThreadIsFatalEvenWhenTheOthersHaveEnded) {
  std::vector<ThreadHandle> handles;
  for (int i = 0; i < kMaxThreads; ++i) handles.push_back(createThread(&endAtOnce, nullptr));
  for (ThreadHandle handle : handles) ASSERT_TRUE(pollUntil([&] { return OSIsThreadTerminated(handle); }));
  EXPECT_EQ(slotsHeld(), kMaxThreads);

  gtfoCalled = 0;
  HostExitHook previous = hostSetExitHook(&throwingExit);
  std::string report;
  try {
    createThread(&endAtOnce, nullptr);
  } catch (const HostExitCalled& e) {
    EXPECT_EQ(e.code, kHostExitFatal);
    report = e.text;
  }
  hostSetExitHook(previous);
  gtfoCalled = 0;
  EXPECT_EQ(report.rfind("Msg: No free threads! Incrase kMaxThreads in gcrun!\n", 0), 0u) << report;
}

// createThread takes the first slot with no stack. An ended thread keeps its slot, so the second
// thread goes to slot 1. reclaimThreadStacks then returns 2 for the two slots it freed, and slot 0
// is the next one given out.
TEST_F(EngineThreads, EndedThreadKeepsItsSlotUntilTheIdleCheckReclaimsIt) {
  ThreadHandle handle = createThread(&endAtOnce, nullptr);
  ASSERT_EQ(handle, &threadList[0].thread);
  ASSERT_TRUE(pollUntil([&] { return OSIsThreadTerminated(handle); }));
  EXPECT_NE(threadList[0].stack.load(), nullptr);
  EXPECT_EQ(createThread(&endAtOnce, nullptr), &threadList[1].thread);  // slot 0 still taken
  ASSERT_TRUE(pollUntil([] { return OSIsThreadTerminated(&threadList[1].thread); }));
  EXPECT_EQ(reclaimThreadStacks(), 2);
  EXPECT_EQ(threadList[0].stack.load(), nullptr);
  EXPECT_EQ(createThread(&endAtOnce, nullptr), &threadList[0].thread);
}

// A thread still spinning on release is left alone: reclaim returns 0, then 1 once the thread has
// ended.
TEST_F(EngineThreads, ReclaimLeavesRunningThreadsAlone) {
  static std::atomic<bool> release{false};
  release = false;
  ThreadHandle handle = createThread([](void*) {
    while (!release.load()) std::this_thread::yield();
    return 0;
  }, nullptr);
  EXPECT_EQ(reclaimThreadStacks(), 0);
  EXPECT_NE(threadList[0].stack.load(), nullptr);
  release = true;
  ASSERT_TRUE(pollUntil([&] { return OSIsThreadTerminated(handle); }));
  EXPECT_EQ(reclaimThreadStacks(), 1);
}

// A requested stack of zero or less gives 16384 bytes, and a positive one is used as it is.
// createThread with just a function and an argument gives 131072.
TEST_F(EngineThreads, StackSizes) {
  const struct {
    int requested;
    uint32_t given;
  } cases[] = {{0, 16384}, {-5, 16384}, {1000, 1000}, {65536, 65536}};
  for (const auto& c : cases) {
    SCreateThreadInfo info;
    info.setDefaults();
    info.function = &endAtOnce;
    info.stackSize = c.requested;
    ThreadHandle handle = createThread(info);
    EXPECT_EQ(OSGetThreadStackSize(handle), c.given) << c.requested;
  }
  EXPECT_EQ(OSGetThreadStackSize(createThread(&endAtOnce, nullptr)), 131072u);
}

// Priorities differ by path: class 0 gets 24 at creation but 17 through setThreadPriority, and
// class 2 gets 8 and then 15. The out-of-range classes 7 and -1 get 16 on both paths.
TEST_F(EngineThreads, CreationAndLaterPriorityMapsDiffer) {
  const struct {
    int engineClass, atCreation, later;
  } cases[] = {{0, 24, 17}, {1, 16, 16}, {2, 8, 15}, {3, 0, 14}, {7, 16, 16}, {-1, 16, 16}};
  for (const auto& c : cases) {
    SCreateThreadInfo info;
    info.setDefaults();
    info.function = &endAtOnce;
    info.priority = EThreadPriority(c.engineClass);
    ThreadHandle handle = createThread(info);
    EXPECT_EQ(OSGetThreadPriority(handle), c.atCreation) << c.engineClass;
    setThreadPriority(handle, EThreadPriority(c.engineClass));
    EXPECT_EQ(OSGetThreadPriority(handle), c.later) << c.engineClass;
    ASSERT_TRUE(pollUntil([&] { return OSIsThreadTerminated(handle); }));
    reclaimThreadStacks();
  }
  SCreateThreadInfo defaults;
  // The record is filled with 0x5A first, so the checks show that setDefaults itself writes
  // priority 1, stack size 0 and a terminating NUL at name[31].
  std::memset(&defaults, 0x5A, sizeof defaults);
  defaults.setDefaults();
  EXPECT_EQ(defaults.priority, 1);
  EXPECT_EQ(defaults.stackSize, 0);
  EXPECT_EQ(defaults.name[31], 0);
}

// createThread returns only once the new thread holds its function and argument, so the record can
// be spoiled straight after. Inside the thread, getCurrentThread returns the same handle that
// createThread gave out.
TEST_F(EngineThreads, CreatorReturnsOnceTheThreadHasItsStartData) {
  struct Seen {
    std::atomic<ThreadHandle> self{nullptr};
    std::atomic<int> value{0};
  };
  static Seen seen;
  static int payload = 41;
  ThreadHandle handle;
  {
    SCreateThreadInfo info;
    info.setDefaults();
    info.function = [](void* argument) {
      seen.self = getCurrentThread();
      seen.value = *static_cast<int*>(argument) + 1;
      return 0;
    };
    info.argument = &payload;
    handle = createThread(info);
    // The thread has its function and argument already: spoil the record.
    std::memset(&info, 0, sizeof info);
  }
  ASSERT_TRUE(pollUntil([&] { return OSIsThreadTerminated(handle); }));
  EXPECT_EQ(seen.value.load(), 42);
  EXPECT_EQ(seen.self.load(), handle);
  EXPECT_NE(getCurrentThread(), handle);
}

// The holding thread can lock the mutex again and needs as many unlocks as locks. The probe
// try-locks from a new std::thread, because the owner itself would just get a recursive lock.
TEST(EngineMutex, IsRecursiveAndOwnedPerThread) {
  MutexHandle mutex = createMutex();
  EXPECT_TRUE(lockMutex(mutex));
  EXPECT_TRUE(lockMutex(mutex));
  auto otherThreadGets = [mutex] {
    bool got = false;
    std::thread other([&] {
      got = OSTryLockMutex(mutex);
      if (got) OSUnlockMutex(mutex);
    });
    other.join();
    return got;
  };
  EXPECT_FALSE(otherThreadGets());
  unlockMutex(mutex);
  EXPECT_FALSE(otherThreadGets());
  unlockMutex(mutex);
  EXPECT_TRUE(otherThreadGets());
  delete mutex;  // the program's mutexes live for good; this one is a test's
}

// The rows agree with ticks = timeBase / 50 kept to the low 32 bits. kOSTimerClock units give
// 1180000 ticks, 4294967295 x 50 gives the largest tick count, and 4294967296 x 50 wraps to 0.
TEST(EngineClock, RunsAt1180000TicksPerSecondAndWrapsAt32Bits) {
  const struct {
    OSTime timeBase;
    unsigned int ticks;
  } cases[] = {
      {0, 0},
      {kOSTimerClock, 1180000},
      {kOSTimerClock * 3600, 4248000000u},
      {OSTime(4294967295LL) * 50, 4294967295u},
      {OSTime(4294967296LL) * 50, 0},
      {OSTime(4294967296LL) * 50 + kOSTimerClock, 1180000},
  };
  for (const auto& c : cases) {
    hostSetTimeBaseOverride(c.timeBase);
    EXPECT_EQ(getTime(), c.ticks) << c.timeBase;
  }
  hostClearTimeBaseOverride();
}

// sleepThread takes seconds and hands the hook kOSTimerClock ticks per second: 0.5 gives half of
// kOSTimerClock. Zero, negative and NaN give 0, and a value too large for the type stops at
// INT64_MAX.
TEST(EngineClock, SleepAsksForTicksOfTheTimer) {
  static std::vector<OSTime> asked;
  asked.clear();
  HostSleepHook previous = hostSetSleepHook([](OSTime ticks) { asked.push_back(ticks); });
  sleepThread(0);
  sleepThread(0.5);
  sleepThread(-2);
  sleepThread(1e30);
  sleepThread(0.0 / 0.0);
  hostSetSleepHook(previous);
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_EQ(asked[0], 0);
  EXPECT_EQ(asked[1], kOSTimerClock / 2);
  EXPECT_EQ(asked[2], 0);
  EXPECT_EQ(asked[3], INT64_MAX);
  EXPECT_EQ(asked[4], 0);
}

// Every field is prefilled with 0x7F, so each check shows that getDateTime wrote it. tm_year
// counts from 1900, and tm_mon and tm_yday from 0, as std::tm defines; tm_isdst is 0.
TEST(EngineClock, DateTimeFillsTheCalendarFieldsWithoutDaylightSaving) {
  // 2012-09-20 14:42:02 local, 4646 days after 2000-01-01.
  hostSetTimeBaseOverride((4646LL * 86400 + 14 * 3600 + 42 * 60 + 2) * kOSTimerClock);
  std::tm time;
  std::memset(&time, 0x7F, sizeof time);
  getDateTime(time);
  hostClearTimeBaseOverride();
  EXPECT_EQ(time.tm_year, 112);
  EXPECT_EQ(time.tm_mon, 8);
  EXPECT_EQ(time.tm_mday, 20);
  EXPECT_EQ(time.tm_hour, 14);
  EXPECT_EQ(time.tm_min, 42);
  EXPECT_EQ(time.tm_sec, 2);
  EXPECT_EQ(time.tm_wday, 4);
  EXPECT_EQ(time.tm_yday, 263);
  EXPECT_EQ(time.tm_isdst, 0);
}

TEST_F(EngineThreads, SlotIsNeverReclaimedWhileItsCreationIsInProgress) {
  // One thread plays the idle check of every present, reclaiming without pause,
  // while this one creates threads and lets them end. A reclaim between taking
  // a slot and starting its thread would free the new stack under a live
  // thread, and a later creation would find the slot "free" but busy.
  static std::atomic<bool> release{false};
  std::atomic<bool> stop{false};
  std::thread reclaimer([&] {
    while (!stop.load()) reclaimThreadStacks();
  });
  gtfoCalled = 0;
  HostExitHook previous = hostSetExitHook(&throwingExit);
  std::string report;
  int stolen = 0;
  try {
    // Creation stops at the first stolen slot. The 1500 rounds give the reclaimer many chances to
    // run in the window between taking a slot and starting its thread.
    for (int i = 0; i < 1500 && stolen == 0; ++i) {
      release = false;
      ThreadHandle handle = createThread([](void*) {
        while (!release.load()) std::this_thread::yield();
        return 0;
      }, nullptr);
      // The thread is still running: its slot must still hold its stack.
      SThreadData* slot = nullptr;
      for (SThreadData& candidate : threadList)
        if (&candidate.thread == handle) slot = &candidate;
      ASSERT_NE(slot, nullptr);
      stolen += slot->stack.load() == nullptr;
      release = true;
      ASSERT_TRUE(pollUntil([&] { return OSIsThreadTerminated(handle); }));
      // On a busy machine the reclaimer may lag behind: wait for it to give the
      // slot back, so the table never runs out for reasons of scheduling.
      ASSERT_TRUE(pollUntil([&] { return slot->stack.load() == nullptr; }));
    }
  } catch (const HostExitCalled& e) {
    report = e.text;
  }
  stop = true;
  reclaimer.join();
  hostSetExitHook(previous);
  gtfoCalled = 0;
  EXPECT_EQ(stolen, 0);
  // An empty report means no fatal exit, such as running out of free slots, was caught.
  EXPECT_EQ(report, "");
}
