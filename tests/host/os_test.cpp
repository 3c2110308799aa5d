#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/heap.h"
#include "host/os/host_allocator.h"
#include "host/os/os_fatal.h"
#include "host/os/os_memory.h"
#include "host/os/os_reset.h"
#include "host/os/os_thread.h"
#include "host/os/os_time.h"

namespace {

// Polls until `done` holds: another thread's progress ends it, not the clock,
// so a busy machine only makes it slower (a hang is the test runner's timeout).
template <typename Condition>
bool pollUntil(Condition done) {
  while (!done()) std::this_thread::yield();
  return true;
}

struct StackProbe {
  std::atomic<OSThread*> self{nullptr};
  std::atomic<uintptr_t> localAddress{0};
};

void* probeThread(void* argument) {
  StackProbe* probe = static_cast<StackProbe*>(argument);
  int local = 0;
  probe->localAddress = reinterpret_cast<uintptr_t>(&local);
  probe->self = OSGetCurrentThread();
  return nullptr;
}

}  // namespace

TEST(HostThread, RunsOnTheCallersStackOnlyWhenItIsLargeEnough) {
  for (uint32_t size : {uint32_t(16384), 2 * kHostMinimumThreadStack}) {
    SCOPED_TRACE(size);
    void* block = std::aligned_alloc(64, size);
    char* top = static_cast<char*>(block) + size;
    OSThread thread;
    StackProbe probe;
    ASSERT_TRUE(OSCreateThread(&thread, &probeThread, &probe, top, size, 16, OS_THREAD_ATTR_DETACH));
    EXPECT_FALSE(OSIsThreadTerminated(&thread));  // created suspended
    EXPECT_EQ(OSResumeThread(&thread), 1);
    ASSERT_TRUE(pollUntil([&] { return OSIsThreadTerminated(&thread); }));
    EXPECT_EQ(probe.self.load(), &thread);
    bool onCallersStack = probe.localAddress > uintptr_t(block) && probe.localAddress < uintptr_t(top);
    EXPECT_EQ(onCallersStack, size >= kHostMinimumThreadStack);
    EXPECT_EQ(OSGetThreadStackTop(&thread), top);
    EXPECT_EQ(OSGetThreadStackSize(&thread), size);
    std::free(block);  // safe once terminated
  }
}

TEST(HostThread, PrioritiesOutsideTheScaleAreRefused) {
  OSThread thread;
  EXPECT_FALSE(OSCreateThread(&thread, &probeThread, nullptr, nullptr, 0, 32, 0));
  EXPECT_FALSE(OSCreateThread(&thread, &probeThread, nullptr, nullptr, 0, -1, 0));
  ASSERT_TRUE(OSCreateThread(&thread, &probeThread, nullptr, nullptr, 0, 0, 0));
  EXPECT_FALSE(OSCreateThread(&thread, &probeThread, nullptr, nullptr, 0, 5, 0));  // still in use
  EXPECT_TRUE(OSSetThreadPriority(&thread, 31));
  EXPECT_FALSE(OSSetThreadPriority(&thread, 40));
  EXPECT_EQ(OSGetThreadPriority(&thread), 31);
  StackProbe probe;
  thread.argument = &probe;
  OSResumeThread(&thread);
  ASSERT_TRUE(pollUntil([&] { return OSIsThreadTerminated(&thread); }));
}

TEST(HostThread, TheMainThreadHasARecordOfItsOwn) {
  OSThread* self = OSGetCurrentThread();
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(OSGetCurrentThread(), self);
  EXPECT_FALSE(OSIsThreadTerminated(self));
}

