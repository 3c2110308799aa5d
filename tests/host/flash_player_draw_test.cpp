// Played movies on the software GPU: the stage fitted to the viewport,
// rectangles, alpha blending, images and the built-in font.
#include <cmath>

#include "flash_player_fixture.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "tools/targa_writer.h"

namespace {

// The software GPU is set up with a FIFO of 0x40000 bytes, a 640 by 480 viewport and scissor, and
// a black copy clear. draw fits the 854 by 448 stage to that viewport and waits for the GPU before
// any pixel is read.
class PlayerDrawTest : public PlayerTest {
protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // In manual mode the commands Display sends stay in the FIFO until GXDrawDone. The closing
    // test counts on the read pointer lagging the write pointer.
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetScissor(0, 0, 640, 480);
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    // 640 * 480 * 2 bytes give two bytes a pixel. The copy with clear set leaves the frame buffer
    // black, so each test starts from black.
    scratch.assign(640 * 480 * 2, 0);
    GXCopyDisp(scratch.data(), true);
  }
  void TearDown() override {
    for (GFxMovieView* v : views) v->Release();   // before the GPU stops: they wait for it
    views.clear();
    hostGXShutdown();
    PlayerTest::TearDown();
  }
  void draw(GFxMovieView* view) {
    view->SetViewport(GViewport(640, 480, 0, 0, 640, 480));
    // With exact fit, x is scaled by 640 / 854, about 0.749, and y by 480 / 448, about 1.071.
    view->SetViewScaleMode(GFxMovieView::SM_ExactFit);
    view->Display();
    GXDrawDone();
  }
  // The low byte is shifted away so a pixel compares as 0xRRGGBB, for example red as 0xFF0000.
  static uint32_t rgb(uint32_t x, uint32_t y) { return hostGXEfbColor(x, y) >> 8; }
  static int channel(uint32_t c, int shift) { return int(c >> shift & 0xFF); }
  std::vector<uint8_t> fifo, scratch;
};

}  // namespace

// A red full-stage rect lies under a clip at stage x 427 that holds a blue 427 by 224 rect at half
// alpha, which fills screen x 320 to 639 and y 0 to 240.
TEST_F(PlayerDrawTest, QuadsAreBlendedOnTheFittedStage) {
  GFxMovieView* view = play(R"(
    this:addRect{width = 854, height = 448, color = 0xFF0000}
    local half = this:addClip{x = 427, alpha = 0.5}
    half:addRect{width = 427, height = 224, color = 0x0000FF}
    this:addRect{x = 0, y = 224, width = 10, height = 10, color = 0x00FF00, visible = false}
  )");
  ASSERT_NE(view, nullptr);
  draw(view);
  EXPECT_EQ(rgb(10, 10), 0xFF0000u);
  EXPECT_EQ(rgb(639, 479), 0xFF0000u) << "exact fit: the stage covers the whole viewport";
  const uint32_t blended = rgb(500, 100);
  // Half blue over red gives red and blue near 255 / 2, 127.5. Either rounding is within the
  // tolerance of 3.
  EXPECT_NEAR(channel(blended, 16), 128, 3);
  EXPECT_NEAR(channel(blended, 0), 127, 3);
  EXPECT_EQ(rgb(500, 250), 0xFF0000u) << "the blue half ends at stage y 224, screen y 240";
  // The hidden green rect would cover screen (0..7, 240..250), which includes (5, 245).
  EXPECT_EQ(rgb(5, 245), 0xFF0000u) << "invisible items are not drawn";
}

// An 8 by 8 green image stretched to 854 by 224 fills the top half of the screen. Four bars of the
// built-in font at size 224 sit below it.
TEST_F(PlayerDrawTest, ImagesAndTheBuiltInFontDraw) {
  std::vector<uint8_t> rgba(8 * 8 * 4);
  for (size_t i = 0; i < 64; ++i) {
    rgba[i * 4 + 0] = 0;
    rgba[i * 4 + 1] = 255;
    rgba[i * 4 + 2] = 0;
    rgba[i * 4 + 3] = 255;
  }
  STargaWriteOptions rle;
  // The image is written with run-length coding, so decoding takes that path too.
  rle.rle = true;
  addFile("green.tga", buildTarga(8, 8, rgba, rle));
  GFxMovieView* view = play(R"(
    this:addImage{src = "green.tga", x = 0, y = 0, width = 854, height = 224}
    this:addText{text = "||||", x = 0, y = 224, size = 224, color = 0xFFFFFF}
  )");
  ASSERT_NE(view, nullptr);
  draw(view);
  EXPECT_EQ(rgb(320, 100), 0x00FF00u);
  // '|' is the middle column of its cell: cell 112 stage units wide at size
  // 224, the bar at column 3 of 8 (42..56), rows 1..14 of 16.
  const uint32_t y = 240 + 120;
  // Stage x 49, inside the bar's 42..56, falls at screen x 36.
  EXPECT_EQ(rgb(uint32_t(49 * 640.0 / 854), y), 0xFFFFFFu);
  EXPECT_EQ(rgb(uint32_t(20 * 640.0 / 854), y), 0x000000u);
  // The second glyph starts 112 stage units along, so its bar is at 161, screen x 120.
  EXPECT_EQ(rgb(uint32_t((112 + 49) * 640.0 / 854), y), 0xFFFFFFu);
}

