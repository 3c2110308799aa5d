// A whole world frame: a set written by the world writer from scene text,
// with a sky dome, the global sea and a breakable stack of crates, loaded
// and streamed in by the level container, and drawn by the render view
// (display list, scenes, the sky in the clear, the level passes, the water)
// over the real back end and the software GPU. Checked at sample pixels;
// a failing frame is written as a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "core/random.h"
#include "core/str_list.h"
#include "game/damage_info.h"
#include "game/game_view.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "host/vi/vi.h"
#include "platform/render_device.h"
#include "core/thread.h"
#include "platform/vertex_formats.h"
#include "platform/render_fixture.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/dyntex.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/texture.h"
#include "tools/material_writer.h"
#include "tools/model_writer.h"
#include "tools/packet_writer.h"
#include "tools/tex_file_writer.h"
#include "tools/water_writer.h"
#include "tools/world_writer_scene.h"
#include "world/chunkable.h"
#include "world/portal.h"
#include "world/portal_light.h"
#include "world/portbrek.h"
#include "world/skybox.h"
#include "world/water.h"
#include "world_test_support.h"

namespace {

constexpr int kEfbW = 640, kEfbH = 448;

// The sample disc's school (data/world/school.scene) with one classroom,
// made into a seaside: the hall looks out through a wide doorway over the
// sunken yard, its low walls, the sea at y = -4 over its floor and beyond
// its far wall, the sky above; a glass pane fills part of the doorway and a
// stack of crates in the yard sticks out of the water.
const char* kScene = R"(material floor floor.tga
material wall wall.tga
material ceiling ceiling.tga
material ground ground.tga
ambient 0.3 0.3 0.35
moon 120 120 140
room hall 0 0 -16 40 12 0 floor=floor wall=wall ceiling=ceiling ground=1
room class_a 0 0 -36 20 10 -16 floor=floor wall=wall ceiling=ceiling ground=2
room yard 0 -6 0 40 -2 60 outdoor floor=ground wall=wall ground=5 sky=1
sky dome texture=sky.tga group=1
doorway hall class_a 8 0 -16 12 0 -16 12 8 -16 8 8 -16
doorway hall yard 12 0 0 28 0 0 28 10 0 12 10 0
light hall_lamp omni 20 10 -8 255 240 220 30
light class_a_lamp omni 10 8 -26 255 255 255 24
breaker window yard hp=10
piece intact 22 0 0.05 28 10 0.15
piece broken 22 0 0.05 28 1 0.15
breaker crates yard hp=30 threshold=2
piece intact 18 -4 18 22 0 22
piece chunk 18 -2 18 19 -1 19
piece chunk 21 -1 19 22 0 20
piece broken 18 -4 18 22 -3.5 22
)";

constexpr float kWaterHeight = -4.0f;

// Texture colours; the light-mapped level draws them doubled.
struct SColour {
  const char* texture;
  uint32_t rgb;
};
const SColour kTextures[] = {{"floor", 0x603010}, {"wall", 0x2040C0}, {"ceiling", 0x40A040},
                             {"ground", 0x505050}, {"crate", 0x705000}, {"sky", 0x9030A0},
                             {"glass", 0x300010}};
constexpr uint32_t kFloor = 0xC06020, kWall = 0x4080FF, kCeiling = 0x80FF80, kGround = 0xA0A0A0, kCrate = 0xE0A000;
constexpr uint32_t kSky = 0x9030A0;   // the dome draws unlit

std::vector<uint8_t> solidTexture(uint32_t rgb) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255});
  STexFileHeader header;
  header.width = header.height = 4;
  return writeTexFile(header, texPayloadGC32Bit(rgba, 4, 4, 0));
}

