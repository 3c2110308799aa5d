/*
 * Tests CMini3D's colour, fog and flag setters, box and sphere clipping, directional and omni
 * lighting, the light projection matrix, primitive submission, 2D depth, the bone palette and the
 * stock vertex descriptions. RenderApiTest cases read static CMini3D fields back and compare the
 * ordered call strings that the recording back end leaves in gCalls, so an expected list fixes
 * both which calls happen and their order. Several cases set zoom 1 and a zero view orientation.
 * Under that camera, a point at depth z meets the side planes at x = ±z, and the worked numbers
 * depend on this.
 */
#include <cmath>
#include <cstring>

#include "framework/actor.h"
#include "recording_back_end.h"

namespace {

using Calls = std::vector<std::string>;

TEST_F(RenderApiTest, ColourOpacityAndFogWords) {
  // Opacity is clamped to 0..1: 1.5 gives alpha 1.0 and gOpacity 255, and -1 clears the alpha byte
  // of the constant colour.
  CMini3D::setOpacity(1.5f);
  EXPECT_EQ(CMini3D::constantColorA, 1.0f);
  EXPECT_EQ(gOpacity, 255);
  CMini3D::setOpacity(-1.0f);
  EXPECT_EQ(CMini3D::constantColorA, 0.0f);
  EXPECT_EQ(CMini3D::constantColorARGB, 0x00FFFFFFu);
  CMini3D::setARGB(0x80FFFFFFu);
  // setRGB keeps the alpha byte from the earlier setARGB, giving 0x80 over 0x102030.
  CMini3D::setRGB(0x00102030u);
  EXPECT_EQ(CMini3D::constantColorARGB, 0x80102030u);
  EXPECT_EQ(gOpacity, 0x80);
  CMini3D::setARGB(1.0f, 0.5f, 0.25f, 0.0f);
  // 0.5 becomes 0x7F and 0.25 becomes 0x3F, so each float channel is scaled by 255 and truncated.
  EXPECT_EQ(CMini3D::constantColorARGB, 0xFF7F3F00u);
  CMini3D::setFog(255, 128, 0, 100, 1000, 1);
  EXPECT_EQ(CMini3D::getFogColor(), 0x00FF8000u);
  // Fog from 100 to 1000 spans 900, so the stored factor is 1/900. Setting fog also raises
  // newMatrixFlag.
  EXPECT_FLOAT_EQ(CMini3D::invFogMaxMin, 1.0f / 900.0f);
  EXPECT_EQ(CMini3D::newMatrixFlag, 1);
}

TEST_F(RenderApiTest, FlagsCullAndFillFollowTheirSwitches) {
  CMini3D::polyFlag = 0x40;
  // Starting from polyFlag 0x40, the expected word is 0x245; turning on fog and blend then adds
  // 0x8 and 0x122 to it.
  CMini3D::setupFlags();
  EXPECT_EQ(gPolyFlag, 0x245);
  CMini3D::fogFlag = 1;
  CMini3D::blendFlag = 1;
  CMini3D::setupFlags();
  EXPECT_EQ(gPolyFlag, 0x245 | 0x8 | 0x122);
  CMini3D::fogFlag = CMini3D::blendFlag = 0;

  g_bInvertCullMode = 1;
  // With inversion on, the requests 0, 1 and 2 send 1, 0 and 2. The stored cullMode is still the
  // requested 2.
  for (int m : {0, 1, 2}) CMini3D::setCullMode(m);
  g_bInvertCullMode = 0;
  EXPECT_EQ(CMini3D::cullMode, 2);
  CMini3D::setFillMode(eFillMode_Solid);
  CMini3D::setLightEnable(1);
  CMini3D::setLightEnable(0);
  // Only enableLighting(0) is expected, so neither the solid fill nor enabling lighting reaches
  // the back end in this state.
  EXPECT_EQ(gCalls, (Calls{"enableCulling(1)", "enableCulling(0)", "enableCulling(2)", "enableLighting(0)"}));
}

// A camera at the origin looking along +z with zoom 1 (90 degrees across).
TEST_F(RenderApiTest, ClippingDecidesFromTheEightCorners) {
  // A box, whether it should be visible, and the clipFlag bits that must be set for it.
  struct Case {
    CVector min, max;
    bool visible;
    int flags;
  } cases[] = {
      {{-1, -1, 5}, {1, 1, 6}, true, 0},
      {{-1, -1, -5}, {1, 1, -2}, false, 0x10},    // behind the near plane
      {{-1, -1, 0}, {1, 1, 5}, true, 0x10},       // straddles the near plane
      {{10, -1, 5}, {12, 1, 6}, false, 0x1},      // off to the right
      {{-1, -1, 3000}, {1, 1, 4000}, false, 0x20},
  };
  for (const Case& c : cases) {
    gCalls.clear();
    // A visible box sends enableClipping with its resulting clipFlag; a hidden box sends nothing.
    EXPECT_EQ(CMini3D::setClipping(c.min, c.max), c.visible) << c.min.z;
    EXPECT_EQ(CMini3D::clipFlag & c.flags, c.flags) << c.min.z;
    if (c.visible) EXPECT_EQ(gCalls, Calls{"enableClipping(" + std::to_string(CMini3D::clipFlag) + ")"});
    else EXPECT_TRUE(gCalls.empty());
  }
  CMini3D::setZoomValues(1.0f, 1.0f);
  CMini3D::setViewOrientation(kZeroEulerAngles);
  // x = z is the right plane; a centre just outside is visible within its radius.
  const float inside[3] = {10.5f, 0, 10}, far[3] = {12, 0, 10};
  // The centre (10.5, 0, 10) lies 0.5/√2 ≈ 0.35 from the plane x = z, which is within radius 1.
  // The centre (12, 0, 10) lies 2/√2 ≈ 1.41 from it, so it is hidden.
  EXPECT_TRUE(CMini3D::checkSphereVis(inside, 1.0f));
  EXPECT_FALSE(CMini3D::checkSphereVis(far, 1.0f));
  const float behind[3] = {0, 0, -3};
  EXPECT_FALSE(CMini3D::checkSphereVis(behind, 1.0f));
  // With radius 5, the centre at z = -3 reaches forward to z = 2 and counts as visible.
  EXPECT_TRUE(CMini3D::checkSphereVis(behind, 5.0f));
}

TEST_F(RenderApiTest, LightsLightOnlyFacesAgainstThem) {
  CMini3D::setAmbientLight(0.1f, 0.2f, 0.3f);
  // The light vector has length 2, but the facing vertex below gets exactly one full light colour,
  // so the direction is used as a unit vector.
  CMini3D::setLightVector(CVector(0, -2, 0), 0);  // shining down
  CMini3D::setLightColor(1.0f, 0.5f, 0.25f, 0);
  CMini3D::setARGB(0.5f, 1, 1, 1);
  float out[4];
  CMini3D::lightPoint(SVertex{0, 0, 0, 0, 1, 0, 0, 0}, out);  // facing up, against the light
  // Ambient plus light, channel by channel: 0.3 + 0.25, 0.2 + 0.5 and 0.1 + 1.0. So out is ordered
  // blue, green, red, then alpha from setARGB, and red is clamped to 1.
  EXPECT_FLOAT_EQ(out[0], 0.3f + 0.25f);
  EXPECT_FLOAT_EQ(out[1], 0.2f + 0.5f);
  EXPECT_FLOAT_EQ(out[2], 1.0f);  // clamped
  EXPECT_EQ(out[3], 0.5f);
  CMini3D::lightPoint(SVertex{0, 0, 0, 0, -1, 0, 0, 0}, out);  // facing along the light
  // A face turned along the light gets ambient only, so red is 0.1.
  EXPECT_FLOAT_EQ(out[2], 0.1f);
  // Index 8 is fatal, so the valid indices are 0 to 7.
  EXPECT_TRUE(CMini3D::isLightActive(0));
  EXPECT_FALSE(CMini3D::isLightActive(7));
  EXPECT_NE(fatalText([] { CMini3D::isLightActive(8); }).find("CMini3D::isLightActive - Bad index"),
            std::string::npos);

  // In an object turned a quarter turn about z the light comes along its x axis.
  CXForm x;
  // Only the size of x is checked, so the sign the rotation gives is left open.
  x.setupRotZ(float(M_PI / 2));
  CMini3D::instance(x);
  const CVector v = CMini3D::getLightVector(0);
  EXPECT_NEAR(std::fabs(v.x), 1.0f, 1e-5f);
  EXPECT_NEAR(v.y, 0.0f, 1e-5f);
  CMini3D::setOmniLight(CVector(3, 0, 0), 10.0f, 0xFF336699u);
  // Colour bytes 0x33, 0x66 and 0x99 are sent as 0.2, 0.4 and 0.6 after the radius; the alpha byte
  // is not sent.
  EXPECT_EQ(gCalls.back(), "setOmniLight(10,0.2,0.4,0.6)");
  const CVector o = CMini3D::getOmniPosObjectSpace();
  // Under the z rotation, the position (3, 0, 0) keeps length 3 and stays in the z = 0 plane.
  EXPECT_NEAR(o.length(), 3.0f, 1e-5f);
  EXPECT_NEAR(o.z, 0.0f, 1e-5f);
  // Pops the instance pushed above, so the stack is back at its base.
  CMini3D::instanceRestore();
}

TEST_F(RenderApiTest, WorldToLightMatrixBuildsTheProjectionAndDropsTheCache) {
  const float w[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  CMini3D::matricesValid = 0xFF;
  CMini3D::setWorldToLightMatrix(w, nullptr, 1.0f, 11.0f);
  // Only bits 0x4 and 0x8 of matricesValid are cleared; the others stay set.
  EXPECT_EQ(CMini3D::matricesValid, 0xFF & ~0xC);
  const float* p = CMini3D::worldToLightWithProjection4x4;
  // A light-space point (2, 4, 5) maps to u = 0.5 + 0.5 x / z, v = 0.5 - 0.5 y / z.
  const float x = 2, y = 4, z = 5;
  // Row-vector form: the point multiplies the matrix's columns, and p[12..15] is the translation
  // row.
  const float u = x * p[0] + y * p[4] + z * p[8] + p[12];
  const float v = x * p[1] + y * p[5] + z * p[9] + p[13];
  const float d = x * p[2] + y * p[6] + z * p[10] + p[14];
  const float ww = x * p[3] + y * p[7] + z * p[11] + p[15];
  // 0.5 + 0.5 × 2/5 = 0.7, and 0.5 − 0.5 × 4/5 = 0.1.
  EXPECT_FLOAT_EQ(u / ww, 0.5f + 0.5f * 2 / 5);
  EXPECT_FLOAT_EQ(v / ww, 0.5f - 0.5f * 4 / 5);
  // Depth is not divided by w. With near 1 and far 11 it is (5 − 1)/10 = 0.4, which is linear in
  // z.
  EXPECT_FLOAT_EQ(d, (5.0f - 1.0f) / 10.0f);
}

// ---- primitives -------------------------------------------------------------------

TEST_F(RenderApiTest, PrimitivesCountLoadTheMatrixAndCarryTheFlags) {
  // A raised newMatrixFlag sends one setTransform, before the first primitive only.
  CMini3D::newMatrixFlag = 1;
  SVertex v[3] = {};
  const uint16_t idx[3] = {0, 1, 2};
  CMini3D::polyList(v, 3, idx, 1);
  SD3DLVertex l[3] = {};
  // A line list with one vertex sends and counts nothing; the three-vertex list below is sent.
  CMini3D::lineList(l, 1, false);
  CMini3D::lineList(l, 3, false);
  SD3DTLVertex q[7] = {};
  CMini3D::quadList(kSD3DTLVertexDesc, q, 7);
  EXPECT_EQ(gCalls, (Calls{"setTransform()", "polyListV(3,1,709)", "lineListD3DL(3,0)", "quadList(7,0x2C5)"}));
  // Each submitted call adds one primitive; the vertices add up to 3 + 3 + 7.
  EXPECT_EQ(CMini3D::stats.primitives, 1u + 1u + 1u);
  EXPECT_EQ(CMini3D::stats.vertices, 3u + 3u + 7u);
  EXPECT_EQ(CMini3D::stats.drawCalls, 3u);
}

TEST_F(RenderApiTest, WithoutTheBackEndPolyListsStop) {
  // With APImode 0 there is no back end to draw through.
  APImode = 0;
  SVertex v[11] = {};
  const uint16_t idx[3] = {0, 1, 2};
  EXPECT_NE(fatalText([&] { CMini3D::polyList(v, 3, idx, 1); }).find("No software rendering available"),
            std::string::npos);
  // With 11 vertices, the vertex-count check fails before the software check is reached.
  EXPECT_NE(fatalText([&] { CMini3D::polyList(v, 11, idx, 1); }).find("Too many verticies : 11"),
            std::string::npos);
  SD3DTLVertex t[3] = {};
  EXPECT_NE(fatalText([&] { CMini3D::polyList(t, 3, idx, 1); }).find("No software rendering available"),
            std::string::npos);
  SVertexBasis b[3] = {};
  // A basis-vertex list is not fatal here.
  EXPECT_EQ(fatalText([&] { CMini3D::polyList(b, 3, idx, 1); }), "");
}

TEST_F(RenderApiTest, SoftwareLinesAreCutExactlyOnTheSidePlanes) {
  // Clearing the hook makes lineList clip and project in software, then send the result through
  // lineListD3DTL.
  gAPIDLLTable.pAPIDLLlineListD3DL = nullptr;  // the software path
  CMini3D::setZoomValues(1.0f, 1.0f);
  CMini3D::setViewOrientation(kZeroEulerAngles);
  CMini3D::loadMatrix();
  gCalls.clear();
  SD3DLVertex crossing[2] = {{0, 0, 10, 0, 0xFF00FF00u, 0, 0, 0}, {30, 0, 10, 0, 0xFF00FF00u, 0, 1, 0}};
  CMini3D::lineList(crossing, 2, false);
  ASSERT_EQ(gCalls, Calls{"lineListD3DTL(2,0)"});
  // x = z at depth 10 is the right edge of the window; the end is held one pixel inside.
  EXPECT_EQ(gLastTLVertices[0].x, 320.0f);
  EXPECT_EQ(gLastTLVertices[1].x, 639.0f);
  EXPECT_EQ(gLastTLVertices[1].z, 10.0f);
  EXPECT_EQ(gLastTLVertices[1].color, 0xFF00FF00u);

  gCalls.clear();
  SD3DLVertex right[2] = {{20, 0, 10, 0, 0, 0, 0, 0}, {30, 5, 10, 0, 0, 0, 0, 0}};
  CMini3D::lineList(right, 2, false);
  // A line wholly to the right of x = z sends nothing.
  EXPECT_TRUE(gCalls.empty());

  // A slanted line: the cut end lies exactly on the plane at the interpolated depth.
  SD3DLVertex slant[2] = {{0, 0, 10, 0, 0, 0, 0, 0}, {40, 0, 20, 0, 0, 0, 0, 0}};
  CMini3D::lineList(slant, 2, true);
  ASSERT_EQ(gCalls, Calls{"lineListD3DTL(2,0)"});
  // d_A = 10, d_B = -20: t = 1/3, z = 13.333, x = z.
  EXPECT_NEAR(gLastTLVertices[1].z, 10.0f + 10.0f / 3.0f, 1e-4f);
  EXPECT_EQ(gLastTLVertices[1].x, 639.0f);
}

// boxFill(10,10,10,10) spans 10 to 11, so the final row and column are covered. The test expects
// the state sequence recorded around the quad and the prior state restored afterwards.
TEST_F(RenderApiTest, BoxFillCoversItsLastRowAndColumnAndRestoresState) {
  CMini3D::polyFlag = 0x40;
  CMini3D::setARGB(0x80102030u);
  CMini3D::setMultiTextureBlend(3);
  gCalls.clear();
  CMini3D::boxFill(10, 10, 10, 10);
  ASSERT_EQ(gLastTLVertices.size(), 4u);
  EXPECT_EQ(gLastTLVertices[0].x, 10.0f);
  EXPECT_EQ(gLastTLVertices[2].x, 11.0f);
  EXPECT_EQ(gLastTLVertices[2].y, 11.0f);
  EXPECT_EQ(gLastTLVertices[0].color, 0x80102030u);
  // 2.99 is one 0.01 step below the 2D start depth of 3.0.
  EXPECT_FLOAT_EQ(gLastTLVertices[0].z, 2.99f);
  // Textures and blend are made neutral before the quad. Afterwards the multi-texture blend goes
  // back to 3, and the constant colour goes back with alpha first.
  EXPECT_EQ(gCalls, (Calls{"setAlphaRef(0)", "setTextureClamp(0,0)", "disableTextureStage(12)",
                           "disableTextureStage(21)", "disableTextureStage(6)", "disableTextureStage(20)",
                           "disableTextureStage(23)", "disableTextureStage(1)", "disableTextureStage(13)",
                           "disableTextureStage(22)", "disableTextureStage(10)", "disableTextureStage(39)",
                           "selectTexture(1,0)", "setConstantColor(1,1,1,1)", "setMultiTextureBlend(0)",
                           "quadList(4,0x204)",
                           "setMultiTextureBlend(3)",
                           "setConstantColor(" + fmt(0x80 / 255.0f) + "," + fmt(0x10 / 255.0f) + "," +
                               fmt(0x20 / 255.0f) + "," + fmt(0x30 / 255.0f) + ")"}));
  // polyFlag is restored to 0x40, while basePolyFlag is left at 0x205.
  EXPECT_EQ(CMini3D::polyFlag, 0x40);
  EXPECT_EQ(CMini3D::basePolyFlag, 0x205);
  gCalls.clear();
  CMini3D::boxOutline(0, 0, 9, 9);
  // The outline is four filled quads, one per edge.
  EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "quadList(4,0x204)"), 4);
}

