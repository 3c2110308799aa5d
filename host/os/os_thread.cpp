#include "host/os/os_thread.h"

#include <new>

namespace {

enum : int { kUnused = 0, kCreated = 1, kRunning = 2, kFinished = 3, kReclaimed = 4, kJoining = 5 };

thread_local OSThread* tCurrentThread = nullptr;
std::atomic<int32_t> gActiveThreads{0};

OSThread& ownRecordOfThisThread() {
  // Threads the host did not start (the main thread, test runners) get a
  // record of their own on first asking, so every thread has an identity.
  thread_local OSThread record;
  if (record.state.load() == kUnused) record.state = kRunning;
  return record;
}

void* threadTrampoline(void* raw) {
  OSThread* thread = static_cast<OSThread*>(raw);
  tCurrentThread = thread;
  thread->result = thread->entry(thread->argument);
  gActiveThreads.fetch_sub(1);
  thread->state.store(kFinished);
  return nullptr;
}

// Waits for the pthread to be fully gone (it may still be unwinding on the
// stack block); only one caller does the join.
bool reclaim(OSThread* thread) {
  // A thread may end before its creator has the handle back from pthread_create.
  if (!thread->handleSet.load()) return false;
  int expected = kFinished;
  if (!thread->state.compare_exchange_strong(expected, kJoining)) return expected == kReclaimed;
  pthread_join(thread->handle, nullptr);
  thread->state.store(kReclaimed);
  return true;
}

}  // namespace

bool OSCreateThread(OSThread* thread, OSThreadFunction entry, void* argument, void* stackTop,
                    uint32_t stackSize, int32_t priority, uint16_t attributes) {
  if (!thread || !entry || priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX) return false;
  int state = thread->state.load();
  if (state == kFinished && reclaim(thread)) state = thread->state.load();
  if (state != kUnused && state != kReclaimed) return false;
  thread->entry = entry;
  thread->argument = argument;
  thread->stackTop = stackTop;
  thread->stackSize = stackSize;
  thread->priority = priority;
  thread->attributes = attributes;
  thread->result = nullptr;
  thread->handleSet = false;
  thread->state = kCreated;
  return true;
}

int32_t OSResumeThread(OSThread* thread) {
  int expected = kCreated;
  if (!thread || !thread->state.compare_exchange_strong(expected, kRunning)) return 0;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (thread->stackTop && thread->stackSize >= kHostMinimumThreadStack)
    pthread_attr_setstack(&attributes, static_cast<char*>(thread->stackTop) - thread->stackSize, thread->stackSize);
  gActiveThreads.fetch_add(1);
  int error = pthread_create(&thread->handle, &attributes, &threadTrampoline, thread);
  pthread_attr_destroy(&attributes);
  thread->handleSet = error == 0;
  if (error != 0) {
    // The host could not start it: it behaves as a thread that ended at once.
    gActiveThreads.fetch_sub(1);
    thread->state = kReclaimed;
  }
  return 1;
}

bool OSIsThreadTerminated(OSThread* thread) {
  int state = thread->state.load();
  if (state == kReclaimed) return true;
  if (state == kFinished) return reclaim(thread);
  return false;
}

bool OSSetThreadPriority(OSThread* thread, int32_t priority) {
  if (!thread || priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX) return false;
  thread->priority = priority;
  return true;
}

int32_t OSGetThreadPriority(OSThread* thread) { return thread->priority.load(); }

OSThread* OSGetCurrentThread() { return tCurrentThread ? tCurrentThread : &ownRecordOfThisThread(); }

void* OSGetThreadStackTop(const OSThread* thread) { return thread->stackTop; }
uint32_t OSGetThreadStackSize(const OSThread* thread) { return thread->stackSize; }

int32_t OSCheckActiveThreads() { return gActiveThreads.load(); }