// A closed box around the origin, both windings: a dome seen from inside.
SModelDesc domeModel(float half) {
  SModelPartDesc p;
  p.name = "dome";
  std::vector<SPacketVertex> v;
  std::vector<uint16_t> tris;
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      const int u = (axis + 1) % 3, w = (axis + 2) % 3;
      const uint16_t base = uint16_t(v.size());
      const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (const auto& c : corners) {
        SPacketVertex x;
        x.position[axis] = sign * half;
        x.position[u] = c[0] * half;
        x.position[w] = c[1] * half;
        x.normal[0] = x.normal[1] = x.normal[2] = 0;
        x.normal[axis] = -sign;
        x.uv0[0] = (c[0] + 1) / 2;
        x.uv0[1] = (c[1] + 1) / 2;
        v.push_back(x);
      }
      for (uint16_t i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}) tris.push_back(uint16_t(base + i));
    }
  for (int k = 0; k < 3; ++k) {
    p.boxMin[k] = -half;
    p.boxMax[k] = half;
  }
  SPacketLayout layout;
  layout.flags = kVtxFlagPosition | kVtxFlagNormal | kVtxFlagUV0;
  p.packet.vertexType = CRenderPacket::kGCPacket;
  p.packet.vertexCount = int(v.size());
  p.packet.faceCount = int(tris.size() / 3);
  p.packet.gpuData = writeGCPacket(layout, v, tris);
  SModelDesc m;
  m.materials.resize(1);
  m.parts = {p};
  for (int k = 0; k < 3; ++k) {
    m.boxMin[k] = -half;
    m.boxMax[k] = half;
  }
  return m;
}

// Gentle waves: two frames of 16 x 16 samples.
SWaterFileDesc sea() {
  SWaterFileDesc w;
  w.frameCount = 2;
  w.size = 16;
  w.heightMultiplier = 0.01f;
  for (int f = 0; f < w.frameCount; ++f)
    for (int z = 0; z < w.size; ++z)
      for (int x = 0; x < w.size; ++x)
        w.frames.push_back(int8_t(std::lround(60.0f * std::sin(0.39f * float(x + 3 * f)) * std::cos(0.78f * float(z)))));
  return w;
}

// The camera a frame was drawn with, for projecting world points.
struct SFrameCamera {
  CVector eye, right, up, forward;
  float zoomX = 1, zoomY = 1;
  void capture() {
    eye = CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    right = CVector(CMini3D::vm1, CMini3D::vm4, CMini3D::vm7);
    up = CVector(CMini3D::vm2, CMini3D::vm5, CMini3D::vm8);
    forward = CVector(CMini3D::vm3, CMini3D::vm6, CMini3D::vm9);
    zoomX = CMini3D::zoomX;
    zoomY = CMini3D::zoomY;
  }
};

uint32_t channelDistance(uint32_t a, uint32_t b) {
  uint32_t worst = 0;
  for (int shift : {16, 8, 0}) {
    const int d = std::abs(int(a >> shift & 255) - int(b >> shift & 255));
    worst = std::max(worst, uint32_t(d));
  }
  return worst;
}

// The render API's states a frame may change; each frame must leave the same.
struct SRenderStates {
  int32_t values[12] = {};
  void capture() {
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const int32_t v[12] = {CMini3D::polyFlag,     CMini3D::fogFlag,   CMini3D::blendFlag,
                           CMini3D::srcBlend,     CMini3D::destBlendFlag, CMini3D::cullMode,
                           CMini3D::useLighting,  CMini3D::getMultiTextureBlend(), CMini3D::renderToTextureFlag,
                           g_bInvertCullMode,     int32_t(x2),        int32_t(y2)};
    std::copy(v, v + 12, values);
  }
  bool operator==(const SRenderStates& o) const { return std::equal(values, values + 12, o.values); }
};

