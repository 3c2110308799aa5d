// Software GPU throughput against Mesa's llvmpipe (OSMesa) on the same
// triangles, textures and states, at 1, 2, 4 and 8 worker threads.
//
// Cases (each a 640x480 frame: clear, draw, and the copy to the external
// frame buffer that the game makes every frame; llvmpipe's copy is a
// read-back in its own RGBA8 layout where the GPU converts to YUV 4:2:2
// (see Mesa::frame), checked against its frame before timing):
//   Flat             3 full-screen layers of vertex colour (fill rate)
//   TexNearest       3 layers, 256x256 RGBA8, nearest, modulated by the vertex colour
//   TexBilinear      the same, bilinear
//   TexBlend         the same, alpha-blended
//   DepthRejected    one near layer, then 3 layers behind it that the depth test rejects
//   SmallTriangles   2,000 textured bilinear triangles of 15-16 pixels (triangles/s)
//   Frame3Layers     3 textured bilinear depth-tested layers: the game's frame (ms)
//   TexTrilinear     3 layers of the mipmapped texture minified about 10 times, between two levels
//   Empty            clear and copy only: the fixed cost of a frame
//   LightMap2Stage   Frame3Layers' layers as a light-mapped material: the bilinear texture times the
//                    vertex colour, then times a 64x64 bilinear light map at a second coordinate
//                    (GX: two combiner stages; GL: two texture units, modulate)
//   LightGlow3Stage  the same plus a glow stage adding the base texture again (GX: a third stage
//                    d + lerp(0, tex, 1); GL: a third unit, GL_ADD)
//   LogicXor         3 full-screen layers of one colour each, XOR-ed onto the frame (logic-op blending)
//   TexNPOT          3 layers of a 200x150 RGBA8 texture (no power of two), bilinear, repeated, modulated
//   MixedFilter      3 layers of the 256x256 texture without mip levels, minified by one and magnified
//                    by the others: linear when minified, nearest when magnified
//   LampChain2Stage  LightMap2Stage's colours as the game's lamps and lights draw them: the texture
//                    times the vertex colour into C2, then the light map times C2, alpha the light
//                    map's times a konstant (GX: a chain of products through a register; GL: as
//                    LightMap2Stage)
//   TexKonst         3 layers of the bilinear texture times a konstant colour, as the post-process
//                    passes draw (GX: texture times konstant; GL: modulated by the same vertex colour)
//   TexMipMagnified  TexTrilinear's layers magnified (about 0.6 texels a pixel): a mipmapped surface
//                    near the eye, as most of the game's world is, level 0 throughout
// llvmpipe's thread count is fixed when its screen is made: LP_NUM_THREADS=n
// gives it n rasteriser threads besides the calling thread, so it stands
// against our n + 1 workers, and only its rows at that count are timed
// (LP_NUM_THREADS is set to 0, one thread in all, when unset; run again with
// LP_NUM_THREADS=7 for the eight-thread column).
// Before timing, each case draws its frame on both renderers and compares
// every pixel within a per-channel tolerance (texel-centre and rounding
// conventions differ by a little; a different scene by a lot); a case that
// disagrees fails with the count and the first pixel that differs.
// The process keeps its freed heap (no trim threshold), so that neither side
// pays for the C library returning and regrowing memory between frames.
// Measured 2026-12-14 (8 cores, load 14-20, medians of 3), one thread each:
// Frame3Layers 7.8 ms against llvmpipe's 6.4 (1.23x); LightMap2Stage 25.8
// against 12.4 (2.08x; 256-311 ms before the general combiner ran in lanes);
// LightGlow3Stage 27.0 against 16.6 (1.63x; 169-386 ms before).
// Measured 2026-12-14 afternoon at load 23-31 (thread CPU time, one thread
// each, medians of 3; wall times there meant little): LogicXor 2.7 ms against
// 2.9; TexNPOT 11.4 against 8.0-10.0 (16.5 while lanes divided per lane);
// MixedFilter 12.1-15.2 against 7.4-8.2 (29.3 while every lane took the
// library's length and logarithm); LightMap2Stage 23.9 against 15.1;
// LightGlow3Stage 24.6 against 20.6; TexTrilinear 30.5 against 17.6.
// Measured 2026-12-14 15:10 (load 27-34, one thread each, CPU time, best of
// three runs of three repetitions, the builds before and after in one run):
// TexTrilinear 24.3 -> 17.5 ms against llvmpipe's 12.3-12.5 (the level of
// detail in lanes, the library's only near a choice: 1.98x -> 1.41x);
// MixedFilter 11.2 -> 9.2 against 5.7-5.8 (the side of one texel from the
// squared lengths); LightMap2Stage 15.6-16.0 against 10.2-10.3 and
// LightGlow3Stage 21.9-22.5 against 13.2-15.7, unchanged (their textures
// need no level of detail); TexNPOT 9.1-9.6 against 6.8-7.3.
// ShadowTexture256 at one worker: 0.26-0.36 ms a pass (1.2 ms while the
// copied texture was decoded texel by texel at its first sampling).
// Measured 2026-12-14 18:01 (load 47-72, one thread each, the process's CPU
// time, medians of five runs of three, the builds before and after in each
// run; wall times were 2-8 times longer): LightMap2Stage 22.0 -> 13.1 ms
// against llvmpipe's 11.3-12.2 (the usual two- and three-stage forms with
// their operations fixed, bilinear texel pairs in one load, 16-bit rows);
// LightGlow3Stage 27.5 -> 19.5 against 16.7-18.6; MixedFilter 10.9 -> 8.2
// against 7.8-8.2 (a group filters only when one of its lanes is linear);
// TexTrilinear 21.6 -> 20.5 against 14.1-15.1.
// Eight threads each (LP_NUM_THREADS=7 against 8 workers), measured
// 2026-12-14 20:39 at load 62-71, medians of 3, wall time in ms (gx /
// llvmpipe): Flat 2.1 / 2.5, TexNearest 4.6 / 4.4, TexBilinear 43.0 / 8.8,
// TexBlend 29.6 / 7.3, DepthRejected 15.7 / 5.2, SmallTriangles 176 / 1.6,
// Frame3Layers 25.5 / 9.4, TexTrilinear 37.8 / 12.9, Empty 1.2 / 0.37,
// LightMap2Stage 65.0 / 11.6, LightGlow3Stage 87.2 / 38.7, LogicXor 7.9 /
// 2.6, TexNPOT 28.0 / 8.0, MixedFilter 19.0 / 7.3. At that load these
// measure how each side's threads fare without a core of their own more
// than their speed: our repetitions spread 30-160% (the poster and the
// helpers look for work by yielding, and wait for a preempted helper's
// item), llvmpipe's 5-30% (its threads block); the one-thread rows of the
// same machine at lower load are above.
// ShadowTexture256 (16 passes; CPU time a pass, medians of 5, 3 rounds at
// load 49-54, the build before and after in turn): at one worker 234-277
// us before, 228-244 after each row of tiles hashed as the copy writes it
// (no second pass over the bytes) and the copy in bands of 16 rows; at 8
// workers the fastest repetition 283-439 us before and 316-357 after, the
// command thread's CPU time 254-333 us a pass and the helpers' 51-122: the
// command thread drew most of the tiles itself. Of a pass's GPU samples at
// one worker (profile, after) the tiles are about 60% (the fill's rows and
// the silhouettes' edges and spans), the copy's conversion and decoding
// 17%, its clear and uniform check 10%, hashing 7% (half of it the copy's
// rows, half the check of the 128 KB texture at its next use).
// Measured 2026-12-15 00:00 (load 3-12, one thread each, wall time in ms,
// medians of three runs of three repetitions, the builds before and after
// in turn in each run; llvmpipe's column is its two medians): LogicXor
// 2.17 -> 1.06 against 2.21-2.28 (the logic op once on packed words, not
// per channel; no depth work without a depth test); Empty 0.43 -> 0.23
// against 0.19 (the display copy's YUV by shuffles and 16-bit
// multiply-adds, which every row gains); SmallTriangles 2.34 -> 1.85
// against 1.06-1.32 (1.8-1.97x -> 1.70-2.05x by round; triangle set-up
// without library calls); TexTrilinear 18.6 -> 16.2 against 12.7-15.3
// (groups at one level through the one-level samplers); TexNPOT 9.2 ->
// 8.4 against 6.9-7.5. In SmallTriangles' profile (after) the spans are
// 37% (one group of lanes per row of 1-5 pixels, 7 or so a triangle), the
// tiles' row walk and binning 10%, vertex decoding and transform 8%, the
// CPU side's FIFO writes 7%, set-up 5%, the copy and clear 11%.
// Measured 2026-12-15 00:34 (load 6-8, CPU time, one thread each, medians
// of five repetitions, the builds before and after in turn, two rounds):
// SmallTriangles 1.75-1.80 -> 1.56-1.58 ms against llvmpipe's 1.03-1.07
// (1.70-1.75x -> 1.50-1.55x): two rows of four pixels or fewer share a
// group of eight lanes, and a span of up to eight takes one group. In the
// machine's slower spells (every program about 1.4 times slower: 2.1-3.0
// ms either build, llvmpipe 1.1-1.35) rounds scatter either way.
// Eight threads each, same night (00:12, load 3-4, medians of 3, two
// rounds, gx before -> after / llvmpipe): LogicXor 0.53-0.58 -> 0.39-0.40
// / 0.79-0.87; SmallTriangles 1.25-1.42 -> 1.05-1.56 / 1.29-1.44;
// Frame3Layers 1.22-1.47 -> 1.16-1.18 / 1.36-1.72; TexTrilinear 2.44-2.99
// -> 2.17-4.06 / 2.18-5.67; Empty 0.10-0.12 -> 0.08-0.14 / 0.35-0.46.
// Measured 2026-12-15 07:27 (load 34-43, one thread each, medians of five,
// two runs): Empty 0.32-0.36 ms against llvmpipe's 0.26 with its copy
// (0.19-0.23 before it made one, when its row was a clear alone).
// Measured 2026-12-16 07:16 (load 8-18, CPU time, one thread each, medians
// of three, the builds before and after in turn, three rounds): TexKonst
// 6.75-10.3 -> 4.10-4.78 ms (the texture times a konstant in the one-stage
// loop's 16-bit halves, where the general product loop took it);
// LampChain2Stage 10.3-12.1 -> 9.23-11.4 (the chain in halves). At load
// 3-5 the same hour: LightMap2Stage 8.67-8.70 -> 8.01-8.59, LightGlow3Stage
// 12.0-13.5 -> 11.2-12.0, TexTrilinear 13.0-13.1 -> 12.3-13.0
// (host/gx/README.md has the table).
// Measured 2026-12-16 09:30 (load 7-9, one thread, the builds before and
// after alternately on one pinned core, each row a process of its own,
// medians of three, three rounds): TexTrilinear 13.65-13.86 -> 11.40-11.81
// ms (no clamp of texel units where a group is near, the logarithm's series
// in pairs, a span's levels of detail ahead of its groups); TexBlend
// 4.72-4.96 -> 4.32-4.56 (the blend chosen once a span); llvmpipe at load
// 12-14: TexTrilinear 13.4-13.6 against our 13.0, TexBlend 7.8 against
// 4.8-5.0.
// The budgets (Frame3Layers under 4 ms with 8 workers and 12 ms on one,
// Empty under 0.5 ms) are printed in the summary from each run's median (or
// its only repetition), not enforced.

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <malloc.h>
#include <string>
#include <vector>