TEST(HostTime, CalendarOfKnownTicks) {
  struct Case {
    OSTime seconds;
    int year, mon, mday, hour, min, sec, wday, yday;
  };
  // 2012-09-20 14:42:02 is day 4646 after the epoch (a Thursday, day 263 of a leap year).
  const Case table[] = {
      {0, 2000, 0, 1, 0, 0, 0, 6, 0},
      {4646LL * 86400 + 14 * 3600 + 42 * 60 + 2, 2012, 8, 20, 14, 42, 2, 4, 263},
      {366LL * 86400 - 1, 2000, 11, 31, 23, 59, 59, 0, 365},
      {-1, 1999, 11, 31, 23, 59, 59, 5, 364},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.seconds);
    OSCalendarTime calendar;
    OSTicksToCalendarTime(c.seconds * kOSTimerClock + kOSTimerClock / 4, &calendar);
    EXPECT_EQ(calendar.year, c.year);
    EXPECT_EQ(calendar.mon, c.mon);
    EXPECT_EQ(calendar.mday, c.mday);
    EXPECT_EQ(calendar.hour, c.hour);
    EXPECT_EQ(calendar.min, c.min);
    EXPECT_EQ(calendar.sec, c.sec);
    EXPECT_EQ(calendar.wday, c.wday);
    EXPECT_EQ(calendar.yday, c.yday);
    EXPECT_EQ(calendar.msec, 250);
  }
}

TEST(HostTime, TimeBaseNeverRunsBackwardsAndCanBeFrozen) {
  OSTime a = OSGetTime();
  OSTime b = OSGetTime();
  EXPECT_LE(a, b);
  EXPECT_GT(a, OSTime(12) * 365 * 86400 * kOSTimerClock);  // after 2012
  hostSetTimeBaseOverride(1234);
  EXPECT_EQ(OSGetTime(), 1234);
  hostClearTimeBaseOverride();
  EXPECT_GE(OSGetTime(), b);
}

namespace {
struct ExitCalled {
  int code;
};
[[noreturn]] void throwingExit(int code, const char*) { throw ExitCalled{code}; }
std::atomic<int> gPowerPresses{0};
std::atomic<int> gResetPresses{0};
}  // namespace

TEST(HostReset, LeavingCallsEndWithTheirOwnCodes) {
  HostExitHook previous = hostSetExitHook(&throwingExit);
  auto codeOf = [](void (*leave)()) {
    try {
      leave();
    } catch (const ExitCalled& e) {
      return e.code;
    }
    return -1;
  };
  EXPECT_EQ(codeOf([] { OSResetSystem(0, 0, false); }), kHostExitReset);
  EXPECT_EQ(codeOf([] { OSRestart(0); }), kHostExitRestart);
  EXPECT_EQ(codeOf([] { OSShutdownSystem(); }), kHostExitShutdown);
  EXPECT_EQ(kHostExitShutdown, 0) << "switching the console off is how a session ends";
  EXPECT_EQ(codeOf([] { OSReturnToMenu(); }), kHostExitReturnToMenu);
  hostSetExitHook(previous);
}

TEST(HostReset, ButtonsReachTheirCallbacks) {
  gResetPresses = 0;
  gPowerPresses = 0;
  OSSetResetCallback([] { ++gResetPresses; });
  OSSetPowerCallback([] { ++gPowerPresses; });
  EXPECT_FALSE(OSGetResetButtonState());
  hostSetResetButton(true);
  hostSetResetButton(true);
  EXPECT_TRUE(OSGetResetButtonState());
  hostSetResetButton(false);
  hostPressPowerButton();
  EXPECT_EQ(gResetPresses.load(), 1);
  EXPECT_EQ(gPowerPresses.load(), 1);
  OSSetResetCallback(nullptr);
  OSSetPowerCallback(nullptr);
}

// The stand-ins' own memory is counted as it comes and goes, by every way a
// block is taken and given back, so a long run can see whether it grows.
TEST(HostAllocatorCount, BlocksCountWhileTheyLiveAndNotAfter) {
  struct alignas(64) Wide {
    char bytes[200];
  };
  const int64_t before = hostAllocatorBytesInUse();
  {
    HostVector<int> numbers(100000);
    HostString text(5000, 'x');
    HostUniquePtr<Wide> wide = hostMakeUnique<Wide>();
    HostVector<Wide> wides(10);
    HostBuffer<uint8_t> buffer = hostAllocBuffer<uint8_t>(1 << 20);
    HostMap<int, HostString> map;
    for (int i = 0; i < 100; ++i) map[i] = HostString(100, 'm');
    EXPECT_GE(hostAllocatorBytesInUse() - before, int64_t(400000 + 5000 + 200 + 2000 + (1 << 20) + 100 * 100));
  }
  EXPECT_EQ(hostAllocatorBytesInUse(), before);
  EXPECT_GT(hostResidentBytes(), 0);
}

