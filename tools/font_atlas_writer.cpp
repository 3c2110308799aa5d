/*
 * Rasterises a range of character codes from a TrueType file with FreeType into one 8-bit coverage
 * page, packed row by row, with each glyph's metrics and the kerning pairs that are nonzero. The
 * metrics-text and grey-Targa writers serialise that atlas as it stands. paintTextLine rasterises
 * a fresh atlas on each call and blends one centred line into an RGBA image. rasteriseBitmapFont
 * repacks an unpadded atlas into cells of one height on a power-of-two white page whose alpha is
 * the coverage.
 */
#include "tools/font_atlas_writer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/targa_writer.h"

namespace {

// Frees the library and the face on every way out.
struct FreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face is released before the library that made it.
  ~FreeTypeFace() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

// FreeType metrics are in 64ths of a pixel, and adding 32 before the shift rounds half up. So 1600
// (25.0) and 1620 (25.3) become 25, and 1632 (25.5) becomes 26.
int pixels(FT_Pos v) { return int((v + 32) >> 6); }   // 26.6 to whole pixels, rounded

}  // namespace

bool rasteriseFontAtlas(const std::string& fontFile, const std::string& name, const SFontAtlasOptions& options,
                        SFontAtlas& atlas, std::string& error) {
  // The atlas is cleared first, so nothing from an earlier call carries over.
  atlas = SFontAtlas();
  if (options.pixelSize < 4 || options.pixelSize > 256) return error = "pixel size out of 4..256", false;
  if (options.first > options.last || options.last - options.first > 0xFFFF)
    return error = "bad character range", false;
  if (options.pageWidth < 16 || options.pageWidth > 4096) return error = "page width out of 16..4096", false;
  FreeTypeFace ft;
  if (FT_Init_FreeType(&ft.library)) return error = "FreeType did not start", false;
  if (FT_New_Face(ft.library, fontFile.c_str(), 0, &ft.face)) return error = "cannot read the font " + fontFile, false;
  if (FT_Set_Pixel_Sizes(ft.face, 0, FT_UInt(options.pixelSize))) return error = "the font has no such size", false;

  atlas.name = name;
  atlas.pixelSize = options.pixelSize;
  atlas.ascent = pixels(ft.face->size->metrics.ascender);
  // FreeType's descender is negative below the baseline, so negating it stores a positive depth.
  atlas.descent = -pixels(ft.face->size->metrics.descender);
  atlas.lineHeight = pixels(ft.face->size->metrics.height);
  atlas.width = options.pageWidth;

  // Rows of glyphs, left to right; the page grows as rows are added.
  struct Bitmap {
    SFontAtlasGlyph glyph;
    std::vector<uint8_t> pixels;
  };
  std::vector<Bitmap> bitmaps;
  int x = 0, y = 0, rowHeight = 0;
  const int pad = std::max(0, options.padding);
  // Codes are visited in increasing order, so the glyphs, and the metrics lines written from them,
  // come out sorted by code.
  for (uint32_t code = options.first; code <= options.last; ++code) {
    const FT_UInt index = FT_Get_Char_Index(ft.face, code);
    if (index == 0) continue;   // not in the font
    // Codes the font lacks or cannot render are skipped without an error.
    if (FT_Load_Glyph(ft.face, index, FT_LOAD_RENDER)) continue;
    const FT_GlyphSlot slot = ft.face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    Bitmap b;
    b.glyph.code = code;
    b.glyph.width = int(bm.width);
    b.glyph.height = int(bm.rows);
    b.glyph.bearingX = slot->bitmap_left;
    b.glyph.bearingY = slot->bitmap_top;
    b.glyph.advance = pixels(slot->advance.x);
    if (b.glyph.width + 2 * pad > atlas.width) return error = "a glyph is wider than the page", false;
    // Shelf packing: a glyph that would pass the right edge starts a new row, below the tallest
    // padded box of the current row. With padding 1, a 10-pixel glyph at x 0 gets its box at x 1,
    // and the next glyph starts at 12.
    if (x + b.glyph.width + 2 * pad > atlas.width) {
      x = 0;
      y += rowHeight;
      rowHeight = 0;
    }
    b.glyph.x = x + pad;
    b.glyph.y = y + pad;
    x += b.glyph.width + 2 * pad;
    rowHeight = std::max(rowHeight, b.glyph.height + 2 * pad);
    b.pixels.resize(size_t(b.glyph.width) * size_t(b.glyph.height));
    // Rows are copied one at a time because a FreeType bitmap's pitch can differ from its width. A
    // glyph with no ink, such as the space, copies nothing but keeps its advance.
    for (int r = 0; r < b.glyph.height; ++r) {
      const uint8_t* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
      if (b.glyph.width) std::memcpy(&b.pixels[size_t(r) * b.glyph.width], src, size_t(b.glyph.width));
    }
    bitmaps.push_back(std::move(b));
  }
  if (bitmaps.empty()) return error = "the font has none of the characters", false;
  // The page is as tall as the rows it uses, not rounded to a power of two.
  atlas.height = y + rowHeight;
  if (atlas.height > 4096) return error = "the glyphs do not fit a 4096-pixel page", false;
  // Glyph boxes are copied onto a zeroed page, so the padding stays empty.
  atlas.coverage.assign(size_t(atlas.width) * size_t(atlas.height), 0);
  for (const Bitmap& b : bitmaps) {
    for (int r = 0; r < b.glyph.height; ++r)
      std::memcpy(&atlas.coverage[size_t(b.glyph.y + r) * atlas.width + b.glyph.x], &b.pixels[size_t(r) * b.glyph.width],
                  size_t(b.glyph.width));
    atlas.glyphs.push_back(b.glyph);
  }
  // Every ordered pair of glyphs is asked for its kerning. Only amounts that round to a nonzero
  // number of whole pixels are kept, and a pair whose lookup fails is skipped.
  if (FT_HAS_KERNING(ft.face))
    for (const SFontAtlasGlyph& l : atlas.glyphs)
      for (const SFontAtlasGlyph& r : atlas.glyphs) {
        FT_Vector k;
        if (FT_Get_Kerning(ft.face, FT_Get_Char_Index(ft.face, l.code), FT_Get_Char_Index(ft.face, r.code),
                           FT_KERNING_DEFAULT, &k))
          continue;
        if (const int amount = pixels(k.x)) atlas.kerning.push_back(SFontAtlasKern{l.code, r.code, amount});
      }
  return true;
}

