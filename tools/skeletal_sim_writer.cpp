#include "tools/skeletal_sim_writer.h"

std::vector<uint8_t> writeSkeletalSimChunkPayload(const std::string& text, int32_t version, int32_t sizeOverride) {
  std::vector<uint8_t> out;
  const auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  put32(uint32_t(version));
  put32(uint32_t(sizeOverride >= 0 ? sizeOverride : int32_t(text.size())));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}
