// Reads arbitrary bytes as a tweak file over a table with persistent variables
// of every kind (short names, so that the input finds them): lines of any
// length and any bytes set them, or are ignored, never overrun.
#include <cstddef>
#include <cstdint>

#include "core/memory_stream.h"
#include "core/tweak_table.h"

namespace {

int gInt = 0;
float gFloat = 0.0f;
bool gBool = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    gGVars.insertPersistentInt("A", "i", &gInt, -100, 100, 1);
    gGVars.insertPersistentFloat("A", "f", &gFloat, -1e6f, 1e6f, 0.5f, eUnitNone);
    gGVars.insertPersistentBool("B", "b", &gBool);
    gGVars.insertPersistentInt("Category", "speed", &gInt, 0, 10, 1);
    return true;
  }();
  (void)registered;
  CInStreamMemory in(data, int(size));
  gGVars.loadIni(in);
  return 0;
}
