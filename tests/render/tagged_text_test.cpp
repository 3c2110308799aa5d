// Tagged text: parsing markup into elements, laying them out and drawing them
// over the recording back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/heap.h"
#include "core/message_table.h"
#include "host/disc_test_tree.h"
#include "recording_back_end.h"
#include "render/font.h"
#include "render/tagged_text.h"
#include "tools/font_file_writer.h"

namespace {

// Every byte is 10 pixels wide; glyphs are 12 tall with a gap of 2.
class FixedFont : public CBitFont {
 public:
  // Fixed metrics make every expected width and height in these tests simple arithmetic.
  FixedFont() {
    tallestChar = 12;
    lineGap = 2;
  }
  float getTextWidth(const char* text) const override { return 10.0f * float(std::strlen(text)); }
};

// The saved currentLanguage is restored in TearDown, since the French case changes a global
// setting.
class TaggedTextTest : public RenderApiTest {
 protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    savedLanguage = currentLanguage;
    parser.setFont(&font);
  }
  void TearDown() override {
    currentLanguage = savedLanguage;
    RenderApiTest::TearDown();
  }
  // "line:text" per element, icons as "line:#width".
  std::string layout() const {
    std::string s;
    for (int i = 0; i < parser.elements.n(); ++i) {
      const CTaggedTextElement& e = parser.elements[i];
      s += (s.empty() ? "" : " ") + std::to_string(e.line) + ":";
      s += e.kind == CTaggedTextElement::eKindIcon ? "#" + std::to_string(e.width) : std::string(e.text);
    }
    return s;
  }
  // The error string is cleared before each parse, but elements are not. A second parse appends to
  // the first unless a test clears the list with elements.n(0).
  bool parse(const char* text, int width) {
    error = "";
    return parser.parse(text, width, error);
  }
  FixedFont font;
  CTaggedTextParser parser;
  String error;
  ELanguage savedLanguage = eLanguageEnglish;
};

TEST_F(TaggedTextTest, LineTagsMakeLinesAndOnlyDoubleNewLinePlacesAnElement) {
  ASSERT_TRUE(parse("<nl><NewLine>", 200));
  EXPECT_EQ(parser.elements.n(), 0);
  ASSERT_TRUE(parse("a< doubleNewLine >b", 200));
  EXPECT_EQ(layout(), "0:a 1: 2:b");
  EXPECT_EQ(parser.elements[1].height, 14);  // gap + tallest glyph
  EXPECT_EQ(parser.elements[0].height, 12);
}

TEST_F(TaggedTextTest, ColourTagsLastOneParse) {
  parser.setColor(0xFF123456);
  // color=restore returns to the colour set by setColor, not to the previous tag's colour.
  ASSERT_TRUE(parse("<color=ff00ff00>go<color=restore> on", 200));
  ASSERT_EQ(parser.elements.n(), 2);
  EXPECT_EQ(parser.elements[0].colour, 0xFF00FF00u);
  EXPECT_EQ(parser.elements[1].colour, 0xFF123456u);
  // A colour left open, even by a failed parse, does not leak into the next.
  EXPECT_FALSE(parse("<color=ffff0000>x<bogus>", 200));
  EXPECT_EQ(parser.currentColour, 0xFF123456u);
}

TEST_F(TaggedTextTest, WordsWrapAtSpacesAndHyphensAndLeadingSpacesDrop) {
  // At width 55, "aa bb" (50) fits but "aa bb cc" (80) does not, so "cc" wraps. The leading spaces
  // take no width.
  ASSERT_TRUE(parse("   aa bb cc", 55));
  EXPECT_EQ(layout(), "0:aa bb 1:cc");
  // "aaa-bbbb" is 80 wide against a limit of 60, so it breaks after the hyphen. The expected
  // layout still holds the first parse's elements because parse appends.
  ASSERT_TRUE(parse("aaa-bbbb", 60));
  EXPECT_EQ(layout(), "0:aa bb 1:cc 0:aaa- 1:bbbb");
}

