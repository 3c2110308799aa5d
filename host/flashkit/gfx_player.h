#pragma once
// The movie player behind a view of a ".gfx" movie (inside the kit only).
//
// One sandboxed Lua state per view. Its memory comes from the kit heap under
// the view's budget (hostFlashKitSetMovieBudget), checked before the kit heap
// is asked, so a greedy movie meets its own limit and never the kit's fatal
// one. Every host entry (first frame, Advance, Invoke, variables, events) is
// a protected call bounded by kGfxInstructionBudget instructions and by
// kGfxAllocationPerEntry bytes allocated (the work done in C, copying
// strings, shows only there). Other work done in C counts as instructions:
// pattern matching by its worst case before it starts, clips walked, bytes
// of movies and images read and compiled. What no count sees (one VM
// instruction that works for long in C) meets kGfxEntryCpuNanoseconds of the
// thread's CPU time. Kit memory the player takes for the view (nodes,
// texts, images) is charged to the view's own account, so
// it too meets the view's limit before the kit's fatal one. The first
// failure (runtime error, spent budget) makes the view inert: invokes answer
// false, nothing is drawn, and one line goes to the debug output.
//
// The display tree: nodes in one array, each a clip, rectangle, image or
// text with its children in drawing order. Node 0 is level 0's root; each
// loaded level has a root of its own. A node's Lua face is one userdata,
// (node, generation); a removed node's userdata and GFxValue handles read as
// nothing from then on.
//
// Time moves only with Advance.

#include <cstdint>
#include <functional>
#include <string>

#include "host/flashkit/gfx_internal.h"

struct lua_State;

inline constexpr int64_t kGfxInstructionBudget = 2000000;
// The thread CPU time one host entry of a movie may use, in nanoseconds,
// whatever its instructions cost in C (a single instruction may walk a long
// metatable chain or compare two long strings): about ten times what a plain
// loop spending the whole instruction budget takes in an optimised build, so
// a movie over it has long spent what its budget stands for. Past it the
// entry stops with the budget's error. The program's callbacks, and the
// reading and compiling the budget already counts by size, are left out.
// The player's own C++ runs several times slower in a checked or
// unoptimised build (the Lua VM, the system's library, does not), so the
// kit's calls a movie makes cost more there: the limit grows with them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
#define GFX_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GFX_SLOW_BUILD 1
#endif
#endif
#ifdef GFX_SLOW_BUILD
inline constexpr int64_t kGfxEntryCpuNanoseconds = 240000000;
#else
inline constexpr int64_t kGfxEntryCpuNanoseconds = 60000000;
#endif
#undef GFX_SLOW_BUILD
// Tables one `__index` or `__newindex` chain may pass through, counted when
// `setmetatable` links them.
inline constexpr int kGfxMetatableChainMax = 64;
// Values one library call may spread onto the stack (table.unpack,
// string.byte, utf8.codepoint).
inline constexpr int kGfxCallValuesMax = 4096;
inline constexpr size_t kGfxAllocationPerEntry = size_t(64) << 20;   // bytes one host entry may allocate
inline constexpr size_t kGfxPatternSubjectMax = 4096;
// Kit memory a view's player may hold besides its Lua state (nodes, texts,
// images, what it reads), as a multiple of the movie budget.
inline constexpr size_t kGfxNativeBudgetPerMovieBudget = 2;
// Clips below a level's root; deeper ones are refused, so every walk of the
// tree stays short.
inline constexpr int kGfxClipDepthMax = 256;
// Images: pixels at most, and the bytes of a file read for one.
inline constexpr size_t kGfxImageMaxPixels = size_t(1) << 20;
inline constexpr size_t kGfxImageFileMax = 18 + 255 + kGfxImageMaxPixels * 4 + 4096;
inline constexpr float kGfxStageWidth = 854.0f, kGfxStageHeight = 448.0f;

extern const char* const kGfxPlayerPrelude;

class GFxPlayer : public GNewOverrideBase {
public:
  // The player of `view` over the definition's source; null only when the
  // kit heap cannot hold the record. A state that cannot be made leaves the
  // player inert.
  static GFxPlayer* create(GFxMovieView* view, GFxMovieDef* def);
  ~GFxPlayer();

  void firstFrame();   // runs the movie's chunk once
  bool invoke(const char* path, GFxValue* result, const GFxValue* args, unsigned argCount);
  bool setVariable(const char* path, const GFxValue& value);
  bool getVariable(GFxValue* out, const char* path);
  void advance(float seconds);
  bool handleEvent(const GFxEvent& event);

  // Operations on handles (GFxValue) of this view.
  bool handleGetMember(int32_t ref, const char* name, GFxValue* out);
  bool handleSetMember(int32_t ref, const char* name, const GFxValue& value);
  bool handleInvoke(int32_t ref, const char* method, GFxValue* result, const GFxValue* args, unsigned argCount);
  bool handleSetVisible(int32_t ref, bool visible);
  bool handleGetVisible(int32_t ref, bool* visible);
  bool handleGoto(int32_t ref, const char* label, bool play);

  bool inert() const { return m_bInert; }
  bool started() const { return m_bFirstFrameDone; }
  const GKitString& failure() const { return m_sFailure; }

  struct Impl;   // the Lua side and the display tree (gfx_player.cpp)
  Impl* m_pImpl = nullptr;

private:
  GFxPlayer() {}
  bool m_bInert = false;
  bool m_bFirstFrameDone = false;
  GKitString m_sFailure;
};

// Compiles a movie's source text in a throwaway sandbox: false with the
// message for a syntax error (or text the player refuses).
bool gfxCheckMovieSource(const char* name, const GKitString& text, GKitString& error);

