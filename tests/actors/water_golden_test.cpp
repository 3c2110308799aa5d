// Golden frame of a small water grid through the real back end and the
// software GPU: the frame behind it copied and tinted (opacity 0.25), the
// animated texture's base pass and the reflection map added on top. Checked
// at sample pixels; a failing frame is written as a PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "actors/water_actor_base.h"
#include "core/scratch_memory.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "host/vi/vi.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "platform/render_state_ops.h"
#include "render/display_list.h"
#include "render/dyntex.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tools/tex_file_writer.h"

namespace {

constexpr int kEfbW = 640, kEfbH = 448;
constexpr uint32_t kBackground = 0xFF803010u;   // the right half behind the water
constexpr uint32_t kLeft = 0xFF20A040u;         // the left half

std::vector<uint8_t> solidTexture(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  STexFileHeader h;
  h.type = 17;
  h.width = h.height = 4;
  return writeTexFile(h, texPayloadGC32Bit(rgba, 4, 4, 0));
}

class WaterGolden : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    gPhysics->init();
    for (int i = 0; i < CWaterActorBase::kAnimatedTextures; ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "art/water/water%02d.tex", i);
      tree.add(name, solidTexture(255, 255, 255));
    }
    tree.add("art/default_refmap.tex", solidTexture(40, 90, 255));
    tree.add("art/white.tex", solidTexture(255, 255, 255));
    tree.add("art/_swatch_gray_000.tex", solidTexture(0, 0, 0));
    ASSERT_TRUE(tree.mount());
    unloadDLL();
    initTexture(768);
    gSpecialTextures.renderTextureCount = 1;
    gSpecialTextures.renderTextureSize[0][0] = gSpecialTextures.renderTextureSize[0][1] = 256;
    String error;
    ASSERT_TRUE(CMini3D::setAcceleration(error)) << (const char*)error;
    CMini3D::createSpecialTextures();
    CMini3D::cache2DTextures();
  }
  void TearDown() override {
    if (HasFailure()) {
      std::vector<uint8_t> rgba(size_t(kEfbW) * kEfbH * 4);
      for (int y = 0; y < kEfbH; ++y)
        for (int x = 0; x < kEfbW; ++x) {
          const uint32_t c = hostGXEfbColor(uint32_t(x), uint32_t(y));
          for (int k = 0; k < 4; ++k) rgba[(size_t(y) * kEfbW + x) * 4 + k] = uint8_t(c >> (24 - 8 * k));
        }
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      const std::string path = std::string(info->test_suite_name()) + "." + info->name() + ".png";
      if (hostWritePNG(path.c_str(), rgba.data(), kEfbW, kEfbH)) ADD_FAILURE() << "frame written to " << path;
    }
    water.reset();
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    CMini3D::freeSpecialTextures();
    killTexture();
    CMini3D::restoreVideoMode();
    resetRenderStateOps();
    gSpecialTextures.renderTextureCount = 0;
    RenderDeviceTest::TearDown();
  }
  // The EFB colour (0xRRGGBB) at a pixel of the 640 x 480 window.
  static uint32_t pixel(int x, int y480) { return hostGXEfbColor(uint32_t(x), uint32_t(y480 * kEfbH / 480)) >> 8; }
  static int channel(uint32_t c, int shift) { return int(c >> shift & 255); }
  DiscTestTree tree;
  CGameBase game;
  std::unique_ptr<CWaterActorBase> water;
};

// A 16 x 16 grid of 8 x 8 ft seen from 6 ft above its near edge, looking
// down at 40 degrees: the water covers the lower middle of the frame, over a
// background that is green on the left half and red on the right.
TEST_F(WaterGolden, SmallGridTintedBaseAndReflection) {
  water = std::make_unique<CWaterActorBase>();
  CWaterActorBase& w = *water;
  w.maxWaterX = w.maxWaterZ = 16;
  w.size = CVector(8, 2, 8);
  w.basePassFlag = 1;
  w.isReflective = 1;
  w.opacity = 0.25f;
  w.initRandDH = 0.0f;   // calm: the surface alike everywhere
  const CVector at(0, 0, 8);
  w.setPos(&at, nullptr);
  String error;
  CStrList warnings;
  ASSERT_TRUE(w.setup(error, warnings)) << (const char*)error;

  auto frame = [&](int mode, int reflective) {
    w.basePassFlag = mode;
    w.isReflective = reflective;
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setZoom(1.0f, eZoomMethod_Default);
    CMini3D::setNearFarClippingPlane(0.5f, 200.0f);
    CMini3D::setViewPosition(CVector(0, 6, 0));
    CMini3D::setViewOrientation(CEulerAngles(0.6981317f, 0, 0));
    CMini3D::setOrigin(CVector(0, 0, 0));
    auto list = std::make_unique<CDisplayList>();
    list->reset();
    list->sceneCount = 1;
    list->scenes[0].kind = 1;
    ASSERT_TRUE(w.addToDisplayList(*list));
    SDisplayListCallbackInfo info;
    info.node = &list->nodes[0];
    CMini3D::setARGB(kBackground);
    CMini3D::beginScene();
    CMini3D::clear(0x1 | 0x2 | 0x10);
    CMini3D::setARGB(kLeft);
    CMini3D::boxFill(0, 0, 319, 479);
    CMini3D::setARGB(0xFFFFFFFFu);
    CWaterActorBase::waterActorRenderCallbackGen2(&info);
    CMini3D::endScene();
    CMini3D::finishDMA();
  };

  // The refraction alone: the frame behind, a quarter tint over it (the copy
  // holds 5-6-5 colour).
  frame(0, 0);
  const uint32_t tint = w.color;
  auto mix = [&](uint32_t behind, int shift) {
    return 0.75f * float(channel(behind, shift)) + 0.25f * float(channel(tint, shift));
  };
  for (const auto& [x, behind] : {std::pair{250, kLeft}, std::pair{390, kBackground}})
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(float(channel(pixel(x, 250), shift)), mix(behind, shift), 8.0f)
          << x << " " << shift << " " << std::hex << pixel(x, 250);

  // All three passes: the animated texture lightens it, the reflection map adds blue.
  frame(1, 1);
  const struct { int x, y; uint32_t rgb; } golden[] = {
      {320, 100, kBackground & 0xFFFFFF}, {60, 400, kLeft & 0xFFFFFF}, {600, 400, kBackground & 0xFFFFFF},
      {400, 345, kBackground & 0xFFFFFF}, {400, 150, kBackground & 0xFFFFFF},
      {250, 250, 0x50CAA0u},              {300, 320, 0x50CAA0u},       // over green
      {390, 250, 0x9A7476u},              {340, 320, 0x9A7476u},       // over red
  };
  for (const auto& g : golden) {
    const uint32_t seen = pixel(g.x, g.y);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(channel(seen, shift), channel(g.rgb, shift), 4) << g.x << "," << g.y << " " << std::hex << seen;
  }
}

}  // namespace
