// The sky box and its layers, and the global water: writer-built sky blocks
// and water files loaded through the level container and the water loader.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/random.h"
#include "core/str_list.h"
#include "core/temp_disc.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "tools/water_writer.h"
#include "tools/world_writer.h"
#include "tools/world_writer_scene.h"
#include "world/portal.h"
#include "world/skybox.h"
#include "world/water.h"

namespace {

// Tests the sky box and the global water by building worlds with the writer, mounting them on a
// temporary disc and loading them into the global portal set, or by driving a local CSkyBox or
// gWater directly. The fixture's load writes the world and an optional water file, then calls the
// portal set's load. TearDown unloads the set and kills the water so no test sees another's state.
// Other tests cover the lightning envelope, layer animation and wrapping, material caching, the
// script natives, angle easing, water sampling, the water header checks and the patch meshes and
// their layout.
const char* kScene = R"(# one room
material stone stone_diffuse
room hall 0 -7 0 20 12 20 floor=stone
)";

// Uses EXPECT rather than ASSERT, so a parse failure is reported but a world is still built from
// whatever scene was filled in.
SWorldDesc sceneWorld() {
  SSceneDesc scene;
  std::string error;
  EXPECT_TRUE(parseSceneText(kScene, scene, error)) << error;
  return buildSceneWorld(scene);
}

// Only the kind is set and every other field keeps its default. The tests treat kinds 1 to 5 as
// valid and 0 and 6 as unknown.
SSkyLayerDesc layerOf(int kind) {
  SSkyLayerDesc l;
  l.kind = kind;
  return l;
}

// The sky box, portal set and water are globals, so TearDown must clear them or the next test
// starts with this one's set and water.
class SkyWaterTest : public ::testing::Test {
protected:
  void TearDown() override {
    thePortalSet.unload();
    gWater->kill();
  }
  // The disc exists only during this call, so the whole load has to finish inside it. Warnings are
  // discarded. The water file is written only when given, which lets a test make a water-enabled
  // level fail with no file.
  bool load(const SWorldDesc& world, String& error, const std::vector<uint8_t>* water = nullptr) {
    TempDisc disc;
    disc.file("sets/test.bst", writeWorldFile(world));
    if (water) disc.file("sets/test.wdf", *water);
    disc.mount();
    CStrList warnings;
    return thePortalSet.load("test.pst", error, warnings);
  }
};

// The first load has no sky layers and shows an empty sky box. It is unloaded before the same
// world is reloaded with five layers.
TEST_F(SkyWaterTest, EveryLayerKindLoadsWithItsFieldsMoonAndGroups) {
  SWorldDesc world = sceneWorld();
  String error;
  ASSERT_TRUE(load(world, error)) << (const char*)error;
  EXPECT_TRUE(gSkyBox->isEmpty());
  thePortalSet.unload();

  SSkyLayerDesc dome = layerOf(1), board = layerOf(2), cloud = layerOf(3), stars = layerOf(4), model = layerOf(5);
  dome.textureName = "sky.tga";
  dome.opacity = 0.5f;
  board.orbitRadius = 300.0f;
  cloud.fadeDistance = 750.0f;
  cloud.velocity = CVector(3.0f, 0.0f, 0.0f);
  stars.starCount = 256;
  model.modelName = "moon.smf";
  model.materialName = "moon_mat";
  world.skyLayers = {dome, board, cloud, stars, model};
  world.moonDirection = CVector(0.0f, -1.0f, 0.0f);
  world.moonColor[2] = 77;
  world.skyGroups[4] = 3;
  world.skyGroups[49] = 9;
  ASSERT_TRUE(load(world, error)) << (const char*)error;
  EXPECT_FALSE(gSkyBox->isEmpty());
  // Layers fill slots in record order, so slot i holds kind i + 1.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(gSkyBox->layers[i]) << i;
    EXPECT_EQ(gSkyBox->layers[i]->kind, i + 1);
    EXPECT_TRUE(gSkyBox->layers[i]->loaded && gSkyBox->layers[i]->visible);
  }
  EXPECT_FALSE(gSkyBox->layers[5]);
  EXPECT_STREQ(gSkyBox->layers[0]->GetCommon()->textureName, "sky.tga");
  EXPECT_FLOAT_EQ(gSkyBox->layers[0]->GetCommon()->opacity, 0.5f);
  // The dome gets a default model name even though none was set on its desc.
  EXPECT_STREQ(gSkyBox->layers[0]->GetModel()->instance.modelName, "skydome01.smf");
  EXPECT_FLOAT_EQ(gSkyBox->layers[1]->GetWorldRotation()->radius, 300.0f);
  EXPECT_FLOAT_EQ(gSkyBox->layers[2]->GetFade()->fadeDistance, 750.0f);
  EXPECT_EQ(gSkyBox->layers[3]->GetStars()->count, 256);
  EXPECT_STREQ(gSkyBox->layers[4]->GetModel()->instance.modelName, "moon.smf");
  // Only the layer given a material name ends up with a material. The star layer stays marked
  // noMaterial.
  EXPECT_FALSE(gSkyBox->layers[4]->GetCommon()->noMaterial);
  EXPECT_TRUE(gSkyBox->layers[3]->GetCommon()->noMaterial);
  EXPECT_EQ(gSkyBox->layerGroups[4], 3);
  EXPECT_EQ(gSkyBox->layerGroups[49], 9);
  EXPECT_FLOAT_EQ(thePortalSet.moonDirection.y, -1.0f);
  EXPECT_EQ(thePortalSet.moonColor[2], 77);
}

