// Feeds arbitrary bytes to the texture cache's ".tex" loader with the render
// back end bound in hardware mode, so that an accepted texture is uploaded:
// converted to the console's layouts and its levels handed to the GPU. The
// loader and the upload must end with a result or a fatal report and never
// read outside the texels they were given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/memory_stream.h"
#include "fuzz_support.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "render/back_end_table.h"
#include "render/mini3d.h"
#include "render/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 22) return 0;
  static std::vector<uint8_t> fifo(0x100000);
  static const bool started = [] {
    hostGXSetGpuMode(kGXGpuManual);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    CMini3D::init();
    initTexture(768);
    String error;
    loadDLL(error);
    APImode = 1;
    return true;
  }();
  (void)started;
  fuzzsupport::endsInFatal([&] {
    CInStreamMemory in(data, int(size));
    cacheOptimizedTexture("fuzz", false, in);
  });
  fuzzsupport::endsInFatal([&] {
    gForceSkipFirstMIP = true;
    CInStreamMemory again(data, int(size));
    cacheOptimizedTexture("fuzz2", false, again);
  });
  gForceSkipFirstMIP = false;
  freeAllTextures();
  return 0;
}
