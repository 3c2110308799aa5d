// The world's geometry passes as the software GPU receives them: which
// materials are selected, the batches of packets, the lights loaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "portal_render_fixture.h"
#include "tools/packet_writer.h"
#include "world_test_support.h"

namespace {

using Trace = std::vector<std::string>;

// Materials are told apart by an alpha reference of their own (100 + their
// index), which the back end sends as soon as one is selected.
void tagMaterials(SWorldDesc& world) {
  for (size_t i = 0; i < world.materials.size(); ++i) {
    world.materials[i].flags |= CMaterialGen2::kOwnAlphaTest;
    world.materials[i].alphaRef = int32_t(100 + i);
  }
}

// The calls as tokens: "m<k>" material k selected, "b<n>" a batch of n
// packets (the back end sets the vertex layout up once per list). Repeats of a material and materials after the last draw
// (the state put back) are dropped.
Trace trace(const std::vector<std::string>& calls) {
  Trace out;
  bool selecting = false;   // a selection sends the function, then the reference
  for (const std::string& c : calls) {
    const bool alpha = c.rfind("GXSetAlphaCompare(", 0) == 0;
    if (alpha) {
      const int ref = std::atoi(c.c_str() + c.find(',') + 1);
      const std::string m = "m" + std::to_string(ref - 100);
      if (selecting && !out.empty() && out.back()[0] == 'm') out.pop_back();
      if (ref >= 100 && (out.empty() || out.back() != m)) out.push_back(m);
    } else if (c == "GXClearVtxDesc()") {
      out.push_back("b0");
    } else if (c.rfind("GXCallDisplayList(", 0) == 0 && !out.empty() && out.back()[0] == 'b') {
      out.back() = "b" + std::to_string(std::atoi(out.back().c_str() + 1) + 1);
    }
    if (c.rfind("GXSetZCompLoc(", 0) != 0) selecting = alpha;
  }
  while (!out.empty() && out.back()[0] == 'm') out.pop_back();
  return out;
}

std::string join(const Trace& t) {
  std::string s;
  for (const std::string& x : t) s += (s.empty() ? "" : " ") + x;
  return s;
}

// Packets drawn whose display list has this many bytes: the scene writer's
// floors and ceilings have 64, the walls of a room with a doorway 224.
size_t drawsOfSize(const std::vector<std::string>& calls, int bytes) {
  size_t n = 0;
  const std::string tail = "," + std::to_string(bytes) + ")";
  for (const std::string& c : calls)
    n += c.rfind("GXCallDisplayList(", 0) == 0 && c.size() > tail.size() && c.compare(c.size() - tail.size(), tail.size(), tail) == 0;
  return n;
}

const char* kTwoRooms = R"(material stone
material spare
material brick
room hall 0 0 0 20 12 20 floor=stone wall=brick ceiling=stone
room back 0 0 20 20 10 40 floor=stone wall=brick ceiling=stone
doorway hall back 8 0 20 12 0 20 12 8 20 8 8 20
light lamp omni 10 6 10 255 0 0 30
)";

// A part of a few pixels in the hall, 10 feet ahead of the camera.
SRenderPartDesc speck(int16_t material) {
  std::vector<SPacketVertex> v(3);
  const float corners[3][2] = {{10, 5}, {10.05f, 5}, {10, 5.05f}};
  for (int i = 0; i < 3; ++i) {
    v[size_t(i)].position[0] = corners[i][0];
    v[size_t(i)].position[1] = corners[i][1];
    v[size_t(i)].position[2] = 12;
  }
  SRenderPartDesc p;
  p.name = "speck";
  p.materialIndex = material;
  p.packet.gpuData = writeGCPacket(SPacketLayout(), v, {0, 1, 2, 0, 2, 1});
  p.packet.vertexCount = 3;
  p.packet.faceCount = 2;
  p.box.min = CVector(10, 5, 12);
  p.box.max = CVector(10.05f, 5.05f, 12);
  return p;
}

size_t draws(const std::vector<std::string>& calls) {
  size_t n = 0;
  for (const std::string& c : calls) n += c.rfind("GXCallDisplayList(", 0) == 0;
  return n;
}

}  // namespace

