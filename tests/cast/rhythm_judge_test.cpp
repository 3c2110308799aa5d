// The rhythm judge on synthetic traces: the song block's clock is placed
// frame by frame, the A button is pressed through the Remote stand-in and
// the game's logical controls, and a recording HUD container logs what the
// judge tells the HUD.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "cast/debug_rhythm_game_ui.h"
#include "cast/songmoveblockactor.h"
#include "core/random.h"
#include "game/game.h"
#include "cast/game_tweaks.h"
#include "cast/ombrel_globals.h"
#include "host/pad/pad_script.h"
#include "host/pad/wpad.h"
#include "platform/controls.h"
#include "platform/remote_input.h"
#include "tools/disc_builder.h"
#include "tools/song_writer.h"
#include "cast/flash_event.h"
#include "ui/overlay.h"

namespace {

const float T = 60.0f / 118.743698f;

struct SSeen {
  int type, first, second;
  float value;
  int flag;
  std::vector<int> prompt;  // event 39's record
};

class CRhythmHud : public OmbrelHudContainer {
public:
  void vHandleEvent(const FlashEvent& e) override {
    SSeen seen{e.m_eType, e.m_nParam1, e.m_nParam2, e.m_fParam1, e.m_abFlags[0], {}};
    if (e.m_eType == 39 && e.m_apData[9]) {
      const int* prompt = static_cast<const int*>(e.m_apData[9]);
      seen.prompt.assign(prompt, prompt + 4);
    }
    events.push_back(seen);
    // The HUD's own verdict on a press: off the beat.
    if (e.m_eType == 43 && e.m_nParam1 == 0 && pressesAreOffBeat) ++abxButtonPressedBAD[0];
  }
  std::vector<int> types() const {
    std::vector<int> out;
    for (const SSeen& s : events) out.push_back(s.type);
    return out;
  }
  std::vector<SSeen> of(int type) const {
    std::vector<SSeen> out;
    for (const SSeen& s : events)
      if (s.type == type) out.push_back(s);
    return out;
  }
  std::vector<SSeen> events;
  bool pressesAreOffBeat = false;
};

class RhythmJudge : public ::testing::Test {
protected:
  void SetUp() override {
    hostPadReset();
    initControls();
    play("0 connect=remote");
    game = std::make_unique<CGame>();
    game->defaultControls();
    game->controlInstance(0)->port = 0;
    savedHud = gOverlay->container;
    gOverlay->container = &hud;
    savedSong = wg_poSongMoveBlock;
    savedOverride = sGVarGameDebugScoreOverride;
    fTotalScore = fPlayerOneTotalScore = 0.0f;
    for (int& bad : abxButtonPressedBAD) bad = 0;
    theRhythmGameUI.init();
  }
  void TearDown() override {
    theRhythmGameUI.kill();
    bScoringOn = false;
    fTotalScore = fPlayerOneTotalScore = 0.0f;
    sGVarGameDebugScoreOverride = savedOverride;
    wg_poSongMoveBlock = savedSong;
    gOverlay->container = savedHud;
    song.reset();
    game.reset();
    killControls();
    hostPadReset();
  }
  static void play(const std::string& lines) {
    HostPadScript script;
    std::string error;
    ASSERT_TRUE(script.parse(lines, error)) << error;
    script.advanceTo(1e9);
    pollControls();
  }
  // A running song of `measures`, with extra elements for some measures.
  void load(int measures, std::vector<std::pair<int, SSongXml::Elements>> extra = {}) {
    SSongXml xml = songWithHeader(120.0f, measures);
    xml.measures.resize(size_t(measures));
    for (auto& [index, elements] : extra) xml.measures[size_t(index)] = elements;
    const std::string text = writeSongXml(xml);
    song = std::make_unique<CSongMoveBlockActor>();
    song->ReadXMLBuffer(text.data(), int(text.size()), "judge.xml");
    song->m_bLoaded = true;
    song->m_bSongStarted = true;
    wg_poSongMoveBlock = song.get();
    theRhythmGameUI.reset();
    hud.events.clear();
  }
  // One rendered frame with the clock at (measure, beat, seconds into it).
  void frame(int m, int b, float t) {
    song->m_nMeasure = m;
    song->m_nBeat = b;
    song->m_fBeatTime = t;
    song->m_fSongTime = float(m * 4 + b) * T + t;
    theRhythmGameUI.debugRender();
  }
  // A press of A in the frame at (m, b, t), released in the next frame there.
  void pressA(int m, int b, float t) {
    play("0 buttons=A");
    frame(m, b, t);
    play("0 buttons=none");
    frame(m, b, t);
  }

