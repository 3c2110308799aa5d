#pragma once
// Shared by the fuzz targets (every target links it, see CMakeLists.txt): a
// disc folder of this process's own, a cursor that takes values from the
// input, and a trap for the fatal reports that a loader makes by design on a
// malformed file (the target then goes on with the next input; a crash, a
// sanitizer report or a hang is still a failure).
//
// A fatal report outside that trap is a failure too. The engine leaves through
// _Exit, which libFuzzer does not see, so the input would be lost: here the
// report is printed and the process aborts, and libFuzzer's deadly-signal
// handler saves the input as a crash file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/fatal.h"
#include "host/disc/dvd.h"
#include "host/os/os_fatal.h"

namespace fuzzsupport {

inline const std::filesystem::path& discRoot(const char* target) {
  static const std::filesystem::path root =
      std::filesystem::temp_directory_path() / (std::string(target) + "_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  return root;
}

inline void writeDiscFile(const char* target, const std::string& name, const void* data, size_t size) {
  std::ofstream out(discRoot(target) / name, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
}

// A level target's input: the level file, then each section file after a NUL
// byte ("world/S<n>.sec", n from 1 to `sections`; missing ones empty), the
// sections written to the target's disc. Returns the level file's text.
inline std::string splitLevelInput(const char* target, const std::string& input, int sections) {
  size_t start = input.find('\0');
  std::string level = input.substr(0, start);
  for (int section = 1; section <= sections; ++section) {
    std::string text;
    if (start != std::string::npos) {
      const size_t end = input.find('\0', start + 1);
      text = input.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
      start = end;
    }
    const std::string name = "world/S" + std::to_string(section) + ".sec";
    writeDiscFile(target, name, text.data(), text.size());
  }
  return level;
}

// Takes little values off the front of the input.
class Cursor {
public:
  Cursor(const uint8_t* data, size_t size) : m_p(data), m_n(size) {}
  uint32_t take(uint32_t limit) {  // 0 .. limit - 1 (0 when empty)
    uint32_t v = 0;
    for (int i = 0; i < 3 && m_n > 0; ++i, ++m_p, --m_n) v = v << 8 | *m_p;
    return limit ? v % limit : 0;
  }
  std::vector<uint8_t> bytes(size_t count) {
    if (count > m_n) count = m_n;
    std::vector<uint8_t> out(m_p, m_p + count);
    m_p += count;
    m_n -= count;
    return out;
  }
  size_t left() const { return m_n; }

private:
  const uint8_t* m_p;
  size_t m_n;
};

struct SFatal {
  std::string text;
};

[[noreturn]] inline void throwingExit(int, const char* text) { throw SFatal{text ? text : ""}; }

// True on a thread while endsInFatal runs its body there.
inline thread_local bool tTrappingFatal = false;

[[noreturn]] inline void fuzzExit(int code, const char* text) {
  if (tTrappingFatal) throw SFatal{text ? text : ""};
  std::fprintf(stderr, "==%d== the program ended (exit code %d) outside a trapped call:\n%s\n", int(::getpid()), code,
               text ? text : "");
  std::fflush(stderr);
  std::abort();
}

// Installed before the fuzzer starts, in every target.
inline const HostExitHook gPreviousExitHook = hostSetExitHook(&fuzzExit);

// Runs body; true when it ended in a fatal report.
template <class F>
bool endsInFatal(F&& body) {
  hostSetExitHook(&fuzzExit);
  gtfoCalled = 0;
  const bool outer = tTrappingFatal;
  tTrappingFatal = true;
  try {
    body();
  } catch (const SFatal&) {
    tTrappingFatal = outer;
    gtfoCalled = 0;
    return true;
  }
  tTrappingFatal = outer;
  return false;
}

}  // namespace fuzzsupport
