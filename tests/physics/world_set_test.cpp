// The world set geom against a written level: contacts of every shape on
// the floor, the skip of breakable parts for debris, the tunnelling pull-back
// through a wall, and the prepared leaf lists of the sweep space.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "physics/collision_std.h"
#include "physics/primitive_convex.h"
#include "physics/primitive_cylinder.h"
#include "physics/primitive_set.h"
#include "physics/rigid_body.h"
#include "written_world.h"

namespace {

constexpr int kStride = sizeof(ContactGeom);

struct WrittenWorldSet : ::testing::Test {
  CWrittenWorld level;
  dxWorld* world = WorldCreate();
  dxBody* body = BodyCreate(world);
  dxGeom* set = CreateSet(nullptr);
  ContactGeom c[16];
  WrittenWorldSet() { std::memset(c, 0, sizeof c); }
  ~WrittenWorldSet() override {
    GeomDestroy(set);
    WorldDestroy(world);
  }
  // The body moved from `from` to `to` during the step.
  void moved(const float* from, const float* to) {
    BodySetPosition(body, to[0], to[1], to[2]);
    dCopy3(body->lastPosition, from);
  }
};

dxGeom* cubeHull(float side) {
  std::vector<float> v;
  const float h = 0.5f * side;
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) v.push_back((i >> k) & 1 ? h : -h);
  const uint16_t t[] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                        2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  return CreateConvex(nullptr, v.data(), 8, t, 12, nullptr, nullptr);
}

}  // namespace

TEST_F(WrittenWorldSet, EveryShapeRestingOnTheFloorGetsContactsWithTheFloorsWords) {
  float upright[12];
  dRFrom2Axes(upright, 1, 0, 0, 0, 0, -1);   // capsule axis (local z) along world y
  struct Case {
    const char* shape;
    dxGeom* geom;
    float y;
  } cases[] = {
      {"box", CreateBox(nullptr, 1, 1, 1), 0.45f},
      {"sphere", CreateSphere(nullptr, 0.5f), 0.45f},
      {"capsule", CreateCapsule(nullptr, 0.5f, 1.0f), 0.95f},
      {"cylinder", CreateCylinder(nullptr, 0.5f, 1.0f), 0.45f},
      {"hull", cubeHull(1.0f), 0.45f},
  };
  for (Case& k : cases) {
    GeomSetPosition(k.geom, 1, k.y, 1);
    if (std::strcmp(k.shape, "capsule") == 0) GeomSetRotation(k.geom, upright);
    k.geom->computeAABB();   // a hull's world vertices come with its box
    const int n = Collide(k.geom, set, 16, c, kStride);
    EXPECT_GE(n, 1) << k.shape;
    EXPECT_LE(n, 12) << k.shape;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(c[i].normal[1], 1.0f, 1e-4f) << k.shape;
      EXPECT_NEAR(c[i].depth, 0.05f, 1e-3f) << k.shape;
      EXPECT_EQ(c[i].surface, CWrittenWorld::kFloorSurface) << k.shape;
      EXPECT_EQ(c[i].entityIndex, -1) << k.shape;
      EXPECT_EQ(uint32_t(c[i].part), CWrittenWorld::kFloorWord) << k.shape;
    }
    GeomDestroy(k.geom);
  }
}

TEST_F(WrittenWorldSet, DebrisThatMeetsOnlyTheWorldSkipsPartsLinkedToBreakers) {
  level.part(0).breakerIndex = 2;
  dxGeom* s = CreateSphere(nullptr, 0.5f);
  GeomSetPosition(s, 1, 0.45f, 1);
  const uint32_t bits[] = {0x3, 0x1, 0x3, 0x21};
  const int expected[] = {1, 0, 1, 1};
  // Alternating without a cache invalidation: one kind's leaf list never serves the other.
  for (size_t i = 0; i < std::size(bits); ++i) {
    GeomSetCollideBits(s, bits[i]);
    const int n = Collide(s, set, 16, c, kStride);
    EXPECT_EQ(n, expected[i]) << std::hex << bits[i];
    if (n > 0) {
      EXPECT_EQ(c[0].entityIndex, 2);
    }
  }
  GeomDestroy(s);
}

TEST_F(WrittenWorldSet, AFastSphereThroughTheWallIsPulledBackBeforeIt) {
  dxGeom* s = CreateSphere(nullptr, 0.25f);
  GeomSetBody(s, body);
  const float from[3] = {3, 2, 0}, to[3] = {8, 2, 0};
  moved(from, to);
  const int n = Collide(s, set, 16, c, kStride);
  ASSERT_GE(n, 1);
  // The ray meets the wall 2 ft along; the sphere stops half its size + 0.02 ft short.
  const float back = 2.0f - 0.5f * 0.25f - 0.02f;
  EXPECT_NEAR(body->position[0], 3.0f + back, 1e-4f);
  EXPECT_EQ(body->position[1], 2.0f);
  const ContactGeom& pulled = c[n - 1];
  EXPECT_NEAR(pulled.pos[0], 3.0f + back, 1e-4f);
  EXPECT_EQ(pulled.normal[0], -1.0f);
  EXPECT_EQ(pulled.depth, 0.125f);

  // From behind the wall the ray meets its back face: no pull-back.
  const float behind[3] = {8, 2, 0}, before[3] = {3, 2, 0};
  moved(behind, before);
  EXPECT_EQ(Collide(s, set, 16, c, kStride), 0);
  EXPECT_EQ(body->position[0], 3.0f);

  // A hit right at the start of the path: the pull-back stops at the start.
  const float near[3] = {4.95f, 2, 0}, past[3] = {6, 2, 0};
  moved(near, past);
  Collide(s, set, 16, c, kStride);
  EXPECT_NEAR(body->position[0], 4.95f, 1e-5f);
  GeomDestroy(s);
}

TEST_F(WrittenWorldSet, PreparedLeafListsHoldTheNodesUnderTheGeomsBox) {
  dxGeom* s = CreateSphere(nullptr, 0.5f);
  GeomSetBody(s, body);
  const float still[3] = {1, 0.45f, 1};
  moved(still, still);
  s->computeAABB();
  std::vector<CBoundingVolumeNode*> nodes(kBvtMaxLeafList, nullptr);
  CBoundingVolumeNode** end = CollideSetCreateTriList(s, nodes.data());
  ASSERT_NE(end, nullptr);
  ASSERT_GT(end - nodes.data(), 0);
  for (CBoundingVolumeNode** n = nodes.data(); n != end; ++n) {
    EXPECT_TRUE((*n)->isLeaf());
    EXPECT_EQ((*n)->room, gPortalSet->rooms[0]);
  }
  const float high[3] = {1, 50, 1};
  moved(high, high);
  s->computeAABB();
  EXPECT_EQ(CollideSetCreateTriList(s, nodes.data()), nodes.data());
  GeomDestroy(s);
}
