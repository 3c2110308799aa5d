// Render packet and mesh loaders: a mesh header then its data (or a bare
// packet), as a model file lays them out. Fatal reports are the loaders'
// answer to a bad file; anything else is a failure.

#include <cstddef>
#include <cstdint>

#include "core/memory_stream.h"
#include "fuzz_support.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "render/mesh.h"

namespace {

struct Raised {};
[[noreturn]] void throwingExit(int, const char*) { throw Raised{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    hostSetExitHook(&throwingExit);
    hostGXSetGpuMode(kGXGpuManual);
    static uint8_t fifo[0x10000];
    GXInit(fifo, sizeof fifo);
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const bool mesh = data[0] & 1;
  CInStreamMemory in(data + 1, int(size - 1));
  CMesh m;
  try {
    if (mesh) m.loadHeader(in);
    else m.CRenderPacket::loadHeader(in);
    m.loadData(in);
  } catch (const Raised&) {
    gtfoCalled = 0;
  }
  return 0;
}
