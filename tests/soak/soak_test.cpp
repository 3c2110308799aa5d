// The long play: the program that players run (the Release build, whose
// operator new takes MEM2 as on the console) plays the sample disc unattended
// for as long as a player might sit, and neither bank may run down. Headless
// and in lockstep:
// - the automation file loads the four levels in turn, twelve times;
// - then the front end's own loops, with the Remote script: slot 0 continued
//   at the third level, paused and quit to the main menu, three times; the
//   Rhythm Game list, the song, its review and "Play again", the song and the
//   review again, back to the list and the main menu, twice.
// At each level's start the program traces what MEM1 and MEM2 hold free and
// their largest free blocks, and the host's side (the stand-ins' own blocks,
// the system allocator's, the resident set); a level's free bytes in either
// bank at its last load may not lie more than a small margin below its
// first, and over the automation's cycles from the second on the host's
// blocks and the resident set stay flat.
// SOAK_KEEP=1 keeps the scratch folder (trace, log, disc) for a failed run.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cast/save_data.h"
#include "host/nand/nand.h"
#include "platform/save_banner.h"
#include "platform/storage_device.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCycles = 12;
const char* const kLevels[] = {"E1A1", "E1A2", "Rhythm_Mardrake", "E1A3"};
constexpr int kContinueLoops = 3;
constexpr int kRhythmLoops = 2;
// What the first cycle may leave behind for good: caches filled up to their
// own bounds, a pool grown once (about 150 KB of MEM2 by the second E1A1,
// nothing after; MEM1 does not move). A leak of a few kilobytes a load shows in twelve cycles; one of a
// texture's decoded copies a load (about 3 MB) in the first two.
constexpr int64_t kMargin = 256 * 1024;

// The host's side, over the automation file's cycles from the second on
// (the first fills the stand-ins' caches and the trace's ring): the
// stand-ins' own blocks in use may not grow by more than kHostMargin, the
// process's resident set by more than kResidentMargin. A leak of a few
// kilobytes a load shows in the blocks; a growing heap the allocator cannot
// hand back, in the resident set. At a level's start the GPU may still hold
// the decoded copy of a picture the program has just freed (up to 2 MB,
// dropped at its next trim), so each end of the blocks' run is the least of
// three cycles.
constexpr int64_t kHostMargin = 64 * 1024;
constexpr int64_t kResidentMargin = 2 * 1024 * 1024;
constexpr size_t kHostEnds = 3;

