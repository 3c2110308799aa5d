// The world file's version header.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "tools/rendpkt_writer.h"
#include "tools/world_writer.h"
#include "world/portal.h"

// For each of the nine version slots in turn, the writer's default header is bumped by one in that
// slot and the load must fail with that slot's own message, so the array runs in the header's slot
// order: slot 0 gives the .BST message, slot 8 the light properties one.
TEST(WorldHeader, EachWrongVersionGivesItsMessage) {
  const char* messages[9] = {
      "Wrong .BST version 134, current version is 133.",
      "Wrong Texture version 8, current version is 7",
      "Wrong Material version 393243, current version is 393242",
      "Wrong mesh version 3, current version is 2",
      "Wrong render packet version 10, current version is 9",
      "Wrong breaker version 12, current version is 11",
      "Wrong breaker properties version 4, current version is 3",
      "Wrong event version 2, current version is 1",
      "Wrong light properties version 44, current version is 43",
  };
  for (int i = 0; i < 9; ++i) {
    SWorldHeader header;
    header.versions[i] += 1;
    // -5 in the following slot is also a mismatch. The expected text names only slot i, so the
    // loader must stop at the first wrong slot. Slot 8 has no following slot and is left alone.
    if (i + 1 < 9) header.versions[i + 1] = -5;   // only the first mismatch is reported
    std::vector<uint8_t> bytes;
    writeWorldHeader(bytes, header);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    String error;
    EXPECT_FALSE(CPortalSet::loadVersionHeaderBinary(in, error, EPlatform(0)));
    EXPECT_EQ(std::string(error), messages[i]);
  }
}

// The default header written here is 36 bytes. A good read must consume all 36 and leave the
// stream just past them, as the tell check shows.
TEST(WorldHeader, RightVersionsPassAndACutHeaderFails) {
  std::vector<uint8_t> bytes;
  writeWorldHeader(bytes);
  EXPECT_EQ(bytes.size(), 36u);
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  String error;
  EXPECT_TRUE(CPortalSet::loadVersionHeaderBinary(in, error, EPlatform(0)));
  EXPECT_EQ(in.tell(), 36);
  // Cutting off only the last byte must fail with the cut-short message, not a version message.
  CInStreamMemory cut(bytes.data(), 35);
  EXPECT_FALSE(CPortalSet::loadVersionHeaderBinary(cut, error, EPlatform(0)));
  EXPECT_EQ(std::string(error), "World file header cut short");
}

#include "core/temp_disc.h"
#include "tools/tex_file_writer.h"
#include "world_test_support.h"

// Only the last path component is kept, with "/", "\" and ":" all splitting. A .pst ending becomes
// .bst. A name with nothing usable, such as ".." or empty, becomes "_". So "a\\b:c.pst" leads to
// sets/c.bst.
TEST(WorldFile, SetNamesStayInsideSets) {
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {{"school", "sets/school.bst"},       {"school.pst", "sets/school.bst"},
               {"../../etc/passwd", "sets/passwd.bst"}, {"a\\b:c.pst", "sets/c.bst"},
               {"..", "sets/_.bst"},                  {"", "sets/_.bst"}};
  for (const Case& c : cases) {
    String path;
    CPortalSet::worldFilePath(c.name, path);
    EXPECT_EQ(std::string(path), c.path) << c.name;
  }
}

