// Whole frames of the software GPU held to their exact bytes: each scene (the
// pipeline's features mixed as the game mixes them) hashes colour and depth of
// the EFB. The hashes were taken from the plain per-pixel GPU this fast one
// replaced; the frames must not move by a bit at any worker count or path.

#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>

#include "gx_fixture.h"
#include "host/gx/display_list.h"
#include "host/gx/gx_raster.h"
#include "host/gx/gx_span.h"
#include "tools/texture_writer.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

uint64_t efbHash() {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      uint32_t v[2] = {hostGXEfbColor(x, y), hostGXEfbDepth(x, y)};
      for (uint32_t w : v)
        for (int k = 0; k < 4; ++k) h = (h ^ ((w >> (8 * k)) & 255)) * 1099511628211ull;
    }
  return h;
}

// The thread checker finds nothing in one thread's arithmetic and makes it
// many times slower: there the single-threaded sweeps and paths are left to
// the address-checked build, which runs them all.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadChecker = true;
#else
constexpr bool kThreadChecker = false;
#endif

// The frame on the reference path at one worker, then on the fast path at
// four and eight lanes with one and the most workers: the same bytes every
// time (under the thread checker, the fast path at the most workers only).
// Returns the reference frame's hash.
template <class Frame>
uint64_t expectFastPathsMatchTheReference(Frame&& frame) {
  hostGXSetReferenceRaster(true);
  hostGXSetWorkers(1);
  const uint64_t want = frame();
  hostGXSetReferenceRaster(false);
  for (uint32_t lanes : {4u, 8u})
    for (uint32_t workers : {1u, hostGXMaxWorkers()}) {
      if (kThreadChecker && workers == 1) continue;
      SCOPED_TRACE(testing::Message() << "lanes " << hostGXSetSpanLanes(lanes) << ", workers " << workers);
      hostGXSetWorkers(workers);
      EXPECT_EQ(frame(), want);
    }
  return want;
}

// A texture image with detail in every channel and a few alphas.
// An RGBA8 image of independent random bytes: no channel predicts another,
// unlike image()'s gradients, so a lane or half mixed up shows.
std::vector<uint8_t> noiseImage(std::mt19937& rng, int w, int h) {
  std::vector<uint8_t> img(size_t(w) * size_t(h) * 4);
  for (uint8_t& b : img) b = uint8_t(rng());
  return img;
}

std::vector<uint8_t> image(int w, int h, int seed) {
  std::vector<uint8_t> img(size_t(w) * size_t(h) * 4);
  uint32_t r = uint32_t(seed) * 2654435761u + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      r = r * 1664525u + 1013904223u;
      uint8_t* p = &img[(size_t(y) * size_t(w) + size_t(x)) * 4];
      p[0] = uint8_t(x * 255 / w);
      p[1] = uint8_t(y * 255 / h);
      p[2] = uint8_t(((x / 4 + y / 4) & 1) ? 220 : r >> 24);
      p[3] = uint8_t((x + y) % 5 == 0 ? 40 : 255 - (r >> 28));
    }
  return img;
}

class GXScenes : public GXTest {
 public:
  using GXTest::clearEfb;
  using GXTest::quad;
  using GXTest::vertex;
  void SetUp() override {
    GXTest::SetUp();
    clearEfb({20, 30, 40, 255});
  }
  void TearDown() override {
    hostGXSetWorkers(0);
    hostGXSetSpanLanes(0);
    hostGXSetReferenceRaster(false);
    GXTest::TearDown();
  }

  // A frame of passes on the render target begun: the GPU set up afresh,
  // the target cleared to black and the EFB to grey-blue, no depth test.
  void beginTargetPasses() {
    GXInit(fifo.data(), kFifoSize);
    setupState();
    hostGXSetRenderTarget(1);
    clearEfb({0, 0, 0, 255});
    hostGXSetRenderTarget(0);
    clearEfb({20, 30, 40, 255});
    GXSetZMode(false, GX_ALWAYS, false);
  }
  void perspective() {
    const float n = 1.0f, f = 1000.0f, a = -n / (f - n), b = -(f * n) / (f - n);
    Mtx44 p = {{1.2f, 0, 0, 0}, {0, 1.6f, 0, 0}, {0, 0, a, b}, {0, 0, -1, 0}};
    GXSetProjection(p, GX_PERSPECTIVE);
  }
  // Position, normal and colour (float, float, RGBA8) sent directly in
  // `fmt`, after a matrix index when `matrixIndex`.
  static void litFormat(GXVtxFmt fmt, bool matrixIndex) {
    GXClearVtxDesc();
    if (matrixIndex) GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(fmt, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(fmt, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(fmt, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  }
  // Position, colour and one texture coordinate, sent directly in format 1.
  static void texturedFormat() {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, false, GX_PTIDENTITY);
  }
  static void modulate(uint32_t stage, uint32_t map) {
    GXSetTevOrder(stage, GX_TEXCOORD0, map, GX_COLOR0A0);
    GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  }

  // A random blend (none and subtraction among them) and depth mode, fog on
  // every fourth quad, then a random quad, in perspective on odd quads, whose
  // corners reach past the edges and whose coordinates shrink the textures by
  // up to about 40 times (several levels apart).
  static void randomMipQuad(std::mt19937& r, int q, const GXBlendFactor* factors) {
    const uint32_t mode = r() % 5;
    GXSetBlendMode(mode < 3 ? GX_BM_BLEND : mode == 3 ? GX_BM_NONE : GX_BM_SUBTRACT, factors[r() % 8],
                   factors[r() % 8], GX_LO_COPY);
    GXSetZMode(q % 4 == 1, GX_LEQUAL, q % 4 == 1);
    if (q % 4 == 3) GXSetFog(GX_FOG_PERSP_LIN, 20, 100, 1, 1000, {90, 100, 120, 255});
    const float scale = float(1 + r() % 40);
    auto corner = [&](float x, float y) {
      const float s = float(int(r() % 4000) - 1000) / 700.0f * scale, t = float(int(r() % 4000) - 1000) / 700.0f;
      const uint32_t c = r();
      if (q % 2) tv(x / 16.0f - 20.0f, 15.0f - y / 16.0f, -30.0f - float(r() % 40), c, s, t * scale);
      else tv(x, y, -float(r() % 0xFFFFFF), c, s / 4.0f, t);
    };
    const float x0 = float(r() % 600), y0 = float(r() % 440);
    const float x1 = x0 + 1 + float(r() % 300), y1 = y0 + 1 + float(r() % 200);
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    corner(x0, y0);
    corner(x1 + float(r() % 40), y0 + float(r() % 9));
    corner(x1, y1);
    corner(x0 - float(r() % 40), y1);
    GXEnd();
    GXSetFog(GX_FOG_NONE, 0, 0, 1, 1000, {0, 0, 0, 0});
  }

  static void tv(float x, float y, float z, uint32_t c, float s, float t) {
    GXPosition3f32(x, y, z);
    GXColor4u8(uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
    GXTexCoord2f32(s, t);
  }
  // An upright quad at depth -1, colour c on its left edge and cr on its
  // right, its texture coordinates from (s0, t0) growing by (ds, dt) across it.
  static void uprightQuad(float x, float y, float w, float h, float s0, float t0, float ds, float dt, uint32_t c,
                          uint32_t cr) {
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    tv(x, y, -1, c, s0, t0);
    tv(x + w, y, -1, cr, s0 + ds, t0);
    tv(x + w, y + h, -1, cr, s0 + ds, t0 + dt);
    tv(x, y + h, -1, c, s0, t0 + dt);
    GXEnd();
  }
  // `n` triangles scattered by a seeded generator in the box |x| < 40, |y| < 30, z in -100..-20.
  static void scatter(int n, uint32_t seed) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT1, uint16_t(3 * n));
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) {
        seed = seed * 1664525u + 1013904223u;
        float x = float(int(seed >> 8) % 8000) / 100.0f - 40.0f;
        seed = seed * 1664525u + 1013904223u;
        float y = float(int(seed >> 8) % 6000) / 100.0f - 30.0f;
        seed = seed * 1664525u + 1013904223u;
        float z = -20.0f - float(int(seed >> 8) % 8000) / 100.0f;
        tv(x, y, z, seed | 0x40u, float(k == 1) * 3.0f - 1.0f, float(k == 2) * 2.5f - 0.5f);
      }
    GXEnd();
  }
  void texture(GXTexObj& obj, std::vector<uint8_t>& store, int w, int h, GXTexFmt fmt, int mips, int seed) {
    store = encodeMipChain(image(w, h, seed), w, h, mips, fmt);
    GXInitTexObj(&obj, store.data(), uint16_t(w), uint16_t(h), fmt, GX_REPEAT, GX_MIRROR, mips > 0);
  }

  std::vector<uint8_t> texA, texB, texC, pal;
};

struct Scene {
  const char* name;
  uint64_t hash;
  void (*draw)(GXScenes& t);
};

// Perspective, depth-tested, bilinear RGBA8 modulated by the vertex colour.
void sceneTexturedDepth(GXScenes& t) {
  t.perspective();
  GXSetCullMode(GX_CULL_NONE);
  GXSetZMode(true, GX_LEQUAL, true);
  GXScenes::texturedFormat();
  GXTexObj obj;
  t.texture(obj, t.texA, 64, 64, GX_TF_RGBA8, 0, 1);
  GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&obj, 0);
  GXSetNumTevStages(1);
  GXScenes::modulate(0, 0);
  GXScenes::scatter(120, 7);
}

// One stage over textures without mip levels whose min and mag filters
// differ: receding floors in perspective whose footprint passes one texel
// (the filter changes there), linear-when-minified and the other way round,
// and one with a bias; then a texture of no power of two in either size,
// repeated and mirrored far either side of the origin, linear and nearest.
void sceneMixedFilters(GXScenes& t) {
  t.perspective();
  GXSetCullMode(GX_CULL_NONE);
  GXSetZMode(true, GX_LEQUAL, true);
  GXScenes::texturedFormat();
  GXSetNumTevStages(1);
  GXScenes::modulate(0, 0);
  const struct {
    GXTexFilter min, mag;
    float bias, x0, x1;
  } floors[] = {{GX_LINEAR, GX_NEAR, 0, -40, -14}, {GX_NEAR, GX_LINEAR, 0, -13, 13}, {GX_LINEAR, GX_NEAR, 0.7f, 14, 40}};
  GXTexObj obj;
  t.texture(obj, t.texA, 64, 64, GX_TF_RGBA8, 0, 3);
  for (const auto& f : floors) {
    GXInitTexObjLOD(&obj, f.min, f.mag, 0, 0, f.bias, false, false, 1);
    GXLoadTexObj(&obj, 0);
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    GXScenes::tv(f.x0, -30, -20, 0xFFFFFFFFu, 0, 0);
    GXScenes::tv(f.x1, -30, -20, 0xFFE0C0FFu, 2.3f, 0);
    GXScenes::tv(f.x1 * 4, 30, -300, 0xC0E0FFFFu, 2.3f, 19.7f);
    GXScenes::tv(f.x0 * 4, 30, -300, 0xFFFFFFFFu, 0, 19.7f);
    GXEnd();
  }
  GXTexObj odd;
  t.texture(odd, t.texB, 48, 20, GX_TF_RGBA8, 0, 4);  // repeated across, mirrored down
  for (GXTexFilter f : {GX_LINEAR, GX_NEAR}) {
    GXInitTexObjLOD(&odd, f, f, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&odd, 0);
    const float y0 = f == GX_LINEAR ? -30.0f : 0.0f;
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    GXScenes::tv(-40, y0, -30, 0xFFFFFFFFu, -37.3f, -21.9f);
    GXScenes::tv(40, y0, -30, 0xFFFFFFFFu, 25.1f, -21.9f);
    GXScenes::tv(40, y0 + 28, -35, 0xFFFFFFFFu, 25.1f, 17.2f);
    GXScenes::tv(-40, y0 + 28, -35, 0xFFFFFFFFu, -37.3f, 17.2f);
    GXEnd();
  }
}

// Alpha-blended, alpha-tested RGB5A3 after the depth test, nearest.
void sceneBlendAlphaTest(GXScenes& t) {
  t.perspective();
  GXSetZMode(true, GX_LESS, false);
  GXSetZCompLoc(false);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  GXSetAlphaCompare(GX_GREATER, 60, GX_AOP_AND, GX_LEQUAL, 250);
  GXScenes::texturedFormat();
  GXTexObj obj;
  t.texture(obj, t.texA, 32, 16, GX_TF_RGB5A3, 0, 2);
  GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&obj, 0);
  GXSetNumTevStages(1);
  GXScenes::modulate(0, 0);
  GXScenes::scatter(80, 11);
}

// Mipmapped textures on receding triangles: trilinear CI8 and CMPR nearest-between-levels.
void sceneMipmaps(GXScenes& t) {
  t.perspective();
  GXSetZMode(true, GX_LEQUAL, true);
  GXScenes::texturedFormat();
  SPalettedTexture pt = encodePalettedMipChain(image(64, 64, 3), 64, 64, 6, GX_TF_CI8, GX_TL_RGB565);
  t.texA = pt.texels;
  t.pal = pt.palette;
  GXTlutObj tl;
  GXInitTlutObj(&tl, t.pal.data(), GX_TL_RGB565, 256);
  GXLoadTlut(&tl, 2);
  GXTexObj a;
  GXInitTexObjCI(&a, t.texA.data(), 64, 64, GX_TF_CI8, GX_REPEAT, GX_REPEAT, true, 2);
  GXInitTexObjLOD(&a, GX_LIN_MIP_LIN, GX_LINEAR, 0, 6, 0.3f, false, true, 4);
  GXLoadTexObj(&a, 0);
  GXTexObj b;
  t.texture(b, t.texB, 32, 32, GX_TF_CMPR, 3, 4);
  GXInitTexObjLOD(&b, GX_LIN_MIP_NEAR, GX_NEAR, 0, 3, 0, false, false, 1);
  GXLoadTexObj(&b, 1);
  GXSetNumTevStages(1);
  GXScenes::modulate(0, 0);
  // A floor running away from the eye, its texture repeated 40 times.
  GXBegin(GX_QUADS, GX_VTXFMT1, 4);
  GXScenes::tv(-60, -8, -2, 0xFFFFFFFF, 0, 0);
  GXScenes::tv(60, -8, -2, 0xFFE0C0FF, 40, 0);
  GXScenes::tv(60, -8, -600, 0xC0E0FFFF, 40, 40);
  GXScenes::tv(-60, -8, -600, 0xFFFFFFFF, 0, 40);
  GXEnd();
  GXScenes::modulate(0, 1);
  GXBegin(GX_QUADS, GX_VTXFMT1, 4);
  GXScenes::tv(-40, 30, -3, 0xFFFFFFFF, 0, 0);
  GXScenes::tv(40, 30, -3, 0xFFFFFFFF, 20, 0);
  GXScenes::tv(40, 10, -300, 0xFFFFFFFF, 20, 20);
  GXScenes::tv(-40, 10, -300, 0xFFFFFFFF, 0, 20);
  GXEnd();
}

// Three combiner stages over two textures, konstants, registers, swap tables,
// subtract, bias and scale; a lit channel; RGBA6 pixels.
void sceneCombiner(GXScenes& t) {
  t.perspective();
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  GXSetZMode(true, GX_LEQUAL, true);
  GXScenes::texturedFormat();
  GXTexObj a, b;
  t.texture(a, t.texA, 16, 16, GX_TF_I8, 0, 5);
  GXInitTexObjLOD(&a, GX_LINEAR, GX_NEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&a, 0);
  t.texture(b, t.texB, 8, 32, GX_TF_IA8, 2, 6);
  GXInitTexObjLOD(&b, GX_NEAR_MIP_NEAR, GX_LINEAR, 0, 2, -0.5f, false, false, 1);
  GXLoadTexObj(&b, 3);
  GXSetNumChans(1);
  GXLightObj l;
  GXInitLightColor(&l, {200, 180, 160, 255});
  GXInitLightPos(&l, 10, 20, 0);
  GXLoadLightObjImm(&l, GX_LIGHT0);
  GXSetChanAmbColor(GX_COLOR0A0, {40, 40, 60, 255});
  GXSetChanCtrl(GX_COLOR0A0, true, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_NONE, GX_AF_NONE);
  GXSetTevKColor(GX_KCOLOR1, {90, 160, 30, 200});
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_GREEN, GX_CH_BLUE, GX_CH_RED, GX_CH_ALPHA);
  GXSetNumTevStages(3);
  GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR0A0);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_HALF);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_2, false, GX_TEVREG0);
  GXSetTevAlphaOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVREG0);
  GXSetTevOrder(1, GX_TEXCOORD0, 3, GX_COLOR0A0);
  GXSetTevSwapMode(1, GX_TEV_SWAP0, GX_TEV_SWAP1);
  GXSetTevKColorSel(1, GX_TEV_KCSEL_K1);
  GXSetTevColorIn(1, GX_CC_C0, GX_CC_KONST, GX_CC_TEXA, GX_CC_TEXC);
  GXSetTevAlphaIn(1, GX_CA_A0, GX_CA_KONST, GX_CA_TEXA, GX_CA_ZERO);
  GXSetTevColorOp(1, GX_TEV_SUB, GX_TB_ADDHALF, GX_CS_DIVIDE_2, false, GX_TEVPREV);
  GXSetTevAlphaOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_4, true, GX_TEVPREV);
  GXSetTevOrder(2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
  GXSetTevKColorSel(2, GX_TEV_KCSEL_3_8);
  GXSetTevColorIn(2, GX_CC_CPREV, GX_CC_C0, GX_CC_KONST, GX_CC_ZERO);
  GXSetTevAlphaIn(2, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
  GXSetTevColorOp(2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetTevAlphaOp(2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_DSTALPHA, GX_BL_INVSRCCLR, GX_LO_COPY);
  GXScenes::scatter(60, 23);
}

// Fog, lines and points, subtract and logic-op blending, RGB565 pixels,
// back-face culling, a scissor and the near plane clipping.
void sceneFogLinesPoints(GXScenes& t) {
  t.perspective();
  GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
  GXSetZMode(true, GX_LESS, true);
  GXSetFog(GX_FOG_PERSP_EXP, 10, 90, 1, 1000, {90, 100, 120, 255});
  GXSetScissor(40, 30, 560, 400);
  GXSetCullMode(GX_CULL_BACK);
  GXScenes::texturedFormat();
  GXTexObj a;
  t.texture(a, t.texA, 16, 16, GX_TF_RGB565, 4, 8);
  GXInitTexObjLOD(&a, GX_NEAR_MIP_LIN, GX_LINEAR, 0, 4, 0, false, false, 1);
  GXLoadTexObj(&a, 0);
  GXSetNumTevStages(1);
  GXScenes::modulate(0, 0);
  GXScenes::scatter(50, 31);
  GXBegin(GX_TRIANGLES, GX_VTXFMT1, 3);  // crosses the near plane
  GXScenes::tv(-10, -5, 5, 0xFF8040FF, 0, 0);
  GXScenes::tv(10, -5, -40, 0x40FF80FF, 1, 0);
  GXScenes::tv(0, 10, -40, 0x4080FFFF, 0, 1);
  GXEnd();
  GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
  GXSetLineWidth(15, 0);
  GXBegin(GX_LINESTRIP, GX_VTXFMT1, 5);
  GXScenes::tv(-30, -20, -30, 0x303030FF, 0, 0);
  GXScenes::tv(30, -10, -60, 0x603010FF, 1, 0);
  GXScenes::tv(-20, 20, -40, 0x106030FF, 1, 1);
  GXScenes::tv(25, 25, -90, 0x202080FF, 0, 1);
  GXScenes::tv(-35, 0, -25, 0x808080FF, 0.5f, 0.5f);
  GXEnd();
  GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_XOR);
  GXSetPointSize(40, 0);
  GXBegin(GX_POINTS, GX_VTXFMT1, 6);
  for (int i = 0; i < 6; ++i) GXScenes::tv(-30.0f + 12.0f * float(i), 5.0f - 3.0f * float(i), -35, 0xF0F0F0FF, 0.2f, 0.7f);
  GXEnd();
}

// Untextured vertex colours: many small triangles, then a large one behind
// them that the depth test mostly rejects (depth before the combiner).
void sceneFlatOverdraw(GXScenes& t) {
  GXSetZMode(true, GX_LEQUAL, true);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
  uint32_t seed = 99;
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3 * 400);
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1664525u + 1013904223u;
    float x = float(seed % 620), y = float((seed >> 10) % 460), z = -float((seed >> 4) % 100000);
    uint8_t c = uint8_t(seed >> 24);
    GXScenes::vertex(x, y, z, {c, 255 - c, 128, 255});
    GXScenes::vertex(x + 15.3f, y + 0.7f, z, {255, c, 0, 255});
    GXScenes::vertex(x + 1.1f, y + 14.9f, z, {0, c, 255, 255});
  }
  GXEnd();
  GXScenes::quad(-5, -5, 645, 485, -200000, {200, 10, 10, 255});
}

// Fills of one colour without depth (render-texture clears and silhouettes):
// rectangles and triangles over many tiles at odd bounds, one the alpha
// compare drops, one with alpha writes off, one with colour writes off, one
// with a colour step down the rows, and the same in the 6-bit and 16-bit
// pixel formats.
void sceneFlatFills(GXScenes&) {
  GXSetZMode(false, GX_ALWAYS, false);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
  GXScenes::quad(13.3f, 7.6f, 601.7f, 463.2f, -1, {200, 10, 90, 77});
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
  GXScenes::vertex(5.5f, 300.2f, -1, {10, 220, 30, 255});
  GXScenes::vertex(333.1f, 20.9f, -1, {10, 220, 30, 255});
  GXScenes::vertex(250.4f, 470.0f, -1, {10, 220, 30, 255});
  GXScenes::vertex(400.0f, 100.0f, -1, {90, 90, 250, 130});
  GXScenes::vertex(639.0f, 400.5f, -1, {90, 90, 250, 130});
  GXScenes::vertex(380.2f, 410.7f, -1, {90, 90, 250, 130});
  GXEnd();
  GXSetAlphaCompare(GX_GREATER, 200, GX_AOP_AND, GX_ALWAYS, 0);
  GXScenes::quad(100, 100, 300, 300, -1, {255, 255, 255, 150});
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetAlphaUpdate(false);
  GXScenes::quad(200.5f, 150, 500, 260.5f, -1, {30, 40, 50, 60});
  GXSetAlphaUpdate(true);
  GXSetColorUpdate(false);
  GXScenes::quad(0, 0, 640, 480, -1, {1, 2, 3, 4});
  GXSetColorUpdate(true);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXScenes::vertex(50, 320, -1, {0, 0, 0, 255});
  GXScenes::vertex(600, 320, -1, {0, 0, 0, 255});
  GXScenes::vertex(600, 470, -1, {255, 128, 64, 255});
  GXScenes::vertex(50, 470, -1, {255, 128, 64, 255});
  GXEnd();
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  GXScenes::quad(70.2f, 30.2f, 270.9f, 130.9f, -1, {123, 201, 37, 99});
  GXSetAlphaUpdate(false);
  GXScenes::quad(300.2f, 30.2f, 470.9f, 130.9f, -1, {3, 250, 137, 199});
  GXSetAlphaUpdate(true);
  GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
  GXScenes::quad(170.2f, 230.2f, 370.9f, 330.9f, -1, {123, 201, 37, 99});
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
}

// Render textures: the sprites copied out in seven formats (whole, halved,
// a size no multiple of the tiles, one all of one colour), then drawn back
// sampled, so the fast path's decoding of what a copy wrote meets the
// reference's decoding of the bytes.
void sceneSprites(GXScenes& t);
void sceneCopiedTextures(GXScenes& t) {
  sceneSprites(t);
  struct Copy {
    GXTexFmt fmt;
    uint16_t x, y, w, h;
    bool halve;
  };
  const Copy copies[] = {{GX_TF_RGB565, 0, 0, 128, 128, false}, {GX_TF_RGBA8, 40, 30, 64, 64, false},
                         {GX_TF_I8, 100, 50, 40, 24, false},    {GX_TF_IA4, 17, 9, 70, 30, true},
                         {GX_TF_I4, 3, 5, 37, 21, false},       {GX_TF_RGB5A3, 600, 400, 32, 16, false},
                         {GX_TF_IA8, 30, 200, 36, 20, false}};
  constexpr int kCopies = int(std::size(copies));
  static std::vector<uint8_t> stores[kCopies];
  GXTexObj objs[kCopies];
  for (int i = 0; i < kCopies; ++i) {
    const Copy& c = copies[i];
    const uint16_t w = c.halve ? c.w / 2 : c.w, h = c.halve ? c.h / 2 : c.h;
    GXSetTexCopySrc(c.x, c.y, c.w, c.h);
    GXSetTexCopyDst(w, h, c.fmt, c.halve);
    stores[i].assign(GXGetTexBufferSize(w, h, c.fmt, false, 0), 0);
    GXCopyTex(stores[i].data(), i == 0);
    GXInitTexObj(&objs[i], stores[i].data(), w, h, c.fmt, GX_CLAMP, GX_REPEAT, false);
    GXInitTexObjLOD(&objs[i], i % 2 ? GX_LINEAR : GX_NEAR, i % 2 ? GX_LINEAR : GX_NEAR, 0, 0, 0, false, false, 1);
  }
  GXInvalidateTexAll();
  GXScenes::texturedFormat();
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
  GXSetZMode(false, GX_ALWAYS, false);
  GXSetNumTevStages(1);
  GXScenes::modulate(0, 0);
  for (int i = 0; i < kCopies; ++i) {
    GXLoadTexObj(&objs[i], 0);
    const float x0 = 10.0f + 90.0f * float(i), y0 = 300.0f + 7.0f * float(i);
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    GXScenes::tv(x0, y0, 0, 0xFFFFFFFFu, -0.1f, 0.05f);
    GXScenes::tv(x0 + 85, y0, 0, 0xFFFFFFFFu, 1.1f, 0.05f);
    GXScenes::tv(x0 + 85, y0 + 150, 0, 0xFFFFFFFFu, 1.1f, 1.3f);
    GXScenes::tv(x0, y0 + 150, 0, 0xFFFFFFFFu, -0.1f, 1.3f);
    GXEnd();
  }
  // The first copy cleared its source: copied again, it is one colour.
  GXSetTexCopySrc(0, 0, 64, 64);
  GXSetTexCopyDst(64, 64, GX_TF_RGB565, false);
  GXCopyTex(stores[0].data(), false);
  GXInitTexObj(&objs[0], stores[0].data(), 64, 64, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, false);
  GXLoadTexObj(&objs[0], 0);
  GXScenes::modulate(0, 0);
  GXBegin(GX_QUADS, GX_VTXFMT1, 4);
  GXScenes::tv(500, 10, 0, 0x8040C0FFu, 0, 0);
  GXScenes::tv(600, 10, 0, 0x8040C0FFu, 1, 0);
  GXScenes::tv(600, 110, 0, 0x8040C0FFu, 1, 1);
  GXScenes::tv(500, 110, 0, 0x8040C0FFu, 0, 1);
  GXEnd();
}

