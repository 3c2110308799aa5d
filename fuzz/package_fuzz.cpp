// Loads arbitrary bytes as a package with handlers that read parts of their chunks.
#include <cstddef>
#include <cstdint>

#include "core/memory_stream.h"
#include "core/package.h"

namespace {

void readSome(int32_t tag, const char* name, CInStream& stream) {
  uint8_t scratch[64];
  stream.read(scratch, int(uint32_t(tag) % 65));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (packageLoadHandlerCount == 0) {
    for (const char* tag : {"1tex", "_bnk", "_smf", "_sub", "knb_"}) addPackageLoadHandler(tag, &readSome);
  }
  CInStreamMemory in(data, int(size));
  char error[kPackageErrorSize];
  loadPackage(&in, error);
  return 0;
}
