// The kit's memory pools: fixed ranges taken through the program's hooks,
// handed out first-fit in whole blocks. One lock: pools are used from the
// main, bank and I/O threads. The pools' own tables are the host's memory;
// what they hand out is the program's.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio/ak_sound_engine.h"
#include "host/os/host_allocator.h"

namespace {

struct Pool {
  bool live = false;
  bool owned = false;  // memory came from a hook
  bool mem2 = false;
  void* taken = nullptr;  // what the hook gave, which `base` may lie past to be aligned
  uint8_t* base = nullptr;
  uint32_t size = 0;
  uint32_t block = 1;
  uint32_t used = 0;
  HostMap<uint32_t, uint32_t> blocks;  // offset -> bytes
  HostString name;
};

std::mutex gLock;
bool gInitialized = false;
HostVector<Pool> gPools;

Pool* findPool(AkMemPoolId id) {
  if (id < 0 || size_t(id) >= gPools.size() || !gPools[size_t(id)].live) return nullptr;
  return &gPools[size_t(id)];
}

void releasePool(Pool& pool) {
  if (pool.owned && pool.taken) {
    if (pool.mem2) AK::FreeMEM2Hook(pool.taken);
    else AK::FreeHook(pool.taken);
  }
  pool = Pool();
}

}  // namespace

namespace AK::MemoryMgr {

AKRESULT Init(AkMemSettings* settings) {
  std::lock_guard<std::mutex> lock(gLock);
  if (gInitialized) return AK_Fail;
  if (!settings || settings->uMaxNumPools == 0 || settings->uMaxNumPools > 256) return AK_InvalidParameter;
  gPools.assign(settings->uMaxNumPools, Pool());
  gInitialized = true;
  return AK_Success;
}

bool IsInitialized() {
  std::lock_guard<std::mutex> lock(gLock);
  return gInitialized;
}

AkMemPoolId CreatePool(void* memory, uint32_t size, uint32_t blockSize, uint32_t attributes, uint32_t alignment) {
  std::lock_guard<std::mutex> lock(gLock);
  if (!gInitialized || size == 0 || blockSize == 0 || blockSize > size) return AK_INVALID_POOL_ID;
  if (alignment == 0 || (alignment & (alignment - 1))) alignment = 1;
  for (size_t i = 0; i < gPools.size(); ++i) {
    if (gPools[i].live) continue;
    Pool pool;
    pool.live = true;
    pool.block = blockSize;
    pool.mem2 = (attributes & 2) != 0;
    auto misalignment = [&](const void* p) { return uint32_t((alignment - uintptr_t(p) % alignment) % alignment); };
    uint32_t skip = 0;
    if (memory) {
      // The caller's memory is used from its first aligned byte on.
      skip = misalignment(memory);
      if (skip > size - blockSize) return AK_INVALID_POOL_ID;
      pool.base = static_cast<uint8_t*>(memory) + skip;
      pool.size = size - skip;
    } else {
      // Blocks are multiples of the block size from the pool's start, so an
      // unaligned start would leave no aligned block at all. A hook that does
      // not align is asked again for enough to align within, keeping every
      // byte the program asked for.
      auto take = [&](size_t bytes) { return pool.mem2 ? AK::AllocMEM2Hook(bytes) : AK::AllocHook(bytes); };
      auto give = [&](void* p) { pool.mem2 ? AK::FreeMEM2Hook(p) : AK::FreeHook(p); };
      pool.taken = take(size);
      if (pool.taken && misalignment(pool.taken)) {
        give(pool.taken);
        pool.taken = take(size_t(size) + alignment - 1);
      }
      if (!pool.taken) return AK_INVALID_POOL_ID;
      pool.owned = true;
      pool.base = static_cast<uint8_t*>(pool.taken) + misalignment(pool.taken);
      pool.size = size;
    }
    pool.size -= pool.size % blockSize;
    gPools[i] = std::move(pool);
    return AkMemPoolId(i);
  }
  return AK_INVALID_POOL_ID;
}

AKRESULT SetPoolName(AkMemPoolId id, const char* name) {
  std::lock_guard<std::mutex> lock(gLock);
  Pool* pool = findPool(id);
  if (!pool) return AK_InvalidParameter;
  pool->name = name ? name : "";
  return AK_Success;
}

void* Malign(AkMemPoolId id, size_t size, uint32_t alignment) {
  std::lock_guard<std::mutex> lock(gLock);
  Pool* pool = findPool(id);
  if (!pool || size == 0 || size > pool->size) return nullptr;
  if (alignment == 0 || (alignment & (alignment - 1))) alignment = 1;
  uint64_t bytes = (uint64_t(size) + pool->block - 1) / pool->block * pool->block;
  uint64_t start = 0;
  auto fits = [&](uint64_t& offset, uint64_t limit) {
    // Blocks start on block multiples; step on until the address is aligned
    // too. The steps' remainders repeat within `alignment` steps: an
    // alignment the pool's start and block size cannot give is never found.
    for (uint32_t step = 0; (uintptr_t(pool->base) + offset) % alignment; ++step, offset += pool->block)
      if (step == alignment || offset + bytes > limit) return false;
    return offset + bytes <= limit;
  };
  for (auto it = pool->blocks.begin();; ++it) {
    uint64_t limit = it == pool->blocks.end() ? pool->size : it->first;
    uint64_t offset = start;
    if (fits(offset, limit)) {
      pool->blocks[uint32_t(offset)] = uint32_t(bytes);
      pool->used += uint32_t(bytes);
      return pool->base + offset;
    }
    if (it == pool->blocks.end()) return nullptr;
    start = uint64_t(it->first) + it->second;
  }
}

AKRESULT Falign(AkMemPoolId id, void* memory) {
  std::lock_guard<std::mutex> lock(gLock);
  Pool* pool = findPool(id);
  if (!pool || !memory) return AK_InvalidParameter;
  uint8_t* p = static_cast<uint8_t*>(memory);
  if (p < pool->base || p >= pool->base + pool->size) return AK_InvalidParameter;
  auto it = pool->blocks.find(uint32_t(p - pool->base));
  if (it == pool->blocks.end()) return AK_InvalidParameter;
  pool->used -= it->second;
  pool->blocks.erase(it);
  return AK_Success;
}

AKRESULT DestroyPool(AkMemPoolId id) {
  std::lock_guard<std::mutex> lock(gLock);
  Pool* pool = findPool(id);
  if (!pool) return AK_InvalidParameter;
  releasePool(*pool);
  return AK_Success;
}

void Term() {
  std::lock_guard<std::mutex> lock(gLock);
  for (Pool& pool : gPools)
    if (pool.live) releasePool(pool);
  gPools.clear();
  gInitialized = false;
}

uint32_t GetPoolUsed(AkMemPoolId id) {
  std::lock_guard<std::mutex> lock(gLock);
  Pool* pool = findPool(id);
  return pool ? pool->used : 0;
}

}  // namespace AK::MemoryMgr
