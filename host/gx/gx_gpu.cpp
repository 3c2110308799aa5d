// The GPU side: executes the command stream, decodes vertices by the current
// description, transforms them, computes the lighting channels and assembles
// primitives for the rasteriser.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_raster.h"
#include "host/os/host_allocator.h"
#include "host/os/os_fatal.h"

static_assert(sizeof(GXHostState) < 0x10000, "state offsets travel as 16 bits");

namespace {

struct DecodedVertex {
  float pos[3];
  float nrm[3];
  float binrm[3], tangent[3];  // NBT vertices only
  float clr[2][4];
  float tex[8][2];
  uint8_t pnmtx;
};
// A vertex plan's steps write through byte offsets into this record: an
// NBT normal's nine values run from nrm across binrm into tangent.
static_assert(offsetof(DecodedVertex, binrm) == offsetof(DecodedVertex, nrm) + 3 * sizeof(float) &&
                  offsetof(DecodedVertex, tangent) == offsetof(DecodedVertex, binrm) + 3 * sizeof(float),
              "the normal, binormal and tangent lie one after another");

// How a draw's vertices are read, worked out once per draw rather than per
// vertex (the state cannot change inside a draw): per attribute in stream
// order, its bytes, where its values go in the decoded vertex, and how to
// read them (components of one type with their fraction's scale, or a
// colour); an indexed one its array. An NBT3 normal's three indices are
// three steps, one vector each.
struct VertexPlan {
  enum Kind : uint8_t { kMatrixIndex, kSkipByte, kComps, kColor };
  struct Step {
    Kind kind;
    uint8_t type;              // component or colour type
    uint8_t n;                 // components
    uint8_t size;              // bytes in the vertex: direct values, or 1 or 2 for an index
    bool indexed;
    uint16_t to;               // the first value's offset in DecodedVertex
    float scale;               // 1 / 2^fraction
    const uint8_t* base;       // indexed: the array (null: nothing read)
    uint32_t stride;
  };
  Step steps[GX_VA_TEX7 + 3];
  uint32_t count = 0;
};

using F4 = float __attribute__((vector_size(16)));

inline F4 splat(float v) { return F4{v, v, v, v}; }
inline F4 sqrtLanes(F4 v) {
#if defined(__SSE2__)
  return _mm_sqrt_ps(v);
#else
  return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

struct ChanPlan;
using LightSum = void (*)(const ChanPlan& plan, uint32_t part, const float viewPos[3], const float n[3],
                          float lit[4]);

struct ChanPlan {
  bool need[2] = {true, true};
  bool sameParts[2] = {false, false};      // colour and alpha controls alike: one pass gives both
  bool needNormal = true;                  // some light of a control that counts reads the normal
  float regMat[2][4], regAmb[2][4];
  float lightColor[8][4];
  // Per control (COLOR0, COLOR1, ALPHA0, ALPHA1): the lights its mask
  // selects, in order, and the sum over them for its diffuse and
  // attenuation forms.
  uint8_t lights[4][8];
  uint8_t numLights[4];
  uint8_t groups[4];                       // bit g: the mask selects one of lights 4g .. 4g+3
  LightSum sum[4];
  // The lights' constants across lanes, four lights a group: each lane
  // repeats one light's scalar steps exactly (the same operations, each
  // rounded alike).
  struct Lanes {
    F4 px, py, pz, dx, dy, dz, a0, a1, a2, k0, k1, k2;
  } lanes[2];
};

// The current matrix's columns (position: 3 rows and the translation;
// normal: 3 x 3), for the vertices that name no other: each row's sum is
// worked in its own lane with the same steps as row by row.
struct MtxLanes {
  uint32_t pnmtx = ~0u;
  F4 pos[4], nrm[3];
};

struct Gpu {
  GXHostState st;
  // Draw in progress.
  uint32_t vertsLeft = 0;
  uint32_t vtxSize = 0;
  uint8_t prim = 0, fmt = 0;
  uint32_t index = 0;          // vertices of the draw so far
  // Assembly keeps the vertices it still needs where they are: vertex i of
  // the draw is transformed into ring[i % 4] (a primitive needs at most the
  // three before it), or stays in a batch's buffer until the batch ends; a
  // fan's first vertex is copied once.
  GXVertexOut ring[4], first;
  const GXVertexOut* prev[3] = {};
  VertexPlan plan;             // the current draw's vertex layout
  ChanPlan chans;              // and its lighting channels' constants
  MtxLanes mtx;                // and its current matrix
  std::atomic<uint16_t> drawSync{0};
  std::atomic<uint32_t> drawDone{0};
};
Gpu gGpu;

uint32_t compSize(uint8_t type) { return type == GX_F32 ? 4 : (type == GX_U16 || type == GX_S16) ? 2 : 1; }

uint32_t colorSize(uint8_t type) {
  switch (type) {
    case GX_RGB565: case GX_RGBA4: return 2;
    case GX_RGB8: case GX_RGBA6: return 3;
    default: return 4;
  }
}

// The normal's format: NBT's when the description names NBT, else NRM's.
const GXAttrFmtState& normalFmt(const GXHostState& st, uint32_t fmt) {
  return st.vtxAttrFmt[fmt][st.vtxDesc[GX_VA_NBT] != GX_NONE ? GX_VA_NBT : GX_VA_NRM];
}

uint32_t normalComps(const GXHostState& st, uint32_t fmt) {
  if (st.vtxDesc[GX_VA_NBT] != GX_NONE) return 9;
  return normalFmt(st, fmt).cnt == GX_NRM_XYZ ? 3 : 9;
}

// Bytes of one attribute sent directly.
uint32_t directSize(const GXHostState& st, uint32_t fmt, uint32_t attr) {
  const GXAttrFmtState& f = attr == GX_VA_NRM ? normalFmt(st, fmt) : st.vtxAttrFmt[fmt][attr];
  switch (attr) {
    case GX_VA_POS: return (f.cnt == GX_POS_XY ? 2 : 3) * compSize(f.type);
    case GX_VA_NRM: return normalComps(st, fmt) * compSize(f.type);
    case GX_VA_CLR0: case GX_VA_CLR1: return colorSize(f.type);
    default: return (f.cnt == GX_TEX_S ? 1 : 2) * compSize(f.type);
  }
}

uint8_t descOf(const GXHostState& st, uint32_t attr) {
  if (attr == GX_VA_NRM && st.vtxDesc[GX_VA_NBT] != GX_NONE) return st.vtxDesc[GX_VA_NBT];
  return st.vtxDesc[attr];
}

inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// 1 / 2^frac for each fraction the formats can name (exact, as the division is).
constexpr auto kFracScale = [] {
  struct Table {
    float v[32];
  } t{};
  for (uint32_t f = 0; f < 32; ++f) t.v[f] = 1.0f / static_cast<float>(1u << f);
  return t;
}();

// `n` components of one type, one after another: the type decided once.
inline void readComps(const uint8_t* p, uint8_t type, float scale, float* out, uint32_t n) {
  switch (type) {
    case GX_U8: for (uint32_t i = 0; i < n; ++i) out[i] = p[i] * scale; break;
    case GX_S8: for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<int8_t>(p[i]) * scale; break;
    case GX_U16: for (uint32_t i = 0; i < n; ++i) out[i] = be16(p + 2 * i) * scale; break;
    case GX_S16: for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(be16(p + 2 * i)) * scale; break;
    default: {
      // Floats; a type no format names reads as one too, its components a
      // byte apart (compSize's one byte).
      const uint32_t step = compSize(type);
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t u = be32(p + step * i);
        std::memcpy(&out[i], &u, 4);
      }
      break;
    }
  }
}

// i / 255 for each byte, the division done once (the GPU thread keeps the
// default rounding, as the compiler's folding does).
constexpr auto kByteFrac = [] {
  struct Table {
    float v[256];
  } t{};
  for (uint32_t i = 0; i < 256; ++i) t.v[i] = static_cast<float>(i) / 255.0f;
  return t;
}();

void readColor(const uint8_t* p, uint8_t type, float out[4]) {
  uint32_t r = 255, g = 255, b = 255, a = 255;
  switch (type) {
    case GX_RGB565: {
      uint16_t v = be16(p);
      r = (v >> 11) * 255 / 31; g = ((v >> 5) & 63) * 255 / 63; b = (v & 31) * 255 / 31;
      break;
    }
    case GX_RGB8: case GX_RGBX8: r = p[0]; g = p[1]; b = p[2]; break;
    case GX_RGBA4: {
      uint16_t v = be16(p);
      r = (v >> 12) * 17; g = ((v >> 8) & 15) * 17; b = ((v >> 4) & 15) * 17; a = (v & 15) * 17;
      break;
    }
    case GX_RGBA6: {
      uint32_t v = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      r = (v >> 18) * 255 / 63; g = ((v >> 12) & 63) * 255 / 63; b = ((v >> 6) & 63) * 255 / 63;
      a = (v & 63) * 255 / 63;
      break;
    }
    default: r = p[0]; g = p[1]; b = p[2]; a = p[3]; break;
  }
  out[0] = kByteFrac.v[r]; out[1] = kByteFrac.v[g]; out[2] = kByteFrac.v[b]; out[3] = kByteFrac.v[a];
}

void planVertex(const GXHostState& st, uint32_t fmt, VertexPlan& plan) {
  plan.count = 0;
  const auto add = [&](VertexPlan::Step step) { plan.steps[plan.count++] = step; };
  for (uint32_t attr = 0; attr <= GX_VA_TEX7; ++attr) {
    const uint8_t d = descOf(st, attr);
    if (d == GX_NONE) continue;
    if (attr < GX_VA_POS) {  // matrix indices: one byte, direct
      add({attr == GX_VA_PNMTXIDX ? VertexPlan::kMatrixIndex : VertexPlan::kSkipByte, 0, 0, 1, false, 0, 1.0f,
           nullptr, 0});
      continue;
    }
    const GXAttrFmtState& f = attr == GX_VA_NRM ? normalFmt(st, fmt) : st.vtxAttrFmt[fmt][attr];
    VertexPlan::Step step{VertexPlan::kComps, f.type, 0, 0, d != GX_DIRECT, 0, kFracScale.v[f.frac & 31],
                          nullptr, 0};
    step.size = uint8_t(d == GX_DIRECT ? directSize(st, fmt, attr) : d == GX_INDEX8 ? 1 : 2);
    // A 0xFF / 0xFFFF index marks a vertex the GPU skips in real streams; here it reads as zero.
    step.base = st.arrayBase[attr];  // GXSetArray files the NBT array under the normal
    step.stride = st.arrayStride[attr];
    switch (attr) {
      case GX_VA_POS:
        step.n = f.cnt == GX_POS_XY ? 2 : 3;  // z stays 0 without one
        step.to = offsetof(DecodedVertex, pos);
        break;
      case GX_VA_NRM: {
        // Normals have fixed fractions: 6 bits for bytes, 14 for shorts. The
        // normal, binormal and tangent lie one after another in the vertex
        // as in the stream.
        const uint32_t cs = compSize(f.type);
        step.scale = kFracScale.v[cs == 1 ? 6 : cs == 2 ? 14 : 0];
        step.to = offsetof(DecodedVertex, nrm);
        if (d != GX_DIRECT && f.cnt == GX_NRM_NBT3) {  // an index for each vector
          step.n = 3;
          for (uint16_t to : {offsetof(DecodedVertex, nrm), offsetof(DecodedVertex, binrm),
                              offsetof(DecodedVertex, tangent)}) {
            step.to = to;
            add(step);
          }
          continue;
        }
        step.n = uint8_t(normalComps(st, fmt));
        break;
      }
      case GX_VA_CLR0: case GX_VA_CLR1:
        step.kind = VertexPlan::kColor;
        step.to = uint16_t(offsetof(DecodedVertex, clr) + (attr - GX_VA_CLR0) * sizeof(float[4]));
        break;
      default:
        step.n = f.cnt == GX_TEX_S ? 1 : 2;  // t stays 0 without one
        step.to = uint16_t(offsetof(DecodedVertex, tex) + (attr - GX_VA_TEX0) * sizeof(float[2]));
        break;
    }
    add(step);
  }
}

// Decodes one vertex at p.
void decodeVertex(const GXHostState& st, const VertexPlan& plan, const uint8_t* p, DecodedVertex& v) {
  // Member by member: the whole record at once became a string store, slow to start.
  for (int i = 0; i < 3; ++i) v.pos[i] = v.nrm[i] = v.binrm[i] = v.tangent[i] = 0.0f;
  for (int t = 0; t < 8; ++t) v.tex[t][0] = v.tex[t][1] = 0.0f;
  v.pnmtx = static_cast<uint8_t>(st.currentMtx);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 4; ++i) v.clr[c][i] = 1.0f;
  uint8_t* const record = reinterpret_cast<uint8_t*>(&v);
  for (uint32_t a = 0; a < plan.count; ++a) {
    const VertexPlan::Step& step = plan.steps[a];
    const uint8_t* from = p;
    p += step.size;
    if (step.kind == VertexPlan::kMatrixIndex) {
      if (*from % 3 == 0 && *from <= GX_PNMTX9) v.pnmtx = *from;
      continue;
    }
    if (step.kind == VertexPlan::kSkipByte) continue;
    if (step.indexed) {
      if (!step.base) continue;
      from = step.base + static_cast<size_t>(step.size == 1 ? from[0] : be16(from)) * step.stride;
    }
    float* to = reinterpret_cast<float*>(record + step.to);
    if (step.kind == VertexPlan::kColor) readColor(from, step.type, to);
    else readComps(from, step.type, step.scale, to, step.n);
  }
}

