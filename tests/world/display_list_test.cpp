// The level in the display list: actors of the seen rooms, the opaque set
// node, translucent parts, collision trees, doorway boxes, the moon.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/str_list.h"
#include "core/temp_disc.h"
#include "framework/actor.h"
#include "framework/game_base.h"
#include "render/back_end_table.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "tools/world_writer_scene.h"
#include "world/portal.h"
#include "render/visibility.h"

namespace {

// A hall, a classroom with glass walls behind it, a back room behind that and
// a shed on its own (not in the hall's PVS).
const char* kScene = R"(material stone
material glass glass.tga
room hall 0 0 0 20 12 20 floor=stone wall=stone ceiling=stone
room class 0 0 20 20 10 40 floor=stone wall=glass ceiling=stone
room back 0 0 40 20 10 60 floor=stone wall=stone ceiling=stone
room shed 100 0 0 110 8 10 floor=stone wall=stone ceiling=stone
doorway hall class 8 0 20 12 0 20 12 8 20 8 8 20
doorway class back 8 0 40 12 0 40 12 8 40 8 8 40
)";

class DisplayListTest : public ::testing::Test {
protected:
  void SetUp() override {
    SSceneDesc scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(kScene, scene, error)) << error;
    SWorldDesc world = buildSceneWorld(scene);
    for (SRoomDesc& r : world.rooms) r.streamed = false;
    TempDisc disc;
    disc.file("sets/dl.bst", writeWorldFile(world));
    disc.mount();
    String loadError;
    CStrList warnings;
    ASSERT_TRUE(thePortalSet.load("dl", loadError, warnings)) << loadError;
    list.reset();
    list.sceneCount = 1;
    list.scenes[0].kind = 1;
    aim(CVector(10, 5, 10));
  }
  void TearDown() override {
    gRenderSet = gRenderOpaqueSet = gRenderTransparentSet = true;
    thePortalSet.unload();
  }
  // The first scene's camera at p facing +z, its visibility computed.
  void aim(const CVector& p) {
    CPortalVisibility& v = list.scenes[0].visibility;
    CMatrix m;
    m.identity();
    v.setWindow(0, 0, 640, 480);
    v.setProjection(0, 1.0f, 4.0f / 3.0f, 0.25f, 1000.0f);
    v.setView(p, m);
    v.setVisPos(p);
    v.setDefaultClipRegion2D();
    v.computeVisibility();
  }
  // The translucent material: the glass blended (its own record, as it names a texture).
  int glass() {
    CMaterial* m = thePortalSet.materials[1];
    if (!m || m == thePortalSet.materials[0]) return -1;
    m->alphaMode = 8;
    return 1;
  }
  CDisplayList list;
};

}  // namespace

TEST_F(DisplayListTest, ActorsArePreparedOnlyOnEnteringAndLeavingTheSeenRooms) {
  CGameBase game;
  CActor inHall, inShed, outside, outsideAnyRoom, notRendering;
  struct Case {
    CActor* actor;
    int room;
    uint32_t flags;
    bool prepared;
  } cases[] = {
      {&inHall, 0, 0x1, true},
      {&inShed, 3, 0x1, false},           // not in the hall's PVS
      {&outside, -1, 0x1, false},
      {&outsideAnyRoom, -1, 0x201, true}, // drawn whatever room it is in
      {&notRendering, 0, 0x0, false},
  };
  CActor** link = &game.firstActor;
  for (Case& c : cases) {
    c.actor->room = c.room;
    c.actor->flags = c.flags;
    *link = c.actor;
    link = &c.actor->nextActor;
  }
  thePortalSet.addToDisplayList(list);
  for (const Case& c : cases) EXPECT_EQ(c.actor->unnamedByte != 0, c.prepared) << c.room << " " << c.flags;
  // Moving into the shed unprepares it; back into the seen classroom prepares it again.
  inHall.room = 3;
  list.reset();
  list.sceneCount = 1;
  thePortalSet.addToDisplayList(list);
  EXPECT_EQ(inHall.unnamedByte, 0);
  inHall.room = 1;
  thePortalSet.addToDisplayList(list);
  EXPECT_EQ(inHall.unnamedByte, 1);
  game.firstActor = nullptr;
  for (Case& c : cases) c.actor->nextActor = nullptr;
}

