/*
 * Draws and measures text in the console's ROM font. drawString and drawStringC first redraw the
 * text offset in the shadow colour through drawShadow, then set white blended state with
 * STextState and walk each line in drawLine. drawLine turns each button token into a quad over a
 * button texture built on first use, and each other character into a quad over the glyph sheet the
 * OS reports, switching stage 0's texture only when the sheet changes. emit passes every quad to
 * the hook and, once the device is up, to the back end. CMessage::setText and wrapText rely on
 * getTextWidth for their sizes.
 */
#include "platform/system_font.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/str_list.h"
#include "host/os/os_fatal.h"
#include "host/os/os_mutex.h"
#include "render/mini3d.h"
#include "platform/render_device.h"
#include "render/render_geometry.h"
#include "platform/render_state_ops.h"
#include "platform/render_textures.h"
#include "render/render_records.h"

// kButtons holds each token's address; getButtonTex tests tokens as prefixes in table order, and
// since every token ends in '}', no token is a prefix of another.
const char* const kWiiDPADUpButton = "{^}";
const char* const kWiiDPADDownButton = "{v}";
const char* const kWiiDPADLeftButton = "{<}";
const char* const kWiiDPADRightButton = "{>}";
const char* const kWiiAButton = "{A}";
const char* const kWiiBButton = "{B}";
const char* const kWii1Button = "{1}";
const char* const kWii2Button = "{2}";
const char* const kWiiPlusButton = "{+}";
const char* const kWiiMinusButton = "{-}";
const char* const kWiiCButton = "{C}";
const char* const kWiiZButton = "{Z}";
const char* const kWiiCCAButton = "{a}";
const char* const kWiiCCBButton = "{b}";
const char* const kWiiCCXButton = "{x}";
const char* const kWiiCCYButton = "{y}";
const char* const kWiiCCLButton = "{L}";
const char* const kWiiCCRButton = "{R}";
const char* const kWiiCCZLButton = "{ZL}";
const char* const kWiiCCZRButton = "{ZR}";
const char* const kWiiGCAButton = "{GA}";
const char* const kWiiGCBButton = "{GB}";
const char* const kWiiGCXButton = "{GX}";
const char* const kWiiGCYButton = "{GY}";
const char* const kWiiGCZButton = "{GZ}";
const char* const kWiiGCLButton = "{GL}";
const char* const kWiiGCRButton = "{GR}";

// Called from emit for every quad, even before the graphics device exists.
void (*gSystemFontQuadHook)(const SFontQuad& quad) = nullptr;

