// A fixture level with one hero through the whole level chain on the real
// render back end: loaded behind the loading thread (on a driven clock), its
// game loop run for some frames, then ended by the level's end request; with
// nothing pending the chain returns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/scratch_memory.h"
#include "core/temp_disc.h"
#include "framework/actor.h"
#include "framework/entity_class_type.h"
#include "framework/script_natives.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "ui/game_globals.h"
#include "game/game_view.h"
#include "ui/save_manager.h"
#include "host/os/os_time.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "platform/home_menu.h"
#include "platform/render_fixture.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tools/level_writer.h"
#include "tools/velmor_assembler.h"
#include "tools/world_writer.h"
#include "tools/world_writer_scene.h"
#include "platform/remote_input.h"
#include "ui/menu_wrapper.h"
#include "ui/ombrel_hud_container.h"
#include "ui/overlay.h"
#include "world/portal.h"
#include "world/post_process_fx.h"

namespace {

std::atomic<int> gLoopFrames{0};

// A restart asked for at the end of the first run of the level's loop, and
// what the restarted run met: its frames, and any frame presented while a
// screen thread was up or with a menu still up while it ran.
struct SRestartRun {
  bool wanted = false;
  FlashScreenContainerBase* review = nullptr;   // put up before the request
  bool requested = false;
  bool menuUpWhenRequested = false;
  int frames = 0;
  int framesWithScreenThread = 0;
  int framesWithMenuUp = 0;
};
SRestartRun gRestart;

// What the thread setting the hero up held, the last time it did; and what
// the thread unloading it held.
struct SHeroSetup {
  int count = 0;
  bool whileLoading = false;
  bool underRenderLock = false;
  int unloads = 0;
  bool unloadedBehindScreen = false;
  bool unloadedUnderRenderLock = false;
};
SHeroSetup gHeroSetup;

bool holdsRenderLock() {
  return CMini3D::threadSafeMode && CMini3D::lockCount > 0 && CMini3D::currentOwnerThread == getCurrentThread();
}

class CChainHero : public CActor {
public:
  // An actor's set-up loads its models, whose loader sends the graphics
  // processor a command of its own.
  bool setup(String& error, CStrList& warnings) override {
    ++gHeroSetup.count;
    gHeroSetup.whileLoading = loadThreadActive;
    gHeroSetup.underRenderLock = holdsRenderLock();
    return CActor::setup(error, warnings);
  }
  ~CChainHero() override {
    ++gHeroSetup.unloads;
    gHeroSetup.unloadedBehindScreen = NoHomeMenuscreenThreadActive;
    gHeroSetup.unloadedUnderRenderLock = holdsRenderLock();
  }
  static int fileVersion;
  static CEntityClassType registryEntry;
  static CEntity* create() { return new CChainHero; }
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  int getLocalPlayerIndex() const override { return playerIndex; }
  void setLocalPlayerIndex(int index) override { playerIndex = index; }
  int playerIndex = -1;
};
int CChainHero::fileVersion = 1;
CEntityClassType CChainHero::registryEntry("CChainHero", &CChainHero::create, &CChainHero::fileVersion, 1,
                                           &CActor::registryEntry, int(sizeof(CChainHero)), nullptr);

void registerChainClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!gActorClassRegistry->findByClassName("CEntity")) CEntity::initClass(gActorClassRegistry);
  if (!gActorClassRegistry->findByClassName("CActorBase")) CActorBase::initClass(gActorClassRegistry);
  if (!gActorClassRegistry->findByClassName("CActor")) CActor::initClass(gActorClassRegistry);
  gActorClassRegistry->registerEntityClassType(&CChainHero::registryEntry);
  CChainHero::registryEntry.inheritFromParent();
}