// ---- Lighting channels ----------------------------------------------------------
// The lights' share of a lit colour, added to `lit` (the ambient colour),
// for one control's diffuse form (0 none, 1 signed, 2 clamped) and
// attenuation (0 none, 1 specular, 2 spot and distance). Per light, in
// lanes: the direction to it, normalised where not zero; the diffuse factor
// and the attenuation, a / k where k > 0, else zero. The sums then take the
// lights in mask order (each colour term lc * diff * att), so every value is
// the one light-by-light arithmetic gives; what a form leaves unused is not
// computed. The clamps, v > 0 ? v : 0, give 0 for a NaN as fmax does; only a
// zero's sign could differ from fmax's, and it never reaches a colour (each
// factor ends in a sum that starts at a colour fraction, never -0).
template <int Diff, int Attn>
void lightSum(const ChanPlan& plan, uint32_t part, const float viewPos[3], const float n[3], float lit[4]) {
  constexpr bool kUsesL = Diff != 0 || Attn != 0;
  constexpr bool kUsesNl = Diff != 0 || Attn == 1;
  alignas(16) float diffs[8], atts[8];
  if constexpr (kUsesL) {
    const F4 zero = splat(0.0f);
    for (uint32_t g = 0; g < 2; ++g) {
      if (!(plan.groups[part] & (1u << g))) continue;
      const ChanPlan::Lanes& l = plan.lanes[g];
      F4 L[3] = {l.px - splat(viewPos[0]), l.py - splat(viewPos[1]), l.pz - splat(viewPos[2])};
      const F4 d = sqrtLanes(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
      const auto away = d > zero;
      for (F4& c : L) c = away ? c / d : c;
      F4 nl = zero;
      if constexpr (kUsesNl) nl = splat(n[0]) * L[0] + splat(n[1]) * L[1] + splat(n[2]) * L[2];
      F4 diff = splat(1.0f), att = splat(1.0f);
      if constexpr (Diff == 1) diff = nl;
      if constexpr (Diff == 2) diff = nl > zero ? nl : zero;
      if constexpr (Attn != 0) {
        F4 cosA, dist;
        if constexpr (Attn == 1) {
          const F4 nd = splat(n[0]) * l.dx + splat(n[1]) * l.dy + splat(n[2]) * l.dz;
          cosA = nl > zero ? (nd > zero ? nd : zero) : zero;
          dist = cosA;
        } else {
          cosA = L[0] * l.dx + L[1] * l.dy + L[2] * l.dz;
          dist = d;
        }
        F4 a = l.a0 + l.a1 * cosA + l.a2 * cosA * cosA;
        a = a > zero ? a : zero;
        const F4 k = l.k0 + l.k1 * dist + l.k2 * dist * dist;
        att = k > zero ? a / k : zero;
      }
      std::memcpy(diffs + 4 * g, &diff, sizeof diff);
      std::memcpy(atts + 4 * g, &att, sizeof att);
    }
  }
  // The four components a lane each, kept in a register across the lights
  // (each lane lit + lc * diff * att in the same order); a factor a form
  // fixes at one is not multiplied, x * 1 being x for every float.
  F4 sum, term;
  std::memcpy(&sum, lit, sizeof sum);
  for (uint32_t j = 0; j < plan.numLights[part]; ++j) {
    const uint32_t i = plan.lights[part][j];
    std::memcpy(&term, plan.lightColor[i], sizeof term);
    if constexpr (Diff != 0) term = term * splat(diffs[i]);
    if constexpr (Attn != 0) term = term * splat(atts[i]);
    sum = sum + term;
  }
  std::memcpy(lit, &sum, sizeof sum);
}

constexpr LightSum kLightSums[3][3] = {
    {lightSum<0, 0>, lightSum<0, 1>, lightSum<0, 2>},
    {lightSum<1, 0>, lightSum<1, 1>, lightSum<1, 2>},
    {lightSum<2, 0>, lightSum<2, 1>, lightSum<2, 2>},
};

// One control's material and lit colour (material times ambient plus lights
// when lit, else the material), all four components.
void channelPart(const GXHostState& st, const ChanPlan& plan, int c, uint32_t part, const DecodedVertex& v,
                 const float viewPos[3], const float n[3], float mat[4], float lit[4]) {
  const GXChanCtrlState& ctrl = st.chanCtrl[part];
  float amb[4];
  std::memcpy(mat, ctrl.matSrc == GX_SRC_VTX ? v.clr[c] : plan.regMat[c], sizeof(float) * 4);
  std::memcpy(amb, ctrl.ambSrc == GX_SRC_VTX ? v.clr[c] : plan.regAmb[c], sizeof amb);
  for (int k = 0; k < 4; ++k) lit[k] = 1.0f;
  if (!ctrl.enable) return;
  std::memcpy(lit, amb, sizeof amb);
  plan.sum[part](plan, part, viewPos, n, lit);
  for (int k = 0; k < 4; ++k) lit[k] = lit[k] > 0.0f ? (lit[k] < 1.0f ? lit[k] : 1.0f) : 0.0f;  // NaN: 0
}

// The colour a channel gives a vertex: colour from the colour control, alpha
// from the alpha control.
void channel(const GXHostState& st, const ChanPlan& plan, int c, const DecodedVertex& v, const float viewPos[3],
             const float n[3], float out[4]) {
  if (!plan.need[c]) {
    for (int k = 0; k < 4; ++k) out[k] = 0.0f;
    return;
  }
  float mat[4], lit[4];
  channelPart(st, plan, c, uint32_t(c), v, viewPos, n, mat, lit);
  for (int k = 0; k < 3; ++k) out[k] = mat[k] * lit[k];
  if (!plan.sameParts[c]) channelPart(st, plan, c, uint32_t(c + 2), v, viewPos, n, mat, lit);
  out[3] = mat[3] * lit[3];
}

// What the lighting channels take from the state, worked out once per draw
// with the same operations the per-vertex code used: register colours and
// light colours as fractions, and which channels a combiner stage reads.
// A channel no stage reads is left at zero (its varyings are never read).
void planChannels(const GXHostState& st, ChanPlan& plan) {
  plan.need[0] = plan.need[1] = false;
  const uint32_t stages = st.numTevStages ? std::min<uint32_t>(st.numTevStages, GX_MAX_TEVSTAGE) : 1;
  for (uint32_t i = 0; i < stages; ++i) {
    const uint8_t c = st.tev[i].color;
    if (c == GX_COLOR_ZERO || c == GX_COLOR_NULL) continue;
    plan.need[(c == GX_COLOR0 || c == GX_ALPHA0 || c == GX_COLOR0A0) ? 0 : 1] = true;
  }
  for (int c = 0; c < 2; ++c) {
    const GXChanCtrlState &a = st.chanCtrl[c], &b = st.chanCtrl[c + 2];
    plan.sameParts[c] = a.enable == b.enable && a.ambSrc == b.ambSrc && a.matSrc == b.matSrc &&
                        a.diffFn == b.diffFn && a.attnFn == b.attnFn && a.lightMask == b.lightMask;
    const GXColor& mc = st.chanMat[c];
    const GXColor& ac = st.chanAmb[c];
    const float regMat[4] = {mc.r / 255.0f, mc.g / 255.0f, mc.b / 255.0f, mc.a / 255.0f};
    const float regAmb[4] = {ac.r / 255.0f, ac.g / 255.0f, ac.b / 255.0f, ac.a / 255.0f};
    std::memcpy(plan.regMat[c], regMat, sizeof regMat);
    std::memcpy(plan.regAmb[c], regAmb, sizeof regAmb);
  }
  for (int i = 0; i < 8; ++i) {
    const GXColor& lc = st.lights[i].color;
    const float f[4] = {lc.r / 255.0f, lc.g / 255.0f, lc.b / 255.0f, lc.a / 255.0f};
    std::memcpy(plan.lightColor[i], f, sizeof f);
  }
  for (uint32_t g = 0; g < 2; ++g) {
    ChanPlan::Lanes& l = plan.lanes[g];
    for (uint32_t k = 0; k < 4; ++k) {
      const GXLightObj& o = st.lights[4 * g + k];
      l.px[k] = o.pos[0], l.py[k] = o.pos[1], l.pz[k] = o.pos[2];
      l.dx[k] = o.dir[0], l.dy[k] = o.dir[1], l.dz[k] = o.dir[2];
      l.a0[k] = o.a0, l.a1[k] = o.a1, l.a2[k] = o.a2, l.k0[k] = o.k0, l.k1[k] = o.k1, l.k2[k] = o.k2;
    }
  }
  plan.needNormal = false;
  for (uint32_t p = 0; p < 4; ++p) {
    const GXChanCtrlState& ctrl = st.chanCtrl[p];
    uint32_t n = 0;
    for (uint32_t i = 0; i < 8; ++i)
      if (ctrl.lightMask & (1u << i)) plan.lights[p][n++] = uint8_t(i);
    plan.numLights[p] = uint8_t(n);
    plan.groups[p] = uint8_t((ctrl.lightMask & 0x0F ? 1 : 0) | (ctrl.lightMask & 0xF0 ? 2 : 0));
    const int diff = ctrl.diffFn == GX_DF_NONE ? 0 : ctrl.diffFn == GX_DF_SIGN ? 1 : 2;
    const int attn = ctrl.attnFn == GX_AF_NONE ? 0 : ctrl.attnFn == GX_AF_SPEC ? 1 : 2;
    plan.sum[p] = kLightSums[diff][attn];
    const uint32_t c = p & 1;
    const bool counts = plan.need[c] && (p < 2 || !plan.sameParts[c]);
    if (counts && ctrl.enable && n && (diff != 0 || attn == 1)) plan.needNormal = true;
  }
}

// ---- Texture coordinate generation ------------------------------------------------
// Generator i writes (s, t, q) into the varyings; 2x4 matrices give q = 1.
// Sources are (x, y, z, 1) for position, normal, binormal and tangent, (s, t,
// 1, 1) for texture coordinates. A bump generator takes an earlier generator's
// (s, t) and adds the light's direction (from the vertex, view space) dotted
// with the tangent (to s) and binormal (to t), both through the normal matrix
// unnormalised: the normal matrix's scale sets the emboss shift.
void texGens(const GXHostState& st, const DecodedVertex& v, const float eye[3], GXVertexOut& o) {
  uint32_t n = st.numTexGens > 8 ? 8 : st.numTexGens;
  const float(*nm)[3] = st.nrmMem[v.pnmtx / 3];
  for (uint32_t i = 0; i < n; ++i) {
    const GXTexGenState& g = st.texGen[i];
    float* out = &o.vary[kGXVaryTex + 3 * i];
    if (g.func >= GX_TG_BUMP0 && g.func <= GX_TG_BUMP7) {
      uint32_t from = g.src >= GX_TG_TEXCOORD0 && g.src <= GX_TG_TEXCOORD6 ? g.src - GX_TG_TEXCOORD0 : 0;
      const float* base = &o.vary[kGXVaryTex + 3 * (from < i ? from : 0)];
      float q = from < i && base[2] != 0.0f ? base[2] : 1.0f;
      const GXLightObj& l = st.lights[g.func - GX_TG_BUMP0];
      float L[3] = {l.pos[0] - eye[0], l.pos[1] - eye[1], l.pos[2] - eye[2]};
      float d = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
      if (d > 0) { L[0] /= d; L[1] /= d; L[2] /= d; }
      float t[3], b[3];
      for (int r = 0; r < 3; ++r) {
        t[r] = nm[r][0] * v.tangent[0] + nm[r][1] * v.tangent[1] + nm[r][2] * v.tangent[2];
        b[r] = nm[r][0] * v.binrm[0] + nm[r][1] * v.binrm[1] + nm[r][2] * v.binrm[2];
      }
      out[0] = (from < i ? base[0] / q : 0.0f) + L[0] * t[0] + L[1] * t[1] + L[2] * t[2];
      out[1] = (from < i ? base[1] / q : 0.0f) + L[0] * b[0] + L[1] * b[1] + L[2] * b[2];
      out[2] = 1.0f;
      continue;
    }
    float in[4] = {0, 0, 1, 1};
    switch (g.src) {
      case GX_TG_POS: in[0] = v.pos[0]; in[1] = v.pos[1]; in[2] = v.pos[2]; break;
      case GX_TG_NRM: in[0] = v.nrm[0]; in[1] = v.nrm[1]; in[2] = v.nrm[2]; break;
      case GX_TG_BINRM: in[0] = v.binrm[0]; in[1] = v.binrm[1]; in[2] = v.binrm[2]; break;
      case GX_TG_TANGENT: in[0] = v.tangent[0]; in[1] = v.tangent[1]; in[2] = v.tangent[2]; break;
      default:
        if (g.src >= GX_TG_TEX0 && g.src <= GX_TG_TEX7) {
          in[0] = v.tex[g.src - GX_TG_TEX0][0];
          in[1] = v.tex[g.src - GX_TG_TEX0][1];
        }
        break;
    }
    uint32_t rows = g.func == GX_TG_MTX3x4 ? 3 : 2;
    uint32_t id = g.mtx + rows <= 64 ? g.mtx : GX_IDENTITY;
    for (uint32_t r = 0; r < rows; ++r) {
      const float* m = st.xfMem[id + r];
      out[r] = m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3] * in[3];
    }
    if (rows == 2) out[2] = 1.0f;
  }
}

