#include "framework/game_base.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "collision/collide_main.h"
#include "core/engine_globals.h"
#include "framework/actor.h"
#include "framework/script_vm.h"
#include "platform/controls.h"
#include "platform/thread.h"
#include "render/material.h"
#include "physics/collision_kernel.h"
#include "physics/rigid_body.h"
#include "render/mini3d.h"

CGameBase* gGameBase = nullptr;
bool gFrapsMode = false;
CActor* gHeroList[kMaxHeroes] = {};
int gHeroCount = 0;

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

void CGameBase::removeFromSetActorList(CActor* actor) {
  int kept = 0;
  for (int i = 0; i < setActorCount; ++i)
    if (setActorList[i] != actor) setActorList[kept++] = setActorList[i];
  setActorCount = kept;
}

CGameBase::CGameBase() { gGameBase = this; }

CGameBase::~CGameBase() {
  if (gGameBase == this) gGameBase = nullptr;
}

void CGameBase::reportScriptException(const String& message) {
  if (m_bScriptExceptionReported) return;
  m_scriptExceptionMessage = message;
  m_bScriptExceptionReported = true;
}

CDialogDatabaseEntry* CGameBase::poFindUIDatabaseEntry(const char* tag) {
  return nullptr;   // not yet built: the game object's UI text database
}

CActor* CGameBase::findActorByName(const char* name) {
  return nullptr;   // not yet built: the game's actor list and its name index
}

void CGameBase::updatePointerToLastActorInList(CActorBase* actor) {
  if (actor && actor == lastActor)
    lastActor = actor->getPrevActorInSituation();
}

void CGameBase::addActorToList(CActor* actor) {
  if (actor) actor->addToEndOfList(&lastActor, &firstActor);
}

void CGameBase::giveActorUniqueName(CActor*) {}

void CGameBase::removeActorFromList(CActor* actor) {
  if (actor && actor->listHead == &firstActor) actor->detachFromList();
}

void CGameBase::aboutToRemoveActor(CActor*) {}

SCollisionNotify CGameBase::collisionNotifyQueueList[kCollisionNotifyQueueSize];
int CGameBase::collisionNotifyQueueCount = 0;
bool CGameBase::preventCollisionQueue = false;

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
  // Ordered by actor address, so each actor's notices are adjacent. (Comparing
  // by the pointers' difference would truncate on this 64-bit host.)
  std::stable_sort(collisionNotifyQueueList, collisionNotifyQueueList + collisionNotifyQueueCount,
                   [](const SCollisionNotify& a, const SCollisionNotify& b) {
                     return std::less<const CActor*>()(a.result.context.actor, b.result.context.actor);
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
  bool found = false;
  for (int i = 0; i < collisionNotifyQueueCount; ++i) {
    if (collisionNotifyQueueList[i].result.context.actor != actor) continue;
    collisionNotifyQueueList[i].flags[2] = 0;
    found = true;
  }
  return found;
}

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

void CGameBase::enableActor(CActorBase* actor, bool enable) {
  if (!actor) return;
  if (actor->createStatus == CActorBase::kCreateStatusEnabled) {
    if (enable) actor->enabledFrame = gFrameNumber;
    else actor->onEnabled(false);
  } else if (actor->createStatus == CActorBase::kCreateStatusDisabled && enable) {
    actor->enabledFrame = gFrameNumber;
    actor->onEnabled(true);
  }
  // not yet built: the actor lists' changed mark
}

float gameBaseFrameTime() { return gGameBase ? gGameBase->m_fFrameTime : 0.0f; }

// ---- frame timing ----------------------------------------------------------

namespace {
constexpr int kTicksPerSecond = 1179648;   // 18 x 65,536
}

void CGameBase::initFrameTime() {
  m_iLastFrameTicks = int(getTime());
  deltaT = 2184;
  prevDeltaT = clipDeltaT;
  videoDeltaT = 1.0f / 30.0f;
  m_fFrameTime = m_fRealFrameTime = m_fUnscaledFrameTime = 1.0f / 30.0f;
  m_fFifteenth = 1.0f / 15.0f;
}

void CGameBase::computeFrameTime(float maxFps) {
  prevDeltaT = deltaT;
  // Not positive or NaN: no minimum, rather than an undefined conversion.
  const double wait = maxFps > 0.0f ? double(kTicksPerSecond) / double(maxFps) : 0.0;
  const int minTicks = wait < double(INT32_MAX) ? int(wait) : INT32_MAX;
  int elapsed;
  for (;;) {
    const unsigned now = getTime();
    elapsed = int(now - unsigned(m_iLastFrameTicks));   // the clock wraps at 2^32
    if (elapsed < 0) {
      elapsed = 0;
      m_iLastFrameTicks = int(now);
    }
    if (elapsed >= minTicks) {
      m_iLastFrameTicks = int(now);
      break;
    }
  }
  if (gFrapsMode) elapsed = 39360;
  m_fRealFrameTime = float(elapsed) * (1.0f / float(kTicksPerSecond));
  deltaT = elapsed / 18;
  if (deltaT > clipDeltaT) deltaT = clipDeltaT;
  if (m_bMovieCapture) deltaT = 2186;
  m_fFrameTime = m_fUnscaledFrameTime = videoDeltaT = float(deltaT) / 65536.0f;
  CMaterial::currentTime += m_fFrameTime;
}

void CGameBase::processScript() {
  VelmorVirtualMachine::beginTick(m_fFrameTime);
  String error;
  if (VelmorVirtualMachine::processTick(error) < 0) VelmorVirtualMachine::killThread(VelmorVirtualMachine::currentThreadIndex);
}