class QuietMenu : public FlashScreenContainerBase {
public:
  int eUpdate(float) override { return 0; }
  // What the thread releasing the menu held: its movie's release waits for
  // the graphics processor.
  void vRelease() override {
    ++releases;
    releasedWhileLoading = loadThreadActive;
    releasedUnderRenderLock = holdsRenderLock();
    FlashScreenContainerBase::vRelease();
  }
  int releases = 0;
  bool releasedWhileLoading = false;
  bool releasedUnderRenderLock = false;
};

// A HUD whose movie is still on its way in when the level's loop starts: the
// start steps it until it is in, while the loading screen still draws and
// polls the controls the HUD's input reads. The placeholder movie is never
// drawn or released: the first step takes it back.
class IncomingHud : public OmbrelHudContainer {
public:
  bool cache(String&, CStrList&) override { return true; }
  void vOnGameLoopStart() override {
    if (armed) return;
    armed = true;
    startedUnderRenderLock = holdsRenderLock();
    m_nLoadState = 1;
    m_pMovieView = reinterpret_cast<GFxMovieView*>(&placeholder);
  }
  void vOnGameLoopPause() override {}
  void vUpdate(float) override {
    if (m_nLoadState > 2) return;
    ++steps;
    steppedWhileLoading = loadThreadActive;
    steppedUnderRenderLock = holdsRenderLock();
    int types = 0;
    for (const SController& c : gController) types += int(c.type);
    controllerTypes = types;
    m_pMovieView = nullptr;
    m_nLoadState = 3;
  }
  bool armed = false;
  int placeholder = 0;
  int steps = 0;
  int controllerTypes = 0;
  bool startedUnderRenderLock = false;
  bool steppedWhileLoading = false;
  bool steppedUnderRenderLock = false;
};

class LevelChain : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    gRestart = SRestartRun();
    VelmorVirtualMachine::init();
    registerChainClasses();
    resetFileSystemState();
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    gPhysics->init();
    savedContainer = gMenuController->m_pContainer;
    gMenuController->m_pContainer = &menu;
    savedSaveManager = gSaveGameManager;
    gSaveGameManager = nullptr;
    savedPostProcess = gRenderPostProcessFX;
    gRenderPostProcessFX = false;
    previousSleep = hostSetSleepHook([](OSTime) { std::this_thread::yield(); });
  }
  void TearDown() override {
    // A chain that ends with nothing to load hands over to the front end's
    // no-HOME-menu screen; no front end runs here to stop it.
    if (NoHomeMenuscreenThreadActive) game.stopNoHomeMenuScreenThread();
    hostSetSleepHook(previousSleep);
    game.unloadLevel();
    gPortalSet->unload();
    gGameViewCount = 0;
    for (CBaseView*& view : gGameViewList) view = nullptr;
    gMenuController->m_pContainer = savedContainer;
    gSaveGameManager = savedSaveManager;
    gRenderPostProcessFX = savedPostProcess;
    gLevelToLoad[0] = '\0';
    CMaterialCache::kill();
    killTexture();
    CMini3D::restoreVideoMode();
    gPhysics->kill();
    VelmorVirtualMachine::kill();
    resetFileSystemState();
    RenderDeviceTest::TearDown();
  }
  // A fixture level with one hero (E9A9) on the disc and the render back end
  // up, ready for the chain.
  void prepareHeroLevel();
  // That level through the whole chain: loaded, eight frames of its loop,
  // ended by its end request, nothing pending after it.
  void runHeroLevel();
  // The first run of the level's loop ends on a restart request, asked for
  // while `menu` is up when `fromMenu` (a failed song's review); the
  // restarted run then ends as runHeroLevel's does.
  void runHeroLevelRestarted(bool fromMenu);
  void program(const std::string& name) {
    std::string object, error;
    const std::string full = ".data 4\n__init:\n RET\n.export C __init \"void __" + name + "_init()\"\n";
    ASSERT_TRUE(velmorAssemble(full, object, error)) << error;
    disc.file("world/" + name + ".velmor", object);
  }

  CGame game;
  QuietMenu menu;
  TempDisc disc;
  FlashScreenContainerBase* savedContainer = nullptr;
  CSaveGame_Wii* savedSaveManager = nullptr;
  bool savedPostProcess = false;
  HostSleepHook previousSleep = nullptr;
};

}  // namespace