// A run fills its 127 bytes just before a hyphen: the break falls before
// the hyphen, which starts the next line (the break after it lay one byte
// past the run's buffer).
TEST_F(TaggedTextTest, ARunFullJustBeforeAHyphenBreaksBeforeIt) {
  const std::string full(127, 'a');
  ASSERT_TRUE(parse((full + "-b").c_str(), 1000000));
  EXPECT_EQ(layout(), "0:" + full + " 1:-b");
}

TEST_F(TaggedTextTest, FailuresReportTheirTextAndKeepWhatWasParsed) {
  // "abcdefgh" alone is 80 wide, more than 50, so the parse fails. The error quotes the whole
  // input, and "ok" stays parsed.
  EXPECT_FALSE(parse("ok<nl>abcdefgh", 50));
  EXPECT_STREQ(error, "Width of 50 could not fit text 'ok<nl>abcdefgh'");
  EXPECT_EQ(layout(), "0:ok");
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {{"x<nl", "Syntax error starting at '                 <nl'"},
               {"<>", "Syntax error starting at '                  <>'"},
               {"a <open tag that runs past twenty", "Syntax error starting at '<open tag that runs past twenty'"},
               {"<Frobnicate>", "Unknown tag 'Frobnicate'"},
               {"<color=zz>", "Unknown tag 'color=zz'"}};
  for (const Case& c : cases) {
    CTaggedTextParser p;
    p.setFont(&font);
    String e;
    EXPECT_FALSE(p.parse(c.text, 200, e)) << c.text;
    EXPECT_STREQ(e, c.error) << c.text;
  }
  // An unclosed tag longer than any formatted text is quoted cut, not a fatal stop.
  std::string unclosed = "<" + std::string(8000, 'x');
  EXPECT_EQ(fatalText([&] { EXPECT_FALSE(parse(unclosed.c_str(), 200)); }), "");
  EXPECT_EQ(std::string(error).rfind("Syntax error starting at '<xxx", 0), 0u);
  // A tag name of 62 characters triggers a fatal "Buffer overrun"; one of 61 parses.
  std::string longTag = "<" + std::string(62, 'x') + ">";
  EXPECT_NE(fatalText([&] { parse(longTag.c_str(), 200); }).find("Buffer overrun"), std::string::npos);
  std::string justFits = "<" + std::string(61, 'x') + ">";
  EXPECT_EQ(fatalText([&] { parse(justFits.c_str(), 200); }), "");
}

TEST_F(TaggedTextTest, ASpaceBeforeBangBreaksExceptInFrench) {
  ASSERT_TRUE(parse("b aaaa !", 65));
  EXPECT_EQ(layout(), "0:b aaaa 1:!");
  parser.elements.n(0);
  // In French the space before the mark is not a break, so "aaaa ?" moves as one unit and "b"
  // stays alone.
  currentLanguage = eLanguageFrench;
  ASSERT_TRUE(parse("b aaaa ?", 65));
  EXPECT_EQ(layout(), "0:b 1:aaaa ?");
}

TEST_F(TaggedTextTest, IconsThatDoNotFitMoveAloneOrStayAloneWhenTooWide) {
  ASSERT_TRUE(parse("aaaa<startButtonName>", 60));
  EXPECT_EQ(layout(), "0:aaaa 1:#30");
  parser.elements.n(0);
  ASSERT_TRUE(parse("<BigArrowUp>b", 20));
  EXPECT_EQ(layout(), "0:#30 1:b");
  parser.elements.n(0);
  // At font scale 2 the icon is 60 tall, twice the 30 it has at scale 1.
  font.scale = 2.0f;
  ASSERT_TRUE(parse("<startButtonName>", 200));
  EXPECT_EQ(parser.elements[0].height, 60);
}

