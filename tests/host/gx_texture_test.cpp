// Texture sampling of the software GPU against texels made by the texture
// writer: every tiled format and palette, wrap modes, filtering and mipmaps.

#include <cmath>
#include <iterator>

#include "gx_fixture.h"
#include "tools/texture_writer.h"

namespace {

// A texture image whose pixels differ in every channel, with a few alphas.
std::vector<uint8_t> testImage(int w, int h) {
  std::vector<uint8_t> img(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &img[(size_t(y) * size_t(w) + size_t(x)) * 4];
      p[0] = uint8_t(x * 17 + y * 3);
      p[1] = uint8_t(y * 29 + x * 5);
      p[2] = uint8_t((x * y * 7) ^ 0x5A);
      p[3] = uint8_t((x + y) % 3 == 0 ? 255 : (x * 40 + y * 11) & 255);
    }
  return img;
}

uint32_t pixelOf(const std::vector<uint8_t>& img, int w, int x, int y) {
  const uint8_t* p = &img[(size_t(y) * size_t(w) + size_t(x)) * 4];
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

class GXTexture : public GXTest {
 protected:
  void SetUp() override {
    GXTest::SetUp();
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, false, GX_PTIDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR_NULL);
    showColour();
    clearEfb({0, 0, 0, 255});
  }
  // The stage outputs the texture's colour, or its alpha as a grey.
  void showColour() {
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
  }
  void showAlpha() { GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXA); }

  static void texQuad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(x0, y0, 0); GXTexCoord2f32(s0, t0);
    GXPosition3f32(x1, y0, 0); GXTexCoord2f32(s1, t0);
    GXPosition3f32(x1, y1, 0); GXTexCoord2f32(s1, t1);
    GXPosition3f32(x0, y1, 0); GXTexCoord2f32(s0, t1);
    GXEnd();
  }
  void load(const std::vector<uint8_t>& texels, int w, int h, GXTexFmt fmt, GXTexWrapMode wrap = GX_CLAMP,
            GXTexFilter filter = GX_NEAR) {
    GXTexObj obj;
    GXInitTexObj(&obj, texels.data(), uint16_t(w), uint16_t(h), fmt, wrap, wrap, false);
    GXInitTexObjLOD(&obj, filter, filter, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
  }
  void loadPalette(const std::vector<uint8_t>& pal, GXTlutFmt fmt) {
    GXTlutObj t;
    GXInitTlutObj(&t, pal.data(), fmt, uint16_t(pal.size() / 2));
    GXLoadTlut(&t, 3);
  }
  // Draws the texture 1:1 at (0, 0) in colour and at (0, 100) its alpha.
  void drawOneToOne(int w, int h) {
    showColour();
    texQuad(0, 0, float(w), float(h), 0, 0, 1, 1);
    showAlpha();
    texQuad(0, 100, float(w), float(100 + h), 0, 0, 1, 1);
    GXDrawDone();
  }
  static uint32_t efbRgb(int x, int y) { return hostGXEfbColor(uint32_t(x), uint32_t(y)) >> 8; }
  static uint32_t efbAlpha(int x, int y) { return hostGXEfbColor(uint32_t(x), uint32_t(y)) >> 24; }

  void expectTexels(int w, int h, uint32_t (*want)(int x, int y, const void* ctx), const void* ctx) {
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t v = want(x, y, ctx);
        if (efbRgb(x, y) != v >> 8 || efbAlpha(x, 100 + y) != (v & 255)) {
          if (++bad <= 4)
            ADD_FAILURE() << "texel (" << x << "," << y << ") is " << std::hex << efbRgb(x, y) << "/"
                          << efbAlpha(x, 100 + y) << " want " << v;
        }
      }
    EXPECT_EQ(bad, 0);
  }
};

struct DirectCase {
  GXTexFmt fmt;
  const char* name;
};

