// Golden frame of text over the real back end and the software GPU: a
// two-line string with a shadow and a tagged text with a button icon,
// checked at sample pixels and by a hash of a small frame (every fourth
// pixel each way); a failing frame is written as a PNG.

#include <cstring>
#include <string>
#include <vector>

#include "frame_at_worker_counts.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "platform/render_state_ops.h"
#include "render/back_end_table.h"
#include "render/font.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/tagged_text.h"
#include "render/texture.h"
#include "tools/font_file_writer.h"
#include "tools/tex_file_writer.h"

namespace {

constexpr int kEfbW = 640, kEfbH = 448;
constexpr uint32_t kClear = 0xFF204060u;

std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = 255;
  }
  return rgba;
}

std::vector<uint8_t> texFile(const std::vector<uint8_t>& rgba, int w, int h) {
  STexFileHeader header;
  header.type = 17;
  header.width = uint16_t(w);
  header.height = uint16_t(h);
  return writeTexFile(header, texPayloadGC32Bit(rgba, w, h, 0));
}

class TextGolden : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    tree.add("art/white.tex", texFile(solid(4, 4, 255, 255, 255), 4, 4));
    // The font's page: white glyph cells; the controller icons: yellow.
    tree.add("art/golden.tex", texFile(solid(32, 16, 255, 255, 255), 32, 16));
    tree.add("art/ui/wii_controller.tex", texFile(solid(64, 64, 255, 255, 0), 64, 64));
    const std::string fnt = writeFontFileV3({1, 10, 3, 2, 1, 9, 7}, {{"a", 0, 0, 0, 5, 9, 0, 6, 0},
                                                                     {"b", 0, 8, 0, 7, 8, 1, 8, 0}});
    tree.add("data/golden.fnt", std::vector<uint8_t>(fnt.begin(), fnt.end()));
    ASSERT_TRUE(tree.mount());
    unloadDLL();
    initTexture(768);
    CMaterialCache::materialCacheInitted = true;
    String error;
    ASSERT_TRUE(CMini3D::setAcceleration(error)) << (const char*)error;
    CMini3D::cache2DTextures();
    CFontCache::init();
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
    for (int i = 0; i < CFontCache::slotCount; ++i)
      if (CFontCache::slots[i]) CFontCache::slots[i]->refCount = 0;
    restoreDefaultRasterAndWorkers();
    CFontCache::kill();
    CMaterialCache::kill();
    killTexture();
    CMini3D::restoreVideoMode();
    // The back end keeps its render states (blend mode, lights, colours) past the
    // device: later fixtures start from its defaults.
    resetRenderStateOps();
    RenderDeviceTest::TearDown();
  }
  DiscTestTree tree;
  static uint32_t at(int x, int y) { return hostGXEfbColor(uint32_t(x), uint32_t(y * kEfbH / 480)) >> 8; }
};

}  // namespace

TEST_F(TextGolden, ShadowedTwoLineStringAndTaggedTextWithAButtonIcon) {
  String error;
  CStrList warnings;
  CBitFont* font = CFontCache::load("golden.fnt", error, warnings);
  ASSERT_NE(font, nullptr) << (const char*)error;
  ASSERT_TRUE(font->cache(error, warnings)) << (const char*)error;
  CTaggedTextParser::cache();

  expectSameFrameOnEveryPathAndWorkerCount([&] {
    CMini3D::setARGB(kClear);
    CMini3D::beginScene();
    CMini3D::clear(0x1 | 0x2 | 0x10);
    CMini3D::setARGB(0xFFFFFFFFu);
    font->drawText("abab\nba", 40.0f, 40.0f, 0xFFFFFFFFu, 0xFF000000u);

    CTaggedTextParser parser;
    parser.setFont(font);
    parser.setShadowColor(0);
    parser.setColor(0xFF00FF00u);
    ASSERT_TRUE(parser.parse("ab<startButtonName>ba", 300, error)) << (const char*)error;
    parser.position(40, 120, 300, eTextAlignX_Left, eTextAlignY_Top);
    parser.render();
    flushAllFonts();
    CMini3D::endScene();
    CMini3D::finishDMA();
  });

  // The first glyph of line one in white, its shadow beside it in black; the
  // tagged text in green, its icon (the yellow texture in the text's green)
  // the largest green patch on its line.
  const uint32_t clear = kClear & 0xFFFFFF;
  EXPECT_EQ(at(42, 44), 0xFFFFFFu);
  EXPECT_EQ(at(0, 0), clear);
  bool shadow = false;
  int green = 0;
  for (int y = 36; y < 70; ++y)
    for (int x = 36; x < 80; ++x) shadow = shadow || at(x, y) == 0x000000u;
  for (int y = 116; y < 160; ++y)
    for (int x = 36; x < 200; ++x) {
      green += at(x, y) == 0x00FF00u;
    }
  EXPECT_TRUE(shadow);
  EXPECT_GT(green, 500);   // four glyphs are about 200 pixels; the icon more

  uint32_t hash = 2166136261u;
  for (int y = 0; y < kEfbH; y += 4)
    for (int x = 0; x < kEfbW; x += 4) {
      const uint32_t c = hostGXEfbColor(uint32_t(x), uint32_t(y));
      for (int k = 0; k < 4; ++k) hash = (hash ^ ((c >> (8 * k)) & 0xFF)) * 16777619u;
    }
  EXPECT_EQ(hash, 0x5263a592u) << std::hex << "0x" << hash;
}