// Screen-space sprites (the pixel projection): bilinear, blended, wrapped
// textures over the whole frame, and a rotated nearest-sampled quad.
void sceneSprites(GXScenes& t) {
  GXScenes::texturedFormat();
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  GXTexObj a, b;
  t.texture(a, t.texA, 64, 32, GX_TF_RGBA8, 0, 9);
  GXInitTexObjLOD(&a, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&a, 0);
  t.texture(b, t.texB, 16, 16, GX_TF_IA4, 0, 10);
  GXInitTexObjLOD(&b, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&b, 1);
  GXSetNumTevStages(1);
  GXScenes::modulate(0, 0);
  for (int i = 0; i < 4; ++i) {
    float x0 = 13.3f + 40.0f * float(i), y0 = 7.7f + 30.0f * float(i);
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    GXScenes::tv(x0, y0, 0, 0xFFFFFFC0u - uint32_t(i) * 0x20202000u, -0.3f, 0.1f);
    GXScenes::tv(x0 + 400, y0, 0, 0xFFC080FFu, 3.7f, 0.1f);
    GXScenes::tv(x0 + 400, y0 + 300, 0, 0x80C0FFA0u, 3.7f, 4.6f);
    GXScenes::tv(x0, y0 + 300, 0, 0xFFFFFFFFu, -0.3f, 4.6f);
    GXEnd();
  }
  GXScenes::modulate(0, 1);
  GXBegin(GX_QUADS, GX_VTXFMT1, 4);
  GXScenes::tv(320, 20, 0, 0xFFFFFFFFu, 0, 0);
  GXScenes::tv(620, 240, 0, 0xFFFFFFFFu, 6, 0);
  GXScenes::tv(400, 470, 0, 0xFFFFFFFFu, 6, 6);
  GXScenes::tv(100, 250, 0, 0xFFFFFFFFu, 0, 6);
  GXEnd();
}

// The wide span loops over their other switches: clamp and mirror wrap, swap
// tables, destination-alpha, source-colour and subtract blending, masked
// colour and alpha updates, an alpha compare before a late depth test, the
// depth compares, nearest mip levels with a bias and level clamps, fog, the
// texture or konstants alone, RGBA6 and RGB565 pixels, a scissor with odd edges, and
// perspective (w and q change across every triangle).
void sceneWideSwitches(GXScenes& t) {
  t.perspective();
  GXSetScissor(3, 5, 627, 470);
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  GXSetZMode(true, GX_LEQUAL, true);
  GXScenes::texturedFormat();
  GXTexObj a, b;
  t.texture(a, t.texA, 32, 64, GX_TF_RGBA8, 0, 12);
  GXInitTexObj(&a, t.texA.data(), 32, 64, GX_TF_RGBA8, GX_CLAMP, GX_MIRROR, false);
  GXInitTexObjLOD(&a, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&a, 0);
  t.texture(b, t.texB, 16, 8, GX_TF_IA8, 0, 13);
  GXInitTexObj(&b, t.texB.data(), 16, 8, GX_TF_IA8, GX_REPEAT, GX_CLAMP, false);
  GXInitTexObjLOD(&b, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&b, 1);
  GXSetNumTevStages(1);
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_BLUE, GX_CH_RED, GX_CH_GREEN, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_ALPHA, GX_CH_GREEN, GX_CH_RED, GX_CH_BLUE);
  GXScenes::modulate(0, 0);
  GXSetTevSwapMode(0, GX_TEV_SWAP1, GX_TEV_SWAP2);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_DSTALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  GXScenes::scatter(50, 41);
  GXSetTevSwapMode(0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  // Nearest levels with a bias and level clamps, on a floor from magnified to far.
  GXTexObj c;
  t.texture(c, t.texC, 32, 16, GX_TF_RGB565, 4, 14);
  GXInitTexObj(&c, t.texC.data(), 32, 16, GX_TF_RGB565, GX_MIRROR, GX_CLAMP, true);
  GXInitTexObjLOD(&c, GX_NEAR_MIP_NEAR, GX_NEAR, 0.5f, 2.7f, 0.6f, false, false, 1);
  GXLoadTexObj(&c, 2);
  GXScenes::modulate(0, 2);
  GXBegin(GX_QUADS, GX_VTXFMT1, 4);
  GXScenes::tv(-50, -9, -2, 0xFFFFFFFF, -1, 0);
  GXScenes::tv(50, -9, -2, 0xFFD0A0FF, 9, 0);
  GXScenes::tv(50, -9, -400, 0xA0D0FFFF, 9, 30);
  GXScenes::tv(-50, -9, -400, 0xFFFFFFFF, -1, 30);
  GXEnd();
  GXSetFog(GX_FOG_PERSP_EXP2, 15, 80, 1, 1000, {70, 90, 110, 255});
  GXScenes::modulate(0, 0);
  GXScenes::scatter(30, 59);
  GXSetFog(GX_FOG_NONE, 0, 0, 1, 1000, {0, 0, 0, 0});
  GXScenes::modulate(0, 1);
  GXSetZCompLoc(false);
  GXSetZMode(true, GX_LESS, true);
  GXSetAlphaCompare(GX_GEQUAL, 100, GX_AOP_OR, GX_LESS, 20);
  GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
  GXSetAlphaUpdate(false);
  GXScenes::scatter(50, 43);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
  GXSetZMode(true, GX_GEQUAL, false);
  GXSetColorUpdate(false);
  GXSetAlphaUpdate(true);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCCLR, GX_BL_INVSRCCLR, GX_LO_COPY);
  GXScenes::scatter(40, 47);
  GXSetColorUpdate(true);
  GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
  GXSetZMode(true, GX_NEQUAL, true);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
  GXScenes::scatter(30, 53);
  GXSetFog(GX_FOG_ORTHO_REVEXP, 0.2f, 0.9f, 0, 1, {200, 40, 90, 255});
  GXScenes::scatter(30, 61);
  GXSetFog(GX_FOG_NONE, 0, 0, 1, 1000, {0, 0, 0, 0});
  // One stage reading the texture, a konstant or both without the channel,
  // and texture times channel for colour with the texture's alpha.
  GXSetTevKColor(GX_KCOLOR0, {30, 200, 90, 140});
  GXSetTevKColor(GX_KCOLOR1, {250, 120, 10, 60});
  GXSetTevKColorSel(0, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel(0, GX_TEV_KASEL_K0_A);
  GXSetZMode(true, GX_LEQUAL, true);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR_NULL);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
  GXScenes::scatter(20, 67);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
  GXScenes::scatter(20, 71);
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
  GXScenes::scatter(10, 73);
  GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR0A0);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
  GXScenes::scatter(20, 79);
}

// A light-mapped material as the render-state set-up builds one (the hash
// taken from the reference path): base
// texture times the lit channel, times a non-power-of-two light map on a
// second coordinate (scaled by two), plus a glow texture weighted by a
// konstant; then the same triangles again with a logic op, and single-stage
// draws of a non-power-of-two texture with differing min and mag filters,
// of a trilinear one and through a logic op.
void sceneLightMapped(GXScenes& t) {
  t.perspective();
  GXSetZMode(true, GX_LEQUAL, true);
  GXScenes::texturedFormat();
  GXSetNumTexGens(2);
  GXSetTexCoordGen2(GXTexCoordID(1), GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, false, GX_PTIDENTITY);
  GXTexObj base, light, glow;
  t.texture(base, t.texA, 32, 32, GX_TF_RGBA8, 0, 11);
  GXInitTexObjLOD(&base, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&base, 0);
  t.texture(light, t.texB, 24, 12, GX_TF_RGB565, 0, 12);
  GXInitTexObjWrapMode(&light, GX_CLAMP, GX_REPEAT);
  GXInitTexObjLOD(&light, GX_LINEAR, GX_NEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&light, 1);
  t.texture(glow, t.texC, 16, 16, GX_TF_IA8, 0, 13);
  GXLoadTexObj(&glow, 2);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetTevKColor(GX_KCOLOR0, {255, 160, 64, 255});
  GXSetNumTevStages(3);
  GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR0A0);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetTevAlphaOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetTevOrder(1, GXTexCoordID(1), 1, GX_COLOR_NULL);
  GXSetTevColorIn(1, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO);
  GXSetTevAlphaIn(1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
  GXSetTevColorOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, true, GX_TEVPREV);
  GXSetTevAlphaOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetTevOrder(2, GX_TEXCOORD0, 2, GX_COLOR_NULL);
  GXSetTevKColorSel(2, GX_TEV_KCSEL_K0);
  GXSetTevColorIn(2, GX_CC_ZERO, GX_CC_KONST, GX_CC_TEXA, GX_CC_CPREV);
  GXSetTevAlphaIn(2, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
  GXSetTevColorOp(2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetTevAlphaOp(2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXScenes::scatter(40, 91);
  GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_XOR);
  GXScenes::scatter(15, 93);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
  // One stage: the light map alone (non-power-of-two, linear up close and nearest far off).
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GXTexCoordID(1), 1, GX_COLOR0A0);
  GXScenes::modulate(0, 1);
  GXSetTevOrder(0, GXTexCoordID(1), 1, GX_COLOR0A0);
  GXScenes::scatter(20, 97);
  // Trilinear mipmaps, and a mag filter unlike the min filter.
  GXTexObj mip;
  t.texture(mip, t.pal, 32, 32, GX_TF_RGBA8, 5, 17);
  GXInitTexObjLOD(&mip, GX_LIN_MIP_LIN, GX_NEAR, 0, 5, 0.25f, false, false, 1);
  GXLoadTexObj(&mip, 0);
  GXScenes::modulate(0, 0);
  GXScenes::scatter(20, 101);
  // One stage through a logic op.
  GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_EQUIV);
  GXScenes::scatter(12, 103);
}

// Multi-stage materials whose textures need no level of detail (the wide
// loops' general combiner): light map, specular add, glow, an emboss-like
// difference with a bias, over both lighting channels, two coordinates (one
// perspective-divided), power-of-two and other sizes, every wrap, nearest
// and bilinear, a uniform texture, a stage without a coordinate and every
// scale; then blended, with fog and an alpha compare.
void sceneMultiStage(GXScenes& t) {
  t.perspective();
  GXSetZMode(true, GX_LEQUAL, true);
  GXScenes::texturedFormat();
  GXSetNumTexGens(2);
  GXSetTexCoordGen2(GXTexCoordID(1), GX_TG_MTX3x4, GX_TG_POS, GX_IDENTITY, false, GX_PTIDENTITY);
  GXTexObj base, light, specular, flat;
  t.texture(base, t.texA, 32, 16, GX_TF_RGBA8, 0, 21);
  GXInitTexObjLOD(&base, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&base, 0);
  t.texture(light, t.texB, 20, 12, GX_TF_RGB565, 0, 22);
  GXInitTexObjWrapMode(&light, GX_MIRROR, GX_CLAMP);
  GXInitTexObjLOD(&light, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&light, 1);
  t.texture(specular, t.texC, 16, 8, GX_TF_IA8, 0, 23);
  GXInitTexObjLOD(&specular, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&specular, 2);
  static std::vector<uint8_t> white;
  white = encodeMipChain(std::vector<uint8_t>(8 * 8 * 4, 200), 8, 8, 0, GX_TF_RGBA8);
  GXInitTexObj(&flat, white.data(), 8, 8, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, false);
  GXLoadTexObj(&flat, 3);
  GXSetNumChans(2);
  GXLightObj l;
  GXInitLightColor(&l, {220, 200, 180, 255});
  GXInitLightPos(&l, -10, 30, 0);
  GXLoadLightObjImm(&l, GX_LIGHT0);
  GXSetChanAmbColor(GX_COLOR0A0, {30, 40, 50, 255});
  GXSetChanCtrl(GX_COLOR0A0, true, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_COLOR1A1, false, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetTevKColor(GX_KCOLOR0, {255, 140, 60, 180});
  GXSetTevKColor(GX_KCOLOR2, {30, 90, 200, 90});
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_RED, GX_CH_GREEN, GX_CH_ALPHA);
  GXSetNumTevStages(5);
  // Base times the lit channel into C0.
  GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR0A0);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVREG0);
  GXSetTevAlphaOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVREG0);
  // Light map, doubled.
  GXSetTevOrder(1, GXTexCoordID(1), 1, GX_COLOR_NULL);
  GXSetTevSwapMode(1, GX_TEV_SWAP0, GX_TEV_SWAP2);
  GXSetTevColorIn(1, GX_CC_ZERO, GX_CC_C0, GX_CC_TEXC, GX_CC_ZERO);
  GXSetTevAlphaIn(1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
  GXSetTevColorOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, false, GX_TEVPREV);
  GXSetTevAlphaOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  // Specular: the second channel times the gloss map's alpha, added.
  GXSetTevOrder(2, GX_TEXCOORD0, 2, GX_COLOR1A1);
  GXSetTevColorIn(2, GX_CC_ZERO, GX_CC_RASC, GX_CC_TEXA, GX_CC_CPREV);
  GXSetTevAlphaIn(2, GX_CA_ZERO, GX_CA_RASA, GX_CA_TEXA, GX_CA_APREV);
  GXSetTevColorOp(2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, false, GX_TEVPREV);
  GXSetTevAlphaOp(2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  // Emboss-like: the uniform texture's difference from a half, biased and halved.
  GXSetTevOrder(3, GX_TEXCOORD_NULL, 3, GX_COLOR_NULL);
  GXSetTevKColorSel(3, GX_TEV_KCSEL_K2);
  GXSetTevColorIn(3, GX_CC_TEXC, GX_CC_KONST, GX_CC_HALF, GX_CC_CPREV);
  GXSetTevAlphaIn(3, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO, GX_CA_APREV);
  GXSetTevColorOp(3, GX_TEV_SUB, GX_TB_ADDHALF, GX_CS_DIVIDE_2, false, GX_TEVREG1);
  GXSetTevAlphaOp(3, GX_TEV_SUB, GX_TB_SUBHALF, GX_CS_SCALE_4, false, GX_TEVREG1);
  // Glow: the konstant times the base's alpha, added to the result; scaled by 4 and clamped.
  GXSetTevOrder(4, GX_TEXCOORD0, 0, GX_COLOR_NULL);
  GXSetTevKColorSel(4, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(4, GX_TEV_KASEL_K0_A);
  GXSetTevColorIn(4, GX_CC_ZERO, GX_CC_KONST, GX_CC_TEXA, GX_CC_C1);
  GXSetTevAlphaIn(4, GX_CA_ZERO, GX_CA_KONST, GX_CA_A1, GX_CA_APREV);
  GXSetTevColorOp(4, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_4, true, GX_TEVPREV);
  GXSetTevAlphaOp(4, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXScenes::scatter(40, 211);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  GXSetFog(GX_FOG_PERSP_LIN, 20, 100, 1, 1000, {90, 100, 120, 255});
  GXSetAlphaCompare(GX_GREATER, 40, GX_AOP_AND, GX_ALWAYS, 0);
  GXScenes::scatter(25, 223);
  GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, {0, 0, 0, 0});
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
}

// Many small lit draws, as a model's parts are: every diffuse and
// attenuation form, one to eight lights (spots, falloffs whose distance term
// turns negative, lights behind the surface), colour and alpha controls that
// differ, register and vertex sources, both channels and a second channel no
// stage reads; float and byte normals of any length; strips, fans, quads,
// triangles, lines and points, one strip through the near plane.
void sceneLitShapes(GXScenes& t) {
  t.perspective();
  GXSetZMode(true, GX_LEQUAL, true);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  for (GXVtxFmt f : {GX_VTXFMT3, GX_VTXFMT4}) {
    GXSetVtxAttrFmt(f, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(f, GX_VA_NRM, GX_NRM_XYZ, f == GX_VTXFMT3 ? GX_F32 : GX_S8, 0);
    GXSetVtxAttrFmt(f, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  }
  for (int i = 0; i < 8; ++i) {
    GXLightObj l;
    GXInitLightColor(&l,
                     {uint8_t(250 - 23 * i), uint8_t(90 + 19 * i), uint8_t(60 + 29 * (i % 5)), uint8_t(255 - 31 * i)});
    GXInitLightPos(&l, float(i % 3) * 30.0f - 30.0f, float(i % 4) * 15.0f - 20.0f, i == 5 ? -80.0f : 10.0f - 5.0f * i);
    GXInitLightDir(&l, 0.3f * float(i % 3) - 0.3f, -0.2f * float(i % 2), -0.9f);
    if (i % 3 == 0) GXInitLightAttn(&l, 0.2f, 1.1f, -0.3f, 0.5f, 0.02f, 0.0004f);
    else if (i % 3 == 1) GXInitLightAttn(&l, -0.5f, 2.0f, 0.0f, 1.5f, -0.04f, 0.0f);  // k <= 0 far out
    else {
      GXInitLightSpot(&l, 25.0f + 5.0f * i, GX_SP_COS2);
      GXInitLightDistAttn(&l, 40.0f, 0.5f, GX_DA_MEDIUM);
    }
    GXLoadLightObjImm(&l, GXLightID(1 << i));
  }
  GXSetNumChans(2);
  GXSetNumTexGens(0);
  GXSetChanAmbColor(GX_COLOR0A0, {40, 50, 70, 120});
  GXSetChanMatColor(GX_COLOR0A0, {220, 200, 180, 230});
  GXSetChanAmbColor(GX_COLOR1A1, {10, 20, 30, 40});
  GXSetChanMatColor(GX_COLOR1A1, {250, 240, 100, 200});
  for (int s = 0; s < 2; ++s) {
    GXSetTevOrder(s, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, s ? GX_COLOR1A1 : GX_COLOR0A0);
    if (s == 0) {
      GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
      GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    } else {
      GXSetTevColorIn(1, GX_CC_CPREV, GX_CC_RASC, GX_CC_HALF, GX_CC_ZERO);
      GXSetTevAlphaIn(1, GX_CA_ZERO, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO);
    }
  }
  GXSetLineWidth(15, 0);
  GXSetPointSize(21, 0);
  const struct {
    GXDiffuseFn diff, alphaDiff;
    GXAttnFn attn, alphaAttn;
    uint32_t mask, alphaMask;
    GXColorSrc amb, mat;
    bool chan1Lit;
    uint32_t stages;
  } cases[] = {
      {GX_DF_NONE, GX_DF_NONE, GX_AF_NONE, GX_AF_NONE, 0x01, 0x01, GX_SRC_REG, GX_SRC_VTX, false, 2},
      {GX_DF_SIGN, GX_DF_SIGN, GX_AF_NONE, GX_AF_NONE, 0x03, 0x03, GX_SRC_VTX, GX_SRC_REG, true, 2},
      {GX_DF_CLAMP, GX_DF_CLAMP, GX_AF_NONE, GX_AF_NONE, 0xFF, 0xFF, GX_SRC_REG, GX_SRC_REG, false, 2},
      {GX_DF_NONE, GX_DF_CLAMP, GX_AF_SPEC, GX_AF_NONE, 0x12, 0x21, GX_SRC_REG, GX_SRC_VTX, true, 2},
      {GX_DF_SIGN, GX_DF_SIGN, GX_AF_SPEC, GX_AF_SPEC, 0x81, 0x81, GX_SRC_VTX, GX_SRC_VTX, false, 2},
      {GX_DF_CLAMP, GX_DF_NONE, GX_AF_SPEC, GX_AF_SPOT, 0x5A, 0xA5, GX_SRC_REG, GX_SRC_VTX, true, 2},
      {GX_DF_NONE, GX_DF_NONE, GX_AF_SPOT, GX_AF_SPOT, 0x24, 0x24, GX_SRC_VTX, GX_SRC_REG, false, 1},
      {GX_DF_SIGN, GX_DF_CLAMP, GX_AF_SPOT, GX_AF_SPEC, 0xF0, 0x0F, GX_SRC_REG, GX_SRC_VTX, true, 2},
      {GX_DF_CLAMP, GX_DF_CLAMP, GX_AF_SPOT, GX_AF_SPOT, 0xFF, 0x00, GX_SRC_VTX, GX_SRC_VTX, true, 1},
      {GX_DF_CLAMP, GX_DF_CLAMP, GX_AF_SPOT, GX_AF_SPOT, 0x00, 0x44, GX_SRC_REG, GX_SRC_VTX, false, 2},
      {GX_DF_NONE, GX_DF_NONE, GX_AF_SPEC, GX_AF_SPEC, 0x09, 0x90, GX_SRC_VTX, GX_SRC_REG, false, 1},
  };
  uint32_t seed = 977;
  const auto vertex = [&](bool bytes, float x, float y, float z) {
    seed = seed * 1664525u + 1013904223u;
    GXPosition3f32(x, y, z);
    // Normals of any length facing mostly the eye, some away from it.
    const float nx = float(int(seed >> 8) % 200 - 100) / 70.0f, ny = float(int(seed >> 16) % 200 - 100) / 90.0f;
    const float nz = float(int(seed >> 4) % 160 - 40) / 60.0f;
    if (bytes) GXNormal3s8(int8_t(nx * 40.0f), int8_t(ny * 40.0f), int8_t(nz * 40.0f));
    else GXNormal3f32(nx, ny, nz);
    GXColor4u8(uint8_t(seed >> 24), uint8_t(seed >> 17), uint8_t(seed >> 9), uint8_t(seed | 0x30u));
  };
  int cell = 0;
  for (const auto& c : cases) {
    GXSetNumTevStages(uint8_t(c.stages));
    GXSetChanCtrl(GX_COLOR0, true, c.amb, c.mat, c.mask, c.diff, c.attn);
    GXSetChanCtrl(GX_ALPHA0, true, c.mat, c.amb, c.alphaMask, c.alphaDiff, c.alphaAttn);
    GXSetChanCtrl(GX_COLOR1A1, c.chan1Lit, c.mat, c.amb, ~c.mask & 0xFF, c.alphaDiff, c.attn);
    for (int k = 0; k < 2; ++k, ++cell) {
      const bool bytes = k == 1;
      const GXVtxFmt fmt = bytes ? GX_VTXFMT4 : GX_VTXFMT3;
      const float x0 = float(cell % 5) * 16.0f - 40.0f, y0 = float(cell / 5) * 15.0f - 30.0f, z = -60.0f - float(cell);
      GXBegin(GX_TRIANGLESTRIP, fmt, 10);
      for (int i = 0; i < 10; ++i)
        vertex(bytes, x0 + float(i / 2) * 3.0f, y0 + float(i % 2) * 5.0f, z - float(i % 3));
      GXEnd();
      GXBegin(GX_TRIANGLEFAN, fmt, 6);
      vertex(bytes, x0 + 6.0f, y0 + 9.0f, z);
      for (int i = 0; i < 5; ++i)
        vertex(bytes, x0 + 6.0f + 5.0f * std::cos(float(i)), y0 + 9.0f + 4.0f * std::sin(float(i)), z - 2.0f);
      GXEnd();
      GXBegin(GX_QUADS, fmt, 8);
      for (int i = 0; i < 8; ++i)
        vertex(bytes, x0 + 9.0f + float(i / 4) * 3.0f + float(i % 4 == 1 || i % 4 == 2) * 2.5f,
               y0 + float(i % 4 >= 2) * 4.0f, z + 1.0f);
      GXEnd();
      GXBegin(GX_TRIANGLES, fmt, 3);
      vertex(bytes, x0, y0 + 11.0f, z);
      vertex(bytes, x0 + 4.0f, y0 + 14.0f, z - 3.0f);
      vertex(bytes, x0 + 1.0f, y0 + 14.5f, z + 2.0f);
      GXEnd();
    }
    GXBegin(GX_LINESTRIP, GX_VTXFMT3, 4);
    for (int i = 0; i < 4; ++i)
      vertex(false, float(cell % 7) * 9.0f - 30.0f + float(i) * 2.0f, 28.0f - float(i % 2) * 3.0f, -70.0f);
    GXEnd();
    GXBegin(GX_POINTS, GX_VTXFMT4, 3);
    for (int i = 0; i < 3; ++i) vertex(true, float(cell % 7) * 9.0f - 28.0f + float(i) * 2.0f, -36.0f, -70.0f);
    GXEnd();
  }
  // Through the near plane: clipped with the lit colours.
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT3, 8);
  for (int i = 0; i < 8; ++i)
    vertex(false, float(i / 2) * 1.5f - 3.0f, float(i % 2) * 1.5f - 2.0f, -0.2f - float(i) * 0.6f);
  GXEnd();
}

const Scene kScenes[] = {
    {"TexturedDepth", 0x2c83278a498181b0ull, sceneTexturedDepth},
    {"BlendAlphaTest", 0x58252ed567ec9974ull, sceneBlendAlphaTest},
    {"Mipmaps", 0x126b6062f479e38bull, sceneMipmaps},
    {"Combiner", 0x9a70dc315fe2bd39ull, sceneCombiner},
    {"FogLinesPoints", 0x7e611ddf938386afull, sceneFogLinesPoints},
    {"FlatOverdraw", 0x80ae018a4c289156ull, sceneFlatOverdraw},
    {"Sprites", 0x1778e727b98df8c7ull, sceneSprites},
    {"WideSwitches", 0x5e8ea16320d66b2dull, sceneWideSwitches},
    {"LightMapped", 0x9cc2095b68636cddull, sceneLightMapped},
    {"MultiStage", 0xe16fd260a4d3fee4ull, sceneMultiStage},
    {"MixedFilters", 0x85031f11a227d899ull, sceneMixedFilters},
    {"CopiedTextures", 0xa4a67be9307fe013ull, sceneCopiedTextures},
    {"FlatFills", 0x13bd1de17b74753cull, sceneFlatFills},
    {"LitShapes", 0xda646dbf23d592caull, sceneLitShapes},
};

uint64_t render(GXScenes& t, const Scene& s) {
  t.clearEfb({20, 30, 40, 255});
  s.draw(t);
  GXDrawDone();
  return efbHash();
}

// What the sampler decides from a level of detail before the bias (the
// scalar sampler's steps): the side of zero, then with mip levels the level,
// the 1/256 step of the fraction and the nearest level after the clamp.
struct SLodChoice {
  bool magnify;
  uint32_t level, frac, nearest;
  bool operator==(const SLodChoice&) const = default;
};
SLodChoice lodChoice(float lod, float bias, float lo, float hi) {
  if (!std::isfinite(lod)) lod = 0.0f;
  lod += bias;
  SLodChoice c{lod <= 0.0f, 0, 0, 0};
  if (lo == 0.0f && hi == 0.0f) return c;
  lod = std::clamp(lod, lo, hi);
  c.level = uint32_t(lod);
  c.frac = uint32_t((lod - float(c.level)) * 256.0f);
  c.nearest = uint32_t(lod + 0.5f);
  return c;
}

// The scalar loop's level of detail: the library's length and logarithm.
float libraryLod(float ax, float bx, float ay, float by) {
  const float rho = std::max(std::hypot(ax, bx), std::hypot(ay, by));
  return rho > 0.0f ? std::log2(rho) : -16.0f;
}

}  // namespace

// The wide loops find the level of detail in lanes (an approximate
// logarithm, the library's only where the approximation's bound straddles a
// choice). Swept against the library: footprints a few float steps either
// side of every power of two and of every 1/256 step of a level (less the
// bias, so the boundary falls after it), at several angles, the x or the y
// step the longer; biases on and off those steps; with mip levels clamped
// several ways and without (the side of zero alone); footprints far out
// (zero, subnormal, huge, infinite, not a number) and random ones; at four
// and eight lanes, whole groups and lone lanes; and again with subnormals
// flushed and with rounding toward zero. Every lane must choose as the
// library's value does, and most lanes must have taken the lanes' value.

TEST(GXSpanLod, LanesChooseAsTheLibraryDoesAtEveryBoundary) {
  if (kThreadChecker) GTEST_SKIP() << "one thread's arithmetic: the address-checked build sweeps it";
  std::vector<float> ax, bx, ay, by;
  auto footprint = [&](float rho, float angle, bool yLonger, float shorter) {
    const float a = rho * std::cos(angle), b = rho * std::sin(angle);
    const float c = a * shorter, d = b * shorter;
    ax.push_back(yLonger ? c : a);
    bx.push_back(yLonger ? d : b);
    ay.push_back(yLonger ? a : c);
    by.push_back(yLonger ? b : d);
  };
  const float biases[] = {0.0f, 0.5f, -0.25f, 1.0f / 256.0f, -3.0f / 256.0f, 1.7f, -1.0f, 0.3f};
  for (float bias : biases)
    for (int level = -12; level <= 12; ++level)
      for (int step : {0, 1, 2, 64, 127, 128, 129, 255}) {
        const double target = std::exp2(double(level) + step / 256.0 - double(bias));
        for (int ulps = -4; ulps <= 4; ++ulps) {
          float rho = float(target);
          for (int u = 0; u < std::abs(ulps); ++u) rho = std::nextafter(rho, ulps < 0 ? 0.0f : 1e30f);
          footprint(rho, 0.0f, false, 0.5f);
          footprint(rho, 0.0f, true, 0.99f);
          footprint(rho, 0.7853982f, (ulps & 1) != 0, 1.0f);
          footprint(rho, 1.1f, ulps > 0, 0.25f);
        }
      }
  std::mt19937 rng(63);
  std::uniform_real_distribution<float> exponent(-40.0f, 40.0f), unit(-1.0f, 1.0f);
  for (int i = 0; i < 4000; ++i) {
    const float scale = std::exp2(exponent(rng));
    ax.push_back(unit(rng) * scale);
    bx.push_back(unit(rng) * scale);
    ay.push_back(unit(rng) * scale);
    by.push_back(unit(rng) * scale);
  }
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (float v : {0.0f, -0.0f, 1e-45f, 1e-38f, 1e-20f, 1e15f, 1e20f, 3e38f, inf, -inf, nan}) {
    ax.push_back(v);
    bx.push_back(0.5f);
    ay.push_back(v);
    by.push_back(v);
    ax.push_back(v);
    bx.push_back(v);
    ay.push_back(0.0f);
    by.push_back(0.0f);
  }
  const int count = int(ax.size());
  struct SClamp {
    float lo, hi;
  };
  const SClamp clamps[] = {{0, 0}, {0, 10}, {1.25f, 7}, {0, 3}, {2, 2}};
  auto sweep = [&](const char* mode) {
    for (uint32_t lanes : {4u, 8u}) {
      const GXLodFn fn = lanes == 4 ? gxSpanLod4() : gxSpanLod8();
      if (lanes == 8 && !(__builtin_cpu_supports("avx2") && fn)) continue;
      ASSERT_NE(fn, nullptr);
      for (float bias : biases)
        for (const SClamp& c : clamps) {
          SCOPED_TRACE(testing::Message() << mode << ", lanes " << lanes << ", bias " << bias << ", clamp " << c.lo
                                          << ".." << c.hi);
          std::vector<float> lod(size_t(count), -99.0f), lone(size_t(count), -99.0f);
          const int library = fn(ax.data(), bx.data(), ay.data(), by.data(), count, bias, c.lo, c.hi, lod.data());
          // The same footprints one lane at a time, from an odd start.
          fn(ax.data() + 1, bx.data() + 1, ay.data() + 1, by.data() + 1, lanes - 1, bias, c.lo, c.hi,
             lone.data() + 1);
          int wrong = 0;
          for (int i = 0; i < count; ++i) {
            const float want = libraryLod(ax[i], bx[i], ay[i], by[i]);
            if (!(lodChoice(lod[i], bias, c.lo, c.hi) == lodChoice(want, bias, c.lo, c.hi)) && ++wrong <= 5)
              ADD_FAILURE() << "footprint " << i << " (" << ax[i] << ", " << bx[i] << ", " << ay[i] << ", " << by[i]
                            << "): lanes " << lod[i] << ", library " << want;
            if (i >= 1 && i < int(lanes)) EXPECT_EQ(lone[i], lod[i]) << "footprint " << i;
          }
          EXPECT_EQ(wrong, 0);
          EXPECT_LT(library, count / 2);  // the lanes' own logarithm, not the library's everywhere
        }
    }
  };
  sweep("default");
#if defined(__x86_64__) || defined(__i386__)
  const unsigned csr = _mm_getcsr();
  _mm_setcsr(csr | 0x8040);  // flush to zero, subnormal inputs as zero
  sweep("flushing subnormals");
  _mm_setcsr(csr);
#endif
  const int rounding = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  sweep("rounding toward zero");
  std::fesetround(rounding);
}

// The wide loops' bilinear filter works in 16-bit halves (the vertical
// step split into high and low bytes); it must give the channel-by-channel
// integers of the 32-bit formula. Random texels and weights (incompressible),
// then every extreme: weights 0, 1, 128, 255 and 256 each way against
// texels of 0, 255 and mixed bytes (the largest sums: 255 everywhere with
// any weights, where the 16-bit sums peak), at four and eight lanes, in
// whole groups and with a last group part full.
TEST(GXSpanBilinear, HalvesGiveTheThirtyTwoBitIntegers) {
  std::vector<uint32_t> c00, c10, c01, c11;
  std::vector<int32_t> fx, fy;
  std::mt19937 rng(114);
  for (int i = 0; i < 200000; ++i) {
    c00.push_back(rng()), c10.push_back(rng()), c01.push_back(rng()), c11.push_back(rng());
    fx.push_back(int32_t(rng() % 257)), fy.push_back(int32_t(rng() % 257));
  }
  const uint32_t texels[] = {0u, 0xFFFFFFFFu, 0xFF00FF00u, 0x00FF00FFu, 0x01FE7F80u, 0x80808080u};
  const int32_t weights[] = {0, 1, 2, 127, 128, 129, 254, 255, 256};
  for (uint32_t a : texels)
    for (uint32_t b : texels)
      for (uint32_t c : texels)
        for (uint32_t d : texels)
          for (int32_t x : weights)
            for (int32_t y : weights) {
              c00.push_back(a), c10.push_back(b), c01.push_back(c), c11.push_back(d);
              fx.push_back(x), fy.push_back(y);
            }
  const int count = int(c00.size()) - 3;  // the last group part full at either lane count
  std::vector<uint8_t> want(size_t(count) * 4);
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 4; ++k) {
      const int sh = 24 - 8 * k;
      const int64_t top = int64_t((c00[i] >> sh) & 255) * (256 - fx[i]) + int64_t((c10[i] >> sh) & 255) * fx[i];
      const int64_t bot = int64_t((c01[i] >> sh) & 255) * (256 - fx[i]) + int64_t((c11[i] >> sh) & 255) * fx[i];
      want[size_t(i) * 4 + k] = uint8_t((top * (256 - fy[i]) + bot * fy[i] + 32768) >> 16);
    }
  for (uint32_t lanes : {4u, 8u}) {
    const GXBilerpFn fn = lanes == 4 ? gxSpanBilerp4() : gxSpanBilerp8();
    if (lanes == 8 && !(__builtin_cpu_supports("avx2") && fn)) continue;
    ASSERT_NE(fn, nullptr);
    std::vector<uint8_t> got(want.size(), 0xEE);
    fn(c00.data(), c10.data(), c01.data(), c11.data(), fx.data(), fy.data(), count, got.data());
    int wrong = 0;
    for (int i = 0; i < count; ++i)
      if (std::memcmp(&got[size_t(i) * 4], &want[size_t(i) * 4], 4) != 0 && ++wrong <= 5)
        ADD_FAILURE() << "lanes " << lanes << ", quad " << i << std::hex << " (" << c00[i] << " " << c10[i] << " "
                      << c01[i] << " " << c11[i] << std::dec << ", fx " << fx[i] << ", fy " << fy[i] << ")";
    EXPECT_EQ(wrong, 0) << "lanes " << lanes;
  }
}

