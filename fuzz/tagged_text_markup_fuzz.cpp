// Feeds arbitrary markup to the tagged-text parser (tags, colours, icons,
// breaks and words), with a small bitmap font and without one, at a width
// taken from the input; what parses is then positioned with every alignment
// and rendered (outside hardware mode nothing is drawn). Each input ends with
// a result, an error string or a fatal report, and never reads outside the
// text or the element records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "fuzz/fuzz_support.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/tagged_text.h"
#include "tools/font_file_writer.h"

namespace {

CBitFont* smallFont() {
  static CBitFont* font = [] {
    std::vector<SFontV3Glyph> glyphs;
    for (char c = '!'; c <= '~'; ++c) glyphs.push_back({std::string(1, c), 0, (c - '!') % 16 * 8, 0, 6, 9, 0, 7, 0});
    const std::string text = writeFontFileV3({1, 10, 3, 2, 1, 9, 7}, glyphs);
    auto* f = new CBitFont;
    CInStreamMemory in(text.data(), int(text.size()));
    String error;
    CStrList warnings;
    f->loadFnt(in, "fuzz.fnt", error, warnings);
    return f;
  }();
  return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 14) return 0;
  static const bool started = [] {
    CMini3D::init();   // the icons' polygons go through the render API's buffers
    return true;
  }();
  (void)started;
  const int width = 8 + data[0] * 4;
  const std::string markup(reinterpret_cast<const char*>(data + 2), size - 2);
  for (int withFont = 0; withFont < 2; ++withFont) {
    fuzzsupport::endsInFatal([&] {
      CTaggedTextParser parser;
      parser.setFont(withFont ? smallFont() : nullptr);
      String error;
      if (!parser.parse(markup.c_str(), width, error)) return;
      parser.position(data[1] % 64, data[1] / 4, width, ETextAlignX(data[1] % 3), ETextAlignY((data[1] / 3) % 3));
      parser.render();
    });
  }
  return 0;
}
