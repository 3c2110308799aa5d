// Loads arbitrary bytes as a dialog database. Every file it names in an
// #include is served the same bytes, so includes nest to their depth limit.
// A format error is a returned message; nothing may overrun or loop.
#include <cstddef>
#include <cstdint>

#include "framework/dialog_database.h"
#include "core/memory_stream.h"

namespace {

const uint8_t* gData = nullptr;
size_t gSize = 0;

CInStream* openSame(const char*) { return new CInStreamMemory(gData, int(gSize)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static const uint8_t nothing = 0;
  gData = size ? data : &nothing;
  gSize = size;
  dialogFileOpenHook = &openSame;
  CDialogDatabase db;
  String error;
  if (db.load("fuzz", error)) {
    for (int i = 0; i < db.count; ++i)
      if (!db.find(static_cast<const char*>(db.entries[i].tag))) __builtin_trap();
  }
  return 0;
}
