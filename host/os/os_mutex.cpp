/*
 * Forwards each call to the record's recursive mutex, which OSInitMutex constructs in place.
 */
#include "host/os/os_mutex.h"

#include <new>

void OSInitMutex(OSMutex* mutex) { new (mutex) OSMutex(); }
void OSLockMutex(OSMutex* mutex) { mutex->m.lock(); }
void OSUnlockMutex(OSMutex* mutex) { mutex->m.unlock(); }
bool OSTryLockMutex(OSMutex* mutex) { return mutex->m.try_lock(); }
