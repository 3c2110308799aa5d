// Whole world files: writer-built levels loaded into the level container.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/str_list.h"
#include "core/temp_disc.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "tools/packet_writer.h"
#include "tools/world_writer.h"
#include "tools/world_writer_scene.h"
#include "world/portal.h"
#include "world/skybox.h"
#include "world_test_support.h"

using worldtest::fatalText;

namespace {

// A hall (indoor, 12 ft high) opening into a yard, which touches a field; the
// yard and the field are outdoor and 6 ft high.
const char* kScene = R"(# three rooms
material stone stone_diffuse
ambient 0.25 0.25 0.25
moon 100 100 100
fog 10 20 30 50 400 0.8
room hall 0 0 0 20 12 20 floor=stone wall=stone ground=3
room yard 20 0 0 40 6 20 outdoor floor=stone ground=5
room field 40 0 0 60 6 20 outdoor
doorway hall yard 20 0 8 20 0 12 20 5 12 20 5 8
light lamp omni 10 10 10 255 200 100 24 1.5
)";

// Parses the scene text and builds a world from it. A parse failure is only a non-fatal
// expectation, so the partial scene is still built and the calling test carries on.
SWorldDesc sceneWorld(const char* text = kScene) {
  SSceneDesc scene;
  std::string error;
  EXPECT_TRUE(parseSceneText(text, scene, error)) << error;
  return buildSceneWorld(scene);
}

// The corners are stored as given without being ordered, so a test can build a box whose minimum
// lies above its maximum.
CBoundingBox3D box(float x0, float y0, float z0, float x1, float y1, float z1) {
  CBoundingBox3D b;
  b.min = CVector(x0, y0, z0);
  b.max = CVector(x1, y1, z1);
  return b;
}

// A room with no geometry at all.
SRoomDesc bareRoom(const char* name, const CBoundingBox3D& bounds) {
  SRoomDesc r;
  r.name = name;
  r.bounds = bounds;
  return r;
}

class LevelTest : public ::testing::Test {
protected:
  // Every test leaves the shared container loaded. Unloading here keeps rooms, materials and the
  // set tree from reaching the next test.
  void TearDown() override { thePortalSet.unload(); }
  // Writes the world as sets/<name>.bst and loads it into the container.
  bool load(const std::vector<uint8_t>& bytes, String& error, const char* name = "test") {
    TempDisc disc;
    disc.file(std::string("sets/") + name + ".bst", bytes);
    disc.mount();
    CStrList warnings;
    return thePortalSet.load((std::string(name) + ".pst").c_str(), error, warnings);
  }
  bool load(const SWorldDesc& world, String& error) { return load(writeWorldFile(world), error); }
};

}  // namespace

