// The fast path of the software GPU: the combiner, texturing and pixel-engine
// state resolved once per draw into a small pipeline, and a rasteriser that
// computes per pixel only what that pipeline reads.
//
// Every value that decides a pixel is computed with the same operations in the
// same order as the plain path (gx_raster.cpp's rasterReference, gx_tev.cpp,
// gx_texture.cpp): what is saved is only work whose result is not used (the
// varyings and texture derivatives nobody reads, the combiner inputs a stage
// does not select, a texel decode the cache already holds), and work moved
// where it cannot change a result (the depth test before shading when the
// alpha compare passes every alpha). The scene tests hold both paths to the
// same bytes.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_pixel.h"
#include "host/gx/gx_raster.h"
#include "host/gx/gx_span.h"
#include "host/gx/gx_texture_layout.h"
#include "host/os/host_allocator.h"

namespace {

using namespace gxpix;

// Rows of the combiner's input table, per pixel and stage.
enum : uint8_t { kRowPrev = 0, kRowTex = 4, kRowRas = 5, kRowKonst = 6, kRowOne = 7, kRowHalf = 8, kRowZero = 9 };

struct Sampler {
  const GXDecodedTexture* tex = nullptr;  // null: the stage's texture reads as 0
  GXTexObj obj{};
  uint32_t lastWhole = 0;
  bool needLod = false;                    // the result depends on the level of detail
};

struct Stage {
  bool hasMap = false;                     // a texture map is named (else tex = 0)
  uint8_t map = 0;
  uint8_t coord = 0;
  bool hasCoord = false;                   // coord < number of texture coordinates
  int8_t chan = -1;                        // lighting channel 0 or 1, -1 for zero
  uint8_t texSwap[4], rasSwap[4];
  int k[4];
  uint8_t cRow[4], cAlpha[4];              // colour inputs a..d: row, read alpha
  uint8_t aRow[4];
  uint8_t colorOp, colorBias, colorScale, colorClamp, colorOut;
  uint8_t alphaOp, alphaBias, alphaScale, alphaClamp, alphaOut;
};

// Combiner set-ups with a loop of their own (the render-state set-up's usual
// ones); each gives exactly what the general loop gives.
enum Mode : uint8_t {
  kModeGeneral,
  kModeRas,      // one stage: the lighting channel
  kModeTexRas,   // one stage: texture times the lighting channel
};

struct Pipe {
  GXHostState st;
  Mode mode = kModeGeneral;                          // the draw's state, kept while its triangles wait for the workers
  uint32_t numStages = 1;
  Stage stages[GX_MAX_TEVSTAGE];
  Sampler samplers[GX_MAX_TEXMAP];
  bool needChan[2] = {false, false};
  bool needW = false;
  uint32_t numTexCoords = 0;
  // Pixel engine.
  bool zEnable, zUpdate, depthFirst;
  uint8_t zFunc;
  bool alphaAlways;
  bool alphaPass[256];
  bool fog;
  bool writes;                             // colour or alpha reaches the EFB
  uint8_t pixelFmt;
  // Several pixels at a time (gx_span.h): one plain stage whose colour and
  // alpha are each the channel, the texture, the konstant or texture times
  // channel, or the general combiner (resolveGeneral); null otherwise.
  GXSpanFn span = nullptr;
  GXSpanPairFn spanPair = nullptr;  // two short rows in one group (eight lanes)
  GXSpanDraw spanDraw;
  uint32_t pixelQuarters = 4;       // a pixel's cost against an untextured one's, in quarters
};

uint32_t gSpanLanes = 0;                   // 0: not chosen yet

uint32_t widestLanes() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2") && gxSpanWide8(GXSpanDraw{})) return 8;
#endif
  return 4;
}

bool gPipeValid = false;
Pipe gPipe;                                // the current draw's pipeline

void colorArgRow(uint8_t arg, uint8_t& row, uint8_t& alpha) {
  alpha = 0;
  switch (arg) {
    case GX_CC_CPREV: row = 0; break;
    case GX_CC_APREV: row = 0; alpha = 1; break;
    case GX_CC_C0: row = 1; break;
    case GX_CC_A0: row = 1; alpha = 1; break;
    case GX_CC_C1: row = 2; break;
    case GX_CC_A1: row = 2; alpha = 1; break;
    case GX_CC_C2: row = 3; break;
    case GX_CC_A2: row = 3; alpha = 1; break;
    case GX_CC_TEXC: row = kRowTex; break;
    case GX_CC_TEXA: row = kRowTex; alpha = 1; break;
    case GX_CC_RASC: row = kRowRas; break;
    case GX_CC_RASA: row = kRowRas; alpha = 1; break;
    case GX_CC_ONE: row = kRowOne; break;
    case GX_CC_HALF: row = kRowHalf; break;
    case GX_CC_KONST: row = kRowKonst; break;
    default: row = kRowZero; break;
  }
}

uint8_t alphaArgRow(uint8_t arg) {
  switch (arg) {
    case GX_CA_APREV: return 0;
    case GX_CA_A0: return 1;
    case GX_CA_A1: return 2;
    case GX_CA_A2: return 3;
    case GX_CA_TEXA: return kRowTex;
    case GX_CA_RASA: return kRowRas;
    case GX_CA_KONST: return kRowKonst;
    default: return kRowZero;
  }
}

int konstComponent(const GXHostState& st, uint8_t sel, int comp) {
  if (sel < 8) return (8 - sel) * 255 / 8;
  if (sel >= 0x0C && sel <= 0x0F) {
    const GXColor& k = st.kColor[sel - 0x0C];
    const uint8_t v[4] = {k.r, k.g, k.b, k.a};
    return v[comp];
  }
  if (sel >= 0x10) {
    const GXColor& k = st.kColor[sel & 3];
    const uint8_t v[4] = {k.r, k.g, k.b, k.a};
    return v[(sel - 0x10) >> 2 & 3];
  }
  return 0;
}

bool isLinear(uint8_t filter) { return filter == GX_LINEAR || filter == GX_LIN_MIP_NEAR || filter == GX_LIN_MIP_LIN; }

uint32_t sample(const Sampler& T, float s, float t, float lod);

// The general combiner in the wide loops: every stage's texture either none,
// one texel whatever the coordinates (a uniform texture, or a stage without a
// coordinate, which samples (0, 0) at level 0), or sampled at level 0 where
// the level of detail decides nothing (no mip levels, filters alike).
bool resolveGeneral(const Pipe& P, GXSpanDraw& D) {
  D.general = true;
  D.numStages = P.numStages;
  D.chanUsed[0] = P.needChan[0];
  D.chanUsed[1] = P.needChan[1];
  for (uint32_t i = 0; i < P.numStages; ++i) {
    const Stage& S = P.stages[i];
    GXSpanStage& G = D.stages[i];
    const Sampler* T = S.hasMap ? &P.samplers[S.map] : nullptr;
    if (T && T->tex) {
      if (!S.hasCoord) {
        const uint32_t v = sample(*T, 0.0f, 0.0f, 0.0f);
        G.tex = kGXStageTexUniform;
        for (int k = 0; k < 4; ++k) G.uniformRGBA[k] = int32_t(v >> (24 - 8 * k) & 255);
      } else if (T->tex->uniform) {
        G.tex = kGXStageTexUniform;
        for (int k = 0; k < 4; ++k) G.uniformRGBA[k] = int32_t(T->tex->uniformTexel >> (24 - 8 * k) & 255);
      } else {
        const int w = T->tex->w[0], h = T->tex->h[0];
        if (w <= 0 || h <= 0) return D.general = false;
        G.tex = kGXStageTexSampled;
        G.linear = isLinear(T->obj.magFilter);
        if (T->needLod) {
          if (std::isnan(T->obj.lodBias)) return D.general = false;
          const GXTexObj& o = T->obj;
          G.lod = true;
          G.minLinear = isLinear(o.minFilter);
          G.magLinear = isLinear(o.magFilter);
          G.lodBias = o.lodBias;
          G.magBelow = magnifyBelow(o.lodBias);
          G.objW = float(o.width);
          G.objH = float(o.height);
          G.mip = o.mipmap && o.minFilter != GX_NEAR && o.minFilter != GX_LINEAR;
          if (G.mip) {
            // Levels halve down to 1 texel: powers of two when level 0 is.
            G.mipNearest = o.minFilter == GX_NEAR_MIP_NEAR || o.minFilter == GX_LIN_MIP_NEAR;
            G.lodHi = std::max(0.0f, std::min(o.maxLod, float(T->lastWhole)));
            G.lodLo = std::min(std::max(0.0f, o.minLod), G.lodHi);
            G.levels = int(std::min<uint32_t>(T->tex->levels, 11));
            for (int l = 0; l < G.levels; ++l) {
              G.levelTexels[l] = T->tex->texels[l].data();
              G.levelW[l] = T->tex->w[l];
              G.levelH[l] = T->tex->h[l];
              const int lw = G.levelW[l], lh = G.levelH[l];
              if (lw <= 0 || lh <= 0 || (lw & (lw - 1)) != 0 || (lh & (lh - 1)) != 0) return D.general = false;
            }
          }
        }
        G.pow2 = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
        G.tw = w;
        G.th = h;
        G.twShift = __builtin_ctz(uint32_t(w));
        G.wrapS = T->obj.wrapS;
        G.wrapT = T->obj.wrapT;
        G.texels = T->tex->texels[0].data();
      }
    }
    if (S.coord >= 8) return D.general = false;
    G.coord = S.coord;
    G.chan = S.chan;
    std::memcpy(G.texSwap, S.texSwap, 4);
    std::memcpy(G.rasSwap, S.rasSwap, 4);
    for (int c = 0; c < 4; ++c) G.k[c] = S.k[c];
    std::memcpy(G.cRow, S.cRow, 4);
    std::memcpy(G.cAlpha, S.cAlpha, 4);
    std::memcpy(G.aRow, S.aRow, 4);
    G.colorOp = S.colorOp; G.colorBias = S.colorBias; G.colorScale = S.colorScale; G.colorClamp = S.colorClamp;
    G.colorOut = S.colorOut;
    G.alphaOp = S.alphaOp; G.alphaBias = S.alphaBias; G.alphaScale = S.alphaScale; G.alphaClamp = S.alphaClamp;
    G.alphaOut = S.alphaOut;
  }
  return true;
}