namespace {

// A token's rectangle in texels of the 256 x 128 button texture, and the texel-to-pixel scale of
// its glyph. x0 > x1 or y0 > y1 mirrors the image: down reuses up's rectangle with y swapped (73
// to 50), and left reuses right's with x swapped (253 to 228).
struct SButtonRect {
  const char* const* token;
  float x0, y0, x1, y1, factor;
};
// The base texel-to-pixel scale; getButtonTex also reports it when no token matches.
constexpr float k = 0.74f;
const SButtonRect kButtons[kNumButtonTokens] = {
    {&kWiiDPADUpButton, 226, 50, 253, 73, k},       {&kWiiDPADDownButton, 226, 73, 253, 50, k},
    {&kWiiDPADLeftButton, 253, 81, 228, 107, k},    {&kWiiDPADRightButton, 228, 81, 253, 107, k},
    {&kWiiAButton, 0, 57, 37.5f, 93.5f, k},         {&kWiiBButton, 38, 57, 72.5f, 98.5f, k},
    {&kWii1Button, 91, 38, 118.5f, 65.5f, k * 1.2f}, {&kWii2Button, 119, 38, 146.5f, 65.5f, k * 1.2f},
    {&kWiiPlusButton, 72, 38, 90, 56, k * 1.65f},   {&kWiiMinusButton, 51, 38, 70.5f, 56.5f, k * 1.65f},
    {&kWiiCButton, 147, 38, 185.5f, 65.5f, k},      {&kWiiZButton, 73, 66, 110.5f, 101.5f, k},
    {&kWiiCCAButton, 149, 66, 186.5f, 103.5f, k},   {&kWiiCCBButton, 111, 66, 148.5f, 103.5f, k},
    {&kWiiCCXButton, 187, 38, 224.5f, 75.5f, k},    {&kWiiCCYButton, 187, 76, 224.5f, 113.5f, k},
    {&kWiiCCLButton, 81, 107, 131.5f, 124.5f, k * 1.2f}, {&kWiiCCRButton, 133, 107, 183.5f, 124.5f, k * 1.2f},
    {&kWiiCCZLButton, 0, 95, 38.5f, 122.5f, k},     {&kWiiCCZRButton, 39, 99, 77.5f, 126.5f, k},
    {&kWiiGCAButton, 0, 0, 37.5f, 37.5f, k},        {&kWiiGCBButton, 38, 5, 65.5f, 32.5f, k * 1.15f},
    {&kWiiGCXButton, 66, 0, 89.5f, 37.5f, k},       {&kWiiGCYButton, 90, 0, 124.5f, 23.5f, k},
    {&kWiiGCZButton, 0, 38, 50.5f, 55.5f, k},       {&kWiiGCLButton, 125, 4, 177.5f, 37.5f, k},
    {&kWiiGCRButton, 178, 4, 230.5f, 37.5f, k},
};

// Scales the alpha byte by `fade` and clamps it to 0..255, with NaN giving 0; the colour bytes are
// kept. Example: 0x80FFFFFF at fade 0.5 gives alpha 64, so 0x40FFFFFF.
uint32_t withFade(uint32_t argb, float fade) {
  float a = fade * float(argb >> 24);
  uint32_t alpha = !(a > 0.0f) ? 0 : a >= 255.0f ? 255 : uint32_t(a);
  return (argb & 0x00FFFFFFu) | alpha << 24;
}

// The glyph sheet in use as stage 0's texture: the back end's texture record
// over the font's own sheet memory, with a GPU object of its own.
CTexture systemFontTexture;
GXTexObj systemFontTexObj;
const void* selectedSheet = nullptr;  // the sheet systemFontTexture shows
const void* currentSheet = nullptr;   // the sheet of the glyph being drawn

// Rebuilds the texture record around `sheet` and re-initialises its GPU object under renderMutex,
// with the source-alpha blend set there too. It then makes the record stage 0's desired texture
// and remembers the sheet, so drawLine can skip this call for the next glyph on the same sheet.
void selectSystemFont(void* sheet, const OSFontHeader* font) {
  systemFontTexture = CTexture{};
  systemFontTexture.gxTex = &systemFontTexObj;
  systemFontTexture.owned = 1;
  systemFontTexture.width = font->sheetWidth;
  systemFontTexture.height = font->sheetHeight;
  {
    OSLockMutex(&renderMutex);
    GXInitTexObj(&systemFontTexObj, sheet, font->sheetWidth, font->sheetHeight, GXTexFmt(font->sheetFormat),
                 GX_CLAMP, GX_CLAMP, false);
    GXInitTexObjLOD(&systemFontTexObj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, false, false, 1);
    srcBlend = GX_BL_SRCALPHA;
    APIDLLsetDestBlend(0);  // inverse source alpha
    OSUnlockMutex(&renderMutex);
  }
  CMini3D::removeTextureFromCache(nullptr);
  desiredTexture[0] = &systemFontTexture;
  lastTexture[0] = nullptr;
  selectedSheet = sheet;
}

// The controller-button glyphs: a 256 x 128 intensity-alpha texture in a
// texture slot of the back end, made on first use. Each token's rectangle
// holds a white disc with a darker rim, so every glyph shows where it lies.
int buttonTextureHandle = 0;

// Builds the button texture when there is no slot yet or the slot's data has gone (dataSize 0),
// then selects it on stage 0 with source-alpha blending.
void selectButtonTexture() {
  if (buttonTextureHandle == 0 || textureList[buttonTextureHandle].dataSize == 0) {
    constexpr int w = 256, h = 128;
    SAPITexture tex;
    tex.type = kTexGCGrayscaleAlpha8;
    tex.width = w;
    tex.height = h;
    tex.transparency = 1;
    tex.mipCount = 0;
    tex.parameter = 0;
    tex.parameter2 = 0;
    buttonTextureHandle = APIDLLallocateTexture(&tex, false);
    std::vector<uint8_t> texels(size_t(w) * h * 2, 0);
    // Example: texel (5, 6) is in tile 1 x 64 + 1 = 65 at position 2 x 4 + 1 = 9, so its bytes are
    // 2098 and 2099.
    auto put = [&](int x, int y, uint8_t a, uint8_t i) {
      // IA8 tiles of 4 x 4 texels, alpha byte then intensity byte.
      size_t tile = size_t(y / 4) * (w / 4) + size_t(x / 4), in = size_t(y % 4) * 4 + size_t(x % 4);
      texels[(tile * 16 + in) * 2] = a;
      texels[(tile * 16 + in) * 2 + 1] = i;
    };
    for (const auto& b : kButtons) {
      // Rectangles may be mirrored, so the corners are put in order before the disc is filled.
      float x0 = b.x0 < b.x1 ? b.x0 : b.x1, x1 = b.x0 < b.x1 ? b.x1 : b.x0;
      float y0 = b.y0 < b.y1 ? b.y0 : b.y1, y1 = b.y0 < b.y1 ? b.y1 : b.y0;
      float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
      for (int y = int(y0); y < int(y1) && y < h; ++y)
        for (int x = int(x0); x < int(x1) && x < w; ++x) {
          // d is the squared distance from the centre in units of the half-sizes. Texels with d <=
          // 1 are opaque: intensity 160 on the rim (d > 0.6) and 255 inside.
          float dx = (float(x) + 0.5f - cx) / rx, dy = (float(y) + 0.5f - cy) / ry, d = dx * dx + dy * dy;
          if (d <= 1.0f) put(x, y, 255, d > 0.6f ? 160 : 255);
        }
    }
    tex.texels = texels.data();
    APIDLLuploadTexture(buttonTextureHandle, &tex);
  }
  srcBlend = GX_BL_SRCALPHA;
  APIDLLsetDestBlend(0);
  APIDLLselectTexture(buttonTextureHandle, 0);
  // Cleared so the next glyph after a button always reselects its sheet.
  selectedSheet = nullptr;
}

// Sends one quad as two triangles (0-1-2 and 0-2-3) at the next 2D depth. rhw is 1 / z, or 0 when
// z is 0.
void emit(const SFontQuad& q) {
  if (gSystemFontQuadHook) gSystemFontQuadHook(q);
  if (!rendgcInitialized) return;  // no graphics device yet: measured only
  float z = CMini3D::getNext2DZ();
  float rhw = z != 0.0f ? 1.0f / z : 0.0f;
  SD3DTLVertex v[4] = {
      {q.x0, q.y0, z, rhw, q.colour, 0, q.u0, q.v0},
      {q.x1, q.y0, z, rhw, q.colour, 0, q.u1, q.v0},
      {q.x1, q.y1, z, rhw, q.colour, 0, q.u1, q.v1},
      {q.x0, q.y1, z, rhw, q.colour, 0, q.u0, q.v1},
  };
  static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
  APIDLLpolyListD3DTL(v, 4, kIndices, 2, 0x20);
}

// Text is drawn in white material colour with blending on, each glyph or
// button one texture on a plain quad; all three are given back afterwards,
// and the blend factors return to the render API's default. The plain
// multi-texture blend matters: text may come after whatever the game drew
// last, and a projection's gobo blend left on would project a glyph sheet
// through a light's matrix and draw each glyph as a dark box, on the HOME
// menu or a dialog.
struct STextState {
  // The member initialisers read the current state before the constructor body changes it. The
  // destructor restores these three values, but it resets both blend factors to 0 instead of
  // restoring them.
  GXColor colour = constantColor;
  int blend = CMini3D::blendFlag;
  int multiTexture = CMini3D::getMultiTextureBlend();
  STextState() {
    APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
    CMini3D::blendFlag = 1;
    CMini3D::setMultiTextureBlend(0);
  }
  ~STextState() {
    APIDLLsetSrcBlend(0);
    APIDLLsetDestBlend(0);
    CMini3D::setMultiTextureBlend(multiTexture);
    CMini3D::blendFlag = blend;
    constantColor = colour;
  }
};

}  // namespace