// The three-room scene comes through with its names, bounds, parts, streaming layout, graph links,
// BSP, lighting and set tree.
TEST_F(LevelTest, SceneLevelLoadsWithItsGraphBoundsAndReferencePoints) {
  String error;
  ASSERT_TRUE(load(sceneWorld(), error)) << error;
  CPortalSet& set = thePortalSet;
  EXPECT_STREQ(set.setName, "test");
  EXPECT_STREQ(set.setFileName, "test.pst");
  ASSERT_EQ(set.getRoomCount(), 3);
  EXPECT_EQ(set.materialCount, 1);
  EXPECT_EQ(set.lights.size(), 1u);
  EXPECT_EQ(set.doorwayList.size(), 1u);
  // The set bounds are the union of the room boxes: x from the hall's 0 to the field's 60, y up to
  // the hall's 12, z 0 to 20.
  EXPECT_EQ(set.setBounds.min, CVector(0, 0, 0));
  EXPECT_EQ(set.setBounds.max, CVector(60, 12, 20));

  CRoom* hall = set.getRoom(0);
  CRoom* yard = set.getRoom(1);
  CRoom* field = set.getRoom(2);
  EXPECT_STREQ(hall->name, "hall");
  EXPECT_EQ(hall->referencePoint, CVector(10, 5, 10));   // 12 ft high: capped at 5 ft up
  EXPECT_EQ(yard->referencePoint, CVector(30, 3, 10));   // 6 ft high: 3 ft up
  // The eight points are the box corners, and the last one is the maximum corner.
  EXPECT_EQ(hall->pointCount, 8);
  EXPECT_EQ(hall->points[7], CVector(20, 12, 20));
  // The hall has floor, wall and ceiling parts.
  EXPECT_EQ(hall->getRenderPartCount(), 3);
  EXPECT_EQ(yard->getRenderPartCount(), 2);              // outdoors: no ceiling
  EXPECT_EQ(hall->renderParts[0].materialIndex, 0);
  // The hall's ground=3 arrives as the surface of its first collision part.
  EXPECT_EQ(hall->collisionParts[0].surface, 3);
  EXPECT_FALSE(hall->collisionTree.isEmpty());
  // The packets stream from 64-byte aligned blocks of whole 32-byte units.
  EXPECT_EQ(hall->streamOffset % 64, 0);
  EXPECT_GT(hall->streamSize, 0);
  EXPECT_EQ(hall->streamSize % 32, 0);

  // The scene graph: the doorway knows its rooms, the rooms the doorway with
  // the top bit, and outdoor rooms link straight to outdoor neighbours.
  const SDoorway& d = set.doorwayList[0];
  // The doorway lists both of its rooms in scene order: the hall (0), then the yard (1).
  ASSERT_EQ(d.neighbourCount, 2);
  EXPECT_EQ(d.neighbours[0], 0);
  EXPECT_EQ(d.neighbours[1], 1);
  ASSERT_EQ(hall->neighbourCount, 1);
  EXPECT_EQ(uint32_t(hall->neighbours[0]), 0x80000000u);
  // The yard lists the doorway first, then the field as plain room index 2. The field links back
  // to the yard with no doorway in between.
  ASSERT_EQ(yard->neighbourCount, 2);
  EXPECT_EQ(uint32_t(yard->neighbours[0]), 0x80000000u);
  EXPECT_EQ(yard->neighbours[1], 2);
  ASSERT_EQ(field->neighbourCount, 1);
  EXPECT_EQ(field->neighbours[0], 1);
  EXPECT_EQ(hall->doorwayCount, 1);
  EXPECT_EQ(yard->doorways[0], 0);

  // The hall and the field share neither a doorway nor a direct link. A room can always see
  // itself, and room -1 sees nothing.
  EXPECT_TRUE(set.areRoomsAdjacent(0, 1));
  EXPECT_FALSE(set.areRoomsAdjacent(0, 2));
  EXPECT_TRUE(set.canPossiblySeeRoomFromOtherRoom(0, 1));
  EXPECT_FALSE(set.canPossiblySeeRoomFromOtherRoom(0, 2));
  EXPECT_TRUE(set.canPossiblySeeRoomFromOtherRoom(2, 2));
  EXPECT_FALSE(set.canPossiblySeeRoomFromOtherRoom(-1, 0));

  // The BSP over the boxes: the shared wall goes to the room in front.
  EXPECT_EQ(set.findRoomForPoint(CVector(5, 1, 5)), 0);
  EXPECT_EQ(set.findRoomForPoint(CVector(20, 1, 5)), 1);
  EXPECT_EQ(set.findRoomForPoint(CVector(59, 5, 19)), 2);
  EXPECT_EQ(set.findRoomForPoint(CVector(30, 7, 5)), -1);   // above the yard
  int rooms[kMaxRooms];
  // The box runs from x 15 to 45 through all three rooms, so three indices are written.
  EXPECT_EQ(set.findRoomsForBoundingBox(box(15, 1, 1, 45, 2, 2), rooms, kMaxRooms), 3);

  // Lighting defaults, moon and fog came through with the sky block.
  EXPECT_EQ(set.ambientCurrent[0], 0.25f);
  uint32_t moon;
  float intensity;
  set.getMoonColor(&moon, &intensity);
  // The scene's moon 100 100 100 reads back as the same word the fog test fixes for that colour.
  EXPECT_EQ(moon, 0x939393u);
  EXPECT_NE(set.moonEnabled, 0);
  // The lamp's 255 200 100 is packed with red in the high byte.
  EXPECT_EQ(set.lights[0].color, 0xFFC864u);
  EXPECT_EQ(set.lights[0].intensity, 1.5f);
  // The hall, which holds the lamp's position, has the one light in its light list.
  EXPECT_EQ(hall->lightListCount, 1);

  // The set tree covers the rooms' trees.
  ASSERT_NE(CBoundingVolumeNode::root, nullptr);
  // The root box of the set tree reaches the field's far x of 60.
  EXPECT_EQ(CBoundingVolumeNode::root->box.max.x, 60.0f);
}

