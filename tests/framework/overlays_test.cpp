// The game base's screen overlays drawn through the render API on the
// software GPU and read back: letterbox bars, the safe-area frame and the
// brightness overlay. A failing frame is written as a PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/game_base.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "host/vi/vi.h"
#include "platform/render_fixture.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tools/tex_file_writer.h"

namespace {

// The window is 480 logical rows tall, but the frame buffer read back here has 448 rows, so `at`
// rescales y. For example, logical row 240 reads EFB row 224.
constexpr int kEfbW = 640, kEfbH = 448;

// SetUp mounts a disc tree with one 4 x 4 texture whose bytes are all 255. It then starts the
// texture and material systems and the accelerated Mini3D path, opens a 640 x 480 window and sets
// brightness to 0.5. TearDown saves the frame buffer as a PNG only when the test failed, then
// shuts those systems down.
class Overlays : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    STexFileHeader white;
    white.type = 17;
    white.width = white.height = 4;
    // Four bytes per texel for 4 x 4 texels. The file is added before mount(), and a failed mount
    // stops SetUp at once.
    tree.add("art/white.tex", writeTexFile(white, texPayloadGC32Bit(std::vector<uint8_t>(4 * 4 * 4, 255), 4, 4, 0)));
    ASSERT_TRUE(tree.mount());
    unloadDLL();
    initTexture(768);
    // The cache is marked initialised by setting the flag directly. TearDown calls
    // CMaterialCache::kill() for it.
    CMaterialCache::materialCacheInitted = true;
    String error;
    // If acceleration cannot be set up, ASSERT prints the returned error text and ends SetUp.
    ASSERT_TRUE(CMini3D::setAcceleration(error)) << (const char*)error;
    CMini3D::cache2DTextures();
    CMini3D::setWindow(0, 0, 640, 480);
    // 0.5 is the brightness the brightness test treats as neutral: 0.47 and 0.52 leave the grey
    // unchanged. TearDown sets it back because that test changes this global.
    gameBrightness = 0.5f;
  }
  void TearDown() override {
    if (HasFailure()) {
      std::vector<uint8_t> rgba(size_t(kEfbW) * kEfbH * 4);
      for (int y = 0; y < kEfbH; ++y)
        for (int x = 0; x < kEfbW; ++x) {
          // The EFB colour is 0xRRGGBBAA. Taking the top byte first, k = 0 gets bits 24..31 (red)
          // and k = 3 gets the low byte, which gives RGBA order in the PNG.
          const uint32_t c = hostGXEfbColor(uint32_t(x), uint32_t(y));
          for (int k = 0; k < 4; ++k) rgba[(size_t(y) * kEfbW + x) * 4 + k] = uint8_t(c >> (24 - 8 * k));
        }
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      hostWritePNG((std::string(info->test_suite_name()) + "." + info->name() + ".png").c_str(), rgba.data(), kEfbW,
                   kEfbH);
    }
    // The brightness is restored even when the test failed, so the next test starts from 0.5.
    gameBrightness = 0.5f;
    CMaterialCache::kill();
    killTexture();
    CMini3D::restoreVideoMode();
    RenderDeviceTest::TearDown();
  }
  // Clears to `colour`, runs `draw`, and waits for the GPU.
  template <class F>
  void frame(uint32_t colour, F draw) {
    // The ARGB constant must hold the background colour when clear() runs. It is then reset to
    // opaque white before `draw` runs, and the safe-area test checks its draw leaves it at that
    // value.
    CMini3D::setARGB(colour);
    CMini3D::beginScene();
    CMini3D::clear(0x1 | 0x2 | 0x10);
    CMini3D::setARGB(0xFFFFFFFFu);
    draw();
    CMini3D::endScene();
    CMini3D::finishDMA();
  }
  // 0xRRGGBB at logical pixel (x, y) of the 640 x 480 window.
  static uint32_t at(int x, int y) { return hostGXEfbColor(uint32_t(x), uint32_t(y * kEfbH / 480)) >> 8; }
  DiscTestTree tree;
  CGameBase game;
};

// Only the red, green and blue bytes are compared, each within `tolerance` levels. For example,
// 0x5E6060 matches 0x5F5F5F with tolerance 1, but 0x5D5F5F does not.
bool near(uint32_t got, uint32_t want, int tolerance = 2) {
  for (int shift : {16, 8, 0})
    if (std::abs(int(got >> shift & 255) - int(want >> shift & 255)) > tolerance) return false;
  return true;
}

}  // namespace

