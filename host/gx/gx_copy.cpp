// EFB copies: display copies into YUV 4:2:2 external frame buffers and texture
// copies into the tiled texture layout (README.md), with the copy-clear.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_raster.h"
#include "host/gx/gx_span.h"
#include "host/gx/gx_texture_layout.h"

namespace {

void rgbToYuv(const int rgb[3], int& y, int& u, int& v) {
  y = (66 * rgb[0] + 129 * rgb[1] + 25 * rgb[2] + 128) / 256 + 16;
  u = (-38 * rgb[0] - 74 * rgb[1] + 112 * rgb[2] + 128) / 256 + 128;
  v = (112 * rgb[0] - 94 * rgb[1] - 18 * rgb[2] + 128) / 256 + 128;
}

uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

struct Box {
  uint32_t x0, y0, x1, y1;  // clamped to the EFB, half-open
};
Box clampBox(const uint16_t src[4]) {
  Box b;
  b.x0 = std::min<uint32_t>(src[0], kGXEfbWidth);
  b.y0 = std::min<uint32_t>(src[1], kGXEfbMaxHeight);
  b.x1 = std::min<uint32_t>(b.x0 + src[2], kGXEfbWidth);
  b.y1 = std::min<uint32_t>(b.y0 + src[3], kGXEfbMaxHeight);
  return b;
}

constexpr uint32_t kRowsPerItem = 16;  // rows one worker takes at a time

struct ClearJob {
  const Box* b;
  uint32_t rgba, z;
};

void clearRowRange(const ClearJob& j, uint32_t y0, uint32_t y1) {
  for (uint32_t y = y0; y < y1; ++y) {
    std::fill(&gxEfb.color[y * kGXEfbWidth + j.b->x0], &gxEfb.color[y * kGXEfbWidth + j.b->x1], j.rgba);
    std::fill(&gxEfb.depth[y * kGXEfbWidth + j.b->x0], &gxEfb.depth[y * kGXEfbWidth + j.b->x1], j.z);
  }
}

void clearRows(uint32_t item, void* ctx) {
  const ClearJob& j = *static_cast<const ClearJob*>(ctx);
  const uint32_t y0 = j.b->y0 + item * kRowsPerItem;
  clearRowRange(j, y0, std::min(j.b->y1, y0 + kRowsPerItem));
}

ClearJob clearJobOf(const GXHostState& st, const Box& b) {
  GXColor c = st.copyClearColor;
  return ClearJob{&b, static_cast<uint32_t>(c.r) << 24 | c.g << 16 | c.b << 8 | c.a, st.copyClearZ};
}

void clearBox(const GXHostState& st, const Box& b) {
  ClearJob j = clearJobOf(st, b);
  if (b.y1 > b.y0 && b.x1 > b.x0) gxParallelFor((b.y1 - b.y0 + kRowsPerItem - 1) / kRowsPerItem, clearRows, &j,
                  uint64_t(b.x1 - b.x0) * (b.y1 - b.y0) / 4);  // a fill costs a quarter of a shaded pixel
}

uint8_t intensity(uint32_t rgba) {
  return static_cast<uint8_t>((77 * (rgba >> 24) + 150 * ((rgba >> 16) & 255) + 29 * ((rgba >> 8) & 255)) >> 8);
}

}  // namespace