class WorldFrame : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    SSceneDesc scene;
    std::string error;
    ASSERT_TRUE(parseSceneText(kScene, scene, error)) << error;
    SWorldDesc world = buildSceneWorld(scene);
    world.scene.waterEnabled = 1;
    world.scene.waterHeight = kWaterHeight;
    // The crates' pieces get their own material, the window's an additive glass.
    world.materials.push_back(SMaterialRecord());
    world.materials.back().textures[0] = "crate.tga";
    world.materials.push_back(SMaterialRecord());
    world.materials.back().textures[0] = "glass.tga";
    world.materials.back().blendMode = 2;
    const int16_t crate = int16_t(world.materials.size() - 2), glass = int16_t(crate + 1);
    for (SRoomDesc& room : world.rooms)
      for (SRenderPartDesc& part : room.renderParts) {
        if (part.name.rfind("crates_", 0) == 0) part.materialIndex = crate;
        if (part.name.rfind("window_", 0) == 0) part.materialIndex = glass;
      }
    tree.add("sets/school.bst", writeWorldFile(world));
    // The same rooms without the sea and the sky.
    world.scene.waterEnabled = 0;
    world.skyLayers.clear();
    tree.add("sets/plain.bst", writeWorldFile(world));
    // The same rooms again with their light baked into the vertices.
    SSceneDesc lit;
    ASSERT_TRUE(parseSceneText(std::string("bakelight\n") + kScene, lit, error)) << error;
    SWorldDesc litWorld = buildSceneWorld(lit);
    litWorld.skyLayers.clear();
    tree.add("sets/lit.bst", writeWorldFile(litWorld));
    tree.add("sets/school.wdf", writeWaterFile(sea()));
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    for (const SColour& t : kTextures) tree.add(std::string("art/") + t.texture + ".tex", solidTexture(t.rgb));
    for (const char* art : {"art/blackcube.tex", "art/_default_env_cube.tex", "art/lights/default_spot.tex",
                            "art/lights/default_spot_falloff.tex", "art/lights/default_omni_falloff.tex",
                            "art/lights/default_fake_spot.tex", "art/lights/default_fake_spot_falloff.tex",
                            "art/lights/slow_spot_falloff.tex", "art/volfog.tex"})
      tree.add(art, solidTexture(0x404040));
    tree.add("models/skydome01.smb", writeModelFile(domeModel(50.0f)));
    ASSERT_TRUE(tree.mount());

    unloadDLL();
    initTexture(768);
    // The water's reflection and back-buffer textures.
    gSpecialTextures.renderTextureCount = 3;
    for (int i = 0; i < 3; ++i) gSpecialTextures.renderTextureSize[i][0] = gSpecialTextures.renderTextureSize[i][1] = 256;
    String apiError;
    ASSERT_TRUE(CMini3D::setAcceleration(apiError)) << (const char*)apiError;
    CMini3D::createSpecialTextures();
    CMini3D::cache2DTextures();
    // A fatal report thrown through a loader in another test may have left
    // references behind: start from an empty cache.
    for (int i = 0; i < CMaterialCache::cacheUsedCount; ++i) CMaterialCache::cacheList[i]->refCount = 0;
    CMaterialCache::removeUnused();
    for (CMaterialCacheEntry*& e : CMaterialCache::stockMaterialList) e = nullptr;
    CMaterialCache::materialCacheInitted = false;
    CMaterialCache::init();
    CModelCache::init();
    started = true;
    CStrList lightErrors, lightWarnings;
    ASSERT_TRUE(CBasicLightInfo::cacheDefaultLightTextures(lightErrors, lightWarnings));

    view.setWindow(0, 0, 640, 480);
    view.fieldOfView = 18.0f;
    CStrList missing, warnings;
    ASSERT_TRUE(view.cache(missing, warnings));
    gGameViewList[0] = &view;
    gGameViewCount = 1;
    list = std::make_unique<CDisplayList>();
    loadSet();
  }
  void TearDown() override {
    if (HasFailure()) writePng();
    thePortalSet.resetChunks();
    gGameViewCount = 0;
    gGameViewList[0] = nullptr;
    if (started) {
      CMini3D::finishDMA();   // the GPU done with the packets before they go
      list.reset();
      thePortalSet.unload();
      CModelCache::kill();
      CMaterialCache::kill();
      killTexture();
      CMini3D::restoreVideoMode();
    }
    gSpecialTextures.renderTextureCount = 0;
    RenderDeviceTest::TearDown();
  }

  // Loads, sets up and caches the set, as a level start does.
  void loadSet(const char* name = "school") {
    String error;
    CStrList warnings, errors;
    ASSERT_TRUE(thePortalSet.load(name, error, warnings)) << (const char*)error;
    ASSERT_TRUE(thePortalSet.initScene(error)) << (const char*)error;
    ASSERT_TRUE(thePortalSet.cache(errors, warnings)) << (errors.count ? errors.get(0) : "");
    const bool school = std::string(name) == "school";
    ASSERT_EQ(thePortalSet.getWaterEnable(), school);
    ASSERT_EQ(gSkyBox->isEmpty(), !school);
  }

  // Puts the camera at p (turned by `heading`), streams the rooms it needs in
  // (bounded) and draws one frame as the game loop does.
  void frame(const CVector& p, float heading = 0.0f) {
    view.updateHistory();
    view.position = view.visibilityPosition = p;
    view.orientation = CEulerAngles(0.0f, heading, 0.0f);
    thePortalSet.streamingRefreshRequest = true;
    for (int i = 0; i < 2000 && !roomsStreamed(); ++i) {
      thePortalSet.processStreamingGeometry(false);
      if (!roomsStreamed()) sleepThread(0.001);
    }
    ASSERT_TRUE(roomsStreamed());
    const std::string fatal = worldtest::fatalText([&] {
      CMini3D::setARGB(0xFF000000u);
      CMini3D::beginScene();
      CMini3D::clear(0x1 | 0x2 | 0x10);
      CMini3D::setARGB(0xFFFFFFFFu);
      view.createDisplayList(*list);
      camera.capture();
      view.renderDisplayList(*list);
      CMini3D::endScene();
      CMini3D::finishDMA();
    });
    EXPECT_EQ(fatal, "");
  }
  // Every room of the set: the hall's PVS holds them all.
  static bool roomsStreamed() {
    for (int r = 0; r < thePortalSet.getRoomCount(); ++r)
      if (!thePortalSet.getRoom(r)->streamedIn) return false;
    return true;
  }

  // The frame's colour (0xRRGGBB) where a world point lands.
  uint32_t at(const CVector& p) const {
    const CVector v = p - camera.eye;
    const float z = v * camera.forward;
    const float x = 320 + (v * camera.right) / z * camera.zoomX * 320;
    const float y = 240 - (v * camera.up) / z * camera.zoomY * 240;
    if (z <= 0 || x < 0 || x >= 640 || y < 0 || y >= 480) return 0xDEADu;
    return hostGXEfbColor(uint32_t(x), uint32_t(y * kEfbH / 480)) >> 8;
  }
  static std::vector<uint32_t> efb() {
    std::vector<uint32_t> pixels(size_t(kEfbW) * kEfbH);
    for (int y = 0; y < kEfbH; ++y)
      for (int x = 0; x < kEfbW; ++x) pixels[size_t(y) * kEfbW + x] = hostGXEfbColor(uint32_t(x), uint32_t(y));
    return pixels;
  }
  static void writePng(const std::string& suffix = "") {
    std::vector<uint8_t> rgba(size_t(kEfbW) * kEfbH * 4);
    const std::vector<uint32_t> pixels = efb();
    for (size_t i = 0; i < pixels.size(); ++i)
      for (int k = 0; k < 4; ++k) rgba[i * 4 + k] = uint8_t(pixels[i] >> (24 - 8 * k));
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = std::string(info->test_suite_name()) + "." + info->name() + suffix + ".png";
    if (hostWritePNG(path.c_str(), rgba.data(), kEfbW, kEfbH)) ADD_FAILURE() << "frame written to " << path;
  }
  static int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
  }

  // The level, the sky and the water where they should be, from wherever the
  // camera stands in the hall facing the doorway.
  void expectWorld(const char* when) {
    struct Sample {
      CVector point;
      uint32_t colour;
      const char* what;
    } samples[] = {
        {{20, 11, 0}, kWall, "hall wall over the doorway"},
        {{29.5f, 6, 0}, kWall, "hall wall right of the doorway"},
        // Where the sea lies behind it, in the frame's top-left corner that
        // the water's reflection textures borrow.
        {{10, 4.2f, 0}, kWall, "hall wall left of the doorway"},
        {{20, 12, -1.5f}, kCeiling, "hall ceiling"},
        {{20, 0, -3}, kFloor, "hall floor"},
        {{16, 8.5f, 0}, kSky, "sky through the doorway"},
        {{25, 8.5f, 0.1f}, kSky + 0x600020, "sky through the window's additive glass"},
        {{20, -2.5f, 60}, kWall, "yard's far wall over the water"},
        {{20, -1, 18}, kCrate, "the crates"},
    };
    for (const Sample& s : samples)
      EXPECT_LE(channelDistance(at(s.point), s.colour), 8u)
          << when << ": " << s.what << std::hex << " got " << at(s.point) << " want " << s.colour;
    // The sea beyond the yard's wall, below the horizon: neither sky nor the
    // black of the planes under it, but the water's teal reflection.
    const uint32_t far = at(CVector(20, kWaterHeight, 400));
    EXPECT_GT(channelDistance(far, kSky), 24u) << when << std::hex << " far sea " << far;
    EXPECT_GT(far >> 8 & 255, 16u) << when << std::hex << " far sea " << far;
    // The sea inside the yard tints its floor.
    const uint32_t near = at(CVector(16, kWaterHeight, 12));
    EXPECT_GT(channelDistance(near, kGround), 8u) << when << std::hex << " yard sea " << near;
  }

  DiscTestTree tree;
  CGameView view;
  std::unique_ptr<CDisplayList> list;
  SFrameCamera camera;
  bool started = false;
};

}  // namespace

