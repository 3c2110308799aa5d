// Bitmap fonts and the font cache, over the recording back end. Font files
// are written by tools/font_file_writer into a disc tree under "data".
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "core/memory_stream.h"
#include "host/disc_test_tree.h"
#include "recording_back_end.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "tools/font_file_writer.h"

namespace {

// Copies a string's characters byte for byte, for the disc tree.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Glyphs 'a' (width 5, advance 6), 'b' (width 7, advance 8, x offset 2) and
// 'c' (on page `cPage`); spacing 1, line height 10, gap 3.
std::string abcFont(std::vector<int> header = {1, 10, 3, 2, 1, 9, 7}, int cPage = 0) {
  return writeFontFileV3(header, {{"a", 0, 0, 0, 5, 9, 0, 6, 0}, {"b", 0, 8, 0, 7, 8, 1, 8, 2},
                                  {"c", cPage, 16, 0, 4, 4, 5, 4, 0}});
}

// Each test starts with a fresh font cache. TearDown zeroes every slot's reference count before
// kill, because kill reports fonts still referenced as a fatal error.
class FontTest : public RenderApiTest {
 protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    CFontCache::init();
  }
  void TearDown() override {
    for (int i = 0; i < CFontCache::slotCount; ++i)
      if (CFontCache::slots[i]) CFontCache::slots[i]->refCount = 0;
    CFontCache::kill();
    RenderApiTest::TearDown();
  }
  // Turns backslashes into slashes under "data/" for the disc tree, then remounts it so the next
  // load sees the file.
  void add(const std::string& name, const std::string& text) {
    std::string path = "data/" + name;
    for (char& c : path) c = c == '\\' ? '/' : c;
    tree.add(path, bytes(text));
    ASSERT_TRUE(tree.mount());
  }
  // Loads through the cache, discarding warnings and optionally handing back the error text.
  CBitFont* load(const char* name, String* errorOut = nullptr) {
    String error;
    CStrList warnings;
    CBitFont* font = CFontCache::load(name, error, warnings);
    if (errorOut) *errorOut = error;
    return font;
  }
  // rfind with position 0 only matches at the start, so this counts recorded calls that begin with
  // "quadList(".
  int quads() const {
    int n = 0;
    for (const std::string& c : gCalls) n += c.rfind("quadList(", 0) == 0;
    return n;
  }
  DiscTestTree tree;
};

}  // namespace

// Headers of seven, eleven and twelve values load their glyphs. The eleventh value becomes
// paddingLeft and the twelfth the space width. An eight-value header still loads, but with no
// glyphs.
TEST_F(FontTest, VersionThreeHeaderTakesSevenElevenOrTwelveValues) {
  struct Case {
    std::vector<int> header;
    uint32_t glyphs;
    int padLeft, space;
  } cases[] = {{{1, 10, 3, 2, 1, 9, 7}, 3, 0, 0},
               {{1, 10, 3, 2, 1, 9, 7, 1, 2, 3, 4}, 3, 4, 0},
               {{1, 10, 3, 2, 1, 9, 7, 1, 2, 3, 4, 6}, 3, 4, 6},
               {{1, 10, 3, 2, 1, 9, 7, 1}, 0, 0, 0}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "h" + std::to_string(n++) + ".fnt";
    add(name, abcFont(c.header));
    CBitFont* f = load(name.c_str());
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->charCount, c.glyphs) << name;
    EXPECT_EQ(f->paddingLeft, c.padLeft) << name;
    EXPECT_EQ(f->getSpaceWidth(), c.space) << name;
    if (!c.glyphs) {
      // No glyphs: every character advances by the spacing alone, nothing drawn.
      gCalls.clear();
      // With no glyphs, each of the three characters advances by the spacing of 1, so the result
      // is 3.
      EXPECT_EQ(f->drawText("abc", 0.0f, 0.0f, 0xFFFFFFFFu, 0u), 3);
      flushAllFonts();
      EXPECT_EQ(quads(), 0);
    }
  }
}

