#pragma once
// Host stand-in for the console's ROM font: a bitmap font with Windows-1252
// coverage (characters 0x20-0xFF; others draw as '?'), rendered on first use
// from DejaVu Sans (Debian's fonts-dejavu-core; HOST_ROM_FONT names another
// TrueType file) through FreeType into glyph sheets of the software GPU's I4
// format (8x8 tiles, high nibble first).
//
// Layout of the caller's buffer (kOSFontBufferSize bytes, 32-byte aligned):
// the OSFontHeader, then the sheets, sheet i at sheetOffset + i x sheetSize.
// Glyph cells lie row-major, cellsPerRow to a row, cellsPerSheet to a sheet,
// in character order from 0x20.

#include <cstdint>

inline constexpr uint32_t kOSFontBufferSizeANSI = 131360;    // the font buffer the program allocates
inline constexpr uint32_t kOSFontBufferSizeSJIS = 1183488;
inline constexpr uint16_t OS_FONT_ENCODE_ANSI = 0;
inline constexpr uint16_t OS_FONT_ENCODE_SJIS = 1;

struct OSFontHeader {
  uint16_t fontType;     // encoding (OS_FONT_ENCODE_ANSI)
  uint16_t firstChar;    // 0x20
  uint16_t lastChar;     // 0xFF
  uint16_t invalidChar;  // '?'
  uint16_t ascent;       // pixels above the baseline
  uint16_t descent;      // pixels below it
  uint16_t width;        // widest advance
  uint16_t leading;      // line to line, pixels
  uint16_t cellWidth;    // one glyph cell, pixels
  uint16_t cellHeight;
  uint32_t sheetSize;    // bytes of one sheet
  uint16_t sheetFormat;  // GX texture format (GX_TF_I4)
  uint16_t sheetColumn;  // cells in a sheet's row
  uint16_t sheetRow;     // rows of cells in a sheet
  uint16_t sheetWidth;   // texels
  uint16_t sheetHeight;
  uint16_t sheetCount;
  uint32_t sheetOffset;  // from the header's start
  uint8_t advance[256];  // pixels, per character code
};

// The console's font encoding (ANSI here; HOST_FONT_ENCODE=1 reports SJIS,
// for which no font is offered).
uint16_t OSGetFontEncode();
// Renders the font into `buffer` (kOSFontBufferSizeANSI bytes). False when the
// font file cannot be read or the encoding is SJIS.
bool OSInitFont(OSFontHeader* buffer);
// The glyph of the first character of `text`: its sheet, the cell's top-left
// texel and the advance; returns the text after that character.
const char* OSGetFontTexture(const char* text, void** sheet, int32_t* x, int32_t* y, int32_t* advance);
// The advance of the first character; returns the text after it.
const char* OSGetFontWidth(const char* text, int32_t* advance);