namespace {

// Read on the workers, perhaps while the command thread goes on changing its
// state and switching surfaces (a copy left behind it): what the lines need
// is copied in, the surface they read too.
struct DisplayJob {
  const uint32_t* color;
  float yScale;
  Box b;
  uint8_t* dest;
  uint32_t stride, width, srcLines, lines;
  int wAbove, wMid, wBelow;
  bool plainGamma;                 // the table maps every value to itself
  GXYuvFn yuvPairs;                // chosen on the command thread
  GXFilterFn filterLine;           // null: the weights add up to more than 256
  uint8_t gammaTable[256];
};

// One line of `width` pixels (0xRRGGBBxx) as Y0 U Y1 V pairs: most several
// pairs at a time (gx_span.h), the rest and an odd pixel at the end here.
void yuvLine(GXYuvFn pairs, const uint32_t* src, uint32_t width, uint8_t* out) {
  uint32_t x = pairs(src, width, out);
  for (; x < width; x += 2) {
    uint32_t x1 = x + 1 < width ? x + 1 : x;
    const int rgb0[3] = {int(src[x] >> 24), int((src[x] >> 16) & 255), int((src[x] >> 8) & 255)};
    const int rgb1[3] = {int(src[x1] >> 24), int((src[x1] >> 16) & 255), int((src[x1] >> 8) & 255)};
    int y0, u0, v0, y1, u1, v1;
    rgbToYuv(rgb0, y0, u0, v0);
    rgbToYuv(rgb1, y1, u1, v1);
    out[x * 2 + 0] = clamp255(y0);
    out[x * 2 + 1] = clamp255((u0 + u1 + 1) / 2);
    if (x + 1 < width) {
      out[x * 2 + 2] = clamp255(y1);
      out[x * 2 + 3] = clamp255((v0 + v1 + 1) / 2);
    }
  }
}

// Lines item * kRowsPerItem .. of the display copy; each line reads the EFB only.
void copyDisplayLines(uint32_t item, void* ctx) {
  const DisplayJob& J = *static_cast<const DisplayJob*>(ctx);
  const Box& b = J.b;
  uint32_t line[kGXEfbWidth];      // the filtered, gamma-corrected line, 0xRRGGBB00
  const bool plain = J.wAbove == 0 && J.wBelow == 0 && J.wMid == 64;  // (64 c + 32) / 64 = c
  uint32_t jEnd = std::min(J.lines, (item + 1) * kRowsPerItem);
  for (uint32_t j = item * kRowsPerItem; j < jEnd; ++j) {
    uint32_t sy = std::min(static_cast<uint32_t>(j / J.yScale), J.srcLines - 1);
    uint32_t y = b.y0 + sy;
    uint32_t ya = y > b.y0 ? y - 1 : y, yb = y + 1 < b.y1 ? y + 1 : y;
    const uint32_t* src = line;
    if (plain && J.plainGamma) {
      src = &J.color[y * kGXEfbWidth + b.x0];
    } else if (plain) {
      const uint32_t* row = &J.color[y * kGXEfbWidth + b.x0];
      for (uint32_t x = 0; x < J.width; ++x) {
        uint32_t c = 0;
        for (int k = 0; k < 3; ++k) c |= uint32_t(J.gammaTable[(row[x] >> (24 - 8 * k)) & 255]) << (24 - 8 * k);
        line[x] = c;
      }
    } else if (J.plainGamma) {
      // The filter alone, in a loop the compiler takes several pixels at a
      // time: the weights are not negative, so the division by 64 is a
      // shift and the clamp only caps at 255.
      const uint32_t* ra = &J.color[ya * kGXEfbWidth + b.x0];
      const uint32_t* rm = &J.color[y * kGXEfbWidth + b.x0];
      const uint32_t* rb = &J.color[yb * kGXEfbWidth + b.x0];
      const uint32_t wA = J.wAbove, wM = J.wMid, wB = J.wBelow;
      // Most of the line in lanes of 16-bit halves (gx_span.h).
      const uint32_t done = J.filterLine ? J.filterLine(ra, rm, rb, J.width, wA, wM, wB, line) : 0;
      for (uint32_t x = done; x < J.width; ++x) {
        uint32_t c = 0;
        for (int sh = 24; sh >= 8; sh -= 8) {
          const uint32_t v = (wA * ((ra[x] >> sh) & 255) + wM * ((rm[x] >> sh) & 255) + wB * ((rb[x] >> sh) & 255) + 32) >> 6;
          c |= (v < 255 ? v : 255) << sh;
        }
        line[x] = c;
      }
    } else {
      for (uint32_t x = 0; x < J.width; ++x) {
        uint32_t ca = J.color[ya * kGXEfbWidth + b.x0 + x];
        uint32_t cm = J.color[y * kGXEfbWidth + b.x0 + x];
        uint32_t cb = J.color[yb * kGXEfbWidth + b.x0 + x];
        uint32_t c = 0;
        for (int k = 0; k < 3; ++k) {
          int sh = 24 - 8 * k;
          int v = (J.wAbove * int((ca >> sh) & 255) + J.wMid * int((cm >> sh) & 255) + J.wBelow * int((cb >> sh) & 255) + 32) / 64;
          c |= uint32_t(J.gammaTable[clamp255(v)]) << sh;
        }
        line[x] = c;
      }
    }
    yuvLine(J.yuvPairs, src, J.width, J.dest + static_cast<size_t>(j) * J.stride * 2);
  }
}

// The gamma table of a setting, made once.
const uint8_t* gammaTableOf(uint8_t setting) {
  static uint8_t tables[3][256];
  static bool made[3] = {false, false, false};
  int k = setting == GX_GM_1_7 ? 1 : setting == GX_GM_2_2 ? 2 : 0;
  if (!made[k]) {
    float gamma = k == 1 ? 1.7f : k == 2 ? 2.2f : 1.0f;
    for (int i = 0; i < 256; ++i)
      tables[k][i] = clamp255(static_cast<int>(std::pow(i / 255.0f, 1.0f / gamma) * 255.0f + 0.5f));
    made[k] = true;
  }
  return tables[k];
}

void unlockDisplayCopy() { gxDisplayCopyMutex.unlock(); }

}  // namespace