TEST_F(RenderApiTest, TwoDimensionalDepthStepsAndStopsAtTheNearPlane) {
  float z = 0;
  // Twenty calls reach 2.8, so each call steps 0.01 down from 3.0.
  for (int i = 0; i < 20; ++i) z = CMini3D::getNext2DZ();
  EXPECT_NEAR(z, 2.8f, 1e-5f);
  for (int i = 20; i < 300; ++i) z = CMini3D::getNext2DZ();
  // The value stops at 1.0 and stays there on further calls.
  EXPECT_EQ(z, 1.0f);
  EXPECT_EQ(CMini3D::getNext2DZ(), 1.0f);
}

TEST_F(RenderApiTest, PointProjectionAndPixelHeight) {
  CMini3D::setZoomValues(1.0f, 1.0f);
  CMini3D::setViewOrientation(kZeroEulerAngles);
  const float side[3] = {30, 0, 10};
  STVertex t{};
  STLVertex l{};
  // The point (30, 0, 10) is right of x = z, so both vertex kinds get outcode 0x1.
  CMini3D::rotatePoint(side, t);
  CMini3D::rotatePoint(side, l);
  EXPECT_EQ(t.outcode, 0x1);
  // The transformed vertex is still projected: x/z = 3, so 320 + 3 × 320 = 1280.
  EXPECT_EQ(t.sx, 320.0f + 3.0f * 320.0f);
  EXPECT_EQ(l.outcode, 0x1);
  EXPECT_EQ(l.sx, 0.0f) << "an off-side software vertex is not projected";
  const float behind[3] = {0, 0, -1};
  EXPECT_EQ(CMini3D::returnCode(behind), 0x10);

  // 2 × 240 × 0.5 / 10 = 24.
  EXPECT_FLOAT_EQ(CMini3D::getPixelHeight(2.0f, side), 2.0f * 240.0f * 0.5f / 10.0f);
  const float back[3] = {0, 0, -10};
  // A point at depth −10 also gives 24.
  EXPECT_FLOAT_EQ(CMini3D::getPixelHeight(2.0f, back), 24.0f);
  CMini3D::setProjectionMode(1);
  // In projection mode 1 the height is 240 whatever the point, even a null one.
  EXPECT_FLOAT_EQ(CMini3D::getPixelHeight(2.0f, side), 240.0f);
  EXPECT_FLOAT_EQ(CMini3D::getPixelHeight(2.0f, nullptr), 240.0f);
  CMini3D::setProjectionMode(0);
}

