// One game frame: the loop's start, go, pause, stop and end; the frame itself
// (simulation, the work that cannot overlap rendering, the display lists and
// the rendering order); the frame time; and the small per-frame services
// (actors, presentation after posing, the active cast list, controls, sound,
// pointer, menu results). Everything runs on the main thread, one step after
// the other.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "actors/mirror.h"
#include "actors/physics_object_base.h"
#include "actors/rtt_gizmo.h"
#include "actors/video_gizmo.h"
#include "cast/cast_member.h"
#include "cast/conversation_controller.h"
#include "cast/songmoveblockactor.h"
#include "characters/character.h"
#include "core/async_load_manager.h"
#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "core/ql_string.h"
#include "core/time_factor.h"
#include "effects/particle_fx.h"
#include "framework/actor.h"
#include "framework/streaming_cinemat.h"
#include "ui/dialog_system.h"
#include "game/game.h"
#include "game/game_view.h"
#include "ui/quick_travel_map.h"
#include "cast/save_data.h"
#include "ui/save_manager.h"
#include "cast/ombrel_globals.h"
#include "ui/cursor.h"
#include "ui/inventory_control.h"
#include "cast/tutorial_system.h"
#include "physics/physics.h"
#include "platform/controls.h"
#include "platform/disc_error.h"
#include "core/disc_read.h"
#include "host/disc/dvd.h"
#include "host/os/host_allocator.h"
#include "host/os/os_memory.h"
#include "host/trace/trace.h"
#include "platform/home_menu.h"
#include "platform/program_entry.h"
#include "platform/remote_input.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "framework/sound_script.h"
#include "render/debug_draw_tools.h"
#include "render/display_list.h"
#include "render/dynamic_light_queue.h"
#include "render/font.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "ui/menu_wrapper.h"
#include "ui/overlay.h"
#include "ui/overlay_pointer.h"
#include "world/portal.h"
#include "world/post_process_fx.h"

CDisplayList theDisplayList[2];
CJobListener animCapBusy, renderBusy;

namespace {

constexpr float kPhysicsStep = 1.0f / 30.0f;
constexpr int kPhysicsSubSteps = 2;
constexpr float kUnPauseSeconds = 2.0f;
constexpr float kCinematicSkipSeconds = 1.0f;
// The Remote's + button latches a pause press; A latches a cinematic skip.
constexpr int kPauseLatchButton = 4;
constexpr int kSkipLatchButton = 28;
constexpr int kSkipKeys[] = {28, 284};

bool takeLatch(int& latch) {
  const bool pressed = latch != 0;
  latch = 0;
  return pressed;
}

bool menuActive() { return gMenuController && gMenuController->isMenuActive(); }

int viewCount() { return gGameViewCount < 1 ? 1 : gGameViewCount > 2 ? 2 : gGameViewCount; }

// The window of view i: the whole screen for one view, a half for two.
// The view keeps its window: building its display list puts the view's own
// window into the renderer, so a window given only to the renderer is lost.
void setViewWindow(CBaseView* view, int i, int count) {
  if (count == 2)
    view->setWindow(float(i * PIXX / 2), 0.0f, float((i + 1) * PIXX / 2), float(PIXY));
  else
    view->setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
  CMini3D::setWindow(view->window[0], view->window[1], view->window[2], view->window[3]);
}

// A long run's memory, one trace line at each level's start (its loading
// screen gone): what each bank holds free and its largest free block, then
// the host's side (the stand-ins' own blocks, all of the system allocator's
// and the process's resident set), in bytes, read without allocating.
// Unattended runs compare the lines of the same level load after load.
void traceHeapsAtLevelStart(const char* level) {
  if (!hostTraceOn()) return;
  const SHeapFreeSpace mem1 = heapFreeSpace(&gOurHeap);
  const SHeapFreeSpace mem2 = heapFreeSpace(&gOurMem2Heap);
  char text[256];
  std::snprintf(text, sizeof text,
                "%s MEM1 free %d largest %d MEM2 free %d largest %d host %lld malloc %lld rss %lld", level,
                int(mem1.freeBytes), int(mem1.largestFreeBlock), int(mem2.freeBytes), int(mem2.largestFreeBlock),
                static_cast<long long>(hostAllocatorBytesInUse()), static_cast<long long>(hostMallocBytesInUse()),
                static_cast<long long>(hostResidentBytes()));
  hostTrace("heap", text);
}

}  // namespace

