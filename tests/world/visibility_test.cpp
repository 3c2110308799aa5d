// Portal visibility over writer-built levels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/str_list.h"
#include "core/temp_disc.h"
#include "tools/world_writer_scene.h"
#include "world/portal.h"
#include "render/visibility.h"

namespace {

// A hall, a classroom behind it (doorway at z = 20), a back room behind that
// (doorway at z = 40) and a shed on its own.
const char* kScene = R"(room hall 0 0 0 20 12 20
room class 0 0 20 20 10 40
room back 0 0 40 20 10 60
room shed 100 0 0 110 8 10
doorway hall class 8 0 20 12 0 20 12 8 20 8 8 20
doorway class back 8 0 40 12 0 40 12 8 40 8 8 40
)";

class VisibilityTest : public ::testing::Test {
protected:
  void load(int blockA = 0, int blockB = 0) {
    SSceneDesc scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(kScene, scene, error)) << error;
    SWorldDesc world = buildSceneWorld(scene);
    world.doorways[1].blocking[0] = blockA;
    world.doorways[1].blocking[1] = blockB;
    for (SRoomDesc& r : world.rooms) r.streamed = false;
    TempDisc disc;
    disc.file("sets/vis.bst", writeWorldFile(world));
    disc.mount();
    String loadError;
    CStrList warnings;
    ASSERT_TRUE(thePortalSet.load("vis", loadError, warnings)) << loadError;
  }
  void TearDown() override { thePortalSet.unload(); }
  // A camera at p facing along heading (0: +z), 640 x 480.
  static void aim(CPortalVisibility& v, const CVector& p, float heading) {
    CMatrix m;
    m.identity();
    const float c = std::cos(heading), s = std::sin(heading);
    // columns: right, up, forward
    m.m[0][0] = c;  m.m[0][2] = s;
    m.m[2][0] = -s; m.m[2][2] = c;
    v.setWindow(0, 0, 640, 480);
    v.setProjection(0, 1.0f, 4.0f / 3.0f, 0.25f, 1000.0f);
    v.setView(p, m);
    v.setVisPos(p);
    v.setDefaultClipRegion2D();
  }
  static std::vector<int> visible(const CPortalVisibility& v) {
    return std::vector<int>(v.visibleRooms, v.visibleRooms + v.visibleRoomCount);
  }
};

}  // namespace

TEST_F(VisibilityTest, OutcodesAndScreenPositions) {
  load();
  CPortalVisibility v;
  aim(v, CVector(10, 5, 5), 0.0f);
  struct Case {
    CVector p;
    int code;
    float sx, sy;
  } cases[] = {
      {CVector(10, 5, 15), 0, 320, 240},          // straight ahead: the screen centre
      {CVector(20, 5, 15), 1, 0, 0},              // right of the view: x - w >= 0
      {CVector(0, 5, 15), 2, 0, 0},               // left
      {CVector(10, 15, 15), 4, 0, 0},             // above the top edge
      {CVector(10, 5, 5.1f), 16, 0, 0},           // nearer than the near plane
      {CVector(10, 5, 2000), 32, 0, 0},           // beyond the far plane
  };
  for (const Case& c : cases) {
    float s[2] = {0, 0};
    const float w[3] = {c.p.x, c.p.y, c.p.z};
    EXPECT_EQ(v.worldToScreen(s, w), c.code) << c.p.x << " " << c.p.y << " " << c.p.z;
    if (c.code == 0) {
      EXPECT_NEAR(s[0], c.sx, 1e-3f);
      EXPECT_NEAR(s[1], c.sy, 1e-3f);
    }
  }
  float s[2];
  const float behind[3] = {10, 5, 0};
  EXPECT_LT(v.worldToScreen(s, behind), 0);
  const CVector back = v.screenToWorld(320, 240, 10.0f);
  EXPECT_NEAR(back.z, 15.0f, 1e-3f);
  EXPECT_NEAR(back.x, 10.0f, 1e-3f);
  CVector normals[4];
  float distances[4];
  v.getSideClipPlanesFor2DRegion(0, 0, 640, 480, normals, distances);
  for (int k = 0; k < 4; ++k) EXPECT_GT(normals[k] * CVector(10, 5, 15), distances[k]) << k;   // inward
  EXPECT_LT(normals[0] * CVector(-50, 5, 15), distances[0]);   // the left side keeps out what is left of it
}

