// The game's screen container: the screen chains, the fades around the menus,
// the result codes, the front-end music and the front-end image cache.
#include <string>
#include <vector>

#include "core/vector.h"
#include "framework/game_base.h"
#include "game/game.h"
#include "host/audio/ak_bank_format.h"
#include "host/disc_test_tree.h"
#include "kit_fixture.h"
#include "menu_sound_fixture.h"
#include "platform/disc_error.h"
#include "platform/home_menu.h"
#include "platform/program_entry.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "tools/sound_bank_writer.h"
#include "tools/wav_writer.h"
#include "ui/menu_wrapper.h"
#include "ui/ombrel_screen_container.h"
#include "ui/overlay.h"

namespace {

// Builds the clip path a pushed screen loads into from its movie file name: "TitleScreen.swf"
// gives "_root.TitleScreen", and a name with no dot is kept whole because find returns npos and
// substr then takes the whole string.
std::string clipOf(const char* movie) {
  std::string name = movie;
  return "_root." + name.substr(0, name.find('.'));
}

// Installed as the view creation hook, so every movie view made afterwards answers the container's
// load requests by queuing a callback instead of loading anything. The loads therefore complete on
// a later update, not inside the call that asked for them.
void frontEndMovie(GFxMovieView& view) {
  view.respond("_root.vPushScreen", [](GFxMovieView& v, const GFxValue* args, unsigned) {
    // args[0] is the pushed movie's file name, and the queued "screen_loaded" carries the clip
    // derived from it.
    v.queue("screen_loaded", {v.clip(clipOf(args[0].GetString()).c_str())});
  });
  view.respond("_root.vLoadDependencyIntoObject", [](GFxMovieView& v, const GFxValue* args, unsigned) {
    // args[1] names the target object and args[2] is echoed back as the dependency's id:
    // ("WiiButtonIconLibrary.swf", "ButtonIcons", 0) queues dependency_loaded(0,
    // _root.ButtonIcons).
    v.queue("dependency_loaded", {args[2], v.clip((std::string("_root.") + args[1].GetString()).c_str())});
  });
  view.respond("_root.vLoadDependencyIntoLevel", [](GFxMovieView& v, const GFxValue* args, unsigned) {
    // Level loads are answered with _level100 whatever level was asked for, which matches the
    // level 100 the container requests for its overlay dependency.
    v.queue("dependency_loaded", {args[2], v.clip("_level100")});
  });
}

// The ids in the container's table, in id order.
std::vector<int> screensBuilt(const FlashScreenContainerBase& c) {
  // The scan runs through ids in ascending order, so expectations must be written sorted, e.g. {1,
  // 2, 18, 20, 21} rather than in chain order.
  std::vector<int> ids;
  for (int id = 0; id < kScreenIdCount; ++id)
    if (c.m_apScreensById[id]) ids.push_back(id);
  return ids;
}

// Runs the container against a kit-started game with the fake front-end movies, routed through the
// global menu controller.
class ContainerTest : public KitTest {
protected:
  void SetUp() override {
    KitTest::SetUp();
    game.vidPlayer = nullptr;   // no render device to play on: the video requests are only recorded
    disc.file("flash/FrontEndContainer.gfx", "container");
    disc.file("flash/AA_PreloadedFrontEndAssets.gfx", "background");
    disc.file("flash/LockersScreen_01.tga", "skin 1");
    disc.file("flash/LockersScreen_02.tga", "skin 2");
    // The hook must be set before start() so that every view created from here on gets the
    // responders.
    GFxMovieView::onCreate = frontEndMovie;
    start();
    // The controller's own container is saved and the test's container put in its place, so events
    // reach the container under test; TearDown puts the saved one back.
    saved = gMenuController->m_pContainer;
    gMenuController->m_pContainer = &container;
    // A level is preset so each result's effect on gLevelToLoad can be checked as kept or cleared.
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "E1A1.lvl");
    gQuitFlag = false;
    // Starting with the overlay off lets a test see whether a result turns it back on.
    gOverlay->enabled = false;
  }
  void TearDown() override {
    container.vRelease();
    container.vShutdown();   // the preloaded background goes with the kit
    container.vReleaseFrontEndCache();
    gMenuController->m_pContainer = saved;
    gLevelToLoad[0] = 0;
    gQuitFlag = false;
    gOverlay->enabled = true;
    gCameFromRhythmSelectScreen = false;
    gPastStartMenu = false;
    KitTest::TearDown();
  }
  // One frame at 30 frames per second; returns the container's result code, 0 while it keeps
  // running.
  int update() { return container.eUpdate(1.0f / 30.0f); }
  // Activates `id` and runs until the screen is up; the frames it took.
  int activate(int id) {
    // Every activation frame must return 0, and the 30-frame cap (one second) ends the loop if the
    // transition never leaves Activating.
    container.m_eRequestedScreen = id;
    container.vActivate();
    int frames = 0;
    while (container.m_eTransition == OmbrelScreenContainer::eTransition_Activating && frames < 30) {
      EXPECT_EQ(update(), 0);
      ++frames;
    }
    return frames;
  }
  // Sends a menu exit and runs until a result comes back; the frames it took.
  int exitWith(int code, int* result) {
    // A MenuExit event's m_nParam1 is the result code the container eventually returns from
    // eUpdate.
    FlashEvent exit;
    exit.m_eType = eFlashEvent_MenuExit;
    exit.m_nParam1 = code;
    container.vHandleEvent(exit);
    int frames = 0;
    *result = 0;
    // Stops at the first nonzero result, or after 30 frames when none arrives.
    while (*result == 0 && frames < 30) {
      *result = update();
      ++frames;
    }
    return frames;
  }