// Each scene on the plain reference path, then on the fast path at one worker
// with four- and (where the machine has them) eight-lane spans, and at the
// most workers: the same bytes every time, and today's.
TEST_F(GXScenes, FramesKeepTheirBytesOnEveryPathAndWorkerCount) {
  struct Run {
    bool reference;
    uint32_t workers, lanes;
  };
  for (const Scene& s : kScenes) {
    SCOPED_TRACE(s.name);
    for (Run r : {Run{true, 1, 0}, Run{false, 1, 4}, Run{false, 1, 8}, Run{false, hostGXMaxWorkers(), 0}}) {
      if (kThreadChecker && r.workers == 1) continue;  // the hash is known: one thread adds nothing
      SCOPED_TRACE(testing::Message() << (r.reference ? "reference" : "fast") << ", workers " << r.workers
                                      << ", lanes " << hostGXSetSpanLanes(r.lanes));
      hostGXSetReferenceRaster(r.reference);
      hostGXSetWorkers(r.workers);
      GXInit(fifo.data(), kFifoSize);
      setupState();
      EXPECT_EQ(render(*this, s), s.hash);
    }
  }
}

// Levels of detail on their boundaries: screen-aligned strips whose texel
// step is a power of two, a power of two and a half, and a level and a
// 1/256 step past one, each a hair under, on and over (the float steps between
// neighbouring pixels land on both sides); drawn through one stage and two,
// trilinear and nearest between levels, with biases and with the level
// clamped, and without mip levels where only the side of one texel decides.
// The fast path at four and eight lanes, one worker and the most, gives the
// reference path's bytes.
TEST_F(GXScenes, LevelOfDetailBoundariesMatchTheReference) {
  struct Setting {
    GXTexFilter min, mag;
    float minLod, maxLod, bias;
    bool twoStages;
  };
  const Setting settings[] = {
      {GX_LIN_MIP_LIN, GX_LINEAR, 0, 6, 0, false},    {GX_LIN_MIP_LIN, GX_NEAR, 0.5f, 2, 0.25f, false},
      {GX_LIN_MIP_NEAR, GX_LINEAR, 0, 6, -0.5f, false}, {GX_NEAR_MIP_LIN, GX_LINEAR, 0, 1.5f, 0.5f, true},
      {GX_LIN_MIP_LIN, GX_NEAR, 1, 3, 0, true},        {GX_LINEAR, GX_NEAR, 0, 0, 0, false},
      {GX_NEAR, GX_LINEAR, 0, 0, 0.5f, false},         {GX_LINEAR, GX_NEAR, 0, 0, 0, true},
  };
  std::vector<float> steps;
  for (float base : {0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 1.4142135f, 2.828427f, 1.0027113f, 2.0054226f})
    for (float d : {-3e-7f, 0.0f, 3e-7f, 2e-6f}) steps.push_back(base * (1.0f + d));
  texA = encodeMipChain(image(64, 64, 31), 64, 64, 6, GX_TF_RGBA8);
  texB = encodeMipChain(image(32, 32, 32), 32, 32, 5, GX_TF_RGB565);
  auto draw = [&](const Setting& st, float y0) {
    const bool mip = st.min != GX_LINEAR && st.min != GX_NEAR;
    GXTexObj a, b;
    GXInitTexObj(&a, texA.data(), 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_MIRROR, mip);
    GXInitTexObj(&b, texB.data(), 32, 32, GX_TF_RGB565, GX_REPEAT, GX_MIRROR, mip);
    for (GXTexObj* o : {&a, &b}) GXInitTexObjLOD(o, st.min, st.mag, st.minLod, st.maxLod, st.bias, false, false, 1);
    GXLoadTexObj(&a, 0);
    GXLoadTexObj(&b, 1);
    GXSetNumTevStages(st.twoStages ? 2 : 1);
    modulate(0, 0);
    GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    GXSetTevAlphaOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    GXSetTevOrder(1, GX_TEXCOORD0, 1, GX_COLOR_NULL);
    GXSetTevColorIn(1, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO);
    GXSetTevAlphaIn(1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevColorOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, true, GX_TEVPREV);
    GXSetTevAlphaOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    // Strips 64 pixels wide and 15 high: a texel step f spans f * 64 texels of the 64-texel side.
    GXBegin(GX_QUADS, GX_VTXFMT1, uint16_t(4 * steps.size()));
    for (size_t i = 0; i < steps.size(); ++i) {
      const float x = float(i % 10) * 64.0f, y = y0 + float(i / 10) * 15.0f, f = steps[i], s0 = float(i) * 0.37f;
      tv(x, y, -1, 0xFFFFFFFF, s0, s0);
      tv(x + 64, y, -1, 0xFFFFFFFF, s0 + f, s0);
      tv(x + 64, y + 15, -1, 0xFFFFFFFF, s0 + f, s0 + f * 15.0f / 64.0f);
      tv(x, y + 15, -1, 0xFFFFFFFF, s0, s0 + f * 15.0f / 64.0f);
    }
    GXEnd();
  };
  auto frame = [&]() {
    clearEfb({20, 30, 40, 255});
    texturedFormat();
    float y0 = 0;
    for (const Setting& st : settings) {
      draw(st, y0);
      y0 += 60;
    }
    GXDrawDone();
    return efbHash();
  };
  clearEfb({20, 30, 40, 255});
  GXDrawDone();
  const uint64_t cleared = efbHash();
  EXPECT_NE(expectFastPathsMatchTheReference(frame), cleared);
}

// The one-stage mipmapped loop takes a group whose every footprint is
// clearly under one texel (after the bias) as magnified without its
// logarithms: footprints a few ulps either side of 2^-bias, and clearly
// under it, for biases that put that bound on and off a power of two, with
// a least level of detail above zero (a lane minified by a hair then blends
// in the next level, so a lane taken the wrong way shows).
TEST_F(GXScenes, MagnifiedMipGroupsMatchTheReferenceAtTheBound) {
  struct Case {
    GXTexFilter min, mag;
    float minLod, bias;
  };
  const Case cases[] = {
      {GX_LIN_MIP_LIN, GX_LINEAR, 0.5f, 0.0f},  {GX_LIN_MIP_LIN, GX_LINEAR, 0.5f, 0.25f},
      {GX_LIN_MIP_NEAR, GX_LINEAR, 0.75f, -0.5f}, {GX_LIN_MIP_LIN, GX_LINEAR, 1.0f, 1.5f},
      {GX_NEAR_MIP_LIN, GX_NEAR, 0.5f, -1.25f}, {GX_NEAR_MIP_NEAR, GX_NEAR, 0.6f, 0.0f},
  };
  texA = encodeMipChain(image(64, 64, 33), 64, 64, 6, GX_TF_RGBA8);
  // With two stages (the texture again times the first's result) the
  // multi-stage loop samples through its stage sampler.
  auto frame = [&](const Case& c, int stages) {
    clearEfb({20, 30, 40, 255});
    texturedFormat();
    GXTexObj obj;
    GXInitTexObj(&obj, texA.data(), 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_MIRROR, true);
    GXInitTexObjLOD(&obj, c.min, c.mag, c.minLod, 6, c.bias, false, false, 1);
    GXLoadTexObj(&obj, 0);
    GXSetNumTevStages(uint8_t(stages));
    modulate(0, 0);
    if (stages == 2) {
      GXSetTevOrder(1, GX_TEXCOORD0, 0, GX_COLOR_NULL);
      GXSetTevColorIn(1, GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO);
      GXSetTevAlphaIn(1, GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO);
      GXSetTevColorOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, true, GX_TEVPREV);
      GXSetTevAlphaOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    }
    const float bound = std::exp2(-c.bias);
    std::vector<float> steps;
    for (float d : {-2e-6f, -6e-7f, -3e-7f, 0.0f, 3e-7f, 6e-7f, 2e-6f, -1e-4f, -0.3f, -0.9f})
      steps.push_back(bound * (1.0f + d));
    // Strips 64 pixels wide and 15 high: a step f spans f texels a pixel each way.
    GXBegin(GX_QUADS, GX_VTXFMT1, uint16_t(4 * steps.size()));
    for (size_t i = 0; i < steps.size(); ++i) {
      const float x = float(i % 10) * 64.0f, y = float(i / 10) * 15.0f, f = steps[i], s0 = float(i) * 0.37f;
      tv(x, y, -1, 0xFFFFFFFF, s0, s0);
      tv(x + 64, y, -1, 0xFFFFFFFF, s0 + f, s0);
      tv(x + 64, y + 15, -1, 0xFFFFFFFF, s0 + f, s0 + f * 15.0f / 64.0f);
      tv(x, y + 15, -1, 0xFFFFFFFF, s0, s0 + f * 15.0f / 64.0f);
    }
    GXEnd();
    GXDrawDone();
    return efbHash();
  };
  for (int stages : {1, 2})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << stages << " stages, min filter " << c.min << ", bias " << c.bias);
      expectFastPathsMatchTheReference([&] { return frame(c, stages); });
    }
}

// Logic ops work on whole packed colour words: every op in every pixel
// format, with the colour or the alpha update off, over a textured
// background whose alpha varies; each drawn textured (a colour per pixel)
// and flat (one colour along a row), in cells whose edges fall inside lane
// groups. The fast path at four and eight lanes, one worker and the most,
// gives the reference path's bytes.
TEST_F(GXScenes, LogicOpsMatchTheReferenceInEveryFormat) {
  texA = encodeMipChain(image(64, 64, 41), 64, 64, 0, GX_TF_RGBA8);
  auto textured = [] {
    GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  };
  auto flat = [] {
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
  };
  auto cell = [](float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1, uint32_t c2) {
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    tv(x0, y0, -1, c0, 0.1f, 0.2f);
    tv(x1, y0, -1, c1, 1.7f, 0.2f);
    tv(x1, y1, -1, c2, 1.7f, 2.9f);
    tv(x0, y1, -1, c1, 0.1f, 2.9f);
    GXEnd();
  };
  auto frame = [&](GXPixelFmt fmt) {
    GXSetPixelFmt(fmt, GX_ZC_LINEAR);
    clearEfb({20, 30, 40, 255});
    texturedFormat();
    GXTexObj obj;
    GXInitTexObj(&obj, texA.data(), 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, false);
    GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    GXSetNumTevStages(1);
    GXSetZMode(false, GX_ALWAYS, false);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    textured();
    cell(0, 0, 640, 480, 0xFFFFFF30u, 0xC0E0FFFFu, 0x4080C0A0u);
    for (uint32_t op = 0; op < 16; ++op)
      for (int update = 0; update < 3; ++update) {
        GXSetColorUpdate(update != 1);
        GXSetAlphaUpdate(update != 2);
        GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GXLogicOp(op));
        const float x = float(op) * 40.0f + 3.0f, y = float(update) * 160.0f + 5.0f;
        textured();
        cell(x, y, x + 29.0f, y + 70.0f, 0x80FF4060u | op << 12, 0x3F20E0FFu, 0xE0603C90u);
        flat();
        const uint32_t c = 0xA5C3F000u | (0x17u * op + 9u);
        cell(x + 2.0f, y + 75.0f, x + 35.0f, y + 150.0f, c, c, c);
      }
    GXSetColorUpdate(true);
    GXSetAlphaUpdate(true);
    GXDrawDone();
    return efbHash();
  };
  for (GXPixelFmt fmt : {GX_PF_RGB8_Z24, GX_PF_RGBA6_Z24, GX_PF_RGB565_Z16}) {
    SCOPED_TRACE(testing::Message() << "pixel format " << fmt);
    expectFastPathsMatchTheReference([&] { return frame(fmt); });
  }
}

// Every blend (each pair of factors, subtract, replace) with the update
// masks, in every pixel format, over a destination of noise, from upright
// quads of a noise texture drawn one texel a pixel, magnified and minified,
// bilinear and nearest (the lanes' texels then lie close together in one
// row, and the last texels of the texture are read at its edges, clamped
// and repeated).
TEST_F(GXScenes, BlendsOfUprightTexturesMatchTheReferenceInEveryFormat) {
  std::mt19937 rng(2718);
  std::vector<uint8_t> noise(64 * 64 * 4);
  for (uint8_t& b : noise) b = uint8_t(rng());
  texA = encodeMipChain(noise, 64, 64, 0, GX_TF_RGBA8);
  const GXBlendFactor factors[] = {GX_BL_ZERO,     GX_BL_ONE,         GX_BL_SRCCLR,   GX_BL_INVSRCCLR,
                                   GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_BL_DSTALPHA, GX_BL_INVDSTALPHA};
  // Colour c on the left, cr on the right (a channel that steps along the row).
  auto cell = [](float x0, float y0, float w, float h, float s0, float t0, float texelsPerPixel, uint32_t c,
                 uint32_t cr) {
    uprightQuad(x0, y0, w, h, s0, t0, w * texelsPerPixel / 64.0f, h * texelsPerPixel / 64.0f, c, cr);
  };
  // The texel or the texel times the channel, colour and alpha each.
  auto stage = [](bool colourTimesChannel, bool alphaTimesChannel) {
    if (colourTimesChannel) GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    else GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, alphaTimesChannel ? GX_CA_TEXA : GX_CA_ZERO,
                    alphaTimesChannel ? GX_CA_RASA : GX_CA_ZERO, alphaTimesChannel ? GX_CA_ZERO : GX_CA_TEXA);
  };
  auto frame = [&](GXPixelFmt fmt, GXTexWrapMode wrap, GXTexFilter filter) {
    GXSetPixelFmt(fmt, GX_ZC_LINEAR);
    clearEfb({20, 30, 40, 255});
    texturedFormat();
    GXTexObj obj;
    GXInitTexObj(&obj, texA.data(), 64, 64, GX_TF_RGBA8, wrap, wrap, false);
    GXInitTexObjLOD(&obj, filter, filter, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    GXSetNumTevStages(1);
    GXSetZMode(false, GX_ALWAYS, false);
    GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR0A0);
    stage(false, false);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    cell(0, 0, 640, 480, 0.37f, 0.11f, 0.77f, ~0u, ~0u);  // the destination: noise in every channel
    int n = 0;
    for (int mode = 0; mode < 66; ++mode)
      for (float scale : {1.0f, 0.5f, 1.75f}) {
        const int update = n % 3;
        GXSetColorUpdate(update != 1);
        GXSetAlphaUpdate(update != 2);
        if (mode < 64) GXSetBlendMode(GX_BM_BLEND, factors[mode / 8], factors[mode % 8], GX_LO_COPY);
        else GXSetBlendMode(mode == 64 ? GX_BM_SUBTRACT : GX_BM_NONE, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
        const float x = float(n % 18) * 35.0f + 2.0f, y = float(n / 18) * 42.0f + 3.0f;
        // Starts inside the texture and runs past its right and bottom edges.
        const float s0 = float(n % 7) * 0.125f + 0.004f * float(n % 5), t0 = float(n % 11) * 0.09f;
        stage(n % 4 != 1, n % 4 != 2);
        cell(x, y, 33.0f, 40.0f, s0, t0, scale, n % 5 ? 0xC0A0E080u : ~0u, n % 3 ? 0xC0A0E080u : 0x30F01090u);
        ++n;
      }
    GXSetColorUpdate(true);
    GXSetAlphaUpdate(true);
    GXDrawDone();
    return efbHash();
  };
  for (GXPixelFmt fmt : {GX_PF_RGB8_Z24, GX_PF_RGBA6_Z24, GX_PF_RGB565_Z16})
    for (GXTexWrapMode wrap : {GX_CLAMP, GX_REPEAT})
      for (GXTexFilter filter : {GX_LINEAR, GX_NEAR}) {
        SCOPED_TRACE(testing::Message() << "pixel format " << fmt << ", wrap " << wrap << ", filter " << filter);
        expectFastPathsMatchTheReference([&] { return frame(fmt, wrap, filter); });
      }
}