// Writes one font line, then a glyph line for each glyph in code order and a kern line for each
// pair, in the layout the header describes.
std::string fontAtlasMetricsText(const SFontAtlas& atlas) {
  std::string out = "font " + atlas.name + " " + std::to_string(atlas.pixelSize) + " " + std::to_string(atlas.ascent) +
                    " " + std::to_string(atlas.descent) + " " + std::to_string(atlas.lineHeight) + " " +
                    std::to_string(atlas.width) + " " + std::to_string(atlas.height) + "\n";
  for (const SFontAtlasGlyph& g : atlas.glyphs)
    out += "glyph " + std::to_string(g.code) + " " + std::to_string(g.x) + " " + std::to_string(g.y) + " " +
           std::to_string(g.width) + " " + std::to_string(g.height) + " " + std::to_string(g.bearingX) + " " +
           std::to_string(g.bearingY) + " " + std::to_string(g.advance) + "\n";
  for (const SFontAtlasKern& k : atlas.kerning)
    out += "kern " + std::to_string(k.left) + " " + std::to_string(k.right) + " " + std::to_string(k.amount) + "\n";
  return out;
}

std::vector<uint8_t> fontAtlasTarga(const SFontAtlas& atlas) {
  // The coverage goes into all four channels of each pixel, and the writer is then asked for 8
  // bits a pixel with the top row first.
  std::vector<uint8_t> rgba(atlas.coverage.size() * 4);
  for (size_t i = 0; i < atlas.coverage.size(); ++i) {
    const uint8_t c = atlas.coverage[i];
    rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = rgba[i * 4 + 3] = c;
  }
  STargaWriteOptions options;
  options.bitsPerPixel = 8;
  options.topFirst = true;
  return buildTarga(atlas.width, atlas.height, rgba, options);
}

bool paintTextLine(const std::string& fontFile, const std::string& text, int pixelSize, uint32_t rgba, float cx,
                   float cy, int width, int height, std::vector<uint8_t>& image, std::string& error) {
  // The image must already hold width x height RGBA pixels.
  if (image.size() != size_t(width) * size_t(height) * 4) return error = "the image's size does not match", false;
  SFontAtlasOptions options;
  options.pixelSize = pixelSize;
  // The whole default range, 32..126, is rasterised on every call on a wide page, and only the
  // glyphs this text uses are read back.
  options.pageWidth = 2048;
  SFontAtlas atlas;
  if (!rasteriseFontAtlas(fontFile, "text", options, atlas, error)) return false;
  // Linear search by code. A byte the atlas lacks, including every byte of 128 or more, gives null
  // and is skipped.
  auto glyphOf = [&](uint8_t code) -> const SFontAtlasGlyph* {
    for (const SFontAtlasGlyph& g : atlas.glyphs)
      if (g.code == code) return &g;
    return nullptr;
  };
  int lineWidth = 0;
  // The line's width is the sum of the advances, with no kerning.
  for (char c : text)
    if (const SFontAtlasGlyph* g = glyphOf(uint8_t(c))) lineWidth += g->advance;
  // The line is centred on cx: a 200-pixel image with cx 0.5 and a 60-pixel line starts the pen at
  // 100 - 30 = 70. The baseline sits half the ascent below cy, so the ascent is centred on it.
  int penX = int(std::lround(cx * float(width))) - lineWidth / 2;
  const int baseline = int(std::lround(cy * float(height))) + atlas.ascent / 2;
  const int alpha = int(rgba & 255);
  for (char c : text) {
    const SFontAtlasGlyph* g = glyphOf(uint8_t(c));
    if (!g) continue;
    for (int r = 0; r < g->height; ++r)
      for (int col = 0; col < g->width; ++col) {
        const int x = penX + g->bearingX + col, y = baseline - g->bearingY + r;
        // Pixels that fall off the image are clipped one by one.
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        // The text colour's alpha scales each coverage value. The pixel then moves toward the text
        // colour by cover/255 and its alpha toward opaque by the same share, so coverage 255 at
        // alpha 255 replaces the pixel outright.
        const int cover = atlas.coverage[size_t(g->y + r) * size_t(atlas.width) + size_t(g->x + col)] * alpha / 255;
        if (!cover) continue;
        uint8_t* p = &image[(size_t(y) * size_t(width) + size_t(x)) * 4];
        for (int k = 0; k < 3; ++k) {
          const int want = int((rgba >> (24 - 8 * k)) & 255);
          p[k] = uint8_t(p[k] + (want - p[k]) * cover / 255);
        }
        p[3] = uint8_t(p[3] + (255 - p[3]) * cover / 255);
      }
    penX += g->advance;
  }
  return true;
}

