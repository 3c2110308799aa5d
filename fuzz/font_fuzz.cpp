// Feeds arbitrary bytes to the bitmap-font loader: the bytes up to the first
// NUL are the font file, the rest its kerning file. A loaded font then
// measures, fits and draws (outside hardware mode: measuring only) a text of
// every byte value. Each input ends with a result or a fatal report and never
// reads outside the data given.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/fatal.h"
#include "core/memory_stream.h"
#include "host/os/os_fatal.h"
#include "render/font.h"

namespace {
struct FatalReport {};
[[noreturn]] void throwingExit(int, const char*) { throw FatalReport{}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static bool started = [] {
    hostSetExitHook(&throwingExit);
    return true;
  }();
  (void)started;
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t fontSize = split ? size_t(split - data) : size;
  CBitFont font;
  try {
    CInStreamMemory in(data, int(fontSize));
    String error;
    CStrList warnings;
    if (font.loadFnt(in, "fuzz.fnt", error, warnings)) {
      if (split) {
        CInStreamMemory kern(split + 1, int(size - fontSize - 1));
        font.loadKerning(kern);
      }
      char text[256];
      for (int i = 0; i < 255; ++i) text[i] = char(i + 1);
      text[255] = 0;
      font.getTextWidth(text);
      font.getTextHeight(text);
      font.drawText(text, 0.0f, 0.0f, 0xFFFFFFFFu, 0xFF000000u);
      char lines[4][32];
      font.wrapText(text, &lines[0][0], 4, 32, 100);
    }
  } catch (const FatalReport&) {
    gtfoCalled = 0;
  }
  font.kill();
  return 0;
}
