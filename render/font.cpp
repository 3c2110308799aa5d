// Bitmap fonts and the font cache.
//
// Font file (text): a skipped line, the version, then
//   1: a skipped line; "spacing,lineHeight,gap,shadowX,shadowY"; a skipped
//      line; "first,last"; per code "x,y, w,h, yOff, u0,v0, u1,v1".
//   2: a skipped line; the five metrics; "c x, y, w, h, yOff" lines.
//   3: a skipped line; a line of 7, 11 or 12 metrics; a skipped line; the
//      glyph count; "b0,b1,b2,b3, page, x,y, w,h, yOff[, advance[, xOff]]".
// Kerning file "<font>.kern": the item count (an optional UTF-8 byte-order
// mark first), then runs of a first character with its pair count and that
// many following characters with their amounts.
#include "render/font.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/file_name.h"
#include "core/file_stream.h"
#include "core/heap.h"
#include "core/memory_stream.h"
#include "core/stream.h"
#include "core/string_utils.h"

// The registered fonts in registration order. registerFont and unregisterFont keep the list dense
// under the render lock, and flushAllFonts walks the first gFontCount entries.
CBitFont* gFontList[kMaxFonts] = {};
int gFontCount = 0;
// The game's fonts: the game loads them once its font files are read.
CBitFont* gTitleFont = nullptr;
CBitFont* gHudFont = nullptr;
CBitFont* gMediumFont = nullptr;
CBitFont* gSmallFont = nullptr;
CBitFont* gDebugFont = nullptr;
CBitFont* gMatrixFont = nullptr;
float gFontScale = 1.0f;
bool bFontsCached = false;

// Up to kSlots entry pointers. The first slotCount slots are in use, and removeUnused compacts
// them.
bool CFontCache::initialised = false;
CBitFontCacheEntry* CFontCache::slots[CFontCache::kSlots] = {};
int CFontCache::slotCount = 0;

