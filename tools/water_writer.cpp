/*
 * Turns a water description into a byte image: the four magic bytes, then five little-endian words
 * with the float copied bit for bit, then the frame bytes unchanged.
 */
#include "tools/water_writer.h"

#include <cstring>

std::vector<uint8_t> writeWaterFile(const SWaterFileDesc& w) {
  std::vector<uint8_t> out(w.magic, w.magic + 4);
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  put32(uint32_t(w.unused[0]));
  put32(uint32_t(w.unused[1]));
  put32(uint32_t(w.frameCount));
  put32(uint32_t(w.size));
  uint32_t m;
  std::memcpy(&m, &w.heightMultiplier, 4);
  put32(m);
  for (int8_t b : w.frames) out.push_back(uint8_t(b));
  return out;
}
