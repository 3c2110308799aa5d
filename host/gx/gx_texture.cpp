// Texture sampling of the software GPU: texel decode of every tiled format
// (README.md), palettes, wrap modes, nearest and linear filtering, mipmaps.
//
// Texel addresses and mip levels follow gx_texture_layout.h. The texture
// object carries no byte count: like the console's GPU, this one trusts the
// image pointer and sizes it was given, and reads only the levels that layout
// calls whole.

#include <algorithm>
#include <cmath>

#include "host/gx/gx_raster.h"
#include "host/gx/gx_texture_layout.h"

namespace {

// Widens a 3-bit field to 8 bits by repeating its bits, so 0 stays 0 and 7 becomes 224 | 28 | 3 =
// 255. The 4-, 5- and 6-bit expanders below do the same.
uint32_t expand3(uint32_t v) { return (v << 5 | v << 2 | v >> 1) & 255; }
uint32_t expand4(uint32_t v) { return v << 4 | v; }
uint32_t expand5(uint32_t v) { return v << 3 | v >> 2; }
uint32_t expand6(uint32_t v) { return v << 2 | v >> 4; }
// Packs one byte per channel as 0xRRGGBBAA. Every decoder in this file returns texels in this
// order.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r << 24 | g << 16 | b << 8 | a; }

uint32_t fromRGB565(uint32_t v) { return rgba(expand5(v >> 11), expand6((v >> 5) & 63), expand5(v & 31), 255); }
// With the top bit set, the value is an opaque 5:5:5 colour. Otherwise bits 12 to 14 hold a 3-bit
// alpha above a 4:4:4 colour.
uint32_t fromRGB5A3(uint32_t v) {
  if (v & 0x8000) return rgba(expand5((v >> 10) & 31), expand5((v >> 5) & 31), expand5(v & 31), 255);
  return rgba(expand4((v >> 8) & 15), expand4((v >> 4) & 15), expand4(v & 15), expand3((v >> 12) & 7));
}
// The high byte is alpha and the low byte is intensity, which goes to all three colour channels.
uint32_t fromIA8(uint32_t v) {
  uint32_t i = v & 255;
  return rgba(i, i, i, v >> 8);
}

// Returns 0 (transparent black) when the palette slot is 20 or more, when the palette has no
// memory, or when the index is at or past its entry count. Entries are big-endian 16-bit values,
// and any palette format other than RGB565 or RGB5A3 decodes as IA8.
uint32_t paletteEntry(const GXHostState& st, uint32_t tlut, uint32_t index) {
  if (tlut >= 20) return 0;
  const GXTlutObj& t = st.tlut[tlut];
  if (!t.lut || index >= t.entries) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(t.lut) + index * 2;
  uint32_t v = uint32_t(p[0]) << 8 | p[1];
  switch (t.format) {
    case GX_TL_RGB565: return fromRGB565(v);
    case GX_TL_RGB5A3: return fromRGB5A3(v);
    default: return fromIA8(v);
  }
}

// Weights each channel as (a*wa + b*wb) / d, truncating. When wa + wb equals d, no channel can
// pass 255. For example, weights 2, 1, 3 applied to channels 255 and 0 give 170.
uint32_t lerpColor(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t d) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) out |= ((((a >> s) & 255) * wa + ((b >> s) & 255) * wb) / d) << s;
  return out;
}

// A block is 8 bytes: two big-endian RGB565 colours, then one byte per row of 2-bit indices, with
// the leftmost texel in the top bits. When c0 > c1 the block has four colours at thirds. Otherwise
// index 2 is the midpoint and index 3 is transparent black.
uint32_t cmprTexel(const uint8_t* block, uint32_t x, uint32_t y) {
  uint32_t c0 = uint32_t(block[0]) << 8 | block[1], c1 = uint32_t(block[2]) << 8 | block[3];
  uint32_t idx = (block[4 + y] >> (6 - 2 * x)) & 3;
  uint32_t p0 = fromRGB565(c0), p1 = fromRGB565(c1);
  switch (idx) {
    case 0: return p0;
    case 1: return p1;
    case 2: return c0 > c1 ? lerpColor(p0, p1, 2, 1, 3) : lerpColor(p0, p1, 1, 1, 2);
    default: return c0 > c1 ? lerpColor(p0, p1, 1, 2, 3) : 0;
  }
}

