// The kit's memory pools: fixed ranges taken through the program's hooks,
// handed out first-fit in whole blocks. One lock: pools are used from the
// main, bank and I/O threads.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio/ak_sound_engine.h"

namespace {

struct Pool {
  bool live = false;
  bool owned = false;  // memory came from a hook
  bool mem2 = false;
  uint8_t* base = nullptr;
  uint32_t size = 0;
  uint32_t block = 1;
  uint32_t used = 0;
  std::map<uint32_t, uint32_t> blocks;  // offset -> bytes
  std::string name;
};

std::mutex gLock;
bool gInitialized = false;
std::vector<Pool> gPools;

Pool* findPool(AkMemPoolId id) {
  if (id < 0 || size_t(id) >= gPools.size() || !gPools[size_t(id)].live) return nullptr;
  return &gPools[size_t(id)];
}

void releasePool(Pool& pool) {
  if (pool.owned && pool.base) {
    if (pool.mem2) AK::FreeMEM2Hook(pool.base);
    else AK::FreeHook(pool.base);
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
  for (size_t i = 0; i < gPools.size(); ++i) {
    if (gPools[i].live) continue;
    Pool pool;
    pool.live = true;
    pool.size = size - size % blockSize;
    pool.block = blockSize;
    pool.mem2 = (attributes & 2) != 0;
    if (memory) {
      pool.base = static_cast<uint8_t*>(memory);
    } else {
      pool.base = static_cast<uint8_t*>(pool.mem2 ? AK::AllocMEM2Hook(pool.size) : AK::AllocHook(pool.size));
      if (!pool.base) return AK_INVALID_POOL_ID;
      pool.owned = true;
    }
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
    // Blocks start on block multiples; step on until the address is aligned too.
    while ((uintptr_t(pool->base) + offset) % alignment) offset += pool->block;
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
