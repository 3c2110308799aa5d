#include "framework/game_base.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "anim/skeletal_cache.h"
#include "anim/skeletal_cache.h"
#include "anim/skeleton_graph.h"
#include "collision/collide_main.h"
#include "core/async_load_manager.h"
#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/scratch_memory.h"
#include "core/stream.h"
#include "framework/text_depot.h"
#include "core/tweak_table.h"
#include "framework/actor.h"
#include "framework/actor_group.h"
#include "framework/script_vm.h"
#include "framework/cinemat.h"
#include "framework/streaming_cinemat.h"
#include "framework/subtitle.h"
#include "host/os/os_time.h"
#include "platform/controls.h"
#include "core/disc_read.h"
#include "platform/home_menu.h"
#include "platform/program_entry.h"
#include "platform/random_input.h"
#include "platform/remote_input.h"
#include "platform/scaleform_gfx.h"
#include "core/thread.h"
#include "platform/video_player.h"
#include "actors/video_gizmo.h"
#include "effects/particle_fx.h"
#include "physics/collision_kernel.h"
#include "physics/physics_object_def.h"
#include "platform/sound_engine.h"
#include "render/light_info.h"
#include "render/debug_draw_tools.h"
#include "render/baseview.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"
#include "render/font.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/texture.h"
#include "world/nav_obsavoid.h"
#include "world/portal.h"
#include "world/nav_obsavoid.h"
#include "render/chunk_list.h"
#include "world/colorcurves.h"
#include "world/navmesh.h"
#include "world/post_process_fx.h"

CGameBase* gGameBase = nullptr;
bool gFrapsMode = false;
char gLevelToLoad[256] = "";
bool gDebugPrintPerformanceStatistics = true;
bool gMultiplayer = false;   // the game's front end sets it; the network session reads it
CActor* gSimActor = nullptr;
CActor* gHeroList[kMaxHeroes] = {};
int gHeroCount = 0;
char CGameBase::levelSections[kMaxLevelSections][64] = {};

// The engine's one video player; the game base's vidPlayer names it.
CVideoPlayer theVideoPlayer;

void removeHero(CActor* actor) {
  CActor* kept[kMaxHeroes] = {};
  int count = 0;
  for (CActor* hero : gHeroList)
    if (hero && hero != actor) kept[count++] = hero;
  for (int i = 0; i < kMaxHeroes; ++i) gHeroList[i] = kept[i];
  gHeroCount = count;
}

bool isHero(const CActor* actor) {
  if (!actor) return false;
  for (CActor* hero : gHeroList)
    if (hero == actor) return true;
  return false;
}

CGameBase::CGameBase() {
  gGameBase = this;
  gFrameTimes = this;
  gLevelToLoad[0] = '\0';
  vidPlayer = &theVideoPlayer;
}

CGameBase::~CGameBase() {
  destroyActorGroups();
  m_scriptExceptionMessage = FastString();
  if (gGameBase == this) gGameBase = nullptr;
  if (gFrameTimes == this) gFrameTimes = nullptr;
}

void CGameBase::reportScriptException(const String& message) {
  if (m_bScriptExceptionReported) return;
  m_scriptExceptionMessage = message;
  m_bScriptExceptionReported = true;
  // Kept quietly, a failing level program (its main thread killed in the
  // first frame) looks like a level that simply does nothing: say it once.
  char text[256];
  std::snprintf(text, sizeof text, "%s", static_cast<const char*>(message));
  for (char* c = text; *c; ++c)
    if (*c == '\n' || *c == '\r') *c = ' ';
  REDTEXT(DEBUG_CHANNEL_GENERAL, "Script exception: %s", text);
}

// ---- start-up and shut-down --------------------------------------------------

void CGameBase::initLowLevelSystems() {
  initFloat();
  initScratchMemory();
  String::initFastHeap();
  initInt();
  initStreams();
  initAsyncIO();
  init2d();
  CMini3D::init();
}

void CGameBase::initLowLevelControls() {
  initControls();
  gControllerMonkey->init();
}

