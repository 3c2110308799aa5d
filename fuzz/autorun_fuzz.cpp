// Arbitrary bytes as an automation command file: the whole-file check (which
// logs its first fault to autorun.log in a folder of this process's own) and
// the command-line parser on every line, never overrunning a buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/str_list.h"
#include "framework/game_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The check writes its log where the process runs: it runs in a folder of
  // this process's own, and the fuzzer's relative corpus and seed paths are
  // read and written from where it started, so the process goes back after.
  static const std::filesystem::path home = std::filesystem::current_path();
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("autorun_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  static CGameBase game;

  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file) {
    if (::chdir(dir.c_str()) != 0) __builtin_trap();
    int lines = 0;
    game.checkAutorunFile(file, lines);
    std::fclose(file);
    std::remove("autorun.log");
    if (::chdir(home.c_str()) != 0) __builtin_trap();
  }

  // Each line (as a string up to its newline) straight into the parser.
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    char name[64];
    CStrList tags, values;
    if (parseBatchCommandLine(line.c_str(), name, tags, values) && tags.count != values.count) __builtin_trap();
    start = end + 1;
  }
  return 0;
}
