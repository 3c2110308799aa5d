// Feeds arbitrary bytes to the character-info loaders: as a ".cib" file's
// contents and as a "_cib" chunk. Each load must end with an info, an error
// or a fatal report and never read outside the data given.
#include <cstddef>
#include <cstdint>

#include "anim/character_info.h"
#include "core/fatal.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "host/os/os_fatal.h"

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
  static bool started = [] {
    hostSetExitHook(&throwingExit);
    return true;
  }();
  (void)started;
  guarded([&] {
    CCharacterInfo info;
    CInStreamMemory file(data, int(size));
    String error;
    info.loadBinary(file, error);
  });
  guarded([&] {
    CInStreamMemory chunk(data, int(size));
    CCharacterInfoManager::packageHandler__cib(int32_t(size), "fuzz", chunk);
  });
  CCharacterInfoManager::reset();
  return 0;
}