  std::unique_ptr<CGame> game;
  std::unique_ptr<CSongMoveBlockActor> song;
  CRhythmHud hud;
  OmbrelHudContainer* savedHud = nullptr;
  CSongMoveBlockActor* savedSong = nullptr;
  int savedOverride = -2;
};

// A press beat on beat 2 of measure 1, judged when the Okay window after it closes.
TEST_F(RhythmJudge, APressScoresByItsDistanceFromTheBeat) {
  struct Case {
    int pressBeat;
    float pressTime;
    float points;
  } cases[] = {
      {1, 0.03f, 10.0f},     // 0.03 s after the beat
      {0, T - 0.05f, 8.0f},  // 0.05 s before it
      {1, 0.1f, 5.0f},       // 0.1 s after
      {0, T - 0.2f, 0.0f},   // 0.2 s before: outside every window
      {-1, 0.0f, 0.0f},      // no press
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "press at beat " << c.pressBeat << " + " << c.pressTime);
    load(4, {{1, {{"APress", "2"}}}});
    frame(0, 3, 0.2f);
    frame(1, 0, 0.2f);
    if (c.pressBeat >= 0) pressA(1, c.pressBeat, c.pressTime);
    frame(1, 1, 0.13f);
    EXPECT_EQ(fPossibleBeatScore, 10.0f);
    EXPECT_EQ(fBeatScore, c.points);
    EXPECT_EQ(scoreResultsA[1].eType, eBeatType_Press);
  }
}