TEST_F(LevelChain, AFixtureLevelWithOneHeroLoadsRunsAndEnds) {
  runHeroLevel();
}

// A level chained from a menu (the review's rows chain on from a rhythm
// level) leaves that menu while the loading screen draws: the release, which
// waits for the graphics processor, must not send its commands between the
// loading screen's.
TEST_F(LevelChain, AMenuLeftDuringTheLoadIsReleasedUnderTheRenderLock) {
  menu.m_bActive = true;
  runHeroLevel();
  EXPECT_EQ(menu.releases, 1);
  EXPECT_TRUE(menu.releasedWhileLoading) << "left behind the loading screen";
  EXPECT_TRUE(menu.releasedUnderRenderLock);
  EXPECT_FALSE(menu.m_bActive);
}

// The level's preparation (its actors' set-up, their models loaded) runs while
// the loading screen draws: what it sends the graphics processor must not land
// between the screen's commands, where it could keep the screen's frame from
// ever finishing.
TEST_F(LevelChain, TheLevelIsPreparedUnderTheRenderLockWhileTheLoadingScreenDraws) {
  gHeroSetup = SHeroSetup();
  runHeroLevel();
  EXPECT_EQ(gHeroSetup.count, 1);
  EXPECT_TRUE(gHeroSetup.whileLoading) << "set up behind the loading screen";
  EXPECT_TRUE(gHeroSetup.underRenderLock);
}

// The HUD's start sets its input views and its steps read the controls, which
// each present of the loading screen polls: each waits for the screen's frame.
TEST_F(LevelChain, TheHudIsSteppedUnderTheRenderLockWhileTheLoadingScreenDraws) {
  IncomingHud hud;
  OmbrelHudContainer* const savedHud = gOverlay->container;
  gOverlay->container = &hud;
  runHeroLevel();
  gOverlay->container = savedHud;
  EXPECT_EQ(hud.steps, 1);
  EXPECT_TRUE(hud.steppedWhileLoading) << "stepped behind the loading screen";
  EXPECT_TRUE(hud.steppedUnderRenderLock);
  EXPECT_TRUE(hud.startedUnderRenderLock) << "its input views set while the loading screen polls them";
}

// With nothing pending after the level, the no-HOME-menu screen covers its
// unload: what the unload frees (the actors, their models and textures)
// goes between the screen's frames.
TEST_F(LevelChain, TheUnloadBehindTheNoHomeMenuScreenIsUnderTheRenderLock) {
  gHeroSetup = SHeroSetup();
  runHeroLevel();
  EXPECT_EQ(gHeroSetup.unloads, 1);
  EXPECT_TRUE(gHeroSetup.unloadedBehindScreen) << "unloaded behind the no-HOME-menu screen";
  EXPECT_TRUE(gHeroSetup.unloadedUnderRenderLock);
}

void LevelChain::prepareHeroLevel() {
  SSceneDesc scene;
  std::string sceneError;
  ASSERT_TRUE(parseSceneText("room hall 0 0 0 20 12 20\n", scene, sceneError)) << sceneError;
  SWorldDesc world = buildSceneWorld(scene);
  for (SRoomDesc& r : world.rooms) r.streamed = false;
  disc.file("sets/school.bst", writeWorldFile(world));
  SLevelDesc level;
  level.version = 19;
  level.setFilename = "school";
  level.actors = {{"Hero", "CChainHero", {{"pos", "5, 1, 5"}, {"createStatus", "1"}}}};
  level.heroes = {{"hero_0", "Hero"}};
  disc.file("world/E9A9.lvl", writeLevelText(level));
  program("global");
  program("E9A9");
  disc.mount();

  initTexture(768);
  CMaterialCache::materialCacheInitted = true;
  String error;
  ASSERT_TRUE(CMini3D::setAcceleration(error)) << static_cast<const char*>(error);
  CMini3D::cache2DTextures();
  CMini3D::acquireThreadOwnership();
  VelmorGlobals::initClass();
}