void resolve(const GXHostState& state) {
  Pipe& P = gPipe;
  P.st = state;
  const GXHostState& st = P.st;
  P.numStages = st.numTevStages ? std::min<uint32_t>(st.numTevStages, GX_MAX_TEVSTAGE) : 1;
  P.needChan[0] = P.needChan[1] = false;
  uint32_t numVary = kGXVaryTex + 3 * (st.numTexGens > 8 ? 8u : st.numTexGens);
  P.numTexCoords = (numVary - kGXVaryTex) / 3;
  bool mapUsed[GX_MAX_TEXMAP] = {};
  for (uint32_t i = 0; i < P.numStages; ++i) {
    const GXTevStageState& s = st.tev[i];
    Stage& S = P.stages[i];
    S.hasMap = !(s.map == GX_TEXMAP_NULL || s.map >= GX_MAX_TEXMAP);
    S.map = S.hasMap ? s.map : 0;
    uint32_t coord = s.coord < P.numTexCoords ? s.coord : 0;
    S.coord = uint8_t(coord);
    S.hasCoord = coord < P.numTexCoords;
    if (S.hasMap) mapUsed[S.map] = true;
    if (s.color == GX_COLOR_ZERO || s.color == GX_COLOR_NULL) {
      S.chan = -1;
    } else {
      S.chan = (s.color == GX_COLOR0 || s.color == GX_ALPHA0 || s.color == GX_COLOR0A0) ? 0 : 1;
      P.needChan[S.chan] = true;
    }
    const uint8_t* ts = st.swapTable[s.texSwap & 3];
    const uint8_t* rs = st.swapTable[s.rasSwap & 3];
    for (int c = 0; c < 4; ++c) {
      S.texSwap[c] = ts[c] & 3;
      S.rasSwap[c] = rs[c] & 3;
    }
    for (int c = 0; c < 3; ++c) S.k[c] = konstComponent(st, s.kColorSel, c);
    S.k[3] = konstComponent(st, s.kAlphaSel, 3);
    for (int a = 0; a < 4; ++a) {
      colorArgRow(s.colorIn[a], S.cRow[a], S.cAlpha[a]);
      S.aRow[a] = alphaArgRow(s.alphaIn[a]);
    }
    S.colorOp = s.colorOp; S.colorBias = s.colorBias; S.colorScale = s.colorScale; S.colorClamp = s.colorClamp;
    S.colorOut = s.colorOut & 3;
    S.alphaOp = s.alphaOp; S.alphaBias = s.alphaBias; S.alphaScale = s.alphaScale; S.alphaClamp = s.alphaClamp;
    S.alphaOut = s.alphaOut & 3;
  }
  for (uint32_t m = 0; m < GX_MAX_TEXMAP; ++m) {
    Sampler& T = P.samplers[m];
    T.tex = mapUsed[m] ? gxTexCacheGet(st, m) : nullptr;
    if (!T.tex) continue;
    T.obj = st.texMap[m];
    T.lastWhole = gxTexLastWholeLevel(T.obj.format, T.obj.width, T.obj.height);
    // Without mip levels the level of detail only picks the filter.
    T.needLod = T.obj.mipmap || isLinear(T.obj.magFilter) != isLinear(T.obj.minFilter);
  }
  P.needW = P.needChan[0] || P.needChan[1];
  P.zEnable = st.zEnable != 0;
  P.zUpdate = st.zUpdate != 0;
  P.zFunc = st.zFunc;
  P.alphaAlways = true;
  for (uint32_t a = 0; a < 256; ++a) {
    P.alphaPass[a] = alphaTest(st, a);
    P.alphaAlways = P.alphaAlways && P.alphaPass[a];
  }
  // Shading has no side effects, so with an alpha compare that passes every
  // alpha the depth test may run first whatever GXSetZCompLoc says.
  P.depthFirst = st.zBeforeTex || P.alphaAlways;
  P.fog = st.fogType != GX_FOG_NONE;
  P.writes = st.colorUpdate || (st.alphaUpdate && hasAlpha(st));
  P.pixelFmt = st.pixelFmt;
  P.mode = kModeGeneral;
  const GXTevStageState& s0 = st.tev[0];
  const Stage& S0 = P.stages[0];
  bool plain = P.numStages == 1 && S0.chan >= 0 && s0.colorOp == GX_TEV_ADD && s0.alphaOp == GX_TEV_ADD &&
               s0.colorBias == GX_TB_ZERO && s0.alphaBias == GX_TB_ZERO && s0.colorScale == GX_CS_SCALE_1 &&
               s0.alphaScale == GX_CS_SCALE_1;
  auto in = [](const uint8_t* v, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return v[0] == a && v[1] == b && v[2] == c && v[3] == d;
  };
  // d + lerp(0, 0, c) = d; 0 + lerp(0, b, c) = (b c + 127) / 255: both within 0..255, so the clamp changes nothing.
  if (plain && in(s0.colorIn, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC) &&
      in(s0.alphaIn, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA))
    P.mode = kModeRas;
  else if (plain && S0.hasMap && in(s0.colorIn, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO) &&
           in(s0.alphaIn, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO))
    P.mode = kModeTexRas;
  P.span = nullptr;
  P.spanPair = nullptr;
  bool wide = false;
  GXSpanDraw& D = P.spanDraw;
  D = GXSpanDraw{};
  // The wide loops' one-stage set-ups: colour and alpha each d alone (the
  // channel, the texture, the konstant) or texture times channel or
  // konstant (either way round: lerp(0, b, c) is (b c + 127) / 255); the same
  // values within 0..255 as above, so the clamp changes nothing. A colour
  // may be doubled: at most 510, which the clamp to 8 bits and the last
  // clamp to 0..255 (a 10-bit one leaves it) both cap at 255.
  const bool oneStage = P.numStages == 1 && s0.colorOp == GX_TEV_ADD && s0.alphaOp == GX_TEV_ADD &&
                        s0.colorBias == GX_TB_ZERO && s0.alphaBias == GX_TB_ZERO &&
                        (s0.colorScale == GX_CS_SCALE_1 || s0.colorScale == GX_CS_SCALE_2) &&
                        s0.alphaScale == GX_CS_SCALE_1;
  uint8_t colorSrc = 255, alphaSrc = 255;
  if (oneStage) {
    if (in(s0.colorIn, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC)) colorSrc = kGXSpanRas;
    else if (in(s0.colorIn, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC)) colorSrc = kGXSpanTex;
    else if (in(s0.colorIn, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST)) colorSrc = kGXSpanKonst;
    else if (in(s0.colorIn, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO)) colorSrc = kGXSpanMod;
    else if (in(s0.colorIn, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO) ||
             in(s0.colorIn, GX_CC_ZERO, GX_CC_KONST, GX_CC_TEXC, GX_CC_ZERO))
      colorSrc = kGXSpanTexKonst;
    if (in(s0.alphaIn, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA)) alphaSrc = kGXSpanRas;
    else if (in(s0.alphaIn, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA)) alphaSrc = kGXSpanTex;
    else if (in(s0.alphaIn, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST)) alphaSrc = kGXSpanKonst;
    else if (in(s0.alphaIn, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO)) alphaSrc = kGXSpanMod;
    else if (in(s0.alphaIn, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO) ||
             in(s0.alphaIn, GX_CA_ZERO, GX_CA_KONST, GX_CA_TEXA, GX_CA_ZERO))
      alphaSrc = kGXSpanTexKonst;
  }
  const bool readsRas = colorSrc == kGXSpanRas || colorSrc == kGXSpanMod || alphaSrc == kGXSpanRas ||
                        alphaSrc == kGXSpanMod;
  const bool readsTex = colorSrc == kGXSpanTex || colorSrc == kGXSpanMod || colorSrc == kGXSpanTexKonst ||
                        alphaSrc == kGXSpanTex || alphaSrc == kGXSpanMod || alphaSrc == kGXSpanTexKonst;
  if (colorSrc != 255 && alphaSrc != 255 && (!readsRas || S0.chan >= 0)) {
    D.colorSrc = colorSrc;
    D.alphaSrc = alphaSrc;
    D.colorDouble = s0.colorScale == GX_CS_SCALE_2;
    D.ras = readsRas;
    for (int c = 0; c < 4; ++c) D.konst[c] = S0.k[c];
    if (!readsTex) {
      wide = true;
    } else if (S0.hasMap && S0.hasCoord) {
      const Sampler& T = P.samplers[S0.map];
      // Both filters alike in linearity (always so without a level of detail).
      const bool sameLinear = isLinear(T.obj.magFilter) == isLinear(T.obj.minFilter);
      const bool mipFilter = T.obj.minFilter != GX_NEAR && T.obj.minFilter != GX_LINEAR;
      const bool mixed = !sameLinear && !(T.obj.mipmap && mipFilter);
      if (T.tex && (!T.needLod || ((sameLinear || mixed) && !std::isnan(T.obj.lodBias)))) {
        int w = T.tex->w[0], h = T.tex->h[0];
        D.pow2 = w > 0 && h > 0 && (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
        // Any size without mip levels (the remainders per lane); mip levels of powers of two.
        wide = w > 0 && h > 0 && (D.pow2 || !(T.obj.mipmap && mipFilter));
        D.tex = true;
        D.linear = isLinear(T.obj.magFilter) || mixed;
        if (mixed) {
          D.mixedFilter = true;
          D.minLinear = isLinear(T.obj.minFilter);
          D.magLinear = isLinear(T.obj.magFilter);
          D.lodBias = T.obj.lodBias;
          D.objW = float(T.obj.width);
          D.objH = float(T.obj.height);
        }
        if (T.obj.mipmap && mipFilter) {
          // Levels halve down to 1 texel: powers of two when level 0 is.
          D.mip = true;
          D.mipLinear = T.obj.minFilter == GX_NEAR_MIP_LIN || T.obj.minFilter == GX_LIN_MIP_LIN;
          D.lodBias = T.obj.lodBias;
          D.magBelow = magnifyBelow(T.obj.lodBias);
          D.lodHi = std::max(0.0f, std::min(T.obj.maxLod, float(T.lastWhole)));
          D.lodLo = std::min(std::max(0.0f, T.obj.minLod), D.lodHi);
          D.objW = float(T.obj.width);
          D.objH = float(T.obj.height);
          D.levels = int(std::min<uint32_t>(T.tex->levels, 11));
          for (int l = 0; l < D.levels; ++l) {
            D.levelTexels[l] = T.tex->texels[l].data();
            D.levelW[l] = T.tex->w[l];
            D.levelH[l] = T.tex->h[l];
            wide = wide && (D.levelW[l] & (D.levelW[l] - 1)) == 0 && (D.levelH[l] & (D.levelH[l] - 1)) == 0;
          }
        }
        D.uniform = T.tex->uniform;
        for (int k = 0; k < 4; ++k) D.uniformRGBA[k] = int32_t(T.tex->uniformTexel >> (24 - 8 * k) & 255);
        D.texels = T.tex->texels[0].data();
        D.tw = w;
        D.th = h;
        D.twShift = w > 0 ? __builtin_ctz(uint32_t(w)) : 0;
        D.wrapS = T.obj.wrapS;
        D.wrapT = T.obj.wrapT;
      }
    }
  }
  if (!wide) wide = resolveGeneral(P, D);
  if (wide) {
    std::memcpy(D.texSwap, S0.texSwap, 4);
    std::memcpy(D.rasSwap, S0.rasSwap, 4);
    D.depthFirst = P.depthFirst && P.zEnable;
    D.depthLate = !P.depthFirst && P.zEnable;
    D.zUpdate = P.zUpdate;
    D.zFunc = P.zFunc;
    D.alphaAlways = P.alphaAlways;
    std::memcpy(D.alphaPass, P.alphaPass, sizeof D.alphaPass);
    D.fog = P.fog;
    D.fogParams = fogParams(st);
    D.fogColor[0] = st.fogColor.r;
    D.fogColor[1] = st.fogColor.g;
    D.fogColor[2] = st.fogColor.b;
    D.writes = P.writes;
    D.dstAlpha = hasAlpha(st);
    D.colorUpdate = st.colorUpdate != 0;
    D.alphaUpdate = st.alphaUpdate != 0;
    D.blendType = st.blendType;
    D.blendSrc = st.blendSrc;
    D.blendDst = st.blendDst;
    D.logicOp = st.logicOp;
    D.pixelFmt = st.pixelFmt;
    D.blackIgnoresAlpha =
        P.alphaAlways && (!D.alphaUpdate || D.pixelFmt != GX_PF_RGBA6_Z24) &&
        (D.blendType == GX_BM_NONE || D.blendType == GX_BM_SUBTRACT ||
         (D.blendType == GX_BM_BLEND && D.blendDst != GX_BL_SRCALPHA && D.blendDst != GX_BL_INVSRCALPHA));
    P.span = gxSpanLanes() == 8 ? gxSpanWide8(D) : gxSpanWide4(D);
    P.spanPair = gxSpanLanes() == 8 ? gxSpanPair8(D) : nullptr;
  }
  // The workers' share of a job follows its cost, and pixels differ: timed
  // per triangle on the sample levels against an untextured pixel (about
  // 4 cycles), one texel for all costs 0.5-1, bilinear 1.6-1.9, trilinear
  // 3.5, the general combiner's two or three stages 3.3-4.4.
  if (!P.span) P.pixelQuarters = 32;
  else if (D.general) P.pixelQuarters = 4 * (1 + std::min<uint32_t>(D.numStages, 7));
  else if (D.tex && !D.uniform) P.pixelQuarters = D.mip ? 14 : 7;
  else P.pixelQuarters = 4;
}

uint32_t lerpColor(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t d) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) out |= ((((a >> s) & 255) * wa + ((b >> s) & 255) * wb) / d) << s;
  return out;
}