TEST_F(RenderApiTest, ScreenHeightPercentIsZeroAtTheCameraPlane) {
  CMini3D::setZoomValues(1.0f, 1.0f);
  CMini3D::setViewOrientation(kZeroEulerAngles);
  CActor actor;
  actor.localBox.min = CVector(-1, 0, -1);
  actor.localBox.max = CVector(1, 2, 1);
  actor.pos = CVector(0, -1, 10);
  // Two units tall at depth 10 with zoom 1 cover a tenth of the height.
  EXPECT_NEAR(CMini3D::getScreenHeightPercent(&actor), 10.0f, 1e-4f);
  for (float z : {-1.0f, 0.0f}) {
    actor.pos = CVector(0, -1, z);
    // At depth −1 or 0 the result is 0.
    EXPECT_EQ(CMini3D::getScreenHeightPercent(&actor), 0.0f) << z;
  }
}

TEST_F(RenderApiTest, BonePaletteFillsFromTransformsAndOffsets) {
  const float before = CMini3D::theBoneList[0][0][3];
  // With null bones and a count of 0, the list is left untouched.
  CMini3D::setBoneMatrixPalette(nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(CMini3D::theBoneList[0][0][3], before);

  std::vector<CXForm> bones(80);
  std::vector<CVector> offsets(80);
  for (int b = 0; b < 80; ++b) {
    bones[b].setupRotY(0.01f * float(b));
    bones[b].setTrans(CVector(float(b), 0, 0));
    offsets[b] = CVector(0, 0, 1);
  }
  SBonePalette palette{};
  palette.count = kBoneListEntries;
  // A reversed palette, so entry i takes bone kBoneListEntries − 1 − i.
  for (int i = 0; i < kBoneListEntries; ++i) palette.bones[i] = kBoneListEntries - 1 - i;
  CMini3D::setBoneMatrixPalette(bones.data(), 80, &palette, offsets.data());
  for (int i : {0, 74}) {
    const int b = kBoneListEntries - 1 - i;
    // The entry maps p to (p - o) * X + t.
    const CVector p(1, 2, 3);
    const CVector want = (p - offsets[b]) * bones[b];
    for (int j = 0; j < 3; ++j) {
      // The entry is read as a 3×4 row matrix applied to p with its last column as translation.
      const float got = CMini3D::theBoneList[i][j][0] * p.x + CMini3D::theBoneList[i][j][1] * p.y +
                        CMini3D::theBoneList[i][j][2] * p.z + CMini3D::theBoneList[i][j][3];
      EXPECT_NEAR(got, want[j], 1e-5f) << i << " " << j;
    }
  }
}

// ---- vertex descriptions ------------------------------------------------------------

TEST(VertexDesc, PackedNormalsUseElevenElevenTen) {
  // Expected packed words built from eleven, eleven and ten bit fields.
  struct Case {
    CVector v;
    uint32_t word;
  } cases[] = {{{1, 0, 0}, 0x000003FFu}, {{0, 1, 0}, 0x001FF800u}, {{0, 0, 1}, 0x7FC00000u},
               {{0, 0, -1}, 0x80400000u}, {{2, 0, 0}, 0x000003FFu}, {{-1, 0, 0}, 0x00000401u}};
  for (const Case& c : cases) EXPECT_EQ(packUnitVector(c.v), c.word) << c.v.x << c.v.y << c.v.z;
}

TEST(VertexDesc, StockTableAndSetters) {
  // The expected stride and flag word for each of the first ten stock descriptions.
  const int32_t strides[10] = {32, 32, 60, 112, 32, 12, 68, 148, 60, 84};
  const int32_t flags[10] = {0x19, 0x811, 0x1C09A, 0x1C0FA, 0x814, 0x1, 0xC99, 0x20FF9, 0xC01A, 0xCF9};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(vertexDescList[i].stride, strides[i]) << i;
    EXPECT_EQ(vertexDescList[i].flags, flags[i]) << i;
    EXPECT_EQ(vertexDescList[i].word(2), -1);
  }
  EXPECT_EQ(kSD3DTLVertexDesc, &gVertexDescList[4]);
  for (int i = 11; i < 29; ++i) {
    // Entries 11 to 19 have strides of 36 to 52; entries 20 to 28 have strides of 60 to 80.
    EXPECT_GE(vertexDescList[i].stride, i < 20 ? 36 : 60) << i;
    EXPECT_LE(vertexDescList[i].stride, i < 20 ? 52 : 80) << i;
  }

  uint8_t v[148];
  std::memset(v, 0xAB, sizeof v);
  kSVertexDesc->setUV(v, 1, STexCoord{1, 2});  // set 1 is absent: nothing written
  kSVertexDesc->setDU(v, 0, CVector(1, 0, 0));
  // Every byte is still 0xAB, so neither call wrote anything.
  for (uint8_t b : v) ASSERT_EQ(b, 0xAB);
  kSParticleVertexDesc->setUV(v, 2, STexCoord{0.5f, 0.25f});
  float uv[2];
  // The particle description keeps UV set 2 at byte 40.
  std::memcpy(uv, v + 40, 8);
  EXPECT_EQ(uv[0], 0.5f);
  EXPECT_EQ(uv[1], 0.25f);
  kSVertexEditorDesc->setColor(v, 0x11223344u);
  uint32_t c;
  std::memcpy(&c, v + 128, 4);
  EXPECT_EQ(c, 0x11223344u);
  // Entry 11 stores the normal packed into one 11-11-10 word.
  vertexDescList[11].setNormal(v, CVector(0, 0, 1));
  std::memcpy(&c, v + vertexDescList[11].word(CVertexDesc::kWordNormal), 4);
  EXPECT_EQ(c, 0x7FC00000u);
  vertexDescList[11].setUV(v, 0, STexCoord{1.0f, 0.0f});
  uint16_t h[2];
  std::memcpy(h, v + vertexDescList[11].word(CVertexDesc::kWordUV0), 4);
  // It stores UVs as IEEE half floats; 0x3C00 is 1.0.
  EXPECT_EQ(h[0], 0x3C00);
  EXPECT_EQ(h[1], 0);
}

}  // namespace