// The HUD hears of the start over, the beat windows, the button and the judging.
TEST_F(RhythmJudge, StartOverAndTheBeatsEventsReachTheHud) {
  load(8);
  game->rhythmScoreLevel = 0;
  game->rhythmScoreRatio = 0.0f;
  game->rhythmResults[gActiveSaveSlot][5] = eRhythmResult_Failed;
  frame(3, 1, 0.2f);
  ASSERT_GE(hud.events.size(), 2u);
  EXPECT_EQ(hud.events[0].type, 38);
  EXPECT_EQ(hud.events[1].type, 47);
  EXPECT_FLOAT_EQ(hud.events[1].value, 0.5f);
  EXPECT_EQ(nMeterNotches, 12);
  EXPECT_EQ(game->rhythmScoreLevel, 2);
  EXPECT_FLOAT_EQ(game->rhythmScoreRatio, 0.5f);
  EXPECT_EQ(game->rhythmResults[gActiveSaveSlot][5], eRhythmResult_Failed)
      << "a song's start tells no result: only its review does";
  const int expected[3][2] = {{2, 4}, {3, 1}, {3, 2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(scoreResultsA[i].nMeasure, expected[i][0]) << i;
    EXPECT_EQ(scoreResultsA[i].nBeat, expected[i][1]) << i;
  }

  hud.events.clear();
  frame(3, 1, T - 0.1f);  // the window before beat 2
  play("0 buttons=A");
  frame(3, 2, 0.05f);      // the beat changed; not judged yet
  frame(3, 2, 0.2f);       // judged
  const std::vector<int> want = {40, 54, 43, 41, 55, 42};
  EXPECT_EQ(hud.types(), want);
  EXPECT_EQ(hud.events[0].first, 3 * 4 + 2);
  EXPECT_EQ(hud.events[2].first, 0) << "button A went down";
  EXPECT_EQ(hud.events[3].first, 3 * 4 + 2);
  hud.events.clear();
  play("0 buttons=none");
  frame(3, 2, 0.25f);
  EXPECT_EQ(hud.types(), std::vector<int>{44});
}

// The HOME menu feeds its samples to port 0, so the A (or B) that chose "back
// to the game" is down as the song resumes, against a judge whose last sample
// is from before the menu. From the menu's close until it is let go (here in
// the window of a hold's end) that button is neither a press, a hold nor a
// release: nothing of it is judged or shown. The menu closes before the hold
// starts, or in the middle of a hold begun before it (which then ends with the
// menu). The next press is the player's.
TEST_F(RhythmJudge, TheButtonThatClosedTheHomeMenuIsNotPlayed) {
  struct Step {
    int b;
    float t;
    bool down;
  };
  const Step steps[] = {{0, T - 0.05f, true},   // the hold's start window
                        {1, 0.02f, true},
                        {1, 0.13f, true},       // its start judged
                        {1, 0.3f, true},
                        {1, T - 0.05f, true},
                        {2, 0.02f, false},      // let go in the end's window
                        {2, 0.13f, false}};     // the release judged
  struct Case {
    const char* button;
    int lane;
    int menuClosesBefore;  // a step
    float startPoints;
  } cases[] = {{"A", 0, 0, 0.0f}, {"B", 1, 0, 0.0f}, {"A", 0, 4, 8.0f}, {"B", 1, 4, 8.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.button << ", the menu closes before step " << c.menuClosesBefore);
    const std::string x = c.lane == 0 ? "A" : "B";
    load(4, {{1, {{x + "1On", "2"}, {x + "1Off", "3"}, {x + "Press2", "4"}}}});
    frame(0, 3, 0.2f);
    frame(1, 0, 0.2f);
    int logged = 0;
    for (int i = 0; i < int(std::size(steps)); ++i) {
      play(std::string("0 buttons=") + (steps[i].down ? c.button : "none"));
      if (i == c.menuClosesBefore) {
        game->postHBMFunction();
        hud.events.clear();
        logged = inputCount;
      }
      frame(1, steps[i].b, steps[i].t);
      if (i == 2) {
        EXPECT_EQ(fBeatScore, c.startPoints);
      }
    }
    EXPECT_EQ(fPossibleBeatScore, 10.0f);
    EXPECT_EQ(fBeatScore, 0.0f) << "no release";
    EXPECT_EQ(inputCount, logged);

    play(std::string("0 buttons=") + c.button);
    frame(1, 3, 0.02f);
    play("0 buttons=none");
    frame(1, 3, 0.05f);
    frame(1, 3, 0.13f);
    EXPECT_EQ(fBeatScore, 10.0f);
    // What the HUD heard of the button since the menu closed: the next
    // press's feedback, down and up alone.
    std::vector<std::vector<int>> heard;
    for (const SSeen& e : hud.events)
      if (e.type == 43 || e.type == 44 || e.type == 45) heard.push_back({e.type, e.first, e.type == 45 ? e.second : 0});
    const std::vector<std::vector<int>> want = {{45, c.lane, 2}, {43, c.lane, 0}, {44, c.lane, 0}};
    EXPECT_EQ(heard, want);
  }
}

// Starting over inside a check point, mid-measure: the rest of that measure
// is judged without scoring; scoring starts with the next measure.
TEST_F(RhythmJudge, AStartOverMidMeasureScoresFromTheNextMeasure) {
  load(4, {{1, {{"APress", "3"}}}, {2, {{"APress", "1"}}}});
  song->m_bCheckOn = true;
  frame(1, 1, 0.2f);  // start over
  EXPECT_EQ(hud.of(38).size(), 1u);
  pressA(1, 1, T - 0.02f);
  frame(1, 2, 0.2f);  // the press beat of this measure
  EXPECT_EQ(fPossibleBeatScore, 10.0f);
  EXPECT_FALSE(bScoringOn);
  EXPECT_TRUE(hud.of(48).empty()) << "no score while the start-over measure runs";
  frame(1, 3, 0.2f);
  pressA(1, 3, T - 0.02f);
  frame(2, 0, 0.2f);
  EXPECT_TRUE(bScoringOn);
  EXPECT_EQ(hud.of(48).size(), 1u);
}

// Measure results move the meter by notches, within 0 .. 24.
TEST_F(RhythmJudge, MeasureResultsMoveTheMeter) {
  struct Case {
    int meter;
    float score, possible;
    int level, meterAfter;
  } cases[] = {
      {23, 9.0f, 10.0f, 3, 24},   // a ratio of 0.9 is Starvane; the meter stops at its top
      {12, 8.99f, 10.0f, 2, 13},  // 0.899 is Good
      {12, 4.0f, 10.0f, 1, 11},
      {1, 0.0f, 10.0f, 0, 0},     // a miss from 1 goes to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.meter << " " << c.score << "/" << c.possible);
    EXPECT_EQ(CDebugRhythmGameUI::eGetScoreLevel(c.score, c.possible), c.level);
    load(8);
    song->m_bCheckOn = true;
    frame(0, 3, 0.2f);
    frame(1, 0, 0.2f);
    ASSERT_TRUE(bScoringOn);
    frame(1, 3, 0.2f);
    nMeterNotches = c.meter;
    fMeasureScore = c.score;
    fPossibleMeasureScore = c.possible;
    hud.events.clear();
    frame(2, 0, 0.2f);
    const std::vector<SSeen> level = hud.of(46);
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(level[0].first, c.level);
    EXPECT_EQ(nMeterNotches, c.meterAfter);
    ASSERT_EQ(hud.of(47).size(), 1u);
    EXPECT_FLOAT_EQ(hud.of(47)[0].value, float(c.meterAfter) / 24.0f);
  }
  EXPECT_EQ(CDebugRhythmGameUI::eGetScoreLevel(5.0f, 0.0f), eScoreLevel_Miss);
}

// A check point closes on beat 2 of the measure before its end: below 12
// notches the song is failing.
TEST_F(RhythmJudge, ACheckPointClosingBelowTheStartFails) {
  for (int meter : {11, 12}) {
    SCOPED_TRACE(meter);
    load(8);
    song->m_bCheckOn = true;
    song->m_bNextCheckOff = true;
    song->m_bFailing = meter == 12;
    frame(0, 3, 0.2f);
    frame(1, 0, 0.2f);
    nMeterNotches = meter;
    frame(1, 1, 0.2f);
    EXPECT_TRUE(hud.of(59).empty());
    frame(1, 2, 0.2f);
    const std::vector<SSeen> closed = hud.of(59);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].flag, meter == 11 ? 0 : 1);
    EXPECT_EQ(song->m_bFailing, meter == 11);
  }
}

