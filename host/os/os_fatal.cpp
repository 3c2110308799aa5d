/*
 * Routes fatal reports and program ends through hostExit, which first hands the code and text to
 * any installed hook, then prints the text and flushes both streams before exiting; OSReport
 * prints only when the environment asks for it.
 */
#include "host/os/os_fatal.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<HostExitHook> gExitHook{nullptr};
}

HostExitHook hostSetExitHook(HostExitHook hook) { return gExitHook.exchange(hook); }

void hostExit(int code, const char* text) {
  if (HostExitHook hook = gExitHook.load()) hook(code, text);
  if (text) std::fputs(text, stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  // Other threads may still be running: skip static destructors.
  std::_Exit(code);
}

void OSFatal(uint32_t, uint32_t, const char* message) {
  hostExit(kHostExitFatal, message);
}

void OSReport(const char* format, ...) {
  // The variable is read once, at the first call, so setting it later has no effect.
  static const bool enabled = std::getenv("HOST_DEBUG_OUTPUT") != nullptr;
  if (!enabled) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}
