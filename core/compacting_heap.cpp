/*
 * Implements CGarbageHeap with a sorted entry table taken from the allocator chosen at init.
 * allocMemory picks a best-fit free entry and splits off the rest. freeMemory finds its entry by
 * binary search and merges it with free neighbours. garbageCollect slides used blocks down over
 * the free entries and reports each move. Under AddressSanitizer, when the range lies in one
 * engine heap, free space and the unrequested tail of each block stay poisoned, and each of these
 * steps adjusts that poison.
 */
#include "core/compacting_heap.h"

#include <climits>
#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/memory_poison.h"

namespace {

// Bit 31 flags a free entry and sizeOf masks it off, so sizes stay below 2^31 bytes.
constexpr int32_t kFreeBit = int32_t(0x80000000u);

int32_t sizeOf(const SGarbageEntry& e) { return e.size & 0x7fffffff; }
bool isFree(const SGarbageEntry& e) { return (e.size & kFreeBit) != 0; }

}  // namespace

void CGarbageHeap::init(uintptr_t rangeBase, int size, int grain, int maxCount, int kind) {
  // Dropping any earlier table and poison first lets init be called again on a live heap.
  kill();
  if (maxCount < 1) maxCount = 1;
  size_t bytes = sizeof(SGarbageEntry) * size_t(maxCount);
  // The engine heaps take an int size: a table beyond that is out of memory
  // in every place, never a wrapped small one.
  if (bytes > size_t(INT_MAX)) GTFO("out of memory");
  if (kind == eTableMem1) entries = static_cast<SGarbageEntry*>(ourMalloc(int(bytes)));
  else if (kind == eTableMem2) entries = static_cast<SGarbageEntry*>(ourMalloc2(int(bytes)));
  else entries = new (std::nothrow) SGarbageEntry[size_t(maxCount)];
  if (!entries) GTFO("out of memory");
  // Recorded so that kill frees the table through the allocator that made it.
  tableKind = kind == eTableMem1 || kind == eTableMem2 ? kind : eTableNew;
  granularity = grain > 0 ? grain : 1;
  maxEntries = maxCount;
  base = rangeBase;
  rangeSize = size > 0 ? size : 0;
  numEntries = 0;
  // The whole range starts as one free entry; an empty range has no entries, so every allocation
  // returns 0.
  if (rangeSize > 0) entries[numEntries++] = {base, rangeSize | kFreeBit};
  if (kEngineAsan && rangeSize > 0) {
    SHeap* heap = ourHeapForAddress(reinterpret_cast<const void*>(base));
    // Poisoning happens only when the first and last byte of the range belong to the same engine
    // heap.
    watchedRange = heap && ourHeapForAddress(reinterpret_cast<const void*>(base + uintptr_t(rangeSize) - 1)) == heap;
    if (watchedRange) poisonMemory(reinterpret_cast<const void*>(base), size_t(rangeSize));
  }
}

void CGarbageHeap::kill() {
  // The range goes back to its owner as it came.
  if (watchedRange) unpoisonMemory(reinterpret_cast<const void*>(base), size_t(rangeSize));
  watchedRange = false;
  if (entries) {
    if (tableKind == eTableMem1) ourFree(entries);
    else if (tableKind == eTableMem2) ourFree2(entries);
    else delete[] entries;
  }
  entries = nullptr;
  // Back to the defaults: a killed heap answers every allocation with 0 until the next init.
  granularity = 1;
  maxEntries = numEntries = 0;
  base = 0;
  rangeSize = 0;
  tableKind = eTableNew;
}

void CGarbageHeap::removeEntry(int index) {
  std::memmove(&entries[index], &entries[index + 1], sizeof(SGarbageEntry) * size_t(numEntries - index - 1));
  --numEntries;
}

uintptr_t CGarbageHeap::allocMemory(int size) {
  if (size <= 0 || size > rangeSize || !entries) return 0;
  // Rounded up in 64 bits: with granularity 16, a request of 100 needs 112.
  int64_t need = (int64_t(size) + granularity - 1) / granularity * granularity;
  int best = -1;
  int64_t bestSize = INT64_MAX;
  for (int i = 0; i < numEntries; ++i) {
    if (!isFree(entries[i])) continue;
    int64_t s = sizeOf(entries[i]);
    // An exact fit ends the search; otherwise the smallest larger free entry wins, the first one
    // on ties.
    if (s == need) {
      best = i;
      break;
    }
    if (s > need && s < bestSize) {
      best = i;
      bestSize = s;
    }
  }
  if (best < 0) return 0;

  SGarbageEntry& chosen = entries[best];
  int32_t surplus = sizeOf(chosen) - int32_t(need);
  if (surplus > 0) {
    // When the following entry is free, the surplus joins it by moving its start down, so no entry
    // is added.
    if (best + 1 < numEntries && isFree(entries[best + 1])) {
      entries[best + 1].address -= uintptr_t(surplus);
      entries[best + 1].size += surplus;
    } else {
      // Returns before chosen is changed, so a full table leaves the heap as it was.
      if (numEntries == maxEntries) return 0;
      std::memmove(&entries[best + 2], &entries[best + 1], sizeof(SGarbageEntry) * size_t(numEntries - best - 1));
      // New free entry just above the used part: a free 256-byte entry serving 112 leaves a free
      // 144 at address + 112.
      entries[best + 1] = {chosen.address + uintptr_t(need), surplus | kFreeBit};
      ++numEntries;
    }
  }
  chosen.size = int32_t(need);
  // Only the bytes asked for become addressable; the rounding tail stays poisoned.
  if (watchedRange) unpoisonMemory(reinterpret_cast<const void*>(chosen.address), size_t(size));
  return chosen.address;
}

