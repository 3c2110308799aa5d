// Text drawn with a font library's glyph atlases: placement from the
// metrics (bearings, advances, kerning, line height), the '?' standing in for
// a missing glyph, wrapping, the page on the software GPU, atlases refused
// for files that do not hold together, and the switch back to the built-in
// font.
#include "game_movie_fixture.h"
#include "host/flashkit/gfx_player.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "tools/font_atlas_writer.h"

namespace {

// A page of solid glyph boxes, 8 pixels to the em: 'A' tall, 'V' short and
// kerned after 'A', '?' and a space.
SFontAtlas smallAtlas() {
  SFontAtlas a;
  a.name = "Futurist";
  a.pixelSize = 8, a.ascent = 6, a.descent = 2, a.lineHeight = 10;
  a.width = 16, a.height = 8;
  a.glyphs = {{' ', 0, 0, 0, 0, 0, 0, 2}, {'?', 8, 0, 2, 5, 1, 5, 3}, {'A', 0, 0, 3, 6, 1, 6, 5}, {'V', 4, 0, 3, 4, 0, 4, 4}};
  a.kerning = {{'A', 'V', -1}};
  a.coverage.assign(size_t(a.width) * a.height, 0);
  for (const SFontAtlasGlyph& g : a.glyphs)
    for (int y = g.y; y < g.y + g.height; ++y)
      for (int x = g.x; x < g.x + g.width; ++x) a.coverage[size_t(y) * a.width + x] = 255;
  return a;
}

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class AtlasFontTest : public PlayerTest {
protected:
  void SetUp() override {
    PlayerTest::SetUp();
    const SFontAtlas atlas = smallAtlas();
    addFile("flash\\f.tga", fontAtlasTarga(atlas));
    addFile("flash\\f.txt", bytesOf(fontAtlasMetricsText(atlas)));
    GFxFontMap* map = new GFxFontMap();
    map->MapFont("$GameFont1", "Futurist", GFxFontMap::MFF_Original);
    loader->SetFontMap(map);
    map->Release();
  }
  void TearDown() override {
    hostFlashKitUseBuiltInFont(false);
    PlayerTest::TearDown();
  }
  // A font library over a font movie made from `source`; its atlases' names.
  std::vector<std::string> registerFonts(const std::string& source) {
    addMovie("flash\\fonts.gfx", source);
    GFxMovieDef* def = load("flash\\fonts.gfx");
    EXPECT_NE(def, nullptr);
    GFxFontLib* lib = new GFxFontLib();
    loader->SetFontLib(lib);
    lib->Release();
    lib->AddFontsFrom(def, true);
    std::vector<std::string> names;
    for (const GFxAtlasFont* f : lib->m_aFonts) names.push_back(f->name.c_str());
    return names;
  }
  static std::string fontList(const char* metrics) {
    return std::string("this.fonts = {{name = \"Futurist\", page = \"flash\\\\f.tga\", metrics = \"") + metrics +
           "\"}}\n";
  }
  // The first text item of `view` and its laid-out pieces.
  static GFxPlayerItem firstText(GFxMovieView* view, std::vector<GFxTextPiece>& pieces) {
    GFxPlayerItem found;
    bool seen = false;
    gfxPlayerWalk(view->player(), [&](const GFxPlayerItem& item) {
      if (item.kind != 3 || seen) return;
      seen = true;
      found = item;
      gfxLayoutText(item, [&](const GFxTextPiece& p) { pieces.push_back(p); });
    });
    EXPECT_TRUE(seen);
    return found;
  }
};

struct PieceCase {
  float x, y, w, h;
  uint32_t code, glyph;
};

void expectPieces(const std::vector<GFxTextPiece>& got, const std::vector<PieceCase>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(got[i].x, want[i].x);
    EXPECT_FLOAT_EQ(got[i].y, want[i].y);
    EXPECT_FLOAT_EQ(got[i].w, want[i].w);
    EXPECT_FLOAT_EQ(got[i].h, want[i].h);
    EXPECT_EQ(got[i].code, want[i].code);
    ASSERT_NE(got[i].glyph, nullptr);
    EXPECT_EQ(got[i].glyph->code, want[i].glyph);
  }
}

}  // namespace