struct Shell {
  int status = -1;   // the exit code; -1 when killed or not started
  std::string output;
};

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Shell shell(const std::string& command) {
  Shell r;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Scratch {
  fs::path path = fs::temp_directory_path() / ("soak_" + std::to_string(::getpid()));
  Scratch() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Scratch() {
    if (std::getenv("SOAK_KEEP")) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Slot 0 at the third level, the sixth rhythm level's song (Rhythm_Mardrake)
// played once and bought; slots 1 and 2 new. Written the way the game writes
// its save, into the flash memory at `nandRoot`.
bool writeSaves(const fs::path& nandRoot) {
  SSlot slots[kSaveSlots];
  for (SSlot& slot : slots) slot.reset();
  CPersistData& saved = slots[0].persistData;
  std::snprintf(saved.m_szHighestLevel, sizeof saved.m_szHighestLevel, "%s", "E1A3.lvl");
  saved.m_bRhythmGameAvailable[5] = 1;
  saved.m_bRhythmGamesPurchased[5] = 1;
  saved.m_nShineTokenCount = 6;
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 14;
  saved.vStampSaveTime(when);
  alignas(32) uint8_t image[kSaveFileBytes];
  for (int i = 0; i < kSaveSlots; ++i) {
    slots[i].checksum = slots[i].computeChecksum();
    slots[i].write(image + i * kSlotBytes);
  }
  if (!hostNANDMount(nandRoot.c_str())) return false;
  loadWiiSaveImages();
  SConsoleFileInfo info{};
  CSaveGame::getSaveFileName(info.fileName, sizeof info.fileName);
  info.fileSize = kSaveFileBytes;
  SConsoleFileIcon icon;
  const bool written = createStorageDeviceFileBegin(0, info, icon, image, 0) == 0;
  unloadWiiSaveImages();
  return written;
}

std::string autorunFile() {
  std::string s;
  for (int cycle = 0; cycle < kCycles; ++cycle)
    for (const char* level : kLevels) s += std::string("loadLevel(levelname=") + level + ".lvl)\nwait(time=2)\n";
  // The last level is left for the front end, which the file's end hands over to.
  return s + "unloadLevel()\n";
}

// The rhythm level waits on its loading screen for A; the song starts on it.
const char* const kRhythmPrompt =
    "@disc-open world/Rhythm_Mardrake.lvl\n0 buttons=A\n@sound Play_ChooseItem\n0 buttons=none\n";

// From the main menu with its first row in focus: Continue, the third level
// paused and quit to the main menu.
std::string continueLoop() {
  return R"(@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.r_list), 0)
@world/E1A3.lvl
@inventory_arrived_at_state("inactive")
0.5 buttons=PLUS
@vPushScreen("FlurbScreen.swf")
0 buttons=none
@set_screen_state(1)
1 buttons=MINUS
1.2 buttons=none
@vSetText("", "Are you sure you want to quit?")
@list_focus_gained
1 buttons=A
1.2 buttons=none
@vPushScreen("GenericListScreen.swf")
)";
}

// A press follows a release by a moment: in the same read the two make no
// press at all.
// From the main menu with its first row in focus: the Rhythm Game list (the
// third row), the song (the sixth row) for one player, played out untouched;
// its review's "Play again", the song again, then the review's second row
// back to the list, which goes back through the difficulty list (rebuilt
// under it on the way back from a song) to the main menu.
std::string rhythmLoop() {
  std::string s = R"(@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0.2 buttons=DOWN
@r_list), 1)
0 buttons=none
0.2 buttons=DOWN
@r_list), 2)
0 buttons=none
0.2 buttons=A
0.3 buttons=none
@list_select_finished(clip(_root.screens.screen1.r_list), 2)
@vPushScreen("RhythmSelectScreen.swf")
@set_screen_state(1)
)";
  for (int row = 1; row <= 5; ++row) s += "0.2 buttons=DOWN\n@list), " + std::to_string(row) + ")\n0 buttons=none\n";
  s += R"(0.2 buttons=A
0.3 buttons=none
@vSetText("", "How many players?")
@list_focus_gained
1 buttons=A
1.2 buttons=none
)";
  s += kRhythmPrompt;
  s += R"(@vPushScreen("AfterActionReview.swf")
@medal_intro_done
1 buttons=A
1.1 buttons=none
@sound Play_Mardrake_Song
@vPushScreen("AfterActionReview.swf")
@medal_intro_done
1 buttons=DOWN
@list_focus_gained(clip(_root.screens.screen1.list), 1)
0 buttons=none
0.2 buttons=A
0.3 buttons=none
@vPushScreen("RhythmSelectScreen.swf")
@set_screen_state(1)
0.2 buttons=B
@set_screen_state(2)
0 buttons=none
@r_list.vAdd("$Rhythm_Header_16"
@set_screen_state(1)
0.2 buttons=B
@set_screen_state(2)
0 buttons=none
@vPushScreen("GenericListScreen.swf")
)";
  return s;
}

std::string padScript() {
  std::string s = "0 connect=remote\n";
  for (int cycle = 0; cycle < kCycles; ++cycle) s += kRhythmPrompt;
  // The front end after the automation file: the title, slot 0, its main menu.
  s += R"(@vPushScreen("SplashScreen.swf")
@set_screen_state(1)
0 buttons=A
@set_screen_state(2)
0 buttons=none
@vPushScreen("SaveGameScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.list), 0)
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.list), 0)
@vPushScreen("GenericListScreen.swf")
)";
  for (int i = 0; i < kContinueLoops; ++i) s += continueLoop();
  for (int i = 0; i < kRhythmLoops; ++i) s += rhythmLoop();
  return s + "@list_focus_gained(clip(_root.screens.screen1.r_list), 0)\n0.5 power\n";
}

