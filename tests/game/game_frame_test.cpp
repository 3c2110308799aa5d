// One game frame over the recording back end: the loop's start, the frame's
// order, what runs while paused or under a menu, the pause flow with its
// un-pause timer and the rhythm pause dialog, the cinematic skip, the active
// cast list and the menu results.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cast/cast_member.h"
#include "core/fatal.h"
#include "framework/cinemat.h"
#include "framework/script_vm.h"
#include "ui/dialog_system.h"
#include "game/game.h"
#include "game/game_view.h"
#include "ui/save_manager.h"
#include "core/scratch_memory.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "platform/remote_input.h"
#include "render/material.h"
#include "render/recording_back_end.h"
#include "ui/menu_wrapper.h"
#include "ui/overlay.h"
#include "ui/overlay_pointer.h"
#include "world/post_process_fx.h"

namespace {

// A hero whose player index the loop start hands out.
class CFrameHero : public CActor {
public:
  int getLocalPlayerIndex() const override { return playerIndex; }
  void setLocalPlayerIndex(int index) override { playerIndex = index; }
  int playerIndex = -1;
};

// A menu container whose results the test scripts; it draws nothing.
class ScriptedMenu : public FlashScreenContainerBase {
public:
  void vActivate() override {
    m_bActive = true;
    ++activations;
  }
  void vDeactivate() override { m_bActive = false; }
  int eUpdate(float) override {
    ++updates;
    if (results.empty()) return 0;
    const int result = results.front();
    results.pop_front();
    return result;
  }
  void vDraw() override { rec("menu.vDraw()"); }
  void vHandleEvent(const FlashEvent& event) override { events.push_back(event.m_eType); }
  bool bRenderGameBehindMenu() override { return renderBehind; }
  bool bSimGameBehindMenu() override { return simBehind; }

  std::deque<int> results;
  std::vector<int> events;
  int activations = 0, updates = 0;
  bool renderBehind = false, simBehind = false;
};

std::vector<std::string> gRedLines;

class GameFrame : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    VelmorVirtualMachine::init();
    if (!gPhysics->mainWorld) {
      if (!gScratchMemory) initScratchMemory();
      gSweepObjects->init();
      gPhysics->init();
      ownsPhysics = true;
    }
    savedSaveManager = gSaveGameManager;
    gSaveGameManager = nullptr;   // whatever other tests left it doing stays theirs
    savedPostProcess = gRenderPostProcessFX;
    gRenderPostProcessFX = false;   // its passes reach the device itself
    savedContainer = gMenuController->m_pContainer;
    gMenuController->m_pContainer = &menu;
    savedEcho = gRedTextEcho;
    gRedLines.clear();
    gRedTextEcho = [](const char* channel, const char* text) { gRedLines.push_back(std::string(channel) + ": " + text); };
    game.defaultControls();
    gController[0] = SController();
    gController[0].type = kControllerRemote;
    hero = new CFrameHero;
    std::snprintf(hero->name, sizeof hero->name, "%s", "Hero");
    game.addActorToList(hero);
    game.setHero(hero, 0);
    CMini3D::acquireThreadOwnership();
  }
  void TearDown() override {
    game.activeCinematCount = 0;
    game.gameLoopStop(true);
    game.unloadLevel();
    gGameViewCount = 0;
    for (CBaseView*& view : gGameViewList) view = nullptr;
    gMenuController->m_pContainer = savedContainer;
    gRenderPostProcessFX = savedPostProcess;
    gSaveGameManager = savedSaveManager;
    gRedTextEcho = savedEcho;
    gController[0] = SController();
    gOverlayPointerShown = false;
    gDialogSystem.resetAllDialogs();
    gCameFromRhythmSelectScreen = false;
    showingPrompt = showingContinueEnabledPrompt = gNeedResetSwipe = false;
    CMini3D::releaseThreadOwnership();
    if (ownsPhysics) gPhysics->kill();
    VelmorVirtualMachine::kill();
    RenderApiTest::TearDown();
  }
  void start() {
    String error;
    ASSERT_TRUE(game.gameLoopStart(false, error)) << error;
    game.m_fFrameTime = 1.0f / 30.0f;
  }
  // The calls of one frame, up to and including its present.
  std::vector<std::string> frame() {
    gCalls.clear();
    CGameBase::EGameLoopResult result = CGameBase::EGameLoopResult(-1);
    lastContinue = game.gameLoopProcess(&result);
    lastResult = int(result);
    game.m_fFrameTime = 1.0f / 30.0f;   // the measured time of a test frame is meaningless
    return gCalls;
  }
  static int count(const std::vector<std::string>& calls, const std::string& prefix) {
    int n = 0;
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  void pressPause() { gController[0].buttonLatch[4] = 1; }

  CGame game;
  ScriptedMenu menu;
  CFrameHero* hero = nullptr;
  FlashScreenContainerBase* savedContainer = nullptr;
  void (*savedEcho)(const char*, const char*) = nullptr;
  bool ownsPhysics = false;
  bool savedPostProcess = false;
  CSaveGame_Wii* savedSaveManager = nullptr;
  bool lastContinue = false;
  int lastResult = -1;
};

}  // namespace

