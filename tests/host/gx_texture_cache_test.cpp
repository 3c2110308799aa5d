// The fast path's decoded-texture cache is bounded on its own: what it keeps
// of texture memory the program freed goes, and past its budget the least
// recently used entries go, without a pixel changing.

#include <algorithm>

#include "core/heap.h"
#include "gx_fixture.h"
#include "host/video/bink_textures.h"
#include "tools/texture_writer.h"

namespace {

class GXTextureCache : public GXTest {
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
    showTexture();
    clearEfb({0, 0, 0, 255});
  }
  void TearDown() override {
    hostGXSetTexCacheBudget(0);
    GXTest::TearDown();
  }
  static void showTexture() {
    GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR_NULL);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
  }
  // No texture map: the one loaded last may be freed memory.
  static void showKonst(GXColor c) {
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
    GXSetTevKColor(GX_KCOLOR0, c);
    GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
  }
  static void texQuad(float x0, float y0, float x1, float y1) {
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(x0, y0, 0); GXTexCoord2f32(0, 0);
    GXPosition3f32(x1, y0, 0); GXTexCoord2f32(1, 0);
    GXPosition3f32(x1, y1, 0); GXTexCoord2f32(1, 1);
    GXPosition3f32(x0, y1, 0); GXTexCoord2f32(0, 1);
    GXEnd();
  }
  static void load(const void* texels, int w, int h) {
    GXTexObj obj;
    GXInitTexObj(&obj, texels, uint16_t(w), uint16_t(h), GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, false);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
  }
  // A w x h RGBA8 texture of two colours in stripes (not one texel), the
  // first `tag`'s red.
  static std::vector<uint8_t> stripes(int w, int h, uint8_t tag) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < w * h; ++i)
      for (uint8_t v : {uint8_t(i % 2 ? tag : 255 - tag), uint8_t(i % 2 ? 40 : 80), uint8_t(7), uint8_t(255)})
        rgba.push_back(v);
    return encodeTextureLevel(rgba, w, h, GX_TF_RGBA8);
  }
  static size_t cacheEntries() {
    size_t entries = 0, bytes = 0;
    hostGXTexCacheStats(entries, bytes);
    return entries;
  }
  static size_t cacheBytes() {
    size_t entries = 0, bytes = 0;
    hostGXTexCacheStats(entries, bytes);
    return bytes;
  }
  static uint32_t efbRgb(int x, int y) { return hostGXEfbColor(uint32_t(x), uint32_t(y)) >> 8; }
};

// A level's textures are freed when it ends and the next level's come at
// other addresses: 200 textures, each at an address of its own in the
// engine's MEM2 heap (all taken first, so that no block the test frees in
// between, its own vectors' included where operator new takes MEM2, can
// hand one texture's address to the next), half of them written by the CPU
// and decoded, half made by texture copies, each drawn from and then freed
// before the next. Only what the last ones left may stay.
TEST_F(GXTextureCache, EntriesOfFreedTextureMemoryGo) {
  constexpr int kSide = 16, kTextures = 200;
  constexpr size_t kMostEntriesLeft = 4;
  const int textureBytes = int(stripes(kSide, kSide, 0).size());
  std::vector<void*> textures;
  for (int i = 0; i < kTextures; ++i) {
    textures.push_back(ourMemAlign2(64, textureBytes));
    ASSERT_NE(textures.back(), nullptr);
  }
  for (int i = 0; i < kTextures; ++i) {
    void* tex = textures[i];
    if (i % 2 == 0) {
      const std::vector<uint8_t> bytes = stripes(kSide, kSide, uint8_t(i));
      std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(tex));
    } else {
      // A blue square copied out of the EFB into the texture.
      showKonst({0, 0, 255, 255});
      texQuad(200, 200, 200 + kSide, 200 + kSide);
      GXSetTexCopySrc(200, 200, kSide, kSide);
      GXSetTexCopyDst(kSide, kSide, GX_TF_RGBA8, false);
      GXCopyTex(tex, false);
      showTexture();
    }
    load(tex, kSide, kSide);
    texQuad(0, 0, kSide, kSide);
    GXDrawDone();
    EXPECT_EQ(efbRgb(1, 0), i % 2 == 0 ? uint32_t(i) << 16 | 40 << 8 | 7 : 0x0000FFu) << "texture " << i;
    ourFree2(tex);
  }
  GXDrawDone();
  EXPECT_LE(cacheEntries(), kMostEntriesLeft);
}

// The video kit's frame textures are its own memory, outside the banks:
// videos of 40 sizes, each opened, a frame drawn and closed in turn (the
// system allocator may hand each the same address), leave no more than the
// last one's decoded frame behind.
TEST_F(GXTextureCache, EntriesOfTheVideoKitsFreedFramesGo) {
  constexpr int kVideos = 40;
  constexpr size_t kMostEntriesLeft = 2;
  for (int i = 0; i < kVideos; ++i) {
    BINKTEXTURESET set{};
    BINKFRAMEBUFFERS& fb = set.bink_buffers;
    fb.TotalFrames = 1;
    fb.YABufferWidth = uint32_t(16 + 4 * i);
    fb.YABufferHeight = 16;
    fb.cRcBBufferWidth = fb.YABufferWidth / 2;
    fb.cRcBBufferHeight = 8;
    ASSERT_TRUE(Create_Bink_textures(&set)) << "video " << i;
    clearEfb({255, 255, 255, 255});
    Draw_Bink_textures(&set, 0, 0, 1.0f, 1.0f, 1.0f);
    GXDrawDone();
    // Black until its first frame: Y 16, cR and cB 128.
    EXPECT_EQ(efbRgb(1, 1), 0u) << "video " << i;
    Free_Bink_textures(&set);
  }
  GXDrawDone();
  EXPECT_LE(cacheEntries(), kMostEntriesLeft);
}

// Past the budget the least recently used textures go; what is drawn is
// the same, the one drawn between every other stays, and the bytes kept
// stay within the budget at every run's start.
TEST_F(GXTextureCache, PastItsBudgetTheLeastRecentlyUsedGo) {
  constexpr int kSide = 64, kTextures = 40;
  constexpr size_t kDecoded = size_t(kSide) * kSide * 4;
  hostGXSetTexCacheBudget(8 * kDecoded);
  std::vector<std::vector<uint8_t>> textures;
  for (int i = 0; i < kTextures; ++i) textures.push_back(stripes(kSide, kSide, uint8_t(i)));
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kTextures; ++i) {
      load(textures[size_t(i)].data(), kSide, kSide);
      texQuad(0, 0, kSide, kSide);
      load(textures[0].data(), kSide, kSide);
      texQuad(100, 0, 100 + kSide, kSide);
      GXDrawDone();
      ASSERT_EQ(efbRgb(1, 0), uint32_t(i) << 16 | 40 << 8 | 7) << "round " << round << ", texture " << i;
      ASSERT_EQ(efbRgb(101, 0), uint32_t(0) << 16 | 40 << 8 | 7);
      GXDrawDone();  // a run's start trims
      EXPECT_LE(cacheBytes(), 8 * kDecoded) << "round " << round << ", texture " << i;
    }
  }
  EXPECT_GE(cacheEntries(), 2u) << "the budget holds more than the last two";
}

}  // namespace