TEST_F(TaggedTextTest, IconRowsComeFromTheTablesAndUnknownButtonsShowQuestionMarks) {
  ASSERT_TRUE(parse("<startButtonName><bigarrowright>", 200));
  const CTaggedTextElement& plus = parser.elements[0];
  EXPECT_EQ(plus.kind, CTaggedTextElement::eKindIcon);
  EXPECT_EQ(plus.leftU, 0.28125f);
  EXPECT_EQ(plus.rightU, 0.35546875f);
  EXPECT_EQ(plus.bottomV, 0.4453125f);
  EXPECT_EQ(parser.elements[1].rightU, 0.8125f);
  parser.addButtonIcon(6, 0);
  parser.addAxisIcon(3, 0);
  for (int i : {2, 3}) {
    EXPECT_EQ(parser.elements[i].kind, CTaggedTextElement::eKindText);
    EXPECT_STREQ(parser.elements[i].text, "???");
    EXPECT_EQ(parser.elements[i].height, 14);
  }
  // Button 9 is drawn with a single left arrow and no other arrow.
  parser.addButtonIcon(9, 0);
  EXPECT_EQ(parser.elements[4].arrowLeft, 1);
  EXPECT_EQ(parser.elements[4].arrowUp + parser.elements[4].arrowRight + parser.elements[4].arrowDown, 0);
}

TEST_F(TaggedTextTest, PositionAlignsRunsAndSitsTextOnTheBottomWithIconsCentred) {
  ASSERT_TRUE(parse("ab<startButtonName><nl>c", 200));  // line 0: 20 + 30 wide, 30 tall; line 1: 10 x 12
  parser.position(100, 50, 100, eTextAlignX_Center, eTextAlignY_Top);
  const Array<CTaggedTextElement>& e = parser.elements;
  EXPECT_EQ(e[0].x, 75);  // (50 + 150 - 50) / 2
  EXPECT_EQ(e[1].x, 95);
  // Text sits on the line's bottom: 50 + 30 − 12 = 68. The icon's y is the middle of the 30-tall
  // line.
  EXPECT_EQ(e[0].y, 50 + 30 - 12);
  EXPECT_EQ(e[1].y, 50 + 15);
  EXPECT_EQ(e[2].y, 50 + 30);
  EXPECT_EQ(e[2].x, 95);
  parser.position(100, 50, 100, eTextAlignX_Right, eTextAlignY_Bottom);
  // With right alignment, each line ends at x = 100: 100 − 50 = 50 and 100 − 10 = 90. Bottom
  // alignment puts the top at 50 − 42, since the two lines are 30 + 12 tall.
  EXPECT_EQ(e[0].x, 50);
  EXPECT_EQ(e[2].x, 90);
  EXPECT_EQ(e[2].y, 50 - 42 + 30);
  parser.position(100, 50, 100, eTextAlignX_Left, eTextAlignY_Center);
  // Centring vertically puts the top at 50 − 42 / 2; text then sits 30 − 12 = 18 below it.
  EXPECT_EQ(e[0].x, 100);
  EXPECT_EQ(e[0].y, 50 - 21 + 18);
}

