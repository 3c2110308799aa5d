#pragma once
// Rooms and their collision parts: what the triangle trees consult while they
// filter a leaf's faces. The level container owns the rooms; a room owns the
// tree over the triangles of all its collision parts.

#include <cstdint>
#include <vector>

#include "core/bounding_box.h"
#include "world/portbvt.h"

inline constexpr uint32_t kRoomPartOff = 0x1000;          // switched off
inline constexpr uint32_t kRoomPartSwitchable = 0x100000; // switchable by name

// One named piece of a room's collision geometry.
struct CCollisionPart {
  int32_t surface = 0;        // ground type of the part
  uint32_t flags = 0;
  int32_t breakerIndex = -1;  // the breaker that owns the part, -1 when none
  uint32_t nameHash = 0;
  CBoundingBox3D bounds{};
};

class CRoom {
public:
  int32_t index = -1;
  CBoundingBox3D boundingBox{};
  std::vector<CCollisionPart> collisionParts;
  CBoundingVolumeTree collisionTree;

  int getCollisionPartCount() const { return int(collisionParts.size()); }
};
