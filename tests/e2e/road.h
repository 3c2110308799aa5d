#pragma once
// What the road's runs share: the sample disc built once per process, the
// program run on it in lockstep with a Remote script and a trace, and the
// trace read back as lines to look for in causal order.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct SSlot;
class CPersistData;

namespace road {

namespace fs = std::filesystem;

struct Run {
  int status = -1;          // the exit code; -1 when killed or not started
  std::string output;       // stdout and stderr together
};

// Runs a shell command, its stderr merged into its output.
Run shell(const std::string& command);

// The three variants built from data/ by the data tool, once per process:
// root()/disc, root()/disc-staging, root()/disc-e2e. Empty when the build
// failed; `buildOutput()` then says why.
const fs::path& discRoot();
const Run& discBuild();

// A fresh directory of this process's, removed at exit.
fs::path scratch(const std::string& name);

struct Play {
  fs::path disc;                          // the variant to run
  fs::path work;                          // the current directory ("autorun.log" lands there)
  fs::path nand;                          // the flash memory's directory (saves); shared between runs
  std::string padScript;                  // written to work/road.pad when not empty
  int frames = 0;                         // --frames N, 0 for kRoadFrameCap
  int gpuWorkers = 0;                     // HOST_GX_WORKERS, 0 for the default
  bool capture = false;                   // --capture work/captures
  std::map<std::string, std::string> env; // more environment
  // The Remote script goes in as the window's mouse and key events: the
  // program opens its window on SDL's off-screen driver (no screen).
  bool throughWindow = false;
};

// A run's limits count the frames it presents, never the seconds it takes, so
// a busy machine makes it slower but never fails it: one that stops
// presenting ends after two minutes (the lockstep stall), one that presents
// for ever ends at its frame limit, set well above the longest run (the whole
// road's first: the story, the song and the third level).
inline constexpr int kRoadFrameCap = 60000;

struct Played {
  Run run;
  std::vector<std::string> trace;         // the trace file's lines
  std::string autorunLog;                 // work/autorun.log, when written
};

// Runs the program in lockstep on `play`, with a trace; headless unless the
// script goes through the window.
Played play(const Play& play);

// The trace line's text without its frame number ("<frame> <kind> <text>").
std::string withoutFrame(const std::string& line);

// Looks for each text in turn, each after the line the one before it was
// found on. Returns "" when all are found, else the first missing text with
// the line it was looked for after.
std::string missingInOrder(const std::vector<std::string>& trace, const std::vector<std::string>& texts);

// The share of a PNG's commonest colour (channels cut to 5 bits), or 1 when
// the file does not read: a level that draws nothing but its cast is nearly
// all the clear colour.
double commonestColourShare(const fs::path& png);

// The mean red, green and blue of a region of a capture (pixels x0 <= x < x1,
// y0 <= y < y1); all -1 when the picture does not read or the region lies
// outside it.
struct MeanColour {
  double r = -1, g = -1, b = -1;
};
MeanColour meanColour(const fs::path& png, int x0, int y0, int x1, int y1);

// How many runs of columns in a region of a capture hold a light pixel (each
// channel at least 170): light letters on a dark box give about one a letter
// or more, a smudge or a bar one; 0 when the picture does not read or the
// region lies outside it.
int inkRuns(const fs::path& png, int x0, int y0, int x1, int y1);

// A capture's pixels, RGB by rows; empty (0 x 0) when it does not read.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
Picture readPicture(const fs::path& png);

// Whether a region of a capture (pixels x0 <= x < x1, y0 <= y < y1) changed
// from the capture before it: at least one pixel in fifty differs clearly.
// False when either picture does not read, their sizes differ or the region
// lies outside them.
bool regionDiffers(const fs::path& before, const fs::path& after, int x0, int y0, int x1, int y1);

// Stores the save slots (the game's kSaveSlots of them, checksummed here) as
// the game's save file in the flash memory at `nandRoot`, the way the game
// writes it. False when the flash memory does not mount or the file is not
// written.
bool storeSaveSlots(const fs::path& nandRoot, SSlot* slots);

// Slot 0 as the story leaves it, stored with storeSaveSlots: continuing at
// `highest` (a level file name), stamped 14/12/26, the rest as `edit` sets
// it; slots 1 and 2 new.
bool storeStorySave(const fs::path& nandRoot, const char* highest,
                    const std::function<void(CPersistData&)>& edit);

// How many lines hold the text.
size_t count(const std::vector<std::string>& trace, const std::string& text);

// The trace's lines as one text, each ended by "\n".
std::string traceText(const std::vector<std::string>& trace);

// The story played with the Remote's pointer, from the first level's first
// frames (E1A1 loaded by automation on the unattended disc) to the yard
// chosen on the Door's map, through the yard (the second level) to the
// theatre chosen on its Gate's map, after which the rhythm level loads: the
// pad script, and the trace lines it shows, in causal order. A run that goes
// on through the rhythm level appends its own lines to the script.
std::string storyPadScript();
// The yard's stretch of it, from the first level's map choosing the yard to
// the yard's Gate choosing the theatre: the yard loaded, each of its
// sections' steps, Pim's conversation, the mascot's cheer, a capture at
// each stop ("e1a2_*").
std::string yardPadScript();
std::vector<std::string> storyTraceLines();
// The same script with a capture at each step of the story (for a run with
// `capture` set), and the captures' names in the order they are taken.
std::string storyPadScriptWithCaptures();
std::vector<std::string> storyCaptures();

// The sample song played to gold from its first beat window: every mark
// answered in the best band (a pad script's lines, anchored on the windows).
// With `lastMeasure`, the marks after that measure are left unanswered.
std::string songScript(int lastMeasure = 1000);

// The rhythm level played from its opening (reached by the first level's
// chain) to gold, its review's coins and first row, the third level loaded,
// paused and quit to the front end: the pad script (without the power button)
// and the trace lines it shows, in causal order. The chain's save is written
// by the save thread while the next level loads: see `chainSaveLines`.
std::string rhythmPadScript();
std::vector<std::string> rhythmTraceLines();
std::vector<std::string> chainSaveLines();

// The retail disc from power-on: strap reminder, legal screen, logo videos,
// title, the slot list (slot 0 saved, slots 1 and 2 empty), slot 1 started
// at the first level and quit from the pause menu, slot 0 continued at the
// third level, power; a capture per step. The pad script, the trace lines
// (`slot0` the slot list's line for slot 0) and the captures' names.
std::string frontEndPadScript();
std::vector<std::string> frontEndTraceLines(const std::string& slot0);
std::vector<std::string> frontEndCaptures();

// Power-on to slot 0's main menu, its first row focused: a story past the
// first level has the rows Continue, Episodes, Rhythm Game, Lockers and
// Options; one at the first level Start, Rhythm Game, Lockers and Options.
// Pad-script lines.
extern const char kToMainMenu[];
// The main menu's row `row` chosen (the menu just shown, its first row focused).
std::string mainMenuRow(int row);

// In the first or third level, the Book taken, readied from the bag and
// given to Pim, ending with his thanks. Pad-script lines.
extern const char kBookToPim[];

// The first slot of the save file in the flash-memory directory `nand`, as the
// game reads it; `read` false when the file is missing or short.
struct SavedSlot {
  bool read = false;
  bool good = false;
  std::string highestLevel;
  int rhythmMedal5 = -1;       // the medal on the sixth rhythm level (Rhythm_Mardrake's index)
  int tokens = -1;
  int tokenClicked0 = -1;      // the first shine token's flag (E1A1's token 100), set once it is taken
};
SavedSlot savedSlot0(const fs::path& nand);

// The autorun log with its dates and build stamp masked and its line ends
// made "\n", for comparing with an expected text.
std::string maskedLog(const std::string& log);

}  // namespace road