inline int wrapCoord(int v, int size, uint8_t mode) {
  switch (mode) {
    case GX_REPEAT: {
      int m = v % size;
      return m < 0 ? m + size : m;
    }
    case GX_MIRROR: {
      int period = 2 * size;
      int m = v % period;
      if (m < 0) m += period;
      return m < size ? m : period - 1 - m;
    }
    default: return v < 0 ? 0 : v >= size ? size - 1 : v;
  }
}

// wrapCoord for a power-of-two size: the remainders above are these masks.
inline int wrapPow2(int v, int size, uint8_t mode) {
  switch (mode) {
    case GX_REPEAT: return v & (size - 1);
    case GX_MIRROR: {
      int m = v & (2 * size - 1);
      return m < size ? m : 2 * size - 1 - m;
    }
    default: return v < 0 ? 0 : v >= size ? size - 1 : v;
  }
}

// floor() for |v| <= 1e6 without a library call (baseline x86-64 has no rounding instruction).
inline int floorInt(float v) {
  int i = int(v);
  return i - (v < float(i) ? 1 : 0);
}

inline uint32_t sampleLevel(const Sampler& T, uint32_t level, float s, float tc, bool linear) {
  const GXDecodedTexture& d = *T.tex;
  const int w = d.w[level], h = d.h[level];
  const uint32_t* texels = d.texels[level].data();
  const uint8_t ws = T.obj.wrapS, wt = T.obj.wrapT;
  float u = s * float(w), v = tc * float(h);
  if (!std::isfinite(u) || !std::isfinite(v)) u = v = 0.0f;
  u = std::clamp(u, -1e6f, 1e6f);
  v = std::clamp(v, -1e6f, 1e6f);
  const bool pow2 = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
  if (!linear) {
    if (pow2) return texels[wrapPow2(floorInt(v), h, wt) * w + wrapPow2(floorInt(u), w, ws)];
    return texels[wrapCoord(floorInt(v), h, wt) * w + wrapCoord(floorInt(u), w, ws)];
  }
  u -= 0.5f;
  v -= 0.5f;
  int x0 = floorInt(u), y0 = floorInt(v);
  // Both lie in 0 .. 256: through int is the same truncation without the unsigned conversion's cost.
  uint32_t fx = uint32_t(int((u - float(x0)) * 256.0f)), fy = uint32_t(int((v - float(y0)) * 256.0f));
  fx = std::min(fx, 256u);
  fy = std::min(fy, 256u);
  int xa, xb, ya, yb;
  if (pow2) {
    xa = wrapPow2(x0, w, ws), xb = wrapPow2(x0 + 1, w, ws);
    ya = wrapPow2(y0, h, wt) * w, yb = wrapPow2(y0 + 1, h, wt) * w;
  } else {
    xa = wrapCoord(x0, w, ws), xb = wrapCoord(x0 + 1, w, ws);
    ya = wrapCoord(y0, h, wt) * w, yb = wrapCoord(y0 + 1, h, wt) * w;
  }
  uint32_t c00 = texels[ya + xa], c10 = texels[ya + xb], c01 = texels[yb + xa], c11 = texels[yb + xb];
  // The four channels' sums, two at a time in 32-bit lanes of a 64-bit word
  // (each sum stays below 2^25): the same integers as channel by channel.
  auto spread = [](uint32_t c, uint32_t mask) {
    uint64_t m = c & mask;
    return (m & 0xFFFFu) | (m >> 16) << 32;
  };
  uint64_t out = 0;
  for (int half = 0; half < 2; ++half) {
    uint32_t sh = half * 8, mask = 0x00FF00FFu;
    uint64_t a = spread(c00 >> sh, mask), b = spread(c10 >> sh, mask), c = spread(c01 >> sh, mask),
             d = spread(c11 >> sh, mask);
    uint64_t top = a * (256 - fx) + b * fx, bot = c * (256 - fx) + d * fx;
    uint64_t sum = (top * (256 - fy) + bot * fy + (uint64_t(32768) << 32 | 32768)) >> 16;
    out |= ((sum & 0xFF) | ((sum >> 32) & 0xFF) << 16) << sh;
  }
  return uint32_t(out);
}

uint32_t sample(const Sampler& T, float s, float t, float lod) {
  const GXTexObj& tex = T.obj;
  if (!std::isfinite(lod)) lod = 0.0f;
  lod += tex.lodBias;
  bool magnify = lod <= 0.0f;
  uint8_t filter = magnify ? tex.magFilter : tex.minFilter;
  bool linear = isLinear(filter);
  if (magnify || !tex.mipmap || filter == GX_NEAR || filter == GX_LINEAR) return sampleLevel(T, 0, s, t, linear);
  float hi = std::max(0.0f, std::min(tex.maxLod, float(T.lastWhole)));
  float lo = std::min(std::max(0.0f, tex.minLod), hi);
  lod = std::clamp(lod, lo, hi);
  if (filter == GX_NEAR_MIP_NEAR || filter == GX_LIN_MIP_NEAR) return sampleLevel(T, uint32_t(lod + 0.5f), s, t, linear);
  uint32_t l0 = uint32_t(lod);
  uint32_t frac = uint32_t((lod - float(l0)) * 256.0f);
  uint32_t a = sampleLevel(T, l0, s, t, linear);
  if (frac == 0) return a;
  uint32_t b = sampleLevel(T, l0 + 1, s, t, linear);
  return lerpColor(a, b, 256 - frac, frac, 256);
}

int toByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return int(v * 255.0f + 0.5f);
}