  CGame game;
  OmbrelScreenContainer container;
  FlashScreenContainerBase* saved = nullptr;
};

}  // namespace

// In each case m_nSelectionValue is the pending return screen and gCameFromRhythmSelectScreen is
// set beforehand. A pending return screen replaces the requested one: with return 2 and request 5,
// the chain 1, 2, 20 is built and 2 is shown. Ids 11 and 3 build nothing.
TEST_F(ContainerTest, ChainsByIdAndPendingReturnScreen) {
  struct Case {
    int returnScreen;
    int requested;
    std::vector<int> built;
    int shown;
  } cases[] = {
      {-1, 5, {5}, 5},
      {2, 5, {1, 2, 20}, 2},
      {18, 1, {1, 2, 18, 20, 21}, 18},
      {-1, 11, {}, -1},   // only a child of another screen
      {-1, 3, {}, -1},
  };
  for (const Case& c : cases) {
    gCameFromRhythmSelectScreen = true;
    container.m_nSelectionValue = c.returnScreen;
    container.vLoadScreen(c.requested);
    EXPECT_EQ(screensBuilt(container), c.built) << c.returnScreen << " " << c.requested;
    // The pending return screen is consumed by every load, whether or not it was used.
    EXPECT_EQ(container.m_nSelectionValue, -1);
    EXPECT_EQ(container.m_nStackTop, c.shown < 0 ? -1 : 0) << "only the last is loaded";
    if (c.shown >= 0) EXPECT_EQ(container.topScreen()->eGetScreenType(), c.shown);
    // The flag is cleared only when 18 was the return screen, and stays set for every other case.
    EXPECT_EQ(gCameFromRhythmSelectScreen, c.returnScreen != 18);
    // Empties the id table between cases so each case's built list starts from nothing.
    container.destroyAllScreens();
  }
  // The chain's links: title -> save slots -> main menu -> difficulty -> rhythm select.
  container.m_nSelectionValue = 18;
  container.vLoadScreen(18);
  const int order[] = {1, 20, 2, 21, 18};
  // Checks the four links in both directions: each screen's child is the next one in the chain,
  // and that child's parent points back.
  for (int i = 0; i + 1 < 5; ++i) {
    EXPECT_EQ(container.m_apScreensById[order[i]]->m_pChild, container.m_apScreensById[order[i + 1]]);
    EXPECT_EQ(container.m_apScreensById[order[i + 1]]->m_pParent, container.m_apScreensById[order[i]]);
  }
  EXPECT_STREQ(container.m_apScreensById[21]->m_szMovieName, "GenericListScreen.swf");
  EXPECT_STREQ(container.m_apScreensById[20]->m_szMovieName, "SaveGameScreen.swf");
}

