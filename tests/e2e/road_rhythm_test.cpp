// The rhythm stretch of the road: the first level chains to the rhythm level
// the way the story's warp does, the Remote script hits every mark of the song
// on its beat, the review gives a gold and its tokens, its first row chains on
// to the third level, which the player pauses and quits, and the chain's save
// holds what the road earned.
//
// What happens inside the program (the song's end calling the level program's
// "void RhythmEndSong(string)", the review's row calling back into it) shows
// at the program's edges: the review's movie told the medal, the coins it
// counts, the save committed and the next level file opened.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game/save_data.h"
#include "platform/save_storage.h"
#include "road.h"
#include "tools/pod_writer.h"
#include "tools/velmor_assembler.h"

namespace {

// The first level's program as the story leaves it when the player takes the
// warp to the theatre: its "void nextLevel()" makes the same chain. It stands
// in for the disc's own program through the test archive, which the game
// searches before its default archives; everything else is the disc's. The
// handlers the level's description names must be there, or the level does
// not prepare.
const char kFirstLevelProgram[] = R"vasm(
.data 8
.string "Rhythm_Mardrake.lvl"
.string "E1A3.lvl"
__init:
  RET
setupLevel:
  RET
main:
  RET
nextLevel:
  MOV fp[16], [D"__E1A1_data"+0]
  MOV fp[20], [D"__E1A1_data"+4]
  MOV fp[24], zero
  CALL #N"void chainToRhythmLevel(String,String,String)", zero, #16
  RET
reset:
  RET
Pim_onClick:
  RET
Door_onClick:
  RET
onWarp:
  RET
.export C __init "void __E1A1_init()"
.export C setupLevel "void setupLevel()"
.export C main "void main()"
.export C nextLevel "void nextLevel()"
.export C reset "void reset()"
.export C Pim_onClick "void Pim_onClick()"
.export C Door_onClick "void Door_onClick()"
.export C onWarp "void onWarp(ELocation)"
)vasm";

// The unattended disc with "TEST.POD" beside its archives. Empty with `error` set when it cannot be made.
road::fs::path discWithTestArchive(const road::fs::path& at, std::string& error) {
  std::string object;
  if (!velmorAssemble(kFirstLevelProgram, object, error)) return {};
  SPodWriterOptions options;
  options.priority = 0;   // searched first
  std::vector<uint8_t> pod;
  if (!writePodArchive({{"world\\E1A1.velmor", std::vector<uint8_t>(object.begin(), object.end())}}, options, pod,
                       &error))
    return {};
  // Hard links: the disc stand-in reads regular files only.
  std::error_code failed;
  road::fs::copy(road::discRoot() / "disc-e2e", at,
                 road::fs::copy_options::recursive | road::fs::copy_options::create_hard_links, failed);
  if (failed) return error = "cannot link the disc: " + failed.message(), road::fs::path();
  std::ofstream(at / "TEST.POD", std::ios::binary).write(reinterpret_cast<const char*>(pod.data()), std::streamsize(pod.size()));
  return at;
}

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
    {3, 0, Act::PressA},  {3, 2, Act::PressB},                                              // APress 1, BPress 3
    {4, 0, Act::HoldA},   {4, 2, Act::ReleaseA},                                            // A1On 1, A1Off 3
    {5, 0, Act::TapA},    {5, 1, Act::TapA},    {5, 2, Act::TapA},  {5, 3, Act::PressA},    // A2On 1 .. A2Off 4, 3 taps
    {6, 1, Act::PressB},  {6, 3, Act::Shake},                                               // BPress 2, XPress 4
    {7, 0, Act::PressA},  {7, 2, Act::PressB},
    {8, 0, Act::HoldA},   {8, 2, Act::ReleaseA},
    {9, 0, Act::TapA},    {9, 1, Act::TapA},    {9, 2, Act::TapA},  {9, 3, Act::PressA},
    {10, 1, Act::PressB}, {10, 3, Act::Shake},
    {11, 0, Act::PressA}, {11, 2, Act::PressB},
    {12, 0, Act::HoldA},  {12, 2, Act::ReleaseA},
    {13, 0, Act::TapA},   {13, 1, Act::TapA},   {13, 2, Act::TapA}, {13, 3, Act::PressA},
    {14, 1, Act::PressB}, {14, 3, Act::Shake},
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

// The rhythm control opens a beat's window in every frame of the last 0.128 s
// before it (the Okay band): at least three frames at 30 a second. A press
// read in the frame after the third lands within 0.032 s of the beat (the
// best band), whichever side of it. A shake is seen a frame or two after the
// Remote's spike, so it goes after the first.
std::string songScript() {
  std::ostringstream out;
  for (const Mark& m : kMarks) {
    const int beat = m.measure * 4 + m.beat;
    for (int frame = 0; frame < (m.act == Act::Shake ? 1 : 3); ++frame) out << "@vBeatWindowOpen(" << beat << ")\n";
    out << actLines(m.act);
  }
  return out.str();
}