#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/gx/mtx.h"
#include "tools/texture_writer.h"

namespace {

constexpr int kW = 640, kH = 480, kTex = 256, kMipsBelow = 8;

enum Case {
  kFlat, kTexNearest, kTexBilinear, kTexBlend, kDepthRejected, kSmallTriangles, kFrame3Layers, kTexTrilinear, kEmpty,
  kLightMap2Stage, kLightGlow3Stage, kLogicXor, kTexNPOT, kMixedFilter, kLampChain2Stage, kTexKonst,
  kTexMipMagnified, kCases
};
const char* const kCaseNames[kCases] = {"Flat",          "TexNearest",     "TexBilinear", "TexBlend",
                                        "DepthRejected", "SmallTriangles", "Frame3Layers", "TexTrilinear",
                                        "Empty",         "LightMap2Stage", "LightGlow3Stage",
                                        "LogicXor",      "TexNPOT",        "MixedFilter",
                                        "LampChain2Stage", "TexKonst",        "TexMipMagnified"};

struct Vtx {
  float x, y, z;
  uint8_t r, g, b, a;
  float s, t;
  float s2 = 0, t2 = 0;  // the light map's coordinate (multi-stage cases)
};

// The triangles of a case, the same for both renderers. z: 0 near .. -1 far (GX
// orthographic pixel projection; GL maps it to the same depth order).
struct Draw {
  std::vector<Vtx> tris;  // 3 vertices each
  bool textured = false, linear = false, blend = false, depth = false, mipmap = false;
  bool logicXor = false, npot = false, mixed = false;  // mixed: linear when minified, nearest when magnified
  int stages = 1;  // 2: times the light map; 3: then plus the base texture (glow)
  bool chain = false;  // GX: the two stages through C2, alpha the light map's times a konstant
  bool konst = false;  // GX: the texture times a konstant colour (every vertex that colour)
  std::vector<Draw> next;  // further draws with other states (DepthRejected's near layer first)
};

void layer(std::vector<Vtx>& v, float z, uint8_t r, uint8_t g, uint8_t b, uint8_t a, float off, float repeat = 1.0f) {
  // A full-screen quad (two triangles) whose texture is repeated about 2.5 x 2 times (times `repeat`).
  const float s0 = off, t0 = off * 0.5f, s1 = off + 2.5f * repeat, t1 = t0 + 1.875f * repeat;
  Vtx q[4] = {{0, 0, z, r, g, b, a, s0, t0, off, 0},
              {kW, 0, z, r, g, b, a, s1, t0, off + 1.3f, 0},
              {kW, kH, z, r, g, b, a, s1, t1, off + 1.3f, 1.1f},
              {0, kH, z, r, g, b, a, s0, t1, off, 1.1f}};
  for (int i : {0, 1, 2, 0, 2, 3}) v.push_back(q[i]);
}

Draw makeCase(Case c) {
  Draw d;
  switch (c) {
    case kFlat:
      for (int i = 0; i < 3; ++i) layer(d.tris, -0.5f, uint8_t(80 * i + 40), 200, uint8_t(255 - 60 * i), 255, 0);
      break;
    case kTexNearest: case kTexBilinear: case kTexBlend: case kFrame3Layers: case kLightMap2Stage:
    case kLightGlow3Stage: case kLampChain2Stage:
      d.textured = true;
      d.stages = c == kLightMap2Stage || c == kLampChain2Stage ? 2 : c == kLightGlow3Stage ? 3 : 1;
      d.chain = c == kLampChain2Stage;
      d.linear = c != kTexNearest;
      d.blend = c == kTexBlend;
      d.depth = c == kFrame3Layers || d.stages > 1;
      for (int i = 0; i < 3; ++i)
        layer(d.tris, -0.9f + 0.3f * float(i), 255, uint8_t(255 - 40 * i), uint8_t(200 + 20 * i), 160,
              0.37f * float(i));
      break;
    case kTexKonst:
      d.textured = d.linear = d.konst = true;
      for (int i = 0; i < 3; ++i) layer(d.tris, -0.5f, 255, 215, 220, 160, 0.37f * float(i));
      break;
    case kTexTrilinear: case kTexMipMagnified:
      d.textured = d.linear = d.mipmap = true;
      for (int i = 0; i < 3; ++i)
        layer(d.tris, -0.5f, 255, uint8_t(255 - 40 * i), uint8_t(200 + 20 * i), 160, 0.37f * float(i),
              c == kTexTrilinear ? 10.3f : 0.6f);
      break;
    case kLogicXor:
      d.logicXor = true;
      for (int i = 0; i < 3; ++i) layer(d.tris, -0.5f, uint8_t(90 * i + 35), uint8_t(200 - 50 * i), uint8_t(77 + 60 * i), 255, 0);
      break;
    case kTexNPOT: case kMixedFilter:
      d.textured = d.linear = true;
      d.npot = c == kTexNPOT;
      d.mixed = c == kMixedFilter;
      for (int i = 0; i < 3; ++i)
        layer(d.tris, -0.5f, 255, uint8_t(255 - 40 * i), uint8_t(200 + 20 * i), 160, 0.37f * float(i),
              d.mixed ? (i == 1 ? 1.7f : 0.3f + 0.2f * float(i)) : 1.0f);
      break;
    case kDepthRejected: {
      d.depth = true;
      layer(d.tris, -0.1f, 200, 100, 50, 255, 0);
      Draw behind;
      behind.depth = true;
      behind.textured = true;
      behind.linear = true;
      for (int i = 0; i < 3; ++i) layer(behind.tris, -0.5f - 0.1f * float(i), 255, 255, 255, 255, 0.2f * float(i));
      d.next.push_back(behind);
      break;
    }
    case kSmallTriangles: {
      d.textured = true;
      d.linear = true;
      d.depth = true;
      uint32_t seed = 12345;
      for (int i = 0; i < 2000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        float x = float(seed % 620) + 0.25f, y = float((seed >> 10) % 460) + 0.25f;
        float z = -float((seed >> 4) % 1000) / 1000.0f;
        uint8_t k = uint8_t(seed >> 24);
        float s = float(seed % 97) / 97.0f, t = float(seed % 89) / 89.0f;
        d.tris.push_back({x, y, z, k, uint8_t(255 - k), 128, 255, s, t});
        d.tris.push_back({x + 5.5f, y, z, 255, k, 0, 255, s + 0.02f, t});
        d.tris.push_back({x, y + 5.5f, z, 0, k, 255, 255, s, t + 0.02f});
      }
      break;
    }
    default: break;
  }
  return d;
}

std::vector<uint8_t> textureImage() {
  std::vector<uint8_t> img(size_t(kTex) * kTex * 4);
  for (int y = 0; y < kTex; ++y)
    for (int x = 0; x < kTex; ++x) {
      uint8_t* p = &img[(size_t(y) * kTex + x) * 4];
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = uint8_t(((x / 16 + y / 16) & 1) ? 230 : 40);
      p[3] = uint8_t(128 + ((x ^ y) & 127));
    }
  return img;
}

// The texture without a power of two in its size.
constexpr int kNpotW = 200, kNpotH = 150;
std::vector<uint8_t> npotImage() {
  std::vector<uint8_t> img(size_t(kNpotW) * kNpotH * 4);
  for (int y = 0; y < kNpotH; ++y)
    for (int x = 0; x < kNpotW; ++x) {
      uint8_t* p = &img[(size_t(y) * kNpotW + x) * 4];
      p[0] = uint8_t(x);
      p[1] = uint8_t(255 - y);
      p[2] = uint8_t(((x / 10 + y / 10) & 1) ? 220 : 50);
      p[3] = 255;
    }
  return img;
}

// The light map: smooth gradients, opaque.
constexpr int kLight = 64;
std::vector<uint8_t> lightImage() {
  std::vector<uint8_t> img(size_t(kLight) * kLight * 4);
  for (int y = 0; y < kLight; ++y)
    for (int x = 0; x < kLight; ++x) {
      uint8_t* p = &img[(size_t(y) * kLight + x) * 4];
      p[0] = uint8_t(80 + 2 * x);
      p[1] = uint8_t(80 + 2 * y);
      p[2] = uint8_t(200 - x - y / 2);
      p[3] = 255;
    }
  return img;
}

// ---- The software GPU ---------------------------------------------------------------
struct GX {
  std::vector<uint8_t> fifo = std::vector<uint8_t>(0x40000);
  std::vector<uint8_t> xfb = std::vector<uint8_t>(size_t(kW) * kH * 2);
  std::vector<uint8_t> tex, light, npot;
  GXTexObj obj{}, lightObj{};
  GX() {
    hostGXSetGpuMode(kGXGpuManual);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    tex = encodeMipChain(textureImage(), kTex, kTex, kMipsBelow, GX_TF_RGBA8);  // level 0 first
    light = encodeMipChain(lightImage(), kLight, kLight, 0, GX_TF_RGBA8);
    npot = encodeMipChain(npotImage(), kNpotW, kNpotH, 0, GX_TF_RGBA8);
    Mtx44 m;
    C_MTXOrtho(m, 0, kH, 0, kW, 0, 1);
    GXSetProjection(m, GX_ORTHOGRAPHIC);
    GXSetViewport(0, 0, kW, kH, 0, 1);
    GXSetScissor(0, 0, kW, kH);
    GXSetCullMode(GX_CULL_NONE);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, false, GX_PTIDENTITY);
    GXSetNumTevStages(1);
    GXSetCopyClear({0, 0, 0, 255}, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, kW, kH);
    GXSetDispCopyDst(kW, kH);
    GXSetDispCopyYScale(1.0f);
  }
  ~GX() { hostGXShutdown(); }

