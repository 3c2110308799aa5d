// Feeds arbitrary bytes to the material loaders: as a "_mat" chunk body and
// as a material reference inside another file. Each load must end with a
// material or a fatal report and never read outside the data given; a loaded
// material's texture transform must then compute.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/fatal.h"
#include "core/memory_stream.h"
#include "host/os/os_fatal.h"
#include "render/material.h"

namespace {
struct FatalReport {};
[[noreturn]] void throwingExit(int, const char*) { throw FatalReport{}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static bool started = [] {
    hostSetExitHook(&throwingExit);
    initTexture(768);
    CMaterialCache::materialCacheInitted = true;
    return true;
  }();
  (void)started;
  try {
    CInStreamMemory chunk(data, int(size));
    CMaterialCache::packageHandler__mat(0, "fuzz.mtb", chunk);
  } catch (const FatalReport&) {
    gtfoCalled = 0;
  }
  try {
    CInStreamMemory reference(data, int(size));
    CMaterialCache::loadBinary(reference, 0x3F);
  } catch (const FatalReport&) {
    gtfoCalled = 0;
  }
  // Every loaded material's texture transform is computed as select() does.
  for (int i = 0; i < CMaterialCache::cacheUsedCount; ++i) {
    float m[8];
    for (float t : {0.0f, 0.37f, 5.5f}) CMaterialCache::cacheList[i]->transform.computeTransform(t, m);
  }
  for (int i = 0; i < CMaterialCache::cacheUsedCount; ++i) CMaterialCache::cacheList[i]->refCount = 0;
  CMaterialCache::removeUnused();
  return 0;
}