// Upright quads whose texels fall on pixel centres, or half-way between
// them (texture copies, a blur's taps): a bilinear weight is then zero
// across, down or both in every lane of a group, and the texels it weighs
// go unread. Offsets of none, a half, a quarter and a fifth of a texel
// each way (a fifth weighs 51: an odd weight shows a rounding off by one),
// one texel a pixel, two and a half, in sizes of powers of two and not,
// each wrap; cells that start at any column and run past the texture's
// right edge; the texel alone, times a channel that steps along the row
// and times a konstant; replaced and blended over noise.
TEST_F(GXScenes, UprightSamplesWithZeroWeightsMatchTheReference) {
  std::mt19937 rng(77);
  texA = encodeMipChain(noiseImage(rng, 64, 32), 64, 32, 0, GX_TF_RGBA8);
  texB = encodeMipChain(noiseImage(rng, 24, 20), 24, 20, 0, GX_TF_RGBA8);
  struct Size {
    const std::vector<uint8_t>* texels;
    uint16_t w, h;
  };
  const Size sizes[] = {{&texA, 64, 32}, {&texB, 24, 20}};
  const float offsets[] = {0.0f, 0.5f, 0.25f, 0.2f};
  const float scales[] = {1.0f, 2.0f, 0.5f};
  auto frame = [&](const Size& size, GXTexWrapMode wrap) {
    clearEfb({20, 30, 40, 255});
    texturedFormat();
    GXTexObj obj;
    GXInitTexObj(&obj, size.texels->data(), size.w, size.h, GX_TF_RGBA8, wrap, wrap, false);
    GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    GXSetNumTevStages(1);
    GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR0A0);
    GXSetTevKColor(GX_KCOLOR0, {200, 90, 250, 170});
    GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(0, GX_TEV_KASEL_K0_A);
    GXSetZMode(false, GX_ALWAYS, false);
    auto cell = [&](float x, float y, float w, float h, float s0, float t0, float scale, uint32_t c, uint32_t cr) {
      uprightQuad(x, y, w, h, s0, t0, w * scale / float(size.w), h * scale / float(size.h), c, cr);
    };
    // The destination: noise in every channel.
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    cell(0, 0, 640, 480, 0.37f, 0.11f, 0.77f, ~0u, ~0u);
    int n = 0;
    for (float scale : scales)
      for (float ot : offsets)
        for (float os : offsets) {
          const int kind = n % 3;
          if (kind == 0) {
            GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
            GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
          } else {
            GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, kind == 1 ? GX_CC_RASC : GX_CC_KONST, GX_CC_ZERO);
            GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, kind == 1 ? GX_CA_RASA : GX_CA_KONST, GX_CA_ZERO);
          }
          const int blend = n % 4;
          GXSetBlendMode(blend == 0 ? GX_BM_NONE : GX_BM_BLEND, GX_BL_SRCALPHA,
                         blend == 1 ? GX_BL_ONE : blend == 2 ? GX_BL_INVSRCALPHA : GX_BL_ZERO, GX_LO_COPY);
          // Starts at any column; the widest run past the texture's right edge.
          const float x = float(n % 8) * 79.0f + float(n % 5), y = float(n / 8) * 70.0f + 2.0f;
          const float w = float(5 + (n * 13) % 70), h = float(9 + n % 50);
          cell(x, y, w, h, os / float(size.w), ot / float(size.h), scale, n % 2 ? 0xC0A0E080u : ~0u,
               kind == 1 ? 0x30F01090u : (n % 2 ? 0xC0A0E080u : ~0u));
          ++n;
        }
    GXDrawDone();
    return efbHash();
  };
  for (const Size& size : sizes)
    for (GXTexWrapMode wrap : {GX_CLAMP, GX_REPEAT, GX_MIRROR}) {
      SCOPED_TRACE(testing::Message() << "texture " << size.w << " x " << size.h << ", wrap " << wrap);
      expectFastPathsMatchTheReference([&] { return frame(size, wrap); });
    }
}

// Flat draws without depth (one colour along each row, untextured or over a
// texture whose texels are all alike, as the post-process passes over a
// cleared target are): every blend, subtract, replace and logic ops, with
// the update masks and an alpha compare that passes or drops the draw, in
// every pixel format, over a destination of noise. Cells start and end
// inside lane groups, some narrower than a group and against a tile's right
// edge; the colour steps down the rows, so each row has its own word.
// Blend case k of 82: the 64 pairs of source and destination factors, the
// 16 logic ops, subtract and none; `update` 0 writes colour and alpha, 1
// alpha alone, 2 colour alone.
static void setBlendCase(int k, int update) {
  static const GXBlendFactor f[] = {GX_BL_ZERO,     GX_BL_ONE,         GX_BL_SRCCLR,   GX_BL_INVSRCCLR,
                                    GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_BL_DSTALPHA, GX_BL_INVDSTALPHA};
  GXSetColorUpdate(update != 1);
  GXSetAlphaUpdate(update != 2);
  if (k < 64) GXSetBlendMode(GX_BM_BLEND, f[k / 8], f[k % 8], GX_LO_COPY);
  else if (k < 80) GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GXLogicOp(k - 64));
  else GXSetBlendMode(k == 80 ? GX_BM_SUBTRACT : GX_BM_NONE, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
}

TEST_F(GXScenes, FlatDrawsWithoutDepthMatchTheReferenceInEveryMode) {
  std::mt19937 rng(1618);
  std::vector<uint8_t> noise(64 * 64 * 4), same(8 * 8 * 4);
  for (uint8_t& b : noise) b = uint8_t(rng());
  for (size_t i = 0; i < same.size(); ++i) same[i] = uint8_t(0x9C6B3FB4u >> (24 - 8 * (i % 4)));
  texA = encodeMipChain(noise, 64, 64, 0, GX_TF_RGBA8);
  texB = encodeMipChain(same, 8, 8, 0, GX_TF_RGBA8);
  struct Case {
    const char* name;
    bool uniformTexture;   // the texture of alike texels times the channel, else the channel alone
    GXCompare alphaFunc;   // the alpha compare against 100 (the cells' alphas lie on both sides)
  };
  const Case cases[] = {
      {"channel", false, GX_ALWAYS},
      {"uniform texture", true, GX_ALWAYS},
      {"channel, alpha compare", false, GX_GREATER},
      {"uniform texture, alpha compare", true, GX_LESS},
  };
  auto load = [](std::vector<uint8_t>& store, uint16_t size, uint8_t map) {
    GXTexObj obj;
    GXInitTexObj(&obj, store.data(), size, size, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, false);
    GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, map);
  };
  // Colour c on the top row, cb on the bottom one, s and t fixed or spread.
  auto cell = [](float x0, float y0, float w, float h, uint32_t c, uint32_t cb, float st) {
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    tv(x0, y0, -1, c, 0.1f, 0.1f);
    tv(x0 + w, y0, -1, c, 0.1f + st, 0.1f);
    tv(x0 + w, y0 + h, -1, cb, 0.1f + st, 0.1f + st);
    tv(x0, y0 + h, -1, cb, 0.1f, 0.1f + st);
    GXEnd();
  };
  auto frame = [&](const Case& c, GXPixelFmt fmt) {
    GXSetPixelFmt(fmt, GX_ZC_LINEAR);
    clearEfb({20, 30, 40, 255});
    texturedFormat();
    load(texA, 64, 0);
    load(texB, 8, 1);
    GXSetNumTevStages(1);
    GXSetZMode(false, GX_ALWAYS, false);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    cell(0, 0, 640, 480, ~0u, ~0u, 0.77f * 10.0f);  // the destination: noise in every channel
    if (c.uniformTexture) {
      GXSetTevOrder(0, GX_TEXCOORD0, 1, GX_COLOR0A0);
      GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
      GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    } else {
      GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
      GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
      GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    }
    GXSetAlphaCompare(c.alphaFunc, 100, GX_AOP_AND, GX_ALWAYS, 0);
    int n = 0;
    for (int mode = 0; mode < 70; ++mode) {
      // The factor pairs, subtract, none and four logic ops.
      setBlendCase(mode < 64 ? mode : mode < 66 ? mode + 16 : 64 + (mode - 66) * 5 % 16, n % 3);
      // Cells of 1 to 40 columns from any column, the narrow ones against a tile's right edge now and then.
      const float w = float(1 + n * 7 % 40), x = n % 5 == 4 ? float(64 * (n % 10 + 1)) - w : float(n % 15) * 42.0f + float(n % 9);
      const float y = float(n / 15) * 95.0f + 3.0f;
      const uint32_t top = 0x40A0E000u | uint32_t(n * 37 % 256), bottom = 0xC0602000u | uint32_t(255 - n * 53 % 256);
      cell(x, y, w, 90.0f, top, n % 2 ? bottom : top, n % 3 ? 0.0f : 0.5f);
      ++n;
    }
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetColorUpdate(true);
    GXSetAlphaUpdate(true);
    GXDrawDone();
    return efbHash();
  };
  for (const Case& c : cases)
    for (GXPixelFmt fmt : {GX_PF_RGB8_Z24, GX_PF_RGBA6_Z24, GX_PF_RGB565_Z16}) {
      SCOPED_TRACE(testing::Message() << c.name << ", pixel format " << fmt);
      expectFastPathsMatchTheReference([&] { return frame(c, fmt); });
    }
}

// One job of many pipelines: hundreds of blended cells over each other, every
// one in a blend of its own, so each needs a pipeline and the order in which
// they land shows in every pixel. A job holds a bounded number of pipelines
// (the room it takes once): past it, the triangles binned so far are drawn
// and the rest follow in a job of their own, and the frame is the
// reference's at every worker count.
TEST_F(GXScenes, JobsOfManyPipelinesKeepTheirOrder) {
  auto frame = [&](int cells) {
    clearEfb({20, 30, 40, 255});
    texturedFormat();
    GXSetNumTevStages(1);
    GXSetZMode(false, GX_ALWAYS, false);
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    for (int n = 0; n < cells; ++n) {
      setBlendCase(n * 29 % 66, 0);
      // Small cells in a band of two rows of tiles, over the ones before
      // them: small enough that the job is not handed to the workers early
      // for its pixels.
      const float x = float(n * 37 % 300), y = float(n * 13 % 100);
      const uint32_t c = 0x20406080u + uint32_t(n) * 0x01030507u;
      GXBegin(GX_QUADS, GX_VTXFMT1, 4);
      tv(x, y, -1, c, 0.0f, 0.0f);
      tv(x + 6.0f, y, -1, c ^ 0xFF00u, 0.0f, 0.0f);
      tv(x + 6.0f, y + 4.0f, -1, c, 0.0f, 0.0f);
      tv(x, y + 4.0f, -1, c ^ 0xFF0000u, 0.0f, 0.0f);
      GXEnd();
    }
    GXDrawDone();
    return efbHash();
  };
  for (int cells : {255, 256, 257, 700})
    expectFastPathsMatchTheReference([&] { return frame(cells); });
}

// Flat draws of one depth along each row whose depth test always passes (the
// back end's clears drawn as quads: depth alone, or depth and a colour), the
// depth written or not, before or after an alpha compare that passes or
// drops them, over a destination of noise and of depths that vary, in every
// pixel format. Some cells step their depth down the rows, one lies in
// front of the near plane's depth and one past the far one's.
TEST_F(GXScenes, FlatDrawsOfOneDepthMatchTheReferenceInEveryMode) {
  std::mt19937 rng(2718);
  std::vector<uint8_t> noise(64 * 64 * 4);
  for (uint8_t& b : noise) b = uint8_t(rng());
  texA = encodeMipChain(noise, 64, 64, 0, GX_TF_RGBA8);
  struct Case {
    const char* name;
    bool zBeforeTex;      // depth before the alpha compare
    GXCompare alphaFunc;  // against 100 (the cells' alphas lie on both sides)
    bool zUpdate;
  };
  const Case cases[] = {
      {"depth first", true, GX_ALWAYS, true},
      {"depth first, alpha compare", true, GX_GREATER, true},
      {"depth after the alpha compare", false, GX_GREATER, true},
      {"depth not written", false, GX_LESS, false},
  };
  auto cell = [](float x0, float y0, float w, float h, uint32_t c, float z, float zb) {
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    tv(x0, y0, z, c, 0.1f, 0.1f);
    tv(x0 + w, y0, z, c, 0.1f, 0.1f);
    tv(x0 + w, y0 + h, zb, c, 0.1f, 0.1f);
    tv(x0, y0 + h, zb, c, 0.1f, 0.1f);
    GXEnd();
  };
  auto frame = [&](const Case& c, GXPixelFmt fmt) {
    GXSetPixelFmt(fmt, GX_ZC_LINEAR);
    clearEfb({20, 30, 40, 255});
    texturedFormat();
    GXTexObj obj;
    GXInitTexObj(&obj, texA.data(), 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, false);
    GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    GXSetNumTevStages(1);
    GXSetZCompLoc(true);
    GXSetZMode(true, GX_ALWAYS, true);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    // The destination: noise in every channel, its depth rising across the screen.
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    tv(0, 0, -100.0f, ~0u, 0.1f, 0.1f);
    tv(640, 0, -9e6f, ~0u, 7.8f, 0.1f);
    tv(640, 480, -1.6e7f, ~0u, 7.8f, 7.8f);
    tv(0, 480, -4e5f, ~0u, 0.1f, 7.8f);
    GXEnd();
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetZCompLoc(c.zBeforeTex);
    GXSetZMode(true, GX_ALWAYS, c.zUpdate);
    GXSetAlphaCompare(c.alphaFunc, 100, GX_AOP_AND, GX_ALWAYS, 0);
    for (int n = 0; n < 60; ++n) {
      // Replace, a few factor pairs, subtract and a logic op; every fourth
      // cell depth alone (neither colour nor alpha written).
      const int modes[] = {81, 81, 13, 33, 9, 80, 70, 81, 50};
      setBlendCase(modes[n % 9], n % 3);
      if (n % 4 == 3) {
        GXSetColorUpdate(false);
        GXSetAlphaUpdate(false);
      }
      // Cells of 1 to 90 columns from any column, some against a tile's right edge.
      const float w = float(1 + n * 13 % 90), x = n % 5 == 4 ? float(64 * (n % 10 + 1)) - w : float(n % 11) * 50.0f + float(n % 7);
      const float y = float(n / 11) * 80.0f + 2.0f;
      const float z = n == 7 ? 50.0f : n == 8 ? -2e7f : -float(n * 280001 % 16700000);
      const uint32_t colour = 0x40A0E000u | uint32_t(n * 37 % 256);
      cell(x, y, w, 75.0f, colour, z, n % 2 ? z - 3e5f : z);
    }
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(true);
    GXSetColorUpdate(true);
    GXSetAlphaUpdate(true);
    GXDrawDone();
    return efbHash();
  };
  for (const Case& c : cases)
    for (GXPixelFmt fmt : {GX_PF_RGB8_Z24, GX_PF_RGBA6_Z24, GX_PF_RGB565_Z16}) {
      SCOPED_TRACE(testing::Message() << c.name << ", pixel format " << fmt);
      expectFastPathsMatchTheReference([&] { return frame(c, fmt); });
    }
}

// The display copy's YUV bytes: a frame with every channel's extremes and
// gradients, copied plain, with the vertical filter and a gamma, with an odd
// width (a lone last pixel) and a y scale; at four and eight lanes and at
// one worker and the most. The hashes were taken before the copy ran four
// pixels at a time.
TEST_F(GXScenes, DisplayCopiesKeepTheirBytes) {
  struct Copy {
    uint16_t width;
    bool filter;
    GXGamma gamma;
    float yScale;
    uint64_t hash;
  };
  const Copy copies[] = {
      {640, false, GX_GM_1_0, 1.0f, 0xe8568fe64d5205e7ull},
      {637, true, GX_GM_1_7, 1.0f, 0xcfd2464d9cfdb092ull},
      {622, false, GX_GM_2_2, 1.25f, 0x4f04d2232fb42034ull},
  };
  const uint8_t pattern[12][2] = {};
  const uint8_t vfilter[7] = {4, 8, 12, 16, 12, 8, 4};
  for (uint32_t lanes : {4u, 8u})
    for (uint32_t workers : {1u, hostGXMaxWorkers()}) {
      SCOPED_TRACE(testing::Message() << "lanes " << hostGXSetSpanLanes(lanes) << ", workers " << workers);
      hostGXSetWorkers(workers);
      for (const Copy& c : copies) {
        SCOPED_TRACE(c.width);
        clearEfb({0, 0, 0, 255});
        sceneSprites(*this);
        setupState();
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
        GXSetNumTexGens(0);
        GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
        GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
        GXBegin(GX_QUADS, GX_VTXFMT0, 8);
        vertex(0, 0, 0, {255, 0, 255, 255});
        vertex(640, 0, 0, {0, 255, 0, 255});
        vertex(640, 120, 0, {255, 255, 255, 255});
        vertex(0, 120, 0, {0, 0, 0, 255});
        vertex(0, 400, 0, {255, 0, 0, 255});
        vertex(640, 400, 0, {0, 0, 255, 255});
        vertex(640, 480, 0, {0, 255, 255, 255});
        vertex(0, 480, 0, {255, 255, 0, 255});
        GXEnd();
        GXSetCopyFilter(false, pattern, c.filter, vfilter);
        GXSetDispCopyGamma(c.gamma);
        GXSetDispCopySrc(0, 0, c.width, 480);
        GXSetDispCopyDst(c.width, uint16_t(480 * c.yScale));
        GXSetDispCopyYScale(c.yScale);
        const size_t stride = (c.width + 15u) & ~15u, lines = size_t(480 * c.yScale);
        std::vector<uint8_t> out(stride * 2 * lines, 0xA5);
        GXCopyDisp(out.data(), false);
        GXDrawDone();
        uint64_t h = 1469598103934665603ull;
        for (uint8_t v : out) h = (h ^ v) * 1099511628211ull;
        EXPECT_EQ(h, c.hash);
      }
    }
}

// Texture copies in every format the EFB can give, whole and halved, over a
// source whose size is no multiple of the tiles (texels past it read 0), and
// then cleared; at one worker and the most, four and eight lanes. The hashes
// were taken before the copy ran a row of tiles per worker, or whole tiles in
// lanes.
TEST_F(GXScenes, TextureCopiesKeepTheirBytes) {
  struct Copy {
    GXTexFmt fmt;
    uint16_t x, y, w, h;
    bool halve;
    uint64_t hash;
    uint16_t dstH = 0;  // rows of texels kept, if fewer than the source gives
  };
  const Copy copies[] = {
      {GX_TF_I4, 3, 5, 37, 21, false, 0xb37400727e55b638ull},       {GX_TF_I8, 0, 0, 256, 256, false, 0x10879132eaaaf82aull},
      {GX_TF_IA4, 17, 9, 70, 30, true, 0xffdef4d7acf2b75eull},      {GX_TF_IA8, 100, 40, 256, 256, true, 0x8691945b1bfd8a0cull},
      {GX_TF_RGB565, 0, 0, 256, 256, false, 0xcbfdbcf74af087d1ull}, {GX_TF_RGB5A3, 5, 7, 61, 45, false, 0xf1823fdda587b7feull},
      {GX_TF_RGBA8, 0, 0, 256, 256, false, 0x6779163f7bc6850bull},  {GX_TF_RGBA8, 300, 200, 130, 66, true, 0xff2004d3fdfa166aull},
      {GX_TF_I8, 10, 20, 64, 64, false, 0x763799b64e7352baull, 40},
      // Whole tiles unhalved in the formats above copied only halved or cut.
      {GX_TF_IA4, 8, 16, 64, 32, false, 0x6d8a9bf76f148524ull},     {GX_TF_IA8, 4, 12, 64, 48, false, 0xc2bc3eefc8ac157eull},
      {GX_TF_RGB5A3, 64, 96, 128, 64, false, 0xc55f70fd8970f841ull},
      // Halved whole tiles (the post-process chain's RGB565 downsamples), from
      // odd origins, with cut tiles at the right and bottom.
      {GX_TF_RGB565, 1, 3, 636, 478, true, 0x2c6f011a2a627e96ull},                  {GX_TF_RGB565, 33, 17, 258, 130, true, 0x8c0415cdea560741ull},
      {GX_TF_I8, 7, 5, 150, 74, true, 0x93274e65051bb30full},                       {GX_TF_RGB5A3, 11, 9, 82, 42, true, 0xf06c6e18739cd603ull},
      {GX_TF_I4, 3, 1, 98, 66, true, 0x27e9a1cff7633482ull},
      // A halved row of whole tiles narrower than a group of lanes.
      {GX_TF_RGB565, 5, 3, 12, 10, true, 0x78ad8fd61984cfb3ull},
  };
  const uint8_t pattern[12][2] = {};
  const uint8_t vfilter[7] = {0, 0, 21, 22, 21, 0, 0};
  for (uint32_t lanes : {4u, 8u})
  for (uint32_t workers : {1u, hostGXMaxWorkers()}) {
    SCOPED_TRACE(testing::Message() << "lanes " << hostGXSetSpanLanes(lanes) << ", workers " << workers);
    hostGXSetWorkers(workers);
    for (const Copy& c : copies) {
      SCOPED_TRACE(testing::Message() << "format " << int(c.fmt) << " at " << c.x << "," << c.y);
      clearEfb({0, 0, 0, 255});
      sceneSprites(*this);
      setupState();
      GXSetCopyFilter(false, pattern, false, vfilter);
      GXSetTexCopySrc(c.x, c.y, c.w, c.h);
      const uint16_t w = c.halve ? c.w / 2 : c.w, h = c.dstH ? c.dstH : c.halve ? c.h / 2 : c.h;
      GXSetTexCopyDst(w, h, c.fmt, c.halve);
      std::vector<uint8_t> out(GXGetTexBufferSize(w, h, c.fmt, false, 0), 0xA5);
      GXCopyTex(out.data(), true);
      GXDrawDone();
      uint64_t hash = 1469598103934665603ull;
      for (uint8_t v : out) hash = (hash ^ v) * 1099511628211ull;
      EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
      // The copy-clear reached exactly the source rectangle, every row of it
      // (each row of tiles clears the rows it read, the last the rest).
      const uint32_t cleared = hostGXEfbColor(c.x, c.y), clearedZ = hostGXEfbDepth(c.x, c.y);
      uint32_t wrong = 0;
      for (uint32_t y = c.y; y < uint32_t(c.y + c.h); ++y)
        for (uint32_t x = c.x; x < uint32_t(c.x + c.w); ++x)
          wrong += hostGXEfbColor(x, y) != cleared || hostGXEfbDepth(x, y) != clearedZ;
      EXPECT_EQ(wrong, 0u);
      EXPECT_NE(hostGXEfbColor(c.x + c.w, c.y + c.h), cleared);
      if (c.halve) {
        // What the copy decoded for the texture cache, drawn back texel for
        // pixel on the fast path, against the reference's decoding of the bytes.
        GXTexObj obj;
        GXInitTexObj(&obj, out.data(), w, h, c.fmt, GX_CLAMP, GX_CLAMP, false);
        GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
        std::vector<uint32_t> drawn[2];
        for (bool reference : {false, true}) {
          hostGXSetReferenceRaster(reference);
          texturedFormat();
          GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
          GXSetZMode(false, GX_ALWAYS, false);
          GXSetNumTevStages(1);
          modulate(0, 0);
          GXLoadTexObj(&obj, 0);
          GXBegin(GX_QUADS, GX_VTXFMT1, 4);
          tv(0, 0, 0, 0xFFFFFFFFu, 0, 0);
          tv(w, 0, 0, 0xFFFFFFFFu, 1, 0);
          tv(w, h, 0, 0xFFFFFFFFu, 1, 1);
          tv(0, h, 0, 0xFFFFFFFFu, 0, 1);
          GXEnd();
          GXDrawDone();
          for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) drawn[reference].push_back(hostGXEfbColor(x, y));
        }
        hostGXSetReferenceRaster(false);
        EXPECT_TRUE(drawn[0] == drawn[1]);
      }
    }
  }
}

