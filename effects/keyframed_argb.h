#pragma once
// CKeyFramedARGB: a colour over a parameter t (usually a particle's age
// fraction): keys of (time, A, R, G, B), channels as floats normally 0..1.
// Type 1 evaluates once (clamped at both ends), type 2 loops at t modulo the
// last key's time; other types have no evaluation of their own.
//
// Binary form (little-endian 32-bit words): version (1, else fatal "Wrong
// CKeyFramedARGB binary version"), type, key count, then per key time, A, R,
// G, B. A key count the stream cannot hold is fatal. Text form (one item a
// line): "// CKeyFramedARGB version", the version, "Type", the type, "Count",
// the count, "Data {", one "%g, %g, %g, %g, %g" line per key, "} Data".

#include <cstdint>

#include "core/ql_string.h"
#include "core/qlarray.h"

class CInStream;
class COutStream;

class CKeyFramedARGB {
public:
  struct SKeyFrame {
    float time;
    float a, r, g, b;
  };
  struct SColor {
    float a, r, g, b;
  };

  CKeyFramedARGB() {}

  void reset();                                     // no keys, type 0
  void loadBinary(CInStream& in);
  // False with "Corrupt CKeyFramedARGB" when a number cannot be read, or
  // "Invalid CKeyFramedARGB version number %d"; the track is then partly read.
  bool loadText(CInStream& in, char* error, int errorSize);
  bool loadText(CInStream& in, String& error);
  void saveText(COutStream& out) const;
  SColor computeLoopOnce(float t) const;            // no keys: all channels 0
  SColor computeLoop(float t) const;                // no keys: 0; a last key time <= 0 gives key 0
  int getMemorySizeInBytes() const { return int(sizeof *this) + 20 * keys.n(); }

  int32_t type = 0;                                 // 1 once, 2 looping
  Array<SKeyFrame> keys;
};

static_assert(sizeof(CKeyFramedARGB::SKeyFrame) == 20, "time and four channels");
