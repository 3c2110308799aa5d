#pragma once
// Runs code that may end in a fatal report and returns the report's message
// (the text after "Msg: " up to the end of its line), or "" when none came.
// The host exit hook throws, so the report unwinds back here.

#include <functional>
#include <string>

#include "core/fatal.h"
#include "host/os/os_fatal.h"

namespace fatal_capture {

struct Raised {
  std::string text;
};

[[noreturn]] inline void throwingExit(int, const char* text) { throw Raised{text ? text : ""}; }

inline std::string fatalMessageOf(const std::function<void()>& body) {
  gtfoCalled = 0;
  HostExitHook previous = hostSetExitHook(&throwingExit);
  std::string message;
  try {
    body();
  } catch (const Raised& raised) {
    message = raised.text;
    if (message.rfind("Msg: ", 0) == 0) message = message.substr(5, message.find('\n') - 5);
  }
  hostSetExitHook(previous);
  gtfoCalled = 0;
  return message;
}

}  // namespace fatal_capture

using fatal_capture::fatalMessageOf;