// ---- the loop ---------------------------------------------------------------------------------

void CGame::gameLoop() {
  gameLoopBegin();
  soundEventGlobal("Unpause_Audio");
  while (gameLoopProcess(nullptr)) {
  }
  gameLoopEnd();
}

void CGame::gameLoopBegin() {
  playClockSinceLoop = 0.0f;
  char memoryText[64];
  CEditorTools::getMemUsageInfo(memoryText);
  resetCheats();
  String error;
  if (!gameLoopStart(false, error)) reallyGTFO("Can't start game loop.  %s", static_cast<const char*>(error));
  // The loading screen, still drawing, paces its stars by the frame time
  // under the render lock.
  CMini3D::lockMutex();
  initFrameTime();
  CMini3D::unlockMutex();
  if (bNeedToKillLoadThread) {
    bNeedToKillLoadThread = false;
    for (;;) {
      CMini3D::lockMutex();
      loadThreadQuit = true;
      CMini3D::unlockMutex();
      if (!loadThreadActive) break;
      sleepThread(0.1);
    }
    CMini3D::endThreadsafe();
    CMini3D::removeTextureFromCache(&loadingTexture);
    gLoadingThreadCrudeLockHack = false;
    wiiEnableHomeMenu();
  }
  gameLoopGo(false, true);
  CMini3D::clear(1);
  traceHeapsAtLevelStart(levelName);
}

bool CGame::gameLoopStart(bool flag, String& error) {
  if (gHeroCount <= 0) {
    error = "No heroes in level.";
    return false;
  }
  // One view per hero (as many as there are views), one in multiplayer.
  const int views = gMultiplayer ? 1 : gHeroCount > kGameViewCount ? kGameViewCount : gHeroCount;
  buildGameViewList();
  for (int i = 0; i < views; ++i) {
    gGameViewList[i] = &theGameViews()[i];
    gGameViewList[i]->reset(gHeroList[i]);
  }
  gGameViewCount = views;
  resetMessages();
  fadeTargetColor = fadeCurrentColor = 0;
  fadeTimeLeft = 0.0f;
  // The HUD movie must be in before the first frame. A container without a
  // movie (its load failed) never gets there: then the level starts without it.
  // The loading screen may still be drawing: each of its presents polls the
  // controls into the HUD's input views, so the HUD's start and each of its
  // steps wait for the screen's frame.
  CMini3D::lockMutex();
  gOverlay->onGameLoopStart();
  CMini3D::unlockMutex();
  for (;;) {
    FlashHudContainerBase* hud = gOverlay->container;
    if (!hud || hud->m_nLoadState > 2 || !hud->m_pMovieView) break;
    CMini3D::lockMutex();
    gOverlay->process(0.0f);
    CMini3D::unlockMutex();
  }
  gConversationController->reset();
  CQuickTravelMap::reset();
  gDebugInventoryUI->init();
  gDebugRhythmGameUI->init();
  gCursor.init();
  // A level's program that hid the cursor hid it for that level only: a
  // level left mid-way (quit from a pause) would leave the next one without it.
  cursorEnabled = true;
  gTutorialSystem.init();
  for (CActor* actor = firstActor; actor; actor = actor->nextActor) {
    std::memset(actor->m_syncBits, 0, sizeof actor->m_syncBits);
    std::memset(actor->m_propertyBits2, 0, sizeof actor->m_propertyBits2);
  }
  if (!CGameBase::gameLoopStart(flag, error)) return false;
  applySaveGameData();
  buildActiveCastList();
  CPhysicsObjectBase::reset();
  for (int i = 0; i < gHeroCount; ++i)
    if (gHeroList[i]) gHeroList[i]->setLocalPlayerIndex(i);
  firstFramesCountdown = 5;
  doneCachingTextures(1);
  // The loading screen may still be drawing: each of its presents polls the
  // controls under the render lock.
  CMini3D::lockMutex();
  resetControls();
  for (SLight& light : lights) light.life = 0.0f;
  setMenuControlMode(0);
  CMini3D::unlockMutex();
  paused = false;
  m_fUnPauseTimer = kUnPauseSeconds;
  m_bPauseWasPressed = false;
  return true;
}