TEST_F(GXTexture, DirectFormatsDecodeEveryTexelAcrossTiles) {
  // 20 x 12: several tiles in each direction for every tile size, and partial tiles.
  const int w = 20, h = 12;
  std::vector<uint8_t> img = testImage(w, h);
  for (DirectCase c : {DirectCase{GX_TF_I4, "I4"}, {GX_TF_I8, "I8"}, {GX_TF_IA4, "IA4"}, {GX_TF_IA8, "IA8"},
                       {GX_TF_RGB565, "RGB565"}, {GX_TF_RGB5A3, "RGB5A3"}, {GX_TF_RGBA8, "RGBA8"}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> tex = encodeTextureLevel(img, w, h, c.fmt);
    ASSERT_EQ(tex.size(), GXGetTexBufferSize(w, h, c.fmt, false, 0));
    load(tex, w, h, c.fmt);
    drawOneToOne(w, h);
    struct Ctx {
      const std::vector<uint8_t>* img;
      uint32_t fmt;
    } ctx{&img, c.fmt};
    expectTexels(w, h, [](int x, int y, const void* p) {
      const Ctx& k = *static_cast<const Ctx*>(p);
      uint32_t v = pixelOf(*k.img, w, x, y);
      return textureTexelRoundTrip(k.fmt, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
    }, &ctx);
  }
}

TEST_F(GXTexture, PalettedFormatsLookTexelsUpInTheirPalette) {
  const int w = 16, h = 16;
  // 12 colours (fits C4) laid out in a pattern, some translucent for RGB5A3.
  std::vector<uint8_t> img(size_t(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    int k = (i * 7 + i / w) % 12;
    img[size_t(i) * 4 + 0] = uint8_t(k * 21);
    img[size_t(i) * 4 + 1] = uint8_t(255 - k * 19);
    img[size_t(i) * 4 + 2] = uint8_t(k * k * 2);
    img[size_t(i) * 4 + 3] = uint8_t(k % 3 ? 255 : 96);
  }
  struct Case {
    GXTexFmt fmt;
    GXTlutFmt tlut;
  };
  for (Case c : {Case{GX_TF_CI4, GX_TL_RGB5A3}, {GX_TF_CI8, GX_TL_RGB565}, {GX_TF_CI8, GX_TL_RGB5A3}}) {
    SCOPED_TRACE(testing::Message() << "format " << c.fmt << " palette " << c.tlut);
    SPalettedTexture pt = encodePalettedMipChain(img, w, h, 0, c.fmt, c.tlut);
    ASSERT_EQ(pt.palette.size(), c.fmt == GX_TF_CI4 ? 32u : 512u);
    ASSERT_EQ(pt.texels.size(), GXGetTexBufferSize(w, h, c.fmt, false, 0));
    loadPalette(pt.palette, c.tlut);
    GXTexObj obj;
    GXInitTexObjCI(&obj, pt.texels.data(), w, h, c.fmt, GX_CLAMP, GX_CLAMP, false, 3);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    drawOneToOne(w, h);
    struct Ctx {
      const std::vector<uint8_t>* img;
      uint32_t tlut;
    } ctx{&img, c.tlut};
    expectTexels(w, h, [](int x, int y, const void* p) {
      const Ctx& k = *static_cast<const Ctx*>(p);
      uint32_t v = pixelOf(*k.img, w, x, y);
      if (k.tlut == GX_TL_RGB565) return unpackRGB565(packRGB565(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8)));
      return unpackRGB5A3(packRGB5A3(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)));
    }, &ctx);
  }
}

TEST_F(GXTexture, CompressedBlocksDecodeBothModes) {
  // 16 x 8: four 8x8 tiles' worth of 4x4 blocks. Blocks of two opaque colours
  // decode exactly (the end points); blocks with a transparent texel use the
  // three-colour mode whose index 3 is transparent black.
  const int w = 16, h = 8;
  std::vector<uint8_t> img(size_t(w) * h * 4);
  auto set = [&](int x, int y, uint32_t c) {
    for (int k = 0; k < 4; ++k) img[(size_t(y) * w + x) * 4 + k] = uint8_t(c >> (24 - 8 * k));
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int block = (y / 4) * 4 + x / 4;
      uint32_t a = 0x10204000u + uint32_t(block) * 0x08100000u, b = 0xF8E0C000u - uint32_t(block) * 0x08040800u;
      bool hole = block % 3 == 1 && x % 4 == 1 && y % 4 == 2;
      set(x, y, hole ? 0 : (((x + y) & 1) ? a : b) | 255u);
    }
  std::vector<uint8_t> tex = encodeTextureLevel(img, w, h, GX_TF_CMPR);
  ASSERT_EQ(tex.size(), 4u * 32 / 2);
  load(tex, w, h, GX_TF_CMPR);
  drawOneToOne(w, h);
  expectTexels(w, h, [](int x, int y, const void* p) {
    uint32_t v = pixelOf(*static_cast<const std::vector<uint8_t>*>(p), w, x, y);
    if ((v & 255) == 0) return 0u;
    return unpackRGB565(packRGB565(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8)));
  }, &img);
}

