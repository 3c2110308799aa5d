#include "road.h"
#include "road_e1a2.h"

#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "cast/save_data.h"
#include "host/nand/nand.h"
#include "platform/save_banner.h"
#include "platform/save_storage.h"
#include "platform/storage_device.h"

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
  std::string command = "cd " + quoted(p.work.string()) + " && env " +
                        (p.throughWindow ? "-u HOST_HEADLESS SDL_VIDEODRIVER=dummy" : "HOST_HEADLESS=1") +
                        " HOST_DISC_DIR=" + quoted(p.disc.string());
  if (!p.nand.empty()) command += " HOST_NAND_DIR=" + quoted(p.nand.string());
  if (p.gpuWorkers > 0) command += " HOST_GX_WORKERS=" + std::to_string(p.gpuWorkers);
  for (const auto& [name, value] : p.env) command += " " + name + "=" + quoted(value);
  command += " " + quoted(PROGRAM_PATH) + (p.throughWindow ? "" : " --headless") + " --lockstep --trace trace.txt";
  command += " --frames " + std::to_string(p.frames > 0 ? p.frames : kRoadFrameCap);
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

std::string traceText(const std::vector<std::string>& trace) {
  std::string text;
  for (const std::string& line : trace) text += line + "\n";
  return text;
}

const char kToMainMenu[] = R"(0 connect=remote
@vPushScreen("SplashScreen.swf")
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
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
)";

const char kBookToPim[] = R"(1 pointer=0.372,0.300
@vSetCursorIcon("hand")
0.3 buttons=A
0.5 buttons=none
@vSetInventoryIcon("InventoryIcon_Book.swf")
1.5 pointer=-0.878,0.617
@bag_focus_gained
0.3 buttons=A
0.5 buttons=none
@vAddInventoryItem(
0.2 pointer=-0.691,0.617
@inventory_list_focus_gained
1 buttons=A
1.2 buttons=none
@vSetCursorItem("InventoryIcon_Book.swf")
0.5 pointer=0.683,-0.018
2 buttons=A
2.2 buttons=none
@sound Play_Pim_Thanks_01
)";

std::string mainMenuRow(int row) {
  std::string s;
  for (int r = 1; r <= row; ++r) s += "0 buttons=DOWN\n@r_list), " + std::to_string(r) + ")\n0 buttons=none\n";
  return s + "0 buttons=A\n0.1 buttons=none\n@list_select_finished(clip(_root.screens.screen1.r_list), " +
         std::to_string(row) + ")\n";
}

Picture readPicture(const fs::path& png) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return Picture{};
  }
  p.width = int(image.width);
  p.height = int(image.height);
  return p;
}

std::string maskedLog(const std::string& log) {
  static const std::regex date(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun) \w{3} +\d+ \d\d:\d\d:\d\d \d{4})");
  static const std::regex stamp(R"(compiled \w{3} +\d+ \d{4} \d\d:\d\d:\d\d)");
  static const std::regex crlf("\r\n");
  return std::regex_replace(std::regex_replace(std::regex_replace(log, crlf, "\n"), date, "<date>"), stamp,
                            "compiled <stamp>");
}