void CGame::gameLoopGo(bool a, bool b) {
  paused = false;
  CGameBase::gameLoopGo(a, b);
  if (gPortalSet) gPortalSet->streamingRefreshRequest = true;
  if (wg_poSongMoveBlock) readDVDAndCheckStatus();
  soundEventGlobal("Unpause_VO");
  if (wg_poSongMoveBlock) {
    wg_poSongMoveBlock->UnPause();
    soundEventGlobal("Unpause_Audio");
  }
  m_fUnPauseTimer = kUnPauseSeconds;
  m_bPauseWasPressed = false;
  gOverlay->onGameLoopStart();
  setMenuControlMode(0);
  setOverlayEnable(true);
}

void CGame::gameLoopPause(bool a, bool b) {
  paused = true;
  gOverlay->onGameLoopPause();
  CGameBase::gameLoopPause(a, b);
}

void CGame::gameLoopEnd() {
  CMini3D::finishDMA();
  gameLoopPause(false, true);
  gameLoopStop(false);
}

void CGame::gameLoopStop(bool final) {
  gOverlay->onGameLoopStop();
  if (gSoundBase) gSoundBase->stop();
  for (int i = 0; i < kGameViewCount; ++i) {
    theGameViews()[i].reset(nullptr);
    theGameViews()[i].setSpecialViewMode(eSpecialViewMode_None);
  }
  if (gMirrorGizmoManager) gMirrorGizmoManager->reset();
  if (gRTTGizmoManager) gRTTGizmoManager->reset();
  if (gVideoToTextureGizmoManager) gVideoToTextureGizmoManager->reset();
  for (SLight& light : lights) light.life = 0.0f;
  if (gTimeFactor) gTimeFactor->setCheatTimeFactor(1.0f);
  if (final) {
    gLevelToLoad[0] = '\0';
    gSaveGameId = -1;
    gCheckpointId = -1;
    gDialogSystem.resetAllDialogs();
  }
  gDebugInventoryUI->kill();
  gDebugRhythmGameUI->kill();
  gCursor.kill();
  gTutorialSystem.kill();
  CGameBase::gameLoopStop(final);
  activeCastCount = 0;
}

void CGame::resetCheats() {
  CGameBase::resetCheats();
  if (gTimeFactor) gTimeFactor->setCheatTimeFactor(1.0f);
}

// ---- one frame --------------------------------------------------------------------------------

bool CGame::gameLoopProcess(EGameLoopResult* result) {
  processProfiling();
  bHandledHomeButtonMenu = 0;
  if (gbWwiseDVDError) {
    int status = gnWwiseDVDStatus;
    if (status == 2 && gpoWwiseDVDFileInfo.load()) status = DVDGetDriveStatus();
    gbWwiseDVDError = false;
    checkDVDStatusCode(status, nullptr);
  }
  processKeys();
  const bool menu = menuActive();
  const bool simulateNow = gMultiplayer || (!paused && !(menu && !gMenuController->getSimGameBehindMenu()));
  if (simulateNow) simulate();

  renderBusy.waitUntilAllJobsFinished();
  CMini3D::acquireThreadOwnership();
  createDisplayList();
  simStuffThatCannotRunParallelWithRendering();
  renderDisplayList();
  CMini3D::toggle();

  if (videoQueueCount > 0) {
    renderBusy.waitUntilAllJobsFinished();
    CMini3D::acquireThreadOwnership();
    CMini3D::finishDMA();
    const bool homeWasEnabled = wiiGetHomeMenuEnabled();
    if (homeWasEnabled) wiiProhibitHomeMenu();
    playQueuedVideos(false);
    if (homeWasEnabled) wiiEnableHomeMenu();
  }

  if (!processGameMenu(result)) return false;
  // The restart request stays set: the level chain restarts the level on it
  // and clears it once the level is ready again. Cleared here, the chain would
  // find no restart and no level pending, and go back to the front end.
  if (restartRequest) {
    if (result) *result = EGameLoopResult(1);
    return false;
  }
  if (endLevelRequest) {
    if (result) *result = EGameLoopResult(3);
    endLevelRequest = false;
    return false;
  }
  if (gQuitFlag) {
    if (result) *result = EGameLoopResult(3);
    return false;
  }
  gShouldNotHitTheDisk = false;
  const int automation = processAutorunFile();
  if (automation == 2 || automation == 3 || automation == 8) {
    if (result) *result = EGameLoopResult(3);
    return false;
  }
  if (!bHandledHomeButtonMenu) wiiHandleHomeButton(false, nullptr, nullptr);
  computeFrameTime(1024.0f);
  if (result) *result = EGameLoopResult(0);
  return true;
}

