// The render view over a writer-built level of rooms: which of the level's
// lights a frame takes (the rooms its scenes see decide), and which actors
// fall inside an accepted light's shadow-caster volume.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/str_list.h"
#include "core/temp_disc.h"
#include "recording_back_end.h"
#include "render/baseview.h"
#include "render/dynamic_light_queue.h"
#include "tools/world_writer_scene.h"
#include "world/portal.h"

namespace {

// The camera stands in the hall at (10, 5, 5) looking along +z: it sees the
// hall and, through the doorway at z = 20, the classroom. The porch lies
// behind it (doorway at z = 0) and the shed is reached by no doorway.
const char* kScene = R"(room hall 0 0 0 20 12 20
room class 0 0 20 20 10 40
room porch 0 0 -20 20 10 0
room shed 100 0 0 110 8 10
doorway hall class 8 0 20 12 0 20 12 8 20 8 8 20
doorway porch hall 8 0 0 12 0 0 12 8 0 8 8 0
light hallLamp omni 10 6 10 255 255 255 8
light porchLamp omni 10 5 -10 255 255 255 8
light doorLamp omni 10 5 -3 255 255 255 8
light offLamp omni 4 6 10 255 255 255 8
light shedLamp omni 105 4 5 255 255 255 4
light seamLamp omni 10 5 20 255 255 255 8
light classLamp omni 10 9 30 255 255 255 8
)";
enum { kHall, kClass, kPorch, kShed };
enum { kHallLamp, kPorchLamp, kDoorLamp, kOffLamp, kShedLamp, kSeamLamp, kClassLamp };

CBoundingBox3D boxAround(const CVector& c, float half) {
  CBoundingBox3D b;
  b.min = c - CVector(half, half, half);
  b.max = c + CVector(half, half, half);
  return b;
}

// Queues a round light of radius 4 under a name.
void queueGlow(const char* name, const CVector& at, bool boxOnly) {
  gDynamicLightQueue->addGlowNextFrame(&at, 4, 0xFFFFFF, 0, 1, 0);
  CDynamicLightInfo& glow = gDynamicLightQueue->lights[gDynamicLightQueue->count - 1];
  std::snprintf(glow.name, sizeof glow.name, "%s", name);
  glow.boxOnlyFlag = boxOnly;
}

class ViewRoomsTest : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    gDynamicLightQueue->count = 0;
    SSceneDesc scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(kScene, scene, error)) << error;
    SWorldDesc world = buildSceneWorld(scene);
    for (SRoomDesc& r : world.rooms) r.streamed = false;
    for (SPortalLightDesc& l : world.lights) l.options[5] = l.options[6] = 0;  // not static: the frame may take them
    world.lights[kHallLamp].options[3] = 1;                                     // casts actor shadows
    // The door lamp stands in the porch and reaches into the hall, whose
    // list names it too; the hall's list also names the shed's lamp, whose
    // light reaches no room the camera sees.
    world.rooms[kHall].lightList.push_back(kDoorLamp);
    world.rooms[kHall].lightList.push_back(kShedLamp);
    disc.file("sets/rooms.bst", writeWorldFile(world));
    disc.mount();
    String loadError;
    CStrList warnings;
    ASSERT_TRUE(thePortalSet.load("rooms", loadError, warnings)) << (const char*)loadError;
    loaded = true;
    thePortalSet.fogEnabled = 0;
    thePortalSet.lights[kOffLamp].enabled = false;
    list = std::make_unique<CDisplayList>();
    view = std::make_unique<CBaseView>();
    view->setWindow(0, 0, 640, 480);
    view->position = view->visibilityPosition = CVector(10, 5, 5);
  }
  void TearDown() override {
    gDynamicLightQueue->count = 0;
    thePortalSet.cheapShadowSwitch = 0;
    list.reset();
    view.reset();
    if (loaded) thePortalSet.unload();
    RenderApiTest::TearDown();
  }
  void buildFrame() {
    list->reset();
    view->setupViewSettings(*list);
    view->computeVisibility(*list);
  }
  const CActiveLightInfo* active(const char* name) const {
    for (int i = 0; i < list->activeLightCount; ++i)
      if (std::string(list->activeLights[i].name) == name) return &list->activeLights[i];
    return nullptr;
  }
  std::vector<std::string> activeNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < list->activeLightCount; ++i) names.push_back(list->activeLights[i].name);
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDisc disc;
  bool loaded = false;
  std::unique_ptr<CDisplayList> list;
  std::unique_ptr<CBaseView> view;
};