// A world with no rooms still loads. The set bounds take a fixed cube of ±8191.75, no point maps
// to a room, and initScene, process and repeated unloads all succeed.
TEST_F(LevelTest, ASetWithoutRoomsHasTheFixedCube) {
  String error;
  ASSERT_TRUE(load(SWorldDesc(), error)) << error;
  EXPECT_EQ(thePortalSet.getRoomCount(), 0);
  EXPECT_EQ(thePortalSet.setBounds.min, CVector(-8191.75f, -8191.75f, -8191.75f));
  EXPECT_EQ(thePortalSet.setBounds.max, CVector(8191.75f, 8191.75f, 8191.75f));
  EXPECT_EQ(thePortalSet.findRoomForPoint(CVector(0, 0, 0)), -1);
  String sceneError;
  EXPECT_TRUE(thePortalSet.initScene(sceneError));
  thePortalSet.process();
  thePortalSet.unload();
  thePortalSet.unload();   // twice is harmless
  // Unloading leaves the set name empty.
  EXPECT_EQ(thePortalSet.setName[0], 0);
}

// Version slot 8 belongs to the light properties block, and 42 against the expected 43 fails the
// load. The level loaded just before is gone as well, so a failed load leaves nothing behind.
TEST_F(LevelTest, FailuresLeaveTheContainerEmpty) {
  String error;
  ASSERT_TRUE(load(sceneWorld(), error)) << error;
  SWorldDesc wrong = sceneWorld();
  wrong.header.versions[8] = 42;
  EXPECT_FALSE(load(wrong, error));
  EXPECT_EQ(std::string(error),
            "Error loading set test.pst. Wrong light properties version 42, current version is 43");
  EXPECT_EQ(thePortalSet.getRoomCount(), 0);
  EXPECT_EQ(thePortalSet.materialCount, 0);
  EXPECT_EQ(thePortalSet.setName[0], 0);

  TempDisc disc;
  disc.mount();
  CStrList warnings;
  // The directories in the path are dropped, and only the base name picks the .bst file under
  // sets/.
  EXPECT_FALSE(thePortalSet.load("levels/../none.pst", error, warnings));
  EXPECT_EQ(std::string(error), "Error loading set levels/../none.pst. Can't open sets/none.bst.");
}

// Room i spans x from 10i to 10i+10, so x = 195 lies in room 19, the last of twenty. A
// twenty-first room is not a failed load but a fatal report, which fatalText captures.
TEST_F(LevelTest, TwentyRoomsLoadAndTwentyOneStop) {
  SWorldDesc world;
  for (int i = 0; i < 20; ++i)
    world.rooms.push_back(bareRoom("r", box(float(10 * i), 0, 0, float(10 * i + 10), 8, 10)));
  String error;
  ASSERT_TRUE(load(world, error)) << error;
  EXPECT_EQ(thePortalSet.getRoomCount(), 20);
  EXPECT_EQ(thePortalSet.findRoomForPoint(CVector(195, 1, 1)), 19);
  world.rooms.push_back(bareRoom("r", box(200, 0, 0, 210, 8, 10)));
  EXPECT_EQ(fatalText([&] { load(world, error); }),
            "Exceeded kMaxRooms (20) room count as defined by PORTAL_MAX_ROOMS in global for this platform");
}

TEST_F(LevelTest, ReferencePointsRoundHalvesUpAndInvalidBoxesHaveNone) {
  struct Case {
    CBoundingBox3D bounds;
    CVector reference;
    int points;
  } cases[] = {
      {box(0, 0, 0, 5, 5, 5), CVector(3, 3, 3), 8},          // 2.5 rounds to 3
      {box(-5, -4, -5, 0, -1, 0), CVector(-2, -2, -2), 8},   // -2.5 rounds to -2
      {box(1, 0, 0, 0, 4, 4), CVector(0, 0, 0), 0},          // minimum above maximum
  };
  CPortalSet set;
  for (const Case& c : cases) {
    CRoom room;
    room.boundingBox = c.bounds;
    // One render part and nothing else, so computeBoundingBox has a part box to copy.
    room.allocGeometryMemory(1, 0);
    room.renderParts[0].box = box(1, 2, 3, 4, 5, 6);
    room.computeBoundingBox(set);
    EXPECT_EQ(room.referencePoint, c.reference);
    EXPECT_EQ(room.pointCount, c.points);
    EXPECT_EQ(room.renderParts[0].worldBox.max, CVector(4, 5, 6));   // parts' boxes either way
  }
}