void LevelChain::runHeroLevel() {
  prepareHeroLevel();
  if (HasFatalFailure()) return;

  // Each present of the level's loop counts; the eighth asks the level to end.
  static CGame* running = nullptr;
  running = &game;
  gLoopFrames = 0;
  loadingTexture.setName("");
  static int (*realToggle)() = nullptr;
  realToggle = gAPIDLLTable.pAPIDLLtoggle;
  static ThreadHandle mainThread = nullptr;
  mainThread = getCurrentThread();
  gAPIDLLTable.pAPIDLLtoggle = [] {
    // The screen threads present through here too; the level's state is the
    // main thread's, and only the main thread's presents read it.
    if (getCurrentThread() != mainThread) return realToggle();
    if (!running->gameLoopRunning || loadThreadActive) return realToggle();
    if (gRestart.requested) {
      ++gRestart.frames;
      if (gMenuController->isMenuActive()) ++gRestart.framesWithMenuUp;
      if (NoHomeMenuscreenThreadActive || legalscreenThreadActive) ++gRestart.framesWithScreenThread;
    }
    if (gRestart.review && !gRestart.requested && gLoopFrames >= 4) gRestart.review->m_bActive = true;
    if (++gLoopFrames < 8) return realToggle();
    if (gRestart.wanted && !gRestart.requested) {
      gRestart.requested = true;
      gRestart.menuUpWhenRequested = gMenuController->isMenuActive();
      restartLevel();
      gLoopFrames = 0;
    } else {
      running->endLevelRequest = true;
    }
    return realToggle();
  };

  std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "E9A9.lvl");
  game.automationLine = 0;   // reports go to the log, not to a blocking screen
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(disc.hostPath("").c_str()), 0);
  game.loadStateAndRun();
  std::ifstream logFile(disc.hostPath("autorun.log"));
  std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  // (The frame's automation step finds no command file and ends automation.)
  EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
  EXPECT_EQ(::chdir(here), 0);
  game.automationLine = -1;
  // The screen that takes over presents through the table: it is stopped
  // before the table gets its own present back.
  EXPECT_TRUE(NoHomeMenuscreenThreadActive) << "nothing to load next: the front end's screen takes over";
  game.stopNoHomeMenuScreenThread();
  gAPIDLLTable.pAPIDLLtoggle = realToggle;

  EXPECT_GE(gLoopFrames.load(), 8);
  // The loading screen ran behind the load (how many frames it drew depends
  // on the scheduler) and was stopped before the first frame of the level.
  EXPECT_STREQ(loadingTexture.name, "ui\\standard_loading_screen_en.tga");
  EXPECT_EQ(gWiiLoadingThread.load(), nullptr);
  EXPECT_FALSE(loadThreadActive);
  EXPECT_FALSE(CMini3D::threadSafeMode) << "the loading screen was stopped";
  EXPECT_FALSE(game.gameLoopRunning);
  EXPECT_FALSE(game.endLevelRequest) << "consumed by the frame";
  EXPECT_STREQ(game.levelName, "") << "nothing pending: the level was unloaded";
  CMini3D::releaseThreadOwnership();
}

// The restart-level native (a failed song's review, or the level program)
// ends the loop; the chain restarts the level in place and runs its loop
// again. Nothing else draws while the restarted loop runs: the front end's
// screen thread, which covers only the unload on the way back to it, is not
// started; and the menu that asked for the restart, still fading out when
// the loop ended, is left before the loop starts again.
TEST_F(LevelChain, ARestartFromTheLevelProgramRunsTheLevelAgainInPlace) {
  runHeroLevelRestarted(false);
}

