#pragma once
// Glyph atlases of the game's Flash fonts, rasterised from TrueType files
// with FreeType: one 8-bit coverage page (written as a grey Targa) and the
// metrics a text layout needs, in pixels at the atlas's size.
//
// Metrics text, one item a line:
//   font <name> <pixel size> <ascent> <descent> <line height> <page width> <page height>
//   glyph <code> <x> <y> <width> <height> <bearing x> <bearing y> <advance>
//   kern <left code> <right code> <pixels added to the left glyph's advance>
// (x, y: the glyph's box on the page, top-left, y down; bearing y: from the
// baseline up to the box's top.)

#include <cstdint>
#include <string>
#include <vector>

struct SFontAtlasGlyph {
  uint32_t code = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int bearingX = 0, bearingY = 0, advance = 0;
};

struct SFontAtlasKern {
  uint32_t left = 0, right = 0;
  int amount = 0;
};

struct SFontAtlas {
  std::string name;
  int pixelSize = 0, ascent = 0, descent = 0, lineHeight = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> coverage;   // width x height, top row first
  std::vector<SFontAtlasGlyph> glyphs;
  std::vector<SFontAtlasKern> kerning;   // the pairs the font's kerning table moves
};

struct SFontAtlasOptions {
  int pixelSize = 24;
  uint32_t first = 32, last = 126;   // the characters, inclusive
  int pageWidth = 512;
  int padding = 1;                   // empty pixels around each glyph
};

// False with the reason for a file FreeType cannot read, a size out of 4..256
// or glyphs that do not fit a 4096-pixel page.
bool rasteriseFontAtlas(const std::string& fontFile, const std::string& name, const SFontAtlasOptions& options,
                        SFontAtlas& atlas, std::string& error);

std::string fontAtlasMetricsText(const SFontAtlas& atlas);

// The page as a grey Targa (the coverage in the grey channel).
std::vector<uint8_t> fontAtlasTarga(const SFontAtlas& atlas);

// One line of text painted into an RGBA image (width x height, 4 bytes a
// pixel, top row first), centred on (cx, cy) (fractions of the image; cy the
// middle of the line's ascent), blended by coverage in `rgba` (0xRRGGBBAA) at
// `pixelSize`. Characters outside 32..126 are skipped. False with the reason
// when the font cannot be read.
bool paintTextLine(const std::string& fontFile, const std::string& text, int pixelSize, uint32_t rgba, float cx,
                   float cy, int width, int height, std::vector<uint8_t>& image, std::string& error);

// A bitmap font for the engine's own text (a version-2 font file and its one
// page), rasterised from TrueType: every character of first..last that the
// font has but the space (a version-2 file cannot name it; the game gives
// the space a width of its own), each in a cell as wide as its advance (wider
// where its ink reaches past it) and as tall as the font's ascent and descent,
// the baseline at the ascent. The font file gives no advance of its own, so the
// pen steps over a glyph by its cell. The page is white, its alpha the
// coverage: a text's colour shows where the letters are.
struct SBitmapFontCell {
  char character = 0;
  int x = 0, y = 0, width = 0, height = 0;   // the cell on the page
};

struct SBitmapFont {
  int cellHeight = 0, ascent = 0;
  int pageWidth = 0, pageHeight = 0;         // powers of two
  std::vector<uint8_t> rgba;                 // the page, top row first
  std::vector<SBitmapFontCell> cells;        // in character order
};

// False with the reason for a font FreeType cannot read, a size out of
// 4..64, a range outside 33..126, or cells that do not fit a 1024-pixel page.
bool rasteriseBitmapFont(const std::string& fontFile, int pixelSize, uint32_t first, uint32_t last, SBitmapFont& font,
                         std::string& error);