TEST_F(AtlasFontTest, GlyphsArePlacedByTheMetrics) {
  EXPECT_EQ(registerFonts(fontList("flash\\\\f.txt")), std::vector<std::string>{"Futurist"});
  GFxMovieView* view = play(R"(
    this.t = this:addText{text = "AV ?x\nV", size = 16, autoSize = "left"}
    this.w = this:addText{text = "AAA", size = 16, width = 22, wrap = true, y = 100}
    function this:vSize(f) return f.textWidth, f.textHeight end
  )");
  ASSERT_NE(view, nullptr);
  std::vector<GFxTextPiece> pieces;
  const GFxPlayerItem item = firstText(view, pieces);
  ASSERT_NE(item.atlas, nullptr);
  // Size 16 over an 8-pixel atlas: every metric doubled. 'V' moves back by
  // the A-V kerning; the space draws nothing; 'x' is not in the atlas and
  // shows its '?'; the second line starts a line height down, unkerned.
  expectPieces(pieces, {{2, 0, 6, 12, 'A', 'A'},
                        {8, 4, 6, 8, 'V', 'V'},
                        {22, 2, 4, 10, '?', '?'},
                        {28, 2, 4, 10, 'x', '?'},
                        {0, 24, 6, 8, 'V', 'V'}});
  EXPECT_FLOAT_EQ(item.textWidth, 32);    // 10 + 6 + 4 + 6 + 6
  EXPECT_FLOAT_EQ(item.textHeight, 40);   // two lines of 20

  // Wrapping by advances: the third 'A' would end at 30, past the width.
  std::vector<GFxTextPiece> wrapped;
  gfxPlayerWalk(view->player(), [&](const GFxPlayerItem& i) {
    if (i.kind == 3 && std::string(i.text) == "AAA") gfxLayoutText(i, [&](const GFxTextPiece& p) { wrapped.push_back(p); });
  });
  expectPieces(wrapped, {{2, 0, 6, 12, 'A', 'A'}, {12, 0, 6, 12, 'A', 'A'}, {2, 20, 6, 12, 'A', 'A'}});
  GFxValue size;
  ASSERT_TRUE(view->GetVariable(&size, "_root.w.textHeight"));
  EXPECT_EQ(size.GetNumber(), 40);

  // The switch the tests and golden frames use: back to 8 x 16 cells.
  hostFlashKitUseBuiltInFont(true);
  pieces.clear();
  const GFxPlayerItem builtIn = firstText(view, pieces);
  EXPECT_EQ(builtIn.atlas, nullptr);
  EXPECT_FLOAT_EQ(builtIn.textWidth, 5 * 8);
  ASSERT_EQ(pieces.size(), 6u);   // the new line is no piece
  EXPECT_EQ(pieces[1].glyph, nullptr);
  EXPECT_FLOAT_EQ(pieces[1].x, 8);
}