void CGame::simulate() {
  if (gAsyncLoadManager) gAsyncLoadManager->process();
  gConversationController->process(m_fFrameTime);
  if (!paused) {
    CGameBase::simBeginFrame();
    simStepPrePhysics();
    if (gPhysics) gPhysics->process(kPhysicsStep, kPhysicsSubSteps);
    simStepPostPhysics();
    simEndFrame();
  }
  if (gMainView) gFx->setViewForProcess(gMainView->position, gMainView->orientation);
  gFx->process(m_fFrameTime, 0);
}

void CGame::simStepPrePhysics() {
  gDynamicLightQueue->count = 0;
  if (gEd) gEd->processQueuedRenderCalls();
  processPlayerControls();
  processScript();
  processStreamingCinemats(m_fFrameTime);
  if (gPortalSet) {
    gPortalSet->process();
    gPortalSet->processChunks(m_fFrameTime);
  }
  processAI();
  buildActorProcessList();
  processActors(m_fFrameTime);
  animCapBusy.waitUntilAllJobsFinished();
  processCharacterPresentationPostPose(m_fFrameTime);
  applyStreamingCinemats();
  processCinemats(m_fFrameTime);
  processCollisionNotify();
}

void CGame::processActors(float dt) {
  if (!(dt > 0.0f)) return;
  m_fFrameTime = dt;
  for (int i = 0; i < actorProcessList.n(); ++i) {
    CActor* actor = actorProcessList[i];
    if (!actor) continue;
    gSimActor = actor;
    if (actor->flags & CActorBase::eFlag_Processing) {
      if (actor->getLocalRole() == 0)
        actor->processAutonomy(dt);
      else
        actor->processInterpolation(dt);
      if (actor->flags & CActorBase::eFlag_Processing) actor->process(dt);
    }
    if (i + 1 == characterCount) processCharacterPresentation(dt);
  }
  gSimActor = nullptr;
}

void processCharacterPresentationPostPose(float dt) {
  if (!gGame) return;
  for (int i = 0; i < gGame->characterCount; ++i) {
    CActor* character = gGame->characterList[i];
    if (character && character->createStatus == CActorBase::kCreateStatusEnabled)
      if (auto* c = dynamic_cast<CCharacter*>(character)) c->processPresentationPostPose(dt);
  }
  for (int i = 0; i < gGame->activeCastCount && i < CGame::kMaxActiveCast; ++i) {
    const CGame::SActiveCastEntry& entry = gGame->activeCastTyped[i];
    CActor* first = entry.member ? static_cast<CActor*>(entry.member)
                    : entry.object ? static_cast<CActor*>(entry.object)
                                   : static_cast<CActor*>(entry.simple);
    if (!first || first->createStatus != CActorBase::kCreateStatusEnabled) continue;
    if (entry.member)
      entry.member->processPresentationPostPose(dt);
    else if (entry.object)
      entry.object->processPresentationPostPose(dt);
    else
      entry.simple->processPresentationPostPose(dt);
  }
}

void CGame::buildActiveCastList() {
  activeCastCount = 0;
  for (CActor* actor = firstActor; actor; actor = actor->nextActor) {
    if (!actor->isEnabled()) continue;
    SActiveCastEntry entry;
    const char* kind = nullptr;
    if (CEntity* e = CEntity::cast(actor, CCastMember::registryEntry.nameHash)) {
      entry.member = static_cast<CCastMember*>(e);
      kind = "CCastMember";
    } else if (CEntity* o = CEntity::cast(actor, CCastObject::registryEntry.nameHash)) {
      entry.object = static_cast<CCastObject*>(o);
      kind = "CCastObject";
    } else if (CEntity* s = CEntity::cast(actor, CCastObjectSimple::registryEntry.nameHash)) {
      entry.simple = static_cast<CCastObjectSimple*>(s);
      kind = "CCastObjectSimple";
    }
    if (!kind) continue;
    if (activeCastCount >= kMaxActiveCast) {
      redText("GENERAL", "buildActiveCastList unable to add %s", kind);
      continue;
    }
    activeCastList[activeCastCount] = actor;
    activeCastTyped[activeCastCount] = entry;
    ++activeCastCount;
  }
}

