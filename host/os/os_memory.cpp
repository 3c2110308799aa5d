#include "host/os/os_memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr uintptr_t kRegionAlignment = 4096;
constexpr size_t kDefaultMem1Size = size_t(24) << 20;
constexpr size_t kDefaultMem2Size = size_t(64) << 20;
constexpr size_t kMinBankSize = size_t(1) << 20;
constexpr size_t kMaxBankSize = size_t(1) << 30;

// Release marks: one word per granule of a bank, the newest mark current
// when memory touching that granule was released (0: never), and one word
// per page of granules, the newest of its granules' marks, so that a
// question over a large range reads one word for each page no release
// touched since its mark.
constexpr unsigned kGranuleShift = 8;
constexpr unsigned kPageShift = 16;

struct Bank {
  HostMemoryRegion region;
  uintptr_t lo;
  uintptr_t hi;
  uint32_t* marks;
  uint32_t* pageMarks;
};

Bank gBanks[2];
std::once_flag gBanksOnce;

// "24M", "65536", "512K"; anything unreadable or out of range keeps the default.
size_t bankSizeFromEnvironment(const char* name, size_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text) return fallback;
  unsigned shift = 0;
  if (*end == 'K' || *end == 'k') shift = 10, ++end;
  else if (*end == 'M' || *end == 'm') shift = 20, ++end;
  else if (*end == 'G' || *end == 'g') shift = 30, ++end;
  if (*end != 0 || value > (kMaxBankSize >> shift)) return fallback;
  size_t bytes = size_t(value) << shift;
  return bytes < kMinBankSize ? fallback : bytes;
}

void* reserve(size_t size) {
  // Reserved without backing store: pages cost memory only once touched.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void takeRegion(Bank& bank, size_t size) {
  const size_t markBytes = (size >> kGranuleShift) * sizeof(uint32_t);
  const size_t pageMarkBytes = ((size + (size_t(1) << kPageShift) - 1) >> kPageShift) * sizeof(uint32_t);
  void* p = reserve(size);
  void* marks = p ? reserve(markBytes) : nullptr;
  void* pageMarks = marks ? reserve(pageMarkBytes) : nullptr;
  if (!p || !marks || !pageMarks) {
    if (p) munmap(p, size);
    if (marks) munmap(marks, markBytes);
    bank.region = {0, 0};
    bank.lo = bank.hi = 0;
    bank.marks = bank.pageMarks = nullptr;
    return;
  }
  uintptr_t start = (uintptr_t(p) + kRegionAlignment - 1) & ~(kRegionAlignment - 1);
  bank.region = {start, start + size};
  bank.lo = start;
  bank.hi = start + size;
  bank.marks = static_cast<uint32_t*>(marks);
  bank.pageMarks = static_cast<uint32_t*>(pageMarks);
}

void takeBanks() {
  takeRegion(gBanks[0], bankSizeFromEnvironment("HOST_MEM1_SIZE", kDefaultMem1Size));
  takeRegion(gBanks[1], bankSizeFromEnvironment("HOST_MEM2_SIZE", kDefaultMem2Size));
}

Bank& bank(int index) {
  std::call_once(gBanksOnce, takeBanks);
  return gBanks[index];
}

// --- OS heaps ---------------------------------------------------------------
// A heap is an address-ordered list of free chunks, each starting with a
// 32-byte header; a block handed out keeps its header just below it.

constexpr uintptr_t kChunkHeader = 32;

struct Chunk {
  uintptr_t size;   // bytes including this header, a multiple of 32
  Chunk* next;      // next free chunk by address (free chunks only)
};

struct OSHeap {
  bool used;
  uintptr_t start;
  uintptr_t end;
  Chunk* freeList;
};

OSHeap gHeaps[kOSMaxHeaps];
int gMaxHeaps = 0;
OSHeapHandle gCurrentHeap = -1;
std::mutex gHeapMutex;

OSHeap* heapFor(OSHeapHandle handle) {
  if (handle < 0 || handle >= gMaxHeaps || !gHeaps[handle].used) return nullptr;
  return &gHeaps[handle];
}

uintptr_t roundUp32(uintptr_t v) { return (v + 31) & ~uintptr_t(31); }

// The mark handed out last; a release since it (gReleasedSinceMark) makes
// the next hostMemoryMark a new one, so marks move only as often as
// releases and copies alternate.
std::atomic<uint32_t> gMark{1};
std::atomic<bool> gReleasedSinceMark{false};
std::atomic<uint64_t> gReleases{0};

Bank* bankHolding(const void* p) {
  for (Bank& b : gBanks)
    if (b.marks && b.region.contains(p)) return &b;
  return nullptr;
}

// A word keeps the newest mark stored in it: two releases whose marks were
// read in one order may store them in the other.
void raiseMark(uint32_t& word, uint32_t mark, std::memory_order order) {
  std::atomic_ref<uint32_t> ref(word);
  uint32_t seen = ref.load(std::memory_order_relaxed);
  while (seen < mark && !ref.compare_exchange_weak(seen, mark, order, std::memory_order_relaxed)) {
  }
}

