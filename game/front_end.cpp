// The front end and the level chain: automation, the logo videos, the menu
// loop with the credits, and loadStateAndRun, which loads a level behind the
// loading-screen thread, runs its game loop and chains to the next level until
// none is pending. Also the game's level preparation, its full-screen video
// and the pause flow (the pause screen, and the pause dialog of rhythm levels).
//
// The loading thread draws between beginThreadsafe (before it is made) and
// endThreadsafe (once it has ended, in gameLoopBegin), under the render lock;
// meanwhile the main thread only loads.

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "cast/songmoveblockactor.h"
#include "core/async_load_manager.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_name.h"
#include "core/message_table.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "effects/particle_fx.h"
#include "framework/actor.h"
#include "ui/dialog_system.h"
#include "game/game.h"
#include "game/game_view.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "ui/cursor.h"
#include "platform/scaleform_gfx.h"
#include "ui/inventory_control.h"
#include "cast/tutorial_system.h"
#include "cast/ombrel_globals.h"
#include "actors/mirror.h"
#include "actors/physics_object_base.h"
#include "actors/rtt_gizmo.h"
#include "actors/video_gizmo.h"
#include "platform/controls.h"
#include "platform/disc_error.h"
#include "core/disc_read.h"
#include "platform/home_menu.h"
#include "platform/program_entry.h"
#include "platform/sound_engine.h"
#include "framework/sound_script.h"
#include "core/thread.h"
#include "host/trace/trace.h"
#include "platform/video_player.h"
#include "render/debug_draw_tools.h"
#include "render/dyntex.h"
#include "render/editor_tools_queue.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "cast/flash_event.h"
#include "ui/flash_utils.h"
#include "ui/menu_wrapper.h"
#include "ui/overlay.h"
#include "cast/ui_localization.h"
#include "world/portal.h"
#include "world/post_process_fx.h"

int inTheGame = 0;
bool showingPrompt = false, showingContinueEnabledPrompt = false, gNeedResetSwipe = false;
textureStruct loadingTexture;

namespace {

textureStruct menuBackgroundTexture;

constexpr float kTick = 1.0f / 30.0f;

// The Flash images every non-rhythm level preloads.
struct SPreloadGroup {
  const char* prefix;
  const char* codes[24];
};
constexpr SPreloadGroup kPreloadGroups[] = {
    {"flash\\AA_PreloadedFrontEndAssets_I",
     {"C", "F", "16", "19", "1B", "1", "45", "2D", "2F", "31", "33", "35", "37", "39", "3B", "3D", "4F", "54", "49",
      "4C", "13", "40", "43", "22"}},
    {"flash\\EpisodeSelectScreen_I", {"17", "19", "47", "48", "51", "52", "4C", "4D", "58"}},
    {"flash\\CompletionControl_I", {"3", "A", "D", "13"}},
    {"flash\\InventoryControl_I", {"24", "25", "26", "28", "29", "2A", "33", "39"}},
    {"flash\\PhoneControl_I", {"1", "2", "6"}},
    {"flash\\StatusUpdateControl_I", {"7", "9", "A", "F", "10", "12"}},
};

void addPreloadedFlashImages() {
  vAddCacheAsset("flash\\ConversationControl*.tga");
  vAddCacheAsset("flash\\FlurbScreen*.tga");
  for (const SPreloadGroup& group : kPreloadGroups)
    for (const char* code : group.codes) {
      if (!code) break;
      char name[96];
      std::snprintf(name, sizeof name, "%s%s.tga", group.prefix, code);
      vAddCacheAsset(name);
    }
}

// After a level the no-HOME-menu screen thread may be drawing (it covers the
// unload): each frame takes the render lock, or the two command streams mix.
void presentClearedBlackFrames() {
  for (int i = 0; i < 2; ++i) {
    const bool locked = CMini3D::lockMutex();
    CMini3D::setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
    CMini3D::setARGB(0xFF000000u);
    CMini3D::clear(1);
    CMini3D::toggle();
    if (locked) CMini3D::unlockMutex();
  }
}

// The first three texts of the list, each followed by a line break.
String firstThree(const CStrList& list) {
  String text;
  for (int i = 0; i < list.count && i < 3; ++i) {
    text += list.get(i);
    text += "\n";
  }
  return text;
}

bool hasSubstringNoCase(const char* text, const char* part) {
  const size_t length = std::strlen(part);
  for (; *text; ++text)
    if (strncasecmp(text, part, length) == 0) return true;
  return false;
}

void cacheUnderLock(textureStruct& texture, const char* name) {
  texture.setName(name);
  String error;
  CStrList warnings;
  CMini3D::lockMutex();
  CMini3D::cacheTexture(&texture, error, warnings);
  CMini3D::unlockMutex();
}

void removeUnderLock(textureStruct& texture) {
  CMini3D::lockMutex();
  CMini3D::removeTextureFromCache(&texture);
  CMini3D::unlockMutex();
}

// The loading layout is authored on an 854 x 448 screen.
void drawLayoutImage(textureStruct& texture, float x, float y, float width, float height, float u0 = 0.0f,
                     float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f) {
  CHUDPoly poly;
  poly.x = x * 640.0f / 854.0f;
  poly.y = y * 480.0f / 448.0f;
  poly.width = width * 640.0f / 854.0f;
  poly.height = height * 480.0f / 448.0f;
  poly.leftU = u0;
  poly.topV = v0;
  poly.rightU = u1;
  poly.bottomV = v1;
  poly.colour = 0xFFFFFFFFu;
  poly.texture = &texture;
  poly.draw(ePolyBlend_Alpha, 3);
}

void drawLoadingBackground(textureStruct& background) {
  drawLayoutImage(background, 0.0f, 0.0f, 854.0f, 448.0f, 85.0f / 1024.0f, 32.0f / 512.0f, 1.0f - 85.0f / 1024.0f,
                  1.0f - 32.0f / 512.0f);
}

const char* loadingLanguageCode() {
  switch (getCurrentLanguage()) {
    case eLanguageFrench: return "fr";
    case eLanguageItalian: return "it";
    case eLanguageSpanish: return "es";
    case eLanguageGerman: return "de";
    default: return "en";
  }
}

}  // namespace