TEST_F(GameFrame, ALevelWithoutHeroesNeverStarts) {
  game.unloadLevel();
  String error;
  EXPECT_FALSE(game.gameLoopStart(false, error));
  EXPECT_STREQ(error, "No heroes in level.");
  EXPECT_EQ(fatalText([&] { game.gameLoopBegin(); }).rfind("Msg: Can't start game loop.  No heroes in level.\n", 0), 0u);
}

// A HUD container whose movie failed to load never reaches its loaded state:
// the level starts without it rather than waiting for ever.
TEST_F(GameFrame, AHudWithoutItsMovieDoesNotHoldTheStart) {
  FlashHudContainerBase* hud = gOverlay->container;
  ASSERT_NE(hud, nullptr);
  ASSERT_EQ(hud->m_pMovieView, nullptr);
  const int saved = hud->m_nLoadState;
  hud->m_nLoadState = 1;   // requested, never answered
  String error;
  EXPECT_TRUE(game.gameLoopStart(false, error)) << error;
  hud->m_nLoadState = saved;
}

TEST_F(GameFrame, StartHandsOutPlayerIndicesAndResetsTheFrameState) {
  game.firstFramesCountdown = 0;
  game.m_fUnPauseTimer = 0.0f;
  game.m_bPauseWasPressed = true;
  game.paused = true;
  game.lights[3].life = 2.0f;
  game.cursorEnabled = false;   // hidden by the last level's program
  start();
  EXPECT_EQ(hero->playerIndex, 0);
  EXPECT_TRUE(game.cursorEnabled) << "a level's hidden cursor does not outlive it";
  EXPECT_EQ(gGameViewCount, 1);
  EXPECT_EQ(game.firstFramesCountdown, 5);
  EXPECT_FLOAT_EQ(game.m_fUnPauseTimer, 2.0f);
  EXPECT_FALSE(game.m_bPauseWasPressed);
  EXPECT_FALSE(game.paused);
  EXPECT_EQ(game.lights[3].life, 0.0f);
}