TEST_F(Overlays, LetterboxBarsReachFullHeightAfterAThirdOfASecond) {
  constexpr uint32_t grey = 0x808080;
  // Mode 1 turns the bars on and at once takes away hero controls, hero damage and enemy attacks,
  // as the three checks below show.
  game.setLetterboxMode(1);
  EXPECT_FALSE(game.allowHeroControls);
  EXPECT_FALSE(game.allowHeroDamage);
  EXPECT_FALSE(game.allowEnemyAttack);
  // 4:3: full bars (480 - 640 / 2) / 2 = 80 pixels; half of 0.35 s gives 40.
  game.m_fFrameTime = 0.175f;
  frame(0xFF000000u | grey, [&] { game.renderLetterbox(); });
  // After the half step the bar edge sits at row 40. Row 36 is inside the bar (black) and row 44
  // shows the grey clear colour.
  EXPECT_TRUE(near(at(320, 36), 0)) << std::hex << at(320, 36);
  EXPECT_TRUE(near(at(320, 44), grey)) << std::hex << at(320, 44);
  // The bottom bar mirrors the top one from row 480: row 443 is inside it and row 435 is outside.
  EXPECT_TRUE(near(at(320, 480 - 37), 0));
  EXPECT_TRUE(near(at(320, 480 - 45), grey));
  // A second 0.175 s step completes the 0.35 s, so the amount reaches 1 and the bars reach 80
  // rows. Columns 0 and 639 show that they span the full width.
  frame(0xFF000000u | grey, [&] { game.renderLetterbox(); });
  EXPECT_FLOAT_EQ(game.letterboxAmount, 1.0f);
  EXPECT_TRUE(near(at(0, 76), 0));
  EXPECT_TRUE(near(at(639, 76), 0));
  EXPECT_TRUE(near(at(320, 84), grey));
  EXPECT_TRUE(near(at(320, 480 - 77), 0));
  EXPECT_TRUE(near(at(320, 480 - 85), grey));
  // Widescreen: the factor 4/3 leaves (480 - 4/3 x 320) / 2 = 26 pixels.
  CMini3D::wideScreenFlag = 1;
  frame(0xFF000000u | grey, [&] { game.renderLetterbox(); });
  CMini3D::wideScreenFlag = 0;
  // Row 23 lies inside the 26-row bar and row 30 lies outside it.
  EXPECT_TRUE(near(at(320, 23), 0));
  EXPECT_TRUE(near(at(320, 30), grey));
  // Off: the bars shrink away over the same time and nothing is drawn at 0.
  game.setLetterboxMode(0);
  EXPECT_TRUE(game.allowHeroControls);
  // One whole 0.35 s step takes the amount from 1 to exactly 0, which the exact EXPECT_EQ below
  // checks.
  game.m_fFrameTime = 0.35f;
  frame(0xFF000000u | grey, [&] { game.renderLetterbox(); });
  EXPECT_EQ(game.letterboxAmount, 0.0f);
  EXPECT_TRUE(near(at(320, 2), grey));
}

// The horizontal border and size add up to the window width: 16 + 608 + 16 = 640.
TEST_F(Overlays, SafeAreaOfAVgaWindowAndItsThreeRedOutlines) {
  EXPECT_EQ(game.getSafeAreaSizeX(), 608);
  EXPECT_EQ(game.getSafeAreaSizeY(), 403);
  EXPECT_EQ(game.getSafeAreaBorderX(), 16);
  EXPECT_EQ(game.getSafeAreaBorderY(), 38);
  frame(0xFF000000u, [&] { game.renderSafeArea(); });
  // The outlines are three adjacent columns on each side: x 14..16 on the left and 623..625 on the
  // right. Columns 12, 18, 621 and 627 just beyond them, and the centre at 320, stay black.
  for (int x : {14, 15, 16, 16 + 607, 16 + 608, 16 + 609}) EXPECT_TRUE(near(at(x, 240), 0xFF0000)) << x;
  for (int x : {12, 18, 320, 16 + 605, 16 + 611}) EXPECT_TRUE(near(at(x, 240), 0)) << x;
  EXPECT_EQ(CMini3D::constantColorARGB, 0xFFFFFFFFu);   // the colour is put back
}

TEST_F(Overlays, BrightnessHasADeadBandAndAddsOrTakesGreyLevels) {
  constexpr uint32_t grey = 0x404040;
  const struct {
    float brightness;
    uint32_t expected;
  } cases[] = {
      {0.52f, grey}, {0.47f, grey}, {0.6f, 0x464646}, {1.0f, 0x5F5F5F}, {0.4f, 0x3A3A3A}, {0.0f, 0x212121},
  };
  for (const auto& row : cases) {
    gameBrightness = row.brightness;
    frame(0xFF000000u | grey, [&] { game.renderScreenSaver(); });
    EXPECT_TRUE(near(at(320, 240), row.expected, 1)) << row.brightness << " " << std::hex << at(320, 240);
    // A second sample near the bottom-left corner shows the overlay covers the whole screen, not
    // just the centre.
    EXPECT_TRUE(near(at(5, 470), row.expected, 1)) << row.brightness;
  }
}