CROMFont myROMFont;
CROMFont* gROMFont = &myROMFont;

// Frees the font buffer if there is one. Both fontData and initialised are reset, so a later
// init() would load the font again.
CROMFont::~CROMFont() {
  if (fontData) ourFree(fontData);
  fontData = nullptr;
  initialised = false;
}

void CROMFont::init() {
  if (initialised) return;
  // The buffer size depends on the font encoding the OS reports.
  int bytes = OSGetFontEncode() == OS_FONT_ENCODE_SJIS ? int(kOSFontBufferSizeSJIS) : int(kOSFontBufferSizeANSI);
  fontData = static_cast<OSFontHeader*>(ourMalloc2(bytes));
  if (!fontData) OSFatal(0xFFFFFFFFu, 0x000000FFu, "Ins. memory to load ROM font.");
  if (!OSInitFont(fontData)) OSFatal(0xFFFFFFFFu, 0x000000FFu, "ROM font is available in boot ROM ver 0.8 or later.");
  scale = 1.0f;
  colour = 0xFFFFFFFF;
  shadowColour = 0;
  fade = 1.0f;
  shadowOffsetX = shadowOffsetY = 2.0f;
  // Only the path is stored; the button glyphs drawn here come from the texture built in code.
  buttons = "ui\\wii_controller_buttons.tga";
  initialised = true;
}