TEST_F(ContainerTest, MenuExitKeepsTheReturnScreenUnlessFlaggedAndOnlyCreditsSimulate) {
  container.m_nSelectionValue = 2;
  FlashEvent exit;
  exit.m_eType = eFlashEvent_MenuExit;
  exit.m_nParam1 = 17;
  exit.m_nParam2 = 18;
  container.vHandleEvent(exit);
  // Without flags[0] the exit's m_nParam2 is ignored and the earlier return screen stays.
  EXPECT_EQ(container.m_nSelectionValue, 2);
  EXPECT_TRUE(container.m_bExitRequested);
  EXPECT_EQ(container.m_nResultCode, 17);
  exit.m_abFlags[0] = 1;
  container.vHandleEvent(exit);
  // With flags[0] set, m_nParam2 (18) becomes the return screen.
  EXPECT_EQ(container.m_nSelectionValue, 18);

  // Starting at -1 also covers the case where no screen has been requested.
  for (int id = -1; id < kScreenIdCount; ++id) {
    container.m_eRequestedScreen = id;
    // Only id 4 keeps the game simulating behind the menu, while every id still renders the game
    // behind it.
    EXPECT_EQ(container.bSimGameBehindMenu(), id == 4) << id;
    EXPECT_TRUE(container.bRenderGameBehindMenu());
  }
  FlashEvent past;
  past.m_eType = eFlashEvent_PastStartMenu;
  container.vHandleEvent(past);
  EXPECT_TRUE(gPastStartMenu);
}

TEST_F(ContainerTest, ActivationFadesInFromBlackThenStartsTheBackgroundVideo) {
  container.m_eRequestedScreen = 1;
  container.vActivate();
  GFxMovieView* view = container.m_pMovieView;
  ASSERT_NE(view, nullptr);
  ASSERT_NE(container.m_pBackgroundDef, nullptr) << "no level: the background movie is preloaded";
  // The fade target is opaque black (alpha 0xFF) over 0.25 s.
  EXPECT_EQ(game.fadeTargetColor, 0xFF000000u);
  EXPECT_FLOAT_EQ(game.fadeTimeLeft, 0.25f);
  // The log is filtered by prefix, so only the two dependency invocations are compared, in call
  // order.
  EXPECT_EQ(view->log("invoke _root.vLoadDependency"),
            (Lines{"invoke _root.vLoadDependencyIntoObject(\"WiiButtonIconLibrary.swf\", \"ButtonIcons\", 0)",
                   "invoke _root.vLoadDependencyIntoLevel(\"OverlayDependency.swf\", 100, 3)"}));
  // 0.25 s of fade at 1/30 s a frame, the movie standing still meanwhile.
  int fading = 0;
  // The 20-frame cap ends the loop if the fade never reaches its target.
  while (game.fadeCurrentColor != game.fadeTargetColor && fading < 20) {
    EXPECT_EQ(update(), 0);
    ++fading;
  }
  // 0.25 s at 1/30 s a frame is 7.5 frames, so the fade finishes on the 8th.
  EXPECT_EQ(fading, 8);
  EXPECT_EQ(view->log("advance"), Lines{});
  update();   // the dependencies arrive and the title screen is pushed
  EXPECT_EQ(container.m_eTransition, OmbrelScreenContainer::eTransition_Activating);
  EXPECT_STREQ(game.m_szPlayingVideo, "");
  update();   // the screen reports it is loaded
  EXPECT_EQ(container.m_eTransition, OmbrelScreenContainer::eTransition_Running);
  EXPECT_EQ(game.fadeTargetColor, 0u) << "alpha 0.1 is no alpha at all";
  EXPECT_FLOAT_EQ(game.fadeTimeLeft, 0.1f);
  EXPECT_STREQ(game.m_szPlayingVideo, "video\\MenuBackground.bik");
  EXPECT_TRUE(game.m_bPlayingVideoLoops);
  // -1 is checked as the background video's exit input delay.
  EXPECT_EQ(game.getVideoExitInputDelay(), -1.0f);
}

TEST_F(ContainerTest, OnlyTheTitleMainMenuAndReviewPlayTheBackgroundVideo) {
  for (int id : {1, 2, 5, 7, 10, 15, 16, 18}) {
    game.vStopVideo();
    activate(id);
    EXPECT_EQ(container.m_eTransition, OmbrelScreenContainer::eTransition_Running) << id;
    EXPECT_EQ(std::string(game.m_szPlayingVideo) == "video\\MenuBackground.bik", id == 1 || id == 2 || id == 7) << id;
    // 0x9 is bits 0 and 3, the ids passed to the two dependency loads in the activation log; 0x1
    // is the first of them alone. So only the title and the main menu need both dependencies.
    const uint32_t needed = id == 1 || id == 2 ? 0x9u : id == 10 || id == 15 || id == 16 ? 0x1u : 0u;
    EXPECT_EQ(container.m_nDependencyMask, needed) << id;
    // Deactivating after each id lets the next activation start from a released container.
    container.vDeactivate();
  }
}