// Seventeen brush-instance backdrop parts and one plain backdrop mesh. Part 0 takes its world box
// from the brush mesh's box, turned and moved by instance 0. The backdrop list ends up with 16
// entries, and the two parts after them have bit 0x2 cleared.
TEST_F(LevelTest, BrushInstancesAndBackdropParts) {
  SWorldDesc world;
  SRoomDesc room = bareRoom("sky", box(0, 0, 0, 100, 50, 100));
  room.streamed = false;
  // 17 brush-instance backdrop parts and one plain backdrop mesh.
  for (int i = 0; i < 17; ++i) {
    SRenderPartDesc p;
    p.flags = 0x80000000u | 0x20000u | 0x2u;
    // Part 0 uses the turned instance 0, and every other brush part shares the default instance 1.
    p.brushInstance = i == 0 ? 0 : 1;
    room.renderParts.push_back(p);
  }
  SRenderPartDesc mesh;
  mesh.flags = 0x80000000u | 0x2u;
  mesh.box = box(0, 0, 0, 1, 1, 1);
  room.renderParts.push_back(mesh);
  world.rooms.push_back(room);
  SBrushMeshDesc brush;
  brush.box = box(0, 0, 0, 1, 2, 3);
  // One triangle with corners at the origin, (1,0,0) and (0,2,0), written as a GPU packet.
  std::vector<SPacketVertex> corners(3);
  corners[1].position[0] = 1.0f;
  corners[2].position[1] = 2.0f;
  brush.packet.gpuData = writeGCPacket(SPacketLayout(), corners, {0, 1, 2});
  brush.packet.vertexCount = 3;
  brush.packet.faceCount = 1;
  world.brushMeshes.push_back(brush);
  SBrushInstanceRecord turned;   // rows: x -> z, y -> y, z -> -x
  turned.position = CVector(10, 0, 0);
  const float rows[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) turned.orientation[i][j] = rows[i][j];
  world.brushInstances = {turned, SBrushInstanceRecord()};
  // Loading a mesh invalidates the GPU's vertex cache: a GPU with a FIFO to take it.
  hostGXSetGpuMode(kGXGpuManual);
  std::vector<uint8_t> fifo(0x10000, 0);
  GXInit(fifo.data(), uint32_t(fifo.size()));
  // The guard shuts the GPU down on every exit from the test, including a failed ASSERT.
  struct GpuOff {
    ~GpuOff() { hostGXShutdown(); }
  } gpuOff;
  String error;
  ASSERT_TRUE(load(world, error)) << error;
  CRoom* r = thePortalSet.getRoom(0);
  // Corner times the matrix, plus the position.
  EXPECT_EQ(r->renderParts[0].worldBox.min, CVector(7, 0, 0));
  EXPECT_EQ(r->renderParts[0].worldBox.max, CVector(10, 2, 1));
  EXPECT_EQ(thePortalSet.backdropPartCount, 16);
  EXPECT_EQ(thePortalSet.backdropParts[15], &r->renderParts[15]);
  EXPECT_EQ(r->renderParts[17].flags & 0x2u, 0u);   // cleared, though not listed
  EXPECT_EQ(r->renderParts[16].flags & 0x2u, 0u);

  // resetState switches parts back on and finds the backdrop again.
  r->renderParts[3].flags |= kRoomPartOff;
  // Zeroing the count shows that resetState builds the backdrop list afresh rather than keeping
  // the old one.
  thePortalSet.backdropPartCount = 0;
  thePortalSet.resetState();
  EXPECT_EQ(r->renderParts[3].flags & kRoomPartOff, 0u);
  EXPECT_EQ(thePortalSet.backdropPartCount, 16);
}