TEST_F(GXTexture, WrapModesRepeatMirrorAndClamp) {
  const int w = 8, h = 4;
  std::vector<uint8_t> img = testImage(w, h);
  std::vector<uint8_t> tex = encodeTextureLevel(img, w, h, GX_TF_RGBA8);
  struct Case {
    GXTexWrapMode mode;
    int (*map)(int x);  // texel column shown at pixel column x of a quad 3 textures wide
  };
  for (Case c : {Case{GX_REPEAT, [](int x) { return x % w; }},
                 {GX_MIRROR, [](int x) { return (x / w) % 2 ? w - 1 - x % w : x % w; }},
                 {GX_CLAMP, [](int x) { return x < w ? x : w - 1; }}}) {
    SCOPED_TRACE(testing::Message() << "wrap " << c.mode);
    load(tex, w, h, GX_TF_RGBA8, c.mode);
    showColour();
    texQuad(0, 0, 3 * w, h, 0, 0, 3, 1);
    GXDrawDone();
    for (int x = 0; x < 3 * w; ++x)
      for (int y = 0; y < h; ++y) ASSERT_EQ(efbRgb(x, y), pixelOf(img, w, c.map(x), y) >> 8) << x << "," << y;
  }
}

TEST_F(GXTexture, LinearFilterBlendsNeighboursAndNearestDoesNot) {
  // Two texels, black and white, stretched over 64 pixels.
  std::vector<uint8_t> img = {0, 0, 0, 255, 255, 255, 255, 255};
  std::vector<uint8_t> tex = encodeTextureLevel(img, 2, 1, GX_TF_I8);
  load(tex, 2, 1, GX_TF_I8, GX_CLAMP, GX_LINEAR);
  texQuad(0, 0, 64, 4, 0, 0, 1, 1);
  load(tex, 2, 1, GX_TF_I8, GX_CLAMP, GX_NEAR);
  texQuad(0, 10, 64, 14, 0, 0, 1, 1);
  GXDrawDone();
  EXPECT_EQ(efbRgb(2, 1) & 255, 0u);            // clamped below the first texel's centre
  EXPECT_NEAR(double(efbRgb(32, 1) & 255), 128.0, 5.0);
  EXPECT_NEAR(double(efbRgb(24, 1) & 255), 64.0, 5.0);
  EXPECT_EQ(efbRgb(62, 1) & 255, 255u);
  EXPECT_EQ(efbRgb(31, 11) & 255, 0u);
  EXPECT_EQ(efbRgb(32, 11) & 255, 255u);
}

TEST_F(GXTexture, MipmapsPickTheLevelOfTheScreenFootprint) {
  // Levels of 32x32 filled with distinct colours, placed as the GPU addresses them.
  const uint32_t colours[6] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu, 0x00FFFFFFu, 0xFF00FFFFu};
  std::vector<uint8_t> chain;
  for (int l = 0, s = 32; l < 6; ++l, s /= 2) {
    std::vector<uint8_t> lvl(size_t(s) * s * 4);
    for (size_t i = 0; i < lvl.size(); ++i) lvl[i] = uint8_t(colours[l] >> (24 - 8 * (i % 4)));
    std::vector<uint8_t> enc = encodeTextureLevel(lvl, s, s, GX_TF_RGB565);
    chain.insert(chain.end(), enc.begin(), enc.end());
  }
  ASSERT_EQ(chain.size(), GXGetTexBufferSize(32, 32, GX_TF_RGB565, true, 6));
  GXTexObj obj;
  GXInitTexObj(&obj, chain.data(), 32, 32, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, true);
  GXInitTexObjLOD(&obj, GX_NEAR_MIP_NEAR, GX_NEAR, 0, 5, 0, false, false, 1);
  GXLoadTexObj(&obj, 0);
  texQuad(0, 0, 32, 32, 0, 0, 1, 1);     // lod 0
  texQuad(40, 0, 48, 8, 0, 0, 1, 1);     // lod 2
  texQuad(50, 0, 51, 1, 0, 0, 1, 1);     // lod 5: the last level
  GXInitTexObjLOD(&obj, GX_NEAR_MIP_LIN, GX_NEAR, 0, 5, 0, false, false, 1);
  GXLoadTexObj(&obj, 0);
  texQuad(60, 0, 72, 12, 0, 0, 1, 1);    // lod log2(32/12) = 1.415: levels 1 and 2 mixed
  GXInitTexObjLOD(&obj, GX_NEAR_MIP_NEAR, GX_NEAR, 0, 1, 0, false, false, 1);
  GXLoadTexObj(&obj, 0);
  texQuad(80, 0, 84, 4, 0, 0, 1, 1);     // lod 3 clamped to max lod 1
  GXDrawDone();
  EXPECT_EQ(efbRgb(10, 10), 0xFF0000u);
  EXPECT_EQ(efbRgb(44, 4), 0x0000FFu);
  EXPECT_EQ(efbRgb(50, 0), 0xFF00FFu);
  uint32_t mixed = efbRgb(66, 6);
  EXPECT_NEAR(double(mixed >> 8 & 255), 255 * (1 - 0.415), 6.0);  // green of level 1
  EXPECT_NEAR(double(mixed & 255), 255 * 0.415, 6.0);              // blue of level 2
  EXPECT_EQ(efbRgb(82, 2), 0x00FF00u);
}

