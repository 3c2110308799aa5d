#pragma once
// Writer of bitmap-font text files (versions 1, 2 and 3) and their ".kern"
// kerning files, as the font loader reads them.

#include <string>
#include <utility>
#include <vector>

struct SFontFileMetrics {
  int spacing = 1, lineHeight = 12, lineGap = 2, shadowX = 2, shadowY = 1;
};

// Version 1: codes first..last, one glyph line each (texture coordinates given).
struct SFontV1Glyph {
  int x = 0, y = 0, width = 0, height = 0, yOffset = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};
std::string writeFontFileV1(const SFontFileMetrics& m, int first, const std::vector<SFontV1Glyph>& glyphs);

// Version 2: one line per ASCII character (no space).
struct SFontV2Glyph {
  char character = 'a';
  int x = 0, y = 0, width = 0, height = 0, yOffset = 0;
};
std::string writeFontFileV2(const SFontFileMetrics& m, const std::vector<SFontV2Glyph>& glyphs);

// Version 3: `header` holds the values of the metrics line as written (7, 11
// or 12 in a good file: spacing, line height, gap, shadow x, shadow y, tallest,
// widest, padding up, right, down, left, space width). A glyph line carries
// 10, 11 or 12 values: advance and x offset are left out when negative.
struct SFontV3Glyph {
  std::string character;  // UTF-8, 1 to 4 bytes
  int page = 0, x = 0, y = 0, width = 0, height = 0, yOffset = 0;
  int advance = -1, xOffset = -1;
};
std::string writeFontFileV3(const std::vector<int>& header, const std::vector<SFontV3Glyph>& glyphs);

// Kerning: per first character its (following character, amount) pairs.
struct SKerningRun {
  std::string first;
  std::vector<std::pair<std::string, float>> pairs;
};
std::string writeKerningFile(const std::vector<SKerningRun>& runs, bool byteOrderMark);
