// The program: the platform's start-up, then the game's mainProgram on the
// disc named by HOST_DISC_DIR; the options are in kUsage. The engine's debug
// lines ("debug [channel]: ...") and its debug output stream ("debug: ...")
// go to stderr; the last line says how many frames were presented.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "core/debug_stream.h"
#include "core/fatal.h"
#include "host/os/os_fatal.h"
#include "host/pad/pad_script.h"
#include "host/trace/trace.h"
#include "host/vi/vi.h"
#include "host/window/window.h"
#include "platform/program_entry.h"
#include "platform/render_device.h"

namespace {

const char kUsage[] =
    "usage: %s [options]\n"
    "  --headless         no window even where a display exists\n"
    "  --lockstep         the clocks move with the retraces waited for (1/60 s each) and by\n"
    "                     sleeps, never by real time; the time base starts at 2010-01-01\n"
    "  --frames N         ask the game to quit once N frames were presented (0: no limit)\n"
    "  --pad-script FILE  Remote samples from a script instead of the window (host/pad/pad_script.h)\n"
    "  --trace FILE       one line per event at the kits' edges: \"<frame> <kind> <text>\"\n"
    "  --capture DIR      where captures go: a pad script's capture=NAME, the window's S or F12;\n"
    "                     with neither, every frame as DIR/frame_NNNNN.png\n"
    "  --scale N          window size 640 x 480 times N\n"
    "  --help             this text\n"
    "Controls in the window (the Remote on channel 0):\n"
    "  mouse: the pointer      left / right button: A / B      arrow keys: the D-pad\n"
    "  + or = / -: plus / minus    1 / 2: the 1 and 2 buttons    H or Home: HOME\n"
    "  C / Z: the Nunchuk's C and Z    space or a quick mouse flick: a shake\n"
    "  R (held): reset    P or closing the window: power    S or F12: capture\n";

bool gHeadless = false;
bool gLockstep = false;
const char* gTracePath = nullptr;
long gFrames = 0;
int gScale = 1;
const char* gPadScript = nullptr;
const char* gCaptureDir = nullptr;
const char* gEveryFrameDir = nullptr;   // the capture directory when nothing else captures

void echoDebugLine(const char* channel, const char* text) {
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::fprintf(stderr, "debug [%s]: %s\n", channel, line.c_str());
}

// The debug output stream's lines: the revision line at start-up, the call
// stacks of failing script threads and the other developer output.
void echoDebugOutputLine(const char* line) { std::fprintf(stderr, "debug: %s\n", line); }

// Watches the presents from beside the program: writes each new frame when
// capturing every frame and raises the quit flag once the frame limit is
// reached.
class FrameWatch {
public:
  void start() {
    first_ = currentFrameNumber;
    if (gFrames == 0 && !gEveryFrameDir) return;
    thread_ = std::thread([this] { watch(); });
  }
  long stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return long(currentFrameNumber - first_);
  }

private:
  void watch() {
    int seen = first_;
    long written = 0;
    while (!done_.load()) {
      const int now = currentFrameNumber;
      if (now != seen) {
        seen = now;
        if (gEveryFrameDir) {
          char path[1024];
          std::snprintf(path, sizeof path, "%s/frame_%05ld.png", gEveryFrameDir, written++);
          if (!hostVIWriteDisplayedFramePNG(path)) std::printf("capture: cannot write %s\n", path);
        }
        if (gFrames > 0 && now - first_ >= gFrames) gQuitFlag = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::thread thread_;
  std::atomic<bool> done_{false};
  int first_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf(kUsage, argv[0]);
      return 0;
    }
    if (!std::strcmp(argv[i], "--headless")) gHeadless = true;
    else if (!std::strcmp(argv[i], "--lockstep")) gLockstep = true;
    else if (!std::strcmp(argv[i], "--trace") && hasValue) gTracePath = argv[++i];
    else if (!std::strcmp(argv[i], "--frames") && hasValue) gFrames = std::strtol(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--scale") && hasValue) gScale = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--pad-script") && hasValue) gPadScript = argv[++i];
    else if (!std::strcmp(argv[i], "--capture") && hasValue) gCaptureDir = argv[++i];
    else {
      std::fprintf(stderr, "unknown option or missing value: %s\n", argv[i]);
      std::fprintf(stderr, kUsage, argv[0]);
      return 2;
    }
  }
  if (gFrames < 0) gFrames = 0;
  if (!std::getenv("HOST_DISC_DIR")) std::fprintf(stderr, "no disc (HOST_DISC_DIR is not set)\n");
  gRedTextEcho = &echoDebugLine;
  gDebugLineEcho = &echoDebugOutputLine;

  // A pad script's anchors read the trace: it is kept in memory without a file.
  if ((gTracePath || gPadScript) && !hostTraceStart(gTracePath)) {
    std::fprintf(stderr, "%s: cannot write the trace\n", gTracePath);
    return 1;
  }
  if (gLockstep) hostVISetLockstep(true);

  HostPadScript script;
  if (gPadScript) {
    std::string error;
    if (!script.load(gPadScript, error)) {
      std::fprintf(stderr, "%s: %s\n", gPadScript, error.c_str());
      return 1;
    }
    hostPadRunScript(script);
  } else if (!gHeadless && hostWindowOpen("Stagelight", gScale)) {
    std::printf("window open: close the window to power off\n");
  } else {
    std::printf("no window (headless)\n");
  }
  if (gCaptureDir) {
    std::error_code ec;
    std::filesystem::create_directories(gCaptureDir, ec);
    hostVISetCaptureDir(gCaptureDir);
    // Without a window or a script naming captures, every frame is kept.
    if (!hostWindowIsOpen() && !script.namesCaptures()) gEveryFrameDir = gCaptureDir;
  }
  std::fflush(stdout);

  FrameWatch watch;
  watch.start();
  const int result = platformMain(argc, argv);
  const long shown = watch.stop();
  hostWindowClose();
  std::printf("%ld frames shown\n", shown);
  std::fflush(stdout);
  // The video, GPU and disc stand-ins still run their threads: end without
  // static destructors, as the console simply stops.
  hostExit(result, nullptr);
}