// Every level of a mip chain, as texture files and the render back end pack it
// (no gap, levels smaller than a tile cut to their size), drawn at its own
// size so the GPU picks it, texel by texel. The image memory is exactly the
// chain: a read past it is an error under the address checker.
TEST_F(GXTexture, EveryLevelOfAPackedMipChainDraws) {
  // Texel (x, y) of level l; CMPR blocks hold two colours each so that their
  // end points are exact.
  auto colourAt = [](uint32_t fmt, int l, int x, int y) -> uint32_t {
    static const uint32_t k565[8] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu,
                                     0x00FFFFFFu, 0xFF00FFFFu, 0x848484FFu, 0x214263FFu};
    if (fmt == GX_TF_CMPR) return k565[(x / 4 + 2 * (y / 4) + 3 * l + ((x + y) & 1) * 5) % 8];
    uint32_t r = uint32_t(x * 37 + l * 50) & 255, g = uint32_t(y * 23 + l * 90) & 255;
    uint32_t b = uint32_t(x * y * 11 + l * 30) & 255, a = uint32_t(200 - l * 30 + x) & 255;
    return r << 24 | g << 16 | b << 8 | a;
  };
  struct Case {
    GXTexFmt fmt;
    int tlut;  // -1: direct
    int w, h, levelsBelow;
  };
  for (Case c : {Case{GX_TF_RGBA8, -1, 16, 16, 4}, {GX_TF_I8, -1, 16, 16, 4}, {GX_TF_IA8, -1, 32, 8, 4},
                 {GX_TF_RGB565, -1, 8, 8, 3}, {GX_TF_I4, -1, 16, 16, 3}, {GX_TF_CMPR, -1, 16, 16, 2},
                 {GX_TF_CI8, GX_TL_RGB565, 16, 16, 4}, {GX_TF_CI4, GX_TL_RGB5A3, 32, 8, 4}}) {
    SCOPED_TRACE(testing::Message() << "format " << c.fmt << " " << c.w << "x" << c.h);
    clearEfb({0, 0, 0, 255});
    std::vector<std::vector<uint8_t>> levels;
    std::vector<uint8_t> palette;
    std::vector<uint32_t> paletteColours;
    for (int l = 0; l <= c.levelsBelow; ++l) {
      int lw = std::max(1, c.w >> l), lh = std::max(1, c.h >> l);  // a level of no rows still has an image
      std::vector<uint8_t> lv;
      for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x) {
          if (c.tlut >= 0) {
            lv.push_back(uint8_t((x + 3 * y + 5 * l) % (c.fmt == GX_TF_CI4 ? 16 : 256)));
            continue;
          }
          uint32_t v = colourAt(c.fmt, l, x, y);
          for (int k = 0; k < 4; ++k) lv.push_back(uint8_t(v >> (24 - 8 * k)));
        }
      levels.push_back(lv);
    }
    if (c.tlut >= 0) {
      for (int i = 0; i < (c.fmt == GX_TF_CI4 ? 16 : 256); ++i) {
        uint16_t e = c.tlut == GX_TL_RGB565 ? packRGB565(uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7))
                                            : packRGB5A3(uint8_t(i * 16), uint8_t(i * 9), uint8_t(255 - i * 16),
                                                         uint8_t(i % 2 ? 255 : i * 12));
        palette.push_back(uint8_t(e >> 8));
        palette.push_back(uint8_t(e));
        paletteColours.push_back(c.tlut == GX_TL_RGB565 ? unpackRGB565(e) : unpackRGB5A3(e));
      }
      loadPalette(palette, GXTlutFmt(c.tlut));
    }
    std::vector<uint8_t> chain = encodeMipLevels(levels, c.w, c.h, c.fmt);
    // The file's count: every level w x h x bits / 8, no padding.
    uint32_t count = 0;
    for (int l = 0; l <= c.levelsBelow; ++l) count += textureLevelPackedSize(c.fmt, c.w >> l, c.h >> l);
    ASSERT_EQ(chain.size(), count);
    ASSERT_EQ(chain.size(), GXGetTexBufferSize(uint16_t(c.w), uint16_t(c.h), c.fmt, true, uint8_t(c.levelsBelow + 1)));
    GXTexObj obj;
    GXInitTexObjCI(&obj, chain.data(), uint16_t(c.w), uint16_t(c.h), c.fmt, GX_CLAMP, GX_CLAMP, true, 3);
    GXInitTexObjLOD(&obj, GX_NEAR_MIP_NEAR, GX_NEAR, 0, float(c.levelsBelow), 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    int x0 = 0;
    std::vector<int> at;
    for (int l = 0; l <= c.levelsBelow; ++l) {
      int lw = c.w >> l, lh = c.h >> l;
      at.push_back(x0);
      if (!lw || !lh) continue;
      showColour();
      texQuad(float(x0), 0, float(x0 + lw), float(lh), 0, 0, 1, 1);
      showAlpha();
      texQuad(float(x0), 100, float(x0 + lw), float(100 + lh), 0, 0, 1, 1);
      x0 += lw + 2;
    }
    GXDrawDone();
    int bad = 0;
    for (int l = 0; l <= c.levelsBelow; ++l)
      for (int y = 0; y < c.h >> l; ++y)
        for (int x = 0; x < c.w >> l; ++x) {
          uint32_t want;
          if (c.tlut >= 0) {
            want = paletteColours[levels[size_t(l)][size_t(y * (c.w >> l) + x)]];
          } else {
            uint32_t v = colourAt(c.fmt, l, x, y);
            want = c.fmt == GX_TF_CMPR ? unpackRGB565(packRGB565(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8)))
                                       : textureTexelRoundTrip(c.fmt, uint8_t(v >> 24), uint8_t(v >> 16),
                                                               uint8_t(v >> 8), uint8_t(v));
          }
          if (efbRgb(at[size_t(l)] + x, y) != want >> 8 || efbAlpha(at[size_t(l)] + x, 100 + y) != (want & 255))
            if (++bad <= 4)
              ADD_FAILURE() << "level " << l << " texel (" << x << "," << y << ") is " << std::hex
                            << efbRgb(at[size_t(l)] + x, y) << "/" << efbAlpha(at[size_t(l)] + x, 100 + y)
                            << " want " << want;
        }
    EXPECT_EQ(bad, 0);
  }
}

