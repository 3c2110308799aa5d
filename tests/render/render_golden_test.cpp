// Golden frame of the render API over the real back end and the software GPU:
// a filled box, a box outline, a lit triangle and lines crossing the right
// edge (through the GPU's clipping and through the render API's own), checked
// at sample pixels; a failing frame is written as a PNG.

#include <cstring>
#include <string>
#include <vector>

#include "frame_at_worker_counts.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "platform/render_state_ops.h"
#include "render/mini3d.h"
#include "render/chudpoly.h"
#include "render/material.h"
#include "render/back_end_table.h"
#include "render/texture.h"
#include "tools/material_writer.h"
#include "tools/tex_file_writer.h"

namespace {

constexpr int kEfbW = 640, kEfbH = 448;
constexpr uint32_t kClear = 0xFF202020u;

class RenderApiGolden : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // The disc: a white texture for the 2D draws.
    STexFileHeader white;
    white.type = 17;
    white.width = white.height = 4;
    tree.add("art/white.tex", writeTexFile(white, texPayloadGC32Bit(std::vector<uint8_t>(4 * 4 * 4, 255), 4, 4, 0)));
    ASSERT_TRUE(tree.mount());
    unloadDLL();  // start from an unbound table, as the game does
    initTexture(768);
    CMaterialCache::materialCacheInitted = true;
    String error;
    ASSERT_TRUE(CMini3D::setAcceleration(error)) << (const char*)error;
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
    restoreDefaultRasterAndWorkers();
    CMaterialCache::kill();
    killTexture();
    CMini3D::restoreVideoMode();
    // The back end keeps its render states (blend mode, lights, colours) past the
    // device: later fixtures start from its defaults.
    resetRenderStateOps();
    RenderDeviceTest::TearDown();
  }
  DiscTestTree tree;
  // The colour (0xRRGGBB) at logical pixel (x, y).
  static uint32_t at(int x, int y) {
    return hostGXEfbColor(uint32_t(x), uint32_t(y * kEfbH / 480)) >> 8;
  }
};

bool near(uint32_t got, uint32_t want, int tolerance = 8) {
  for (int shift : {16, 8, 0})
    if (std::abs(int(got >> shift & 255) - int(want >> shift & 255)) > tolerance) return false;
  return true;
}