void CGarbageHeap::freeMemory(uintptr_t address) {
  if (address == 0 || !entries) return;
  // Binary search relies on the sorted table and finds only exact block starts.
  int lo = 0, hi = numEntries - 1, i = -1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (entries[mid].address == address) {
      i = mid;
      break;
    }
    if (entries[mid].address < address) lo = mid + 1;
    else hi = mid - 1;
  }
  if (i < 0 || isFree(entries[i])) return;
  if (watchedRange) poisonMemory(reinterpret_cast<const void*>(address), size_t(entries[i].size));

  // The next neighbour is merged first, because removing i + 1 keeps index i valid for the merge
  // with the previous entry.
  if (i + 1 < numEntries && isFree(entries[i + 1])) {
    entries[i].size += sizeOf(entries[i + 1]);
    removeEntry(i + 1);
  }
  if (i > 0 && isFree(entries[i - 1])) {
    // The previous entry keeps its free bit; adding the used size, which has none, extends it over
    // the freed block.
    entries[i - 1].size += entries[i].size;
    removeEntry(i);
  } else {
    entries[i].size |= kFreeBit;
  }
}

int CGarbageHeap::totalFreeBytes() const {
  int total = 0;
  // Sums all free entries rather than finding the largest, so an allocation of this size can still
  // fail before garbageCollect.
  for (int i = 0; i < numEntries; ++i)
    if (isFree(entries[i])) total += sizeOf(entries[i]);
  return total;
}

void CGarbageHeap::garbageCollect(MoveCallback callback) {
  for (;;) {
    int f = -1;
    // Finds the lowest free entry that is not last; the loop ends when at most a top free entry
    // remains.
    for (int i = 0; i + 1 < numEntries; ++i) {
      if (isFree(entries[i])) {
        f = i;
        break;
      }
    }
    if (f < 0) return;

    // Every used block between this free entry and the next free one moves down by this size.
    uintptr_t gap = uintptr_t(sizeOf(entries[f]));
    bool closed = false;
    for (int j = f + 1; j < numEntries; ++j) {
      SGarbageEntry& e = entries[j];
      // The next free entry absorbs the gap by starting lower, which ends this pass.
      if (isFree(e)) {
        e.address -= gap;
        e.size += int32_t(gap);
        closed = true;
        break;
      }
      uintptr_t oldAddress = e.address;
      uintptr_t newAddress = oldAddress - gap;
      // The block moves with its poisoned tail: what was handed out is what
      // the caller asked for.
      size_t asked = size_t(e.size);
      if (watchedRange) {
        // The old block's addressable prefix is what was asked. The span from the new start to the
        // old end is unpoisoned for the move, then poisoned again past the asked bytes. Example:
        // gap 64, 112 bytes at 0x1040 with 100 asked unpoisons 176 bytes from 0x1000 and
        // re-poisons 76 from 0x1064.
        asked = addressablePrefix(reinterpret_cast<const void*>(oldAddress), size_t(e.size));
        unpoisonMemory(reinterpret_cast<const void*>(newAddress), size_t(oldAddress - newAddress) + size_t(e.size));
      }
      // memmove, because source and destination overlap when the gap is smaller than the block.
      std::memmove(reinterpret_cast<void*>(newAddress), reinterpret_cast<const void*>(oldAddress), size_t(e.size));
      if (watchedRange)
        poisonMemory(reinterpret_cast<const void*>(newAddress + asked), size_t(oldAddress - newAddress) + size_t(e.size) - asked);
      e.address = newAddress;
      if (callback) callback(newAddress, oldAddress);
    }
    // The gap's own entry goes first, so the new top entry always has room.
    removeEntry(f);
    // No free entry lay above, so the gap becomes a new free entry at the top of the range.
    if (!closed) {
      if (numEntries == maxEntries) GTFO("CGarbageHeap::garbageCollect - can't add any more blocks");
      entries[numEntries++] = {base + uintptr_t(rangeSize) - gap, int32_t(gap) | kFreeBit};
    }
  }
}

const char* CGarbageHeap::validate() const {
  // Reports the first broken rule found; each entry must start where the previous one ended.
  if (!entries) return numEntries == 0 ? nullptr : "entries counted without a table";
  if (numEntries > maxEntries) return "more entries than the table holds";
  uintptr_t expect = base;
  bool prevFree = false;
  for (int i = 0; i < numEntries; ++i) {
    const SGarbageEntry& e = entries[i];
    if (e.address != expect) return "entries leave a gap, overlap or are out of order";
    if (sizeOf(e) <= 0) return "empty entry";
    if (isFree(e) && prevFree) return "two adjacent free entries";
    // Free sizes are not checked against the granularity, since the range size need not be a
    // multiple of it.
    if (!isFree(e) && sizeOf(e) % granularity != 0) return "used size not a multiple of the granularity";
    prevFree = isFree(e);
    expect += uintptr_t(sizeOf(e));
  }
  if (expect != base + uintptr_t(rangeSize)) return "entries do not cover the range";
  return nullptr;
}