// Levels the file's count gives no room for (CMPR below a block, a lone 4-bit
// texel, no rows) are never read: minifying further shows the last whole level.
TEST_F(GXTexture, MinifyingPastTheLastWholeLevelShowsIt) {
  struct Case {
    GXTexFmt fmt;
    int w, h, levelsBelow, lastWhole;
  };
  for (Case c : {Case{GX_TF_CMPR, 16, 16, 4, 2}, {GX_TF_I4, 8, 8, 3, 2}, {GX_TF_RGBA8, 16, 4, 4, 2}}) {
    SCOPED_TRACE(testing::Message() << "format " << c.fmt);
    clearEfb({0, 0, 0, 255});
    // Each level one flat colour of its own.
    const uint32_t colours[5] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu, 0x00FFFFFFu};
    std::vector<std::vector<uint8_t>> levels;
    for (int l = 0; l <= c.levelsBelow; ++l) {
      std::vector<uint8_t> lv;
      size_t n = size_t(std::max(1, c.w >> l)) * size_t(std::max(1, c.h >> l));
      for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) lv.push_back(uint8_t(colours[l] >> (24 - 8 * k)));
      levels.push_back(lv);
    }
    std::vector<uint8_t> chain = encodeMipLevels(levels, c.w, c.h, c.fmt);
    ASSERT_EQ(chain.size(), uint32_t(textureMipChainSize(c.fmt, c.w, c.h, c.levelsBelow)));
    GXTexObj obj;
    GXInitTexObj(&obj, chain.data(), uint16_t(c.w), uint16_t(c.h), c.fmt, GX_CLAMP, GX_CLAMP, true);
    GXInitTexObjLOD(&obj, GX_NEAR_MIP_NEAR, GX_NEAR, 0, float(c.levelsBelow), 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    texQuad(0, 0, 1, 1, 0, 0, 1, 1);  // the footprint of the deepest level
    GXDrawDone();
    uint32_t v = colours[c.lastWhole];
    EXPECT_EQ(efbRgb(0, 0), textureTexelRoundTrip(c.fmt == GX_TF_CMPR ? GX_TF_RGBA8 : c.fmt, uint8_t(v >> 24),
                                                  uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)) >> 8);
  }
}