void transform(const GXHostState& st, const ChanPlan& chans, const MtxLanes& ml, const DecodedVertex& v,
               GXVertexOut& o) {
  float e[3];
  // The normal in view space, normalised, only where a light reads it.
  float n[3] = {0.0f, 0.0f, 0.0f};
  if (v.pnmtx == ml.pnmtx) {
    const F4 e4 = ml.pos[0] * splat(v.pos[0]) + ml.pos[1] * splat(v.pos[1]) + ml.pos[2] * splat(v.pos[2]) + ml.pos[3];
    e[0] = e4[0], e[1] = e4[1], e[2] = e4[2];
    if (chans.needNormal) {
      F4 n4 = ml.nrm[0] * splat(v.nrm[0]) + ml.nrm[1] * splat(v.nrm[1]) + ml.nrm[2] * splat(v.nrm[2]);
      const float len = std::sqrt(n4[0] * n4[0] + n4[1] * n4[1] + n4[2] * n4[2]);
      if (len > 0) n4 = n4 / splat(len);
      n[0] = n4[0], n[1] = n4[1], n[2] = n4[2];
    }
  } else {
    const float(*m)[4] = &st.xfMem[v.pnmtx];
    for (int r = 0; r < 3; ++r) e[r] = m[r][0] * v.pos[0] + m[r][1] * v.pos[1] + m[r][2] * v.pos[2] + m[r][3];
    if (chans.needNormal) {
      const float(*nm)[3] = st.nrmMem[v.pnmtx / 3];
      for (int r = 0; r < 3; ++r) n[r] = nm[r][0] * v.nrm[0] + nm[r][1] * v.nrm[1] + nm[r][2] * v.nrm[2];
      float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (len > 0) { n[0] /= len; n[1] /= len; n[2] /= len; }
    }
  }
  const float* p = st.proj;
  if (st.projType == GX_PERSPECTIVE) {
    o.clip[0] = p[0] * e[0] + p[1] * e[2];
    o.clip[1] = p[2] * e[1] + p[3] * e[2];
    o.clip[2] = p[4] * e[2] + p[5];
    o.clip[3] = -e[2];
  } else {
    o.clip[0] = p[0] * e[0] + p[1];
    o.clip[1] = p[2] * e[1] + p[3];
    o.clip[2] = p[4] * e[2] + p[5];
    o.clip[3] = 1.0f;
  }
  channel(st, chans, 0, v, e, n, &o.vary[kGXVaryColor0]);
  channel(st, chans, 1, v, e, n, &o.vary[kGXVaryColor1]);
  texGens(st, v, e, o);
}