bool isRhythmLevel(const char* name) {
  return name && (hasSubstringNoCase(name, "rhythm") || hasSubstringNoCase(name, "RomeoJuliet"));
}

void SLoadingStars::advance(float seconds) {
  timer += seconds;
  const float threshold = 0.5f * float(frame + 1);
  if (timer < threshold) return;
  if (frame >= 3) {
    frame = 0;
    timer = 0.0f;
  } else {
    ++frame;
  }
}

// ---- the loading screen -----------------------------------------------------------------------

int loadThreadProc(void*) {
  gWiiLoadingThread = getCurrentThread();
  const bool rhythm = gGame && isRhythmLevel(gGame->levelName);
  const char* language = loadingLanguageCode();
  char name[96];
  if (rhythm)
    std::snprintf(name, sizeof name, "ui\\rhythm_game_loading_screen_%s.tga", language);
  else
    std::snprintf(name, sizeof name, "ui\\standard_loading_screen_%s.tga", std::strcmp(language, "es") == 0 ? "es" : "en");
  const char* kind = rhythm ? "rhythm" : "standard";
  const float starY = rhythm ? 360.0f : 330.0f;
  textureStruct stars[2][4];
  textureStruct continueImage;
  CMini3D::lockMutex();
  loadScreenTexture(kHomeIconTexture);
  CMini3D::unlockMutex();
  cacheUnderLock(loadingTexture, name);
  for (int side = 0; side < 2; ++side)
    for (int frame = 0; frame < 4; ++frame) {
      std::snprintf(name, sizeof name, "ui\\%s_stars_%s_%d.tga", kind, side == 0 ? "left" : "right", frame);
      cacheUnderLock(stars[side][frame], name);
    }
  auto drawStars = [&](int frame) {
    drawLayoutImage(stars[0][frame], 69.0f, starY, 128.0f, 64.0f);
    drawLayoutImage(stars[1][frame], 657.0f, starY, 128.0f, 64.0f);
  };

  // The pictures are tinted by the render API's constant colour, which is
  // whatever the screen before this one left: the front end's last frames
  // leave it opaque black. Every frame draws in opaque white.
  SLoadingStars animation;
  while (!loadThreadQuit) {
    sleepThread(kTick);
    if (gWiiDVDRetry) continue;
    CMini3D::lockMutex();
    CMini3D::beginScene();
    CMini3D::clear(1);
    CMini3D::setARGB(0xFFFFFFFFu);
    drawLoadingBackground(loadingTexture);
    animation.advance(gGame ? gGame->m_fRealFrameTime : kTick);
    drawStars(animation.frame);
    wiiHandleHomeButton(false, nullptr, nullptr);
    CMini3D::setOpacity(1.0f);
    CMini3D::endScene();
    CMini3D::toggle();
    CMini3D::unlockMutex();
  }

  if (rhythm) {
    std::snprintf(name, sizeof name, "ui\\continue_%s.tga", language);
    cacheUnderLock(continueImage, name);
    const int frozen = animation.frame > 0 ? animation.frame - 1 : 0;
    bool promptShown = false;
    for (;;) {
      sleepThread(kTick);
      if (!gWiiDVDRetry) {
        CMini3D::lockMutex();
        CMini3D::beginScene();
        CMini3D::clear(1);
        CMini3D::setARGB(0xFFFFFFFFu);
        drawLoadingBackground(loadingTexture);
        drawLayoutImage(continueImage, 163.0f, 384.0f, 512.0f, 32.0f);
        drawStars(frozen);
        wiiHandleHomeButton(false, nullptr, nullptr);
        CMini3D::endScene();
        CMini3D::toggle();
        CMini3D::unlockMutex();
        // The moment an unattended run can see the prompt and answer it: the
        // clock alone cannot tell, as the main thread's waits move it on
        // while this one loads.
        if (!promptShown) hostTrace("loading", "prompt shown");
        promptShown = true;
      }
      SControlInstance* controls = gGame ? gGame->controlInstance(0) : nullptr;
      if (controls && controls->isPressed(eControlOk)) {
        soundEventGlobal("Play_ChooseItem");
        break;
      }
      if (gQuitFlag) break;   // a program shutting down does not wait for the player
    }
    removeUnderLock(continueImage);
  }
  removeUnderLock(loadingTexture);
  for (auto& side : stars)
    for (textureStruct& star : side) removeUnderLock(star);
  // The active flag goes last: once it drops the main thread goes on.
  gWiiLoadingThread = nullptr;
  loadThreadActive = false;
  return 0;
}

