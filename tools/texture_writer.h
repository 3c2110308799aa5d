#pragma once
// Encoders for the GPU's tiled texture layouts, from RGBA8 images.
//
// An image here is width x height pixels of red, green, blue, alpha bytes,
// row by row from the top. Formats are the GX numbers (host/gx/gx.h): I4 0,
// I8 1, IA4 2, IA8 3, RGB565 4, RGB5A3 5, RGBA8 6, C4 8, C8 9, CMPR 14;
// palette formats IA8 0, RGB565 1, RGB5A3 2.
//
// Layout (host/gx/gx_texture_layout.h, the GPU's own): tiles row after row,
// texels row-major inside a tile, 16-bit values big-endian; a level smaller
// than a tile uses a tile cut to its size, a level larger but not a multiple
// of the tile is padded to whole tiles with transparent black. RGBA8 tiles
// hold their (A, R) pairs, then their (G, B) pairs. CMPR 8x8 tiles hold four
// 4x4 blocks (top-left, top-right, bottom-left, bottom-right) of two
// big-endian RGB565 colours and 16 two-bit indices, first texel in the high
// bits. Mip chains hold their levels one after the other with no gap, as
// texture files and the render back end's texture memory do.

#include <cstdint>
#include <vector>

// Bytes of one level in the tiled layout.
uint32_t textureLevelSize(uint32_t format, int width, int height);
// Bytes of one level as texture files count it: width x height x the format's
// bits a texel / 8, rounded down. Equal to textureLevelSize for power-of-two
// sizes, except CMPR levels below 4x4 and 4-bit levels of one texel.
uint32_t textureLevelPackedSize(uint32_t format, int width, int height);
// Bytes of a mip chain of `levelsBelow` levels below a width x height base:
// the sum of the file counts of its levels (for power-of-two sizes).
uint32_t textureMipChainSize(uint32_t format, int width, int height, int levelsBelow);

// One level of a direct-colour format (I4, I8, IA4, IA8, RGB565, RGB5A3, RGBA8,
// CMPR). Intensity = (77 R + 150 G + 29 B) / 256. Returns empty for a palette
// or unknown format, a size of 0, or an image shorter than width x height x 4.
std::vector<uint8_t> encodeTextureLevel(const std::vector<uint8_t>& rgba, int width, int height, uint32_t format);
// One level of palette indices (C4: values 0-15, C8: 0-255), one byte each in
// `indices`, width x height of them.
std::vector<uint8_t> encodeIndexLevel(const std::vector<uint8_t>& indices, int width, int height, uint32_t format);

// A 16-bit colour of a palette or texel format, and back to RGBA8 as the GPU
// expands it (bit replication). RGB5A3: opaque (bit 15, 5 bits a channel) when
// alpha >= 224, else 3 bits of alpha and 4 a channel.
uint16_t packRGB565(uint8_t r, uint8_t g, uint8_t b);
uint16_t packRGB5A3(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
uint32_t unpackRGB565(uint16_t v);   // 0xRRGGBBAA, alpha 255
uint32_t unpackRGB5A3(uint16_t v);   // 0xRRGGBBAA
// The colour a pixel becomes after a round trip through a direct-colour format
// other than CMPR (the texel the GPU will sample), as 0xRRGGBBAA. I formats
// give intensity in R, G, B and A; IA formats alpha in A.
uint32_t textureTexelRoundTrip(uint32_t format, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// A palettised image: at most `entries` (16 or 256) colours in `tlutFormat`.
// Exact colours (after packing) are kept in order of first use; when there are
// more, the rest map to the nearest kept entry.
struct STexturePalette {
  std::vector<uint8_t> indices;  // width x height, one byte each
  std::vector<uint8_t> palette;  // entries x 2 bytes, big-endian, unused entries 0
};
STexturePalette buildTexturePalette(const std::vector<uint8_t>& rgba, int width, int height, uint32_t tlutFormat,
                                    int entries);

// Mip chain: level 0 is the image, each next level a 2x2 box filter of the one
// above (sizes halved, at least 1), `levelsBelow` levels below the base.
std::vector<std::vector<uint8_t>> buildMipImages(const std::vector<uint8_t>& rgba, int width, int height,
                                                 int levelsBelow);
// Levels given as images (level l: max(1, width >> l) x max(1, height >> l)
// pixels of RGBA8, or of one-byte indices for C4 and C8), encoded and placed
// one after the other. A level the GPU cannot sample (smaller than a CMPR
// block, one 4-bit texel, no rows) is cut to its file count. Empty on a bad level.
std::vector<uint8_t> encodeMipLevels(const std::vector<std::vector<uint8_t>>& levels, int width, int height,
                                     uint32_t format);
// The chain of buildMipImages encoded in a direct-colour format.
std::vector<uint8_t> encodeMipChain(const std::vector<uint8_t>& rgba, int width, int height, int levelsBelow,
                                    uint32_t format);
// The same for a palette format (C4: 16 entries, C8: 256): one palette built
// over every level, `texels` the index levels one after the other.
struct SPalettedTexture {
  std::vector<uint8_t> texels;
  std::vector<uint8_t> palette;  // entries x 2 bytes, big-endian
};
SPalettedTexture encodePalettedMipChain(const std::vector<uint8_t>& rgba, int width, int height, int levelsBelow,
                                        uint32_t format, uint32_t tlutFormat);
