#pragma once
// Host stand-in for the console OS's mutexes: recursive, owned per thread,
// released when every lock has its unlock. A mutex is set up in place by
// OSInitMutex and is never destroyed while the program runs.

#include <mutex>

struct OSMutex {
  std::recursive_mutex m;
};

void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
bool OSTryLockMutex(OSMutex* mutex);
