/*
 * Appends little-endian waveform and 2D-transform records to a caller's buffer, with floats
 * written as their raw IEEE bits. write2DTransformRecord embeds its six waveform records in slot
 * order, then the frame grid and the key table.
 */
#include "tools/waveform_writer.h"

#include <cstring>

namespace {
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putF(std::vector<uint8_t>& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(out, v);
}
}  // namespace

void writeWaveformRecord(std::vector<uint8_t>& out, const SWaveformRecord& w) {
  put32(out, uint32_t(w.version));
  put32(out, uint32_t(w.type));
  putF(out, w.bias);
  putF(out, w.amplitude);
  putF(out, w.frequency);
  putF(out, w.phaseShift);
}

void write2DTransformRecord(std::vector<uint8_t>& out, const S2DTransformRecord& t) {
  put32(out, uint32_t(t.version));
  put32(out, t.flags);
  for (const SWaveformRecord& w : t.controllers) writeWaveformRecord(out, w);
  put32(out, uint32_t(t.framesAcross));
  put32(out, uint32_t(t.framesDown));
  // A negative keyCount writes keys.size(). Any other value is written as given, and every key
  // pair still follows as 8 bytes, so the count can differ from the pairs written.
  put32(out, uint32_t(t.keyCount < 0 ? int32_t(t.keys.size()) : t.keyCount));
  for (const auto& k : t.keys) {
    put32(out, uint32_t(k.first));
    putF(out, k.second);
  }
}
