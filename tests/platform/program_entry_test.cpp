// Program entry, the reset and power check and the idle check.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/random.h"
#include "host/disc/dvd.h"
#include "host/os/os_fatal.h"
#include "host/os/os_reset.h"
#include "host/os/os_time.h"
#include "host/pad/wpad.h"
#include "game/game.h"
#include "platform/program_entry.h"
#include "platform/remote_input.h"
#include "render_fixture.h"

namespace {

struct ExitCalled {
  int code;
};

void throwingExit(int code, const char*) { throw ExitCalled{code}; }

// The game's side of the seams, as the tests script it.
int gResetRefusals = 0;   // canReset answers false this many times
int gCanResetCalls = 0;
bool gReleaseDiscOnSleep = false;
int gSleeps = 0;
std::vector<std::string> gTrace;

// The game object answers the resets and stands in for the program.
class CScriptedGame : public CGame {
public:
  bool canReset() override {
    ++gCanResetCalls;
    return gCanResetCalls > gResetRefusals;
  }
  bool init() override {
    sawStarted = mainProgramStarted;
    sawValid = gIsStaticDataValid;
    sawSeed = gRandomNumber.load();
    hostPressPowerButton();
    return false;
  }
  bool sawStarted = false, sawValid = false;
  int32_t sawSeed = 0;
};

void countingSleep(OSTime ticks) {
  if (ticks != kOSTimerClock / 10) return;  // the present's own short waits
  ++gSleeps;
  // A power press while a reset waits changes nothing.
  hostPressPowerButton();
  if (gReleaseDiscOnSleep && gSleeps == 3) hostDiscHoldReads(false);
  hostDiscWaitIdle();
}

// Whether the displayed frame is all black.
bool screenIsBlack() {
  std::vector<uint8_t> rgba;
  uint32_t w, h;
  hostVIReadDisplayedFrame(rgba, w, h);
  for (size_t i = 0; i < rgba.size(); i += 4)
    if (rgba[i] | rgba[i + 1] | rgba[i + 2]) return false;
  return !rgba.empty();
}

class ProgramEntryTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    DVDInit();
    hostDiscResetTroubles();
    hostPadReset();
    gResetRefusals = gCanResetCalls = gSleeps = 0;
    gReleaseDiscOnSleep = false;
    gTrace.clear();
    shouldPowerOff = false;
    dvdCheckDiskFlag = false;
    hostSetResetButton(false);
    game = std::make_unique<CScriptedGame>();
    previousExit = hostSetExitHook(&throwingExit);
    previousSleep = hostSetSleepHook(&countingSleep);
    OSSetPowerCallback(&powerButtonPressedCallback);
  }
  void TearDown() override {
    hostSetSleepHook(previousSleep);
    hostSetExitHook(previousExit);
    game.reset();
    gtfoCalled = 0;
    hostSetResetButton(false);
    hostDiscResetTroubles();
    shouldPowerOff = false;
    OSSetResetCallback(nullptr);
    OSSetPowerCallback(nullptr);
    hostClearTimeBaseOverride();
    hostPadReset();
    RenderDeviceTest::TearDown();
  }

  // Puts a white picture on screen, so that blanking can be seen. The screen
  // comes out of its start-up blanking with the next frame the GPU marks
  // ready, and the start-up's own two frames may have been shown while it was
  // still blanked: present one more, wait until the GPU is past its end (its
  // break point fires first), then retrace so that it is shown.
  static void showWhiteFrame() {
    setupScreen();
    APIDLLtoggle();
    APIDLLfinishDMA();
    hostVIRetrace(2);
    uint8_t* shown = static_cast<uint8_t*>(VIGetCurrentFrameBuffer());
    ASSERT_NE(shown, nullptr);
    for (uint32_t i = 0; i + 1 < frameBufferSize; i += 2) {
      shown[i] = 235;      // luma
      shown[i + 1] = 128;  // no colour
    }
    ASSERT_FALSE(screenIsBlack());
  }

  static int runCheck() {
    try {
      checkTheDamnResetButton2();
    } catch (const ExitCalled& e) {
      return e.code;
    }
    return -1;
  }

  HostExitHook previousExit = nullptr;
  HostSleepHook previousSleep = nullptr;
  std::unique_ptr<CScriptedGame> game;
};

}  // namespace

TEST_F(ProgramEntryTest, MainRunsItsStartUpThenMainProgramAndReturnsZero) {
  hostSetTimeBaseOverride(kOSTimerClock * 1000);
  char name[] = "stagelight";
  char* processArgv[] = {name, nullptr};
  EXPECT_EQ(platformMain(1, processArgv), 0);

  EXPECT_TRUE(game->sawStarted) << "the game's start-up runs from mainProgram";
  EXPECT_TRUE(game->sawValid);
  EXPECT_FALSE(gIsStaticDataValid) << "false once mainProgram returned";
  EXPECT_EQ(argc, 0);
  ASSERT_NE(argv, nullptr);
  EXPECT_EQ(argv[0], nullptr) << "an empty argument vector";
  EXPECT_EQ(gcStartTime, getTime());
  EXPECT_EQ(game->sawSeed, int32_t(getTime())) << "seeded from the clock";
  EXPECT_EQ(mainThreadHandle, getCurrentThread());
  EXPECT_GE(gLargestAvailableMemoryBlockAtProgramStartup, 32768);
  EXPECT_GE(gLargestAvailableMemoryBlockAtProgramStartupMem2, 32768);
  EXPECT_TRUE(rendgcInitialized) << "the screen is set up";
  EXPECT_TRUE(shouldPowerOff) << "the power callback is installed";
  shouldPowerOff = false;
  mainProgramStarted = false;
}

