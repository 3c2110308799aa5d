#pragma once
// The console's system font (CROMFont, one object reached through gROMFont),
// measured text lines (CMessage) and word wrapping (wrapText), used by the
// disc-error screens and the system dialog. Text is Windows-1252 bytes;
// "{A}"-style tokens draw controller-button glyphs. Sizes are pixels of the
// 640 x 480 logical screen.

#include <cstdint>

#include "host/os/rom_font.h"

class CStrList;

// The button tokens, in the order they are tested.
extern const char* const kWiiDPADUpButton;
extern const char* const kWiiDPADDownButton;
extern const char* const kWiiDPADLeftButton;
extern const char* const kWiiDPADRightButton;
extern const char* const kWiiAButton;
extern const char* const kWiiBButton;
extern const char* const kWii1Button;
extern const char* const kWii2Button;
extern const char* const kWiiPlusButton;
extern const char* const kWiiMinusButton;
extern const char* const kWiiCButton;
extern const char* const kWiiZButton;
extern const char* const kWiiCCAButton;
extern const char* const kWiiCCBButton;
extern const char* const kWiiCCXButton;
extern const char* const kWiiCCYButton;
extern const char* const kWiiCCLButton;
extern const char* const kWiiCCRButton;
extern const char* const kWiiCCZLButton;
extern const char* const kWiiCCZRButton;
extern const char* const kWiiGCAButton;
extern const char* const kWiiGCBButton;
extern const char* const kWiiGCXButton;
extern const char* const kWiiGCYButton;
extern const char* const kWiiGCZButton;
extern const char* const kWiiGCLButton;
extern const char* const kWiiGCRButton;
inline constexpr int kNumButtonTokens = 27;

class CROMFont {
public:
  ~CROMFont();
  // Loads the font once: fatal halts "Ins. memory to load ROM font." and
  // "ROM font is available in boot ROM ver 0.8 or later.".
  void init();
  // Whether `text` starts with a button token; gives its texture rectangle
  // (texel / (255, 127)) and size factor.
  bool getButtonTex(const char* text, float* tu0, float* tv0, float* tu1, float* tv1, float* factor);
  float getTextWidth(const char* text);  // the widest line
  // Width of a button glyph at (x, y); draws it unless `measureOnly`.
  float drawButton(float x, float y, float tu0, float tv0, float tu1, float tv1, float factor, bool measureOnly);
  void drawString(float x, float y, const char* text);   // left-aligned, y the top of the first line
  void drawStringC(float x, float y, const char* text);  // each line centred on x
  void drawShadow(void (CROMFont::*draw)(float, float, const char*), float x, float y, const char* text);
  void drawChar(float x, float y, int cellX, int cellY);

  float lineBoxHeight() const;  // (ascent + descent) x scale
  float lineAdvance() const;    // leading x scale

  OSFontHeader* fontData = nullptr;
  float scale = 1.0f;
  uint32_t colour = 0xFFFFFFFF;  // ARGB
  uint32_t shadowColour = 0;     // 0: no shadow
  float fade = 1.0f;
  float shadowOffsetX = 2.0f, shadowOffsetY = 2.0f;
  bool initialised = false;
  bool drawingShadow = false;
  const char* buttons = nullptr;  // "ui\\wii_controller_buttons.tga"

private:
  void drawLine(float x, float y, const char* text, int length);
};

extern CROMFont myROMFont;
extern CROMFont* gROMFont;

class CMessage {
public:
  ~CMessage() { setText(nullptr); }
  void setText(const char* text);  // measured with the system font at scale 1
  float width = 0.0f;
  float height = 0.0f;
  char* text = nullptr;  // owned copy in MEM2
  uint32_t flags = 0;    // 2: centred horizontally; 4: centred vertically on its y
};

// Wraps `text` into `lines` no wider than `maxWidth`, re-wrapping narrower (up
// to four times, by 0.9 each) while the narrowest line is under a fifth of
// the width. A word wider than the line is broken where it must be (the
// last pass that needed no such break is kept).
void wrapText(const char* text, CStrList& lines, float maxWidth);

// Every glyph and button quad the font draws, in screen pixels, is handed to
// this hook (null: nowhere) before it goes to the render back end
// (APIDLLpolyListD3DTL at the next 2D depth, blended). Quads go to the back
// end only once the graphics device is up; before that text is measured only.
struct SFontQuad {
  float x0, y0, x1, y1;
  float u0, v0, u1, v1;
  uint32_t colour;     // ARGB
  bool button;
  const void* sheet;   // the glyph sheet (null for a button)
};
extern void (*gSystemFontQuadHook)(const SFontQuad& quad);

int wiiEndThreadedLoadIndicator();  // -1: no operation starts one
