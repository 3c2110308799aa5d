// The game base's actor lists: the actor list and the recycler, names and the
// name index, the set lists, heroes and the process list.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/fatal.h"
#include "core/file_name.h"
#include "core/string_utils.h"
#include "framework/actor.h"
#include "framework/actor_group.h"
#include "framework/game_base.h"
#include "render/baseview.h"
#include "render/mini3d.h"
#include "world/portal.h"

namespace {

const CEntityClassType* classNamed(const char* name) { return gActorClassRegistry->findByClassName(name); }

// "%d" after the prefix: an optional sign and at least one digit.
bool readsAsInteger(const char* text, int* value) {
  // Accepts an optional sign followed by a digit, then parses from the start of the text with
  // strtoll and clamps to the int range. Trailing text is ignored: "12abc" reads 12, while "x1"
  // and a lone "+" are rejected.
  const char* p = text;
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *value = int(v);
  return true;
}

}  // namespace

// A qsort comparator over an array of CActor pointers. It orders actors by name without regard to
// case, and the same pointer on both sides compares equal without reading the names.
int actorNameListCmpFunc(const void* a, const void* b) {
  const CActor* x = *static_cast<CActor* const*>(a);
  const CActor* y = *static_cast<CActor* const*>(b);
  if (x == y) return 0;
  return __qel_stricmp(x->name, y->name);
}

// Sorts in ascending priority, so an actor with priority -1 comes before one with 3.
int actorSortByProcessPriority(const void* a, const void* b) {
  const int x = (*static_cast<CActor* const*>(a))->processPriority;
  const int y = (*static_cast<CActor* const*>(b))->processPriority;
  return x < y ? -1 : (x > y ? 1 : 0);   // compared, never subtracted
}

// ---- the actor list ------------------------------------------------------------

void CGameBase::addActorToList(CActor* actor) {
  if (!actor) return;
  // An unnamed actor is named before it is linked in. This keeps every actor in the main list
  // named when the name index is built.
  if (!actor->name[0]) giveActorUniqueName(actor);
  actor->addToEndOfList(&lastActor, &firstActor);
  actorListChanged = true;
  // A count of -1 marks the sorted name index as stale. The next findActorByName or
  // findActorsByWildcard rebuilds it.
  nameIndexCount = -1;
}

void CGameBase::removeActorFromList(CActor* actor) {
  actorListChanged = true;
  nameIndexCount = -1;
  // The flags change even for an actor that is not in the main list. Only an actor whose list head
  // is the main list is unlinked, so a recycled actor stays in the recycler.
  if (actor && actor->listHead == &firstActor) actor->detachFromList();
}

void CGameBase::updatePointerToLastActorInList(CActorBase* actor) {
  if (!actor) return;
  // The new tail is read from the actor's own previous link, so this gives the right tail only
  // while that link is still intact.
  if (actor == lastActor) lastActor = actor->getPrevActorInSituation();
  else if (actor == lastRecycledActor) lastRecycledActor = actor->getPrevActorInSituation();
}