TEST_F(LevelChain, ARestartFromAMenuRunsTheLevelAgainInPlaceWithTheMenuLeft) {
  runHeroLevelRestarted(true);
}

void LevelChain::runHeroLevelRestarted(bool fromMenu) {
  gRestart.wanted = true;
  // The review is put up once the level's loop runs, as a song's end does.
  if (fromMenu) gRestart.review = &menu;
  runHeroLevel();
  EXPECT_TRUE(gRestart.requested);
  EXPECT_EQ(gRestart.menuUpWhenRequested, fromMenu);
  EXPECT_GE(gRestart.frames, 8) << "the restarted loop ran to its end request";
  EXPECT_EQ(gRestart.framesWithScreenThread, 0) << "a screen thread drew while the restarted loop ran";
  EXPECT_EQ(gRestart.framesWithMenuUp, 0);
  EXPECT_FALSE(game.restartRequest) << "consumed by the chain";
  EXPECT_FALSE(game.m_bRestartingLevel);
  EXPECT_FALSE(game.levelRestartInPlace);
}

// An unattended run (the automation file) whose level ends with nothing
// pending: the no-HOME-menu screen covers the unload, and is stopped before
// the run hands back. Left drawing, it ran on through shut-down, beside the
// freeing of the fonts and textures it draws with.
TEST_F(LevelChain, AnAutomatedLevelLeavesNoScreenThreadDrawingWhenTheRunEnds) {
  prepareHeroLevel();
  if (HasFatalFailure()) return;
  std::ofstream(disc.hostPath("autorun.txt"), std::ios::trunc) << "loadLevel(levelname=E9A9.lvl)\nexitGame()\n";
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(disc.hostPath("").c_str()), 0);
  game.run();
  std::ifstream logFile(disc.hostPath("autorun.log"));
  std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_EQ(::chdir(here), 0);
  game.automationLine = -1;

  EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
  EXPECT_NE(log.find("Processing command 'exitGame'"), std::string::npos) << log;
  EXPECT_FALSE(NoHomeMenuscreenThreadActive) << "the screen thread still draws after the run";
  EXPECT_FALSE(gLoadingThreadCrudeLockHack);
  EXPECT_FALSE(CMini3D::threadSafeMode);
  EXPECT_FALSE(game.gameLoopRunning);
  CMini3D::releaseThreadOwnership();
}

// A level that loads but cannot be prepared: the loading screen stops (it
// would otherwise draw on over the front end) and the failure is reported.
TEST_F(LevelChain, APreparationFailureStopsTheLoadingScreen) {
  SLevelDesc level;
  level.version = 19;
  level.setFilename = "nowhere";
  disc.file("world/E9A8.lvl", writeLevelText(level));
  disc.mount();
  initTexture(768);
  CMaterialCache::materialCacheInitted = true;
  String error;
  ASSERT_TRUE(CMini3D::setAcceleration(error)) << static_cast<const char*>(error);
  CMini3D::acquireThreadOwnership();

  std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "E9A8.lvl");
  game.automationLine = 0;
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(disc.hostPath("").c_str()), 0);
  game.loadStateAndRun();
  std::ifstream logFile(disc.hostPath("autorun.log"));
  std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_EQ(::chdir(here), 0);
  game.automationLine = -1;

  EXPECT_EQ(log.rfind("**ERROR** Failed to prepare level E9A8.lvl\r\n\tCan't load nowhere initialization data", 0), 0u)
      << log;
  EXPECT_FALSE(loadThreadActive);
  EXPECT_FALSE(bNeedToKillLoadThread);
  EXPECT_FALSE(gLoadingThreadCrudeLockHack);
  EXPECT_FALSE(CMini3D::threadSafeMode);
  EXPECT_FALSE(game.gameLoopRunning);
  CMini3D::releaseThreadOwnership();
}