// A good file is the header, then the dependency list, then three 32-bit words. The loop writes
// them low byte first, and they read back as one = 0x100000, two = 0x180000 and shadows = true
// from the 1.
TEST(WorldFile, InitialisationDataFollowsTheHeaderAndDependencies) {
  std::vector<uint8_t> good;
  writeWorldHeader(good);
  writeAssetBuildDependencyList(good, {"textures/a.tex", "b.mtb"});
  for (uint32_t w : {0x100000u, 0x180000u, 1u})
    for (int i = 0; i < 4; ++i) good.push_back(uint8_t(w >> (8 * i)));
  std::vector<uint8_t> oldVersion;
  SWorldHeader header;
  header.versions[0] = 132;
  writeWorldHeader(oldVersion, header);
  // The file keeps the 36 header bytes plus 20 bytes into the dependency list. Skipping a list cut
  // this way is fatal rather than an error return, as the fatalText check below expects.
  std::vector<uint8_t> cutDependencies(good.begin(), good.begin() + 36 + 20);
  // Dropping only the final byte cuts the third word, which gives the initialisation-data message.
  std::vector<uint8_t> cutBlock(good.begin(), good.end() - 1);

  // The files are mounted so loadInitializationData can open them by path. A path that was never
  // added gives "Can't open".
  TempDisc disc;
  disc.file("sets/good.bst", good);
  disc.file("sets/old.bst", oldVersion);
  disc.file("sets/cutdeps.bst", cutDependencies);
  disc.file("sets/cut.bst", cutBlock);
  disc.mount();

  int one = 0, two = 0;
  bool shadows = false;
  String error;
  ASSERT_TRUE(CPortalSet::loadInitializationData("sets/good.bst", &one, &two, &shadows, error)) << error;
  EXPECT_EQ(one, 0x100000);
  EXPECT_EQ(two, 0x180000);
  EXPECT_TRUE(shadows);
  EXPECT_FALSE(CPortalSet::loadInitializationData("sets/none.bst", &one, &two, &shadows, error));
  EXPECT_EQ(std::string(error), "Can't open sets/none.bst");
  // A header whose first slot is 132 fails on the first slot alone, before any dependency list is
  // read.
  EXPECT_FALSE(CPortalSet::loadInitializationData("sets/old.bst", &one, &two, &shadows, error));
  EXPECT_EQ(std::string(error), "Wrong .BST version 132, current version is 133.");
  EXPECT_FALSE(CPortalSet::loadInitializationData("sets/cut.bst", &one, &two, &shadows, error));
  EXPECT_EQ(std::string(error), "World file initialisation data cut short");
  EXPECT_EQ(worldtest::fatalText([&] {
              CPortalSet::loadInitializationData("sets/cutdeps.bst", &one, &two, &shadows, error);
            }),
            "Corrupt skipping asset build dependency list");
}

// A doorway record is 280 bytes, seventy four-byte words. loadBinary is given a room count of 2,
// so room indices outside 0 and 1 must be refused.
TEST(Doorway, RecordReadsAsSeventyWordsAndRefusesStrayRoomsAndCounts) {
  SDoorwayRecord good;
  good.roomA = 0;
  good.roomB = 1;
  good.polygon = {CVector(0, 0, 0), CVector(0, 8, 0), CVector(0, 8, 4), CVector(0, 0, 4)};
  good.blocking[1] = 3;
  std::vector<uint8_t> bytes;
  writeDoorwayRecord(bytes, good);
  ASSERT_EQ(bytes.size(), 280u);
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  SDoorway d;
  String error;
  ASSERT_TRUE(d.loadBinary(in, 2, error)) << error;
  EXPECT_EQ(d.roomB, 1);
  EXPECT_EQ(d.pointCount, 4);
  EXPECT_EQ(d.points[2], CVector(0, 8, 4));
  EXPECT_EQ(d.blocking[1], 3);

  struct Case {
    int a, b, points;
    size_t cut;
  } cases[] = {{0, 2, 4, 280}, {-1, 1, 4, 280}, {0, 1, 12, 280}, {0, 1, -1, 280}, {0, 1, 4, 279}};
  for (const Case& c : cases) {
    SDoorwayRecord r = good;
    r.roomA = c.a;
    r.roomB = c.b;
    r.setPointCount = true;
    r.pointCount = c.points;
    std::vector<uint8_t> b;
    writeDoorwayRecord(b, r);
    CInStreamMemory bad(b.data(), int(c.cut));
    SDoorway out;
    error = "";
    EXPECT_FALSE(out.loadBinary(bad, 2, error)) << c.a << " " << c.b << " " << c.points;
    EXPECT_EQ(std::string(error).rfind("Doorways: ", 0), 0u) << error;
  }
}