TEST_F(DisplayListTest, OneOpaqueSetNodeAndTranslucentPartsOfRoomsSeenByANonLightScene) {
  const int g = glass();
  ASSERT_GE(g, 0);
  list.roomVisibility[0] = 1;
  list.roomVisibility[1] = 4;   // seen only by a light scene
  thePortalSet.addToDisplayList(list);
  ASSERT_NE(gSetNode, nullptr);
  EXPECT_EQ(gSetNode->sortOffset, -10000.0f);
  EXPECT_EQ(gSetNode->flags & 0x5025u, 0x5025u);
  EXPECT_EQ(list.nodeCount, 1) << "a room seen only by a light scene adds no translucent part";

  list.reset();
  list.sceneCount = 1;
  list.roomVisibility[1] = 4 | 2;   // also a render-to-texture scene
  thePortalSet.addToDisplayList(list);
  ASSERT_GT(list.nodeCount, 1);
  CRoom& room = *thePortalSet.getRoom(1);
  int glassParts = 0;
  for (int p = 0; p < room.renderPartCount; ++p) glassParts += room.renderParts[p].materialIndex == g;
  EXPECT_EQ(list.nodeCount, 1 + glassParts);
  for (int i = 1; i < list.nodeCount; ++i) {
    const CDisplayListNode& n = list.nodes[i];
    const CRenderPart& part = *static_cast<const CRenderPart*>(n.userData);
    EXPECT_EQ(part.materialIndex, g);
    EXPECT_EQ(part.roomIndex, 1);
    EXPECT_EQ(n.flags & 0x22u, 0x22u);
    EXPECT_FLOAT_EQ(n.sortOffset, -0.5f * (part.box.max - part.box.min).length());
  }
  // The camera stands within 50 feet of the classroom's glass.
  EXPECT_EQ(materialMipDemandList[g], 2);

  // A sort type keeps the sort key at 0; a hidden part gets no node; far away no mip demand.
  room.renderParts[0].sortType = 1;
  for (int p = 1; p < room.renderPartCount; ++p) room.renderParts[p].flags |= kRoomPartOff;
  list.reset();
  list.sceneCount = 1;
  list.roomVisibility[1] = 1;
  aim(CVector(10, 5, 10));
  list.scenes[0].visibility.viewPosition = CVector(10, 5, -200);
  thePortalSet.addToDisplayList(list);
  int decorated = 0;
  for (int i = 1; i < list.nodeCount; ++i) {
    const CRenderPart* part = static_cast<const CRenderPart*>(list.nodes[i].userData);
    EXPECT_EQ(part, &room.renderParts[0]);
    EXPECT_EQ(list.nodes[i].sortOffset, 0.0f);
    ++decorated;
  }
  EXPECT_EQ(decorated, room.renderParts[0].materialIndex == g ? 1 : 0);
  EXPECT_EQ(materialMipDemandList[g], 0);
}

TEST_F(DisplayListTest, CollisionViewOneAddsTheVisibleRoomsTreesAndNoGeometry) {
  ASSERT_EQ(glass(), 1);
  list.roomVisibility[0] = list.roomVisibility[1] = 1;
  list.renderOptions.renderCollisionGeometry = 1;
  thePortalSet.addToDisplayList(list);
  EXPECT_EQ(gSetNode, nullptr);
  EXPECT_EQ(list.nodeCount, list.scenes[0].visibility.visibleRoomCount);
  for (int i = 0; i < list.nodeCount; ++i) EXPECT_EQ(list.nodes[i].flags & 0x20u, 0u);

  list.reset();
  list.sceneCount = 1;
  list.roomVisibility[0] = list.roomVisibility[1] = 1;
  list.renderOptions.renderCollisionGeometry = 2;   // both: the set node, the glass, the trees
  thePortalSet.addToDisplayList(list);
  ASSERT_NE(gSetNode, nullptr);
  EXPECT_EQ(list.nodeCount, 2 + list.scenes[0].visibility.visibleRoomCount);
}

