// The software GPU's combiner, lighting channels and texture coordinate
// generators, checked on single pixels against values computed by hand.

#include <cmath>

#include "gx_fixture.h"
#include "tools/texture_writer.h"

namespace {

class GXTev : public GXTest {
 protected:
  void SetUp() override {
    GXTest::SetUp();
    clearEfb({0, 0, 0, 255});
  }
  // A quad at (0, 0)-(8, 8) in vertex colour `c`; returns the centre's red, green, blue.
  uint32_t drawRgb(Rgba c) {
    quad(0, 0, 8, 8, 0, c);
    GXDrawDone();
    return hostGXEfbColor(4, 4) >> 8;
  }
};

struct TevCase {
  const char* name;
  GXTevColorArg a, b, c, d;
  GXTevOp op;
  GXTevBias bias;
  GXTevScale scale;
  uint32_t kSel;
  uint32_t want;  // red of the result, with the vertex colour (100, 20, 30) and K0 = (200, 40, 60)
};

TEST_F(GXTev, ColourOperationsOfOneStage) {
  const TevCase cases[] = {
      {"lerp K0 to ras by half", GX_CC_KONST, GX_CC_RASC, GX_CC_HALF, GX_CC_ZERO, GX_TEV_ADD, GX_TB_ZERO,
       GX_CS_SCALE_1, GX_TEV_KCSEL_K0, (200 * 127 + 100 * 128 + 127) / 255},
      {"ras minus K0 green", GX_CC_KONST, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_TEV_SUB, GX_TB_ZERO,
       GX_CS_SCALE_1, GX_TEV_KCSEL_K0_G, 60},
      {"add half", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_1,
       GX_TEV_KCSEL_1, 228},
      {"subtract half clamps at 0", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_TEV_ADD, GX_TB_SUBHALF,
       GX_CS_SCALE_1, GX_TEV_KCSEL_1, 0},
      {"scale 2", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2,
       GX_TEV_KCSEL_1, 200},
      {"scale 4 clamps at 255", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_TEV_ADD, GX_TB_ZERO,
       GX_CS_SCALE_4, GX_TEV_KCSEL_1, 255},
      {"divide 2", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_TEV_ADD, GX_TB_ZERO, GX_CS_DIVIDE_2,
       GX_TEV_KCSEL_1, 50},
      {"product ras x 3/8", GX_CC_ZERO, GX_CC_RASC, GX_CC_KONST, GX_CC_ZERO, GX_TEV_ADD, GX_TB_ZERO,
       GX_CS_SCALE_1, GX_TEV_KCSEL_3_8, (100 * 95 + 127) / 255},
      {"one plus ras clamps", GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ONE, GX_TEV_ADD, GX_TB_ADDHALF,
       GX_CS_SCALE_1, GX_TEV_KCSEL_1, 255},
  };
  GXSetTevKColor(GX_KCOLOR0, GXColor{200, 40, 60, 255});
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  for (const TevCase& c : cases) {
    SCOPED_TRACE(c.name);
    GXSetTevColorIn(0, c.a, c.b, c.c, c.d);
    GXSetTevColorOp(0, c.op, c.bias, c.scale, true, GX_TEVPREV);
    GXSetTevKColorSel(0, c.kSel);
    EXPECT_EQ(drawRgb({100, 20, 30, 255}) >> 16, c.want);
  }
}

TEST_F(GXTev, RegistersKeepTenBitsBetweenStagesAndSwapTablesReorder) {
  GXSetNumTevStages(3);
  // Stage 0: R2 = ras x 4 unclamped (400); stage 1: R1 = R2 - K0 (400 - 200);
  // stage 2: P = R1 with the colour channels swapped blue-green-red.
  GXSetTevKColor(GX_KCOLOR0, GXColor{200, 200, 200, 255});
  for (uint32_t s = 0; s < 3; ++s) GXSetTevOrder(s, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
  GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_4, false, GX_TEVREG2);
  GXSetTevColorIn(1, GX_CC_KONST, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2);
  GXSetTevKColorSel(1, GX_TEV_KCSEL_K0);
  GXSetTevColorOp(1, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, false, GX_TEVREG1);
  GXSetTevColorIn(2, GX_CC_ZERO, GX_CC_C1, GX_CC_ONE, GX_CC_ZERO);
  GXSetTevColorOp(2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  EXPECT_EQ(drawRgb({100, 20, 50, 255}), (200u << 16) | (0u << 8) | 0u);  // 20 x 4 - 200 < 0
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_GREEN, GX_CH_RED, GX_CH_ALPHA);
  GXSetTevSwapMode(0, GX_TEV_SWAP2, GX_TEV_SWAP0);
  EXPECT_EQ(drawRgb({10, 60, 100, 255}), (200u << 16) | (40u << 8) | 0u);  // red 400-200, green 240-200
}

TEST_F(GXTev, AlphaStageAndRasAlpha) {
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASA);  // alpha shown as grey
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_RASA, GX_CA_KONST, GX_CA_ZERO);
  GXSetTevKAlphaSel(0, GX_TEV_KASEL_1_2);
  EXPECT_EQ(drawRgb({0, 0, 0, 90}) >> 16, 90u);
  // The alpha result takes part in the alpha test: 90 x 127/255 = 45 fails "greater than 50".
  GXSetAlphaCompare(GX_GREATER, 50, GX_AOP_AND, GX_ALWAYS, 0);
  clearEfb({0, 0, 0, 255});
  EXPECT_EQ(drawRgb({0, 0, 0, 90}), 0u);
}