// Memory outside the banks (a stand-in's own blocks the GPU samples, such as
// the video kit's frames) has no granules: its newest releases are kept as
// ranges with their marks, under a lock (they are few: a texture's worth at
// a time). A release pushed out of the ring leaves its mark behind, and
// every copy made before that mark then counts as released.
struct ReleasedRange {
  uintptr_t start, end;
  uint32_t mark;
};
constexpr size_t kReleasedRanges = 64;
ReleasedRange gReleasedRanges[kReleasedRanges];
size_t gReleasedRangeCount = 0;   // ranges ever kept; the newest at (count - 1) % kReleasedRanges
uint32_t gForgottenMark = 0;      // the newest mark among the ranges pushed out (0: none)
std::mutex gReleasedRangesMutex;

void rememberRelease(uintptr_t start, size_t bytes, uint32_t mark) {
  std::lock_guard<std::mutex> lock(gReleasedRangesMutex);
  ReleasedRange& slot = gReleasedRanges[gReleasedRangeCount % kReleasedRanges];
  if (gReleasedRangeCount >= kReleasedRanges) gForgottenMark = std::max(gForgottenMark, slot.mark);
  slot = {start, start + std::min<size_t>(bytes, UINTPTR_MAX - start), mark};
  ++gReleasedRangeCount;
}

bool rememberedReleaseSince(uintptr_t start, size_t bytes, uint32_t mark) {
  const uintptr_t end = start + std::min<size_t>(bytes, UINTPTR_MAX - start);
  std::lock_guard<std::mutex> lock(gReleasedRangesMutex);
  if (gForgottenMark >= mark) return true;
  const size_t kept = std::min(gReleasedRangeCount, kReleasedRanges);
  for (size_t i = 0; i < kept; ++i) {
    const ReleasedRange& r = gReleasedRanges[i];
    if (r.mark >= mark && r.start < end && start < r.end) return true;
  }
  return false;
}

}  // namespace

void* OSGetMEM1ArenaLo() { return reinterpret_cast<void*>(bank(0).lo); }
void* OSGetMEM1ArenaHi() { return reinterpret_cast<void*>(bank(0).hi); }
void OSSetMEM1ArenaLo(void* newLo) { bank(0).lo = uintptr_t(newLo); }
void OSSetMEM1ArenaHi(void* newHi) { bank(0).hi = uintptr_t(newHi); }
void* OSGetMEM2ArenaLo() { return reinterpret_cast<void*>(bank(1).lo); }
void* OSGetMEM2ArenaHi() { return reinterpret_cast<void*>(bank(1).hi); }
void OSSetMEM2ArenaLo(void* newLo) { bank(1).lo = uintptr_t(newLo); }
void OSSetMEM2ArenaHi(void* newHi) { bank(1).hi = uintptr_t(newHi); }

const HostMemoryRegion& hostMemoryRegion(int which) { return bank(which == 2 ? 1 : 0).region; }

uint32_t hostMemoryMark() {
  if (gReleasedSinceMark.load(std::memory_order_acquire) && gReleasedSinceMark.exchange(false, std::memory_order_acq_rel))
    return gMark.fetch_add(1, std::memory_order_acq_rel) + 1;
  return gMark.load(std::memory_order_acquire);
}

void hostMemoryReleased(const void* start, size_t bytes) {
  if (!bytes || !start) return;
  bank(0);
  Bank* b = bankHolding(start);
  if (!b) {
    rememberRelease(uintptr_t(start), bytes, gMark.load(std::memory_order_acquire));
    gReleasedSinceMark.store(true, std::memory_order_release);
    gReleases.fetch_add(1, std::memory_order_release);
    return;
  }
  const uintptr_t from = uintptr_t(start) - b->region.start;
  const uintptr_t to = from + std::min<uintptr_t>(bytes, b->region.end - uintptr_t(start));
  // Read before the granules are marked: a mark taken meanwhile is no
  // newer than this one, so a copy made then counts as made before.
  const uint32_t mark = gMark.load(std::memory_order_acquire);
  for (uintptr_t g = from >> kGranuleShift; g <= (to - 1) >> kGranuleShift; ++g)
    raiseMark(b->marks[g], mark, std::memory_order_relaxed);
  // After its granules: whoever sees a page's mark sees theirs.
  for (uintptr_t page = from >> kPageShift; page <= (to - 1) >> kPageShift; ++page)
    raiseMark(b->pageMarks[page], mark, std::memory_order_release);
  gReleasedSinceMark.store(true, std::memory_order_release);
  gReleases.fetch_add(1, std::memory_order_release);
}

