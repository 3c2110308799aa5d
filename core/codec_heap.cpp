#include "core/codec_heap.h"

#include <cstddef>
#include <cstdint>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/remote_heap.h"

namespace {

// The console used 4-byte blocks; codec objects here hold 8-byte pointers and
// doubles, so blocks keep the host's fundamental alignment instead.
constexpr int kCodecGranularity = int(alignof(std::max_align_t));

CRemoteHeap codecHeap;
void* gCodecHeapBlock = nullptr;

void ensureCodecHeap() {
  if (gCodecHeapBlock) return;
  gCodecHeapBlock = ourMemAlign2(kCodecGranularity, kCodecHeapSize);
  if (!gCodecHeapBlock) GTFO("Out of memory allocating codec heap");
  codecHeap.init(reinterpret_cast<uintptr_t>(gCodecHeapBlock), kCodecHeapSize, kCodecGranularity,
                 kCodecHeapMaxBlocks);
}

// Kills the heap and frees its block at program exit.
struct SCodeHeapKiller {
  ~SCodeHeapKiller() {
    if (!gCodecHeapBlock) return;
    codecHeap.kill();
    ourFree2(gCodecHeapBlock);
    gCodecHeapBlock = nullptr;
  }
} heapKiller;

}  // namespace

void* codecHeapAlloc(int size) {
  if (size <= 0 || size > kCodecHeapSize) return nullptr;
  ensureCodecHeap();
  return reinterpret_cast<void*>(codecHeap.allocMemory(size));
}

void codecHeapFree(void* pointer) {
  if (!pointer || !gCodecHeapBlock) return;
  codecHeap.freeMemory(reinterpret_cast<uintptr_t>(pointer));
}

int codecHeapUsedBytes() { return gCodecHeapBlock ? codecHeap.usedBytes : 0; }