void CGameBase::removeFromSetActorList(CActor* actor) {
  // Each array is compacted in place, keeping order and dropping every entry equal to the actor,
  // duplicates included.
  int kept = 0;
  for (int i = 0; i < setActorCount; ++i)
    if (setActorList[i] != actor) setActorList[kept++] = setActorList[i];
  setActorCount = kept;
  kept = 0;
  for (int i = 0; i < activeSetActorCount; ++i)
    if (activeSetActorList[i] != actor) activeSetActorList[kept++] = activeSetActorList[i];
  activeSetActorCount = kept;
  for (CActor** list : {characterList, waterActorList, windActorList, triggerActorList}) {
    int* count = list == characterList ? &characterCount
                 : list == waterActorList ? &waterActorCount
                 : list == windActorList ? &windActorCount
                                          : &triggerActorCount;
    kept = 0;
    for (int i = 0; i < *count; ++i)
      if (list[i] != actor) list[kept++] = list[i];
    *count = kept;
  }
  kept = 0;
  for (int i = 0; i < simulatedCharacterCount; ++i)
    if (simulatedCharacters[i].actor != actor) simulatedCharacters[kept++] = simulatedCharacters[i];
  simulatedCharacterCount = kept;
  // An actor may leave while processActorProcessList walks: the walk stays on
  // the entry it was at, so every actor still listed is processed once.
  kept = 0;
  // Each removed entry at or before the walk index moves the walk back one step. With [A,B,C] and
  // the walk at 1 (on B), removing B leaves [A,C] and walk 0, and the walk's ++ then lands on C.
  // When no walk is running the index is -1, so it is never changed.
  int walk = actorProcessWalk;
  for (int i = 0; i < actorProcessList.n(); ++i) {
    if (actorProcessList[i] != actor) actorProcessList[kept++] = actorProcessList[i];
    else if (i <= actorProcessWalk) --walk;
  }
  actorProcessWalk = walk;
  actorProcessList.n(kept);
  if (gSimActor == actor) gSimActor = nullptr;
}

void CGameBase::aboutToRemoveActor(CActor* actor) {
  // Takes the actor out of every actor group.
  for (int i = 0; i < actorGroups.n(); ++i) actorGroups[i]->removeByPointer(actor);
}

void CGameBase::enableActor(CActorBase* actor, bool enable) {
  if (!actor) return;
  bool notified = false;
  // An actor that is already enabled and asked to enable only refreshes its enabled frame.
  // Disabling a disabled actor, or any other create status, does nothing.
  if (actor->createStatus == CActorBase::kCreateStatusEnabled) {
    if (enable) {
      actor->enabledFrame = gFrameNumber;
    } else {
      actor->onEnabled(false);
      notified = true;
    }
  } else if (actor->createStatus == CActorBase::kCreateStatusDisabled && enable) {
    actor->enabledFrame = gFrameNumber;
    actor->onEnabled(true);
    notified = true;
  }
  // The set lists are flagged for rebuild only when onEnabled was actually called.
  if (notified) actorListChanged = true;
}

void CGameBase::enableActorsInLevelSection(const char* sectionName, bool enable) {
  int section = -1;
  // Section numbers are 1-based: a match at levelSections[2] gives section 3. A null or unmatched
  // name leaves -1, so only actors whose section is -1 are affected.
  for (int i = 0; i < kMaxLevelSections && sectionName; ++i) {
    if (__qel_stricmp(levelSections[i], sectionName) == 0) {
      section = i + 1;
      break;
    }
  }
  for (CActor* actor = firstActor; actor;) {
    // The next link is read before enable runs, so the walk does not depend on the actor's links
    // afterwards.
    CActor* next = actor->nextActor;
    if (actor->levelSection == section) actor->enable(enable);
    actor = next;
  }
}

// ---- names -------------------------------------------------------------------------

void CGameBase::giveActorUniqueName(CActor* actor) {
  if (!actor) return;
  const char* base = actor->getClassName();
  // The name is built from the class name with a leading 'C' dropped. "CDoor" becomes base "Door",
  // giving "Door0" when no "Door" numbers exist yet.
  if (base[0] == 'C') ++base;
  char unique[32];
  makeUniqueActorName(unique, base);
  std::memcpy(actor->name, unique, sizeof actor->name);
}

