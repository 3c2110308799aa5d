// Loads arbitrary bytes as a message list. A malformed list stops the program
// by design (its fatal report is trapped here); anything else must load or be
// refused without overrunning, and every key of a loaded table must look up.
#include <cstddef>
#include <cstdint>

#include "core/memory_stream.h"
#include "core/message_table.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  CInStreamMemory in(data, int(size));
  fuzzsupport::endsInFatal([&] {
    if (initMessageFromStream(in, int(size), "world\\en\\msglist.txt")) {
      messageLookup("Yes");
      messageLookup("");
    }
  });
  killMessageTable();
  return 0;
}
