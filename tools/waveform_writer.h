#pragma once
// Writers of the waveform record (24 bytes) and the 2D-transform record that
// material records and dynamic floats carry; little-endian.

#include <cstdint>
#include <vector>

struct SWaveformRecord {
  int32_t type = 0;  // EWaveType
  float bias = 0, amplitude = 0, frequency = 0, phaseShift = 0;
  int32_t version = 1;
};

struct S2DTransformRecord {
  int32_t version = 1;
  uint32_t flags = 0;
  SWaveformRecord controllers[6];  // slot order: animation, rotation, u scale, v scale, u trans, v trans
  int32_t framesAcross = 1, framesDown = 1;
  std::vector<std::pair<int32_t, float>> keys;  // frame, time
  int32_t keyCount = -1;                         // written count; -1: keys.size()
};

void writeWaveformRecord(std::vector<uint8_t>& out, const SWaveformRecord& w);
void write2DTransformRecord(std::vector<uint8_t>& out, const S2DTransformRecord& t);
