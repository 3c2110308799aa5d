// The program: the platform's start-up, then the game's main program.
//
// not yet built: the game's mainProgram. Until the game installs it, the
// program shows the screen in a window and logs the Remote's pointer and
// buttons, until the window is closed (the power button). Options:
//   --headless         no window even where a display exists
//   --frames N         stop after N frames (0: until the power button)
//   --pad-script FILE  Remote samples from a script (host/pad/pad_script.h)
//   --scale N          window size 640 x 480 times N

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/engine_globals.h"
#include "host/os/os_fatal.h"
#include "host/pad/pad_script.h"
#include "host/window/window.h"
#include "platform/controls.h"
#include "platform/program_entry.h"
#include "platform/random_input.h"
#include "platform/remote_input.h"
#include "platform/render_device.h"
#include "platform/render_state_ops.h"

namespace {

bool gHeadless = false;
long gFrames = 0;
int gScale = 1;
const char* gPadScript = nullptr;

void logInput(float& lastX, float& lastY, bool& lastValid, int& lastButtons) {
  SController& c = gController[0];
  float x = 0.0f, y = 0.0f;
  const bool valid = c.getPointerXY(x, y);
  if (valid != lastValid || (valid && (x != lastX || y != lastY))) {
    if (valid) std::printf("pointer %.0f %.0f\n", double(x), double(y));
    else std::printf("pointer lost\n");
    lastX = x, lastY = y, lastValid = valid;
  }
  int buttons = 0;
  for (int b = 0; b <= 15; ++b) buttons |= (c.buttons[b] ? 1 : 0) << b;
  if (buttons != lastButtons) {
    std::printf("buttons");
    static const char* const names[] = {"A", "B", "1", "2", "+", "-", "HOME", "Z", "C",
                                        "left", "right", "up", "down", "shake-x", "shake-y", "shake-z"};
    for (int b = 0; b <= 15; ++b)
      if (buttons & (1 << b)) std::printf(" %s", names[b]);
    std::printf("\n");
    lastButtons = buttons;
  }
  std::fflush(stdout);
}

// The stand-in for the game: frames whose colour follows the pointer, the
// idle check of every present, and a log of the input.
int standInMainProgram(int, char**) {
  initControls();
  gControllerMonkey->init();
  if (gPadScript) {
    HostPadScript script;
    std::string error;
    if (!script.load(gPadScript, error)) {
      std::fprintf(stderr, "%s: %s\n", gPadScript, error.c_str());
      return 1;
    }
    hostPadRunScript(script);
  } else if (!gHeadless && hostWindowOpen("Stagelight", gScale)) {
    std::printf("window open: move the pointer, close the window to power off\n");
  } else {
    std::printf("no window (headless)\n");
  }
  gController[0].setPointerOn(true);
  float lastX = -1, lastY = -1;
  bool lastValid = false;
  int lastButtons = 0;
  enableQuickClear = true;  // each frame is cleared to the fog colour
  for (long frame = 0; gFrames == 0 || frame < gFrames; ++frame) {
    float x = 0, y = 0;
    if (gController[0].getPointerXY(x, y)) {
      fogColor = GXColor{uint8_t(x * 255.0f / float(PIXX)), uint8_t(y * 255.0f / float(PIXY)),
                         uint8_t(gController[0].buttons[0] ? 255 : 96), 255};
    } else {
      fogColor = GXColor{24, 24, 32, 255};
    }
    APIDLLtoggle();
    idleCheck();
    logInput(lastX, lastY, lastValid, lastButtons);
    if (!hostWindowIsOpen() && !gPadScript && gFrames == 0) break;  // nothing would ever end it
  }
  hostWindowClose();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--headless")) gHeadless = true;
    else if (!std::strcmp(argv[i], "--frames") && hasValue) gFrames = std::strtol(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--scale") && hasValue) gScale = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--pad-script") && hasValue) gPadScript = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--headless] [--frames N] [--pad-script FILE] [--scale N]\n", argv[0]);
      return 2;
    }
  }
  if (gFrames < 0) gFrames = 0;
  mainProgramHook = &standInMainProgram;
  // The video, GPU and disc stand-ins still run their threads: end without
  // static destructors, as the console simply stops.
  hostExit(platformMain(argc, argv), nullptr);
}
