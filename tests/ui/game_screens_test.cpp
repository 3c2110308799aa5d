// The in-game and remaining container screens over the recording movie: the
// after-action review, the pause screen, the map, the credits, the debug
// level list and the loading screen. Script functions the screens call are
// natives of the started script machine that count their calls.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cast/debug_rhythm_game_ui.h"
#include "core/memory_stream.h"
#include "framework/script_program.h"
#include "tools/song_writer.h"
#include "tools/velmor_assembler.h"
#include "cast/songmoveblockactor.h"
#include "core/tweak_table.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "cast/game_tweaks.h"
#include "ui/quick_travel_map.h"
#include "ui/cursor.h"
#include "platform/home_menu.h"
#include "screen_container_fixture.h"
#include "ui/after_action_review_screen.h"
#include "ui/credits_screen.h"
#include "ui/debug_level_select_screen.h"
#include "ui/flurb_screen.h"
#include "ui/map_screen.h"
#include "ui/options_screen.h"

using VM = VelmorVirtualMachine;

namespace {

// Call counters for the two natives SetUp exports. Each test compares them against how many times
// a screen reached the script's nextLevel() or reset(). SetUp zeroes them so counts never carry
// over from an earlier test.
int gNextLevelCalls = 0;
int gResetCalls = 0;
// Records, in call order, the value each warp event passed. An empty vector means no place was
// warped to.
std::vector<int> gWarps;
void nextLevel_proxy(uint8_t*) { ++gNextLevelCalls; }
void reset_proxy(uint8_t*) { ++gResetCalls; }
// Stores the int that frameInt reads at offset 0 of the native's frame, so a warp event bound to
// this proxy leaves its argument in gWarps.
void warp_proxy(uint8_t* f) { gWarps.push_back(frameInt(f, 0)); }

// Fixture for screens that read or write game-wide state. It starts a fresh script machine with
// the two counting natives and zeroes the pause-screen tables, token and score globals before each
// test. TearDown clears them again and puts the home-menu setting back as it was found.
class GameScreenTest : public FrontEndTest {
protected:
  // The base fixture's SetUp runs first, then VM::init, so the natives are exported into the
  // machine started for this test. TearDown ends that machine with VM::kill.
  void SetUp() override {
    FrontEndTest::SetUp();
    VM::init();
    VM::exportNativeFunction(nullptr, "void nextLevel()", nextLevel_proxy);
    VM::exportNativeFunction(nullptr, "void reset()", reset_proxy);
    gNextLevelCalls = gResetCalls = 0;
    gWarps.clear();
    // The prior home-menu setting is kept for TearDown. The menu is then enabled so screens that
    // switch it off, such as the credits, start from a known state.
    savedHome = wiiGetHomeMenuEnabled();
    wiiEnableHomeMenu();
    gCursor.reset();
    CQuickTravelMap::reset();
    // Empties the seen-status table. The pause-screen test counts its entries from exactly the one
    // it adds, so any leftover entry would shift every count and index it checks.
    gStatusLookupTable.n(0);
    std::memset(gFlurbScreenStatusText, 0, sizeof gFlurbScreenStatusText);
    std::memset(gFlurbScreenEmoticon, 0, sizeof gFlurbScreenEmoticon);
    std::memset(gFlurbQuestStatus, 0, sizeof gFlurbQuestStatus);
    // The review reads nPrevTokenCount as the movie's starting coin count, and reads the two
    // totals to name a two-player winner. Left over from another test, they would change what it
    // shows.
    nPrevTokenCount = 0;
    fTotalScore = fPlayerOneTotalScore = 0.0f;
  }
  // Mirrors SetUp so plain TEST cases, which lack this fixture, never see state changed here. The
  // machine is killed last, after the base TearDown has run.
  void TearDown() override {
    FrontEndTest::TearDown();
    gStatusLookupTable.n(0);
    std::memset(gFlurbScreenStatusText, 0, sizeof gFlurbScreenStatusText);
    std::memset(gFlurbScreenEmoticon, 0, sizeof gFlurbScreenEmoticon);
    std::memset(gFlurbQuestStatus, 0, sizeof gFlurbQuestStatus);
    CQuickTravelMap::reset();
    gCursor.reset();
    nPrevTokenCount = 0;
    fTotalScore = fPlayerOneTotalScore = 0.0f;
    if (savedHome)
      wiiEnableHomeMenu();
    else
      wiiProhibitHomeMenu();
    VM::kill();
  }
  // snprintf bounded by sizeof truncates an over-long name and always leaves the buffer
  // terminated.
  void setLevel(const char* name) { std::snprintf(game.levelName, sizeof game.levelName, "%s", name); }
  // The menu exit the container took: result, then the return screen.
  std::pair<int, int> exitTaken() const {
    // The result is 0 whenever no exit was requested, so (0, x) means the screen stayed. After
    // clearExit the pair reads (0, -1).
    return {container.m_bExitRequested ? container.m_nResultCode : 0, container.m_nSelectionValue};
  }
  // Returns the container to the no-exit state exitTaken reads. Loops that show several screens on
  // one container need this between rounds, or an earlier exit would be read again.
  void clearExit() {
    container.m_bExitRequested = false;
    container.m_nResultCode = 0;
    container.m_nSelectionValue = -1;
  }

  // What a review may change of the progress record.
  struct SProgress {
    // Copies kRhythmLevels medal entries, starting at the first, out of the persistent record.
    std::vector<int> medals;
    int tokens;
    std::string highest;
    // The defaulted == compares every field, the highest-level text included, so a review that
    // changes any one of the three fails the comparison.
    bool operator==(const SProgress&) const = default;
  };
  // Returns copies, not pointers, so a snapshot taken before a review keeps its values while the
  // review changes the globals.
  static SProgress progress() {
    return {std::vector<int>(gPersistentData->m_nRhythmGameMedal, gPersistentData->m_nRhythmGameMedal + kRhythmLevels),
            gPersistentData->m_nShineTokenCount, gPersistentData->m_szHighestLevel};
  }

