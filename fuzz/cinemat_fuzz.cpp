// Reads arbitrary bytes as a cinematic's level block, then sets it up, plays
// a few frames and skips it. Reading must end with success or an error (a
// stray block end included), never hang, and the events read must play.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory_stream.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "framework/cinemat.h"
#include "framework/entity.h"
#include "game/cinemat_game_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  static bool started = [] {
    initCinematClasses();
    return true;
  }();
  (void)started;
  CInStreamMemory in(data, int(size));
  CReader reader(in);
  String error;
  char tag[kRWMaxTagLength + 1];
  if (reader.peek(tag, error) != eTaggedBlockStart || !reader.beginBlock(nullptr, error)) return 0;
  CCinemat cinemat;
  std::snprintf(cinemat.name, sizeof cinemat.name, "%s", tag);
  if (!cinemat.readText(reader, error)) return 0;
  CStrList warnings;
  if (!cinemat.setup(error, warnings)) return 0;
  cinemat.begin(error);
  if (!(cinemat.duration < 60.0f)) cinemat.duration = 60.0f;
  for (int frame = 0; frame < 64 && cinemat.process(1.0f / 30.0f); ++frame) {
  }
  cinemat.onSkip(error);
  return 0;
}