// ---- Lighting channels -------------------------------------------------------------------------
class GXLight : public GXTev {
 protected:
  void SetUp() override {
    GXTev::SetUp();
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{40, 40, 40, 255});
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 128, 255, 255});
  }
  // The centre of a quad at z = -10 (view space = the pixel projection's) with normal n.
  uint32_t litRed(float nx, float ny, float nz) {
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float xs[4] = {0, 8, 8, 0}, ys[4] = {0, 0, 8, 8};
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], ys[i], -10);
      GXNormal3f32(nx, ny, nz);
    }
    GXEnd();
    GXDrawDone();
    return hostGXEfbColor(4, 4) >> 24;
  }
};

TEST_F(GXLight, DiffuseFunctionsAndRegisterSources) {
  GXLightObj l;
  GXInitLightColor(&l, GXColor{200, 200, 200, 255});
  GXInitLightPos(&l, 4, 4, 1e6f);  // far along +z: L = (0, 0, 1)
  GXInitLightAttn(&l, 1, 0, 0, 1, 0, 0);
  GXLoadLightObjImm(&l, GX_LIGHT0);
  GXSetChanCtrl(GX_COLOR0A0, true, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
  EXPECT_EQ(litRed(0, 0, 1), 240u);                              // 40 + 200
  EXPECT_NEAR(double(litRed(0.6f, 0, 0.8f)), 40 + 160, 1.0);     // N.L = 0.8
  EXPECT_EQ(litRed(0, 0, -1), 40u);                              // facing away: ambient only
  GXSetChanCtrl(GX_COLOR0A0, true, GX_SRC_REG, GX_SRC_REG, GX_LIGHT1, GX_DF_CLAMP, GX_AF_NONE);
  EXPECT_EQ(litRed(0, 0, 1), 40u);                               // not in the mask
  GXSetChanCtrl(GX_COLOR0A0, true, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_SIGN, GX_AF_NONE);
  EXPECT_EQ(litRed(0.6f, 0, -0.8f), 0u);                         // 40 - 160 clamps at 0
  GXSetChanCtrl(GX_COLOR0A0, false, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
  EXPECT_EQ(litRed(0, 0, 1), 255u);                              // unlit: the material
}

// Colour and alpha of a channel follow their own controls, and a stage reads
// whichever channel it names, even when no stage reads the other one.
TEST_F(GXLight, ColourAndAlphaControlsAndTheChannelAStageReads) {
  GXLightObj l;
  GXInitLightColor(&l, GXColor{200, 200, 200, 100});
  GXInitLightPos(&l, 4, 4, 1e6f);  // L = (0, 0, 1)
  GXInitLightAttn(&l, 1, 0, 0, 1, 0, 0);
  GXLoadLightObjImm(&l, GX_LIGHT0);
  GXSetChanAmbColor(GX_COLOR0A0, GXColor{40, 40, 40, 60});
  GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 128, 255, 128});
  GXSetChanAmbColor(GX_COLOR1A1, GXColor{0, 0, 0, 0});
  GXSetChanMatColor(GX_COLOR1A1, GXColor{90, 10, 10, 170});
  GXSetChanCtrl(GX_COLOR1A1, false, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  struct Case {
    const char* name;
    bool colourLit, alphaLit;
    GXChannelID stageChannel;
    GXTevColorArg read;  // the channel's colour or alpha, into red
    uint32_t want;
  };
  const Case cases[] = {
      {"colour lit, alpha unlit: colour", true, false, GX_COLOR0A0, GX_CC_RASC, 240},  // 40 + 200
      {"colour lit, alpha unlit: alpha", true, false, GX_COLOR0A0, GX_CC_RASA, 128},   // the material
      {"colour unlit, alpha lit: colour", false, true, GX_COLOR0A0, GX_CC_RASC, 255},
      // (60 + 100) / 255 of the material's 128
      {"colour unlit, alpha lit: alpha", false, true, GX_COLOR0A0, GX_CC_RASA, (128 * 160 + 127) / 255},
      {"both lit: alpha", true, true, GX_COLOR0A0, GX_CC_RASA, (128 * 160 + 127) / 255},
      {"channel 1 alone: colour", true, true, GX_COLOR1A1, GX_CC_RASC, 90},
      {"channel 1 alone: alpha", true, true, GX_COLOR1A1, GX_CC_RASA, 170},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GXSetChanCtrl(GX_COLOR0, c.colourLit, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetChanCtrl(GX_ALPHA0, c.alphaLit, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, c.stageChannel);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, c.read);
    EXPECT_NEAR(double(litRed(0, 0, 1)), double(c.want), 1.0);
  }
}

TEST_F(GXLight, SpecularSpotAndDistanceAttenuation) {
  GXLightObj l;
  GXInitLightColor(&l, GXColor{255, 255, 255, 255});
  // Specular with shininess 4: light straight down -z, half-angle (0, 0, 1):
  // cos^2 / (2 - cos^2) with cos = N.H.
  GXInitSpecularDir(&l, 0, 0, -1);
  GXInitLightAttn(&l, 0, 0, 1, 2, 0, -1);
  GXLoadLightObjImm(&l, GX_LIGHT0);
  GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 255});
  GXSetChanCtrl(GX_COLOR0A0, true, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_NONE, GX_AF_SPEC);
  EXPECT_EQ(litRed(0, 0, 1), 255u);
  float c2 = 0.8f * 0.8f;
  EXPECT_NEAR(double(litRed(0.6f, 0, 0.8f)), 255.0 * c2 / (2 - c2), 1.5);
  // A spot light 10 units in front of the quad's centre pointing at it, 30-degree cut-off.
  GXLightObj s;
  GXInitLightColor(&s, GXColor{255, 255, 255, 255});
  GXInitLightPos(&s, 4, 4, 0);
  GXInitLightDir(&s, 0, 0, -1);
  GXInitLightSpot(&s, 30.0f, GX_SP_FLAT);
  GXInitLightDistAttn(&s, 0, 0, GX_DA_OFF);
  GXLoadLightObjImm(&s, GX_LIGHT1);
  GXSetChanCtrl(GX_COLOR0A0, true, GX_SRC_REG, GX_SRC_REG, GX_LIGHT1, GX_DF_CLAMP, GX_AF_SPOT);
  EXPECT_EQ(litRed(0, 0, 1), 255u);
  GXInitLightDir(&s, 1, 0, 0);  // pointing away: outside the cone
  GXLoadLightObjImm(&s, GX_LIGHT1);
  EXPECT_EQ(litRed(0, 0, 1), 0u);
  // Distance: steep fall-off to half brightness at 5 units (k2 = 1/25); the
  // quad's corners are sqrt(132) away, at N.L = 10 / sqrt(132).
  GXInitLightDir(&s, 0, 0, -1);
  GXInitLightSpot(&s, 0, GX_SP_OFF);
  GXInitLightDistAttn(&s, 5.0f, 0.5f, GX_DA_STEEP);
  GXLoadLightObjImm(&s, GX_LIGHT1);
  EXPECT_NEAR(double(litRed(0, 0, 1)), 255.0 * (10.0 / std::sqrt(132.0)) / (1 + 132.0 / 25), 1.5);
}