// A copy whose texels are all one is kept as one texel for the wide loops;
// a copy with a single texel unlike the others (the first, the last of a
// row of tiles, the very last, one inside) or with rows of tiles each of
// one colour but not the same one must not be. What each copy kept, drawn
// back on the fast path, against the reference's decoding of its bytes.
TEST_F(GXScenes, CopiesOfOneColourAreKeptAsOneTexelOnlyWhenEveryTexelIs) {
  struct Odd {
    int x, y, w, h;  // texels painted the odd colour (w 0: none)
    GXColor c;
  };
  const GXColor unlike = {200, 30, 40, 128}, nearly = {21, 30, 41, 255};  // nearly: only bits 16-bit texels drop
  const Odd odds[] = {{0, 0, 0, 0, unlike},  {0, 0, 1, 1, unlike},    {63, 3, 1, 1, unlike},
                      {63, 31, 1, 1, unlike}, {37, 18, 1, 1, unlike}, {0, 4, 64, 4, unlike},
                      {5, 9, 1, 1, nearly}};
  const GXTexFmt formats[] = {GX_TF_I8, GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8};
  const uint8_t pattern[12][2] = {};
  const uint8_t vfilter[7] = {0, 0, 21, 22, 21, 0, 0};
  const uint16_t w = 64, h = 32;
  for (uint32_t lanes : {4u, 8u})
  for (uint32_t workers : {1u, hostGXMaxWorkers()}) {
    SCOPED_TRACE(testing::Message() << "lanes " << hostGXSetSpanLanes(lanes) << ", workers " << workers);
    hostGXSetWorkers(workers);
    for (bool halve : {false, true})
    for (GXTexFmt fmt : formats)
    for (const Odd& o : odds) {
      SCOPED_TRACE(testing::Message() << "format " << int(fmt) << (halve ? " halved" : "") << ", odd " << o.x << ","
                                      << o.y << " " << o.w << "x" << o.h);
      const int scale = halve ? 2 : 1;
      clearEfb({20, 30, 40, 255});
      setupState();
      GXSetZMode(false, GX_ALWAYS, false);
      GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
      GXSetNumTexGens(0);
      GXSetNumTevStages(1);
      GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
      GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
      GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
      if (o.w)
        quad(float(64 + o.x * scale), float(96 + o.y * scale), float(64 + (o.x + o.w) * scale),
             float(96 + (o.y + o.h) * scale), -1, {o.c.r, o.c.g, o.c.b, o.c.a});
      GXSetCopyFilter(false, pattern, false, vfilter);
      GXSetTexCopySrc(64, 96, w * scale, h * scale);
      GXSetTexCopyDst(w, h, fmt, halve);
      std::vector<uint8_t> out(GXGetTexBufferSize(w, h, fmt, false, 0), 0xA5);
      GXCopyTex(out.data(), false);
      GXDrawDone();
      GXTexObj obj;
      GXInitTexObj(&obj, out.data(), w, h, fmt, GX_CLAMP, GX_CLAMP, false);
      GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
      std::vector<uint32_t> drawn[2];
      for (bool reference : {false, true}) {
        hostGXSetReferenceRaster(reference);
        texturedFormat();
        GXSetNumTexGens(1);
        GXSetNumTevStages(1);
        modulate(0, 0);
        GXLoadTexObj(&obj, 0);
        uprightQuad(0, 0, w, h, 0, 0, 1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu);
        GXDrawDone();
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x) drawn[reference].push_back(hostGXEfbColor(x, y));
      }
      hostGXSetReferenceRaster(false);
      EXPECT_TRUE(drawn[0] == drawn[1]);
    }
  }
}

