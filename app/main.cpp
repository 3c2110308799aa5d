// The program: the platform's start-up, then the game's main program.
//
// not yet built: the game's mainProgram. Until the game installs it, the
// program brings up what the disc (HOST_DISC_DIR) holds and the engine can
// load today, one log line per step: the file system, the start-up text, the
// sound banks, the save pictures, the stock materials, the script programs, the level's packages
// and the logo videos. Then it shows the screen in a window and logs the
// Remote's pointer and buttons, until the window is closed (the power
// button). Options:
//   --headless         no window even where a display exists
//   --frames N         stop after N frames (0: until the power button)
//   --pad-script FILE  Remote samples from a script (host/pad/pad_script.h)
//   --capture DIR      each shown frame written as DIR/frame_NNNNN.png
//   --scale N          window size 640 x 480 times N

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/dialog_database.h"
#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/message_table.h"
#include "core/package.h"
#include "core/pod.h"
#include "core/tweak_table.h"
#include "framework/game_base.h"
#include "framework/package_handlers.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"
#include "host/video/bink.h"
#include "host/vi/vi.h"
#include "host/os/os_fatal.h"
#include "host/pad/pad_script.h"
#include "host/window/window.h"
#include "platform/controls.h"
#include "platform/program_entry.h"
#include "platform/random_input.h"
#include "platform/remote_input.h"
#include "platform/render_device.h"
#include "platform/render_state_ops.h"
#include "platform/save_banner.h"
#include "platform/sound_engine.h"
#include "render/material.h"

namespace {

bool gHeadless = false;
long gFrames = 0;
int gScale = 1;
const char* gPadScript = nullptr;
const char* gCaptureDir = nullptr;
int gFailedSteps = 0;

// One line per step of the bring-up.
void step(bool ok, const char* what, const std::string& detail) {
  std::printf("%s: %s%s\n", what, ok ? "" : "FAILED ", detail.c_str());
  std::fflush(stdout);
  gFailedSteps += !ok;
}

bool loadProgram(const char* name, const char* parent) {
  String error;
  VelmorProgram* program = VelmorVirtualMachine::createProgram(name, parent, error);
  if (!program || !program->load(error)) {
    step(false, "script", std::string(name) + ".velmor: " + std::string(error));
    return false;
  }
  step(true, "script", std::string(name) + ".velmor loaded, " + std::to_string(program->codeSize) + " code words");
  return true;
}

// The engine's debug lines go to the log too: they say why a step failed.
void echoDebugLine(const char* channel, const char* text) {
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::fprintf(stderr, "debug [%s]: %s\n", channel, line.c_str());
}

// Brings up what is built on the disc, as the game's start-up will.
void bringUpDisc(CGameBase& game) {
  gRedTextEcho = &echoDebugLine;
  const char* disc = std::getenv("HOST_DISC_DIR");
  step(disc != nullptr, "disc", disc ? std::string("mounted ") + disc : "no disc (HOST_DISC_DIR is not set)");
  if (!disc) return;

  game.initFileSystem();
  if (gUseStagingArea) {
    step(true, "file system", "staging area (staging.yes)");
  } else {
    std::string pods;
    for (int i = 0; i < gPod->podCount; ++i) pods += std::string(" ") + gPod->pods[i]->physicalName;
    step(gPod->podCount > 0, "file system", std::to_string(gPod->podCount) + " archives mounted:" + pods);
  }

  SFileInfo eu;
  eu.setName(nullptr, "eu.txt");
  step(true, "region", getFileInfo(&eu) ? "eu.txt found: European defaults" : "no eu.txt: default region");

  char path[64];
  std::snprintf(path, sizeof path, "world\\%s\\msglist.txt", getLanguageCode(getCurrentLanguage()));
  const bool messages = initMessage(path);
  step(messages, "messages",
       std::string(path) + (messages ? ": " + std::to_string(messageCount) + " messages" : " did not load"));

  gGVars.loadIni();
  step(true, "tweaks", gTweakFileInUse ? "data\\tweak.txt read" : "no tweak file");

  CDialogDatabase ui;
  String error;
  const bool uiLoaded = ui.load("ui", error);
  step(uiLoaded && ui.count > 0, "ui text",
       uiLoaded ? std::to_string(ui.count) + " lines" : std::string(error));

  const bool sound = gSound->init(nullptr, false);
  int banks = 0;
  std::string names;
  for (const SLoadedBank& bank : gSound->banks)
    if (bank.bankID != 0) ++banks, names += std::string(" ") + bank.name;
  step(sound && banks == 3, "sound", std::to_string(banks) + " banks loaded:" + names);

  loadWiiSaveImages();
  step(gWiiSaveBannerTexture && gWiiSaveIconTexture, "save pictures", "banner and icon loaded");

  CMaterialCache::init();  // a stock material that does not load is fatal
  step(true, "materials", std::to_string(CMaterialCache::cacheUsedCount) + " stock materials loaded");

  VelmorVirtualMachine::init();
  if (loadProgram("global", nullptr)) loadProgram("E1A1", "global");

  // The level's packages; the sound banks travel in them (the game base registers "_bnk").
  game.registerPackageLoadHandlers();
  std::snprintf(game.levelName, sizeof game.levelName, "%s", "E1A1");
  const int banksBefore = banks;
  game.loadLevelPackages();
  banks = 0;
  for (const SLoadedBank& bank : gSound->banks) banks += bank.bankID != 0;
  step(gtfoCalled == 0, "level packages",
       gUseStagingArea ? std::string("not loaded from the staging area")
                       : "E1A1: " + std::to_string(banks - banksBefore) + " banks from its packages");

  for (const char* video : {"/video/studio_logo.bik", "/video/engine_logo.bik"}) {
    HBINK bink = BinkOpen(video, 0);
    const std::string what = bink ? std::to_string(bink->Frames) + " frames" : std::string(BinkGetError());
    step(bink != nullptr, "video", std::string(video) + ": " + what);
    BinkClose(bink);
  }
}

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
  CGameBase game;
  bringUpDisc(game);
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
  if (gCaptureDir) {
    std::error_code ec;
    std::filesystem::create_directories(gCaptureDir, ec);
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
    if (gCaptureDir) {
      char path[1024];
      std::snprintf(path, sizeof path, "%s/frame_%05ld.png", gCaptureDir, frame);
      if (!hostVIWriteDisplayedFramePNG(path)) std::printf("capture: cannot write %s\n", path);
    }
    if (!hostWindowIsOpen() && !gPadScript && gFrames == 0) break;  // nothing would ever end it
  }
  hostWindowClose();
  std::printf("%ld frames shown, %d steps failed\n", gFrames, gFailedSteps);
  return gFailedSteps ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--headless")) gHeadless = true;
    else if (!std::strcmp(argv[i], "--frames") && hasValue) gFrames = std::strtol(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--scale") && hasValue) gScale = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--pad-script") && hasValue) gPadScript = argv[++i];
    else if (!std::strcmp(argv[i], "--capture") && hasValue) gCaptureDir = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--headless] [--frames N] [--pad-script FILE] [--capture DIR] [--scale N]\n",
                   argv[0]);
      return 2;
    }
  }
  if (gFrames < 0) gFrames = 0;
  mainProgramHook = &standInMainProgram;
  const int result = platformMain(argc, argv);
  // The video, GPU and disc stand-ins still run their threads: end without
  // static destructors, as the console simply stops.
  hostExit(gFailedSteps ? 1 : result, nullptr);
}
