// The ROM-font stand-in, the system font's measuring, button tokens, drawing
// positions, measured messages and word wrapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/str_list.h"
#include "platform/system_font.h"

namespace {

// Quads from the font's draw hook, in draw order. SetUp clears them, and a test clears them again
// before a second draw.
std::vector<SFontQuad> gQuads;
void record(const SFontQuad& q) { gQuads.push_back(q); }

// gROMFont is shared and tests change its scale and shadow, so SetUp puts scale, shadow, colour
// and fade back each time. Expected positions below are then plain sums of unscaled advances.
class SystemFont : public ::testing::Test {
protected:
  void SetUp() override {
    gROMFont->init();
    ASSERT_TRUE(gROMFont->initialised);
    font = gROMFont->fontData;
    gROMFont->scale = 1.0f;
    gROMFont->shadowColour = 0;
    gROMFont->colour = 0xFFFFFFFF;
    gROMFont->fade = 1.0f;
    gQuads.clear();
    // Every quad that drawString or drawStringC emits lands in gQuads. TearDown unsets the hook so
    // later tests record nothing.
    gSystemFontQuadHook = record;
  }
  void TearDown() override { gSystemFontQuadHook = nullptr; }
  // The advance is read through uint8_t so that bytes above 0x7F index the table rather than going
  // negative.
  float adv(char c) { return float(font->advance[uint8_t(c)]); }
  OSFontHeader* font = nullptr;
};

TEST_F(SystemFont, RomFontHasMetricsAndGlyphsForWindows1252) {
  EXPECT_EQ(font->sheetFormat, 0);  // I4
  EXPECT_GT(font->ascent, 0);
  EXPECT_GT(font->descent, 0);
  EXPECT_LE(font->ascent + font->descent, font->cellHeight);
  EXPECT_GE(font->leading, font->ascent + font->descent - 2);
  for (int c : {int('A'), int('g'), int(' '), 0x80 /* euro */, 0x9C /* oe */, 0xE9 /* e acute */, 0xFF})
    EXPECT_GT(font->advance[c], 0) << c;
  // The 'A' cell has ink, the space cell none.
  auto ink = [&](char c) {
    void* sheet;
    int32_t x, y, a;
    char s[2] = {c, 0};
    OSGetFontTexture(s, &sheet, &x, &y, &a);
    const uint8_t* t = static_cast<const uint8_t*>(sheet);
    int sum = 0;
    for (int yy = y; yy < y + font->cellHeight; ++yy)
      for (int xx = x; xx < x + font->cellWidth; ++xx) {
        // The I4 sheet is stored in 8 x 8 tiles of 32 bytes, two texels per byte with the even one
        // in the high nibble. For example, texel (9, 3) is in tile 1 of the first tile row, at in
        // = 3 * 8 + 1 = 25, which is byte 12, low nibble.
        int tile = (yy / 8) * (font->sheetWidth / 8) + xx / 8, in = (yy % 8) * 8 + xx % 8;
        uint8_t b = t[tile * 32 + in / 2];
        sum += in % 2 ? b & 15 : b >> 4;
      }
    return sum;
  };
  EXPECT_GT(ink('A'), 100);
  EXPECT_EQ(ink(' '), 0);
}

TEST_F(SystemFont, ButtonTokensMapToTheirRectangles) {
  struct {
    const char* text;
    bool found;
    float x0, y0, x1, y1, factor;
  } cases[] = {
      {"{A} to go", true, 0, 57, 37.5f, 93.5f, 0.74f},
      {"{v}", true, 226, 73, 253, 50, 0.74f},  // bottom-to-top: mirrored
      {"{+}", true, 72, 38, 90, 56, 0.74f * 1.65f},
      {"{ZL}", true, 0, 95, 38.5f, 122.5f, 0.74f},
      {"{Z}", true, 73, 66, 110.5f, 101.5f, 0.74f},
      {"{GB}", true, 38, 5, 65.5f, 32.5f, 0.74f * 1.15f},
      {"{Q}", false, 0, 0, 0, 0, 0.74f},
      {"A{A}", false, 0, 0, 0, 0, 0.74f},
      {"{A", false, 0, 0, 0, 0, 0.74f},
  };
  // The rectangles are in sheet pixels and are compared after dividing by 255 across and 127 down.
  // A token counts only when it opens the text, is known and is closed, yet the factor is written
  // even when it is not found.
  for (const auto& c : cases) {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0, f = 0;
    EXPECT_EQ(gROMFont->getButtonTex(c.text, &u0, &v0, &u1, &v1, &f), c.found) << c.text;
    EXPECT_FLOAT_EQ(f, c.factor) << c.text;
    if (!c.found) continue;
    EXPECT_FLOAT_EQ(u0, c.x0 / 255.0f) << c.text;
    EXPECT_FLOAT_EQ(v0, c.y0 / 127.0f) << c.text;
    EXPECT_FLOAT_EQ(u1, c.x1 / 255.0f) << c.text;
    EXPECT_FLOAT_EQ(v1, c.y1 / 127.0f) << c.text;
  }
}

TEST_F(SystemFont, WidthsCountButtonsAndTakeTheWidestLine) {
  EXPECT_FLOAT_EQ(gROMFont->getTextWidth("AB"), adv('A') + adv('B'));
  // A button's width is its factor times its rectangle width: 0.74 x 37.5 = 27.75.
  EXPECT_FLOAT_EQ(gROMFont->getTextWidth("{A}"), 0.74f * 37.5f);
  EXPECT_FLOAT_EQ(gROMFont->getTextWidth("A{A}B"), adv('A') + 0.74f * 37.5f + adv('B'));
  EXPECT_FLOAT_EQ(gROMFont->getTextWidth("WWW\nA"), 3 * adv('W'));
  gROMFont->scale = 2.0f;
  EXPECT_FLOAT_EQ(gROMFont->getTextWidth("AB"), 2 * (adv('A') + adv('B')));
}

TEST_F(SystemFont, ButtonGlyphSitsCentredInTheLineBetweenWords) {
  gROMFont->scale = 1.5f;
  gROMFont->drawString(10, 20, "Go {A} now");
  // Spaces make quads too, and the button is one quad, so "Go {A} now" gives 3 + 1 + 4.
  ASSERT_EQ(gQuads.size(), 8u);  // G o space, the button, space n o w
  const SFontQuad* button = nullptr;
  for (const SFontQuad& q : gQuads)
    if (q.button) button = &q;
  ASSERT_NE(button, nullptr);
  // The glyph's height is 0.74 x 1.5 x (93.5 - 57), and it is centred in the scaled
  // ascent-plus-descent box.
  float box = 1.5f * float(font->ascent + font->descent);
  float height = 0.74f * 1.5f * 36.5f;
  EXPECT_FLOAT_EQ(button->x0, 10 + 1.5f * (adv('G') + adv('o') + adv(' ')));
  EXPECT_FLOAT_EQ(button->x1 - button->x0, 0.74f * 1.5f * 37.5f);
  EXPECT_NEAR(button->y0, 20 + (box - height) / 2, 1e-3);
  EXPECT_NEAR(button->y1, 20 + box - (box - height) / 2, 1e-3);
  EXPECT_EQ(button, &gQuads[3]);
  EXPECT_FLOAT_EQ(gQuads[4].x0, button->x1);  // the pen moves on by the glyph's width
}

TEST_F(SystemFont, CentredTextTakesARunOfLineFeedsAsOneBreak) {
  // Each line is centred on its own width, so "BB" starts at 320 - adv('B'). The second line is
  // one leading down, not two.
  gROMFont->drawStringC(320, 100, "A\n\nBB");
  ASSERT_EQ(gQuads.size(), 3u);
  EXPECT_FLOAT_EQ(gQuads[0].x0, 320 - adv('A') / 2);
  EXPECT_FLOAT_EQ(gQuads[0].y0, 100);
  EXPECT_FLOAT_EQ(gQuads[1].x0, 320 - adv('B'));
  EXPECT_FLOAT_EQ(gQuads[1].y0, 100 + float(font->leading));
  gQuads.clear();
  std::string longLine(300, 'i');
  // 300 characters on one line: the first 255 stay on it and the rest move one leading down.
  gROMFont->drawStringC(320, 0, longLine.c_str());
  ASSERT_EQ(gQuads.size(), 300u);
  EXPECT_FLOAT_EQ(gQuads[254].y0, 0);
  EXPECT_FLOAT_EQ(gQuads[255].y0, float(font->leading));  // cut after 255 characters
}

TEST_F(SystemFont, ShadowIsDrawnOffsetWithoutButtonsOnlyWhenSet) {
  gROMFont->drawString(0, 0, "A{A}");
  EXPECT_EQ(gQuads.size(), 2u);
  gQuads.clear();
  gROMFont->shadowColour = 0xFF000000;
  // The shadow comes first, offset (2, 2) in the shadow colour, and the button gets no shadow. The
  // colour setting is left as it was.
  gROMFont->drawString(0, 0, "A{A}");
  ASSERT_EQ(gQuads.size(), 3u);  // shadow A, then A and the button
  EXPECT_FLOAT_EQ(gQuads[0].x0, 2.0f);
  EXPECT_FLOAT_EQ(gQuads[0].y0, 2.0f);
  EXPECT_EQ(gQuads[0].colour, 0xFF000000u);
  EXPECT_EQ(gQuads[1].colour, 0xFFFFFFFFu);
  EXPECT_TRUE(gQuads[2].button);
  EXPECT_EQ(gROMFont->shadowColour, 0xFF000000u);
}

TEST_F(SystemFont, MessagesAreMeasuredAtScaleOne) {
  // Scale 3 is set to show that setText measures at scale 1 and puts the scale back afterwards.
  // Height is the line count times leading.
  gROMFont->scale = 3.0f;
  CMessage m;
  m.setText("AB\nA");
  EXPECT_FLOAT_EQ(m.width, adv('A') + adv('B'));
  EXPECT_FLOAT_EQ(m.height, 2.0f * font->leading);
  EXPECT_EQ(gROMFont->scale, 3.0f);
  m.setText("");
  EXPECT_EQ(m.text, nullptr);
  EXPECT_EQ(m.width, 0.0f);
}

TEST_F(SystemFont, WrapBalancesAShortLastLine) {
  CStrList lines;
  float wA = adv('a');
  // Ten words of four letters: "aaaa aaaa ..." at a width of just over nine words.
  std::string text;
  for (int i = 0; i < 10; ++i) text += std::string(i ? " " : "") + "aaaa";
  // Nine words are 9 x 5 - 1 = 44 characters. A plain greedy wrap at that width would leave the
  // tenth word alone on the last line.
  float nine = gROMFont->getTextWidth(text.substr(0, 9 * 5 - 1).c_str());
  wrapText(text.c_str(), lines, nine + wA / 2);
  ASSERT_GE(lines.count, 2);
  float last = gROMFont->getTextWidth(lines[lines.count - 1]);
  EXPECT_GT(last, 4 * wA);  // not one word alone: re-wrapped narrower
  std::string joined;
  // Rejoining with single spaces must give the text back, so wrapping drops only the spaces at its
  // breaks.
  for (int i = 0; i < lines.count; ++i) joined += std::string(i ? " " : "") + lines[i];
  EXPECT_EQ(joined, text);
}

TEST_F(SystemFont, WrapKeepsLineFeedsAndBreaksAWordWiderThanTheLine) {
  CStrList lines;
  wrapText("one\ntwo three", lines, 1000);
  ASSERT_EQ(lines.count, 2);
  EXPECT_STREQ(lines[0], "one");
  EXPECT_STREQ(lines[1], "two three");
  // The word alone is wider than the line: it is broken, not fatal.
  std::string word(40, 'm');
  float width = gROMFont->getTextWidth(std::string(10, 'm').c_str());
  // A width of ten 'm' splits the 40-letter word into at least four pieces after "go". Each piece
  // fits the width, and the pieces join without spaces.
  wrapText(("go " + word).c_str(), lines, width);
  ASSERT_GE(lines.count, 4);
  std::string joined;
  for (int i = 0; i < lines.count; ++i) {
    EXPECT_LE(gROMFont->getTextWidth(lines[i]), width) << lines[i];
    joined += lines[i];
  }
  EXPECT_EQ(joined, "go" + word);
}

}  // namespace
