#pragma once
// Host stand-in for the console OS's threads, over pthreads.
//
// A thread lives in a record the caller owns (OSThread), is created suspended
// and starts on its first OSResumeThread. Priorities run from 0 (most urgent)
// to 31; the host keeps and reports them but does not hand them to Linux
// (which would need privileges), so they order nothing here.
//
// Stacks: the caller names a stack block (its top address and size). The host
// runs the thread on that block only when it is at least
// kHostMinimumThreadStack bytes, since host code (the C library, the
// sanitizers) needs far more stack than console code; otherwise the host picks
// a stack of its own. The record still reports the caller's block either way.
//
// A thread has terminated once its entry function has returned and it no
// longer touches its stack; OSIsThreadTerminated reports exactly that, so a
// caller may free the stack block as soon as it returns true. Threads are
// never joined by callers ("detached"); the host reclaims them itself.

#include <atomic>
#include <cstdint>
#include <pthread.h>

using OSThreadFunction = void* (*)(void* argument);

inline constexpr uint16_t OS_THREAD_ATTR_DETACH = 1;
inline constexpr int32_t OS_PRIORITY_MIN = 0;   // most urgent
inline constexpr int32_t OS_PRIORITY_MAX = 31;  // least urgent
inline constexpr uint32_t kHostMinimumThreadStack = 1024 * 1024;

struct OSThread {
  // The host's own bookkeeping; callers read it only through the functions below.
  pthread_t handle{};
  std::atomic<int> state{0};        // 0 unused, 1 created, 2 running, 3 finished, 4 reclaimed
  OSThreadFunction entry = nullptr;
  void* argument = nullptr;
  void* stackTop = nullptr;         // as the caller gave it
  uint32_t stackSize = 0;           // as the caller gave it
  std::atomic<int32_t> priority{16};
  uint16_t attributes = 0;
  void* result = nullptr;
  std::atomic<bool> handleSet{false};  // the pthread handle is written and may be joined
};

// Sets up a suspended thread in `thread`. `stackTop` is the block's end address
// (block start + size). False when the priority is outside 0..31, the entry is
// null, or the record holds a thread that has not terminated.
bool OSCreateThread(OSThread* thread, OSThreadFunction entry, void* argument, void* stackTop,
                    uint32_t stackSize, int32_t priority, uint16_t attributes);
// Starts a created thread; returns the previous suspend count (1 the first
// time, 0 when it was already running).
int32_t OSResumeThread(OSThread* thread);
bool OSIsThreadTerminated(OSThread* thread);
bool OSSetThreadPriority(OSThread* thread, int32_t priority);  // false outside 0..31
int32_t OSGetThreadPriority(OSThread* thread);
// The calling thread's record: the one it was created in, or for a thread the
// host did not create (the main thread), a record of the host's own.
OSThread* OSGetCurrentThread();
// The stack block the record was created with, as the caller gave it.
void* OSGetThreadStackTop(const OSThread* thread);
uint32_t OSGetThreadStackSize(const OSThread* thread);
// Consistency check of the thread lists; returns the number of threads the
// host has started that have not yet terminated.
int32_t OSCheckActiveThreads();