TEST_F(PortalRenderTest, OpaqueLitSelectsEachUsedMaterialOnceAndBatchesItsPartsPerRoom) {
  load(kTwoRooms, tagMaterials);
  // The spare material's only part is switched off: its lists stay empty.
  room(0).renderParts[2].materialIndex = 1;
  room(0).renderParts[2].flags |= kRoomPartOff;
  EXPECT_EQ(join(trace(record(pass(3)))), "m0 b2 b1 m2 b1 b1");
  EXPECT_EQ(room(0).streamHoldCount, 3);
  EXPECT_EQ(room(1).streamHoldCount, 3);
  EXPECT_EQ(room(1).renderParts[0].roomIndex, 1);
  // Mode 0 is the same pass; the stone's lists still hold both rooms' parts.
  EXPECT_EQ(join(trace(record(pass(0)))), "m0 b2 b1 m2 b1 b1");
  EXPECT_EQ(portal_render::materialRenderList[1][3], nullptr);
  EXPECT_NE(portal_render::materialRenderList[0][3], nullptr);

  // A part with a transform leaves its room's batch and is drawn alone
  // after the unmoved parts of its material.
  CXForm lifted;
  lifted.setupTranslate(CVector(0, 1, 0));
  room(1).renderParts[0].transform = &lifted;
  EXPECT_EQ(join(trace(record(pass(3)))), "m0 b1 b1 b1 m2 b1 b1");
  room(1).renderParts[0].transform = nullptr;
}

TEST_F(PortalRenderTest, PartsOutsideThePassClipVolumeAreLeftOutAndTouchingOnesKept) {
  load(kTwoRooms, tagMaterials);
  CBoundingBox3D hallOnly;
  hallOnly.min = CVector(0, 0, 0);   // the floor and ceiling lie on its faces
  hallOnly.max = CVector(20, 12, 19.5f);
  CClipVolume volume;
  volume.setToBox(hallOnly);
  SDisplayListCallbackInfo info = pass(3);
  info.clipVolume = &volume;
  EXPECT_EQ(join(trace(record(info))), "m0 b2 m2 b1");
}

TEST_F(PortalRenderTest, BatchesHoldAtMost2048Parts) {
  load(kTwoRooms, [](SWorldDesc& world) {
    tagMaterials(world);
    for (int i = 0; i < 2050; ++i) world.rooms[0].renderParts.push_back(speck(0));
  });
  // Back room's floor and ceiling; the hall's floor, ceiling and 2,050 specks.
  EXPECT_EQ(join(trace(record(pass(3)))), "m0 b2 b2048 b4 m2 b1 b1");
}

TEST_F(PortalRenderTest, BrushInstancesAreDrawnAloneWithTheirMeshWhereTheirPassesTakeThem) {
  load(kTwoRooms, [](SWorldDesc& world) {
    tagMaterials(world);
    SBrushMeshDesc brush;
    brush.packet = speck(0).packet;
    brush.box = speck(0).box;
    world.brushMeshes.push_back(brush);
    SBrushInstanceRecord instance;
    instance.position = CVector(0, 0, 1);
    world.brushInstances.push_back(instance);
    SRenderPartDesc part;
    part.name = "brush";
    part.materialIndex = 0;
    part.flags = CRenderPart::kFlagBrushInstance;
    part.brushInstance = 0;
    part.box = brush.box;
    world.rooms[0].renderParts.push_back(part);
  });
  // The rooms' six parts, and the brush where its pass takes it (mode 17
  // also runs the depth prepass, which does not).
  struct Case {
    int mode;
    size_t draws;
  } cases[] = {{3, 6 + 1}, {8, 6 + 1}, {17, 6 + 1 + 6}, {14, 6}, {16, 6}, {11, 6}, {12, 6}};
  for (const Case& c : cases) EXPECT_EQ(draws(record(pass(c.mode))), c.draws) << "mode " << c.mode;
  // A Gen2 brush is lit on its own: it took a light context.
  EXPECT_EQ(thePortalSet.lightContextsHandedOut, 1);
  EXPECT_EQ(renderPartPlacement(room(0).renderParts[3]), 2);
}

