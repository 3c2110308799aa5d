/*
 * Writes the build line to a stream and sends fatal errors to the host's fatal screen.
 */
#include "platform/platform_startup.h"

#include "core/stream.h"
#include "host/os/os_fatal.h"

void printRevisionInfo(COutStream& out) {
  out.printf("This is an unofficial build.  %s compiled %s %s\n", "platform_startup.cpp", __DATE__, __TIME__);
}

void reportError(const char* message) { OSFatal(0xFFFFFFFFu, 0x000000FFu, message); }
