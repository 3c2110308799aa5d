/*
 * Turns RGBA8 images into the GPU's tiled texel formats, either one level at a time or as whole
 * mip chains. The size queries and the encoders both take their byte counts and tile geometry from
 * gxTexLevelLayout. The tiled helper drives every direct format except CMPR, and both index
 * formats, through a per-texel callback, while CMPR walks its 4x4 blocks on its own. A mip chain
 * goes through buildMipImages, then encodeMipLevels. The paletted path adds one palette step
 * between them, which maps every level's pixels to indices before encoding.
 */
#include "tools/texture_writer.h"

#include <algorithm>
#include <cstddef>

#include "host/gx/gx_texture_layout.h"

namespace {

enum : uint32_t {
  kI4 = 0, kI8 = 1, kIA4 = 2, kIA8 = 3, kRGB565 = 4, kRGB5A3 = 5, kRGBA8 = 6, kC4 = 8, kC8 = 9, kCMPR = 14,
};
enum : uint32_t { kTlutIA8 = 0, kTlutRGB565 = 1, kTlutRGB5A3 = 2 };

// Each size function and encoder returns 0 or empty for any format outside this list.
bool knownFormat(uint32_t format) {
  switch (format) {
    case kI4: case kC4: case kCMPR: case kI8: case kIA4: case kC8: case kIA8: case kRGB565: case kRGB5A3: case kRGBA8:
      return true;
    default: return false;
  }
}

// The weights add up to 256, so white maps to (256 x 255) >> 8 = 255 and black to 0.
uint8_t intensityOf(uint8_t r, uint8_t g, uint8_t b) { return uint8_t((77 * r + 150 * g + 29 * b) >> 8); }
// These helpers widen a value by bit replication so the top of the range maps to 255. For example,
// expand5(31) is 248 | 7 = 255, and expand4(0xA) is 0xAA.
uint8_t expand4(uint32_t v) { return uint8_t(v << 4 | v); }
uint8_t expand3(uint32_t v) { return uint8_t(v << 5 | v << 2 | v >> 1); }
uint8_t expand5(uint32_t v) { return uint8_t(v << 3 | v >> 2); }
uint8_t expand6(uint32_t v) { return uint8_t(v << 2 | v >> 4); }

// Writes the high byte first.
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Calls put(tileBase, tileBytes, x, y, indexInTile) for each texel of the
// level that lies inside the image, tile by tile in the layout's order.
template <typename Put>
std::vector<uint8_t> tiled(uint32_t format, int width, int height, Put put) {
  GXTexLayout l = gxTexLevelLayout(format, uint32_t(width), uint32_t(height));
  // The buffer starts zeroed, so padding texels outside the image stay transparent black, and the
  // nibble formats can OR their halves into place.
  std::vector<uint8_t> out(l.bytes, 0);
  uint8_t* tile = out.data();
  int tw = int(l.tileW), th = int(l.tileH);
  for (int ty = 0; ty < int(l.tilesY); ++ty)
    for (int tx = 0; tx < int(l.tilesX); ++tx, tile += l.tileBytes)
      for (int iy = 0; iy < th; ++iy)
        for (int ix = 0; ix < tw; ++ix) {
          int x = tx * tw + ix, y = ty * th + iy;
          if (x < width && y < height) put(tile, int(l.tileBytes), x, y, iy * tw + ix);
        }
  return out;
}

// Adds up the squared differences of all four bytes, including alpha. To compare colour only, a
// caller sets both alphas to 255.
int colourDistance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 32; s += 8) {
    int e = int((a >> s) & 255) - int((b >> s) & 255);
    d += e * e;
  }
  return d;
}

