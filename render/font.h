#pragma once
// Bitmap fonts (CBitFont) and the font cache (CFontCache).
//
// A font is a text file in "data" (versions 1-3, see font.cpp), up to eight
// page textures held by the texture cache, and an optional ".kern" file.
// Characters are UTF-8; a glyph is found by binary search on a key made of
// the character's bytes packed big-endian from the top byte. Drawing batches
// one quad per glyph and hands the batch to the render API's quad list when
// the page changes, the batch is nearly full, or flushAllFonts runs.

#include <cstdint>

#include "core/ql_string.h"
#include "core/str_list.h"
#include "render/mini3d.h"
#include "render/render_records.h"
#include "render/texture.h"

class CInStream;
class COutStream;

inline constexpr const char* kFontDirectory = "data";
inline constexpr int kFontPages = 8;
inline constexpr int kFontVertexBufferBytes = 32032;
inline constexpr int kFontBatchVertices = 1000;

struct SKernEntry {
  uint32_t key;  // the following character; 0 ends a list
  float amount;  // in scaled space widths
};

struct SChar {
  uint32_t key;
  uint16_t x, y, width, height;
  uint16_t page;
  int16_t yOffset, advance, xOffset;
  float leftU, topV, rightU, bottomV;
  SKernEntry* kerning;

  // The amount towards the character at `next`, or 0.
  float findKernTo(const char* next) const;
};

class CBitFont {
 public:
  CBitFont() = default;
  CBitFont(const CBitFont&) = delete;
  CBitFont& operator=(const CBitFont&) = delete;
  virtual ~CBitFont();
  virtual float getTextWidth(const char* text) const;
  virtual int getTextHeight(const char* text) const;

  // ---- loading and lifetime ----
  bool loadFnt(CInStream& in, const char* fileName, String& error, CStrList& warnings);
  bool loadFntVersion1(CInStream& in);
  bool loadFntVersion2(CInStream& in, const char* fileName);
  bool loadFntVersion3(CInStream& in, const char* fileName);
  bool loadKerning(CInStream& in);
  bool cache(String& error, CStrList& warnings);
  void cacheUngracefully();
  void kill();
  void reset();

  // ---- drawing ----
  int drawText(const char* text, float x, float y, uint32_t colour, uint32_t shadowColour) const;
  int drawText(float x, float y, uint32_t colour, uint32_t shadowColour, const char* text) const {
    return drawText(text, x, y, colour, shadowColour);
  }
  int drawTextC(float x, float y, uint32_t colour, uint32_t shadowColour, const char* text) const;
  void flush() const;
  void selectTexture(int page, ETextureStage stage) const;

  // ---- measuring ----
  float getCharWidth(const char* c) const;
  const SChar* getCharInfo(const char* c) const;
  static int getCharBytes(const char* c);
  static uint32_t getCharKey(const char* c);
  int fitText(const char* source, char* destination, int destinationSize, int maxWidth, int flags,
              int* consumed) const;
  int wrapText(const char* source, char* lines, int maxLines, int lineSize, int maxWidth) const;

  int getSpaceWidth() const;
  void setSpaceWidth(int w);
  void setScale(float s);

  SChar* charList = nullptr;
  uint32_t charCount = 0;
  textureStruct textures[kFontPages];
  void* vertexBuffer = nullptr;
  SD3DTLVertex* batch = nullptr;
  mutable int32_t batchCount = 0;
  mutable int32_t batchPage = 0;
  int32_t widestChar = 0, tallestChar = 0;
  int32_t lineHeight = 0;
  int32_t charSpacing = 1;
  int32_t lineGap = 2;
  int32_t shadowOffsetX = 2, shadowOffsetY = 1;
  int32_t spaceWidth = 0;
  SKernEntry* kernList = nullptr;
  int32_t paddingUp = 0, paddingRight = 0, paddingDown = 0, paddingLeft = 0;
  float vertexZ = 1.1f, vertexRhw = 1.0f / 1.1f;
  float scale = 1.0f;
  float baseHeight = 12.0f;
  int32_t outline = 0;

 private:
  int drawTextPolygon(const char* text, float x, float y, uint32_t colour) const;
  int drawChar(const char* c, float x, float y, uint32_t colour, uint32_t shadowColour) const;
  float spaceAdvance() const;  // unscaled
  int highestPage() const;
  void registerFont();
  void unregisterFont();
  friend class CFontCache;
};

class CBitFontCacheEntry : public CBitFont {
 public:
  ~CBitFontCacheEntry() override;
  int32_t slot = 0;
  int32_t refCount = 0;
  char name[256] = {};
};

class CFontCache {
 public:
  static constexpr int kSlots = 16;
  static void init();
  static void kill();
  static CBitFont* load(const char* fileName, String& error, CStrList& warnings);
  static CBitFont* load(const char* fileName);
  static void removeReference(CBitFont* font);
  static void removeUnused(bool flag = false);
  static void memoryUsageReport(COutStream& out, bool detailed);
  static CBitFontCacheEntry* allocFromCache(String& error);

  static bool initialised;
  static CBitFontCacheEntry* slots[kSlots];
  static int slotCount;
};

inline constexpr int kMaxFonts = 20;
extern CBitFont* gFontList[kMaxFonts];
extern int gFontCount;

// Draws every registered font's waiting batch, in registry order.
void flushAllFonts();

// The game's fonts, loaded by the game and read by the engine's text, signs
// and debug tables (the render debug tools' gEdFont is in
// render/debug_draw_tools.h).
extern CBitFont* gTitleFont;   // all six are the same font once loaded; null before
extern CBitFont* gHudFont;
extern CBitFont* gMediumFont;
extern CBitFont* gSmallFont;
extern CBitFont* gDebugFont;
extern CBitFont* gMatrixFont;
extern float gFontScale;
extern bool bFontsCached;
