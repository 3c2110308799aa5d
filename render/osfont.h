#pragma once
// COSFont: the operating system's font. This console has none: drawing
// returns 0 and draws nothing, flushing does nothing. The bitmap fonts call it.

#include <cstdint>

class COSFont {
public:
  int DrawText(const char* text, float x, float y, uint32_t colour, int flags) { return 0; }
  void flush() {}
};