// Combiners of two and three product stages, each of the forms the wide
// loops run with their operations fixed (texture times channel, then times
// or plus a texture; alpha times it or kept) and the product forms beside
// them (scales, a subtraction with a bias, konstants, a half, the second
// channel, a swapped channel), over textures at their wrap edges: repeat,
// mirror and clamp on powers of two (where a bilinear pair wraps or clamps
// at the right edge, and where it does not), a side of no power of two, a
// nearest filter, a mipmapped stage, a uniform texture and a stage with no
// texture. Scattered perspective triangles give odd widths and spans ending
// on every lane. The fast path at four and eight lanes, one worker and the
// most, gives the reference path's bytes for each.
TEST_F(GXScenes, MultiStageFormsMatchTheReference) {
  struct Step {
    uint8_t map;  // 0-3 textures below, 4 a uniform one, GX_TEXMAP_NULL none
    GXTevColorArg b, c, d;
    GXTevAlphaArg ab, ac, ad;
    GXTevScale scale = GX_CS_SCALE_1;
    GXTevOp op = GX_TEV_ADD;
    GXTevBias bias = GX_TB_ZERO;
    uint8_t coord = 1;
    GXTevRegID out = GX_TEVPREV, alphaOut = GX_TEVPREV;
  };
  struct Setup {
    const char* name;
    std::vector<Step> steps;
    bool secondChannel = false, swappedChannel = false;
  };
  const Step times = {1, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO};
  const Step plus = {0, GX_CC_TEXC, GX_CC_ONE, GX_CC_CPREV, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV, GX_CS_SCALE_1,
                     GX_TEV_ADD, GX_TB_ZERO, 0};
  auto with = [](Step s, uint8_t map, bool keepAlpha) {
    s.map = map;
    if (keepAlpha) s.ab = GX_CA_ZERO, s.ac = GX_CA_ZERO, s.ad = GX_CA_APREV;
    else s.ab = GX_CA_APREV, s.ac = GX_CA_TEXA, s.ad = GX_CA_ZERO;
    return s;
  };
  const Setup setups[] = {
      {"light map", {with(times, 1, false)}},
      {"light map clamped, alpha kept", {with(times, 2, true)}},
      {"glow", {with(plus, 0, false)}},
      {"glow, alpha kept", {with(plus, 1, true)}},
      {"light map and glow", {with(times, 2, false), with(plus, 0, true)}},
      {"glow and light map", {with(plus, 1, true), with(times, 2, false)}},
      {"twice times", {with(times, 1, true), with(times, 0, false)}},
      {"twice plus", {with(plus, 2, false), with(plus, 1, true)}},
      {"no power of two, nearest, mipmapped", {with(times, 3, false), with(plus, 5, false)}},
      {"uniform and none", {with(times, 4, false), with(plus, GX_TEXMAP_NULL, true)}},
      {"second channel", {with(times, 1, false)}, true},
      {"swapped channel", {with(times, 1, false)}, false, true},
      {"products", {[&] { Step s = with(times, 1, false); s.scale = GX_CS_SCALE_2; return s; }(),
                    {0, GX_CC_TEXC, GX_CC_HALF, GX_CC_CPREV, GX_CA_KONST, GX_CA_TEXA, GX_CA_APREV, GX_CS_DIVIDE_2,
                     GX_TEV_SUB, GX_TB_ADDHALF, 0}}},
      {"products with konstants",
       {{2, GX_CC_KONST, GX_CC_TEXA, GX_CC_CPREV, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO, GX_CS_SCALE_4},
        {1, GX_CC_RASC, GX_CC_TEXC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV, GX_CS_SCALE_1, GX_TEV_SUB,
         GX_TB_SUBHALF}}},
      // Products kept in registers for later stages (the yard's effects: a
      // colour into C2, then a texture times C2 and alpha times the konstant).
      {"products through a register",
       {[&] { Step s = with(times, 1, true); s.out = GX_TEVREG2; return s; }(),
        {0, GX_CC_TEXC, GX_CC_C2, GX_CC_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO}}},
      // Chains of products (each stage its texture times the colour the
      // stage before wrote), the result's alpha a konstant or the last
      // texture's alpha times it: the lamps' and lights' passes.
      {"a chain, alpha the konstant",
       {{5, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST}}},
      {"a chain through two registers, inputs either way round",
       {[&] { Step s = with(times, 3, true); s.out = GX_TEVREG2; s.alphaOut = GX_TEVREG0; return s; }(),
        {0, GX_CC_TEXC, GX_CC_C2, GX_CC_ZERO, GX_CA_KONST, GX_CA_TEXA, GX_CA_ZERO, GX_CS_SCALE_1, GX_TEV_ADD,
         GX_TB_ZERO, 0, GX_TEVREG1}}},
      {"not a chain: a register the stage before did not write",
       {[&] { Step s = with(times, 2, true); s.out = GX_TEVREG2; return s; }(),
        {1, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST}}},
      {"alpha and colour in registers, the last stage's result out",
       {[&] { Step s = with(times, 2, false); s.out = GX_TEVREG0; s.alphaOut = GX_TEVREG1; return s; }(),
        {1, GX_CC_A1, GX_CC_TEXC, GX_CC_C0, GX_CA_A1, GX_CA_TEXA, GX_CA_APREV, GX_CS_SCALE_2, GX_TEV_ADD, GX_TB_ZERO,
         0, GX_TEVREG2, GX_TEVPREV}}},
  };
  texA = encodeMipChain(image(32, 16, 41), 32, 16, 0, GX_TF_RGBA8);
  texB = encodeMipChain(image(16, 16, 42), 16, 16, 0, GX_TF_RGB565);
  texC = encodeMipChain(image(20, 12, 43), 20, 12, 0, GX_TF_RGBA8);
  pal = encodeMipChain(image(32, 32, 44), 32, 32, 5, GX_TF_RGBA8);
  static std::vector<uint8_t> grey;
  grey = encodeMipChain(std::vector<uint8_t>(8 * 8 * 4, 170), 8, 8, 0, GX_TF_RGBA8);
  auto frame = [&](const Setup& su) {
    clearEfb({20, 30, 40, 255});
    perspective();
    GXSetZMode(true, GX_LEQUAL, true);
    texturedFormat();
    GXSetNumTexGens(2);
    GXSetTexCoordGen2(GXTexCoordID(1), GX_TG_MTX3x4, GX_TG_POS, GX_IDENTITY, false, GX_PTIDENTITY);
    GXTexObj obj[6];
    GXInitTexObj(&obj[0], texA.data(), 32, 16, GX_TF_RGBA8, GX_REPEAT, GX_MIRROR, false);
    GXInitTexObj(&obj[1], texA.data(), 32, 16, GX_TF_RGBA8, GX_MIRROR, GX_REPEAT, false);
    GXInitTexObj(&obj[2], texB.data(), 16, 16, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, false);
    GXInitTexObj(&obj[3], texC.data(), 20, 12, GX_TF_RGBA8, GX_REPEAT, GX_CLAMP, false);
    GXInitTexObj(&obj[4], grey.data(), 8, 8, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, false);
    GXInitTexObj(&obj[5], pal.data(), 32, 32, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, true);
    for (int i = 0; i < 5; ++i) GXInitTexObjLOD(&obj[i], GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
    GXInitTexObjLOD(&obj[3], GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
    GXInitTexObjLOD(&obj[5], GX_LIN_MIP_LIN, GX_LINEAR, 0, 5, 0, false, false, 1);
    for (int i = 0; i < 6; ++i) GXLoadTexObj(&obj[i], uint8_t(i));
    GXSetNumChans(2);
    GXSetChanCtrl(GX_COLOR0A0, false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, false, GX_SRC_VTX, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR1A1, {250, 120, 60, 200});
    GXSetTevKColor(GX_KCOLOR0, {255, 140, 60, 180});
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_GREEN, GX_CH_BLUE, GX_CH_RED, GX_CH_ALPHA);
    GXSetNumTevStages(uint8_t(1 + su.steps.size()));
    GXSetTevOrder(0, GX_TEXCOORD0, 0, su.secondChannel ? GX_COLOR1A1 : GX_COLOR0A0);
    GXSetTevSwapMode(0, su.swappedChannel ? GX_TEV_SWAP1 : GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    GXSetTevAlphaOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    for (size_t i = 0; i < su.steps.size(); ++i) {
      const Step& st = su.steps[i];
      const uint32_t n = uint32_t(i + 1);
      GXSetTevOrder(n, st.map == GX_TEXMAP_NULL ? GX_TEXCOORD_NULL : GXTexCoordID(st.coord), st.map,
                    GX_COLOR0A0);
      GXSetTevSwapMode(n, GX_TEV_SWAP0, GX_TEV_SWAP0);
      GXSetTevKColorSel(n, GX_TEV_KCSEL_K0);
      GXSetTevKAlphaSel(n, GX_TEV_KASEL_K0_A);
      GXSetTevColorIn(n, GX_CC_ZERO, st.b, st.c, st.d);
      GXSetTevAlphaIn(n, GX_CA_ZERO, st.ab, st.ac, st.ad);
      GXSetTevColorOp(n, st.op, st.bias, st.scale, true, st.out);
      GXSetTevAlphaOp(n, st.op, st.bias, st.scale, true, st.alphaOut);
    }
    scatter(40, 307);
    GXDrawDone();
    return efbHash();
  };
  clearEfb({20, 30, 40, 255});
  GXDrawDone();
  const uint64_t cleared = efbHash();
  for (const Setup& su : setups) {
    SCOPED_TRACE(su.name);
    EXPECT_NE(expectFastPathsMatchTheReference([&] { return frame(su); }), cleared);
  }
}

// Lamps added over the ground: a chain of products whose first texture is a
// pool of light, black outside it, over a lit and textured ground. Where a
// group's colour is black the loop may leave the later textures unsampled
// only if the pixel's bytes cannot depend on the alpha: each set-up (the
// additive blends, one whose destination factor reads the source alpha, an
// alpha compare, a format that stores the source alpha, a replacing blend)
// gives the reference path's bytes, and the pools change the frame.
TEST_F(GXScenes, LampPoolsMatchTheReferenceWhateverTheBlend) {
  std::vector<uint8_t> poolImg(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int r2 = (x - 16) * (x - 16) + (y - 16) * (y - 16);
      uint8_t* p = &poolImg[size_t(y * 32 + x) * 4];
      const uint8_t v = r2 < 100 ? uint8_t(255 - r2 * 2) : 0;
      p[0] = v, p[1] = uint8_t(v * 3 / 4), p[2] = uint8_t(v / 2), p[3] = uint8_t(120 + x * 4);
    }
  texA = encodeMipChain(poolImg, 32, 32, 0, GX_TF_RGBA8);
  texB = encodeMipChain(image(16, 16, 61), 16, 16, 0, GX_TF_RGBA8);
  texC = encodeMipChain(image(8, 8, 62), 8, 8, 0, GX_TF_RGB565);
  struct Setup {
    const char* name;
    GXBlendMode mode;
    GXBlendFactor src, dst;
    bool alphaUpdate = false;
    GXPixelFmt fmt = GX_PF_RGB8_Z24;
    bool compare = false;
  };
  const Setup setups[] = {
      {"added", GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE},
      {"added by the source alpha, alpha updated", GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, true},
      {"destination by the source alpha", GX_BM_BLEND, GX_BL_ONE, GX_BL_INVSRCALPHA},
      {"alpha compared", GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, false, GX_PF_RGB8_Z24, true},
      {"the source alpha stored", GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, true, GX_PF_RGBA6_Z24},
      {"alpha kept in a format with alpha", GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, false, GX_PF_RGBA6_Z24},
      {"replaced", GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, true},
      {"subtracted", GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE},
  };
  auto frame = [&](const Setup& su, int stages, bool pass) {
    GXSetPixelFmt(su.fmt, GX_ZC_LINEAR);
    clearEfb({20, 30, 40, 255});
    perspective();
    GXSetCullMode(GX_CULL_NONE);
    texturedFormat();
    GXTexObj obj[3];
    GXInitTexObj(&obj[0], texA.data(), 32, 32, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, false);
    GXInitTexObj(&obj[1], texB.data(), 16, 16, GX_TF_RGBA8, GX_REPEAT, GX_MIRROR, false);
    GXInitTexObj(&obj[2], texC.data(), 8, 8, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, false);
    for (int i = 0; i < 3; ++i) {
      GXInitTexObjLOD(&obj[i], GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
      GXLoadTexObj(&obj[i], uint8_t(i));
    }
    // The ground, opaque and depth-writing.
    GXSetNumChans(1);
    GXSetNumTevStages(1);
    GXSetZMode(true, GX_LEQUAL, true);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetColorUpdate(true);
    GXSetAlphaUpdate(true);
    modulate(0, 1);
    scatter(30, 701);
    if (pass) {
      // The lamp: the pool times the channel, then each ground texture times
      // the colour before; alpha the last texture's times the konstant.
      GXSetZMode(true, GX_LEQUAL, false);
      GXSetBlendMode(su.mode, su.src, su.dst, GX_LO_COPY);
      GXSetAlphaUpdate(su.alphaUpdate);
      if (su.compare) GXSetAlphaCompare(GX_GREATER, 150, GX_AOP_AND, GX_ALWAYS, 0);
      GXSetTevKColor(GX_KCOLOR0, {255, 140, 60, 180});
      GXSetNumTevStages(uint8_t(stages));
      for (int n = 0; n < stages; ++n) {
        GXSetTevOrder(uint32_t(n), GX_TEXCOORD0, uint32_t(n), GX_COLOR0A0);
        GXSetTevSwapMode(uint32_t(n), GX_TEV_SWAP0, GX_TEV_SWAP0);
        GXSetTevKAlphaSel(uint32_t(n), GX_TEV_KASEL_K0_A);
        GXSetTevColorIn(uint32_t(n), GX_CC_ZERO, GX_CC_TEXC, n == 0 ? GX_CC_RASC : GX_CC_C2, GX_CC_ZERO);
        GXSetTevAlphaIn(uint32_t(n), GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
        GXSetTevColorOp(uint32_t(n), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true,
                        n + 1 == stages ? GX_TEVPREV : GX_TEVREG2);
        GXSetTevAlphaOp(uint32_t(n), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
      }
      scatter(30, 701);
    }
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetAlphaUpdate(true);
    GXDrawDone();
    return efbHash();
  };
  for (const Setup& su : setups)
    for (int stages : {2, 3}) {
      SCOPED_TRACE(testing::Message() << su.name << ", " << stages << " stages");
      hostGXSetReferenceRaster(true);
      hostGXSetWorkers(1);
      const uint64_t ground = frame(su, stages, false);
      EXPECT_NE(expectFastPathsMatchTheReference([&] { return frame(su, stages, true); }), ground);
    }
}

// A draw's current matrix is worked a column at a time, a matrix a vertex
// names row by row: the same rotated, scaled and moved lit surfaces drawn
// through the current matrix and through another slot holding the same
// matrix give the same bytes, depth (24 bits of the position) included, in
// perspective, with clamped, signed and specular lights on normals of any
// length.
TEST_F(GXScenes, CurrentAndNamedMatricesTransformAlike) {
  const float c = std::cos(0.7f), sn = std::sin(0.7f);
  const Mtx m = {
      {c * 1.3f, 0.0f, sn * 1.3f, 3.7f}, {0.21f, 0.9f, -0.33f, -2.9f}, {-sn * 0.8f, 0.17f, c * 0.8f, -61.3f}};
  const auto frame = [&](uint8_t named) {
    GXInit(fifo.data(), kFifoSize);
    setupState();
    clearEfb({20, 30, 40, 255});
    perspective();
    GXSetZMode(true, GX_LEQUAL, true);
    GXLoadPosMtxImm(m, GX_PNMTX3);
    GXLoadNrmMtxImm(m, GX_PNMTX3);
    GXLoadPosMtxImm(m, GX_PNMTX7);
    GXLoadNrmMtxImm(m, GX_PNMTX7);
    GXSetCurrentMtx(GX_PNMTX3);
    litFormat(GX_VTXFMT5, true);
    GXLightObj l;
    GXInitLightColor(&l, {230, 210, 190, 200});
    GXInitLightPos(&l, 20.0f, 30.0f, -20.0f);
    GXInitLightDir(&l, -0.2f, -0.3f, -0.9f);
    GXInitLightAttn(&l, 0.1f, 0.7f, 0.2f, 0.9f, 0.01f, 0.0002f);
    GXLoadLightObjImm(&l, GX_LIGHT2);
    GXSetChanAmbColor(GX_COLOR0A0, {30, 40, 50, 90});
    GXSetChanCtrl(GX_COLOR0, true, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT2, GX_DF_CLAMP, GX_AF_SPOT);
    GXSetChanCtrl(GX_ALPHA0, true, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT2, GX_DF_SIGN, GX_AF_SPEC);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    uint32_t seed = 4242;
    for (int d = 0; d < 40; ++d) {
      GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT5, 14);
      for (int i = 0; i < 14; ++i) {
        seed = seed * 1664525u + 1013904223u;
        GXMatrixIndex1x8(named);
        GXPosition3f32(float(d % 8) * 5.3f - 21.0f + float(i / 2) * 0.7f,
                       float(d / 8) * 6.1f - 15.0f + float(i % 2) * 3.1f, float(int(seed >> 8) % 1000) / 97.0f);
        GXNormal3f32(float(int(seed >> 4) % 200 - 100) / 61.0f, float(int(seed >> 12) % 200 - 100) / 83.0f, 1.1f);
        GXColor4u8(uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 9), 255);
      }
      GXEnd();
    }
    GXDrawDone();
    return efbHash();
  };
  const uint64_t current = frame(GX_PNMTX3);
  EXPECT_EQ(frame(GX_PNMTX7), current);
  EXPECT_NE(hostGXEfbDepth(320, 240), 0xFFFFFFu);  // the surfaces drew
}

// The same values sent in every way a vertex format offers give the same
// frame: floats; shorts and bytes with fraction bits (normals at their fixed
// 14 and 6); each direct, through 8- or 16-bit indices, or an NBT3 normal's
// three indices; a colour as RGBA8 or RGB565; a position matrix index and a
// texture matrix index before them. The normal is lit, and a bump
// coordinate from the tangent and binormal samples a noise texture, so a
// value read wrong, or into the wrong place, shows.
TEST_F(GXScenes, EveryWayOfSendingAVertexDecodesAlike) {
  std::mt19937 rng(31);
  const std::vector<uint8_t> tex = encodeMipChain(noiseImage(rng, 32, 32), 32, 32, 0, GX_TF_RGBA8);
  constexpr int kVerts = 48;
  struct Vals {
    int16_t pos[3];            // sixteenths
    int8_t nbt[9];             // normal, binormal, tangent in 64ths (also 16384ths times 256)
    uint8_t r5, g6, b5;        // RGB565's fields; RGBA8 sends them expanded
    uint16_t st[2];            // 256ths, multiples of 4
  };
  std::vector<Vals> v(kVerts);
  for (int i = 0; i < kVerts; ++i) {
    Vals& x = v[size_t(i)];
    x.pos[0] = int16_t((float(i / 2) * 2.1f - 24.0f) * 16);
    x.pos[1] = int16_t((float(i % 2) * 9.0f - 4.0f + float(i % 5)) * 16);
    x.pos[2] = int16_t(-(60 + int(rng() % 30)) * 16);
    for (int8_t& n : x.nbt) n = int8_t(int(rng() % 120) - 60);
    x.nbt[2] = 64;
    x.r5 = uint8_t(rng() % 32), x.g6 = uint8_t(rng() % 64), x.b5 = uint8_t(rng() % 32);
    x.st[0] = uint16_t(4 * (rng() % 512)), x.st[1] = uint16_t(4 * (rng() % 512));
  }
  // Arrays for the indexed ways, in the stream's byte order.
  std::vector<uint8_t> posArr, nbtArr, nrmArr, stArr;
  const auto be16 = [](std::vector<uint8_t>& a, int v) { a.push_back(uint8_t(v >> 8)), a.push_back(uint8_t(v)); };
  for (const Vals& x : v) {
    for (int16_t c : x.pos) be16(posArr, c);
    for (int k = 0; k < 9; ++k) be16(nbtArr, x.nbt[k] * 256);  // 16384ths
    for (int k = 0; k < 3; ++k) nrmArr.push_back(uint8_t(x.nbt[k]));
    for (uint16_t c : x.st) be16(stArr, c);
  }
  enum Way { kFloats, kShortsDirect, kIndex16, kNbt3Index8 };
  const auto frame = [&](Way way) {
    GXInit(fifo.data(), kFifoSize);
    setupState();
    clearEfb({20, 30, 40, 255});
    perspective();
    GXSetZMode(true, GX_LEQUAL, true);
    Mtx m = {{1, 0, 0, 0.5f}, {0, 0.9f, 0.1f, -0.25f}, {0, -0.1f, 0.9f, 0}};
    for (uint32_t id : {uint32_t(GX_PNMTX0), uint32_t(GX_PNMTX5)}) {
      GXLoadPosMtxImm(m, id);
      GXLoadNrmMtxImm(m, id);
    }
    const float tm[2][4] = {{1.5f, 0.25f, 0, 0.125f}, {-0.25f, 1.25f, 0, 0.5f}};
    GXLoadTexMtxImm(tm, GX_TEXMTX2, GX_MTX2x4);
    GXSetCurrentMtx(GX_PNMTX0);
    GXClearVtxDesc();
    const GXVtxFmt f = GX_VTXFMT6;
    const bool shorts = way != kFloats;
    if (way == kShortsDirect) {
      GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
      GXSetVtxDesc(GX_VA_TEX0MTXIDX, GX_DIRECT);
    }
    const GXAttrType idx = way == kIndex16 ? GX_INDEX16 : way == kNbt3Index8 ? GX_INDEX8 : GX_DIRECT;
    GXSetVtxDesc(GX_VA_POS, idx);
    GXSetVtxDesc(GX_VA_NBT, idx);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, idx);
    GXSetVtxAttrFmt(f, GX_VA_POS, GX_POS_XYZ, shorts ? GX_S16 : GX_F32, shorts ? 4 : 0);
    GXSetVtxAttrFmt(f, GX_VA_NBT, way == kNbt3Index8 ? GX_NRM_NBT3 : GX_NRM_NBT,
                    way == kFloats ? GX_F32 : way == kShortsDirect ? GX_S8 : GX_S16, 0);
    GXSetVtxAttrFmt(f, GX_VA_CLR0, GX_CLR_RGBA, way == kIndex16 ? GX_RGB565 : GX_RGBA8, 0);
    GXSetVtxAttrFmt(f, GX_VA_TEX0, GX_TEX_ST, way == kShortsDirect ? GX_S16 : shorts ? GX_U16 : GX_F32,
                    shorts ? 8 : 0);
    GXSetArray(GX_VA_POS, posArr.data(), 6);
    GXSetArray(GX_VA_NBT, nbtArr.data(), way == kNbt3Index8 ? 6 : 18);
    GXSetArray(GX_VA_TEX0, stArr.data(), 4);
    GXLightObj l;
    GXInitLightColor(&l, {230, 210, 190, 255});
    GXInitLightPos(&l, 20.0f, 30.0f, -20.0f);
    GXLoadLightObjImm(&l, GX_LIGHT0);
    GXSetNumChans(1);
    GXSetChanAmbColor(GX_COLOR0A0, {30, 40, 50, 255});
    GXSetChanCtrl(GX_COLOR0A0, true, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetNumTexGens(2);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, way == kShortsDirect ? GX_IDENTITY : GX_TEXMTX2,
                      false, GX_PTIDENTITY);
    GXSetTexCoordGen2(GXTexCoordID(1), GX_TG_BUMP0, GX_TG_TEXCOORD0, GX_IDENTITY, false, GX_PTIDENTITY);
    GXTexObj obj;
    GXInitTexObj(&obj, const_cast<uint8_t*>(tex.data()), 32, 32, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, false);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    GXSetNumTevStages(1);
    GXSetTevOrder(0, GXTexCoordID(1), 0, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXBegin(GX_TRIANGLESTRIP, f, kVerts);
    for (int i = 0; i < kVerts; ++i) {
      const Vals& x = v[size_t(i)];
      const uint8_t rgb[3] = {uint8_t(x.r5 * 255 / 31), uint8_t(x.g6 * 255 / 63), uint8_t(x.b5 * 255 / 31)};
      switch (way) {
        case kFloats:
          GXPosition3f32(x.pos[0] / 16.0f, x.pos[1] / 16.0f, x.pos[2] / 16.0f);
          for (int k = 0; k < 9; k += 3) GXNormal3f32(x.nbt[k] / 64.0f, x.nbt[k + 1] / 64.0f, x.nbt[k + 2] / 64.0f);
          GXColor4u8(rgb[0], rgb[1], rgb[2], 255);
          GXTexCoord2f32(x.st[0] / 256.0f, x.st[1] / 256.0f);
          break;
        case kShortsDirect:
          GXMatrixIndex1x8(GX_PNMTX5);
          GXMatrixIndex1x8(GX_TEXMTX2);  // read and passed over: the generator names its matrix itself
          GXPosition3s16(x.pos[0], x.pos[1], x.pos[2]);
          for (int k = 0; k < 9; k += 3) GXNormal3s8(x.nbt[k], x.nbt[k + 1], x.nbt[k + 2]);
          GXColor4u8(rgb[0], rgb[1], rgb[2], 255);
          // The texture matrix applied here (the others' generator applies
          // it): every product and sum is exact in 256ths.
          GXTexCoord2s16(int16_t(x.st[0] * 3 / 2 + x.st[1] / 4 + 32), int16_t(-x.st[0] / 4 + x.st[1] * 5 / 4 + 128));
          break;
        case kIndex16:
          GXPosition1x16(uint16_t(i));
          GXNormal1x16(uint16_t(i));
          GXColor1u16(uint16_t(x.r5 << 11 | x.g6 << 5 | x.b5));
          GXTexCoord1x16(uint16_t(i));
          break;
        case kNbt3Index8:
          GXPosition1x8(uint8_t(i));
          for (int k = 0; k < 3; ++k) GXNormal1x8(uint8_t(3 * i + k));
          GXColor4u8(rgb[0], rgb[1], rgb[2], 255);
          GXTexCoord1x8(uint8_t(i));
          break;
      }
    }
    GXEnd();
    GXDrawDone();
    return efbHash();
  };
  const uint64_t want = frame(kFloats);
  for (Way way : {kShortsDirect, kIndex16, kNbt3Index8}) {
    SCOPED_TRACE(testing::Message() << "way " << way);
    EXPECT_EQ(frame(way), want);
  }
  int drawn = 0;
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) drawn += hostGXEfbDepth(x, y) != 0xFFFFFFu;
  EXPECT_GT(drawn, 10000);  // the strip drew
}

// Draws too large for one vertex at a time: their vertices are transformed
// and lit on the workers in chunks and batches, then assembled in order. A
// lit, blended spiral strip that overlaps itself (the order of its
// triangles shows in every pixel), drawn five times so the stream wraps the
// FIFO and the GPU meets the strip in pieces; quads in one draw; a fan of
// more vertices than a batch from a display list, its colours read through
// an index array, and a strip of more than two batches from one (the next
// batch refills the buffer that holds the last two vertices of the one
// before). The fast path at the most workers (batched) and at one (vertex by
// vertex) gives the reference path's bytes.
TEST_F(GXScenes, LargeDrawsKeepTheirBytesAcrossVertexBatches) {
  constexpr int kStrip = 2500, kQuads = 600, kFan = 2100, kListStrip = 4300;
  std::vector<uint8_t> fanColors;
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k) fanColors.push_back(uint8_t(k == 3 ? 100 + 9 * i : (37 * i + 71 * k) & 255));
  GXDisplayListWriter fan;
  fan.invalidateVtxCache();
  fan.begin(GX_TRIANGLEFAN, GX_VTXFMT2, uint16_t(kFan));
  for (int i = 0; i < kFan; ++i) {
    const float a = float(i) * 0.013f, r = i == 0 ? 0.0f : 60.0f + float(i % 7) * 9.0f;
    for (float v : {320.0f + std::cos(a) * r * 2.0f, 240.0f + std::sin(a) * r, -0.3f}) fan.f32(v);
    for (float v : {std::cos(a), std::sin(a), 0.5f}) fan.f32(v);
    fan.u8(uint8_t(i % 16));
  }
  fan.begin(GX_TRIANGLESTRIP, GX_VTXFMT2, uint16_t(kListStrip));
  for (int i = 0; i < kListStrip; ++i) {
    const float a = float(i) * 0.011f, r = 20.0f + float(i % 2) * 15.0f + float(i) * 0.04f;
    for (float v : {320.0f + std::cos(a) * r * 1.5f, 240.0f + std::sin(a) * r, -0.4f}) fan.f32(v);
    for (float v : {std::sin(a), std::cos(a), 0.7f}) fan.f32(v);
    fan.u8(uint8_t((i * 7) % 16));
  }
  fan.pad32();
  const auto draw = [&] {
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(false, GX_ALWAYS, false);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    litFormat(GX_VTXFMT2, false);
    GXLightObj light;
    GXInitLightColor(&light, {255, 220, 160, 255});
    GXInitLightPos(&light, 200.0f, 100.0f, 300.0f);
    GXLoadLightObjImm(&light, GX_LIGHT0);
    GXSetChanAmbColor(GX_COLOR0A0, {40, 40, 60, 255});
    GXSetChanCtrl(GX_COLOR0A0, true, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    const auto lit = [](float x, float y, float nx, float ny, uint32_t c) {
      GXPosition3f32(x, y, -0.5f);
      GXNormal3f32(nx, ny, 0.6f);
      GXColor4u8(uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
    };
    for (int pass = 0; pass < 5; ++pass) {
      GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT2, kStrip);
      for (int i = 0; i < kStrip; ++i) {
        const float a = float(i) * 0.05f + float(pass) * 0.4f;
        const float r = 30.0f + float(i % 2) * 28.0f + float(i) * 0.05f + float(pass) * 3.0f;
        lit(320.0f + std::cos(a) * r, 240.0f + std::sin(a) * r, std::cos(a), std::sin(a),
            uint32_t(i * 2654435761u) | 0x60u);
      }
      GXEnd();
    }
    GXBegin(GX_QUADS, GX_VTXFMT2, kQuads);
    for (int i = 0; i < kQuads; ++i) {
      const int q = i / 4, k = i % 4;
      const float x = float(q % 25) * 24.0f + 10.0f + float(q / 25) * 3.0f, y = float(q / 25) * 17.0f + 20.0f;
      lit(x + (k == 1 || k == 2 ? 40.0f : 0.0f), y + (k >= 2 ? 30.0f : 0.0f), float(k) - 1.5f, 0.3f,
          uint32_t(q * 40503u) << 8 | 0x90u);
    }
    GXEnd();
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
    GXSetArray(GX_VA_CLR0, fanColors.data(), 4);
    GXCallDisplayList(fan.bytes().data(), uint32_t(fan.bytes().size()));
  };
  struct Run {
    bool reference;
    uint32_t workers;
  };
  uint64_t want = 0;
  for (Run r : {Run{true, 1}, Run{false, hostGXMaxWorkers()}, Run{false, 1}}) {
    SCOPED_TRACE(testing::Message() << (r.reference ? "reference" : "fast") << ", workers " << r.workers);
    hostGXSetReferenceRaster(r.reference);
    hostGXSetWorkers(r.workers);
    GXInit(fifo.data(), kFifoSize);
    setupState();
    clearEfb({20, 30, 40, 255});
    draw();
    GXDrawDone();
    const uint64_t h = efbHash();
    if (r.reference) want = h;
    else EXPECT_EQ(h, want);
  }
  EXPECT_NE(hostGXEfbColor(320, 240 - 45), hostGXEfbColor(5, 470));  // the spiral drew
}

// Tiles left to the workers while the command thread goes on: a switch of
// render target with triangles waiting (large ones and a small one), and
// more blended triangles in a row than are held before a finish, so the
// next ones are binned over the same tiles while the first are drawn. The
// target's picture is copied to a texture and drawn on the frame; the frame
// and the target keep the reference path's bytes at the most workers and one.
// A quad over (x0, y0)-(x1, y1) of `image` (linear, clamped, no mipmaps)
// modulated by colour c, its s running s0 .. s0 + 1 and t t0 .. t1.
static void imageQuad(const uint8_t* image, uint16_t w, uint16_t h, GXTexFmt fmt, float x0, float y0, float x1,
                      float y1, float s0, float t0, float t1, uint32_t c) {
  GXTexObj obj;
  GXInitTexObj(&obj, const_cast<uint8_t*>(image), w, h, fmt, GX_CLAMP, GX_CLAMP, false);
  GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
  GXLoadTexObj(&obj, 0);
  GXScenes::texturedFormat();
  GXSetNumTevStages(1);
  GXScenes::modulate(0, 0);
  GXBegin(GX_QUADS, GX_VTXFMT1, 4);
  GXScenes::tv(x0, y0, -1, c, s0, t0);
  GXScenes::tv(x1, y0, -1, c, s0 + 1, t0);
  GXScenes::tv(x1, y1, -1, c, s0 + 1, t1);
  GXScenes::tv(x0, y1, -1, c, s0, t1);
  GXEnd();
}

// The frame and the render target once the GPU is done, and `buffers`
// (textures, display copies), in one hash.
static uint64_t targetsAndBuffers(std::initializer_list<const std::vector<uint8_t>*> buffers) {
  GXDrawDone();
  uint64_t h = efbHash();
  hostGXSetRenderTarget(1);
  GXDrawDone();
  h = h * 31 + efbHash();
  hostGXSetRenderTarget(0);
  GXDrawDone();
  for (const std::vector<uint8_t>* b : buffers)
    for (uint8_t v : *b) h = (h ^ v) * 1099511628211ull;
  return h;
}

// The target's top-left side x side pixels copied to `to` as RGB565 and
// cleared to `clearColour`, then every texture checked afresh.
static void copyTargetCorner(uint8_t* to, uint16_t side, GXColor clearColour) {
  GXSetCopyClear(clearColour, 0xFFFFFF);
  GXSetTexCopySrc(0, 0, side, side);
  GXSetTexCopyDst(side, side, GX_TF_RGB565, false);
  GXCopyTex(to, true);
  GXInvalidateTexAll();
}

// The frame on the reference path, then on the fast path at one, two and the
// most workers, three rounds each with helpers (their timing differs by
// round): the same bytes every time.
template <class Frame>
static void expectEveryWorkerCountMatchesTheReference(Frame&& frame) {
  hostGXSetReferenceRaster(true);
  hostGXSetWorkers(1);
  const uint64_t want = frame();
  hostGXSetReferenceRaster(false);
  for (uint32_t workers : {1u, 2u, hostGXMaxWorkers()})
    for (int round = 0; round < (workers > 1 ? 3 : 1); ++round) {
      SCOPED_TRACE(testing::Message() << "workers " << workers << ", round " << round);
      hostGXSetWorkers(workers);
      EXPECT_EQ(frame(), want);
    }
}

TEST_F(GXScenes, TilesDrawnBehindTheCommandThreadKeepTheirBytes) {
  const auto blendedQuads = [](int n, uint32_t seed, float size) {
    GXBegin(GX_QUADS, GX_VTXFMT0, uint16_t(4 * n));
    for (int i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const float x = float(seed >> 8 & 511), y = float(seed >> 17 & 383);
      const Rgba c{int(seed >> 3 & 255), int(seed >> 11 & 255), int(seed >> 19 & 255), 60 + int(seed & 127)};
      vertex(x, y, -1, c);
      vertex(x + size, y, -1, c);
      vertex(x + size, y + size * 0.7f, -1, c);
      vertex(x, y + size * 0.7f, -1, c);
    }
    GXEnd();
  };
  std::vector<uint8_t> copied(GXGetTexBufferSize(128, 128, GX_TF_RGBA8, false, 0));
  GXDisplayListWriter many;
  many.begin(GX_QUADS, GX_VTXFMT0, 4 * 9000);
  for (uint32_t i = 0, seed = 5; i < 9000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float x = float(seed >> 8 & 511), y = float(seed >> 17 & 383);
    for (int k = 0; k < 4; ++k) {
      for (float v : {x + (k == 1 || k == 2 ? 24.0f : 0.0f), y + (k >= 2 ? 17.0f : 0.0f), -1.0f}) many.f32(v);
      for (uint8_t v : {uint8_t(seed >> 3), uint8_t(seed >> 11), uint8_t(seed >> 19), uint8_t(60 + (seed & 127))})
        many.u8(v);
    }
  }
  many.pad32();
  const auto draw = [&] {
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetZMode(false, GX_ALWAYS, false);
    blendedQuads(40, 1, 120.0f);              // the frame: many tiles
    hostGXSetRenderTarget(1);                 // left drawing while the target is drawn on
    clearEfb({5, 60, 90, 255});
    blendedQuads(30, 2, 90.0f);
    GXSetTexCopySrc(100, 80, 128, 128);
    GXSetTexCopyDst(128, 128, GX_TF_RGBA8, false);
    GXCopyTex(copied.data(), false);
    hostGXSetRenderTarget(0);
    blendedQuads(1, 3, 30.0f);                // a small job before the next switch
    hostGXSetRenderTarget(1);
    blendedQuads(12, 4, 150.0f);
    hostGXSetRenderTarget(0);
    // 9,000 quads of 24 x 17 pixels from a display list, one command:
    // more triangles than are held before a finish.
    GXCallDisplayList(many.bytes().data(), uint32_t(many.bytes().size()));
    imageQuad(copied.data(), 128, 128, GX_TF_RGBA8, 300, 200, 600, 470, 0, 0, 1, 0xFFFFFFC0u);
  };
  struct Run {
    bool reference;
    uint32_t workers;
  };
  uint64_t want[2] = {};
  for (Run r : {Run{true, 1}, Run{false, hostGXMaxWorkers()}, Run{false, 1}}) {
    SCOPED_TRACE(testing::Message() << (r.reference ? "reference" : "fast") << ", workers " << r.workers);
    hostGXSetReferenceRaster(r.reference);
    hostGXSetWorkers(r.workers);
    GXInit(fifo.data(), kFifoSize);
    setupState();
    hostGXSetRenderTarget(1);
    clearEfb({0, 0, 0, 255});
    hostGXSetRenderTarget(0);
    clearEfb({20, 30, 40, 255});
    draw();
    GXDrawDone();
    uint64_t h[2];
    h[0] = efbHash();
    hostGXSetRenderTarget(1);
    GXDrawDone();
    h[1] = efbHash();
    hostGXSetRenderTarget(0);
    GXDrawDone();
    for (int s = 0; s < 2; ++s) {
      if (r.reference) want[s] = h[s];
      else EXPECT_EQ(h[s], want[s]) << (s ? "target" : "frame");
    }
  }
  EXPECT_NE(want[0], want[1]);
}

// A frame scheduled as the game's are: a main pass of many small blended
// quads over large ones (binned for long enough that its first tiles are
// drawn while the rest is binned), a halved copy of it, then a chain of
// passes on the render target, each sampling the copy of the one before
// (one samples the texture it is copied into, one is too small to wake a
// helper, two layer enough taps for their tiles to be cut into bands of 16
// and of 8 rows, some copies clear), the last composited on the frame; a display
// copy without a clear, then a pass on the render target and the next
// frame's first draws (a large draw's vertex batch among them) while that
// copy may still be under way, and their display copy. At two and the most
// workers both display buffers, the frame and the target hold one worker's
// bytes.
TEST_F(GXScenes, PassChainsAndCopiesLeftToTheHelpersKeepTheirBytes) {
  const auto colourOnly = [this] {
    setupState();
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
  };
  const auto blendedQuads = [](int n, uint32_t seed, float w, float h) {
    GXBegin(GX_QUADS, GX_VTXFMT0, uint16_t(4 * n));
    for (int i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const float x = float(seed >> 8 & 511) + 0.3f, y = float(seed >> 17 & 383) + 0.6f;
      const Rgba c{int(seed >> 3 & 255), int(seed >> 11 & 255), int(seed >> 19 & 255), 60 + int(seed & 127)};
      vertex(x, y, -1, c);
      vertex(x + w, y, -1, c);
      vertex(x + w, y + h, -1, c);
      vertex(x, y + h, -1, c);
    }
    GXEnd();
  };
  // A quad over [x0, x1) x [y0, y1) sampling `tex` (w x h RGB565) shifted by
  // (ds, dt) texels, its colour times `c`.
  const auto texturedQuad = [](const std::vector<uint8_t>& tex, uint16_t w, uint16_t h, float x0, float y0, float x1,
                               float y1, float ds, float dt, uint32_t c) {
    GXTexObj obj;
    GXInitTexObj(&obj, const_cast<uint8_t*>(tex.data()), w, h, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, false);
    GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    GXScenes::texturedFormat();
    GXSetNumTevStages(1);
    GXScenes::modulate(0, 0);
    const float s0 = ds / w, t0 = dt / h, s1 = 1 + ds / w, t1 = 1 + dt / h;
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    GXScenes::tv(x0, y0, -1, c, s0, t0);
    GXScenes::tv(x1, y0, -1, c, s1, t0);
    GXScenes::tv(x1, y1, -1, c, s1, t1);
    GXScenes::tv(x0, y1, -1, c, s0, t1);
    GXEnd();
  };
  std::vector<uint8_t> half(GXGetTexBufferSize(320, 240, GX_TF_RGB565, false, 0));
  std::vector<uint8_t> ping(GXGetTexBufferSize(256, 256, GX_TF_RGB565, false, 0));
  std::vector<uint8_t> pong(ping.size());
  std::vector<uint8_t> shown[2];
  const auto frame = [&] {
    GXSetZMode(false, GX_ALWAYS, false);
    colourOnly();
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    blendedQuads(6, 7, 400.0f, 300.0f);
    blendedQuads(900, 8, 21.0f, 13.0f);
    GXSetTexCopySrc(0, 0, 640, 480);
    GXSetTexCopyDst(320, 240, GX_TF_RGB565, true);
    GXCopyTex(half.data(), false);
    const std::vector<uint8_t>* from = &half;
    for (int pass = 0; pass < 6; ++pass) {
      hostGXSetRenderTarget(1);
      GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
      std::vector<uint8_t>& to = pass == 3 ? ping : pass % 2 ? pong : ping;  // pass 3 reads ping too
      const uint16_t w = from == &half ? 320 : 256, h = from == &half ? 240 : 256;
      const float size = pass == 4 ? 40.0f : 256.0f;                          // pass 4: a small job
      const int taps = pass == 2 ? 10 : pass == 5 ? 36 : 3;
      for (int tap = 0; tap < taps; ++tap)
        texturedQuad(*from, w, h, 0, 0, size, size, float(tap - 1) * 1.5f, float(pass % 3) - 1.0f,
                     taps > 3 ? 0x06060606u : 0x55555555u);  // the many taps' sum stays short of white
      GXSetTexCopySrc(0, 0, 256, 256);
      GXSetTexCopyDst(256, 256, GX_TF_RGB565, false);
      GXCopyTex(to.data(), pass % 2 == 0);
      hostGXSetRenderTarget(0);
      from = &to;
    }
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    texturedQuad(*from, 256, 256, 100.5f, 50.25f, 612.5f, 434.75f, 0, 0, 0xFFFFFFB0u);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetDispCopyYScale(1.0f);
    GXCopyDisp(shown[0].data(), false);
    hostGXSetRenderTarget(1);  // drawn on while the copy may still read the frame
    colourOnly();
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    blendedQuads(40, 10, 50.0f, 40.0f);
    hostGXSetRenderTarget(0);
    blendedQuads(300, 9, 30.0f, 20.0f);  // 1,200 vertices: a batch on the workers
    GXCopyDisp(shown[1].data(), false);
  };
  uint64_t want[4] = {};
  for (uint32_t workers : {1u, 2u, hostGXMaxWorkers()}) {
    SCOPED_TRACE(testing::Message() << "workers " << workers);
    hostGXSetWorkers(workers);
    GXInit(fifo.data(), kFifoSize);
    setupState();
    for (std::vector<uint8_t>& b : shown) b.assign(640 * 480 * 2, 0);
    hostGXSetRenderTarget(1);
    clearEfb({0, 0, 0, 255});
    hostGXSetRenderTarget(0);
    clearEfb({20, 30, 40, 255});
    frame();
    GXDrawDone();
    uint64_t h[4];
    for (int i = 0; i < 2; ++i) {
      h[i] = 1469598103934665603ull;
      for (uint8_t v : shown[i]) h[i] = (h[i] ^ v) * 1099511628211ull;
    }
    h[2] = efbHash();
    hostGXSetRenderTarget(1);
    GXDrawDone();
    h[3] = efbHash();
    hostGXSetRenderTarget(0);
    GXDrawDone();
    for (int i = 0; i < 4; ++i) {
      if (workers == 1) want[i] = h[i];
      else EXPECT_EQ(h[i], want[i]) << i;
    }
  }
  EXPECT_NE(want[0], want[1]);
}

// A chain of render-to-texture passes in the render target's corner, each
// copied into a texture of its own that later draws sample, the copies left
// to the helpers behind their passes' tiles while the command thread goes on
// to the next pass: a pass sampling the texture before it, one sampling
// upside down the texture it is copied into (its copy waits for all its
// tiles), one too small for a helper, copies with and without a clear (the
// next pass draws over the corner's remains), a second copy with nothing
// drawn between into a texture sampled before while all one colour,
// receivers on the frame sampling each copy at once, one the
// bottom half of a copy as a texture of its own, checked before the copy
// and after it (its bytes, not its address, are the copy's), and CPU writes into copied textures: before the
// GPU runs the copy (the copy's bytes win) and after a GXDrawDone, told by
// GXInvalidateTexAll (the CPU's win). Frame, target, textures and display
// copy hold the reference path's bytes at one, two and the most workers.
TEST_F(GXScenes, RenderTexturePassesCopiedBehindTheCommandThreadKeepTheirBytes) {
  constexpr uint16_t kSide = 256;
  const size_t bytes = GXGetTexBufferSize(kSide, kSide, GX_TF_RGB565, false, 0);
  std::vector<uint8_t> tex[5], twin(bytes);
  const auto sample = [](const uint8_t* image, uint16_t w, uint16_t h, float x0, float y0, float x1, float y1,
                         float t0, float t1, uint32_t c) {
    imageQuad(image, w, h, GX_TF_RGB565, x0, y0, x1, y1, 0.01f, t0, t1, c);
  };
  const auto copyCorner = [&](uint8_t* to, bool clear) {
    GXSetCopyClear({uint8_t(clear ? 30 : 0), 0, 60, 255}, 0xFFFFFF);
    GXSetTexCopySrc(0, 0, kSide, kSide);
    GXSetTexCopyDst(kSide, kSide, GX_TF_RGB565, false);
    GXCopyTex(to, clear);
  };
  const auto frame = [&] {
    GXInit(fifo.data(), kFifoSize);
    setupState();
    for (int i = 0; i < 5; ++i) tex[i] = encodeMipChain(image(kSide, kSide, 70 + i), kSide, kSide, 0, GX_TF_RGB565);
    std::fill(twin.begin(), twin.end(), 0);
    std::vector<uint8_t> shown(640 * 480 * 2, 0);
    hostGXSetRenderTarget(1);
    clearEfb({0, 0, 0, 255});
    hostGXSetRenderTarget(0);
    clearEfb({20, 30, 40, 255});
    GXSetZMode(false, GX_ALWAYS, false);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
    for (int pass = 0; pass < 5; ++pass) {
      hostGXSetRenderTarget(1);
      const float size = pass == 3 ? 40.0f : float(kSide);
      const uint8_t* from = tex[pass == 0 ? 4 : pass - 1].data();
      for (int tap = 0; tap < 2; ++tap)
        sample(from, kSide, kSide, 0, 0, size, size, 0.02f * float(tap), 1.0f, 0x60606060u);
      if (pass == 2) sample(tex[2].data(), kSide, kSide, 0, 0, kSide, kSide, 1.0f, 0.0f, 0x50505050u);
      copyCorner(tex[pass].data(), pass % 2 == 0);
      if (pass == 1) copyCorner(twin.data(), false);
      if (pass == 4) std::memset(tex[4].data() + 4096, 0x5A, 8192);  // before the GPU runs the copy
      GXInvalidateTexAll();
      hostGXSetRenderTarget(0);
      const float x = 20.0f + 120.0f * float(pass);
      // The bottom half of tex[3] as a texture of its own: checked before pass
      // 3's copy, then first thing after it (the CPU's bytes, then the copy's).
      if (pass == 2 || pass == 3)
        sample(tex[3].data() + bytes / 2, kSide, kSide / 2, x, 360, x + 200, 460, 0, 1, 0x90909090u);
      sample(tex[pass].data(), kSide, kSide, x, 40, x + 200, 240, 0, 1, 0xB0B0B0B0u);
      if (pass <= 1) sample(twin.data(), kSide, kSide, x, 250, x + 100, 350, 0, 1, 0x80808080u);
      if (pass == 3) {
        GXDrawDone();
        // The GPU is done with them (tex[3] copied last): the CPU's bytes show.
        std::memset(tex[1].data() + 10000, 0xC3, 6000);
        std::memset(tex[3].data() + 20000, 0x3C, 6000);
        GXInvalidateTexAll();
        sample(tex[1].data(), kSide, kSide, 500, 300, 630, 470, 0, 1, 0xFFFFFFFFu);
        sample(tex[3].data(), kSide, kSide, 500, 100, 630, 270, 0, 1, 0xFFFFFFFFu);
      }
    }
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetDispCopyYScale(1.0f);
    GXCopyDisp(shown.data(), false);
    return targetsAndBuffers({&tex[0], &tex[1], &tex[2], &tex[3], &tex[4], &twin, &shown});
  };
  expectEveryWorkerCountMatchesTheReference(frame);
}

// Passes like a node shadow's, each copied over the one texture the screen's
// draw of the pass before samples: that draw is still being drawn by the
// helpers when the next copy is reached (it was left to them at the switch
// to the render target), and the copy may not overwrite what it reads. The
// render target's own draws sample other textures, so they are drawn in
// the copy's job. Frame, target and texture hold the reference path's
// bytes at one, two and the most workers.
TEST_F(GXScenes, CopiesOverATextureAJobStillDrawingSamplesKeepItsBytes) {
  constexpr uint16_t kSide = 256;
  std::vector<uint8_t> shadow(GXGetTexBufferSize(kSide, kSide, GX_TF_RGB565, false, 0));
  std::vector<uint8_t> casters[2];
  const auto frame = [&] {
    beginTargetPasses();
    for (int i = 0; i < 2; ++i) casters[i] = encodeMipChain(image(kSide, kSide, 90 + i), kSide, kSide, 0, GX_TF_RGB565);
    shadow = encodeMipChain(image(kSide, kSide, 92), kSide, kSide, 0, GX_TF_RGB565);
    for (int pass = 0; pass < 6; ++pass) {
      hostGXSetRenderTarget(1);
      GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
      const float size = 60.0f + 30.0f * float(pass);
      imageQuad(casters[pass % 2].data(), kSide, kSide, GX_TF_RGB565, 0, 0, size, size, 0.0f, 0.0f, 1.0f,
                0xC0C0C0FFu);
      copyTargetCorner(shadow.data(), kSide, {0, 0, 0, 255});
      hostGXSetRenderTarget(0);
      GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
      imageQuad(shadow.data(), kSide, kSide, GX_TF_RGB565, 0, 0, 640, 480, 0.01f * float(pass), 0.0f, 1.0f,
                0x40404040u);
    }
    return targetsAndBuffers({&shadow});
  };
  expectEveryWorkerCountMatchesTheReference(frame);
}

// Passes that read a texture and are copied over it (a feedback blur), as
// the copy writes it (same format and size) or at another size (its top
// half as a texture of its own), upside down so that the copy's first rows
// are written while the tiles at the bottom still read them: the pass is
// drawn in the copy's job, and must read the texels from before the copy.
// Frame, target and texture hold the reference path's bytes at one, two
// and the most workers.
TEST_F(GXScenes, PassesCopiedOverTheTextureTheySampleKeepTheirBytes) {
  constexpr uint16_t kSide = 256;
  std::vector<uint8_t> feedback;
  const auto frame = [&] {
    beginTargetPasses();
    feedback = encodeMipChain(image(kSide, kSide, 93), kSide, kSide, 0, GX_TF_RGB565);
    for (int pass = 0; pass < 6; ++pass) {
      hostGXSetRenderTarget(1);
      GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
      const uint16_t readH = pass % 2 ? kSide / 2 : kSide;  // odd passes: the top half alone
      for (int tap = 0; tap < 2; ++tap)
        imageQuad(feedback.data(), kSide, readH, GX_TF_RGB565, 0, 0, kSide, kSide, 0.015f * float(tap + pass), 1.0f,
                  0.0f, 0x70707070u);
      copyTargetCorner(feedback.data(), kSide, {10, 0, 30, 255});
      hostGXSetRenderTarget(0);
      GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
      const float x = 10.0f + 100.0f * float(pass);
      imageQuad(feedback.data(), kSide, kSide, GX_TF_RGB565, x, 20, x + 200, 460, 0.0f, 0.0f, 1.0f, 0x50505050u);
    }
    return targetsAndBuffers({&feedback});
  };
  expectEveryWorkerCountMatchesTheReference(frame);
}

// Small triangles (rows of one to five pixels) heaped over tile edges, lane
// group edges, the rows where a tile splits into two items and the screen's
// edges, overlapping so that depth and blending see each pixel's writes in
// order: textured bilinear and blended, nearest with an alpha compare,
// trilinear, the lighting channel alone with fog, and in perspective (the
// coordinates' q and w change from row to row). The fast path at four and
// eight lanes, one worker and the most, gives the reference path's bytes.
TEST_F(GXScenes, SmallTrianglesMatchTheReference) {
  texA = encodeMipChain(image(64, 64, 51), 64, 64, 0, GX_TF_RGBA8);
  texB = encodeMipChain(image(32, 32, 52), 32, 32, 5, GX_TF_RGB565);
  const float xs[] = {0, 3, 6, 58, 61, 63, 124, 126.5f, 190, 634, 636.5f};
  const float ys[] = {0, 2, 29, 30.5f, 33, 61, 64, 95, 474, 476.5f};
  auto heap = [&](uint32_t seed, float zBase, float scale = 1.0f) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT1, uint16_t(3 * 4 * std::size(xs) * std::size(ys)));
    for (float bx : xs)
      for (float by : ys)
        for (int k = 0; k < 4; ++k) {
          seed = seed * 1664525u + 1013904223u;
          // Legs of 1.5 to 5.5 pixels, either way round, nudged off the pixel centres.
          const float w = 1.5f + float(seed >> 29) * 0.6f, h = 1.5f + float((seed >> 26) & 7) * 0.55f;
          const float sx = (seed & 1) ? -w : w, sy = (seed & 2) ? -h : h;
          float x = bx + float((seed >> 8) & 3) * 0.75f + 0.13f, y = by + float((seed >> 12) & 3) * 0.6f + 0.21f;
          x = std::clamp(x, std::max(0.0f, -sx), std::min(640.0f, 640.0f - sx));
          y = std::clamp(y, std::max(0.0f, -sy), std::min(480.0f, 480.0f - sy));
          const float z = zBase - float((seed >> 16) & 255) * 9000.0f;
          const float s = float(seed % 97) / 97.0f, t = float(seed % 89) / 89.0f;
          tv(x, y, z, seed | 0x30u, s, t);
          tv(x + sx, y, z - 4000.0f, ~seed | 0x60u, s + 0.09f * scale, t + 0.01f * scale);
          tv(x, y + sy, z + 2500.0f, seed * 7u | 0x90u, s - 0.02f * scale, t + 0.08f * scale);
        }
    GXEnd();
  };
  auto persp = [&](uint32_t seed) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT1, 3 * 300);
    for (int i = 0; i < 300; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const float z = -40.0f - float(seed >> 24) * 0.1f;
      const float x = float(int(seed >> 8) % 6400) / 100.0f - 32.0f, y = float(int(seed >> 4) % 4800) / 100.0f - 24.0f;
      const float d = 0.2f + float((seed >> 20) & 7) * 0.06f;
      tv(x, y, z, seed | 0x20u, 0.1f, 0.3f);
      tv(x + ((seed & 1) ? -d : d), y, z - 3.0f, ~seed, 1.3f, 0.35f);
      tv(x, y + ((seed & 2) ? -d : d), z + 2.0f, seed * 5u, 0.2f, 1.4f);
    }
    GXEnd();
  };
  auto frame = [&]() {
    clearEfb({20, 30, 40, 255});
    texturedFormat();
    GXTexObj a, b;
    GXInitTexObj(&a, texA.data(), 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_MIRROR, false);
    GXInitTexObjLOD(&a, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
    GXInitTexObj(&b, texB.data(), 32, 32, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, true);
    GXInitTexObjLOD(&b, GX_LIN_MIP_LIN, GX_LINEAR, 0, 5, 0, false, false, 1);
    GXLoadTexObj(&a, 0);
    GXLoadTexObj(&b, 1);
    GXSetNumTevStages(1);
    modulate(0, 0);
    GXSetZMode(true, GX_LEQUAL, true);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    heap(1, -2000000.0f);
    GXInitTexObjLOD(&a, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&a, 0);
    GXSetAlphaCompare(GX_GREATER, 90, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZMode(true, GX_LEQUAL, false);
    heap(2, -1000000.0f);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZMode(true, GX_GREATER, true);
    modulate(0, 1);
    heap(3, -3000000.0f, 20.0f);
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetZMode(true, GX_LEQUAL, true);
    GXSetFog(GX_FOG_LIN, 1000000.0f, 9000000.0f, 1, 16777215.0f, {90, 100, 120, 255});
    heap(4, -1500000.0f);
    GXSetFog(GX_FOG_NONE, 0, 0, 1, 1000, {0, 0, 0, 0});
    perspective();
    modulate(0, 0);
    GXInitTexObjLOD(&a, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&a, 0);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    GXSetZMode(true, GX_ALWAYS, true);
    persp(5);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    pixelProjection();
    GXDrawDone();
    return efbHash();
  };
  expectFastPathsMatchTheReference(frame);
}

// Triangles around the tiles' corners with every vertex on a pixel centre,
// so their edges run exactly through the centres of many pixels, those on
// the tiles' first and last rows and columns among them: a row whose edge
// value is zero just at a tile's end column is the triangle's on one side of
// the border and not the other. Each way round and each slope sign, as fills
// of one colour without depth and as shaded triangles with depth.
TEST_F(GXScenes, EdgesThroughPixelCentresAtTileBordersMatchTheReference) {
  const int offsets[] = {-24, -16, -9, -8, -1, 0, 1, 8, 9, 16, 24};
  auto corners = [&](uint32_t seed, bool shaded) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, uint16_t(3 * 9 * 7 * 2));
    for (int cy = 64; cy < 480; cy += 64)
      for (int cx = 64; cx < 640; cx += 64)
        for (int k = 0; k < 2; ++k) {
          seed = seed * 1664525u + 1013904223u;
          const uint8_t c = uint8_t(seed >> 24);
          for (int v = 0; v < 3; ++v) {
            seed = seed * 1664525u + 1013904223u;
            const float x = float(cx + offsets[(seed >> 8) % std::size(offsets)]) + 0.5f;
            const float y = float(cy + offsets[(seed >> 16) % std::size(offsets)]) + 0.5f;
            const Rgba col = shaded ? Rgba{uint8_t(c + 70 * v), uint8_t(seed >> 24), uint8_t(255 - c), 255}
                                    : Rgba{c, uint8_t(255 - c), uint8_t(k * 200), 255};
            vertex(x, y, shaded ? -float((seed >> 4) % 100000) : -1.0f, col);
          }
        }
    GXEnd();
  };
  auto frame = [&]() {
    clearEfb({20, 30, 40, 255});
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetZMode(false, GX_ALWAYS, false);
    corners(7, false);
    GXSetZMode(true, GX_LEQUAL, true);
    corners(8, true);
    GXDrawDone();
    return efbHash();
  };
  expectFastPathsMatchTheReference(frame);
}

