// The engine's bitmap font rasterised from TrueType: every printable
// character a letter shape of its own in its cell, the cells apart on a
// page the texture loader takes, and clear errors for what cannot be made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "tools/font_atlas_writer.h"

namespace {

const char* const kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A cell's alpha, row by row.
std::vector<uint8_t> cellAlpha(const SBitmapFont& f, const SBitmapFontCell& c) {
  std::vector<uint8_t> a;
  for (int y = c.y; y < c.y + c.height; ++y)
    for (int x = c.x; x < c.x + c.width; ++x) a.push_back(f.rgba[(size_t(y) * size_t(f.pageWidth) + size_t(x)) * 4 + 3]);
  return a;
}

}  // namespace

TEST(BitmapFont, EveryPrintableCharacterIsALetterShapeOfItsOwn) {
  SBitmapFont font;
  std::string error;
  ASSERT_TRUE(rasteriseBitmapFont(kRegular, 14, 33, 126, font, error)) << error;
  ASSERT_EQ(font.cells.size(), 94u);
  // A page the texture loader takes: powers of two, whole 4 x 4 tiles.
  EXPECT_EQ(font.pageWidth & (font.pageWidth - 1), 0);
  EXPECT_EQ(font.pageHeight & (font.pageHeight - 1), 0);
  ASSERT_EQ(font.rgba.size(), size_t(font.pageWidth) * size_t(font.pageHeight) * 4);
  std::vector<int> owner(size_t(font.pageWidth) * size_t(font.pageHeight), -1);
  std::map<std::vector<uint8_t>, char> shapes;
  for (size_t i = 0; i < font.cells.size(); ++i) {
    const SBitmapFontCell& c = font.cells[i];
    EXPECT_EQ(c.character, char(33 + i));
    EXPECT_EQ(c.height, font.cellHeight);
    ASSERT_GE(c.x, 0);
    ASSERT_LE(c.x + c.width, font.pageWidth);
    ASSERT_LE(c.y + c.height, font.pageHeight);
    for (int y = c.y; y < c.y + c.height; ++y)
      for (int x = c.x; x < c.x + c.width; ++x) {
        int& o = owner[size_t(y) * size_t(font.pageWidth) + size_t(x)];
        EXPECT_EQ(o, -1) << c.character << " overlaps " << char(33 + o);
        o = int(i);
      }
    // Ink and clear pixels both: a shape, not a block or nothing.
    const std::vector<uint8_t> a = cellAlpha(font, c);
    size_t ink = 0;
    for (uint8_t v : a) ink += v > 127;
    EXPECT_GT(ink, 0u) << c.character;
    EXPECT_LT(ink * 2, a.size()) << c.character;
    const auto [it, fresh] = shapes.emplace(a, c.character);
    EXPECT_TRUE(fresh) << c.character << " looks like " << it->second;
  }
  // The page is white, the letters in its alpha; nothing lies outside a
  // cell, so that no glyph's filtering picks up a neighbour's ink.
  for (size_t p = 0; p < owner.size(); ++p) {
    EXPECT_EQ(font.rgba[p * 4], 255);
    if (owner[p] < 0) ASSERT_EQ(font.rgba[p * 4 + 3], 0) << "ink outside a cell at " << p;
  }
  // A glyph sits on the baseline: 'x' and 'p' start at the x-height, 'p' reaches below.
  auto rows = [&](char ch) {
    const SBitmapFontCell& c = font.cells[size_t(ch - 33)];
    const std::vector<uint8_t> a = cellAlpha(font, c);
    std::set<int> inked;
    for (size_t k = 0; k < a.size(); ++k)
      if (a[k] > 127) inked.insert(int(k) / c.width);
    return inked;
  };
  EXPECT_LE(std::abs(*rows('x').begin() - *rows('p').begin()), 1);
  EXPECT_LE(*rows('x').rbegin(), font.ascent);
  EXPECT_GT(*rows('p').rbegin(), font.ascent);
}

TEST(BitmapFont, WhatCannotBeMadeIsRefusedWithItsReason) {
  SBitmapFont font;
  std::string error;
  EXPECT_FALSE(rasteriseBitmapFont("/nonexistent/font.ttf", 14, 33, 126, font, error));
  EXPECT_NE(error.find("cannot read the font"), std::string::npos) << error;
  struct Row {
    int size;
    uint32_t first, last;
    const char* error;
  } rows[] = {{3, 33, 126, "pixel size"}, {65, 33, 126, "pixel size"}, {14, 32, 126, "33..126"},
              {14, 33, 127, "33..126"}, {14, 90, 80, "33..126"}};
  for (const Row& r : rows) {
    EXPECT_FALSE(rasteriseBitmapFont(kRegular, r.size, r.first, r.last, font, error)) << r.size;
    EXPECT_NE(error.find(r.error), std::string::npos) << error;
  }
}
