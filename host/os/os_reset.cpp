/*
 * Turns every leave-the-program call into hostExit with its own code, and keeps the reset button's
 * held state and both callbacks in atomics, so tests on any thread can press buttons while others
 * poll or install callbacks.
 */
#include "host/os/os_reset.h"

#include <atomic>

#include "host/os/os_fatal.h"

namespace {
std::atomic<bool> gResetHeld{false};
std::atomic<OSResetCallback> gResetCallback{nullptr};
std::atomic<OSPowerCallback> gPowerCallback{nullptr};
}  // namespace

void OSResetSystem(int32_t, uint32_t, bool) { hostExit(kHostExitReset, nullptr); }
void OSRestart(uint32_t) { hostExit(kHostExitRestart, nullptr); }
void OSShutdownSystem() { hostExit(kHostExitShutdown, nullptr); }
void OSReturnToMenu() { hostExit(kHostExitReturnToMenu, nullptr); }
void OSReturnToDataManager() { hostExit(kHostExitReturnToDataManager, nullptr); }

bool OSGetResetButtonState() { return gResetHeld.load(); }

OSResetCallback OSSetResetCallback(OSResetCallback callback) { return gResetCallback.exchange(callback); }
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback) { return gPowerCallback.exchange(callback); }

void hostSetResetButton(bool held) {
  bool was = gResetHeld.exchange(held);
  // The reset callback runs only on the change from released to held, so setting held again
  // without a release calls nothing.
  if (held && !was)
    if (OSResetCallback callback = gResetCallback.load()) callback();
}

void hostPressPowerButton() {
  if (OSPowerCallback callback = gPowerCallback.load()) callback();
}
