#include "platform/program_entry.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "core/async_load_manager.h"
#include "core/random.h"
#include "framework/game_base.h"
#include "host/disc/dvd.h"
#include "host/os/os_fatal.h"
#include "host/os/os_reset.h"
#include "host/vi/vi.h"
#include "core/platform_startup.h"
#include "platform/remote_input.h"
#include "platform/render_device.h"
#include "platform/sound_engine.h"

bool gIsStaticDataValid = false;
unsigned int gcStartTime = 0;
ThreadHandle mainThreadHandle = nullptr;
int gLargestAvailableMemoryBlockAtProgramStartup = 0;
int gLargestAvailableMemoryBlockAtProgramStartupMem2 = 0;
namespace {
char* gEmptyArgumentVector[1] = {nullptr};
}  // namespace
int argc = 0;
char** argv = gEmptyArgumentVector;
bool mainProgramStarted = false;
std::atomic<bool> shouldPowerOff{false};
std::atomic<bool> dvdCheckDiskFlag{false};
std::atomic<bool> gbPastLegalScreen{false};
std::atomic<bool> bPastLogoParade{false};
std::atomic<bool> gbVideoIsLooping{false};

namespace {

constexpr int kProbeMinimum = 32768;
constexpr double kResetWaitSeconds = 0.1;

DVDCommandBlock gDiskCheckBlock;

void DVDCheckDiskAsyncCallback(int32_t, DVDCommandBlock*) { dvdCheckDiskFlag.store(true); }

// Resets ask the game object; before it exists nothing can be lost.
bool gameAllowsReset() { return gGameBase ? gGameBase->canReset() : true; }

void stopAllSound() { gSoundBase->stop(); }

void blankScreen() {
  VISetBlack(true);
  VIFlush();
  VIWaitForRetrace();
}

// The reset after the sound and rumble are stopped (also the HOME menu's).
[[noreturn]] void restartAfterDiscCheck() {
  dvdCheckDiskFlag.store(false);
  DVDCheckDiskAsync(&gDiskCheckBlock, &DVDCheckDiskAsyncCallback);
  blankScreen();
  while (!gameAllowsReset() || !dvdCheckDiskFlag.load()) sleepThread(kResetWaitSeconds);
  OSRestart(0);
}

void loaderStep() {
  if (gAsyncLoadManager) gAsyncLoadManager->process();
}
void checkThreads() { OSCheckActiveThreads(); }
void reclaimStacks() { reclaimThreadStacks(); }

}  // namespace

SIdleCheckSteps gIdleCheckSteps = {&pollControls, &loaderStep, &checkThreads, &reclaimStacks};

int platformMain(int, char**) {
  gIsStaticDataValid = true;
  OSReport("Starting up the application...\n");
  gcStartTime = getTime();
  mainThreadHandle = getCurrentThread();
  // The heaps already exist (static initialisation allocated from them); the
  // probes run before the platform libraries take any memory.
  gLargestAvailableMemoryBlockAtProgramStartup = getLargestAvailableMemoryBlock(kProbeMinimum);
  gLargestAvailableMemoryBlockAtProgramStartupMem2 = getLargestAvailableMemoryBlockOnMem2(kProbeMinimum);
  // The host OS needs no start of its own; disc, then video.
  DVDInit();
  VIInit();
  // The console's paired-single quantisation registers have no equivalent
  // here: every conversion made through them is written out explicitly.
  setupScreen();
  gRandomNumber = int32_t(getTime());
  OSSetResetCallback(&resetButtonPressedCallback);
  OSSetPowerCallback(&powerButtonPressedCallback);
  argc = 0;
  mainProgramStarted = true;
  mainProgram(0, argv);
  gIsStaticDataValid = false;
  return 0;
}

void resetButtonPressedCallback() {}

void powerButtonPressedCallback() { shouldPowerOff.store(true); }

void checkTheDamnResetButton2() {
  if (OSGetResetButtonState()) {
    stopAllSound();
    for (int port = 0; port < kMaxControllers; ++port) gForceFeedback->toggle(port, 0.0f, 0.0f, 0.0f);
    restartAfterDiscCheck();
  }
  if (shouldPowerOff.load()) {
    while (!gameAllowsReset()) sleepThread(kResetWaitSeconds);
    stopAllSound();
    blankScreen();
    OSShutdownSystem();
  }
}

namespace {

std::atomic<int> gStopSignals{0};

extern "C" void stopSignalHandler(int) { gStopSignals.fetch_add(1); }

// Polls the signal flag: a handler may do nothing more than set it.
void stopSignalWatch() {
  int acted = 0;
  for (;;) {
    const int seen = gStopSignals.load();
    if (seen == acted) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    acted = seen;
    // Without the power callback nothing would carry the press out.
    const OSPowerCallback installed = OSSetPowerCallback(nullptr);
    if (installed) OSSetPowerCallback(installed);
    if (seen > 1 || !installed) {
      std::fprintf(stderr, "stopped by a signal: ending now\n");
      hostExit(kHostExitShutdown, nullptr);
    }
    std::fprintf(stderr, "stopped by a signal: the power button is pressed (again to end at once)\n");
    hostPressPowerButton();
  }
}

}  // namespace

void installStopSignals() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  std::thread(stopSignalWatch).detach();
  struct sigaction action {};
  action.sa_handler = &stopSignalHandler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void gameCubeReset() { restartAfterDiscCheck(); }

void wiiPowerOff() {
  stopAllSound();
  blankScreen();
  OSShutdownSystem();
}

void idleCheck() {
  gIdleCheckSteps.pollControls();
  gIdleCheckSteps.loaderStep();
  gIdleCheckSteps.checkThreads();
  gIdleCheckSteps.reclaimStacks();
}