TEST(TextureWriter, SizesAndMipChainsMatchTheFileCounts) {
  // A 64 x 64 C8 texture with 6 levels below: the file counts 4,096 + 1,024 +
  // 256 + 64 + 16 + 4 + 1 bytes, and so does the GPU.
  std::vector<uint8_t> img = testImage(64, 64);
  SPalettedTexture packed = encodePalettedMipChain(img, 64, 64, 6, GX_TF_CI8, GX_TL_RGB565);
  EXPECT_EQ(packed.texels.size(), 5461u);
  EXPECT_EQ(packed.texels.size(), GXGetTexBufferSize(64, 64, GX_TF_CI8, true, 7));
  // A 128 x 32 CMPR texture with 3 levels below reads 2,048 + 512 + 128 + 32 bytes.
  EXPECT_EQ(encodeMipChain(testImage(128, 32), 128, 32, 3, GX_TF_CMPR).size(), 2720u);
  // Levels below a CMPR block or of one 4-bit texel keep the file's count.
  EXPECT_EQ(encodeMipChain(testImage(8, 8), 8, 8, 3, GX_TF_CMPR).size(), 32u + 8 + 2 + 0);
  EXPECT_EQ(encodeMipChain(testImage(4, 4), 4, 4, 2, GX_TF_I4).size(), 8u + 2 + 0);
  // A level smaller than a tile takes exactly its texels; a larger odd one whole tiles.
  EXPECT_EQ(textureLevelSize(GX_TF_I8, 4, 2), 8u);
  EXPECT_EQ(textureLevelSize(GX_TF_RGBA8, 2, 2), 16u);
  EXPECT_EQ(textureLevelSize(GX_TF_I8, 10, 10), 16u * 12);
  EXPECT_EQ(packRGB5A3(255, 0, 0, 255), 0xFC00);
  EXPECT_EQ(unpackRGB5A3(0x7FFF), 0xFFFFFFFFu);
  EXPECT_TRUE(encodeTextureLevel(img, 64, 64, GX_TF_CI8).empty());
  EXPECT_TRUE(encodeTextureLevel(img, 65, 64, GX_TF_I8).empty());  // image too short
}

}  // namespace

// The fast path keeps decoded textures; memory the caller or a texture copy
// rewrites must be sampled afresh: after the next GPU run, after a copy into
// it within the same run, and with its palette rewritten.
TEST_F(GXTexture, RewrittenTextureMemoryIsSampledAfresh) {
  auto solid = [](uint32_t c, int n) {
    std::vector<uint8_t> img;
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < 4; ++k) img.push_back(uint8_t(c >> (24 - 8 * k)));
    return img;
  };
  std::vector<uint8_t> tex = encodeTextureLevel(solid(0xFF0000FFu, 16), 4, 4, GX_TF_RGBA8);
  load(tex, 4, 4, GX_TF_RGBA8);
  texQuad(0, 0, 4, 4, 0, 0, 1, 1);
  GXDrawDone();
  EXPECT_EQ(efbRgb(1, 1), 0xFF0000u);
  // Rewritten by the CPU between runs, not loaded again.
  std::vector<uint8_t> green = encodeTextureLevel(solid(0x00FF00FFu, 16), 4, 4, GX_TF_RGBA8);
  std::copy(green.begin(), green.end(), tex.begin());
  texQuad(10, 0, 14, 4, 0, 0, 1, 1);
  GXDrawDone();
  EXPECT_EQ(efbRgb(11, 1), 0x00FF00u);
  // Rewritten by a texture copy of a blue EFB square inside one run.
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
  GXSetTevKColor(GX_KCOLOR0, {0, 0, 255, 255});
  GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
  texQuad(100, 100, 104, 104, 0, 0, 1, 1);
  GXSetTexCopySrc(100, 100, 4, 4);
  GXSetTexCopyDst(4, 4, GX_TF_RGBA8, false);
  GXCopyTex(tex.data(), false);
  showColour();
  texQuad(20, 0, 24, 4, 0, 0, 1, 1);
  GXDrawDone();
  EXPECT_EQ(efbRgb(21, 1), 0x0000FFu);
  // A palette rewritten between runs.
  std::vector<uint8_t> pal(32, 0), idx(4 * 4, 1);
  uint16_t red = packRGB5A3(255, 0, 0, 255), white = packRGB5A3(255, 255, 255, 255);
  pal[2] = uint8_t(red >> 8);
  pal[3] = uint8_t(red);
  std::vector<uint8_t> ci = encodeIndexLevel(idx, 4, 4, GX_TF_CI4);
  loadPalette(pal, GX_TL_RGB5A3);
  GXTexObj obj;
  GXInitTexObjCI(&obj, ci.data(), 4, 4, GX_TF_CI4, GX_CLAMP, GX_CLAMP, false, 3);
  GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&obj, 0);
  texQuad(30, 0, 34, 4, 0, 0, 1, 1);
  GXDrawDone();
  EXPECT_EQ(efbRgb(31, 1), 0xFF0000u);
  pal[2] = uint8_t(white >> 8);
  pal[3] = uint8_t(white);
  texQuad(40, 0, 44, 4, 0, 0, 1, 1);
  GXDrawDone();
  EXPECT_EQ(efbRgb(41, 1), 0xFFFFFFu);
}