// ---- the front end ----------------------------------------------------------------------------

void CGame::run() {
  wiiProhibitHomeMenu();
  if (enterAutorunMode()) {
    for (;;) {
      const int step = processAutorunFile();
      if (step == 1 || step == 3) continue;
      if (step == 2) {
        gStatusLookupTable.n(0);
        loadStateAndRun();
        {
          // A level that ends with nothing pending hands back with the
          // no-HOME-menu screen drawing over the unload: the caches it draws
          // from are reset between its frames.
          CMini3D::SLockScope lock;
          if (gPortalSet) gPortalSet->unload();
          resetCaches();
        }
        // No front end follows here to stop it: the next level's loading
        // screen, the logo videos or shut-down (which frees the fonts and
        // textures it draws with) would otherwise run beside it.
        if (NoHomeMenuscreenThreadActive) stopNoHomeMenuScreenThread();
        continue;
      }
      if (step == 8) {
        exitAutorunMode();
        return;
      }
      break;
    }
    exitAutorunMode();
  }

  CMini3D::setShaderGPRAllocation(32);
  setVideoExitInputDelay(0.5f);
  queueVideo("BrantwellLogo", 1);
  queueVideo("Q4MLogo", 1);
  if (!northAmericanBuild) queueVideo("FenwrightLogo", 1);
  queueVideo("WKZLogo", 1);
  playQueuedVideos(false);
  bPastLogoParade = true;

  startNoHomeMenuScreenThread();
  gMenuController->prepTitleMenu();

  for (;;) {
    // The no-HOME-menu screen is up here (started above, or by the level
    // chain to cover the unload): each of its presents polls the controls and
    // draws from the texture cache, so what the pass resets of them goes
    // between its frames.
    {
      CMini3D::SLockScope lock;
      inTheGame = 0;
      clearInput();
      CMini3D::resetTextureCache();
      createSpecialTextures();
      initFrameTime();
      resetIdleControlTimers();
      gKey.allowExtendedKeys(0);
    }

    if (creditsRequest) {
      creditsRequest = false;
      if (gPersistentData && !gPersistentData->bDidCreditsPlayOnce()) {
        gPersistentData->m_bCreditsPlayedOnce = 1;
        if (gSaveGameManager) gSaveGameManager->saveGame();
        // The credits present frames of their own on this thread: the
        // no-HOME-menu screen stops first rather than presenting between
        // them (it is started again below).
        if (NoHomeMenuscreenThreadActive) stopNoHomeMenuScreenThread();
        wiiProhibitHomeMenu();
        soundEventGlobal("Mute_MenuMusicCredits");
        gbVideoIsLooping = false;
        queueVideo("RealCredits", 1);
        playQueuedVideos(false);
        soundEventGlobal("UnMute_MenuMusicCredits");
        gbVideoIsLooping = true;
      }
      startNoHomeMenuScreenThread();
    }

    {
      CMini3D::SLockScope lock;
      gMenuController->CacheFrontEndMenus();
      gDialogSystem.cache();
      gCursor.init();
      fadeTargetColor = fadeCurrentColor = 0xFF000000u;
      fadeTimeLeft = 0.0f;
      gMenuController->setupFrontEndMenus(false);
      gMenuController->activateMenuSystem();
    }

    if (NoHomeMenuscreenThreadActive) stopNoHomeMenuScreenThread();
    wiiEnableHomeMenu();

    // A result carried out of the level other than start (1) or quit (10)
    // brings the menus back rather than passing over them forever.
    if (menuResult != 1 && menuResult != 10) menuResult = 0;
    while (menuResult == 0 && !gQuitFlag) {
      bHandledHomeButtonMenu = 0;
      computeFrameTime(1024.0f);
      if (gAsyncLoadManager) gAsyncLoadManager->process();
      if (gSoundBase) gSoundBase->process(m_fFrameTime);
      gCursor.process(m_fFrameTime);
      gDialogSystem.process(m_fFrameTime);
      gDialogSystem.debugProcessKeys();
      menuResult = gMenuController->processInput(m_fFrameTime);
      if (gSaveGameManager) gSaveGameManager->process(m_fFrameTime);   // the system UI is never suppressed here
      if (CMini3D::isOkToRender() && gMenuController->isMenuActive()) {
        CMini3D::setARGB(0x00000000u);
        CMini3D::clear(0x13);
        CMini3D::setARGB(0xFFFFFFFFu);
        CMini3D::setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
        CMini3D::beginScene();
        renderFullScreenVideo();
        gMenuController->renderScreen(false);
        renderScreenSaver();
        renderScreenFade();
        gDialogSystem.debugRender();
        gCursor.render();
        CMini3D::endScene();
        CMini3D::toggle();
      }
      if (!bHandledHomeButtonMenu) wiiHandleHomeButton(false, nullptr, nullptr);
    }

    if (gSoundBase) gSoundBase->stop();
    presentClearedBlackFrames();
    gCursor.kill();
    gMenuController->exitMenuSystem();

    if (menuResult == 10) return;
    if (menuResult == 1) {
      inTheGame = 1;
      gMultiplayer = false;
      playClockSinceStart = 0.0f;
      unloadEverything();
      loadStateAndRun();
    }

    presentClearedBlackFrames();
    {
      // The no-HOME-menu screen may be drawing over the unload (the level
      // chain starts it); what this thread sends the graphics processor, the
      // waits of released movies and textures among it, goes under the same lock.
      const bool locked = CMini3D::lockMutex();
      CMini3D::finishDMA();
      unloadEverything();
      if (locked) CMini3D::unlockMutex();
    }
    if (gQuitFlag) {
      // The level chain hands back with the no-HOME-menu screen running; the
      // next pass of the menu loop would stop it, but a quit skips that pass
      // and the thread would go on drawing through shut-down.
      if (NoHomeMenuscreenThreadActive) stopNoHomeMenuScreenThread();
      return;
    }
    gMenuController->prepTitleMenu();
  }
}