// The room's sky=3 becomes its sky layer selection. Each sky line becomes the next layer slot, and
// a layer without group= gets group 0.
TEST_F(SkyWaterTest, SceneTextNamesSkyLayersTheirGroupsAndTheRoomsSkyGroup) {
  const char* text = R"(room yard 0 0 0 20 8 20 outdoor sky=3
sky stars count=64 opacity=0.5 group=3
sky cloud texture=cloud at=0,80,0 velocity=2,0,1 fade=700 size=50,40 radius=900
sky model model=moon.smf spin=0,0.1,0 group=3
)";
  SSceneDesc scene;
  std::string parseError;
  ASSERT_TRUE(parseSceneText(text, scene, parseError)) << parseError;
  String error;
  ASSERT_TRUE(load(buildSceneWorld(scene), error)) << (const char*)error;
  EXPECT_EQ(thePortalSet.getRoom(0)->skyLayerSelection, 3);
  ASSERT_TRUE(gSkyBox->layers[2]);
  EXPECT_FALSE(gSkyBox->layers[3]);
  EXPECT_EQ(gSkyBox->layers[0]->GetStars()->count, 64);
  EXPECT_FLOAT_EQ(gSkyBox->layers[0]->GetCommon()->opacity, 0.5f);
  const SkyBoxLayerTranslating* cloud = gSkyBox->layers[1]->GetTranslation();
  EXPECT_EQ(cloud->start.y, 80.0f);
  EXPECT_EQ(cloud->velocity.z, 1.0f);
  EXPECT_EQ(cloud->radius, 900.0f);
  EXPECT_EQ(gSkyBox->layers[1]->GetFade()->fadeDistance, 700.0f);
  EXPECT_EQ(gSkyBox->layers[1]->GetSize()->height, 40.0f);
  EXPECT_STREQ(gSkyBox->layers[1]->GetCommon()->textureName, "cloud");
  EXPECT_STREQ(gSkyBox->layers[2]->GetModel()->instance.modelName, "moon.smf");
  EXPECT_FLOAT_EQ(gSkyBox->layers[2]->GetSpin()->rate.y, 0.1f);
  // The model layer has no at=, yet its start height is expected to be -1.
  EXPECT_EQ(gSkyBox->layers[2]->GetTranslation()->start.y, -1.0f);
  const int32_t groups[4] = {3, 0, 3, 0};
  // Slot 3 has no layer and reads group 0, like the ungrouped cloud in slot 1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gSkyBox->layerGroups[i], groups[i]) << i;
}

