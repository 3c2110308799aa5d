// The mip levels of a tiled RGBA8 texture file: each level the 2 x 2 box
// filter of the one above, levels one after the other with no gap, as many
// bytes as the texture loader reads for the header's level count.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/gx/gx_texture_layout.h"
#include "tools/tex_file_writer.h"

namespace {

// Texel (x, y) of a w x h RGBA8 level starting at `level`, as R, G, B, A.
std::vector<uint8_t> texel(const uint8_t* level, int w, int h, int x, int y) {
  const GXTexLayout l = gxTexLevelLayout(6, uint32_t(w), uint32_t(h));
  uint32_t i = 0;
  const uint8_t* tile = level + gxTexTileAt(l, uint32_t(x), uint32_t(y), i);
  const uint32_t n = l.tileW * l.tileH;
  return {tile[2 * i + 1], tile[2 * n + 2 * i], tile[2 * n + 2 * i + 1], tile[2 * i]};
}

}  // namespace

TEST(TexMips, EachLevelIsTheBoxFilterOfTheOneAbove) {
  // Noise, so that no level can be told from a copy of its top-left texels,
  // on a 16 x 4 image: the last levels are thin and cut tiles.
  const int width = 16, height = 4, mipCount = 2;
  std::mt19937 random(7);
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (uint8_t& b : rgba) b = uint8_t(random());
  const std::vector<uint8_t> payload = texPayloadGC32Bit(rgba, width, height, mipCount);
  // 4 bytes a texel of every level: 64 + 16 + 4 texels.
  ASSERT_EQ(payload.size(), 4u * (64 + 16 + 4));

  size_t offset = 0;
  for (int l = 0; l <= mipCount; ++l) {
    const int w = width >> l, h = height >> l;
    const uint8_t* level = payload.data() + offset;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::vector<uint8_t> got = texel(level, w, h, x, y);
        for (int k = 0; k < 4; ++k) {
          int want = 0;
          if (l == 0) {
            want = rgba[(size_t(y) * width + x) * 4 + size_t(k)];
          } else {
            const uint8_t* above = payload.data() + offset - gxTexLevelCount(6, uint32_t(w * 2), uint32_t(h * 2));
            int sum = 0;
            for (int d = 0; d < 4; ++d) sum += texel(above, w * 2, h * 2, 2 * x + (d & 1), 2 * y + (d >> 1))[size_t(k)];
            want = (sum + 2) / 4;
          }
          ASSERT_EQ(got[size_t(k)], want) << "level " << l << " texel " << x << "," << y << " channel " << k;
        }
      }
    offset += gxTexLevelCount(6, uint32_t(w), uint32_t(h));
  }

  // The file: the header's level count and the levels right after it.
  STexFileHeader header;
  header.width = width;
  header.height = height;
  header.mipCount = mipCount;
  const std::vector<uint8_t> file = writeTexFile(header, payload);
  ASSERT_EQ(file.size(), 24u + 28u + payload.size());
  EXPECT_EQ(file[24 + 16], mipCount);
}
