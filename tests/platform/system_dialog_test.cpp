// The system dialog over the render back end, the software GPU and scripted
// Remote input: its answers to up, down and confirm, its layout and colours,
// and what it shows (a golden system message screen).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "core/str_list.h"
#include "host/pad/pad_script.h"
#include "host/pad/wpad.h"
#include "host/vi/vi.h"
#include "platform/controls.h"
#include "platform/remote_input.h"
#include "render_api_setup.h"
#include "render/mini3d.h"
#include "render/render_geometry.h"
#include "render/render_records.h"
#include "platform/render_device.h"
#include "platform/render_state_ops.h"
#include "platform/render_textures.h"
#include "platform/system_dialog.h"
#include "platform/system_font.h"
#include "render_fixture.h"
#include "screen_compose.h"

namespace {

std::vector<std::string> gScript;  // one script line (or "") per frame, played by the HOME hook
int gFrames = 0;
std::vector<SFontQuad> gQuads;      // the quads of the last frame drawn
std::vector<SFontQuad> gFrameQuads;
std::vector<uint8_t> gScreen;       // the EFB of the frame grabbed, RGBA
int gGrabFrame = -1;

void playFrame() {
  if (gFrames < int(gScript.size()) && !gScript[size_t(gFrames)].empty()) {
    HostPadScript script;
    std::string error;
    EXPECT_TRUE(script.parse(gScript[size_t(gFrames)], error)) << error;
    script.advanceTo(1e9);
  }
  ++gFrames;
  pollControls();
  if (gFrames > 200) {  // the dialog never closed: confirm so the test ends
    KPADStatus s = hostPadGetSample(0);
    s.hold ^= KPAD_BUTTON_A;
    hostPadSetSample(0, s);
    pollControls();
    ADD_FAILURE() << "dialog still open after 200 frames";
  }
}

void grab(int frame) {
  gFrameQuads = gQuads;
  gQuads.clear();
  if (frame != gGrabFrame) return;
  APIDLLfinishDMA();
  gScreen.assign(size_t(640) * 448 * 4, 0);
  for (uint32_t y = 0; y < 448; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      uint32_t c = hostGXEfbColor(x, y);
      for (int k = 0; k < 4; ++k) gScreen[(size_t(y) * 640 + x) * 4 + size_t(k)] = uint8_t(c >> (24 - 8 * k));
    }
}

class SystemDialog : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    setupScreen();
    resetRenderApiForBackEnd();
    hostPadReset();
    initControls();
    debounceAllControls();
    gROMFont->init();
    gScript.clear();
    gQuads.clear();
    gFrameQuads.clear();
    gFrames = 0;
    gGrabFrame = -1;
    gSystemFontQuadHook = [](const SFontQuad& q) { gQuads.push_back(q); };
    gDialogHandleHomeButton = playFrame;
    gDialogFrameDrawnHook = grab;
  }
  void TearDown() override {
    gSystemFontQuadHook = nullptr;
    gDialogHandleHomeButton = dialogHandleHomeButton;
    gDialogFrameDrawnHook = nullptr;
    killControls();
    hostPadReset();
    APIDLLfinishDMA();
    freeAllTextureSlots();
    resetRenderApiForBackEnd();
    RenderDeviceTest::TearDown();
  }
  // Frame lines: the Remote connects on frame 0, then each entry is the
  // buttons held on the following frames.
  static void script(const std::vector<std::string>& buttons) {
    gScript = {"0 connect=remote"};
    for (const std::string& b : buttons) gScript.push_back(b.empty() ? "" : "0 buttons=" + b);
  }
  // The colour of the option quads on the last frame, by option index (the
  // quads at each option line's y).
  static uint32_t colourAtLine(float y) {
    for (const SFontQuad& q : gFrameQuads)
      if (!q.button && std::fabs(q.y0 - y) < 0.5f) return q.colour;
    return 0;
  }
};

}  // namespace

