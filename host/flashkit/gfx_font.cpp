// The player's built-in font: 5 x 7 glyphs, columns of 7 bits (bit 0 the top
// row), drawn in 8 x 16 cells with every row doubled. It serves tests and
// golden frames, which must not move with the system's font renderer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/flashkit/gfx_player.h"
#include "host/os/os_fatal.h"

namespace {

const uint8_t kGlyphs[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x14, 0x08, 0x3E, 0x08, 0x14}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x09, 0x01},
    {0x3E, 0x41, 0x49, 0x49, 0x7A}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x0C, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x3F, 0x40, 0x38, 0x40, 0x3F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x07, 0x08, 0x70, 0x08, 0x07}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x0C, 0x52, 0x52, 0x52, 0x3E},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x7F, 0x10, 0x28, 0x44, 0x00}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x08, 0x04, 0x08, 0x10, 0x08},
};

struct Cells {
  uint8_t rows[95][16];
  Cells() {
    for (int g = 0; g < 95; ++g)
      for (int r = 0; r < 16; ++r) {
        uint8_t bits = 0;
        const int source = (r - 1) / 2;   // rows 1..14 hold the 7 rows, doubled
        if (r >= 1 && r <= 14)
          for (int c = 0; c < 5; ++c)
            if (kGlyphs[g][c] >> source & 1) bits |= uint8_t(0x40 >> c);   // columns 1..5 of 8
        rows[g][r] = bits;
      }
  }
};

}  // namespace

const uint8_t* gfxFontGlyph(unsigned char c) {
  static const Cells cells;
  if (c < 32 || c > 126) c = '?';
  return cells.rows[c - 32];
}

// ---- Atlas fonts ----------------------------------------------------------------------------------------

namespace {

bool gBuiltInFont = false;

constexpr size_t kMetricsMax = size_t(1) << 20;
constexpr size_t kAtlasGlyphsMax = 65536;
constexpr size_t kAtlasKernsMax = size_t(1) << 18;

// Reads the whole of a file through the opener; false when it is missing,
// empty or bigger than `cap`.
bool readWhole(GFxFileOpenerBase* opener, const char* path, size_t cap, GKitVector<uint8_t>& bytes) {
  GFile* file = opener ? opener->OpenFile(path, GFileConstants::Open_Read, 0) : nullptr;
  if (!file) return false;
  const int length = file->GetLength();
  bool ok = length > 0 && size_t(length) <= cap;
  if (ok) bytes.resize(size_t(length));
  for (int got = 0; ok && got < length;) {
    const int r = file->Read(bytes.data() + got, length - got);
    if (r <= 0) ok = false;
    else got += r;
  }
  file->Close();
  file->Release();
  return ok;
}

}  // namespace

void hostFlashKitUseBuiltInFont(bool builtIn) { gBuiltInFont = builtIn; }
bool hostFlashKitBuiltInFont() { return gBuiltInFont; }

const GFxAtlasFont::Glyph* GFxAtlasFont::glyph(uint32_t code) const {
  for (uint32_t c : {code, uint32_t('?')}) {
    size_t lo = 0, hi = glyphs.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (glyphs[mid].code < c) lo = mid + 1;
      else hi = mid;
    }
    if (lo < glyphs.size() && glyphs[lo].code == c) return &glyphs[lo];
  }
  return nullptr;
}

int GFxAtlasFont::kern(uint32_t left, uint32_t right) const {
  const uint64_t key = uint64_t(left) << 32 | right;
  size_t lo = 0, hi = kerning.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if ((uint64_t(kerning[mid].left) << 32 | kerning[mid].right) < key) lo = mid + 1;
    else hi = mid;
  }
  return lo < kerning.size() && kerning[lo].left == left && kerning[lo].right == right ? kerning[lo].amount : 0;
}