TEST_F(AtlasFontTest, FontsThatDoNotHoldTogetherAreLeftOut) {
  const std::string good = fontAtlasMetricsText(smallAtlas());
  const std::string glyphLines = good.substr(good.find('\n') + 1);
  const struct {
    const char* what;
    std::string metrics;
  } cases[] = {
      {"no font line", glyphLines},
      {"a page of another size", "font Futurist 8 6 2 10 32 8\n" + glyphLines},
      {"a glyph off the page", "font Futurist 8 6 2 10 16 8\nglyph 65 14 0 3 6 1 6 5\n"},
      {"glyphs out of order", "font Futurist 8 6 2 10 16 8\nglyph 65 0 0 3 6 1 6 5\nglyph 63 8 0 2 5 1 5 3\n"},
      {"a size of nothing", "font Futurist 0 6 2 10 16 8\n"},
      {"a cut line", "font Futurist 8 6 2 10 16 8\nglyph 65 0 0\n"},
      {"a line too long", "font Futurist 8 6 2 10 16 8\n" + std::string(300, ' ') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    addFile("flash\\bad.txt", bytesOf(c.metrics));
    EXPECT_TRUE(registerFonts(fontList("flash\\\\bad.txt")).empty());
  }
  // A missing page or metrics file; a list with a broken entry; a movie that
  // never ends its first frame; one that fails: none registers a font, none
  // stops the program.
  const struct {
    const char* what;
    std::string source;
  } movies[] = {
      {"a missing page", "this.fonts = {{name = 'Futurist', page = 'flash\\\\none.tga', metrics = 'flash\\\\f.txt'}}"},
      {"missing metrics", fontList("flash\\\\none.txt")},
      {"an entry without a page", "this.fonts = {{name = 'Futurist', metrics = 'flash\\\\f.txt'}}"},
      {"an endless first frame", "while true do end"},
      {"a runtime error", "this.fonts = nil .. 1"},
      {"a loader", "load('x')"},
  };
  for (const auto& m : movies) {
    SCOPED_TRACE(m.what);
    EXPECT_TRUE(registerFonts(m.source).empty());
  }
  GFxMovieView* view = play("this:addText{text = 'AV', size = 16, autoSize = 'left'}");
  ASSERT_NE(view, nullptr);
  std::vector<GFxTextPiece> pieces;
  EXPECT_EQ(firstText(view, pieces).atlas, nullptr) << "the built-in font stands in";
}

TEST_F(AtlasFontTest, TheAtlasPageDraws) {
  registerFonts(fontList("flash\\\\f.txt"));
  GFxMovieView* view = play("this:addText{text = 'AV ?', x = 107, size = 16, color = 0xFFFFFF, autoSize = 'left'}");
  ASSERT_NE(view, nullptr);
  hostGXSetGpuMode(kGXGpuManual);
  std::vector<uint8_t> fifo(0x40000, 0), scratch(640 * 480 * 2, 0);
  GXInit(fifo.data(), uint32_t(fifo.size()));
  GXSetViewport(0, 0, 640, 480, 0, 1);
  GXSetScissor(0, 0, 640, 480);
  GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
  GXSetDispCopySrc(0, 0, 640, 480);
  GXSetDispCopyDst(640, 480);
  GXCopyDisp(scratch.data(), true);
  // Unscaled, the 854-wide stage centred: stage (107, 0) is pixel (0, 16).
  view->SetViewport(GViewport(640, 480, 0, 0, 640, 480));
  view->SetViewScaleMode(GFxMovieView::SM_NoScale);
  view->Display();
  GXDrawDone();
  const struct {
    uint32_t x, y;
    bool lit;
  } points[] = {
      {5, 22, true},     // in 'A' (2..8, 16..28)
      {1, 22, false},    // before its bearing
      {11, 25, true},    // in 'V' (8..14, 20..28), kerned under 'A''s advance
      {11, 18, false},   // above 'V': its top is lower
      {18, 24, false},   // the space
      {24, 23, true},    // in '?' (22..26, 18..28)
      {5, 31, false},    // below the baseline
  };
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    const uint32_t c = hostGXEfbColor(p.x, p.y) >> 8;
    if (p.lit) EXPECT_GE(c & 0xFF, 0xF0u);
    else EXPECT_EQ(c, 0u);
  }
  for (GFxMovieView* v : views) v->Release();   // before the GPU stops: they wait for it
  views.clear();
  hostGXShutdown();
}

// The disc's font movie registers both fonts from its pages and metrics; a
// "$GameFont2" text measures by the bold atlas.
TEST_F(GameMovieTest, TheDiscsFontsRegisterTheirAtlases) {
  hostFlashKitUseBuiltInFont(false);
  GFxFontMap* map = new GFxFontMap();
  map->MapFont("$GameFont2", "FuturistExtrabold", GFxFontMap::MFF_Original);
  loader->SetFontMap(map);
  map->Release();
  GFxMovieDef* fonts = load("flash\\fonts_en.gfx");
  ASSERT_NE(fonts, nullptr);
  GFxFontLib* lib = new GFxFontLib();
  loader->SetFontLib(lib);
  lib->Release();
  lib->AddFontsFrom(fonts, true);
  ASSERT_EQ(lib->m_aFonts.size(), 2u);
  EXPECT_STREQ(lib->m_aFonts[0]->name.c_str(), "Futurist");
  EXPECT_STREQ(lib->m_aFonts[1]->name.c_str(), "FuturistExtrabold");
  for (const GFxAtlasFont* f : lib->m_aFonts)
    for (uint32_t c = 33; c <= 126; ++c) EXPECT_EQ(f->glyph(c)->code, c) << f->name.c_str();
  addMovie("flash\\t.gfx", "this:addText{text = 'iiii', font = '$GameFont2', size = 24, autoSize = 'left'}");
  GFxMovieView* view = open("t");
  ASSERT_NE(view, nullptr);
  float width = 0;
  gfxPlayerWalk(view->player(), [&](const GFxPlayerItem& item) {
    if (item.kind == 3) width = item.textWidth;
  });
  EXPECT_GT(width, 0);
  EXPECT_LT(width, 4 * 12) << "narrow glyphs, not the built-in font's cells";
  hostFlashKitUseBuiltInFont(true);
}
