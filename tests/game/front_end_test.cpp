// The front end and the level chain: logo videos, the menu loop and its
// results, the credits, the level chain's failures, restart and same-level
// reload, the full-screen video's end, and the loading screen's thread on a
// driven clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/scratch_memory.h"
#include "framework/actor.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "game/game.h"
#include "host/os/os_thread.h"
#include "host/os/os_time.h"
#include "host/pad/wpad.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "platform/controls.h"
#include "platform/home_menu.h"
#include "platform/program_entry.h"
#include "platform/remote_input.h"
#include "core/thread.h"
#include "platform/video_player.h"
#include "render/recording_back_end.h"
#include "ui/menu_wrapper.h"
#include "world/portal.h"
#include "world/post_process_fx.h"

namespace {

// The game's no-HOME-menu screen thread presents while the main thread caches
// the front-end menus (texture uploads); the recording back end keeps one log
// for both, so its slots run one at a time here.
std::recursive_mutex gBackEndLog;

template <auto Slot, class F>
struct SSerialisedSlot;
template <auto Slot, class R, class... A>
struct SSerialisedSlot<Slot, R (*)(A...)> {
  static inline R (*recorded)(A...) = nullptr;
  static R call(A... arguments) {
    std::lock_guard<std::recursive_mutex> hold(gBackEndLog);
    return recorded(arguments...);
  }
  static void wrap() {
    recorded = gAPIDLLTable.*Slot;
    if (recorded) gAPIDLLTable.*Slot = &call;
  }
};
template <auto... Slots>
void serialiseSlots() {
  (SSerialisedSlot<Slots, std::remove_reference_t<decltype(gAPIDLLTable.*Slots)>>::wrap(), ...);
}

void serialiseRecordingBackEnd() {
  using T = SAPIDLLTable;
  serialiseSlots<&T::pAPIDLLtoggle, &T::pAPIDLLfinishDMA, &T::pAPIDLLbeginScene, &T::pAPIDLLendScene,
                 &T::pAPIDLLallocateTexture, &T::pAPIDLLregisterTexture, &T::pAPIDLLunregisterTexture,
                 &T::pAPIDLLuploadTexture, &T::pAPIDLLselectTexture, &T::pAPIDLLfreeTexture, &T::pAPIDLLclear,
                 &T::pAPIDLLsetViewport, &T::pAPIDLLsetProjection, &T::pAPIDLLsetOpacity, &T::pAPIDLLsetConstantColor,
                 &T::pAPIDLLsetAmbientLightColor, &T::pAPIDLLsetLightColor, &T::pAPIDLLsetTransform,
                 &T::pAPIDLLsetTextureTransform, &T::pAPIDLLpolyListV, &T::pAPIDLLpolyListBasis,
                 &T::pAPIDLLpolyListD3DL, &T::pAPIDLLpolyListD3DTL, &T::pAPIDLLquadList, &T::pAPIDLLlineListD3DL,
                 &T::pAPIDLLlineListD3DTL, &T::pAPIDLLresetTextureCache, &T::pAPIDLLenableCulling,
                 &T::pAPIDLLenableClipping, &T::pAPIDLLdisableTextureStage, &T::pAPIDLLinvalidateTextureStage,
                 &T::pAPIDLLsetTextureClamp, &T::pAPIDLLsetFog, &T::pAPIDLLsetFillMode, &T::pAPIDLLenableLighting,
                 &T::pAPIDLLsetOmniLight, &T::pAPIDLLsetMultiTextureBlend, &T::pAPIDLLbeginRenderToTexture,
                 &T::pAPIDLLendRenderToTexture, &T::pAPIDLLselectRenderTexture,
                 &T::pAPIDLLcopyBackBufferToRenderTexture, &T::pAPIDLLsetAlphaRef, &T::pAPIDLLsetAlphaCompareFunc,
                 &T::pAPIDLLsetSrcBlend, &T::pAPIDLLsetDestBlend, &T::pAPIDLLsetZCmpFunc, &T::pAPIDLLdrawSprite>();
}

// The menus: results scripted by the test, what was asked of them recorded.
class ScriptedMenu : public FlashScreenContainerBase {
public:
  void vInitialize() override { ++initializations; }
  void vActivate() override {
    m_bActive = true;
    activatedScreens.push_back(m_eRequestedScreen);
  }
  void vDeactivate() override { m_bActive = false; }
  int eUpdate(float) override {
    ++updates;
    if (results.empty()) return 10;   // a test that forgets its results still ends
    const int result = results.front();
    results.pop_front();
    return result;
  }
  void vDraw() override {
    std::lock_guard<std::recursive_mutex> hold(gBackEndLog);
    rec("menu.vDraw()");
  }
  void vHandleEvent(const FlashEvent& event) override { events.push_back(event.m_eType); }
  void vCacheFrontEndAssets() override { cachedBehindScreen.push_back(screenUpAndLockHeld()); }
  // Whether the no-HOME-menu screen is up and this thread holds the render
  // lock it draws under (-1 when the screen is not up).
  static int screenUpAndLockHeld() {
    if (!NoHomeMenuscreenThreadActive) return -1;
    return CMini3D::lockCount > 0 && CMini3D::currentOwnerThread == getCurrentThread();
  }

