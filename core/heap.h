#pragma once
// The engine heaps: one best-fit heap design (SHeap) used twice, gOurHeap over
// MEM1 and gOurMem2Heap over MEM2, with the allocator entry points that pick
// a heap and the one lock over both.
//
// Invariants of a heap's block chain (broken only inside one heap operation,
// which the caller serialises with ourHeapLock):
// - Blocks follow each other from firstBlock to the end marker: a block's
//   header is 8 bytes (size, prevSize), its payload starts 8 bytes after the
//   header and the next header starts right after the payload.
// - Payloads are 32-byte aligned; every payload size is 32k - 8 (24, 56, ...).
// - size has bit 31 set while the block is in use; the end marker's size is 0;
//   prevSize is the payload size of the block below (0 for the first block).
// - Two free blocks are never adjacent. Free blocks form an unordered doubly
//   linked list (links in the first 16 bytes of the free payload).
// - usedBytes + freeBytes + overheadBytes = span from the first header to the
//   end of the end marker's header, which lies wholly inside the region.
//
// Sizes are bytes. None of the entry points reports a failure: they return
// null and the caller decides.

#include <cstddef>
#include <cstdint>

class COutStream;

struct SHeapBlock {
  uint32_t size;       // payload bytes; bit 31 while in use; 0 only in the end marker
  uint32_t prevSize;   // payload bytes of the block below; 0 for the first block
};

struct SHeapFreeLinks {   // lies at the start of a free block's payload
  SHeapBlock* prevFree;
  SHeapBlock* nextFree;
};

inline constexpr uint32_t kHeapBlockInUse = 0x80000000u;

struct SHeap {
  int32_t usedBytes;        // payload bytes in use (padding handed to a block included)
  int32_t freeBytes;        // payload bytes of free blocks
  int32_t overheadBytes;    // 8 per header, end marker included
  int32_t numAllocations;   // blocks in use
  int32_t numBlocks;        // headers, end marker included
  int32_t peakUsedBytes;
  int32_t peakAllocations;
  int32_t peakBlocks;
  void* memory;             // start of the managed region
  SHeapBlock* firstBlock;
  SHeapBlock* freeList;     // null when no block is free
  int32_t ownsMemory;       // 1: taken from the OS heap by initHeap
};

// Bare heap operations: they take no lock; callers of the shared heaps hold ourHeapLock.
// initHeap manages `size` bytes at `memory` (memory given: the usable length is
// size - 32), or, when `memory` is null, size + 31 bytes taken from the current
// OS heap. Returns 1, or 0 when the OS heap has no room or the region cannot
// hold one block (then the heap hands out nothing).
int initHeap(SHeap* heap, int size, void* memory);
void* heapAllocAligned(SHeap* heap, int size, int alignment);  // alignment: power of two, raised to 32
void heapFree(SHeap* heap, void* payload);                      // null is ignored
void* heapRealloc(SHeap* heap, void* payload, int newSize);     // never grows in place; null keeps the old block
// flags: 2 lists blocks in use, 4 free blocks, as "%p: USED%9d bytes\n"; takes the heap lock.
void dumpHeapStats(SHeap* heap, int flags, COutStream* out);
// What the heap holds free: its freeBytes counter and the payload of its
// largest free block (bytes), read under the heap lock from the free list,
// without allocating. A long run reports them at each level's start.
struct SHeapFreeSpace {
  int32_t freeBytes;
  int32_t largestFreeBlock;   // 0 when nothing is free
};
SHeapFreeSpace heapFreeSpace(SHeap* heap);
// Walks the chain and checks every invariant above; null when all hold, else
// what is broken. For tests and debug runs: linear in the number of blocks.
const char* heapValidate(const SHeap* heap);

extern SHeap gOurHeap;        // MEM1
extern SHeap gOurMem2Heap;    // MEM2

// The lock over both engine heaps.
struct SHeapLock;
extern SHeapLock* ourHeapLock;
extern int ourHeapInitted;    // 1 once the platform heaps and the lock exist

// Allocator entry points: each sets up the heaps on its first use, then holds
// ourHeapLock around one heap operation. Payloads are 32-byte aligned.
void* ourMalloc(int size);                      // MEM1
void* ourMemAlign(int alignment, int size);     // MEM1, aligned
void ourFree(void* pointer);                    // heap chosen by address; foreign memory goes to free()
void* ourMalloc2(int size);                     // MEM2
void* ourMemAlign2(int alignment, int size);    // MEM2, aligned
void ourFree2(void* pointer);                   // MEM2 always
void* ourRealloc2(void* pointer, int newSize);  // MEM2

// The engine heap that holds `pointer` (by which bank's region contains it),
// or null for memory from elsewhere.
SHeap* ourHeapForAddress(const void* pointer);

// Global operator new/delete go through these (see heap.cpp for when the
// replacement is compiled in). new: MEM2 heap, the runtime allocator when MEM2
// has no room; delete: back to wherever the pointer came from.
void* engineOperatorNew(size_t size);
void engineOperatorDelete(void* pointer);

// Test hook: after `count` more successful allocations through the entry
// points above (not operator new), every one fails until called with -1.
void heapSetFailAfter(int count);
