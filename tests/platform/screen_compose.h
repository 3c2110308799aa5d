#pragma once
// Golden screens composed on the CPU: the system font's quads (bilinear
// glyphs from the font's sheets, colour x intensity, blended in order over
// black) and solid rectangles, at the logical 640 x 480 screen sampled onto a
// frame of any size; and the comparison of a drawn frame against one.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/system_font.h"

namespace screen_compose {

// The intensity of texel (x, y) of an I4 glyph sheet (8 x 8 tiles, high nibble first), clamped.
inline float sheetTexel(const OSFontHeader* f, const void* sheet, int x, int y) {
  x = x < 0 ? 0 : x >= f->sheetWidth ? f->sheetWidth - 1 : x;
  y = y < 0 ? 0 : y >= f->sheetHeight ? f->sheetHeight - 1 : y;
  int tile = (y / 8) * (f->sheetWidth / 8) + x / 8, in = (y % 8) * 8 + x % 8;
  uint8_t b = static_cast<const uint8_t*>(sheet)[tile * 32 + in / 2];
  return float(in % 2 ? b & 15 : b >> 4) * 17.0f / 255.0f;
}

inline float sheetBilinear(const OSFontHeader* f, const void* sheet, float u, float v) {
  float x = u * f->sheetWidth - 0.5f, y = v * f->sheetHeight - 0.5f;
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  float fx = x - float(x0), fy = y - float(y0);
  float a = sheetTexel(f, sheet, x0, y0), b = sheetTexel(f, sheet, x0 + 1, y0);
  float c = sheetTexel(f, sheet, x0, y0 + 1), d = sheetTexel(f, sheet, x0 + 1, y0 + 1);
  return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

struct Rect {
  float x0, y0, x1, y1;
  uint32_t argb;
};

// The expected frame, RGBA, width x height. Pixels under a button glyph are
// marked in `button` (their ink is checked apart: the glyph texture is the
// game's); rectangles are drawn after the text.
struct Composed {
  std::vector<uint8_t> rgba;
  std::vector<bool> button;
};

inline Composed compose(const std::vector<SFontQuad>& quads, const std::vector<Rect>& rects, int width, int height) {
  const OSFontHeader* f = gROMFont->fontData;
  Composed out{std::vector<uint8_t>(size_t(width) * size_t(height) * 4, 0),
               std::vector<bool>(size_t(width) * size_t(height), false)};
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px) {
      float x = (float(px) + 0.5f) * 640.0f / float(width), y = (float(py) + 0.5f) * 480.0f / float(height);
      float rgb[3] = {0, 0, 0};
      const size_t at = size_t(py) * size_t(width) + size_t(px);
      for (const SFontQuad& q : quads) {
        if (x < q.x0 || x >= q.x1 || y < q.y0 || y >= q.y1) continue;
        if (q.button) {
          out.button[at] = true;
          continue;
        }
        float u = q.u0 + (x - q.x0) / (q.x1 - q.x0) * (q.u1 - q.u0);
        float v = q.v0 + (y - q.y0) / (q.y1 - q.y0) * (q.v1 - q.v0);
        float i = sheetBilinear(f, q.sheet, u, v), a = i * float(q.colour >> 24) / 255.0f;
        for (int k = 0; k < 3; ++k) {
          float c = float(q.colour >> (16 - 8 * k) & 255) / 255.0f * i;
          rgb[k] = c * a + rgb[k] * (1 - a);
        }
      }
      for (const Rect& r : rects) {
        if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) continue;
        float a = float(r.argb >> 24) / 255.0f;
        for (int k = 0; k < 3; ++k) rgb[k] = float(r.argb >> (16 - 8 * k) & 255) / 255.0f * a + rgb[k] * (1 - a);
      }
      for (int k = 0; k < 3; ++k) out.rgba[at * 4 + size_t(k)] = uint8_t(std::lround(std::min(1.0f, rgb[k]) * 255.0f));
      out.rgba[at * 4 + 3] = 255;
    }
  return out;
}

struct Difference {
  int bad = 0;        // pixels off by more than 64 in a channel
  int inked = 0;      // pixels the expected frame lights
  int buttonInk = 0;  // lit pixels under button glyphs
  double meanError = 0;
};

inline Difference compare(const std::vector<uint8_t>& got, const Composed& want) {
  Difference d;
  double error = 0;
  const size_t pixels = want.button.size();
  for (size_t i = 0; i < pixels && i * 4 + 3 < got.size(); ++i) {
    const size_t o = i * 4;
    if (want.button[i]) {
      d.buttonInk += got[o] > 128;
      continue;
    }
    int worst = 0;
    for (size_t k = 0; k < 3; ++k) {
      int diff = std::abs(int(got[o + k]) - int(want.rgba[o + k]));
      worst = std::max(worst, diff);
      error += diff;
    }
    d.bad += worst > 64;
    d.inked += want.rgba[o] + want.rgba[o + 1] > 64;
  }
  d.meanError = pixels ? error / (double(pixels) * 3) : 0;
  return d;
}

}  // namespace screen_compose
