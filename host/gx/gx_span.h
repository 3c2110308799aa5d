#pragma once
// The fast path's wide span loops (gx_span_body.h): the usual one-stage
// combiner set-ups (the lighting channel alone, or one texture modulated by
// it) and the general combiner of several stages, then fog, over a row's
// covered columns, several pixels at a time. Not for other folders.

#include <cmath>
#include <cstdint>

#include "host/gx/gx_pixel.h"

// Where a one-stage combiner's colour or alpha comes from: d alone (the
// lighting channel, the texture, the konstant), texture times channel, or
// texture times konstant.
enum : uint8_t { kGXSpanRas, kGXSpanTex, kGXSpanKonst, kGXSpanMod, kGXSpanTexKonst };

// The squared length under which a lane is magnified with the bias `bias`,
// by a margin (zero where the bias is out of any range a texture gives it).
// Magnified means log2 of the longer length, plus the bias, at most zero:
// the squared length at most 2^(-2 bias). The lanes' squared length is the
// exact one after three roundings (two squares and their sum, within 2^-22
// of it), the library's length and logarithm are within an ulp each; the
// margin, 0.9998, keeps the logarithm about 1.4e-4 under the bound, far
// more than all of them.
inline float magnifyBelow(float bias) {
  if (!(bias > -16.0f && bias < 16.0f)) return 0.0f;
  return float(0.9998 * std::exp2(-2.0 * double(bias)));
}

// One stage of the general combiner in the wide loop: its inputs by row of
// the input table (gx_pipeline.cpp's rasterFast), its texture none, the same
// texel everywhere, or sampled: at level 0 with one filter, or (lod) with
// the level of detail per lane choosing the filter and, with mip levels
// (powers of two), the level or the two levels blended.
enum : uint8_t { kGXStageTexNone, kGXStageTexUniform, kGXStageTexSampled };
struct GXSpanStage {
  uint8_t tex = kGXStageTexNone;
  bool linear = false, pow2 = true;
  bool lod = false, minLinear = false, magLinear = false, mip = false, mipNearest = false;
  float lodBias = 0, lodLo = 0, lodHi = 0, objW = 1, objH = 1;
  float magBelow = 0;  // magnifyBelow(lodBias): a group clearly magnified skips its logarithms
  int levels = 1;
  const uint32_t* levelTexels[11] = {};
  int levelW[11] = {}, levelH[11] = {};
  int tw = 1, th = 1, twShift = 0;
  uint8_t wrapS = 0, wrapT = 0;
  const uint32_t* texels = nullptr;
  int32_t uniformRGBA[4] = {};
  uint8_t coord = 0;
  int8_t chan = -1;
  uint8_t texSwap[4] = {0, 1, 2, 3}, rasSwap[4] = {0, 1, 2, 3};
  int32_t k[4] = {};
  uint8_t cRow[4] = {}, cAlpha[4] = {}, aRow[4] = {};
  uint8_t colorOp = 0, colorBias = 0, colorScale = 0, colorClamp = 0, colorOut = 0;
  uint8_t alphaOp = 0, alphaBias = 0, alphaScale = 0, alphaClamp = 0, alphaOut = 0;
};

