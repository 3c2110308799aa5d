// The program: the platform's start-up, then the game's mainProgram on the
// disc named by HOST_DISC_DIR; the options are in kUsage. The engine's debug
// lines ("debug [channel]: ...") and its debug output stream ("debug: ...")
// go to stderr; the last line says how many frames were presented.

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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
    "  --frames N         end the run once N frames were presented, as the power button\n"
    "                     ends it (after a save under way): exactly N; 0: no limit\n"
    "  --pad-script FILE  Remote samples from a script (host/pad/pad_script.h); with a window\n"
    "                     open its buttons, pointer, shakes and power go in as the window's events\n"
    "  --trace FILE       one line per event at the kits' edges: \"<frame> <kind> <text>\"\n"
    "  --capture DIR      every frame presented as DIR/frame_NNNNN.png, NNNNN its present\n"
    "                     from 00000 (640 x 448, the display buffer); with a pad script\n"
    "                     that names captures, only those; the window's S or F12 also\n"
    "                     save key_NNN.png there\n"
    "  --scale N          window size 640 x 480 times N\n"
    "  --help             this text\n"
    "Controls in the window (the Remote on channel 0):\n"
    "  mouse: the pointer      left / right button: A / B      arrow keys: the D-pad\n"
    "  + or = / -: plus / minus    1 / 2: the 1 and 2 buttons    H or Home: HOME\n"
    "  C / Z: the Nunchuk's C and Z    space or a quick flick back and forth: a shake\n"
    "  R (held): reset    P or closing the window: power    S or F12: capture\n"
    "Ctrl+C or SIGTERM presses the power button (a second one ends the program at once).\n";

const char kHeadlessNote[] =
    "no window: running headless (no display, or --headless). Ctrl+C presses the power\n"
    "button and the program shuts down; --frames N quits after N frames; --capture DIR\n"
    "saves every frame there; --pad-script FILE plays the Remote from a script.\n";

bool gHeadless = false;
bool gLockstep = false;
const char* gTracePath = nullptr;
long gFrames = 0;
int gScale = 1;
const char* gPadScript = nullptr;
const char* gCaptureDir = nullptr;

void echoDebugLine(const char* channel, const char* text) {
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::fprintf(stderr, "debug [%s]: %s\n", channel, line.c_str());
}

// The debug output stream's lines: the revision line at start-up, the call
// stacks of failing script threads and the other developer output.
void echoDebugOutputLine(const char* line) { std::fprintf(stderr, "debug: %s\n", line); }

// The frame limit is the present's own (hostRenderDeviceSetFrameLimit): it
// presses the power button on the limit's frame, so the run ends at the next
// present (after a save under way, as on the console) rather than after the
// game has left its level and the screens on the way out have been drawn,
// and never a frame later, however the retraces and threads fall.
std::atomic<bool> gFramesReported{false};

// A whole number from min to max, written in decimal digits alone: a sign,
// a space, a fraction or a value out of range is refused rather than read
// as something else.
bool parseWholeNumber(const char* text, long min, long max, long& value) {
  if (!*text) return false;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    const int digit = *p - '0';
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (v < min) return false;
  value = v;
  return true;
}

long framesShown() { return long(currentFrameNumber.load()); }

// The last line, once, whether the program returns or is powered off.
void reportFrames() {
  if (gFramesReported.exchange(true)) return;
  std::printf("%ld frames shown\n", framesShown());
  std::fflush(stdout);
}

void reportFramesOnExit(int code, const char*) {
  if (code == kHostExitShutdown) reportFrames();
}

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
    else if ((!std::strcmp(argv[i], "--frames") || !std::strcmp(argv[i], "--scale")) && hasValue) {
      const bool frames = argv[i][2] == 'f';
      // The window's width (854 x N at 16:9) must stay an int.
      long value = 0;
      if (!parseWholeNumber(argv[i + 1], frames ? 0 : 1, frames ? LONG_MAX : INT_MAX / 854, value)) {
        std::fprintf(stderr, "bad value for %s: %s\n", argv[i], argv[i + 1]);
        std::fprintf(stderr, kUsage, argv[0]);
        return 2;
      }
      if (frames) gFrames = value;
      else gScale = int(value);
      ++i;
    }
    else if (!std::strcmp(argv[i], "--pad-script") && hasValue) gPadScript = argv[++i];
    else if (!std::strcmp(argv[i], "--capture") && hasValue) gCaptureDir = argv[++i];
    else {
      std::fprintf(stderr, "unknown option or missing value: %s\n", argv[i]);
      std::fprintf(stderr, kUsage, argv[0]);
      return 2;
    }
  }
  installStopSignals();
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
  }
  if (!gHeadless && hostWindowOpen("Stagelight", gScale)) {
    std::printf("window open: close the window (or press P) to power off\n");
  } else {
    std::fputs(kHeadlessNote, stdout);
  }
  // After the window: with one open, the script plays through its events.
  if (gPadScript) hostPadRunScript(script);
  if (gCaptureDir) {
    std::error_code ec;
    std::filesystem::create_directories(gCaptureDir, ec);
    hostVISetCaptureDir(gCaptureDir);
    // Unless a script names its captures, every frame is kept.
    if (!script.namesCaptures()) hostVISetFrameCaptureDir(gCaptureDir);
  }
  std::fflush(stdout);

  hostSetExitHook(&reportFramesOnExit);
  hostRenderDeviceSetFrameLimit(gFrames);
  const int result = platformMain(argc, argv);
  hostWindowClose();
  reportFrames();
  // The video, GPU and disc stand-ins still run their threads: end without
  // static destructors, as the console simply stops.
  hostExit(result, nullptr);
}