// C++ % truncates toward zero, so negative remainders are moved up by the period. With size 4,
// REPEAT maps -1 to 3. MIRROR maps 5 to 8-1-5 = 2 and -1 to 0. Any other mode clamps to 0..size-1.
int wrapCoord(int v, int size, uint8_t mode) {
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

struct Level {
  const uint8_t* base;
  int w, h;
};

// Each side halves per level but never goes below 1, so level 2 of an 8x2 texture is 2x1.
Level levelOf(const GXTexObj& t, uint32_t level) {
  const uint8_t* p = static_cast<const uint8_t*>(t.image) + gxTexMipLevelOffset(t.format, t.width, t.height, level);
  uint32_t w = t.width >> level, h = t.height >> level;
  return {p, int(w ? w : 1), int(h ? h : 1)};
}

uint32_t fetch(const GXHostState& st, const GXTexObj& t, const Level& lv, int x, int y) {
  x = wrapCoord(x, lv.w, t.wrapS);
  y = wrapCoord(y, lv.h, t.wrapT);
  return gxTexel(st, t, lv.base, uint32_t(lv.w), uint32_t(lv.h), uint32_t(x), uint32_t(y));
}

// Non-finite coordinates sample texel (0, 0), and the clamp keeps the later int conversions in
// range. Linear filtering moves by half a texel so that texel centres fall on whole numbers before
// the 2x2 neighbours are chosen.
uint32_t sampleLevel(const GXHostState& st, const GXTexObj& t, uint32_t level, float s, float tc, bool linear) {
  Level lv = levelOf(t, level);
  float u = s * float(lv.w), v = tc * float(lv.h);
  if (!std::isfinite(u) || !std::isfinite(v)) u = v = 0.0f;
  u = std::clamp(u, -1e6f, 1e6f);
  v = std::clamp(v, -1e6f, 1e6f);
  if (!linear) return fetch(st, t, lv, int(std::floor(u)), int(std::floor(v)));
  u -= 0.5f;
  v -= 0.5f;
  int x0 = int(std::floor(u)), y0 = int(std::floor(v));
  // Eight bits of sub-texel weight, as fixed-point filtering hardware keeps.
  uint32_t fx = uint32_t((u - float(x0)) * 256.0f), fy = uint32_t((v - float(y0)) * 256.0f);
  // Float rounding can give exactly 256; the cap keeps 256 - fx from wrapping below zero.
  fx = std::min(fx, 256u);
  fy = std::min(fy, 256u);
  uint32_t c00 = fetch(st, t, lv, x0, y0), c10 = fetch(st, t, lv, x0 + 1, y0);
  uint32_t c01 = fetch(st, t, lv, x0, y0 + 1), c11 = fetch(st, t, lv, x0 + 1, y0 + 1);
  uint32_t out = 0;
  // Each channel's total weight is 256 * 256, and adding 32768 rounds. For example, fx = 128, fy =
  // 0 between 0 and 255 gives top = 32640 and (32640*256 + 32768) >> 16 = 128.
  for (int sh = 0; sh < 32; sh += 8) {
    uint32_t top = ((c00 >> sh) & 255) * (256 - fx) + ((c10 >> sh) & 255) * fx;
    uint32_t bot = ((c01 >> sh) & 255) * (256 - fx) + ((c11 >> sh) & 255) * fx;
    out |= ((top * (256 - fy) + bot * fy + 32768) >> 16) << sh;
  }
  return out;
}

}  // namespace

