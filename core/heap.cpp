#include "core/heap.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/memory_poison.h"
#include "core/stream.h"
#include "host/os/os_memory.h"
#include "host/os/os_mutex.h"
#include "core/platform_heap.h"

SHeap gOurHeap;
SHeap gOurMem2Heap;

struct SHeapLock {
  uint8_t initted;   // 1 once the mutex is set up
  OSMutex mutex;
  uint8_t inside;    // 1 while a heap operation holds the mutex
};

SHeapLock* ourHeapLock = nullptr;
int ourHeapInitted = 0;

namespace {

constexpr uintptr_t kHeaderBytes = 8;
constexpr int kMinNeed = 32;

uintptr_t roundUp(uintptr_t value, uintptr_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

ENGINE_NO_ASAN SHeapBlock* blockAt(uintptr_t address) { return reinterpret_cast<SHeapBlock*>(address); }
ENGINE_NO_ASAN uintptr_t payloadOf(const SHeapBlock* b) { return uintptr_t(b) + kHeaderBytes; }
ENGINE_NO_ASAN uint32_t payloadSize(const SHeapBlock* b) { return b->size & ~kHeapBlockInUse; }
ENGINE_NO_ASAN bool inUse(const SHeapBlock* b) { return (b->size & kHeapBlockInUse) != 0; }
ENGINE_NO_ASAN SHeapBlock* blockAbove(const SHeapBlock* b) { return blockAt(payloadOf(b) + payloadSize(b)); }
ENGINE_NO_ASAN SHeapBlock* blockBelow(const SHeapBlock* b) { return blockAt(uintptr_t(b) - kHeaderBytes - b->prevSize); }
ENGINE_NO_ASAN SHeapFreeLinks* linksOf(const SHeapBlock* b) { return reinterpret_cast<SHeapFreeLinks*>(payloadOf(b)); }

ENGINE_NO_ASAN void unlinkFree(SHeap* heap, SHeapBlock* b) {
  SHeapFreeLinks* links = linksOf(b);
  if (links->prevFree) linksOf(links->prevFree)->nextFree = links->nextFree;
  else heap->freeList = links->nextFree;
  if (links->nextFree) linksOf(links->nextFree)->prevFree = links->prevFree;
}

ENGINE_NO_ASAN void pushFree(SHeap* heap, SHeapBlock* b) {
  SHeapFreeLinks* links = linksOf(b);
  links->prevFree = nullptr;
  links->nextFree = heap->freeList;
  if (heap->freeList) linksOf(heap->freeList)->prevFree = b;
  heap->freeList = b;
}

// --- the lock and lazy start-up ----------------------------------------------

std::atomic<bool> gHeapsStarted{false};
std::once_flag gHeapsOnce;
HostMemoryRegion gMem1Region;
HostMemoryRegion gMem2Region;
int gFailAfter = -1;   // guarded by the heap lock

void startHeaps() {
  initPlatformHeap();
  gMem1Region = hostMemoryRegion(1);
  gMem2Region = hostMemoryRegion(2);
  void* record = heapAllocAligned(&gOurHeap, int(sizeof(SHeapLock)), 8);
  if (!record) std::abort();  // MEM1 cannot even hold the lock: nothing can run
  ourHeapLock = static_cast<SHeapLock*>(record);
  ourHeapLock->inside = 0;
  OSInitMutex(&ourHeapLock->mutex);
  ourHeapLock->initted = 1;
  ourHeapInitted = 1;
}

// Static initialisers of any file may allocate first, and tests run threads,
// so the first call is serialised; later calls cost one acquire load.
void ensureHeaps() {
  if (!gHeapsStarted.load(std::memory_order_acquire)) {
    std::call_once(gHeapsOnce, startHeaps);
    gHeapsStarted.store(true, std::memory_order_release);
  }
}

class HeapLockGuard {
public:
  HeapLockGuard() {
    ensureHeaps();
    OSLockMutex(&ourHeapLock->mutex);
    ourHeapLock->inside = 1;
  }
  ~HeapLockGuard() {
    ourHeapLock->inside = 0;
    OSUnlockMutex(&ourHeapLock->mutex);
  }
  HeapLockGuard(const HeapLockGuard&) = delete;
  HeapLockGuard& operator=(const HeapLockGuard&) = delete;
};

bool failThisAllocation() {
  if (gFailAfter < 0) return false;
  if (gFailAfter == 0) return true;
  --gFailAfter;
  return false;
}

void* lockedAlloc(SHeap* heap, int size, int alignment, bool mayFail = true) {
  HeapLockGuard lock;
  if (mayFail && failThisAllocation()) return nullptr;
  return heapAllocAligned(heap, size, alignment);
}

}  // namespace

// --- bare heap operations -----------------------------------------------------

ENGINE_NO_ASAN int initHeap(SHeap* heap, int size, void* memory) {
  std::memset(heap, 0, sizeof *heap);
  int64_t usable;
  uintptr_t regionEnd;
  if (memory) {
    usable = int64_t(size) - 32;
    regionEnd = uintptr_t(memory) + uintptr_t(size > 0 ? size : 0);
  } else {
    if (size <= 0 || size > INT_MAX - 31) return 0;
    memory = OSAllocFromHeap(OSGetCurrentHeap(), uint32_t(size) + 31);
    if (!memory) return 0;
    heap->ownsMemory = 1;
    usable = size;
    regionEnd = uintptr_t(memory) + uintptr_t(size) + 31;
  }
  heap->memory = memory;

  uintptr_t first = roundUp(uintptr_t(memory) + kHeaderBytes, 128) - kHeaderBytes;
  int64_t span = (usable - 8) / 128 * 128;
  // The length rule ignores the bytes skipped to align the first block, so on
  // an unaligned region it can reach past the end: the end marker's header
  // must still lie inside the region.
  int64_t room = regionEnd >= first + kHeaderBytes ? int64_t(regionEnd - first - kHeaderBytes) / 128 * 128 : 0;
  if (room < span) span = room;
  if (span < 128) {
    if (heap->ownsMemory) OSFreeToHeap(OSGetCurrentHeap(), memory);
    std::memset(heap, 0, sizeof *heap);
    return 0;
  }

  SHeapBlock* firstBlock = blockAt(first);
  firstBlock->size = uint32_t(span - 8);
  firstBlock->prevSize = 0;
  SHeapBlock* endMarker = blockAt(first + uintptr_t(span));
  endMarker->size = 0;
  endMarker->prevSize = uint32_t(span - 8);
  heap->firstBlock = firstBlock;
  heap->freeList = nullptr;
  pushFree(heap, firstBlock);
  heap->freeBytes = int32_t(span - 8);
  heap->overheadBytes = 16;
  heap->numBlocks = 2;
  heap->peakBlocks = 2;
  // Until handed out, nothing of the region is the caller's to touch.
  poisonMemory(memory, regionEnd - uintptr_t(memory));
  return 1;
}

ENGINE_NO_ASAN void* heapAllocAligned(SHeap* heap, int size, int alignment) {
  if (size <= 0 || !heap->firstBlock || size > INT_MAX - 64) return nullptr;
  if (alignment < 32) alignment = 32;
  uintptr_t align = 32;
  while (align < uintptr_t(alignment)) align <<= 1;  // a non-power of two is taken as the next one up
  uint32_t need = uint32_t(roundUp(uintptr_t(size), 8));
  if (need < uint32_t(kMinNeed)) need = kMinNeed;

  SHeapBlock* best = nullptr;
  uint64_t bestSize = UINT64_MAX;
  uintptr_t bestPadding = 0;
  for (SHeapBlock* b = heap->freeList; b; b = linksOf(b)->nextFree) {
    uint32_t s = b->size;
    if (s < need || s >= bestSize) continue;
    uintptr_t payload = payloadOf(b);
    uintptr_t padding = roundUp(payload, align) - payload;
    if (padding == 0 || (b->prevSize != 0 && uint64_t(s) >= uint64_t(need) + padding)) {
      best = b;
      bestSize = s;
      bestPadding = padding;
    }
  }
  if (!best) return nullptr;

  unlinkFree(heap, best);
  SHeapBlock* b = best;
  uint32_t s = b->size;
  if (bestPadding) {
    // The padding goes to the block below (always in use: free blocks are
    // never adjacent), so no header is ever needed in the gap.
    SHeapBlock* below = blockBelow(b);
    SHeapBlock* above = blockAbove(b);
    below->size += uint32_t(bestPadding);
    b = blockAt(uintptr_t(b) + bestPadding);
    s -= uint32_t(bestPadding);
    b->size = s;
    b->prevSize = payloadSize(below);
    above->prevSize = s;
    heap->usedBytes += int32_t(bestPadding);
    heap->freeBytes -= int32_t(bestPadding);
  }

  uintptr_t payload = payloadOf(b);
  uintptr_t nextHeader = payload + s;
  uintptr_t remainderPayload = roundUp(payload + need + kHeaderBytes, 32);
  if (nextHeader >= remainderPayload && nextHeader - remainderPayload >= 32) {
    SHeapBlock* remainder = blockAt(remainderPayload - kHeaderBytes);
    uint32_t remainderSize = uint32_t(nextHeader - remainderPayload);
    s = uint32_t(uintptr_t(remainder) - payload);
    remainder->size = remainderSize;
    remainder->prevSize = s;
    b->size = s;
    blockAt(nextHeader)->prevSize = remainderSize;
    pushFree(heap, remainder);
    heap->numBlocks += 1;
    heap->overheadBytes += 8;
    heap->freeBytes -= 8;
  }

  heap->usedBytes += int32_t(s);
  heap->freeBytes -= int32_t(s);
  heap->numAllocations += 1;
  if (heap->usedBytes > heap->peakUsedBytes) heap->peakUsedBytes = heap->usedBytes;
  if (heap->numAllocations > heap->peakAllocations) heap->peakAllocations = heap->numAllocations;
  if (heap->numBlocks > heap->peakBlocks) heap->peakBlocks = heap->numBlocks;
  b->size = s | kHeapBlockInUse;
  // The bytes asked for; the block's slack, its header and its neighbours
  // stay poisoned.
  unpoisonMemory(reinterpret_cast<void*>(payload), size_t(size));
  return reinterpret_cast<void*>(payload);
}

ENGINE_NO_ASAN void heapFree(SHeap* heap, void* payload) {
  if (!payload) return;
  SHeapBlock* b = blockAt(uintptr_t(payload) - kHeaderBytes);
  uint32_t s = payloadSize(b);
  poisonMemory(payload, s);
  // Stand-ins that keep copies of bank memory (the GPU's decoded textures)
  // drop them once the memory is gone.
  hostMemoryReleased(payload, s);
  b->size = s;
  heap->usedBytes -= int32_t(s);
  heap->freeBytes += int32_t(s);
  heap->numAllocations -= 1;

  SHeapBlock* above = blockAbove(b);
  if (above->size != 0 && !inUse(above)) {
    unlinkFree(heap, above);
    s += above->size + 8;
    b->size = s;
    blockAbove(b)->prevSize = s;
    heap->overheadBytes -= 8;
    heap->freeBytes += 8;
    heap->numBlocks -= 1;
  }

  // An in-use block's size word has bit 31 set, so it never equals prevSize.
  if (b->prevSize != 0 && blockBelow(b)->size == b->prevSize) {
    SHeapBlock* below = blockBelow(b);
    below->size += s + 8;
    blockAbove(below)->prevSize = below->size;
    heap->overheadBytes -= 8;
    heap->freeBytes += 8;
    heap->numBlocks -= 1;
    return;  // the block below keeps its place in the free list
  }
  pushFree(heap, b);
}

ENGINE_NO_ASAN void* heapRealloc(SHeap* heap, void* payload, int newSize) {
  if (!payload) return newSize > 0 ? heapAllocAligned(heap, newSize, 8) : nullptr;
  if (newSize <= 0) {
    heapFree(heap, payload);
    return nullptr;
  }
  void* fresh = heapAllocAligned(heap, newSize, 8);
  if (!fresh) return nullptr;
  uint32_t oldSize = payloadSize(blockAt(uintptr_t(payload) - kHeaderBytes));
  unpoisonMemory(payload, oldSize);  // the whole old block is copied, slack and all
  std::memcpy(fresh, payload, oldSize < uint32_t(newSize) ? oldSize : uint32_t(newSize));
  heapFree(heap, payload);
  return fresh;
}

ENGINE_NO_ASAN void dumpHeapStats(SHeap* heap, int flags, COutStream* out) {
  if (!(flags & 6) || !out) return;
  HeapLockGuard lock;
  if (!heap->firstBlock) return;
  for (SHeapBlock* b = heap->firstBlock; b->size != 0; b = blockAbove(b)) {
    bool used = inUse(b);
    if (used && (flags & 2)) out->printf("%p: USED%9d bytes\n", reinterpret_cast<void*>(payloadOf(b)), int(payloadSize(b)));
    if (!used && (flags & 4)) out->printf("%p: FREE%9d bytes\n", reinterpret_cast<void*>(payloadOf(b)), int(payloadSize(b)));
  }
}

ENGINE_NO_ASAN SHeapFreeSpace heapFreeSpace(SHeap* heap) {
  HeapLockGuard lock;
  SHeapFreeSpace space{heap->freeBytes, 0};
  for (const SHeapBlock* b = heap->freeList; b; b = linksOf(b)->nextFree)
    if (int32_t(payloadSize(b)) > space.largestFreeBlock) space.largestFreeBlock = int32_t(payloadSize(b));
  return space;
}

ENGINE_NO_ASAN const char* heapValidate(const SHeap* heap) {
  if (!heap->firstBlock) return heap->numBlocks == 0 && heap->freeList == nullptr ? nullptr : "no blocks but counters set";
  int64_t used = 0, freeBytes = 0, allocations = 0, blocks = 1, freeBlocks = 0;
  uint32_t prevSize = 0;
  bool prevFree = false;
  const SHeapBlock* b = heap->firstBlock;
  for (; b->size != 0; b = blockAbove(b)) {
    uint32_t s = payloadSize(b);
    if (payloadOf(b) % 32 != 0) return "payload not 32-byte aligned";
    if (s % 32 != 24) return "payload size is not 32k - 8";
    if (b->prevSize != prevSize) return "prevSize does not match the block below";
    if (inUse(b)) {
      used += s;
      ++allocations;
      prevFree = false;
    } else {
      if (prevFree) return "two adjacent free blocks";
      freeBytes += s;
      ++freeBlocks;
      prevFree = true;
    }
    ++blocks;
    prevSize = s;
  }
  if (b->prevSize != prevSize) return "end marker prevSize does not match the last block";
  int64_t span = int64_t(uintptr_t(b) + kHeaderBytes - uintptr_t(heap->firstBlock));
  if (used != heap->usedBytes) return "usedBytes wrong";
  if (freeBytes != heap->freeBytes) return "freeBytes wrong";
  if (blocks * 8 != heap->overheadBytes) return "overheadBytes wrong";
  if (allocations != heap->numAllocations) return "numAllocations wrong";
  if (blocks != heap->numBlocks) return "numBlocks wrong";
  if (used + freeBytes + blocks * 8 != span) return "used + free + overhead != span";
  int64_t listed = 0;
  const SHeapBlock* prev = nullptr;
  for (const SHeapBlock* f = heap->freeList; f; f = linksOf(f)->nextFree) {
    if (inUse(f) || f->size == 0) return "free list holds a block in use";
    if (linksOf(f)->prevFree != prev) return "free list back link wrong";
    if (++listed > freeBlocks) return "free list longer than the free blocks";
    prev = f;
  }
  if (listed != freeBlocks) return "free list misses free blocks";
  return nullptr;
}

// --- allocator entry points ---------------------------------------------------

void* ourMalloc(int size) { return lockedAlloc(&gOurHeap, size, 8); }
void* ourMemAlign(int alignment, int size) { return lockedAlloc(&gOurHeap, size, alignment); }
void* ourMalloc2(int size) { return lockedAlloc(&gOurMem2Heap, size, 8); }
void* ourMemAlign2(int alignment, int size) { return lockedAlloc(&gOurMem2Heap, size, alignment); }

SHeap* ourHeapForAddress(const void* pointer) {
  ensureHeaps();
  if (gMem2Region.contains(pointer)) return &gOurMem2Heap;
  if (gMem1Region.contains(pointer)) return &gOurHeap;
  return nullptr;
}

void ourFree(void* pointer) {
  if (!pointer) return;
  SHeap* heap = ourHeapForAddress(pointer);
  if (!heap) {
    std::free(pointer);
    return;
  }
  HeapLockGuard lock;
  heapFree(heap, pointer);
}

void ourFree2(void* pointer) {
  HeapLockGuard lock;
  heapFree(&gOurMem2Heap, pointer);
}

void* ourRealloc2(void* pointer, int newSize) {
  HeapLockGuard lock;
  if (newSize > 0 && failThisAllocation()) return nullptr;
  return heapRealloc(&gOurMem2Heap, pointer, newSize);
}

void heapSetFailAfter(int count) {
  HeapLockGuard lock;
  gFailAfter = count < 0 ? -1 : count;
}

// --- global operator new and delete -------------------------------------------
//
// Every `new` of the engine and the game takes MEM2, as on the console. On this
// host the same process also runs the C++ runtime, GoogleTest and the kits'
// stand-ins, so:
// - new works from the first static initialiser of any file: the heaps start
//   lazily under a once-flag, and every global they use is constant-initialised;
// - a request MEM2 cannot hold (or one of 2 GB or more) is served by the
//   runtime allocator rather than returning null, which C++ callers of a
//   throwing new cannot handle; if that fails too, std::bad_alloc;
// - delete frees by address: a pointer inside MEM1 or MEM2 goes back to that
//   engine heap, any other pointer to the runtime allocator;
// - the aligned forms (std::align_val_t) are left to the runtime, whose new and
//   delete pair with each other.
// Under AddressSanitizer the replacement is compiled out: ASan's own new and
// delete then check every object for overruns, use after free and leaks, which
// an allocator over one big mapped region would hide. Under ThreadSanitizer
// too: the checker must see each object's free, or two objects that share one
// address in turn (a lock freed and another made in its place) are taken for
// one, and their lock orders for a cycle. The engine heaps and
// engineOperatorNew/Delete are still built and tested there.

void* engineOperatorNew(size_t size) {
  if (size == 0) size = 1;
  void* p = nullptr;
  if (size <= size_t(INT_MAX)) p = lockedAlloc(&gOurMem2Heap, int(size), 8, false);
  if (!p) p = std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void engineOperatorDelete(void* pointer) {
  if (!pointer) return;  // takes no lock
  SHeap* heap = ourHeapForAddress(pointer);
  if (!heap) {
    std::free(pointer);
    return;
  }
  HeapLockGuard lock;
  heapFree(heap, pointer);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ENGINE_REPLACES_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ENGINE_REPLACES_NEW 0
#endif
#endif
#ifndef ENGINE_REPLACES_NEW
#define ENGINE_REPLACES_NEW 1
#endif

#if ENGINE_REPLACES_NEW
void* operator new(size_t size) { return engineOperatorNew(size); }
void* operator new[](size_t size) { return engineOperatorNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return engineOperatorNew(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return engineOperatorNew(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* pointer) noexcept { engineOperatorDelete(pointer); }
void operator delete[](void* pointer) noexcept { engineOperatorDelete(pointer); }
void operator delete(void* pointer, size_t) noexcept { engineOperatorDelete(pointer); }
void operator delete[](void* pointer, size_t) noexcept { engineOperatorDelete(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { engineOperatorDelete(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { engineOperatorDelete(pointer); }
#endif
