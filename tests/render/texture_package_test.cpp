// Textures arriving in packages: the "1tex" chunk handler fills the cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/memory_stream.h"
#include "core/package.h"
#include "recording_back_end.h"
#include "render/texture.h"
#include "tools/package_writer.h"
#include "tools/tex_file_writer.h"

TEST_F(RenderApiTest, PackageTextureChunksLoadIntoTheCache) {
  APImode = 0;  // the texels stay with the slot to be looked at
  resetPackageLoadHandlers();
  addPackageLoadHandler("1tex", &packageHandler_1tex);
  STexFileHeader h;
  h.type = 3;
  h.width = h.height = 4;
  std::vector<uint8_t> rgba(4 * 4 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7 + 1);
  std::vector<uint8_t> bytes;
  // The last chunk as well as the first: both must arrive.
  ASSERT_TRUE(writePackage({{"1tex", "first", writeTexFile(h, texPayload32Bit(rgba, 4, 4, 0))},
                            {"1tex", "Last", writeTexFile(h, texPayload32Bit(rgba, 4, 4, 0))}},
                           bytes));
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  char error[kPackageErrorSize];
  ASSERT_TRUE(loadPackage(&in, error)) << error;
  for (const char* name : {"FIRST", "last"}) {
    textureStruct t;
    std::snprintf(t.name, sizeof t.name, "%s", name);
    const int slot = findTextureSlot(&t);
    ASSERT_NE(slot, 0) << name;
    EXPECT_EQ(slotList[slot].type, 3);
    EXPECT_EQ(slotList[slot].cacheControl, eTextureStatic);
    ASSERT_NE(slotList[slot].texels, nullptr);
    EXPECT_EQ(std::memcmp(slotList[slot].texels, texPayload32Bit(rgba, 4, 4, 0).data(), 64), 0);
  }
  resetPackageLoadHandlers();
}