// Version 1 numbers its glyphs on from a first character ('A', so the second is 'B'). Version 2
// names each glyph on its own line.
TEST_F(FontTest, VersionsOneAndTwoLoadTheirGlyphs) {
  add("v1.fnt", writeFontFileV1({2, 11, 1, 1, 1}, 'A', {{0, 0, 4, 6, 1, 0.0f, 0.0f, 0.25f, 0.5f}, {4, 0, 3, 6, 0, 0.25f, 0.0f, 0.5f, 0.5f}}));
  // 'q' twice: counted twice, its later line wins, the extra slot stays empty.
  add("v2.fnt", writeFontFileV2({1, 9, 2, 1, 1}, {{'q', 0, 0, 5, 5, 0}, {'p', 5, 0, 6, 7, 1}, {'q', 9, 9, 8, 5, 0}}));
  CBitFont* v1 = load("v1.fnt");
  ASSERT_NE(v1, nullptr);
  ASSERT_EQ(v1->charCount, 2u);
  const SChar* b = v1->getCharInfo("B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->width, 3);
  EXPECT_EQ(b->advance, 3);
  EXPECT_FLOAT_EQ(b->rightU, 0.5f);
  EXPECT_EQ(v1->lineHeight, 11);
  // 4 is the first glyph's width, the wider of the two.
  EXPECT_EQ(v1->widestChar, 4);
  CBitFont* v2 = load("v2.fnt");
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->charCount, 3u);
  ASSERT_NE(v2->getCharInfo("q"), nullptr);
  EXPECT_EQ(v2->getCharInfo("q")->x, 9);
  EXPECT_EQ(v2->tallestChar, 7);
  EXPECT_EQ(v2->widestChar, 8);
}

// A one-page font's texture takes the font's name with ".tga". Several pages append a two-digit
// page number. A glyph on page 8 means nine pages, one more than the limit.
TEST_F(FontTest, PageTexturesAreNamedAfterTheFontAndEightAreTheMost) {
  add("ui\\one.fnt", abcFont());
  add("two.fnt", abcFont({1, 10, 3, 2, 1, 9, 7}, 1));
  add("nine.fnt", abcFont({1, 10, 3, 2, 1, 9, 7}, 8));
  CBitFont* one = load("ui\\one.fnt");
  ASSERT_NE(one, nullptr);
  EXPECT_STREQ(one->textures[0].name, "ui\\one.tga");
  EXPECT_STREQ(one->textures[1].name, "");
  CBitFont* two = load("two.fnt");
  ASSERT_NE(two, nullptr);
  EXPECT_STREQ(two->textures[0].name, "two00.tga");
  EXPECT_STREQ(two->textures[1].name, "two01.tga");
  String error;
  EXPECT_EQ(load("nine.fnt", &error), nullptr);
  EXPECT_STREQ(error, "Too many textures for font nine.fnt - had 9, max is 8");
  EXPECT_EQ(load("missing.fnt", &error), nullptr);
  // The error names the path with a backslash, unlike the slash form stored in the disc tree.
  EXPECT_STREQ(error, "Can't open data\\missing.fnt");
  // A header cut short after its first values fails as corrupt instead of loading a partial font.
  add("bad.fnt", "font\n4\n");
  EXPECT_EQ(load("bad.fnt", &error), nullptr);
  EXPECT_STREQ(error, "bad.fnt is corrupt");
}

// The same kerning runs are written with and without a byte order mark. Pairs naming the unknown
// glyph 'z' are dropped, whether 'z' leads the run or follows, while the other pairs of the same
// run survive.
TEST_F(FontTest, KerningReadsTheSameWithAByteOrderMarkAndDropsUnknownPairsAlone) {
  const std::vector<SKerningRun> runs = {{"a", {{"b", 0.5f}, {"z", 9.0f}, {"c", -0.25f}}}, {"z", {{"a", 3.0f}}},
                                         {"b", {{"a", 1.0f}}}};
  add("k1.fnt", abcFont({1, 10, 3, 2, 1, 9, 7, 0, 0, 0, 0, 4}));
  add("k1.kern", writeKerningFile(runs, false));
  add("k2.fnt", abcFont({1, 10, 3, 2, 1, 9, 7, 0, 0, 0, 0, 4}));
  add("k2.kern", writeKerningFile(runs, true));
  for (const char* name : {"k1.fnt", "k2.fnt"}) {
    CBitFont* f = load(name);
    ASSERT_NE(f, nullptr);
    const SChar* a = f->getCharInfo("a");
    EXPECT_FLOAT_EQ(a->findKernTo("b"), 0.5f) << name;
    EXPECT_FLOAT_EQ(a->findKernTo("c"), -0.25f) << name;
    EXPECT_FLOAT_EQ(a->findKernTo("z"), 0.0f) << name;
    EXPECT_FLOAT_EQ(f->getCharInfo("b")->findKernTo("a"), 1.0f) << name;
    EXPECT_FLOAT_EQ(f->getCharInfo("c")->findKernTo("a"), 0.0f) << name;
    EXPECT_FLOAT_EQ(a->findKernTo(""), 0.0f);
    // "ab": a's advance 6 + spacing, kern 0.5 x space 4, then b's x offset,
    // advance and spacing.
    EXPECT_EQ(f->drawText("ab", 0.0f, 0.0f, 0xFFFFFFFFu, 0u), 6 + 1 + 2 + 2 + 8 + 1);
  }
}

