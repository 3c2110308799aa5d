#pragma once
// Host stand-in for the console OS's fatal-error screen, its debug output and
// the calls that end the program. On Linux the "screen" is stderr and the
// program exits with a non-zero status.
//
// Tests need to observe calls that never return (the fatal report, later reset
// and power-off): `hostSetExitHook` installs a function that runs instead of the
// process exit. A hook must not return normally (a test hook throws); if it
// does, the process exits anyway.

#include <cstdint>

// Colours are 0xRRGGBBAA.
[[noreturn]] void OSFatal(uint32_t foregroundRGBA, uint32_t backgroundRGBA, const char* message);

// Development output; the console writes it to its debug port, the host to stderr
// when HOST_DEBUG_OUTPUT is set in the environment, otherwise nowhere.
void OSReport(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the program with `code` after writing `text` (may be null) to stderr.
[[noreturn]] void hostExit(int code, const char* text);

using HostExitHook = void (*)(int code, const char* text);
// Returns the previous hook; null restores the real exit.
HostExitHook hostSetExitHook(HostExitHook hook);

// Exit codes of the host process.
enum : int {
  kHostExitFatal = 3,        // the fatal-error screen
  kHostExitReset = 4,        // OSResetSystem: hot reset of the console
  kHostExitRestart = 5,      // OSRestart: restart of the program
  kHostExitShutdown = 0,     // OSShutdownSystem: power off, the console's ordinary end
  kHostExitReturnToMenu = 7, // OSReturnToMenu: back to the console menu
  kHostExitReturnToDataManager = 8,   // OSReturnToDataManager: to the data-management screen
  kHostExitScriptFailed = 9, // a pad script could not go on (an anchor not reached)
  kHostExitStalled = 10,     // a lockstep run that stopped presenting frames
};
