/*
 * Hands out codec memory from one block of kCodecHeapSize bytes, managed by codecHeap and created
 * on the first request. One mutex guards every use of that heap and of the set of outside
 * allocations. When the heap cannot serve a request and a probe is active on the calling thread,
 * aligned_alloc serves it, the pointer is recorded and the probe is marked failed. codecHeapFree
 * checks that set first, so such memory goes back through free.
 */
#include "core/codec_heap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/remote_heap.h"

namespace {

// The console used 4-byte blocks; codec objects here hold 8-byte pointers and
// doubles, so blocks keep the host's fundamental alignment instead.
constexpr int kCodecGranularity = int(alignof(std::max_align_t));

CRemoteHeap codecHeap;
void* gCodecHeapBlock = nullptr;

std::mutex& codecHeapLock() {
  static std::mutex lock;
  return lock;
}

// Innermost probe of this thread; each probe keeps the one it replaced, so nesting unwinds in
// reverse order.
thread_local CCodecHeapProbe* tProbe = nullptr;

// What probes took from the general heap, until it is released.
std::unordered_set<void*>& outsiders() {
  static std::unordered_set<void*> set;
  return set;
}

// Called only with the heap lock held; once the block exists, later calls return at once.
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
    std::lock_guard<std::mutex> guard(codecHeapLock());
    if (!gCodecHeapBlock) return;
    codecHeap.kill();
    ourFree2(gCodecHeapBlock);
    gCodecHeapBlock = nullptr;
  }
} heapKiller;

}  // namespace

CCodecHeapProbe::CCodecHeapProbe() : m_pOuter(tProbe) { tProbe = this; }

CCodecHeapProbe::~CCodecHeapProbe() {
  tProbe = m_pOuter;
  // A failure inside a nested probe also fails the enclosing one, so the outermost caller sees any
  // outside allocation.
  if (m_pOuter && m_bFailed) m_pOuter->m_bFailed = true;
}

void* codecHeapAlloc(int size) {
  if (size <= 0) return nullptr;
  void* p = nullptr;
  // Larger requests skip the heap entirely; with a probe active they still reach the fallback
  // below.
  if (size <= kCodecHeapSize) {
    std::lock_guard<std::mutex> guard(codecHeapLock());
    ensureCodecHeap();
    p = reinterpret_cast<void*>(codecHeap.allocMemory(size));
  }
  if (!p && tProbe) {
    // aligned_alloc takes a size that is a multiple of the alignment: with a granularity of 16, a
    // 100-byte request becomes 112.
    const size_t rounded = (size_t(size) + kCodecGranularity - 1) & ~size_t(kCodecGranularity - 1);
    p = std::aligned_alloc(size_t(kCodecGranularity), rounded);
    if (!p) GTFO("Out of memory probing the codec heap");
    std::lock_guard<std::mutex> guard(codecHeapLock());
    outsiders().insert(p);
    tProbe->m_bFailed = true;
  }
  return p;
}

void codecHeapFree(void* pointer) {
  if (!pointer) return;
  std::lock_guard<std::mutex> guard(codecHeapLock());
  // The empty test skips the hash lookup while no outside block is live; a found pointer is
  // erased, so the set holds only live outside blocks.
  if (!outsiders().empty() && outsiders().erase(pointer)) {
    std::free(pointer);
    return;
  }
  if (gCodecHeapBlock) codecHeap.freeMemory(reinterpret_cast<uintptr_t>(pointer));
}

int codecHeapUsedBytes() {
  std::lock_guard<std::mutex> guard(codecHeapLock());
  // 0 before the first request creates the heap and after the exit teardown.
  return gCodecHeapBlock ? codecHeap.usedBytes : 0;
}
