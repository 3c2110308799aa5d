// Feeds arbitrary bytes to the water file loader. It must end with a result
// or an error and never read outside the file or index outside the tables;
// a loaded table is then sampled across its wrap and stepped through a frame.
#include <cstddef>
#include <cstdint>

#include "core/memory_stream.h"
#include "world/water.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  CInStreamMemory in(data, int(size));
  String error;
  if (gWater->loadBinary(in, error)) {
    volatile int sum = 0;
    for (int u : {-1, 0, gWater->size - 1, gWater->size}) sum = sum + gWater->sample(u, -u);
    gWater->process(0.0f);
    sum = sum + gWater->sample(0, 0);
  }
  gWater->kill();
  return 0;
}
