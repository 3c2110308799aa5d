#pragma once
// Runs code that may end in a fatal report and returns the report's message
// (the text after "Msg: " up to the end of its line), or "" when none came.

#include <string>

#include "core/fatal.h"
#include "host/os/os_fatal.h"

namespace fataltrap {

struct Raised {
  std::string text;
};

[[noreturn]] inline void throwingExit(int code, const char* text) { throw Raised{text ? text : ""}; }

template <class F>
std::string fatalMessageOf(F&& body) {
  gtfoCalled = 0;
  HostExitHook previous = hostSetExitHook(reinterpret_cast<HostExitHook>(&throwingExit));
  std::string message;
  try {
    body();
  } catch (const Raised& raised) {
    message = raised.text;
    size_t start = message.find("Msg: ");
    if (start != std::string::npos) message = message.substr(start + 5);
    message = message.substr(0, message.find("\nFile: "));
  }
  hostSetExitHook(previous);
  gtfoCalled = 0;
  return message;
}

}  // namespace fataltrap

using fataltrap::fatalMessageOf;
