#pragma once
// Shared by the character tests: a test-only character class (nothing in the
// program derives from CCharacter), a running physics world, the game object
// (frame time 1/30 s) and a written world of ledges and a wall:
//
//   x < 0, z < 0:  floor at y = 2 (a 2 ft ledge down to the floor at x = 0)
//   x < 0, z > 0:  floor at y = 4 (a 4 ft ledge)
//   x > 0:         floor at y = 0, ground type 7
//   x = 10:        a wall facing -x, 10 ft high
//
// A fixture may add triangles of its own (extraTriangles, part 0) before
// SetUp builds the world.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "characters/character.h"
#include "collision/portbvt.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "game/damage_info.h"
#include "game/game.h"
#include "host/vi/vi.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"
#include "tools/world_writer.h"
#include "world/portal.h"

namespace character_fixture {

class CTestCharacter : public CCharacter {
public:
  CTestCharacter() {
    capsuleRadius = 1.0f;
    capsuleHeight = 6.0f;
    collisionShape = 3;
  }
  bool getHurt(SDamageInfo& damage) override {
    ++hurts;
    lastStrength = damage.strength;
    lastSource = damage.wSourceOfDamage;
    return true;
  }
  int hurts = 0;
  float lastStrength = 0.0f;
  CVector lastSource{0, 0, 0};
};

inline void quad(std::vector<STreeTriangle>& tris, CVector p0, CVector p1, CVector p2, CVector p3, int part) {
  // Faces the side of (p1 - p0) x (p2 - p0).
  tris.push_back({p0, p1, p2, part});
  tris.push_back({p0, p2, p3, part});
}

class CharacterWorld : public testing::Test {
protected:
  static constexpr int kLowerGround = 7;

  void SetUp() override {
    savedSeed = gRandomNumber.load();
    gRandomNumber = 12345;
    gSweepObjects->init();
    gSweepObjects->reset();
    gSweepObjects->initQuadtree(CBoundingBox3D{{-200, -200, -200}, {200, 200, 200}});
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
    buildWorld();
  }
  void TearDown() override {
    characters.clear();
    CBoundingVolumeNode::freeSetBVT();
    gPortalSet->resetBsp();
    gPortalSet->freeRoomMemory();
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    gRandomNumber = savedSeed;
  }
  void buildWorld() {
    gPortalSet->allocRoomMemory(1);
    CRoom& room = *gPortalSet->rooms[0];
    room.collisionParts.resize(2);
    room.collisionParts[0].surface = 3;
    room.collisionParts[1].surface = kLowerGround;
    std::vector<STreeTriangle> tris;
    quad(tris, {-20, 2, -20}, {-20, 2, 0}, {0, 2, 0}, {0, 2, -20}, 0);
    quad(tris, {-20, 4, 0}, {-20, 4, 20}, {0, 4, 20}, {0, 4, 0}, 0);
    quad(tris, {0, 0, -20}, {0, 0, 20}, {20, 0, 20}, {20, 0, -20}, 1);
    quad(tris, {0, 0, -20}, {0, 2, -20}, {0, 2, 0}, {0, 0, 0}, 0);
    quad(tris, {0, 0, 0}, {0, 4, 0}, {0, 4, 20}, {0, 0, 20}, 0);
    quad(tris, {10, 0, -20}, {10, 0, 20}, {10, 10, 20}, {10, 10, -20}, 0);
    tris.insert(tris.end(), extraTriangles.begin(), extraTriangles.end());
    std::vector<uint8_t> bytes = writeTreeBlock(tris);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    room.collisionTree.loadBinary(in, &room);
    CBoundingVolumeNode::setNodeRoom(room.collisionTree.root, &room);
    room.boundingBox = room.collisionTree.root->box;
    // One BSP leaf holding the room.
    SBspNodeRecord leaf;
    leaf.room = 0;
    leaf.box = CBoundingBox3D{{-100, -100, -100}, {100, 100, 100}};
    std::vector<uint8_t> bsp;
    writeBspBlock(bsp, {leaf}, 0);
    CInStreamMemory bspIn(bsp.data(), int(bsp.size()));
    String error;
    ASSERT_TRUE(gPortalSet->loadBspBinary(bspIn, &error)) << static_cast<const char*>(error);
    CBoundingVolumeNode::buildSetBVT(gPortalSet->rooms, 1);
    invalidateCollisionCache();
  }
  // A character set up at the position, facing +z.
  CTestCharacter& make(const CVector& at, int shape = 3) {
    characters.push_back(std::make_unique<CTestCharacter>());
    CTestCharacter& c = *characters.back();
    c.collisionShape = shape;
    c.pos = at;
    c.orient.set(0, 0, 0);
    c.buildRotation();
    String error;
    CStrList warnings;
    EXPECT_TRUE(c.setup(error, warnings)) << static_cast<const char*>(error);
    return c;
  }

  CGame game;
  std::vector<STreeTriangle> extraTriangles;
  std::vector<std::unique_ptr<CTestCharacter>> characters;
  int32_t savedSeed = 0;
};

}  // namespace character_fixture
