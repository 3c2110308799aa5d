// Reads arbitrary bytes as the save banner's and icon's pictures: as a tagged
// texture file (its block chain walked to the texel block) and as a raw RGBA
// picture, at both sizes. Each read must end with the texels or -1 and never
// write past the destination or read past the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/memory_stream.h"
#include "platform/save_banner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  for (int count : {kWiiSaveBannerTextureSize, kWiiSaveIconTextureSize, 1}) {
    std::vector<uint8_t> texels(static_cast<size_t>(count));
    CInStreamMemory tagged(data, int(size));
    getTgaTexData(tagged, texels.data(), count);
    CInStreamMemory raw(data, int(size));
    getARGBTexData(raw, texels.data(), count);
  }
  return 0;
}
