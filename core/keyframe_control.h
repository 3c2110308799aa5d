#pragma once
// CKeyFrameControl: a keyframed float curve, keys in ascending time. compute
// (t): no keys 0; one key its value; mode 0 gives 0; mode 1 interpolates
// linearly and holds the end values; mode 2 repeats at t modulo the last key's
// time (a last key at time 0 or below gives the first key's value, since there
// is no period to repeat); other modes give the first key's value.
//
// Binary record (little-endian, 4 bytes per field): version (must be 1, else
// fatal "Wrong CKeyFrameControl binary version"), mode, key count n, then n
// keys of (time, value). A damaged count is fatal: "CKeyFrameControl - Bad key
// count %d" when it is negative, or larger than the rest of a stream whose
// length is known. A field the stream does not deliver in full reads as 0.

#include <cstdint>

#include "core/qlarray.h"

class CInStream;

class CKeyFrameControl {
public:
  struct SKeyFrame {
    float time;
    float value;
  };

  CKeyFrameControl() {}

  void loadBinary(CInStream& in);
  float compute(float t) const;         // the curve at t (rules above)
  float getMaxValue() const;            // the largest key value; 0 with no keys
  float getMinValue() const;            // the smallest key value; 0 with no keys
  int getMemorySizeInBytes() const;     // 8 x the allocated key capacity

  int32_t mode = 0;                     // 0 none, 1 linear clamped, 2 linear repeating
  Array<SKeyFrame> keys;
};

static_assert(sizeof(CKeyFrameControl::SKeyFrame) == 8, "time, value");