void CGameBase::killLowLevelSystems() {
  gControllerMonkey->kill();
  killControls();
  CMini3D::kill();
  kill2d();
  killAsyncIO();
  killStreams();
  killInt();
  killScratchMemory();
  killFloat();
  killFileInfoCache();
}

bool CGameBase::init() {
  VelmorVirtualMachine::init();
  initSkeletalSystem();
  initAnimationSystemClasses();
  CModelCache::init();
  CFontCache::init();
  gChunks->init();
  gGVars.init();
  gPhysics->init();
  resetAI();
  VelmorVirtualMachine::forwardDeclareClass("CActorGroup");
  registerPackageLoadHandlers();
  gSweepObjects->init();
  CJobQueue::init();
  CSubtitleCache::init();
  theTextDepot.init();
  VelmorVirtualMachine::exportGlobalVariable("int subtitleMode",
                                             VelmorVirtualMachine::mapNativeWindow(&subtitleMode, sizeof subtitleMode));
  initPlatformVideoFileExtensions();
  checkDebugPrintPerformanceStatistics();
  return true;
}

void CGameBase::kill() {
  unloadEverything();
  CSubtitleCache::kill();
  CCharacterInfoManager::kill();
  CJobQueue::kill();
  gPhysics->kill();
  gGVars.kill();
  gChunks->kill();
  CFontCache::kill();
  CModelCache::kill();
  killSkeletalSystem();
  VelmorVirtualMachine::kill();
  CMaterialCache::kill();
  gAsyncLoadManager->kill();
  CScaleformGFx::kill();
  theTextDepot.kill();
  releaseHomeButtonAssets();
}

namespace {
bool localFileExists(const char* name) {
  SFileInfo info{};
  info.setName(nullptr, name);
  return getLocalFileInfo(&info);
}
}  // namespace

void CGameBase::checkDebugPrintPerformanceStatistics() {
  gDebugPrintPerformanceStatistics = !localFileExists("hidestats.yes");
}

// ---- caches ------------------------------------------------------------------

void CGameBase::createSpecialTextures() { CMini3D::createSpecialTextures(); }

void CGameBase::resetCaches() {
  resetPhysicsManager();
  CCharacterInfoManager::reset();
  CMini3D::resetTextureCache();
  gFx->resetEffectCache();
  CModelCache::removeUnused();
  CFontCache::removeUnused();
  resetSkeletalCaches();
  CSkeletalSimFileCache::reset();
  resetStreamingCinematCache();
  CMaterialCache::removeUnused();
  if (gSound) gSound->removeUnused();
  if (gVideoToTextureGizmoManager) gVideoToTextureGizmoManager->reset();
  gEd->clearQueuedRenderCalls();
  CMini3D::freeSpecialTextures();
  CSubtitleCache::removeUnused();
}

bool CGameBase::cache(CStrList& errors, CStrList& warnings) {
  bool ok = true;
  CMini3D::cache2DTextures();
  ok &= gPortalSet->cache(errors, warnings);
  ok &= CBasicLightInfo::cacheDefaultLightTextures(errors, warnings);
  // The render view's own resources are its base view's: the game view's
  // cache of the same name is its cameras' and leaves the shadow falloff
  // (bound by every lamp's shadow pass) uncached.
  ok &= gRenderView == nullptr || gRenderView->CBaseView::cache(errors, warnings);
  return ok;
}

// ---- AI and the frame steps ----------------------------------------------------

void CGameBase::setupAI() {
  gObstacleAvoidance->reset();
  gNavMesh->reset();
}

void CGameBase::processAI() { gObstacleAvoidance->process(m_fFrameTime); }

void CGameBase::resetCheats() { std::memset(cheatFlags, 0, sizeof cheatFlags); }

void CGameBase::simStepPostPhysics() {
  gPostProcessFx->process(m_fFrameTime);
  buildActiveSetActorList();
}

void CGameBase::simStuffThatCannotRunParallelWithRendering() { gPortalSet->processQueuedEnableRoomParts(); }