// Finds the tile and the index i inside it from this level's own layout. The 4-bit formats hold
// the even index in the high nibble. IA4 keeps alpha in the high nibble. IA8 stores alpha first.
// An RGBA8 tile keeps all its (A, R) pairs in its first half. CI14 keeps the low 14 bits.
uint32_t gxTexel(const GXHostState& st, const GXTexObj& t, const uint8_t* base, uint32_t width, uint32_t height,
                 uint32_t x, uint32_t y) {
  GXTexLayout l = gxTexLevelLayout(t.format, width, height);
  uint32_t i;
  const uint8_t* p = base + gxTexTileAt(l, x, y, i);
  switch (t.format) {
    case GX_TF_I4: {
      uint32_t v = expand4((p[i / 2] >> (i % 2 ? 0 : 4)) & 15);
      return rgba(v, v, v, v);
    }
    case GX_TF_I8: return rgba(p[i], p[i], p[i], p[i]);
    case GX_TF_IA4: {
      uint32_t v = expand4(p[i] & 15);
      return rgba(v, v, v, expand4(p[i] >> 4));
    }
    case GX_TF_IA8: return rgba(p[2 * i + 1], p[2 * i + 1], p[2 * i + 1], p[2 * i]);
    case GX_TF_RGB565: return fromRGB565(uint32_t(p[2 * i]) << 8 | p[2 * i + 1]);
    case GX_TF_RGB5A3: return fromRGB5A3(uint32_t(p[2 * i]) << 8 | p[2 * i + 1]);
    case GX_TF_RGBA8: {
      const uint8_t* gb = p + l.tileBytes / 2;
      return rgba(p[2 * i + 1], gb[2 * i], gb[2 * i + 1], p[2 * i]);
    }
    case GX_TF_CI4: return paletteEntry(st, t.tlut, (p[i / 2] >> (i % 2 ? 0 : 4)) & 15);
    case GX_TF_CI8: return paletteEntry(st, t.tlut, p[i]);
    case GX_TF_CI14: return paletteEntry(st, t.tlut, (uint32_t(p[2 * i]) << 8 | p[2 * i + 1]) & 0x3FFF);
    // Blocks are 8 bytes, row-major within the tile. In an 8x8 tile, i = 13 gives ix 5 and iy 1,
    // which is block 1 at texel (1, 1).
    case GX_TF_CMPR: {
      uint32_t ix = i % l.tileW, iy = i / l.tileW;
      uint32_t sub = (iy / 4) * (l.tileW / 4) + ix / 4;
      return cmprTexel(p + sub * 8, ix % 4, iy % 4);
    }
    default: return 0;
  }
}

// Returns 0 for an unknown map or a texture without image or size. A biased lod at or below 0
// counts as magnification and uses magFilter.
uint32_t gxSampleTexture(const GXHostState& st, uint32_t map, float s, float t, float lod) {
  if (map >= GX_MAX_TEXMAP) return 0;
  const GXTexObj& tex = st.texMap[map];
  if (!tex.image || !tex.width || !tex.height) return 0;
  if (!std::isfinite(lod)) lod = 0.0f;
  lod += tex.lodBias;
  bool magnify = lod <= 0.0f;
  uint8_t filter = magnify ? tex.magFilter : tex.minFilter;
  bool linear = filter == GX_LINEAR || filter == GX_LIN_MIP_NEAR || filter == GX_LIN_MIP_LIN;
  if (magnify || !tex.mipmap || filter == GX_NEAR || filter == GX_LINEAR) return sampleLevel(st, tex, 0, s, t, linear);
  // A minLod above maxLod gives way to maxLod: no level past the last whole one is read.
  float hi = std::max(0.0f, std::min(tex.maxLod, float(gxTexLastWholeLevel(tex.format, tex.width, tex.height))));
  // Without this clamp, a minLod above hi would push the sampled lod past hi.
  float lo = std::min(std::max(0.0f, tex.minLod), hi);
  lod = std::clamp(lod, lo, hi);
  // Rounds to the nearest level: lod 1.6 reads level 2. Since hi is at most the last whole level,
  // the rounded level never passes it.
  if (filter == GX_NEAR_MIP_NEAR || filter == GX_LIN_MIP_NEAR)
    return sampleLevel(st, tex, uint32_t(lod + 0.5f), s, t, linear);
  // Blends two neighbouring levels with 8 bits of weight. Lod 2.25 gives 3/4 of level 2 plus 1/4
  // of level 3. A zero fraction reads only one level, so a lod exactly at the last level reads
  // nothing deeper.
  uint32_t l0 = uint32_t(lod);
  uint32_t frac = uint32_t((lod - float(l0)) * 256.0f);
  uint32_t a = sampleLevel(st, tex, l0, s, t, linear);
  if (frac == 0) return a;
  uint32_t b = sampleLevel(st, tex, l0 + 1, s, t, linear);
  return lerpColor(a, b, 256 - frac, frac, 256);
}
