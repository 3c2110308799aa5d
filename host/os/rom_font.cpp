/*
 * Renders characters 0x20-0xFF of a TrueType font through FreeType into the caller's buffer, as a
 * header followed by I4 glyph sheets, and records that buffer in gFont for the lookups. OSInitFont
 * must succeed before OSGetFontWidth and OSGetFontTexture report anything: until then they give
 * advance 0 and a null sheet. Each character code is turned into Unicode for loading through
 * unicodeOf. Every lookup goes through codeOf, which sends codes below 0x20 and the unassigned
 * 0x80-0x9F codes to '?'.
 */
#include "host/os/rom_font.h"

#include <cstdlib>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

constexpr int kCell = 24;          // cell size in texels (a multiple of 8: whole I4 tiles)
constexpr int kPixelSize = 18;     // em size the glyphs are rendered at
constexpr int kSheetSide = 240;    // 10 x 10 cells
// 240 / 24 gives 10 cells to a sheet row and 100 cells to a sheet.
constexpr int kCellsPerRow = kSheetSide / kCell;
constexpr int kCellsPerSheet = kCellsPerRow * kCellsPerRow;
constexpr int kFirst = 0x20, kLast = 0xFF;
// Rounds the header up to a multiple of 32 so the first sheet starts 32-byte aligned; with the
// usual 4-byte alignment the header is 296 bytes, which rounds to 320.
constexpr uint32_t kHeaderBytes = (sizeof(OSFontHeader) + 31) & ~31u;
// I4 holds two texels to a byte: 240 x 240 / 2 = 28,800 bytes.
constexpr uint32_t kSheetBytes = kSheetSide * kSheetSide / 2;
// Ceiling of 224 characters over 100 cells: (224 + 99) / 100 = 3 sheets, and 320 + 3 x 28,800 =
// 86,720 bytes in use.
constexpr int kSheets = (kLast - kFirst + 1 + kCellsPerSheet - 1) / kCellsPerSheet;
static_assert(kHeaderBytes + kSheets * kSheetBytes <= kOSFontBufferSizeANSI, "the font fits its buffer");

// Set only by a successful OSInitFont; the lookups read advances and sheets through it.
OSFontHeader* gFont = nullptr;

// Windows-1252 0x80-0x9F; 0 where the code page has no character.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Codes 0x80-0x9F go through the table; every other code is its own Latin-1 code point. A 0 result
// marks a gap that OSInitFont skips.
uint32_t unicodeOf(int c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : uint32_t(c); }

// Sheets are 8x8 tiles of 32 bytes, 30 tiles to a tile row, with texels row-major inside a tile
// and the even texel in the high nibble. For x=9, y=3: tile 1, inTile 25, byte 32 + 12 = 44, low
// nibble.
void putTexel(uint8_t* sheet, int x, int y, uint8_t value4) {
  int tile = (y / 8) * (kSheetSide / 8) + x / 8;
  int inTile = (y % 8) * 8 + x % 8;
  uint8_t& byte = sheet[tile * 32 + inTile / 2];
  byte = inTile % 2 == 0 ? uint8_t((byte & 0x0F) | value4 << 4) : uint8_t((byte & 0xF0) | value4);
}

int codeOf(const char* text) {
  // The byte is read unsigned; an empty string yields 0, which is below kFirst and so becomes '?'.
  int c = uint8_t(*text);
  if (c < kFirst || (c >= 0x80 && c < 0xA0 && !kCp1252High[c - 0x80])) c = '?';
  return c;
}

}  // namespace

uint16_t OSGetFontEncode() {
  // Unset, or any value other than 1, reports ANSI.
  const char* e = std::getenv("HOST_FONT_ENCODE");
  return e && std::atoi(e) == 1 ? OS_FONT_ENCODE_SJIS : OS_FONT_ENCODE_ANSI;
}

