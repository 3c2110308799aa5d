/*
 * Loads and evaluates CDynamicFloat values from their little-endian binary record.
 */
#include "effects/dynamic_float.h"

#include <cstring>

#include "core/fatal.h"
#include "core/stream.h"

namespace {

// A little-endian word; 0 when the stream does not deliver all 4 bytes.
uint32_t readWord(CInStream& in) {
  uint8_t b[4] = {};
  if (in.read(b, 4) != 4) return 0;
  // b[0] is the lowest byte: bytes 01 02 00 00 give 0x201 = 513.
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

void SDlgGridSettings::setYAxisMinMax(float a, float b, float c, float d) {
  values[2] = a;
  values[3] = b;
  values[6] = c;
  values[7] = d;
}

CDynamicFloat::CDynamicFloat() : samples(0, 128) {
  waveform.reset();
  // Editor graph defaults, one for each of the 14 values of graphSettings.
  static const float kGraphDefaults[14] = {0, 1, 0, 1, 0, 100, 0, 1000, 0.1f, 0.1f, 0.01f, 0.01f, 0, 0};
  std::memcpy(graphSettings.values, kGraphDefaults, sizeof kGraphDefaults);
}

void CDynamicFloat::loadBinary(CInStream& in) {
  // The version is checked before any field is read, so a wrong version stops before the object
  // changes.
  if (int32_t(readWord(in)) != 1) GTFO("Wrong CDynamicFloat binary version");
  timeScaled = int32_t(readWord(in));
  mode = int32_t(readWord(in));
  if (mode == 0) {
    uint32_t w = readWord(in);
    // The word's bits are copied into the float unchanged, not converted as an integer.
    std::memcpy(&constant, &w, 4);
  } else if (mode == 1) {
    keys.loadBinary(in);
  } else if (mode == 2) {
    waveform.loadBinary(in);
  }
}

float CDynamicFloat::computeConst(float t) const {
  float value;
  switch (mode) {
    case 0: value = constant; break;
    case 1: value = keys.compute(t); break;
    case 2: value = waveform.compute(t); break;
    default: return 0.0f;
  }
  // Example: constant 2, timeOrigin 1, t 3 gives 2 * (3 - 1) = 4; timeScaled values other than 1
  // leave the value unscaled.
  if (timeScaled == 1) value *= t - timeOrigin;
  return value;
}

float CDynamicFloat::getMaxValue() const {
  switch (mode) {
    case 0: return constant;
    case 1: return keys.getMaxValue();
    case 2: return waveform.bias + waveform.amplitude;
    default: return 0.0f;
  }
}

float CDynamicFloat::getMinValue() const {
  switch (mode) {
    case 0: return constant;
    case 1: return keys.getMinValue();
    case 2: return waveform.bias - waveform.amplitude;
    default: return 0.0f;
  }
}

int CDynamicFloat::getMemorySizeInBytes() const { return keys.getMemorySizeInBytes(); }
