/*
 * Builds an uncompressed or run-length encoded Targa image from an RGBA8 buffer. It writes the
 * 18-byte header, then reorders the rows and channels into a separate pixel list, and finally
 * copies that list or packs it into packets.
 */
#include "tools/targa_writer.h"

#include <cstring>

std::vector<uint8_t> buildTarga(int width, int height, const std::vector<uint8_t>& rgba,
                                const STargaWriteOptions& options) {
  const bool grey = options.bitsPerPixel == 8;
  const int bytes = options.bitsPerPixel / 8;
  std::vector<uint8_t> out(18, 0);
  // These are the standard Targa image types: 2 is raw true colour, 3 raw grey, 10 RLE true colour
  // and 11 RLE grey.
  out[2] = uint8_t(grey ? (options.rle ? 11 : 3) : (options.rle ? 10 : 2));
  out[12] = uint8_t(width), out[13] = uint8_t(width >> 8);
  out[14] = uint8_t(height), out[15] = uint8_t(height >> 8);
  out[16] = uint8_t(options.bitsPerPixel);
  // The low nibble gives the alpha bits per pixel: 8 for 32-bit output and 0 otherwise.
  out[17] = uint8_t((options.topFirst ? 0x20 : 0) | (bytes == 4 ? 8 : 0));
  std::vector<uint8_t> pixels;
  for (int r = 0; r < height; ++r) {
    // Without topFirst, the bottom row of the source is written first.
    const int row = options.topFirst ? r : height - 1 - r;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgba[(size_t(row) * width + x) * 4];
      if (grey) pixels.push_back(p[0]);
      else {
        // The channels are stored in blue, green, red order, with alpha last.
        pixels.push_back(p[2]);
        pixels.push_back(p[1]);
        pixels.push_back(p[0]);
        if (bytes == 4) pixels.push_back(p[3]);
      }
    }
  }
  if (!options.rle) {
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }
  // Runs of equal pixels as repeat packets, the rest as raw packets, at most
  // 128 pixels each.
  const size_t count = pixels.size() / size_t(bytes);
  // Two pixels count as equal only when all of their bytes match.
  auto same = [&](size_t a, size_t b) { return std::memcmp(&pixels[a * bytes], &pixels[b * bytes], size_t(bytes)) == 0; };
  for (size_t i = 0; i < count;) {
    size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run > 1) {
      out.push_back(uint8_t(0x80 | (run - 1)));
      out.insert(out.end(), pixels.begin() + long(i * bytes), pixels.begin() + long((i + 1) * bytes));
      i += run;
      continue;
    }
    size_t raw = 1;
    while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) ++raw;
    out.push_back(uint8_t(raw - 1));
    out.insert(out.end(), pixels.begin() + long(i * bytes), pixels.begin() + long((i + raw) * bytes));
    i += raw;
  }
  return out;
}