TEST_F(FontTest, MeasuringFollowsLinesSpacesAndMissingGlyphs) {
  add("m.fnt", abcFont({1, 10, 3, 2, 1, 9, 7, 0, 0, 0, 0, 4}));
  CBitFont* f = load("m.fnt");
  ASSERT_NE(f, nullptr);
  f->cacheUngracefully();
  EXPECT_EQ(f->getTextWidth(""), 0.0f);
  // A line's last glyph counts its width (5), not its advance (6).
  EXPECT_EQ(f->getTextWidth("a"), 5.0f);
  // The first glyph of a line gets no x offset; later ones do.
  EXPECT_EQ(f->getTextWidth("b"), 7.0f);
  // a's advance 6, spacing 1, b's x offset 2 and b's width 7 give 16.
  EXPECT_EQ(f->getTextWidth("ab"), 6.0f + 1.0f + 2.0f + 7.0f);
  EXPECT_EQ(f->getTextWidth("a "), 6.0f + 1.0f + 4.0f) << "a trailing space counts in full";
  // The missing '?' contributes only the spacing of 1.
  EXPECT_EQ(f->getTextWidth("a?a"), 6.0f + 1.0f + 1.0f + 5.0f) << "a missing glyph adds the spacing";
  // The widest line wins: "aa" is 6 + 1 + 5 = 12, and "b" is 7.
  EXPECT_EQ(f->getTextWidth("aa\nb"), 12.0f);
  // a gives 9 + 0 and b gives 8 + 1, so the height is 9.
  EXPECT_EQ(f->getTextHeight("ab"), 9) << "the taller of height + y offset";
  // Two lines of line height 10 plus one gap of 3 give 23.
  EXPECT_EQ(f->getTextHeight("ab\n"), 2 * 10 + 3);
  gCalls.clear();
  // The returned 9 is the last line's advance: b's 8 plus the spacing of 1.
  EXPECT_EQ(f->drawText("ab\nb", 10.0f, 20.0f, 0xFF112233u, 0u), 9);
  flushAllFonts();
  // Three drawn glyphs of four vertices each give 12.
  ASSERT_EQ(gLastTLVertices.size(), 12u);
  EXPECT_EQ(gLastTLVertices[0].x, 10.0f);
  EXPECT_EQ(gLastTLVertices[4].x, 10.0f + 7.0f + 2.0f) << "b after a gets its x offset";
  EXPECT_EQ(gLastTLVertices[8].x, 10.0f) << "b at a line start does not";
  // Line height 10 plus gap 3 moves down 13, and b's y offset adds 1.
  EXPECT_EQ(gLastTLVertices[8].y, 20.0f + 13.0f + 1.0f);
  EXPECT_FLOAT_EQ(gLastTLVertices[0].z, 1.1f);
  EXPECT_EQ(gLastTLVertices[0].color, 0xFF112233u);
  EXPECT_EQ(f->getCharWidth(" "), 4.0f);
  // A character with no glyph has width 0.
  EXPECT_EQ(f->getCharWidth("x"), 0.0f);
  // The UTF-8 bytes of one character are packed into the key from its top byte down: é (C3 A9)
  // gives 0xC3A90000, and the following 'x' is not part of it.
  EXPECT_EQ(CBitFont::getCharKey("\xC3\xA9x"), 0xC3A90000u);
  EXPECT_EQ(CBitFont::getCharKey("\xE2\x82"), 0xE2820000u) << "a cut character stops at the terminator";
}

