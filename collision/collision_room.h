#pragma once
// What the triangle trees' walkers read of the room a leaf lies in: its
// collision parts (a face's part word picks one) and whether the breaker
// that owns a part is master-enabled. The level's rooms derive from it; a
// tree node names its room through it.

#include <cstdint>
#include <vector>

#include "core/bounding_box.h"

class CInStream;

// One named piece of a room's collision geometry.
struct CCollisionPart {
  static constexpr int kRecordSize = 64;
  int32_t surface = 0;        // ground type of the part
  uint32_t flags = 0;
  int32_t breakerIndex = -1;  // the breaker that owns the part, -1 when none
  uint32_t nameHash = 0;
  CBoundingBox3D bounds{};

  // Zeroes the part, then reads the 64-byte record; false when it is cut short.
  bool loadBinary(CInStream& stream);
};

class CCollisionRoom {
public:
  std::vector<CCollisionPart> collisionParts;

  int getCollisionPartCount() const { return int(collisionParts.size()); }
  // Whether breaker `breakerIndex` of the level has its master enable on
  // (false for an index that names no breaker): the damage pass keeps only
  // the faces of enabled breakers. The breakers are the level's.
  virtual bool isBreakerMasterEnabled(int breakerIndex) const = 0;

protected:
  CCollisionRoom() = default;
  CCollisionRoom(const CCollisionRoom&) = default;
  CCollisionRoom& operator=(const CCollisionRoom&) = default;
  ~CCollisionRoom() = default;
};