TEST_F(PortalRenderTest, LightingGroupsFollowKindGenerationAndFirstPassFlag) {
  struct Case {
    int kind;
    int generation;
    bool firstPass, brush;
    int group;
  } cases[] = {
      {1, 2, false, false, 1}, {6, 2, false, false, 1}, {2, 2, false, false, 2}, {4, 2, false, false, 2},
      {8, 2, false, false, 2}, {7, 2, false, false, 0}, {3, 2, false, false, 2}, {5, 2, false, false, -1},
      {0, 2, false, false, -1}, {1, 2, false, true, 0}, {1, 1, false, true, -1}, {1, 1, false, false, -1},
      {7, 1, false, false, -1}, {3, 1, false, false, 2}, {5, 1, true, false, 0}, {1, 3, true, false, 0},
  };
  for (const Case& c : cases) {
    CRenderPart part;
    part.type = c.kind;
    part.brushInstance = c.brush ? 0 : -1;
    SRenderOptions options;
    options.shadowKind = c.generation;
    options.unlit = c.firstPass;
    EXPECT_EQ(renderPartLightingGroup(part, options), c.group) << c.kind << " " << c.generation << " " << c.firstPass;
  }
}

TEST_F(PortalRenderTest, AnotherGenerationDrawsNoLitPassAndOnlyKind3Raw) {
  load(kTwoRooms, tagMaterials);
  room(0).renderParts[0].type = 3;
  list->renderOptions.shadowKind = 1;
  EXPECT_EQ(draws(record(pass(3))), 0u);
  EXPECT_EQ(draws(record(pass(11))), 1u) << "only the kind-3 floor has a lighting group";
  list->renderOptions.unlit = true;
  EXPECT_EQ(draws(record(pass(11))), 6u) << "the first pass flag gives every part group 0";
}

TEST_F(PortalRenderTest, EachRenderModeRunsItsPassAndAlphaTestedPartsOnlyWhereTheyBelong) {
  // The brick walls (224-byte packets) are alpha-tested; floors and ceilings (64) opaque.
  load(kTwoRooms, [](SWorldDesc& world) {
    tagMaterials(world);
    world.materials[2].alphaMode = 1;
  });
  struct Case {
    int mode;
    bool transparentShadowPieces;
    size_t walls, floorsAndCeilings;
  } cases[] = {
      {3, true, 2, 4},  {0, true, 2, 4},  {17, true, 2, 8},  // normal-depth, then the depth prepass
      {8, true, 2, 4},  {8, false, 0, 4}, {14, true, 0, 4},  {15, true, 0, 4}, {16, true, 0, 4},
      {12, true, 0, 4}, {18, true, 2, 4}, {11, true, 2, 4},
      {1, true, 0, 0},  {2, true, 0, 0},  {5, true, 0, 0},   {6, true, 0, 0},  {7, true, 0, 0},
      {10, true, 0, 0}, {13, true, 0, 0},
  };
  for (const Case& c : cases) {
    gRenderSetTransparentShadowPieces = c.transparentShadowPieces;
    const int polyFlag = CMini3D::polyFlag, mtb = CMini3D::getMultiTextureBlend();
    const std::vector<std::string> calls = record(pass(c.mode));
    EXPECT_EQ(drawsOfSize(calls, 224), c.walls) << "mode " << c.mode;
    EXPECT_EQ(drawsOfSize(calls, 64), c.floorsAndCeilings) << "mode " << c.mode;
    EXPECT_EQ(CMini3D::polyFlag, polyFlag) << "mode " << c.mode;
    EXPECT_EQ(CMini3D::getMultiTextureBlend(), mtb) << "mode " << c.mode;
    EXPECT_EQ(CMini3D::allowMaterialRenderStateChanges, 0) << "mode " << c.mode;
  }
}

TEST_F(PortalRenderTest, AShadowMapWithALightLeavesOutPartsThatCastNoShadowFromIt) {
  load(kTwoRooms, tagMaterials);
  room(0).renderParts[0].flags |= 0x1000000;
  EXPECT_EQ(draws(record(pass(8))), 6u) << "a depth pass without a light";
  CActiveLightInfo light;
  light.setDefaults();
  list->scenes[0].shadowLight = &light;
  EXPECT_EQ(draws(record(pass(8))), 5u);
  list->scenes[0].shadowLight = nullptr;
}