namespace {

// Float to int, saturating: hostile metrics must not overflow a conversion.
int toInt(double v) {
  // NaN fails v == v and maps to 0. Values outside the int range clamp, so 3e9 gives INT_MAX.
  if (!(v == v)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return int(v);
}

// Adding in double and then clamping means INT_MAX + 1 stays INT_MAX instead of wrapping.
int addSaturating(int a, int b) { return toInt(double(a) + double(b)); }

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Bytes of the character at p, never past the terminator.
int charLength(const char* p) {
  // A three-byte lead byte such as 0xE2 followed by one byte and the terminator gives 2, not 3.
  // Callers that step by this length therefore never pass the end of the string.
  const int n = CBitFont::getCharBytes(p);
  for (int i = 1; i < n; ++i)
    if (!p[i]) return i;
  return n;
}

SChar* allocChars(uint32_t count) {
  if (count > uint32_t(INT_MAX) / sizeof(SChar)) return nullptr;
  auto* list = static_cast<SChar*>(ourMalloc2(int(count * sizeof(SChar))));
  if (list) std::memset(list, 0, count * sizeof(SChar));
  return list;
}

}  // namespace

// ---- keys --------------------------------------------------------------------------------
int CBitFont::getCharBytes(const char* c) {
  const unsigned b = static_cast<unsigned char>(*c);
  // Standard UTF-8 lead-byte lengths. 0x00 to 0x7F is one byte, 110xxxxx two, 1110xxxx three and
  // 11110xxx four. A continuation byte or an invalid lead byte counts as one, so scanning always
  // moves forward.
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

uint32_t CBitFont::getCharKey(const char* c) {
  if (!c || !*c) return 0;
  const int n = charLength(c);
  uint32_t key = 0;
  // Bytes are packed from the top: "A" gives 0x41000000 and the bytes C3 A9 give 0xC3A90000. Keys
  // therefore sort in the same order as the byte strings, and a key is never 0 for a non-empty
  // character.
  for (int i = 0; i < n; ++i) key |= uint32_t(static_cast<unsigned char>(c[i])) << (24 - 8 * i);
  return key;
}

const SChar* CBitFont::getCharInfo(const char* c) const {
  const uint32_t key = getCharKey(c);
  if (!key || !charList) return nullptr;
  // A lower-bound binary search that depends on loadFnt having sorted charList by key. With
  // duplicate keys it returns the first.
  uint32_t lo = 0, hi = charCount;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (charList[mid].key < key) lo = mid + 1;
    else hi = mid;
  }
  return lo < charCount && charList[lo].key == key ? &charList[lo] : nullptr;
}

float SChar::findKernTo(const char* next) const {
  if (!kerning || !next || !*next) return 0.0f;
  const uint32_t key = CBitFont::getCharKey(next);
  // A glyph's kerning run is scanned until an entry with key 0. loadKerning leaves one such zeroed
  // entry after each run in the zero-filled table.
  for (const SKernEntry* k = kerning; k->key; ++k)
    if (k->key == key) return k->amount;
  return 0.0f;
}

// ---- lifetime ------------------------------------------------------------------------------
CBitFont::~CBitFont() { kill(); }
CBitFontCacheEntry::~CBitFontCacheEntry() = default;

void CBitFont::reset() {
  // Pointers are only forgotten here; kill frees them first. The defaults are spacing 1, gap 2 and
  // shadow offsets 2 and 1.
  charList = nullptr;
  charCount = 0;
  vertexBuffer = nullptr;
  batch = nullptr;
  batchCount = 0;
  batchPage = 0;
  widestChar = tallestChar = 0;
  lineHeight = 0;
  charSpacing = 1;
  lineGap = 2;
  shadowOffsetX = 2;
  shadowOffsetY = 1;
  kernList = nullptr;
  scale = 1.0f;
  outline = 0;
}

// A screen thread's frame flushes every registered font under the render
// lock (its window set-up and present flush them): the registry changes
// between its frames.
void CBitFont::registerFont() {
  // Registering is idempotent: a font already in the list is not added twice. The capacity check
  // is made by loadFnt before this call.
  CMini3D::SLockScope lock;
  for (int i = 0; i < gFontCount; ++i)
    if (gFontList[i] == this) return;
  gFontList[gFontCount++] = this;
}

void CBitFont::unregisterFont() {
  CMini3D::SLockScope lock;
  for (int i = 0; i < gFontCount; ++i)
    if (gFontList[i] == this) {
      // Later fonts move down one place, so the list stays dense and keeps its order.
      for (int j = i + 1; j < gFontCount; ++j) gFontList[j - 1] = gFontList[j];
      gFontList[--gFontCount] = nullptr;
      return;
    }
}

void CBitFont::kill() {
  // The font is unregistered before its buffers are freed, so a frame flush under the render lock
  // can no longer reach this font's batch.
  unregisterFont();
  if (vertexBuffer) ourFree(vertexBuffer);
  if (charList) ourFree(charList);
  if (kernList) ourFree(kernList);
  reset();
}

int CBitFont::highestPage() const {
  int highest = 0;
  // Scans every glyph record. With no glyphs the answer is page 0.
  for (uint32_t i = 0; i < charCount; ++i) highest = std::max(highest, int(charList[i].page));
  return highest;
}

// ---- loading --------------------------------------------------------------------------------
bool CBitFont::loadFnt(CInStream& in, const char* fileName, String& error, CStrList&) {
  // Only the glyph list is dropped here; the kerning list is replaced later by loadKerning, or
  // freed by kill.
  if (charList) ourFree(charList);
  charList = nullptr;
  charCount = 0;
  int version = 0;
  in.skipLine(1);
  // A missing version, or one outside 1 to 3, kills the font, which also unregisters it.
  if (in.scanf("%d\n", &version) != 1 || version < 1 || version > 3) {
    error.printf("%s is corrupt", fileName);
    kill();
    return false;
  }
  // A body that stops early keeps the records read so far.
  if (version == 1) loadFntVersion1(in);
  else if (version == 2) loadFntVersion2(in, fileName);
  else loadFntVersion3(in, fileName);
  in.close();
  // Every glyph vertex gets depth 1.1 and its reciprocal as rhw.
  vertexZ = 1.1f;
  vertexRhw = 1.0f / 1.1f;
  int highest = 0;
  if (charList) {
    // Sorting by key is what getCharInfo's binary search needs. Version 3 records left empty have
    // key 0; they sort first and are never found, because getCharInfo rejects key 0.
    std::sort(charList, charList + charCount, [](const SChar& a, const SChar& b) { return a.key < b.key; });
    highest = highestPage();
  }
  // highest is a page index, so the message reports highest + 1 as the number of pages used.
  if (highest >= kFontPages) {
    error.printf("Too many textures for font %s - had %d, max is %d", fileName, highest + 1, kFontPages);
    kill();
    return false;
  }
  for (textureStruct& t : textures) t = textureStruct{};
  char base[kTextureNameSize];
  std::snprintf(base, sizeof base, "%s", fileName);
  // A single-page font uses its own name with a tga extension. With more pages, each page gets the
  // stem plus a two-digit number, so "big.fnt" with pages 0 and 1 gives "big00.tga" and
  // "big01.tga".
  for (int page = 0; page <= highest; ++page) {
    char name[kTextureNameSize + 8];
    if (highest == 0) {
      std::snprintf(name, sizeof name, "%s", base);
      changeExtension(name, "tga", int(sizeof name));
    } else {
      char stem[kTextureNameSize];
      std::snprintf(stem, sizeof stem, "%s", base);
      removeExtension(stem, int(sizeof stem));
      std::snprintf(name, sizeof name, "%s%02d.tga", stem, page);
    }
    // A page name never outgrows the handle.
    std::memcpy(textures[page].name, name, sizeof textures[page].name - 1);
    textures[page].name[sizeof textures[page].name - 1] = 0;
  }
  char kern[kPathComponentSize];
  std::snprintf(kern, sizeof kern, "%s", fileName);
  // The kerning file is optional: if it cannot be opened, the font simply has no kerning.
  changeExtension(kern, ".kern");
  CInStreamFile kernIn;
  if (kernIn.open(kFontDirectory, kern, eFileModeText)) {
    // Kerning pointers go straight into glyph records, so this must follow the sort above or the
    // pointers would land on the wrong glyphs.
    loadKerning(kernIn);
    kernIn.close();
  }
  if (vertexBuffer) ourFree(vertexBuffer);
  vertexBuffer = ourMalloc2(kFontVertexBufferBytes);
  if (!vertexBuffer) GTFO("Out of memory");
  // The batch pointer is rounded up to the next 32-byte boundary inside the buffer. An address
  // ending in 0x44 becomes one ending in 0x60, and one ending in 0x40 stays.
  batch = reinterpret_cast<SD3DTLVertex*>((reinterpret_cast<uintptr_t>(vertexBuffer) + 31u) & ~uintptr_t(31));
  batchCount = 0;
  bool registered = false;
  for (int i = 0; i < gFontCount; ++i) registered |= gFontList[i] == this;
  // A new font beyond kMaxFonts is refused and killed. A font reloaded while already registered
  // passes, because registerFont will not add it again.
  if (!registered && gFontCount >= kMaxFonts) {
    error = "Too many fonts";
    kill();
    return false;
  }
  registerFont();
  return true;
}

bool CBitFont::loadFntVersion1(CInStream& in) {
  in.skipLine(1);
  if (in.scanf("%d,%d,%d,%d,%d\n", &charSpacing, &lineHeight, &lineGap, &shadowOffsetX, &shadowOffsetY) != 5)
    return false;
  in.skipLine(1);
  int first = 0, last = 0;
  if (in.scanf("%d,%d\n", &first, &last) != 2) return false;
  // first and last must lie within 0 to 255, so 32 and 126 give 95 records. Each code becomes a
  // one-byte key.
  if (first < 0 || first > last || last > 255) GTFO("Invalid font firstChar/lastChar %d/%d\n", first, last);
  charCount = uint32_t(last - first + 1);
  charList = allocChars(charCount);
  if (!charList) GTFO("Unable to allocate memory for font character list");
  for (int code = first; code <= last; ++code) {
    int x, y, w, h, yOff;
    float u0, v0, u1, v1;
    // A record that fails to parse ends the load, but charCount keeps the full range. The unread
    // records stay all zero with key 0, so lookups never find them.
    if (in.scanf("%d,%d, %d,%d, %d, %f,%f, %f,%f\n", &x, &y, &w, &h, &yOff, &u0, &v0, &u1, &v1) != 9) return false;
    SChar& c = charList[code - first];
    c.key = uint32_t(code) << 24;
    c.x = uint16_t(x), c.y = uint16_t(y), c.width = uint16_t(w), c.height = uint16_t(h);
    c.yOffset = int16_t(yOff);
    // In versions 1 and 2 the advance equals the width. Version 1 reads UVs from the file, while
    // versions 2 and 3 leave them zero for cache to compute.
    c.advance = int16_t(w);
    c.leftU = u0, c.topV = v0, c.rightU = u1, c.bottomV = v1;
    widestChar = std::max(widestChar, int(c.width));
    tallestChar = std::max(tallestChar, int(c.height));
  }
  return true;
}

bool CBitFont::loadFntVersion2(CInStream& in, const char* fileName) {
  in.skipLine(1);
  if (in.scanf("%d,%d,%d,%d,%d\n", &charSpacing, &lineHeight, &lineGap, &shadowOffsetX, &shadowOffsetY) != 5)
    return false;
  SChar scratch[128];
  std::memset(scratch, 0, sizeof scratch);
  uint32_t count = 0;
  for (;;) {
    char token[64];
    int x, y, w, h, yOff;
    // Records are read until one fails to parse. The token's first byte is the character, and the
    // bounded scan limits %s to the token buffer.
    if (in.scanfBounded(int(sizeof token), "%s %d, %d, %d, %d, %d\n", token, &x, &y, &w, &h, &yOff) != 6) break;
    const unsigned ch = static_cast<unsigned char>(token[0]);
    if (ch > 0x7F) GTFO("Invalid ASCII character 0x%X in font file\n", ch);
    SChar& c = scratch[ch];
    c = SChar{};
    c.key = uint32_t(ch) << 24;
    c.x = uint16_t(x), c.y = uint16_t(y), c.width = uint16_t(w), c.height = uint16_t(h);
    c.yOffset = int16_t(yOff);
    c.advance = int16_t(w);
    ++count;
    widestChar = std::max(widestChar, int(c.width));
    tallestChar = std::max(tallestChar, int(c.height));
  }
  charList = count ? allocChars(count) : nullptr;
  if (count && !charList) GTFO("Unable to allocate charList for font %s with %d characters", fileName, int(count));
  charCount = count;
  uint32_t next = 0;
  // Walking the scratch table in code order copies the records out already sorted by key.
  for (const SChar& c : scratch) {
    if (!c.key) continue;
    if (next >= count) GTFO("Somehow we didn't allocate enough characters for font %s?", fileName);
    charList[next++] = c;
  }
  return true;
}

bool CBitFont::loadFntVersion3(CInStream& in, const char* fileName) {
  in.skipLine(1);
  char line[1024];
  if (in.getLine(line, int(sizeof line)) < 0) return false;
  int v[12] = {};
  CInStreamMemory header(reinterpret_cast<const uint8_t*>(line), int(std::strlen(line)));
  // The metrics line is parsed from an in-memory copy so its field count can be checked. It may
  // have 7 fields, 11 with the four paddings, or 12 with the space width as well; missing fields
  // stay 0.
  const int n = header.scanf("%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                             &v[7], &v[8], &v[9], &v[10], &v[11]);
  if (n != 7 && n != 11 && n != 12) return false;
  charSpacing = v[0], lineHeight = v[1], lineGap = v[2], shadowOffsetX = v[3], shadowOffsetY = v[4];
  tallestChar = v[5], widestChar = v[6];
  paddingUp = v[7], paddingRight = v[8], paddingDown = v[9], paddingLeft = v[10];
  spaceWidth = v[11];
  in.skipLine(1);
  int count = 0;
  // A missing or non-positive glyph count leaves the font with no glyphs.
  if (in.scanf("%d\n", &count) != 1 || count <= 0) {
    charCount = 0;
    return false;
  }
  charList = allocChars(uint32_t(count));
  if (!charList) GTFO("Unable to allocate charList for font %s with %d characters", fileName, count);
  charCount = uint32_t(count);
  for (int i = 0; i < count; ++i) {
    // A count larger than the file leaves the rest empty rather than
    // reading on at the end for ever.
    if (in.eof() != 0) break;
    unsigned b[4] = {};
    int page = 0, x = 0, y = 0, w = 0, h = 0, yOff = 0, advance = 0, xOff = 0;
    const int got = in.scanf("%x,%x,%x,%x, %d, %d,%d, %d,%d, %d, %d, %d\n", &b[0], &b[1], &b[2], &b[3], &page, &x, &y,
                             &w, &h, &yOff, &advance, &xOff);
    // A record with fewer than 10 fields stays zero. When they are absent, advance defaults to the
    // width and xOffset to 0.
    if (got < 10 || got > 12) continue;  // the record stays empty
    if (got < 11) advance = w;
    if (got < 12) xOff = 0;
    SChar& c = charList[i];
    // Four hex bytes form the key the same way getCharKey packs UTF-8 bytes, so 41,0,0,0 matches
    // "A".
    c.key = (b[0] & 0xFFu) << 24 | (b[1] & 0xFFu) << 16 | (b[2] & 0xFFu) << 8 | (b[3] & 0xFFu);
    c.page = uint16_t(page);
    c.x = uint16_t(x), c.y = uint16_t(y), c.width = uint16_t(w), c.height = uint16_t(h);
    c.yOffset = int16_t(yOff), c.advance = int16_t(advance), c.xOffset = int16_t(xOff);
  }
  return true;
}

bool CBitFont::loadKerning(CInStream& in) {
  if (kernList) ourFree(kernList);
  kernList = nullptr;
  char line[512];
  if (in.getLine(line, int(sizeof line)) < 0) return false;
  const char* text = line;
  if (static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    text += 3;
  const int n = std::atoi(text);
  // A count of 0 or less means no kerning, and text that does not start with a number gives 0 from
  // atoi.
  if (n <= 0) return true;
  if (size_t(n) > size_t(INT_MAX) / sizeof(SKernEntry)) GTFO("Out of memory allocating font kerning table.");
  kernList = static_cast<SKernEntry*>(ourMalloc2(int(size_t(n) * sizeof(SKernEntry))));
  if (!kernList) GTFO("Out of memory allocating font kerning table.");
  std::memset(kernList, 0, size_t(n) * sizeof(SKernEntry));
  int expected = 0;
  SChar* first = nullptr;
  SKernEntry* write = kernList;
  // n counts every item, run headers and pairs alike, so a run "A 2" followed by "V -1.5" and "W
  // -1" is three items. When expected reaches 0, the next token starts a new run. write is first
  // stepped past the finished run, leaving a zero entry after it.
  for (int item = 0; item < n; ++item) {
    char token[16];
    char met = 0;
    in.readToDel(token, sizeof token, " \n", &met, true);
    const uint32_t key = getCharKey(token);
    if (expected <= 0) {
      if (first && first->kerning) ++write;
      if (in.scanf("%d\n", &expected) != 1) GTFO("Error reading font kerning table");
      first = const_cast<SChar*>(getCharInfo(token));
      if (first) first->kerning = write;
    } else {
      float amount = 0.0f;
      if (in.scanf("%f\n", &amount) != 1) GTFO("Error reading font kerning table");
      --expected;
      // A pair is stored only when both characters exist in the font. Its amount is read either
      // way, so the stream stays aligned.
      if (first && key && getCharInfo(token)) {
        write->key = key;
        write->amount = amount;
        ++write;
      }
    }
  }
  return true;
}

bool CBitFont::cache(String& error, CStrList& warnings) {
  if (!charList) return true;
  const int highest = highestPage();
  // UVs are computed from pixel rectangles only when every glyph has all-zero UVs, as versions 2
  // and 3 leave them. A single non-zero UV keeps the file's values, and texture formats are
  // fetched only in that all-zero case.
  bool allZero = true;
  for (uint32_t i = 0; i < charCount && allZero; ++i) {
    const SChar& c = charList[i];
    allZero = c.leftU == 0.0f && c.topV == 0.0f && c.rightU == 0.0f && c.bottomV == 0.0f;
  }
  SAPITextureFormat formats[kFontPages];
  for (int page = 0; page <= highest; ++page) {
    if (!CMini3D::cacheTexture(&textures[page], error, warnings)) return false;
    if (allZero && !CMini3D::getTextureFormat(&textures[page], &formats[page])) {
      error.printf("Cannot get font texture format for %s", textures[page].name);
      return false;
    }
  }
  if (!allZero) return true;
  for (uint32_t i = 0; i < charCount; ++i) {
    SChar& c = charList[i];
    const float w = float(formats[c.page].width), h = float(formats[c.page].height);
    if (w <= 0.0f || h <= 0.0f) continue;  // a placeholder-less page: nothing to divide by
    // For example, x 10, width 20, padding 1 on each side and a page 256 wide give leftU 9/256 and
    // rightU 31/256.
    c.leftU = float(int(c.x) - paddingLeft) / w;
    c.topV = float(int(c.y) - paddingUp) / h;
    c.rightU = float(int(c.x) + int(c.width) + paddingRight) / w;
    c.bottomV = float(int(c.y) + int(c.height) + paddingDown) / h;
  }
  return true;
}

void CBitFont::cacheUngracefully() {
  String error;
  CStrList warnings;
  // Any failure to cache is fatal, with cache's error text.
  if (!cache(error, warnings)) GTFO("CBitFont: %s", (const char*)error);
}

// ---- metrics --------------------------------------------------------------------------------
float CBitFont::spaceAdvance() const {
  const SChar* space = getCharInfo(" ");
  // A glyph for space gives its width; otherwise the spaceWidth metric is used, which only the
  // version 3 header sets.
  return space ? float(space->width) : float(spaceWidth);
}

int CBitFont::getSpaceWidth() const {
  const SChar* space = getCharInfo(" ");
  return space ? int(space->width) : spaceWidth;
}

void CBitFont::setSpaceWidth(int w) {
  // The width is written into the sorted glyph record itself, so getCharWidth and getTextWidth see
  // it at once.
  if (const SChar* space = getCharInfo(" ")) const_cast<SChar*>(space)->width = uint16_t(w);
  spaceWidth = w;
}

void CBitFont::setScale(float s) {
  scale = s;
  // Height and gap follow baseHeight. With scale 2 and baseHeight 10, lineHeight is ceil(20.5) =
  // 21 and lineGap is ceil(6.67 + 0.5) = 8.
  lineHeight = toInt(std::ceil(s * baseHeight + 0.5f));
  lineGap = toInt(std::ceil(s * baseHeight / 3.0f + 0.5f));
}

float CBitFont::getCharWidth(const char* c) const {
  if (c && *c == ' ') return spaceAdvance() * scale;
  const SChar* g = getCharInfo(c);
  return g ? float(g->width) * scale : 0.0f;
}

float CBitFont::getTextWidth(const char* text) const {
  if (!text) return 0.0f;
  // On each line, every glyph adds its advance plus spacing, plus its xOffset unless it is first.
  // At the end of the line, the last glyph's width replaces its advance and one spacing is taken
  // back. For two glyphs with advance 10, width 8 and spacing 1: 11 + 11 = 22, plus 8 - 10 gives
  // 20, minus 1 gives 19. Lines split at '\n' and the widest line is returned.
  const float s = scale, spacing = float(charSpacing) * s, space = spaceAdvance() * s;
  int widest = 0;
  const char* p = text;
  for (;;) {
    float w = 0.0f, lastWidth = 0.0f, lastAdvance = 0.0f, xOffset = 0.0f;
    while (*p && *p != '\n') {
      const int n = charLength(p);
      if (*p == ' ') {
        lastWidth = lastAdvance = space;
        xOffset = 0.0f;
      } else if (const SChar* g = getCharInfo(p)) {
        lastWidth = float(g->width) * s;
        lastAdvance = float(g->advance) * s;
        const float kern = g->findKernTo(p + n);
        // The kerning amount is in units of the scaled space width: -0.5 with a space of 8 takes 4
        // off the advance.
        if (kern != 0.0f) lastAdvance += kern * space;
        xOffset = float(g->xOffset) * s;
      } else {
        lastWidth = lastAdvance = xOffset = 0.0f;
      }
      if (w > 0.0f) w += xOffset;
      w += lastAdvance + spacing;
      p += n;
    }
    w += lastWidth - lastAdvance;
    if (w > 0.0f) w -= spacing;
    widest = std::max(widest, toInt(w));
    if (*p != '\n') break;
    ++p;
  }
  return float(widest);
}

int CBitFont::getTextHeight(const char* text) const {
  if (!text) return 0;
  int lineFeeds = 0;
  for (const char* p = text; *p; ++p) lineFeeds += *p == '\n';
  // With line feeds, the first line's height is counted and each feed adds height plus gap: 2
  // feeds, height 16 and gap 2 give 52. Without feeds, the tallest glyph's height plus its yOffset
  // is used, scaled and rounded up.
  if (lineFeeds) return toInt(std::nearbyint(double(lineHeight) + double(lineFeeds) * (double(lineHeight) + double(lineGap))));
  float tallest = 0.0f;
  for (const char* p = text; *p; p += charLength(p))
    if (const SChar* g = getCharInfo(p))
      tallest = std::max(tallest, std::ceil(float(int(g->height) + g->yOffset) * scale));
  return toInt(std::nearbyint(tallest));
}

// ---- fitting ---------------------------------------------------------------------------------
int CBitFont::fitText(const char* source, char* destination, int destinationSize, int maxWidth, int flags,
                      int* consumed) const {
  // With no destination buffer, nothing is consumed and the result is 1.
  if (!destination || destinationSize < 1) {
    if (consumed) *consumed = 0;
    return 1;
  }
  // Flags: 0x01 skips leading white space, 0x02 trims trailing white space, and 0x04 skips white
  // space after the fitted part. 0x08 stops after a newline with result 3, 0x10 always cuts
  // mid-word, 0x20 cuts mid-word when no break was found, and 0x40 appends to the existing
  // destination. Result 0 means the source ended, 1 the buffer filled and 2 the text became too
  // wide.
  int length = 0;
  if (flags & 0x40) length = int(strnlen(destination, size_t(destinationSize - 1)));
  destination[length] = 0;
  const char* start = source ? source : "";
  const char* p = start;
  auto skipWhite = [&] {
    while (isWhite(*p) && !((flags & 0x08) && *p == '\n')) ++p;
  };
  if (flags & 0x01) skipWhite();
  const char* breakAt = p;
  int breakLength = length;
  int result = 0;
  for (;;) {
    const char c = *p;
    if (!c) break;
    // A carriage return is skipped but marks a break point, like white space.
    if (c == '\r') {
      breakAt = ++p;
      breakLength = length;
      continue;
    }
    if (c == '\n') {
      ++p;
      if (flags & 0x08) {
        result = 3;
        break;
      }
      breakAt = p;
      breakLength = length;
      continue;
    }
    int r = 0;
    if (length >= destinationSize - 1) {
      r = 1;
    } else {
      // The character is written and the whole destination is measured. If it is too wide, length
      // does not grow, so the terminator written after the loop drops the character.
      destination[length] = c;
      destination[length + 1] = 0;
      if (getTextWidth(destination) > float(maxWidth)) r = 2;
    }
    if (r) {
      result = r;
      // On overflow at a non-white character, the output rewinds to the last break after white
      // space, and that word is left for the next call. 0x10 turns this off, and so does 0x20 when
      // no break was found. A single word wider than the line is then split rather than giving an
      // empty line.
      if (!isWhite(c) && !(flags & 0x10) && !((flags & 0x20) && breakLength == 0)) {
        p = breakAt;
        length = breakLength;
      }
      break;
    }
    ++length;
    ++p;
    if (isWhite(c)) {
      breakAt = p;
      breakLength = length;
    }
  }
  if (flags & 0x02)
    while (length > 0 && isWhite(destination[length - 1])) --length;
  destination[length] = 0;
  if (flags & 0x04) skipWhite();
  if (consumed) *consumed = int(p - start);
  return result;
}

int CBitFont::wrapText(const char* source, char* lines, int maxLines, int lineSize, int maxWidth) const {
  if (maxLines <= 0 || lineSize <= 0) return 0;
  std::memset(lines, 0, size_t(maxLines) * size_t(lineSize));
  if (!source) return 0;
  int count = 0;
  while (count < maxLines) {
    char* line = lines + size_t(count) * size_t(lineSize);
    int used = 0;
    // 0x2F skips and trims white space, stops at newlines and splits over-long words. For "a\nb",
    // the first call gives "a" with result 3 and the second gives "b" with result 0, so the count
    // is 2. An empty last line is not counted, and text beyond maxLines is left unread.
    const int result = fitText(source, line, lineSize, maxWidth, 0x2F, &used);
    source += used;
    if (result == 0) {
      if (line[0]) ++count;
      break;
    }
    ++count;
  }
  return count;
}

// ---- drawing --------------------------------------------------------------------------------
void CBitFont::selectTexture(int page, ETextureStage stage) const {
  // The page must be in range and named; an empty name means loadFnt set up no such page.
  if (page < 0 || page >= kFontPages || !textures[page].name[0])
    GTFO("CBitFont::selectTexture called with invalid index %d", page);
  CMini3D::texture(const_cast<textureStruct*>(&textures[page]), stage);
}

void CBitFont::flush() const {
  if (batchCount <= 0) return;
  CMini3D::disableClipping();
  CMini3D::setDefaultMaterialStates();
  selectTexture(batchPage, eTextureStage0);
  // Blend, poly and fog flags and the multi-texture blend are saved, set for text and restored
  // after the quad list, so the caller's state is unchanged. The batch is then empty.
  const int32_t savedBlend = CMini3D::blendFlag, savedPoly = CMini3D::polyFlag, savedFog = CMini3D::fogFlag;
  const int savedMtb = CMini3D::getMultiTextureBlend();
  CMini3D::blendFlag = 1;
  CMini3D::polyFlag = 0;
  CMini3D::fogFlag = 0;
  CMini3D::setMultiTextureBlend(0);
  CMini3D::quadList(kSD3DTLVertexDesc, batch, batchCount);
  CMini3D::setMultiTextureBlend(savedMtb);
  CMini3D::fogFlag = savedFog;
  CMini3D::polyFlag = savedPoly;
  CMini3D::blendFlag = savedBlend;
  batchCount = 0;
}

void flushAllFonts() {
  for (int i = 0; i < gFontCount; ++i)
    if (gFontList[i]) gFontList[i]->flush();
}

int CBitFont::drawTextPolygon(const char* text, float x, float y, uint32_t colour) const {
  const float s = scale, spacing = float(charSpacing) * s, space = spaceAdvance() * s;
  // Alpha combines the colour's top byte with gOpacity clamped to 0 to 255. Alpha 0x80 at opacity
  // 128 gives 128 * 128 / 255 = 64.
  const uint32_t alpha = ((colour >> 24) * uint32_t(std::clamp(gOpacity, 0, 255))) / 255u;
  const uint32_t vertexColour = alpha << 24 | (colour & 0xFFFFFFu);
  float penX = x, penY = y;
  for (const char* p = text; *p;) {
    const int n = charLength(p);
    const char c = *p;
    if (c == '\r') {
    } else if (c == '\n') {
      penX = x;
      penY += float(lineHeight) + float(lineGap);
    } else if (c == ' ') {
      penX += space + spacing;
    } else if (const SChar* g = getCharInfo(p)) {
      if (batch) {
        // A glyph on another page flushes first, because one quad list uses one texture. So does a
        // batch within four vertices of its capacity.
        if (batchCount > 0 && batchPage != int(g->page)) flush();
        if (batchCount + 4 >= kFontBatchVertices) flush();
        // xOffset applies to every glyph except the first on a line, where the pen is still at x;
        // this matches getTextWidth.
        if (penX != x) penX += float(g->xOffset) * s;
        // The quad is widened by the paddings, which cache also added to the UVs, so texels and
        // pixels keep the same scale.
        const float left = penX - float(paddingLeft) * s, right = penX + float(int(g->width) + paddingRight) * s;
        const float top = penY + float(g->yOffset - paddingUp) * s;
        const float bottom = penY + float(g->yOffset + int(g->height) + paddingDown) * s;
        SD3DTLVertex* v = batch + batchCount;
        v[0] = {left, top, vertexZ, vertexRhw, vertexColour, 0u, g->leftU, g->topV};
        v[1] = {right, top, vertexZ, vertexRhw, vertexColour, 0u, g->rightU, g->topV};
        v[2] = {right, bottom, vertexZ, vertexRhw, vertexColour, 0u, g->rightU, g->bottomV};
        v[3] = {left, bottom, vertexZ, vertexRhw, vertexColour, 0u, g->leftU, g->bottomV};
        batchCount += 4;
        batchPage = g->page;
      } else if (penX != x) {
        penX += float(g->xOffset) * s;
      }
      penX += spacing + float(g->advance) * s;
      const float kern = g->findKernTo(p + n);
      if (kern != 0.0f) penX += kern * space;
    } else {
      penX += spacing;
    }
    p += n;
  }
  // The returned width is the pen's travel on the last line drawn, not the widest line.
  return toInt(double(penX) - double(x));
}

// This console has no software frame buffer: outside hardware mode a glyph
// is only measured.
int CBitFont::drawChar(const char* c, float, float, uint32_t, uint32_t) const {
  // A space adds its advance plus spacing. A glyph that is missing or has zero size adds the
  // spacing only.
  if (*c == ' ') return addSaturating(charSpacing, toInt(spaceAdvance()));
  const SChar* g = getCharInfo(c);
  if (!g || !g->width || !g->height) return charSpacing;
  return addSaturating(g->advance, charSpacing);
}

int CBitFont::drawText(const char* text, float x, float y, uint32_t colour, uint32_t shadowColour) const {
  if (!text) return 0;
  // The shadow is drawn first so the text lies on top of it, and a shadow colour of 0 means no
  // shadow. With outline 1, three more copies are drawn at the other diagonal offsets.
  if (shadowColour) {
    const float dx = float(shadowOffsetX), dy = float(shadowOffsetY);
    drawText(text, x + dx, y + dy, shadowColour, 0u);
    if (outline == 1) {
      drawText(text, x + dx, y - dy, shadowColour, 0u);
      drawText(text, x - dx, y + dy, shadowColour, 0u);
      drawText(text, x - dx, y - dy, shadowColour, 0u);
    }
  }
  // Drawn from the caller's string: no private copy to outgrow.
  if (APImode != 0) return drawTextPolygon(text, x, y, colour);
  // Outside polygon mode each glyph is only measured by drawChar, and carriage returns add
  // nothing.
  float penX = x, penY = y;
  for (const char* p = text; *p;) {
    const int n = charLength(p);
    if (*p == '\n') {
      penX = x;
      penY += float(lineHeight) + float(lineGap);
    } else if (*p != '\r') {
      penX += float(drawChar(p, penX, penY, colour, 0u));
    }
    p += n;
  }
  return toInt(double(penX) - double(x));
}

int CBitFont::drawTextC(float x, float y, uint32_t colour, uint32_t shadowColour, const char* text) const {
  // The width is truncated to an int and halved as an integer, so a width of 25 moves the text
  // left by 12.
  return drawText(text, x - float(toInt(getTextWidth(text)) / 2), y, colour, shadowColour);
}

// ---- the cache --------------------------------------------------------------------------------
void CFontCache::init() {
  initialised = true;
  for (CBitFontCacheEntry*& e : slots) e = nullptr;
  slotCount = 0;
}

CBitFontCacheEntry* CFontCache::allocFromCache(String& error) {
  // A full cache first deletes unreferenced entries. If it is still full, an error is reported.
  if (slotCount >= kSlots) removeUnused();
  if (slotCount >= kSlots) {
    error.printf("BitFont cache full. The cache can store a maximum of %d files.", kSlots);
    return nullptr;
  }
  CBitFontCacheEntry*& entry = slots[slotCount];
  if (!entry) {
    entry = new (std::nothrow) CBitFontCacheEntry();
    // An allocation failure is reported with the same cache-full message.
    if (!entry) {
      error.printf("BitFont cache full. The cache can store a maximum of %d files.", kSlots);
      return nullptr;
    }
  }
  entry->slot = slotCount;
  entry->refCount = 0;
  ++slotCount;
  return entry;
}

CBitFont* CFontCache::load(const char* fileName, String& error, CStrList& warnings) {
  if (!fileName) fileName = "";
  // Names are compared ignoring case. A hit adds a reference and returns the font already loaded.
  // Entries with an empty name, left by failed loads, are skipped.
  for (int i = 0; i < slotCount; ++i)
    if (slots[i] && slots[i]->name[0] && __qel_stricmp(slots[i]->name, fileName) == 0) {
      ++slots[i]->refCount;
      return slots[i];
    }
  CBitFontCacheEntry* entry = allocFromCache(error);
  if (!entry) return nullptr;
  // The reference count starts at 1 for the caller. A failed load brings it back to 0 so
  // removeUnused can delete the entry, and the slot stays counted until then.
  entry->refCount = 1;
  std::snprintf(entry->name, sizeof entry->name, "%s", fileName);
  CInStreamFile in;
  bool loaded = false;
  if (!in.open(kFontDirectory, fileName, eFileModeText)) {
    error.printf("Can't open %s\\%s", kFontDirectory, fileName);
    entry->kill();
  } else {
    loaded = entry->loadFnt(in, fileName, error, warnings);
  }
  if (!loaded) {
    // The dead entry must not answer the next request for this name.
    --entry->refCount;
    entry->name[0] = 0;
    return nullptr;
  }
  return entry;
}

CBitFont* CFontCache::load(const char* fileName) {
  String error;
  CStrList warnings;
  CBitFont* font = load(fileName, error, warnings);
  if (!font) {
    // Any failure is fatal, with the loader's message when there is one.
    if (!error.isEmpty()) GTFO("%s", (const char*)error);
    GTFO("Error loading font file '%s'", fileName);
  }
  return font;
}

void CFontCache::removeReference(CBitFont* font) {
  // The font must have come from load, since it is cast to a cache entry. Reaching 0 does not
  // delete it; only removeUnused does.
  if (font) --static_cast<CBitFontCacheEntry*>(font)->refCount;
}

void CFontCache::removeUnused(bool) {
  if (!initialised) return;
  int kept = 0;
  // Compacts in place: each referenced entry moves down to the next kept index and takes it as its
  // slot, and unreferenced entries are deleted. Reference counts 1, 0, 2 leave two entries, at
  // slots 0 and 1.
  for (int i = 0; i < slotCount; ++i) {
    CBitFontCacheEntry* e = slots[i];
    slots[i] = nullptr;
    if (!e) continue;
    if (e->refCount == 0) {
      delete e;
      continue;
    }
    e->slot = kept;
    slots[kept++] = e;
  }
  slotCount = kept;
}

void CFontCache::kill() {
  if (!initialised) return;
  removeUnused();
  // Shutting down while any font is still referenced is fatal.
  if (slotCount > 0) GTFO("%d font left in the fnt cache.  See debug output for more info.", slotCount);
  initialised = false;
}

void CFontCache::memoryUsageReport(COutStream& out, bool detailed) {
  // Only referenced entries are reported, sorted by name ignoring case. Each font's bytes count
  // the object, its vertex buffer if it has one, and its glyph records, but not kerning or
  // textures.
  CBitFontCacheEntry* list[kSlots];
  int count = 0;
  for (int i = 0; i < slotCount; ++i)
    if (slots[i] && slots[i]->refCount > 0) list[count++] = slots[i];
  std::sort(list, list + count,
            [](const CBitFontCacheEntry* a, const CBitFontCacheEntry* b) { return __qel_stricmp(a->name, b->name) < 0; });
  int total = 0;
  if (detailed) {
    out.printf("%-45s%10s%8s%8s\n", "font", "bytes", "parts", "frames");
    out.printf("%-45s%10s%8s%8s\n", "-----------", "-----", "-----", "------");
  }
  for (int i = 0; i < count; ++i) {
    const CBitFontCacheEntry* f = list[i];
    const int bytes = int(sizeof(CBitFont)) + (f->vertexBuffer ? kFontVertexBufferBytes : 0) +
                      int(f->charCount * sizeof(SChar));
    total += bytes;
    if (detailed) out.printf("%-45s%10d\n", f->name, bytes);
  }
  if (detailed) {
    out.printf("--------------\n");
    char label[64];
    std::snprintf(label, sizeof label, "TOTAL for %d fonts", count);
    out.printf("%-45s%10d\n", label, total);
  } else {
    out.printf("%d fonts: %.1fK\n", count, double(total) / 1024.0);
  }
}