TEST_F(WorldFrame, SkyLevelAndWaterEachCoverTheirPixels) {
  frame(CVector(20, 5, -12));
  expectWorld("first frame");
}

// Standing in the outdoor yard above the water: no doorway between the
// camera and the sky, the sea close below with its wavy normals, the crates
// in front.
TEST_F(WorldFrame, FromTheOutdoorYardTheSkyAndTheSeaSurroundTheCrates) {
  frame(CVector(20, 1, 10));
  const struct {
    CVector point;
    uint32_t colour;
    const char* what;
  } samples[] = {{{20, 20, 60}, kSky, "sky over the far wall"},
                 {{8, 12, 50}, kSky, "sky up to the left"},
                 {{20, -2.5f, 60}, kWall, "far wall over the water"},
                 {{20, -1, 18}, kCrate, "the crates"}};
  for (const auto& s : samples)
    EXPECT_LE(channelDistance(at(s.point), s.colour), 8u) << s.what << std::hex << " got " << at(s.point);
  const uint32_t sea = at(CVector(20, kWaterHeight, 300)), yard = at(CVector(30, kWaterHeight, 14));
  EXPECT_GT(channelDistance(sea, kSky), 24u) << std::hex << "far sea " << sea;
  EXPECT_GT(sea >> 8 & 255, 16u) << std::hex << "far sea " << sea;
  EXPECT_GT(channelDistance(yard, kGround), 8u) << std::hex << "yard sea " << yard;
}

