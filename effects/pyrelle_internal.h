#pragma once
// Helpers shared only inside effects/: the little-endian word readers of the
// ".pyb" reader. A word the stream cannot deliver in full keeps the value the
// field already holds; counts are checked against the bytes the stream still
// holds before anything is sized from them.

#include <cstdint>
#include <cstring>

#include "core/fatal.h"
#include "core/stream.h"
#include "core/vector.h"

namespace pyl {

inline bool readU32(CInStream& in, uint32_t& value) {
  uint8_t b[4];
  if (in.read(b, 4) != 4) return false;
  value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

inline bool readS32(CInStream& in, int32_t& value) {
  uint32_t w = uint32_t(value);
  if (!readU32(in, w)) return false;
  value = int32_t(w);
  return true;
}

inline bool readFloat(CInStream& in, float& value) {
  uint32_t w;
  std::memcpy(&w, &value, 4);
  if (!readU32(in, w)) return false;
  std::memcpy(&value, &w, 4);
  return true;
}

// A flag word: non-zero is true; a short read keeps the flag.
inline bool readFlag(CInStream& in, bool& value) {
  uint32_t w = value ? 1u : 0u;
  if (!readU32(in, w)) return false;
  value = w != 0;
  return true;
}

inline void readVector(CInStream& in, CVector& v) {
  readFloat(in, v.x);
  readFloat(in, v.y);
  readFloat(in, v.z);
}

inline void readAngles(CInStream& in, CEulerAngles& a) {
  readFloat(in, a.pitch);
  readFloat(in, a.heading);
  readFloat(in, a.bank);
}

// Bytes the stream still holds; -1 when it cannot tell.
inline int64_t bytesLeft(CInStream& in) {
  const int length = in.getLength(), position = in.tell();
  if (length < 0 || position < 0) return -1;
  return length > position ? int64_t(length) - position : 0;
}

// A count read from the file that sizes a table of entries of entryBytes
// each: fatal when the stream cannot hold that many.
inline void checkCount(CInStream& in, uint32_t count, int entryBytes, const char* what) {
  const int64_t left = bytesLeft(in);
  if (left >= 0 && int64_t(count) * entryBytes > left)
    GTFO("PYRELLE - Corrupt effect: %u %s with %lld bytes left", count, what, static_cast<long long>(left));
  if (count > 0x7fffffffu / uint32_t(entryBytes))
    GTFO("PYRELLE - Corrupt effect: %u %s", count, what);
}

}  // namespace pyl
