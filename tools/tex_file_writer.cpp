#include "tools/tex_file_writer.h"

#include "tools/texture_writer.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Level l of an image: the top-left texel of each 2^l square.
std::vector<uint8_t> level(const std::vector<uint8_t>& rgba, int width, int height, int l) {
  const int w = width >> l, h = height >> l;
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k) out[(size_t(y) * w + x) * 4 + k] = rgba[(size_t(y << l) * width + (x << l)) * 4 + k];
  return out;
}

}  // namespace

void writeAssetBuildDependencyList(std::vector<uint8_t>& out, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    out.insert(out.end(), 16, 0);
    out.insert(out.end(), n.begin(), n.end());
    out.push_back(0);
  }
  out.insert(out.end(), 16, 0);
  out.push_back(0);
  while (out.size() % 4) out.push_back(0);
}

std::vector<uint8_t> writeTexFile(const STexFileHeader& h, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  put32(out, uint32_t(h.version));
  writeAssetBuildDependencyList(out, h.dependencies);
  for (int32_t v : {h.type, h.width, h.height, h.transparency, h.mipCount}) put32(out, uint32_t(v));
  put32(out, h.parameter);
  put32(out, h.parameter2);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<uint8_t> texPayload32Bit(const std::vector<uint8_t>& rgba, int width, int height, int mipCount) {
  std::vector<uint8_t> out;
  for (int l = 0; l <= mipCount; ++l) {
    const std::vector<uint8_t> img = level(rgba, width, height, l);
    for (size_t i = 0; i + 3 < img.size(); i += 4)
      put32(out, uint32_t(img[i + 3]) << 24 | uint32_t(img[i]) << 16 | uint32_t(img[i + 1]) << 8 | img[i + 2]);
    // A level's share is a quarter of the texels above it, by area: a thin
    // level (8 x 1 halved is 4 x 0) still holds (width x height) >> 2l texels.
    const size_t share = 2 * l < 64 ? (size_t(width) * size_t(height)) >> (2 * l) : 0;
    for (size_t n = img.size() / 4; n < share; ++n) put32(out, 0);
  }
  return out;
}

std::vector<uint8_t> texPayloadPaletted(int type, const std::vector<uint32_t>& paletteARGB,
                                        const std::vector<uint8_t>& indices, int width, int height, int mipCount) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = i < int(paletteARGB.size()) ? paletteARGB[size_t(i)] : 0;
    out.push_back(uint8_t(c >> 16));
    out.push_back(uint8_t(c >> 8));
    out.push_back(uint8_t(c));
  }
  if (type == 8)
    for (int i = 0; i < 256; ++i) out.push_back(uint8_t((i < int(paletteARGB.size()) ? paletteARGB[size_t(i)] : 0) >> 24));
  for (int l = 0; l <= mipCount; ++l) {
    const int w = width >> l, h = height >> l;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.push_back(indices[size_t(y << l) * width + (x << l)]);
  }
  return out;
}

std::vector<uint8_t> texPayloadGC32Bit(const std::vector<uint8_t>& rgba, int width, int height, int mipCount) {
  // Levels a texture is drawn from at a distance: box-filtered, or a fine
  // pattern shimmers as it moves away.
  return encodeMipChain(rgba, width, height, mipCount < 0 ? 0 : mipCount, 6);
}