// Numbers names past the largest one already used. It scans both the main list and the recycler
// for names starting with the base (ignoring case) and reads the number that follows. With
// "Door3", "door10" and "Doorway", the largest is 10, so it tries "Door11".
void CGameBase::makeUniqueActorName(char* out, const char* base) {
  if (!base) base = "";
  int n = int(std::strlen(base));
  // At most 30 base characters take part, both in matching and in the name.
  if (n > 30) n = 30;
  int largest = -1;
  for (CActor* list : {firstActor, firstRecycledActor}) {
    for (CActor* actor = list; actor; actor = actor->nextActor) {
      if (__qel_strnicmp(actor->name, base, n) != 0 || int(std::strlen(actor->name)) < n) continue;
      int number;
      if (readsAsInteger(actor->name + n, &number) && number > largest) largest = number;
    }
  }
  nameIndexCount = -1;
  // The number after the largest; a number at INT_MAX has no successor, so it
  // starts over from 0 and the existence check below finds a free one.
  int number = largest == INT32_MAX ? 0 : largest + 1;
  char candidate[64];
  for (;;) {
    int keep = n;
    for (;;) {
      // If base plus number exceeds 31 characters, base characters are dropped from the end until
      // it fits. A 30-character base with number 12 keeps 29 base characters, giving 31.
      std::snprintf(candidate, sizeof candidate, "%.*s%d", keep, base, number);
      if (std::strlen(candidate) <= 31 || keep == 0) break;
      --keep;
    }
    candidate[31] = '\0';
    // Existence is checked through the name index, which holds only main-list actors. Recycled
    // names affect the numbering but not this check.
    if (!findActorByName(candidate)) break;
    number = number == INT32_MAX ? 0 : number + 1;
  }
  // Copies 32 bytes, so out must hold at least 32.
  std::memcpy(out, candidate, 32);
  nameIndexCount = -1;
}

namespace {
// Rebuilds the name index from the main list only, sorted by name without case. More than
// kMaxSetActors actors is fatal.
void rebuildNameIndex(CGameBase& game) {
  int count = 0;
  for (CActor* actor = game.firstActor; actor; actor = actor->nextActor) {
    if (count >= kMaxSetActors) GTFO("Too many actors in situation (max is %d)", kMaxSetActors);
    game.nameIndex[count++] = actor;
  }
  std::qsort(game.nameIndex, size_t(count), sizeof(CActor*), actorNameListCmpFunc);
  game.nameIndexCount = count;
}
}  // namespace

CActor* CGameBase::findActorByName(const char* name) {
  if (!name) return nullptr;
  if (nameIndexCount < 0) rebuildNameIndex(*this);
  // A binary search over the index without regard to case. When several actors share a name,
  // whichever one the search meets is returned.
  int low = 0, high = nameIndexCount - 1;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const int c = __qel_stricmp(nameIndex[mid]->name, name);
    if (c == 0) return nameIndex[mid];
    if (c < 0) low = mid + 1;
    else high = mid - 1;
  }
  return nullptr;
}

int CGameBase::findActorsByWildcard(CActorGroup* group, const char* pattern) {
  if (!group || !pattern) return 0;
  char drive[kPathComponentSize], directory[kPathComponentSize], part[kPathComponentSize], extension[kPathComponentSize];
  // Only the name part of the split pattern is matched against actor names.
  splitFilename(pattern, drive, directory, part, extension);
  if (!part[0]) return 0;
  const int prefix = int(std::strcspn(part, "*?"));
  // The characters before the first '*' or '?' form a literal prefix used to narrow the search. A
  // pattern that starts with a wildcard matches nothing and returns 0.
  if (prefix == 0) return 0;
  if (nameIndexCount < 0) rebuildNameIndex(*this);
  // A lower-bound search for the first name whose leading prefix characters compare at or after
  // the pattern's prefix.
  int low = 0, high = nameIndexCount;
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (__qel_strnicmp(nameIndex[mid]->name, part, prefix) < 0) low = mid + 1;
    else high = mid;
  }
  int added = 0;
  // Walks forward while names keep the prefix, adding each one that fully matches. For "Door*"
  // only names beginning "door" in any case are visited.
  for (int i = low; i < nameIndexCount && __qel_strnicmp(nameIndex[i]->name, part, prefix) == 0; ++i) {
    if (simplePatternMatch(part, nameIndex[i]->name, false)) {
      group->add(nameIndex[i]);
      ++added;
    }
  }
  return added;
}

// ---- the transient recycler -----------------------------------------------------------