bool hostMemoryReleasedSince(const void* start, size_t bytes, uint32_t mark) {
  if (!bytes || !start) return false;
  bank(0);
  Bank* b = bankHolding(start);
  if (!b) return rememberedReleaseSince(uintptr_t(start), bytes, mark);
  // Every granule the range touches, those of pages no release touched
  // since the mark skipped a page at a time.
  const uintptr_t from = uintptr_t(start) - b->region.start;
  const uintptr_t to = from + std::min<uintptr_t>(bytes, b->region.end - uintptr_t(start));
  for (uintptr_t page = from >> kPageShift; page <= (to - 1) >> kPageShift; ++page) {
    if (std::atomic_ref<uint32_t>(b->pageMarks[page]).load(std::memory_order_acquire) < mark) continue;
    const uintptr_t first = std::max(from, page << kPageShift) >> kGranuleShift;
    const uintptr_t last = (std::min(to, (page + 1) << kPageShift) - 1) >> kGranuleShift;
    for (uintptr_t g = first; g <= last; ++g)
      if (std::atomic_ref<uint32_t>(b->marks[g]).load(std::memory_order_relaxed) >= mark) return true;
  }
  return false;
}

uint64_t hostMemoryReleases() { return gReleases.load(std::memory_order_acquire); }

void* OSInitAlloc(void* arenaStart, void* arenaEnd, int maxHeaps) {
  std::lock_guard<std::mutex> lock(gHeapMutex);
  if (maxHeaps < 1) maxHeaps = 1;
  if (maxHeaps > kOSMaxHeaps) maxHeaps = kOSMaxHeaps;
  gMaxHeaps = maxHeaps;
  gCurrentHeap = -1;
  std::memset(gHeaps, 0, sizeof gHeaps);
  // The console keeps the heap table at the arena's low end; the host keeps it
  // aside but reserves the same room so that the arena shrinks alike.
  return reinterpret_cast<void*>(roundUp32(uintptr_t(arenaStart) + uintptr_t(maxHeaps) * sizeof(OSHeap)));
}

OSHeapHandle OSCreateHeap(void* start, void* end) {
  std::lock_guard<std::mutex> lock(gHeapMutex);
  uintptr_t s = roundUp32(uintptr_t(start));
  uintptr_t e = uintptr_t(end) & ~uintptr_t(31);
  if (e <= s || e - s < 2 * kChunkHeader) return -1;
  for (int i = 0; i < gMaxHeaps; ++i) {
    if (gHeaps[i].used) continue;
    Chunk* chunk = reinterpret_cast<Chunk*>(s);
    chunk->size = e - s;
    chunk->next = nullptr;
    gHeaps[i] = {true, s, e, chunk};
    return i;
  }
  return -1;
}

OSHeapHandle OSSetCurrentHeap(OSHeapHandle heap) {
  std::lock_guard<std::mutex> lock(gHeapMutex);
  OSHeapHandle previous = gCurrentHeap;
  gCurrentHeap = heap;
  return previous;
}

OSHeapHandle OSGetCurrentHeap() {
  std::lock_guard<std::mutex> lock(gHeapMutex);
  return gCurrentHeap;
}

void* OSAllocFromHeap(OSHeapHandle handle, uint32_t size) {
  std::lock_guard<std::mutex> lock(gHeapMutex);
  OSHeap* heap = heapFor(handle);
  if (!heap) return nullptr;
  uintptr_t need = roundUp32(uintptr_t(size)) + kChunkHeader;
  for (Chunk** link = &heap->freeList; *link; link = &(*link)->next) {
    Chunk* chunk = *link;
    if (chunk->size < need) continue;
    if (chunk->size - need >= 2 * kChunkHeader) {
      Chunk* rest = reinterpret_cast<Chunk*>(uintptr_t(chunk) + need);
      rest->size = chunk->size - need;
      rest->next = chunk->next;
      chunk->size = need;
      *link = rest;
    } else {
      *link = chunk->next;
    }
    return reinterpret_cast<void*>(uintptr_t(chunk) + kChunkHeader);
  }
  return nullptr;
}

void OSFreeToHeap(OSHeapHandle handle, void* block) {
  std::lock_guard<std::mutex> lock(gHeapMutex);
  OSHeap* heap = heapFor(handle);
  if (!heap || !block) return;
  Chunk* chunk = reinterpret_cast<Chunk*>(uintptr_t(block) - kChunkHeader);
  hostMemoryReleased(block, chunk->size - kChunkHeader);
  Chunk* below = nullptr;
  Chunk** link = &heap->freeList;
  while (*link && *link < chunk) below = *link, link = &(*link)->next;
  chunk->next = *link;
  *link = chunk;
  if (chunk->next && uintptr_t(chunk) + chunk->size == uintptr_t(chunk->next)) {
    chunk->size += chunk->next->size;
    chunk->next = chunk->next->next;
  }
  if (below && uintptr_t(below) + below->size == uintptr_t(chunk)) {
    below->size += chunk->size;
    below->next = chunk->next;
  }
}

long OSCheckHeap(OSHeapHandle handle) {
  std::lock_guard<std::mutex> lock(gHeapMutex);
  OSHeap* heap = heapFor(handle);
  if (!heap) return -1;
  long total = 0;
  for (Chunk* c = heap->freeList; c; c = c->next) total += long(c->size - kChunkHeader);
  return total;
}

int64_t hostMallocBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return int64_t(info.uordblks + info.hblkhd);
}

int64_t hostResidentBytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // "size resident shared ...", in pages.
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
  return int64_t(resident) * ::sysconf(_SC_PAGESIZE);
}