std::string roadScript() {
  std::string s = "0 connect=remote\n";
  // The continue prompt takes A once it is shown.
  s += "@disc-open world/Rhythm_Mardrake.lvl\n0 buttons=A\n@sound Play_ChooseItem\n0 buttons=none\n";
  s += songScript();
  // The review: the medal, the coins counted one by one, then row 0.
  s += "@vSetMedalInfo(false, 3,\n@medal_intro_done\n";
  for (int i = 0; i < 5; ++i) s += "@coin_earned\n";
  s += "0.5 buttons=A\n0.6 buttons=none\n";
  s += "@disc-open world/E1A3.lvl\n";
  // The third level plays: pause (+), quit (-) and yes, back out of the level;
  // then the power button. The pause waits for the level's loop (the bag
  // settles once it runs with its hero) and is held until the pause screen
  // comes: while the level starts, other threads' sleeps move the lockstep
  // clock on in jumps, and a timed tap can fall between two reads of the Remote.
  s += "@vLoadHudControlIntoLevel(\"SubtitleControl.swf\"\n@inventory_arrived_at_state(\"inactive\")\n";
  s += "0.5 buttons=PLUS\n@vPushScreen(\"FlurbScreen.swf\")\n0 buttons=none\n";
  s += "@set_screen_state(1)\n1 buttons=MINUS\n1.2 buttons=none\n";
  s += "@vSetText(\"\", \"ui_dialog_001\")\n@list_focus_gained\n1 buttons=A\n1.2 buttons=none\n";
  s += "@vUnloadDependencies\n2 power\n";
  return s;
}

std::vector<uint8_t> slurp(const road::fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Played with the GPU's default workers and again with one: what the road
// checks may not depend on how the frames are drawn.
class RoadRhythm : public ::testing::TestWithParam<int> {};

TEST_P(RoadRhythm, TheRhythmLevelPlayedToGoldChainsToTheThirdLevelAndSavesIt) {
  ASSERT_FALSE(road::discRoot().empty()) << road::discBuild().output;
  const road::fs::path work = road::scratch("rhythm_" + std::to_string(GetParam()));
  std::string error;
  road::Play p;
  p.disc = discWithTestArchive(work / "disc", error);
  ASSERT_FALSE(p.disc.empty()) << error;
  p.work = work / "run";
  road::fs::create_directories(p.work);
  // The first level, then its chain to the rhythm level; the road ends with
  // the power button once the third level plays.
  std::ofstream(p.work / "autorun.txt", std::ios::trunc)
      << "loadLevel(levelname=E1A1.lvl)\ncall(signature=void nextLevel())\nwait(time=100000)\nexitGame()\n";
  p.nand = work / "nand";
  p.padScript = roadScript();
  p.gpuWorkers = GetParam();
  const road::Played out = road::play(p);

  EXPECT_EQ(out.run.status, 0) << "ended by the power button\n" << out.run.output;
  EXPECT_EQ(out.run.output.find("Msg: "), std::string::npos) << "a fatal report\n" << out.run.output;
  EXPECT_EQ(road::missingInOrder(out.trace, {"disc-open world/Rhythm_Mardrake.lvl",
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
                                             "vSetText(\"\", \"ui_dialog_001\")",
                                             "flash-callback outro_finished",
                                             "vPopScreen()"}),
            "");
  // The chain's save is written by the save thread while the next level loads.
  EXPECT_EQ(road::missingInOrder(out.trace, {"flash-callback list_select_finished", "nand-commit GAME4.SAV"}), "");
  EXPECT_EQ(road::count(out.trace, "flash-callback coin_earned"), 5u) << "a first gold is worth five tokens";

  // The save file: the storage header, then the image of the three slots.
  const std::vector<uint8_t> file = slurp(p.nand / "title" / "stagelight" / "data" / "GAME4.SAV");
  ASSERT_GE(file.size(), size_t(kFileHeaderSize + kSaveFileBytes));
  SSlot slot;
  slot.read(file.data() + kFileHeaderSize);
  EXPECT_TRUE(slot.isGood());
  const CPersistData& progress = slot.persistData;
  EXPECT_STREQ(std::string(progress.m_szHighestLevel, strnlen(progress.m_szHighestLevel, kLevelNameBytes)).c_str(),
               "E1A3.lvl");
  EXPECT_EQ(progress.m_nRhythmGameMedal[5], 3) << "gold at Rhythm_Mardrake's index";
  EXPECT_EQ(progress.m_nShineTokenCount, 5);
}

INSTANTIATE_TEST_SUITE_P(GpuWorkers, RoadRhythm, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Default") : std::to_string(info.param);
                         });

}  // namespace
