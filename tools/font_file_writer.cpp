/*
 * Builds the text of bitmap-font files and kerning files as strings, line by line. Each font
 * version writes "font", its version number and a metrics section, then one line per glyph.
 * Versions 1 and 2 share the five-value metrics line, and all number formatting goes through one
 * snprintf helper. Nothing is checked; the caller decides the content.
 */
#include "tools/font_file_writer.h"

#include <cstdio>

namespace {

// Formats into a 256-byte stack buffer, so snprintf cuts longer output at 255 characters.
std::string format(const char* f, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, f, args...);
  return buffer;
}

std::string metricsLine(const SFontFileMetrics& m) {
  return format("%d,%d,%d,%d,%d\n", m.spacing, m.lineHeight, m.lineGap, m.shadowX, m.shadowY);
}

}  // namespace

std::string writeFontFileV1(const SFontFileMetrics& m, int first, const std::vector<SFontV1Glyph>& glyphs) {
  std::string out = "font\n1\nspacing,height,gap,shadowx,shadowy\n" + metricsLine(m) + "first,last\n";
  // The last code follows from the glyph count: first 32 with 95 glyphs writes "32,126". With no
  // glyphs, last is first minus one.
  out += format("%d,%d\n", first, first + int(glyphs.size()) - 1);
  for (const SFontV1Glyph& g : glyphs)
    out += format("%d,%d, %d,%d, %d, %f,%f, %f,%f\n", g.x, g.y, g.width, g.height, g.yOffset, double(g.u0),
                  double(g.v0), double(g.u1), double(g.v1));
  return out;
}

std::string writeFontFileV2(const SFontFileMetrics& m, const std::vector<SFontV2Glyph>& glyphs) {
  std::string out = "font\n2\nspacing,height,gap,shadowx,shadowy\n" + metricsLine(m);
  for (const SFontV2Glyph& g : glyphs)
    out += format("%c %d, %d, %d, %d, %d\n", g.character, g.x, g.y, g.width, g.height, g.yOffset);
  return out;
}

std::string writeFontFileV3(const std::vector<int>& header, const std::vector<SFontV3Glyph>& glyphs) {
  std::string out = "font\n3\nmetrics\n";
  // Values are joined by commas with none trailing: {1,12,2} gives "1,12,2".
  for (size_t i = 0; i < header.size(); ++i) out += (i ? "," : "") + std::to_string(header[i]);
  out += "\nglyphs\n" + std::to_string(glyphs.size()) + "\n";
  for (const SFontV3Glyph& g : glyphs) {
    unsigned b[4] = {};
    // Takes up to four bytes of the UTF-8 character, each read as unsigned so a byte such as 0xC3
    // prints as "c3"; unused slots stay 0.
    for (size_t i = 0; i < 4 && i < g.character.size(); ++i) b[i] = static_cast<unsigned char>(g.character[i]);
    out += format("%x,%x,%x,%x, %d, %d,%d, %d,%d, %d", b[0], b[1], b[2], b[3], g.page, g.x, g.y, g.width, g.height,
                  g.yOffset);
    // The x offset is written only after an advance, so a negative advance drops both and the line
    // keeps 10 values.
    if (g.advance >= 0) {
      out += format(", %d", g.advance);
      if (g.xOffset >= 0) out += format(", %d", g.xOffset);
    }
    out += "\n";
  }
  return out;
}

std::string writeKerningFile(const std::vector<SKerningRun>& runs, bool byteOrderMark) {
  size_t items = 0;
  // The count covers each run's own line plus one line per pair: two runs with 3 and 1 pairs give
  // 6.
  for (const SKerningRun& r : runs) items += 1 + r.pairs.size();
  // An optional UTF-8 byte order mark goes before the count line.
  std::string out = byteOrderMark ? "\xEF\xBB\xBF" : "";
  out += std::to_string(items) + "\n";
  for (const SKerningRun& r : runs) {
    out += r.first + " " + std::to_string(r.pairs.size()) + "\n";
    for (const auto& [next, amount] : r.pairs) out += next + " " + format("%f", double(amount)) + "\n";
  }
  return out;
}