// A tap run's first beat adds nothing; its later beats score the taps.
TEST_F(RhythmJudge, ATapRunScoresFromItsSecondBeat) {
  load(4, {{1, {{"A2On", "1"}, {"A2Off", "3"}, {"A2Cnt", "4"}}}});
  frame(0, 3, 0.2f);
  frame(1, 0, 0.2f);
  EXPECT_EQ(scoreResultsA[1].eType, eBeatType_Count);
  EXPECT_EQ(scoreResultsA[1].nBeatCnt, 2);
  EXPECT_EQ(fPossibleBeatScore, 0.0f);
  pressA(1, 0, 0.3f);  // two taps of the two the first beat asks for
  pressA(1, 0, 0.4f);
  EXPECT_EQ(scoreResultsA[1].nCntD, 2);
  frame(1, 1, 0.2f);
  EXPECT_EQ(fPossibleBeatScore, 10.0f);
  EXPECT_EQ(fBeatScore, 10.0f);
  frame(1, 2, 0.2f);  // the run's end: no taps in its last beat
  EXPECT_EQ(fPossibleBeatScore, 10.0f);
  EXPECT_EQ(fBeatScore, 0.0f);
}

// Broken runs score nothing and never divide by zero; a full table of saved
// counts leaves the run untracked.
TEST_F(RhythmJudge, RunsWithoutBeatsOrCountsAndAFullTableAreHandled) {
  // Start and end on one beat (no length), and a run without a count.
  load(4, {{1, {{"A2On", "2"}, {"A2Off", "2"}, {"A2Cnt", "3"}, {"B2On", "1"}, {"B2Off", "3"}}}});
  frame(0, 3, 0.2f);
  frame(1, 0, 0.2f);
  pressA(1, 0, 0.3f);
  for (int b = 1; b < 4; ++b) {
    frame(1, b, 0.05f);
    frame(1, b, 0.2f);
    EXPECT_GE(fBeatScore, 0.0f);
  }
  EXPECT_EQ(fTotalScore, 0.0f);

  load(4, {{1, {{"A2On", "1"}, {"A2Off", "3"}, {"A2Cnt", "4"}}}});
  frame(0, 3, 0.2f);
  nSavedTapCount = kRhythmSavedTapCounts;
  SavedTapCounts[0][0] = 77;
  frame(1, 0, 0.2f);
  EXPECT_EQ(scoreResultsA[1].eType, eBeatType_Count);
  EXPECT_EQ(scoreResultsA[1].nSavedTapIndex, -1);
  pressA(1, 0, 0.3f);
  EXPECT_EQ(SavedTapCounts[0][0], 77);
}