// What the wide loop reads of a draw, resolved once per draw.
struct GXSpanDraw {
  uint8_t colorSrc = kGXSpanRas, alphaSrc = kGXSpanRas;
  bool colorDouble = false;                 // the colour times two, capped at 255
  int32_t konst[4] = {};
  bool ras = true;                          // the lighting channel is read
  bool tex = false, linear = false;         // the texture is read; bilinear
  const uint32_t* texels = nullptr;         // level 0, 0xRRGGBBAA, tw x th
  int tw = 1, th = 1, twShift = 0;
  bool pow2 = true;                         // tw and th powers of two (else mip is false)
  // Every texel alike: each sample is `uniformRGBA` (R, G, B, A) whatever the
  // coordinates, filters or level (a weighted mean of equal values is that value).
  bool uniform = false;
  int32_t uniformRGBA[4] = {};
  // Without mip levels, min and mag filters unlike in linearity: linear is
  // set, and the level of detail picks each pixel's filter.
  bool mixedFilter = false, minLinear = false, magLinear = false;
  uint8_t wrapS = 0, wrapT = 0;
  uint8_t texSwap[4] = {0, 1, 2, 3}, rasSwap[4] = {0, 1, 2, 3};
  bool depthFirst = false, depthLate = false, zUpdate = false;
  uint8_t zFunc = 0;
  bool alphaAlways = true;
  bool alphaPass[256] = {};
  // Mipmapped (tex && mip): the level of detail per pixel from the texture
  // coordinates' screen steps; mipLinear: between two levels, else the nearest.
  bool mip = false, mipLinear = false;
  float lodBias = 0, lodLo = 0, lodHi = 0, objW = 1, objH = 1;
  float magBelow = 0;  // magnifyBelow(lodBias), found with it once a draw
  int levels = 1;
  const uint32_t* levelTexels[11] = {};
  int levelW[11] = {}, levelH[11] = {};
  bool fog = false;
  gxpix::GXFogParams fogParams{};
  float fogColor[3] = {};
  bool writes = false, dstAlpha = false, colorUpdate = false, alphaUpdate = false;
  uint8_t blendType = 0, blendSrc = 0, blendDst = 0, logicOp = 0, pixelFmt = 0;
  // A pixel whose combined colour is black gets the same bytes whatever its
  // alpha: every alpha passes the compare, the blend's destination factor
  // does not read the source alpha (a source factor only multiplies the
  // zero colour), and the stored alpha is not the source's (not updated, or
  // a format without alpha). Lamps and lights added over the ground are
  // black outside their pools.
  bool blackIgnoresAlpha = false;
  // The general combiner (several stages: specular, glow, light map, emboss):
  // `numStages` stages in order over both lighting channels and up to eight
  // texture coordinates; the one-stage fields above are then unused.
  bool general = false;
  bool chanUsed[2] = {false, false};
  uint32_t numStages = 0;
  GXSpanStage stages[16];
};

enum : int64_t { kGXSpanFillUnknown = -1, kGXSpanFillNothing = -2 };

// A triangle's planes as the wide loop reads them. The *Row members are each
// plane's step down times the current row's offset (the scalar loop's
// `vdy * dyf`, a product of its own before the sums).
struct GXSpanTri {
  float fx0;
  float z0, zdx, zRow;
  bool wFlat;
  float wInv, w0, wdx, wRow;
  float c0[4], cdx[4], cRow[4];             // the stage's lighting channel
  bool qFlat;
  float qInv, s0, sdx, sRow, t0, tdx, tRow, q0, qdx, qRow;
  float sRowDown, tRowDown, qRowDown;       // the same one row further down (mipmaps)
  // Where a flat fill without depth (one word in every pixel) tells its word
  // (kGXSpanFillNothing: the alpha compare drops every pixel); null: not asked.
  int64_t* fillWord;
  // The general combiner's planes: both channels and every coordinate.
  float gc0[2][4], gcdx[2][4], gcRow[2][4];
  bool gqFlat[8];
  float gqInv[8], gs0[8], gsdx[8], gsRow[8], gt0[8], gtdx[8], gtRow[8], gq0[8], gqdx[8], gqRow[8];
  float gsRowDown[8], gtRowDown[8], gqRowDown[8];
};

// Draws columns x0 .. x1-1 of row y (all inside the triangle).
using GXSpanFn = void (*)(const GXSpanDraw& D, const GXSpanTri& R, int y, int x0, int x1);

// The loops of a draw, four lanes (SSE2 or plain code) or eight (AVX2,
// null where this build or machine has none).
GXSpanFn gxSpanWide4(const GXSpanDraw& D);
GXSpanFn gxSpanWide8(const GXSpanDraw& D);