  bool savedHome = true;
};

// ---- after-action review -----------------------------------------------------------------------

TEST(AfterActionReview, RhythmIndexByFirstHitAndTokensForABetterMedal) {
  // Level names and the rhythm index expected for each. Matching ignores case ("rhythm_velsa"
  // gives 7) and accepts a folder prefix and a ".lvl" suffix ("world\\RHYTHM_HARDVELSA.lvl" gives
  // 15). Unknown names, an empty name and nullptr give -1.
  const struct {
    const char* level;
    int index;
  } levels[] = {{"Rhythm_Dovan", 0},      {"rhythm_velsa", 7},   {"Rhythm_HardDovan", 8},
                {"world\\RHYTHM_HARDVELSA.lvl", 15}, {"Rhythm_Masquerade", -1}, {"E1A1", -1}, {"", -1}};
  for (const auto& c : levels) EXPECT_EQ(AfterActionReviewScreen::nGetRhythmIndex(c.level), c.index) << c.level;
  EXPECT_EQ(AfterActionReviewScreen::nGetRhythmIndex(nullptr), -1);
  // Rows are the previous medal 0 to 4 and columns the new medal 0 to 3. Each award is the
  // difference of the cumulative amounts 0, 1, 3, 5 when the new medal is higher, and 0 otherwise.
  // For example, previous 1 and new 3 gives 5 - 1 = 4, and previous 2 and new 3 gives 5 - 3 = 2.
  // Rows 3 and 4 award nothing.
  const int tokens[5][4] = {{0, 1, 3, 5}, {0, 0, 2, 4}, {0, 0, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  for (int previous = 0; previous < 5; ++previous)
    for (int next = 0; next < 4; ++next)
      EXPECT_EQ(AfterActionReviewScreen::nCalculateTokensToAward(previous, next), tokens[previous][next])
          << previous << " -> " << next;
}

// Rhythm_Zelka's medal is kept at index 3 of the persistent medal array.
TEST_F(GameScreenTest, OnePlayerMedalIsStoredSavedAndPaysItsTokensOnce) {
  setLevel("Rhythm_Zelka");
  // Scores map to medals as 0.9 and 0.82 to 3, 0.7 and 0.66 to 2, 0.6 and 0.5 to 1, and 0.49 to 0.
  // The coin frame follows the tokens awarded: 0 gives "idle", 1 or 2 give "update_small", 3 or 4
  // give "update_medium", and 5 gives "update_large".
  const struct {
    int previous;
    float score;
    int medal;
    const char* rating;
    int tokens;
    const char* frame;
  } cases[] = {
      {0, 0.9f, 3, "$ui_aar_singleplayer_rating04", 5, "update_large"},
      {3, 0.9f, 3, "$ui_aar_singleplayer_rating04", 0, "idle"},     // a later gold
      {0, 0.5f, 1, "$ui_aar_singleplayer_rating02", 1, "update_small"},
      {1, 0.82f, 3, "$ui_aar_singleplayer_rating04", 4, "update_medium"},
      {0, 0.66f, 2, "$ui_aar_singleplayer_rating03", 3, "update_medium"},   // exactly the silver threshold
      {1, 0.7f, 2, "$ui_aar_singleplayer_rating03", 2, "update_small"},
      {2, 0.6f, 1, "$ui_aar_singleplayer_rating02", 0, "idle"},     // lower: the saved medal stays
      {0, 0.49f, 0, "$ui_aar_singleplayer_rating01", 0, "idle"},
  };
  for (const auto& c : cases) {
    // Each round resets the record. The saved count (10) and nPrevTokenCount (7) differ on
    // purpose, so the checks can tell the movie's starting count, taken from nPrevTokenCount,
    // apart from the saved count that receives the payment.
    gPersistentData->m_nRhythmGameMedal[3] = c.previous;
    gPersistentData->m_nShineTokenCount = 10;
    gSessionData->m_nProgressWrite = 0;
    nPrevTokenCount = 7;
    game.rhythmScoreRatio = c.score;
    auto* screen = show(new AfterActionReviewScreen(&container));
    const std::string info = "vSetMedalInfo(false, " + std::to_string(c.medal) + ", \"" + c.rating + "\")";
    EXPECT_EQ(calls("vSetMedalInfo"), Lines{info}) << c.score;
    // The stored medal is the better of the old and new medals. For example, a saved 2 with a new
    // 1 stays 2.
    const int stored = c.medal > c.previous ? c.medal : c.previous;
    EXPECT_EQ(gPersistentData->m_nRhythmGameMedal[3], stored);
    // Slot 0 of the file slots already holds the new medal right after show, before any movie
    // event has arrived.
    EXPECT_EQ(fileSlots()[0].persistData.m_nRhythmGameMedal[3], stored) << "saved on showing";
    EXPECT_EQ(screen->m_nTokensToAward, c.tokens);
    EXPECT_EQ(gPersistentData->m_nShineTokenCount, 10) << "nothing before the medal is shown";
    view()->clearLog();
    // medal_intro_done is the event that pays the tokens and feeds the coin counter its start,
    // frame and award.
    fire("medal_intro_done");
    EXPECT_EQ(gPersistentData->m_nShineTokenCount, 10 + c.tokens);
    EXPECT_EQ(calls("vSetStartingCoinCount"), Lines{"vSetStartingCoinCount(7)"});
    EXPECT_EQ(calls("vSetCoinFrame"), Lines{std::string("vSetCoinFrame(\"") + c.frame + "\")"});
    // The movie counts what was awarded: 4 for bronze bettered to gold, not the frame's 3.
    EXPECT_EQ(calls("vSetCoinsAwarded"), Lines{"vSetCoinsAwarded(" + std::to_string(c.tokens) + ")"});
    EXPECT_EQ(calls("vPlayIntro").size(), 1u);
    // Choosing a row does not pay again.
    fire("list_select_finished", {GFxValue(), GFxValue(1)});
    outroDone();
    EXPECT_EQ(gPersistentData->m_nShineTokenCount, 10 + c.tokens);
    // Deactivating and clearing the exit lets the next round's show start on an empty container
    // with no exit pending.
    container.vDeactivate();
    clearExit();
  }
}

// Rhythm_HardPim is index 10. A ratio of 1.0 earns the best medal against an empty record, so 5
// tokens are due: 2 + 5 = 7 once paid.
TEST_F(GameScreenTest, AnAwardTheMovieNeverReportedIsPaidWhenARowIsChosen) {
  setLevel("Rhythm_HardPim");
  game.rhythmScoreRatio = 1.0f;
  gPersistentData->m_nShineTokenCount = 2;
  auto* screen = show(new AfterActionReviewScreen(&container));
  EXPECT_EQ(screen->m_nRhythmIndex, 10);
  // coin_earned only plays its sound. Because medal_intro_done never came, the award is still owed
  // when a row is chosen.
  fire("coin_earned");
  EXPECT_EQ(sounds(), Lines{"Play_ShineTokenTier1_AA"});
  // A row index past the two rows is ignored, and the screen stays active.
  fire("list_select_finished", {GFxValue(), GFxValue(2)});   // no such row
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
  fire("list_select_finished", {GFxValue(), GFxValue(1)});
  EXPECT_EQ(gPersistentData->m_nShineTokenCount, 2) << "paid when the row is acted on";
  // Payment happens when the outro ends. The same path writes progress once and leaves with the
  // quit row's exit, (17, 2).
  outroDone();
  EXPECT_EQ(gPersistentData->m_nShineTokenCount, 7);
  EXPECT_EQ(gSessionData->m_nProgressWrite, 1);
  EXPECT_EQ(exitTaken(), std::make_pair(17, 2));

  // A play has no medal entry: its medal shows, nothing is stored or paid.
  container.vDeactivate();
  clearExit();
  // Rhythm_Balcony shows a medal but has no medal entry, so the whole snapshot must come back
  // equal.
  setLevel("Rhythm_Balcony");
  const SProgress before = progress();
  show(new AfterActionReviewScreen(&container));
  EXPECT_EQ(calls("vSetMedalInfo"), Lines{"vSetMedalInfo(false, 3, \"$ui_aar_singleplayer_rating04\")"});
  fire("medal_intro_done");
  fire("list_select_finished", {GFxValue(), GFxValue(1)});
  outroDone();
  EXPECT_EQ(progress(), before);
}

// The winner is found by comparing fPlayerOneTotalScore with fTotalScore. A higher first total
// gives 1, equal totals give 3 with the tied text, and a higher second total gives 2. A ratio of
// 1.0 still stores no medal and pays no tokens.
TEST_F(GameScreenTest, TwoPlayersNameTheWinnerAndChangeNoProgress) {
  setLevel("Rhythm_Zelka");
  game.twoPlayerRhythmActive = true;
  game.rhythmScoreRatio = 1.0f;
  const struct {
    float first, second;
    const char* info;
  } cases[] = {{5.0f, 3.0f, "vSetMedalInfo(true, 1, \"ui_multiplayer_1 ui_aar_multiplayer_complete\")"},
               {3.0f, 3.0f, "vSetMedalInfo(true, 3, \"ui_aar_multiplayer_completeTied\")"},
               {3.0f, 5.0f, "vSetMedalInfo(true, 2, \"ui_multiplayer_2 ui_aar_multiplayer_complete\")"}};
  const SProgress before = progress();
  for (const auto& c : cases) {
    fPlayerOneTotalScore = c.first;
    fTotalScore = c.second;
    show(new AfterActionReviewScreen(&container));
    EXPECT_EQ(calls("vSetMedalInfo"), Lines{c.info});
    fire("medal_intro_done");
    EXPECT_EQ(calls("vPrepUpdate"), Lines{}) << "one player only";
    fire("list_select_finished", {GFxValue(), GFxValue(1)});
    outroDone();
    container.vDeactivate();
    clearExit();
  }
  EXPECT_EQ(progress(), before);
}

// Each case sets story mode, two players and where play came from, then names the review row
// chosen. It also gives the first row's label, the exit expected, how many times nextLevel and
// reset should run, and the rhythm player expected afterwards.
TEST_F(GameScreenTest, ReviewRowsContinueReplayOrQuit) {
  setLevel("Rhythm_Velsa");
  const struct {
    bool story, twoPlayers, fromRhythmSelect;
    int row;
    const char* first;
    std::pair<int, int> exit;
    int nextLevels, resets, player;
  } cases[] = {
      {true, false, false, 0, "$ui_dialogresponse_010", {6, -1}, 1, 0, -1},
      {false, true, true, 0, "$ui_pausemenu_selection_03", {6, -1}, 0, 1, 0},
      {false, false, true, 1, "$ui_pausemenu_selection_03", {17, 18}, 0, 0, -1},
      {true, false, false, 1, "$ui_dialogresponse_010", {17, 2}, 0, 0, -1},
  };
  for (const auto& c : cases) {
    game.storyModeActive = c.story;
    game.twoPlayerRhythmActive = c.twoPlayers;
    game.activeRhythmPlayer = -1;
    gCameFromRhythmSelectScreen = c.fromRhythmSelect;
    gNextLevelCalls = gResetCalls = 0;
    // A positive delay is set first, so reading -1 after show proves the review cleared it while
    // starting the looping menu video.
    game.setVideoExitInputDelay(3.0f);
    show(new AfterActionReviewScreen(&container));
    EXPECT_STREQ(game.m_szPlayingVideo, "video\\MenuBackground.bik");
    EXPECT_TRUE(game.m_bPlayingVideoLoops);
    EXPECT_FLOAT_EQ(game.getVideoExitInputDelay(), -1.0f);
    EXPECT_EQ(calls("vAdd"), (Lines{std::string("vAdd(\"") + c.first + "\", true)", "vAdd(\"$ui_pause_list_3\", true)"}));
    EXPECT_EQ(calls("vSetHeaderText"), Lines{"vSetHeaderText(\"$Rhythm_Header_12\")"});
    fire("list_focus_gained");
    fire("list_select_finished", {GFxValue(), GFxValue(c.row)});
    // Focus plays Play_Change and the choice plays Play_ChooseItem, once each.
    EXPECT_EQ(sounds(), (Lines{"Play_Change", "Play_ChooseItem"}));
    outroDone();
    EXPECT_EQ(exitTaken(), c.exit) << c.story << c.row;
    EXPECT_EQ(gNextLevelCalls, c.nextLevels);
    EXPECT_EQ(gResetCalls, c.resets);
    EXPECT_EQ(game.activeRhythmPlayer, c.player);
    // Continuing stops the video, which leaves an empty name. Quitting keeps the menu background
    // playing.
    EXPECT_STREQ(game.m_szPlayingVideo, c.row == 0 ? "" : "video\\MenuBackground.bik") << "stopped to play on";
    container.vDeactivate();
    clearExit();
  }
}

// Each case gives the level reviewed, story mode, the highest level saved before, and what it must
// read after the review is shown.
TEST_F(GameScreenTest, StoryReviewMovesTheHighestLevelPastTheRhythmLevel) {
  const struct {
    const char* level;
    bool story;
    const char* saved;
    const char* after;
  } cases[] = {
      {"Rhythm_Velsa", true, "E1A3.lvl", "E1A4.lvl"},
      {"Rhythm_Velsa", true, "", "E1A4.lvl"},              // nothing saved yet
      {"rhythm_velsa", true, "E2A1.lvl", "E2A1.lvl"},      // already further
      {"Rhythm_Velsa", false, "E1A3.lvl", "E1A3.lvl"},     // outside the story
      {"Rhythm_Unlisted", true, "E1A3.lvl", "E1A3.lvl"},   // in no entry
      {"Rhythm_Crypt", true, "Rhythm_Crypt.lvl", "E4A1.lvl"},
  };
  for (const auto& c : cases) {
    setLevel(c.level);
    game.storyModeActive = c.story;
    setHighestLevel(*gPersistentData, c.saved);
    show(new AfterActionReviewScreen(&container));
    EXPECT_STREQ(gPersistentData->m_szHighestLevel, c.after) << c.level << " " << c.saved;
    // The new highest level reaches slot 0 of the file slots as soon as the review is shown.
    EXPECT_STREQ(fileSlots()[0].persistData.m_szHighestLevel, c.after) << "saved with the review";
    container.vDeactivate();
  }
}

// ---- the friends' story after the class's song -------------------------------------------------

// The disc's global program tells the friends' story after Mardrake's class
// (its beat 2) by the active slot's own result on the class's song: what the
// player did before pausing, step by step, and Nelka's status then
// (Status_Nelka_03 the song passed, _04 failed, _05 not known).
enum EFriendsStep {
  kClassPassed,          // a one-player review of the class's song: bronze
  kClassFailed,          // no medal
  kOtherSongFailed,      // another rhythm level's one-player review, no medal
  kTwoPlayersSecondIdle, // the class's song for two, the second player pressing nothing
  kSavedGold,            // the active slot's save holds gold on the class's song
  kSlot0,                // slot 0 continued
  kSlot1,                // slot 1 continued
  kQuitBeforeFirstBeat,  // the class's song started, left from the pause menu before its first beat
};

// name doubles as the generated test name, and gtest accepts only letters, digits and underscores
// there, so names use none of the other characters. steps run in order, and nelka is Nelka's
// status text expected afterwards.
struct FriendsCase {
  const char* name;
  std::vector<EFriendsStep> steps;
  const char* nelka;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const FriendsCase& c, std::ostream* out) { *out << c.name; }

// Loads the disc's global program from the data folder and, under it, a small program "t". Its
// exported t_friends puts 2 into the frame at fp[16] and calls the global Friends_update(int), as
// the story step for beat 2.
class FriendsAfterTheClass : public GameScreenTest, public ::testing::WithParamInterface<FriendsCase> {
protected:
  void SetUp() override {
    GameScreenTest::SetUp();
    OmbrelGlobals::initClass();
    // The scripts folder sits beside the file GAME_DATA_MANIFEST names. ASSERT_TRUE ends SetUp, so
    // a missing global.vasm fails before anything runs.
    const std::filesystem::path scripts = std::filesystem::path(GAME_DATA_MANIFEST).parent_path() / "scripts";
    std::ifstream file(scripts / "global.vasm", std::ios::binary);
    ASSERT_TRUE(file);
    // Reads the whole listing, opened in binary so no bytes are translated.
    const std::string global((std::istreambuf_iterator<char>(file)), {});
    load(kGlobalProgramName, "", global);
    load("t", kGlobalProgramName, R"vasm(
.data 4
__init:
  RET
t_friends:
  MOV fp[16], #2
  CALL #C"void Friends_update(int)", #20
  RET
.export C __init "void __t_init()"
.export C t_friends "void t_friends()"
)vasm");
  }
  // Assembles a listing to object bytes, creates a program under the named parent, and loads it
  // from a memory stream. Each stage reports its own error text when it fails.
  static void load(const char* name, const char* parent, const std::string& listing) {
    std::string object, error;
    ASSERT_TRUE(velmorAssemble(listing, object, error)) << name << ": " << error;
    String loadError;
    VelmorProgram* program = VM::createProgram(name, parent, loadError);
    ASSERT_NE(program, nullptr) << loadError;
    CInStreamMemory in(object.data(), int(object.size()));
    ASSERT_TRUE(program->loadFromStream(in, loadError)) << loadError;
  }
  // A song started, ended on the score ratio given, and its review left by
  // its quit row.
  void review(const char* level, float ratio, bool twoPlayers) {
    game.twoPlayerRhythmActive = twoPlayers;
    startTheSong(level);
    game.rhythmScoreRatio = ratio;
    // With two players, the first player's total of 120 against 0 makes player one the winner.
    // One-player reviews keep both totals at zero.
    fPlayerOneTotalScore = twoPlayers ? 120.0f : 0.0f;
    fTotalScore = 0.0f;
    show(new AfterActionReviewScreen(&container));
    fire("medal_intro_done");
    fire("list_select_finished", {GFxValue(), GFxValue(1)});
    outroDone();
    container.vDeactivate();
    clearExit();
    // Puts one-player play back, so a later step runs as a single player unless it asks for two.
    game.twoPlayerRhythmActive = false;
  }
  // The judge starts the song over on its first frame.
  void startTheSong(const char* level) {
    setLevel(level);
    SSongXml xml = songWithHeader(120.0f, 4);
    xml.measures.resize(4);
    const std::string text = writeSongXml(xml);
    CSongMoveBlockActor song;
    song.ReadXMLBuffer(text.data(), int(text.size()), "class.xml");
    song.m_bLoaded = true;
    song.m_bSongStarted = true;
    CSongMoveBlockActor* const saved = wg_poSongMoveBlock;
    wg_poSongMoveBlock = &song;
    theRhythmGameUI.init();
    theRhythmGameUI.reset();
    // Places the song at measure 0, beat 3 with 0.1 beat time, just before its first beat.
    // debugRender then lets the judge act, and a ratio of 0.5 is the sign that it started the song
    // over.
    song.m_nMeasure = 0;
    song.m_nBeat = 3;
    song.m_fBeatTime = 0.1f;
    theRhythmGameUI.debugRender();
    EXPECT_FLOAT_EQ(game.rhythmScoreRatio, 0.5f) << "the judge started the song over";
    theRhythmGameUI.kill();
    wg_poSongMoveBlock = saved;
  }
  // Runs t_friends on a new thread of program "t" to the end, expecting a result of 1, and returns
  // Nelka's status text. If the thread cannot be made, it returns an empty string so the caller's
  // comparison fails with the error already reported.
  std::string friendsAfterTheClass() {
    String error;
    const int thread = VM::createThread("void t_friends()", 0, VM::programList[VM::findProgramByName("t")], error);
    EXPECT_GE(thread, 0) << error;
    if (thread < 0) return "";
    EXPECT_EQ(VM::processThreadSynchronously(thread, error), 1) << error;
    return gFlurbScreenStatusText[eConversationSpeaker_Nelka];
  }
};

TEST_P(FriendsAfterTheClass, TellTheActiveSlotsOwnClassSong) {
  const FriendsCase& c = GetParam();
  for (EFriendsStep step : c.steps) {
    switch (step) {
      case kClassPassed: review("Rhythm_Mardrake", 0.6f, false); break;
      case kClassFailed: review("Rhythm_Mardrake", 0.2f, false); break;
      case kOtherSongFailed: review("Rhythm_Velsa", 0.0f, false); break;
      // The ratio is the last player's: the second's meter ran dry.
      case kTwoPlayersSecondIdle: review("Rhythm_Mardrake", 0.0f, true); break;
      // Index 5 of the medal array holds the class song's medal.
      case kSavedGold: gPersistentData->m_nRhythmGameMedal[5] = eRhythmMedal_Gold; break;
      case kSlot0: CSaveGame::setActiveSlot(0); break;
      case kSlot1: CSaveGame::setActiveSlot(1); break;
      case kQuitBeforeFirstBeat: startTheSong("Rhythm_Mardrake"); break;
    }
  }
  EXPECT_EQ(friendsAfterTheClass(), c.nelka);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FriendsAfterTheClass,
    ::testing::Values(
        FriendsCase{"Passed", {kClassPassed}, "Status_Nelka_03"},
        FriendsCase{"Failed", {kClassFailed}, "Status_Nelka_04"},
        FriendsCase{"PassedThenTwoPlayers", {kClassPassed, kTwoPlayersSecondIdle}, "Status_Nelka_03"},
        FriendsCase{"SavedGoldThenTwoPlayers", {kSavedGold, kTwoPlayersSecondIdle}, "Status_Nelka_03"},
        FriendsCase{"PassedThenAnotherSongFailed", {kClassPassed, kOtherSongFailed}, "Status_Nelka_03"},
        FriendsCase{"Slot0FailedThenSlot1", {kSlot0, kClassFailed, kSlot1}, "Status_Nelka_05"},
        FriendsCase{"Slot1PassedSlot0FailedThenSlot1", {kSlot1, kClassPassed, kSlot0, kClassFailed, kSlot1},
                    "Status_Nelka_03"},
        FriendsCase{"FailedThenLeftBeforeTheFirstBeat", {kClassFailed, kQuitBeforeFirstBeat}, "Status_Nelka_04"},
        FriendsCase{"LeftBeforeTheFirstBeatInANewRun", {kQuitBeforeFirstBeat}, "Status_Nelka_05"}),
    [](const ::testing::TestParamInfo<FriendsCase>& info) { return std::string(info.param.name); });

// ---- pause screen ------------------------------------------------------------------------------

TEST(FlurbLabels, EmoticonsMoodsQuestsAndSpeakers) {
  const struct {
    int value;
    const char *frame, *mood;
  } emoticons[] = {{0, "emoticon_away", "mood_01"},     {9, "emoticon_thinky", "mood_10"},
                   {22, "emoticon_scared", "mood_23"},  {23, "", ""}, {-1, "", ""}};
  for (const auto& e : emoticons) {
    EXPECT_STREQ(FlurbScreen::szGetEmoticonFrameLabel(e.value), e.frame) << e.value;
    EXPECT_STREQ(FlurbScreen::szGetEmoticonMoodTag(e.value), e.mood) << e.value;
  }
  // Quest statuses 0 to 3 have labels, and 4 or -1 give an empty string.
  const char* const quests[] = {"no_quest", "quest_available", "quest_failed", "quest_complete", ""};
  for (int q = 0; q < 5; ++q) EXPECT_STREQ(FlurbScreen::szGetQuestStatusLabel(q), quests[q]);
  EXPECT_STREQ(FlurbScreen::szGetQuestStatusLabel(-1), "");
  // Entries 0 to 8 map to the speakers listed, and entry 9, past the list, maps to -1.
  const int speakers[] = {3, 5, 9, 2, 0, 4, 8, 6, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(FlurbScreen::nGetEntrySpeaker(i), speakers[i]) << i;
  EXPECT_EQ(FlurbScreen::nGetEntrySpeaker(9), -1);
}

// The four status texts are written directly into the speakers' buffers, 256 bytes each, as the
// script would leave them.
TEST_F(GameScreenTest, PauseScreenFlagsUnseenStatusesAndMarksAChoiceSeenOnce) {
  std::snprintf(gFlurbScreenStatusText[eConversationSpeaker_Brack], 256, "%s", "Status_Brack_01");
  std::snprintf(gFlurbScreenStatusText[eConversationSpeaker_Zelka], 256, "%s", "Status_Zelka_02");
  std::snprintf(gFlurbScreenStatusText[eConversationSpeaker_Nelka], 256, "%s", "Status_Nelka_01");
  std::snprintf(gFlurbScreenStatusText[eConversationSpeaker_Pim], 256, "%s", "Status_Pim_01");
  // Stored in lower case. The mixed-case Status_Zelka_02 is still treated as seen, which shows
  // that the seen check ignores case.
  gStatusLookupTable.add() = "status_zelka_02";   // seen, in another case
  gFlurbScreenEmoticon[eConversationSpeaker_Nelka] = eEmoticon_Rockin;
  gFlurbQuestStatus[eConversationSpeaker_Brack] = eQuestStatus_QuestAvailable;
  // Quest status 7 has no label, so Pim's button gets an empty quest label.
  gFlurbQuestStatus[eConversationSpeaker_Pim] = 7;
  gPersistentData->m_nShineTokenCount = 13;
  auto* screen = show(new FlurbScreen(&container));
  // Entry 4 is the player's own and never new; empty tags count as seen.
  EXPECT_EQ(calls("vAddButton"),
            (Lines{"vAddButton(\"\", true, 0, \"quest_available\", true)", "vAddButton(\"\", true, 1, \"no_quest\", false)",
                   "vAddButton(\"\", true, 2, \"no_quest\", false)", "vAddButton(\"\", true, 3, \"\", true)",
                   "vAddButton(\"\", true, 4, \"no_quest\", false)", "vAddButton(\"\", true, 5, \"no_quest\", false)",
                   "vAddButton(\"\", true, 6, \"no_quest\", false)", "vAddButton(\"\", true, 7, \"no_quest\", false)",
                   "vAddButton(\"\", true, 8, \"no_quest\", false)"}));
  EXPECT_EQ(calls("vSetCharacterStatus_Portrait"), Lines{"vSetCharacterStatus_Portrait(4)"});
  EXPECT_EQ(calls("vSetCharacterStatus_TitleText"), Lines{"vSetCharacterStatus_TitleText(\"$Flurb_07\")"});
  EXPECT_EQ(calls("vSetCharacterStatus_BodyText"), Lines{"vSetCharacterStatus_BodyText(\"Status_Nelka_01\")"});
  EXPECT_EQ(calls("vSetCharacterStatus_MoodText"), Lines{"vSetCharacterStatus_MoodText(\"mood_13\")"});
  EXPECT_EQ(calls("vSetCharacterStatus_EmoticonFrame"),
            Lines{"vSetCharacterStatus_EmoticonFrame(\"emoticon_rockin\")"});
  EXPECT_EQ(calls("vSetNelkaStatus_CoinCount"), Lines{"vSetNelkaStatus_CoinCount(13)"});
  EXPECT_EQ(calls("vSetMoodHeaderText"), Lines{"vSetMoodHeaderText(\"$Flurb_01\")"});
  EXPECT_EQ(calls("vSetStatusHeaderText"), Lines{"vSetStatusHeaderText(\"$Flurb_02\")"});
  const int icons[] = {3, 0, 2, 9};
  ASSERT_EQ(screen->m_nHelpIconCount, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(screen->m_aHelpIcons[i], icons[i]);
  // Showing the screen appended MOOD_01 after the one seen status, so the table holds 2.
  ASSERT_EQ(gStatusLookupTable.n(), 2);
  EXPECT_STREQ(gStatusLookupTable[1], "MOOD_01");

  view()->clearLog();
  fire("list_focus_gained");
  // Entry 0 is Brack's. The first choice appends Status_Brack_01 as seen, and the second finds it
  // already there. Entry 9 is not an entry, so it plays no sound and changes no text.
  fire("list_select_finished", {GFxValue(), GFxValue(0)});
  fire("list_select_finished", {GFxValue(), GFxValue(0)});
  fire("list_select_finished", {GFxValue(), GFxValue(9)});   // no such entry
  EXPECT_EQ(sounds(), (Lines{"Play_Change", "Play_Accept", "Play_Accept"}));
  EXPECT_EQ(calls("vSetCharacterStatus_TitleText"),
            (Lines{"vSetCharacterStatus_TitleText(\"$Flurb_03\")", "vSetCharacterStatus_TitleText(\"$Flurb_03\")"}));
  ASSERT_EQ(gStatusLookupTable.n(), 3) << "appended once";
  EXPECT_STREQ(gStatusLookupTable[2], "Status_Brack_01");

  // A second opening: MOOD_01 is not added again and Brack is no longer new.
  container.vDeactivate();
  show(new FlurbScreen(&container));
  EXPECT_EQ(gStatusLookupTable.n(), 3);
  // Brack's status is now in the seen table, so entry 0's last flag is false.
  EXPECT_EQ(calls("vAddButton")[0], "vAddButton(\"\", true, 0, \"quest_available\", false)");
}

// Choosing a friend (the cursor's OK) shows the friend's page with the screen
// still open; B, released, or PLUS closes it.
TEST_F(GameScreenTest, OkChoosesAFriendAndPlusOrBReleasedCloses) {
  for (bool plus : {true, false}) {
    auto* screen = show(new FlurbScreen(&container));
    view()->clearLog();
    // The OK release that chose the entry is still set on the next update, and the screen must not
    // close on it.
    gCursor.m_bOkReleased = true;   // the release that chose the entry
    fire("list_select_finished", {GFxValue(), GFxValue(3)});
    update();
    gCursor.m_bOkReleased = false;
    update();
    EXPECT_FALSE(screen->m_bCloseRequest);
    EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
    EXPECT_EQ(calls("vSetCharacterStatus_TitleText"), Lines{"vSetCharacterStatus_TitleText(\"$Flurb_06\")"});
    EXPECT_EQ(sounds(), Lines{"Play_Accept"});

    // PLUS is latched on controller 0, or B is given as a released cancel on the cursor. Either
    // ends in the same outro, sound and exit (6, -1) with no dialog.
    if (plus)
      gController[0].buttonLatch[FlurbScreen::kPlusButton] = 1;
    else
      gCursor.m_bCancelReleased = true;
    update();
    gCursor.m_bCancelReleased = false;
    EXPECT_TRUE(screen->m_bCloseRequest);
    EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroForward);
    EXPECT_EQ(sounds(), Lines{"Play_FlurbStatusOut"});
    outroDone();
    EXPECT_EQ(exitTaken(), std::make_pair(6, -1));
    EXPECT_EQ(dialog(), Lines{});
    container.vDeactivate();
    clearExit();
  }
}

// MINUS sets the quit request, and the dialog opens once the outro ends. Its two responses return
// 0 and 1.
TEST_F(GameScreenTest, MinusAsksToQuitAndACancelBringsTheScreenBackRefilled) {
  auto* screen = show(new FlurbScreen(&container));
  gController[0].buttonLatch[FlurbScreen::kMinusButton] = 1;
  update();
  EXPECT_TRUE(screen->m_bQuitRequest);
  outroDone();
  EXPECT_EQ(dialog(), (Lines{"|ui_dialog_001", "ui_dialogresponse_001=0", "ui_dialogresponse_002=1"}));

  // "No": back at once in the active state, refilled from the tables as they are now.
  gPersistentData->m_nShineTokenCount = 21;
  gFlurbQuestStatus[eConversationSpeaker_Mardrake] = eQuestStatus_QuestComplete;
  std::snprintf(gFlurbScreenStatusText[eConversationSpeaker_Mardrake], 256, "%s", "Status_Mardrake_03");
  view()->clearLog();
  answer(1);
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Intro);
  EXPECT_FALSE(screen->m_bQuitRequest);
  EXPECT_EQ(calls("vSetNelkaStatus_CoinCount"), Lines{"vSetNelkaStatus_CoinCount(21)"});
  EXPECT_EQ(calls("vAddButton").back(), "vAddButton(\"\", true, 8, \"quest_complete\", true)");
  EXPECT_EQ(exitTaken().first, 0);
  introDone();

  // A cancelled dialog (-1) comes back too; other codes change nothing.
  screen->m_bQuitRequest = true;
  screen->vHandleDlgResult_Quit(-1);
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Intro);
  introDone();
  screen->m_bQuitRequest = true;
  screen->vHandleDlgResult_Quit(2);
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
  screen->m_bQuitRequest = false;

  // "Yes": player controls allowed again, back to the main menu.
  game.playerControlsAllowed = false;
  gController[0].buttonLatch[FlurbScreen::kMinusButton] = 1;
  update();
  outroDone();
  answer(0);
  EXPECT_TRUE(game.playerControlsAllowed);
  EXPECT_EQ(exitTaken(), std::make_pair(17, 2));
}

TEST_F(GameScreenTest, TheRestartPathAsksAndRestartsTheLevel) {
  auto* screen = show(new FlurbScreen(&container));
  // The restart request is set directly and the outro is started by hand. After the outro the
  // confirm dialog shows, and "Yes" leaves with (18, -1).
  screen->m_bRestartRequest = true;
  screen->vPlayOutro(FlashScreenBase::eState_OutroForward);
  outroDone();
  EXPECT_EQ(dialog(), (Lines{"|xAre you sure you would like to restart the game?", "ui_dialogresponse_001=0",
                             "ui_dialogresponse_002=1"}));
  answer(0);
  EXPECT_EQ(exitTaken(), std::make_pair(18, -1));
}

// ---- map screen --------------------------------------------------------------------------------

TEST_F(GameScreenTest, MapListsEveryPlaceAndRefusesHiddenOrLockedOnes) {
  // State 2 shows as "unlocked", 0 as "hidden" and not shown, 1 as "locked", and 3 as "quest".
  const int states[MapScreen::kPlaces] = {2, 0, 1, 3, 2, 2, 2, 2, 2, 2, 2};
  for (int i = 0; i < MapScreen::kPlaces; ++i) theMap[i].state = states[i];
  // An unset location gets the INVALID name label, but its row is still listed.
  theMap[10].location = eLocation_Total;   // never set up
  auto* screen = show(new MapScreen(&container));
  const Lines places = calls("vAddMapLocation");
  // Eleven places plus the closing "back" row make 12 rows.
  ASSERT_EQ(places.size(), 12u);
  EXPECT_EQ(places[0], "vAddMapLocation(true, \"locker_hallway\", \"unlocked\")");
  EXPECT_EQ(places[1], "vAddMapLocation(false, \"nelkas_apartment\", \"hidden\")");
  EXPECT_EQ(places[2], "vAddMapLocation(true, \"brickway_cafe\", \"locked\")");
  EXPECT_EQ(places[3], "vAddMapLocation(true, \"janitors_closet\", \"quest\")");
  EXPECT_EQ(places[10], "vAddMapLocation(true, \"INVALID\", \"unlocked\")");
  EXPECT_EQ(places[11], "vAddMapLocation(true, \"back\", \"unlocked\")");
  EXPECT_EQ(calls("vSetHeaderText"), Lines{"vSetHeaderText(\"$Map_Header_UI\")"});
  EXPECT_EQ(MapScreen::szGetLocationStateName(4), std::string("INVALID"));
  EXPECT_EQ(MapScreen::szGetLocationNameFrameLabel(-1), std::string("INVALID"));

  view()->clearLog();
  // The second argument is the focused row. A place row shows its graphic name, row 11 shows the
  // back text, and losing focus restores the info panel text.
  fire("list_focus_gained", {GFxValue(), GFxValue(2)});
  fire("list_focus_gained", {GFxValue(), GFxValue(11)});
  fire("list_focus_lost");
  EXPECT_EQ(calls("vSetPanelText"), (Lines{std::string("vSetPanelText(\"") + kMapGraphicNames[2] + "\")",
                                           "vSetPanelText(\"$Map_Back\")", "vSetPanelText(\"$Map_Info_Panel\")"}));
  // Each focus plays its sound and, while active, the container's change sound.
  EXPECT_EQ(sounds(), (Lines{"Play_Change", "Play_Change", "Play_Change", "Play_Change"}));
  // Hidden (1) and locked (2) places are refused with the invalid-operation sound. The screen
  // stays active and nothing warps.
  for (int hiddenOrLocked : {1, 2}) {
    fire("list_select_finished", {GFxValue(), GFxValue(hiddenOrLocked)});
    EXPECT_EQ(sounds(), Lines{"Play_InvalidOperation"});
    EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
  }
  EXPECT_TRUE(gWarps.empty());
}

TEST_F(GameScreenTest, MapWarpsToAChosenPlaceAndBackWarpsNowhere) {
  for (int i = 0; i < MapScreen::kPlaces; ++i) {
    // Every place can be chosen: place 5 is a quest and the rest are open. Each warp event runs
    // warp_proxy, so gWarps records where a choice warped.
    theMap[i].state = i == 5 ? eLocationState_Quest : eLocationState_Open;
    theMap[i].warpEvent.setNativeFunction(warp_proxy);
  }
  struct {
    int entry;   // -1: the Back key
    std::vector<int> warps;
  } cases[] = {{5, {5}}, {0, {0}}, {11, {}}, {-1, {}}};
  for (const auto& c : cases) {
    gWarps.clear();
    auto* screen = show(new MapScreen(&container));
    EXPECT_EQ(sounds(), Lines{}) << "the stop event and the intro sound came with the load";
    if (c.entry >= 0) {
      fire("list_select_finished", {GFxValue(), GFxValue(c.entry)});
      EXPECT_EQ(sounds(), (Lines{"Play_QuickMapOut", "Play_ChooseItem"}));
    } else {
      pressBack();
      EXPECT_EQ(sounds(), Lines{"Play_QuickMapOut"});
      EXPECT_EQ(screen->m_nSelection, -1);
    }
    EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroForward);
    outroDone();
    EXPECT_EQ(gWarps, c.warps) << c.entry;
    EXPECT_EQ(exitTaken(), std::make_pair(6, -1));
    container.vDeactivate();
    clearExit();
  }
}

TEST_F(GameScreenTest, MapStopsTheJokeLineFirst) {
  // Screen 16 is opened through the container, as a request would open it, rather than by show.
  // Posted audio events are drained first, so only those of this opening are read.
  container.m_eRequestedScreen = 16;
  container.vActivate();
  hostAudioTakePostedEvents();
  // Updates run until activation ends, capped at 30 frames, so a container that never finishes
  // cannot loop forever.
  for (int frames = 0; container.m_eTransition == OmbrelScreenContainer::eTransition_Activating && frames < 30;
       ++frames)
    update();
  const Lines posted = sounds();
  ASSERT_GE(posted.size(), 2u);
  EXPECT_EQ(posted[0], "Stop_VelqJokeVO_01");
  EXPECT_EQ(posted[1], "Play_QuickMapIn");
  ASSERT_NE(container.topScreen(), nullptr);
  EXPECT_EQ(container.topScreen()->eGetScreenType(), 16);
  EXPECT_EQ(container.topScreen()->m_nHelpIconCount, 3);
}

// ---- credits -----------------------------------------------------------------------------------

TEST_F(GameScreenTest, CreditsBackRestoresTheMenuVideoAndReturnsToTheOptions) {
  // Row 0 of the options opens the credits as its child. The following update and intro bring it
  // to the top as screen type 4.
  auto* options = show(new OptionsScreen(&container));
  fire("list_select_finished", {GFxValue(), GFxValue(0)});
  outroDone();
  update();
  introDone();
  auto* credits = container.topScreen();
  ASSERT_NE(credits, nullptr);
  ASSERT_EQ(credits->eGetScreenType(), 4);
  // While the credits show, the home menu is off, the cursor is hidden, and the credits video
  // plays once with no exit delay.
  EXPECT_FALSE(wiiGetHomeMenuEnabled());
  EXPECT_TRUE(gCursor.m_bHidden);
  EXPECT_STREQ(game.m_szPlayingVideo, "video\\RealCredits.bik");
  EXPECT_FALSE(game.m_bPlayingVideoLoops);
  EXPECT_FLOAT_EQ(game.getVideoExitInputDelay(), -1.0f);
  EXPECT_EQ(credits->m_nHelpIconCount, 1);
  EXPECT_EQ(credits->m_aHelpIcons[0], 2);
  // Drains the sound log, so the next check sees only the sound made by Back.
  sounds();

  // A delay is set so the check after Back can show that Back cleared it.
  game.setVideoExitInputDelay(2.0f);
  pressBack();
  EXPECT_EQ(credits->m_eState, FlashScreenBase::eState_OutroBack);
  EXPECT_STREQ(game.m_szPlayingVideo, "video\\MenuBackground.bik");
  EXPECT_TRUE(game.m_bPlayingVideoLoops);
  EXPECT_FLOAT_EQ(game.getVideoExitInputDelay(), -1.0f);
  EXPECT_TRUE(wiiGetHomeMenuEnabled());
  EXPECT_EQ(sounds(), Lines{"Play_QuickMapOut"});
  EXPECT_TRUE(gCursor.m_bHidden) << "hidden until the outro ends";
  // The cursor stays hidden until the movie reports a state. Any state value ends the outro,
  // unhides the cursor and returns to the options with no child.
  fire("set_screen_state", {GFxValue(1)});   // any state ends it
  EXPECT_FALSE(gCursor.m_bHidden);
  EXPECT_EQ(container.topScreen(), options);
  EXPECT_EQ(options->m_pChild, nullptr);
}

TEST_F(GameScreenTest, TheCreditsVideoEndingLeavesForTheFrontEndAndAloneBackIsIgnored) {
  // Opened alone as screen 4, the credits have no parent, so Back is ignored and the video keeps
  // playing.
  container.m_eRequestedScreen = 4;
  container.vActivate();
  for (int frames = 0; container.m_eTransition == OmbrelScreenContainer::eTransition_Activating && frames < 30;
       ++frames)
    update();
  introDone();
  auto* credits = container.topScreen();
  ASSERT_NE(credits, nullptr);
  EXPECT_TRUE(container.bSimGameBehindMenu());
  pressBack();
  EXPECT_EQ(credits->m_eState, FlashScreenBase::eState_Active) << "no parent to go back to";
  EXPECT_STREQ(game.m_szPlayingVideo, "video\\RealCredits.bik");

  // The video-finished event alone leaves for (17, 11) and turns the home menu back on. The cursor
  // stays hidden.
  FlashEvent ended;
  ended.m_eType = eFlashEvent_VideoFinished;
  credits->vHandleEvent(ended);
  EXPECT_EQ(exitTaken(), std::make_pair(17, 11));
  EXPECT_TRUE(wiiGetHomeMenuEnabled());
  EXPECT_TRUE(gCursor.m_bHidden) << "the cursor's own reset shows it again";
}

TEST(CreditsTweaks, ThreePersistentFloatsInCredits) {
  // Registers three floats under "Credits". Each must have flag bit 0 set and the value, minimum,
  // maximum and step listed.
  CCreditsRenderer::vInitTweaks();
  const struct {
    const char* name;
    float value, minimum, maximum, step;
  } tweaks[] = {{"Speed", 1.0f, 0.0f, 20.0f, 0.2f},
                {"TextScale_Header", 1.0f, 0.1f, 10.0f, 0.1f},
                {"TextScale_Name", 0.8f, 0.1f, 10.0f, 0.1f}};
  for (const auto& t : tweaks) {
    CGlobalVariable* v = gGVars.findMember("Credits", t.name);
    ASSERT_NE(v, nullptr) << t.name;
    EXPECT_EQ(v->flags & 1, 1);
    EXPECT_FLOAT_EQ(*static_cast<float*>(v->pointer), t.value);
    EXPECT_FLOAT_EQ(v->minimum, t.minimum);
    EXPECT_FLOAT_EQ(v->maximum, t.maximum);
    EXPECT_FLOAT_EQ(v->increment, t.step);
  }
  // gGVars is global and a plain TEST has no TearDown, so the three entries are removed here, or a
  // later registration would find them.
  for (const auto& t : tweaks) gGVars.remove("Credits", t.name);
}

// ---- debug level select and loading ------------------------------------------------------------

class DebugListTest : public GameScreenTest {
protected:
  // Zero-padded names, Level00.lvl to Level54.lvl, keep the list in numeric order. missing.lvl is
  // listed first but has no file, and the first row is still Level00.lvl, so entries without a
  // file are left out.
  void SetUp() override {
    // 55 built levels and one listed that is not on the disc.
    std::string list = "missing.lvl\n";
    for (int i = 0; i < 55; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Level%02d.lvl", i);
      list += std::string(name) + "\n";
      disc.file(std::string("world/") + name, "level");
    }
    disc.file("world/level_list.txt", list);
    GameScreenTest::SetUp();
    // Set after the base SetUp, so this value holds even if that SetUp changes it.
    gUsePods = false;   // loose files are the build's levels
  }
};

// 55 levels exist but only 50 rows are added, Level00 to Level49. The list starts focused on row
// 0.
TEST_F(DebugListTest, ListsTheFirstFiftyBuiltLevelsAndStartsTheChoiceInStoryMode) {
  auto* screen = show(new DebugLevelSelectScreen(&container));
  const Lines rows = calls("vAddListItem");
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows[0], "vAddListItem(\"Level00.lvl\", true)");
  EXPECT_EQ(rows[49], "vAddListItem(\"Level49.lvl\", true)");
  GFxValue list, focused, selected;
  ASSERT_TRUE(screen->m_screenClip.GetMember("scrollingList", &list));
  ASSERT_TRUE(list.GetMember("focused", &focused));
  EXPECT_TRUE(focused.IsBool() && focused.GetBool());
  ASSERT_TRUE(list.GetMember("selectedIndex", &selected));
  EXPECT_EQ(selected.GetNumber(), 0.0);
  EXPECT_EQ(screen->m_nHelpIconCount, 2);