// Colours, then (s, t, q) per texture coordinate generator.
uint32_t numVaryings(const GXHostState& st) { return kGXVaryTex + 3 * (st.numTexGens > 8 ? 8u : st.numTexGens); }

// Primitive assembly: one vertex at a time, as the stream delivers them.
// `v` must stay where it is until the three vertices after it have come
// (see Gpu::ring).
void assemble(Gpu& g, const GXVertexOut& v) {
  const GXHostState& st = g.st;
  const uint32_t kNumVary = numVaryings(st);
  uint32_t i = g.index++;
  const GXVertexOut** prev = g.prev;
  switch (g.prim) {
    case GX_TRIANGLES:
      if (i % 3 == 2) gxRasterTriangle(st, *prev[0], *prev[1], v, kNumVary);
      else prev[i % 3] = &v;
      break;
    case GX_QUADS:
      if (i % 4 == 3) {
        gxRasterTriangle(st, *prev[0], *prev[1], *prev[2], kNumVary);
        gxRasterTriangle(st, *prev[0], *prev[2], v, kNumVary);
      } else {
        prev[i % 4] = &v;
      }
      break;
    case GX_TRIANGLESTRIP:
      if (i >= 2) {
        if (i % 2 == 0) gxRasterTriangle(st, *prev[0], *prev[1], v, kNumVary);
        else gxRasterTriangle(st, *prev[1], *prev[0], v, kNumVary);
      }
      prev[0] = prev[1];
      prev[1] = &v;
      break;
    case GX_TRIANGLEFAN:
      if (i == 0) g.first = v;
      else if (i >= 2) gxRasterTriangle(st, g.first, *prev[0], v, kNumVary);
      prev[0] = &v;
      break;
    case GX_LINES:
      if (i % 2 == 1) gxRasterLine(st, *prev[0], v, kNumVary);
      else prev[0] = &v;
      break;
    case GX_LINESTRIP:
      if (i >= 1) gxRasterLine(st, *prev[0], v, kNumVary);
      prev[0] = &v;
      break;
    default:
      gxRasterPoint(st, v, kNumVary);
      break;
  }
}