TEST_F(VisibilityTest, TheFloodGoesThroughOpenDoorwaysOnly) {
  struct Case {
    int blockA, blockB;
    float heading;
    std::vector<int> rooms;
  } cases[] = {
      {0, 0, 0.0f, {0, 1, 2}},          // both doorways open, looking through them
      {2, 2, 0.0f, {0, 1}},             // equal positive counts hide what lies behind
      {2, 1, 0.0f, {0, 1, 2}},          // unequal counts do not
      {0, 0, 3.14159265f, {0}},         // looking away
  };
  for (const Case& c : cases) {
    load(c.blockA, c.blockB);
    CPortalVisibility v;
    aim(v, CVector(10, 5, 5), c.heading);
    v.computeVisibility();
    EXPECT_EQ(visible(v), c.rooms) << c.blockA << " " << c.blockB << " " << c.heading;
    // The PVS list is the viewer's room and its stored entries.
    EXPECT_EQ(v.pvsEntries[0], 0);
    EXPECT_EQ(v.pvsCount, 1 + thePortalSet.getRoom(0)->pvsCount);
    if (c.rooms.size() > 1) {
      // The classroom is seen only through the doorway's part of the screen.
      const SVisRoomInfo& r = v.roomInfo[1];
      EXPECT_GT(r.clip[0], 0.0f);
      EXPECT_LT(r.clip[2], 640.0f);
      EXPECT_LT(r.clip[0], 320.0f);
      EXPECT_GT(r.clip[2], 320.0f);
    }
    v.copyToPortalGlobals();
    EXPECT_EQ(thePortalSet.viewerRoom, 0);
    EXPECT_EQ(thePortalSet.visibleRoomCount, int(c.rooms.size()));
    thePortalSet.unload();
  }
}

TEST_F(VisibilityTest, OutsideEveryRoomEverythingInTheFrustumAndASmallRegionNarrows) {
  load();
  CPortalVisibility v;
  aim(v, CVector(50, 5, -50), 0.0f);
  EXPECT_EQ(v.viewerRoom, -1);
  v.computeVisibility();
  EXPECT_EQ(visible(v), (std::vector<int>{0, 1, 2, 3}));   // no frustum slabs: nothing is outside
  EXPECT_EQ(std::vector<int>(v.pvsEntries, v.pvsEntries + v.pvsCount), visible(v));
  v.clipVolume.setToBox([] {
    CBoundingBox3D b;
    b.min = CVector(-1, -1, -1);
    b.max = CVector(30, 30, 30);
    return b;
  }());
  v.computeVisibility();
  EXPECT_EQ(visible(v), (std::vector<int>{0, 1}));   // the shed and the back room lie outside

  CPortalVisibility small;
  aim(small, CVector(10, 5, 5), 0.0f);
  // The left part of the screen only: the near doorway (x 277..363 on
  // screen) is still seen through its left edge, the far one (302..338) not.
  small.setClipRegion2D(0, 0, 300, 480);
  small.computeVisibility();
  ASSERT_EQ(visible(small), (std::vector<int>{0, 1}));
  EXPECT_LE(small.roomInfo[1].clip[2], 300.0f);
  EXPECT_EQ(small.roomInfo[0].clip[2], 300.0f);
}

TEST_F(VisibilityTest, OrientedBoxesAreCulledOffScreenAndOutsideTheRoomsClipRectangles) {
  load();
  CPortalVisibility v;
  aim(v, CVector(10, 5, 5), 0.0f);
  v.computeVisibility();
  CMatrix identity;
  identity.identity();
  const CVector half(0.5f, 0.5f, 0.5f);
  struct Case {
    CVector centre;
    bool culled;
    const char* what;
  } cases[] = {
      {CVector(10, 5, 10), false, "in the hall in front of the camera"},
      {CVector(60, 5, 10), true, "every corner right of the view"},
      {CVector(10, 5, 5), false, "around the eye: corners behind it, no common side"},
      {CVector(10, 4, 30), false, "in the classroom, seen through the doorway"},
      {CVector(2, 4, 30), true, "in the classroom, beside the doorway's view"},
      {CVector(10, 4, 50), false, "in the back room, through both doorways"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(thePortalSet.cullOrientedBoxWithPortalVisibility(c.centre, identity, half, 0.87f, v), c.culled) << c.what;
  // Looking away, the classroom is not visible at all.
  CPortalVisibility away;
  aim(away, CVector(10, 5, 15), 3.14159265f);
  away.computeVisibility();
  EXPECT_TRUE(thePortalSet.cullOrientedBoxWithPortalVisibility(CVector(10, 4, 25), identity, half, 0.87f, away));
}