  // Index 50 is past the last row and is ignored. The roll-over, roll-out and change events also
  // leave the screen active.
  fire("list_item_selected", {GFxValue(50)});   // past the rows
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
  for (const char* ignored : {"list_item_rolled_over", "list_item_rolled_out", "list_item_changed"})
    fire(ignored, {GFxValue(3)});
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_Active);
  fire("list_item_selected", {GFxValue(49)});
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroForward);
  // Story mode is switched off and two-player mode on before the outro ends. This shows that the
  // outro itself forces story mode, one player and player 0 when it sets gLevelToLoad to
  // Level49.lvl and exits with (1, -1).
  game.storyModeActive = false;
  game.twoPlayerRhythmActive = true;
  outroDone();
  EXPECT_STREQ(gLevelToLoad, "Level49.lvl");
  EXPECT_TRUE(game.storyModeActive);
  EXPECT_FALSE(game.twoPlayerRhythmActive);
  EXPECT_EQ(game.activeRhythmPlayer, 0);
  EXPECT_EQ(exitTaken(), std::make_pair(1, -1));
}

TEST_F(DebugListTest, BackReturnsToTheParentButNotWhenBuiltAlone) {
  auto* screen = show(new DebugLevelSelectScreen(&container));
  FlashScreenBase* parent = screen->m_pParent;
  pressBack();
  EXPECT_EQ(screen->m_eState, FlashScreenBase::eState_OutroBack);
  outroDone();
  EXPECT_EQ(container.topScreen(), parent);
  container.vDeactivate();

  // Built alone through the container as screen 5, the list has no parent, so Back leaves it
  // active.
  container.m_eRequestedScreen = 5;
  container.vActivate();
  for (int frames = 0; container.m_eTransition == OmbrelScreenContainer::eTransition_Activating && frames < 30;
       ++frames)
    update();
  introDone();
  FlashScreenBase* alone = container.topScreen();
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(alone->eGetScreenType(), 5);
  pressBack();
  EXPECT_EQ(alone->m_eState, FlashScreenBase::eState_Active);

  // Constructing the loading screen gives its type and movie name; it is never shown.
  LoadingScreen loading(&container);
  EXPECT_EQ(loading.eGetScreenType(), 6);
  EXPECT_STREQ(loading.m_szMovieName, "LoadingScreen.swf");
}

}  // namespace