// A batch's buffer is about to be reused: the vertices assembly still holds
// there move to the ring, each to its own slot (vertex `index0 + k` of the
// draw is out[k]).
void keepFromBatch(Gpu& g, const GXVertexOut* out, uint32_t n, uint32_t index0) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(out), end = reinterpret_cast<uintptr_t>(out + n);
  for (const GXVertexOut*& p : g.prev) {
    if (reinterpret_cast<uintptr_t>(p) < begin || reinterpret_cast<uintptr_t>(p) >= end) continue;
    GXVertexOut& slot = g.ring[(index0 + uint32_t(p - out)) % 4];
    slot = *p;
    p = &slot;
  }
}

// Decoding, transform, lighting and texture coordinates: what one vertex
// gives, from the draw's state alone, whichever thread computes it.
void transformVertex(const Gpu& g, const uint8_t* bytes, GXVertexOut& o) {
  DecodedVertex d;
  decodeVertex(g.st, g.plan, bytes, d);
  transform(g.st, g.chans, g.mtx, d, o);
}

void processVertex(Gpu& g, const uint8_t* bytes) {
  GXVertexOut& o = g.ring[g.index % 4];
  transformVertex(g, bytes, o);
  assemble(g, o);
}

// ---- Vertex batches -----------------------------------------------------------------
// A large draw's vertices are transformed and lit on the workers, a chunk of
// them per item, into a buffer; assembly, clipping, set-up and binning then
// take them here in their order, so every triangle reaches its tiles as it
// did one vertex at a time. A vertex's values depend only on its bytes and
// the draw's state (read, not written, while the job runs), so they are the
// same bits on any thread. Small draws (a model part, a quad) stay on this
// thread: starting a job costs more than their vertices.
constexpr uint32_t kBatchMin = 96;         // fewer vertices are done one at a time
constexpr uint32_t kBatchMax = 2048;       // vertices transformed in one job (the buffers' size)
constexpr uint32_t kBatchChunk = 32;       // vertices per work item
constexpr uint64_t kVertexPixels = 48;     // a lit vertex's work, in pixels, for the helpers it pays for