void CGameBase::addActorToTransientRecycler(CActor* actor) {
  // Only dynamic actors are recycled. The actor leaves the BSP, its groups and the main list
  // before joining the recycler, and its name is kept so numbering still counts it.
  if (!actor || !(actor->flags & CActorBase::eFlag_Dynamic)) return;
  actor->removeFromBsp();
  aboutToRemoveActor(actor);
  removeActorFromList(actor);
  if (!actor->name[0]) giveActorUniqueName(actor);
  actor->addToEndOfList(&lastRecycledActor, &firstRecycledActor);
}

bool CGameBase::despawnDynamicActor(CActor* actor) {
  if (!actor) return false;
  // Returns true for any non-null actor, including a non-dynamic one the recycler ignored.
  addActorToTransientRecycler(actor);
  return true;
}

CActor* CGameBase::getActorFromTransientRecycler(const char* className) {
  const CEntityClassType* type = className ? classNamed(className) : nullptr;
  // An unknown or null class name yields null.
  if (!type) return nullptr;
  for (CActor* actor = firstRecycledActor; actor; actor = actor->nextActor) {
    // The class type must be equal, so an actor of a derived class is not reused.
    if (actor->getClassType() != type) continue;
    actor->detachFromList();
    if (!actor->name[0]) giveActorUniqueName(actor);
    // Re-entering the main list also flags the set lists and name index for rebuild.
    addActorToList(actor);
    return actor;
  }
  return nullptr;
}

CActor* CGameBase::spawnDynamicActor(CActor* templateActor, const CVector& position, const CVector& angles) {
  if (!templateActor) return nullptr;
  CActor* actor = nullptr;
  for (CActor* recycled = firstRecycledActor; recycled; recycled = recycled->nextActor) {
    // Prefers a recycled actor created from the same template. It is unlinked from the recycler
    // but not added to the main list here.
    if (recycled->m_templateSource == templateActor) {
      actor = recycled;
      actor->detachFromList();
      break;
    }
  }
  if (!actor) {
    char error[kEntityErrorSize];
    // Otherwise a new actor is created from the template. On failure null is returned and the
    // error text is not used.
    actor = CActor::createDynamic(templateActor, error, sizeof error);
    if (!actor) return nullptr;
  }
  CMatrix rotation;
  // Angles x, y and z become Euler angles, then a rotation matrix for the warp.
  CActorBase::rotationFromAngles(CEulerAngles(angles.x, angles.y, angles.z), rotation);
  actor->warpTo(position, rotation, false);
  return actor;
}

// ---- set lists ------------------------------------------------------------------------

void CGameBase::buildSetActorList() {
  // Takes every main-list actor, inserting each into the BSP. More than kMaxSetActors is fatal.
  setActorCount = 0;
  for (CActor* actor = firstActor; actor; actor = actor->nextActor) {
    if (setActorCount >= kMaxSetActors) GTFO("CGameBase::buildSetActorList - Too many actors in current set!");
    setActorList[setActorCount++] = actor;
    actor->insertIntoBsp();
  }
  buildCharacterList();
  // Forces the next buildActiveSetActorList to run.
  actorListChanged = true;
}

void CGameBase::buildActiveSetActorList() {
  // Does nothing unless an add, remove or enable change set the flag.
  if (!actorListChanged) return;
  actorListChanged = false;
  setActorCount = 0;
  activeSetActorCount = 0;
  for (CActor* actor = firstActor; actor; actor = actor->nextActor) {
    // The set list holds only actors reported enabled, and the active list is the subset that also
    // carries eFlag_Enabled. BSP membership follows isEnabled, where a negative bspLeaf means not
    // inserted.
    if (actor->isEnabled()) {
      if (setActorCount >= kMaxSetActors)
        GTFO("CGameBase::buildActiveSetActorList - Too many actors in current set!");
      setActorList[setActorCount++] = actor;
      if (actor->flags & CActorBase::eFlag_Enabled) activeSetActorList[activeSetActorCount++] = actor;
      if (actor->bspLeaf < 0) actor->insertIntoBsp();
    } else if (actor->bspLeaf >= 0) {
      actor->removeFromBsp();
    }
  }
}

