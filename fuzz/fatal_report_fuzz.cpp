// Checks the shared set-up, not a reader: an input starting with "fatal"
// raises a fatal report that no trap catches, which must end the run with
// the input kept as a crash file (scripts/fuzz-smoke runs it on such an input
// and looks for the file). Every other input passes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/fatal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 5 && std::memcmp(data, "fatal", 5) == 0) GTFO("fatal_report_fuzz: the fatal report asked for");
  return 0;
}
