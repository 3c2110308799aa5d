/*
 * Inline helpers that turn the host state's pixel-engine registers into per-fragment results: one
 * compare function serving both alpha tests and depth, quantizers rounding depth and colour to
 * what the current pixel format stores, per-channel blend factors, the logic ops, and a fog
 * fraction from 24-bit depth. Each reads only its arguments and the passed state, so they hold no
 * shared data and need no call order.
 */
#pragma once
// The pixel engine's arithmetic, shared by the plain reference path
// (gx_raster.cpp) and the fast per-draw pipeline (gx_pipeline.cpp) so that
// both give every pixel the same bits. Not for other folders.

#include <cmath>
#include <cstdint>

#include "host/gx/gx_state.h"

namespace gxpix {

// Any func value other than the seven listed tests passes.
inline bool compare(uint8_t func, uint32_t a, uint32_t b) {
  switch (func) {
    case GX_NEVER: return false;
    case GX_LESS: return a < b;
    case GX_EQUAL: return a == b;
    case GX_LEQUAL: return a <= b;
    case GX_GREATER: return a > b;
    case GX_NEQUAL: return a != b;
    case GX_GEQUAL: return a >= b;
    default: return true;
  }
}

// Both comparisons always run; the default op passes only when the two results agree.
inline bool alphaTest(const GXHostState& st, uint32_t a) {
  bool p0 = compare(st.alphaComp0, a, st.alphaRef0), p1 = compare(st.alphaComp1, a, st.alphaRef1);
  switch (st.alphaOp) {
    case GX_AOP_AND: return p0 && p1;
    case GX_AOP_OR: return p0 || p1;
    case GX_AOP_XOR: return p0 != p1;
    default: return p0 == p1;
  }
}

inline bool hasAlpha(const GXHostState& st) { return st.pixelFmt == GX_PF_RGBA6_Z24; }

inline uint32_t quantizeDepth(const GXHostState& st, uint32_t z) {
  // The 16-bit-depth format drops the low 8 bits, e.g. 0x123456 becomes 0x123400.
  return st.pixelFmt == GX_PF_RGB565_Z16 ? z & 0xFFFF00u : z;
}

// Stores a colour as the pixel format keeps it.
inline uint32_t quantizeColor(const GXHostState& st, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  switch (st.pixelFmt) {
    case GX_PF_RGBA6_Z24:
      // Keeps six bits and refills the lowest two from the top two, so 0 and 255 are kept; e.g.
      // 0x83 gives 0x80 | 0x02 = 0x82.
      r = (r & 0xFC) | r >> 6; g = (g & 0xFC) | g >> 6; b = (b & 0xFC) | b >> 6; a = (a & 0xFC) | a >> 6;
      break;
    case GX_PF_RGB565_Z16:
      // Red and blue keep five bits refilled from their top three (0xFF stays 0xFF), green six;
      // alpha reads as opaque.
      r = (r & 0xF8) | r >> 5; g = (g & 0xFC) | g >> 6; b = (b & 0xF8) | b >> 5; a = 255;
      break;
    default: a = 255; break;
  }
  return r << 24 | g << 16 | b << 8 | a;
}

// For the colour factors the source takes the destination's channel and the destination takes the
// source's; any unlisted f gives one minus destination alpha.
inline uint32_t blendFactor(uint8_t f, bool isSrc, int ch, const uint32_t s[4], const uint32_t d[4]) {
  switch (f) {
    case GX_BL_ZERO: return 0;
    case GX_BL_ONE: return 255;
    case GX_BL_SRCCLR: return isSrc ? d[ch] : s[ch];
    case GX_BL_INVSRCCLR: return 255 - (isSrc ? d[ch] : s[ch]);
    case GX_BL_SRCALPHA: return s[3];
    case GX_BL_INVSRCALPHA: return 255 - s[3];
    case GX_BL_DSTALPHA: return d[3];
    default: return 255 - d[3];
  }
}

inline uint32_t logicOp(uint8_t op, uint32_t s, uint32_t d) {
  switch (op) {
    case GX_LO_CLEAR: return 0;
    case GX_LO_AND: return s & d;
    case GX_LO_REVAND: return s & ~d;
    case GX_LO_COPY: return s;
    case GX_LO_INVAND: return ~s & d;
    case GX_LO_NOOP: return d;
    case GX_LO_XOR: return s ^ d;
    case GX_LO_OR: return s | d;
    case GX_LO_NOR: return ~(s | d);
    case GX_LO_EQUIV: return ~(s ^ d);
    case GX_LO_INV: return ~d;
    case GX_LO_REVOR: return s | ~d;
    case GX_LO_INVCOPY: return ~s;
    case GX_LO_INVOR: return ~s | d;
    case GX_LO_NAND: return ~(s & d);
    default: return 0xFF;
  }
}

// The fog registers the pixel engine reads.
struct GXFogParams {
  uint8_t type;
  float start, end, nearZ, farZ;
};
inline GXFogParams fogParams(const GXHostState& st) {
  return {st.fogType, st.fogStart, st.fogEnd, st.fogNear, st.fogFar};
}

// Fog fraction from the fragment's depth: the eye distance is recovered from
// the screen depth with the projection's near and far planes.
inline float fogFraction(const GXFogParams& p, uint32_t z) {
  // Scales depth from the 24-bit range down to 0..1.
  float z01 = static_cast<float>(z) / 16777215.0f;
  float n = p.nearZ, f = p.farZ, ze;
  // Types at or above the orthographic linear one map depth linearly; the others invert the
  // perspective mapping, falling back to f when the denominator is zero.
  bool ortho = p.type >= GX_FOG_ORTHO_LIN;
  if (ortho) ze = n + (f - n) * z01;
  else {
    float den = f - (f - n) * z01;
    ze = den != 0.0f ? n * f / den : f;
  }
  float range = p.end - p.start;
  // With a zero range fog becomes a step at end.
  float t = range != 0.0f ? (ze - p.start) / range : (ze >= p.end ? 1.0f : 0.0f);
  t = std::min(std::max(t, 0.0f), 1.0f);
  // The low three bits pick a curve; e.g. 4 at t = 0.5 gives 1 - 2^-4 = 0.9375, and values below 4
  // stay linear.
  switch (p.type & 7) {
    case 4: t = 1.0f - std::exp2(-8.0f * t); break;
    case 5: t = 1.0f - std::exp2(-8.0f * t * t); break;
    case 6: t = std::exp2(-8.0f * (1.0f - t)); break;
    case 7: t = std::exp2(-8.0f * (1.0f - t) * (1.0f - t)); break;
    default: break;
  }
  return t;
}
inline float fogFraction(const GXHostState& st, uint32_t z) { return fogFraction(fogParams(st), z); }

}  // namespace gxpix
