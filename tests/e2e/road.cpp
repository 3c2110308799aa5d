#include "road.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace road {

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The process's own scratch root, removed when the process ends.
struct ScratchRoot {
  fs::path path = fs::temp_directory_path() / ("road_" + std::to_string(::getpid()));
  ScratchRoot() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchRoot() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

ScratchRoot& scratchRoot() {
  static ScratchRoot root;
  return root;
}

struct Disc {
  fs::path root;
  Run build;
  Disc() {
    const fs::path at = scratchRoot().path / "discs";
    build = shell(std::string(DATATOOL_PATH) + " mkdisc " + quoted(DISC_MANIFEST) + " " + quoted((at / "disc").string()));
    if (build.status == 0) root = at;
  }
};

Disc& disc() {
  static Disc d;
  return d;
}

}  // namespace

Run shell(const std::string& command) {
  Run r;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

const fs::path& discRoot() { return disc().root; }
const Run& discBuild() { return disc().build; }

fs::path scratch(const std::string& name) {
  const fs::path path = scratchRoot().path / name;
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

Played play(const Play& p) {
  fs::create_directories(p.work);
  if (!p.nand.empty()) fs::create_directories(p.nand);
  std::string command = "cd " + quoted(p.work.string()) + " && env HOST_HEADLESS=1 HOST_DISC_DIR=" + quoted(p.disc.string());
  if (!p.nand.empty()) command += " HOST_NAND_DIR=" + quoted(p.nand.string());
  if (p.gpuWorkers > 0) command += " HOST_GX_WORKERS=" + std::to_string(p.gpuWorkers);
  for (const auto& [name, value] : p.env) command += " " + name + "=" + quoted(value);
  // A program stuck where no frame is shown never lets an anchor's wait run
  // out: the run is ended from outside (status 124) instead of holding the suite.
  command += " timeout -k 10 " + std::to_string(p.timeoutSeconds) + " " + quoted(PROGRAM_PATH) +
             " --headless --lockstep --trace trace.txt";
  if (p.frames > 0) command += " --frames " + std::to_string(p.frames);
  if (!p.padScript.empty()) {
    std::ofstream(p.work / "road.pad", std::ios::trunc) << p.padScript;
    command += " --pad-script road.pad";
  }
  if (p.capture) command += " --capture captures";
  fs::remove(p.work / "trace.txt");
  fs::remove(p.work / "autorun.log");

  Played out;
  out.run = shell(command);
  std::istringstream lines(slurp(p.work / "trace.txt"));
  for (std::string line; std::getline(lines, line);) out.trace.push_back(line);
  out.autorunLog = slurp(p.work / "autorun.log");
  return out;
}

std::string withoutFrame(const std::string& line) {
  const size_t space = line.find(' ');
  return space == std::string::npos ? line : line.substr(space + 1);
}

std::string missingInOrder(const std::vector<std::string>& trace, const std::vector<std::string>& texts) {
  size_t at = 0;
  std::string after = "(the start)";
  for (const std::string& text : texts) {
    size_t i = at;
    while (i < trace.size() && trace[i].find(text) == std::string::npos) ++i;
    if (i == trace.size()) return "'" + text + "' after " + after;
    after = "'" + trace[i] + "'";
    at = i + 1;
  }
  return "";
}

size_t count(const std::vector<std::string>& trace, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : trace) n += line.find(text) != std::string::npos;
  return n;
}

std::string maskedLog(const std::string& log) {
  static const std::regex date(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun) \w{3} +\d+ \d\d:\d\d:\d\d \d{4})");
  static const std::regex stamp(R"(compiled \w{3} +\d+ \d{4} \d\d:\d\d:\d\d)");
  static const std::regex crlf("\r\n");
  return std::regex_replace(std::regex_replace(std::regex_replace(log, crlf, "\n"), date, "<date>"), stamp,
                            "compiled <stamp>");
}

}  // namespace road