// Both metrics are 0 before init() has loaded the font.
float CROMFont::lineBoxHeight() const { return fontData ? scale * float(fontData->ascent + fontData->descent) : 0.0f; }
float CROMFont::lineAdvance() const { return fontData ? scale * float(fontData->leading) : 0.0f; }

// On a match this gives the rectangle divided by (255, 127); for example {A} gives u 0..0.147 and
// v 0.449..0.736. *factor is written even when the result is false.
bool CROMFont::getButtonTex(const char* text, float* tu0, float* tv0, float* tu1, float* tv1, float* factor) {
  *factor = 0.74f;
  if (!text || text[0] != '{') return false;
  for (const SButtonRect& b : kButtons) {
    const char* token = *b.token;
    if (std::strncmp(text, token, std::strlen(token)) != 0) continue;
    *tu0 = b.x0 / 255.0f;
    *tv0 = b.y0 / 127.0f;
    *tu1 = b.x1 / 255.0f;
    *tv1 = b.y1 / 127.0f;
    *factor = b.factor;
    return true;
  }
  return false;
}

float CROMFont::drawButton(float x, float y, float tu0, float tv0, float tu1, float tv1, float factor,
                           bool measureOnly) {
  float s = scale;
  float bottom = y + lineBoxHeight();
  // 255 x (tu1 - tu0) gives back the texel width, so {A} at scale 1 is 0.74 x 37.5 = 27.75 pixels
  // wide.
  float right = x + factor * s * 255.0f * (tu1 > tu0 ? tu1 - tu0 : tu0 - tu1);
  // The glyph is centred vertically in the line box; pad is negative when the glyph is taller than
  // the box.
  float pad = ((bottom - y) - factor * s * 127.0f * (tv1 > tv0 ? tv1 - tv0 : tv0 - tv1)) / 2.0f;
  // Buttons are always white, with only the alpha taken from colour and fade.
  if (!measureOnly) emit({x, y + pad, right, bottom - pad, tu0, tv0, tu1, tv1, withFade(0xFFFFFFFF, fade * float(colour >> 24) / 255.0f), true, nullptr});
  return right - x;
}

void CROMFont::drawChar(float x, float y, int cellX, int cellY) {
  if (!fontData) return;
  float sw = fontData->sheetWidth, sh = fontData->sheetHeight;
  // The quad spans the full line box height while v spans the cell height, so a cell is stretched
  // to the box.
  emit({x, y, x + scale * fontData->cellWidth, y + lineBoxHeight(), cellX / sw, cellY / sh,
        (cellX + fontData->cellWidth) / sw, (cellY + fontData->cellHeight) / sh, withFade(colour, fade), false, currentSheet});
}

float CROMFont::getTextWidth(const char* text) {
  float widest = 0.0f, line = 0.0f;
  // A null text measures 0; each line feed starts a new line and the widest line wins.
  for (const char* p = text; p && *p;) {
    float tu0, tv0, tu1, tv1, factor;
    if (getButtonTex(p, &tu0, &tv0, &tu1, &tv1, &factor)) {
      line += drawButton(0, 0, tu0, tv0, tu1, tv1, factor, true);
      const char* close = std::strchr(p, '}');
      if (!close) GTFO("No closing brace on confirmed button string? Impossible!");
      p = close + 1;
      continue;
    }
    if (*p == '\n') {
      if (line > widest) widest = line;
      line = 0.0f;
    }
    int32_t advance;
    p = OSGetFontWidth(p, &advance);
    line += float(advance) * scale;
  }
  return line > widest ? line : widest;
}