// Called with the tiles finished. Without a clear the copy is left to the
// helpers while the command thread goes on decoding and binning what
// follows (the next frame's first pass): its buffer stays locked until the
// copy is joined, which comes before any tile is drawn on the EFB again.
void gxCopyDisplay(const GXHostState& st, uint8_t* dest, bool clear) {
  gxDisplayCopyMutex.lock();
  static DisplayJob J;  // outlives the call when left behind; the next copy joins it first
  J.color = gxEfb.color;
  J.yScale = st.dispYScale;
  J.b = clampBox(st.dispSrc);
  J.dest = dest;
  J.stride = (st.dispDstWidth + 15u) & ~15u;
  J.width = std::min(J.b.x1 - J.b.x0, static_cast<uint32_t>(st.dispDstWidth));
  J.srcLines = J.b.y1 - J.b.y0;
  J.lines = J.srcLines ? std::min(st.dispLines, static_cast<uint32_t>(st.dispDstHeight)) : 0;
  std::memcpy(J.gammaTable, gammaTableOf(st.gamma), 256);
  J.yuvPairs = gxSpanLanes() == 8 ? gxYuvPairs8() : gxYuvPairs4();
  J.plainGamma = true;
  for (int i = 0; i < 256; ++i) J.plainGamma = J.plainGamma && J.gammaTable[i] == i;
  J.wAbove = st.vfEnable ? st.vfilter[0] + st.vfilter[1] : 0;
  J.wMid = st.vfEnable ? st.vfilter[2] + st.vfilter[3] + st.vfilter[4] : 64;
  J.wBelow = st.vfEnable ? st.vfilter[5] + st.vfilter[6] : 0;
  J.filterLine = J.wAbove + J.wMid + J.wBelow > 256 ? nullptr : gxSpanLanes() == 8 ? gxFilterLine8() : gxFilterLine4();
  const uint32_t items = (J.lines + kRowsPerItem - 1) / kRowsPerItem;
  // A line's pixel (its filter, gamma and YUV pairs) costs about one of a
  // tile's: with the filter and the pairs in lanes E1A1's 640 x 448 copy
  // takes about 0.25 ms at one worker, 0.9 ns a pixel, where its passes'
  // tiles take 0.9-2.5 ns a pixel of their bounds (before, 0.8 ms).
  const uint64_t pixels = uint64_t(J.lines) * J.width;
  if (J.lines && !clear) {
    gxParallelForBehind(items, copyDisplayLines, &J, pixels, unlockDisplayCopy);
    return;
  }
  if (J.lines) gxParallelFor(items, copyDisplayLines, &J, pixels);
  if (clear) clearBox(st, J.b);
  gxDisplayCopyMutex.unlock();
}