void CGameBase::buildCharacterList() {
  characterCount = waterActorCount = windActorCount = triggerActorCount = 0;
  // The process list is emptied here, so buildActorProcessList has to run again before processing.
  actorProcessList.n(0);
  const CEntityClassType* character = classNamed("CCharacter");
  const CEntityClassType* water = classNamed("CWaterActorBase");
  const CEntityClassType* wind = classNamed("CWindActor");
  const CEntityClassType* trigger = classNamed("CTrigger");
  constexpr bool multiplayer = false;   // this game never enables it
  for (int i = 0; i < setActorCount; ++i) {
    CActor* actor = setActorList[i];
    // The first matching type wins, so an actor goes into at most one list, checked as character,
    // then water, then wind.
    if (character && actor->isOfTypeHash(character->nameHash)) {
      characterList[characterCount++] = actor;
    } else if (water && actor->isOfTypeHash(water->nameHash)) {
      if (waterActorCount >= kMaxWaterActors) GTFO("Too many water actors in the set.");
      waterActorList[waterActorCount++] = actor;
    } else if (wind && actor->isOfTypeHash(wind->nameHash)) {
      if (windActorCount >= kMaxWindActors) GTFO("Too many wind actors in the set.");
      windActorList[windActorCount++] = actor;
    } else if (multiplayer && trigger && actor->isOfTypeHash(trigger->nameHash)) {
      if (triggerActorCount >= kMaxTriggerActors) GTFO("Too many trigger actors in the set.");
      triggerActorList[triggerActorCount++] = actor;
    }
  }
}

// ---- heroes -----------------------------------------------------------------------

bool CGameBase::setHero(CActor* actor, int index) {
  // Any earlier entry for this actor is cleared first. A full list returns false even when a slot
  // index is given.
  if (actor) removeHero(actor);
  if (gHeroCount >= kMaxHeroes) return false;
  if (index < 0) {
    if (actor) gHeroList[gHeroCount++] = actor;
  } else if (index < kMaxHeroes) {
    if (actor) {
      gHeroList[index] = actor;
      // Setting slot 3 while the count is 1 raises the count to 4 and leaves slots 1 and 2 as they
      // were. A null actor clears its slot without lowering the count.
      if (gHeroCount < index + 1) gHeroCount = index + 1;
    } else {
      gHeroList[index] = nullptr;
    }
  }
  return true;
}

// ---- the process list ---------------------------------------------------------------------

