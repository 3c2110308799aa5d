/*
 * Assembles test inputs: a tagged container of named blocks, an RGBA8 image from a pixel function,
 * and RGB5A3 data in 4x4 tiles. Each multi-byte field is stored big-endian.
 */
#include "tools/tga_writer.h"

namespace {

void putBig32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = uint8_t(value >> 24);
  out[at + 1] = uint8_t(value >> 16);
  out[at + 2] = uint8_t(value >> 8);
  out[at + 3] = uint8_t(value);
}

}  // namespace

std::vector<uint8_t> buildTaggedTexture(const std::vector<STaggedBlock>& blocks, uint32_t firstBlockOffset) {
  // The header always reaches byte 38 so that the 4-byte offset at 34 fits. A larger offset leaves
  // zero bytes before the first block.
  if (firstBlockOffset < 38) firstBlockOffset = 38;
  std::vector<uint8_t> out(firstBlockOffset, 0);
  putBig32(out, 34, firstBlockOffset);
  for (const STaggedBlock& block : blocks) {
    size_t at = out.size();
    out.resize(at + 12, 0);
    // A tag longer than 8 characters is cut to 8, and a shorter one is padded with zeros.
    for (size_t i = 0; i < block.tag.size() && i < 8; ++i) out[at + i] = uint8_t(block.tag[i]);
    // By default, the size counts the 12-byte block header plus the body, so a 20-byte body gives
    // 32. A non-negative override replaces it.
    uint32_t size = block.sizeOverride >= 0 ? uint32_t(block.sizeOverride) : uint32_t(12 + block.body.size());
    putBig32(out, at + 8, size);
    out.insert(out.end(), block.body.begin(), block.body.end());
  }
  return out;
}

std::vector<uint8_t> buildRawImage(int width, int height, uint32_t (*pixel)(int x, int y)) {
  std::vector<uint8_t> out;
  out.reserve(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t p = pixel(x, y);
      // The pixel is read as 0xRRGGBBAA, so writing its high byte first yields red, green, blue,
      // alpha.
      out.push_back(uint8_t(p >> 24));
      out.push_back(uint8_t(p >> 16));
      out.push_back(uint8_t(p >> 8));
      out.push_back(uint8_t(p));
    }
  return out;
}

std::vector<uint8_t> rgbaToRGB5A3Tiles(const std::vector<uint8_t>& rgba, int width, int height) {
  std::vector<uint8_t> out;
  out.reserve(size_t(width) * size_t(height) * 2);
  // Each 4x4 tile is read in full, so the loops expect width and height to be multiples of 4.
  for (int ty = 0; ty < height; ty += 4)
    for (int tx = 0; tx < width; tx += 4)
      for (int y = ty; y < ty + 4; ++y)
        for (int x = tx; x < tx + 4; ++x) {
          const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
          // Any nonzero alpha sets the top bit and keeps 5 bits per colour channel.
          unsigned texel = (p[3] ? 0x8000u : 0u) | unsigned(p[0] >> 3) << 10 | unsigned(p[1] >> 3) << 5 | unsigned(p[2] >> 3);
          out.push_back(uint8_t(texel >> 8));
          out.push_back(uint8_t(texel));
        }
  return out;
}