// Where the story's pointer goes: each actor's click box placed by
// data/world/E1A1.level (at the box's middle height; the Book's and the
// token's higher, clear of the bag's bar below them) seen through the level
// program's camera (an orbit of radius 13.5, 3.8 ft up, half a turn round
// "CameraTarget" at (20, 3.2, 14): it stands at (20, 7, 0.5) looking down the
// hall; in Pim's conversation it looks lower, at "ConversationCameraTarget"),
// as pointer coordinates (-1..1, y down); the bag, its first slot, the
// answer and the map's rows from their movies' layouts. Each step waits on
// what the program showed: the cursor's icon over an actor, the movies'
// callbacks, the voiced lines. A click is A pressed and released with the
// pointer on the actor.
namespace {

// The song's marks (data/songs/sample_song.song), by zero-based measure and
// beat: what the player does on that beat. Holds and tap runs end on their
// last beat; a tap run wants three taps over its four beats.
enum class Act { PressA, PressB, Shake, HoldA, ReleaseA, TapA };
struct Mark {
  int measure;
  int beat;
  Act act;
};
const Mark kMarks[] = {
    {5, 0, Act::PressA},  {5, 2, Act::PressB},                                              // APress 1, BPress 3
    {6, 0, Act::HoldA},   {6, 2, Act::ReleaseA},                                            // A1On 1, A1Off 3
    {7, 0, Act::TapA},    {7, 1, Act::TapA},    {7, 2, Act::TapA},  {7, 3, Act::PressA},    // A2On 1 .. A2Off 4, 3 taps
    {8, 1, Act::PressB},  {8, 3, Act::Shake},                                               // BPress 2, XPress 4
    {9, 0, Act::PressA},  {9, 2, Act::PressB},
    {10, 0, Act::HoldA},  {10, 2, Act::ReleaseA},
    {11, 0, Act::TapA},   {11, 1, Act::TapA},   {11, 2, Act::TapA}, {11, 3, Act::PressA},
    {12, 1, Act::PressB}, {12, 3, Act::Shake},
    {13, 0, Act::PressA}, {13, 2, Act::PressB},
    {14, 0, Act::HoldA},  {14, 2, Act::ReleaseA},
    {15, 0, Act::TapA},   {15, 1, Act::TapA},   {15, 2, Act::TapA}, {15, 3, Act::PressA},
    {16, 1, Act::PressB}, {16, 3, Act::Shake},
};

// What the player does, from the moment the act is due.
std::string actLines(Act act) {
  switch (act) {
    case Act::PressA: return "0 buttons=A\n0.1 buttons=none\n";
    case Act::PressB: return "0 buttons=B\n0.1 buttons=none\n";
    case Act::Shake: return "0 shake\n";
    case Act::HoldA: return "0 buttons=A\n";
    case Act::ReleaseA: return "0 buttons=none\n";
    case Act::TapA: return "0 buttons=A\n0.08 buttons=none\n0.17 buttons=A\n0.25 buttons=none\n";
  }
  return "";
}

}  // namespace

// The rhythm control opens a beat's window in every frame of the last 0.128 s
// before it (the Okay band): at least three frames at 30 a second. A press
// read in the frame after the third lands within 0.032 s of the beat (the
// best band), whichever side of it. A shake is seen a frame or two after the
// Remote's spike, so it goes after the first.
std::string songScript(int lastMeasure) {
  std::ostringstream out;
  for (const Mark& m : kMarks) {
    if (m.measure > lastMeasure) break;
    const int beat = m.measure * 4 + m.beat;
    for (int frame = 0; frame < (m.act == Act::Shake ? 1 : 3); ++frame) out << "@vBeatWindowOpen(" << beat << ")\n";
    out << actLines(m.act);
  }
  return out.str();
}

std::string rhythmPadScript() {
  std::string s;
  // The song is played with the buttons, the pointer off the screen (after the
  // story it still rests where it chose the theatre). The continue prompt
  // takes A once it is shown.
  s += "@disc-open world/Rhythm_Mardrake.lvl\n0 pointer=off\n0 buttons=A\n@sound Play_ChooseItem\n0 buttons=none\n";
  s += songScript();
  // The review: the medal, the coins counted one by one, then row 0, the
  // focused one (the pointer has faded).
  s += "@vSetMedalInfo(false, 3,\n@medal_intro_done\n";
  for (int i = 0; i < 5; ++i) s += "@coin_earned\n";
  s += "0.5 buttons=A\n0.6 buttons=none\n";
  s += "@disc-open world/E1A3.lvl\n";
  // The third level plays: pause (+), quit (-) and yes, back out of the
  // level to the front end. The pause waits for the level's loop (the bag
  // settles once it runs with its hero) and is held until the pause screen
  // comes: while the level starts, other threads' sleeps move the lockstep
  // clock on in jumps, and a timed tap can fall between two reads of the Remote.
  s += "@vLoadHudControlIntoLevel(\"SubtitleControl.swf\"\n@inventory_arrived_at_state(\"inactive\")\n";
  s += "0 capture=e1a3_after_song\n";
  s += "0.5 buttons=PLUS\n@vPushScreen(\"FlurbScreen.swf\")\n0 buttons=none\n";
  s += "@set_screen_state(1)\n1 buttons=MINUS\n1.2 buttons=none\n";
  s += "@vSetText(\"\", \"Are you sure you want to quit?\")\n@list_focus_gained\n1 buttons=A\n1.2 buttons=none\n";
  s += "@vUnloadDependencies\n";
  return s;
}