TEST_F(SystemDialog, UpAndDownWrapAroundTheOptionsAndConfirmAnswers) {
  struct Case {
    const char* name;
    bool third;
    int initial;
    std::vector<std::string> buttons;
    int want;
  };
  const Case cases[] = {
      {"confirm at once", false, 0, {"A"}, 0},
      {"up on the first selects the second", false, 0, {"UP", "none", "A"}, 1},
      {"down on the second selects the first", false, 1, {"DOWN", "none", "A"}, 0},
      {"down then down with three options", true, 0, {"DOWN", "none", "DOWN", "none", "A"}, 2},
      {"down on the third wraps to the first", true, 2, {"DOWN", "none", "A"}, 0},
      {"up from the third", true, 2, {"UP", "none", "A"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gFrames = 0;
    script(c.buttons);
    int got = wiiRunDialog("Save the game?", "Yes", "No", c.third ? "Maybe" : nullptr, 0, c.initial);
    EXPECT_EQ(got, c.want);
    script({"none"});  // release everything between cases
    playFrame();
  }
}

TEST_F(SystemDialog, RestoresInputModesAndQuickClear) {
  for (int i = 0; i < kMaxControllers; ++i) gController[i].inputMode = 6;
  enableQuickClear = false;
  script({"A"});
  EXPECT_EQ(wiiRunDialog("Hello", nullptr, nullptr, nullptr, -1, 0), 0);  // any port confirms
  for (int i = 0; i < kMaxControllers; ++i) EXPECT_EQ(gController[i].inputMode, 6);
  EXPECT_FALSE(enableQuickClear);
}

TEST_F(SystemDialog, LaysOutLinesOptionsAndPrompt) {
  script({"", "A"});
  const char* message = "The disc could not be read. Please read the Wii Operations Manual for more information.";
  gROMFont->scale = 2.0f;  // left by the font's last user: the dialog lays out at its own scale
  wiiRunDialog(message, "Retry", "Cancel", nullptr, 0, 1);
  const float h = gROMFont->lineAdvance();
  // The message wraps to 0.844 x 640 and so needs two lines here.
  CStrList lines;
  wrapText(message, lines, 0.844f * 640.0f);
  ASSERT_EQ(lines.count, 2);
  const float top = (480.0f - h * float(lines.count + 4)) / 2.0f;
  EXPECT_EQ(colourAtLine(top), 0xFFFFFFFFu);
  EXPECT_EQ(colourAtLine(top + h), 0xFFFFFFFFu);
  EXPECT_EQ(colourAtLine(top + 3 * h), 0xFFAAAAAAu);  // "Retry"
  EXPECT_EQ(colourAtLine(top + 4 * h), 0xFFFFD700u);  // "Cancel", selected
  // Lines are centred on 320: the first quad of a line starts half its width left of it.
  for (const SFontQuad& q : gFrameQuads)
    if (std::fabs(q.y0 - top) < 0.5f) {
      EXPECT_NEAR(q.x0, 320.0f - gROMFont->getTextWidth(lines[0]) / 2.0f, 0.01f);
      break;
    }
  // The prompt: the A glyph at (0.08 x 640, 0.9 x 480 - h), then "Enter".
  bool promptButton = false;
  for (const SFontQuad& q : gFrameQuads)
    if (q.button) {
      promptButton = true;
      EXPECT_NEAR(q.x0, 51.2f, 0.01f);
      EXPECT_NEAR((q.y0 + q.y1) / 2.0f, 432.0f - h + gROMFont->lineBoxHeight() / 2.0f, 0.01f);
    }
  EXPECT_TRUE(promptButton);
}

// The golden system message screen: the drawn frame, read back from the
// software GPU, against the same text composed on the CPU from the font's
// sheets (bilinear glyphs, colour x intensity, blended over black). Button
// glyphs are checked for ink only. Failing frames are written as PNG.
TEST_F(SystemDialog, SystemMessageScreenMatchesGolden) {
  // Also as a level leaves the render API (a full disk asked about as the
  // level is left): its last shadow pass ends with the projected gobo
  // blend on, which the dialog's text does not take and gives back.
  for (int blend : {0, 1}) {
    SCOPED_TRACE("multi-texture blend " + std::to_string(blend));
    CMini3D::setMultiTextureBlend(blend);
    script({"none", "A"});  // the A held from the round before let go first
    gFrames = 0;
    gGrabFrame = 1;
    gScreen.clear();
    wiiRunDialog("The disc could not be read.\nPlease read the Wii Operations Manual for more information.", "Retry",
                 "Cancel", nullptr, 0, 1);
    EXPECT_EQ(CMini3D::getMultiTextureBlend(), blend);
    CMini3D::setMultiTextureBlend(0);
    ASSERT_EQ(gScreen.size(), size_t(640) * 448 * 4);
    const screen_compose::Composed want = screen_compose::compose(gFrameQuads, {}, 640, 448);
    const screen_compose::Difference d = screen_compose::compare(gScreen, want);
    EXPECT_GT(d.inked, 3000);          // the text is there
    EXPECT_GT(d.buttonInk, 200);       // and the A glyph
    EXPECT_LT(d.bad, d.inked / 50);    // edges may differ, glyphs may not
    EXPECT_LT(d.meanError, 1.5);
    if (HasFailure()) {
      const std::string got = "SystemDialog.golden" + std::to_string(blend) + ".got.png";
      const std::string wanted = "SystemDialog.golden" + std::to_string(blend) + ".want.png";
      hostWritePNG(got.c_str(), gScreen.data(), 640, 448);
      hostWritePNG(wanted.c_str(), want.rgba.data(), 640, 448);
      ADD_FAILURE() << "frames written to " << got << " and " << wanted;
      return;
    }
  }
}

TEST_F(SystemDialog, WithoutAGraphicsDeviceTheInitialSelectionStands) {
  rendgcInitialized = false;  // as before setupScreen
  EXPECT_EQ(wiiRunDialog("No screen yet", "Yes", "No", nullptr, 0, 1), 1);
  rendgcInitialized = true;
  EXPECT_EQ(gFrames, 0);
}