TEST_F(RenderApiGolden, BoxesLitTriangleAndClippedLines) {
  expectSameFrameOnEveryPathAndWorkerCount([&] {
    CMini3D::setARGB(kClear);
    CMini3D::beginScene();
    CMini3D::clear(0x1 | 0x2 | 0x10);

    CMini3D::setARGB(0xFFFF0000u);
    CMini3D::boxFill(20, 20, 59, 59);
    CMini3D::setARGB(0xFF00FF00u);
    CMini3D::boxOutline(80, 20, 119, 59);

    // A triangle 10 in front of the camera facing it, lit by light 0 shining
    // into the screen: ambient 0.5 plus the light's 0.5 makes it white.
    CMini3D::setViewPosition(CVector(0, 0, 0));
    CMini3D::setViewOrientation(kZeroEulerAngles);
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::setLightVector(CVector(0, 0, 1), 0);
    CMini3D::setLightColor(0.5f, 0.5f, 0.5f, 0);
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::setCullMode(2);
    const SVertex tri[3] = {{-2, 0, 10, 0, 0, -1, 0, 0}, {2, 0, 10, 0, 0, -1, 0, 0}, {0, -3, 10, 0, 0, -1, 0, 0}};
    const uint16_t idx[3] = {0, 1, 2};
    CMini3D::polyList(tri, 3, idx, 1);

    // Two lines from the middle across the right edge: yellow through the
    // GPU, cyan through the render API's own clipping.
    CMini3D::setLightEnable(0);
    const SD3DLVertex gpu[2] = {{0, 2, 10, 0, 0xFFFFFF00u, 0, 0.5f, 0.5f}, {40, 2, 10, 0, 0xFFFFFF00u, 0, 0.5f, 0.5f}};
    CMini3D::lineList(gpu, 2, false);
    auto* slot = gAPIDLLTable.pAPIDLLlineListD3DL;
    gAPIDLLTable.pAPIDLLlineListD3DL = nullptr;
    const SD3DLVertex own[2] = {{0, 4, 10, 0, 0xFF00FFFFu, 0, 0.5f, 0.5f}, {40, 4, 10, 0, 0xFF00FFFFu, 0, 0.5f, 0.5f}};
    CMini3D::lineList(own, 2, false);
    gAPIDLLTable.pAPIDLLlineListD3DL = slot;
    CMini3D::endScene();
    CMini3D::finishDMA();
  }, [this] {  // the lights it sets stay for a second frame: each run starts afresh
    TearDown();
    SetUp();
  });

  const uint32_t clear = kClear & 0xFFFFFF;
  EXPECT_TRUE(near(at(40, 40), 0xFF0000)) << std::hex << at(40, 40);
  EXPECT_TRUE(near(at(21, 21), 0xFF0000)) << std::hex << at(21, 21);
  EXPECT_TRUE(near(at(58, 57), 0xFF0000)) << std::hex << at(58, 57);
  EXPECT_TRUE(near(at(62, 40), clear)) << std::hex << at(62, 40);
  EXPECT_TRUE(near(at(80, 40), 0x00FF00)) << std::hex << at(80, 40);
  EXPECT_TRUE(near(at(119, 40), 0x00FF00)) << std::hex << at(119, 40);
  EXPECT_TRUE(near(at(100, 40), clear)) << "the outline is hollow " << std::hex << at(100, 40);
  EXPECT_TRUE(near(at(122, 40), clear)) << std::hex << at(122, 40);
  // The triangle's middle: 320 across, 240 + 1.2 / 10 x 240 x 4/3 down.
  EXPECT_TRUE(near(at(320, 240 + 38), 0xFFFFFF)) << std::hex << at(320, 278);
  EXPECT_TRUE(near(at(320, 240 - 20), clear)) << std::hex << at(320, 220);
  // Both lines reach the last column; the y of a line at height h, depth 10.
  const int yGpu = 240 - int(2.0f / 10 * 240 * 4 / 3), yOwn = 240 - int(4.0f / 10 * 240 * 4 / 3);
  auto lineAt = [&](int x, int y, uint32_t c) {
    for (int dy = -1; dy <= 1; ++dy)
      if (near(at(x, y + dy), c, 40)) return true;
    return false;
  };
  for (int x : {400, 600, 638}) {
    EXPECT_TRUE(lineAt(x, yGpu, 0xFFFF00)) << x;
    EXPECT_TRUE(lineAt(x, yOwn, 0x00FFFF)) << x;
  }
}

}  // namespace

namespace {

TEST_F(RenderApiGolden, StartingWithoutAWindowHandleReusesTheLastOne) {
  int window = 0;
  String error;
  EXPECT_TRUE(initAccelerator(&window, error));
  EXPECT_TRUE(initAccelerator(nullptr, error));
  EXPECT_EQ(lastHwnd, &window);
  EXPECT_EQ(isDLLLoaded, 1);
  lastHwnd = nullptr;
}

}  // namespace

