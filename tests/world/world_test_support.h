#pragma once
#include <string>

#include "core/fatal.h"
#include "host/os/os_fatal.h"

namespace worldtest {

struct FatalCalled {
  std::string text;
};
[[noreturn]] inline void throwingExit(int, const char* text) { throw FatalCalled{text ? text : ""}; }

// The fatal report's message, or "" when `f` returned.
template <typename F>
std::string fatalText(F f) {
  HostExitHook previous = hostSetExitHook(reinterpret_cast<HostExitHook>(&throwingExit));
  std::string text;
  try {
    f();
  } catch (const FatalCalled& e) {
    text = e.text;
  }
  // The report reads "Msg: <message>\nFile: ...": keep the message.
  if (text.rfind("Msg: ", 0) == 0) text = text.substr(5, text.find('\n') - 5);
  hostSetExitHook(previous);
  gtfoCalled = 0;
  return text;
}

}  // namespace worldtest
