/*
 * Reads and writes the math records as little-endian float32 arrays. readFloats and writeFloats do
 * all byte work, taking the whole record as one read or write through a 64-byte buffer; each
 * overload only moves its type's fields to or from a float array in the listed order. A failed
 * read returns before the overload calls set or stores, so the target is untouched.
 */
#include "core/math_io.h"

#include <bit>
#include <cstdint>

#include "core/bounding_box.h"
#include "core/stream.h"

namespace {

// Reads n little-endian floats into out[0..n); all or nothing.
bool readFloats(CInStream& in, float* out, int n) {
  // 64 bytes hold 16 floats, the largest record (CXForm), so n must stay at 16 or below.
  uint8_t bytes[64];
  if (in.read(bytes, 4 * n) != 4 * n) return false;
  for (int i = 0; i < n; ++i) {
    const uint8_t* b = bytes + 4 * i;
    // b[0] is the least significant byte: bytes 00 00 80 3F assemble to 0x3F800000, which bit_cast
    // reads as 1.0f.
    uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    out[i] = std::bit_cast<float>(u);
  }
  return true;
}

bool writeFloats(COutStream& out, const float* in, int n) {
  uint8_t bytes[64];
  for (int i = 0; i < n; ++i) {
    uint32_t u = std::bit_cast<uint32_t>(in[i]);
    // Byte k takes bits 8k to 8k+7 of the float's pattern, lowest first.
    for (int k = 0; k < 4; ++k) bytes[4 * i + k] = uint8_t(u >> (8 * k));
  }
  // A short write still returns false, and whatever bytes the stream did take stay written.
  return out.write(bytes, 4 * n) == 4 * n;
}

}  // namespace

bool readLittleEndian(CInStream& in, CVector& v) {
  float f[3];
  if (!readFloats(in, f, 3)) return false;
  v.set(f[0], f[1], f[2]);
  return true;
}

bool readLittleEndian(CInStream& in, CEulerAngles& a) {
  float f[3];
  if (!readFloats(in, f, 3)) return false;
  a.set(f[0], f[1], f[2]);
  return true;
}

bool readLittleEndian(CInStream& in, CMatrix& c) {
  float f[9];
  if (!readFloats(in, f, 9)) return false;
  // f[i] lands in row i/3, column i%3, so f[5] becomes m[1][2].
  for (int i = 0; i < 9; ++i) c.m[i / 3][i % 3] = f[i];
  return true;
}

bool readLittleEndian(CInStream& in, CXForm& x) {
  float f[16];
  if (!readFloats(in, f, 16)) return false;
  for (int i = 0; i < 16; ++i) x.m[i / 4][i % 4] = f[i];
  return true;
}

bool readLittleEndian(CInStream& in, CBoundingBox3D& box) {
  float f[6];
  if (!readFloats(in, f, 6)) return false;
  box.min.set(f[0], f[1], f[2]);
  box.max.set(f[3], f[4], f[5]);
  return true;
}

bool writeLittleEndian(COutStream& out, const CVector& v) {
  const float f[3] = {v.x, v.y, v.z};
  return writeFloats(out, f, 3);
}

bool writeLittleEndian(COutStream& out, const CEulerAngles& a) {
  const float f[3] = {a.pitch, a.heading, a.bank};
  return writeFloats(out, f, 3);
}

bool writeLittleEndian(COutStream& out, const CMatrix& c) { return writeFloats(out, &c.m[0][0], 9); }

bool writeLittleEndian(COutStream& out, const CXForm& x) { return writeFloats(out, &x.m[0][0], 16); }

bool writeLittleEndian(COutStream& out, const CBoundingBox3D& box) {
  const float f[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
  return writeFloats(out, f, 6);
}
