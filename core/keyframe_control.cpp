/*
 * Reads a keyframed float curve from a little-endian binary stream and evaluates it at a time.
 * loadBinary validates the version and key count, then resizes keys and fills them as (time,
 * value) pairs. compute, getMaxValue and getMinValue only read keys afterwards, and each handles
 * an empty array by returning 0.
 */
#include "core/keyframe_control.h"

#include <cmath>
#include <cstring>

#include "core/fatal.h"
#include "core/stream.h"

namespace {

// A little-endian word; 0 when the stream does not deliver all 4 bytes.
uint32_t readWord(CInStream& in) {
  uint8_t b[4] = {};
  if (in.read(b, 4) != 4) return 0;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

float readFloat(CInStream& in) {
  uint32_t w = readWord(in);
  float f;
  // memcpy takes the word's bits as a float without an aliasing cast; a short read gives all-zero
  // bits, which is 0.0f.
  std::memcpy(&f, &w, 4);
  return f;
}

}  // namespace

void CKeyFrameControl::loadBinary(CInStream& in) {
  if (int32_t(readWord(in)) != 1) GTFO("Wrong CKeyFrameControl binary version");
  mode = int32_t(readWord(in));
  const int32_t count = int32_t(readWord(in));
  // The key array is sized from the file: a count the stream cannot hold is
  // a damaged file, not a request for gigabytes of zero keys.
  const int length = in.getLength(), position = in.tell();
  // Each key takes 8 bytes, so with 80 bytes left at most 10 keys pass; a negative length or
  // position skips the bound.
  if (count < 0 || (length >= 0 && position >= 0 && count > (length - position) / 8))
    GTFO("CKeyFrameControl - Bad key count %d", count);
  keys.n(count);
  for (int i = 0; i < count; ++i) {
    keys[i].time = readFloat(in);
    keys[i].value = readFloat(in);
  }
}

float CKeyFrameControl::compute(float t) const {
  const int n = keys.n();
  if (n == 0) return 0.0f;
  if (n == 1) return keys[0].value;
  switch (mode) {
    case 0:
      return 0.0f;
    case 1: {
      if (t <= keys[0].time) return keys[0].value;
      if (t > keys[n - 1].time) return keys[n - 1].value;
      int i = 1;
      while (i < n - 1 && t > keys[i].time) ++i;
      // Example: keys (0,0) and (2,10) at t=1 give i=1 and a=0.5, so the result is 5.
      const float a = (t - keys[i - 1].time) / (keys[i].time - keys[i - 1].time);
      return keys[i].value * a + keys[i - 1].value * (1.0f - a);
    }
    case 2: {
      const float period = keys[n - 1].time;
      if (!(period > 0.0f)) return keys[0].value;
      // fmod keeps t's sign, so a negative t gives a tp before the first key.
      const float tp = std::fmod(t, period);
      int i = 0;
      while (i < n - 1 && tp > keys[i].time) ++i;
      int j = i - 1;
      // A tp at or before the first key uses the first segment, so a can fall below 0.
      if (i == 0) {
        j = 0;
        i = 1;
      }
      float d = keys[i].time - keys[j].time;
      // Equal key times would divide by zero; 1 keeps a finite.
      if (d == 0.0f) d = 1.0f;
      const float a = (tp - keys[j].time) / d;
      return keys[i].value * a + keys[j].value * (1.0f - a);
    }
    default:
      return keys[0].value;
  }
}

float CKeyFrameControl::getMaxValue() const {
  if (keys.n() == 0) return 0.0f;
  float m = keys[0].value;
  for (int i = 1; i < keys.n(); ++i)
    if (keys[i].value > m) m = keys[i].value;
  return m;
}

float CKeyFrameControl::getMinValue() const {
  if (keys.n() == 0) return 0.0f;
  float m = keys[0].value;
  for (int i = 1; i < keys.n(); ++i)
    if (keys[i].value < m) m = keys[i].value;
  return m;
}

// Counts allocated capacity, which can exceed keys.n().
int CKeyFrameControl::getMemorySizeInBytes() const { return int(sizeof(SKeyFrame)) * keys.allocated; }