// Each case edits a valid one-room world and expects the load to fail with the set-name prefix
// plus a specific message. A count of -2 gets the same bound message as 51.
TEST_F(SkyWaterTest, BrokenSkyBlocksFailTheLoad) {
  struct Case {
    const char* name;
    void (*edit)(SWorldDesc&);
    const char* message;
  };
  const Case cases[] = {
      {"kind 0", [](SWorldDesc& w) { w.skyLayers = {layerOf(1), layerOf(0)}; }, "Sky box: layer 1 has unknown kind 0"},
      {"kind 6", [](SWorldDesc& w) { w.skyLayers = {layerOf(6)}; }, "Sky box: layer 0 has unknown kind 6"},
      {"dome without model",
       [](SWorldDesc& w) {
         w.skyLayers = {layerOf(1)};
         w.skyLayers[0].modelName.clear();
       },
       "Sky box: a model layer has no model name"},
      {"model without model",
       [](SWorldDesc& w) {
         w.skyLayers = {layerOf(2), layerOf(5)};
         w.skyLayers[1].modelName.clear();
       },
       "Sky box: a model layer has no model name"},
      {"51 layers", [](SWorldDesc& w) { w.skyLayerCount = 51; }, "Sky box: 51 layers, at most 50"},
      {"negative count", [](SWorldDesc& w) { w.skyLayerCount = -2; }, "Sky box: -2 layers, at most 50"},
      {"257 stars",
       [](SWorldDesc& w) {
         w.skyLayers = {layerOf(4)};
         w.skyLayers[0].starCount = 257;
       },
       "Sky box: 257 stars in a star field, at most 256"},
      {"count beyond the records",
       [](SWorldDesc& w) {
         w.skyLayers = {layerOf(3)};
         w.skyLayerCount = 2;   // the moon's x (0) is read as the next kind
         w.moonDirection = CVector(0.0f, -1.0f, 0.0f);
       },
       "Sky box: layer 1 has unknown kind 0"},
  };
  // Each case starts from a fresh world, so no edit carries over into the next case.
  for (const Case& c : cases) {
    SWorldDesc world = sceneWorld();
    c.edit(world);
    String error;
    EXPECT_FALSE(load(world, error)) << c.name;
    EXPECT_EQ(std::string(error), std::string("Error loading set test.pst. ") + c.message) << c.name;
    // Either the sky box is empty or no rooms remain, so a failed load never leaves a half-built
    // set.
    EXPECT_TRUE(gSkyBox->isEmpty() || thePortalSet.getRoomCount() == 0) << c.name;
  }
}

// The timer starts at attack + sustain + decay (0.5 + 1 + 2 = 3.5) and counts down. Tracing the
// steps by time since the start: at 0.25 s the envelope is halfway up the 0.5 s attack (0.5), and
// it is 1 from 0.5 s to 1.5 s. At 2.5 s it is 1 s into the 2 s decay (0.5), and at 3.25 s it is 1
// - 1.75/2 = 0.125. At 4.25 s the timer is clamped to 0 and the envelope is 0.
TEST_F(SkyWaterTest, LightningEnvelopeRisesHoldsAndFalls) {
  CSkyBox sky;
  sky.setLightning(0.5f, 1.0f, 2.0f);
  EXPECT_FLOAT_EQ(sky.lightningTimer, 3.5f);
  const struct {
    float elapsed, envelope;
  } steps[] = {{0.25f, 0.5f}, {0.25f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.5f}, {0.75f, 0.125f}, {1.0f, 0.0f}};
  for (const auto& s : steps) {
    sky.process(s.elapsed);
    EXPECT_NEAR(sky.lightningEnvelope(), s.envelope, 1e-5f) << sky.lightningTimer;
  }
  EXPECT_EQ(sky.lightningTimer, 0.0f);
  sky.setLightning(0.0f, 0.0f, 1.0f);   // no attack: no division by zero
  EXPECT_FLOAT_EQ(sky.lightningEnvelope(), 1.0f);
}