// The lit probe has both cubes, while the half probe has an ambient cube only. Room 1 lists both,
// room 2 lists only the half probe, and room 0 lists none but is adjacent to room 1.
TEST_F(LevelTest, ProbesFallBackToAdjacentThenResidentRooms) {
  SWorldDesc world;
  for (int i = 0; i < 3; ++i) world.rooms.push_back(bareRoom("r", box(float(10 * i), 0, 0, float(10 * i + 10), 8, 10)));
  world.rooms[0].adjacent = {1};
  world.rooms[1].adjacent = {0};
  SProbeDesc lit, half;
  lit.position = CVector(15, 1, 1);
  lit.ambientCube.name = "amb";
  lit.environmentCube.name = "env";
  half.position = CVector(14, 1, 1);   // nearer, but with one texture only
  half.ambientCube.name = "amb2";
  world.probes = {lit, half};
  world.rooms[1].probes = {1, 0};
  world.rooms[2].probes = {1};
  String error;
  ASSERT_TRUE(load(world, error)) << error;
  CPortalSet& set = thePortalSet;
  CLightingProbe* litProbe = &set.probeList[0];
  CLightingProbe* halfProbe = &set.probeList[1];
  // Before initScene the room's probe positions hold 99999.9 on every axis. After initScene both
  // listed probes have entries.
  EXPECT_EQ(set.getRoom(1)->probePositions[0].position, CVector(99999.9f, 99999.9f, 99999.9f));
  // The half probe at x = 14 is nearer, yet the probe with both cubes is chosen.
  EXPECT_EQ(set.findLightingProbeForPoint(CVector(14, 1, 1), -1), litProbe);    // its own room
  // Room 0 has no probes, so the search goes on to adjacent room 1.
  EXPECT_EQ(set.findLightingProbeForPoint(CVector(1, 1, 1), -1), litProbe);     // through adjacency
  // Room 2 lists only the half probe, so that probe is returned.
  EXPECT_EQ(set.findLightingProbeForPoint(CVector(25, 1, 1), -1), halfProbe);   // the only candidate
  EXPECT_EQ(set.findLightingProbeForPoint(CVector(-5, 1, 1), -1), nullptr);     // outside every room
  String sceneError;
  ASSERT_TRUE(set.initScene(sceneError));
  EXPECT_EQ(set.getRoom(1)->probePositions.size(), 2u);

  // A level without probes finds none.
  SWorldDesc bare;
  // The second load replaces the first level in the same container.
  bare.rooms.push_back(bareRoom("r", box(0, 0, 0, 10, 8, 10)));
  ASSERT_TRUE(load(bare, error)) << error;
  EXPECT_EQ(set.findLightingProbeForPoint(CVector(1, 1, 1), -1), nullptr);
}

