#pragma once
// Host stand-in for the console's two memory banks and the OS heap allocator.
//
// MEM1 and MEM2 are two large regions taken once, on the first call of any
// function here (thread-safe), from anonymous memory that costs nothing until
// touched. Each bank is an arena: a low and a high bound that start at the
// region's ends; whoever takes memory from a bank moves its low bound up (or
// its high bound down). The regions themselves never move or go away.
//
// Sizes: 24 MB (MEM1) and 64 MB (MEM2), as on the console, unless the
// environment sets HOST_MEM1_SIZE / HOST_MEM2_SIZE (bytes, with an optional
// K, M or G suffix; at least 1 MB, at most 1 GB) before the first call.
// Regions are 4096-byte aligned.
//
// The OS heap allocator carves heaps out of an arena range: OSInitAlloc
// reserves its bookkeeping, OSCreateHeap makes a heap over [start, end),
// OSAllocFromHeap hands out 32-byte aligned blocks (first fit, 32-byte
// header), OSFreeToHeap returns them and merges neighbours. It is guarded by
// its own lock.

#include <cstddef>
#include <cstdint>

void* OSGetMEM1ArenaLo();
void* OSGetMEM1ArenaHi();
void OSSetMEM1ArenaLo(void* newLo);
void OSSetMEM1ArenaHi(void* newHi);
void* OSGetMEM2ArenaLo();
void* OSGetMEM2ArenaHi();
void OSSetMEM2ArenaLo(void* newLo);
void OSSetMEM2ArenaHi(void* newHi);

using OSHeapHandle = int;                     // -1: no heap
inline constexpr int kOSMaxHeaps = 8;

// Reserves the bookkeeping of `maxHeaps` heaps (1..kOSMaxHeaps) at the low end
// of [arenaStart, arenaEnd) and returns the new low end (32-byte aligned).
void* OSInitAlloc(void* arenaStart, void* arenaEnd, int maxHeaps);
OSHeapHandle OSCreateHeap(void* start, void* end);     // -1 when no slot or the range is too small
OSHeapHandle OSSetCurrentHeap(OSHeapHandle heap);     // returns the previous current heap
OSHeapHandle OSGetCurrentHeap();
void* OSAllocFromHeap(OSHeapHandle heap, uint32_t size); // null when nothing fits or no such heap
void OSFreeToHeap(OSHeapHandle heap, void* block);       // null is ignored
long OSCheckHeap(OSHeapHandle heap);                  // free payload bytes; -1 for no such heap

// Host only: the whole region of bank 1 (MEM1) or 2 (MEM2), fixed for the
// process's life; used to decide which bank an address lies in.
struct HostMemoryRegion {
  uintptr_t start;
  uintptr_t end;   // one past the last byte
  bool contains(const void* p) const { return uintptr_t(p) >= start && uintptr_t(p) < end; }
};
const HostMemoryRegion& hostMemoryRegion(int bank);

// Host only: texture memory handed back. A stand-in that keeps a copy
// derived from memory the GPU reads (the GPU's decoded textures) takes a
// mark when it makes the copy and asks later whether that memory was
// released since, so that it drops copies of memory that was freed.
// Whatever hands such memory back for reuse reports it: the allocators over
// the banks (the engine's heaps, the OS heaps, the Flash kit's), and a
// stand-in freeing a texture of its own outside the banks (the video kit's
// frames). Thread-safe: any thread may release while another asks.
//
// Bank memory is tracked in granules of 256 bytes, without a lock: a
// release marks every granule its range touches, and a question looks at
// every granule its range touches (64 KB at a time where no release came
// since its mark), so a release of a neighbour that shares the granule at
// either end can answer true for a range never released. Memory outside the banks is tracked by its newest
// releases' ranges, under a lock; a release too old to be kept still
// counts for every copy made before it. Either way an answer of true may
// be early, never late.
uint32_t hostMemoryMark();                                             // the mark to keep with a copy
void hostMemoryReleased(const void* start, size_t bytes);
bool hostMemoryReleasedSince(const void* start, size_t bytes, uint32_t mark);
uint64_t hostMemoryReleases();                                         // releases reported so far

// Host only: the process's own memory, for long runs that watch it. Neither
// allocates. hostMallocBytesInUse: what the system allocator has handed out
// and not had back (small blocks and mapped ones), for the whole process;
// hostResidentBytes: the process's resident set as the system counts it
// (/proc/self/statm), 0 when it cannot be read.
int64_t hostMallocBytesInUse();
int64_t hostResidentBytes();