// ---- Texture coordinate generators ------------------------------------------------------------
TEST_F(GXTev, ProjectiveGeneratorDividesByQ) {
  // A 2x2 texture read through texture matrix 1: s = (x / 16) / q and
  // t = (y / 16) / q with q = 2, so the texel boundary lies at pixel 16.
  std::vector<uint8_t> img = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  std::vector<uint8_t> tex = encodeTextureLevel(img, 2, 2, GX_TF_RGBA8);
  GXTexObj obj;
  GXInitTexObj(&obj, tex.data(), 2, 2, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, false);
  GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&obj, 2);
  const float m[3][4] = {{1.0f / 16, 0, 0, 0}, {0, 1.0f / 16, 0, 0}, {0, 0, 0, 2}};
  GXLoadTexMtxImm(m, GX_TEXMTX1, GX_MTX3x4);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX1, false, GX_PTIDENTITY);
  GXSetTevOrder(0, GX_TEXCOORD0, 2, GX_COLOR_NULL);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  quad(0, 0, 64, 64, 0, {0, 0, 0, 255});
  GXDrawDone();
  EXPECT_EQ(hostGXEfbColor(10, 10) >> 8, 0xFF0000u);
  EXPECT_EQ(hostGXEfbColor(40, 10) >> 8, 0x00FF00u);
  EXPECT_EQ(hostGXEfbColor(10, 40) >> 8, 0x0000FFu);
  EXPECT_EQ(hostGXEfbColor(40, 40) >> 8, 0xFFFFFFu);
}

}  // namespace
