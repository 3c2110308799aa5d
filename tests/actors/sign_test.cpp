// The scrolling sign: message width from the font, scrolling and its wrap,
// character layout with clipping, the bounded message and its natives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../framework/vm_test_util.h"
#include "actors/sign.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "game/game.h"
#include "render/font.h"
#include "render/render_records.h"

namespace {

// The sign is created through CreateFunc and set up against the test font installed as
// gMatrixFont.
class SignTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    // 'A' 10 x 20 px, 'B' 6 x 10 px, 'I' no width; space 4 px; no 'Z'.
    glyphs = {glyph('A', 10, 20, 0.0f, 0.5f), glyph('B', 6, 10, 0.5f, 1.0f), glyph('I', 0, 20, 0.0f, 0.1f)};
    font.charList = glyphs.data();
    font.charCount = uint32_t(glyphs.size());
    font.tallestChar = 20;
    font.widestChar = 10;
    font.spaceWidth = 4;
    saved = gMatrixFont;
    gMatrixFont = &font;
    sign.reset(static_cast<CSign*>(CSign::CreateFunc()));
    String error;
    ASSERT_TRUE(sign->setup(error, warnings)) << static_cast<const char*>(error);
  }
  void TearDown() override {
    // The sign is destroyed before the font it drew with is put back.
    sign.reset();
    gMatrixFont = saved;
    font.charList = nullptr;   // the test's own array
    font.charCount = 0;
    VmTest::TearDown();
  }
  static SChar glyph(char c, uint16_t w, uint16_t h, float u0, float u1) {
    SChar g{};
    const char text[2] = {c, 0};
    g.key = CBitFont::getCharKey(text);
    g.width = w;
    g.height = h;
    g.leftU = u0;
    g.rightU = u1;
    g.topV = 0.0f;
    g.bottomV = 1.0f;
    return g;
  }
  CBitFont font;
  std::vector<SChar> glyphs;
  CBitFont* saved = nullptr;
  std::unique_ptr<CSign> sign;
  CStrList warnings;
};

TEST_F(SignTest, SetupSetsThePanelFlagsAndTheFontScale) {
  // The panel is 10 x 1. 0.05 times the tallest glyph's 20 px equals that panel height of 1.
  EXPECT_EQ(sign->panelWidth, 10.0f);
  EXPECT_EQ(sign->panelHeight, 1.0f);
  EXPECT_EQ(sign->localBox.min, CVector(-5, 0, -0.1f));
  EXPECT_EQ(sign->localBox.max, CVector(5, 1, 0.1f));
  EXPECT_EQ(sign->flags & CActorBase::eFlag_Collision, 0u);
  EXPECT_NE(sign->flags & CActorBase::eFlag_Enabled, 0u);
  EXPECT_NE(sign->flags & CActorBase::eFlag_Processable, 0u);
  EXPECT_FLOAT_EQ(CSign::charScale, 0.05f);
  // The colour is packed as 0xFF alpha followed by the red, green and blue bytes, and starts as
  // red.
  EXPECT_EQ(sign->textColour(), 0xFFFF0000u);
  sign->red = 0x12;
  sign->green = 0x34;
  sign->blue = 0x56;
  EXPECT_EQ(sign->textColour(), 0xFF123456u);
}

// "AB A" is 30 px x 0.05 = 1.5. Each missing 'Z' counts as a 4 px space, so "ZZ" is 0.4. The
// zero-width 'I' adds nothing.
TEST_F(SignTest, WidthSumsTheGlyphsWithSpacesAndMissingGlyphsAsSpaces) {
  struct Case {
    const char* text;
    float width;
  } cases[] = {{"", 0.0f}, {"A", 0.5f}, {"AB A", (10 + 6 + 4 + 10) * 0.05f}, {"ZZ", 8 * 0.05f}, {"I", 0.0f}};
  for (const Case& c : cases) {
    sign->setMessage(c.text);
    EXPECT_EQ(sign->messageLength, int(std::strlen(c.text))) << c.text;
    EXPECT_NEAR(sign->messageWidth, c.width, 1e-6f) << c.text;
  }
}

