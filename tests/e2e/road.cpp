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

// The process's own scratch root, removed when the process ends unless
// ROAD_KEEP is set (to read a failed run's trace, log and pictures).
struct ScratchRoot {
  fs::path path = fs::temp_directory_path() / ("road_" + std::to_string(::getpid()));
  ScratchRoot() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchRoot() {
    if (std::getenv("ROAD_KEEP")) return;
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

// Where the story's pointer goes: each actor's click box placed by
// data/world/E1A1.level (at the box's middle height) seen through the level
// program's camera (an orbit of radius 12, 10 ft up, half a turn round
// "CameraTarget" at (20, 0, 12): it stands at (20, 10, 0) looking down the
// hall), as pointer coordinates (-1..1, y down); the bag, its first slot, the
// answer and the map's rows from their movies' layouts. Each step waits on
// what the program showed: the cursor's icon over an actor, the movies'
// callbacks, the voiced lines. A click is A pressed and released with the
// pointer on the actor.
std::string storyPadScript() {
  return
      "0 connect=remote\n"
      "@vSetCursorIcon(\"standard\")\n"
      // Pim (23, 0, 11): the mouth icon, then the click.
      "2 pointer=0.568,-0.226\n"
      "@vSetCursorIcon(\"mouth\")\n"
      "0.3 buttons=A\n"
      "0.5 buttons=none\n"
      // His question's second answer, "Maybe later", pointed at and chosen;
      // A again once his reply shows ends the conversation.
      "@vAddOptionText(\n"
      "@conversation_text_intro_over\n"
      "0.5 pointer=0,0.62\n"
      "2 buttons=A\n"
      "2.3 buttons=none\n"
      "@conversation_text_intro_over\n"
      "1 buttons=A\n"
      "1.3 buttons=none\n"
      // The Book (22, 0, 8): the hero walks to it and picks it up.
      "@conversation_control_outro_over\n"
      "1 pointer=0.443,0.416\n"
      "@vSetCursorIcon(\"hand\")\n"
      "0.3 buttons=A\n"
      "0.5 buttons=none\n"
      // The bag (lower left) opened, the Book readied from its first slot (the
      // pointer goes there at once: the open bag closes after a second
      // without it, unless the bag's lesson holds it open).
      "@vSetInventoryIcon(\"InventoryIcon_Book.swf\")\n"
      "1.5 pointer=-0.878,0.617\n"
      "@bag_focus_gained\n"
      "0.3 buttons=A\n"
      "0.5 buttons=none\n"
      "@vAddInventoryItem(\n"
      "0.2 pointer=-0.691,0.617\n"
      "@inventory_list_focus_gained\n"
      "1 buttons=A\n"
      "1.2 buttons=none\n"
      // Pim again, the Book readied: he takes it.
      "@vSetCursorItem(\"InventoryIcon_Book.swf\")\n"
      "0.5 pointer=0.568,-0.226\n"
      "2 buttons=A\n"
      "2.2 buttons=none\n"
      // The shine token (18, 0, 8); A dismisses its lesson.
      "@sound Play_Pim_Thanks_01\n"
      "@subtitle_text_outro_over\n"
      "0.5 pointer=-0.443,0.416\n"
      "@vSetCursorIcon(\"hand\")\n"
      "0.3 buttons=A\n"
      "0.5 buttons=none\n"
      "@Tutorial_Shine_token_01\n"
      "2 buttons=A\n"
      "2.2 buttons=none\n"
      // The Door (20, 0, 14): its map; the theatre is its eighth row.
      "@outro_start\n"
      "0.5 pointer=0,-0.515\n"
      "@vSetCursorIcon(\"feet\")\n"
      "0.3 buttons=A\n"
      "0.5 buttons=none\n"
      "@vAddMapLocation(true, \"back\"\n"
      "0.5 pointer=-0.485,0.24\n"
      "2 buttons=A\n"
      "2.2 buttons=none\n";
}

std::vector<std::string> storyTraceLines() {
  return {"vSetCursorIcon(\"mouth\")",
          "sound Play_Pim_Hello_01",
          "vSetText(\"Nelka! Have you seen my book anywhere?\")",
          "sound Play_Pim_Ask_01",
          "vSetTitleText(\"Will you help me look for it?\")",
          "vAddOptionText(\"I'll find your book, Pim.\")",
          "vAddOptionText(\"Maybe later, Pim.\")",
          "flash-callback list_focus_gained(clip(_level1.panel.options), 1)",
          "flash-callback list_select_finished(clip(_level1.panel.options), 1)",
          "sound Play_Pim_Later_01",
          "vSetBodyText(\"Oh. Come back when you can.\")",
          "vSetCursorIcon(\"hand\")",
          "vSetInventoryIcon(\"InventoryIcon_Book.swf\")",
          "flash-callback bag_focus_gained()",
          "vAddInventoryItem(1, \"InventoryIcon_Book.swf\"",
          "vSelectInventoryItem(0)",
          "vSetCursorItem(\"InventoryIcon_Book.swf\")",
          "sound Play_Pim_Thanks_01",
          "vSetText(\"My book! Here, these tokens are yours.\")",
          "flash-callback coin_earned()",
          "vSetTutorialState(\"center\", \"Tutorial_Shine_token_01\"",
          "vSetCursorIcon(\"feet\")",
          "vAddMapLocation(true, \"blackbox_theater\", \"unlocked\")",
          "flash-callback list_select_finished(clip(_root.screens.screen1.map_list), 7)",
          "disc-open world/Rhythm_Mardrake.lvl"};
}

}  // namespace road