void CGameBase::buildActorProcessList() {
  // With no heroes the previous process list is left in place.
  if (gHeroCount == 0) return;
  const CEntityClassType* character = classNamed("CCharacter");
  const auto isCharacter = [&](const CActor* a) { return character && a->isOfTypeHash(character->nameHash); };

  simulatedCharacterCount = 0;
  for (int h = 0; h < gHeroCount; ++h) {
    CActor* hero = gHeroList[h];
    // Enabled hero characters take the first table slots with key 0. The replacement search below
    // starts at index gHeroCount.
    if (hero && isCharacter(hero) && hero->isEnabled() && simulatedCharacterCount < kMaxSimulatedCharacters)
      simulatedCharacters[simulatedCharacterCount++] = {hero, 0.0f};
  }

  // Room distances are reset, then lowered from each hero's position. Rooms visible in any game
  // view are set to 0, so they fall within any non-negative radius.
  gPortalSet->resetSimDistances();
  for (int h = 0; h < gHeroCount; ++h)
    if (gHeroList[h]) gPortalSet->updateSimDistancesFromPoint(gHeroList[h]->pos);
  for (int v = 0; v < gGameViewCount; ++v) {
    const CBaseView* view = gGameViewList[v];
    if (!view) continue;
    for (int i = 0; i < view->visibleRoomCount && i < CBaseView::kMaxVisibleRooms; ++i)
      if (CRoom* room = gPortalSet->getRoom(view->visibleRooms[i])) room->simulationDistance = 0.0f;
  }

  Array<CActor*> ordinary;
  for (int i = 0; i < setActorCount; ++i) {
    CActor* actor = setActorList[i];
    if (!(actor->flags & CActorBase::eFlag_Processable)) continue;
    bool selected = (actor->flags & CActorBase::eFlag_ProcessAlways) != 0;
    // Without eFlag_ProcessAlways, an actor is selected when any of its rooms is within its
    // process radius.
    for (int r = 0; !selected && r < actor->roomCount && r < CActorBase::kMaxRooms; ++r) {
      const CRoom* room = gPortalSet->getRoom(actor->rooms[r]);
      selected = room && room->simulationDistance <= actor->processRadius;
    }
    const bool processing = (actor->flags & CActorBase::eFlag_Processing) != 0;
    if (!selected) {
      if (processing) actor->stopProcessing(CActorBase::EStopProcessingReason(2));
      continue;
    }
    const bool hero = isHero(actor);
    // Non-characters, and dead non-hero characters (state 2 or more), go to the ordinary list and
    // start processing if needed.
    if (!isCharacter(actor) || (actor->getDeadState() >= 2 && !hero)) {
      if (!processing) actor->startProcessing();
      ordinary.add() = actor;
      continue;
    }
    if (hero) continue;   // in the table already
    // The key is the smallest squared distance to any hero, starting from a fixed cap.
    float key = 1073676288.0f;
    for (int h = 0; h < gHeroCount; ++h) {
      if (!gHeroList[h]) continue;
      const CVector d = actor->pos - gHeroList[h]->pos;
      key = std::min(key, d.x * d.x + d.y * d.y + d.z * d.z);
    }
    // The table grows only while it is empty. After that, a character can enter only by replacing
    // an entry.
    if (simulatedCharacterCount == 0) {
      simulatedCharacters[simulatedCharacterCount++] = {actor, key};
      continue;
    }
    int replace = -1;
    // Replaces the non-hero entry with the largest key above this one. With keys {0, 50, 200}, a
    // key of 100 replaces 200, and a key of 300 replaces nothing.
    for (int e = gHeroCount; e < simulatedCharacterCount; ++e)
      if (simulatedCharacters[e].key > key && (replace < 0 || simulatedCharacters[e].key > simulatedCharacters[replace].key))
        replace = e;
    if (replace >= 0) {
      CActor* out = simulatedCharacters[replace].actor;
      if (out->flags & CActorBase::eFlag_Processing) out->stopProcessing(CActorBase::EStopProcessingReason(2));
      simulatedCharacters[replace] = {actor, key};
    }
  }

  // The sort is stable, so equal priorities keep set-list order.
  std::stable_sort(ordinary.data, ordinary.data + ordinary.n(),
                   [](CActor* a, CActor* b) { return actorSortByProcessPriority(&a, &b) < 0; });
  actorProcessList.n(0);
  // Table characters come first in table order, followed by the ordinary actors.
  for (int i = 0; i < simulatedCharacterCount; ++i) {
    CActor* actor = simulatedCharacters[i].actor;
    if (!(actor->flags & CActorBase::eFlag_Processing)) actor->startProcessing();
    actorProcessList.add() = actor;
  }
  for (int i = 0; i < ordinary.n(); ++i) actorProcessList.add() = ordinary[i];
}

void CGameBase::processActorProcessList() {
  // The walk index is a member, so removeFromSetActorList can shift it while actors are removed
  // mid-walk. Only entries still flagged as processing are processed.
  for (actorProcessWalk = 0; actorProcessWalk < actorProcessList.n(); ++actorProcessWalk) {
    CActor* actor = actorProcessList[actorProcessWalk];
    gSimActor = actor;
    if (actor->flags & CActorBase::eFlag_Processing) actor->process(m_fFrameTime);
    gSimActor = nullptr;
  }
  // A walk index of -1 means no walk is running.
  actorProcessWalk = -1;
}