// A texture copy draws the triangles still waiting for the tile workers in
// its own job, each row of tiles after the EFB rows it reads: unless a
// waiting triangle samples the copy's destination, which must see what it
// held (here a band of the frame wide enough for every worker, far from the
// copied rows). The copied square, drawn just before, is waiting too.
TEST_F(GXTexture, ACopyAfterWaitingTrianglesKeepsTheirOrder) {
  std::vector<uint8_t> reds;  // two reds, so the texture is sampled, not taken as one texel
  for (int i = 0; i < 8 * 8; ++i)
    for (uint8_t v : {uint8_t(i % 2 ? 255 : 128), uint8_t(0), uint8_t(0), uint8_t(255)}) reds.push_back(v);
  for (uint32_t workers : {1u, hostGXMaxWorkers()}) {
    for (bool sampledBefore : {false, true}) {
      SCOPED_TRACE(testing::Message() << "workers " << workers << (sampledBefore ? ", the destination sampled first"
                                                                                  : ", another texture sampled first"));
      hostGXSetWorkers(workers);
      clearEfb({0, 0, 0, 255});
      std::vector<uint8_t> tex = encodeTextureLevel(reds, 8, 8, GX_TF_RGBA8), other = tex;
      showColour();
      load(sampledBefore ? tex : other, 8, 8, GX_TF_RGBA8);
      texQuad(0, 0, 640, 128, 0, 0, 1, 1);
      // A blue square at (300, 400), copied with a clear to green.
      GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
      GXSetTevKColor(GX_KCOLOR0, {0, 0, 255, 255});
      GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
      texQuad(300, 400, 308, 408, 0, 0, 1, 1);
      GXSetTexCopySrc(300, 400, 8, 8);
      GXSetTexCopyDst(8, 8, GX_TF_RGBA8, false);
      GXSetCopyClear({0, 255, 0, 255}, 0xFFFFFF);
      GXCopyTex(tex.data(), true);
      showColour();
      load(tex, 8, 8, GX_TF_RGBA8);
      texQuad(0, 200, 8, 208, 0, 0, 1, 1);
      GXDrawDone();
      uint32_t notRed = 0;
      for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 640; ++x) notRed += (efbRgb(x, y) & 0x00FFFFu) != 0;
      EXPECT_EQ(notRed, 0u);                        // sampled before the copy: what the texture held
      EXPECT_EQ(efbRgb(3, 203), 0x0000FFu);         // after it: the blue square
      EXPECT_EQ(efbRgb(303, 403), 0x00FF00u);       // the square's rows cleared
      EXPECT_EQ(efbRgb(310, 403), 0x000000u);       // beside them, left alone
    }
  }
  hostGXSetWorkers(0);
}