// The first five frames of a level are cleared after the scene and the HUD,
// before the debug layers; the menu draws after its own depth clear.
TEST_F(GameFrame, TheFirstFiveFramesAreClearedAndTheOrderHolds) {
  start();
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const std::vector<std::string> calls = frame();
    EXPECT_TRUE(lastContinue);
    EXPECT_EQ(lastResult, 0);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "endScene()");
    EXPECT_EQ(calls.back(), "toggle()");
    // The layers over the scene: after the scene's last begin.
    size_t last = 0;
    for (size_t k = 0; k < calls.size(); ++k)
      if (calls[k] == "beginScene()") last = k;
    const std::vector<std::string> layers(calls.begin() + long(last), calls.end());
    EXPECT_EQ(count(layers, "clear(0x1,"), i < 5 ? 1 : 0);
  }
  EXPECT_EQ(game.firstFramesCountdown, 0);

  // A menu that hides the game: only the scene's begin, then the menu after
  // its depth clear, then the end of the scene and the present.
  game.firstFramesCountdown = 1;
  menu.m_bActive = true;
  const std::vector<std::string> calls = frame();
  auto at = [&](const std::string& prefix) {
    for (size_t i = calls.size(); i-- > 0;)
      if (calls[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
  };
  ASSERT_GE(at("beginScene()"), 0);
  EXPECT_LT(at("beginScene()"), at("clear(0x2,"));
  EXPECT_LT(at("clear(0x2,"), at("menu.vDraw()"));
  EXPECT_LT(at("menu.vDraw()"), at("clear(0x1,"));
  EXPECT_LT(at("clear(0x1,"), at("endScene()"));
  EXPECT_LT(at("endScene()"), at("toggle()"));
}

// Messages count down with the simulation: not while paused, not under a
// menu that stops the game, but under one that simulates behind it.
TEST_F(GameFrame, MessagesCountDownOnlyWhileSimulating) {
  start();
  display("hello", 10.0f, 2);
  auto left = [&] { return game.messages[2].timeLeft; };
  frame();
  EXPECT_NEAR(left(), 10.0f - 1.0f / 30.0f, 1e-4);

  game.paused = true;
  float before = left();
  frame();
  EXPECT_EQ(left(), before);
  game.paused = false;

  menu.m_bActive = true;
  menu.simBehind = false;
  before = left();
  frame();
  EXPECT_EQ(left(), before);

  menu.simBehind = true;
  frame();
  EXPECT_NEAR(left(), before - 1.0f / 30.0f, 1e-4);
}

TEST_F(GameFrame, OnlyAHeroWithAPlayerIndexPausesAndShowsThePointer) {
  start();
  hero->playerIndex = -1;
  gOverlayPointerShown = true;
  pressPause();
  frame();
  EXPECT_FALSE(game.paused);
  EXPECT_FALSE(menu.m_bActive);
  EXPECT_TRUE(gOverlayPointerShown) << "nobody's pointer: left alone";

  hero->playerIndex = 0;
  gController[0].type = kControllerNone;
  gController[0].buttonLatch[4] = 0;
  frame();
  EXPECT_FALSE(gOverlayPointerShown);
  gController[0].type = kControllerRemote;
  frame();
  EXPECT_TRUE(gOverlayPointerShown);
  pressPause();
  frame();
  EXPECT_TRUE(game.paused);
  EXPECT_TRUE(menu.m_bActive);
  EXPECT_EQ(menu.m_eRequestedScreen, MenuWrapper::kPauseMenu);
  EXPECT_EQ(gController[0].buttonLatch[4], 0);

  // Result 6 resumes; the pause latch of player 0 is dropped.
  pressPause();
  menu.results = {6};
  frame();
  EXPECT_TRUE(lastContinue);
  EXPECT_FALSE(game.paused);
  EXPECT_EQ(gController[0].buttonLatch[4], 0);
}

// A second press less than 2 s after the first is held until the un-pause
// timer has run 2 s, then acted on.
TEST_F(GameFrame, ASecondPauseWithinTwoSecondsWaitsForTheTimer) {
  start();
  std::snprintf(game.levelName, sizeof game.levelName, "%s", "Rhythm_Brack");
  game.m_fFrameTime = 0.5f;
  pressPause();
  game.processKeys();
  ASSERT_NE(game.pauseDialog, nullptr);
  EXPECT_STREQ(game.pauseDialog->m_szBody, "ui_pause_title");
  EXPECT_EQ(game.pauseResult, -1);
  game.vHandleDialogCallback(1);   // resume
  EXPECT_EQ(game.pauseDialog, nullptr);
  EXPECT_EQ(game.pauseResult, 1);
  EXPECT_TRUE(gNeedResetSwipe);
  EXPECT_FALSE(game.paused);
  EXPECT_FLOAT_EQ(game.m_fUnPauseTimer, 2.0f) << "the dialogs resumed the loop";

  // A game running again without the loop's resume (which restarts the timer):
  // the press waits.
  pressPause();
  game.processKeys();
  ASSERT_NE(game.pauseDialog, nullptr);
  gDialogSystem.resetAllDialogs();
  game.pauseDialog = nullptr;
  game.paused = false;
  EXPECT_EQ(game.m_fUnPauseTimer, 0.0f);
  pressPause();
  int calls = 0;
  while (!game.pauseDialog && calls < 10) {
    game.processKeys();
    ++calls;
  }
  EXPECT_EQ(calls, 5);   // 0.5 s frames: the timer reaches 2.0 after four
  EXPECT_FALSE(game.m_bPauseWasPressed);
}

TEST_F(GameFrame, TheRhythmPauseDialogAnswers) {
  start();
  std::snprintf(game.levelName, sizeof game.levelName, "%s", "romeojuliet_finale");
  gCameFromRhythmSelectScreen = true;
  pressPause();
  game.processKeys();
  ASSERT_NE(game.pauseDialog, nullptr);
  EXPECT_TRUE(game.paused);   // by the dialog system, for its box
  ASSERT_EQ(game.pauseDialog->m_nOptionCount, 2);
  EXPECT_STREQ(game.pauseDialog->m_aOptions[0].text, "ui_pause_list_1");
  EXPECT_EQ(game.pauseDialog->m_aOptions[0].returnCode, 1);
  EXPECT_STREQ(game.pauseDialog->m_aOptions[1].text, "Rhythm_Header_22");
  EXPECT_EQ(game.pauseDialog->m_aOptions[1].returnCode, 4);

  showingPrompt = showingContinueEnabledPrompt = true;
  game.vHandleDialogCallback(4);   // quit?: a confirmation
  EXPECT_FALSE(showingPrompt);
  EXPECT_FALSE(showingContinueEnabledPrompt);
  ASSERT_NE(game.pauseDialog, nullptr);
  EXPECT_STREQ(game.pauseDialog->m_szBody, "ui_dialog_001");
  ASSERT_EQ(game.pauseDialog->m_nOptionCount, 2);
  EXPECT_EQ(game.pauseDialog->m_aOptions[0].returnCode, 5);
  EXPECT_STREQ(game.pauseDialog->m_aOptions[1].text, "ui_dialogresponse_002");
  EXPECT_EQ(game.pauseDialog->m_aOptions[1].returnCode, 1);

  // Yes: back to the rhythm select screen. The front end asks for the title
  // when it starts again, so the way back is the container's pending return
  // screen (as a level's quit), not its requested screen.
  menu.m_nSelectionValue = -1;
  const int requested = menu.m_eRequestedScreen;
  game.vHandleDialogCallback(5);
  EXPECT_TRUE(game.endLevelRequest);
  EXPECT_EQ(menu.m_nSelectionValue, 18);
  EXPECT_EQ(menu.m_eRequestedScreen, requested);
  gMenuController->prepTitleMenu();
  EXPECT_EQ(menu.m_nSelectionValue, 18) << "the title's request leaves the way back";
  EXPECT_EQ(game.pauseDialog, nullptr);
  frame();
  EXPECT_FALSE(lastContinue);
  EXPECT_EQ(lastResult, 3);
  EXPECT_FALSE(game.endLevelRequest);

  // A rhythm level of the story quits to the main menu.
  gCameFromRhythmSelectScreen = false;
  menu.m_nSelectionValue = -1;
  game.vHandleDialogCallback(4);
  game.vHandleDialogCallback(5);
  EXPECT_EQ(menu.m_nSelectionValue, 2);
  menu.m_nSelectionValue = -1;
  game.endLevelRequest = false;

  game.vHandleDialogCallback(7);
  EXPECT_EQ(gRedLines, (std::vector<std::string>{
                           "GENERAL: CGame::vHandleDialogCallback(...) Unexpected dialog return code 7\n"}));
}

TEST_F(GameFrame, ACinematicSkipNeedsOneSecondOfTheCinematic) {
  start();
  CCinemat cinemat;
  cinemat.duration = 10.0f;
  std::snprintf(cinemat.skipSubroutine, sizeof cinemat.skipSubroutine, "%s", "skipIt");
  game.activeCinematList[0] = &cinemat;
  game.activeCinematCount = 1;
  game.setLetterboxMode(1);
  game.m_fFrameTime = 0.25f;
  for (int i = 0; i < 4; ++i) {
    gController[0].buttonLatch[28] = 1;
    game.processKeys();
    EXPECT_EQ(game.activeCinematCount, 1) << i;   // 1.0 s is not yet past it
  }
  gController[0].buttonLatch[28] = 1;
  game.processKeys();
  EXPECT_EQ(game.activeCinematCount, 0);
  EXPECT_EQ(game.m_fCinematicSkipTimer, 0.0f);
  EXPECT_EQ(game.letterboxMode, 0);

  // The skip needs a hero with a player.
  game.activeCinematList[0] = &cinemat;
  game.activeCinematCount = 1;
  hero->playerIndex = -1;
  for (int i = 0; i < 8; ++i) {
    gController[0].buttonLatch[28] = 1;
    game.processKeys();
  }
  EXPECT_EQ(game.activeCinematCount, 1);
  game.activeCinematCount = 0;
}

TEST_F(GameFrame, MenuResultsEndTheLoopWithTheirCodes) {
  struct Row {
    int menuResult;
    bool continues;
    int loopResult;
    bool restart;
  };
  const Row rows[] = {{1, false, 3, false},  {10, false, 3, false}, {17, false, 3, false}, {2, false, 1, true},
                      {18, false, 1, true},  {3, false, 0, false},  {5, false, 2, false},  {9, true, 0, false}};
  start();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.menuResult);
    menu.m_bActive = true;
    game.restartRequest = false;
    game.scriptReady = true;
    menu.results = {row.menuResult};
    frame();
    EXPECT_EQ(lastContinue, row.continues);
    EXPECT_EQ(lastResult, row.continues ? 0 : row.loopResult);
    EXPECT_EQ(game.restartRequest, row.restart);
    EXPECT_EQ(game.scriptReady, !row.restart);
  }
}