// One "heap" line of the trace: the level that started, its banks' free
// bytes and largest free blocks, and the host's side: the stand-ins' blocks in
// use, all that the system allocator has handed out, and the resident set.
struct HeapLine {
  std::string level;
  int64_t mem1Free = 0, mem1Largest = 0, mem2Free = 0, mem2Largest = 0;
  int64_t hostInUse = 0, mallocInUse = 0, resident = 0;
};

std::vector<HeapLine> heapLines(const std::string& trace) {
  std::vector<HeapLine> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    char level[64];
    HeapLine h;
    if (std::sscanf(line.c_str(), "%*d heap %63s MEM1 free %" SCNd64 " largest %" SCNd64 " MEM2 free %" SCNd64
                    " largest %" SCNd64 " host %" SCNd64 " malloc %" SCNd64 " rss %" SCNd64,
                    level, &h.mem1Free, &h.mem1Largest, &h.mem2Free, &h.mem2Largest, &h.hostInUse, &h.mallocInUse,
                    &h.resident) == 8) {
      h.level = level;
      lines.push_back(h);
    }
  }
  return lines;
}

double kb(int64_t bytes) { return double(bytes) / 1024.0; }

std::string table(const std::vector<HeapLine>& lines) {
  std::string out =
      "  load  level              MEM1 free K  largest K   MEM2 free K  largest K    host K  malloc K     RSS K\n";
  char row[200];
  for (size_t i = 0; i < lines.size(); ++i) {
    const HeapLine& h = lines[i];
    std::snprintf(row, sizeof row, "  %4zu  %-16s %12.1f %10.1f %13.1f %10.1f %9.1f %9.1f %9.1f\n", i + 1,
                  h.level.c_str(), kb(h.mem1Free), kb(h.mem1Largest), kb(h.mem2Free), kb(h.mem2Largest),
                  kb(h.hostInUse), kb(h.mallocInUse), kb(h.resident));
    out += row;
  }
  return out;
}

// The loads of `level` among `lines`, in order.
std::vector<HeapLine> loadsOf(const std::vector<HeapLine>& lines, const std::string& level) {
  std::vector<HeapLine> out;
  for (const HeapLine& h : lines)
    if (h.level == level) out.push_back(h);
  return out;
}

void expectBanksKept(const std::vector<HeapLine>& loads, const std::string& what) {
  ASSERT_GE(loads.size(), 2u) << what;
  const HeapLine& first = loads.front();
  const HeapLine& last = loads.back();
  EXPECT_GE(last.mem2Free, first.mem2Free - kMargin)
      << what << ": free MEM2 " << kb(first.mem2Free) << "K at the first load, " << kb(last.mem2Free)
      << "K at the last (" << loads.size() << " loads)";
  EXPECT_GE(last.mem1Free, first.mem1Free - kMargin)
      << what << ": free MEM1 " << kb(first.mem1Free) << "K at the first load, " << kb(last.mem1Free)
      << "K at the last (" << loads.size() << " loads)";
}