std::vector<std::string> rhythmTraceLines() {
  return {"disc-open world/Rhythm_Mardrake.lvl",
          "sound Play_ChooseItem",
          "sound Play_Mardrake_Song",
          "vSetMedalInfo(false, 3, \"$ui_aar_singleplayer_rating04\")",
          "flash-callback medal_intro_done",
          "flash-callback coin_earned",
          "flash-callback coin_earned",
          "flash-callback coin_earned",
          "flash-callback coin_earned",
          "flash-callback coin_earned",
          "flash-callback list_select_finished",
          "disc-open world/E1A3.lvl",
          "vPushScreen(\"FlurbScreen.swf\")",
          "vSetText(\"\", \"Are you sure you want to quit?\")",
          "flash-callback outro_finished",
          "vPopScreen()"};
}

std::vector<std::string> chainSaveLines() {
  return {"flash-callback medal_intro_done", "flash-callback list_select_finished", "nand-commit GAME4.SAV"};
}

SavedSlot savedSlot0(const fs::path& nand) {
  SavedSlot out;
  const std::string file = slurp(nand / "title" / "stagelight" / "data" / "GAME4.SAV");
  if (file.size() < size_t(kFileHeaderSize + kSaveFileBytes)) return out;
  SSlot slot;
  slot.read(reinterpret_cast<const uint8_t*>(file.data()) + kFileHeaderSize);
  const CPersistData& progress = slot.persistData;
  out.read = true;
  out.good = slot.isGood();
  out.highestLevel = std::string(progress.m_szHighestLevel, strnlen(progress.m_szHighestLevel, kLevelNameBytes));
  out.rhythmMedal5 = progress.m_nRhythmGameMedal[5];
  out.tokens = progress.m_nShineTokenCount;
  out.tokenClicked0 = progress.m_bShineTokenClicked[0];
  return out;
}

// The Remote's part. Each press is held until the trace shows what it does
// (but a list's choice, which a list makes when A comes up: that press is
// released first), and each screen is waited for by what it shows: in
// lockstep the time between two trace lines depends on how often other
// threads slept.
std::string frontEndPadScript() {
  return R"(0 connect=remote
@art/ui/Strap_Reminder/wii_strap_a_en.tex
0 capture=strap_reminder
@art/ui/LegalScreen_eu.tex
0 capture=legal_screen
@video-open /video/BrantwellLogo.bik
0.3 capture=logo_video
# The title: A opens the slot list.
@vPushScreen("SplashScreen.swf")
@set_screen_state(1)
0 capture=title
0 buttons=A
@set_screen_state(2)
0 buttons=none
# The slot list: slot 0 saved, the others empty. Down to slot 1 and start it.
@vPushScreen("SaveGameScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.list), 0)
0 capture=slot_list
0 buttons=DOWN
@list_focus_gained(clip(_root.screens.screen1.list), 1)
0 buttons=none
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.list), 1)
# A new game's main menu: Start.
@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0 capture=main_menu_new_game
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.r_list), 0)
# The first level: pause, then quit to the front end.
@world/E1A1.lvl
@inventory_arrived_at_state("inactive")
0 capture=first_level
0 buttons=PLUS
@vPushScreen("FlurbScreen.swf")
0 buttons=none
@set_screen_state(1)
0 capture=pause
0 buttons=MINUS
@set_screen_state(2)
0 buttons=none
@list_focus_gained()
0 capture=quit_question
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_
# Back on the main menu: B goes back to the slot list.
@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0 capture=main_menu_after_quit
0 buttons=B
@set_screen_state(2)
0 buttons=none
# Slot 0 again: its main menu continues the story.
@vPushScreen("SaveGameScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.list), 0)
0 capture=slot_list_again
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.list), 0)
@vPushScreen("GenericListScreen.swf")
@list_focus_gained(clip(_root.screens.screen1.r_list), 0)
0 capture=main_menu_continue
0 buttons=A
0.1 buttons=none
@list_select_finished(clip(_root.screens.screen1.r_list), 0)
@world/E1A3.lvl
# Its first picture once the level runs (the bag settles then).
@inventory_arrived_at_state("inactive")
0 capture=third_level
0.5 power
)";
}