bool CGameBase::gameLoopStart(bool, String& error) {
  videoQueueCount = 0;
  if (!scriptInitializeLevel(error)) return false;
  buildActiveSetActorList();
  m_bScriptExceptionReported = false;
  resetCollisionNotifyQueue();
  gameLoopRunning = true;
  return true;
}

void CGameBase::gameLoopGo(bool, bool) {
  resetIdleControlTimers();
  setMenuControlMode(0);
  for (bool& flag : gameLoopFlags) flag = false;
  gameLoopTimer = 0.0f;
  gameLoopCounter = 5;
}

void CGameBase::gameLoopStop(bool) {
  gPhysics->stop();
  gameLoopRunning = false;
  gShouldNotHitTheDisk = false;
  gKey.allowExtendedKeys(0);
  gKey.clear();
  setMenuControlMode(1);
  doneCachingTextures(0);
  stopStreamingCinemats();
  simulatedCharacterCount = 0;
  for (int i = 0; i < activeCinematCount; ++i) {
    String ignored;
    if (activeCinematList[i]) activeCinematList[i]->end(ignored);
  }
  activeCinematCount = 0;
}

// ---- contact notices ---------------------------------------------------------

SCollisionNotify CGameBase::collisionNotifyQueueList[kCollisionNotifyQueueSize];
int CGameBase::collisionNotifyQueueCount = 0;
bool CGameBase::preventCollisionQueue = false;

int compareCollisionNotifyByActor(const void* a, const void* b) {
  // Ordered by actor address (a difference of pointers would truncate on this host).
  const CActor* x = static_cast<const SCollisionNotify*>(a)->result.context.actor;
  const CActor* y = static_cast<const SCollisionNotify*>(b)->result.context.actor;
  if (std::less<const CActor*>()(x, y)) return -1;
  return std::less<const CActor*>()(y, x) ? 1 : 0;
}

void CGameBase::queueCollisionNotify(const SCollisionNotify& notice) {
  if (!notice.result.context.actor) return;
  const CVector& n = notice.result.normal;
  if (n.x != 0.0f || n.y != 0.0f || n.z != 0.0f) {
    if (!(std::fabs(n.x * n.x + n.y * n.y + n.z * n.z - 1.0f) < 0.001f)) return;
  }
  if (collisionNotifyQueueCount >= kCollisionNotifyQueueSize) return;
  SCollisionNotify& slot = collisionNotifyQueueList[collisionNotifyQueueCount++];
  slot = notice;
  dxGeom* touched = notice.result.context.geom;
  if (touched && touched->body) {
    float velocity[3];
    BodyGetLastPointVel(touched->body, notice.result.position.x, notice.result.position.y, notice.result.position.z,
                        velocity);
    slot.vectors[0].set(velocity[0], velocity[1], velocity[2]);
  } else {
    slot.vectors[0].zero();
  }
}

void CGameBase::processCollisionNotify() {
  std::stable_sort(collisionNotifyQueueList, collisionNotifyQueueList + collisionNotifyQueueCount,
                   [](const SCollisionNotify& a, const SCollisionNotify& b) {
                     return compareCollisionNotifyByActor(&a, &b) < 0;
                   });
  preventCollisionQueue = true;
  for (int i = 0; i < collisionNotifyQueueCount;) {
    SCollisionNotify& first = collisionNotifyQueueList[i];
    if (!first.flags[2]) {
      ++i;
      continue;
    }
    int run = 1;
    while (i + run < collisionNotifyQueueCount &&
           collisionNotifyQueueList[i + run].result.context.actor == first.result.context.actor)
      ++run;
    first.result.context.actor->collisionNotify(run, &first);
    i += run;
  }
  resetCollisionNotifyQueue();
}

void CGameBase::resetCollisionNotifyQueue() {
  collisionNotifyQueueCount = 0;
  preventCollisionQueue = false;
}

bool CGameBase::removeActorFromCollisionNotifyQueue(CActor* actor) {
  if (!actor) return false;
  bool found = false;
  for (int i = 0; i < collisionNotifyQueueCount; ++i) {
    SCollisionNotify& notice = collisionNotifyQueueList[i];
    // A notice to someone else keeps its contact but no longer names the
    // destroyed party.
    if (notice.other.actor == actor) notice.other = {nullptr, -1, -1};
    if (notice.result.context.actor != actor) continue;
    notice.flags[2] = 0;
    found = true;
  }
  return found;
}