TEST_F(TaggedTextTest, IconsDrawAsHudPolygonsWithTheirArrows) {
  SAPITexture tex;
  tex.type = 17;
  tex.width = tex.height = 4;
  tex.transparency = 0;
  tex.mipCount = 0;
  tex.parameter = 0;
  tex.parameter2 = 0;
  // 64 bytes are 4 × 4 texels of 4 bytes each. memoryTexture loads them as the controller icon
  // texture.
  tex.texels = ourMalloc2(64);
  std::memset(tex.texels, 0xFF, 64);
  CMini3D::memoryTexture(&gControllerIconTexture, tex);
  EXPECT_STREQ(gControllerIconTexture.name, "ui\\wii_controller.tga");
  parser.setOpacity(0.5f);
  parser.addButtonIcon(11, 0);  // pad up: one arrow
  parser.elements[0].x = 40;
  parser.elements[0].y = 100;
  gCalls.clear();
  parser.render();
  int quads = 0;
  for (const std::string& c : gCalls) quads += c.rfind("quadList(", 0) == 0;
  // One quad list for the icon and one for its arrow; the last vertices recorded are the arrow's.
  EXPECT_EQ(quads, 2);
  ASSERT_EQ(gLastTLVertices.size(), 4u);
  // The arrow is centred on the icon's top edge at the arrow's own size,
  // at half the alpha.
  float minX = 1e9f, maxX = -1e9f;
  for (const SD3DTLVertex& v : gLastTLVertices) {
    minX = std::min(minX, v.x);
    maxX = std::max(maxX, v.x);
    // Opacity 0.5 of alpha 255 gives 127.
    EXPECT_EQ(v.color >> 24, 127u);
  }
  // The arrow spans 31 to 79, centred at 55, the middle of the 30-wide icon at x = 40.
  EXPECT_FLOAT_EQ(minX, 31.0f);
  EXPECT_FLOAT_EQ(maxX, 79.0f);
}

TEST_F(TaggedTextTest, ANullFontMeasuresAndDrawsNothing) {
  CTaggedTextParser p;  // the game's title font, not loaded here
  ASSERT_EQ(p.font, nullptr);
  String e;
  // Every width is 0 without a font, so even a 5-pixel limit fits the text.
  ASSERT_TRUE(p.parse("some words<startButtonName>", 5, e));
  for (int i = 0; i < p.elements.n(); ++i) EXPECT_EQ(p.elements[i].width, 0);
  gCalls.clear();
  p.position(0, 0, 5, eTextAlignX_Left, eTextAlignY_Top);
  p.render();
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(TaggedTextTest, TextDrawsThroughTheFontWithFadedColoursAndTheOutlineFlagRestored) {
  CFontCache::init();
  DiscTestTree tree;
  std::string file = writeFontFileV3({1, 10, 3, 2, 1, 9, 7}, {{"a", 0, 0, 0, 5, 9, 0, 6, 0}});
  tree.add("data/t.fnt", std::vector<uint8_t>(file.begin(), file.end()));
  ASSERT_TRUE(tree.mount());
  CBitFont* real = CFontCache::load("t.fnt");
  ASSERT_NE(real, nullptr);
  real->cacheUngracefully();
  // The parser's outline setting applies only while it draws; the font's own value of 0 must be
  // back afterwards.
  real->outline = 0;
  CTaggedTextParser p;
  p.setFont(real);
  p.setOpacity(0.5f);
  p.setColor(0xFF112233);
  p.outline = 1;
  String e;
  ASSERT_TRUE(p.parse("aa", 200, e));
  p.position(10, 20, 100, eTextAlignX_Left, eTextAlignY_Top);
  gCalls.clear();
  p.render();
  flushAllFonts();
  EXPECT_EQ(real->outline, 0);
  ASSERT_FALSE(gLastTLVertices.empty());
  // Text and shadow at half alpha; the shadow sits at the font's offset.
  bool text = false, shadow = false;
  for (const SD3DTLVertex& v : gLastTLVertices) {
    // 0x7F is half of 0xFF; the shadow is drawn 2 pixels right of the text at x = 10.
    text |= v.x == 10.0f && v.color == 0x7F112233u;
    shadow |= v.x == 12.0f && v.color == 0x7F000000u;
  }
  EXPECT_TRUE(text);
  EXPECT_TRUE(shadow);
  // Reference counts are zeroed so that kill can release every slot this test loaded.
  for (int i = 0; i < CFontCache::slotCount; ++i)
    if (CFontCache::slots[i]) CFontCache::slots[i]->refCount = 0;
  CFontCache::kill();
}

}  // namespace
