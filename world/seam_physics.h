#pragma once
// not yet built: the world tree root, the room-part filters and the tree's
// box walker that the physics world set reads. Until the world lands there is
// no tree: the root is null and a walk writes nothing.

#include <cstdint>

#include "world/seam_collision.h"

// not yet built: CBoundingVolumeNode::root (the world tree's root node).
inline CBoundingVolumeNode* bvtWorldRoot() { return nullptr; }
// not yet built: the room-part flags the tree walkers skip.
inline void bvt_setRoomPartFlagsToIgnore(int32_t) {}
// not yet built: room-part masks by collision purpose (entries 10 and 11 are the physics').
inline constexpr int32_t ignoreRoomPartFlagsForPurposeTable[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                                   0, 0, 0x5004, 0x20005004, 0, 0, 0, 0};
// not yet built: CBoundingVolumeNode::intersectAABBCreateTriListList; writes the
// tree nodes whose boxes overlap min-max at `out` and returns the end.
inline CBoundingVolumeNode** intersectAABBCreateTriListList(CBoundingVolumeNode*, const float*, const float*,
                                                            CBoundingVolumeNode** out) {
  return out;
}