// Memory outside the banks (a stand-in's own texture) is reported released
// too: a copy made before a release of memory it overlaps counts as
// released, one made after or of other memory does not; once more releases
// came than are kept, the answer may be early, never late. The memory is
// the system allocator's: operator new may hand out MEM2.
TEST(HostMemoryReleases, MemoryOutsideTheBanksIsTrackedByItsReleases) {
  using Block = std::unique_ptr<uint8_t, decltype(&std::free)>;
  Block memory(static_cast<uint8_t*>(std::aligned_alloc(64, 4096)), &std::free);
  Block other(static_cast<uint8_t*>(std::aligned_alloc(64, 1 << 16)), &std::free);
  ASSERT_TRUE(memory && other);
  for (int bank : {1, 2})
    ASSERT_FALSE(hostMemoryRegion(bank).contains(memory.get()) || hostMemoryRegion(bank).contains(other.get()));
  const uint8_t* at = memory.get();
  const uint32_t before = hostMemoryMark();
  hostMemoryReleased(at + 1024, 512);
  const uint32_t after = hostMemoryMark();
  EXPECT_GT(after, before);
  struct Case {
    size_t offset, bytes;
    uint32_t mark;
    bool released;
  };
  for (const Case& c : {Case{1024, 512, before, true}, Case{1000, 100, before, true}, Case{1500, 100, before, true},
                        Case{0, 1024, before, false}, Case{1536, 1024, before, false}, Case{1024, 512, after, false}})
    EXPECT_EQ(hostMemoryReleasedSince(at + c.offset, c.bytes, c.mark), c.released)
        << c.offset << " +" << c.bytes << (c.mark == before ? " before" : " after");

  // Many releases of other memory: the copy made before them may go early;
  // one made after them stays.
  for (size_t i = 0; i < 1000; ++i) hostMemoryReleased(other.get() + i * 64, 64);
  const uint32_t latest = hostMemoryMark();
  EXPECT_TRUE(hostMemoryReleasedSince(at + 1024, 512, before));
  EXPECT_FALSE(hostMemoryReleasedSince(at, 4096, latest));
  hostMemoryReleased(at, 64);
  EXPECT_TRUE(hostMemoryReleasedSince(at, 4096, latest));
}

// Bank memory is tracked in granules: a copy counts as released when any
// release since its mark touched a granule it covers, wherever in the copy
// (its partly covered first granule, its middle, a page of granules past
// the first), and a copy of granules no release touched does not. Offsets
// are from a granule's start, in a block of the engine's MEM2 heap.
TEST(HostMemoryReleases, BankMemoryCountsEveryGranuleACopyCovers) {
  constexpr int kBytes = 1 << 18;
  uint8_t* at = static_cast<uint8_t*>(ourMemAlign2(256, kBytes));
  ASSERT_NE(at, nullptr);
  ASSERT_TRUE(hostMemoryRegion(2).contains(at));
  const uint32_t before = hostMemoryMark();
  hostMemoryReleased(at + 192, 64);
  hostMemoryReleased(at + 2048, 256);
  hostMemoryReleased(at + 200000, 32);
  const uint32_t after = hostMemoryMark();
  struct Case {
    size_t offset, bytes;
    uint32_t mark;
    bool released;
  };
  for (const Case& c : {Case{192, 4096, before, true}, Case{1024, 4096, before, true}, Case{0, kBytes - 256, before, true},
                        Case{131072, 131072 - 256, before, true}, Case{256, 1792, before, false},
                        Case{2304, 131072, before, false}, Case{192, 4096, after, false},
                        Case{0, kBytes - 256, after, false}})
    EXPECT_EQ(hostMemoryReleasedSince(at + c.offset, c.bytes, c.mark), c.released)
        << c.offset << " +" << c.bytes << (c.mark == before ? " before" : " after");
  ourFree2(at);
}