struct VertexBatch {
  const Gpu* g;
  const uint8_t* bytes;
  uint32_t count;
  GXVertexOut* out;
};

GXVertexOut* batchOut() {
  // Not cleared: each is written first. The host's memory, not the console's.
  static const HostBuffer<GXVertexOut> out = hostAllocBuffer<GXVertexOut>(kBatchMax);
  return out.get();
}

void transformChunk(uint32_t item, void* ctx) {
  const VertexBatch& B = *static_cast<const VertexBatch*>(ctx);
  const uint32_t v0 = item * kBatchChunk, v1 = std::min(B.count, v0 + kBatchChunk);
  for (uint32_t v = v0; v < v1; ++v) transformVertex(*B.g, B.bytes + size_t(v) * B.g->vtxSize, B.out[v]);
}

// `count` vertices of the current draw, `vtxSize` bytes apart from `bytes`.
void processVertices(Gpu& g, const uint8_t* bytes, uint32_t count) {
  while (count >= kBatchMin && hostGXWorkers() > 1) {
    const uint32_t n = std::min(count, kBatchMax);
    VertexBatch B{&g, bytes, n, batchOut()};
    gxParallelFor((n + kBatchChunk - 1) / kBatchChunk, transformChunk, &B, uint64_t(n) * kVertexPixels);
    const uint32_t index0 = g.index;
    for (uint32_t v = 0; v < n; ++v) assemble(g, B.out[v]);
    keepFromBatch(g, B.out, n, index0);
    bytes += size_t(n) * g.vtxSize;
    count -= n;
  }
  for (uint32_t v = 0; v < count; ++v) processVertex(g, bytes + size_t(v) * g.vtxSize);
}