// One 4x4 CMPR block from the 16 pixels at (x0, y0) (clipped to the image).
void encodeCmprBlock(const std::vector<uint8_t>& rgba, int width, int height, int x0, int y0, uint8_t* out) {
  uint32_t px[16];
  bool present[16], anyTransparent = false;
  for (int i = 0; i < 16; ++i) {
    int x = x0 + i % 4, y = y0 + i / 4;
    present[i] = x < width && y < height;
    if (!present[i]) {
      px[i] = 0;
      continue;
    }
    const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    // Each pixel is packed as 0xRRGGBBAA, so the alpha sits in the low byte that later tests read.
    px[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    if (p[3] < 128) anyTransparent = true;
  }
  // End points: the darkest and brightest opaque texels.
  int lo = -1, hi = -1, loL = 1 << 30, hiL = -1;
  for (int i = 0; i < 16; ++i) {
    if (!present[i] || (px[i] & 255) < 128) continue;
    int l = intensityOf(uint8_t(px[i] >> 24), uint8_t(px[i] >> 16), uint8_t(px[i] >> 8));
    if (l < loL) loL = l, lo = i;
    if (l > hiL) hiL = l, hi = i;
  }
  uint16_t c0 = 0, c1 = 0;
  if (lo >= 0) {
    c0 = packRGB565(uint8_t(px[hi] >> 24), uint8_t(px[hi] >> 16), uint8_t(px[hi] >> 8));
    c1 = packRGB565(uint8_t(px[lo] >> 24), uint8_t(px[lo] >> 16), uint8_t(px[lo] >> 8));
  }
  // Four-colour mode needs c0 > c1, three-colour mode (with transparent index 3) c0 <= c1.
  if (anyTransparent ? c0 > c1 : c0 < c1) std::swap(c0, c1);
  bool four = c0 > c1;
  uint32_t pal[4];
  pal[0] = unpackRGB565(c0);
  pal[1] = unpackRGB565(c1);
  // Averages red, green and blue with weights w0 and w1 and forces alpha to 255. For example, reds
  // of 255 and 0 give 170 with weights (2, 1) and 127 with (1, 1).
  auto mix = [&](int w0, int w1, int d) {
    uint32_t r = 0;
    for (int s = 8; s < 32; s += 8)
      r |= ((((pal[0] >> s) & 255) * uint32_t(w0) + ((pal[1] >> s) & 255) * uint32_t(w1)) / uint32_t(d)) << s;
    return r | 255u;
  };
  if (four) {
    pal[2] = mix(2, 1, 3);
    pal[3] = mix(1, 2, 3);
  } else {
    pal[2] = mix(1, 1, 2);
    pal[3] = 0;
  }
  put16(out, c0);
  put16(out + 2, c1);
  for (int i = 0; i < 16; ++i) {
    int best = 0;
    // A clipped texel takes index 0 in four-colour mode and the transparent index 3 in
    // three-colour mode.
    if (!present[i] || ((px[i] & 255) < 128 && !four)) {
      best = four ? 0 : 3;
    } else {
      int bestD = 1 << 30;
      for (int k = 0; k < (four ? 4 : 3); ++k) {
        int d = colourDistance(px[i] | 255u, pal[k]);
        if (d < bestD) bestD = d, best = k;
      }
    }
    // Each row of four texels fills one byte, and the first texel goes in bits 7 and 6.
    out[4 + i / 4] = uint8_t(out[4 + i / 4] | best << (6 - 2 * (i % 4)));
  }
}

uint16_t packTlut(uint32_t tlutFormat, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (tlutFormat == kTlutRGB565) return packRGB565(r, g, b);
  if (tlutFormat == kTlutRGB5A3) return packRGB5A3(r, g, b, a);
  // For IA8, alpha goes in the high byte and intensity in the low byte.
  return uint16_t(a << 8 | intensityOf(r, g, b));
}
uint32_t unpackTlut(uint32_t tlutFormat, uint16_t v) {
  if (tlutFormat == kTlutRGB565) return unpackRGB565(v);
  if (tlutFormat == kTlutRGB5A3) return unpackRGB5A3(v);
  uint32_t i = v & 255;
  // Undoes the IA8 packing by putting the intensity in red, green and blue and the high byte in
  // alpha.
  return i << 24 | i << 16 | i << 8 | v >> 8;
}

}  // namespace

uint32_t textureLevelSize(uint32_t format, int width, int height) {
  if (!knownFormat(format) || width <= 0 || height <= 0) return 0;
  return gxTexLevelLayout(format, uint32_t(width), uint32_t(height)).bytes;
}