// SetLayerType accepts slots 0 to 49 and kinds 1 to 5 here. Slot 50, slot -1 and kind 9 are
// refused. Layers are flagged loaded by hand so reinit and process act on them.
TEST_F(SkyWaterTest, LayersAnimateWrapFadeAndRestartOnAGroupChange) {
  CSkyBox sky;
  String error;
  CStrList warnings;
  ASSERT_TRUE(sky.SetLayerType(0, 3));
  ASSERT_TRUE(sky.SetLayerType(1, 3));
  ASSERT_TRUE(sky.SetLayerType(2, 2));
  ASSERT_TRUE(sky.SetLayerType(49, 4));
  EXPECT_FALSE(sky.SetLayerType(50, 1));
  EXPECT_FALSE(sky.SetLayerType(-1, 1));
  EXPECT_FALSE(sky.SetLayerType(3, 9));
  for (auto& l : sky.layers)
    if (l) l->loaded = true;

  // Straight up: never wraps, whatever the height reached.
  SkyBoxLayerTranslating* up = sky.layers[0]->GetTranslation();
  up->velocity = CVector(0.0f, 50.0f, 0.0f);
  up->radius = 10.0f;
  // Sideways: leaves the circle and comes back on the opposite side.
  SkyBoxLayerTranslating* side = sky.layers[1]->GetTranslation();
  side->start = CVector(0.0f, 100.0f, 0.0f);
  side->velocity = CVector(0.0f, 0.0f, 100.0f);
  sky.layers[1]->GetCommon()->opacity = 0.5f;
  SkyBoxLayerSpinning* spin = sky.layers[2]->GetSpin();
  spin->rate = CVector(0.0f, 0.0f, 4.0f);
  SkyBoxLayerWorldRotating* orbit = sky.layers[2]->GetWorldRotation();
  orbit->rate = CVector(0.0f, 4.0f, 0.0f);
  sky.layers[49]->GetCommon()->opacity = 0.5f;
  // The stars layer keeps its default count of 200, and reinit builds its four vertices and six
  // indices per star.
  ASSERT_TRUE(sky.reinit(error, warnings));

  EXPECT_EQ(sky.layers[49]->GetStars()->count, 200);
  // The alpha in the top byte is 127, the layer opacity 0.5 on a 0 to 255 scale.
  EXPECT_EQ(sky.layers[49]->GetStars()->vertices[199 * 4 + 3].color >> 24, 127u);
  // The last index of the last star is its fourth vertex, 199 * 4 + 3.
  EXPECT_EQ(sky.layers[49]->GetStars()->indices[199 * 6 + 5], 199 * 4 + 3);

  sky.process(6.0f);   // the cloud is 600 ft out
  EXPECT_NEAR(side->current.z, 600.0f, 1e-3f);
  SkyBoxLayerFading* fade = sky.layers[1]->GetFade();
  // 600 ft out, the fade gives 0.4, and the layer's own opacity of 0.5 scales that to 0.2 overall.
  EXPECT_NEAR(fade->opacity, 0.4f, 1e-5f);
  EXPECT_NEAR(fade->opacity * sky.layers[1]->GetCommon()->opacity, 0.2f, 1e-5f);
  // The spin rate of 4 for 6 s gives 24 radians, brought back into range by four full turns to 24
  // - 8π, about -1.13.
  EXPECT_NEAR(spin->current.z, 24.0f - 8.0f * 3.14159265f, 1e-4f);   // wrapped
  EXPECT_NEAR(orbit->current.y, 24.0f, 1e-4f);                      // not wrapped
  EXPECT_NEAR(orbit->position.x, 100.0f * std::sin(24.0f), 1e-3f);
  sky.process(5.0f);   // 1100 ft: past the 1000 ft radius
  EXPECT_NEAR(side->current.z, -(1000.0f - 0.00001f), 1e-2f);
  EXPECT_EQ(side->current.x, 0.0f);
  EXPECT_EQ(up->current.x, 0.0f);
  EXPECT_EQ(up->current.z, 0.0f);
  // The straight-up layer keeps x and z at 0. Its height is a start of 100 plus 50 ft/s over 11 s.
  EXPECT_NEAR(up->current.y, 100.0f + 550.0f, 1e-2f);

  String exception;
  // Index 3 is in range but has no layer, so it is refused like -1 and 50.
  for (int bad : {-1, 3, 50}) {
    exception = "";
    EXPECT_FALSE(sky.showLayer(bad, true, exception));
    EXPECT_EQ(std::string(exception), "CSkyBox::showLayer called with invalid layer index.");
  }
}

// The disc is mounted without the material file, so the lookup of absent.mtb fails.
TEST_F(SkyWaterTest, AMissingLayerMaterialFailsTheCacheAndIsForgotten) {
  TempDisc disc;
  disc.file("sets/none.txt", std::string("x"));
  disc.mount();
  CSkyBox sky;
  ASSERT_TRUE(sky.SetLayerType(7, 3));
  sky.layers[7]->loaded = true;
  SkyBoxLayerCommon* common = sky.layers[7]->GetCommon();
  common->materialName = "absent.mtb";
  common->noMaterial = false;
  String error;
  CStrList warnings;
  // A failed lookup names the material in the error and clears the layer's material, so a second
  // cache has nothing to look up and succeeds.
  EXPECT_FALSE(sky.cache(error, warnings));
  EXPECT_NE(std::string(error).find("absent"), std::string::npos) << (const char*)error;
  EXPECT_TRUE(common->noMaterial);
  EXPECT_TRUE(common->materialName.empty());
  EXPECT_FALSE(common->MaterialIsUsed());
  EXPECT_TRUE(sky.cache(error, warnings));   // nothing left to look up
  EXPECT_TRUE(gWater->cache(error, warnings));   // no level water: nothing to load
}

