#include "collision/collision_room.h"

#include <cstring>

#include "core/stream.h"
#include "core/string_utils.h"

namespace {

// Little-endian fields of the part record; once the stream runs dry every
// further read fails and yields zeros.
struct CPartReader {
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
  // A name without its NUL is cut to size - 1 characters.
  void text(char* out, int size) {
    if (!ok || stream.read(out, size) != size) {
      ok = false;
      std::memset(out, 0, size_t(size));
      return;
    }
    out[size - 1] = 0;
  }
};

}  // namespace

bool CCollisionPart::loadBinary(CInStream& stream) {
  *this = CCollisionPart();
  surface = 0;
  breakerIndex = -1;
  CPartReader r{stream};
  char name[32];
  r.text(name, 32);
  int32_t s = int32_t(r.word());
  uint32_t f = r.word();
  CVector lo = r.vector(), hi = r.vector();
  if (!r.ok) return false;
  nameHash = uint32_t(computeStringHashIgnoreCase(name, 0));
  surface = s;
  flags = f;
  bounds.min = lo;
  bounds.max = hi;
  return true;
}