// The lighting defaults (32 bytes) and the scene parameters are read back to back from one stream.
// A fogMaximum of 3 comes back as 1 from getFog.
TEST(WorldFile, LightingDefaultsAndSceneParametersReadInOrderAndApplyWithoutRamp) {
  SLightingDefaultsRecord lighting;
  lighting.ambient[0] = 0.25f;
  lighting.ambient[1] = 0.5f;
  lighting.ambient[2] = 0.75f;
  lighting.moonAmbient[2] = 0.125f;
  lighting.moonOptionFlag = 0;
  lighting.levelOptionWord = 7;
  SSceneParametersRecord scene;
  scene.moonEnabledWord = 0x01000000u;   // non-zero as stored, whatever its order
  scene.fogColor[0] = 10;
  scene.fogColor[1] = 20;
  scene.fogColor[2] = 30;
  scene.fogBegin = 100.0f;
  scene.fogEnd = 900.0f;
  scene.fogMaximum = 3.0f;   // clamped to 1
  scene.volFogParticleCount = 5000;
  scene.volFogVelocity[1] = -2.0f;
  scene.fogStyleWord = 9;
  scene.waterEnabled = 1;
  scene.waterHeight = -4.5f;
  scene.waterMaterialName = "lake";   // 4 characters + NUL: three pad bytes
  scene.waterParameterWords[1] = 6;
  scene.largeAllOutdoorSetFlag = 1;
  scene.reservedLast = 0x11223344;

  // Names of 4, 3, 0 and 10 characters change how many pad bytes follow the NUL. If padding is to
  // four bytes as with "lake", "sea" needs none, "" three and "pond_water" one. The sentinel check
  // shows each is read to its exact end.
  for (const char* name : {"lake", "sea", "", "pond_water"}) {
    scene.waterMaterialName = name;
    std::vector<uint8_t> bytes;
    writeLightingDefaults(bytes, lighting);
    ASSERT_EQ(bytes.size(), 32u);
    writeSceneParameters(bytes, scene);
    // The 0xEE sentinel must be the very next byte, so the loader may read neither short of nor
    // past the block.
    bytes.push_back(0xEE);   // the next block starts right after
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    auto set = std::make_unique<CPortalSet>();
    String error;
    ASSERT_TRUE(set->loadLightingDefaultsBinary(in, error)) << error;
    ASSERT_TRUE(set->loadSceneParametersBinary(in, error)) << error;
    uint8_t next = 0;
    EXPECT_EQ(in.read(&next, 1), 1);
    EXPECT_EQ(next, 0xEE) << name;
    EXPECT_EQ(set->waterMaterialName, name);
    EXPECT_EQ(set->ambientCurrent[1], 0.5f);
    EXPECT_EQ(set->moonAmbient[2], 0.125f);
    EXPECT_FALSE(set->moonOptionFlag);
    EXPECT_EQ(set->levelOptionWord, 7);
    EXPECT_NE(set->moonEnabled, 0);
    int r, g, b;
    float begin, end, maximum;
    set->getFog(&r, &g, &b, &begin, &end, &maximum);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(b, 30);
    EXPECT_EQ(begin, 100.0f);
    EXPECT_EQ(end, 900.0f);
    EXPECT_EQ(maximum, 1.0f);
    EXPECT_EQ(set->volFogParticleCount, 5000);
    EXPECT_EQ(set->volFogVelocity.y, -2.0f);
    EXPECT_EQ(set->fogStyleWord, 9);
    EXPECT_EQ(set->waterEnabled, 1);
    EXPECT_EQ(set->waterHeight, -4.5f);
    EXPECT_EQ(set->waterColor[1], 136);
    EXPECT_EQ(set->waterOpacity, 0.75f);
    EXPECT_EQ(set->waterParameters[2], 0.3f);
    EXPECT_EQ(set->waterParameterWords[1], 6);
    EXPECT_EQ(set->largeAllOutdoorSetFlag, 1);
    EXPECT_EQ(set->sceneReservedLast, 0x11223344);
  }
}