// Natives are found by canonical name and called with a raw frame: the object reference at offset
// 0, then 4-byte arguments from offset 4.
TEST_F(SkyWaterTest, ScriptNativesWorkOnTheGlobalSkyBoxAndRefuseNullObjectsAndBadLayers) {
  using VM = VelmorVirtualMachine;
  VM::init();
  CSkyBox::initClass();
  // Maps a declaration to its canonical name, finds the export and turns its address into a
  // callable native. It returns null if no export is found.
  auto native = [](const char* declaration) {
    char name[256];
    int frame = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName("CSkyBox", declaration, name, sizeof name, &frame));
    const VelmorExport* e = VM::findExport(name);
    EXPECT_NE(e, nullptr) << name;
    return e ? VM::nativeFromAddress(e->value) : nullptr;
  };
  const VelmorExport* global = VM::findExport("@CSkyBox gSkyBox");
  ASSERT_NE(global, nullptr);
  // The global's export value is a VM address. The reference word stored there must resolve to the
  // host gSkyBox.
  const uint8_t* word = VM::vmToHost(uint32_t(global->value), 4);
  ASSERT_NE(word, nullptr);
  const uint32_t self = frameWord(word, 0);
  EXPECT_EQ(VM::objectFromReference(self), gSkyBox);
  ASSERT_TRUE(gSkyBox->SetLayerType(49, 4));
  gSkyBox->layers[49]->visible = true;

  const char* show = "void showLayer(int layer, bool show)";
  const char* lightning = "void setLightning(float attack, float sustain, float decay)";
  uint8_t f[16] = {};
  setFrameInt(f, 0, int32_t(self));
  setFrameInt(f, 4, 49);
  setFrameInt(f, 8, 0);
  native(show)(f);
  EXPECT_FALSE(gSkyBox->layers[49]->visible);
  // The lightning call reuses frame f, so its three floats overwrite the showLayer arguments at
  // offsets 4, 8 and 12.
  setFrameFloat(f, 4, 0.5f);
  setFrameFloat(f, 8, 1.0f);
  setFrameFloat(f, 12, 2.0f);
  native(lightning)(f);
  EXPECT_FLOAT_EQ(gSkyBox->lightningTimer, 3.5f);
  EXPECT_FLOAT_EQ(gSkyBox->lightningDecay, 2.0f);

  struct Raise {
    const char* declaration;
    uint32_t object;
    int layer;
    const char* message;
  } raises[] = {
      {show, self, 50, "CSkyBox::showLayer called with invalid layer index."},
      {show, self, 3, "CSkyBox::showLayer called with invalid layer index."},   // an empty slot
      {show, 0, 49, "CSkyBox::showLayer - called on NULL object"},
      {lightning, 0, 0, "CSkyBox::setLightning - called on NULL object"},
  };
  // Each refused call must set exception code -10 and the given message. The code is zeroed first
  // so a stale value cannot pass.
  for (const Raise& r : raises) {
    uint8_t g[16] = {};
    setFrameInt(g, 0, int32_t(r.object));
    setFrameInt(g, 4, r.layer);
    VM::nativeFunctionExceptionCode = 0;
    native(r.declaration)(g);
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10) << r.message;
    EXPECT_EQ(std::string(static_cast<const char*>(VM::nativeFunctionExceptionMessage)), r.message);
  }
  // TearDown does not reset the global sky box, so the layer and lightning state set here is
  // cleared before the VM is killed.
  gSkyBox->reset();
  VM::kill();
}

// Arguments are pitch, bank, heading and a snap flag. In one second pitch moves 0.2 of its gap of
// 1, and heading moves the same fraction of its gap (-0.01 × 0.2 = -0.002). With the flag set, the
// bank is taken at once.
TEST_F(SkyWaterTest, SkyAnglesFollowTheTargetAtMostPointTwoPerSecond) {
  CSkyBox sky;
  sky.setAngles(1.0f, 0.0f, -0.01f, false);
  sky.process(1.0f);
  EXPECT_NEAR(sky.currentAngles.pitch, 0.2f, 1e-6f);
  EXPECT_NEAR(sky.currentAngles.heading, -0.002f, 1e-6f);
  sky.setAngles(0.3f, 0.2f, 0.1f, true);
  EXPECT_EQ(sky.currentAngles.bank, 0.2f);
}

