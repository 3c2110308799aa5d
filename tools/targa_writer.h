#pragma once
// Writer of Targa images as the Flash player reads them: true colour (24 or
// 32 bits, stored blue-green-red[-alpha]) or 8-bit grey, plain or run-length
// encoded, rows bottom first unless `topFirst` (descriptor bit 5).

#include <cstdint>
#include <vector>

struct STargaWriteOptions {
  int bitsPerPixel = 32;   // 24, 32, or 8 (grey: the red channel is written)
  bool rle = false;
  bool topFirst = false;
};

// `rgba`: width x height pixels of red, green, blue, alpha, top row first.
std::vector<uint8_t> buildTarga(int width, int height, const std::vector<uint8_t>& rgba,
                                const STargaWriteOptions& options = {});