// What the retail run shows, `slot0` being the slot list's line for slot 0.
std::vector<std::string> frontEndTraceLines(const std::string& slot0) {
  const std::string empty = "flash-invoke _root.screens.screen1.list.vAdd(\"$Profile_Screen_01\", true)";
  return {"disc-open art/ui/Strap_Reminder/wii_strap_a_en.tex",
                 "disc-open art/ui/Strap_Reminder/wii_strap_b_en.tex", "capture strap_reminder",
                 "disc-open art/ui/LegalScreen_eu.tex", "capture legal_screen",
                 "video-open /video/BrantwellLogo.bik", "capture logo_video", "video-end /video/BrantwellLogo.bik",
                 "video-open /video/Q4MLogo.bik", "video-end /video/Q4MLogo.bik",
                 // "eu.txt" is on the disc: the European build shows the publisher's logo too.
                 "video-open /video/FenwrightLogo.bik", "video-end /video/FenwrightLogo.bik",
                 "video-open /video/WKZLogo.bik", "video-end /video/WKZLogo.bik",
                 "flash-invoke _root.vPushScreen(\"SplashScreen.swf\")",
                 ".vSetInstructionText(\"$ui_splashscreen_button\")", "capture title",
                 "flash-invoke _root.vPushScreen(\"SaveGameScreen.swf\")", slot0, empty, empty, "capture slot_list",
                 "flash-callback list_select_finished(clip(_root.screens.screen1.list), 1)",
                 "flash-invoke _root.vPushScreen(\"GenericListScreen.swf\")", ".vAdd(\"$Main_Choice_01\", true)",
                 "capture main_menu_new_game", "flash-callback list_select_finished(clip(_root.screens.screen1.r_list), 0)",
                 "disc-open world/E1A1.lvl", "capture first_level",
                 "flash-invoke _root.vPushScreen(\"FlurbScreen.swf\")", "capture pause",
                 ".vSetText(\"\", \"Are you sure you want to quit?\")", "capture quit_question", "flash-callback outro_finished()",
                 "flash-invoke _root.vPushScreen(\"GenericListScreen.swf\")", ".vAdd(\"$Main_Choice_01\", true)",
                 "capture main_menu_after_quit",
                 "flash-invoke _root.vPushScreen(\"SaveGameScreen.swf\")", slot0, "capture slot_list_again",
                 "flash-callback list_select_finished(clip(_root.screens.screen1.list), 0)",
                 "flash-invoke _root.vPushScreen(\"GenericListScreen.swf\")", ".vAdd(\"$Main_Choice_02\", true)",
                 "capture main_menu_continue", "flash-callback list_select_finished(clip(_root.screens.screen1.r_list), 0)",
                 "disc-open world/E1A3.lvl", "capture third_level"};
}