uint32_t textureLevelPackedSize(uint32_t format, int width, int height) {
  if (!knownFormat(format) || width <= 0 || height <= 0) return 0;
  return gxTexLevelCount(format, uint32_t(width), uint32_t(height));
}

uint32_t textureMipChainSize(uint32_t format, int width, int height, int levelsBelow) {
  if (!knownFormat(format) || width <= 0 || height <= 0 || levelsBelow < 0) return 0;
  uint32_t total = 0;
  // Level 0 is the base, so levelsBelow = 2 adds up three levels. The l < 32 limit keeps the level
  // number below the width of a 32-bit shift.
  for (int l = 0; l <= levelsBelow && l < 32; ++l)
    total += gxTexMipLevelBytes(format, uint32_t(width), uint32_t(height), uint32_t(l));
  return total;
}

// Keeps the top 5, 6 and 5 bits, so red 255 becomes 31.
uint16_t packRGB565(uint8_t r, uint8_t g, uint8_t b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }

uint16_t packRGB5A3(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Alpha 100 falls in the translucent form, stored as 100 >> 5 = 3 with four bits per colour
  // channel.
  if (a >= 224) return uint16_t(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
  return uint16_t((a >> 5) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
}

uint32_t unpackRGB565(uint16_t v) {
  return uint32_t(expand5(v >> 11)) << 24 | uint32_t(expand6((v >> 5) & 63)) << 16 | uint32_t(expand5(v & 31)) << 8 |
         255u;
}

uint32_t unpackRGB5A3(uint16_t v) {
  if (v & 0x8000)
    return uint32_t(expand5((v >> 10) & 31)) << 24 | uint32_t(expand5((v >> 5) & 31)) << 16 |
           uint32_t(expand5(v & 31)) << 8 | 255u;
  return uint32_t(expand4((v >> 8) & 15)) << 24 | uint32_t(expand4((v >> 4) & 15)) << 16 |
         uint32_t(expand4(v & 15)) << 8 | expand3((v >> 12) & 7);
}

uint32_t textureTexelRoundTrip(uint32_t format, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint32_t i = intensityOf(r, g, b);
  switch (format) {
    // For I4, intensity 0x9C keeps its top nibble 9 and reads back as 0x99.
    case kI4: i = expand4(i >> 4); return i << 24 | i << 16 | i << 8 | i;
    case kI8: return i << 24 | i << 16 | i << 8 | i;
    case kIA4: i = expand4(i >> 4); return i << 24 | i << 16 | i << 8 | expand4(a >> 4);
    case kIA8: return i << 24 | i << 16 | i << 8 | a;
    case kRGB565: return unpackRGB565(packRGB565(r, g, b));
    case kRGB5A3: return unpackRGB5A3(packRGB5A3(r, g, b, a));
    // RGBA8 and any other format return the colour unchanged.
    default: return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | a;
  }
}

std::vector<uint8_t> encodeTextureLevel(const std::vector<uint8_t>& rgba, int width, int height, uint32_t format) {
  if (!knownFormat(format) || format == kC4 || format == kC8 || width <= 0 || height <= 0 ||
      rgba.size() < size_t(width) * size_t(height) * 4)
    return {};
  // The block pointer advances 8 bytes per 4x4 block, and the blocks inside a tile are taken row
  // by row. The tile's edge blocks can start outside the image, and encodeCmprBlock clips them.
  if (format == kCMPR) {  // tiles of 4x4 blocks, row-major
    GXTexLayout l = gxTexLevelLayout(format, uint32_t(width), uint32_t(height));
    std::vector<uint8_t> out(l.bytes, 0);
    uint8_t* block = out.data();
    for (uint32_t ty = 0; ty < l.tilesY; ++ty)
      for (uint32_t tx = 0; tx < l.tilesX; ++tx)
        for (uint32_t by = 0; by < l.tileH; by += 4)
          for (uint32_t bx = 0; bx < l.tileW; bx += 4, block += 8)
            encodeCmprBlock(rgba, width, height, int(tx * l.tileW + bx), int(ty * l.tileH + by), block);
    return out;
  }
  return tiled(format, width, height, [&](uint8_t* tile, int tileBytes, int x, int y, int i) {
    const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    uint8_t in = intensityOf(p[0], p[1], p[2]);
    switch (format) {
      // Two texels share a byte, and the even index goes in the high nibble.
      case kI4: tile[i / 2] = uint8_t(tile[i / 2] | (in >> 4) << (i % 2 ? 0 : 4)); break;
      case kI8: tile[i] = in; break;
      // Alpha's top nibble goes high and intensity's top nibble goes low.
      case kIA4: tile[i] = uint8_t((p[3] & 0xF0) | in >> 4); break;
      case kIA8: tile[2 * i] = p[3]; tile[2 * i + 1] = in; break;
      case kRGB565: put16(tile + 2 * i, packRGB565(p[0], p[1], p[2])); break;
      case kRGB5A3: put16(tile + 2 * i, packRGB5A3(p[0], p[1], p[2], p[3])); break;
      default:
        // The first half of the tile holds the alpha and red pairs, and the second half holds the
        // green and blue pairs.
        tile[2 * i] = p[3]; tile[2 * i + 1] = p[0];
        tile[tileBytes / 2 + 2 * i] = p[1]; tile[tileBytes / 2 + 2 * i + 1] = p[2];
        break;
    }
  });
}

std::vector<uint8_t> encodeIndexLevel(const std::vector<uint8_t>& indices, int width, int height, uint32_t format) {
  if ((format != kC4 && format != kC8) || width <= 0 || height <= 0 ||
      indices.size() < size_t(width) * size_t(height))
    return {};
  return tiled(format, width, height, [&](uint8_t* tile, int, int x, int y, int i) {
    uint8_t v = indices[size_t(y) * size_t(width) + size_t(x)];
    if (format == kC8)
      tile[i] = v;
    else
      tile[i / 2] = uint8_t(tile[i / 2] | (v & 15) << (i % 2 ? 0 : 4));
  });
}

// The first pass collects distinct packed colours in order of first use until `entries` are kept.
// The second pass reuses an exact match or picks the nearest kept colour. Distance is measured
// after unpacking, so it reflects what the GPU will show. With 16 entries and 17 distinct colours,
// only the 17th colour is mapped to a neighbour.
STexturePalette buildTexturePalette(const std::vector<uint8_t>& rgba, int width, int height, uint32_t tlutFormat,
                                    int entries) {
  STexturePalette out;
  if (width <= 0 || height <= 0 || entries <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return out;
  size_t n = size_t(width) * size_t(height);
  std::vector<uint16_t> kept;
  std::vector<uint16_t> packed(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &rgba[i * 4];
    packed[i] = packTlut(tlutFormat, p[0], p[1], p[2], p[3]);
    // Once the palette is full, the search is skipped, so later new colours are never added.
    if (kept.size() < size_t(entries) && std::find(kept.begin(), kept.end(), packed[i]) == kept.end())
      kept.push_back(packed[i]);
  }
  out.indices.resize(n);
  for (size_t i = 0; i < n; ++i) {
    auto it = std::find(kept.begin(), kept.end(), packed[i]);
    if (it != kept.end()) {
      out.indices[i] = uint8_t(it - kept.begin());
      continue;
    }
    uint32_t want = unpackTlut(tlutFormat, packed[i]);
    int best = 0, bestD = 1 << 30;
    for (size_t k = 0; k < kept.size(); ++k) {
      int d = colourDistance(want, unpackTlut(tlutFormat, kept[k]));
      if (d < bestD) bestD = d, best = int(k);
    }
    out.indices[i] = uint8_t(best);
  }
  // Unused entries stay zero, so the palette is always `entries` x 2 bytes long.
  out.palette.assign(size_t(entries) * 2, 0);
  for (size_t k = 0; k < kept.size(); ++k) put16(&out.palette[k * 2], kept[k]);
  return out;
}

std::vector<std::vector<uint8_t>> buildMipImages(const std::vector<uint8_t>& rgba, int width, int height,
                                                 int levelsBelow) {
  std::vector<std::vector<uint8_t>> levels;
  if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return levels;
  levels.push_back(std::vector<uint8_t>(rgba.begin(), rgba.begin() + std::ptrdiff_t(size_t(width) * size_t(height) * 4)));
  int w = width, h = height;
  for (int l = 0; l < levelsBelow; ++l) {
    int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    // src is read in full before the push_back below, which may move levels' storage.
    const std::vector<uint8_t>& src = levels.back();
    std::vector<uint8_t> dst(size_t(nw) * size_t(nh) * 4);
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x)
        for (int c = 0; c < 4; ++c) {
          int sum = 0;
          for (int d = 0; d < 4; ++d) {
            // Clamping repeats the edge texel when a side is 1. For example, a 1x1 level gives a
            // 1x1 next level made of its single texel counted four times.
            int sx = std::min(w - 1, 2 * x + (d & 1)), sy = std::min(h - 1, 2 * y + (d >> 1));
            sum += src[(size_t(sy) * size_t(w) + size_t(sx)) * 4 + size_t(c)];
          }
          // Adding 2 before dividing by 4 rounds to nearest: the values 1, 2, 2, 2 add up to 7,
          // which gives 9 / 4 = 2.
          dst[(size_t(y) * size_t(nw) + size_t(x)) * 4 + size_t(c)] = uint8_t((sum + 2) / 4);
        }
    levels.push_back(std::move(dst));
    w = nw;
    h = nh;
  }
  return levels;
}

std::vector<uint8_t> encodeMipLevels(const std::vector<std::vector<uint8_t>>& levels, int width, int height,
                                     uint32_t format) {
  std::vector<uint8_t> out;
  for (size_t l = 0; l < levels.size() && l < 32; ++l) {
    // Each level's size comes from the base dimensions, not from the level image, so a level image
    // of the wrong size fails the encoder's length check.
    int w = std::max(1, width >> l), h = std::max(1, height >> l);
    std::vector<uint8_t> enc = format == kC4 || format == kC8 ? encodeIndexLevel(levels[l], w, h, format)
                                                              : encodeTextureLevel(levels[l], w, h, format);
    // A single failing level empties the whole chain.
    if (enc.empty()) return {};
    // Levels the GPU cannot sample keep only their count (rows cut, 0 for a level of no rows).
    enc.resize(gxTexMipLevelBytes(format, uint32_t(width), uint32_t(height), uint32_t(l)));
    out.insert(out.end(), enc.begin(), enc.end());
  }
  return out;
}

std::vector<uint8_t> encodeMipChain(const std::vector<uint8_t>& rgba, int width, int height, int levelsBelow,
                                    uint32_t format) {
  // Palette formats need encodePalettedMipChain.
  if (format == kC4 || format == kC8) return {};
  return encodeMipLevels(buildMipImages(rgba, width, height, levelsBelow), width, height, format);
}

SPalettedTexture encodePalettedMipChain(const std::vector<uint8_t>& rgba, int width, int height, int levelsBelow,
                                        uint32_t format, uint32_t tlutFormat) {
  SPalettedTexture out;
  if (format != kC4 && format != kC8) return out;
  std::vector<std::vector<uint8_t>> levels = buildMipImages(rgba, width, height, levelsBelow);
  std::vector<uint8_t> all;  // every level's pixels as one column of rows, for one shared palette
  for (const std::vector<uint8_t>& level : levels) all.insert(all.end(), level.begin(), level.end());
  if (all.empty()) return out;
  // The concatenated levels are passed as a 1 x N image, so one palette covers every level. C4
  // gets 16 entries and C8 gets 256.
  STexturePalette pal = buildTexturePalette(all, 1, int(all.size() / 4), tlutFormat, format == kC4 ? 16 : 256);
  out.palette = pal.palette;
  std::vector<std::vector<uint8_t>> indexLevels;
  size_t at = 0;
  for (const std::vector<uint8_t>& level : levels) {
    size_t n = level.size() / 4;
    // Each level takes as many indices as it has pixels, in the same order the levels were
    // concatenated.
    indexLevels.emplace_back(pal.indices.begin() + std::ptrdiff_t(at), pal.indices.begin() + std::ptrdiff_t(at + n));
    at += n;
  }
  out.texels = encodeMipLevels(indexLevels, width, height, format);
  return out;
}