// An off-beat press the HUD reported costs a point while scoring, nothing otherwise.
TEST_F(RhythmJudge, OffBeatPressesCostAPointOnlyWhileScoring) {
  for (bool scoring : {true, false}) {
    SCOPED_TRACE(scoring);
    load(4, {{1, {{"APress", "2"}}}});
    song->m_bCheckOn = scoring;
    frame(0, 3, 0.2f);
    frame(1, 0, 0.2f);
    EXPECT_EQ(bScoringOn, scoring);
    hud.pressesAreOffBeat = true;
    pressA(1, 0, 0.3f);
    hud.pressesAreOffBeat = false;
    pressA(1, 1, 0.02f);
    frame(1, 1, 0.13f);
    EXPECT_EQ(fBeatScore, scoring ? 9.0f : 10.0f);
    EXPECT_EQ(abxButtonPressedBAD[0], 0);
    EXPECT_EQ(hud.of(48).size(), scoring ? 1u : 0u);
  }
}

// Prompts go out four measures ahead: presses, holds and tap runs with their
// ends, and the scored sections of the failure animations.
TEST_F(RhythmJudge, PromptsGoOutFourMeasuresAhead) {
  load(10, {{5, {{"APress", "2"}, {"A1On", "3"}, {"B2On2", "4"}, {"XPress", "1"}, {"FailAnimation", "Stumble"}}},
            {6, {{"A1Off", "2"}}},
            {7, {{"B2Off3", "2"}, {"B2Cnt3", "6"}, {"Animation", "Dance"}}},
            {8, {{"A1On", "1"}}}});  // a hold that never ends
  frame(0, 3, 0.2f);
  EXPECT_TRUE(hud.of(39).empty()) << "the first four measures have no prompts";
  hud.events.clear();
  frame(1, 0, 0.2f);
  std::vector<std::vector<int>> prompts;
  for (const SSeen& s : hud.of(39)) prompts.push_back(s.prompt);
  const std::vector<std::vector<int>> want = {
      {0, 21, -1, 0},      // slot 1: A press on beat 2 of measure 5
      {0, 22, 25, 0},      // A hold to beat 2 of measure 6
      {2, 20, -1, 0},      // shake
      {1, 23, 29, 6},      // slot 2: B tap run to beat 2 of measure 7, six taps
  };
  EXPECT_EQ(prompts, want);
  const std::vector<SSeen> section = hud.of(58);
  ASSERT_EQ(section.size(), 1u);
  EXPECT_EQ(section[0].first, 20);
  EXPECT_EQ(section[0].second, 28);

  hud.events.clear();
  frame(4, 0, 0.2f);
  ASSERT_EQ(hud.of(39).size(), 1u);
  EXPECT_EQ(hud.of(39)[0].prompt, (std::vector<int>{0, 32, -1, 0})) << "no end: -1 and no taps";
}

