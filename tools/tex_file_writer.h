#pragma once
// Writer of ".tex" texture files (version 7, little-endian) and of the
// asset-build dependency list that starts them and other asset files.
//
// Layout: version; dependency list (per name a 16-byte record and the name
// with its NUL, then an empty record and name, padded with zeros to a file
// position that is a multiple of 4: 24 bytes in all for an empty list);
// type, width, height, transparency, mipCount and two parameter words; the
// texel payload as the type wants it (see the helpers below).

#include <cstdint>
#include <string>
#include <vector>

struct STexFileHeader {
  int32_t version = 7;
  int32_t type = 17;
  int32_t width = 0, height = 0;
  int32_t transparency = 0;
  int32_t mipCount = 0;
  uint32_t parameter = 0, parameter2 = 0;
  std::vector<std::string> dependencies;
};

// Appends a dependency list that starts at out.size() in its file.
void writeAssetBuildDependencyList(std::vector<uint8_t>& out, const std::vector<std::string>& names);
std::vector<uint8_t> writeTexFile(const STexFileHeader& header, const std::vector<uint8_t>& payload);

// Payloads. Images are RGBA8 (red, green, blue, alpha bytes, row by row).
// Type 3: 32-bit ARGB words, little-endian, every level (each level the
// previous one's top-left texels: a box filter is not needed by the reader);
// level l holds (width x height) >> 2l words, a thin level's missing rows zero.
std::vector<uint8_t> texPayload32Bit(const std::vector<uint8_t>& rgba, int width, int height, int mipCount);
// Type 8 (1 and 2 without the alpha block): 256 RGB palette entries, 256
// palette alphas (type 8 only), then an index per texel of every level.
std::vector<uint8_t> texPayloadPaletted(int type, const std::vector<uint32_t>& paletteARGB,
                                        const std::vector<uint8_t>& indices, int width, int height, int mipCount);
// Type 17: every level in the GPU's tiled RGBA8 layout, each a 2 x 2 box
// filter of the one above (a level with a side of 0 holds nothing).
std::vector<uint8_t> texPayloadGC32Bit(const std::vector<uint8_t>& rgba, int width, int height, int mipCount);