// Every prefix shorter than the whole block must fail with that block's message.
TEST(WorldFile, SceneBlocksCutShortAnywhereFailNamingTheBlock) {
  SSceneParametersRecord scene;
  scene.waterMaterialName = "water_mat";
  std::vector<uint8_t> lighting, params;
  writeLightingDefaults(lighting, {});
  writeSceneParameters(params, scene);
  for (size_t cut = 0; cut < lighting.size(); ++cut) {
    CInStreamMemory in(lighting.data(), int(cut));
    CPortalSet set;
    String error;
    EXPECT_FALSE(set.loadLightingDefaultsBinary(in, error)) << cut;
    EXPECT_EQ(std::string(error), "Lighting defaults: block cut short");
  }
  for (size_t cut = 0; cut < params.size(); ++cut) {
    CInStreamMemory in(params.data(), int(cut));
    auto set = std::make_unique<CPortalSet>();
    String error;
    EXPECT_FALSE(set->loadSceneParametersBinary(in, error)) << cut;
    EXPECT_EQ(std::string(error), "Scene parameters: block cut short") << cut;
    // fogEnd stays at 255, so nothing read from a partial scene block is applied to the set.
    EXPECT_EQ(set->fogEnd, 255.0f) << "a failed block changes nothing";
  }
  // A name with no NUL in reach is refused, not read without end.
  std::vector<uint8_t> endless;
  // A 300-character name passes the 255 limit. It must be refused with its own message instead of
  // searching on for a NUL.
  scene.waterMaterialName = std::string(300, 'w');
  writeSceneParameters(endless, scene);
  CInStreamMemory in(endless.data(), int(endless.size()));
  auto set = std::make_unique<CPortalSet>();
  String error;
  EXPECT_FALSE(set->loadSceneParametersBinary(in, error));
  EXPECT_EQ(std::string(error), "Scene parameters: water material name longer than 255 characters");
}

// Twenty rooms are allocated, each indexed by its position, with one water visibility byte per
// room that starts at 1.
TEST(WorldFile, RoomMemoryHoldsTwentyRoomsAndStopsAtTwentyOne) {
  auto set = std::make_unique<CPortalSet>();
  set->allocRoomMemory(kMaxRooms);
  ASSERT_EQ(set->getRoomCount(), 20);
  EXPECT_EQ(set->getRoom(19)->index, 19);
  EXPECT_EQ(set->globalWaterVis, std::vector<uint8_t>(20, 1));

  std::vector<uint8_t> vis(20, 0);
  vis[19] = 5;
  CInStreamMemory in(vis.data(), int(vis.size()));
  String error;
  // Visibility is read as one byte per room, so 20 bytes fill it and 19 fail as cut short.
  ASSERT_TRUE(set->loadGlobalWaterVisibilityBinary(in, error)) << error;
  EXPECT_EQ(set->globalWaterVis[19], 5);
  EXPECT_EQ(set->globalWaterVis[0], 0);
  CInStreamMemory cut(vis.data(), 19);
  EXPECT_FALSE(set->loadGlobalWaterVisibilityBinary(cut, error));
  EXPECT_EQ(std::string(error), "Global water visibility: block cut short");

  // Asking for 21 rooms is fatal and leaves the set with no rooms. Allocating zero then gives no
  // rooms and an empty visibility list.
  EXPECT_EQ(worldtest::fatalText([&] { set->allocRoomMemory(21); }),
            "Exceeded kMaxRooms (20) room count as defined by PORTAL_MAX_ROOMS in global for this platform");
  EXPECT_EQ(set->getRoomCount(), 0);
  set->allocRoomMemory(0);
  EXPECT_EQ(set->getRoomCount(), 0);
  EXPECT_TRUE(set->globalWaterVis.empty());
  // A second free straight after the first must not fail.
  set->freeRoomMemory();
  set->freeRoomMemory();
}