// The restart-level native's request (a failed song played again from its
// review) ends the loop and is left for the level chain, which restarts the
// level on it and clears it.
TEST_F(GameFrame, ARestartRequestEndsTheLoopAndIsLeftForTheChain) {
  start();
  game.restartRequest = true;
  frame();
  EXPECT_FALSE(lastContinue);
  EXPECT_EQ(lastResult, 1);
  EXPECT_TRUE(game.restartRequest);
}

// The active cast list holds the enabled cast actors, each in its column; a
// 385th has no room and gets the debug line every rebuild.
TEST_F(GameFrame, TheCastListHoldsThreeHundredAndEightyFourActors) {
  std::vector<CActor*> cast;
  for (int i = 0; i < 385; ++i) {
    CActor* actor = i == 0 ? static_cast<CActor*>(new CCastMember)
                    : i == 1 ? static_cast<CActor*>(new CCastObject)
                             : static_cast<CActor*>(new CCastObjectSimple);
    std::snprintf(actor->name, sizeof actor->name, "Cast%d", i);
    game.addActorToList(actor);
    cast.push_back(actor);
  }
  CActor* disabled = new CCastObjectSimple;
  std::snprintf(disabled->name, sizeof disabled->name, "%s", "Off");
  disabled->createStatus = CActorBase::kCreateStatusDisabled;
  game.addActorToList(disabled);

  game.buildActiveCastList();
  ASSERT_EQ(game.activeCastCount, 384);
  EXPECT_EQ(game.activeCastList[0], cast[0]);
  EXPECT_NE(game.activeCastTyped[0].member, nullptr);
  EXPECT_EQ(game.activeCastTyped[0].object, nullptr);
  EXPECT_NE(game.activeCastTyped[1].object, nullptr);
  EXPECT_NE(game.activeCastTyped[383].simple, nullptr);
  EXPECT_EQ(game.activeCastList[383], cast[383]);
  EXPECT_EQ(gRedLines, (std::vector<std::string>{"GENERAL: buildActiveCastList unable to add CCastObjectSimple\n"}));
  game.buildActiveCastList();
  EXPECT_EQ(gRedLines.size(), 2u);
}