// The built-in 8 x 16 font: one byte a row, bit 7 the leftmost pixel, for
// characters 32..126 (others draw as '?').
const uint8_t* gfxFontGlyph(unsigned char c);

// A font drawn from a glyph atlas (a font library's, made by the font
// movie): metrics in pixels at pixelSize, the page as GPU tiles, white with
// the coverage as alpha.
struct GFxAtlasFont {
  struct Glyph {
    uint32_t code;
    int x, y, width, height, bearingX, bearingY, advance;
  };
  struct Kern {
    uint32_t left, right;
    int amount;
  };
  GKitString name;
  int pixelSize = 0, ascent = 0, descent = 0, lineHeight = 0, width = 0, height = 0;
  GKitVector<Glyph> glyphs;   // ascending codes
  GKitVector<Kern> kerning;   // ascending (left, right)
  GKitVector<uint8_t> tiles;
  // A character the atlas lacks reads as its '?', or as nothing (null).
  const Glyph* glyph(uint32_t code) const;
  int kern(uint32_t left, uint32_t right) const;
};

// The metrics text of an atlas (the font writer's) over a page already
// decoded; false with the reason for text that does not describe the page.
bool gfxParseFontMetrics(const char* text, size_t size, int pageWidth, int pageHeight, GFxAtlasFont& font,
                         GKitString& error);
// The (name, page, metrics) triples a font movie lists in `this.fonts`, read
// by running its chunk alone under the movie budgets; false when it fails.
bool gfxReadFontList(const char* name, const GKitString& source, GKitVector<GKitString>& triples);
GFxFontLib* gfxMovieFontLib(GFxMovieDef* def);
void gfxLoadAtlasFonts(GFxMovieDef* def, GKitVector<GFxAtlasFont*>& fonts);   // failures go to the debug output
void gfxFreeAtlasFonts(GKitVector<GFxAtlasFont*>& fonts);
// The atlas a movie's text in font `name` (after the font map) draws with;
// null for the built-in font.
const GFxAtlasFont* gfxMovieAtlasFont(GFxMovieDef* def, const char* name);

// Text layout with an atlas: the pen's step from `prev` (0 at a line's
// start) to `code`, in units of a text of `size`.
float gfxAtlasStep(const GFxAtlasFont& font, uint32_t prev, uint32_t code, float size);
// The next character of UTF-8 text (malformed bytes read one by one).
uint32_t gfxNextCodePoint(const char*& t);

// One visible item of a player's display tree, in drawing order, with its
// place on the stage (854 x 448, y down).
struct GFxPlayerItem {
  struct Icon {
    const char* marker = "";
    const uint8_t* pixels = nullptr;   // RGBA, top row first; null when the image did not load
    const uint8_t* tiles = nullptr;    // the same as GPU tiles
    int pixelWidth = 0, pixelHeight = 0;
    float width = 0, height = 0;
  };
  uint8_t kind = 0;   // 0 clip, 1 rectangle, 2 image, 3 text
  int depth = 0;
  float x = 0, y = 0, scale = 1, alpha = 1;   // stage position, world scale and alpha
  float width = 0, height = 0;                // in the item's own units
  uint32_t color = 0;                         // 0xRRGGBB
  const char* name = "";
  const char* text = "";
  const char* src = "";
  const char* font = "";
  const GFxAtlasFont* atlas = nullptr;   // null: the built-in font
  unsigned fontFlags = 0;
  float size = 16;
  bool wrap = false;
  uint8_t align = 0, autoSize = 0;
  float textWidth = 0, textHeight = 0;
  const uint8_t* pixels = nullptr;
  const uint8_t* tiles = nullptr;
  int pixelWidth = 0, pixelHeight = 0;
  GKitVector<Icon> icons;
};
void gfxPlayerWalk(const GFxPlayer* player, const std::function<void(const GFxPlayerItem&)>& visit);

// One laid-out piece of a text item, in the item's units from its top-left:
// a glyph of the built-in font (code), of the item's atlas (glyph) or an icon.
struct GFxTextPiece {
  float x, y, w, h;
  uint32_t code;
  const GFxPlayerItem::Icon* icon;
  const GFxAtlasFont::Glyph* glyph;
};
void gfxLayoutText(const GFxPlayerItem& item, const std::function<void(const GFxTextPiece&)>& visit);

// Targa (uncompressed or run-length, true-colour 24/32 bits or grey 8 bits,
// either row order) to RGBA rows, top first. False for anything else, for
// more than kGfxImageMaxPixels, or for a file that does not hold what its
// header says (checked before the pixels are allocated).
bool gfxDecodeTarga(const uint8_t* bytes, size_t size, int& width, int& height, GKitVector<uint8_t>& rgba);

// A point of the view's viewport (pixels from its top-left) on the stage.
void gfxViewToStage(const GFxMovieView* view, float x, float y, float& sx, float& sy);

// Movie definitions as the player reads them.
GFxFileOpenerBase* gfxMovieOpener(GFxMovieDef* def);
GFxFontMap* gfxMovieFontMap(GFxMovieDef* def);
const GKitString& gfxMovieSource(GFxMovieDef* def);

// Drawing (gfx_player_draw.cpp): the view's items as alpha-blended quads
// through GX, the stage fitted to the viewport; and the text dump.
void gfxDrawPlayer(GFxMovieView* view, GFxPlayer* player);
void gfxPlayerMarkDrawn(GFxPlayer* player);   // the GPU may read its images until GXDrawDone
void gfxTileRGBA(const uint8_t* rgba, int width, int height, GKitVector<uint8_t>& tiles);
std::string gfxDumpPlayer(const GFxPlayer* player);