TEST(WorldFile, HardwareBrushesReadInstancesThenMeshesAndRefuseStrayMeshIndices) {
  // Loading a mesh invalidates the GPU's vertex cache: a GPU with a FIFO to take it.
  hostGXSetGpuMode(kGXGpuManual);
  // A 64 KiB FIFO for GXInit. GpuOff shuts the host GPU down when the test leaves, including on an
  // early ASSERT return.
  std::vector<uint8_t> fifo(0x10000, 0);
  GXInit(fifo.data(), uint32_t(fifo.size()));
  struct GpuOff {
    ~GpuOff() { hostGXShutdown(); }
  } gpuOff;
  SRenderPacketDesc packet;
  packet.gpuData.assign(32, 0);
  packet.gpuData[17] = 7;   // the GPU block's version byte
  const float lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 3};
  std::vector<uint8_t> meshes;
  // Two identical meshes, each a header with the box from lo to hi followed by its packet data.
  for (int i = 0; i < 2; ++i) {
    appendMeshHeader(meshes, packet, lo, hi);
    appendRenderPacketData(meshes, packet);
  }
  SBrushInstanceRecord a, b;
  a.meshIndex = 1;
  a.position = CVector(4, 5, 6);
  a.orientation[2][0] = 0.5f;
  b.meshIndex = 0;
  std::vector<uint8_t> good;
  // The block holds two 32-bit counts, 52 bytes per instance, then the mesh bytes, which the size
  // check confirms. Instances come before meshes.
  writeHardwareBrushes(good, 2, {a, b}, meshes);
  ASSERT_EQ(good.size(), 8u + 2 * 52 + meshes.size());
  good.push_back(0xEE);

  auto set = std::make_unique<CPortalSet>();
  String error;
  {
    CInStreamMemory in(good.data(), int(good.size()));
    ASSERT_TRUE(set->loadHardwareBrushesBinary(in, error)) << error;
    uint8_t next = 0;
    EXPECT_EQ(in.read(&next, 1), 1);
    EXPECT_EQ(next, 0xEE);
  }
  ASSERT_EQ(set->hardwareBrushInstances.size(), 2u);
  ASSERT_EQ(set->hardwareBrushMeshes.size(), 2u);
  // Instances keep their file order, so a, which names mesh 1, comes first.
  EXPECT_EQ(set->hardwareBrushInstances[0].meshIndex, 1);
  EXPECT_EQ(set->hardwareBrushInstances[0].position.y, 5.0f);
  EXPECT_EQ(set->hardwareBrushInstances[0].orientation.m[2][0], 0.5f);
  EXPECT_EQ(set->hardwareBrushMeshes[1]->box.max.z, 3.0f);

  struct Case {
    int32_t meshCount;
    int32_t index;
    const char* message;
  } cases[] = {
      {2, 2, "Hardware brushes: instance 1 names mesh 2 of 2"},
      {2, -1, "Hardware brushes: instance 1 names mesh -1 of 2"},
      {0, 3, "Hardware brushes: instance 0 names mesh 0 of 0"},
  };
  // The first instance names mesh 0 and is in range whenever any mesh exists. With no meshes it
  // already strays, so the message names instance 0 and mesh 0 of 0. The set is reused, yet each
  // failure must leave the instance list empty.
  for (const Case& c : cases) {
    SBrushInstanceRecord bad = b;
    bad.meshIndex = c.index;
    SBrushInstanceRecord first = b;   // mesh 0: stray only when there are no meshes
    std::vector<uint8_t> bytes;
    writeHardwareBrushes(bytes, c.meshCount, {first, bad}, {});
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    EXPECT_FALSE(set->loadHardwareBrushesBinary(in, error)) << c.message;
    EXPECT_EQ(std::string(error), c.message);
    EXPECT_TRUE(set->hardwareBrushInstances.empty());
  }
  // Cut anywhere in the counts or the instances.
  for (size_t cut = 0; cut < 8 + 2 * 52; cut += 4) {
    CInStreamMemory in(good.data(), int(cut));
    EXPECT_FALSE(set->loadHardwareBrushesBinary(in, error)) << cut;
    EXPECT_EQ(std::string(error), "Hardware brushes: block cut short") << cut;
  }
  // No brushes: only the two counts are read.
  std::vector<uint8_t> none;
  // With both counts zero, the load succeeds after reading only the counts, and there are no
  // meshes.
  writeHardwareBrushes(none, 0, {}, {});
  CInStreamMemory in(none.data(), int(none.size()));
  EXPECT_TRUE(set->loadHardwareBrushesBinary(in, error));
  EXPECT_TRUE(set->hardwareBrushMeshes.empty());
}
