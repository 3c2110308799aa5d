#pragma once
// dxObjectStack: the arena a joint group allocates its joints from.
//
// Invariants: a block is MEM2 memory (ourMalloc2) starting with a
// dxObjectStackBlock header; objects start at 16-byte boundaries counted from
// the block start (the first after the header rounded up, each next one
// after the previous object's size rounded up). Blocks stay chained from
// firstBlock until the stack is freed; rewinding makes the first block the
// last one again with nothing used, so the chain is reused. Grown blocks are
// 16,384 bytes; a pre-allocated first block has the size asked for.
//
// rawObjects is set when anything other than a createJoint joint was placed
// in the stack (the contact blocks of a step); such a stack is never walked
// as a list of joints.

#include <cstdint>

struct dxObjectStackBlock {
  dxObjectStackBlock* next;
  int32_t used;     // bytes used, header included, always a multiple of 16
  int32_t size;     // bytes of the whole block
};

struct dxObjectStack {
  dxObjectStackBlock* firstBlock;
  dxObjectStackBlock* lastBlock;
  dxObjectStackBlock* iterBlock;
  int32_t iterOffset;
  int32_t rawObjects;

  void* alloc(int size);           // fatal "dxObjectStack::alloc - Out of memory"
  void preAlloc(int size);         // first block of `size` bytes; fatal "dxObjectStack::preAlloc - Out of memory"
  void rewind();
  void freeAll();                  // returns every block to the heap
  // Walk of the objects in allocation order; each step advances by the
  // object's size rounded to 16 (the caller knows it).
  void* rewindIter();
  void* nextIter(int size);
};

inline constexpr int kObjectStackBlockSize = 16384;
inline int objectStackAlign(int n) { return (n + 15) & ~15; }
inline int objectStackHeaderSize() { return objectStackAlign(static_cast<int>(sizeof(dxObjectStackBlock))); }
