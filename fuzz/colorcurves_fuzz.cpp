// Loads arbitrary bytes as a package with the colour-curve chunk handlers
// ("_ccf", "_cch") registered. A chunk with a new name once the one-entry
// caches are full ends in the fatal report by design; the caches are emptied
// after each input so that every input starts alike. Nothing may read or
// write outside a chunk or a cache entry.
#include <cstddef>
#include <cstdint>

#include "core/memory_stream.h"
#include "core/package.h"
#include "fuzz/fuzz_support.h"
#include "world/colorcurves.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static const bool registered = [] {
    addPackageLoadHandler("_ccf", &CColorCurvesManager::packageHandler__ccf);
    addPackageLoadHandler("_cch", &CColorCurvesHDRManager::packageHandler__cch);
    return true;
  }();
  (void)registered;
  CColorCurvesManager::CacheCount = 0;
  CColorCurvesHDRManager::CacheCount = 0;
  fuzzsupport::endsInFatal([&] {
    CInStreamMemory in(data, int(size));
    char error[kPackageErrorSize];
    loadPackage(&in, error);
  });
  return 0;
}