// The camera steps and turns, faces the classroom, goes out into the yard,
// then comes back: the second place sees the same world, the classroom
// frame shows only what is inside, and the first frame repeats pixel for
// pixel, the render states left alike after every frame (nothing of one
// frame leaks into the next: blends, culling, the per-material lists, the
// sky group, the reflection).
TEST_F(WorldFrame, AMovedCameraSeesTheSameWorldAndComingBackRepeatsTheFrame) {
  frame(CVector(20, 5, -12));
  const std::vector<uint32_t> first = efb();
  SRenderStates after;
  after.capture();
  EXPECT_EQ(g_bInvertCullMode, 0);
  EXPECT_EQ(CMini3D::renderToTextureFlag, 0);

  frame(CVector(19, 5.5f, -13), 0.06f);
  expectWorld("moved");
  EXPECT_GT(differing(first, efb()), 10000);   // it did move
  SRenderStates moved;
  moved.capture();
  EXPECT_TRUE(moved == after);

  // Turned round to the classroom: no sky, no yard, no crates in sight.
  frame(CVector(10, 4, -4), 3.14159265f);
  const struct {
    CVector point;
    uint32_t colour;
    const char* what;
  } inside[] = {{{10, 0, -30}, kFloor, "classroom floor through its doorway"},
                {{10, 5, -36}, kWall, "classroom's far wall"},
                {{16, 6, -16}, kWall, "hall's back wall"}};
  for (const auto& s : inside)
    EXPECT_LE(channelDistance(at(s.point), s.colour), 8u) << s.what << std::hex << " got " << at(s.point);
  SRenderStates turned;
  turned.capture();
  EXPECT_TRUE(turned == after);

  // Out into the yard: the sky seen from its own room, the sea close by.
  frame(CVector(20, 1, 10));
  EXPECT_LE(channelDistance(at(CVector(20, 20, 60)), kSky), 8u) << std::hex << at(CVector(20, 20, 60));

  frame(CVector(20, 5, -12));
  EXPECT_EQ(differing(first, efb()), 0);
  SRenderStates back;
  back.capture();
  EXPECT_TRUE(back == after);
}