// For each result code the case records whether the container deactivates, keeps the level name,
// re-enables the overlay and sets the quit flag. 10 clears the level and quits, 17 clears it
// without quitting, and 5 leaves the container up.
TEST_F(ContainerTest, ResultsFadeOutWaitOneFrameAndAct) {
  struct Case {
    int code;
    bool deactivates;
    bool keepsLevel;
    bool overlay;
    bool quits;
  } cases[] = {
      {1, true, true, true, false},   {2, true, true, true, false},  {18, true, true, true, false},
      {6, true, true, false, false},  {9, true, true, false, false}, {10, true, false, false, true},
      {17, true, false, false, false}, {5, false, true, false, false},
  };
  for (const Case& c : cases) {
    // The globals are reset for every case because the previous result changed them.
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "E1A1.lvl");
    gQuitFlag = false;
    gOverlay->enabled = false;
    activate(15);
    // Five frames let the 0.1 s fade in (three frames) finish before the exit, so the exit's own
    // fade is the only one being timed.
    for (int i = 0; i < 5; ++i) update();   // the fade in settles
    int result = 0;
    const int frames = exitWith(c.code, &result);
    EXPECT_EQ(result, c.code);
    // One frame starts the fade, three run its 0.1 s, one more waits.
    EXPECT_EQ(frames, 5) << c.code;
    EXPECT_EQ(container.m_bActive, !c.deactivates) << c.code;
    EXPECT_EQ(gLevelToLoad[0] != 0, c.keepsLevel) << c.code;
    EXPECT_EQ(gOverlay->enabled, c.overlay) << c.code;
    EXPECT_EQ(bool(gQuitFlag), c.quits) << c.code;
    // Codes 10 and 17 are excluded from the check that the fade target is cleared.
    if (c.deactivates && c.code != 10 && c.code != 17) EXPECT_EQ(game.fadeTargetColor, 0u) << c.code;
    // Code 5 leaves the container in Exiting; it is deactivated here so the next case can activate
    // it again.
    if (!c.deactivates) {
      EXPECT_EQ(container.m_eTransition, OmbrelScreenContainer::eTransition_Exiting);
      container.vDeactivate();
    }
  }
}

TEST_F(ContainerTest, FrontEndImagesAreCachedOnceAndReleased) {
  // Called twice: the count of two entries below shows that the second call adds no duplicates.
  container.vCacheFrontEndAssets();
  container.vCacheFrontEndAssets();
  int cached = 0;
  for (const SScaleformAssetCache& entry : gasAssetCache)
    if (entry.name[0]) {
      ++cached;
      // rfind with position 0 is a prefix test; it matches names in the cache's backslash form.
      EXPECT_EQ(std::string(entry.name).rfind("flash\\LockersScreen_0", 0), 0u) << entry.name;
      EXPECT_NE(entry.data, nullptr);
    }
  EXPECT_EQ(cached, 2);
  EXPECT_TRUE(container.m_bFrontEndCacheLoaded);
  container.vReleaseFrontEndCache();
  EXPECT_FALSE(container.m_bFrontEndCacheLoaded);

  // In a level (not the front end) nothing is cached.
  CScaleformGFx::unloadAssetCache();
  // A level name alone, without the front-end flag, is enough for nothing to be cached; setting
  // m_bFrontEndLevel then lets the cache load.
  std::snprintf(game.levelName, sizeof game.levelName, "%s", "E1A1");
  container.vCacheFrontEndAssets();
  EXPECT_FALSE(container.m_bFrontEndCacheLoaded);
  game.m_bFrontEndLevel = true;
  container.vCacheFrontEndAssets();
  EXPECT_TRUE(container.m_bFrontEndCacheLoaded);
}

// The front-end music over the sound engine with the menu events.
namespace {

// Drives the container's menu sounds through the host sound engine, counting the events it posts.
class ContainerMusicTest : public MenuSoundTest {
protected:
  void TearDown() override {
    container.m_sounds.vStopBackgroundMusic();
    container.m_sounds.vUnload();
    // Advances host audio by kAkOutputRate/10 samples, a tenth of a second at that rate, after the
    // music is stopped and the bank unloaded.
    hostAudioAdvance(kAkOutputRate / 10);
    MenuSoundTest::TearDown();
  }
  void intro(int id) {
    FlashEvent event;
    event.m_eType = eFlashEvent_ScreenIntro;
    event.m_nParam1 = id;
    container.vHandleEvent(event);
  }
  // Taking the posted events also drains them, so each call counts only the Play_MenuMusic posts
  // made since the previous call.
  static int musicPosts() {
    int n = 0;
    for (AkUniqueID id : hostAudioTakePostedEvents()) n += id == AK::SoundEngine::GetIDFromString("Play_MenuMusic");
    return n;
  }

