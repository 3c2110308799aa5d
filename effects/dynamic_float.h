#pragma once
// CDynamicFloat: a float parameter of t (usually time) stored by the effects
// framework: a constant (mode 0), a keyframed curve (mode 1) or a waveform
// (mode 2). computeConst (t) evaluates it: other modes give 0 unscaled; when
// time-scaled is 1 the value is multiplied by (t - time origin). The range
// functions do not apply that scaling.
//
// Binary record (little-endian, 4 bytes per field): version (must be 1, else
// fatal "Wrong CDynamicFloat binary version"), time-scaled, mode, then mode 0:
// the constant; mode 1: a keyframe record (core/keyframe_control.h); mode 2: a
// waveform record (render/waveform_control.h); other modes: nothing. Fields
// the record does not hold keep their values. A field the stream does not
// deliver in full reads as 0.

#include <cstdint>

#include "core/keyframe_control.h"
#include "core/qlarray.h"
#include "render/waveform_control.h"

class CInStream;

// Editor graph display settings; nothing at run time reads them.
struct SDlgGridSettings {
  float values[14];
  void setYAxisMinMax(float a, float b, float c, float d);  // into values 2, 3, 6 and 7
};

class CDynamicFloat {
public:
  CDynamicFloat();

  void loadBinary(CInStream& in);
  float computeConst(float t) const;   // the value at t (rules above)
  float getMaxValue() const;           // constant; key maximum; bias + amplitude; 0 for other modes
  float getMinValue() const;           // constant; key minimum; bias - amplitude; 0 for other modes
  int getMemorySizeInBytes() const;    // the key array's storage only

  Array<float> samples;                // at most 128; left empty here
  int32_t mode = 0;                    // 0 constant, 1 keyframed, 2 waveform
  int32_t timeScaled = 0;              // 1: the value is multiplied by (t - timeOrigin)
  CWaveformControl waveform;           // mode 2
  CKeyFrameControl keys;               // mode 1
  float constant = 0.0f;               // mode 0
  float timeOrigin = 0.0f;
  SDlgGridSettings graphSettings;
};