void CGame::renderFullScreenVideo() {
  if (!vidPlayer || !vidPlayer->isOpen()) return;
  readDVDAndCheckStatus();
  const int state = vidPlayer->process();
  if (state == 0 && !gbVideoIsLooping) {
    vidPlayer->close(false);
    FlashEvent finished;
    finished.m_eType = eFlashEvent_VideoFinished;
    if (gMenuController && gMenuController->m_pContainer) gMenuController->m_pContainer->vHandleEvent(finished);
    return;
  }
  vidPlayer->render();
}

// ---- the level chain --------------------------------------------------------------------------

void CGame::loadStateAndRun() {
  gMenuController->setupInGameMenus(false);
  menuResult = 0;
  for (;;) {
    char level[256] = "";
    if (restartRequest) {
      m_bRestartingLevel = true;
      levelRestartInPlace = true;
      std::snprintf(level, sizeof level, "%s", levelName);
      if (gPortalSet) gPortalSet->resetStreamingGeometry(gPortalSet->streamingGeometryIsEnabled);
      for (CActor* actor = firstActor; actor;) {
        CActor* next = actor->nextActor;
        if (actor->flags & CActorBase::eFlag_Dynamic) {
          enableActor(actor, false);
          addActorToTransientRecycler(actor);
        }
        actor = next;
      }
      gFx->resetEffectInstances();
    } else {
      char current[64];
      std::snprintf(current, sizeof current, "%s", levelName);
      {
        // On the way back to the front end the no-HOME-menu screen draws
        // over this unload: what it frees and resets goes between its frames.
        CMini3D::SLockScope lock;
        unloadLevel();
      }
      // Videos the level left queued present frames of their own: they cover
      // the way back in the screen's place.
      if (videoQueueCount > 0 && NoHomeMenuscreenThreadActive) stopNoHomeMenuScreenThread();
      playQueuedVideos(false);
      if (!gLevelToLoad[0]) return;
      gStatusLookupTable.n(0);
      std::snprintf(level, sizeof level, "%s", gLevelToLoad);
      char base[256];
      std::snprintf(base, sizeof base, "%s", gLevelToLoad);
      if (char* dot = std::strrchr(base, '.'); dot && !std::strpbrk(dot, "\\/")) *dot = '\0';
      const bool sameLevel = strcasecmp(base, current) == 0;
      std::snprintf(levelName, sizeof levelName, "%.63s", base);
      if (gSessionData) gSessionData->vSetCurrentLevel(base);
      gLevelToLoad[0] = '\0';
      hudHidden = false;
      if (!sameLevel) {
        unloadLevel();
        if (gPortalSet) gPortalSet->unload();
        resetCaches();
        loadScreenTexture(kHomeIconTexture);
      }
      String error;
      if (!loadLevel(level, error)) {
        if (isInAutorunMode()) {
          updateAutorunLog("**ERROR** Failed to load level %s\n", level);
          updateAutorunLog("\t%s\n", static_cast<const char*>(error));
        } else if (gEd) {
          gEd->error("Can't load level %s.\n%s", level, static_cast<const char*>(error));
        }
        return;
      }
    }

    if (!m_bRestartingLevel) {
      wiiProhibitHomeMenu();
      bNeedToKillLoadThread = false;
      gLoadingThreadCrudeLockHack = true;
      loadThreadActive = true;
      loadThreadQuit = false;
      UILocalization::getInstance()->bLoadDB("ui.txt");
      CMini3D::beginThreadsafe();
      SCreateThreadInfo info;
      info.setDefaults();
      info.function = loadThreadProc;
      info.argument = nullptr;
      std::snprintf(info.name, sizeof info.name, "%s", "loading");
      loadThread = createThread(info);
      if (!loadThread) reallyGTFO("Could not create thread for loading.");
      setThreadPriority(loadThread, kThreadPriorityHigh);
    }

    {
      // The loading screen draws from the texture cache these fill: they wait
      // for its frame in progress.
      CMini3D::SLockScope lock;
      cacheFonts();
      cacheUnderLock(menuBackgroundTexture, "ui\\MenuBackground.tga");
      m_oMenuBackgroundScreen.reset();
      m_oMenuBackgroundScreen.x = 0.0f;
      m_oMenuBackgroundScreen.y = 0.0f;
      m_oMenuBackgroundScreen.width = float(PIXX);
      m_oMenuBackgroundScreen.height = float(PIXY);
      m_oMenuBackgroundScreen.leftU = m_oMenuBackgroundScreen.topV = 0.0f;
      m_oMenuBackgroundScreen.rightU = m_oMenuBackgroundScreen.bottomV = 1.0f;
      m_oMenuBackgroundScreen.texture = &menuBackgroundTexture;
    }

    if (!isRhythmLevel(level)) {
      addPreloadedFlashImages();
      CScaleformGFx::loadAssetCache();
    }

    CStrList warnings, errors;
    // The preparation sends the graphics processor commands of its own (a
    // model's loader invalidates the vertex cache once its packets are read).
    // Sent while the loading screen builds a frame, they land between that
    // frame's commands, or past the point the frame's end is marked at before
    // the mark is set, and the frame never finishes: the screen waits for it
    // for ever and no frame is shown again. So it runs under the render lock,
    // between the screen's frames.
    bool ready;
    {
      const bool locked = CMini3D::lockMutex();
      ready = getReady(errors, warnings, false);
      if (locked) CMini3D::unlockMutex();
    }
    if (!m_bRestartingLevel) {
      bNeedToKillLoadThread = true;
      // A level chained from a menu (the review's rows) leaves it here, while
      // the loading screen draws: releasing a movie it drew waits for the
      // graphics processor, and that wait, sent between another thread's
      // commands, could go unanswered for thousands of frames.
      const bool locked = CMini3D::lockMutex();
      gMenuController->exitMenuSystem();
      gMenuController->prepMainMenu();
      if (locked) CMini3D::unlockMutex();
    } else if (gMenuController->isMenuActive()) {
      // A restart asked for from a menu (a failed song's review) ends the loop
      // while that menu is still fading out. Left active, it would finish its
      // exit inside the restarted loop, where its deactivation pauses the
      // audio after the loop's start has unpaused it: the song's music never
      // plays and its clock never starts. So it is left here, as a load does.
      gMenuController->exitMenuSystem();
      gMenuController->prepMainMenu();
    }
    if (!ready) {
      // The loading screen would otherwise draw on over whatever comes next.
      if (bNeedToKillLoadThread) {
        bNeedToKillLoadThread = false;
        loadThreadQuit = true;
        while (loadThreadActive) {
          loadThreadQuit = true;
          sleepThread(0.1);
        }
        CMini3D::endThreadsafe();
        gLoadingThreadCrudeLockHack = false;
        wiiEnableHomeMenu();
      }
      if (isInAutorunMode()) {
        updateAutorunLog("**ERROR** Failed to prepare level %s\n", level);
        for (int i = 0; i < errors.count; ++i) updateAutorunLog("\t%s\n", errors.get(i));
      } else if (gEd) {
        gEd->error("Unable to get ready for level '%s'\n\n%s", level, static_cast<const char*>(firstThree(errors)));
      }
      restartRequest = false;
      m_bRestartingLevel = false;
      levelRestartInPlace = false;
      return;
    }
    if (warnings.count > 0) {
      if (gEd) gEd->warning("Unable to get ready for level '%s'\n\n%s", level, static_cast<const char*>(firstThree(warnings)));
      warnings.removeAll();
    }
    restartRequest = false;
    m_bRestartingLevel = false;
    levelRestartInPlace = false;
    {
      // The loading screen still draws until the loop's start stops it.
      CMini3D::SLockScope lock;
      String error;
      CStrList overlayWarnings;
      gOverlay->cache(error, overlayWarnings);
      gCursor.cache(error, overlayWarnings);
      gTutorialSystem.cache(error, overlayWarnings);
      gMenuController->CacheInGameMenus();
    }

    gameLoop();

    // The screen thread covers the unload on the way back to the front end.
    // A restart keeps the level and goes straight back into its game loop,
    // where nothing would stop the thread: it would draw between the game's
    // own commands.
    if (!restartRequest && !gLevelToLoad[0] && !creditsRequest) startNoHomeMenuScreenThread();
  }
}

