// Feeds arbitrary bytes to the skinned model loaders: as a ".bfm" file's
// contents (header and packet data), as an "sdfm" chunk and as a "_dfm"
// chunk (after the "sdfm" chunk of the same name, and on its own). Each load
// must end with a model or a fatal report and never read outside the data
// given; a loaded file's box, ray and distance queries then run.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "anim/skeletal_cache.h"
#include "anim/skeleton_model.h"
#include "core/fatal.h"
#include "core/memory_stream.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/os/os_fatal.h"
#include "render/material.h"
#include "render/texture.h"

namespace {
struct FatalReport {};
[[noreturn]] void throwingExit(int, const char*) { throw FatalReport{}; }

template <typename F>
void guarded(F&& f) {
  try {
    f();
  } catch (const FatalReport&) {
    gtfoCalled = 0;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static std::vector<uint8_t> fifo(0x100000);
  static bool started = [] {
    hostSetExitHook(&throwingExit);
    hostGXSetGpuMode(kGXGpuManual);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    initTexture(768);
    CMaterialCache::materialCacheInitted = true;
    initSkeletalSystem();
    return true;
  }();
  (void)started;
  guarded([&] {
    CDeformableModel model;
    CInStreamMemory file(data, int(size));
    model.loadHeader(file, "fuzz");
    model.loadData(file);
    // What an instance asks of its model, with every bone at the origin.
    static std::vector<CXForm> bones = [] {
      std::vector<CXForm> b(MAX_BONES);
      for (CXForm& x : b) x.identity();
      return b;
    }();
    bool enabled[CDeformableModel::kMaxParts];
    for (bool& e : enabled) e = true;
    CBoundingBox3D box;
    model.calcBoundingBox(box, bones.data(), enabled);
    model.approxRayTrace(CVector(-5, 1, 0), CVector(10, 0, 0), bones.data(), enabled);
    model.approxFindDistanceToPoint(CVector(0.5f, 1, 0), bones.data(), enabled);
    int lodSize = 0;
    model.determineLod(box, lodSize);
    model.findTagByName("tag");
  });
  guarded([&] {
    CInStreamMemory chunk(data, int(size));
    CDeformableModelCache::packageHandler__sdfm(int32_t(size), "fuzz", chunk);
  });
  guarded([&] {
    CInStreamMemory chunk(data, int(size));
    CDeformableModelCache::packageHandler__dfm(int32_t(size), "fuzz", chunk);
  });
  guarded([&] {
    CInStreamMemory chunk(data, int(size));
    CDeformableModelCache::packageHandler__dfm(int32_t(size), "whole", chunk);
  });
  for (int i = 0; i < CDeformableModelCache::cacheUsedCount; ++i) CDeformableModelCache::cacheList[i]->refCount = 0;
  CDeformableModelCache::removeUnused(0);
  for (int i = 0; i < CSkeletonCache::cacheUsedCount; ++i) CSkeletonCache::cacheList[i]->refCount = 0;
  CSkeletonCache::removeUnused(0);
  for (int i = 0; i < CMaterialCache::cacheUsedCount; ++i) CMaterialCache::cacheList[i]->refCount = 0;
  CMaterialCache::removeUnused();
  return 0;
}
