#pragma once
// Host stand-in for the console's reset and power buttons and for the calls
// that leave the program: hot reset, restart, shut-down, return to the
// console menu and to its data-management screen. Each of those ends the host process through hostExit with its
// own code (host/os/os_fatal.h), so a test can intercept it with
// hostSetExitHook.
//
// The buttons: the reset button is polled (OSGetResetButtonState); pressing
// either button also calls the installed callback. On the host the buttons are
// pressed by tests or tools through hostSetResetButton and hostPressPowerButton.

#include <cstdint>

[[noreturn]] void OSResetSystem(int32_t reset, uint32_t resetCode, bool forceMenu);
[[noreturn]] void OSRestart(uint32_t resetCode);
[[noreturn]] void OSShutdownSystem();
[[noreturn]] void OSReturnToMenu();
// Leaves for the console's data-management screen (after a storage error).
[[noreturn]] void OSReturnToDataManager();

bool OSGetResetButtonState();  // true while the reset button is held

using OSResetCallback = void (*)();
using OSPowerCallback = void (*)();
// Each returns the previous callback.
OSResetCallback OSSetResetCallback(OSResetCallback callback);
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);

// Test controls. Holding the reset button calls the reset callback once;
// pressing power calls the power callback on the calling thread.
void hostSetResetButton(bool held);
void hostPressPowerButton();