namespace {

// A textured HUD polygon (8 x 8 texels, four coloured quadrants) and one
// whose texture is missing, showing the checkerboard placeholder.
TEST_F(RenderApiGolden, HudPolygonsShowTheirTextureAndThePlaceholder) {
  const uint32_t quadrant[4] = {0xFF2020FFu, 0x20FF20FFu, 0x2020FFFFu, 0xFFFFFFFFu};  // RGBA
  std::vector<uint8_t> rgba(8 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int k = 0; k < 4; ++k) rgba[size_t(y * 8 + x) * 4 + k] = uint8_t(quadrant[(y / 4) * 2 + x / 4] >> (24 - 8 * k));
  STexFileHeader h;
  h.type = 17;
  h.width = h.height = 8;
  tree.add("art/quadrants.tex", writeTexFile(h, texPayloadGC32Bit(rgba, 8, 8, 0)));
  ASSERT_TRUE(tree.mount());
  textureStruct quads, missing;
  std::strcpy(quads.name, "quadrants.tga");
  std::strcpy(missing.name, "no_such_texture");
  String error;
  CStrList warnings;
  ASSERT_TRUE(CMini3D::cacheTexture(&quads, error, warnings));
  ASSERT_TRUE(CMini3D::cacheTexture(&missing, error, warnings));
  EXPECT_STREQ((const char*)error, "'no_such_texture': Error loading file");

  CMini3D::setARGB(kClear);
  CMini3D::clear(0x1 | 0x2 | 0x10);
  CMini3D::setARGB(0xFFFFFFFFu);
  CHUDPoly a;
  a.x = 40;
  a.y = 40;
  a.width = a.height = 160;
  a.texture = &quads;
  a.draw(ePolyBlend_Opaque, 0);
  CHUDPoly b;
  b.x = 300;
  b.y = 40;
  b.width = b.height = 256;  // 4 pixels a texel of the 64 x 64 placeholder
  b.texture = &missing;
  b.draw(ePolyBlend_Opaque, 0);
  // The same texture through a material whose transform slides it half a
  // texture to the left as time goes (a saw of a quarter a second, at 2 s).
  SMaterialRecord slide;
  slide.textures[0] = "quadrants.tga";
  slide.transform.flags = 0x2 | 0x10;
  slide.transform.controllers[4] = {eWaveType_Saw, 0.0f, 1.0f, 0.25f, 0.0f};
  tree.add("materials/slide.mtb", writeMaterialRecord(slide));
  ASSERT_TRUE(tree.mount());
  CMaterial* material = CMaterialCache::loadByName("slide", 0x3F, error);
  ASSERT_NE(material, nullptr) << (const char*)error;
  ASSERT_TRUE(material->cache(error, warnings));
  CMaterial::currentTime = 2.0f;
  CHUDPoly c;
  c.x = 40;
  c.y = 240;
  c.width = c.height = 160;
  c.material = material;
  c.draw(ePolyBlend_Opaque, 0);
  CMaterial::currentTime = 0.0f;
  CMini3D::finishDMA();
  // Shifted by half: the right half of the texture shows on the left.
  for (int q = 0; q < 4; ++q) {
    const int px = 40 + (q % 2 ? 120 : 40), py = 240 + (q / 2 ? 120 : 40);
    EXPECT_TRUE(near(at(px, py), quadrant[q ^ 1] >> 8, 12)) << "moved " << q << std::hex << " " << at(px, py);
  }
  CMaterialCache::removeReference(material);
  CMaterialCache::removeUnused();

  for (int q = 0; q < 4; ++q) {
    const int px = 40 + (q % 2 ? 120 : 40), py = 40 + (q / 2 ? 120 : 40);
    EXPECT_TRUE(near(at(px, py), quadrant[q] >> 8, 12)) << q << std::hex << " " << at(px, py);
  }
  // Placeholder texel (0, 0) green, (4, 0) magenta, (4, 4) green again.
  EXPECT_TRUE(near(at(300 + 6, 40 + 6), 0x00FF00, 12)) << std::hex << at(306, 46);
  EXPECT_TRUE(near(at(300 + 4 * 4 + 6, 40 + 6), 0xFF00FF, 12)) << std::hex << at(322, 46);
  EXPECT_TRUE(near(at(300 + 4 * 4 + 6, 40 + 4 * 4 + 6), 0x00FF00, 12)) << std::hex << at(322, 62);
  EXPECT_TRUE(near(at(250, 300), kClear & 0xFFFFFF)) << std::hex << at(250, 300);
}

}  // namespace
