// The sign's drawing through the render API's recording back end: the
// message laid out three times in one batched call, the states put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "../render/recording_back_end.h"
#include "actors/sign.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "game/game.h"
#include "host/disc_test_tree.h"
#include "render/font.h"
#include "tools/tex_file_writer.h"

namespace {

// The fixture builds a two-glyph font ('A' 10 x 20, 'B' 6 x 10) with full UVs and caches a 4 x 4
// page texture from the disc test tree. The font is installed as gMatrixFont, and the camera is
// placed 20 units back.
class SignDrawing : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    // Each tuple gives a glyph's character, width and height. Its key comes from a one-character C
    // string.
    for (const auto& [c, w, h] : {std::tuple<char, uint16_t, uint16_t>{'A', 10, 20}, {'B', 6, 10}}) {
      SChar g{};
      const char text[2] = {c, 0};
      g.key = CBitFont::getCharKey(text);
      g.width = w;
      g.height = h;
      g.rightU = 1.0f;
      g.bottomV = 1.0f;
      glyphs.push_back(g);
    }
    font.charList = glyphs.data();
    font.charCount = uint32_t(glyphs.size());
    font.tallestChar = 20;
    font.spaceWidth = 4;
    STexFileHeader h;
    h.type = 3;
    h.width = h.height = 4;
    tree.add("art/matrix_page.tex", writeTexFile(h, std::vector<uint8_t>(64, 0xFF)));
    ASSERT_TRUE(tree.mount());
    font.textures[0].setName("matrix_page");
    String error;
    ASSERT_TRUE(CMini3D::cacheTexture(&font.textures[0], error, warnings)) << static_cast<const char*>(error);
    // The previous font is kept so that TearDown can restore it after the test.
    saved = gMatrixFont;
    gMatrixFont = &font;
    CMini3D::setViewPosition(CVector(0, 0.5f, -20));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CMini3D::setOrigin(CVector(0, 0, 0));
  }
  void TearDown() override {
    gMatrixFont = saved;
    // charList points into the fixture's own vector, so it is cleared before that vector is
    // destroyed.
    font.charList = nullptr;
    font.charCount = 0;
    RenderApiTest::TearDown();
  }
  CGameBase game;
  CBitFont font;
  std::vector<SChar> glyphs;
  CBitFont* saved = nullptr;
  CStrList warnings;
  DiscTestTree tree;
};

TEST_F(SignDrawing, ThreeRepetitionsInOneCallWithTheStatesPutBack) {
  std::unique_ptr<CSign> sign(static_cast<CSign*>(CSign::CreateFunc()));
  String error;
  ASSERT_TRUE(sign->setup(error, warnings)) << static_cast<const char*>(error);
  // The width is (10 + 6) x 0.05 = 0.8.
  sign->setMessage("AB");   // 0.8 ft: pen from -1.6, six characters all inside the panel
  CSign::SRenderData data{};
  data.sign = sign.get();
  std::memcpy(data.message, sign->message, sizeof data.message);
  data.messageWidth = sign->messageWidth;
  data.messageLength = sign->messageLength;
  // The render states are read before drawing so the test can check that renderData restores each
  // one.
  const int32_t poly = CMini3D::polyFlag, dest = CMini3D::destBlendFlag, blend = CMini3D::blendFlag,
                alpha = CMini3D::alphaRef;
  gCalls.clear();
  sign->renderData(data);
  // Two characters drawn three times make 6 quads, which is 24 vertices and 12 triangles, all sent
  // in a single call.
  EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), std::string("polyListD3DL(24,12)")), 1) << ::testing::PrintToString(gCalls);
  EXPECT_EQ(CMini3D::polyFlag, poly);
  EXPECT_EQ(CMini3D::destBlendFlag, dest);
  EXPECT_EQ(CMini3D::blendFlag, blend);
  EXPECT_EQ(CMini3D::alphaRef, alpha);
  // An empty message draws nothing.
  gCalls.clear();
  // With a length of 0, no polyList call of any kind may appear.
  data.messageLength = 0;
  sign->renderData(data);
  for (const std::string& call : gCalls) EXPECT_EQ(call.find("polyList"), std::string::npos) << call;
}

}  // namespace
