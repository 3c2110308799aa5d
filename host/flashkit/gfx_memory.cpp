// The kit's memory: the static first-fit allocator, the kit system and its
// global heap.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/flashkit/gfx_internal.h"
#include "host/os/os_memory.h"

namespace {

constexpr size_t kHeader = 16;
constexpr size_t kMinChunk = 32;
uint8_t* const kAllocatedMark = reinterpret_cast<uint8_t*>(uintptr_t(0xA110C8ED));

struct Chunk {
  uint64_t size;   // bytes, header included, a multiple of 16
  uint8_t* next;   // the next free chunk, or kAllocatedMark while allocated
};
static_assert(sizeof(Chunk) <= kHeader);

Chunk* chunkAt(uint8_t* p) { return reinterpret_cast<Chunk*>(p); }
size_t round16(size_t n) { return (n + 15) & ~size_t(15); }

// The kit system.
GSysAllocBase* gAllocator = nullptr;
GMemoryHeap gGlobalHeap;
GMemoryHeapDesc gRootDesc;
int gLive = 0;

// Accounts of kit memory a movie view spends. A block remembers its account
// (index and generation) beside its size, so freeing it gives the bytes back
// whenever and wherever that happens; a block that outlives its account is
// freed as a plain one.
struct Account {
  size_t used = 0, budget = 0;
  uint32_t generation = 0;
  bool open = false;
};
constexpr int32_t kAccounts = 1024;
Account gAccounts[kAccounts];   // 0 is "none"
thread_local int32_t tCharged = 0;
thread_local uint32_t tChargedGeneration = 0;

struct Prefix {
  uint64_t size;
  uint32_t account, generation;
};
static_assert(sizeof(Prefix) <= kHeader);

void* allocate(size_t size, int32_t account, uint32_t generation) {
  if (!gAllocator || size > (size_t(1) << 40)) return nullptr;
  Account* a = account > 0 && gAccounts[account].open && gAccounts[account].generation == generation
                   ? &gAccounts[account]
                   : nullptr;
  if (a && (size > a->budget || a->used > a->budget - size)) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(gAllocator->Alloc(size + kHeader, 16));
  if (!p) return nullptr;
  const Prefix prefix{size, a ? uint32_t(account) : 0u, a ? generation : 0u};
  std::memcpy(p, &prefix, sizeof(prefix));
  if (a) a->used += size;
  ++gLive;
  return p + kHeader;
}

}  // namespace

// ---- GSysAllocStatic ----------------------------------------------------------------------

GSysAllocStatic::GSysAllocStatic(void* mem1, size_t size1, void* mem2, size_t size2, void* mem3, size_t size3,
                                 void* mem4, size_t size4) {
  AddMemSegment(mem1, size1);
  AddMemSegment(mem2, size2);
  AddMemSegment(mem3, size3);
  AddMemSegment(mem4, size4);
}

void GSysAllocStatic::AddMemSegment(void* mem, size_t size) {
  if (!mem || m_nSegments == 4) return;
  uint8_t* base = static_cast<uint8_t*>(mem);
  const size_t skip = round16(uintptr_t(base)) - uintptr_t(base);
  if (size < skip + kMinChunk) return;
  Segment& s = m_aSegments[m_nSegments++];
  s.base = base + skip;
  s.size = (size - skip) & ~size_t(15);
  s.freeList = s.base;
  chunkAt(s.base)->size = s.size;
  chunkAt(s.base)->next = nullptr;
}

GSysAllocStatic::Segment* GSysAllocStatic::segmentOf(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (int i = 0; i < m_nSegments; ++i)
    if (b >= m_aSegments[i].base + kHeader && b < m_aSegments[i].base + m_aSegments[i].size) return &m_aSegments[i];
  return nullptr;
}

void* GSysAllocStatic::Alloc(size_t size, size_t align) {
  if (align > 16 || size > (size_t(1) << 40)) return nullptr;
  const size_t need = std::max(round16(size) + kHeader, kMinChunk);
  for (int i = 0; i < m_nSegments; ++i) {
    uint8_t** link = &m_aSegments[i].freeList;
    for (uint8_t* c = *link; c; link = &chunkAt(c)->next, c = *link) {
      Chunk* chunk = chunkAt(c);
      if (chunk->size < need) continue;
      if (chunk->size - need >= kMinChunk) {
        uint8_t* rest = c + need;
        chunkAt(rest)->size = chunk->size - need;
        chunkAt(rest)->next = chunk->next;
        *link = rest;
        chunk->size = need;
      } else {
        *link = chunk->next;
      }
      chunk->next = kAllocatedMark;
      m_nUsed += chunk->size;
      return c + kHeader;
    }
  }
  return nullptr;
}

bool GSysAllocStatic::Free(void* p, size_t size, size_t align) {
  Segment* s = p ? segmentOf(p) : nullptr;
  if (!s) return false;
  uint8_t* c = static_cast<uint8_t*>(p) - kHeader;
  Chunk* chunk = chunkAt(c);
  if (chunk->next != kAllocatedMark) return false;   // not a live chunk: a double free is ignored
  // The blocks lie in the program's banks: the GPU's decoded copy of an
  // image freed here must go with it, as with the engine's own heaps.
  hostMemoryReleased(p, chunk->size - kHeader);
  m_nUsed -= chunk->size;
  uint8_t* prev = nullptr;
  uint8_t* next = s->freeList;
  while (next && next < c) prev = next, next = chunkAt(next)->next;
  chunk->next = next;
  if (prev) chunkAt(prev)->next = c;
  else s->freeList = c;
  if (next && c + chunk->size == next) {
    chunk->size += chunkAt(next)->size;
    chunk->next = chunkAt(next)->next;
  }
  if (prev && prev + chunkAt(prev)->size == c) {
    chunkAt(prev)->size += chunk->size;
    chunkAt(prev)->next = chunk->next;
  }
  return true;
}

