#include "core/keyframe_control.h"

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
  if (count < 0 || (length >= 0 && position >= 0 && count > (length - position) / 8))
    GTFO("CKeyFrameControl - Bad key count %d", count);
  keys.n(count);
  for (int i = 0; i < count; ++i) {
    keys[i].time = readFloat(in);
    keys[i].value = readFloat(in);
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

int CKeyFrameControl::getMemorySizeInBytes() const { return int(sizeof(SKeyFrame)) * keys.allocated; }