void planMatrix(const GXHostState& st, MtxLanes& ml) {
  ml.pnmtx = st.currentMtx;
  if (ml.pnmtx > GX_PNMTX9 || ml.pnmtx % 3) {  // not a matrix a vertex can name: every vertex goes row by row
    ml.pnmtx = ~0u;
    return;
  }
  const float(*m)[4] = &st.xfMem[ml.pnmtx];
  const float(*nm)[3] = st.nrmMem[ml.pnmtx / 3];
  for (int c = 0; c < 4; ++c) ml.pos[c] = F4{m[0][c], m[1][c], m[2][c], 0.0f};
  for (int c = 0; c < 3; ++c) ml.nrm[c] = F4{nm[0][c], nm[1][c], nm[2][c], 1.0f};
}

void startDraw(Gpu& g, uint8_t op, uint16_t count) {
  gxCountDraw(g.st);
  g.prim = op & 0xF8;
  g.fmt = op & 7;
  g.vtxSize = gxVertexSize(g.st, g.fmt);
  planVertex(g.st, g.fmt, g.plan);
  planChannels(g.st, g.chans);
  planMatrix(g.st, g.mtx);
  g.vertsLeft = count;
  g.index = 0;
}

// Runs a display list from memory: draws, vertex-cache invalidations and padding.
// Anything else, or a draw whose vertices run past the end, ends the list.
void runDisplayList(Gpu& g, const uint8_t* p, uint32_t n) {
  uint32_t at = 0;
  while (at < n) {
    uint8_t op = p[at];
    if (op == kGXOpNop || op == kGXOpInvalidateVtxCache) {
      ++at;
      continue;
    }
    if (op < kGXOpDrawFirst || op > kGXOpDrawLast || n - at < 3) return;
    uint16_t count = be16(p + at + 1);
    at += 3;
    startDraw(g, op, count);
    uint64_t bytes = static_cast<uint64_t>(count) * g.vtxSize;
    if (bytes > n - at) {
      g.vertsLeft = 0;
      return;
    }
    processVertices(g, p + at, count);
    at += uint32_t(bytes);
    g.vertsLeft = 0;
  }
}

// In pieces split where the ring wraps (one or two for anything the CPU can put).
void readRing(uint64_t pos, void* out, uint32_t n) {
  uint8_t* o = static_cast<uint8_t*>(out);
  uint32_t at = uint32_t((gxRing.startOff + pos) % gxRing.size);
  while (n) {
    const uint32_t piece = std::min(n, gxRing.size - at);
    std::memcpy(o, gxRing.base + at, piece);
    o += piece;
    n -= piece;
    at = 0;
  }
}

// A 16-bit operand in host order (a state command's offset and length),
// byte by byte: the value stays in registers, where a two-byte copy through
// memory left the load after it waiting for the copy's stores.
uint16_t ringHost16(uint64_t pos) {
  const uint8_t b[2] = {gxRing.at(pos), gxRing.at(pos + 1)};
  uint16_t v;
  std::memcpy(&v, b, sizeof v);
  return v;
}

}  // namespace

uint32_t gxVertexSize(const GXHostState& st, uint32_t fmt) {
  uint32_t size = 0;
  for (uint32_t attr = 0; attr <= GX_VA_TEX7; ++attr) {
    uint8_t d = descOf(st, attr);
    if (d == GX_NONE) continue;
    if (attr < GX_VA_POS) size += 1;
    else if (d == GX_DIRECT) size += directSize(st, fmt, attr);
    else size += (d == GX_INDEX8 ? 1 : 2) *
                 (attr == GX_VA_NRM && normalFmt(st, fmt).cnt == GX_NRM_NBT3 ? 3 : 1);
  }
  return size;
}

void gxGpuReset(const GXHostState& st) {
  gxTexCacheClear();
  gxEfb = GXEfb{};
  gxCountTarget(false);
  gGpu.st = st;
  gxPipelineStateChanged();
  gGpu.vertsLeft = 0;
  gGpu.index = 0;
}

// Between runs the CPU may rewrite texture memory and read the EFB: each run
// checks its textures afresh and leaves nothing for the tile workers.
void gxGpuRunStart() {
  gxGpuCpuTime(true);
  gxTexCacheInvalidate();
  gxTexCacheTrim();
}
void gxGpuRunEnd() {
  gxTilesFinish();
  gxWorkersRest();
  gxGpuCpuTime(false);
}

uint16_t gxGpuDrawSync() { return gGpu.drawSync.load(std::memory_order_acquire); }
uint32_t gxGpuDrawDoneSeq() { return gGpu.drawDone.load(std::memory_order_acquire); }

