// Golden frame of the particle renderers over the real back end and the
// software GPU: three textured quads (plain, mirrored in U, and blending two
// frames of an animated texture additively) and a ribbon of four segments per
// stretch, checked at sample pixels and by a hash of a small frame (every
// fourth pixel each way); a failing frame is written as a PNG.

#include <cstring>
#include <string>
#include <vector>

#include "../render/frame_at_worker_counts.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "particle_test_support.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "platform/render_state_ops.h"
#include "render/back_end_table.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tools/tex_file_writer.h"

namespace {

using ptest::CRun;
using ptest::systemOf;

constexpr int kEfbW = 640, kEfbH = 448;
constexpr uint32_t kClear = 0xFF102030u;
// RGBA quadrants of the particle texture: red, green / blue, white.
constexpr uint32_t kQuadrant[4] = {0xFF2020FFu, 0x20FF20FFu, 0x2020FFFFu, 0xFFFFFFFFu};

std::vector<uint8_t> texFile(const std::vector<uint8_t>& rgba, int w, int h) {
  STexFileHeader header;
  header.type = 17;
  header.width = uint16_t(w);
  header.height = uint16_t(h);
  return writeTexFile(header, texPayloadGC32Bit(rgba, w, h, 0));
}

class ParticleGolden : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    tree.add("art/white.tex", texFile(std::vector<uint8_t>(4 * 4 * 4, 255), 4, 4));
    std::vector<uint8_t> rgba(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        for (int k = 0; k < 4; ++k)
          rgba[size_t(y * 8 + x) * 4 + size_t(k)] = uint8_t(kQuadrant[(y / 4) * 2 + x / 4] >> (24 - 8 * k));
    tree.add("art/quadrants.tex", texFile(rgba, 8, 8));
    ASSERT_TRUE(tree.mount());
    unloadDLL();
    initTexture(768);
    CMaterialCache::materialCacheInitted = true;
    String error;
    ASSERT_TRUE(CMini3D::setAcceleration(error)) << (const char*)error;
    CMini3D::cache2DTextures();
    gPyrelle->init();
  }
  void TearDown() override {
    if (HasFailure()) {
      std::vector<uint8_t> rgba(size_t(kEfbW) * kEfbH * 4);
      for (int y = 0; y < kEfbH; ++y)
        for (int x = 0; x < kEfbW; ++x) {
          const uint32_t c = hostGXEfbColor(uint32_t(x), uint32_t(y));
          for (int k = 0; k < 4; ++k) rgba[(size_t(y) * kEfbW + size_t(x)) * 4 + size_t(k)] = uint8_t(c >> (24 - 8 * k));
        }
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      const std::string path = std::string(info->test_suite_name()) + "." + info->name() + ".png";
      if (hostWritePNG(path.c_str(), rgba.data(), kEfbW, kEfbH)) ADD_FAILURE() << "frame written to " << path;
    }
    restoreDefaultRasterAndWorkers();
    CMaterialCache::kill();
    killTexture();
    CMini3D::restoreVideoMode();
    // The back end keeps its render states (blend mode, colours) past the
    // device: later fixtures start from its defaults.
    resetRenderStateOps();
    RenderDeviceTest::TearDown();
  }
  // The colour (0xRRGGBB) at logical pixel (x, y).
  static uint32_t at(int x, int y) { return hostGXEfbColor(uint32_t(x), uint32_t(y * kEfbH / 480)) >> 8; }
  DiscTestTree tree;
};

bool near(uint32_t got, uint32_t want, int tolerance = 12) {
  for (int shift : {16, 8, 0})
    if (std::abs(int(got >> shift & 255) - int(want >> shift & 255)) > tolerance) return false;
  return true;
}

// One quad particle of half-extent 1 at p.
SPybEffect quadAt(const SPybQuadRenderer& q, std::vector<SPybModule> more = {}) {
  std::vector<SPybModule> children = {pybInitialSize(false, -3, 0, 0, -2), pybQuadRenderer(q)};
  for (SPybModule& m : more) children.push_back(std::move(m));
  SPybEffect e = systemOf(std::move(children));
  e.variables = {pybFloatConstant(1.0f)};
  return e;
}