bool rasteriseBitmapFont(const std::string& fontFile, int pixelSize, uint32_t first, uint32_t last, SBitmapFont& font,
                         std::string& error) {
  font = SBitmapFont();
  if (pixelSize < 4 || pixelSize > 64) return error = "pixel size out of 4..64", false;
  if (first < 33 || last > 126 || first > last) return error = "the characters are not within 33..126", false;
  SFontAtlasOptions options;
  options.pixelSize = pixelSize;
  options.first = first;
  options.last = last;
  // No padding and a page 4096 wide, so each glyph's box is read straight from the atlas.
  options.pageWidth = 4096;
  options.padding = 0;
  SFontAtlas atlas;
  if (!rasteriseFontAtlas(fontFile, "bitmap", options, atlas, error)) return false;
  font.ascent = atlas.ascent;
  font.cellHeight = atlas.ascent + atlas.descent;
  // Cells in rows on a page 256 wide (wider for a large size), a clear
  // pixel between cells so that no glyph's filtering reaches its neighbour.
  font.pageWidth = 256;
  while (font.pageWidth < 4 * (pixelSize + 2)) font.pageWidth *= 2;
  struct Placed {
    const SFontAtlasGlyph* glyph;
    int left;   // the cell's left edge, from the pen
    SBitmapFontCell cell;
  };
  std::vector<Placed> placed;
  int x = 1, y = 1;
  for (const SFontAtlasGlyph& g : atlas.glyphs) {
    // A cell runs from the leftmost of the pen and the ink to the rightmost of the advance and the
    // ink. Bearing x -1, width 8 and advance 7 give left -1, right 7 and a cell 8 wide.
    Placed p{&g, std::min(0, g.bearingX), {}};
    const int right = std::max(g.advance, g.bearingX + g.width);
    p.cell.character = char(g.code);
    p.cell.width = right - p.left;
    p.cell.height = font.cellHeight;
    if (p.cell.width + 2 > font.pageWidth) return error = "a glyph is wider than the page", false;
    // Cells start at (1, 1) and leave one clear pixel after each cell and below each row. A row
    // wraps when the cell and its gap would pass the page's edge.
    if (x + p.cell.width + 1 > font.pageWidth) {
      x = 1;
      y += font.cellHeight + 1;
    }
    p.cell.x = x;
    p.cell.y = y;
    x += p.cell.width + 1;
    placed.push_back(p);
  }
  // The height doubles from 4 until the last row and one clear pixel below it fit.
  font.pageHeight = 4;
  while (font.pageHeight < y + font.cellHeight + 1) font.pageHeight *= 2;
  if (font.pageHeight > 1024 || font.pageWidth > 1024) return error = "the cells do not fit a 1024-pixel page", false;
  font.rgba.assign(size_t(font.pageWidth) * size_t(font.pageHeight) * 4, 0);
  // Every pixel starts white and clear, and only alpha is written below.
  for (size_t i = 0; i < font.rgba.size(); i += 4) font.rgba[i] = font.rgba[i + 1] = font.rgba[i + 2] = 255;
  for (const Placed& p : placed) {
    const SFontAtlasGlyph& g = *p.glyph;
    for (int r = 0; r < g.height; ++r) {
      // The baseline lies ascent rows into the cell, and the glyph's top is bearing y above it.
      const int py = p.cell.y + font.ascent - g.bearingY + r;
      if (py < p.cell.y || py >= p.cell.y + p.cell.height) continue;   // ink above the ascent or below the descent
      for (int c = 0; c < g.width; ++c) {
        // Each column is shifted right by -left, so ink left of the pen still lands inside the
        // cell.
        const int px = p.cell.x + g.bearingX - p.left + c;
        font.rgba[(size_t(py) * size_t(font.pageWidth) + size_t(px)) * 4 + 3] =
            atlas.coverage[size_t(g.y + r) * size_t(atlas.width) + size_t(g.x + c)];
      }
    }
    font.cells.push_back(p.cell);
  }
  return true;
}