bool gxGpuStep() {
  Gpu& g = gGpu;
  uint64_t r = gxRing.readTotal.load(std::memory_order_relaxed);
  uint64_t avail = gxRing.published.load(std::memory_order_acquire) - r;
  if (g.vertsLeft) {
    if (avail < g.vtxSize) return false;
    // As many of the draw's vertices as have arrived, up to a break point
    // standing among them, go in one step (as one batch when there are
    // enough of them): a step's own cost is more than a small vertex's.
    uint64_t n = g.vtxSize ? std::min<uint64_t>({g.vertsLeft, avail / g.vtxSize, kBatchMax}) : 0;
    const uint64_t bp = gxFifoBreakPoint();
    if (bp >= r && g.vtxSize) n = std::min<uint64_t>(n, (bp - r) / g.vtxSize);
    if (n > 1) {
      static const HostBuffer<uint8_t> staging = hostAllocBuffer<uint8_t>(size_t(kBatchMax) * kGXMaxVertexBytes);
      readRing(r, staging.get(), uint32_t(n * g.vtxSize));
      gxRing.readTotal.store(r + n * g.vtxSize, std::memory_order_release);
      g.vertsLeft -= uint32_t(n);
      processVertices(g, staging.get(), uint32_t(n));
      return true;
    }
    uint8_t bytes[kGXMaxVertexBytes];
    readRing(r, bytes, g.vtxSize);
    gxRing.readTotal.store(r + g.vtxSize, std::memory_order_release);
    --g.vertsLeft;
    processVertex(g, bytes);
    return true;
  }
  if (avail < 1) return false;
  uint8_t op = gxRing.at(r);
  uint32_t size = 1;
  switch (op) {
    case kGXOpCallList: size = 1 + sizeof(void*) + 4; break;
    case kGXOpState: {
      if (avail < 5) return false;
      size = 5u + ringHost16(r + 3);
      break;
    }
    case kGXOpCopyDisp: case kGXOpCopyTex: size = 1 + sizeof(void*) + 1; break;
    case kGXOpDrawSync: size = 3; break;
    case kGXOpRenderTarget: size = 2; break;
    case kGXOpDrawDone: size = 5; break;
    default:
      if (op >= kGXOpDrawFirst && op <= kGXOpDrawLast) size = 3;
      break;
  }
  if (avail < size) return false;
  uint8_t cmd[16];
  if (op != kGXOpState) readRing(r, cmd, size);
  switch (op) {
    case kGXOpState: {
      const uint16_t off = ringHost16(r + 1), len = uint16_t(size - 5);
      if (static_cast<uint32_t>(off) + len <= sizeof(GXHostState)) {
        uint8_t* to = reinterpret_cast<uint8_t*>(&g.st) + off;
        // Texture or palette registers: the decoded textures are checked again
        // at their next use, even when loaded again unchanged (the memory
        // they name may have changed).
        constexpr uint32_t kTexFirst = offsetof(GXHostState, texMap);
        constexpr uint32_t kTexEnd = offsetof(GXHostState, tlut) + sizeof(GXHostState::tlut);
        const bool texRegs = off < kTexEnd && uint32_t(off) + len > kTexFirst;
        // The pixel pipeline reads only what follows the vertex stage's state
        // (texture coordinate count, combiner, textures, pixel engine, fog):
        // matrices, lights and vertex formats sent between draws, and values
        // sent again unchanged, leave the binned draws' pipeline as it is.
        uint8_t bytes[256];
        if (uint32_t(off) + len <= kGXPipelineStateFirst || len > sizeof bytes) {
          readRing(r + 5, to, len);
          if (uint32_t(off) + len > kGXPipelineStateFirst) gxPipelineStateChanged();
        } else {
          readRing(r + 5, bytes, len);
          if (std::memcmp(bytes, to, len) != 0) {
            std::memcpy(to, bytes, len);
            gxPipelineStateChanged();
          }
        }
        if (texRegs) gxTexCacheInvalidate();
      }
      break;
    }
    case kGXOpCallList: {
      const uint8_t* list;
      std::memcpy(&list, cmd + 1, sizeof list);
      uint32_t n = be32(cmd + 1 + sizeof list);
      if (list) runDisplayList(g, list, n);
      break;
    }
    case kGXOpCopyDisp: case kGXOpCopyTex: {
      uint8_t* dest;
      std::memcpy(&dest, cmd + 1, sizeof dest);
      // Copies read and clear the EFB: a display copy after the tiles are
      // drawn (perhaps left to the helpers while the commands after it are
      // decoded), a texture copy in the same job as they are (gx_copy.cpp).
      if (op == kGXOpCopyDisp || !dest) gxTilesFinish();
      if (dest) {
        const uint16_t* src = op == kGXOpCopyDisp ? g.st.dispSrc : g.st.texSrc;
        gxCountCopy(op == kGXOpCopyDisp, uint64_t(src[2]) * src[3]);
        if (op == kGXOpCopyDisp) {
          gxCopyDisplay(g.st, dest, cmd[1 + sizeof dest] != 0);
        } else {
          // Texture memory changes: every decoded texture is checked again at
          // its next use, except the copy's own, which it decodes and hashes.
          gxTexCacheInvalidate();
          gxCopyTexture(g.st, dest, cmd[1 + sizeof dest] != 0);
        }
      }
      break;
    }
    case kGXOpDrawSync:
      gxTilesFinish();  // a token tells the CPU that everything before it is done
      g.drawSync.store(be16(cmd + 1), std::memory_order_release); break;
    case kGXOpDrawDone: {
      gxTilesFinish();
      // Sequence numbers only move on (modulo 2^32): a waiter never sees its
      // marker's number passed and then taken back.
      const uint32_t seq = be32(cmd + 1);
      if (static_cast<int32_t>(seq - g.drawDone.load(std::memory_order_relaxed)) > 0)
        g.drawDone.store(seq, std::memory_order_release);
      break;
    }
    case kGXOpInvalidateTex:
      // The program invalidates after it changed texture memory, freed
      // textures among it: their decoded copies go now.
      gxTexCacheInvalidate();
      gxTexCacheTrim();
      break;
    case kGXOpRenderTarget: {
      // What came before lands on the surface it was drawn for; its tiles
      // may still be drawing while the next triangles are binned.
      gxCountTarget(cmd[1] != 0);
      GXEfbSurface& s = cmd[1] ? gxTargetSurface : gxFrameSurface;
      GXEfb next;
      next.color = s.color;
      next.depth = s.depth;
      gxTilesSwitchSurface(next);
      break;
    }
    default:
      if (op >= kGXOpDrawFirst && op <= kGXOpDrawLast) startDraw(g, op, be16(cmd + 1));
      // Other opcodes (padding, cache invalidations, pixel sync) have nothing to do here.
      break;
  }
  gxRing.readTotal.store(r + size, std::memory_order_release);
  // Each of these finished the tiles: everything up to here is drawn (a
  // render-target switch or display copy only when it left no job to the
  // helpers).
  if (op == kGXOpDrawDone || op == kGXOpDrawSync ||
      ((op == kGXOpCopyDisp || op == kGXOpRenderTarget) && !gxTilesInFlight()))
    gxFifoFinishedThrough(r + size);
  return true;
}

uint32_t hostGXEfbColor(uint32_t x, uint32_t y) {
  return x < kGXEfbWidth && y < kGXEfbMaxHeight ? gxEfb.color[y * kGXEfbWidth + x] : 0;
}
uint32_t hostGXEfbDepth(uint32_t x, uint32_t y) {
  return x < kGXEfbWidth && y < kGXEfbMaxHeight ? gxEfb.depth[y * kGXEfbWidth + x] : 0;
}