// Every blend (each pair of factors, each logic op, subtract, replace) with
// the update masks, in the formats with and without a stored alpha, from
// triangles a few pixels across (two short rows share a group of lanes at
// eight lanes) and from rows that start and end inside a group, over a
// destination of noise: textured and flat.
TEST_F(GXScenes, BlendsOfSmallTrianglesMatchTheReferenceInEveryMode) {
  std::mt19937 rng(1618);
  texA = encodeMipChain(noiseImage(rng, 32, 32), 32, 32, 0, GX_TF_RGBA8);
  auto frame = [&](GXPixelFmt fmt) {
    // The destination keeps the alpha format's noise in its alpha, which a
    // format without alpha reads as 255.
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    clearEfb({20, 30, 40, 255});
    texturedFormat();
    GXTexObj obj;
    GXInitTexObj(&obj, texA.data(), 32, 32, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, false);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    GXSetNumTevStages(1);
    GXSetZMode(false, GX_ALWAYS, false);
    GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);  // the destination: noise in every channel
    tv(0, 0, -1, ~0u, 0.13f, 0.07f);
    tv(640, 0, -1, ~0u, 14.0f, 0.07f);
    tv(640, 480, -1, ~0u, 14.0f, 10.5f);
    tv(0, 480, -1, ~0u, 0.13f, 10.5f);
    GXEnd();
    GXSetPixelFmt(fmt, GX_ZC_LINEAR);
    uint32_t seed = 5;
    for (int mode = 0; mode < 82; ++mode) {
      setBlendCase(mode, mode % 3);
      if (mode % 2) {
        GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
        GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
      } else {
        GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
        GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
      }
      const float x = float(mode % 14) * 45.0f + 1.3f, y = float(mode / 14) * 78.0f + 2.2f;
      GXBegin(GX_TRIANGLES, GX_VTXFMT1, 3 * 13);
      for (int k = 0; k < 12; ++k) {  // legs of 2 to 5 pixels
        seed = seed * 1664525u + 1013904223u;
        const float tx = x + float(k % 4) * 10.0f + 0.37f, ty = y + float(k / 4) * 9.0f + 0.21f;
        const float w = 2.0f + float(seed >> 30), h = 2.0f + float((seed >> 28) & 3);
        tv(tx, ty, -1, seed | 0x20u, 0.1f, 0.2f);
        tv(tx + w, ty, -1, ~seed, 0.3f, 0.25f);
        tv(tx, ty + h, -1, seed * 7u, 0.15f, 0.4f);
      }
      // Rows of 1 to 40 pixels, none a whole number of groups.
      tv(x + 0.6f, y + 30.0f, -1, 0xC060A080u, 0.0f, 0.0f);
      tv(x + 41.0f, y + 30.0f, -1, 0x30F0C0F0u, 0.9f, 0.1f);
      tv(x + 0.6f, y + 75.0f, -1, 0x90207010u, 0.1f, 0.8f);
      GXEnd();
    }
    GXSetColorUpdate(true);
    GXSetAlphaUpdate(true);
    GXDrawDone();
    return efbHash();
  };
  for (GXPixelFmt fmt : {GX_PF_RGB8_Z24, GX_PF_RGBA6_Z24}) {
    SCOPED_TRACE(testing::Message() << "pixel format " << fmt);
    expectFastPathsMatchTheReference([&] { return frame(fmt); });
  }
}

// The one-stage loops and the product and fixed multi-stage forms on random
// input: texels, vertex colours, swap tables, konstants, blend factors and
// the destination are all drawn from a seeded generator (every byte
// independent, nothing a pattern could hide), quads at random places and
// texture coordinates, flat (orthographic) and in perspective. The products
// of bytes in those loops take 16-bit multiplies and the swap tables
// comparisons; each must give the reference's every bit.
TEST_F(GXScenes, OneStageAndFormLoopsMatchTheReferenceOnRandomInputs) {
  std::mt19937 rng(114);
  texA = encodeMipChain(noiseImage(rng, 64, 32), 64, 32, 0, GX_TF_RGBA8);
  texB = encodeMipChain(noiseImage(rng, 24, 20), 24, 20, 0, GX_TF_RGBA8);
  texC = encodeMipChain(noiseImage(rng, 32, 32), 32, 32, 0, GX_TF_RGB565);
  const GXBlendFactor factors[] = {GX_BL_ZERO,     GX_BL_ONE,         GX_BL_SRCCLR,   GX_BL_INVSRCCLR,
                                   GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_BL_DSTALPHA, GX_BL_INVDSTALPHA};
  struct Case {
    uint32_t seed;
    GXTevColorArg b, c;      // colour = b * c (or b alone when c is ONE)
    GXTevAlphaArg ab, ac;
    int stages;              // 1, or 2 (the second times or plus a second texture)
    GXTevScale scale = GX_CS_SCALE_1;
    bool plainSwaps = false;  // every other quad without swap tables (the product chains take only those)
  };
  const Case cases[] = {
      {1, GX_CC_TEXC, GX_CC_RASC, GX_CA_TEXA, GX_CA_RASA, 1},   // texture times channel
      {2, GX_CC_TEXC, GX_CC_ONE, GX_CA_TEXA, GX_CA_KONST, 1},   // texture, alpha by a konstant
      {3, GX_CC_RASC, GX_CC_ONE, GX_CA_RASA, GX_CA_KONST, 1},   // channel alone
      {4, GX_CC_KONST, GX_CC_ONE, GX_CA_TEXA, GX_CA_RASA, 1},   // konstant colour
      {5, GX_CC_TEXC, GX_CC_RASC, GX_CA_TEXA, GX_CA_RASA, 2},   // light-map form
      {6, GX_CC_TEXC, GX_CC_RASC, GX_CA_TEXA, GX_CA_RASA, 3},   // glow form
      {7, GX_CC_TEXC, GX_CC_KONST, GX_CA_TEXA, GX_CA_RASA, 2},  // products with konstants
      // One product stage the one-stage loops do not take: the alpha the
      // texture's times the konstant, or the colour doubled.
      {8, GX_CC_TEXC, GX_CC_RASC, GX_CA_TEXA, GX_CA_KONST, 1, GX_CS_SCALE_1, true},
      {9, GX_CC_RASC, GX_CC_TEXC, GX_CA_RASA, GX_CA_TEXA, 1, GX_CS_SCALE_2, true},
      {10, GX_CC_TEXC, GX_CC_RASC, GX_CA_KONST, GX_CA_TEXA, 1, GX_CS_SCALE_2, true},
  };
  auto frame = [&](const Case& k) {
    std::mt19937 r(k.seed);
    auto b8 = [&] { return uint8_t(r()); };
    clearEfb({b8(), b8(), b8(), b8()}, 0x800000);
    texturedFormat();
    GXTexObj obj[3];
    GXInitTexObj(&obj[0], texA.data(), 64, 32, GX_TF_RGBA8, GX_REPEAT, GX_MIRROR, false);
    GXInitTexObj(&obj[1], texB.data(), 24, 20, GX_TF_RGBA8, GX_MIRROR, GX_CLAMP, false);
    GXInitTexObj(&obj[2], texC.data(), 32, 32, GX_TF_RGB565, GX_CLAMP, GX_REPEAT, false);
    for (int i = 0; i < 3; ++i) {
      GXInitTexObjLOD(&obj[i], GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
      GXLoadTexObj(&obj[i], uint8_t(i));
    }
    GXSetTevKColor(GX_KCOLOR0, {b8(), b8(), b8(), b8()});
    const GXTevColorChan chans[] = {GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA};
    GXSetTevSwapModeTable(GX_TEV_SWAP1, chans[r() & 3], chans[r() & 3], chans[r() & 3], chans[r() & 3]);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, chans[r() & 3], chans[r() & 3], chans[r() & 3], chans[r() & 3]);
    for (int q = 0; q < 24; ++q) {
      if (q % 2) perspective();
      else pixelProjection();
      const uint8_t map = uint8_t(r() % 3);
      GXSetNumTevStages(uint8_t(k.stages == 1 ? 1 : 2));
      GXSetTevOrder(0, GX_TEXCOORD0, map, GX_COLOR0A0);
      const GXTevSwapSel ras = GXTevSwapSel(r() % 3), tex = GXTevSwapSel(r() % 3);
      if (k.plainSwaps && q % 2 == 0) GXSetTevSwapMode(0, GX_TEV_SWAP0, GX_TEV_SWAP0);
      else GXSetTevSwapMode(0, ras, tex);
      GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
      GXSetTevKAlphaSel(0, GX_TEV_KASEL_K0_A);
      GXSetTevColorIn(0, GX_CC_ZERO, k.b, k.c, GX_CC_ZERO);
      GXSetTevAlphaIn(0, GX_CA_ZERO, k.ab, k.ac, GX_CA_ZERO);
      GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, k.scale, true, GX_TEVPREV);
      GXSetTevAlphaOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
      if (k.stages > 1) {
        GXSetTevOrder(1, GX_TEXCOORD0, uint8_t((map + 1) % 3), GX_COLOR0A0);
        GXSetTevSwapMode(1, GX_TEV_SWAP0, GX_TEV_SWAP0);
        GXSetTevKColorSel(1, GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(1, GX_TEV_KASEL_K0_A);
        if (k.stages == 3) GXSetTevColorIn(1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_ONE, GX_CC_CPREV);
        else GXSetTevColorIn(1, GX_CC_ZERO, GX_CC_CPREV, k.c == GX_CC_KONST ? GX_CC_KONST : GX_CC_TEXC, GX_CC_ZERO);
        GXSetTevAlphaIn(1, GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO);
        GXSetTevColorOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
        GXSetTevAlphaOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
      }
      const uint32_t mode = r() % 6;
      GXSetBlendMode(mode < 3 ? GX_BM_BLEND : mode == 3 ? GX_BM_NONE : mode == 4 ? GX_BM_SUBTRACT : GX_BM_LOGIC,
                     factors[r() % 8], factors[r() % 8], GXLogicOp(r() % 16));
      GXSetZMode(q % 4 == 1, GX_LEQUAL, q % 4 == 1);
      // A quad of random corners (so its spans start and end anywhere) and
      // texture coordinates that reach past the edges (wrapping and clamping).
      auto corner = [&](float x, float y) {
        const float s = float(int(r() % 4000) - 1000) / 700.0f, t = float(int(r() % 4000) - 1000) / 700.0f;
        const uint32_t c = r();
        if (q % 2) tv(x / 16.0f - 20.0f, 15.0f - y / 16.0f, -30.0f - float(r() % 40), c, s, t);
        else tv(x, y, -float(r() % 0xFFFFFF), c, s, t);
      };
      const float x0 = float(r() % 600), y0 = float(r() % 440);
      const float x1 = x0 + 1 + float(r() % 300), y1 = y0 + 1 + float(r() % 200);
      GXBegin(GX_QUADS, GX_VTXFMT1, 4);
      corner(x0, y0);
      corner(x1 + float(r() % 40), y0 + float(r() % 9));
      corner(x1, y1);
      corner(x0 - float(r() % 40), y1);
      GXEnd();
    }
    GXDrawDone();
    return efbHash();
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "case " << k.seed);
    expectFastPathsMatchTheReference([&] { return frame(k); });
  }
}