void CROMFont::drawLine(float x, float y, const char* text, int length) {
  if (!fontData) return;  // nothing to draw with before init()
  float pen = x;
  for (int i = 0; i < length && text[i];) {
    float tu0, tv0, tu1, tv1, factor;
    if (getButtonTex(text + i, &tu0, &tv0, &tu1, &tv1, &factor)) {
      // During the shadow pass drawButton measures only, so buttons advance the pen but get no
      // shadow.
      if (!drawingShadow && rendgcInitialized) selectButtonTexture();
      pen += drawButton(pen, y, tu0, tv0, tu1, tv1, factor, drawingShadow);
      const char* close = std::strchr(text + i, '}');
      if (!close) GTFO("No closing brace on confirmed button string? Impossible!");
      i = int(close - text) + 1;
      continue;
    }
    if (text[i] == '\n') {
      y += lineAdvance();
      pen = x;
      ++i;
      continue;
    }
    void* sheet;
    int32_t cx, cy, advance;
    OSGetFontTexture(text + i, &sheet, &cx, &cy, &advance);
    currentSheet = sheet;
    // The sheet is reselected when the glyph is on another sheet or something else has taken stage
    // 0.
    if (rendgcInitialized && (sheet != selectedSheet || desiredTexture[0] != &systemFontTexture)) selectSystemFont(sheet, fontData);
    drawChar(pen, y, cx, cy);
    pen += float(advance) * scale;
    ++i;
  }
}

// The shadow is the same text drawn first, offset and in the shadow colour.
void CROMFont::drawShadow(void (CROMFont::*draw)(float, float, const char*), float x, float y, const char* text) {
  // The shadow pass clears shadowColour and sets drawingShadow, so the draw call it makes back
  // into drawString or drawStringC returns from here at once. Both colours are restored
  // afterwards.
  if (shadowColour == 0 || drawingShadow) return;
  uint32_t saved = colour, savedShadow = shadowColour;
  colour = shadowColour;
  shadowColour = 0;
  drawingShadow = true;
  (this->*draw)(x + shadowOffsetX, y + shadowOffsetY, text);
  drawingShadow = false;
  colour = saved;
  shadowColour = savedShadow;
}

void CROMFont::drawString(float x, float y, const char* text) {
  if (!text) return;
  // The shadow pass runs before `state` exists, so each pass sets up and restores the text state
  // on its own.
  drawShadow(&CROMFont::drawString, x, y, text);
  STextState state;
  drawLine(x, y, text, int(std::strlen(text)));
}

void CROMFont::drawStringC(float x, float y, const char* text) {
  if (!text) return;
  drawShadow(&CROMFont::drawStringC, x, y, text);
  STextState state;
  const char* p = text;
  while (*p) {
    char line[256];
    int n = 0;
    // A line longer than 255 bytes is cut at 255, and the rest is centred as a line of its own.
    while (n < 255 && p[n] && p[n] != '\n') {
      line[n] = p[n];
      ++n;
    }
    line[n] = 0;
    p += n;
    while (*p == '\n') ++p;  // a run of line feeds is one break
    drawLine(x - getTextWidth(line) / 2.0f, y, line, n);
    y += lineAdvance();
  }
}

void CMessage::setText(const char* t) {
  bool newEmpty = !t || !*t, oldEmpty = !text || !*text;
  // Setting the same text, or empty after empty, keeps the stored text and size.
  if ((newEmpty && oldEmpty) || (!newEmpty && !oldEmpty && std::strcmp(t, text) == 0)) return;
  if (text) ourFree(text);
  text = nullptr;
  width = height = 0.0f;
  if (newEmpty) return;
  size_t n = std::strlen(t) + 1;
  text = static_cast<char*>(ourMalloc2(int(n)));
  if (!text) GTFO("Out of memory");
  std::memcpy(text, t, n);
  // Measured at scale 1 whatever scale is in use; the height is one lineAdvance per line feed plus
  // one.
  float saved = gROMFont->scale;
  gROMFont->scale = 1.0f;
  width = gROMFont->getTextWidth(text);
  int feeds = 0;
  for (const char* p = text; *p; ++p) feeds += *p == '\n';
  height = float(1 + feeds) * gROMFont->lineAdvance();
  gROMFont->scale = saved;
}

