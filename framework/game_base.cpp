#include "framework/game_base.h"

#include "framework/actor.h"
#include "render/mini3d.h"

CGameBase* gGameBase = nullptr;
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

void CGameBase::queueCollisionNotify(const SCollisionNotify& notice) {
  // not yet built: the game's collision-notify queue and its delivery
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