std::vector<std::string> frontEndCaptures() {
  return {"strap_reminder", "legal_screen", "logo_video", "title", "slot_list", "main_menu_new_game",
          "first_level", "pause", "quit_question", "main_menu_after_quit", "slot_list_again",
          "main_menu_continue", "third_level"};
}

std::string storyPadScript() {
  return
      "0 connect=remote\n"
      "@vSetCursorIcon(\"standard\")\n"
      // Pim (24, 0, 15): the mouth icon, then the click.
      "2 pointer=0.683,-0.018\n"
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
      // The Book (22, 0, 13.3): the hero walks to it and picks it up.
      "@conversation_control_outro_over\n"
      "1 pointer=0.372,0.300\n"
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
      "0.5 pointer=0.683,-0.018\n"
      "2 buttons=A\n"
      "2.2 buttons=none\n"
      // The shine token (18, 0, 13.3); A dismisses its lesson.
      "@sound Play_Pim_Thanks_01\n"
      "@subtitle_text_outro_over\n"
      "0.5 pointer=-0.372,0.300\n"
      "@vSetCursorIcon(\"hand\")\n"
      "0.3 buttons=A\n"
      "0.5 buttons=none\n"
      "@You found a shine token!\n"
      "2 buttons=A\n"
      "2.2 buttons=none\n"
      // The Door (20, 0, 15.5): its map; the locker hallway, the way out to
      // the yard, is its first row.
      // The Door's click box is the whole door, which the token stood
      // before: the pointer is over the Door (the feet) as soon as the lesson
      // is gone, so the click waits a moment rather than for the icon.
      "@outro_start\n"
      "1 pointer=0,0.264\n"
      "2 buttons=A\n"
      "2.2 buttons=none\n"
      "@vAddMapLocation(true, \"back\"\n"
      "0.5 pointer=-0.485,-0.634\n"
      "2 buttons=A\n"
      "2.2 buttons=none\n" +
      yardPadScript();
}

std::string yardPadScript() {
  return
      // The yard runs once the bag has settled with its hero.
      "@disc-open world/E1A2.lvl\n"
      "@inventory_arrived_at_state(\"inactive\")\n"
      "1 capture=e1a2_start\n"
      // The vane's arrow a quarter turn on (a whole turn takes four seconds).
      "2 capture=e1a2_vane\n" +
      // Each section's steps.
      e1a2PhysicsSteps() + e1a2MediaSteps() +
      // Pim (26, 0, 24): his yard conversation, one of his two lines picked at
      // random; the line stays with the prompt to go on, and A goes on to
      // the silent last node, which ends it. (The cursor came into the yard
      // standard, so no new line says so.)
      "1.5 pointer=-0.49,-0.202\n"
      "@vSetCursorIcon(\"mouth\")\n"
      "0.3 buttons=A\n"
      "0.5 buttons=none\n"
      "@sound Play_Pim_Yard_0\n"
      "2.5 capture=e1a2_pim\n"
      "3 buttons=A\n"
      "3.2 buttons=none\n"
      "@sound Yard_Conversation\n"
      // The drum (35, 0, 20): the hero walks to it through the gateway's
      // trigger, and her arrival brings out the prizes (the group "Prizes").
      // The pointer goes over the top of the view, clear of the bell
      // between Pim and the drum.
      "@conversation_control_outro_over\n"
      "0.5 pointer=-0.49,-0.9\n"
      "1 pointer=0.705,-0.9\n"
      "1.5 pointer=0.705,0.187\n"
      "@vSetCursorIcon(\"hand\")\n"
      "0.2 capture=e1a2_drum\n"
      "0.3 buttons=A\n"
      "0.5 buttons=none\n"
      "@sound Yard_Prizes\n"
      "0.5 capture=e1a2_prizes\n"
      // The mascot (25, 0, 19), from open ground: its cheer, which brings the
      // bench's AI node into use; the hero, at the drum, is near enough to be
      // offered its line.
      "1 pointer=0,0.85\n"
      "@vSetCursorIcon(\"standard\")\n"
      "0.5 pointer=-0.70,0.17\n"
      "@vSetCursorIcon(\"hand\")\n"
      "0.3 buttons=A\n"
      "0.5 buttons=none\n"
      "@sound Yard_Mascot\n"
      // The Gate (38, 0, 34): its map; the theatre (the eighth place) is its
      // first line, the places before it hidden, and is pointed at there.
      "0.5 pointer=0.716,-0.722\n"
      "@vSetCursorIcon(\"feet\")\n"
      "0.3 capture=e1a2_gate\n"
      "0.4 buttons=A\n"
      "0.6 buttons=none\n"
      "@vAddMapLocation(true, \"back\"\n"
      "0.5 pointer=-0.485,-0.634\n"
      "1.5 capture=e1a2_map\n"
      "2 buttons=A\n"
      "2.2 buttons=none\n";
}

