// The Flash fonts' glyph atlases: every character on the page inside its own
// box, metrics a layout can use, and clear errors for what cannot be made.
#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

#include "tools/font_atlas_writer.h"

namespace {

const char* const kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Sums the coverage bytes inside the glyph's box, reading rows with the page width as stride; the
// tests use the total as the glyph's amount of ink, for example to compare bold against regular.
long coverageIn(const SFontAtlas& a, const SFontAtlasGlyph& g) {
  long sum = 0;
  for (int y = g.y; y < g.y + g.height; ++y)
    for (int x = g.x; x < g.x + g.width; ++x) sum += a.coverage[size_t(y) * a.width + x];
  return sum;
}

// Linear search returning the first glyph with that code, or nullptr when the atlas lacks it, so
// callers assert before dereferencing.
const SFontAtlasGlyph* glyphOf(const SFontAtlas& a, uint32_t code) {
  for (const SFontAtlasGlyph& g : a.glyphs)
    if (g.code == code) return &g;
  return nullptr;
}

}  // namespace

TEST(FontAtlas, EveryCharacterHasItsOwnBoxOnThePage) {
  SFontAtlasOptions options;
  // A narrow page makes the packer wrap the glyphs over many rows, so row breaks are exercised as
  // well as placement within a row.
  options.pageWidth = 128;   // narrow: many rows
  SFontAtlas atlas;
  std::string error;
  ASSERT_TRUE(rasteriseFontAtlas(kRegular, "Futurist", options, atlas, error)) << error;
  // With the default options the atlas holds 95 glyphs, the space among them (looked up below).
  ASSERT_EQ(atlas.glyphs.size(), 95u);
  ASSERT_EQ(atlas.coverage.size(), size_t(atlas.width) * size_t(atlas.height));
  // Boxes inside the page, padded apart; all ink of the page inside a box.
  std::vector<uint8_t> owner(atlas.coverage.size(), 0);
  for (const SFontAtlasGlyph& g : atlas.glyphs) {
    ASSERT_GE(g.x, 1);
    ASSERT_GE(g.y, 1);
    ASSERT_LE(g.x + g.width + 1, atlas.width) << g.code;
    ASSERT_LE(g.y + g.height + 1, atlas.height) << g.code;
    for (int y = g.y - 1; y < g.y + g.height + 1; ++y)
      for (int x = g.x - 1; x < g.x + g.width + 1; ++x) {
        uint8_t& o = owner[size_t(y) * atlas.width + x];
        ASSERT_EQ(o, 0) << "glyph " << g.code << " overlaps another";
        o = 1;
      }
  }
  long stray = 0;
  // Ink lying outside every claimed box and ring; any nonzero total means a glyph drew beyond its
  // recorded box.
  for (size_t i = 0; i < owner.size(); ++i) stray += owner[i] ? 0 : atlas.coverage[i];
  EXPECT_EQ(stray, 0);

  const SFontAtlasGlyph* space = glyphOf(atlas, ' ');
  ASSERT_NE(space, nullptr);
  // The space has an empty box yet a positive advance, so a layout moves the pen without drawing.
  EXPECT_EQ(space->width * space->height, 0);
  EXPECT_GT(space->advance, 0);
  const SFontAtlasGlyph* a = glyphOf(atlas, 'A');
  const SFontAtlasGlyph* g = glyphOf(atlas, 'g');
  ASSERT_TRUE(a && g);
  EXPECT_GT(coverageIn(atlas, *a), 0);
  // The default pixel size is 24, so the tolerance is 6 pixels; with an ascent of 22, for
  // instance, the capital's top must lie within 6 of 16.
  EXPECT_NEAR(a->bearingY, atlas.ascent * 3 / 4, atlas.pixelSize / 4) << "a capital stands on the baseline";
  // The bearing minus the height is the glyph's bottom relative to the baseline; a negative value
  // puts it below.
  EXPECT_LT(g->bearingY - g->height, 0) << "a descender goes below it";
  EXPECT_GT(atlas.ascent, 0);
  EXPECT_GT(atlas.descent, 0);
  // One pixel of slack allows for rounding of the separate metrics.
  EXPECT_GE(atlas.lineHeight, atlas.ascent + atlas.descent - 1);

  // The bold face is inkier, character for character.
  SFontAtlas bold;
  ASSERT_TRUE(rasteriseFontAtlas(kBold, "FuturistExtrabold", options, bold, error)) << error;
  const SFontAtlasGlyph* boldA = glyphOf(bold, 'A');
  ASSERT_NE(boldA, nullptr);
  EXPECT_GT(coverageIn(bold, *boldA), coverageIn(atlas, *a));
}

TEST(FontAtlas, MetricsTextAndPageFile) {
  SFontAtlas atlas;
  std::string error;
  ASSERT_TRUE(rasteriseFontAtlas(kRegular, "Futurist", SFontAtlasOptions(), atlas, error)) << error;
  std::istringstream in(fontAtlasMetricsText(atlas));
  std::string word, name;
  int size = 0, ascent = 0, descent = 0, line = 0, width = 0, height = 0;
  in >> word >> name >> size >> ascent >> descent >> line >> width >> height;
  EXPECT_EQ(word, "font");
  EXPECT_EQ(name, "Futurist");
  EXPECT_EQ(size, 24);
  EXPECT_EQ(width, atlas.width);
  EXPECT_EQ(height, atlas.height);
  size_t glyphs = 0;
  for (std::string l; std::getline(in, l);)
    if (l.rfind("glyph ", 0) == 0) ++glyphs;
  EXPECT_EQ(glyphs, atlas.glyphs.size());
  const std::vector<uint8_t> tga = fontAtlasTarga(atlas);
  // An 18-byte header followed by one byte per pixel; image type 3 is uncompressed greyscale, and
  // width and height sit little-endian at bytes 12 to 15.
  ASSERT_EQ(tga.size(), 18 + atlas.coverage.size());
  EXPECT_EQ(tga[2], 3) << "grey";
  EXPECT_EQ(tga[12] | tga[13] << 8, atlas.width);
  EXPECT_EQ(tga[14] | tga[15] << 8, atlas.height);
  EXPECT_TRUE(std::equal(atlas.coverage.begin(), atlas.coverage.end(), tga.begin() + 18)) << "top row first";
}

TEST(FontAtlas, WhatCannotBeMadeIsAnError) {
  struct Case {
    const char* file;
    SFontAtlasOptions options;
    const char* error;
  };
  // Each option set breaks one rule: too small a pixel size, too narrow a page, a reversed range,
  // or 256-pixel glyphs on a 16-pixel page.
  SFontAtlasOptions tiny, wide, range, crowded;
  tiny.pixelSize = 2;
  wide.pageWidth = 8;
  range.first = 200, range.last = 100;
  crowded.pixelSize = 256, crowded.pageWidth = 16;
  const Case cases[] = {{"/nonexistent/font.ttf", SFontAtlasOptions(), "cannot read the font"},
                        {kRegular, tiny, "pixel size"},
                        {kRegular, wide, "page width"},
                        {kRegular, range, "character range"},
                        {kRegular, crowded, "wider than the page"}};
  for (const Case& c : cases) {
    SFontAtlas atlas;
    std::string error;
    EXPECT_FALSE(rasteriseFontAtlas(c.file, "x", c.options, atlas, error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // A fresh atlas per case, so this shows a refused build adds no glyphs.
    EXPECT_TRUE(atlas.glyphs.empty());
  }
}