  OmbrelScreenContainer container;
};

}  // namespace

TEST_F(ContainerMusicTest, IntrosStartTheMusicOnceAndTheCreditsStopIt) {
  // Each intro is sent twice, and only the very first (id 1) posts the music; while it plays,
  // later intros post nothing.
  for (int id : {1, 2, 7, 11, 18}) {
    intro(id);
    intro(id);
    EXPECT_EQ(musicPosts(), id == 1 ? 1 : 0) << id;
    EXPECT_TRUE(container.m_sounds.m_musicInstance.isPlaying()) << id;
  }
  for (int id : {5, 6, 10, 15, 16, 17, 20, 21}) intro(id);
  EXPECT_TRUE(container.m_sounds.m_musicInstance.isPlaying());
  // Screen 4's intro is the one that stops the music.
  intro(4);
  EXPECT_FALSE(container.m_sounds.m_musicInstance.isPlaying());
  intro(2);
  EXPECT_EQ(musicPosts(), 1) << "again after the credits";
  // After loading, the posted list is drained so that only the four sound events below are
  // compared.
  container.m_sounds.vLoad();
  hostAudioTakePostedEvents();
  FlashEvent sound;
  // Both Select and Accept post Play_Select.
  for (int type : {eFlashEvent_SoundChange, eFlashEvent_SoundSelect, eFlashEvent_SoundAccept, eFlashEvent_SoundCancel}) {
    sound.m_eType = type;
    container.vHandleEvent(sound);
  }
  EXPECT_EQ(hostAudioTakePostedEvents(),
            (std::vector<AkUniqueID>{AK::SoundEngine::GetIDFromString("Play_Change"),
                                     AK::SoundEngine::GetIDFromString("Play_Select"),
                                     AK::SoundEngine::GetIDFromString("Play_Select"),
                                     AK::SoundEngine::GetIDFromString("Play_Cancel")}));
}

// Drawing over a started render device.

namespace {

// Draws the container on a real render device with one fake movie on the disc.
class ContainerDrawTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_EQ(setupScreen(), 1);
    disc.file("flash/FrontEndContainer.gfx", "container");
    disc.mount();
    GFxMovieView::onCreate = frontEndMovie;
    // Scaleform gets 1 MB for each of its two memory sizes.
    ASSERT_TRUE(CScaleformGFx::init(1 << 20, 1 << 20));
    bHandledHomeButtonMenu = 0;
  }
  void TearDown() override {
    container.vShutdown();
    CScaleformGFx::kill();
    GFxMovieView::onCreate = nullptr;
    gWiiDVDRetry = false;
    bHandledHomeButtonMenu = 0;
    resetFileSystemState();
    RenderDeviceTest::TearDown();
  }
  TempDisc disc;
  CGame game;
  OmbrelScreenContainer container;
};

}  // namespace

TEST_F(ContainerDrawTest, DrawsTheMovieOnlyOnceFadedInAndWithoutADiscRetry) {
  container.m_eRequestedScreen = 5;
  container.vActivate();
  ASSERT_NE(container.m_pMovieView, nullptr);
  // Still in the activation fade, so no render frame is begun.
  container.vDraw();
  EXPECT_EQ(renderer->m_nFramesBegun, 0) << "fading in: only the fade";
  // Forces the running state without waiting for the loads, so only the disc retry flag decides
  // the next draw.
  container.m_eTransition = OmbrelScreenContainer::eTransition_Running;
  gWiiDVDRetry = true;
  container.vDraw();
  EXPECT_EQ(renderer->m_nFramesBegun, 0) << "a disc retry screen is up";
  gWiiDVDRetry = false;
  container.vDraw();
  container.vDraw();
  // Two draws once running give two begun frames, with the movie displayed once per frame (two
  // display log lines in all).
  EXPECT_EQ(renderer->m_nFramesBegun, 2);
  EXPECT_EQ(renderer->m_nDisplaysInFrame, 1);
  EXPECT_EQ(bHandledHomeButtonMenu, 1);
  EXPECT_EQ(container.m_pMovieView->log("display").size(), 2u);
}