// 300 glyphs in batches of 249: 249 x 4 = 996 vertices, then 51 x 4 = 204.
TEST_F(FontTest, BatchesHold249GlyphsAndFlushAtEveryPageChange) {
  add("p.fnt", abcFont({1, 10, 3, 2, 1, 9, 7}, 1));
  CBitFont* f = load("p.fnt");
  ASSERT_NE(f, nullptr);
  f->cacheUngracefully();
  std::string text(300, 'a');
  gCalls.clear();
  f->drawText(text.c_str(), 0.0f, 0.0f, 0xFFFFFFFFu, 0u);
  flushAllFonts();
  std::vector<std::string> lists;
  for (const std::string& c : gCalls)
    if (c.rfind("quadList(", 0) == 0) lists.push_back(c.substr(0, c.find(',')));
  EXPECT_EQ(lists, (std::vector<std::string>{"quadList(996", "quadList(204"}));
  gCalls.clear();
  // "acac" switches between pages 0 and 1 three times. Each switch flushes the pending batch, and
  // the final flush sends the fourth.
  f->drawText("acac", 0.0f, 0.0f, 0xFFFFFFFFu, 0u);
  EXPECT_EQ(quads(), 3) << "three page changes";
  flushAllFonts();
  EXPECT_EQ(quads(), 4);
  flushAllFonts();
  EXPECT_EQ(quads(), 4) << "nothing waits after a flush";
}

// The limits are measured with this font, so each test widths follow its metrics.
TEST_F(FontTest, FitAndWrapBreakAtWhitespace) {
  add("w.fnt", abcFont({1, 10, 3, 2, 1, 9, 7, 0, 0, 0, 0, 4}));
  CBitFont* f = load("w.fnt");
  ASSERT_NE(f, nullptr);
  const int word = int(f->getTextWidth("aaaaa")), withTwo = int(f->getTextWidth("aaaaa aa"));
  char out[64];
  int used = -1;
  // The limit fits "aaaaa aa", but the break falls back to the last space. Six characters,
  // including the space, are consumed and 2 is returned.
  EXPECT_EQ(f->fitText("aaaaa aaaaa", out, sizeof out, withTwo, 0x2F, &used), 2);
  EXPECT_STREQ(out, "aaaaa");
  EXPECT_EQ(used, 6);
  // With no whitespace, the word is cut at the width limit, still returning 2.
  EXPECT_EQ(f->fitText("aaaaaaaaaa", out, sizeof out, word, 0x2F, &used), 2);
  EXPECT_STREQ(out, "aaaaa") << "a lone over-wide word is cut at the limit";
  EXPECT_EQ(used, 5);
  // A 4-byte output leaves room for three characters and the terminator; this case returns 1.
  EXPECT_EQ(f->fitText("aaaaaaaaaa", out, 4, 1000, 0x2F, &used), 1);
  EXPECT_STREQ(out, "aaa");
  // A newline ends the fit with 3, and the newline is not copied.
  EXPECT_EQ(f->fitText("ab\ncd", out, sizeof out, 1000, 0x2F, &used), 3);
  EXPECT_STREQ(out, "ab");
  std::strcpy(out, "b");
  // With 0x40 the fitted text is appended to what out already holds. Reaching the end of the text
  // returns 0.
  EXPECT_EQ(f->fitText("a", out, sizeof out, 1000, 0x40, &used), 0);
  EXPECT_STREQ(out, "ba");
  char lines[4][32];
  // The newline forces a break before width wrapping, giving three lines.
  EXPECT_EQ(f->wrapText("a\naaaaa aaaaa", &lines[0][0], 4, 32, withTwo), 3);
  EXPECT_STREQ(lines[0], "a") << "paragraphs stay apart";
  EXPECT_STREQ(lines[1], "aaaaa");
  EXPECT_STREQ(lines[2], "aaaaa");
  EXPECT_EQ(f->wrapText(nullptr, &lines[0][0], 4, 32, withTwo), 0);
}