namespace {

// Each capture is taken `after` seconds from its anchor line (the first after
// the one before it), just before the step's next act: the step is on the
// screen by then, with the pointer where the act wants it.
struct StoryCapture {
  const char* anchor;
  const char* after;
  const char* name;
};
const StoryCapture kStoryCaptures[] = {
    {"@vSetCursorIcon(\"standard\")", "1", "story_start"},
    {"@vSetCursorIcon(\"mouth\")", "0.2", "pim_pointed"},
    {"@conversation_text_intro_over", "1.9", "pim_question"},
    {"@conversation_text_intro_over", "0.9", "pim_reply"},
    {"@vSetCursorIcon(\"hand\")", "0.2", "book_pointed"},
    {"@vAddInventoryItem(", "0.1", "bag_open"},
    {"@vSetCursorItem(\"InventoryIcon_Book.swf\")", "1.9", "book_readied"},
    {"@sound Play_Pim_Thanks_01", "0.8", "pim_thanked"},
    {"@You found a shine token!", "1.9", "shine_token_lesson"},
    {"@vAddMapLocation(true, \"back\"", "1.9", "door_map"},
};

}  // namespace

std::string storyPadScriptWithCaptures() {
  std::istringstream in(storyPadScript());
  std::string out;
  size_t next = 0;
  const StoryCapture* pending = nullptr;
  auto flush = [&] {
    if (pending) out += std::string(pending->after) + " capture=" + pending->name + "\n";
    pending = nullptr;
  };
  for (std::string line; std::getline(in, line);) {
    // A pending capture goes before the next anchor or the first later act.
    if (pending && (line[0] == '@' || std::stof(line) > std::stof(pending->after))) flush();
    out += line + "\n";
    if (next < std::size(kStoryCaptures) && line == kStoryCaptures[next].anchor) pending = &kStoryCaptures[next++];
  }
  flush();
  return out;
}

std::vector<std::string> storyCaptures() {
  std::vector<std::string> names;
  for (const StoryCapture& c : kStoryCaptures) names.push_back(c.name);
  return names;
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
          "vSetTutorialState(\"center\", \"You found a shine token!",
          "vSetCursorIcon(\"feet\")",
          "vAddMapLocation(true, \"locker_hallway\", \"unlocked\")",
          "flash-callback list_select_finished(clip(_root.screens.screen1.map_list), 0)",
          "disc-open world/E1A2.lvl",
          "disc-open world/E1A2_physics.sec",
          "disc-open world/E1A2_media.sec",
          "capture e1a2_start",
          "capture e1a2_vane",
          "vSetCursorIcon(\"mouth\")",
          "sound Play_Pim_Yard_0",
          "capture e1a2_pim",
          "sound Yard_Conversation",
          "capture e1a2_drum",
          "sound Yard_Gateway",
          "sound Yard_Prizes",
          "capture e1a2_prizes",
          "sound Yard_Mascot",
          "capture e1a2_gate",
          "vAddMapLocation(true, \"blackbox_theater\", \"unlocked\")",
          "capture e1a2_map",
          "flash-callback list_select_finished(clip(_root.screens.screen1.map_list), 7)",
          "disc-open world/Rhythm_Mardrake.lvl"};
}

