#pragma once
// A one-room level written with the world writer and loaded into the portal
// set, with the set tree built over it as a finished load does: a floor at
// y = 0 (x, z within +-20, part 0), a wall in the plane x = 5 facing -x (y 0
// to 10, part 1) and a ramp rising along -x from x = -10 (part 2). Each part
// carries its own surface and part word.

#include <vector>

#include "collision/portbvt.h"
#include "core/memory_stream.h"
#include "tools/world_writer.h"
#include "world/portal.h"

class CWrittenWorld {
public:
  static constexpr int kFloorSurface = 3, kWallSurface = 4, kRampSurface = 5;
  static constexpr uint32_t kFloorWord = 0x40, kWallWord = 0x80, kRampWord = 0x200;

  CWrittenWorld() {
    gPortalSet->allocRoomMemory(1);
    CRoom& room = *gPortalSet->rooms[0];
    room.collisionParts.resize(3);
    const int surfaces[3] = {kFloorSurface, kWallSurface, kRampSurface};
    const uint32_t words[3] = {kFloorWord, kWallWord, kRampWord};
    for (int p = 0; p < 3; ++p) {
      room.collisionParts[size_t(p)].surface = surfaces[p];
      room.collisionParts[size_t(p)].flags = words[p];
    }
    std::vector<STreeTriangle> tris = {
        {{-20, 0, -20}, {-20, 0, 20}, {20, 0, -20}, 0},
        {{20, 0, -20}, {-20, 0, 20}, {20, 0, 20}, 0},
        {{5, 0, -20}, {5, 0, 20}, {5, 10, -20}, 1},
        {{5, 10, -20}, {5, 0, 20}, {5, 10, 20}, 1},
        {{-10, 0, -20}, {-10, 0, 20}, {-20, 5, -20}, 2},
        {{-20, 5, -20}, {-10, 0, 20}, {-20, 5, 20}, 2},
    };
    std::vector<uint8_t> bytes = writeTreeBlock(tris);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    room.collisionTree.loadBinary(in, &room);
    room.boundingBox = room.collisionTree.root->box;
    CBoundingVolumeNode::buildSetBVT(gPortalSet->rooms, 1);
    invalidateCollisionCache();
  }
  ~CWrittenWorld() {
    CBoundingVolumeNode::freeSetBVT();
    gPortalSet->freeRoomMemory();
  }
  CCollisionPart& part(int p) { return gPortalSet->rooms[0]->collisionParts[size_t(p)]; }
  CWrittenWorld(const CWrittenWorld&) = delete;
  CWrittenWorld& operator=(const CWrittenWorld&) = delete;
};