// Names match ignoring case, so one entry is shared and its reference count rises to 2.
TEST_F(FontTest, CacheSharesByNameAndHoldsSixteenOfTwentyRegistered) {
  add("c.fnt", abcFont());
  CBitFont* a = load("c.fnt");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(load("C.FNT"), a);
  EXPECT_EQ(static_cast<CBitFontCacheEntry*>(a)->refCount, 2);
  a->setScale(1.0f);
  EXPECT_EQ(a->lineHeight, 13);
  EXPECT_EQ(a->lineGap, 5);
  // c.fnt plus c1 to c15 fill all 16 cache slots.
  for (int i = 1; i < 16; ++i) {
    add("c" + std::to_string(i) + ".fnt", abcFont());
    ASSERT_NE(load(("c" + std::to_string(i) + ".fnt").c_str()), nullptr);
  }
  add("c16.fnt", abcFont());
  String error;
  EXPECT_EQ(load("c16.fnt", &error), nullptr);
  EXPECT_STREQ(error, "BitFont cache full. The cache can store a maximum of 16 files.");
  // Fonts outside the cache fill the registry up to 20.
  std::vector<CBitFont*> loose;
  // Fonts loaded straight from a stream join the global registry (gFontCount) without a cache
  // slot, up to kMaxFonts.
  for (int i = gFontCount; i < kMaxFonts; ++i) {
    loose.push_back(new CBitFont);
    const std::string text = abcFont();
    CInStreamMemory in(reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
    CStrList warnings;
    ASSERT_TRUE(loose.back()->loadFnt(in, "loose.fnt", error, warnings));
  }
  EXPECT_EQ(gFontCount, kMaxFonts);
  CBitFont extra;
  std::string text = abcFont();
  CInStreamMemory in(reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
  CStrList warnings;
  EXPECT_FALSE(extra.loadFnt(in, "extra.fnt", error, warnings));
  EXPECT_STREQ(error, "Too many fonts");
  // Deleting the loose fonts takes them off the registry, leaving the 16 cached ones.
  for (CBitFont* f : loose) delete f;
  EXPECT_EQ(gFontCount, 16);
}

// A screen thread (the legal, loading or no-HOME-menu screen) flushes every
// registered font under the render lock each frame, while the main thread
// may load or drop one: the registry changes under the same lock. (The
// thread checker's build reports the race otherwise.)
TEST_F(FontTest, TheRegistryChangesBetweenTheFramesOfAScreenThread) {
  const int before = gFontCount;
  const std::string text = abcFont();
  // Turns on the render lock that the screen thread takes around each flush. Each loop font
  // registers on load and leaves the registry when it is destroyed at the end of its iteration.
  CMini3D::beginThreadsafe();
  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  std::thread screen([&] {
    while (!done) {
      CMini3D::lockMutex();
      flushAllFonts();
      CMini3D::unlockMutex();
      ++frames;
      std::this_thread::yield();
    }
  });
  int loaded = 0;
  // Runs at least 200 loads, and longer until the screen thread has drawn two frames, so loads
  // overlap flushes.
  for (int i = 0; i < 200 || frames < 2; ++i) {
    CBitFont font;
    CInStreamMemory in(reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
    String error;
    CStrList warnings;
    loaded += font.loadFnt(in, "loose.fnt", error, warnings);
  }
  done = true;
  screen.join();
  CMini3D::endThreadsafe();
  EXPECT_GE(loaded, 200);
  // Every loop font was destroyed, so the registry is back to its size before the test.
  EXPECT_EQ(gFontCount, before);
}

// A failed load leaves no entry behind, so the same name loads once the file exists.
TEST_F(FontTest, AFailedLoadIsRetriedByTheNextRequest) {
  String error;
  EXPECT_EQ(load("late.fnt", &error), nullptr);
  add("late.fnt", abcFont());
  CBitFont* f = load("late.fnt", &error);
  ASSERT_NE(f, nullptr) << "not the dead entry of the first try";
  EXPECT_EQ(f->charCount, 3u);
}

// The padding values widen b's box (x 8, width 7, x offset 2) on a 64-pixel page. The left edge
// moves 4 back from 8, and the right edge reaches 8 + 7 + 2. The top and bottom are also shifted
// by the padding.
TEST_F(FontTest, PagesCacheAndComputeCoordinatesWithPadding) {
  add("uv.fnt", abcFont({1, 10, 3, 2, 1, 9, 7, 1, 2, 3, 4}));
  CBitFont* f = load("uv.fnt");
  ASSERT_NE(f, nullptr);
  f->cacheUngracefully();  // the missing page shows the cache's 64 x 64 placeholder
  const SChar* b = f->getCharInfo("b");
  EXPECT_FLOAT_EQ(b->leftU, (8.0f - 4.0f) / 64.0f);
  EXPECT_FLOAT_EQ(b->topV, -1.0f / 64.0f);
  EXPECT_FLOAT_EQ(b->rightU, (8.0f + 7.0f + 2.0f) / 64.0f);
  EXPECT_FLOAT_EQ(b->bottomV, (8.0f + 3.0f) / 64.0f);
  // The font has one page, so page index 1 is a fatal error.
  EXPECT_NE(fatalText([&] { f->selectTexture(1, eTextureStage0); }).find("CBitFont::selectTexture called with invalid index 1"),
            std::string::npos);
}

// Spacing and line metrics near 2^31 clamp at INT_MAX instead of wrapping negative, in widths,
// heights and the integer draw path.
TEST_F(FontTest, HostileMetricsSaturateInsteadOfOverflowing) {
  add("huge.fnt", abcFont({2000000000, 2000000000, 2000000000, 2, 1, 9, 7}));
  CBitFont* f = load("huge.fnt");
  ASSERT_NE(f, nullptr);
  EXPECT_GT(f->getTextWidth("a?a?a"), 1.0e9f);
  EXPECT_EQ(f->getTextHeight("a\n\n\n"), INT_MAX);
  APImode = 0;  // the measuring glyph path adds in integers
  EXPECT_EQ(f->drawText("??????", 0.0f, 0.0f, 0xFFFFFFFFu, 0u), INT_MAX);
  APImode = 1;
}

TEST_F(FontTest, SweepPacksTheCacheAndTheReportListsReferencedFonts) {
  add("b.fnt", abcFont());
  add("a.fnt", abcFont());
  add("gone.fnt", abcFont());
  CBitFont* b = load("b.fnt");
  CBitFont* gone = load("gone.fnt");
  CBitFont* a = load("a.fnt");
  ASSERT_TRUE(a && b && gone);
  // Dropping the last reference, and a null reference, leave cleanup to removeUnused.
  CFontCache::removeReference(gone);
  CFontCache::removeReference(nullptr);
  // The sweep destroys the unreferenced font and packs the remaining entries down, so a moves into
  // slot 1 and its stored slot index follows.
  CFontCache::removeUnused();
  ASSERT_EQ(CFontCache::slotCount, 2);
  EXPECT_EQ(CFontCache::slots[1], a);
  EXPECT_EQ(static_cast<CBitFontCacheEntry*>(a)->slot, 1);
  EXPECT_EQ(gFontCount, 2) << "the destroyed font left the registry";
  COutStreamMemory out;
  CFontCache::memoryUsageReport(out, true);
  // Each font's reported size is the object, its vertex buffer and its three glyphs.
  const int bytes = int(sizeof(CBitFont)) + kFontVertexBufferBytes + 3 * int(sizeof(SChar));
  char want[512];
  std::snprintf(want, sizeof want, "%-45s%10s%8s%8s\n%-45s%10s%8s%8s\n%-45s%10d\n%-45s%10d\n--------------\n%-45s%10d\n",
                "font", "bytes", "parts", "frames", "-----------", "-----", "-----", "------", "a.fnt", bytes, "b.fnt",
                bytes, "TOTAL for 2 fonts", 2 * bytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.length())), want);
  // Killing the cache while two fonts are still referenced is a fatal error.
  EXPECT_NE(fatalText([] { CFontCache::kill(); }).find("2 font left in the fnt cache.  See debug output for more info."),
            std::string::npos);
  // When called without error arguments, a failed load reports fatally.
  EXPECT_NE(fatalText([] { CFontCache::load("none.fnt"); }).find("Can't open data\\none.fnt"), std::string::npos);
}