// A white full-stage rect is drawn once through the null renderer and once after the movie has
// stopped, and both times the screen stays black.
TEST_F(PlayerDrawTest, StoppedMoviesAndTheNullRendererDrawNothing) {
  GFxMovieView* view = play(R"(
    this:addRect{width = 854, height = 448, color = 0xFFFFFF}
    function this:vBoom() error("boom") end
  )");
  ASSERT_NE(view, nullptr);
  renderer->SetNullRenderer(true);
  draw(view);
  EXPECT_EQ(rgb(100, 100), 0x000000u);
  // With the null renderer the display list still reads, so only the drawing is skipped.
  EXPECT_NE(view->DumpDisplayList(), "") << "its display list still reads";
  renderer->SetNullRenderer(false);
  // vBoom's error stops the view, so its result is ignored; the next draw must leave the cleared
  // black.
  view->Invoke("_root.vBoom");
  draw(view);
  EXPECT_EQ(rgb(100, 100), 0x000000u);
}

// The ButtonIcons table pairs the marker "<A>" with a red image of 112 by 112. The movie hands it
// back to the program, which passes it to the text's clip as its substitutions.
TEST_F(PlayerDrawTest, MarkersBecomeIconsOnceSubstitutionsAreSet) {
  std::vector<uint8_t> rgba(4 * 4 * 4);
  // Only red and alpha are set to 255; green and blue stay 0.
  for (size_t i = 0; i < 16; ++i) rgba[i * 4 + 0] = 255, rgba[i * 4 + 3] = 255;   // red
  addFile("a.tga", buildTarga(4, 4, rgba));
  GFxMovieView* view = play(R"(
    ButtonIcons = {{subString = "<A>", image = "a.tga", width = 112, height = 112}}
    local entry = this:addClip{name = "entry", y = 224}
    entry:addText{text = "<A>", size = 224, color = 0xFFFFFF}
    function this:vIcons() return ButtonIcons end
  )");
  ASSERT_NE(view, nullptr);
  draw(view);
  // Stage x 56 is half the icon's 112 width, screen x 41. Screen y 360 is stage 336, 112 units
  // below the text's top.
  const uint32_t x = uint32_t(56 * 640.0 / 854), y = 240 + 120;
  EXPECT_NE(rgb(x, y), 0xFF0000u) << "no substitutions yet: the marker is text";
  GFxValue icons, entry;
  ASSERT_TRUE(view->Invoke("_root.vIcons", &icons));
  ASSERT_TRUE(view->GetVariable(&entry, "_root.entry"));
  // The table from vIcons crosses out to the program and back to the movie as the substitution
  // source.
  ASSERT_TRUE(entry.Invoke("setImageSubstitutions", nullptr, &icons, 1)) << "as the screens give a help entry its icons";
  draw(view);
  EXPECT_EQ(rgb(x, y), 0xFF0000u);
}

TEST_F(PlayerDrawTest, AClosingPlayerWaitsForTheGpuWithoutWritingToTheFifo) {
  // A player may close on a thread that does not hold the render lock while
  // a screen thread writes the FIFO: it must not put a marker of its own in
  // that stream, yet return only once the GPU no longer reads its images.
  GFxMovieView* view = play(R"(this:addRect{width = 854, height = 448, color = 0x00FF00})");
  ASSERT_NE(view, nullptr);
  view->SetViewport(GViewport(640, 480, 0, 0, 640, 480));
  view->SetViewScaleMode(GFxMovieView::SM_ExactFit);
  view->Display();   // sent, not flushed, not drawn
  void *readBefore, *writeBefore, *read, *write;
  GXGetFifoPtrs(GXGetCPUFifo(), &readBefore, &writeBefore);
  // After Display the FIFO holds commands the GPU has not read yet.
  ASSERT_NE(readBefore, writeBefore);
  // The view is removed from the fixture's list so TearDown does not release it a second time.
  views.erase(std::find(views.begin(), views.end(), view));
  view->Release();
  GXGetFifoPtrs(GXGetCPUFifo(), &read, &write);
  EXPECT_EQ(write, writeBefore) << "the close wrote to the FIFO";
  EXPECT_EQ(read, write) << "the close returned before the GPU read the movie's commands";
  // The green pixel shows that the GPU ran the movie's commands before the release returned.
  EXPECT_EQ(rgb(320, 240), 0x00FF00u);
}
