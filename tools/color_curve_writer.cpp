/*
 * Builds colour-curve chunk payloads: a little-endian version word followed by the table entries.
 */
#include "tools/color_curve_writer.h"

#include <cstddef>

namespace {

void putWord(std::vector<uint8_t>& out, int32_t v) {
  // Low byte first, so version 1 gives 01 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> writeColorCurveChunk(const std::vector<uint8_t>& entries, int32_t version) {
  std::vector<uint8_t> out;
  putWord(out, version);
  out.insert(out.end(), entries.begin(), entries.end());
  return out;
}

std::vector<uint8_t> writeColorCurveHDRChunk(const std::vector<uint16_t>& entries, int32_t version) {
  std::vector<uint8_t> out;
  putWord(out, version);
  for (uint16_t e : entries) {
    out.push_back(uint8_t(e));
    out.push_back(uint8_t(e >> 8));
  }
  return out;
}

std::vector<uint8_t> identityColorCurve() {
  std::vector<uint8_t> c(4096, 0);
  for (int ch = 0; ch < 4; ++ch)
    for (int i = 0; i < 256; ++i) c[size_t(ch * 1024 + ch * 256 + i)] = uint8_t(i);
  return c;
}

std::vector<uint16_t> identityColorCurveHDR() {
  std::vector<uint16_t> c(16384, 0);
  for (int ch = 0; ch < 4; ++ch)
    for (int i = 0; i < 1024; ++i) c[size_t(ch * 4096 + ch * 1024 + i)] = uint16_t(i);
  return c;
}
