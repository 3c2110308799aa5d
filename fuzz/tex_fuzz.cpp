// Feeds arbitrary bytes to the texture cache's ".tex" loader as a "1tex"
// package chunk (the back end is not bound, so the texels stay with the slot)
// and as a file's header for a streamed entry. The loader must end with a
// result or a fatal report and never read outside the data it was given.
#include <cstddef>
#include <cstdint>

#include "core/fatal.h"
#include "core/memory_stream.h"
#include "host/os/os_fatal.h"
#include "render/texture.h"

namespace {
struct FatalReport {};
[[noreturn]] void throwingExit(int, const char*) { throw FatalReport{}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 22) return 0;
  static bool started = [] {
    hostSetExitHook(&throwingExit);
    initTexture(768);
    return true;
  }();
  (void)started;
  try {
    CInStreamMemory in(data, int(size));
    cacheOptimizedTexture("fuzz", false, in);
    gForceSkipFirstMIP = true;
    CInStreamMemory again(data, int(size));
    cacheOptimizedTexture("fuzz2", false, again);
    gForceSkipFirstMIP = false;
  } catch (const FatalReport&) {
    gtfoCalled = 0;
    gForceSkipFirstMIP = false;
  }
  freeAllTextures();
  return 0;
}
