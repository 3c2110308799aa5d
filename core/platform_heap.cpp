/*
 * Sets up the two engine heaps once by claiming what is left of each OS memory arena.
 */
#include "core/platform_heap.h"

#include <cstdint>
#include <mutex>

#include "core/fatal.h"
#include "core/heap.h"
#include "host/os/os_memory.h"

int mem2Size = 0;

namespace {

std::once_flag gPlatformHeapOnce;

uintptr_t roundUp(uintptr_t v, uintptr_t a) { return (v + a - 1) & ~(a - 1); }
uintptr_t roundDown(uintptr_t v, uintptr_t a) { return v & ~(a - 1); }

void setUpHeaps() {
  // MEM1: one OS heap over the whole arena, then all of its free space as
  // one block for the engine heap.
  void* lo = OSInitAlloc(OSGetMEM1ArenaLo(), OSGetMEM1ArenaHi(), 1);
  // Rounds inward, the start up and the end down, so the heap covers only whole 32-byte units
  // inside the arena.
  uintptr_t low = roundUp(uintptr_t(lo), 32);
  uintptr_t high = roundDown(uintptr_t(OSGetMEM1ArenaHi()), 32);
  OSHeapHandle heap = OSCreateHeap(reinterpret_cast<void*>(low), reinterpret_cast<void*>(high));
  OSSetCurrentHeap(heap);
  long freeBytes = OSCheckHeap(heap);
  // Moving the arena's low bound to its high end marks the range as taken, so later arena
  // allocations cannot overlap the heaps.
  OSSetMEM1ArenaLo(reinterpret_cast<void*>(high));
  void* block = freeBytes > 0 ? OSAllocFromHeap(heap, uint32_t(freeBytes)) : nullptr;
  if (!block) GTFO("Couldn't allocate heap for mem1!");
  initHeap(&gOurHeap, int(freeBytes), block);

  // MEM2: the arena itself.
  uintptr_t low2 = roundUp(uintptr_t(OSGetMEM2ArenaLo()), 64);
  uintptr_t high2 = roundDown(uintptr_t(OSGetMEM2ArenaHi()), 64);
  mem2Size = int(high2 - low2);
  OSSetMEM2ArenaLo(reinterpret_cast<void*>(high2));
  initHeap(&gOurMem2Heap, mem2Size, reinterpret_cast<void*>(low2));
}

}  // namespace

// call_once makes concurrent first callers wait for a single run of setUpHeaps.
void initPlatformHeap() { std::call_once(gPlatformHeapOnce, setUpHeaps); }