void CGame::simStepPostPhysics() {
  for (SLight& light : lights)
    if (light.life > 0.0f) light.process(m_fFrameTime);
  CGameBase::simStepPostPhysics();
  buildActiveCastList();
}

void CGame::simEndFrame() {
  playClockSinceStart += m_fRealFrameTime;
  playClockSinceLoop += m_fRealFrameTime;
  processSound();
  for (int i = 0; i < gGameViewCount; ++i)
    if (gGameViewList[i]) asGameView(gGameViewList[i])->process(m_fFrameTime);
  for (SMessage& message : messages) {
    message.timeLeft -= m_fFrameTime;
    if (message.timeLeft < 0.0f) message.timeLeft = 0.0f;
  }
  processPointer();
}

void CGame::simStuffThatCannotRunParallelWithRendering() {
  CGameBase::simStuffThatCannotRunParallelWithRendering();
  if (menuActive()) {
    if (gPortalSet) gPortalSet->streamingRefreshRequest = true;
    return;
  }
  if (gSaveGameManager) gSaveGameManager->process(m_fFrameTime);   // the system UI is never suppressed here
  gDialogSystem.process(m_fFrameTime);
  if (gPortalSet) {
    if (firstFramesCountdown != 0) gPortalSet->streamingRefreshRequest = true;
    gPortalSet->processStreamingGeometry(true);
  }
  processScreenFade();
}

void CGame::createDisplayList() {
  m_bDisplayListPending = true;
  const int count = viewCount();
  for (int i = 0; i < gGameViewCount && i < 2; ++i) {
    if (!gGameViewList[i]) continue;
    setViewWindow(gGameViewList[i], i, count);
    gGameViewList[i]->createDisplayList(theDisplayList[i]);
  }
}

void CGame::renderDisplayList() {
  const bool menu = menuActive();
  const int count = viewCount();
  if (!menu || gMenuController->getRenderGameBehindMenu()) {
    for (int i = 0; i < gGameViewCount && i < 2; ++i) {
      if (!gGameViewList[i]) continue;
      setViewWindow(gGameViewList[i], i, count);
      gGameViewList[i]->renderDisplayList(theDisplayList[i]);
    }
  } else {
    CMini3D::beginScene();
  }
  CMini3D::setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
  if (gPortalSet && gPortalSet->shouldRenderGlobalWater()) gPortalSet->saveBackBufferForWaterRender();
  if (gRenderPostProcessFX && gGameViewCount == 1 && gPostProcessFx) gPostProcessFx->render();
  gOverlay->render();
  renderMessages();
  gMenuController->renderRuntimeMenu();
  renderFullScreenVideo();
  if (menu) {
    CMini3D::clear(2);
    gMenuController->render();
  }
  renderPerformanceMeters();
  CCastMember::nCastMemberDebugPrintOffset = 0;
  for (int i = 0; i < activeCastCount && i < kMaxActiveCast; ++i)
    if (CCastMember* member = activeCastTyped[i].member)
      if (member->isEnabled()) member->debugRender();
  flushAllFonts();
  if (firstFramesCountdown > 0) {
    CMini3D::clear(1);
    --firstFramesCountdown;
  }
  gDebugInventoryUI->process();
  gDebugInventoryUI->render();
  gDebugRhythmGameUI->process(m_fFrameTime);
  gDebugRhythmGameUI->debugRender();
  if (!menu) renderScreenFade();
  // Under a menu the simulation step skipped the dialog system: its time
  // passes here, or a box opened from the menu (the pause screen's quit
  // question) would never play its outro and answer.
  gDialogSystem.process(menu ? m_fFrameTime : 0.0f);
  gDialogSystem.debugProcessKeys();
  gDialogSystem.debugRender();
  gTutorialSystem.process(m_fFrameTime);
  gTutorialSystem.render();
  gCursor.process(m_fFrameTime);
  gCursor.render();
  renderScreenSaver();
  CMini3D::endScene();
  m_bDisplayListPending = false;
}

void renderDisplayListJobCallback(void*) {
  if (gGame) gGame->renderDisplayList();
}

// ---- frame time -------------------------------------------------------------------------------