inline int clamp8(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
inline int clamp10(int v) { return v < -1024 ? -1024 : v > 1023 ? 1023 : v; }

inline int combine(int a, int b, int c, int d, uint8_t op, uint8_t bias, uint8_t scale, uint8_t clamp) {
  a = clamp8(a);
  b = clamp8(b);
  c = clamp8(c);
  int lerp = (a * (255 - c) + b * c + 127) / 255;
  int v = op == GX_TEV_SUB ? d - lerp : d + lerp;
  if (bias == GX_TB_ADDHALF) v += 128;
  else if (bias == GX_TB_SUBHALF) v -= 128;
  switch (scale) {
    case GX_CS_SCALE_2: v *= 2; break;
    case GX_CS_SCALE_4: v *= 4; break;
    case GX_CS_DIVIDE_2: v = v >= 0 ? v / 2 : -((-v + 1) / 2); break;
    default: break;
  }
  return clamp ? clamp8(v) : clamp10(v);
}

// Rasterises rows and columns `r` of triangle `T` with pipeline `P`.
void rasterFast(const Pipe& P, const GXTriSetup& T, const GXRect& r) {
  const GXHostState& st = P.st;
  // A plane that does not change across the triangle (orthographic views,
  // 2x4 texture matrices) gives its start value at every pixel, whatever the
  // signs of the zero steps: its reciprocal is the same at every pixel.
  const uint32_t numCoords = T.numVary > kGXVaryTex ? (T.numVary - kGXVaryTex) / 3 : 0;
  bool qFlat[8] = {};
  float qInv[8] = {};
  // Only a flat plane's reciprocal is ever read: the others divide per pixel.
  for (uint32_t i = 0; i < numCoords && i < 8; ++i) {
    uint32_t k = kGXVaryTex + 3 * i + 2;
    qFlat[i] = T.vdx[k] == 0.0f && T.vdy[k] == 0.0f;
    qInv[i] = qFlat[i] && T.v0[k] != 0.0f ? 1.0f / T.v0[k] : 0.0f;
  }
  const bool wFlat = T.wdx == 0.0f && T.wdy == 0.0f;
  const float wInv = wFlat && T.w0 != 0.0f ? 1.0f / T.w0 : 0.0f;
  auto texAt = [&](uint32_t i, float dxf, float dyf, float out[2]) {
    uint32_t k = kGXVaryTex + 3 * i;
    float s = T.v0[k] + T.vdx[k] * dxf + T.vdy[k] * dyf;
    float t = T.v0[k + 1] + T.vdx[k + 1] * dxf + T.vdy[k + 1] * dyf;
    float iq;
    if (qFlat[i]) {
      iq = qInv[i];
    } else {
      float q = T.v0[k + 2] + T.vdx[k + 2] * dxf + T.vdy[k + 2] * dyf;
      iq = q != 0.0f ? 1.0f / q : 0.0f;
    }
    out[0] = s * iq;
    out[1] = t * iq;
  };
  // The stage's texture colour after its swap (0 without a map or image).
  auto stageTexture = [&](const Stage& S, float dxf, float dyf, int tex[4]) {
    tex[0] = tex[1] = tex[2] = tex[3] = 0;
    if (!S.hasMap) return;
    const Sampler& smp = P.samplers[S.map];
    if (!smp.tex) return;
    float sc = 0.0f, tc = 0.0f, lod = 0.0f;
    if (S.hasCoord) {
      float stc[2];
      texAt(S.coord, dxf, dyf, stc);
      sc = stc[0];
      tc = stc[1];
      if (smp.needLod) {
        float rr[2], d[2];
        texAt(S.coord, dxf + 1.0f, dyf, rr);
        texAt(S.coord, dxf, dyf + 1.0f, d);
        float dx0 = rr[0] - stc[0], dx1 = rr[1] - stc[1], dy0 = d[0] - stc[0], dy1 = d[1] - stc[1];
        float tw = float(smp.obj.width), th = float(smp.obj.height);
        float lx = std::hypot(dx0 * tw, dx1 * th);
        float ly = std::hypot(dy0 * tw, dy1 * th);
        float rho = std::max(lx, ly);
        lod = rho > 0.0f ? std::log2(rho) : -16.0f;
      }
    }
    uint32_t v = sample(smp, sc, tc, lod);
    const int u[4] = {int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
    for (int c = 0; c < 4; ++c) tex[c] = u[S.texSwap[c]];
  };
  const GXSpanFn wide = P.span;
  // Cleared whole only for the general combiner, which reads its planes
  // (most of the struct); the one-stage loops' fields are each set below,
  // the coordinates' to zero without a texture. A clear per triangle and
  // tile was a string store of several hundred bytes.
  GXSpanTri W;
  if (wide && P.spanDraw.general) std::memset(static_cast<void*>(&W), 0, sizeof W);
  if (wide) W.fillWord = nullptr;
  // A flat fill whose every row gives the same word (no step down the
  // lighting channel either; a zero step adds only a signed zero, which no
  // conversion tells apart): the first row's span finds the word, the other
  // rows store it.
  int64_t fillWord = kGXSpanFillUnknown;
  if (wide && !P.spanDraw.general && !P.spanDraw.fog && (!P.spanDraw.tex || P.spanDraw.uniform) && wFlat) {
    const uint32_t base = P.stages[0].chan ? kGXVaryColor1 : kGXVaryColor0;
    bool rows = true;
    if (P.spanDraw.ras)
      for (int i = 0; i < 4; ++i) rows = rows && T.vdx[base + i] == 0.0f && T.vdy[base + i] == 0.0f;
    if (rows) W.fillWord = &fillWord;
  }
  if (wide) {
    const Stage& S = P.stages[0];
    W.fx0 = T.fx0;
    W.z0 = T.z0;
    W.zdx = T.zdx;
    W.wFlat = wFlat;
    W.wInv = wInv;
    W.w0 = T.w0;
    W.wdx = T.wdx;
    const uint32_t base = S.chan ? kGXVaryColor1 : kGXVaryColor0;
    for (int i = 0; i < 4; ++i) {
      W.c0[i] = T.v0[base + i];
      W.cdx[i] = T.vdx[base + i];
    }
    if (P.spanDraw.general) {
      for (int c = 0; c < 2; ++c) {
        const uint32_t b = c ? kGXVaryColor1 : kGXVaryColor0;
        for (int i = 0; i < 4; ++i) {
          W.gc0[c][i] = T.v0[b + i];
          W.gcdx[c][i] = T.vdx[b + i];
        }
      }
      for (uint32_t i = 0; i < numCoords && i < 8; ++i) {
        const uint32_t k = kGXVaryTex + 3 * i;
        W.gqFlat[i] = qFlat[i];
        W.gqInv[i] = qInv[i];
        W.gs0[i] = T.v0[k];
        W.gsdx[i] = T.vdx[k];
        W.gt0[i] = T.v0[k + 1];
        W.gtdx[i] = T.vdx[k + 1];
        W.gq0[i] = T.v0[k + 2];
        W.gqdx[i] = T.vdx[k + 2];
      }
    }
    if (P.spanDraw.tex) {
      const uint32_t k = kGXVaryTex + 3 * S.coord;
      W.qFlat = qFlat[S.coord];
      W.qInv = qInv[S.coord];
      W.s0 = T.v0[k];
      W.sdx = T.vdx[k];
      W.t0 = T.v0[k + 1];
      W.tdx = T.vdx[k + 1];
      W.q0 = T.v0[k + 2];
      W.qdx = T.vdx[k + 2];
    } else {
      W.qFlat = false;
      W.qInv = W.s0 = W.sdx = W.t0 = W.tdx = W.q0 = W.qdx = 0.0f;
      W.sRow = W.tRow = W.qRow = W.sRowDown = W.tRowDown = W.qRowDown = 0.0f;
    }
  }
  const int64_t A0 = T.A[0] * 16, A1 = T.A[1] * 16, A2 = T.A[2] * 16;
  // The edges at column r.x0 of row r.y0 and their steps one row down:
  // each row's values are these plus whole steps, the same integers.
  const int64_t px0 = static_cast<int64_t>(r.x0) * 16 + 8, py0 = static_cast<int64_t>(r.y0) * 16 + 8;
  const int64_t Ey0[3] = {T.A[0] * px0 + T.B[0] * py0 + T.C[0], T.A[1] * px0 + T.B[1] * py0 + T.C[1],
                          T.A[2] * px0 + T.B[2] * py0 + T.C[2]};
  const int64_t Edy[3] = {T.B[0] * 16, T.B[1] * 16, T.B[2] * 16};
  // Rows where an edge is outside at both ends of the columns, and so at
  // every column between, cover nothing: only the rows between the first
  // and last where each edge's larger end is inside are walked. A triangle
  // over several tiles leaves most rows of a tile at its side empty.
  int yBegin = r.y0, yEnd = r.y1;
  {
    const int64_t S[3] = {A0, A1, A2}, lastCol = r.x1 - 1 - r.x0;
    for (int i = 0; i < 3 && yBegin < yEnd; ++i) {
      const int64_t top = Ey0[i] + std::max<int64_t>(0, S[i] * lastCol), step = Edy[i];
      if (step > 0) {
        if (top < 0) yBegin = int(std::clamp<int64_t>(r.y0 + (-top + step - 1) / step, yBegin, yEnd));
      } else if (top < 0) {
        yEnd = yBegin;
      } else if (step < 0 && top + step * (yEnd - 1 - r.y0) < 0) {
        yEnd = int(r.y0 + top / -step + 1);
      }
    }
  }
  // Row y's covered columns x .. xEnd-1 (none: x >= xEnd) and the edges at x.
  auto coveredColumns = [&](int y, int& x, int& xEnd, int64_t& e0, int64_t& e1, int64_t& e2) {
    const int64_t dy = y - r.y0;
    e0 = Ey0[0] + Edy[0] * dy;
    e1 = Ey0[1] + Edy[1] * dy;
    e2 = Ey0[2] + Edy[2] * dy;
    // Skip to the first column inside all three edges (each edge rises or
    // falls steadily along the row).
    x = r.x0;
    xEnd = r.x1;
    {
      const int64_t E[3] = {e0, e1, e2}, S[3] = {A0, A1, A2};
      // An edge the whole rest of the row stays inside (or outside) needs
      // no division: most rows of a large triangle cross one edge or none.
      for (int i = 0; i < 3 && x < xEnd; ++i) {
        int64_t ev = E[i] + S[i] * (x - r.x0);
        if (S[i] > 0 && ev < 0) {
          if (ev + S[i] * (xEnd - 1 - x) < 0) { x = xEnd; break; }
          int64_t steps = (-ev + S[i] - 1) / S[i];
          x = int(std::min<int64_t>(xEnd, x + steps));
        } else if (S[i] < 0) {
          if (ev < 0) { x = xEnd; break; }
          if (ev + S[i] * (xEnd - 1 - x) >= 0) continue;
          int64_t steps = ev / -S[i] + 1;  // columns while ev >= 0
          xEnd = int(std::min<int64_t>(xEnd, x + steps));
        } else if (S[i] == 0 && ev < 0) {
          x = xEnd;
        }
      }
    }
    if (x >= xEnd) return;
    e0 += A0 * (x - r.x0);
    e1 += A1 * (x - r.x0);
    e2 += A2 * (x - r.x0);
  };
  // Each pixel's row terms, as the scalar loop forms them: the step down
  // times the row's offset.
  const uint32_t texK = kGXVaryTex + 3 * P.stages[0].coord;
  const uint32_t chanBase = P.stages[0].chan ? kGXVaryColor1 : kGXVaryColor0;
  auto rowTerms = [&](float dyf, GXSpanRowTerms& o) {
    o.zRow = T.zdy * dyf;
    o.wRow = T.wdy * dyf;
    for (int i = 0; i < 4; ++i) o.cRow[i] = T.vdy[chanBase + i] * dyf;
    if (P.spanDraw.tex) {
      o.sRow = T.vdy[texK] * dyf;
      o.tRow = T.vdy[texK + 1] * dyf;
      o.qRow = T.vdy[texK + 2] * dyf;
      const float dyDown = dyf + 1.0f;
      o.sRowDown = T.vdy[texK] * dyDown;
      o.tRowDown = T.vdy[texK + 1] * dyDown;
      o.qRowDown = T.vdy[texK + 2] * dyDown;
    }
  };
  auto putRow = [&](const GXSpanRowTerms& t) {
    W.zRow = t.zRow;
    W.wRow = t.wRow;
    for (int i = 0; i < 4; ++i) W.cRow[i] = t.cRow[i];
    if (P.spanDraw.tex) {
      W.sRow = t.sRow;
      W.tRow = t.tRow;
      W.qRow = t.qRow;
      W.sRowDown = t.sRowDown;
      W.tRowDown = t.tRowDown;
      W.qRowDown = t.qRowDown;
    }
  };
  const GXSpanPairFn pair = wide && !W.fillWord ? P.spanPair : nullptr;
  // A row found while looking for a pair and not taken: the next row's.
  bool haveNext = false;
  int nextX = 0, nextEnd = 0;
  int64_t nextE[3] = {};
  for (int y = yBegin; y < yEnd; ++y) {
    int x, xEnd;
    int64_t e0, e1, e2;
    if (haveNext) {
      x = nextX, xEnd = nextEnd, e0 = nextE[0], e1 = nextE[1], e2 = nextE[2];
      haveNext = false;
    } else {
      coveredColumns(y, x, xEnd, e0, e1, e2);
    }
    if (x >= xEnd) continue;
    if (fillWord >= 0) {
      uint32_t* row = &gxEfb.color[size_t(y) * 640];
      const uint64_t two = uint64_t(fillWord) << 32 | uint64_t(fillWord);
      for (; x < xEnd && (x & 1); ++x) row[x] = uint32_t(fillWord);
      for (; x + 2 <= xEnd; x += 2) std::memcpy(row + x, &two, sizeof two);
      if (x < xEnd) row[x] = uint32_t(fillWord);
      continue;
    }
    if (fillWord == kGXSpanFillNothing) break;
    float dyf = (y + 0.5f) - T.fy0;
    if (wide) {
      // Two short rows, this and the next, share a group of lanes: a small
      // triangle's rows take half the groups.
      if (pair && xEnd - x <= 4 && y + 1 < yEnd) {
        int xb, xbEnd;
        int64_t f0, f1, f2;
        const int yb = y + 1;
        coveredColumns(yb, xb, xbEnd, f0, f1, f2);
        haveNext = true, nextX = xb, nextEnd = xbEnd, nextE[0] = f0, nextE[1] = f1, nextE[2] = f2;
        if (xb < xbEnd && xbEnd - xb <= 4) {
          haveNext = false;
          GXSpanRowTerms top{}, below{};
          rowTerms(dyf, top);
          rowTerms((yb + 0.5f) - T.fy0, below);
          putRow(top);
          pair(P.spanDraw, W, below, y, x, xEnd, xb, xbEnd);
          ++y;
          continue;
        }
      }
      GXSpanRowTerms row{};
      rowTerms(dyf, row);
      putRow(row);
      if (P.spanDraw.general) {
        for (int c = 0; c < 2; ++c) {
          const uint32_t b = c ? kGXVaryColor1 : kGXVaryColor0;
          for (int i = 0; i < 4; ++i) W.gcRow[c][i] = T.vdy[b + i] * dyf;
        }
        for (uint32_t i = 0; i < numCoords && i < 8; ++i) {
          const uint32_t k = kGXVaryTex + 3 * i;
          W.gsRow[i] = T.vdy[k] * dyf;
          W.gtRow[i] = T.vdy[k + 1] * dyf;
          W.gqRow[i] = T.vdy[k + 2] * dyf;
          const float dyDown = dyf + 1.0f;
          W.gsRowDown[i] = T.vdy[k] * dyDown;
          W.gtRowDown[i] = T.vdy[k + 1] * dyDown;
          W.gqRowDown[i] = T.vdy[k + 2] * dyDown;
        }
      }
      wide(P.spanDraw, W, y, x, xEnd);
      continue;
    }
    uint32_t* colorRow = &gxEfb.color[size_t(y) * 640];
    uint32_t* depthRow = &gxEfb.depth[size_t(y) * 640];
    for (; x < xEnd; ++x, e0 += A0, e1 += A1, e2 += A2) {
      if ((e0 | e1 | e2) < 0) continue;
      float dxf = (x + 0.5f) - T.fx0;
      float z = T.z0 + T.zdx * dxf + T.zdy * dyf;
      // z + 0.5 < 2^24 here, so the signed conversion truncates alike and costs less.
      uint32_t zi = !(z > 0.0f) ? 0u : z >= 16777215.0f ? 16777215u : static_cast<uint32_t>(static_cast<int>(z + 0.5f));
      zi = quantizeDepth(st, zi);
      uint32_t& zbuf = depthRow[x];
      if (P.depthFirst && P.zEnable) {
        if (!compare(P.zFunc, zi, zbuf)) continue;
        if (P.zUpdate) zbuf = zi;
      }
      // Lighting channels.
      int ras[2][4];
      if (P.needW) {
        float w = wInv;
        if (!wFlat) {
          float iw = T.w0 + T.wdx * dxf + T.wdy * dyf;
          w = iw != 0.0f ? 1.0f / iw : 0.0f;
        }
        for (int c = 0; c < 2; ++c) {
          if (!P.needChan[c]) continue;
          uint32_t base = c ? kGXVaryColor1 : kGXVaryColor0;
          for (int i = 0; i < 4; ++i) ras[c][i] = toByte((T.v0[base + i] + T.vdx[base + i] * dxf + T.vdy[base + i] * dyf) * w);
        }
      }
      uint32_t s[4];
      if (P.mode == kModeRas) {
        const Stage& S = P.stages[0];
        for (int c = 0; c < 4; ++c) s[c] = uint32_t(ras[S.chan][S.rasSwap[c]]);
      } else if (P.mode == kModeTexRas) {
        const Stage& S = P.stages[0];
        int tex[4];
        stageTexture(S, dxf, dyf, tex);
        for (int c = 0; c < 4; ++c) s[c] = uint32_t((tex[c] * ras[S.chan][S.rasSwap[c]] + 127) / 255);
      } else {  // the general combiner
        // Row by row, not `= {}`: a block clear per pixel is a string store.
        int R[10][4];
        for (int r = 0; r < 10; ++r)
          for (int i = 0; i < 4; ++i) R[r][i] = r == kRowOne ? 255 : r == kRowHalf ? 128 : 0;
        int last[4] = {0, 0, 0, 0};
        for (uint32_t si = 0; si < P.numStages; ++si) {
          const Stage& S = P.stages[si];
          int tex[4];
          stageTexture(S, dxf, dyf, tex);
          for (int c = 0; c < 4; ++c) {
            R[kRowTex][c] = tex[c];
            R[kRowRas][c] = S.chan >= 0 ? ras[S.chan][S.rasSwap[c]] : 0;
            R[kRowKonst][c] = S.k[c];
          }
          int res[4];
          for (int c = 0; c < 3; ++c)
            res[c] = combine(R[S.cRow[0]][S.cAlpha[0] ? 3 : c], R[S.cRow[1]][S.cAlpha[1] ? 3 : c],
                             R[S.cRow[2]][S.cAlpha[2] ? 3 : c], R[S.cRow[3]][S.cAlpha[3] ? 3 : c], S.colorOp,
                             S.colorBias, S.colorScale, S.colorClamp);
          res[3] = combine(R[S.aRow[0]][3], R[S.aRow[1]][3], R[S.aRow[2]][3], R[S.aRow[3]][3], S.alphaOp, S.alphaBias,
                           S.alphaScale, S.alphaClamp);
          for (int c = 0; c < 3; ++c) R[S.colorOut][c] = res[c];
          R[S.alphaOut][3] = res[3];
          std::memcpy(last, res, sizeof last);
        }
        for (int c = 0; c < 4; ++c) s[c] = uint32_t(clamp8(last[c]));
      }
      if (P.fog) {
        float f = fogFraction(st, zi);
        const uint8_t fc[3] = {st.fogColor.r, st.fogColor.g, st.fogColor.b};
        for (int i = 0; i < 3; ++i) s[i] = static_cast<uint32_t>(s[i] * (1.0f - f) + fc[i] * f + 0.5f);
      }
      if (!P.alphaPass[s[3]]) continue;
      if (!P.depthFirst && P.zEnable) {
        if (!compare(P.zFunc, zi, zbuf)) continue;
        if (P.zUpdate) zbuf = zi;
      }
      if (!P.writes) continue;
      uint32_t old = colorRow[x];
      uint32_t d[4] = {old >> 24, (old >> 16) & 255, (old >> 8) & 255, hasAlpha(st) ? old & 255 : 255};
      uint32_t o[4];
      switch (st.blendType) {
        case GX_BM_BLEND:
          for (int i = 0; i < 4; ++i) {
            uint32_t v = (s[i] * blendFactor(st.blendSrc, true, i, s, d) + d[i] * blendFactor(st.blendDst, false, i, s, d) +
                          127) / 255;
            o[i] = v > 255 ? 255 : v;
          }
          break;
        case GX_BM_SUBTRACT:
          for (int i = 0; i < 4; ++i) o[i] = d[i] > s[i] ? d[i] - s[i] : 0;
          break;
        case GX_BM_LOGIC:
          for (int i = 0; i < 4; ++i) o[i] = logicOp(st.logicOp, s[i], d[i]) & 255;
          break;
        default:
          std::memcpy(o, s, sizeof o);
          break;
      }
      if (!st.colorUpdate) { o[0] = d[0]; o[1] = d[1]; o[2] = d[2]; }
      if (!st.alphaUpdate) o[3] = d[3];
      colorRow[x] = quantizeColor(st, o[0], o[1], o[2], o[3]);
    }
  }
}

// ---- Tiles and workers --------------------------------------------------------------
// Triangles are set up on the command thread and binned by their pixel bounds
// into 64 x 64 screen tiles; at a finish the workers take whole tiles, each
// drawing its tile's triangles in the order they came. A pixel belongs to one
// tile, so no two workers touch the same EFB word and every pixel sees the
// same sequence of writes as on one thread.
constexpr int kTile = 64;
constexpr int kTilesX = (640 + kTile - 1) / kTile, kTilesY = (528 + kTile - 1) / kTile;
constexpr size_t kMaxPending = 16384;      // triangles held before a finish is forced
constexpr size_t kMaxPipes = 256;          // pipelines held before a finish is forced
constexpr uint32_t kMaxWorkers = 16;

struct Binned {
  Binned() {}                              // filled by gxFastTriangle: no clearing first
  uint32_t pipe;
  GXTriSetup T;
};

// Triangles binned for one job. Two of them: while the workers draw one
// (a finish that need not wait, below), the command thread bins into the other.
struct TileSet {
  HostVector<Pipe> pipes;                  // pipelines of the triangles
  HostVector<Binned> tris;
  HostVector<uint32_t> bins[kTilesX * kTilesY];
  HostVector<uint16_t> busy;               // tiles with triangles, in first-use order
  // The triangles' bounds clipped to their tiles, as untextured pixels of
  // the same cost (Pipe::pixelQuarters), and a walk of a tile each.
  uint64_t pixels = 0;
  std::chrono::steady_clock::time_point started;  // when its first triangle was binned
  // The costliest tiles go first: a job ends with its slowest worker, so the
  // small ones left for last keep the workers' shares even. With few tiles
  // for the workers (a shadow pass has 16 for 8) each is split into two
  // items of 32 rows, the top and the bottom half; tiles of many layers
  // into bands of fewer rows (see finishTiles).
  uint64_t cost[kTilesX * kTilesY] = {};   // those of each tile, for the order
  uint32_t split = 1;                      // items per tile in its job: 1, 2, 4 or 8
};
TileSet gTileSets[2];
TileSet* gBin = &gTileSets[0];             // the pending triangles, binned on the command thread
TileSet* gDrawn = &gTileSets[1];           // the set the current tile job draws
int gCurrentPipe = -1;                     // gPipe's index in gBin->pipes, -1 when not there yet

// Helpers and the command thread sleep in the kernel on these words
// (futex: a wait returns at once when the word no longer holds the value
// it was given, so a wake between a check and the sleep is never lost).
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && sizeof(std::atomic<int32_t>) == sizeof(int32_t));

void sleepWhile(const void* word, uint32_t value) {
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void wakeSleepers(const void* word, int n) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0); }