  void state(const Draw& d) {
    GXSetZMode(d.depth, GX_LEQUAL, d.depth);
    GXSetBlendMode(d.logicXor ? GX_BM_LOGIC : d.blend ? GX_BM_BLEND : GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA,
                   d.logicXor ? GX_LO_XOR : GX_LO_COPY);
    if (d.textured) {
      if (d.npot) GXInitTexObj(&obj, npot.data(), kNpotW, kNpotH, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, false);
      else GXInitTexObj(&obj, tex.data(), kTex, kTex, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, d.mipmap);
      GXTexFilter f = d.linear ? GX_LINEAR : GX_NEAR;
      GXInitTexObjLOD(&obj, d.mipmap ? GX_LIN_MIP_LIN : f, d.mixed ? GX_NEAR : f, 0, float(kMipsBelow), 0, false, false, 1);
      GXLoadTexObj(&obj, 0);
      GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR0A0);
      GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
      GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
      GXSetTevColorOp(0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, d.chain ? GX_TEVREG2 : GX_TEVPREV);
      GXSetTevKColor(GX_KCOLOR0, {255, 215, 220, 160});  // the konstant cases' colour, and alpha
      GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
      GXSetTevKAlphaSel(0, GX_TEV_KASEL_K0_A);
      GXSetTevKAlphaSel(1, GX_TEV_KASEL_K0_A);
      if (d.konst) {
        GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO);
        GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
      }
      GXSetNumTevStages(uint8_t(d.stages));
      GXSetVtxDesc(GX_VA_TEX1, d.stages > 1 ? GX_DIRECT : GX_NONE);
      GXSetNumTexGens(d.stages > 1 ? 2 : 1);
      if (d.stages > 1) {
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);
        GXSetTexCoordGen2(GXTexCoordID(1), GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY, false, GX_PTIDENTITY);
        GXInitTexObj(&lightObj, light.data(), kLight, kLight, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, false);
        GXInitTexObjLOD(&lightObj, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
        GXLoadTexObj(&lightObj, 1);
        // Times the light map.
        GXSetTevOrder(1, GXTexCoordID(1), 1, GX_COLOR_NULL);
        GXSetTevColorIn(1, GX_CC_ZERO, d.chain ? GX_CC_C2 : GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO);
        GXSetTevAlphaIn(1, GX_CA_ZERO, d.chain ? GX_CA_KONST : GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO);
        GXSetTevColorOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
        GXSetTevAlphaOp(1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
      }
      if (d.stages > 2) {
        // Plus the base texture (glow); alpha times it, as GL_ADD does.
        GXSetTevOrder(2, GX_TEXCOORD0, 0, GX_COLOR_NULL);
        GXSetTevColorIn(2, GX_CC_ZERO, GX_CC_TEXC, GX_CC_ONE, GX_CC_CPREV);
        GXSetTevAlphaIn(2, GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO);
        GXSetTevColorOp(2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
        GXSetTevAlphaOp(2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
      }
    } else {
      GXSetNumTevStages(1);
      GXSetVtxDesc(GX_VA_TEX1, GX_NONE);
      GXSetNumTexGens(1);
      GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
      GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
      GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    }
  }
  void draw(const Draw& d) {
    state(d);
    if (!d.tris.empty()) {
      GXBegin(GX_TRIANGLES, GX_VTXFMT0, uint16_t(d.tris.size()));
      for (const Vtx& v : d.tris) {
        GXPosition3f32(v.x, v.y, v.z);
        GXColor4u8(v.r, v.g, v.b, v.a);
        GXTexCoord2f32(v.s, v.t);
        if (d.stages > 1) GXTexCoord2f32(v.s2, v.t2);
      }
      GXEnd();
    }
    for (const Draw& n : d.next) draw(n);
  }
  void frame(const Draw& d) {
    draw(d);
    GXCopyDisp(xfb.data(), true);
    GXDrawDone();
  }
};

// ---- llvmpipe through OSMesa ----------------------------------------------------------
struct Mesa {
  OSMesaContext ctx = nullptr;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kW) * kH * 4);
  GLuint tex = 0, light = 0, npot = 0;
  Mesa() {
    ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!ctx || !OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, kW, kH)) {
      ctx = nullptr;
      return;
    }
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kW, kH, 0, 0, 1);  // z 0 near .. -1 far, as the GX projection above
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<uint8_t> img = textureImage();
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    std::vector<std::vector<uint8_t>> levels = buildMipImages(img, kTex, kTex, kMipsBelow);  // the GPU's levels
    for (size_t l = 0; l < levels.size(); ++l)
      glTexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGBA8, std::max(1, kTex >> l), std::max(1, kTex >> l), 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, levels[l].data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Unit 1: the light map, modulating; unit 2: the base texture again, added.
    glActiveTexture(GL_TEXTURE1);
    glGenTextures(1, &light);
    glBindTexture(GL_TEXTURE_2D, light);
    std::vector<uint8_t> lightImg = lightImage();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kLight, kLight, 0, GL_RGBA, GL_UNSIGNED_BYTE, lightImg.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &npot);
    glBindTexture(GL_TEXTURE_2D, npot);
    std::vector<uint8_t> npotImg = npotImage();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kNpotW, kNpotH, 0, GL_RGBA, GL_UNSIGNED_BYTE, npotImg.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, tex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
  }
  ~Mesa() {
    if (ctx) OSMesaDestroyContext(ctx);
  }
  void draw(const Draw& d) {
    if (d.depth) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
    if (d.blend) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
    if (d.logicXor) {
      glEnable(GL_COLOR_LOGIC_OP);
      glLogicOp(GL_XOR);
    } else {
      glDisable(GL_COLOR_LOGIC_OP);
    }
    if (d.textured) {
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, d.npot ? npot : tex);
      GLint f = d.linear ? GL_LINEAR : GL_NEAREST;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, d.mipmap ? GL_LINEAR_MIPMAP_LINEAR : f);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, d.mixed ? GL_NEAREST : f);
    } else {
      glDisable(GL_TEXTURE_2D);
    }
    for (int unit = 1; unit < 3; ++unit) {
      glActiveTexture(GLenum(GL_TEXTURE0 + unit));
      glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
      if (d.textured && d.stages > unit) {
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        if (!d.tris.empty()) glTexCoordPointer(2, GL_FLOAT, sizeof(Vtx), unit == 1 ? &d.tris[0].s2 : &d.tris[0].s);
      } else {
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      }
    }
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    if (!d.tris.empty()) {
      glVertexPointer(3, GL_FLOAT, sizeof(Vtx), &d.tris[0].x);
      glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vtx), &d.tris[0].r);
      glTexCoordPointer(2, GL_FLOAT, sizeof(Vtx), &d.tris[0].s);
      glDrawArrays(GL_TRIANGLES, 0, GLsizei(d.tris.size()));
    }
    for (const Draw& n : d.next) draw(n);
  }
  // The frame as the GPU's rows make it: clear, draw, and the copy out of
  // the render target into a display buffer. The GPU converts to YUV 4:2:2
  // on the way; GL has no such format, and Mesa converts to its nearest,
  // RGB565, slowly (Empty 0.8-1.1 ms against 0.19-0.22 without a copy), so
  // llvmpipe copies in its own layout, RGBA8 (0.23-0.28 ms): the fastest
  // copy it has, with no conversion where the GPU makes one.
  void frame(const Draw& d) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw(d);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, display.data());
    glFinish();  // and the frame in its own buffer, as before the copy
  }
  // Empty when the display buffer holds the frame, else the first pixel
  // that differs.
  std::string copyDisagreement() const {
    for (int y = 0; y < kH; ++y) {
      const uint8_t* got = &display[size_t(kH - 1 - y) * kW * 4];  // read back bottom row first
      const uint8_t* want = &buffer[size_t(y) * kW * 4];
      for (int x = 0; x < kW; ++x)
        if (std::memcmp(got + 4 * x, want + 4 * x, 3) != 0) {
          char text[160];
          std::snprintf(text, sizeof text, "llvmpipe's display copy at (%d, %d) reads %02X%02X%02X for %02X%02X%02X", x,
                        y, got[4 * x], got[4 * x + 1], got[4 * x + 2], want[4 * x], want[4 * x + 1], want[4 * x + 2]);
          return text;
        }
    }
    return "";
  }
  std::vector<uint8_t> display = std::vector<uint8_t>(size_t(kW) * kH * 4);
  uint32_t pixel(int x, int y) const {
    const uint8_t* p = &buffer[(size_t(y) * kW + x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8;
  }
};

Mesa* gMesa = nullptr;
uint32_t gMesaThreads = 1;

// Every pixel of both frames within kTolerance per channel. Triangle edges
// may fall a pixel apart (the two rasterisers' fill rules and snapping
// differ), so a pixel off by more passes only when a neighbour within one
// pixel of the other frame matches it; anything else is a disagreement.
constexpr int kTolerance = 24;
bool closeRGB(uint32_t a, uint32_t b) {
  for (int k = 8; k < 32; k += 8)
    if (std::abs(int((a >> k) & 255) - int((b >> k) & 255)) > kTolerance) return false;
  return true;
}
std::string disagreement(GX& gx, Case c) {
  if (!gMesa || !gMesa->ctx) return "no OSMesa context to compare with";
  Draw d = makeCase(c);
  GXCopyDisp(gx.xfb.data(), true);  // a cleared EFB, then the frame without the copy for the read-back
  gx.draw(d);
  GXDrawDone();
  gMesa->frame(d);
  const std::string copy = gMesa->copyDisagreement();
  if (!copy.empty()) return copy;
  int bad = 0, firstX = -1, firstY = -1;
  uint32_t firstA = 0, firstB = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t a = hostGXEfbColor(uint32_t(x), uint32_t(y)) & 0xFFFFFF00u;
      if (closeRGB(a, gMesa->pixel(x, y))) continue;
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          const int nx = x + dx, ny = y + dy;
          edge = nx >= 0 && ny >= 0 && nx < kW && ny < kH && closeRGB(a, gMesa->pixel(nx, ny));
        }
      if (edge) continue;
      if (bad++ == 0) firstX = x, firstY = y, firstA = a, firstB = gMesa->pixel(x, y);
    }
  GXCopyDisp(gx.xfb.data(), true);
  GXDrawDone();
  if (bad == 0) return "";
  char text[200];
  std::snprintf(text, sizeof text, "%d pixels differ by more than %d in a channel; first (%d, %d): %08X against llvmpipe's %08X",
                bad, kTolerance, firstX, firstY, unsigned(firstA), unsigned(firstB));
  return text;
}

