#pragma once
// CRemoteHeap: a best-fit allocator over an address range that it never reads
// or writes. All bookkeeping lives in a descriptor table taken at init, so the
// range may be memory the processor cannot touch cheaply, or not memory at all
// (a code-word index range, say).
//
// Invariants (broken only inside one operation; the heap has no lock, its
// owner serialises it):
// - Descriptor 0 is the nil node of both trees (black) and never a block.
// - The blocks chain in address order through next/prev from firstBlock and
//   cover [base, base + rangeSize) without gaps or overlaps.
// - Every block size is a multiple of granularity (a request is rounded up);
//   bit 31 of a size marks a free block. No two free blocks are adjacent.
// - Allocated blocks form usedTree, a red-black tree keyed by address; free
//   blocks form freeTree, keyed by size, equal keys to the right.
// - Descriptors describing no block chain through next from unusedList.
// - usedBytes + freeBytes = rangeSize; usedBlocks, freeBlocks and
//   unusedDescriptors add up to numDescriptors - 1.
//
// Addresses are pointer-sized numbers; 0 is "no block" for allocMemory, so a
// range should not start at 0. Sizes are bytes (or whatever unit the range
// counts in). The table holds at most 32,766 blocks (16-bit indices).

#include <cstdint>

struct SRemoteHeapBlock {
  uintptr_t address;   // first address; all ones in unused descriptors
  int32_t size;        // length; bit 31 set while free
  int16_t next;        // block above, -1 none; in unused descriptors the next unused one
  int16_t prev;        // block below, -1 none
  int16_t parent;      // tree parent, 0 at the root
  int16_t left;        // smaller keys, 0 none
  int16_t right;       // greater or equal keys, 0 none
  int16_t colour;      // 1 red, 0 black
};

class CRemoteHeap {
public:
  constexpr CRemoteHeap() {}
  ~CRemoteHeap() { kill(); }
  CRemoteHeap(const CRemoteHeap&) = delete;
  CRemoteHeap& operator=(const CRemoteHeap&) = delete;

  // Manages [base, base + size) in blocks of `granularity`, at most `maxBlocks`
  // blocks at a time. Fatal "out of memory" when the table cannot be allocated.
  // Under AddressSanitizer a range that is memory (inside an engine heap's
  // region, or `rangeIsMemory` for memory from elsewhere) is poisoned except
  // the bytes asked for by each allocation, until kill; a range of mere
  // numbers is never touched.
  void init(uintptr_t base, int size, int granularity, int maxBlocks, bool rangeIsMemory = false);
  void reset();                          // one free block over the whole range
  uintptr_t allocMemory(int size);       // 0 when it cannot be satisfied; heap then unchanged
  void freeMemory(uintptr_t address);    // an address that starts no allocated block is ignored
  void kill();                           // frees the table; the range is untouched

  // Checks every invariant above; null when all hold, else what is broken.
  // For tests and debug runs: linear in the number of descriptors.
  const char* validate() const;

  // Read-only for callers.
  int granularity = 1;
  int numDescriptors = 0;          // maximum blocks + 1
  uintptr_t base = 0;
  int rangeSize = 0;
  SRemoteHeapBlock* descriptors = nullptr;
  int firstBlock = -1;
  int unusedList = -1;
  int usedBytes = 0;
  int usedBlocks = 0;
  int freeBytes = 0;
  int freeBlocks = 0;
  int unusedDescriptors = 0;
  int usedTree = 0;                // root, 0 when empty
  int freeTree = 0;
  bool watchedRange = false;       // the range is poisoned where not handed out

private:
  int findSmallestFreeBlock(int64_t size) const;
  void insertBlockIntoBinaryTree(int& root, int node, bool bySize);
  void deleteBlockFromBinaryTree(int& root, int node);
  void deleteFreeBlock(int node);
  void rotateLeft(int& root, int node);
  void rotateRight(int& root, int node);
};