bool GSysAllocStatic::ReallocInPlace(void* p, size_t oldSize, size_t newSize, size_t align) {
  Segment* s = p ? segmentOf(p) : nullptr;
  if (!s || align > 16 || newSize > (size_t(1) << 40)) return false;
  uint8_t* c = static_cast<uint8_t*>(p) - kHeader;
  Chunk* chunk = chunkAt(c);
  if (chunk->next != kAllocatedMark) return false;
  const size_t need = std::max(round16(newSize) + kHeader, kMinChunk);
  if (need > chunk->size) {
    // Grow into the free chunk right after, when there is one big enough.
    uint8_t* after = c + chunk->size;
    uint8_t** link = &s->freeList;
    while (*link && *link < after) link = &chunkAt(*link)->next;
    if (*link != after || chunk->size + chunkAt(after)->size < need) return false;
    *link = chunkAt(after)->next;
    m_nUsed += chunkAt(after)->size;
    chunk->size += chunkAt(after)->size;
  }
  if (chunk->size - need >= kMinChunk) {
    // Give the tail back as a chunk of its own.
    uint8_t* tail = c + need;
    chunkAt(tail)->size = chunk->size - need;
    chunkAt(tail)->next = kAllocatedMark;
    chunk->size = need;
    Free(tail + kHeader, 0, 16);
  }
  return true;
}

size_t GSysAllocStatic::GetUsedSpace() const { return m_nUsed; }

size_t GSysAllocStatic::GetTotalSpace() const {
  size_t total = 0;
  for (int i = 0; i < m_nSegments; ++i) total += m_aSegments[i].size;
  return total;
}

// ---- The kit system ------------------------------------------------------------------------

void GSystem::Init(const GMemoryHeapDesc& rootHeap, GSysAllocBase* allocator) {
  gfxResetClips();
  gAllocator = allocator;
  gRootDesc = rootHeap;
  gGlobalHeap = GMemoryHeap();
  gLive = 0;
  for (Account& a : gAccounts) a.open = false, a.used = 0, ++a.generation;
  tCharged = 0;
}

// The kit's own tables go first, so what the global heap reports afterwards
// is what its users left behind.
void GSystem::Destroy() {
  gfxResetClips();
  gAllocator = nullptr;
}
bool GSystem::IsInitialized() { return gAllocator != nullptr; }

const GMemoryHeapDesc& hostFlashKitRootHeap() { return gRootDesc; }
int hostFlashKitLiveAllocations() { return gLive; }

int GMemoryHeap::DumpMemoryLeaks() {
  if (gLive > 0) std::fprintf(stderr, "flash kit: %d allocations still live\n", gLive);
  return gLive;
}

GMemoryHeap* GMemory::GetGlobalHeap() { return gAllocator ? &gGlobalHeap : nullptr; }

// Each block carries its size and account in a 16-byte prefix, for the
// allocator's Free.
void* GMemory::Alloc(size_t size) { return allocate(size, tCharged, tChargedGeneration); }

void* gfxAllocUncharged(size_t size) { return allocate(size, 0, 0); }

void GMemory::Free(void* p) {
  if (!p || !gAllocator) return;
  uint8_t* block = static_cast<uint8_t*>(p) - kHeader;
  Prefix prefix;
  std::memcpy(&prefix, block, sizeof(prefix));
  if (!gAllocator->Free(block, size_t(prefix.size) + kHeader, 16)) return;
  --gLive;
  if (prefix.account > 0 && prefix.account < uint32_t(kAccounts)) {
    Account& a = gAccounts[prefix.account];
    if (a.open && a.generation == prefix.generation) a.used -= std::min<size_t>(a.used, size_t(prefix.size));
  }
}

// ---- Accounts -------------------------------------------------------------------------------

int32_t gfxOpenAccount(size_t budget, uint32_t& generation) {
  for (int32_t i = 1; i < kAccounts; ++i) {
    Account& a = gAccounts[i];
    if (a.open) continue;
    a.open = true;
    a.used = 0;
    a.budget = budget;
    generation = ++a.generation;
    return i;
  }
  return 0;
}

void gfxCloseAccount(int32_t account, uint32_t generation) {
  if (account <= 0 || account >= kAccounts) return;
  Account& a = gAccounts[account];
  if (a.open && a.generation == generation) a.open = false, a.used = 0, ++a.generation;
}

size_t gfxAccountUsed(int32_t account, uint32_t generation) {
  if (account <= 0 || account >= kAccounts) return 0;
  const Account& a = gAccounts[account];
  return a.open && a.generation == generation ? a.used : 0;
}

GfxChargeScope::GfxChargeScope(int32_t account, uint32_t generation)
    : m_nSaved(tCharged), m_nSavedGeneration(tChargedGeneration) {
  tCharged = account;
  tChargedGeneration = generation;
}

GfxChargeScope::~GfxChargeScope() {
  tCharged = m_nSaved;
  tChargedGeneration = m_nSavedGeneration;
}

void* GNewOverrideBase::operator new(size_t size) noexcept { return GMemory::Alloc(size); }