// ---- water ----

SWaterFileDesc waterOf(int frames, int n) {
  SWaterFileDesc w;
  w.frameCount = frames;
  w.size = n;
  w.heightMultiplier = 0.5f;
  for (int f = 0; f < frames; ++f)
    for (int z = 0; z < n; ++z)
      for (int x = 0; x < n; ++x) w.frames.push_back(int8_t((f * 31 + z * 7 + x * 3) % 256 - 128));
  return w;
}

// Loads straight into the global water from memory, without a level.
bool loadWater(const SWaterFileDesc& w, String& error) {
  std::vector<uint8_t> bytes = writeWaterFile(w);
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  return gWater->loadBinary(in, error);
}

// Samples are 2.5 ft apart and the field repeats every size samples (8 here, so 20 ft). Each
// height is the base height plus the multiplier times the sample.
TEST_F(SkyWaterTest, WaterHeightsSampleBilinearlyRepeatAndFloorNegatives) {
  SWorldDesc world = sceneWorld();
  world.scene.waterEnabled = 1;
  world.scene.waterHeight = 3.0f;
  std::vector<uint8_t> water = writeWaterFile(waterOf(3, 8));
  String error;
  ASSERT_TRUE(load(world, error, &water)) << (const char*)error;
  ASSERT_TRUE(gWater->isEnabled());
  gWater->setHeight(3.0f, 0.0f);   // as the scene's initialisation does
  const float h = 3.0f, m = 0.5f;
  auto s = [](int f, int x, int z) { return float((f * 31 + z * 7 + x * 3) % 256 - 128); };
  float out = 0.0f;
  ASSERT_TRUE(gWater->getHeight(CVector(2.5f * 5, 0, 2.5f * 7), &out));
  EXPECT_FLOAT_EQ(out, h + m * s(0, 5, 7));   // the last sample of the row
  // x = 32.5 is sample 13, or 5 after wrapping by 8. z = 37.5 is sample 15, or 7, so this is the
  // same point as above.
  EXPECT_FLOAT_EQ(gWater->getDynamicHeight(CVector(2.5f * 13, 0, 2.5f * 7 + 20.0f)), h + m * s(0, 5, 7));
  EXPECT_FLOAT_EQ(gWater->getDynamicHeight(CVector(2.5f * 7 + 1.25f, 0, 0)),
                  h + m * 0.5f * (s(0, 7, 0) + s(0, 0, 0)));   // wraps to sample 0
  // -0.1 ft floors to sample -1, which wraps to 7. It lies 2.4 of the 2.5 ft toward sample 0,
  // which gives weights 0.04 and 0.96.
  EXPECT_FLOAT_EQ(gWater->getDynamicHeight(CVector(-0.1f, 0, 0)),
                  h + m * (0.04f * s(0, 7, 0) + 0.96f * s(0, 0, 0)));
  // A null output pointer still reports that water is present.
  EXPECT_TRUE(gWater->getHeight(CVector(0, 0, 0), nullptr));

  // F frames repeat every F calls.
  float first = gWater->getDynamicHeight(CVector(2.5f, 0, 2.5f));
  gWater->process(0.016f);
  EXPECT_FLOAT_EQ(gWater->getDynamicHeight(CVector(2.5f, 0, 2.5f)), h + m * s(1, 1, 1));
  // Frames advance one per call whatever the elapsed time, so even 5 s moves only from frame 1 to
  // 2. The next call wraps back to frame 0.
  gWater->process(5.0f);
  EXPECT_EQ(gWater->currentFrame, 2);
  gWater->process(0.0f);
  EXPECT_FLOAT_EQ(gWater->getDynamicHeight(CVector(2.5f, 0, 2.5f)), first);

  thePortalSet.unload();
  world.scene.waterEnabled = 0;
  ASSERT_TRUE(load(world, error)) << (const char*)error;
  EXPECT_FALSE(gWater->getHeight(CVector(0, 0, 0), &out));
  // Without water, getHeight reports none and the dynamic height falls back to the lowest point of
  // the set's bounds.
  EXPECT_FLOAT_EQ(gWater->getDynamicHeight(CVector(1, 2, 3)), thePortalSet.setBounds.min.y);
}