// A small triangle's rows hold a few pixels each: two rows of at most four
// share one group of eight lanes, the first four lanes on row y (columns x0
// .. x1-1), the others on row y + 1 (columns x0b .. x1b-1). `R` holds row
// y's terms and `below` row y + 1's. Both spans lie in one 64-pixel tile's
// columns. Null where the draw has no such loop (several stages, no AVX2).
struct GXSpanRowTerms {
  float zRow, wRow, cRow[4], sRow, tRow, qRow, sRowDown, tRowDown, qRowDown;
};
using GXSpanPairFn = void (*)(const GXSpanDraw& D, const GXSpanTri& R, const GXSpanRowTerms& below, int y, int x0,
                              int x1, int x0b, int x1b);
GXSpanPairFn gxSpanPair8(const GXSpanDraw& D);

// The wide loops' level of detail before the bias, for the tests: `count`
// footprints (steps one pixel right, ax and bx, and one down, ay and by, in
// texels) at the lane count, with the draw's bias and clamp (lo == hi == 0:
// no mip levels); returns how many lanes took the library's length and
// logarithm. Null where the build has no such lanes.
using GXLodFn = int (*)(const float* ax, const float* bx, const float* ay, const float* by, int count, float bias,
                         float lo, float hi, float* lod);
GXLodFn gxSpanLod4();
GXLodFn gxSpanLod8();

// The wide loops' bilinear filter, for the tests: `count` quads of texels
// (top left, top right, bottom left, bottom right; 0xRRGGBBAA) with weights
// fx, fy in 0..256 into `out`'s R, G, B, A bytes per quad.
using GXBilerpFn = void (*)(const uint32_t* c00, const uint32_t* c10, const uint32_t* c01, const uint32_t* c11,
                            const int32_t* fx, const int32_t* fy, int count, uint8_t* out);
GXBilerpFn gxSpanBilerp4();
GXBilerpFn gxSpanBilerp8();

// The display copy's YUV conversion of the first pixels of a line (0xRRGGBBxx
// in, Y0 U Y1 V pairs out) at the lane count in use; returns how many pixels
// it converted, an even number (the caller converts the rest).
using GXYuvFn = uint32_t (*)(const uint32_t* src, uint32_t width, uint8_t* out);
GXYuvFn gxYuvPairs4();
GXYuvFn gxYuvPairs8();
// The display copy's vertical filter (without gamma) for the first pixels
// of a line: per channel (wA a + wM m + wB b + 32) >> 6 capped at 255 from
// the rows `above`, `mid` and `below` (0xRRGGBBxx) into `out` (0xRRGGBB00);
// only for weights adding up to 256 or less. Returns how many pixels it
// filtered (the caller filters the rest).
using GXFilterFn = uint32_t (*)(const uint32_t* above, const uint32_t* mid, const uint32_t* below, uint32_t width,
                                uint32_t wA, uint32_t wM, uint32_t wB, uint32_t* out);
GXFilterFn gxFilterLine4();
GXFilterFn gxFilterLine8();
// A halved texture copy's 2x2 box averages of the first `count` texels of a
// row: texel x from pixels 2x and 2x + 1 of `top` and of the EFB row below
// (per channel (sum + 2) / 4) into `out`. Returns how many it made.
using GXBoxFn = uint32_t (*)(const uint32_t* top, uint32_t count, uint32_t* out);
GXBoxFn gxBoxRow4();
GXBoxFn gxBoxRow8();
// A texture copy's row of `tiles` whole tiles, side by side, in one of the
// copy formats but I4 (8x4 texels for I8 and IA4, else 4x4): the pixels from
// `src` (rows `srcStride` apart: the EFB's, or a halved copy's box-filtered
// texels) into the tiles' bytes from `out` on, and, unless `decoded` is
// null, the texels those bytes decode to (0xRRGGBBAA, as the texture decoder
// gives them) at `decoded`, rows `stride` apart, with every decoded texel
// or-ed into seen[0] and and-ed into seen[1]. Null for formats without one.
using GXTexTilesFn = void (*)(const uint32_t* src, uint32_t srcStride, uint32_t tiles, uint8_t* out,
                              uint32_t* decoded, uint32_t stride, uint32_t* seen);
GXTexTilesFn gxTexCopyTiles4(uint32_t fmt);
GXTexTilesFn gxTexCopyTiles8(uint32_t fmt);
// The lane count the fast path uses now (hostGXSetSpanLanes).
uint32_t gxSpanLanes();
