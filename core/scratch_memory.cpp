/*
 * Implements the scratch stack over one allocated block: push moves the shared top up by the
 * rounded length plus a guard, writes the guard and opens only the requested bytes to the address
 * checker; pop checks there is that much to pop, reads the guard, closes the whole block and moves
 * the top down. initScratchMemory sets the three globals that both use.
 */
#include "core/scratch_memory.h"

#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/memory_poison.h"

void* gScratchMemoryAlloc = nullptr;
uint8_t* gScratchMemory = nullptr;
uint8_t* gScratchMemoryStackPtr = nullptr;

namespace {

constexpr uint32_t kGuardWord = 0xDEADBEEFu;
constexpr uintptr_t kGuardBytes = 16;

// Example: length 20 rounds to 32 plus the 16-byte guard, 48 bytes; length 0 still takes 16.
uintptr_t blockBytes(int length) { return ((uintptr_t(length < 0 ? 0 : length) + 15) & ~uintptr_t(15)) + kGuardBytes; }

// The report names the caller's file and line, not this one.
#define SCRATCH_FATAL(file, line, text) \
  do {                                  \
    gtfoSourceFile = (file);            \
    gtfoSourceLine = (line);            \
    reallyGTFO(text);                   \
  } while (0)

}  // namespace

void initScratchMemory() {
  // The 16 extra bytes let the start round up to a 16-byte boundary and still leave the full
  // 65,536 bytes.
  gScratchMemoryAlloc = ourMalloc2(kScratchMemorySize + 16);
  if (!gScratchMemoryAlloc) GTFO("out of memory");
  gScratchMemory = reinterpret_cast<uint8_t*>((uintptr_t(gScratchMemoryAlloc) + 15) & ~uintptr_t(15));
  gScratchMemoryStackPtr = gScratchMemory;
  // All of it starts poisoned; each push opens only what it asks for.
  poisonMemory(gScratchMemoryAlloc, kScratchMemorySize + 16);
}

void killScratchMemory() {
  ourFree2(gScratchMemoryAlloc);
  gScratchMemoryAlloc = nullptr;
  gScratchMemory = nullptr;
  gScratchMemoryStackPtr = nullptr;
}

void* pushScratchMemoryFunction(int length, const char* sourceFile, int line) {
  uintptr_t top = uintptr_t(gScratchMemoryStackPtr);
  uintptr_t newTop = top + blockBytes(length);
  // Checked before the top moves; a block ending exactly at the limit is allowed.
  if (newTop > uintptr_t(gScratchMemory) + kScratchMemorySize) SCRATCH_FATAL(sourceFile, line, "pushScratchMemory - stack overflow");
  gScratchMemoryStackPtr = reinterpret_cast<uint8_t*>(newTop);
  const uint32_t guard[4] = {kGuardWord, kGuardWord, kGuardWord, kGuardWord};
  // The guard and the rounding before it stay poisoned but for this write, so
  // that the address checker reports an overrun where it happens.
  unpoisonMemory(reinterpret_cast<void*>(newTop - kGuardBytes), kGuardBytes);
  std::memcpy(reinterpret_cast<void*>(newTop - kGuardBytes), guard, sizeof guard);
  poisonMemory(reinterpret_cast<void*>(newTop - kGuardBytes), kGuardBytes);
  unpoisonMemory(reinterpret_cast<void*>(top), size_t(length < 0 ? 0 : length));
  return reinterpret_cast<void*>(top);
}

void popScratchMemoryFunction(int length, const char* sourceFile, int line) {
  uintptr_t top = uintptr_t(gScratchMemoryStackPtr);
  uintptr_t bytes = blockBytes(length);
  // Checked before the guard is read: popping too much would otherwise read
  // below the stack's bottom.
  if (top - uintptr_t(gScratchMemory) < bytes) SCRATCH_FATAL(sourceFile, line, "popScratchMemory - stack imbalance");
  uint32_t guard[4];
  unpoisonMemory(reinterpret_cast<const void*>(top - kGuardBytes), kGuardBytes);
  std::memcpy(guard, reinterpret_cast<const void*>(top - kGuardBytes), sizeof guard);
  // The whole block, guard included, is closed again before the guard words are judged.
  poisonMemory(reinterpret_cast<const void*>(top - bytes), bytes);
  for (uint32_t word : guard)
    if (word != kGuardWord) SCRATCH_FATAL(sourceFile, line, "popScratchMemory - Overrun detected");
  gScratchMemoryStackPtr = reinterpret_cast<uint8_t*>(top - bytes);
}