bool regionDiffers(const fs::path& before, const fs::path& after, int x0, int y0, int x1, int y1) {
  auto read = [](const fs::path& png, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> rgb;
    if (!png_image_begin_read_from_file(&image, png.c_str())) return rgb;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (rgb.empty() || !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
    png_image_free(&image);
    width = int(image.width);
    height = int(image.height);
    return rgb;
  };
  int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
  const std::vector<uint8_t> a = read(before, w0, h0), b = read(after, w1, h1);
  if (a.empty() || b.empty() || w0 != w1 || h0 != h1 || x0 < 0 || y0 < 0 || x1 > w0 || y1 > h0) return false;
  // A change of a few levels in a handful of texels is noise of the
  // drawing, not a thing that appeared or moved.
  int changed = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t(y) * size_t(w0) + size_t(x)) * 3 + size_t(c);
        if (std::abs(int(a[i]) - int(b[i])) > 24) {
          ++changed;
          break;
        }
      }
  return changed * 50 >= (x1 - x0) * (y1 - y0);
}

MeanColour meanColour(const fs::path& png, int x0, int y0, int x1, int y1) {
  MeanColour out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  const int w = int(image.width), h = int(image.height);
  if (rgb.empty() || !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return out;
  }
  if (x0 < 0 || y0 < 0 || x1 > w || y1 > h || x0 >= x1 || y0 >= y1) return out;
  double sum[3] = {0, 0, 0};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int k = 0; k < 3; ++k) sum[k] += rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(k)];
  const double n = double(x1 - x0) * double(y1 - y0);
  return MeanColour{sum[0] / n, sum[1] / n, sum[2] / n};
}

int inkRuns(const fs::path& png, int x0, int y0, int x1, int y1) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return 0;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  const int w = int(image.width), h = int(image.height);
  if (rgb.empty() || !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return 0;
  }
  if (x0 < 0 || y0 < 0 || x1 > w || y1 > h || x0 >= x1 || y0 >= y1) return 0;
  int runs = 0;
  bool inRun = false;
  for (int x = x0; x < x1; ++x) {
    bool ink = false;
    for (int y = y0; y < y1 && !ink; ++y) {
      const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      ink = p[0] >= 170 && p[1] >= 170 && p[2] >= 170;
    }
    if (ink && !inRun) ++runs;
    inRun = ink;
  }
  return runs;
}

bool storeSaveSlots(const fs::path& nandRoot, SSlot* slots) {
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

bool storeStorySave(const fs::path& nandRoot, const char* highest,
                    const std::function<void(CPersistData&)>& edit) {
  SSlot slots[kSaveSlots];
  for (SSlot& slot : slots) slot.reset();
  CPersistData& saved = slots[0].persistData;
  std::snprintf(saved.m_szHighestLevel, sizeof saved.m_szHighestLevel, "%s", highest);
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 14;
  saved.vStampSaveTime(when);
  edit(saved);
  return storeSaveSlots(nandRoot, slots);
}

// The share of the picture's commonest colour (channels cut to 5 bits), or
// 1 when the file does not read: a level that draws nothing but its cast
// is nearly all the clear colour.
double commonestColourShare(const fs::path& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return 1.0;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (rgb.empty() || !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return 1.0;
  }
  std::map<uint32_t, size_t> counts;
  size_t most = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const uint32_t key = uint32_t(rgb[i] >> 3) << 10 | uint32_t(rgb[i + 1] >> 3) << 5 | uint32_t(rgb[i + 2] >> 3);
    most = std::max(most, ++counts[key]);
  }
  return double(most) / double(rgb.size() / 3);
}

}  // namespace road
