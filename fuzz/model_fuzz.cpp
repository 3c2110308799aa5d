// Feeds arbitrary bytes to the rigid model loaders: as a model file's
// contents (header and part data), as a "ssmf" chunk and as a "_smf" chunk.
// Each load must end with a model, an error or a fatal report and never read
// outside the data given; a loaded file's parts are then queried as an
// instance does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/fatal.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/os/os_fatal.h"
#include "render/material.h"
#include "render/model.h"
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
    CModelCache::init();
    return true;
  }();
  (void)started;
  guarded([&] {
    CModel model;
    CInStreamMemory file(data, int(size));
    String error;
    if (!model.loadHeader(file, error)) return;
    for (SPart& p : model.parts) p.mesh->loadData(file);
    // What an instance asks of its model: part boxes and the part-to-world
    // transforms across the frames (and past them).
    const float frames[] = {-1.0f, 0.0f, 0.5f, float(model.frameCount) - 0.5f, 1e9f};
    for (int node = 0; node < model.nodeCount() && node < 64; ++node) {
      (void)model.getPartBoundingBox(node);
      // Collision meshes are asked for by their own nodes (or -1) only.
      if (node >= model.partCount() && node < model.partCount() + model.collisionPartCount)
        (void)model.getCollisionPart(node);
      for (float t : frames) (void)model.getPartToWorldMatrix(node, t);
    }
    (void)model.getCollisionPart(-1);
    CBoundingBox3D box;
    model.calcBoundingBox(box);
    CXForm tag;
    model.getTagToBodyMatrix("tag", tag, 1.5f);
  });
  guarded([&] {
    CInStreamMemory chunk(data, int(size));
    CModelCache::packageHandler__ssmf(int32_t(size), "fuzz", chunk);
  });
  guarded([&] {
    CInStreamMemory chunk(data, int(size));
    CModelCache::packageHandler__smf(int32_t(size), "fuzz", chunk);
  });
  for (int i = 0; i < CModelCache::cacheUsedCount; ++i) CModelCache::cacheList[i]->refCount = 0;
  CModelCache::removeUnused();
  for (int i = 0; i < CMaterialCache::cacheUsedCount; ++i) CMaterialCache::cacheList[i]->refCount = 0;
  CMaterialCache::removeUnused();
  return 0;
}