TEST_F(SignTest, ScrollWrapsEveryWidthOverSpeedAndStandsStillBelowTheDeadZone) {
  sign->setMessage("AAAAAAAAAAAA");   // 6 ft
  ASSERT_NEAR(sign->messageWidth, 6.0f, 1e-5f);
  sign->process(0.5f);   // below 0: wraps to the width
  EXPECT_FLOAT_EQ(sign->scrollOffset, 6.0f);
  // Three half-second steps take the offset from 6 to 1.5, which is 3 ft/s. The earlier wrap from
  // -1.5 set exactly the width and did not carry the overshoot.
  for (int i = 0; i < 3; ++i) sign->process(0.5f);
  EXPECT_NEAR(sign->scrollOffset, 1.5f, 1e-5f);
  sign->process(0.5f);
  sign->process(0.5f);   // 1.5 s after the wrap plus 0.5: wraps again
  EXPECT_FLOAT_EQ(sign->scrollOffset, 6.0f);
  sign->scrollX = 4.0f;
  sign->process(0.1f);   // above the width: back to 0
  EXPECT_FLOAT_EQ(sign->scrollOffset, 0.0f);
  sign->scrollOffset = 2.0f;
  // At so small a speed the offset is set to 0 rather than moved.
  sign->scrollX = 0.0005f;
  sign->process(1.0f);
  EXPECT_EQ(sign->scrollOffset, 0.0f);
  // An empty message stays at 0.
  sign->setMessage("");
  sign->scrollX = -3.0f;
  sign->process(0.5f);
  EXPECT_EQ(sign->scrollOffset, 0.0f);
}

TEST_F(SignTest, CharactersAreClippedToThePanelWithProportionalUV) {
  SD3DLVertex v[16];
  uint16_t idx[24];
  int vc = 0, tc = 0;
  float pen = 4.8f;   // 'A' spans 4.8 .. 5.3: cut at 5, 0.2 of 0.5 kept
  // 'A' is 10 x 0.05 = 0.5 wide. Clipped at the panel edge at 5, 0.2 of it is kept, a fraction of
  // 0.4, so u ends at 0.5 x 0.4 = 0.2.
  sign->addCharacter('A', v, vc, idx, tc, pen);
  ASSERT_EQ(vc, 4);
  ASSERT_EQ(tc, 2);
  EXPECT_FLOAT_EQ(pen, 5.3f);
  EXPECT_FLOAT_EQ(v[0].x, 4.8f);
  EXPECT_FLOAT_EQ(v[2].x, 5.0f);
  EXPECT_FLOAT_EQ(v[0].u, 0.0f);
  EXPECT_NEAR(v[2].u, 0.5f * 0.4f, 1e-6f);
  EXPECT_FLOAT_EQ(v[1].y, 1.0f);
  EXPECT_EQ(v[0].color, 0xFFFF0000u);
  EXPECT_EQ(v[0].z, 0.0f);
  // Left edge: 'B' from -5.1 to -4.8, the first third cut off.
  pen = -5.1f;
  // 'B' is 0.3 wide and 0.5 tall. The 0.1 left of -5 is cut off, which moves its left u a third of
  // the way along 0.5..1.
  sign->addCharacter('B', v, vc, idx, tc, pen);
  ASSERT_EQ(vc, 8);
  EXPECT_FLOAT_EQ(v[4].x, -5.0f);
  EXPECT_NEAR(v[4].u, 0.5f + 0.5f * (0.1f / 0.3f), 1e-5f);
  EXPECT_FLOAT_EQ(v[6].u, 1.0f);
  EXPECT_FLOAT_EQ(v[5].y, 0.5f);
  // Each quad adds two triangles, 0-1-2 and 0-2-3, offset by its first vertex.
  const uint16_t expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(idx[i], expected[i]) << i;
  // Wholly outside, a space and a missing glyph: the pen moves, nothing is drawn.
  pen = 5.5f;
  sign->addCharacter('A', v, vc, idx, tc, pen);
  EXPECT_FLOAT_EQ(pen, 6.0f);
  sign->addCharacter(' ', v, vc, idx, tc, pen);
  sign->addCharacter('Z', v, vc, idx, tc, pen);
  EXPECT_FLOAT_EQ(pen, 6.4f);
  EXPECT_EQ(vc, 8);
  EXPECT_EQ(tc, 4);
}