void CGame::computeFrameTime(float maxFps) {
  CGameBase::computeFrameTime(fixedFrameRateOn ? fixedFrameRate : maxFps);
  CMaterial::currentTime -= m_fFrameTime;
  if (gTimeFactor) {
    gTimeFactor->process(m_fRealFrameTime);
    const float scaled = float(deltaT) * gTimeFactor->getRealTimeFactor(5);
    // A factor that is not a number or out of range leaves the unscaled step.
    if (scaled >= 0.0f && scaled < 2147483648.0f) deltaT = int(scaled);
  }
  m_fFrameTime = float(deltaT) / 65536.0f;
  CMaterial::currentTime += m_fFrameTime;
}

// ---- per-frame services -----------------------------------------------------------------------

CActor* CGame::activeHero(int* player) const {
  for (int i = 0; i < gHeroCount && i < kMaxHeroes; ++i) {
    CActor* hero = gHeroList[i];
    if (!hero) continue;
    const int index = hero->getLocalPlayerIndex();
    if (index >= 0 && index < kMaxPlayers) {
      if (player) *player = index;
      return hero;
    }
  }
  return nullptr;
}

void CGame::processKeys() {
  int player = -1;
  if (!activeHero(&player)) return;
  const SControlInstance& instance = controlInstances[player];
  if (instance.port < 0 || instance.port >= kMaxControllers) return;
  SController& controller = gController[instance.port];
  const bool menu = menuActive();
  if (!menu) gKey.allowExtendedKeys(1);
  if (menu || paused) return;
  processNetworkDebugKeys();
  bool press = false;
  if (!gConversationController->isConversationActive()) press = takeLatch(controller.buttonLatch[kPauseLatchButton]);
  if (activeCinematCount <= 0) {
    m_fCinematicSkipTimer = 0.0f;
    if (press) m_bPauseWasPressed = true;
    if (m_fUnPauseTimer >= kUnPauseSeconds) {
      if (m_bPauseWasPressed) actOnPausePress();
    } else {
      m_fUnPauseTimer += m_fFrameTime;
    }
    return;
  }
  m_fCinematicSkipTimer += m_fFrameTime;
  if (m_fCinematicSkipTimer <= kCinematicSkipSeconds) return;
  bool skip = takeLatch(controller.buttonLatch[kSkipLatchButton]) || press;
  for (int key : kSkipKeys) skip = gKey.debounce(key) != 0 || skip;
  if (!skip) return;
  skipCinematic();
  gameLoopGo(false, false);
  m_fCinematicSkipTimer = 0.0f;
  setLetterboxMode(0);
}

void CGame::processPlayerControls() {
  if (menuActive()) {
    debounceControls(true);
    return;
  }
  for (int i = 0; i < gHeroCount && i < kMaxHeroes; ++i) {
    if (!gHeroList[i] || gHeroList[i]->getLocalPlayerIndex() < 0) break;
    if (!allowHeroControls) {
      resetControls();
      break;
    }
  }
}

void CGame::processSound() {
  if (!gSoundBase) return;
  if (gMainView) gSoundBase->setListener(gMainView->position, CVector(0, 0, 0), gMainView->orientation, 0);
  gSoundBase->process(m_fFrameTime);
}

bool CGame::processGameMenu(EGameLoopResult* result) {
  if (!menuActive()) return true;
  if (gAsyncLoadManager) gAsyncLoadManager->process();
  if (gSoundBase) gSoundBase->process(m_fFrameTime);
  menuResult = gMenuController->processInput(m_fFrameTime);
  auto end = [result](int code) {
    if (result) *result = EGameLoopResult(code);
    return false;
  };
  switch (menuResult) {
    case 1:
    case 10:
    case 17:
      return end(3);
    case 2:
    case 18:   // the pause screen's restart: as 2, never a paused game without a menu
      restartRequest = true;
      scriptReady = false;
      return end(1);
    case 3:
      return end(0);
    case 5:
      return end(2);
    case 6: {
      const int port = controlInstances[0].port;
      if (port >= 0 && port < kMaxControllers) gController[port].buttonLatch[kPauseLatchButton] = 0;
      if (paused) gameLoopGo(false, false);
      return true;
    }
    default:
      return true;
  }
}

void CGame::processPointer() {
  int player = -1;
  if (!activeHero(&player)) return;
  SControlInstance& instance = controlInstances[player];
  if (instance.port < 0 || instance.port >= kMaxControllers) return;
  if (gController[instance.port].type > 1) {
    auto clamp = [](float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; };
    overlayShowPointer(clamp(instance.getControlState(eControlCharacterTurn)),
                       clamp(instance.getControlState(eControlCameraP)));
  } else {
    overlayHidePointer();
  }
}
