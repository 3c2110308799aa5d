// The rhythm judge's developer view through the recording render back end:
// drawn only when the developer switches ask for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "cast/debug_rhythm_game_ui.h"
#include "cast/songmoveblockactor.h"
#include "game/game.h"
#include "cast/game_tweaks.h"
#include "host/pad/pad_script.h"
#include "host/pad/wpad.h"
#include "platform/controls.h"
#include "platform/remote_input.h"
#include "tools/song_writer.h"

#include "../render/recording_back_end.h"

namespace {

const float kT = 60.0f / 118.743698f;

class RhythmDisplay : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    hostPadReset();
    initControls();
    play("0 connect=remote");
    game = std::make_unique<CGame>();
    game->defaultControls();
    game->controlInstance(0)->port = 0;
    saved[0] = sGVarGameDebugRhythmPanelUI;
    saved[1] = sGVarGameDebugRhythmScreenPrints;
    saved[2] = sGVarGameDebugScreenPrints;
    savedSong = wg_poSongMoveBlock;
    SSongXml xml = songWithHeader(120.0f, 6);
    xml.measures.resize(6);
    xml.measures[1] = {{"APress", "2"}, {"BPress", "3"}, {"XPress", "4"}};
    const std::string text = writeSongXml(xml);
    song.ReadXMLBuffer(text.data(), int(text.size()), "display.xml");
    song.m_bLoaded = song.m_bSongStarted = true;
    wg_poSongMoveBlock = &song;
    theRhythmGameUI.init();
  }
  void TearDown() override {
    theRhythmGameUI.kill();
    bScoringOn = false;
    fTotalScore = 0.0f;
    wg_poSongMoveBlock = savedSong;
    sGVarGameDebugRhythmPanelUI = saved[0];
    sGVarGameDebugRhythmScreenPrints = saved[1];
    sGVarGameDebugScreenPrints = saved[2];
    game.reset();
    killControls();
    hostPadReset();
    RenderApiTest::TearDown();
  }
  static void play(const std::string& lines) {
    HostPadScript script;
    std::string error;
    ASSERT_TRUE(script.parse(lines, error)) << error;
    script.advanceTo(1e9);
    pollControls();
  }
  void frame(int m, int b, float t) {
    song.m_nMeasure = m;
    song.m_nBeat = b;
    song.m_fBeatTime = t;
    song.m_fSongTime = float(m * 4 + b) * kT + t;
    theRhythmGameUI.debugRender();
  }
  // A song judged up to beat 2 of measure 1, A pressed on the beat.
  void judgeAPress() {
    frame(0, 3, 0.2f);
    frame(1, 0, 0.2f);
    play("0 buttons=A");
    frame(1, 1, 0.02f);
    pressShown = glyph('a');
    play("0 buttons=none");
    frame(1, 1, 0.13f);
  }
  bool glyph(char c) const {
    return std::any_of(queueChars, queueChars + queueCount,
                       [c](const SRhythmGlyph& g) { return g.kind == 0 && g.value == c; });
  }

  std::unique_ptr<CGame> game;
  CSongMoveBlockActor song;
  CSongMoveBlockActor* savedSong = nullptr;
  bool saved[3] = {};
  bool pressShown = false;  // the press on the "now" marker in the frame it was made
};

TEST_F(RhythmDisplay, SwitchedOffNothingIsDrawn) {
  sGVarGameDebugRhythmPanelUI = sGVarGameDebugRhythmScreenPrints = sGVarGameDebugScreenPrints = false;
  judgeAPress();
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(queueCount, 0);
}

TEST_F(RhythmDisplay, ThePanelShowsTheMarksAndTheInputsAndTheTextsTheResults) {
  sGVarGameDebugRhythmPanelUI = true;
  sGVarGameDebugRhythmScreenPrints = true;
  judgeAPress();
  // The black panel over the bottom of the frame, then the measure lines and glyph bars.
  ASSERT_GE(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0], "setConstantColor(1,0,0,0)");
  EXPECT_GE(std::count_if(gCalls.begin(), gCalls.end(), [](const std::string& c) { return c.rfind("quadList(4,", 0) == 0; }),
            6);
  // The marks of the coming measures in their lanes, and the press that was made.
  EXPECT_TRUE(glyph('A'));
  EXPECT_TRUE(glyph('B'));
  EXPECT_TRUE(glyph('X'));
  EXPECT_TRUE(pressShown);
  EXPECT_FALSE(glyph('a')) << "past inputs scroll out to the left";
  EXPECT_TRUE(glyph('3')) << "the number of the third measure";
  EXPECT_STREQ(szRhythmBeatText, "A Press: HIT\n");
  EXPECT_STREQ(szRhythmScoreText, "b:10/10  m:10/10  st:10/10  t:10/10");

  // The next beat asks for B, which is not pressed.
  frame(1, 2, 0.2f);
  EXPECT_STREQ(szRhythmBeatText, "B Press: MISS\n");
  EXPECT_STREQ(szRhythmScoreText, "b:0/10  m:10/20  st:10/20  t:10/20");
}

}  // namespace