// ---- level preparation ------------------------------------------------------------------------

bool CGame::getReady(CStrList& errors, CStrList& warnings, bool) {
  if (wg_poSongMoveBlock) wg_poSongMoveBlock->vLoad();
  if (!CGameBase::getReady(errors, warnings, false)) return false;
  if (gEd) gEd->clearQueuedRenderCalls();
  if (gPostProcessFx) gPostProcessFx->reset();
  debugAI();
  resetActorAttackHistory();
  return true;
}

bool CGame::cache(CStrList& errors, CStrList& warnings) {
  createSpecialTextures();
  const bool base = CGameBase::cache(errors, warnings);
  bool camera = true;
  for (int i = 0; i < kGameViewCount; ++i) camera = theGameViews()[i].cache(errors, warnings) && camera;
  // The physics objects cache their definitions with their actors' set-up.
  gDialogSystem.cache();
  if (gPostProcessFx) gPostProcessFx->cache();
  {
    String error;
    gCursor.cache(error, warnings);
    gTutorialSystem.cache(error, warnings);
  }
  return base && camera;
}

void CGame::releaseAssets() {
  CGameBase::releaseAssets();
  gOverlay->releaseAssets();
}

// ---- videos -----------------------------------------------------------------------------------

void CGame::playQueuedVideos(bool flag) { CGameBase::playQueuedVideos(flag, false, false, 0); }