struct Pool {
  HostVector<std::thread> threads;
  std::atomic<uint32_t> job{0};            // bumped at every job that takes helpers, and to stop them
  std::atomic<int32_t> slots{0};           // helpers the current job still takes (0: closed)
  std::atomic<uint32_t> active{0};         // helpers between trying to join and leaving
  std::atomic<uint32_t> sleepers{0};       // helpers asleep on `job`, or about to be
  std::atomic<bool> closing{false};        // the command thread sleeps until no helper is active
  std::atomic<uint32_t> toWake{0};         // helpers the current job's first joiner wakes
  std::atomic<bool> stop{false};
  std::atomic<bool> busy{false};           // a run is binning triangles: jobs follow soon
  std::atomic<uint32_t> next{0};
  uint32_t count = 0;                      // items of the current job
  void (*fn)(uint32_t item, void* ctx) = nullptr;
  void* ctx = nullptr;
};
Pool gPool;
uint32_t gWorkers = 0;                     // 0: not chosen yet
std::atomic<uint64_t> gRunCpuNs{0}, gHelperCpuNs{0};
uint64_t gRunCpuMark = 0;                  // the running thread's clock at its last mark

uint64_t threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint32_t maxWorkers() {
  uint32_t hw = std::thread::hardware_concurrency();
  return std::clamp<uint32_t>(hw ? hw : 1, 1, kMaxWorkers);
}

