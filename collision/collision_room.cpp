/*
 * Reads one room collision part from its fixed-size record, keeping the name only as a
 * case-insensitive hash.
 */
#include "collision/collision_room.h"

#include <cstring>

#include "core/block_reader.h"
#include "core/stream.h"
#include "core/string_utils.h"

bool CCollisionPart::loadBinary(CInStream& stream) {
  *this = CCollisionPart();
  surface = 0;
  breakerIndex = -1;
  blockio::BlockReader r{stream};
  char name[32];
  r.text(name, 32);
  int32_t s = int32_t(r.word());
  uint32_t f = r.word();
  CVector lo = r.vector(), hi = r.vector();
  // Nothing is assigned before this check, so a short record leaves the zeroed part.
  if (!r.ok) return false;
  nameHash = uint32_t(computeStringHashIgnoreCase(name, 0));
  surface = s;
  flags = f;
  bounds.min = lo;
  bounds.max = hi;
  return true;
}
