// The game base's cinematic control: starting, stopping, advancing and
// skipping the level's cinematics. The active list keeps start order; a
// cinematic leaves it when it ends, is stopped or is skipped.
//
// A cinematic's events run scripts, and a script may stop any cinematic
// (itself included) or start one while processCinemats walks the list. Every
// removal therefore goes through removeActiveCinemat, which keeps the walk's
// position on the entry it was at, so each cinematic still listed is
// processed once that frame and one started meanwhile is reached at the end.
#include "core/fatal.h"
#include "core/string_utils.h"
#include "framework/cinemat.h"
#include "framework/game_base.h"

bool gSkipAllCinemats = false;

namespace {

int activeIndexOf(CCinemat* const* list, int count, const CCinemat* cinemat) {
  for (int i = 0; i < count; ++i)
    if (list[i] == cinemat) return i;
  return -1;
}

}  // namespace

void CGameBase::removeActiveCinemat(int index) {
  for (int i = index; i + 1 < activeCinematCount; ++i) activeCinematList[i] = activeCinematList[i + 1];
  activeCinematList[--activeCinematCount] = nullptr;
  if (index <= activeCinematWalk) --activeCinematWalk;
}

CCinemat* CGameBase::findCinematByName(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < cinematCount && i < kMaxCinemats; ++i)
    if (cinematList[i] && __qel_stricmp(cinematList[i]->name, name) == 0) return cinematList[i];
  return nullptr;
}

bool CGameBase::playCinemat(const char* name, String& error) {
  if (!name) name = "";
  if (activeCinematCount >= kMaxActiveCinemats) {
    error.printf("CGameBase::playCinemat() failed - Too Many active cinemats, max is %d. Can't start '%s'",
                 kMaxActiveCinemats, name);
    return false;
  }
  CCinemat* cinemat = findCinematByName(name);
  if (!cinemat) {
    error.printf("CGameBase::playCinemat() failed - cinemat \"%s\" not found", name);
    return false;
  }
  if (cinemat->failed) {
    redText("GENERAL", "CINEMAT: *ERROR* Unable to play '%s'", name);
    return false;
  }
  if (activeIndexOf(activeCinematList, activeCinematCount, cinemat) >= 0) {
    error.printf("CGameBase::playCinemat() failed - cinemat \"%s\" already active", name);
    return false;
  }
  if (gSkipAllCinemats && cinemat->skipSubroutine[0]) {
    cinemat->onSkip(error);
    return true;
  }
  activeCinematList[activeCinematCount++] = cinemat;
  return cinemat->begin(error);
}

bool CGameBase::stopCinemat(const char* name, String& error) {
  if (!name) name = "";
  CCinemat* cinemat = findCinematByName(name);
  if (!cinemat) {
    error.printf("CGameBase::endCinemat() failed - cinemat \"%s\" not found", name);
    return false;
  }
  const int index = activeIndexOf(activeCinematList, activeCinematCount, cinemat);
  if (index < 0) {
    error.printf("CGameBase::endCinemat() failed - cinemat \"%s\" not active", name);
    return false;
  }
  removeActiveCinemat(index);
  return cinemat->end(error);
}

void CGameBase::processCinemats(float dt) {
  for (activeCinematWalk = 0; activeCinematWalk < activeCinematCount; ++activeCinematWalk) {
    CCinemat* cinemat = activeCinematList[activeCinematWalk];
    if (cinemat->process(dt)) continue;
    // Its own events may have stopped it already.
    const int index = activeIndexOf(activeCinematList, activeCinematCount, cinemat);
    if (index < 0) continue;
    removeActiveCinemat(index);
    String discarded;
    cinemat->end(discarded);
  }
  activeCinematWalk = -1;
}

bool CGameBase::canSkipCinematic() {
  for (int i = 0; i < activeCinematCount; ++i)
    if (activeCinematList[i]->duration > 0.0f && activeCinematList[i]->skipSubroutine[0]) return true;
  return false;
}

bool CGameBase::skipCinematic() {
  if (!canSkipCinematic()) return false;
  for (int i = 0; i < activeCinematCount; ++i) {
    if (activeCinematList[i]->duration > 0.0f) {
      String error;
      activeCinematList[i]->onSkip(error);
    }
  }
  while (activeCinematCount > 0) removeActiveCinemat(activeCinematCount - 1);
  return true;
}