// Marks and counts at the ends of the int range, and a camera zoom at its
// lowest, read and judged through a song with presses on the tap runs: no
// value of the file reaches an overflow (a child process: the sanitizer ends
// it on one).
TEST_F(RhythmJudge, ExtremeMarksAndCountsAreJudgedWithoutOverflow) {
  auto readAndJudge = [this] {
    alarm(20);
    const std::string high = "2147483647", low = "-2147483648";
    SSongXml xml = songWithHeader(120.0f, 8);
    xml.info.push_back({"CameraZoom", low + " " + high});
    xml.measures.resize(8);
    xml.measures[1] = {{"A2On", "3"}, {"A2Off", "4"}, {"A2Cnt", low}, {"B2On2", "1"}, {"B2Off2", "2"},
                       {"B2Cnt2", high}, {"APress3", low}};
    xml.measures[4] = {{"APress", high}, {"A1On2", "1"}, {"A1Off2", high}, {"A2On3", "2"}, {"A2Off4", low},
                       {"XPress", high}, {"BPress4", "0"}};
    const std::string text = writeSongXml(xml);
    song = std::make_unique<CSongMoveBlockActor>();
    song->ReadXMLBuffer(text.data(), int(text.size()), "judge.xml");
    song->m_bLoaded = song->m_bSongStarted = true;
    wg_poSongMoveBlock = song.get();
    theRhythmGameUI.reset();
    song->m_bCheckOn = true;
    for (int m = 0; m < 8; ++m)
      for (int b = 0; b < 4; ++b) {
        frame(m, b, 0.2f);
        pressA(m, b, T - 0.02f);
        if (b < 3) pressA(m, b + 1, 0.02f);
        else if (m < 7) pressA(m + 1, 0, 0.02f);
      }
    const SSongMoveBlock& four = song->m_poMeasures[4];
    const bool unset = four.nAPress[0] == -1 && four.nA1Off[1] == -1 && four.nXPress[0] == -1 &&
                       four.nBPress[3] == -1 && song->m_poMeasures[1].nAPress[2] == -1;
    const bool counts = song->m_poMeasures[1].nA2Cnt[0] == -1 && song->m_poMeasures[1].nB2Cnt[1] == kSongMaxTapCount;
    const bool zoom = song->m_anCameraZoom[0] == INT_MIN && song->m_anCameraZoom[1] == INT_MAX - 1;
    std::_Exit(unset && counts && zoom ? 0 : 3);
  };
  EXPECT_EXIT(readAndJudge(), ::testing::ExitedWithCode(0), "");
}

TEST_F(RhythmJudge, TheDeveloperOverrideReplacesThePoints) {
  const float possible = 10.0f;
  struct Case {
    int override;
    float points;
  } cases[] = {{0, 0.0f}, {1, 1.1f * 0.4f * possible}, {2, 1.1f * 0.7f * possible}, {3, 1.1f * 0.9f * possible},
               {4, possible}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.override);
    sGVarGameDebugScoreOverride = c.override;
    load(4, {{1, {{"APress", "2"}}}});
    frame(0, 3, 0.2f);
    frame(1, 0, 0.2f);
    frame(1, 1, 0.2f);
    EXPECT_FLOAT_EQ(fBeatScore, c.points);
  }
  // The random pick draws one of the four levels.
  sGVarGameDebugScoreOverride = -1;
  const int32_t seed = gRandomNumber.load();
  load(4, {{1, {{"APress", "2"}}}});
  frame(0, 3, 0.2f);
  frame(1, 0, 0.2f);
  frame(1, 1, 0.2f);
  const float picked[4] = {0.0f, 4.4f, 7.7f, 9.9f};
  bool known = false;
  for (float p : picked) known = known || std::abs(fBeatScore - p) < 1e-4f;
  EXPECT_TRUE(known) << fBeatScore;
  gRandomNumber = seed;
}

