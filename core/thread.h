#pragma once
// Engine threads, mutexes and clock.
//
// Every engine thread (the main thread aside) runs in one of kMaxThreads slots
// of threadList, with its stack from the MEM2 engine heap. A slot stays taken
// after its thread ends, until the idle check of the present reclaims it
// (reclaimThreadStacks). Creation failures are fatal reports.
//
// Engine priority classes map onto the OS's 0 (most urgent) .. 31 scale, with
// different tables at creation and for setThreadPriority:
//   class       0   1   2   3   other
//   creation   24  16   8   0   16
//   later      17  16  15  14   16

#include <atomic>
#include <ctime>

#include "host/os/os_mutex.h"
#include "host/os/os_thread.h"

enum EThreadPriority : int {
  kThreadPriorityLowest = 0,
  kThreadPriorityNormal = 1,  // the default
  kThreadPriorityHigh = 2,
  kThreadPriorityHighest = 3,
};

struct SCreateThreadInfo {
  int (*function)(void* argument);  // the thread's body; its result is discarded
  void* argument;
  int stackSize;                    // bytes; 0 or less means 16,384
  char name[32];                    // not kept, not handed to the OS
  EThreadPriority priority;

  void setDefaults();               // all zero, priority 1
};

struct SThreadData {
  OSThread thread;                  // its address is the thread handle
  std::atomic<void*> stack{nullptr};  // MEM2 block; null when the slot is free
  // The caller's creation data, from creation until the new thread has taken
  // its function and argument; the creator waits for it to be cleared.
  std::atomic<SCreateThreadInfo*> pendingInfo{nullptr};
};

using ThreadHandle = OSThread*;
using MutexHandle = OSMutex*;

inline constexpr int kMaxThreads = 8;
inline constexpr int kDefaultThreadStackSize = 16384;   // for a size of 0 or less
inline constexpr int kShortcutThreadStackSize = 0x20000;  // createThread(function, argument)

extern SThreadData threadList[kMaxThreads];

// Starts a thread and returns once it has taken its start data, so `info` may
// live on the caller's stack. Fatal: "No free threads! Incrase kMaxThreads in
// gcrun!", "Out of memory allocating stack for thread", "Failed to create thread".
ThreadHandle createThread(const SCreateThreadInfo& info);
// The same with a 131,072-byte stack, priority 1 and no name.
ThreadHandle createThread(int (*function)(void*), void* argument);
void setThreadPriority(ThreadHandle thread, EThreadPriority priority);
ThreadHandle getCurrentThread();

// Frees the stacks of slots whose thread has terminated, making the slots free;
// slots of running threads are left alone. Returns how many were freed. Run by
// the idle check of every present.
int reclaimThreadStacks();

// Recursive mutexes from the engine heap; never destroyed.
MutexHandle createMutex();
bool lockMutex(MutexHandle mutex);  // blocks until owned; true
void unlockMutex(MutexHandle mutex);

// Sleeps seconds x the OS timer frequency ticks (truncated; 0 or less, or not
// a number, sleeps 0 ticks).
void sleepThread(double seconds);
// The engine clock: 1,180,000 ticks per second, wrapping at 32 bits.
unsigned int getTime();
// The console's calendar time (local), no daylight saving flag.
void getDateTime(std::tm& time);

void initInt();
void killInt();