double pixelsOf(Case c) {
  switch (c) {
    case kFlat: case kTexNearest: case kTexBilinear: case kTexBlend: case kFrame3Layers: case kTexTrilinear:
    case kLightMap2Stage: case kLightGlow3Stage: case kLogicXor: case kTexNPOT: case kMixedFilter:
    case kLampChain2Stage: case kTexKonst: case kTexMipMagnified:
      return 3.0 * kW * kH;
    case kDepthRejected: return 4.0 * kW * kH;
    case kSmallTriangles: return 2000 * 15.1;
    default: return 0;
  }
}

std::map<std::pair<int, int>, double> gGxMs, gMesaMs;

void BM_GX(benchmark::State& state) {
  Case c = Case(state.range(0));
  uint32_t workers = uint32_t(state.range(1));
  GX gx;
  hostGXSetWorkers(workers);
  const std::string differ = disagreement(gx, c);
  if (!differ.empty()) {
    std::fprintf(stderr, "%s: the two renderers disagree: %s\n", kCaseNames[c], differ.c_str());
    state.SkipWithError(("the two renderers' images differ: " + differ).c_str());
    for (auto _ : state) {}
    return;
  }
  Draw d = makeCase(c);
  for (auto _ : state) gx.frame(d);
  state.counters["Mpixels/s"] = benchmark::Counter(pixelsOf(c) * double(state.iterations()) / 1e6,
                                                   benchmark::Counter::kIsRate);
  if (c == kSmallTriangles)
    state.counters["triangles/s"] = benchmark::Counter(2000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  hostGXSetWorkers(0);
}

void BM_llvmpipe(benchmark::State& state) {
  Case c = Case(state.range(0));
  if (uint32_t(state.range(1)) != gMesaThreads) {
    state.SkipWithError("llvmpipe runs with LP_NUM_THREADS + 1 threads");
    for (auto _ : state) {}
    return;
  }
  if (!gMesa || !gMesa->ctx) {
    state.SkipWithError("no OSMesa context");
    for (auto _ : state) {}
    return;
  }
  Draw d = makeCase(c);
  for (auto _ : state) gMesa->frame(d);
  state.counters["Mpixels/s"] = benchmark::Counter(pixelsOf(c) * double(state.iterations()) / 1e6,
                                                   benchmark::Counter::kIsRate);
  if (c == kSmallTriangles)
    state.counters["triangles/s"] = benchmark::Counter(2000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Render-to-texture passes as the game's shadow casters make them: on the
// GPU's own render target, a 256x256 corner filled white, a silhouette of 48
// dark triangles (each caster's own), copied out as RGB565 with a copy clear
// into the one shadow texture; then back on the frame, a 64x64 quad sampling
// it. 16 casters a run; per_texture is the time of one pass.
// Runs `unit` once (textures decoded, helpers started), then once an
// iteration; the GPU's CPU time over the iterations, in ns: the command
// thread's (its share of the tiles included) and the helpers' (their
// looking for work included). On a loaded machine these say more than the
// wall time, which waits for cores.
struct GpuCpu {
  double run = 0, helpers = 0;
};
template <class Unit>
GpuCpu runCountingGpuCpu(benchmark::State& state, Unit&& unit) {
  unit();
  uint64_t run0 = 0, help0 = 0, run1 = 0, help1 = 0;
  hostGXGpuCpuNanoseconds(run0, help0);
  for (auto _ : state) unit();
  hostGXGpuCpuNanoseconds(run1, help1);
  return {double(run1 - run0), double(help1 - help0)};
}

void BM_ShadowTexture256(benchmark::State& state) {
  constexpr int kSize = 256, kPasses = 16;
  GX gx;
  hostGXSetWorkers(uint32_t(state.range(0)));
  std::vector<uint8_t> target(size_t(kSize) * kSize * 2);
  Draw fill, silhouette, show;
  layer(fill.tris, -0.5f, 255, 255, 255, 255, 0);
  for (Vtx& v : fill.tris) v.x = v.x * kSize / kW, v.y = v.y * kSize / kH;
  uint32_t seed = 99;
  for (int i = 0; i < 48; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float cx = 48 + float(seed % 160), cy = 48 + float((seed >> 8) % 160), r = 10 + float((seed >> 16) % 30);
    silhouette.tris.push_back({cx - r, cy - r, -0.2f, 40, 40, 40, 255, 0, 0});
    silhouette.tris.push_back({cx + r, cy - r * 0.5f, -0.2f, 40, 40, 40, 255, 0, 0});
    silhouette.tris.push_back({cx, cy + r, -0.2f, 40, 40, 40, 255, 0, 0});
  }
  show.textured = true;
  const Vtx quad[4] = {{0, 0, -0.1f, 255, 255, 255, 255, 0, 0}, {64, 0, -0.1f, 255, 255, 255, 255, 1, 0},
                       {64, 64, -0.1f, 255, 255, 255, 255, 1, 1}, {0, 64, -0.1f, 255, 255, 255, 255, 0, 1}};
  for (int i : {0, 1, 2, 0, 2, 3}) show.tris.push_back(quad[i]);
  auto passes = [&] {
    for (int p = 0; p < kPasses; ++p) {
      hostGXSetRenderTarget(1);
      gx.draw(fill);
      Draw caster = silhouette;
      for (Vtx& v : caster.tris) v.x += float(p % 4) * 7, v.y += float(p / 4) * 5;
      gx.draw(caster);
      GXSetTexCopySrc(0, 0, kSize, kSize);
      GXSetTexCopyDst(kSize, kSize, GX_TF_RGB565, false);
      GXCopyTex(target.data(), true);
      GXInvalidateTexAll();
      hostGXSetRenderTarget(0);
      gx.state(show);
      GXTexObj obj{};
      GXInitTexObj(&obj, target.data(), kSize, kSize, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, false);
      GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
      GXLoadTexObj(&obj, 0);
      GXBegin(GX_TRIANGLES, GX_VTXFMT0, uint16_t(show.tris.size()));
      for (const Vtx& v : show.tris) {
        GXPosition3f32(v.x + float(p % 8) * 70, v.y + float(p / 8) * 70, v.z);
        GXColor4u8(v.r, v.g, v.b, v.a);
        GXTexCoord2f32(v.s, v.t);
      }
      GXEnd();
    }
    GXDrawDone();
  };
  const GpuCpu cpu = runCountingGpuCpu(state, passes);
  const double texturesRun = double(state.iterations()) * kPasses;
  state.counters["per_texture"] = benchmark::Counter(texturesRun, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["cmd_cpu_us"] = cpu.run / 1e3 / texturesRun;  // a pass's CPU
  state.counters["helper_cpu_us"] = cpu.helpers / 1e3 / texturesRun;
  hostGXSetWorkers(0);
}
BENCHMARK(BM_ShadowTexture256)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Many small lit draws, as a frame's model parts are: 600 strips of 12
// vertices (10 small triangles each) in perspective, each vertex with a
// normal and a colour, lit by four lights (clamped diffuse, spot and
// distance falloff) in the colour channel and by two in the alpha one. Most
// of the time is the command thread's vertex stage, set-up and binning:
// draws of this size are never handed to the workers whole.
void BM_LitDraws(benchmark::State& state) {
  constexpr int kDraws = 600, kVerts = 12;
  GX gx;
  hostGXSetWorkers(uint32_t(state.range(0)));
  Mtx44 p = {{1.2f, 0, 0, 0}, {0, 1.6f, 0, 0}, {0, 0, -1.0f / 999.0f, -1000.0f / 999.0f}, {0, 0, -1, 0}};
  GXSetZMode(true, GX_LEQUAL, true);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  for (int i = 0; i < 4; ++i) {
    GXLightObj l;
    GXInitLightColor(&l, {uint8_t(200 - 30 * i), uint8_t(120 + 30 * i), 160, 255});
    GXInitLightPos(&l, float(i % 2) * 60.0f - 30.0f, float(i / 2) * 40.0f - 20.0f, 20.0f);
    GXInitLightDir(&l, 0.2f * float(i) - 0.3f, 0.1f, -1.0f);
    GXInitLightSpot(&l, 40.0f, GX_SP_COS2);
    GXInitLightDistAttn(&l, 60.0f, 0.5f, GX_DA_GENTLE);
    GXLoadLightObjImm(&l, GXLightID(1 << i));
  }
  GXSetNumChans(1);
  GXSetNumTexGens(0);
  GXSetChanAmbColor(GX_COLOR0A0, {40, 40, 50, 255});
  GXSetChanCtrl(GX_COLOR0, true, GX_SRC_REG, GX_SRC_VTX, 0x0F, GX_DF_CLAMP, GX_AF_SPOT);
  GXSetChanCtrl(GX_ALPHA0, true, GX_SRC_REG, GX_SRC_VTX, 0x03, GX_DF_CLAMP, GX_AF_SPOT);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
  GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
  auto frame = [&] {
    GXSetProjection(p, GX_PERSPECTIVE);
    uint32_t seed = 7;
    for (int d = 0; d < kDraws; ++d) {
      const float x0 = float(d % 30) * 2.6f - 39.0f, y0 = float(d / 30) * 2.9f - 29.0f, z = -50.0f - float(d % 7);
      GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT1, kVerts);
      for (int i = 0; i < kVerts; ++i) {
        seed = seed * 1664525u + 1013904223u;
        GXPosition3f32(x0 + float(i / 2) * 0.45f, y0 + float(i % 2) * 2.2f, z - float(i % 3) * 0.5f);
        GXNormal3f32(float(int(seed >> 8) % 200 - 100) / 150.0f, float(int(seed >> 16) % 200 - 100) / 150.0f, 1.0f);
        GXColor4u8(uint8_t(seed >> 24), uint8_t(seed >> 12), 200, 255);
      }
      GXEnd();
    }
    GXCopyDisp(gx.xfb.data(), true);
    GXDrawDone();
  };
  const GpuCpu cpu = runCountingGpuCpu(state, frame);
  const double frames = double(state.iterations());
  state.counters["draws/s"] = benchmark::Counter(kDraws * frames, benchmark::Counter::kIsRate);
  state.counters["cmd_cpu_ms"] = cpu.run / 1e6 / frames;
  hostGXSetWorkers(0);
}
BENCHMARK(BM_LitDraws)->ArgName("workers")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A post-process chain as the game's yard makes one: a textured frame, then
// RGB565 copies each sampled back onto the frame before the next: the frame
// halved (640x480 to 320x240), that quarter halved again (to 160x120), and
// the quarter copied whole. per_chain is the time of one frame's chain.
void BM_PostChainCopies(benchmark::State& state) {
  GX gx;
  hostGXSetWorkers(uint32_t(state.range(0)));
  Draw frame = makeCase(kTexBilinear), show;
  show.textured = true;
  struct Copy {
    uint16_t x, y, w, h;
    bool halve;
  };
  const Copy copies[] = {{0, 0, kW, kH, true}, {0, 0, kW / 2, kH / 2, true}, {0, 0, kW / 2, kH / 2, false}};
  std::vector<uint8_t> targets[3];
  for (int i = 0; i < 3; ++i) {
    const Copy& c = copies[i];
    targets[i].resize(GXGetTexBufferSize(c.halve ? c.w / 2 : c.w, c.halve ? c.h / 2 : c.h, GX_TF_RGB565, false, 0));
  }
  auto chain = [&] {
    gx.draw(frame);
    for (int i = 0; i < 3; ++i) {
      const Copy& c = copies[i];
      const uint16_t w = c.halve ? c.w / 2 : c.w, h = c.halve ? c.h / 2 : c.h;
      GXSetTexCopySrc(c.x, c.y, c.w, c.h);
      GXSetTexCopyDst(w, h, GX_TF_RGB565, c.halve);
      GXCopyTex(targets[i].data(), false);
      gx.state(show);
      GXTexObj obj{};
      GXInitTexObj(&obj, targets[i].data(), w, h, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, false);
      GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
      GXLoadTexObj(&obj, 0);
      GXBegin(GX_QUADS, GX_VTXFMT0, 4);
      const float x0 = float(kW / 2), y0 = float(kH / 2), x1 = x0 + float(w), y1 = y0 + float(h);
      const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
      for (const float* v : corners) {
        GXPosition3f32(v[0], v[1], -0.1f);
        GXColor4u8(255, 255, 255, 255);
        GXTexCoord2f32(v[2], v[3]);
      }
      GXEnd();
    }
    GXDrawDone();
  };
  const GpuCpu cpu = runCountingGpuCpu(state, chain);
  const double chains = double(state.iterations());
  state.counters["per_chain"] = benchmark::Counter(chains, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["cmd_cpu_us"] = cpu.run / 1e3 / chains;
  state.counters["helper_cpu_us"] = cpu.helpers / 1e3 / chains;
  hostGXSetWorkers(0);
}
BENCHMARK(BM_PostChainCopies)->ArgName("workers")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's time per frame for the summary: the median of its
// repetitions, or the run itself when it has one.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (!median && (r.run_type != Run::RT_Iteration || r.repetitions > 1)) continue;
      std::string name = r.benchmark_name();
      int c = -1, w = -1;
      for (int i = 0; i < kCases; ++i)
        if (name.find(std::string("/") + kCaseNames[i] + "/") != std::string::npos) c = i;
      size_t at = name.rfind("workers:");
      if (at != std::string::npos) w = std::atoi(name.c_str() + at + 8);
      double ms = r.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      if (c >= 0 && w > 0) (name.rfind("BM_GX", 0) == 0 ? gGxMs : gMesaMs)[{c, w}] = ms;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void registerAll() {
  for (int c = 0; c < kCases; ++c)
    for (const char* which : {"BM_GX", "BM_llvmpipe"}) {
      auto* b = benchmark::RegisterBenchmark((std::string(which) + "/" + kCaseNames[c] + "/").c_str(),
                                             which[3] == 'G' ? BM_GX : BM_llvmpipe);
      for (int w : {1, 2, 4, 8}) b->Args({c, w});
      b->ArgNames({"case", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();
    }
}

void printSummary() {
  std::printf("\nPer frame (ms); ratio = this GPU / llvmpipe at the same thread count (llvmpipe: %u threads in all)\n",
              gMesaThreads);
  std::printf("%-16s %8s %10s %12s %8s\n", "case", "workers", "gx ms", "llvmpipe ms", "ratio");
  for (int c = 0; c < kCases; ++c)
    for (int w : {1, 2, 4, 8}) {
      auto g = gGxMs.find({c, w});
      if (g == gGxMs.end()) continue;
      auto m = gMesaMs.find({c, w});
      if (m != gMesaMs.end())
        std::printf("%-16s %8d %10.3f %12.3f %8.2f\n", kCaseNames[c], w, g->second, m->second, g->second / m->second);
      else
        std::printf("%-16s %8d %10.3f %12s %8s\n", kCaseNames[c], w, g->second, "-", "-");
    }
  auto at = [](int c, int w) {
    auto it = gGxMs.find({c, w});
    return it == gGxMs.end() ? -1.0 : it->second;
  };
  std::printf("\nBudgets: Frame3Layers with 8 workers %.3f ms (budget 4), on one worker %.3f ms (budget 12); "
              "Empty frame %.3f ms (budget 0.5); llvmpipe within 2x at equal threads.\n",
              at(kFrame3Layers, 8), at(kFrame3Layers, 1), at(kEmpty, 1));
}

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 512 << 20);  // freed memory stays with the process
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  if (!std::getenv("LP_NUM_THREADS")) setenv("LP_NUM_THREADS", "0", 1);
  gMesaThreads = uint32_t(std::max(0, std::atoi(std::getenv("LP_NUM_THREADS")))) + 1;  // and the caller
  if (!std::getenv("GALLIUM_DRIVER")) setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  Mesa mesa;
  gMesa = &mesa;
  benchmark::Initialize(&argc, argv);
  registerAll();
  Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary();
  benchmark::Shutdown();
  gMesa = nullptr;
  return 0;
}
