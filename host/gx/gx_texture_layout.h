#pragma once
// Where each texel of a tiled texture image lies: the one layout shared by the
// GPU's sampler and texture copies, GXGetTexBufferSize, the render back end's
// texture memory and the texture writer in tools/ (so header-only).
//
// A level of w x h texels is cut into tiles, row after row of tiles, texels
// row-major inside a tile (README.md "Tiled texture layout"). A level narrower
// or shorter than the format's tile uses a tile cut down to the level: its
// width min(tile width, w rounded up to a power of two), and the same for the
// height, so a power-of-two level always takes exactly w x h x bits / 8 bytes
// and never pads. Cut tiles keep their inner order: RGBA8 keeps all (A, R)
// pairs of the tile before its (G, B) pairs; CMPR keeps its 4x4 blocks
// row-major (a CMPR tile is never cut below one block, a 4-bit tile never
// below one byte).
//
// A mipmapped texture holds levels 0, 1, 2 .. one after the other with no
// gap; level L is (w >> L) x (h >> L). A level can be sampled only while it
// is "whole": both sides at least 1 and every texel inside the level's own
// count of w x h x bits / 8 bytes (texture files count levels that way): CMPR
// levels of at least 4 x 4, 4-bit levels of at least 2 texels. Deeper levels
// still take that count in memory, but nothing reads them.

#include <cstdint>

struct GXTexLayout {
  uint32_t tileW, tileH;    // the level's tile, in texels
  uint32_t tilesX, tilesY;  // tiles across and down
  uint32_t tileBytes;
  uint32_t bytes;           // the level
};

// Texel bits and full tile size of a GX texture format (GXTexFmt numbers;
// unknown formats read as 16-bit 4x4).
inline void gxTexTileOf(uint32_t format, uint32_t& tw, uint32_t& th, uint32_t& bits) {
  switch (format) {
    case 0: case 8: case 14: tw = 8; th = 8; bits = 4; break;    // I4, CI4, CMPR
    case 1: case 2: case 9: tw = 8; th = 4; bits = 8; break;     // I8, IA4, CI8
    case 6: tw = 4; th = 4; bits = 32; break;                    // RGBA8
    default: tw = 4; th = 4; bits = 16; break;                   // IA8, RGB565, RGB5A3, CI14
  }
}

inline uint32_t gxTexPow2Ceil(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// The layout of one level of w x h texels (0 bytes for an empty level).
inline GXTexLayout gxTexLevelLayout(uint32_t format, uint32_t w, uint32_t h) {
  uint32_t tw, th, bits;
  gxTexTileOf(format, tw, th, bits);
  GXTexLayout l{};
  if (w == 0 || h == 0) return l;
  uint32_t lw = gxTexPow2Ceil(w), lh = gxTexPow2Ceil(h);
  l.tileW = lw < tw ? lw : tw;
  l.tileH = lh < th ? lh : th;
  if (format == 14) {  // CMPR: whole 4x4 blocks
    if (l.tileW < 4) l.tileW = 4;
    if (l.tileH < 4) l.tileH = 4;
  } else if (bits == 4 && l.tileW * l.tileH < 2) {
    l.tileW = 2;
  }
  l.tilesX = (w + l.tileW - 1) / l.tileW;
  l.tilesY = (h + l.tileH - 1) / l.tileH;
  l.tileBytes = l.tileW * l.tileH * bits / 8;
  l.bytes = l.tilesX * l.tilesY * l.tileBytes;
  return l;
}

// Bytes a texture file and the back end count for a level: w x h x bits / 8, rounded down.
inline uint32_t gxTexLevelCount(uint32_t format, uint32_t w, uint32_t h) {
  uint32_t tw, th, bits;
  gxTexTileOf(format, tw, th, bits);
  return uint32_t(uint64_t(w) * h * bits / 8);
}

// True when level `level` of a w x h mipmapped texture can be sampled (see above).
inline bool gxTexLevelWhole(uint32_t format, uint32_t w, uint32_t h, uint32_t level) {
  if (level >= 32) return false;
  uint32_t lw = w >> level, lh = h >> level;
  if (lw == 0 || lh == 0) return false;
  if (level == 0) return true;  // the base level is always the image itself
  return gxTexLevelLayout(format, lw, lh).bytes <= gxTexLevelCount(format, lw, lh) ||
         // a non-power-of-two level pads to whole tiles and is still whole
         ((lw & (lw - 1)) != 0 || (lh & (lh - 1)) != 0);
}

// Bytes level `level` of a mipmapped w x h texture takes: its layout while whole, else its count.
inline uint32_t gxTexMipLevelBytes(uint32_t format, uint32_t w, uint32_t h, uint32_t level) {
  if (level >= 32) return 0;
  uint32_t lw = w >> level, lh = h >> level;
  return gxTexLevelWhole(format, w, h, level) ? gxTexLevelLayout(format, lw, lh).bytes
                                              : gxTexLevelCount(format, lw, lh);
}

// Byte offset of level `level` from the image start.
inline uint32_t gxTexMipLevelOffset(uint32_t format, uint32_t w, uint32_t h, uint32_t level) {
  uint32_t off = 0;
  for (uint32_t l = 0; l < level && l < 32; ++l) off += gxTexMipLevelBytes(format, w, h, l);
  return off;
}

// The deepest level of a w x h mipmapped texture that can be sampled (at most 10).
inline uint32_t gxTexLastWholeLevel(uint32_t format, uint32_t w, uint32_t h) {
  uint32_t n = 0;
  while (n < 10 && gxTexLevelWhole(format, w, h, n + 1)) ++n;
  return n;
}

// Byte offset, inside a level of layout `l`, of the tile holding texel (x, y),
// and the texel's index i inside that tile (row-major over the cut tile).
inline uint32_t gxTexTileAt(const GXTexLayout& l, uint32_t x, uint32_t y, uint32_t& i) {
  uint32_t tx = x / l.tileW, ty = y / l.tileH;
  i = (y - ty * l.tileH) * l.tileW + (x - tx * l.tileW);
  return (ty * l.tilesX + tx) * l.tileBytes;
}