// `loads`: one level's loads from the second cycle on.
void expectHostKept(const std::vector<HeapLine>& loads, const std::string& what) {
  ASSERT_GE(loads.size(), 2 * kHostEnds) << what;
  auto least = [](auto begin, auto end) {
    int64_t low = begin->hostInUse;
    for (auto it = begin; it != end; ++it) low = std::min(low, it->hostInUse);
    return low;
  };
  const int64_t first = least(loads.begin(), loads.begin() + kHostEnds);
  const int64_t last = least(loads.end() - kHostEnds, loads.end());
  EXPECT_LE(last, first + kHostMargin) << what << ": the host's blocks in use " << kb(first) << "K over cycles 2-"
                                       << 1 + kHostEnds << ", " << kb(last) << "K over the last " << kHostEnds;
  int64_t highest = 0;
  for (const HeapLine& h : loads) highest = std::max(highest, h.resident);
  EXPECT_LE(highest, loads.front().resident + kResidentMargin)
      << what << ": resident " << kb(loads.front().resident) << "K at the second cycle, up to " << kb(highest) << "K";
}

TEST(LongPlay, TheFourLevelsTwelveTimesThenTheMenusLoopsLeaveTheBanksAsTheyWere) {
  Scratch scratch;
  const Shell disc = shell(std::string(DATATOOL_PATH) + " mkdisc " + quoted(DISC_MANIFEST) + " " +
                         quoted((scratch.path / "disc").string()));
  ASSERT_EQ(disc.status, 0) << disc.output;
  const fs::path work = scratch.path / "run";
  const fs::path nand = scratch.path / "nand";
  fs::create_directories(work);
  fs::create_directories(nand);
  ASSERT_TRUE(writeSaves(nand));
  std::ofstream(work / "autorun.txt", std::ios::trunc) << autorunFile();
  std::ofstream(work / "soak.pad", std::ios::trunc) << padScript();

  // Its limit counts frames, so a busy machine only makes it slower: far above
  // the run's own (about 19,000); a run that stops presenting ends after two
  // minutes (the lockstep stall).
  const Shell run = shell("cd " + quoted(work.string()) + " && env HOST_HEADLESS=1 HOST_DISC_DIR=" +
                          quoted((scratch.path / "disc-e2e").string()) + " HOST_NAND_DIR=" + quoted(nand.string()) +
                          " " + quoted(PROGRAM_PATH) +
                          " --headless --lockstep --trace trace.txt --frames 100000 --pad-script soak.pad");
  const std::string trace = slurp(work / "trace.txt");
  const std::vector<HeapLine> lines = heapLines(trace);
  std::printf("Free memory at each level's start (%zu loads):\n%s", lines.size(), table(lines).c_str());

  EXPECT_EQ(run.status, 0) << "ended before the power button\n" << run.output;
  EXPECT_EQ(run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << run.output;

  // The automation file's loads first, in its order; then the menus' own.
  const size_t automated = size_t(kCycles) * std::size(kLevels);
  ASSERT_GE(lines.size(), automated) << "the automation file's loads did not all start";
  for (size_t i = 0; i < automated; ++i) EXPECT_EQ(lines[i].level, kLevels[i % std::size(kLevels)]) << "load " << i + 1;
  const std::vector<HeapLine> automatedLines(lines.begin(), lines.begin() + automated);
  for (const char* level : kLevels) expectBanksKept(loadsOf(automatedLines, level), std::string(level) + " by automation");
  const std::vector<HeapLine> fromSecondCycle(automatedLines.begin() + std::size(kLevels), automatedLines.end());
  for (const char* level : kLevels) expectHostKept(loadsOf(fromSecondCycle, level), std::string(level) + " by automation");

  const std::vector<HeapLine> menuLines(lines.begin() + automated, lines.end());
  const std::vector<HeapLine> continued = loadsOf(menuLines, "E1A3");
  const std::vector<HeapLine> songs = loadsOf(menuLines, "Rhythm_Mardrake");
  EXPECT_EQ(continued.size(), size_t(kContinueLoops)) << "the third level continued from the main menu";
  // Each loop's song starts twice: from the list, and again by "Play again".
  EXPECT_EQ(songs.size(), size_t(2 * kRhythmLoops)) << "the song from the Rhythm Game list";
  expectBanksKept(continued, "E1A3 continued from the main menu");
  expectBanksKept(songs, "Rhythm_Mardrake from the Rhythm Game list");
}

}  // namespace