TEST_F(SignTest, QuadsBeyondTheSharedIndexListAreNotAdded) {
  std::vector<SD3DLVertex> v(2048);
  std::vector<uint16_t> idx(CSign::kMaxIndices);
  int vc = 0, tc = 0;
  float pen = 0.0f;
  // Zero-width 'I' quads at pen 0 are still added until the index list is full. That cap is 512
  // triangles, or 256 quads, so kMaxIndices is 1536.
  for (int i = 0; i < 300; ++i) sign->addCharacter('I', v.data(), vc, idx.data(), tc, pen);
  EXPECT_EQ(tc, CSign::kMaxIndices / 3);
  EXPECT_EQ(vc, 4 * 256);
}

TEST_F(SignTest, MessageIsABoundedCopyAndTheNativesReadAndReplaceIt) {
  const std::string longText(300, 'A');
  // The copy stops at 255 characters. A null message sets the length to 0 without touching the
  // scroll offset.
  sign->setMessage(longText.c_str());
  EXPECT_EQ(sign->messageLength, 255);
  EXPECT_EQ(std::string(sign->getMessage()), longText.substr(0, 255));
  sign->scrollOffset = 1.25f;
  sign->setMessage(nullptr);
  EXPECT_EQ(sign->messageLength, 0);
  EXPECT_EQ(sign->scrollOffset, 1.25f);   // kept

  CEntityClassTypeRegistry registry(4);
  CSign::initClass(&registry);
  const VelmorExport* get = VelmorVirtualMachine::findExport("string CSign::getMessage{@CSign}()");
  const VelmorExport* set = VelmorVirtualMachine::findExport("void CSign::setMessage{@CSign}(string)");
  ASSERT_TRUE(get && set);
  uint8_t f[8] = {};
  // For setMessage the object goes at offset 0 and the string at 4. For getMessage the object goes
  // at 4 and the result comes back at 0.
  setFrameInt(f, 0, int32_t(sign->scriptReference()));
  setFrameString(f, 4, "AB");
  VelmorVirtualMachine::nativeFromAddress(set->value)(f);
  EXPECT_STREQ(sign->message, "AB");
  EXPECT_NEAR(sign->messageWidth, 0.8f, 1e-6f);
  uint8_t g[8] = {};
  setFrameInt(g, 4, int32_t(sign->scriptReference()));
  VelmorVirtualMachine::nativeFromAddress(get->value)(g);
  EXPECT_STREQ(frameString(g, 0), "AB");
  for (const auto& [x, name, offset] : {std::tuple<const VelmorExport*, const char*, int>{get, "getMessage", 4},
                                        {set, "setMessage", 0}}) {
    // A zeroed frame passes a null object, and each native must report its name with code -10.
    uint8_t null[8] = {};
    VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
    VelmorVirtualMachine::nativeFromAddress(x->value)(null);
    EXPECT_EQ(std::string(VelmorVirtualMachine::nativeFunctionExceptionMessage),
              std::string("CSign::") + name + " - called on NULL object");
    EXPECT_EQ(VelmorVirtualMachine::nativeFunctionExceptionCode, -10);
    (void)offset;
  }
  // The exception state and the frame strings are cleared so that nothing carries into the next
  // test.
  VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
  VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
  setFrameString(f, 4, nullptr);
  setFrameString(g, 0, nullptr);
}

}  // namespace