// Unloading the set and loading another one without sea and sky, then the
// first again, drawing each: nothing of an earlier load is used (the sky's
// layers and textures, the water's tables and reflection, the rooms'
// streamed blocks, the per-material lists) and the first frame comes back.
TEST_F(WorldFrame, AReloadedSetDrawsTheSameFrame) {
  frame(CVector(20, 5, -12));
  const std::vector<uint32_t> first = efb();
  thePortalSet.unload();
  loadSet("plain");
  frame(CVector(20, 5, -12));
  // The level as before; through the doorway the clear's black, no sea.
  EXPECT_LE(channelDistance(at(CVector(20, 11, 0)), kWall), 8u) << std::hex << at(CVector(20, 11, 0));
  EXPECT_LE(channelDistance(at(CVector(20, -1, 18)), kCrate), 8u) << std::hex << at(CVector(20, -1, 18));
  for (const CVector& p : {CVector(16, 8.5f, 0), CVector(20, kWaterHeight, 400)})
    EXPECT_EQ(at(p), 0u) << std::hex << at(p);
  const uint32_t bare = at(CVector(16, kWaterHeight, 12));   // the yard's floor where the sea was
  EXPECT_LE(channelDistance(bare, kGround), 8u) << std::hex << bare;
  thePortalSet.unload();
  loadSet();
  frame(CVector(20, 5, -12));
  expectWorld("reloaded");
  EXPECT_EQ(differing(first, efb()), 0);
}