namespace {

// One texture copy: each item is a band of rows of tiles, written only by
// its worker; every item reads the EFB only.
struct TexCopyJob {
  Box b;
  uint32_t w, h;                   // texels of the destination
  bool halve;
  GXTexLayout l;
  uint32_t tileRowsPerItem;
  uint8_t* dest;
  const ClearJob* clear;           // null: the copy leaves the EFB as it is
  GXTexTilesFn wholeTiles;         // a row's whole tiles in lanes (null: the loop below)
  GXBoxFn boxRow;                  // a halved copy's box averages in lanes
  // The destination decoded as written, for the texture cache (null: not
  // kept): each row of tiles decodes its rows, keeps a copy of its bytes and
  // says whether its texels are all one (once a row is known to differ, the
  // texture is not uniform and the others need not look).
  const GXHostState* st;
  uint32_t* decoded;
  uint8_t* written;
  uint8_t* rowsUniform;
  uint32_t* rowsFirst;
  std::atomic<bool>* someRowDiffers;
};

// The 2x2 box average of the pixels at p: per channel (sum + 2) / 4, two
// channels at a time in 16-bit halves (a sum of four bytes and 2 is at most
// 1,022, so no half carries into the other).
inline uint32_t boxAverage(const uint32_t* p) {
  const uint32_t c[4] = {p[0], p[1], p[kGXEfbWidth], p[kGXEfbWidth + 1]};
  uint32_t ga = 0x00020002u, rb = 0x00020002u;
  for (uint32_t v : c) {
    ga += v & 0x00FF00FFu;
    rb += (v >> 8) & 0x00FF00FFu;
  }
  return ((rb >> 2) & 0x00FF00FFu) << 8 | ((ga >> 2) & 0x00FF00FFu);
}

// The destination texel (x, y): the EFB pixel, or the 2x2 box average when halved.
inline uint32_t copyTexel(const TexCopyJob& J, uint32_t x, uint32_t y) {
  const Box& b = J.b;
  if (!J.halve) return gxEfb.color[(b.y0 + y) * kGXEfbWidth + b.x0 + x];
  return boxAverage(&gxEfb.color[(b.y0 + 2 * y) * kGXEfbWidth + b.x0 + 2 * x]);
}

template <uint32_t kFmt>
inline void putTexel(uint8_t* out, uint32_t half, uint32_t i, uint32_t c) {
  const uint32_t r = c >> 24, g = (c >> 16) & 255, bl = (c >> 8) & 255, a = c & 255;
  if constexpr (kFmt == GX_TF_I4) {
    out[i / 2] |= static_cast<uint8_t>((intensity(c) >> 4) << (i % 2 ? 0 : 4));
  } else if constexpr (kFmt == GX_TF_I8) {
    out[i] = intensity(c);
  } else if constexpr (kFmt == GX_TF_IA4) {
    out[i] = static_cast<uint8_t>((a & 0xF0) | intensity(c) >> 4);
  } else if constexpr (kFmt == GX_TF_IA8) {
    out[2 * i] = static_cast<uint8_t>(a);
    out[2 * i + 1] = intensity(c);
  } else if constexpr (kFmt == GX_TF_RGB565) {
    const uint32_t v = (r >> 3) << 11 | (g >> 2) << 5 | bl >> 3;
    out[2 * i] = static_cast<uint8_t>(v >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(v);
  } else if constexpr (kFmt == GX_TF_RGB5A3) {
    const uint32_t v = a >= 224 ? 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | bl >> 3
                                : (a >> 5) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | bl >> 4;
    out[2 * i] = static_cast<uint8_t>(v >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(v);
  } else {  // RGBA8: the tile's (A, R) pairs, then its (G, B) pairs
    out[2 * i] = static_cast<uint8_t>(a);
    out[2 * i + 1] = static_cast<uint8_t>(r);
    out[half + 2 * i] = static_cast<uint8_t>(g);
    out[half + 2 * i + 1] = static_cast<uint8_t>(bl);
  }
}

// The texels of tile (tx, ty) inside the copied size, decoded from the bytes
// just written by the texture decoder itself (tiles the lanes did not take).
template <uint32_t kFmt>
void decodeTile(const TexCopyJob& J, uint32_t tx, uint32_t ty) {
  if (!J.decoded) return;
  GXTexObj t{};
  t.image = J.dest;
  t.width = uint16_t(J.w);
  t.height = uint16_t(J.h);
  t.format = kFmt;
  const uint32_t x1 = std::min(J.w, (tx + 1) * J.l.tileW), y1 = std::min(J.h, (ty + 1) * J.l.tileH);
  for (uint32_t y = ty * J.l.tileH; y < y1; ++y)
    for (uint32_t x = tx * J.l.tileW; x < x1; ++x)
      J.decoded[size_t(y) * J.w + x] = gxTexel(*J.st, t, J.dest, J.w, J.h, x, y);
}

// The EFB rows item `item` reads (and clears); the last item takes the rest
// of the box.
void texCopyRows(uint32_t item, void* ctx, uint32_t& y0, uint32_t& y1) {
  const TexCopyJob& J = *static_cast<const TexCopyJob*>(ctx);
  const uint32_t step = J.l.tileH * (J.halve ? 2 : 1) * J.tileRowsPerItem;
  y0 = std::min(J.b.y1, J.b.y0 + item * step);
  y1 = (item + 1) * J.tileRowsPerItem >= J.l.tilesY ? J.b.y1 : std::min(J.b.y1, y0 + step);
}

// Tile row `ty` of the destination. Texels past the copied size read as 0.
template <uint32_t kFmt>
void copyTexTileRow(const TexCopyJob& J, uint32_t ty) {
  const GXTexLayout& l = J.l;
  const uint32_t tw = l.tileW, th = l.tileH, tileBytes = l.tileBytes, half = tileBytes / 2;
  uint8_t* const rowOut = J.dest + size_t(ty) * l.tilesX * tileBytes;
  uint8_t* out = rowOut;
  // Tiles wholly inside the copied size: no texel past the size to zero.
  // Unhalved, the EFB's rows are read straight; halved, the box averages of
  // the row's whole tiles come first, a row of texels at a time in lanes
  // (gx_span.h).
  const bool rowInside = (ty + 1) * th <= J.h;
  const uint32_t wholeTiles = rowInside ? J.w / tw : 0;
  uint32_t averagedRows[8 * (kGXEfbWidth / 2)];
  const uint32_t* src = &gxEfb.color[(J.b.y0 + ty * th) * kGXEfbWidth + J.b.x0];
  uint32_t srcStride = kGXEfbWidth;
  if (J.halve && wholeTiles) {
    const uint32_t wholeW = wholeTiles * tw;
    for (uint32_t iy = 0; iy < th; ++iy) {
      const uint32_t* efb = &gxEfb.color[(J.b.y0 + 2 * (ty * th + iy)) * kGXEfbWidth + J.b.x0];
      uint32_t* row = &averagedRows[iy * (kGXEfbWidth / 2)];
      for (uint32_t x = J.boxRow(efb, wholeW, row); x < wholeW; ++x) row[x] = boxAverage(efb + 2 * x);
    }
    src = averagedRows;
    srcStride = kGXEfbWidth / 2;
  }
  // The lanes take the whole tiles in one pass, the decoded texels' any and
  // all bits with them (the row's texels are all one exactly when the two
  // are equal, if the lanes took the whole row).
  uint32_t seen[2] = {0, ~0u};
  uint32_t tx = 0;
  if (J.wholeTiles && wholeTiles) {
    J.wholeTiles(src, srcStride, wholeTiles, out, J.decoded ? J.decoded + size_t(ty * th) * J.w : nullptr, J.w, seen);
    tx = wholeTiles;
    out += size_t(wholeTiles) * tileBytes;
  }
  const bool lanesTookRow = tx == l.tilesX;
  for (; tx < l.tilesX; ++tx, out += tileBytes) {
    if (tx < wholeTiles) {
      if constexpr (kFmt == GX_TF_I4) std::memset(out, 0, tileBytes);  // its nibbles are or-ed in
      const uint32_t* s = src + tx * tw;
      for (uint32_t iy = 0; iy < th; ++iy, s += srcStride)
        for (uint32_t ix = 0; ix < tw; ++ix) putTexel<kFmt>(out, half, iy * tw + ix, s[ix]);
      decodeTile<kFmt>(J, tx, ty);
      continue;
    }
    std::memset(out, 0, tileBytes);
    for (uint32_t iy = 0; iy < th; ++iy) {
      const uint32_t y = ty * th + iy;
      for (uint32_t ix = 0; ix < tw; ++ix) {
        const uint32_t x = tx * tw + ix;
        const uint32_t c = x < J.w && y < J.h ? copyTexel(J, x, y) : 0;
        putTexel<kFmt>(out, half, iy * tw + ix, c);
      }
    }
    decodeTile<kFmt>(J, tx, ty);
  }
  if (J.decoded) {
    // The bytes kept for the cache's check, copied while in this worker's cache.
    std::memcpy(J.written + (rowOut - J.dest), rowOut, size_t(l.tilesX) * tileBytes);
    const uint32_t y0 = ty * th, y1 = std::min(J.h, y0 + th);
    const uint32_t first = y0 < y1 ? J.decoded[size_t(y0) * J.w] : 0;
    bool uniform;
    if (lanesTookRow) {
      uniform = seen[0] == seen[1];
    } else {
      uniform = !J.someRowDiffers->load(std::memory_order_relaxed);
      for (uint32_t y = y0; y < y1 && uniform; ++y) {
        const uint32_t* row = J.decoded + size_t(y) * J.w;
        uint32_t differ = 0;
        for (uint32_t x = 0; x < J.w; ++x) differ |= row[x] ^ first;
        uniform = differ == 0;
      }
    }
    if (!uniform) J.someRowDiffers->store(true, std::memory_order_relaxed);
    J.rowsUniform[ty] = uniform;
    J.rowsFirst[ty] = first;
  }
}

// Item `item`: its rows of tiles, then the copy-clear of the EFB rows they
// read (the last item takes the rest of the box): no other item reads them.
template <uint32_t kFmt>
void copyTexItem(uint32_t item, void* ctx) {
  const TexCopyJob& J = *static_cast<const TexCopyJob*>(ctx);
  const uint32_t ty1 = std::min(J.l.tilesY, (item + 1) * J.tileRowsPerItem);
  for (uint32_t ty = item * J.tileRowsPerItem; ty < ty1; ++ty) copyTexTileRow<kFmt>(J, ty);
  if (J.clear) {
    uint32_t y0, y1;
    texCopyRows(item, ctx, y0, y1);
    clearRowRange(*J.clear, y0, y1);
  }
}

// A copy's job state: its job may still be with the helpers when the copy
// command returns (every later copy joins it before it starts).
struct TexCopyState {
  TexCopyJob J;
  Box box;                         // the clear's
  ClearJob clearing;
  std::atomic<bool> someRowDiffers{false};
  HostVector<uint8_t> rowsUniform;
  HostVector<uint32_t> rowsFirst;
  bool keep = false;
  uint32_t format = 0;
};
TexCopyState gTexCopy;

// The copy's end, once its items are done: the cache takes the texels kept.
void endTexCopy() {
  TexCopyState& C = gTexCopy;
  if (!C.keep) return;
  const TexCopyJob& J = C.J;
  bool uniform = true;
  const uint32_t rowsWithTexels = (J.h + J.l.tileH - 1) / J.l.tileH;
  for (uint32_t ty = 0; ty < rowsWithTexels; ++ty)
    uniform = uniform && C.rowsUniform[ty] && C.rowsFirst[ty] == C.rowsFirst[0];
  gxTexCacheEndCopy(J.dest, C.format, J.w, J.h, uniform, C.rowsFirst[0]);
}

}  // namespace

void gxCopyTexture(const GXHostState& st, uint8_t* dest, bool clear) {
  gxTilesJoin();  // the copy before may still be writing the state below, or this very texture
  Box b = clampBox(st.texSrc);
  // Copies write the colour and intensity formats only; palette indices and
  // compressed blocks cannot be made from the EFB, so nothing is written.
  bool writable = st.texFmt <= GX_TF_RGBA8;
  if (!writable) {
    gxTilesFinish();
    if (clear) clearBox(st, b);
    return;
  }
  uint32_t sw = b.x1 - b.x0, sh = b.y1 - b.y0;
  uint32_t w = st.texMipmap ? sw / 2 : sw, h = st.texMipmap ? sh / 2 : sh;
  w = std::min<uint32_t>(w, st.texDstWidth ? st.texDstWidth : w);
  h = std::min<uint32_t>(h, st.texDstHeight ? st.texDstHeight : h);
  TexCopyState& C = gTexCopy;
  C.box = b;
  C.clearing = clearJobOf(st, C.box);
  C.someRowDiffers.store(false, std::memory_order_relaxed);
  C.format = st.texFmt;
  const GXTexLayout layout = gxTexLevelLayout(st.texFmt, w, h);
  // Each item copies kRowsPerItem rows of texels (whole rows of tiles): a
  // 256 x 256 shadow texture is 16 items, not 64 of a row of tiles each, so
  // the workers spend their time on texels rather than on taking items and
  // waiting for the tiles under them (on a loaded machine 4 rows of 4-row
  // tiles an item cost the command thread least of 1, 2, 4 and 8).
  const uint32_t tileRowsPerItem = std::max<uint32_t>(1, kRowsPerItem / std::max<uint32_t>(1, layout.tileH));
  TexCopyJob& J = C.J;
  J = TexCopyJob{b, w, h, st.texMipmap != 0, layout, tileRowsPerItem, dest, nullptr,
                 nullptr, nullptr, &st, nullptr, nullptr, nullptr, nullptr, &C.someRowDiffers};
  // The lanes take a format's full-size tiles (a small level's tiles are cut).
  const uint32_t fullW = st.texFmt == GX_TF_I8 || st.texFmt == GX_TF_IA4 ? 8 : 4;
  if (J.l.tileW == fullW && J.l.tileH == 4)
    J.wholeTiles = gxSpanLanes() == 8 ? gxTexCopyTiles8(st.texFmt) : gxTexCopyTiles4(st.texFmt);
  J.boxRow = gxSpanLanes() == 8 ? gxBoxRow8() : gxBoxRow4();
  void (*rows)(uint32_t, void*) = nullptr;
  switch (st.texFmt) {
    case GX_TF_I4: rows = copyTexItem<GX_TF_I4>; break;
    case GX_TF_I8: rows = copyTexItem<GX_TF_I8>; break;
    case GX_TF_IA4: rows = copyTexItem<GX_TF_IA4>; break;
    case GX_TF_IA8: rows = copyTexItem<GX_TF_IA8>; break;
    case GX_TF_RGB565: rows = copyTexItem<GX_TF_RGB565>; break;
    case GX_TF_RGB5A3: rows = copyTexItem<GX_TF_RGB5A3>; break;
    default: rows = copyTexItem<GX_TF_RGBA8>; break;
  }
  // The fast path keeps what it wrote decoded: a render texture sampled next
  // needs no decoding job of its own (and no wait for the tiles before it).
  const bool keep = !gxUseReferenceRaster && J.l.tilesY && w && h && w <= 1024 && h <= 1024;
  C.keep = keep;
  // Triangles still waiting for the tile workers are drawn in the copy's
  // own job, each row of tiles starting once the EFB rows it reads are
  // drawn. They read decoded texels only, and a copy kept decoded writes
  // its texels beside those (gxTexCacheBeginCopy), so a pass that samples
  // what it is copied over (a feedback blur) goes in the same job; a copy
  // not kept draws such a pass first. A job already with the helpers is
  // joined by the copy's job before any texel is written.
  if (!keep && gxTilesSample(dest)) gxTilesFinish();
  if (keep) {
    C.rowsUniform.assign(J.l.tilesY, 0);
    C.rowsFirst.assign(J.l.tilesY, 0);
    J.rowsUniform = C.rowsUniform.data();
    J.rowsFirst = C.rowsFirst.data();
    J.decoded = gxTexCacheBeginCopy(dest, st.texFmt, w, h, &J.written);
  }
  // With a clear, each row of tiles clears the rows it read: one job, not two.
  if (J.l.tilesY) {
    const uint64_t texels = uint64_t(J.l.tilesX) * J.l.tileW * J.l.tilesY * J.l.tileH;
    const uint64_t cleared = clear ? uint64_t(b.x1 - b.x0) * (b.y1 - b.y0) / 4 : 0;
    if (clear && b.x1 > b.x0 && b.y1 > b.y0) J.clear = &C.clearing;
    const uint32_t items = (J.l.tilesY + J.tileRowsPerItem - 1) / J.tileRowsPerItem;
    // The items read no state of st's but a palette's, and copies write none.
    gxParallelForAfterTiles(items, rows, &J, texels + cleared + (keep ? uint64_t(w) * h : 0), texCopyRows,
                            endTexCopy, dest, dest + J.l.bytes);
    if (J.clear) return;
  } else {
    gxTilesFinish();  // a copy of no rows
  }
  if (clear) clearBox(st, b);  // a copy of no rows: finished above (an empty box clears nothing)
}

uint32_t GXGetTexBufferSize(uint16_t width, uint16_t height, uint32_t format, bool mipmap, uint8_t maxLod) {
  if (!mipmap) return gxTexLevelLayout(format, width, height).bytes;
  uint32_t levels = std::max<uint32_t>(1, maxLod), total = 0;
  for (uint32_t l = 0; l < levels && (width >> l) && (height >> l); ++l)
    total += gxTexMipLevelBytes(format, width, height, l);
  return total;
}

namespace {

void xfbToRGBA(const void* xfb, uint32_t stride, uint32_t width, uint32_t height, uint8_t* rgba) {
  std::lock_guard<std::mutex> copies(gxDisplayCopyMutex);  // a whole picture, not half of a copy
  const uint8_t* src = static_cast<const uint8_t*>(xfb);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * stride * 2;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t pair = x & ~1u;
      int yy = row[x * 2] - 16;
      int u = row[pair * 2 + 1] - 128;
      int v = pair + 1 < width ? row[pair * 2 + 3] - 128 : 0;
      uint8_t* o = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      o[0] = clamp255((298 * yy + 409 * v + 128) >> 8);
      o[1] = clamp255((298 * yy - 100 * u - 208 * v + 128) >> 8);
      o[2] = clamp255((298 * yy + 516 * u + 128) >> 8);
      o[3] = 255;
    }
  }
}

}  // namespace

void hostGXXfbToRGBA(const void* xfb, uint32_t stride, uint32_t width, uint32_t height, std::vector<uint8_t>& rgba) {
  rgba.resize(static_cast<size_t>(width) * height * 4);
  xfbToRGBA(xfb, stride, width, height, rgba.data());
}

void hostGXXfbToRGBA(const void* xfb, uint32_t stride, uint32_t width, uint32_t height, HostVector<uint8_t>& rgba) {
  rgba.resize(static_cast<size_t>(width) * height * 4);
  xfbToRGBA(xfb, stride, width, height, rgba.data());
}