// ---- pause ------------------------------------------------------------------------------------

void CGame::actOnPausePress() {
  m_fUnPauseTimer = 0.0f;
  m_bPauseWasPressed = false;
  if (wg_poSongMoveBlock) {
    soundEventGlobal("Pause_Audio");
    wg_poSongMoveBlock->Pause();
  }
  soundEventGlobal("Pause_VO");
  if (!isRhythmLevel(levelName)) {
    gameLoopPause(false, false);
    if (gMenuController->isMenuActive()) gMenuController->exitMenuSystem();
    if (gMenuController->prepPauseMenu()) gMenuController->activateMenuSystem();
    return;
  }
  pauseResult = -1;
  if (pauseDialog && pauseDialog->m_bInUse) pauseDialog->kill();
  pauseDialog = gDialogSystem.createDialogBox("", "ui_pause_title", 1, this);
  if (!pauseDialog) return;
  pauseDialog->addDialogOption("ui_pause_list_1", gameDialogCallBack, 1, true);
  pauseDialog->addDialogOption(gCameFromRhythmSelectScreen ? "Rhythm_Header_22" : "ui_dialogresponse_011",
                               gameDialogCallBack, 4, true);
}

void CGame::vHandleDialogCallback(int returnCode) {
  switch (returnCode) {
    case 4:
      showingPrompt = showingContinueEnabledPrompt = false;
      pauseResult = -1;
      pauseDialog = gDialogSystem.createDialogBox("", "ui_dialog_001", 1, this);
      if (pauseDialog) {
        pauseDialog->addDialogOption("ui_dialogresponse_001", gameDialogCallBack, 5, true);
        pauseDialog->addDialogOption("ui_dialogresponse_002", gameDialogCallBack, 1, true);
      }
      break;
    case 5:
      showingPrompt = showingContinueEnabledPrompt = false;
      if (pauseDialog && pauseDialog->m_bInUse) pauseDialog->kill();
      pauseDialog = nullptr;
      // The front end asks for the title as it starts again; the pending
      // return screen is what takes it back where the option said.
      if (gMenuController->m_pContainer)
        gMenuController->m_pContainer->m_nSelectionValue = gCameFromRhythmSelectScreen ? 18 : 2;
      endLevelRequest = true;
      break;
    case 1:
      showingPrompt = showingContinueEnabledPrompt = false;
      pauseResult = 1;
      if (pauseDialog && pauseDialog->m_bInUse) pauseDialog->kill();
      pauseDialog = nullptr;
      gNeedResetSwipe = true;
      if (vidPlayer && vidPlayer->isOpen()) vidPlayer->close(false);
      break;
    default:
      redText("GENERAL", "CGame::vHandleDialogCallback(...) Unexpected dialog return code %d", returnCode);
      break;
  }
}

void gameDialogCallBack(int returnCode) {
  if (gGame) gGame->vHandleDialogCallback(returnCode);
}

CDialogDatabaseEntry* CGame::poFindFlashDialogDatabaseEntry(const char* name) {
  return const_cast<CDialogDatabaseEntry*>(UILocalization::getInstance()->poFindUIDatabaseEntry(name));
}