  std::deque<int> results;
  std::vector<int> activatedScreens, events, cachedBehindScreen;
  int initializations = 0, updates = 0;
};

struct SQueued {
  std::string name;
  unsigned flags;
  float exitDelay;
  bool savedBefore;
};

// The game with its video queue recorded.
class CRecordingGame : public CGame {
public:
  void queueVideo(const char* name, unsigned flags) override {
    queued.push_back({name, flags, getVideoExitInputDelay(), gPersistentData && gPersistentData->m_szLastModifiedTimeStamp[0]});
    CGame::queueVideo(name, flags);
  }
  void createSpecialTextures() override {
    texturesMadeBehindScreen.push_back(ScriptedMenu::screenUpAndLockHeld());
    CGame::createSpecialTextures();
  }
  std::vector<SQueued> queued;
  std::vector<int> texturesMadeBehindScreen;
};

// A full-screen player that never opens a file; its state is the test's.
class ScriptedPlayer : public CVideoPlayer {
public:
  bool open(const char*, String&, CStrList&, bool, uint32_t) override {
    opensBehindScreen.push_back(NoHomeMenuscreenThreadActive);
    return false;
  }
  bool isOpen() override { return opened; }
  void close(bool) override {
    opened = false;
    ++closes;
  }
  int process() override { return processResult; }
  void render() override { ++renders; }
  bool opened = false;
  int processResult = 1, closes = 0, renders = 0;
  std::vector<bool> opensBehindScreen;
};

std::atomic<int> gSleeps{0};

class FrontEnd : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    serialiseRecordingBackEnd();
    VelmorVirtualMachine::init();
    if (!gPhysics->mainWorld) {
      if (!gScratchMemory) initScratchMemory();
      gSweepObjects->init();
      gPhysics->init();
      ownsPhysics = true;
    }
    savedContainer = gMenuController->m_pContainer;
    gMenuController->m_pContainer = &menu;
    savedSaveManager = gSaveGameManager;
    gSaveGameManager = nullptr;
    savedPostProcess = gRenderPostProcessFX;
    gRenderPostProcessFX = false;
    savedPlayer = game.vidPlayer;
    game.vidPlayer = &player;
    game.fixedFrameRateOn = true;   // the menu loop does not wait on the clock
    game.fixedFrameRate = 1.0e9f;
    game.northAmericanBuild = false;
    savedLooping = gbVideoIsLooping;
    savedLogos = bPastLogoParade;
    gLevelToLoad[0] = '\0';
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    savedDir = here;
    static int counter = 0;
    dir = std::filesystem::temp_directory_path() / ("h68b_front_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    if (NoHomeMenuscreenThreadActive) game.stopNoHomeMenuScreenThread();
    game.automationLine = -1;
    game.unloadLevel();
    gLevelToLoad[0] = '\0';
    gMenuController->m_pContainer = savedContainer;
    gSaveGameManager = savedSaveManager;
    gRenderPostProcessFX = savedPostProcess;
    game.vidPlayer = savedPlayer;
    gbVideoIsLooping = savedLooping;
    bPastLogoParade = savedLogos;
    gQuitFlag = false;
    EXPECT_EQ(::chdir(savedDir.c_str()), 0);
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (ownsPhysics) gPhysics->kill();
    VelmorVirtualMachine::kill();
    RenderApiTest::TearDown();
  }
  std::vector<std::string> queuedNames() const {
    std::vector<std::string> names;
    for (const SQueued& q : game.queued) names.push_back(q.name);
    return names;
  }
  static std::string log() {
    std::ifstream in("autorun.log", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  CRecordingGame game;
  ScriptedMenu menu;
  ScriptedPlayer player;
  FlashScreenContainerBase* savedContainer = nullptr;
  CSaveGame_Wii* savedSaveManager = nullptr;
  CVideoPlayer* savedPlayer = nullptr;
  bool savedPostProcess = false, savedLooping = false, savedLogos = false, ownsPhysics = false;
  std::string savedDir;
  std::filesystem::path dir;
};

}  // namespace

TEST_F(FrontEnd, LogosPlayInOrderThenTheTitleMenuRunsUntilQuit) {
  bPastLogoParade = false;
  menu.results = {0, 0, 10};
  game.run();
  EXPECT_EQ(queuedNames(), (std::vector<std::string>{"BrantwellLogo", "Q4MLogo", "FenwrightLogo", "WKZLogo"}));
  for (const SQueued& q : game.queued) {
    EXPECT_EQ(q.flags, 1u) << q.name;
    EXPECT_FLOAT_EQ(q.exitDelay, 0.5f) << q.name;
  }
  EXPECT_TRUE(bPastLogoParade);
  EXPECT_EQ(menu.activatedScreens, (std::vector<int>{MenuWrapper::kTitleScreen}));
  EXPECT_EQ(menu.updates, 3);
  EXPECT_EQ(inTheGame, 0);
  EXPECT_FALSE(menu.m_bActive);

  // The North-American build has no publisher group's logo.
  game.queued.clear();
  game.northAmericanBuild = true;
  menu.results = {10};
  game.run();
  EXPECT_EQ(queuedNames(), (std::vector<std::string>{"BrantwellLogo", "Q4MLogo", "WKZLogo"}));
}

TEST_F(FrontEnd, AMenuFrameDrawsTheMenuInsideOneScene) {
  CMini3D::acquireThreadOwnership();
  menu.results = {10};
  gCalls.clear();
  game.run();
  CMini3D::releaseThreadOwnership();
  auto at = [&](const std::string& prefix) {
    for (size_t i = gCalls.size(); i-- > 0;)
      if (gCalls[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
  };
  const int draw = at("menu.vDraw()");
  ASSERT_GE(draw, 0);
  int begin = -1, clear = -1;
  for (int i = draw; i >= 0 && (begin < 0 || clear < 0); --i) {
    if (begin < 0 && gCalls[size_t(i)] == "beginScene()") begin = i;
    if (clear < 0 && gCalls[size_t(i)].rfind("clear(0x13,", 0) == 0) clear = i;
  }
  EXPECT_GE(clear, 0);
  EXPECT_LT(clear, begin);
  int end = -1;
  for (size_t i = size_t(draw); i < gCalls.size(); ++i)
    if (gCalls[i] == "endScene()") {
      end = int(i);
      break;
    }
  ASSERT_GE(end, 0);
  EXPECT_EQ(gCalls[size_t(end) + 1], "toggle()");
}

// Result 1 runs the level chain, which comes straight back with no level
// pending; the front end then prepares the title menu again.
TEST_F(FrontEnd, StartWithoutALevelReturnsToTheTitleMenu) {
  menu.results = {1, 10};
  game.run();
  EXPECT_EQ(menu.activatedScreens, (std::vector<int>{MenuWrapper::kTitleScreen, MenuWrapper::kTitleScreen}));
  EXPECT_EQ(menu.initializations, 3) << "front end, the level chain's in-game menus, front end";
  EXPECT_EQ(inTheGame, 0);
}

// Each pass of the front end starts while the no-HOME-menu screen draws
// (started after the logos, or by the level chain over the unload): its
// presents poll the controls and draw from the texture cache, so the pass's
// resets and the caching of its menus go between the screen's frames.
TEST_F(FrontEnd, EachPassResetsAndCachesUnderTheRenderLockWhileTheScreenDraws) {
  menu.results = {10};
  game.run();
  EXPECT_EQ(menu.cachedBehindScreen, (std::vector<int>{1})) << "1: behind the screen, under the lock";
  EXPECT_EQ(game.texturesMadeBehindScreen, (std::vector<int>{1}));
  EXPECT_FALSE(NoHomeMenuscreenThreadActive) << "stopped before the menu loop";
}

// Videos a level leaves queued play on its way back to the front end: they
// present frames of their own, so the no-HOME-menu screen covering the
// unload stops first rather than presenting between them.
TEST_F(FrontEnd, VideosLeftQueuedByALevelPlayWithNoScreenThreadDrawing) {
  game.startNoHomeMenuScreenThread();
  game.queueVideo("LevelOutro", 1);
  game.loadStateAndRun();
  EXPECT_EQ(player.opensBehindScreen, (std::vector<bool>{false}));
  EXPECT_FALSE(CMini3D::threadSafeMode);
}

// A quit while in the game ends the program's run without the menus coming back.
TEST_F(FrontEnd, TheQuitFlagEndsTheRun) {
  menu.results = {1};
  gQuitFlag = true;
  game.run();
  EXPECT_EQ(menu.updates, 0);
}

TEST_F(FrontEnd, CreditsPlayOnlyTheFirstTimeSavedFirst) {
  ASSERT_NE(gPersistentData, nullptr);
  gPersistentData->m_bCreditsPlayedOnce = 0;
  gPersistentData->m_szLastModifiedTimeStamp[0] = '\0';
  game.northAmericanBuild = true;
  game.creditsRequest = true;
  menu.results = {10};
  CSaveGame_Wii saver;   // without its storage machine a save only stamps the record
  delete saver.m_pStateMachine;
  saver.m_pStateMachine = nullptr;
  gSaveGameManager = &saver;
  game.run();
  ASSERT_EQ(queuedNames(), (std::vector<std::string>{"BrantwellLogo", "Q4MLogo", "WKZLogo", "RealCredits"}));
  EXPECT_EQ(game.queued.back().flags, 1u);
  EXPECT_TRUE(game.queued.back().savedBefore);
  EXPECT_TRUE(gPersistentData->bDidCreditsPlayOnce());
  EXPECT_FALSE(game.creditsRequest);
  EXPECT_TRUE(gbVideoIsLooping);
  // The credits present frames of their own: the no-HOME-menu screen, up
  // since the logos, stops before them rather than presenting between them.
  EXPECT_GE(player.opensBehindScreen.size(), 4u);
  EXPECT_EQ(std::count(player.opensBehindScreen.begin(), player.opensBehindScreen.end(), true), 0);

  game.queued.clear();
  game.creditsRequest = true;
  menu.results = {10};
  game.run();
  EXPECT_EQ(queuedNames(), (std::vector<std::string>{"BrantwellLogo", "Q4MLogo", "WKZLogo"}));
  EXPECT_FALSE(game.creditsRequest);
  gPersistentData->m_bCreditsPlayedOnce = 0;
  gSaveGameManager = nullptr;
}

TEST_F(FrontEnd, AnEndedVideoIsClosedAndReportedUnlessItLoops) {
  player.opened = true;
  player.processResult = 0;
  gbVideoIsLooping = true;
  game.renderFullScreenVideo();
  EXPECT_TRUE(player.opened);
  EXPECT_EQ(player.renders, 1);
  EXPECT_TRUE(menu.events.empty());

  gbVideoIsLooping = false;
  game.renderFullScreenVideo();
  EXPECT_FALSE(player.opened);
  EXPECT_EQ(player.renders, 1);
  EXPECT_EQ(menu.events, (std::vector<int>{21}));
}

// ---- the level chain --------------------------------------------------------------------------

TEST_F(FrontEnd, ALevelThatCannotLoadIsReportedInTheAutomationLog) {
  game.automationLine = 0;
  std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "Missing.lvl");
  game.loadStateAndRun();
  EXPECT_EQ(log(), "**ERROR** Failed to load level Missing.lvl\r\n\tCan't open world\\Missing.lvl\r\n");
  EXPECT_STREQ(gLevelToLoad, "");
  EXPECT_FALSE(loadThreadActive);
}

// Outside automation the failure waits on the editor's error screen until the
// player dismisses it, then the chain returns.
TEST_F(FrontEnd, WithoutAutomationALoadFailureWaitsOnTheErrorScreen) {
  static int presents = 0;
  presents = 0;
  gAPIDLLTable.pAPIDLLtoggle = [] {
    if (++presents == 3) keyset[28] = 1;   // OK on the third frame of the screen
    return 1;
  };
  std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "Missing.lvl");
  game.loadStateAndRun();
  EXPECT_EQ(presents, 3);
  EXPECT_EQ(log(), "");
}

// The same level in another case keeps the portal set; another level drops it.
TEST_F(FrontEnd, TheSameLevelInAnotherCaseKeepsThePortalSet) {
  game.automationLine = 0;
  struct Row {
    const char* pending;
    bool keeps;
  };
  for (const Row& row : {Row{"e1a1.LVL", true}, Row{"E1A2.lvl", false}}) {
    SCOPED_TRACE(row.pending);
    std::snprintf(game.levelName, sizeof game.levelName, "%s", "E1A1");
    std::snprintf(gPortalSet->setName, sizeof gPortalSet->setName, "%s", "school");
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", row.pending);
    game.loadStateAndRun();
    EXPECT_EQ(std::string(gPortalSet->setName) == "school", row.keeps);
  }
  gPortalSet->setName[0] = '\0';
}

// A restart keeps the level: only transient actors leave (for the recycler),
// no loading screen starts, and a preparation failure is reported.
TEST_F(FrontEnd, ARestartKeepsTheLevelAndDropsOnlyTransientActors) {
  game.automationLine = 0;
  std::snprintf(game.levelName, sizeof game.levelName, "%s", "E1A1");
  CActor* placed = new CActor;
  std::snprintf(placed->name, sizeof placed->name, "%s", "Placed");
  CActor* transient = new CActor;
  std::snprintf(transient->name, sizeof transient->name, "%s", "Transient");
  transient->flags |= CActorBase::eFlag_Dynamic;
  game.addActorToList(placed);
  game.addActorToList(transient);
  game.restartRequest = true;
  game.loadStateAndRun();
  EXPECT_EQ(game.firstActor, placed);
  EXPECT_EQ(placed->nextActor, nullptr);
  EXPECT_EQ(game.firstRecycledActor, transient);
  EXPECT_FALSE(transient->isEnabled());
  EXPECT_STREQ(game.levelName, "E1A1");
  EXPECT_FALSE(game.restartRequest);
  EXPECT_FALSE(game.levelRestartInPlace);
  EXPECT_FALSE(loadThreadActive);
  EXPECT_FALSE(CMini3D::threadSafeMode) << "no loading screen";
  EXPECT_EQ(log().rfind("**ERROR** Failed to prepare level E1A1\r\n\t", 0), 0u) << log();
}

TEST(LoadingStars, FramesAdvanceAtHalfSecondSteps) {
  SLoadingStars stars;
  std::vector<int> frames;
  for (int i = 0; i < 12; ++i) {
    stars.advance(0.25f);
    frames.push_back(stars.frame);
  }
  // 0.5 s: frame 1; 1.0 s: 2; 1.5 s: 3; 2.0 s: back to 0 with the timer.
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2}));
}

