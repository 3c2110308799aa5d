#pragma once
// Program entry, reset and power: the start-up that hands control to the
// game's mainProgram, the reset and power buttons (polled at every present
// and carried out only when the game allows it), and the idle check of every
// present.

#include <atomic>

#include "core/engine_globals.h"  // gQuitFlag
#include "core/thread.h"

// ---- Start-up and lifecycle globals ---------------------------------------------
extern bool gIsStaticDataValid;        // from the start of platformMain until mainProgram returns
extern unsigned int gcStartTime;       // getTime at start-up
extern ThreadHandle mainThreadHandle;
extern int gLargestAvailableMemoryBlockAtProgramStartup;      // MEM1, bytes
extern int gLargestAvailableMemoryBlockAtProgramStartupMem2;  // MEM2, bytes
extern int argc;                       // what mainProgram gets: 0
extern char** argv;                    //   and an empty vector
extern bool mainProgramStarted;        // set just before mainProgram runs
extern std::atomic<bool> shouldPowerOff;    // set by the power button; never cleared
extern std::atomic<bool> dvdCheckDiskFlag;  // the disc check started by a reset has completed

// Start-up and front-end milestones the game sets, read by the disc-error and
// video code (from the thread that meets the error).
extern std::atomic<bool> gbPastLegalScreen;   // set at the end of the game's init, after the legal screen
extern std::atomic<bool> bPastLogoParade;     // set once the start-up logo videos have been shown
extern std::atomic<bool> gbVideoIsLooping;    // whether the full-screen video player's video loops

// The game's program: init, then run and kill when init succeeds. The
// arguments are not used. Returns 0.
int mainProgram(int argc, char** argv);

// The program entry, in this order: the debug line "Starting up the
// application...", start time and main thread, the two memory probes (before
// any platform library starts), disc and video start-up, setupScreen, the
// random seed from the clock, the reset and power callbacks, then
// the game's mainProgram(0, empty). Returns 0 once mainProgram returns. The process's
// own arguments are not used.
int platformMain(int processArgc, char** processArgv);

void resetButtonPressedCallback();     // nothing: the reset button is polled
void powerButtonPressedCallback();     // sets shouldPowerOff

// The reset hook of the asynchronous read poll, checkTheDamnResetButton, is
// the disc reads' (core/disc_read.h).
// Carries out a pending reset (sound and rumble stopped, disc check started,
// screen black, then waiting in 100 ms steps for canReset and the disc check,
// then a restart) or power-off (waiting for canReset, sound stopped, screen
// black, shut-down); a reset wins over a power-off. Returns only when neither
// is pending.
void checkTheDamnResetButton2();
// The HOME menu's reset: disc check, black screen, wait for canReset and the
// check, restart. Never returns.
[[noreturn]] void gameCubeReset();
// The HOME menu's power-off: sound stopped, black screen, shut-down at once.
[[noreturn]] void wiiPowerOff();

// SIGINT and SIGTERM: the first presses the power button (the program ends as
// power ends it, at the next present of whichever thread presents); one
// before the power callback is installed, or a second, ends the program at
// once with the shut-down status. The handlers only set a flag; a thread of
// their own acts on it. Installed once; later calls do nothing.
void installStopSignals();

// Housekeeping of every present, in order: poll the controllers, one step of
// the asynchronous loader, the OS thread-list check, reclaiming the stacks of
// ended engine threads.
void idleCheck();
// The idle check's steps, in the order they run; tests may replace them to
// observe the order. Defaults: pollControls, gAsyncLoadManager->process,
// OSCheckActiveThreads, reclaimThreadStacks.
struct SIdleCheckSteps {
  void (*pollControls)();
  void (*loaderStep)();
  void (*checkThreads)();
  void (*reclaimStacks)();
};
extern SIdleCheckSteps gIdleCheckSteps;