bool OSInitFont(OSFontHeader* font) {
  if (!font || OSGetFontEncode() != OS_FONT_ENCODE_ANSI) return false;
  const char* path = std::getenv("HOST_ROM_FONT");
  if (!path || !*path) path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  FT_Library library;
  if (FT_Init_FreeType(&library)) return false;
  FT_Face face;
  bool ok = FT_New_Face(library, path, 0, &face) == 0;
  if (ok) {
    ok = FT_Set_Pixel_Sizes(face, 0, kPixelSize) == 0;
    if (ok) {
      // Zeroes the whole region in use, so characters that fail to load keep advance 0 and a blank
      // cell, and width can start from 0 as a running maximum.
      std::memset(static_cast<void*>(font), 0, kHeaderBytes + kSheets * kSheetBytes);
      font->fontType = OS_FONT_ENCODE_ANSI;
      font->firstChar = kFirst;
      font->lastChar = kLast;
      font->invalidChar = '?';
      // FreeType metrics are 26.6 fixed point, so >> 6 gives whole pixels; the descender is
      // negative, hence the negation.
      int ascent = int(face->size->metrics.ascender >> 6), descent = int(-face->size->metrics.descender >> 6);
      // Keeps ascent + descent within one cell: with ascent 17 and descent 8, descent becomes 7.
      if (ascent + descent > kCell) descent = kCell - ascent;
      font->ascent = uint16_t(ascent);
      font->descent = uint16_t(descent);
      font->leading = uint16_t(face->size->metrics.height >> 6);
      font->cellWidth = kCell;
      font->cellHeight = kCell;
      font->sheetSize = kSheetBytes;
      font->sheetFormat = 0;  // GX_TF_I4
      font->sheetColumn = kCellsPerRow;
      font->sheetRow = kCellsPerRow;
      font->sheetWidth = kSheetSide;
      font->sheetHeight = kSheetSide;
      font->sheetCount = kSheets;
      font->sheetOffset = kHeaderBytes;
      uint8_t* sheets = reinterpret_cast<uint8_t*>(font) + kHeaderBytes;
      for (int c = kFirst; c <= kLast; ++c) {
        uint32_t u = unicodeOf(c);
        if (!u || FT_Load_Char(face, u, FT_LOAD_RENDER)) continue;
        FT_GlyphSlot g = face->glyph;
        int adv = int(g->advance.x >> 6);
        // Clamped to 0..kCell so that a glyph never advances past its own cell.
        font->advance[c] = uint8_t(adv < 0 ? 0 : adv > kCell ? kCell : adv);
        if (font->advance[c] > font->width) font->width = font->advance[c];
        int index = c - kFirst;
        uint8_t* sheet = sheets + size_t(index / kCellsPerSheet) * kSheetBytes;
        // The cell's top-left texel: index 57 gives sheet 0, column 7 and row 5, so cx 168 and cy
        // 120.
        int cx = (index % kCellsPerSheet) % kCellsPerRow * kCell, cy = (index % kCellsPerSheet) / kCellsPerRow * kCell;
        for (int row = 0; row < int(g->bitmap.rows); ++row)
          for (int col = 0; col < int(g->bitmap.width); ++col) {
            // bitmap_left is the offset from the pen and bitmap_top is the height above the
            // baseline, which sits `ascent` rows down the cell.
            int x = g->bitmap_left + col, y = ascent - g->bitmap_top + row;
            if (x < 0 || y < 0 || x >= kCell || y >= kCell) continue;  // glyph parts outside the cell are cut
            uint8_t v = g->bitmap.buffer[row * g->bitmap.pitch + col];
            // Keeps the high 4 bits of the 8-bit coverage.
            putTexel(sheet, cx + x, cy + y, uint8_t(v >> 4));
          }
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  if (ok) gFont = font;
  return ok;
}

const char* OSGetFontWidth(const char* text, int32_t* advance) {
  *advance = gFont ? gFont->advance[codeOf(text)] : 0;
  return *text ? text + 1 : text;
}

// Uses the same cell arithmetic as OSInitFont, so the two must change together; x and y are filled
// in even without a font.
const char* OSGetFontTexture(const char* text, void** sheet, int32_t* x, int32_t* y, int32_t* advance) {
  int index = codeOf(text) - kFirst;
  *advance = gFont ? gFont->advance[index + kFirst] : 0;
  *sheet = gFont ? reinterpret_cast<uint8_t*>(gFont) + gFont->sheetOffset + size_t(index / kCellsPerSheet) * kSheetBytes
                 : nullptr;
  *x = (index % kCellsPerSheet) % kCellsPerRow * kCell;
  *y = (index % kCellsPerSheet) / kCellsPerRow * kCell;
  // An empty text is returned unchanged, so a caller's loop has to stop on the terminator itself.
  return *text ? text + 1 : text;
}