namespace {

float widthOf(const std::string& text, size_t from, size_t to) {
  return gROMFont->getTextWidth(text.substr(from, to - from).c_str());
}

// The longest start of [from, to) that fits, at least one character, never
// splitting a button token.
size_t hardBreak(const std::string& text, size_t from, size_t to, float maxWidth) {
  // Measures each longer start of the range and stops at the first one that is too wide. When the
  // character before i is '{' with a '}' before `to`, i jumps past the '}', so "ab{A}" is tried as
  // "ab" and then "ab{A}", never "ab{".
  size_t end = from + 1;
  for (size_t i = from + 1; i <= to; ++i) {
    if (text[i - 1] == '{') {
      size_t close = text.find('}', i);
      if (close != std::string::npos && close < to) i = close + 1;
    }
    if (widthOf(text, from, i) > maxWidth) break;
    end = i;
  }
  return end;
}

}  // namespace

// Works on a copy of `source`; null gives one empty line. Each pass rebuilds `lines` at the
// current maxWidth.
void wrapText(const char* source, CStrList& lines, float maxWidth) {
  size_t n = source ? std::strlen(source) : 0;
  char* copy = static_cast<char*>(ourMalloc2(int(n + 1)));
  if (!copy) GTFO("Out of memory");
  if (n) std::memcpy(copy, source, n);
  copy[n] = 0;
  const std::string text(copy);
  std::vector<std::string> lastGood;
  bool haveGood = false;
  for (int pass = 0; pass < 5; ++pass) {
    lines.removeAll();
    float narrowest = 1e30f;
    bool broken = false;
    // Tracks the narrowest line with non-zero width for the stopping test.
    auto add = [&](size_t from, size_t to) {
      std::string line = text.substr(from, to - from);
      lines.add(line.c_str());
      float w = gROMFont->getTextWidth(line.c_str());
      if (w > 0.0f && w < narrowest) narrowest = w;
    };
    size_t lineStart = 0;
    long lastBreak = -1;
    for (size_t i = 0;; ++i) {
      char c = i < n ? text[i] : 0;
      // Widths are checked only at a space, a line feed or the end, each time measuring from
      // lineStart up to here.
      if (c != ' ' && c != '\n' && c != 0) continue;
      if (widthOf(text, lineStart, i) > maxWidth) {
        if (lastBreak < 0) {
          // A word wider than the line: break it where it must be.
          size_t end = hardBreak(text, lineStart, i, maxWidth);
          add(lineStart, end);
          lineStart = end;
          broken = true;
        } else {
          add(lineStart, size_t(lastBreak));
          lineStart = size_t(lastBreak) + 1;
        }
        lastBreak = -1;
        // The loop's ++i brings i back to lineStart, so the rest of the text is scanned again from
        // the new line start.
        i = lineStart - 1;  // scan on from the new line start
        continue;
      }
      if (c == ' ') {
        lastBreak = long(i);
      } else if (c == '\n') {
        add(lineStart, i);
        lineStart = i + 1;
        lastBreak = -1;
      } else {
        add(lineStart, i);
        break;
      }
    }
    // A pass that needed a hard break after a pass that did not gives way to that earlier result.
    if (broken && haveGood) {
      lines.removeAll();
      for (const std::string& l : lastGood) lines.add(l.c_str());
      break;
    }
    if (!broken) {
      lastGood.clear();
      for (int i = 0; i < lines.count; ++i) lastGood.push_back(lines[i]);
      haveGood = true;
    }
    maxWidth *= 0.9f;
    // Example: starting at 400, the next width is 360; a narrowest line of 50 is under 72, so
    // another pass runs. If no line has width, narrowest stays 1e30 and wrapping stops.
    if (narrowest >= 0.2f * maxWidth) break;
  }
  ourFree(copy);
}

// Always answers -1.
int wiiEndThreadedLoadIndicator() { return -1; }