TEST(LoadingScreen, RhythmAndRomeoJulietNamesInAnyCase) {
  EXPECT_TRUE(isRhythmLevel("Rhythm_Brack.lvl"));
  EXPECT_TRUE(isRhythmLevel("xRHYTHMx"));
  EXPECT_TRUE(isRhythmLevel("romeojuliet_finale"));
  EXPECT_FALSE(isRhythmLevel("E1A1.lvl"));
  EXPECT_FALSE(isRhythmLevel("Romeo_Juliet"));
  EXPECT_FALSE(isRhythmLevel(nullptr));
}

// The loading thread on a driven clock: it draws until told to quit; on a
// rhythm level it then waits for OK on the continue prompt. The press comes
// from a Remote, which the thread itself reads with each frame's HOME-button
// poll.
TEST_F(FrontEnd, ARhythmLevelWaitsOnTheContinuePromptUntilOk) {
  // Only the frames of this test's own loading thread count.
  static std::atomic<ThreadHandle> drawing{nullptr};
  static std::atomic<int> presents{0};
  drawing = nullptr;
  presents = 0;
  gAPIDLLTable.pAPIDLLtoggle = [] {
    if (getCurrentThread() == drawing.load()) ++presents;
    return 1;
  };
  // The pictures are textured quads tinted by the constant colour: each is
  // drawn at full white whatever colour the screen before left (the front
  // end's black frames leave it opaque black). The most quads of one frame
  // say whether the continue prompt was among them.
  static std::atomic<int> quads{0}, tinted{0}, quadsThisFrame{0}, mostQuads{0};
  static std::atomic<uint32_t> tint{0};
  static int (*recordedQuads)(const CVertexDesc*, const void*, int, int) = gAPIDLLTable.pAPIDLLquadList;
  recordedQuads = gAPIDLLTable.pAPIDLLquadList;
  gAPIDLLTable.pAPIDLLquadList = [](const CVertexDesc* desc, const void* vertices, int count, int flags) {
    if (getCurrentThread() == drawing.load()) {
      ++quads;
      ++quadsThisFrame;
      if (CMini3D::constantColorARGB != 0xFFFFFFFFu) {
        ++tinted;
        tint = CMini3D::constantColorARGB;
      }
    }
    return recordedQuads ? recordedQuads(desc, vertices, count, flags) : 1;
  };
  gAPIDLLTable.pAPIDLLtoggle = [] {
    if (getCurrentThread() == drawing.load()) {
      ++presents;
      if (quadsThisFrame > mostQuads) mostQuads = quadsThisFrame.load();
      quadsThisFrame = 0;
    }
    return 1;
  };
  // The other thread's progress ends the wait, not the clock.
  auto waitFor = [](auto done) {
    while (!done()) std::this_thread::yield();
    return true;
  };
  // Whatever way the test leaves, its thread has ended and the clock is back.
  struct SOwnThread {
    HostSleepHook previous;
    ThreadHandle thread = nullptr;
    std::function<bool(std::function<bool()>)> waitFor;
    void join() {
      if (!thread) return;
      loadThreadQuit = true;
      gQuitFlag = true;   // releases a continue prompt still waiting for the player
      if (!waitFor([this] { return OSIsThreadTerminated(thread); })) ADD_FAILURE() << "the loading thread did not end";
      gQuitFlag = false;
      CMini3D::endThreadsafe();
      thread = nullptr;
      drawing = nullptr;
    }
    ~SOwnThread() {
      join();
      hostSetSleepHook(previous);
      hostPadReset();
    }
  } own{hostSetSleepHook([](OSTime) {
          ++gSleeps;
          std::this_thread::yield();
        }),
        nullptr, waitFor};
  game.defaultControls();
  hostPadReset();
  WPADInit();
  KPADInit();
  hostPadConnect(0, WPAD_DEV_CORE);
  for (const char* level : {"E1A1", "Rhythm_Velsa"}) {
    SCOPED_TRACE(level);
    const bool rhythm = isRhythmLevel(level);
    std::snprintf(game.levelName, sizeof game.levelName, "%s", level);
    game.initFrameTime();
    gController[0] = SController();
    gController[0].type = kControllerRemote;
    hostPadSetSample(0, KPADStatus{});
    presents = 0;
    quads = tinted = quadsThisFrame = mostQuads = 0;
    CMini3D::setARGB(0xFF000000u);   // as the front end's last frames leave it
    loadThreadQuit = false;
    loadThreadActive = true;
    CMini3D::beginThreadsafe();
    SCreateThreadInfo info;
    info.setDefaults();
    info.function = loadThreadProc;
    own.thread = createThread(info);
    drawing = own.thread;
    ASSERT_TRUE(waitFor([] { return presents.load() >= 20; }));
    loadThreadQuit = true;
    if (rhythm) {
      const int before = presents;
      ASSERT_TRUE(waitFor([&] { return presents.load() >= before + 20; }));
      EXPECT_TRUE(loadThreadActive) << "waits for the player";
      KPADStatus ok{};
      ok.hold = KPAD_BUTTON_A;   // OK held
      hostPadSetSample(0, ok);
    }
    ASSERT_TRUE(waitFor([] { return !loadThreadActive.load(); }));
    ASSERT_TRUE(waitFor([&] { return OSIsThreadTerminated(own.thread); }));
    own.join();
    EXPECT_EQ(gWiiLoadingThread.load(), nullptr);
    EXPECT_STREQ(loadingTexture.name,
                 rhythm ? "ui\\rhythm_game_loading_screen_en.tga" : "ui\\standard_loading_screen_en.tga");
    EXPECT_GT(quads.load(), 0);
    EXPECT_EQ(tinted.load(), 0) << std::hex << "drawn tinted 0x" << tint.load();
    // Background and two stars; the prompt as well while it waits.
    EXPECT_EQ(mostQuads.load(), rhythm ? 4 : 3);
  }
  gController[0] = SController();
}