// Each case edits a valid 2-frame, 4-wide file. A null message means the load must succeed, and
// any failure must leave the water disabled.
TEST_F(SkyWaterTest, WaterHeadersAreChecked) {
  struct Case {
    const char* name;
    void (*edit)(SWaterFileDesc&);
    const char* message;   // null: loads
  };
  const Case cases[] = {
      {"size 128", [](SWaterFileDesc& w) { w = waterOf(1, 128); }, nullptr},
      {"size 129", [](SWaterFileDesc& w) { w.size = 129; },
       "Precomputed water cannot be converted from size(129) to Gen2 size(128)"},
      {"magic", [](SWaterFileDesc& w) { w.magic[3] = '1'; }, "CWater::loadBinary - Invalid WDF file.  WDF1 != WDF2\n"},
      {"size 0", [](SWaterFileDesc& w) { w.size = 0; }, "CWater::loadBinary - 2 frames of size 0"},
      {"no frames", [](SWaterFileDesc& w) { w.frameCount = 0; }, "CWater::loadBinary - 0 frames of size 4"},
      {"negative size", [](SWaterFileDesc& w) { w.size = -4; }, "CWater::loadBinary - 2 frames of size -4"},
      {"short frames", [](SWaterFileDesc& w) { w.frames.pop_back(); },
       "CWater::loadBinary - 32 frame bytes, and the file is shorter"},
      {"huge frame count", [](SWaterFileDesc& w) { w.frameCount = 0x7fffffff; },
       "CWater::loadBinary - 34359738352 frame bytes, and the file is shorter"},
  };
  for (const Case& c : cases) {
    SWaterFileDesc w = waterOf(2, 4);
    c.edit(w);
    String error;
    bool ok = loadWater(w, error);
    if (!c.message) {
      EXPECT_TRUE(ok) << c.name << ": " << (const char*)error;
      EXPECT_EQ(gWater->size, 128);
    } else {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(std::string(error), c.message) << c.name;
      EXPECT_FALSE(gWater->isEnabled()) << c.name;
    }
  }
  // A level with water enabled but no .wdf on the disc fails the whole set load.
  SWorldDesc world = sceneWorld();
  world.scene.waterEnabled = 1;
  String error;
  EXPECT_FALSE(load(world, error));
  EXPECT_EQ(std::string(error), "Error loading set test.pst. Can't open sets/test.wdf.");
}

// Twice the signed area of a triangle of grid indices (x, z) in a grid `side` wide.
int crossOf(const std::vector<uint16_t>& idx, size_t t, int side) {
  // Splits each index into x = index mod side and z = index / side. The result is a 2D cross
  // product, so zero means a degenerate triangle.
  int ax = idx[t] % side, az = idx[t] / side, bx = idx[t + 1] % side, bz = idx[t + 1] / side;
  int cx = idx[t + 2] % side, cz = idx[t + 2] / side;
  return (bx - ax) * (cz - az) - (bz - az) * (cx - ax);
}

