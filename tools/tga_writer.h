#pragma once
// Writers for the save pictures' two file forms.
//
// Tagged texture file: bytes 34-37 hold the big-endian offset of the first
// block; each block is an 8-byte tag, a big-endian 32-bit size that counts the
// 12-byte block header, and its body. Raw file: width x height pixels of
// red, green, blue, alpha, row by row from the top.

#include <cstdint>
#include <string>
#include <vector>

struct STaggedBlock {
  std::string tag;              // up to 8 characters, zero-padded
  std::vector<uint8_t> body;
  int64_t sizeOverride = -1;    // >= 0: written as the size field instead of 12 + body
};

// The file: 38 header bytes (zero but for the offset), zero fill up to
// `firstBlockOffset` (at least 38), then the blocks back to back.
std::vector<uint8_t> buildTaggedTexture(const std::vector<STaggedBlock>& blocks, uint32_t firstBlockOffset = 64);

// A raw picture whose pixel (x, y) is pixel(x, y) as 0xRRGGBBAA.
std::vector<uint8_t> buildRawImage(int width, int height, uint32_t (*pixel)(int x, int y));

// The GPU's RGB5A3 texels of RGBA pixels as the banner wants them: opaque
// when alpha is not 0, five bits a channel, 4 x 4 tiles, big-endian.
std::vector<uint8_t> rgbaToRGB5A3Tiles(const std::vector<uint8_t>& rgba, int width, int height);