// Each light field reads back from its own place in the record: the heading from orientation[1],
// actor shadows from options[3], and the kept values unchanged. Lights come back enabled.
TEST_F(LevelTest, LightRecordsKeepTheirValuesAndTextures) {
  SWorldDesc world;
  SPortalLightDesc spot;
  spot.name = "spot";
  spot.type = 0;
  spot.position = CVector(1, 2, 3);
  spot.orientation[1] = 0.5f;
  spot.size = CVector(10, 10, 40);
  spot.keptValues = {7, 8, 9};
  spot.options[3] = 1;
  spot.extraTexture = "cookie";
  SPortalLightDesc plain;
  plain.name = "plain";
  world.lights = {spot, plain};
  String error;
  ASSERT_TRUE(load(world, error)) << error;
  const CPortalLight& a = thePortalSet.lights[0];
  EXPECT_STREQ(a.name, "spot");
  EXPECT_EQ(a.position, CVector(1, 2, 3));
  EXPECT_EQ(a.orientation.heading, 0.5f);
  EXPECT_EQ(a.castActorShadows, 1);
  EXPECT_EQ(a.keptValues, (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(a.fallOff, 40.0f);   // derived from the size
  ASSERT_NE(a.extraTexture, nullptr);
  EXPECT_STREQ(a.extraTexture->name, "cookie");
  EXPECT_TRUE(a.enabled);
  EXPECT_EQ(thePortalSet.lights[1].extraTexture, nullptr);   // no name, nothing allocated
}

// Each edit pushes one count or index past its table. The load must fail with the block's name and
// reason after the common prefix and leave no rooms. The limits are 768 materials, 64 probes per
// room, a PVS of 200, 32 adjacent rooms and 64 kept values per light.
TEST_F(LevelTest, CountsAndIndicesBeyondTheTablesAreRefused) {
  struct Case {
    const char* name;
    void (*edit)(SWorldDesc&);
    const char* message;
  } cases[] = {
      {"materials", [](SWorldDesc& w) { w.materialCountOverride = 769; }, "Materials: 769 materials, at most 768"},
      {"probes", [](SWorldDesc& w) { w.rooms[0].probes.assign(65, 0); }, "Rooms: room 0 lists more than 64 probes"},
      {"pvs", [](SWorldDesc& w) { w.rooms[0].pvs.assign(201, 1); }, "Rooms: room 0 has PVS longer than 200"},
      {"adjacency", [](SWorldDesc& w) { w.rooms[0].adjacent.assign(33, 1); },
       "Rooms: room 0 has adjacency list longer than 32"},
      {"adjacent room", [](SWorldDesc& w) { w.rooms[1].adjacent = {3}; },
       "Rooms: room 1 names room 3 in its adjacency list"},
      {"pvs room", [](SWorldDesc& w) { w.rooms[1].pvs = {0, 7}; }, "Rooms: room 1 names room 7 in its PVS"},
      {"pvs doorway", [](SWorldDesc& w) { w.rooms[1].pvs = {int32_t(0x80000001u)}; },
       "Rooms: room yard has PVS entry 0x80000001, a doorway not in the level"},
      {"probe index", [](SWorldDesc& w) { w.rooms[2].probes = {0}; }, "Rooms: room field names probe 0 of 0"},
      {"material index", [](SWorldDesc& w) { w.rooms[0].renderParts[1].materialIndex = 1; },
       "Rooms: room hall part 1 names material 1 of 1"},
      {"brush instance",
       [](SWorldDesc& w) {
         // Flag 0x20000 makes part 0 a brush instance, so its index is checked against the empty
         // instance table.
         w.rooms[0].renderParts[0].flags |= 0x20000u;
         w.rooms[0].renderParts[0].brushInstance = 0;
       },
       "Rooms: room hall part 0 names brush instance 0 of 0"},
      {"kept values", [](SWorldDesc& w) { w.lights[0].keptValues.assign(65, 1); },
       "Portal lights: light 'lamp' keeps 65 values, at most 64"},
      {"doorway room", [](SWorldDesc& w) { w.doorways[0].roomB = 3; },
       "Doorways: rooms 0 and 3 outside the 3 rooms"},
      {"sky layers", [](SWorldDesc& w) { w.skyLayerCount = 51; }, "Sky box: 51 layers, at most 50"},
      {"navigation", [](SWorldDesc& w) { w.navigationCounts[1] = 1; },
       "Navigation data: polygon vertex count out of range (0)"},
      {"water", [](SWorldDesc& w) { w.scene.waterEnabled = 1; },
       "Can't open sets/test.wdf."},
  };
  // A fresh world for each case, so only one thing is wrong at a time.
  for (const Case& c : cases) {
    SWorldDesc world = sceneWorld();
    c.edit(world);
    String error;
    EXPECT_FALSE(load(world, error)) << c.name;
    EXPECT_EQ(std::string(error), std::string("Error loading set test.pst. ") + c.message) << c.name;
    EXPECT_EQ(thePortalSet.getRoomCount(), 0) << c.name;
  }
}

// Names stored without their terminator fill the whole field, and the loader cuts them to one less
// than the field: 63 for a room name, 255 for a texture name. A stored cache link reads back as
// slot -1, while the lightmap's width survives.
TEST_F(LevelTest, NamesWithoutTheirEndAreCutAndCacheLinksCleared) {
  SWorldDesc world;
  SRoomDesc room = bareRoom("a_long_room_name", box(0, 0, 0, 1, 1, 1));
  room.fillNameField = true;
  room.lightmap.name = "lm";
  room.lightmap.fillNameField = true;
  room.lightmap.cacheLink = 0x12345678;
  room.lightmap.width = 4;
  world.rooms.push_back(room);
  String error;
  ASSERT_TRUE(load(world, error)) << error;
  const CRoom* r = thePortalSet.getRoom(0);
  EXPECT_EQ(std::string(r->name).size(), 63u);
  EXPECT_EQ(std::string(r->lightmap.texture.name).size(), 255u);
  EXPECT_EQ(r->lightmap.texture.slot, -1);
  EXPECT_EQ(r->lightmap.format.width, 4);
}

// The file is cut just after the start, in the middle and just before the end of each of its 14
// blocks. Every cut must fail the load. Either the error has the 'block: reason' form and no rooms
// stay, or a loader that stops the program produces the fatal report.
TEST_F(LevelTest, ACutInAnyBlockFailsWithoutLoadingAnything) {
  SWorldDesc world = sceneWorld();
  SProbeDesc probe;
  world.probes.push_back(probe);
  // Room 0 lists the probe, so the probe block has a record to cut into.
  world.rooms[0].probes = {0};
  SWorldLayout layout;
  const std::vector<uint8_t> bytes = writeWorldFile(world, &layout);
  String whole;
  ASSERT_TRUE(load(bytes, whole)) << whole;
  for (int block = 0; block < 14; ++block) {
    const size_t start = layout.blockStart[block], end = layout.blockStart[block + 1];
    // In a block of one or two bytes some cut points fall on its edges, and those are skipped.
    for (size_t cut : {start + 1, (start + end) / 2, end - 1}) {
      if (cut <= start || cut >= end) continue;
      std::vector<uint8_t> shortFile(bytes.begin(), bytes.begin() + long(cut));
      String error;
      bool loaded = false;
      // Short reads inside records whose loaders stop the program (BSP nodes, trees,
      // mesh headers, material records) end in the fatal report.
      std::string fatal = fatalText([&] { loaded = load(shortFile, error); });
      EXPECT_FALSE(loaded) << "block " << block << " cut at " << cut;
      if (fatal.empty()) {
        EXPECT_NE(std::string(error).find(':'), std::string::npos) << error;   // "<block>: <reason>"
        EXPECT_EQ(thePortalSet.getRoomCount(), 0);
      }
      // Unloading after each cut keeps any partial state left by a fatal path out of the next one.
      thePortalSet.unload();
    }
  }
}

// A doorway box is degenerate unless exactly one axis is thin. 0.2 on x alone passes, 0.2 on two
// axes fails, no thin axis fails, and 0.49 on z still counts as thin.
TEST(Doorway, DegenerateUnlessExactlyOneAxisIsThin) {
  struct Case {
    CBoundingBox3D box;
    bool degenerate;
  } cases[] = {{box(0, 0, 0, 0.2f, 8, 4), false},
               {box(0, 0, 0, 0.2f, 0.2f, 4), true},
               {box(0, 0, 0, 3, 8, 4), true},
               {box(0, 0, 0, 4, 8, 0.49f), false}};
  for (const Case& c : cases) EXPECT_EQ(SDoorway::isDegenerate(c.box), c.degenerate);
  SDoorway d;
  d.pointCount = 3;
  d.points[0] = CVector(1, 0, 0);
  d.points[1] = CVector(1, 4, 2);
  d.points[2] = CVector(1, 4, -2);
  CBoundingBox3D b;
  // The box spans the three points: x is flat at 1, y runs from 0 to 4 and z from -2 to 2.
  d.getBoundingBox(b);
  EXPECT_EQ(b.min, CVector(1, 0, -2));
  EXPECT_EQ(b.max, CVector(1, 4, 2));
}

// Each error starts with the line number counted from 1, and blank lines count too, so the
// reversed room in the fourth case is reported on its third line.
TEST(SceneText, BadLinesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {{"room a 0 0 0 1 1\n", "1: room needs a name and two corners"},
               {"room a 0 0 0 1 1 1\nroom a 1 0 0 2 1 1\n", "2: room a named twice"},
               {"room a 0 0 0 1 1 1\ndoorway a b 0 0 0 1 1 1 1 0 0\n",
                "2: doorway names a room not given before it"},
               {"\n\nroom a 1 0 0 0 1 1\n", "3: room a has its corners the wrong way round"},
               {"weather rain\n", "1: unknown line weather"},
               {"sky blue\n", "1: sky needs a kind: dome, billboard, cloud, stars or model"},
               {"sky stars opacity\n", "1: unknown sky option opacity"},
               {"sky cloud at=1,2\n", "1: unknown or incomplete sky option at=1,2"},
               {"sky dome tilt=3\n", "1: unknown or incomplete sky option tilt=3"},
               {"light l lamp 0 0 0 1 1 1 4\n", "1: unknown light type lamp"}};
  for (const Case& c : cases) {
    SSceneDesc scene;
    std::string error;
    EXPECT_FALSE(parseSceneText(c.text, scene, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

#include "render/material.h"
#include "tests/platform/render_api_setup.h"
#include "tools/tex_file_writer.h"

// Hostile room texture records: the back end would read the top level of a
// record without levels, and four bytes a texel of an 8-bit opacity record,
// past what the room's streamed block reserves for them.
TEST_F(LevelTest, StreamedTextureRecordsTheBlockCannotHoldFailTheCache) {
  hostGXSetGpuMode(kGXGpuManual);
  std::vector<uint8_t> fifo(0x10000, 0);
  GXInit(fifo.data(), uint32_t(fifo.size()));
  // The render API is prepared for the back end so that cache can submit textures. The guard below
  // tears it down, along with the GPU, on every exit.
  resetRenderApiForBackEnd();
  struct Off {
    ~Off() {
      killRenderApiForBackEnd();
      hostGXShutdown();
    }
  } off;
  struct Case {
    int type, mipCount;
    const char* error;
  } cases[] = {{17, -1, "'lm': a streamed texture of type 17 with mip count -1 cannot be read from its block"},
               {2, 0, "'lm': a streamed texture of type 2 with mip count 0 cannot be read from its block"},
               {17, 0, nullptr}};
  for (const Case& c : cases) {
    SWorldDesc world;
    SRoomDesc room = bareRoom("r", box(0, 0, 0, 1, 1, 1));
    room.lightmap.name = "lm";
    room.lightmap.type = c.type;
    room.lightmap.width = room.lightmap.height = 64;
    room.lightmap.mipCount = c.mipCount;
    world.rooms.push_back(room);
    TempDisc disc;
    disc.file("sets/test.bst", writeWorldFile(world));
    disc.mount();
    String error;
    CStrList warnings, errors;
    ASSERT_TRUE(thePortalSet.load("test", error, warnings)) << error;
    // cache returns true exactly when no error is expected.
    EXPECT_EQ(thePortalSet.cache(errors, warnings), c.error == nullptr) << c.type << " " << c.mipCount;
    if (c.error) {
      ASSERT_EQ(errors.count, 1);
      EXPECT_STREQ(errors[0], c.error);
    }
    thePortalSet.unload();
  }
}

// The mask sets bit 4, so the texture in slot 4 is streamed and gets only its header. Specular
// slot 1 is switched off, so its absent file is never looked up. The aux slot has no switch and
// loads in full.
TEST_F(LevelTest, CacheTakesEachSlotBySwitchAndStreamedMask) {
  hostGXSetGpuMode(kGXGpuManual);
  std::vector<uint8_t> fifo(0x10000, 0);
  GXInit(fifo.data(), uint32_t(fifo.size()));
  resetRenderApiForBackEnd();
  struct Off {
    ~Off() {
      killRenderApiForBackEnd();
      hostGXShutdown();
      // The guard restores the specular switch that the test turns off before caching.
      gSpecMapFlag = 1;
    }
  } off;
  STexFileHeader white;
  white.width = white.height = 4;
  // One 4x4 white texture file serves every name placed on the disc.
  const std::vector<uint8_t> tex = writeTexFile(white, texPayloadGC32Bit(std::vector<uint8_t>(64, 255), 4, 4, 0));
  SWorldDesc world;
  SMaterialRecord m;
  // Record order: diffuse 0, specular 0, bump 0, diffuse 1, ..., aux, sphere.
  m.textures[0] = "d0";        // slot 0, diffuse: whole
  m.textures[1] = "missing";   // slot 1, specular: switched off, so never looked for
  m.textures[3] = "d1";        // slot 4, diffuse, streamed: header only
  m.textures[9] = "aux";       // slot 3: no switch
  world.materials.push_back(m);
  world.materialMasks = {uint16_t(1u << 4)};
  SRoomDesc room = bareRoom("r", box(0, 0, 0, 1, 1, 1));
  room.lightmap.name = "lm";
  room.lightmap.type = 17;
  room.lightmap.width = room.lightmap.height = 8;
  world.rooms.push_back(room);

  TempDisc disc;
  for (const char* name : {"d0", "d1", "aux", "VOLFOG"}) disc.file(std::string("art/") + name + ".tex", tex);
  disc.file("sets/test.bst", writeWorldFile(world));
  disc.mount();
  String error;
  CStrList warnings, errors;
  ASSERT_TRUE(thePortalSet.load("test", error, warnings)) << error;
  // Turning specular maps off before cache is what keeps the missing file from failing it.
  gSpecMapFlag = 0;
  EXPECT_TRUE(thePortalSet.cache(errors, warnings));
  EXPECT_EQ(errors.count, 0);
  CMaterial* material = thePortalSet.materials[0];
  EXPECT_TRUE(CMini3D::isTextureLoaded(&material->diffuseMap[0]));
  EXPECT_TRUE(CMini3D::isTextureLoaded(&material->auxMap));
  // The streamed diffuse slot is known to the cache but has no data loaded.
  EXPECT_TRUE(CMini3D::isTextureInCache(&material->diffuseMap[1]));
  EXPECT_FALSE(CMini3D::isTextureLoaded(&material->diffuseMap[1]));
  EXPECT_FALSE(CMini3D::isTextureInCache(&material->specMap[0]));
  CRoom* r = thePortalSet.getRoom(0);
  SAPITextureFormat format{};
  ASSERT_TRUE(CMini3D::getTextureFormat(&r->lightmap.texture, &format));
  EXPECT_EQ(format.width, 8);   // the record's format, not a file's
  // The lightmap is also known by its format alone, with no data loaded.
  EXPECT_FALSE(CMini3D::isTextureLoaded(&r->lightmap.texture));
  thePortalSet.unload();
}
