#pragma once
// Little-endian readers of asset files' fields. A BlockReader fails once the
// stream runs dry and yields zeros from then on; the free readers say false
// and leave the value as it was.

#include <cstdint>
#include <cstring>

#include "core/stream.h"
#include "core/vector.h"

namespace blockio {

struct BlockReader {
  CInStream& stream;
  bool ok = true;
  uint32_t word() {
    uint8_t b[4];
    if (!ok || stream.read(b, 4) != 4) {
      ok = false;
      return 0;
    }
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  int32_t integer() { return int32_t(word()); }
  int16_t half() {
    uint8_t b[2];
    if (!ok || stream.read(b, 2) != 2) {
      ok = false;
      return 0;
    }
    return int16_t(uint16_t(b[0] | b[1] << 8));
  }
  float real() {
    uint32_t w = word();
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }
  CVector vector() {
    float x = real(), y = real(), z = real();
    return CVector(x, y, z);
  }
  // A fixed text field; a name without its NUL is cut to size - 1 characters.
  void text(char* out, int size) {
    if (!ok || stream.read(out, size) != size) {
      ok = false;
      std::memset(out, 0, size_t(size));
      return;
    }
    out[size - 1] = 0;
  }
  void skip(int bytes) {
    uint8_t b[64];
    while (ok && bytes > 0) {
      int n = bytes < 64 ? bytes : 64;
      if (stream.read(b, n) != n) ok = false;
      bytes -= n;
    }
  }
  // Whether `bytes` more can be there: false only when the stream knows its
  // length and has fewer left.
  bool mayHold(int64_t bytes) {
    int length = stream.getLength(), position = stream.tell();
    return length < 0 || position < 0 || bytes <= int64_t(length) - position;
  }
};

inline bool readI32(CInStream& in, int32_t& v) {
  uint8_t b[4];
  if (in.read(b, 4) != 4) return false;
  v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  return true;
}

inline bool readF32(CInStream& in, float& f) {
  int32_t v;
  if (!readI32(in, v)) return false;
  std::memcpy(&f, &v, 4);
  return true;
}

inline bool readU16(CInStream& in, uint16_t& v) {
  uint8_t b[2];
  if (in.read(b, 2) != 2) return false;
  v = uint16_t(b[0] | b[1] << 8);
  return true;
}

inline bool readVector(CInStream& in, CVector& v) { return readF32(in, v.x) && readF32(in, v.y) && readF32(in, v.z); }

// Bytes left in the stream, or -1 when the stream cannot tell.
inline long long remaining(CInStream& in) {
  const int length = in.getLength(), position = in.tell();
  if (length < 0 || position < 0) return -1;
  return (long long)length - position;
}

// A count read from a file must be non-negative and, each item taking at
// least itemBytes, fit in what is left of the stream.
inline bool countFits(CInStream& in, int32_t count, long long itemBytes) {
  if (count < 0) return false;
  const long long left = remaining(in);
  return left < 0 || (long long)count * itemBytes <= left;
}

}  // namespace blockio
