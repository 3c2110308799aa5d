// Feeds arbitrary bytes to the "_jug"/"_sbs" chunk handler of the bone
// simulations' setup-file cache, and as setup text to the cloth and
// soft-body parsers. Each must end (cached, parsed or with a fatal report)
// without reading outside the data given.
#include <cstddef>
#include <cstdint>

#include "anim/bonesim.h"
#include "physics/softbody.h"
#include "core/fatal.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "host/os/os_fatal.h"

namespace {
struct FatalReport {};
[[noreturn]] void throwingExit(int, const char*) { throw FatalReport{}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static bool started = [] {
    hostSetExitHook(&throwingExit);
    return true;
  }();
  (void)started;
  try {
    CInStreamMemory chunk(data, int(size));
    CSkeletalSimFileCache::packageHandler(0, "fuzz.jug", chunk);
    CInStreamMemory text;
    String error;
    CSkeletalSimFileCache::cache("fuzz.jug", text, error);
    while (text.getChar() >= 0) {
    }
  } catch (const FatalReport&) {
    gtfoCalled = 0;
  }
  CSkeletalSimFileCache::reset();
  try {
    CInStreamMemory text(data, int(size));
    CClothSim cloth;
    cloth.load(text);
    CInStreamMemory again(data, int(size));
    CSoftBodySim soft;
    String error;
    soft.load(again, error);
  } catch (const FatalReport&) {
    gtfoCalled = 0;
  }
  return 0;
}