// Edges that used to read or write past a texture: a minimum level of detail
// above the maximum stays at the maximum, and a texture copy to a format the
// copy cannot make (palette indices, CMPR) leaves its destination alone.
TEST_F(GXTexture, LodBoundsAndUnwritableCopiesStayInsideTheTexture) {
  std::vector<std::vector<uint8_t>> levels;
  const uint32_t colours[3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
  for (int l = 0; l < 3; ++l) {
    std::vector<uint8_t> lv;
    for (int i = 0; i < (8 >> l) * (8 >> l); ++i)
      for (int k = 0; k < 4; ++k) lv.push_back(uint8_t(colours[l] >> (24 - 8 * k)));
    levels.push_back(lv);
  }
  std::vector<uint8_t> chain = encodeMipLevels(levels, 8, 8, GX_TF_RGBA8);  // exactly levels 0-2
  GXTexObj obj;
  GXInitTexObj(&obj, chain.data(), 8, 8, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, true);
  GXInitTexObjLOD(&obj, GX_NEAR_MIP_NEAR, GX_NEAR, 6, 1, 0, false, false, 1);
  GXLoadTexObj(&obj, 0);
  texQuad(0, 0, 1, 1, 0, 0, 1, 1);  // lod 3
  GXDrawDone();
  EXPECT_EQ(efbRgb(0, 0), 0x00FF00u);

  for (GXTexFmt fmt : {GX_TF_CMPR, GX_TF_CI8}) {
    std::vector<uint8_t> dest(GXGetTexBufferSize(8, 8, fmt, false, 0), 0xAB);
    GXSetTexCopySrc(0, 0, 8, 8);
    GXSetTexCopyDst(8, 8, fmt, false);
    GXCopyTex(dest.data(), false);
    GXDrawDone();
    EXPECT_EQ(dest, std::vector<uint8_t>(dest.size(), 0xAB)) << "format " << fmt;
  }
}

// A texture copy keeps what it wrote decoded, with the hash of its bytes:
// the CPU rewriting one texel of the copied texture afterwards (the first
// row of tiles, a middle one, the last) must be sampled with the new bytes
// at the next run, whether the copy was all one texel (a shadow texture
// with no caster in it) or not, and however many workers drew it.
TEST_F(GXTexture, ACopiedTextureRewrittenByTheCpuIsSampledAfresh) {
  // The shadow texture's size, compared at once; and one large enough that
  // its check is shared among the workers, drawn back over its own source.
  struct Size {
    int w, h, drawX;
  };
  const Size sizes[] = {{256, 256, 300}, {512, 448, 0}};
  // Each size's buffer lives to the end: its texture stays loaded while the
  // next case (the next size's first too) fills the EFB.
  std::vector<uint8_t> buffers[std::size(sizes)];
  for (size_t n = 0; n < std::size(sizes); ++n) {
  const int kW = sizes[n].w, kH = sizes[n].h, kX = sizes[n].drawX;
  struct Texel {
    int x, y;
  };
  const Texel texels[] = {{0, 0}, {129, 130}, {kW - 1, kH - 1}};
  std::vector<uint8_t>& shadow = buffers[n];
  shadow.assign(GXGetTexBufferSize(kW, kH, GX_TF_RGB565, false, 0), 0);
  for (uint32_t workers : {1u, hostGXMaxWorkers()})
    for (bool caster : {false, true})
      for (Texel at : texels) {
        SCOPED_TRACE(testing::Message() << kW << "x" << kH << ", workers " << workers
                                        << (caster ? ", a caster" : ", all one texel") << ", texel " << at.x << ","
                                        << at.y);
        hostGXSetWorkers(workers);
        clearEfb({0, 0, 0, 255});
        GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
        GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
        GXSetTevKColor(GX_KCOLOR0, {255, 255, 255, 255});
        texQuad(0, 0, kW, kH, 0, 0, 1, 1);
        if (caster) {
          GXSetTevKColor(GX_KCOLOR0, {40, 40, 40, 255});
          texQuad(60, 70, 200, 180, 0, 0, 1, 1);
        }
        GXSetTexCopySrc(0, 0, kW, kH);
        GXSetTexCopyDst(kW, kH, GX_TF_RGB565, false);
        GXSetCopyClear({0, 0, 0, 255}, 0xFFFFFF);
        GXCopyTex(shadow.data(), true);
        GXInvalidateTexAll();
        showColour();
        load(shadow, kW, kH, GX_TF_RGB565);
        texQuad(kX, 0, kX + kW, kH, 0, 0, 1, 1);
        GXDrawDone();
        const uint32_t before = efbRgb(kX + at.x, at.y);
        ASSERT_NE(before, 0xFF0000u);
        // Red, big-endian RGB565, at the texel's place in its 4x4 tile.
        const size_t off = (size_t(at.y / 4) * (kW / 4) + size_t(at.x / 4)) * 32 + size_t(at.y % 4 * 4 + at.x % 4) * 2;
        shadow[off] = 0xF8;
        shadow[off + 1] = 0x00;
        texQuad(kX, 0, kX + kW, kH, 0, 0, 1, 1);
        GXDrawDone();
        EXPECT_EQ(efbRgb(kX + at.x, at.y), 0xFF0000u);
        const int nx = at.x == 0 ? 1 : at.x - 1;  // its neighbour, as copied
        EXPECT_EQ(efbRgb(kX + nx, at.y), before);
      }
  }
  hostGXSetWorkers(0);
}