TEST_F(GameFrame, TheFrameTimeFollowsTheFixedRateAndTheTimeFactor) {
  game.fixedFrameRateOn = true;
  game.fixedFrameRate = 1.0e9f;   // no wait
  game.initFrameTime();
  const float clockBefore = CMaterial::currentTime;
  game.computeFrameTime(1024.0f);
  EXPECT_FLOAT_EQ(game.m_fFrameTime, float(deltaT) / 65536.0f);
  EXPECT_NEAR(CMaterial::currentTime - clockBefore, game.m_fFrameTime, 1e-5);
}

// The view draws into the whole screen: it carries the window, since
// building its display list hands the view's own window to the renderer.
TEST_F(GameFrame, TheViewDrawsIntoTheWholeScreen) {
  start();
  frame();
  ASSERT_EQ(gGameViewCount, 1);
  const CBaseView* view = gGameViewList[0];
  EXPECT_EQ(view->window[0], 0.0f);
  EXPECT_EQ(view->window[1], 0.0f);
  EXPECT_EQ(view->window[2], float(PIXX));
  EXPECT_EQ(view->window[3], float(PIXY));
  game.createDisplayList();
  float x1, y1, x2, y2;
  CMini3D::getWindow(&x1, &y1, &x2, &y2);
  EXPECT_EQ(x2 - x1, float(PIXX));
  EXPECT_EQ(y2 - y1, float(PIXY));
}