uint32_t defaultWorkers() {
  if (const char* env = std::getenv("HOST_GX_WORKERS")) {
    char* end = nullptr;
    unsigned long v = std::strtoul(env, &end, 10);
    if (end != env && *end == 0 && v >= 1) return uint32_t(std::min<unsigned long>(v, kMaxWorkers));
  }
  return maxWorkers();
}

void drawTile(uint32_t i, void*) {
  const TileSet& S = *gDrawn;
  uint32_t tile = S.busy[i / S.split];
  const int rows = kTile / int(S.split);
  GXRect tr{int(tile % kTilesX) * kTile, int(tile / kTilesX) * kTile + int(i % S.split) * rows, 0, 0};
  tr.x1 = tr.x0 + kTile;
  tr.y1 = tr.y0 + rows;
  for (uint32_t t : S.bins[tile]) {
    const Binned& b = S.tris[t];
    GXRect r{std::max(tr.x0, b.T.minX), std::max(tr.y0, b.T.minY), std::min(tr.x1, b.T.maxX),
             std::min(tr.y1, b.T.maxY)};
    if (r.x0 < r.x1 && r.y0 < r.y1) rasterFast(S.pipes[b.pipe], b.T, r);
  }
}

void runItems() {
  for (;;) {
    uint32_t i = gPool.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= gPool.count) return;
    gPool.fn(i, gPool.ctx);
  }
}

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins (pausing, never yielding) until done() or `limit` has passed; true
// when done.
template <class Done>
bool spinFor(std::chrono::microseconds limit, Done done) {
  if (limit.count() <= 0) return done();
  const auto since = std::chrono::steady_clock::now();
  for (uint32_t spins = 1;; ++spins) {
    if (done()) return true;
    cpuRelax();
    if ((spins & 31) == 0 && std::chrono::steady_clock::now() - since > limit) return done();
  }
}

// Helpers sleep in the kernel between jobs, after a look of a few
// microseconds during a run (a quarter of a frame's jobs follow the one
// before within that). Looking longer does not pay: a frame's passes post
// their jobs some tens of microseconds apart, and on a machine short of
// cores helpers looking for work take the cores from the command thread and
// from the helpers inside their items (256 crates' view frame at load
// 25-30: 37-49 ms with no look, 78-125 ms with one helper looking for
// 50-500 us). A yield instead of a pause is a system call each time and
// hands the core to whatever else runs.
constexpr auto kHelperSpin = std::chrono::microseconds(2);

// Takes a slot of the current job if one is left and runs its items. Waking
// a sleeper costs the waker some microseconds (tens on a virtual machine
// under load), so the poster wakes one helper at most and the first to join
// wakes the rest the job pays for while the poster gets on with its items.
void joinJob() {
  gPool.active.fetch_add(1);
  int32_t slot = gPool.slots.load();
  while (slot > 0 && !gPool.slots.compare_exchange_weak(slot, slot - 1)) {
  }
  if (slot > 0) {
    // Not when the items are nearly all taken: a helper joining late (the
    // poster took the job's items meanwhile) would wake others for nothing.
    if (const uint32_t more = gPool.toWake.exchange(0)) {
      const uint32_t sleeping = gPool.sleepers.load();
      if (sleeping > 0 && gPool.next.load(std::memory_order_relaxed) + 1 < gPool.count)
        wakeSleepers(&gPool.job, int(std::min(more, sleeping)));
    }
    runItems();
  }
  // The last helper out wakes a command thread waiting to close the job.
  if (gPool.active.fetch_sub(1) == 1 && gPool.closing.load()) wakeSleepers(&gPool.active, 1);
}

// `seen`: the job already running when the thread was made (it may start
// after the next job is posted, and must not miss it). A helper joins a job
// only while it is open (a slot left): it counts itself active first, then
// takes a slot, so a poster that closed its job and saw no helper active
// knows none can still join it. The poster runs items too and waits only
// for the helpers that joined, never for one still waking. The helpers'
// CPU time counts from waking to sleeping, their looking included.
void workerMain(uint32_t seen) {
  uint64_t counted = threadCpuNs();  // the thread's clock as last added to gHelperCpuNs
  for (;;) {
    if (gPool.stop.load()) break;
    if (gPool.job.load() != seen) {
      seen = gPool.job.load();
      joinJob();
      continue;
    }
    if (gPool.busy.load(std::memory_order_relaxed) &&
        spinFor(kHelperSpin, [seen] { return gPool.job.load(std::memory_order_relaxed) != seen; }))
      continue;
    const uint64_t now = threadCpuNs();  // once a sleep: the clock is a system call
    gHelperCpuNs.fetch_add(now - counted, std::memory_order_relaxed);
    counted = now;
    // Counted as a sleeper before the last look: a poster that bumps the job
    // after that look sees the count and wakes the word (both sequentially
    // consistent, so one of the two sees the other), and the kernel sleeps
    // only while the word still holds `seen`.
    gPool.sleepers.fetch_add(1);
    if (gPool.job.load() == seen && !gPool.stop.load()) sleepWhile(&gPool.job, seen);
    gPool.sleepers.fetch_sub(1);
  }
  gHelperCpuNs.fetch_add(threadCpuNs() - counted, std::memory_order_relaxed);
}

void stopPool() {
  gPool.stop = true;
  gPool.job.fetch_add(1);  // a helper about to sleep on the word finds it moved
  wakeSleepers(&gPool.job, INT32_MAX);
  for (std::thread& t : gPool.threads) t.join();
  gPool.threads.clear();
  gPool.stop = false;
}

// Joins the helpers before the pool's statics are destroyed at exit.
struct PoolStopper {
  ~PoolStopper() { stopPool(); }
} gPoolStopper;

void startPool(uint32_t workers) {
  for (uint32_t i = 1; i < workers; ++i) gPool.threads.emplace_back(workerMain, gPool.job.load());
}

void ensureWorkers() {
  if (gWorkers == 0) {
    gWorkers = defaultWorkers();
    startPool(gWorkers);
  }
}

