/*
 * A bump allocator over a chain of heap blocks. alloc places each object after the previous one in
 * lastBlock; when it does not fit, alloc moves on to the next chained block or grows the chain.
 * rewind makes the first block current again without freeing anything, and rewindIter/nextIter
 * walk the objects in allocation order, stopping at lastBlock. Running out of memory is fatal, not
 * reported.
 */
#include "physics/object_stack.h"

#include "core/fatal.h"
#include "core/heap.h"
#include "core/memory_poison.h"

// Everything after the header is poisoned, and each allocation unpoisons only its own bytes.
static dxObjectStackBlock* newBlock(int size, const char* failure) {
  auto* block = static_cast<dxObjectStackBlock*>(ourMalloc2(size));
  if (!block) GTFO("%s", failure);
  block->next = nullptr;
  block->used = objectStackHeaderSize();
  block->size = size;
  poisonMemory(reinterpret_cast<char*>(block) + block->used, size_t(size - block->used));
  return block;
}

void dxObjectStack::preAlloc(int size) {
  firstBlock = lastBlock = newBlock(size, "dxObjectStack::preAlloc - Out of memory");
}

void* dxObjectStack::alloc(int size) {
  if (!firstBlock) {
    firstBlock = lastBlock = newBlock(kObjectStackBlockSize, "dxObjectStack::alloc - Out of memory");
  } else if (lastBlock->used + size > lastBlock->size) {
    if (lastBlock->next) {
      lastBlock = lastBlock->next;
      lastBlock->used = objectStackHeaderSize();
    } else {
      dxObjectStackBlock* block = newBlock(kObjectStackBlockSize, "dxObjectStack::alloc - Out of memory");
      lastBlock->next = block;
      lastBlock = block;
    }
  }
  // An object larger than a grown block cannot be placed: the joints and
  // contact blocks of this system are far smaller.
  if (lastBlock->used + size > lastBlock->size) GTFO("dxObjectStack::alloc - Out of memory");
  void* object = reinterpret_cast<char*>(lastBlock) + lastBlock->used;
  // Rounding keeps the next object on a 16-byte boundary: used 32 plus size 20 gives 52, stored as
  // 64.
  lastBlock->used = objectStackAlign(lastBlock->used + size);
  unpoisonMemory(object, size_t(size));
  return object;
}

void dxObjectStack::rewind() {
  rawObjects = 0;
  if (!firstBlock) return;
  lastBlock = firstBlock;
  firstBlock->used = objectStackHeaderSize();
  // Under the address checker the objects of every block are gone.
  if (kEngineAsan)
    for (dxObjectStackBlock* block = firstBlock; block; block = block->next)
      poisonMemory(reinterpret_cast<char*>(block) + objectStackHeaderSize(), size_t(block->size - objectStackHeaderSize()));
}

void dxObjectStack::freeAll() {
  dxObjectStackBlock* block = firstBlock;
  while (block) {
    dxObjectStackBlock* next = block->next;
    ourFree(block);
    block = next;
  }
  firstBlock = lastBlock = iterBlock = nullptr;
  iterOffset = 0;
}

void* dxObjectStack::rewindIter() {
  iterBlock = firstBlock;
  iterOffset = objectStackHeaderSize();
  if (!iterBlock || iterOffset >= iterBlock->used) return nullptr;
  return reinterpret_cast<char*>(iterBlock) + iterOffset;
}

void* dxObjectStack::nextIter(int size) {
  if (!iterBlock) return nullptr;
  // The size must be the one alloc was given for the current object, so that the step lands on the
  // next object.
  iterOffset += objectStackAlign(size);
  if (iterOffset >= iterBlock->used) {
    // The last block in use is lastBlock; blocks after it hold stale objects.
    if (iterBlock == lastBlock) return nullptr;
    iterBlock = iterBlock->next;
    iterOffset = objectStackHeaderSize();
    if (!iterBlock || iterOffset >= iterBlock->used) return nullptr;
  }
  return reinterpret_cast<char*>(iterBlock) + iterOffset;
}