// Chains of products and the two- and three-stage forms over every kind of
// stage texture: mipmapped (one level or two blended, the level per lane,
// a mag filter unlike the min filter's), nearest, of no power of two,
// without a coordinate; chains through registers with their inputs either
// way round, the last colour doubled, each kind of alpha; with and without
// fog, under random blends, on quads whose spans start and end anywhere.
// The fast path at four and eight lanes, one worker and the most, gives
// the reference path's bytes.
TEST_F(GXScenes, ChainsAndFormsMatchTheReferenceOnEveryKindOfTexture) {
  std::mt19937 rng(211);
  texA = encodeMipChain(noiseImage(rng, 64, 32), 64, 32, 6, GX_TF_RGBA8);
  texB = encodeMipChain(noiseImage(rng, 32, 32), 32, 32, 5, GX_TF_RGB565);
  texC = encodeMipChain(noiseImage(rng, 24, 20), 24, 20, 0, GX_TF_RGBA8);
  const GXBlendFactor factors[] = {GX_BL_ZERO,     GX_BL_ONE,         GX_BL_SRCCLR,   GX_BL_INVSRCCLR,
                                   GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_BL_DSTALPHA, GX_BL_INVDSTALPHA};
  enum Alpha { kKonst, kTexKonst, kTexRas };
  struct Case {
    uint32_t seed;
    int stages;
    bool chain;      // a chain of products, else a form (times or plus each later stage)
    Alpha alpha;     // a chain's alpha
    bool doubled;    // a chain's last colour doubled
  };
  const Case cases[] = {
      {1, 1, true, kTexKonst, false}, {2, 1, true, kTexRas, true},   {3, 1, true, kKonst, true},
      {4, 2, true, kTexKonst, false}, {5, 2, true, kKonst, false},   {6, 3, true, kTexKonst, false},
      {7, 3, true, kKonst, false},    {8, 2, false, kKonst, false},  {9, 3, false, kKonst, false},
  };
  // Texture objects: 0-2 mipmapped (linear between linear levels; nearest
  // of nearest with a bias; linear levels magnified by the nearest texel),
  // 3 nearest, 4 of no power of two with min and mag filters unlike.
  auto frame = [&](const Case& k) {
    std::mt19937 r(k.seed);
    auto b8 = [&] { return uint8_t(r()); };
    clearEfb({b8(), b8(), b8(), b8()}, 0x800000);
    texturedFormat();
    GXTexObj obj[5];
    GXInitTexObj(&obj[0], texA.data(), 64, 32, GX_TF_RGBA8, GX_REPEAT, GX_MIRROR, true);
    GXInitTexObj(&obj[1], texB.data(), 32, 32, GX_TF_RGB565, GX_MIRROR, GX_CLAMP, true);
    GXInitTexObj(&obj[2], texA.data(), 64, 32, GX_TF_RGBA8, GX_CLAMP, GX_REPEAT, true);
    GXInitTexObj(&obj[3], texB.data(), 32, 32, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, false);
    GXInitTexObj(&obj[4], texC.data(), 24, 20, GX_TF_RGBA8, GX_MIRROR, GX_REPEAT, false);
    GXInitTexObjLOD(&obj[0], GX_LIN_MIP_LIN, GX_LINEAR, 0, 6, 0, false, false, 1);
    GXInitTexObjLOD(&obj[1], GX_NEAR_MIP_NEAR, GX_NEAR, 0.5f, 4, 0.75f, false, false, 1);
    GXInitTexObjLOD(&obj[2], GX_LIN_MIP_NEAR, GX_NEAR, 0, 3, -0.5f, false, false, 1);
    GXInitTexObjLOD(&obj[3], GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
    GXInitTexObjLOD(&obj[4], GX_LINEAR, GX_NEAR, 0, 0, 0, false, false, 1);
    for (int i = 0; i < 5; ++i) GXLoadTexObj(&obj[i], uint8_t(i));
    GXSetTevKColor(GX_KCOLOR0, {b8(), b8(), b8(), b8()});
    GXSetNumTevStages(uint8_t(k.stages));
    for (int q = 0; q < 24; ++q) {
      if (q % 2) perspective();
      else pixelProjection();
      const GXTevRegID regs[] = {GX_TEVPREV, GX_TEVREG0, GX_TEVREG1, GX_TEVREG2};
      const GXTevColorArg regArgs[] = {GX_CC_CPREV, GX_CC_C0, GX_CC_C1, GX_CC_C2};
      GXTevColorArg before = GX_CC_RASC;
      for (int n = 0; n < k.stages; ++n) {
        const bool last = n + 1 == k.stages;
        const uint8_t map = uint8_t(r() % 6);  // 5: a map without a coordinate (one texel)
        GXSetTevOrder(uint32_t(n), map == 5 ? GX_TEXCOORD_NULL : GX_TEXCOORD0, map == 5 ? 0 : map,
                      n == 0 ? GX_COLOR0A0 : GX_COLOR_NULL);
        GXSetTevSwapMode(uint32_t(n), GX_TEV_SWAP0, GX_TEV_SWAP0);
        GXSetTevKColorSel(uint32_t(n), GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(uint32_t(n), GX_TEV_KASEL_K0_A);
        const uint32_t reg = last ? 0 : r() % 4;
        if (k.chain) {
          if (r() % 2) GXSetTevColorIn(uint32_t(n), GX_CC_ZERO, GX_CC_TEXC, before, GX_CC_ZERO);
          else GXSetTevColorIn(uint32_t(n), GX_CC_ZERO, before, GX_CC_TEXC, GX_CC_ZERO);
          if (!last) GXSetTevAlphaIn(uint32_t(n), GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
          else if (k.alpha == kKonst) GXSetTevAlphaIn(uint32_t(n), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
          else GXSetTevAlphaIn(uint32_t(n), GX_CA_ZERO, GX_CA_TEXA, k.alpha == kTexKonst ? GX_CA_KONST : GX_CA_RASA,
                               GX_CA_ZERO);
          GXSetTevColorOp(uint32_t(n), GX_TEV_ADD, GX_TB_ZERO, last && k.doubled ? GX_CS_SCALE_2 : GX_CS_SCALE_1,
                          true, regs[reg]);
          before = regArgs[reg];
        } else {
          const bool plus = r() % 2, keep = r() % 2;
          if (n == 0) GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
          else if (plus) GXSetTevColorIn(uint32_t(n), GX_CC_ZERO, GX_CC_TEXC, GX_CC_ONE, GX_CC_CPREV);
          else GXSetTevColorIn(uint32_t(n), GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO);
          if (n == 0) GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
          else if (keep) GXSetTevAlphaIn(uint32_t(n), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
          else GXSetTevAlphaIn(uint32_t(n), GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO);
          GXSetTevColorOp(uint32_t(n), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
        }
        GXSetTevAlphaOp(uint32_t(n), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
      }
      randomMipQuad(r, q, factors);
    }
    GXDrawDone();
    return efbHash();
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "case " << k.seed);
    expectFastPathsMatchTheReference([&] { return frame(k); });
  }
}

// One stage over a mipmapped texture or with a konstant factor, which the
// one-stage loop multiplies in 16-bit halves: colour and alpha each the
// texel, the texel times the channel or the konstant (either way round), an
// alpha the konstant alone, a colour doubled; textures mipmapped with each level filter
// (linear or nearest levels, blended or the nearest level, a bias and a
// least level) and without; every other quad with swap tables, every
// fourth fogged, under random blends, on quads whose spans start and end
// anywhere. The fast path at four and eight lanes, one worker and the
// most, gives the reference path's bytes.
TEST_F(GXScenes, OneStageMipLevelsAndKonstantsMatchTheReference) {
  std::mt19937 rng(307);
  texA = encodeMipChain(noiseImage(rng, 64, 32), 64, 32, 6, GX_TF_RGBA8);
  texB = encodeMipChain(noiseImage(rng, 32, 32), 32, 32, 5, GX_TF_RGB565);
  const GXBlendFactor factors[] = {GX_BL_ZERO,     GX_BL_ONE,         GX_BL_SRCCLR,   GX_BL_INVSRCCLR,
                                   GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_BL_DSTALPHA, GX_BL_INVDSTALPHA};
  struct Case {
    uint32_t seed;
    GXTevColorArg b, c;  // colour = b * c (the texel alone when c is ONE)
    GXTevAlphaArg ab, ac, ad;
    GXTevScale scale = GX_CS_SCALE_1;
    bool clamp = true;
  };
  const Case cases[] = {
      {1, GX_CC_TEXC, GX_CC_RASC, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO},   // texture times channel
      {2, GX_CC_TEXC, GX_CC_ONE, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA},    // texture alone
      {3, GX_CC_TEXC, GX_CC_KONST, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO}, // texture times konstant
      {4, GX_CC_KONST, GX_CC_TEXC, GX_CA_KONST, GX_CA_TEXA, GX_CA_ZERO}, // the other way round
      {5, GX_CC_TEXC, GX_CC_KONST, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST}, // alpha the konstant
      {6, GX_CC_TEXC, GX_CC_RASC, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO},  // channel colour, konstant alpha
      {7, GX_CC_TEXC, GX_CC_KONST, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO},  // konstant colour, channel alpha
      // Doubled colours: clamped to 8 bits, or to 10 and then by the output.
      {8, GX_CC_TEXC, GX_CC_RASC, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO, GX_CS_SCALE_2},
      {9, GX_CC_TEXC, GX_CC_ONE, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST, GX_CS_SCALE_2, false},
      {10, GX_CC_KONST, GX_CC_TEXC, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO, GX_CS_SCALE_2},
  };
  auto frame = [&](const Case& k) {
    std::mt19937 r(k.seed);
    auto b8 = [&] { return uint8_t(r()); };
    clearEfb({b8(), b8(), b8(), b8()}, 0x800000);
    texturedFormat();
    GXTexObj obj[5];
    GXInitTexObj(&obj[0], texA.data(), 64, 32, GX_TF_RGBA8, GX_REPEAT, GX_MIRROR, true);
    GXInitTexObj(&obj[1], texB.data(), 32, 32, GX_TF_RGB565, GX_MIRROR, GX_CLAMP, true);
    GXInitTexObj(&obj[2], texA.data(), 64, 32, GX_TF_RGBA8, GX_CLAMP, GX_REPEAT, true);
    GXInitTexObj(&obj[3], texB.data(), 32, 32, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, true);
    GXInitTexObj(&obj[4], texA.data(), 64, 32, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, false);
    GXInitTexObjLOD(&obj[0], GX_LIN_MIP_LIN, GX_LINEAR, 0, 6, 0, false, false, 1);
    GXInitTexObjLOD(&obj[1], GX_NEAR_MIP_NEAR, GX_NEAR, 0.5f, 4, 0.75f, false, false, 1);
    GXInitTexObjLOD(&obj[2], GX_LIN_MIP_NEAR, GX_LINEAR, 0, 3, -0.5f, false, false, 1);
    GXInitTexObjLOD(&obj[3], GX_NEAR_MIP_LIN, GX_NEAR, 1, 5, 0.25f, false, false, 1);
    GXInitTexObjLOD(&obj[4], GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
    for (int i = 0; i < 5; ++i) GXLoadTexObj(&obj[i], uint8_t(i));
    GXSetTevKColor(GX_KCOLOR0, {b8(), b8(), b8(), b8()});
    const GXTevColorChan chans[] = {GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA};
    GXSetTevSwapModeTable(GX_TEV_SWAP1, chans[r() & 3], chans[r() & 3], chans[r() & 3], chans[r() & 3]);
    GXSetNumTevStages(1);
    GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(0, GX_TEV_KASEL_K0_A);
    GXSetTevColorIn(0, GX_CC_ZERO, k.b, k.c, GX_CC_ZERO);
    GXSetTevAlphaIn(0, GX_CA_ZERO, k.ab, k.ac, k.ad);
    GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, k.scale, k.clamp, GX_TEVPREV);
    GXSetTevAlphaOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    for (int q = 0; q < 24; ++q) {
      if (q % 2) perspective();
      else pixelProjection();
      GXSetTevOrder(0, GX_TEXCOORD0, uint8_t(r() % 5), GX_COLOR0A0);
      if (q % 4 < 2) GXSetTevSwapMode(0, GX_TEV_SWAP0, GX_TEV_SWAP0);
      else GXSetTevSwapMode(0, GX_TEV_SWAP1, GX_TEV_SWAP1);
      randomMipQuad(r, q, factors);
    }
    GXDrawDone();
    return efbHash();
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "case " << k.seed);
    expectFastPathsMatchTheReference([&] { return frame(k); });
  }
}

// Mipmapped one-stage draws whose texture coordinates cross the sampler's
// clamp of texel units (1e6) inside a row: magnified at level 0 and
// minified between levels 1 and 2, either sign, both axes, flat and in
// perspective, so that a group lies each side of the clamp and across it at
// each level it samples.
TEST_F(GXScenes, OneStageMipLevelsClampFarCoordinatesAsTheReference) {
  std::mt19937 rng(1e6);
  texA = encodeMipChain(noiseImage(rng, 64, 32), 64, 32, 5, GX_TF_RGBA8);
  auto frame = [&](GXTexFilter minFilter) {
    clearEfb({20, 30, 40, 255});
    pixelProjection();
    texturedFormat();
    GXTexObj obj;
    GXInitTexObj(&obj, texA.data(), 64, 32, GX_TF_RGBA8, GX_REPEAT, GX_MIRROR, true);
    GXInitTexObjLOD(&obj, minFilter, GX_LINEAR, 0, 5, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    GXSetNumTevStages(1);
    modulate(0, 0);
    GXSetZMode(false, GX_ALWAYS, false);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    // The clamp reaches s at 1e6 / 64 = 15625 at level 0, 31250 at level 1;
    // t at 31250 at level 0.
    struct Band {
      float s0, s1, t0, t1;
    };
    const Band bands[] = {
        {15624.0f, 15626.5f, 0.1f, 0.5f},      // magnified (a quarter texel a pixel), across level 0's
        {-15626.5f, -15624.0f, 0.3f, 0.6f},    // the same below zero
        {31240.0f, 31265.0f, 0.2f, 2.5f},      // 2.5 texels a pixel, levels 1 and 2, across level 1's
        {0.4f, 9.0f, 31249.0f, 31251.0f},      // t across level 0's down the rows
    };
    float y = 0;
    for (const Band& b : bands) {
      GXBegin(GX_QUADS, GX_VTXFMT1, 4);
      tv(3.5f, y + 1, -1, 0xFFE0C0A0u, b.s0, b.t0);
      tv(637.0f, y + 1, -1, 0xA0C0E0FFu, b.s1, b.t0);
      tv(637.0f, y + 58, -1, 0x80FF80FFu, b.s1, b.t1);
      tv(3.5f, y + 58, -1, 0xFF8080C0u, b.s0, b.t1);
      GXEnd();
      y += 60;
    }
    // In perspective: the coordinates' step grows along the row.
    perspective();
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    tv(-30, -2, -5, 0xFFFFFFFFu, 15620.0f, 0.1f);
    tv(30, -2, -80, 0xFFFFFFFFu, 15640.0f, 0.1f);
    tv(30, -30, -80, 0xFFFFFFFFu, 15640.0f, 3.0f);
    tv(-30, -30, -5, 0xFFFFFFFFu, 15620.0f, 3.0f);
    GXEnd();
    pixelProjection();
    GXDrawDone();
    return efbHash();
  };
  for (GXTexFilter f : {GX_LIN_MIP_LIN, GX_NEAR_MIP_LIN}) {
    SCOPED_TRACE(testing::Message() << "min filter " << f);
    expectFastPathsMatchTheReference([&] { return frame(f); });
  }
}

// Lit, textured quads in perspective through the one-stage loops, each
// filter, with q one at every vertex (its plane then 1 / w's, so one
// division serves the coordinates and the channel) and with q from a
// texture matrix: the same at every vertex but not one, and changing
// across the quad, down it, or both (the planes then differ in one term).
TEST_F(GXScenes, PerspectiveLitTexturesMatchTheReferenceWhateverTheirQ) {
  std::mt19937 rng(4242);
  texA = encodeMipChain(noiseImage(rng, 64, 64), 64, 64, 6, GX_TF_RGBA8);
  struct Case {
    GXTexFilter minFilter;
    float qs, qt, q1;  // the matrix's q row: q = qs s + qt t + q1 (none: 0, 0, 0)
  };
  const Case cases[] = {
      {GX_LINEAR, 0, 0, 0},        {GX_NEAR, 0, 0, 0},         {GX_LIN_MIP_LIN, 0, 0, 0},
      {GX_NEAR_MIP_NEAR, 0, 0, 0}, {GX_LINEAR, 0, 0, 2},       {GX_LIN_MIP_LIN, 0.05f, 0, 1},
      {GX_LINEAR, 0, 0.05f, 1},    {GX_LIN_MIP_LIN, 0.03f, 0.04f, 1},
  };
  auto frame = [&](const Case& k) {
    clearEfb({20, 30, 40, 255}, 0xFFFFFF);
    texturedFormat();
    if (k.q1 != 0.0f) {
      Mtx m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {k.qs, k.qt, 0, k.q1}};
      GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX3x4);
      GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, false, GX_PTIDENTITY);
    }
    GXTexObj obj;
    GXInitTexObj(&obj, texA.data(), 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_MIRROR, true);
    GXInitTexObjLOD(&obj, k.minFilter, k.minFilter == GX_NEAR || k.minFilter == GX_NEAR_MIP_NEAR ? GX_NEAR : GX_LINEAR, 0, 6, 0, false, false,
                    1);
    GXLoadTexObj(&obj, 0);
    GXSetNumTevStages(1);
    modulate(0, 0);
    GXSetTevSwapMode(0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    GXSetTevAlphaOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    GXSetZMode(true, GX_LEQUAL, true);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    perspective();
    // A floor running into the distance (magnified near, minified far), its
    // corners in either order (a triangle's first two corners on one row
    // give q and 1 / w one step along the row, whatever the third's q), and
    // a wall at a slant, each corner its own colour.
    GXBegin(GX_QUADS, GX_VTXFMT1, 12);
    tv(-2.5f, -1, -4, 0xFFE0C0A0u, 0, 0);
    tv(2.5f, -1, -4, 0x40C0E0FFu, 8, 0);
    tv(30, -1, -60, 0x80FF80FFu, 8, 60);
    tv(-30, -1, -60, 0xFF8080C0u, 0, 60);
    tv(2.5f, -1, -4, 0x40C0E0FFu, 8, 0);
    tv(-2.5f, -1, -4, 0xFFE0C0A0u, 0, 0);
    tv(-30, -1, -60, 0xFF8080C0u, 0, 60);
    tv(30, -1, -60, 0x80FF80FFu, 8, 60);
    tv(-30, 25, -20, 0x2040FFFFu, -3, -2);
    tv(10, 25, -90, 0xFFFF2080u, 5, -2);
    tv(10, -5, -90, 0x10FF10FFu, 5, 4);
    tv(-30, -5, -20, 0xFFFFFFFFu, -3, 4);
    GXEnd();
    GXDrawDone();
    return efbHash();
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << k.minFilter << ", q row " << k.qs << " " << k.qt << " " << k.q1);
    expectFastPathsMatchTheReference([&] { return frame(k); });
  }
}

// The work counters a benchmark reads: each draw under the kind its state
// shows, a triangle's pixels its area inside the draw rectangle (a quad half
// off the screen counts its visible half), copies their source rectangles.
TEST_F(GXScenes, CountersSortTheWorkByWhatTheStateShows) {
  GXDrawDone();
  hostGXResetCounters();
  quad(100, 100, 200, 150, -10, {255, 0, 0, 255});        // orthographic: 5,000 pixels
  quad(600, 0, 700, 100, -10, {255, 0, 0, 255});          // half of it on the screen
  hostGXSetRenderTarget(1);
  quad(0, 0, 64, 64, -10, {0, 255, 0, 255});              // on the render target
  hostGXSetRenderTarget(0);
  perspective();
  GXSetZMode(true, GX_LEQUAL, true);
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);                   // opaque 3D
  vertex(-1, -1, -5, {0, 0, 255, 255});
  vertex(1, -1, -5, {0, 0, 255, 255});
  vertex(0, 1, -5, {0, 0, 255, 255});
  GXEnd();
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);                   // blended 3D, culled by nothing
  vertex(-1, -1, -5, {0, 0, 255, 128});
  vertex(1, -1, -5, {0, 0, 255, 128});
  vertex(0, 1, -5, {0, 0, 255, 128});
  GXEnd();
  GXSetDispCopySrc(0, 0, 640, 448);
  GXSetDispCopyDst(640, 448);
  GXCopyDisp(scratch(), false);
  GXDrawDone();
  GXHostCounters c;
  hostGXCounters(c);
  EXPECT_EQ(c.draws[kGXLayer2D], 2u);
  EXPECT_EQ(c.triangles[kGXLayer2D], 4u);
  EXPECT_EQ(c.pixels[kGXLayer2D], 5000u + 4000u);
  EXPECT_EQ(c.draws[kGXLayerTarget], 1u);
  EXPECT_EQ(c.pixels[kGXLayerTarget], 64u * 64u);
  EXPECT_EQ(c.draws[kGXLayerOpaque], 1u);
  EXPECT_EQ(c.triangles[kGXLayerOpaque], 1u);
  // The triangle spans 2 x 2 units at distance 5 through a 1.2 x 1.6 lens on a 640 x 480 viewport.
  const double area = 0.5 * (2 * 1.2 / 5 * 320) * (2 * 1.6 / 5 * 240);
  EXPECT_NEAR(double(c.pixels[kGXLayerOpaque]), area, 1.0);
  EXPECT_EQ(c.pixels[kGXLayerBlended], c.pixels[kGXLayerOpaque]);
  EXPECT_EQ(c.draws[kGXLayerDispCopy], 1u);
  EXPECT_EQ(c.pixels[kGXLayerDispCopy], 640u * 448u);
  EXPECT_EQ(c.displayPixels, 640u * 448u);
  EXPECT_EQ(c.draws[kGXLayerTexCopy], 0u);
}

// The display copy's vertical filter on incompressible pixels: an EFB of
// noise copied with random filter taps (gamma 1.0) gives the bytes that the
// filtered image, worked out here by the filter's rule (taps 0-1 on the line
// above, 2-4 on the line, 5-6 below, (sum + 32) / 64 capped at 255, the
// edges repeating their line), gives when drawn and copied unfiltered.
TEST_F(GXScenes, FilteredDisplayCopiesMatchTheFilterRuleOnNoise) {
  std::mt19937 rng(1140);
  std::vector<uint8_t> noise(640 * 480 * 4);
  for (uint8_t& b : noise) b = uint8_t(rng());
  for (size_t i = 3; i < noise.size(); i += 4) noise[i] = 255;
  // Draws `rgba` (640 x 480) into the EFB pixel for pixel.
  auto drawImage = [&](const std::vector<uint8_t>& rgba) {
    texA = encodeMipChain(rgba, 640, 480, 0, GX_TF_RGBA8);
    setupState();
    texturedFormat();
    GXTexObj obj;
    GXInitTexObj(&obj, texA.data(), 640, 480, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, false);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    GXSetNumTevStages(1);
    GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR0A0);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    GXSetTevAlphaOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetZMode(false, GX_ALWAYS, false);
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    tv(0, 0, -1, 0xFFFFFFFFu, 0, 0);
    tv(640, 0, -1, 0xFFFFFFFFu, 1, 0);
    tv(640, 480, -1, 0xFFFFFFFFu, 1, 1);
    tv(0, 480, -1, 0xFFFFFFFFu, 0, 1);
    GXEnd();
    GXDrawDone();
  };
  const uint8_t pattern[12][2] = {};
  auto copy = [&](bool filter, const uint8_t taps[7], uint16_t width) {
    GXSetCopyFilter(false, pattern, filter, taps);
    GXSetDispCopyGamma(GX_GM_1_0);
    GXSetDispCopySrc(0, 0, width, 480);
    GXSetDispCopyDst(width, 480);
    GXSetDispCopyYScale(1.0f);
    std::vector<uint8_t> out(((width + 15u) & ~15u) * 2 * 480, 0xA5);
    GXCopyDisp(out.data(), false);
    GXDrawDone();
    return out;
  };
  // After three rounds of random taps, weights whose sum lies at the edge
  // of what 16-bit lanes hold (256: the largest sum, 255 x 256 + 32, fits;
  // 257 takes the wide sums) and a sum capped nearly everywhere, over widths
  // that leave a rest of the line to the scalar loop.
  // Those rounds copy the noise with bands of three white rows in its left
  // half: a white pixel between white ones gives the largest sums.
  std::vector<uint8_t> banded = noise;
  for (size_t y = 0; y < 480; ++y)
    for (size_t x = 0; y % 7 < 3 && x < 320; ++x) std::fill_n(&banded[(y * 640 + x) * 4], 3, uint8_t(255));
  struct Fixed {
    uint8_t taps[7];
    uint16_t width;
  };
  const Fixed fixed[] = {
      {{40, 40, 40, 40, 16, 40, 40}, 633},
      {{40, 40, 40, 40, 17, 40, 40}, 640},
      {{0, 0, 63, 63, 63, 0, 0}, 638},
      {{63, 0, 0, 2, 0, 0, 63}, 604},
  };
  for (int round = 0; round < 3 + int(std::size(fixed)); ++round) {
    uint8_t taps[7];
    for (uint8_t& t : taps) t = uint8_t(rng() % (round == 2 ? 64 : 20));  // the last sums past 64: capped
    uint16_t width = 640;
    if (round >= 3) {
      std::copy(std::begin(fixed[round - 3].taps), std::end(fixed[round - 3].taps), taps);
      width = fixed[round - 3].width;
    }
    const std::vector<uint8_t>& image = round >= 3 ? banded : noise;
    drawImage(image);
    for (uint32_t y = 0; y < 480; y += 97)
      for (uint32_t x = 0; x < 640; x += 89) {
        const uint8_t* p = &image[(size_t(y) * 640 + x) * 4];
        ASSERT_EQ(hostGXEfbColor(x, y), uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]) << x << "," << y;
      }
    std::vector<uint8_t> filtered = image;
    const int wA = taps[0] + taps[1], wM = taps[2] + taps[3] + taps[4], wB = taps[5] + taps[6];
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        for (int k = 0; k < 3; ++k) {
          auto at = [&](int yy) { return int(image[(size_t(std::clamp(yy, 0, 479)) * 640 + size_t(x)) * 4 + size_t(k)]); };
          filtered[(size_t(y) * 640 + size_t(x)) * 4 + size_t(k)] =
              uint8_t(std::min(255, (wA * at(y - 1) + wM * at(y) + wB * at(y + 1) + 32) / 64));
        }
    for (uint32_t lanes : {4u, 8u})
      for (uint32_t workers : {1u, hostGXMaxWorkers()}) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", lanes " << hostGXSetSpanLanes(lanes)
                                        << ", workers " << workers);
        hostGXSetWorkers(workers);
        drawImage(image);
        const std::vector<uint8_t> got = copy(true, taps, width);
        drawImage(filtered);
        EXPECT_TRUE(copy(false, taps, width) == got);
      }
  }
}