TEST_F(PortalRenderTest, AccumulationDrawsTheListsOfTheLastLitPass) {
  load(kTwoRooms, tagMaterials);
  // What selecting no probe binds (the start-up caches them with the stock textures).
  String error;
  CStrList warnings;
  ASSERT_TRUE(CMini3D::cacheTexture(&blackCubeTexture, error, warnings)) << (const char*)error;
  ASSERT_TRUE(CMini3D::cacheTexture(&CLightingProbe::defaultEnvMap, error, warnings)) << (const char*)error;
  SDisplayListCallbackInfo accumulate = pass(4);
  accumulate.baseBlendMode = 3;   // the view's choice for adding a light
  EXPECT_EQ(draws(record(accumulate)), 0u) << "no lit pass yet: empty lists";
  record(pass(3));
  // Placement by placement, not room by room: one batch per material here.
  EXPECT_EQ(join(trace(record(accumulate))), "m0 b4 m2 b2");
  accumulate.mode = 19;
  EXPECT_EQ(draws(record(accumulate)), 6u);

  // A light that reaches only the hall; a static one adds nothing to the set.
  CActiveLightInfo light;
  light.setDefaults();
  light.lightType = eLightOmni;
  light.position = CVector(10, 6, 10);
  light.size = CVector(16, 16, 16);
  light.staticLightSwitch1 = light.staticLightSwitch2 = 0;
  light.precomputeStuff();
  list->scenes[0].shadowLight = &light;
  accumulate.mode = 4;
  EXPECT_EQ(draws(record(accumulate)), 3u) << "the hall's floor, walls and ceiling";
  accumulate.mode = 19;
  EXPECT_EQ(draws(record(accumulate)), 6u) << "the fast pass does not ask the light";
  light.staticLightSwitch1 = 1;
  EXPECT_EQ(draws(record(accumulate)), 0u);
  light.staticLightSwitch1 = 0;
  list->scenes[0].kind = 12;
  EXPECT_EQ(draws(record(accumulate)), 0u);
  list->scenes[0].shadowLight = nullptr;
}

TEST_F(PortalRenderTest, PerPartLitPartsTakeALightContextOnceAndThe1025thIsFatal) {
  load(kTwoRooms, tagMaterials);
  room(0).renderParts[0].type = 7;   // the hall's floor, lit on its own by the red lamp
  room(1).renderParts[0].type = 7;
  const std::vector<std::string> calls = record(pass(3));
  EXPECT_EQ(thePortalSet.lightContextsHandedOut, 2);
  ASSERT_NE(room(0).renderParts[0].lightContext, nullptr);
  const auto* context = static_cast<const SGen2SimpleLightContext*>(room(0).renderParts[0].lightContext);
  EXPECT_TRUE(context >= portal_render::portalGen2LightContextCache && context < portal_render::portalGen2LightContextCache + 2);
  ASSERT_GE(context->lightCount, 1);
  EXPECT_EQ(context->lights[0]->color, 0xFF0000u);
  // The red lamp goes to the GPU before the floor is drawn.
  bool red = false;
  for (const std::string& c : calls) {
    int id, r, g, b;
    if (std::sscanf(c.c_str(), "GXLoadLightObjImm(%d,%d,%d,%d,", &id, &r, &g, &b) == 4) red |= r > 0 && g == 0 && b == 0;
  }
  EXPECT_TRUE(red);
  record(pass(3));
  EXPECT_EQ(thePortalSet.lightContextsHandedOut, 2) << "kept until the scene is set up again";

  room(0).renderParts[2].type = 7;
  thePortalSet.lightContextsHandedOut = kMaxPortalGen2LightContexts;
  EXPECT_EQ(worldtest::fatalText([&] { record(pass(3)); }),
            "Need to add and increase MAX_PORTAL_GEN2_LIGHT_CONTEXTS in your global!");
  CMini3D::allowMaterialRenderStateChanges = 0;
  String error;
  ASSERT_TRUE(thePortalSet.initScene(error));
  EXPECT_EQ(thePortalSet.lightContextsHandedOut, 0);
  EXPECT_EQ(room(0).renderParts[0].lightContext, nullptr);
}

TEST_F(PortalRenderTest, DynamicLightsDrawTheSetAgainInTheirBoxOrStopOnAnUnknownMode) {
  load(kTwoRooms, tagMaterials);
  const CVector lamp(10, 6, 10);
  gDynamicLightQueue->count = 0;
  gDynamicLightQueue->addGlowNextFrame(&lamp, 9.0f, 0xFFFFFF, 1, 0, 0);
  ASSERT_EQ(gDynamicLightQueue->count, 1);
  CDynamicLightInfo& light = gDynamicLightQueue->lights[0];
  struct Case {
    int blendMode;
    const char* tail;   // after the set's own batches
  } cases[] = {
      {2, "m0 b2 m2 b1"},   // the hall again with its own materials, by material
      {1, "b3"},            // in plain white, one batch
      {0, "b3"},
  };
  for (const Case& c : cases) {
    light.blendMode = c.blendMode;
    EXPECT_EQ(join(trace(record(pass(3)))), std::string("m0 b2 b2 m2 b1 b1 ") + c.tail) << c.blendMode;
  }
  light.lightSetFlag = 0;
  EXPECT_EQ(join(trace(record(pass(3)))), "m0 b2 b2 m2 b1 b1");
  light.lightSetFlag = 1;
  light.blendMode = 3;
  EXPECT_EQ(worldtest::fatalText([&] { record(pass(3)); }), "Invalid lighting mode for dynamic light: 3");
  CMini3D::allowMaterialRenderStateChanges = 0;
}

