/*
 * Tests the HUD polygon against the recording back end. It checks how alignment and rotation place
 * the four vertices, that draws which would show nothing submit no calls, and which blend states
 * are set around a draw and restored after it.
 */
#include <cmath>
#include <cstring>

#include "recording_back_end.h"
#include "render/chudpoly.h"
#include "render/texture.h"
#include "core/heap.h"

namespace {

using Calls = std::vector<std::string>;

// With alignX 3 the rectangle is centred on x, running from 100 - 50 / 2 = 75 to 125. With alignY
// 2 it ends at y, running from 40 - 20 = 20 to 40.
TEST_F(RenderApiTest, HudPolygonVerticesFollowAlignmentAndRotation) {
  CHUDPoly p;
  p.x = 100;
  p.y = 40;
  p.width = 50;
  p.height = 20;
  p.alignX = 3;
  p.alignY = 2;
  p.colour = 0x80FF0000u;
  p.cornerColours[1] = 0x12345678u;
  const SD3DTLVertex* v = p.generateVertexList();
  EXPECT_EQ(v[0].x, 75.0f);
  EXPECT_EQ(v[0].y, 20.0f);
  EXPECT_EQ(v[2].x, 125.0f);
  EXPECT_EQ(v[2].u, 1.0f);
  EXPECT_EQ(v[1].color, 0x80FF0000u) << "the single colour overwrites the corners";
  EXPECT_EQ(v[3].rhw, 1.0f);

  // A quarter turn about the centre keeps the centre.
  p.angle = float(M_PI / 2);
  v = p.generateVertexList();
  EXPECT_NEAR((v[0].x + v[2].x) / 2, 100.0f, 1e-4f);
  EXPECT_NEAR((v[0].y + v[2].y) / 2, 30.0f, 1e-4f);
  EXPECT_NEAR(v[0].x, 110.0f, 1e-4f);
  // About the anchor with alignment 1 the top-left corner stays.
  p.alignX = p.alignY = 1;
  p.rotateAboutCentre = 0;
  v = p.generateVertexList();
  EXPECT_NEAR(v[0].x, 100.0f, 1e-4f);
  EXPECT_NEAR(v[0].y, 40.0f, 1e-4f);
  // The 50-wide edge now runs along y: 40 + 50 = 90.
  EXPECT_NEAR(v[1].y, 90.0f, 1e-4f);

  // Only alignment values up to 3 are accepted here; 4 stops with a fatal message.
  p.alignX = 4;
  EXPECT_NE(fatalText([&] { p.generateVertexList(); }).find("Invalid alignment in your CHUDPoly"), std::string::npos);
}

TEST_F(RenderApiTest, HudPolygonDrawsOnlyWhatCanBeSeen) {
  CHUDPoly p;
  p.width = 10;
  p.height = 10;
  p.x = p.y = 20;
  auto quads = [] { return std::count_if(gCalls.begin(), gCalls.end(), [](const std::string& c) {
                      return c.rfind("quadList", 0) == 0 || c.rfind("polyList", 0) == 0;
                    }); };
  // Three draws that show nothing: a single colour with zero alpha, per-corner colours that all
  // have zero alpha, and zero width.
  p.colour = 0x00FFFFFFu;
  p.draw(ePolyBlend_Opaque, 0);
  p.colour = 0xFFFFFFFFu;
  p.perCorner = 1;
  for (uint32_t& c : p.cornerColours) c = 0x00FFFFFFu;
  p.draw(ePolyBlend_Opaque, 0);
  p.perCorner = 0;
  p.width = 0;
  p.draw(ePolyBlend_Opaque, 0);
  EXPECT_EQ(quads(), 0);
  EXPECT_TRUE(gCalls.empty()) << "nothing is prepared either";

  // Left of the window until turned half round about its right end.
  p.width = 100;
  p.height = 4;
  p.x = -5;
  p.alignX = 2;
  p.rotateAboutCentre = 0;
  p.draw(ePolyBlend_Opaque, 0);
  EXPECT_EQ(quads(), 0);
  p.angle = float(M_PI);
  p.draw(ePolyBlend_Opaque, 0);
  EXPECT_EQ(quads(), 1);
  EXPECT_EQ(gCalls.back(), "polyListD3DTL(4,2)");
  // A blend value outside the enum adds no draw call.
  p.draw(EPolyBlend(7), 0);
  EXPECT_EQ(quads(), 1) << "an unknown blend draws nothing";
}

// The multi-texture blend, source blend and destination blend are set only around the quad.
// Afterwards the earlier source 1 and destination 4 come back, and the multi-texture blend returns
// to 0.
TEST_F(RenderApiTest, HudPolygonBlendsAndRestores) {
  CHUDPoly p;
  p.width = p.height = 10;
  p.multiTextureBlend = 12;
  CMini3D::setSrcBlend(eSrcBlend_One);
  CMini3D::setDestBlend(4);
  gCalls.clear();
  p.draw(ePolyBlend_Subtractive, 3);
  const Calls tail(gCalls.end() - 7, gCalls.end());
  EXPECT_EQ(tail, (Calls{"setMultiTextureBlend(12)", "setSrcBlend(1)", "setDestBlend(5)", "quadList(4,0x3E7)",
                         "setSrcBlend(1)", "setDestBlend(4)", "setMultiTextureBlend(0)"}));
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "setTextureClamp(3,0)"), gCalls.end());
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "selectTexture(1,0)"), gCalls.end()) << "white";
  EXPECT_EQ(CMini3D::blendFlag, 0);

  // A cut-out texture is alpha-tested against 248 x the constant alpha.
  textureStruct cut;
  std::strcpy(cut.name, "cutout");
  SAPITexture tex;
  tex.type = 17;
  tex.width = tex.height = 4;
  tex.transparency = 1;
  tex.mipCount = 0;
  tex.parameter = 0;
  tex.parameter2 = 0;
  tex.texels = ourMalloc2(64);
  std::memset(tex.texels, 0xFF, 64);
  CMini3D::memoryTexture(&cut, tex);
  CMini3D::setARGB(0.5f, 1, 1, 1);
  p.texture = &cut;
  gCalls.clear();
  p.draw(ePolyBlend_Alpha, 0);
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "setAlphaRef(124)"), gCalls.end());
  EXPECT_EQ(CMini3D::alphaRef, 124) << "stays until the next default states";
}

}  // namespace
