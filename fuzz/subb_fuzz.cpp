// Feeds arbitrary bytes to the subtitle loader as a ".subb" file on disc and
// plays the result through a cursor. Each load must end with a set, a refusal
// or the fatal report of a bad version, and never read outside the file.
#include <cstddef>
#include <cstdint>

#include "core/str_list.h"
#include "framework/subtitle.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static bool started = [] {
    std::filesystem::create_directories(fuzzsupport::discRoot("subb_fuzz") / "data" / "subtitle");
    return true;
  }();
  (void)started;
  fuzzsupport::writeDiscFile("subb_fuzz", "data/subtitle/fuzz.subb", data, size);
  if (!hostDiscMount(fuzzsupport::discRoot("subb_fuzz").string().c_str())) return 0;
  fuzzsupport::endsInFatal([&] {
    CSubtitleCache::init();
    CSubtitleSetInstance cursor;
    String error;
    CStrList warnings;
    if (cursor.cache("fuzz.sub", error, warnings)) {
      for (float t = -1.0f; t < 10.0f; t += 0.25f) {
        cursor.update(t);
        float duration = 0;
        cursor.getCurrentText(&duration);
      }
    }
    cursor.freeMemory();
    CSubtitleCache::kill();
  });
  return 0;
}