// Pixels of work that pay for waking one helper; a job under this many is
// drawn by the poster alone. A woken helper joins 35-70 microseconds after
// the post (E1A1 at the default workers, load 3-9), and smaller jobs are
// done by then or nearly: the post-process chain's texture checks (32,768-
// 35,840 pixels, 9-12 us alone, 20-43 us with a helper woken), vertex
// batches (40,000-90,000, 40-90 us alone, no faster with one). Each wake-up
// also costs the poster a system call and the helper its start and the
// caches it starts cold, and a helper that joins late holds up the close
// with its last item. A triangle counts its bounds, so a full quad counts
// twice its pixels, as untextured pixels of the same cost (TileSet::pixels).
// At one helper per 32,768 the view frame of 256 crates
// (its shadow passes about 200,000 each, with their copies) spent 56-61 ms
// of CPU at eight workers against 42 at one, at 98,304 41-42 ms, its wall
// time alike (27-30 ms, load 4-6); E1A1 15.5 against 16.5-17.1 ms, its wall
// time alike.
constexpr uint64_t kPixelsPerHelper = 98304;

// A triangle's walk of a tile costs about as much as this many untextured
// pixels whatever it covers (its rows found, its edges and planes stepped):
// a view's receivers, 90 pixels a triangle, cost 15 cycles a pixel where the
// same draws over 600 cost 7.
constexpr uint64_t kTriangleCost = 128;

// How long the command thread (or a helper waiting for a tile) spins for
// another thread's item, a helper's last or a tile under way, before it
// sleeps: items take some microseconds, and a sleeper's wake-up can take
// longer on a busy machine.
constexpr auto kWaitSpin = std::chrono::microseconds(5);

// Closes the job to helpers not yet in it and waits for those that are.
void closeJob() {
  gPool.slots.store(0);
  if (spinFor(kWaitSpin, [] { return gPool.active.load() == 0; })) return;
  // Set before looking again: the helper that leaves last sees it and wakes
  // the word (see workerMain).
  gPool.closing.store(true);
  for (uint32_t a; (a = gPool.active.load()) != 0;) sleepWhile(&gPool.active, a);
  gPool.closing.store(false);
}

// A job left to the helpers (postOnPool without waiting): a tile job, with
// the render target switch waiting for it (the surface the command thread
// draws on next becomes the EFB once that job is joined), perhaps followed
// by a texture copy's items, or a display copy; its `end` runs at the join.
bool gInFlight = false;
bool gInFlightTiles = false;
void (*gInFlightEnd)() = nullptr;
const void* gInFlightWritesBegin = nullptr;  // the memory a texture copy in flight writes
const void* gInFlightWritesEnd = nullptr;
bool gEfbDeferred = false;
GXEfb gEfbAfter;

// A tile item's worth of cost (its triangles' bounds as untextured pixels of
// the same cost, and their walks: TileSet::pixels) that a worker takes at
// once. A job ends when its last item does, and a helper that joins late
// (woken 35-70 us after the post, longer under load) takes a whole item
// then: the yard's glow passes bin 80,000 pixels in a tile of a 256 x 256
// target, 200-460 us a half tile, and their jobs waited 0.1-0.2 ms for such
// a straggler after every other item was done. Smaller items cost a walk
// of the tile's bin each (a bounds test a triangle outside the rows).
constexpr uint64_t kItemPixels = 16384;

// Items per tile (each a band of kTile / n rows): two with few tiles for the
// workers, more while the costliest tile's band costs over kItemPixels.
uint32_t itemsPerTile(const TileSet& S) {
  if (gWorkers < 2 || S.busy.empty()) return 1;
  uint32_t n = S.busy.size() < 4 * size_t(gWorkers) ? 2 : 1;
  const uint64_t costliest = S.cost[S.busy.front()];  // sorted
  while (n < 8 && costliest / n > kItemPixels) n *= 2;
  return n;
}

void clearSet(TileSet& S) {
  S.pixels = 0;
  for (uint16_t t : S.busy) {
    S.bins[t].clear();
    S.cost[t] = 0;
  }
  S.busy.clear();
  S.tris.clear();
  S.pipes.clear();
}

// Waits for the job in flight, taking whatever items of it no helper has
// taken yet: after it every tile drawn so far is in the EFB.
void joinPool() {
  if (!gInFlight) return;
  gInFlight = false;
  runItems();
  closeJob();
  if (gInFlightTiles) clearSet(*gDrawn);
  if (gEfbDeferred) {
    gxEfb = gEfbAfter;
    gEfbDeferred = false;
  }
  gInFlightWritesBegin = gInFlightWritesEnd = nullptr;
  if (void (*end)() = std::exchange(gInFlightEnd, nullptr)) end();
}

// Posts fn(0 .. count-1) to the pool (after the job in flight, if any).
// Only as many helpers are woken as the work's `pixels` pay for: render-to-
// texture passes and small copies cost in proportion to their size, not a
// wake-up of every helper. With `wait` the calling thread runs items too
// and returns when all are done; without, it returns at once when helpers
// were worth waking (true: the job is in flight until joinPool) and runs
// the job itself otherwise.
bool postOnPool(uint32_t count, void (*fn)(uint32_t, void*), void* ctx, uint64_t pixels, bool wait) {
  joinPool();
  ensureWorkers();
  gPool.fn = fn;
  gPool.ctx = ctx;
  gPool.count = count;
  gPool.next.store(0, std::memory_order_relaxed);
  const uint64_t paid =
      std::min<uint64_t>({gPool.threads.size(), wait && count ? count - 1 : count, pixels / kPixelsPerHelper});
  // A job left in flight is offered to a helper already looking for work
  // even when too small to wake one: if none takes it, the join runs it.
  const uint64_t want = wait || !count || gPool.threads.empty() ? paid : std::max<uint64_t>(paid, 1);
  if (want == 0) {
    runItems();
    return false;
  }
  // Before the slots: a helper that takes one sees the job's count to wake.
  gPool.toWake.store(uint32_t(paid > 1 ? paid - 1 : 0));
  gPool.slots.store(int32_t(want));
  gPool.job.fetch_add(1);
  // Helpers still looking take their slots at once; one sleeper is woken
  // here, and the first to join wakes the rest the job pays for (a helper
  // counted as a sleeper that has not slept yet finds the word moved and
  // does not sleep).
  if (paid > 0 && gPool.sleepers.load() > 0) wakeSleepers(&gPool.job, 1);
  if (!wait) {
    gInFlight = true;
    gInFlightTiles = false;
    return true;
  }
  runItems();   // returns once every item is taken; helpers may still be on theirs
  closeJob();
  return false;
}

// Runs fn(0 .. count-1) on the pool and the calling thread; returns when all are done.
void runOnPool(uint32_t count, void (*fn)(uint32_t, void*), void* ctx, uint64_t pixels) {
  postOnPool(count, fn, ctx, pixels, true);
}

// The first triangle of a run: until the run ends (gxWorkersRest) helpers
// look briefly for the next job before sleeping, since the run's tiles,
// copies and the passes after them follow one another closely.
void batchStarted() {
  if (gPool.busy.load(std::memory_order_relaxed)) return;
  ensureWorkers();
  gPool.busy.store(true, std::memory_order_relaxed);
}

// A job that draws the pending tiles and then runs a follow-up's items (a
// texture copy's rows of tiles): follow-up item i touches only the EFB rows
// rowsOf gives and starts once every tile item over them is drawn. Items
// are taken in order, so every tile item is taken before any follow-up item
// waits: a wait is only ever for a tile under way on another worker.
struct AfterTiles {
  uint32_t tileItems = 0;                  // the job's first items: the tiles
  uint32_t count = 0;                      // then the follow-up's
  void (*fn)(uint32_t, void*) = nullptr;
  void* ctx = nullptr;
  void (*rowsOf)(uint32_t, void*, uint32_t&, uint32_t&) = nullptr;
};
AfterTiles gAfter;                                 // the job's: it may be in flight
std::atomic<int32_t> gTileRowItemsLeft[kTilesY];   // per 64-row band, its tile items not yet drawn
std::atomic<uint32_t> gTileRowSleepers{0};         // follow-up items asleep on a band's count

// Waits until band ty's tiles are drawn: a short spin, then a sleep on its
// count, woken by the worker that draws its last tile.
void waitForTileRow(uint32_t ty) {
  std::atomic<int32_t>& left = gTileRowItemsLeft[ty];
  if (spinFor(kWaitSpin, [&left] { return left.load(std::memory_order_acquire) <= 0; })) return;
  gTileRowSleepers.fetch_add(1);
  for (int32_t v; (v = left.load()) > 0;) sleepWhile(&left, uint32_t(v));
  gTileRowSleepers.fetch_sub(1);
}

void tileThenItem(uint32_t i, void* ctx) {
  const AfterTiles& A = *static_cast<const AfterTiles*>(ctx);
  if (i < A.tileItems) {
    drawTile(i, nullptr);
    std::atomic<int32_t>& left = gTileRowItemsLeft[gDrawn->busy[i / gDrawn->split] / kTilesX];
    if (left.fetch_sub(1) == 1 && gTileRowSleepers.load() > 0) wakeSleepers(&left, INT32_MAX);
    return;
  }
  i -= A.tileItems;
  if (A.rowsOf) {
    uint32_t y0 = 0, y1 = 0;
    A.rowsOf(i, A.ctx, y0, y1);
    for (uint32_t ty = y0 / kTile; ty < kTilesY && ty * kTile < y1; ++ty) waitForTileRow(ty);
  }
  A.fn(i, A.ctx);
}