// Before the game object exists nothing can be lost: a reset goes ahead.
TEST_F(ProgramEntryTest, WithoutAGameObjectAResetDoesNotWait) {
  game.reset();
  showWhiteFrame();
  hostSetResetButton(true);
  EXPECT_EQ(runCheck(), kHostExitRestart);
  EXPECT_EQ(gCanResetCalls, 0);
}

TEST_F(ProgramEntryTest, AResetDuringASaveWaitsWithABlackScreenThenRestarts) {
  showWhiteFrame();
  initControls();
  hostPadConnect(0, WPAD_DEV_CORE);
  pollControls();
  gForceFeedback->toggle(0, 1.0f, 1.0f, 5.0f);
  ASSERT_TRUE(hostPadChannelInfo(0).motorOn);

  gResetRefusals = 4;  // a save is being written for four checks
  hostSetResetButton(true);
  EXPECT_EQ(runCheck(), kHostExitRestart);
  EXPECT_EQ(gCanResetCalls, 5);
  EXPECT_EQ(gSleeps, 4);
  EXPECT_TRUE(screenIsBlack());
  EXPECT_FALSE(hostPadChannelInfo(0).motorOn) << "rumble stopped";
  EXPECT_TRUE(shouldPowerOff) << "the power presses came while waiting";
  killControls();
}

TEST_F(ProgramEntryTest, AResetWithTheDiscHeldWaitsForTheDiscCheck) {
  showWhiteFrame();
  hostDiscHoldReads(true);
  gReleaseDiscOnSleep = true;
  hostSetResetButton(true);
  EXPECT_EQ(runCheck(), kHostExitRestart);
  EXPECT_EQ(gSleeps, 3);
  EXPECT_TRUE(dvdCheckDiskFlag);
}

TEST_F(ProgramEntryTest, PowerWaitsForCanResetThenShutsDownAndResetWinsOverIt) {
  showWhiteFrame();
  EXPECT_EQ(runCheck(), -1) << "nothing pending: returns";
  OSSetPowerCallback(&powerButtonPressedCallback);
  hostPressPowerButton();
  hostSetResetButton(true);
  EXPECT_EQ(runCheck(), kHostExitRestart);

  hostSetResetButton(false);
  gResetRefusals = 2;
  gCanResetCalls = 0;
  gSleeps = 0;
  EXPECT_EQ(runCheck(), kHostExitShutdown);
  EXPECT_EQ(gSleeps, 2);
  EXPECT_TRUE(screenIsBlack());
}

TEST_F(ProgramEntryTest, HomeMenuResetWaitsButPowerOffDoesNot) {
  showWhiteFrame();
  gResetRefusals = 1000;
  try {
    wiiPowerOff();
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, kHostExitShutdown);
  }
  EXPECT_EQ(gCanResetCalls, 0);
  EXPECT_TRUE(screenIsBlack());

  gResetRefusals = 2;
  try {
    gameCubeReset();
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, kHostExitRestart);
  }
  EXPECT_EQ(gCanResetCalls, 3);
}

TEST_F(ProgramEntryTest, IdleCheckPollsThenStepsTheLoaderThenChecksAndReclaimsThreads) {
  const SIdleCheckSteps saved = gIdleCheckSteps;
  gIdleCheckSteps = {[] { gTrace.push_back("poll"); }, [] { gTrace.push_back("loader"); },
                     [] { gTrace.push_back("threads"); }, [] { gTrace.push_back("stacks"); }};
  idleCheck();
  gIdleCheckSteps = saved;
  EXPECT_EQ(gTrace, (std::vector<std::string>{"poll", "loader", "threads", "stacks"}));

  // The real steps: an ended thread's slot is free after the check.
  createThread([](void*) { return 0; }, nullptr);
  int held = 0;
  for (int spin = 0; spin < 10000000; ++spin) {
    std::this_thread::yield();
    held = 0;
    for (SThreadData& slot : threadList) held += slot.stack.load() != nullptr && !OSIsThreadTerminated(&slot.thread);
    if (held == 0) break;
  }
  ASSERT_EQ(held, 0);
  idleCheck();
  for (SThreadData& slot : threadList) EXPECT_EQ(slot.stack.load(), nullptr);
}

// SIGINT and SIGTERM: the first presses the power button, a second (or one
// with nothing to carry the press out) ends the program at once, as power
// would. Each in a process of its own: the handlers stay installed.
namespace {
std::atomic<int> gSignalPowerPresses{0};
void countSignalPower() { gSignalPowerPresses.fetch_add(1); }

// Raises `signal` and polls until the power button was pressed: the signal
// watcher's thread presses it, however long a busy machine keeps it waiting.
bool powerPressedBy(int signal) {
  std::raise(signal);
  while (gSignalPowerPresses.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return gSignalPowerPresses.load() == 1;
}

// The watcher ends the process; nothing else does.
[[noreturn]] void waitToBeEnded() {
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace

TEST(ProgramEntrySignals, TheFirstSignalPressesPowerAndASecondEndsTheProgram) {
  EXPECT_EXIT(
      {
        OSSetPowerCallback(&countSignalPower);
        installStopSignals();
        if (!powerPressedBy(SIGTERM)) std::_Exit(1);
        std::raise(SIGINT);
        waitToBeEnded();
      },
      ::testing::ExitedWithCode(kHostExitShutdown), "ending now");
  EXPECT_EXIT(
      {
        OSSetPowerCallback(&countSignalPower);
        installStopSignals();
        if (!powerPressedBy(SIGINT)) std::_Exit(1);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(7), "power button is pressed");
  EXPECT_EXIT(
      {
        OSSetPowerCallback(nullptr);
        installStopSignals();
        std::raise(SIGTERM);
        waitToBeEnded();
      },
      ::testing::ExitedWithCode(kHostExitShutdown), "ending now");
}
