#pragma once
// CGarbageHeap: a compacting allocator over a caller's address range. The
// bookkeeping is a table of entries sorted by address; the range itself holds
// only the blocks handed out (no headers), so it can hold data that must stay
// contiguous and aligned. garbageCollect slides every block down over the free
// gaps and tells the owner about each move.
//
// Invariants (the heap has no lock; it belongs to its owner's thread):
// - entries[0 .. numEntries) cover [base, base + rangeSize) in increasing
//   address order without gaps; bit 31 of a size marks a free entry.
// - Allocated sizes are multiples of granularity; allocations take the low end
//   of a free block. Freeing merges a block with free neighbours.
// - The range is touched only by garbageCollect, which moves blocks.
//
// Addresses are pointer-sized numbers; allocMemory's 0 means "nothing", so a
// range should not start at 0. Sizes are bytes.

#include <cstdint>

struct SGarbageEntry {
  uintptr_t address;
  int32_t size;        // bit 31 set while free
};

class CGarbageHeap {
public:
  // Where the entry table lives.
  enum ETableKind { eTableNew = 0, eTableMem1 = 1, eTableMem2 = 2 };
  // Told (new address, old address) of every block garbageCollect moves.
  using MoveCallback = void (*)(uintptr_t newAddress, uintptr_t oldAddress);

  CGarbageHeap() {}
  ~CGarbageHeap() { kill(); }
  CGarbageHeap(const CGarbageHeap&) = delete;
  CGarbageHeap& operator=(const CGarbageHeap&) = delete;

  // Fatal "out of memory" when the table cannot be allocated. Under
  // AddressSanitizer a range inside an engine heap's region is poisoned
  // except the bytes asked for by each allocation, until kill.
  void init(uintptr_t base, int size, int granularity, int maxEntries, int tableKind);
  uintptr_t allocMemory(int size);      // best fit; 0 when nothing fits or the table is full (heap unchanged)
  void freeMemory(uintptr_t address);   // 0, unknown addresses and free blocks are ignored
  int totalFreeBytes() const;
  // Moves every used block to the bottom in its old order, leaving at most one
  // free entry, at the top. A null callback is allowed.
  void garbageCollect(MoveCallback callback);
  void kill();                          // frees the table; the range is untouched

  // Null when the invariants hold, else what is broken (tests and debug runs).
  const char* validate() const;

  // Read-only for callers.
  int granularity = 1;
  int maxEntries = 0;
  int numEntries = 0;
  uintptr_t base = 0;
  int rangeSize = 0;
  int tableKind = eTableNew;
  SGarbageEntry* entries = nullptr;
  bool watchedRange = false;            // the range is poisoned where not handed out

private:
  void removeEntry(int index);
};