TEST_F(ViewRoomsTest, TheFrameTakesTheLightsOfTheRoomsItSeesOnce) {
  queueGlow("porchGlow", CVector(10, 5, -10), false);
  queueGlow("classGlow", CVector(10, 5, 30), false);
  buildFrame();
  const CPortalVisibility& seen = list->scenes[0].visibility;
  ASSERT_EQ(std::vector<int>(seen.visibleRooms, seen.visibleRooms + seen.visibleRoomCount),
            (std::vector<int>{kHall, kClass}));
  struct Case {
    const char* name;
    bool taken;
    const char* why;
  } cases[] = {
      {"hallLamp", true, "in the camera's room"},
      {"porchLamp", false, "its room is behind the camera"},
      {"doorLamp", true, "named by a seen room and reaching into it"},
      {"offLamp", false, "switched off"},
      {"shedLamp", false, "named by a seen room, but its light reaches only an unseen one"},
      {"seamLamp", true, "named by both seen rooms: taken once"},
      {"classLamp", true, "the last light, in the room seen through the doorway, crossing the level's top"},
      {"porchGlow", false, "a queued light in the room behind the camera"},
      {"classGlow", true, "the last queued light, in the room seen through the doorway"},
  };
  for (const Case& c : cases) EXPECT_EQ(active(c.name) != nullptr, c.taken) << c.name << ": " << c.why;
  EXPECT_EQ(activeNames(), (std::vector<std::string>{"classGlow", "classLamp", "doorLamp", "hallLamp", "seamLamp"}));

  // From the porch its own lamp comes in; the shed's still does not.
  view->position = view->visibilityPosition = CVector(10, 5, -15);
  buildFrame();
  EXPECT_NE(active("porchLamp"), nullptr);
  EXPECT_EQ(active("shedLamp"), nullptr);
}

TEST_F(ViewRoomsTest, ActorsInsideALightsCasterVolumeCastIntoTheFrame) {
  // A box-only glow around the camera, reaching 4 each way.
  queueGlow("cameraGlow", CVector(10, 5, 4), true);
  // The cheap-shadow light: 256 ahead of the camera (10, 5, 261), raised
  // to y 261, 512 across and pointing down, so its box spans z 5 to 517:
  // it starts at the camera.
  thePortalSet.cheapShadowSwitch = 1;
  buildFrame();
  struct Case {
    const char* light;
    CVector actor;
    bool casts;
    const char* why;
  } cases[] = {
      {"hallLamp", CVector(10, 6, 10), false, "projected node shadows need no caster volume: it is empty"},
      {"cameraGlow", CVector(10, 5, 7), true, "inside the box"},
      {"cameraGlow", CVector(10, 5, 1), true, "behind the camera, still inside the box"},
      {"cameraGlow", CVector(10, 5, 8.6f), false, "just beyond the box's far side"},
      {"cameraGlow", CVector(10, 9.4f, 4), true, "just touching the box's top"},
      {"rocks_cheap_shadow", CVector(10, 1, 10), true, "in the hall under the light"},
      {"rocks_cheap_shadow", CVector(10, 1, 4.4f), false, "just behind the camera"},
      {"rocks_cheap_shadow", CVector(105, 1, 5), true, "in the shed: the box does not care for rooms"},
  };
  for (const Case& c : cases) {
    const CActiveLightInfo* light = active(c.light);
    ASSERT_NE(light, nullptr) << c.light;
    EXPECT_EQ(light->shadowCasterVolume.classifyBox(boxAround(c.actor, 0.5f)) >= 0, c.casts)
        << c.light << " " << c.why;
  }
}

TEST_F(ViewRoomsTest, CastersAnywhereInTheLevelAreKeptAndThoseBeyondItRejected) {
  // One moon shadow scene: the volume casters are tested against is the
  // level's box (x 0 to 110, y 0 to 12, z -20 to 40), not the view's rooms.
  buildFrame();
  const auto draw = [](SDisplayListCallbackInfo*) {};
  struct Case {
    CVector min, max;
    uint32_t flags;  // drawing and casting bits as added, 0 for rejected
    const char* why;
  } cases[] = {
      {{9.5f, 4.5f, 0.5f}, {10.5f, 5.5f, 1.5f}, 0x5, "behind the camera"},
      {{9.5f, 4.5f, -10.5f}, {10.5f, 5.5f, -9.5f}, 0x5, "in the porch, which the camera does not see"},
      {{9.5f, 12.5f, 9.5f}, {10.5f, 13.5f, 10.5f}, 0, "just above the level"},
      {{5, 12.2f, 5}, {15, 12.4f, 15}, 0x4, "a flat one just above whose sphere reaches in: it casts, unseen"},
  };
  for (const Case& c : cases) {
    CBoundingBox3D box;
    box.min = c.min;
    box.max = c.max;
    const CDisplayListNode* node = list->addNode(box, draw, 0x5, nullptr, 0, nullptr);
    EXPECT_EQ(node ? node->flags & 0x7u : 0u, c.flags) << c.why;
  }
}

}  // namespace