// Nothing is judged while the song is paused or not started, or the judge is off.
TEST_F(RhythmJudge, NothingIsJudgedWhenTheSongIsNotRunning) {
  load(4);
  song->m_bPaused = true;
  frame(0, 3, 0.2f);
  song->m_bPaused = false;
  song->m_bSongStarted = false;
  frame(0, 3, 0.2f);
  song->m_bSongStarted = true;
  theRhythmGameUI.kill();
  frame(0, 3, 0.2f);
  EXPECT_TRUE(hud.events.empty());
  theRhythmGameUI.init();
  frame(0, 3, 0.2f);
  EXPECT_FALSE(hud.events.empty());
}

// The sample disc's song, played by a player who hits every mark the HUD
// shows and misses the rest: the prompts the judge sends in its start-over
// frame are lost (that frame's setup event starts loading the rhythm HUD), so
// every mark must be prompted later, and the first check point must pass.
TEST_F(RhythmJudge, TheSampleSongShowsEveryMarkAndItsFirstCheckPointPasses) {
  const std::string manifest = GAME_DATA_MANIFEST;
  std::ifstream in(manifest.substr(0, manifest.rfind('/')) + "/songs/sample_song.song");
  ASSERT_TRUE(in) << "the sample song's text";
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint8_t> xml;
  std::string error;
  ASSERT_TRUE(buildSongFromText(text, xml, error)) << error;
  song = std::make_unique<CSongMoveBlockActor>();
  song->ReadXMLBuffer(reinterpret_cast<const char*>(xml.data()), int(xml.size()), "sample_song.xml");
  ASSERT_GT(song->m_nNumMeasures, 5);
  song->m_bLoaded = true;
  song->m_bSongStarted = true;
  wg_poSongMoveBlock = song.get();
  theRhythmGameUI.reset();
  hud.events.clear();

  int marks = 0;
  for (int m = 0; m < song->m_nNumMeasures; ++m) {
    const SSongMoveBlock& b = song->m_poMeasures[m];
    for (int k = 0; k < 4; ++k)
      marks += (b.nAPress[k] >= 0) + (b.nA1On[k] >= 0) + (b.nA2On[k] >= 0) + (b.nBPress[k] >= 0) +
               (b.nB1On[k] >= 0) + (b.nB2On[k] >= 0) + (b.nXPress[k] >= 0);
  }
  ASSERT_GT(marks, 0);

  std::vector<std::vector<int>> shown;   // prompts that reach a loaded HUD
  auto covered = [&](int beat) {
    for (const std::vector<int>& p : shown)
      if (beat >= p[1] && beat <= std::max(p[1], p[2])) return true;
    return false;
  };
  std::vector<int> closes;   // check points closed: 1 passed, 0 failed
  bool startOver = true;
  for (int m = 0; m < song->m_nNumMeasures; ++m) {
    // The song block's check-point flags at the measure's start.
    const SSongMoveBlock& now = song->m_poMeasures[m];
    if (now.bCheckOn) song->m_bCheckOn = true;
    else if (now.bCheckOff) song->m_bCheckOn = false;
    const bool nextOff = m + 1 < song->m_nNumMeasures && song->m_poMeasures[m + 1].bCheckOff;
    song->m_bNextCheckOff = nextOff;
    song->m_bNextFinal = nextOff && song->m_poMeasures[m + 1].bFinal;
    for (int b = 0; b < 4; ++b) {
      // Full points on a beat the player was shown, none on one never shown.
      sGVarGameDebugScoreOverride = covered(m * 4 + b) ? 4 : 0;
      frame(m, b, 0.2f);
      for (const SSeen& e : hud.events)
        if (e.type == 39 && !startOver) shown.push_back(e.prompt);
      for (const SSeen& e : hud.events)
        if (e.type == 59) closes.push_back(e.flag);
      startOver = false;
      hud.events.clear();
    }
  }
  EXPECT_EQ(int(shown.size()), marks) << "every mark prompted once the HUD has loaded";
  ASSERT_FALSE(closes.empty());
  EXPECT_EQ(closes[0], 1) << "the first check point passed";
  EXPECT_FALSE(song->m_bFailing) << "nor does a later one fail";
}

}  // namespace
