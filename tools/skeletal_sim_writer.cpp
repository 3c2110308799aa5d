/*
 * Builds the binary chunk payload that wraps a setup text, and builds version-13 soft-body setup
 * text itself. The text writer emits each field as a caption line followed by a value line. Its
 * output can then be passed to the payload writer as the wrapped text.
 */
#include "tools/skeletal_sim_writer.h"

std::vector<uint8_t> writeSkeletalSimChunkPayload(const std::string& text, int32_t version, int32_t sizeOverride) {
  std::vector<uint8_t> out;
  const auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  put32(uint32_t(version));
  // Any negative override writes the text's real length. A non-negative one is written as given,
  // even if it does not match the text.
  put32(uint32_t(sizeOverride >= 0 ? sizeOverride : int32_t(text.size())));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::string writeSoftBodyText(const std::vector<SSoftBodyBoneText>& bones,
                              const std::vector<std::pair<std::string, std::string>>& pairs) {
  // The header gives the version, then the bone count taken from the vector, then the "bones"
  // caption.
  std::string s = "version\n13\ncount\n" + std::to_string(bones.size()) + "\nbones\n";
  // std::to_string formats a float with six decimals, so 0.5 becomes "0.500000".
  const auto f = [](float v) { return std::to_string(v); };
  for (const SSoftBodyBoneText& b : bones) {
    s += b.name + "\n";
    s += "tip\n" + f(b.tip[0]) + "," + f(b.tip[1]) + "," + f(b.tip[2]) + "\n";
    // This writes three "limits" blocks, one per axis, each holding that axis's two limits.
    for (int a = 0; a < 3; ++a) s += "limits\n" + f(b.limits[a][0]) + "," + f(b.limits[a][1]) + "\n";
    s += "offset\n" + f(b.offset[0]) + "," + f(b.offset[1]) + "," + f(b.offset[2]) + "\n";
    s += "sizes\n" + f(b.sizes[0]) + "," + f(b.sizes[1]) + "," + f(b.sizes[2]) + "\n";
    s += "mass\n" + f(b.mass) + "\n";
    // Integer fields are printed as plain decimals. The joint type and hinge axis share one
    // comma-separated line.
    s += "joint\n" + std::to_string(b.jointType) + "," + std::to_string(b.hingeAxis) + "\n";
    s += "shape\n" + std::to_string(b.shape) + "\n";
    s += "pinned\n" + std::to_string(b.pinned) + "\n";
    s += "motor\n" + std::to_string(b.motor) + "\n";
    s += "fixed\n" + f(b.fixed[0]) + "," + f(b.fixed[1]) + "\n";
  }
  // After the pair count comes a "caption" line, and then each pair's two bone names, each under
  // its own caption.
  s += "pairs\n" + std::to_string(pairs.size()) + "\ncaption\n";
  for (const auto& p : pairs) s += "first\n" + p.first + "\nsecond\n" + p.second + "\n";
  return s;
}