// The window and the crates break: the pane leaves the bare sky, the intact
// stack goes and its chunks fly off as debris, drawn where they flew through
// the same passes as the level, the sky and the water; a reload with debris
// in flight starts from whole crates and glass again.
TEST_F(WorldFrame, ABrokenWindowShowsTheSkyAndBrokenCratesThrowDebrisThroughTheFrame) {
  frame(CVector(20, 5, -12));
  const int index = thePortalSet.findBreakerByName("crates"), pane = thePortalSet.findBreakerByName("window");
  ASSERT_GE(index, 0);
  ASSERT_GE(pane, 0);
  CBreaker& crates = *thePortalSet.breakers[size_t(index)];
  thePortalSet.breakers[size_t(pane)]->die();
  struct SFrameTime {
    int saved = deltaT;
    SFrameTime() { deltaT = 6554 / 2; }   // 0.05 s frames
    ~SFrameTime() { deltaT = saved; }
  } frameTime;
  gRandomNumber.store(4242);
  crates.die();
  ASSERT_TRUE(crates.broken);
  int flying = 0;
  for (const SBreakerLogicalPart& p : crates.logicalParts) flying += p.status == eBreakerPartDebris;
  EXPECT_EQ(flying, 1);   // one debris slot: the last chunk broken off takes it
  for (int step = 0; step < 3; ++step) {
    thePortalSet.process();   // the frame's update: the sea's next frame, the sky, the debris
    frame(CVector(20, 5, -12));
    const std::string when = "debris frame " + std::to_string(step);
    // The window's glass is gone but for its frame, which is below the sample.
    EXPECT_LE(channelDistance(at(CVector(25, 8.5f, 0.1f)), kSky), 8u) << when;
    // The stack's face is gone: what lay behind it shows.
    EXPECT_GT(channelDistance(at(CVector(20.5f, -1, 18)), kCrate), 40u) << when;
    for (size_t k = 0; k < crates.logicalParts.size(); ++k) {
      const SBreakerLogicalPart& p = crates.logicalParts[k];
      if (p.status != eBreakerPartDebris) continue;
      // Each chunk is drawn where it flew: its piece moved by its pose.
      const CVector centre = p.transform.transform(p.position);
      if (step == 2) {
        EXPECT_GT((centre - p.position).length(), 0.5f) << "chunk " << k;   // it flew
      }
      EXPECT_LE(channelDistance(at(centre), kCrate), 8u)
          << when << " chunk " << k << std::hex << " got " << at(centre);
    }
  }

  thePortalSet.unload();
  loadSet();
  frame(CVector(20, 5, -12));
  expectWorld("reloaded after the break");
}

// The rooms with baked light are drawn vertex-lit: each face shows its
// texture times the light its vertices keep (stored at half, doubled by the
// blend), not the doubled texture of a light-mapped face without a light map.
// Under the hall's lamp the floor is lit by it and the ambient; farther off,
// where the lamp strikes at a slant from farther away, it is darker.
TEST_F(WorldFrame, BakedLightShowsEachFaceByTheLightItsVerticesKeep) {
  thePortalSet.unload();
  loadSet("lit");
  frame(CVector(20, 5, -12));
  // (20, 0, -4), a vertex of the floor's 2-foot cells: 10.77 feet from the
  // lamp (20, 10, -8) of fall-off 25.98 strikes at 0.9285: 0.5437 of its
  // colour (255, 240, 220) over the ambient (0.3, 0.3, 0.35), kept as
  // (108, 104, 105) / 128.
  const uint32_t under = at(CVector(20, 0, -4));
  const uint32_t expected = uint32_t(0x60 * 108 / 128) << 16 | uint32_t(0x30 * 104 / 128) << 8 | uint32_t(0x10 * 105 / 128);
  EXPECT_LE(channelDistance(under, expected), 8u) << std::hex << "floor under the lamp " << under << " want " << expected;
  EXPECT_GT(channelDistance(under, kFloor), 24u) << std::hex << "floor drawn doubled " << under;
  const uint32_t far = at(CVector(13, 0, -1));
  EXPECT_LT((far >> 16 & 255) + 12, under >> 16 & 255) << std::hex << "far floor " << far << " under " << under;
  EXPECT_GT(far >> 16 & 255, 0x60 * 3 / 10 - 8) << std::hex << "far floor below the ambient " << far;
}