TEST_F(PortalRenderTest, SetWithinBoxTakesHeldRoomsAndAtMost256TexturedPartsByMaterial) {
  load(kTwoRooms, [](SWorldDesc& world) {
    tagMaterials(world);
    world.materials[2].alphaMode = 1;   // the brick: textured draws only
    for (int i = 0; i < 300; ++i) world.rooms[0].renderParts.push_back(speck(int16_t(i % 2 == 0 ? 2 : 0)));
  });
  CBoundingBox3D box;
  box.min = CVector(0, 0, 0);   // touching the floors and ceilings counts
  box.max = CVector(20, 12, 40);
  const auto within = [&](bool textured) {
    hostGXClearRecord();
    hostGXRecord(true);
    CMini3D::beginScene();
    thePortalSet.renderSetWithinBox(box, textured);
    CMini3D::endScene();
    CMini3D::finishDMA();
    hostGXRecord(false);
    return hostGXRecorded();
  };
  EXPECT_EQ(draws(within(false)), 0u) << "no lit pass has held the rooms";
  room(0).streamHoldCount = 3;
  room(1).streamHoldCount = 2;
  // The hall's floor, ceiling and 150 stone specks; the brick is alpha-tested.
  EXPECT_EQ(join(trace(within(false))), "b152");
  // Textured: the first 256 in part order (floor, walls, ceiling, 253
  // specks), by material: 2 + 126 stone, then walls and 127 brick specks.
  EXPECT_EQ(join(trace(within(true))), "m0 b128 m2 b128");
  room(1).streamHoldCount = 3;
  EXPECT_EQ(draws(within(true)), 256u) << "the back room's parts come after the 256th and are dropped";
  EXPECT_EQ(draws(within(false)), 152u + 2u);
}

TEST_F(PortalRenderTest, TranslucentPartNodesDrawTheirPartUnlessSwitchedOffOrNotLoaded) {
  load(kTwoRooms, [](SWorldDesc& world) {
    tagMaterials(world);
    world.materials[2].alphaMode = 8;   // glass walls
  });
  list->roomVisibility[0] = list->roomVisibility[1] = 1;
  thePortalSet.addToDisplayList(*list);
  std::vector<CDisplayListNode*> glass;
  for (int i = 0; i < list->nodeCount; ++i)
    if (list->nodes[i].callback == &CPortalSet::transparentDisplayListCallback) glass.push_back(&list->nodes[i]);
  ASSERT_EQ(glass.size(), 2u);
  const auto drawGlass = [&](int mode) {
    SDisplayListCallbackInfo info = pass(mode);
    CMini3D::setAlphaRef(0);   // what putting the state back sends is no material's
    hostGXClearRecord();
    hostGXRecord(true);
    CMini3D::beginScene();
    for (CDisplayListNode* node : glass) {
      info.node = node;
      CPortalSet::transparentDisplayListCallback(&info);
    }
    CMini3D::endScene();
    CMini3D::finishDMA();
    hostGXRecord(false);
    return join(trace(hostGXRecorded()));
  };
  EXPECT_EQ(drawGlass(3), "m2 b1 m2 b1");
  EXPECT_EQ(drawGlass(11), "b1 b1") << "the flat pass selects no material";
  gRenderLightMappedSetGeometry = false;
  EXPECT_EQ(drawGlass(3), "");
  gRenderLightMappedSetGeometry = true;
  CRenderPart& wall = *static_cast<CRenderPart*>(glass[0]->userData);
  uint8_t* data = wall.data;
  wall.freeStreamingData();
  EXPECT_EQ(drawGlass(3), "m2 b1");
  wall.loadStreamingData(data);
}