// ---- attack history ----------------------------------------------------------

bool CGameBase::actorDamagedByAttack(CActor* actor, int attackId) {
  for (const SAttackHit& hit : attackHistory)
    if (hit.actor == actor && hit.attackId == attackId) return false;
  attackHistory[attackHistoryPos] = {actor, attackId};
  attackHistoryPos = (attackHistoryPos + 1) % kAttackHistorySize;
  return true;
}

void CGameBase::resetActorAttackHistory() {
  for (SAttackHit& hit : attackHistory) hit = {nullptr, 0};
  attackHistoryPos = 0;
}

// ---- frame timing ----------------------------------------------------------

namespace {
constexpr int kTicksPerSecond = 1179648;   // 18 x 65,536
constexpr OSTime kTimeBasePerEngineTick = kOSTimerClock / 1180000;   // as engineTicksNow counts
}  // namespace

void CGameBase::computeFrameTime(float maxFps) {
  prevDeltaT = deltaT;
  // Not positive or NaN: no minimum, rather than an undefined conversion.
  const double wait = maxFps > 0.0f ? double(kTicksPerSecond) / double(maxFps) : 0.0;
  const int minTicks = wait < double(INT32_MAX) ? int(wait) : INT32_MAX;
  // The lockstep clock moves only by presents and sleeps, and the thread that
  // waits here is often the only one that presents (a menu pass that has
  // drawn nothing yet): watching that clock would wait for ever. There the
  // wait is a sleep, which moves the clock by its length; should the clock
  // not move (sleeps take it only so far past the last present), the frame is
  // measured as it stands rather than waiting for a present that only this
  // thread could make.
  const bool virtualClock = hostTimeBaseIsVirtual();
  bool sleptOnVirtualClock = false;
  int64_t elapsed;
  for (;;) {
    const int64_t now = engineTicksNow();
    elapsed = now - m_iLastFrameTicksWide;
    if (elapsed < 0) {
      elapsed = 0;
      m_iLastFrameTicksWide = now;
    }
    if (elapsed >= minTicks || sleptOnVirtualClock) {
      m_iLastFrameTicksWide = now;
      break;
    }
    if (virtualClock) {
      OSSleepTicks((minTicks - elapsed) * kTimeBasePerEngineTick);
      sleptOnVirtualClock = true;
      continue;
    }
    // Sleep all but the last 2 ms rather than spin a core; the clock decides
    // the end. A clock that a sleep does not move is driven by someone else:
    // from then on only the clock is watched.
    constexpr int kSpinTicks = kTicksPerSecond / 500;
    const int64_t remaining = minTicks - elapsed;
    if (m_bSleepFollowsClock && remaining > kSpinTicks) {
      const int64_t sleepTicks = remaining - kSpinTicks;
      std::this_thread::sleep_for(std::chrono::microseconds(sleepTicks * 1000000 / kTicksPerSecond));
      if (engineTicksNow() - now < sleepTicks / 2) m_bSleepFollowsClock = false;
    }
  }
  m_iLastFrameTicks = int(uint32_t(m_iLastFrameTicksWide));
  if (gFrapsMode) elapsed = 39360;
  m_fRealFrameTime = float(double(elapsed) / double(kTicksPerSecond));
  deltaT = elapsed / 18 > clipDeltaT ? clipDeltaT : int(elapsed / 18);
  if (m_bMovieCapture) deltaT = 2186;
  m_fFrameTime = m_fUnscaledFrameTime = videoDeltaT = float(deltaT) / 65536.0f;
  CMaterial::currentTime += m_fFrameTime;
}

void CGameBase::processScript() {
  VelmorVirtualMachine::beginTick(m_fFrameTime);
  String error;
  if (VelmorVirtualMachine::processTick(error) < 0) VelmorVirtualMachine::killThread(VelmorVirtualMachine::currentThreadIndex);
}