bool gfxParseFontMetrics(const char* text, size_t size, int pageWidth, int pageHeight, GFxAtlasFont& font,
                         GKitString& error) {
  bool header = false;
  size_t at = 0;
  int lineNo = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    ++lineNo;
    char line[256];
    const size_t n = end - at;
    if (n >= sizeof(line)) return error = "metrics line too long", false;
    std::memcpy(line, text + at, n);
    line[n] = 0;
    at = end + 1;
    char word[16] = {0};
    if (n == 0 || std::sscanf(line, "%15s", word) != 1) continue;
    bool ok = false;
    if (!std::strcmp(word, "font") && !header) {
      char name[64];
      int w = 0, h = 0;
      ok = std::sscanf(line, "font %63s %d %d %d %d %d %d", name, &font.pixelSize, &font.ascent, &font.descent,
                       &font.lineHeight, &w, &h) == 7 &&
           font.pixelSize >= 1 && font.pixelSize <= 256 && font.lineHeight > 0 && font.lineHeight <= 1024 &&
           w == pageWidth && h == pageHeight;
      font.width = w, font.height = h;
      header = ok;
    } else if (!std::strcmp(word, "glyph") && header) {
      GFxAtlasFont::Glyph g{};
      unsigned code = 0;
      ok = std::sscanf(line, "glyph %u %d %d %d %d %d %d %d", &code, &g.x, &g.y, &g.width, &g.height, &g.bearingX,
                       &g.bearingY, &g.advance) == 8 &&
           g.x >= 0 && g.y >= 0 && g.width >= 0 && g.height >= 0 && g.x <= pageWidth - g.width &&
           g.y <= pageHeight - g.height && std::abs(g.bearingX) <= 1024 && std::abs(g.bearingY) <= 1024 &&
           g.advance >= 0 && g.advance <= 1024 && font.glyphs.size() < kAtlasGlyphsMax &&
           (font.glyphs.empty() || font.glyphs.back().code < code);
      g.code = code;
      if (ok) font.glyphs.push_back(g);
    } else if (!std::strcmp(word, "kern") && header) {
      GFxAtlasFont::Kern k{};
      unsigned l = 0, r = 0;
      ok = std::sscanf(line, "kern %u %u %d", &l, &r, &k.amount) == 3 && std::abs(k.amount) <= 1024 &&
           font.kerning.size() < kAtlasKernsMax;
      k.left = l, k.right = r;
      if (ok) font.kerning.push_back(k);
    }
    if (!ok) {
      char m[64];
      std::snprintf(m, sizeof(m), "bad metrics line %d", lineNo);
      return error = m, false;
    }
  }
  if (!header) return error = "metrics without a font line", false;
  std::sort(font.kerning.begin(), font.kerning.end(), [](const GFxAtlasFont::Kern& a, const GFxAtlasFont::Kern& b) {
    return a.left != b.left ? a.left < b.left : a.right < b.right;
  });
  return true;
}

void gfxLoadAtlasFonts(GFxMovieDef* def, GKitVector<GFxAtlasFont*>& fonts) {
  if (!def || !def->IsPlayed()) return;   // a recording definition lists no atlases
  GKitVector<GKitString> triples;
  if (!gfxReadFontList(def->GetFileURL(), gfxMovieSource(def), triples)) {
    OSReport("Flash fonts '%s': the font list did not run\n", def->GetFileURL());
    return;
  }
  GFxFileOpenerBase* opener = gfxMovieOpener(def);
  for (size_t i = 0; i + 2 < triples.size(); i += 3) {
    const GKitString& name = triples[i];
    GKitVector<uint8_t> page, metrics;
    GKitVector<uint8_t> rgba;
    int w = 0, h = 0;
    GKitString error;
    void* mem = GMemory::Alloc(sizeof(GFxAtlasFont));
    if (!mem) return;
    GFxAtlasFont* font = new (mem) GFxAtlasFont();
    font->name = name;
    bool ok = readWhole(opener, triples[i + 1].c_str(), kGfxImageFileMax, page) &&
              gfxDecodeTarga(page.data(), page.size(), w, h, rgba);
    if (!ok) error = "cannot read the page";
    else if (!readWhole(opener, triples[i + 2].c_str(), kMetricsMax, metrics)) ok = false, error = "cannot read the metrics";
    else
      ok = gfxParseFontMetrics(reinterpret_cast<const char*>(metrics.data()), metrics.size(), w, h, *font, error);
    if (ok) {
      // White, the coverage (the grey) as alpha.
      for (size_t p = 0; p + 3 < rgba.size(); p += 4) {
        rgba[p + 3] = rgba[p];
        rgba[p] = rgba[p + 1] = rgba[p + 2] = 255;
      }
      gfxTileRGBA(rgba.data(), w, h, font->tiles);
      fonts.push_back(font);
    } else {
      OSReport("Flash fonts '%s': font '%s' not loaded: %s\n", def->GetFileURL(), name.c_str(), error.c_str());
      font->~GFxAtlasFont();
      GMemory::Free(font);
    }
  }
}

void gfxFreeAtlasFonts(GKitVector<GFxAtlasFont*>& fonts) {
  for (GFxAtlasFont* f : fonts) {
    f->~GFxAtlasFont();
    GMemory::Free(f);
  }
  fonts.clear();
}

const GFxAtlasFont* gfxMovieAtlasFont(GFxMovieDef* def, const char* name) {
  GFxFontLib* lib = gBuiltInFont ? nullptr : gfxMovieFontLib(def);
  if (!lib || !name) return nullptr;
  for (const GFxAtlasFont* f : lib->m_aFonts)
    if (f->name == name) return f;
  return nullptr;
}

float gfxAtlasStep(const GFxAtlasFont& font, uint32_t prev, uint32_t code, float size) {
  const GFxAtlasFont::Glyph* g = font.glyph(code);
  const int pixels = (g ? g->advance : 0) + (prev ? font.kern(prev, code) : 0);
  return float(pixels) * size / float(font.pixelSize);
}

uint32_t gfxNextCodePoint(const char*& t) {
  const uint8_t c = uint8_t(*t);
  int len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (c >= 0xF8) len = 1;
  uint32_t cp = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : len == 2 ? c & 0x1F : c;
  for (int k = 1; k < len; ++k) {
    const uint8_t d = uint8_t(t[k]);
    if ((d & 0xC0) != 0x80) {   // cut short: the lead byte alone
      ++t;
      return c;
    }
    cp = cp << 6 | (d & 0x3F);
  }
  t += len;
  return cp;
}