// For every level and stitching mask, patch n = 2^level cells wide, on a grid of n + 1 vertices
// per side, must have no degenerate triangles and a single winding. The absolute areas must sum to
// the square's 2n².
TEST_F(SkyWaterTest, PatchesCoverTheirSquareAndStitchedEdgesSkipEverySecondVertex) {
  String error;
  ASSERT_TRUE(loadWater(waterOf(1, 4), error)) << (const char*)error;
  for (int level = 0; level < CWater::kLevels; ++level)
    for (int bits = 0; bits < CWater::kStitchings; ++bits) {
      const SWaterPatch& p = gWater->pat[level][bits];
      const int n = 1 << level, side = n + 1;
      ASSERT_EQ(p.indices.size(), size_t(p.triangleCount) * 3);
      EXPECT_LE(p.triangleCount * 6, 12 * n * n + 100);
      int area = 0, sign = 0;
      for (size_t t = 0; t < p.indices.size(); t += 3) {
        int c = crossOf(p.indices, t, side);
        ASSERT_NE(c, 0) << level << "/" << bits;
        area += std::abs(c);
        if (!sign) sign = c > 0 ? 1 : -1;
        EXPECT_EQ(sign, c > 0 ? 1 : -1) << "winding at " << level << "/" << bits;
        for (int k = 0; k < 3; ++k) {
          int x = p.indices[t + k] % side, z = p.indices[t + k] / side;
          // Patches of one cell have no odd edge vertices to skip, so only n ≥ 2 is checked.
          if (n < 2) continue;
          // Bit 1 stitches the x = 0 edge, bit 4 x = n, bit 8 z = 0 and bit 2 z = n. On a stitched
          // edge no odd-numbered vertex may be used.
          bool skipped = ((x == 0 && (bits & 1)) || (x == n && (bits & 4))) ? (z & 1)
                         : ((z == 0 && (bits & 8)) || (z == n && (bits & 2))) ? (x & 1)
                                                                               : false;
          EXPECT_FALSE(skipped) << "vertex " << x << "," << z << " at " << level << "/" << bits;
        }
      }
      EXPECT_EQ(area, 2 * n * n) << level << "/" << bits;
      if (bits == 0) {
        EXPECT_EQ(p.triangleCount, 2 * n * n);
      }
    }
  // Thresholds are squared distances, 7680² for level 0 down to 30² for level 4, each a quarter of
  // the one before.
  EXPECT_FLOAT_EQ(gWater->lodLevel[0], 7680.0f * 7680.0f);
  EXPECT_FLOAT_EQ(gWater->lodLevel[4], 30.0f * 30.0f);
  const struct {
    float d;
    int level;
  } lods[] = {{29.9f, 4}, {30.0f, 3}, {119.0f, 3}, {479.0f, 2}, {1919.0f, 1}, {1920.0f, 0}, {9000.0f, 0}};
  // A distance exactly on a threshold takes the coarser level, so 30 ft gives 3 and 1920 ft gives
  // 0.
  for (const auto& l : lods) EXPECT_EQ(gWater->levelForDistance(l.d * l.d), l.level) << l.d;

  // The still ring: 792 triangles around a hole of 2 x 2 cells that is the
  // patch grid's 1,240 ft square.
  EXPECT_EQ(gWater->stillTriangleCount, 792);
  // The ring is a 21 × 21 vertex grid of 400 cells, 800 triangles, less 8 for the 2 × 2 hole,
  // which gives 792. Index 440 is its last vertex.
  ASSERT_EQ(gWater->stillIndices.size(), 792u * 3);
  std::set<int> used(gWater->stillIndices.begin(), gWater->stillIndices.end());
  EXPECT_EQ(used.count(10 * 21 + 10), 0u);   // the centre vertex lies in the hole
  EXPECT_EQ(used.count(440), 1u);
  const SWaterVertex& lo = gWater->stillVertices[9 * 21 + 9];
  const SWaterVertex& hi = gWater->stillVertices[11 * 21 + 11];
  EXPECT_FLOAT_EQ(hi.position.x - lo.position.x, 31 * 40.0f);
  EXPECT_FLOAT_EQ(lo.position.y, 127.98f);
  EXPECT_FLOAT_EQ(gWater->stillVertices[0].position.x, -6400.0f + 40.0f);
  EXPECT_FLOAT_EQ(gWater->stillVertices[440].position.z, 6400.0f);
}

// Lays out a 31 × 31 grid of patches centred on the camera's patch, so the origin is that patch
// minus 15 on each axis.
TEST_F(SkyWaterTest, PatchGridCentresOnTheCameraAndStitchesFinerPatchesOnly) {
  String error;
  ASSERT_TRUE(loadWater(waterOf(1, 4), error)) << (const char*)error;
  int32_t origin[2];
  uint8_t levels[31 * 31], bits[31 * 31];
  gWater->setHeight(0.0f, 0.0f);
  gWater->layoutPatches(CVector(-0.1f, 10.0f, 45.0f), origin, levels, bits);
  EXPECT_EQ(origin[0], -1 - 15);   // -0.1 ft lies in sample -1, patch -1
  EXPECT_EQ(origin[1], 1 - 15);
  EXPECT_EQ(levels[15 * 31 + 15], 4);   // the camera's patch
  EXPECT_EQ(levels[0], 1);               // a far corner
  for (int j = 0; j < 31; ++j)
    for (int i = 0; i < 31; ++i) {
      // Edge bits use the same layout as the patch masks. A bit is set only where the neighbour on
      // that side has a lower, coarser level, and patches on the grid's border get no bit on that
      // side.
      int k = j * 31 + i, l = levels[k];
      auto coarser = [&](int di, int dj) {
        int x = i + di, z = j + dj;
        return x >= 0 && x < 31 && z >= 0 && z < 31 && levels[z * 31 + x] < l;
      };
      int expected = (coarser(-1, 0) ? 1 : 0) | (coarser(0, 1) ? 2 : 0) | (coarser(1, 0) ? 4 : 0) |
                     (coarser(0, -1) ? 8 : 0);
      EXPECT_EQ(bits[k], expected) << i << "," << j;
    }
}

}  // namespace