void drawFrame() {
  CMini3D::setARGB(kClear);
  CMini3D::beginScene();
  CMini3D::clear(0x1 | 0x2 | 0x10);
  CMini3D::setViewPosition(CVector(0, 0, 0));
  CMini3D::setViewOrientation(kZeroEulerAngles);
  CMini3D::setOrigin(CVector(0, 0, 0));
  CMini3D::setLightEnable(0);
  CMini3D::setARGB(0xFFFFFFFFu);
  // Blending on, as the view's lit pass leaves it for the effects.
  CMini3D::blendFlag = 1;
  SDisplayListCallbackInfo info;
  info.mode = 0;

  SPybQuadRenderer plain;
  plain.texture = "quadrants.tga";
  SPybQuadRenderer flipped = plain;
  flipped.flipU = 100;
  SPybQuadRenderer blended = plain;
  blended.blendMode = 1;
  CRun a(quadAt(plain)), b(quadAt(flipped)), c(quadAt(blended, {pybAnimatedTexture(0, 1.0f, 2, true, -2)}));
  a.add(CVector(-4, 2, 10));
  b.add(CVector(0, 2, 10));
  c.add(CVector(4, 2, 10));
  c.at<float>(0, eParticleAttribTextureFrame) = 0.5f;   // half of each frame
  for (CRun* run : {&a, &b, &c}) run->module<CPyrelleModule>(2)->render(&info, &run->instance);

  SPybStripRenderer strip;
  strip.widthMode = 1;
  strip.segments = 4;
  SPybEffect ribbon = systemOf({pybInitialSize(false, -3, 0, 0, -2), pybLifetime(1), pybStripRenderer(strip)});
  ribbon.variables = {pybFloatConstant(0.3f), pybFloatConstant(10.0f)};
  CRun s(ribbon);
  const CVector points[4] = {CVector(-5, -3, 10), CVector(-2, -1, 10), CVector(1, -4, 10), CVector(5, -2, 10)};
  for (int i = 0; i < 4; ++i) {
    s.add(points[i]);
    s.age(i) = float(4 - i);   // a second apart, the ends on the particles
  }
  s.module<CPyrelleModule>(3)->render(&info, &s.instance);
  CMini3D::blendFlag = 0;
  CMini3D::setupFlags();
  CMini3D::endScene();
  CMini3D::finishDMA();
}

TEST_F(ParticleGolden, TexturedQuadsFlippedFrameBlendedAndARibbon) {
  expectSameFrameOnEveryPathAndWorkerCount(drawFrame, [this] {
    TearDown();
    SetUp();
  });
  // 32 pixels a foot at 10 feet: the quads are 64 pixels wide, centred at
  // x 192, 320 and 448, y 176. Top-left texel red plain, green mirrored.
  EXPECT_TRUE(near(at(192 - 16, 176 - 16), 0xFF2020)) << std::hex << at(176, 160);
  EXPECT_TRUE(near(at(192 + 16, 176 + 16), 0xFFFFFF)) << std::hex << at(208, 192);
  EXPECT_TRUE(near(at(320 - 16, 176 - 16), 0x20FF20)) << std::hex << at(304, 160);
  EXPECT_TRUE(near(at(320 + 16, 176 + 16), 0x2020FF)) << std::hex << at(336, 192);
  // Frames 0 and 1 at half each, added to the background.
  EXPECT_TRUE(near(at(448 - 16, 176 - 16), 0x9FAF50, 16)) << std::hex << at(432, 160);
  // The ribbon passes through its particles (white texture).
  EXPECT_TRUE(near(at(320 - 64, 240 + 32), 0xFFFFFF)) << std::hex << at(256, 272);
  EXPECT_TRUE(near(at(320, 240 - 10), kClear & 0xFFFFFF)) << std::hex << at(320, 230);

  uint32_t hash = 2166136261u;
  for (int y = 0; y < kEfbH; y += 4)
    for (int x = 0; x < kEfbW; x += 4) {
      const uint32_t c = hostGXEfbColor(uint32_t(x), uint32_t(y));
      for (int k = 0; k < 4; ++k) hash = (hash ^ ((c >> (8 * k)) & 0xFF)) * 16777619u;
    }
  EXPECT_EQ(hash, 0xd3c03b09u) << std::hex << "0x" << hash;
}

}  // namespace