// Draws the pending tiles, followed in the same job by `then`'s items when
// given. Without `wait` (nothing after it reads the EFB before the next
// finish) the job may be left to the helpers while the command thread bins
// the next triangles into the other set; every later job, finish and EFB
// access joins it first, so each pixel still sees its writes in order.
// True when it was left so, `end` then running at the join (the caller's
// to run otherwise).
bool finishTiles(const AfterTiles* then = nullptr, uint64_t thenPixels = 0, bool wait = true,
                 void (*end)() = nullptr) {
  joinPool();
  if (gBin->tris.empty()) return false;
  TileSet& S = *gBin;
  std::sort(S.busy.begin(), S.busy.end(),
            [&S](uint16_t a, uint16_t b) { return S.cost[a] != S.cost[b] ? S.cost[a] > S.cost[b] : a < b; });
  ensureWorkers();
  S.split = itemsPerTile(S);
  const uint32_t tileItems = uint32_t(S.busy.size() * S.split);
  gDrawn = &S;
  gCurrentPipe = -1;
  if (then) {
    for (auto& left : gTileRowItemsLeft) left.store(0, std::memory_order_relaxed);
    for (uint16_t t : S.busy) gTileRowItemsLeft[t / kTilesX].fetch_add(int32_t(S.split), std::memory_order_relaxed);
    gAfter = *then;
    gAfter.tileItems = tileItems;
    if (wait) {
      runOnPool(tileItems + then->count, tileThenItem, &gAfter, S.pixels + thenPixels);
      clearSet(S);
      return false;
    }
  }
  if (postOnPool(then ? tileItems + then->count : tileItems, then ? tileThenItem : drawTile,
                 then ? static_cast<void*>(&gAfter) : nullptr, S.pixels + thenPixels, wait)) {
    gInFlightTiles = true;
    gInFlightEnd = end;
    gBin = &S == &gTileSets[0] ? &gTileSets[1] : &gTileSets[0];  // empty: its job was joined
    return true;
  }
  clearSet(S);
  return false;
}

// A pass the command thread bins slowly (many draws, vertex work, state
// between them: a level's world and cast, a view's receivers) has its
// tiles drawn so far handed to the helpers while it goes on binning, once
// they are worth the helpers and the job before has ended (its join is
// then only bookkeeping: the command thread never waits here). Jobs still
// run one after another, so every pixel sees its writes in the same order.
// A pass binned in a burst (a post-process pass's few quads, a shadow
// caster's silhouettes) keeps its one job at the finish.
constexpr uint64_t kDrawAheadPixels = 2 * kPixelsPerHelper;
constexpr auto kDrawAheadAfter = std::chrono::microseconds(100);

// True when the job in flight has every item taken and no helper in it.
bool jobEnded() {
  return gPool.next.load(std::memory_order_relaxed) >= gPool.count && gPool.active.load() == 0;
}

bool drawAhead() {
  const TileSet& S = *gBin;
  if (S.pixels < kDrawAheadPixels || (S.tris.size() & 15) != 0 || gWorkers < 2) return false;
  if (gInFlight && !jobEnded()) return false;
  return std::chrono::steady_clock::now() - S.started >= kDrawAheadAfter;
}

}  // namespace

void gxPipelineStateChanged() { gPipeValid = false; }

void gxGpuCpuTime(bool start) {
  const uint64_t now = threadCpuNs();
  if (!start) gRunCpuNs.fetch_add(now - std::min(now, gRunCpuMark), std::memory_order_relaxed);
  gRunCpuMark = now;
}

void hostGXGpuCpuNanoseconds(uint64_t& run, uint64_t& helpers) {
  run = gRunCpuNs.load(std::memory_order_relaxed);
  helpers = gHelperCpuNs.load(std::memory_order_relaxed);
}

void gxTilesFinish() { finishTiles(); }

bool gxTilesSample(const void* image) {
  for (const Pipe& P : gBin->pipes)
    for (const Sampler& T : P.samplers)
      if (T.tex && T.obj.image == image) return true;
  return false;
}

bool gxTilesInFlight() { return gInFlight; }

void gxTilesJoin() { joinPool(); }

bool gxTilesWriting(const void* begin, const void* end) {
  return gInFlight && gInFlightWritesBegin && begin < gInFlightWritesEnd && gInFlightWritesBegin < end;
}

void gxTilesSwitchSurface(const GXEfb& next) {
  if (!gxUseReferenceRaster && !gBin->tris.empty()) {
    finishTiles(nullptr, 0, false);
    if (gInFlight) {
      gEfbAfter = next;
      gEfbDeferred = true;
      return;
    }
  } else if (gInFlight && gInFlightTiles) {
    // Nothing binned since: the job in flight draws on the surface it was
    // given and the switch waits for its join like the one above.
    gEfbAfter = next;
    gEfbDeferred = true;
    return;
  } else if (!gInFlight) {
    finishTiles();
  }
  // A display copy still in flight reads the surface it was given, and
  // nothing is drawn on either before it is joined.
  gxEfb = next;
}

void gxParallelForAfterTiles(uint32_t count, void (*fn)(uint32_t item, void* ctx), void* ctx, uint64_t pixels,
                             void (*rowsOf)(uint32_t item, void* ctx, uint32_t& y0, uint32_t& y1), void (*end)(),
                             const void* writesBegin, const void* writesEnd) {
  if (gxUseReferenceRaster || gBin->tris.empty()) {
    joinPool();  // the items read the EFB: not beside a job in flight
    gxParallelFor(count, fn, ctx, pixels);
    if (end) end();
    return;
  }
  AfterTiles then;
  then.count = count;
  then.fn = fn;
  then.ctx = ctx;
  then.rowsOf = rowsOf;
  if (finishTiles(&then, pixels, end == nullptr, end)) {
    gInFlightWritesBegin = writesBegin;
    gInFlightWritesEnd = writesEnd;
    return;
  }
  if (end) end();
}

void gxParallelForBehind(uint32_t count, void (*fn)(uint32_t item, void* ctx), void* ctx, uint64_t pixels,
                         void (*end)()) {
  if (gxUseReferenceRaster) {
    gxParallelFor(count, fn, ctx, pixels);
  } else if (postOnPool(count, fn, ctx, pixels, false)) {
    gInFlightEnd = end;
    return;
  }
  end();
}

void gxWorkersRest() { gPool.busy.store(false, std::memory_order_relaxed); }

void gxParallelFor(uint32_t count, void (*fn)(uint32_t item, void* ctx), void* ctx, uint64_t pixels) {
  if (gxUseReferenceRaster) {
    joinPool();
    for (uint32_t i = 0; i < count; ++i) fn(i, ctx);
    return;
  }
  // With a job in flight the items are of the kinds that touch neither the
  // EFB nor decoded textures (the rest come after a finish, which joins it):
  // vertex batches and texture checks. They run here beside it rather than
  // after it, while the helpers draw, unless it has ended (then its join is
  // only bookkeeping and the items may have helpers).
  if (gInFlight && !jobEnded()) {
    for (uint32_t i = 0; i < count; ++i) fn(i, ctx);
    return;
  }
  runOnPool(count, fn, ctx, pixels);
}

void hostGXSetReferenceRaster(bool on) {
  finishTiles();
  gxUseReferenceRaster = on;
}

void hostGXSetWorkers(uint32_t workers) {
  // The GPU thread hands tiles to the pool inside its runs: the pool is
  // swapped between runs, never under one.
  gxFifoBetweenRuns(
      [](uint32_t n) {
        finishTiles();
        stopPool();
        gWorkers = n ? std::min(n, kMaxWorkers) : defaultWorkers();
        startPool(gWorkers);
      },
      workers);
}

uint32_t hostGXSetSpanLanes(uint32_t lanes) {
  finishTiles();
  gPipeValid = false;
  gSpanLanes = lanes == 4 ? 4 : widestLanes();
  return gSpanLanes;
}

uint32_t gxSpanLanes() {
  if (gSpanLanes == 0) gSpanLanes = widestLanes();
  return gSpanLanes;
}

uint32_t hostGXWorkers() {
  ensureWorkers();
  return gWorkers;
}

uint32_t hostGXMaxWorkers() { return maxWorkers(); }

void gxFastTriangle(const GXHostState& st, const GXTriSetup& T) {
  if (!gPipeValid) {
    resolve(st);  // may finish the pending triangles first (a texture decoded anew)
    gPipeValid = true;
    gCurrentPipe = -1;
  }
  // Drawn while the next ones are binned.
  if (gBin->tris.size() >= kMaxPending || (gCurrentPipe < 0 && gBin->pipes.size() >= kMaxPipes) || drawAhead())
    finishTiles(nullptr, 0, false);
  TileSet& S = *gBin;
  if (S.tris.capacity() < kMaxPending) {
    // The set takes its full room for triangles and pipelines once, written
    // through, rather than growing to the busiest job met so far (a triangle
    // is half a kilobyte, a pipeline 11): the host's memory, resident pages
    // included, then stays where it was at the first frame, however busy a
    // later scene.
    S.tris.resize(kMaxPending);
    std::memset(static_cast<void*>(S.tris.data()), 0, S.tris.size() * sizeof(Binned));
    S.tris.clear();
    S.pipes.assign(kMaxPipes, gPipe);
    S.pipes.clear();
  }
  if (gCurrentPipe < 0) {
    S.pipes.push_back(gPipe);
    gCurrentPipe = int(S.pipes.size() - 1);
  }
  uint32_t index = uint32_t(S.tris.size());
  if (index == 0) {
    batchStarted();
    S.started = std::chrono::steady_clock::now();
  }
  // Copied once, and only the varyings the set-up wrote (nothing reads past them).
  Binned& b = S.tris.emplace_back();
  b.pipe = uint32_t(gCurrentPipe);
  const size_t n = std::min<size_t>(T.numVary, kGXMaxVaryings);
  std::memcpy(&b.T, &T, offsetof(GXTriSetup, v0));
  std::memcpy(b.T.v0, T.v0, n * sizeof(float));
  std::memcpy(b.T.vdx, T.vdx, n * sizeof(float));
  std::memcpy(b.T.vdy, T.vdy, n * sizeof(float));
  int tx0 = T.minX / kTile, tx1 = (T.maxX - 1) / kTile, ty0 = T.minY / kTile, ty1 = (T.maxY - 1) / kTile;
  for (int ty = ty0; ty <= ty1; ++ty)
    for (int tx = tx0; tx <= tx1; ++tx) {
      const uint64_t pixels = uint64_t(std::min(T.maxX, (tx + 1) * kTile) - std::max(T.minX, tx * kTile)) *
                              uint64_t(std::min(T.maxY, (ty + 1) * kTile) - std::max(T.minY, ty * kTile));
      const uint64_t cost = (pixels * gPipe.pixelQuarters + 3) / 4 + kTriangleCost;
      S.pixels += cost;
      S.cost[ty * kTilesX + tx] += cost;
      HostVector<uint32_t>& bin = S.bins[ty * kTilesX + tx];
      if (bin.empty()) S.busy.push_back(uint16_t(ty * kTilesX + tx));
      bin.push_back(index);
    }
}
