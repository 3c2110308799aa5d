#pragma once
// CWaveformControl: a periodic float of time (constant, saw, square, sine,
// triangle, or one of two on/off patterns), scaled and offset. Header-only
// record so that core's dynamic floats can hold and load it.
//
// Binary record (little-endian, 4 bytes per field): version (must be 1), type,
// bias, amplitude, frequency, phase shift. A wrong version is fatal: "Wrong
// CWaveformControl binary version". A field the stream does not deliver in
// full reads as 0. compute and the script struct are in render/wavectrl.cpp.

#include <cstdint>
#include <cstring>

#include "core/fatal.h"
#include "core/stream.h"

enum EWaveType : int32_t {
  eWaveType_Constant = 0,
  eWaveType_Saw = 1,
  eWaveType_Square = 2,
  eWaveType_Sine = 3,
  eWaveType_Triangle = 4,
  eWaveType_OnOnOff = 5,
  eWaveType_OffOffOn = 6,
};

class CWaveformControl {
public:
  EWaveType type;       // the wave shape
  float bias;           // added to the shaped wave
  float amplitude;      // factor of the shaped wave
  float frequency;      // cycles per unit of time
  float phaseShift;     // added to time x frequency, in cycles

  void reset();                    // constant, all four parameters 0
  void loadBinary(CInStream& in);  // the 24-byte record above
  // The value at time t: x = phaseShift + t x frequency, f = its fractional
  // part (floor in double), then the shape of `type` scaled and offset.
  float compute(float t) const;
  // Not constant, with a non-zero amplitude and frequency.
  bool isAnimated() const { return type != eWaveType_Constant && amplitude != 0.0f && frequency != 0.0f; }

private:
  static uint32_t readWord(CInStream& in);  // little-endian; 0 when short
};

static_assert(sizeof(CWaveformControl) == 20, "five 4-byte fields");

// ---- inline bodies ---------------------------------------------------------

inline void CWaveformControl::reset() {
  type = eWaveType_Constant;
  bias = amplitude = frequency = phaseShift = 0.0f;
}

inline uint32_t CWaveformControl::readWord(CInStream& in) {
  uint8_t b[4] = {};
  if (in.read(b, 4) != 4) return 0;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline void CWaveformControl::loadBinary(CInStream& in) {
  if (int32_t(readWord(in)) != 1) GTFO("Wrong CWaveformControl binary version");
  type = EWaveType(int32_t(readWord(in)));
  uint32_t w;
  w = readWord(in); std::memcpy(&bias, &w, 4);
  w = readWord(in); std::memcpy(&amplitude, &w, 4);
  w = readWord(in); std::memcpy(&frequency, &w, 4);
  w = readWord(in); std::memcpy(&phaseShift, &w, 4);
}