TEST_F(DisplayListTest, DoorwayBoxesCarryTheirIndexAndTheStackIsLeftBalanced) {
  gRenderSet = false;
  list.renderOptions.worldSwitch = true;
  thePortalSet.addToDisplayList(list);
  ASSERT_EQ(list.nodeCount, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list.nodes[i].userData), uintptr_t(i));
    EXPECT_EQ(list.nodes[i].callback, &CPortalSet::renderDoorwayCallback);
    EXPECT_EQ(list.nodes[i].flags & 0x52u, 0x52u);
  }
  EXPECT_NEAR(list.nodes[1].centre.z, 40.0f, 0.01f);   // the last doorway, at z = 40
  EXPECT_EQ(list.instanceDepth, 0);
}

TEST_F(DisplayListTest, MoonAreasFitTheVisibleRoomsUnlessFixed) {
  thePortalSet.setMoonColor(0, 0, 200);
  thePortalSet.setMoonDir(CVector(0, -1, 0));
  thePortalSet.getMoon(list, true);
  EXPECT_EQ(moonShadowMapArea, 20000.0f);
  EXPECT_EQ(moonDetailShadowMapArea, 2000.0f);
  const CActiveLightInfo& moon = list.moonLight;
  EXPECT_STREQ(moon.name, "moon");
  EXPECT_EQ(moon.color, 0x0000FFu);
  EXPECT_NEAR(moon.intensity, 200.0f / 255.0f, 1e-5f);
  // Far up the moon's direction, held inside the level's bounds.
  EXPECT_NEAR(moon.position.y, thePortalSet.setBounds.max.y, 1e-3f);

  thePortalSet.getMoon(list, false);
  EXPECT_EQ(moonDetailShadowMapArea, 400.0f);
  EXPECT_EQ(moonShadowMapArea, 2500.0f);   // the rooms seen lie within 60 feet
  // A visible room far ahead fits the area to its deepest corner.
  CPortalVisibility& v = list.scenes[0].visibility;
  thePortalSet.getRoom(2)->boundingBox.max.z = 4000.0f;
  v.visibleRoomCount = 1;
  v.visibleRooms[0] = 2;
  thePortalSet.getMoon(list, false);
  EXPECT_NEAR(moonShadowMapArea, 4000.0f - 10.0f, 1.0f);
}

namespace {
std::vector<std::string> gClears;
}

TEST_F(DisplayListTest, ClearTakesTheSceneKindAndTheFogAndRestoresTheConstantColour) {
  const auto savedClear = gAPIDLLTable.pAPIDLLclear;
  const int32_t savedMode = APImode;
  gAPIDLLTable.pAPIDLLclear = [](int flags, uint32_t colour) {
    char b[48];
    std::snprintf(b, sizeof b, "0x%X:%06X", flags, colour & 0xFFFFFF);
    gClears.push_back(b);
    return 1;
  };
  APImode = 1;
  CMini3D::setARGB(0xFF123456u);
  thePortalSet.setFog(0, 0, 255, 10, 100, 1, 0);
  thePortalSet.applyFog();
  struct Case {
    int kind;
    bool fog, lateDraw;
    std::vector<std::string> clears;
  } cases[] = {
      {1, true, false, {"0x2:000000", "0x29:0000FF"}},
      {1, false, false, {"0x2:000000", "0x19:000000"}},
      {3, true, false, {"0x1B:000000", "0x29:0000FF"}},   // a mirror clears its window to black first
      {12, true, false, {}},
      {1, true, true, {}},
  };
  for (const Case& c : cases) {
    gClears.clear();
    thePortalSet.fogEnabled = c.fog;
    g_bLateDraw = c.lateDraw;
    list.scenes[0].kind = c.kind;
    SDisplayListCallbackInfo info;
    info.scene = &list.scenes[0];
    info.displayList = &list;
    thePortalSet.clearDisplayList(&info, true);   // no sky in this level: the fog or black
    EXPECT_EQ(gClears, c.clears) << c.kind << " " << c.fog << " " << c.lateDraw;
    EXPECT_EQ(CMini3D::constantColorARGB, 0xFF123456u);
  }
  g_bLateDraw = false;
  APImode = savedMode;
  gAPIDLLTable.pAPIDLLclear = savedClear;
}

TEST_F(DisplayListTest, WithNoLevelLoadedNothingOfTheLevelIsAdded) {
  thePortalSet.unload();
  thePortalSet.addToDisplayList(list);
  EXPECT_EQ(list.nodeCount, 0);
  EXPECT_EQ(gSetNode, nullptr);
}
