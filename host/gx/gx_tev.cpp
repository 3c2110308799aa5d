// The combiner (texture environment) of the software GPU: up to 16 stages,
// each d +/- lerp(a, b, c) with bias, scale and clamp, over textures, the
// rasterised lighting channels, the K constants and four registers.

#include <algorithm>
#include <cmath>

#include "host/gx/gx_raster.h"

namespace {

struct Rgba {
  int c[4];
};

// Rounds a 0..1 float to the nearest byte, e.g. 0.5 gives 127.5 + 0.5, so 128; NaN fails the v > 0
// test and so gives 0, like any value at or below zero.
int toByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return int(v * 255.0f + 0.5f);
}

// The high byte becomes component 0, so a sampled texel is expected packed with red in the top
// byte and alpha in the bottom.
Rgba unpack(uint32_t v) { return {{int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)}}; }

// Output component i takes the input component named by entry i of the chosen swap table; the & 3
// masks keep any stored byte a valid index.
Rgba swapped(const GXHostState& st, const Rgba& in, uint8_t table) {
  const uint8_t* sw = st.swapTable[table & 3];
  return {{in.c[sw[0] & 3], in.c[sw[1] & 3], in.c[sw[2] & 3], in.c[sw[3] & 3]}};
}

// Selectors below 8 give fractions, e.g. sel 2 gives 6 * 255 / 8 = 191; 0x0C..0x0F give component
// comp of one K colour; from 0x10 one component is repeated, e.g. 0x15 reads kColor[1] component
// (5 >> 2) = 1, green; 8..0x0B fall through to 0.
int konstComponent(const GXHostState& st, uint8_t sel, int comp) {
  if (sel < 8) return (8 - sel) * 255 / 8;  // 8/8 .. 1/8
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

int clamp8(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
int clamp10(int v) { return v < -1024 ? -1024 : v > 1023 ? 1023 : v; }

// One combiner operation over 8-bit a, b, c and the wide d.
int combine(int a, int b, int c, int d, uint8_t op, uint8_t bias, uint8_t scale, uint8_t clamp) {
  a = clamp8(a);
  b = clamp8(b);
  c = clamp8(c);
  // Rounded blend of a toward b by c/255, e.g. a 0, b 255, c 128 gives 32767 / 255 = 128.
  int lerp = (a * (255 - c) + b * c + 127) / 255;
  int v = op == GX_TEV_SUB ? d - lerp : d + lerp;
  if (bias == GX_TB_ADDHALF) v += 128;
  else if (bias == GX_TB_SUBHALF) v -= 128;
  switch (scale) {
    case GX_CS_SCALE_2: v *= 2; break;
    case GX_CS_SCALE_4: v *= 4; break;
    // Floor division for both signs: 3 gives 1 and -3 gives -2, not the -1 that plain C division
    // would give.
    case GX_CS_DIVIDE_2: v = v >= 0 ? v / 2 : -((-v + 1) / 2); break;
    default: break;
  }
  return clamp ? clamp8(v) : clamp10(v);
}

Rgba channelColor(const GXFragment& f, uint8_t chan) {
  if (chan == GX_COLOR_ZERO || chan == GX_COLOR_NULL) return {{0, 0, 0, 0}};
  // COLOR0, ALPHA0, COLOR0A0 read channel 0; the others channel 1.
  uint32_t base = (chan == GX_COLOR0 || chan == GX_ALPHA0 || chan == GX_COLOR0A0) ? kGXVaryColor0 : kGXVaryColor1;
  Rgba out;
  for (int i = 0; i < 4; ++i) out.c[i] = toByte(f.vary[base + i]);
  return out;
}

Rgba textureColor(const GXHostState& st, const GXFragment& f, const GXTevStageState& s) {
  if (s.map == GX_TEXMAP_NULL || s.map >= GX_MAX_TEXMAP) return {{0, 0, 0, 0}};
  // An out-of-range coordinate falls back to coordinate 0; with no coordinates at all the test
  // below fails and the texture is sampled at (0, 0) with lod 0.
  uint32_t coord = s.coord < f.numTexCoords ? s.coord : 0;
  float sc = 0.0f, tc = 0.0f, lod = 0.0f;
  if (coord < f.numTexCoords) {
    sc = f.st[coord][0];
    tc = f.st[coord][1];
    const GXTexObj& tex = st.texMap[s.map];
    float w = float(tex.width), h = float(tex.height);
    // Screen-space derivatives are scaled to texels, e.g. a dx of 1/64 over a 128-wide texture
    // spans 2 texels and gives lod 1; zero derivatives give -16.
    float lx = std::hypot(f.dx[coord][0] * w, f.dx[coord][1] * h);
    float ly = std::hypot(f.dy[coord][0] * w, f.dy[coord][1] * h);
    float rho = std::max(lx, ly);
    lod = rho > 0.0f ? std::log2(rho) : -16.0f;
  }
  return unpack(gxSampleTexture(st, s.map, sc, tc, lod));
}

}  // namespace

void gxTevShade(const GXHostState& st, const GXFragment& f, uint32_t out[4]) {
  // Registers start at zero for each fragment, so a stage reading a register nothing has written
  // gets 0.
  Rgba reg[4] = {};  // PREV, REG0, REG1, REG2
  // A count of zero still runs stage 0, and larger counts are cut to the stage array size.
  uint32_t n = st.numTevStages ? std::min<uint32_t>(st.numTevStages, GX_MAX_TEVSTAGE) : 1;
  Rgba last = {};
  for (uint32_t i = 0; i < n; ++i) {
    const GXTevStageState& s = st.tev[i];
    Rgba tex = swapped(st, textureColor(st, f, s), s.texSwap);
    Rgba ras = swapped(st, channelColor(f, s.color), s.rasSwap);
    Rgba k;
    for (int c = 0; c < 3; ++c) k.c[c] = konstComponent(st, s.kColorSel, c);
    k.c[3] = konstComponent(st, s.kAlphaSel, 3);
    auto colorArg = [&](uint8_t arg, int c) -> int {
      switch (arg) {
        case GX_CC_CPREV: return reg[0].c[c];
        case GX_CC_APREV: return reg[0].c[3];
        case GX_CC_C0: return reg[1].c[c];
        case GX_CC_A0: return reg[1].c[3];
        case GX_CC_C1: return reg[2].c[c];
        case GX_CC_A1: return reg[2].c[3];
        case GX_CC_C2: return reg[3].c[c];
        case GX_CC_A2: return reg[3].c[3];
        case GX_CC_TEXC: return tex.c[c];
        case GX_CC_TEXA: return tex.c[3];
        case GX_CC_RASC: return ras.c[c];
        case GX_CC_RASA: return ras.c[3];
        case GX_CC_ONE: return 255;
        case GX_CC_HALF: return 128;
        case GX_CC_KONST: return k.c[c];
        default: return 0;
      }
    };
    auto alphaArg = [&](uint8_t arg) -> int {
      switch (arg) {
        case GX_CA_APREV: return reg[0].c[3];
        case GX_CA_A0: return reg[1].c[3];
        case GX_CA_A1: return reg[2].c[3];
        case GX_CA_A2: return reg[3].c[3];
        case GX_CA_TEXA: return tex.c[3];
        case GX_CA_RASA: return ras.c[3];
        case GX_CA_KONST: return k.c[3];
        default: return 0;
      }
    };
    Rgba result;
    for (int c = 0; c < 3; ++c)
      result.c[c] = combine(colorArg(s.colorIn[0], c), colorArg(s.colorIn[1], c), colorArg(s.colorIn[2], c),
                            colorArg(s.colorIn[3], c), s.colorOp, s.colorBias, s.colorScale, s.colorClamp);
    result.c[3] = combine(alphaArg(s.alphaIn[0]), alphaArg(s.alphaIn[1]), alphaArg(s.alphaIn[2]),
                          alphaArg(s.alphaIn[3]), s.alphaOp, s.alphaBias, s.alphaScale, s.alphaClamp);
    for (int c = 0; c < 3; ++c) reg[s.colorOut & 3].c[c] = result.c[c];
    reg[s.alphaOut & 3].c[3] = result.c[3];
    last = result;
  }
  // The output is the last stage's result, whatever register it was written to, clamped to a byte
  // here even if that stage had clamping off.
  for (int c = 0; c < 4; ++c) out[c] = uint32_t(clamp8(last.c[c]));
}
