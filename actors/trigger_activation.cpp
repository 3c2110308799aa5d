// The trigger's frame: which actors are inside, the enter / inside / leave
// bookkeeping with the side an actor came from, the edges and the periodic
// onEvent, and the player-focus test made while a view's display list is built.
#include <cfloat>
#include <cmath>
#include <utility>

#include "actors/trigger.h"
#include "collision/collide_main.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "world/portal.h"

namespace {

// The entry parameter of the segment start + s * delta (s in [0, 1]) into the
// box: 0 when the start is inside, -1 when the segment misses it.
float segmentEntryIntoBox(const CBoundingBox3D& box, const CVector& start, const CVector& delta) {
  // Slab test: enter ends as the latest per-axis entry parameter and leave as the earliest exit.
  // For example, a box with x in [0, 2], start x -1 and delta x 4 give t0 0.25 and t1 0.75 on that
  // axis.
  float enter = -FLT_MAX, leave = FLT_MAX;
  for (int a = 0; a < 3; ++a) {
    // A zero delta cannot be divided by, so the segment stays in this slab only if its start
    // already lies in it.
    if (delta[a] == 0.0f) {
      if (start[a] < box.min[a] || start[a] > box.max[a]) return -1.0f;
      continue;
    }
    float t0 = (box.min[a] - start[a]) / delta[a];
    float t1 = (box.max[a] - start[a]) / delta[a];
    // A negative delta makes t0 the exit, so the two are swapped to keep t0 as the entry.
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > enter) enter = t0;
    if (t1 < leave) leave = t1;
  }
  // Slabs that do not overlap, or a box lying wholly behind the start, are a miss. An entry past 1
  // is not rejected here; the caller checks it.
  if (enter > leave || leave < 0.0f) return -1.0f;
  return enter < 0.0f ? 0.0f : enter;
}

// These are the six activation types processAutonomy handles. Any other type clears
// eFlag_Processable before any event is raised.
bool isProcessedType(int type) {
  switch (type) {
    case eTriggerActivation_ContainsActor:
    case eTriggerActivation_Flow:
    case eTriggerActivation_CameraInside:
    case eTriggerActivation_ActorOrCamera:
    case eTriggerActivation_PlayerLooksAt:
    case eTriggerActivation_PlayerNear:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A code of 0 from codePoint means inside, as everywhere in this file. Without a main view the
// answer is false.
bool CTrigger::mainCameraInside() const { return gMainView && codePoint(gMainView->position) == 0; }

// Compares the handles' pointers, so an entry whose actor is gone never matches a live actor.
bool CTrigger::isTracked(const CActor* actor) const {
  for (int i = 0; i < trackedCount; ++i)
    if (tracked[i].actor.ptr() == actor) return true;
  return false;
}

void CTrigger::processAutonomy(float dt) {
  if (!isProcessedType(activationType)) {
    flags &= ~uint32_t(eFlag_Processable);
    return;
  }
  bool now = false;
  switch (activationType) {
    case eTriggerActivation_PlayerLooksAt:
    case eTriggerActivation_PlayerNear:
      // focusedThisFrame is set only by focusOf while the display list is built. Clearing it here
      // means the next display pass must set it again, or a leave is raised with no actor.
      now = focusedThisFrame;
      if (focusedLastFrame && !focusedThisFrame) raise(actorLeaveEvent, nullptr);
      else if (!focusedLastFrame && focusedThisFrame) raise(actorEnterEvent, nullptr);
      focusedLastFrame = focusedThisFrame;
      focusedThisFrame = false;
      break;
    case eTriggerActivation_CameraInside:
      now = mainCameraInside();
      break;
    case eTriggerActivation_ActorOrCamera:
      // False means a raised event disabled the trigger. The method returns without touching
      // active or the timer.
      if (!processNearbyActors(now)) return;
      now = now || mainCameraInside();
      break;
    default:   // contains actor, flow
      if (!processNearbyActors(now)) return;
      break;
  }

  // The timer keeps counting down while the trigger is inactive, so the first active frame can
  // fire onEvent at once. With period 2 and dt 0.5, it fires on frame 1, then on frame 5.
  eventTimer -= dt;
  if (eventTimer < 0.0f) eventTimer = 0.0f;
  const bool previous = active;
  active = now;
  if (active) {
    // The rising edge runs before onEvent, and either command may disable the trigger, hence the
    // checks.
    if (!previous && isSet(risingEdgeEvent)) callEventCommandPassingThis(risingEdgeEvent);
    if (!stillEnabled()) return;
    if (isSet(onEvent) && eventTimer <= 0.0f) {
      raise(onEvent, nullptr);
      if (stillEnabled()) eventTimer = onEventPeriod;
    }
  } else if (previous && isSet(fallingEdgeEvent)) {
    callEventCommandPassingThis(fallingEdgeEvent);
  }
}

// Actors are tracked out to boundingRadius plus kTrackingMargin, so an actor outside still has a
// code. That code gives the side it enters from later.
bool CTrigger::processNearbyActors(bool& activeNow) {
  const float reach = boundingRadius + kTrackingMargin;
  const float reachSq = reach * reach;
  // Raises and reports whether the trigger is still enabled afterwards.
  const auto raised = [this](const CEventCommand& command, CActor* actor) {
    raise(command, actor);
    return stillEnabled();
  };

  // Part A: the tracked actors.
  for (int i = 0; i < trackedCount;) {
    STrackedActor& entry = tracked[i];
    CActor* actor = entry.actor.ptr();
    bool keep = false;
    // A disabled actor keeps its entry and code untouched and does not make the trigger active.
    if (actor && !actor->isEnabled()) {
      ++i;
      continue;
    }
    if (actor) {
      const int previous = entry.code;
      const CVector focus = actor->getBoundsCenter();
      const int code = codePoint(focus);
      const bool valid = isValidOriginator(actor);
      // An invalid originator inside is dropped, with a leave event if it had been inside.
      if (code == 0) {
        if (!valid) {
          if (previous == 0 && !raised(actorLeaveEvent, actor)) return false;
        } else {
          // The previous code gives the side: positive raises the upstream enter, negative the
          // downstream one. Then the plain enter is raised, and an inside event every frame.
          if (previous > 0 && !raised(actorEnterUpStreamEvent, actor)) return false;
          if (previous < 0 && !raised(actorEnterDownStreamEvent, actor)) return false;
          if (previous != 0 && !raised(actorEnterEvent, actor)) return false;
          if (!raised(actorInsideEvent, actor)) return false;
          activeNow = true;
          keep = true;
        }
      } else {
        // On leaving, the new code picks the side: negative raises the upstream leave, positive
        // the downstream one. The plain leave follows.
        if (previous == 0) {
          if (!raised(code < 0 ? actorLeaveUpStreamEvent : actorLeaveDownStreamEvent, actor)) return false;
          if (!raised(actorLeaveEvent, actor)) return false;
        }
        // Outside, an entry survives only while valid and within reach. Past that it is dropped
        // and must be found again in part B.
        keep = valid && (focus - pos).lengthSq() <= reachSq;
      }
      if (keep) {
        entry.code = code;
        ++i;
        continue;
      }
    }
    // Swap-with-last removal: i stays, so the moved entry is examined next, and the table's order
    // is not kept.
    tracked[i] = tracked[trackedCount - 1];
    --trackedCount;
  }

  // Part B: actors not tracked yet.
  CActor* found[kMaxSurroundings];
  int foundCount = 0;
  // An explicit candidate list replaces the vicinity search entirely. Null handles in it are
  // skipped.
  if (candidateCount > 0) {
    for (int i = 0; i < candidateCount; ++i)
      if (CActor* candidate = candidates[i].ptr()) found[foundCount++] = candidate;
  } else if (filterHeroExclusive != 1 && gPortalSet) {
    // A class filter of "CActor" in any letter case means no filter.
    const char* classes = __qel_stricmp(allowedActorClasses, "CActor") == 0 ? nullptr : static_cast<const char*>(allowedActorClasses);
    foundCount = gPortalSet->findActorsInVicinity(pos, reach, found, kMaxSurroundings, classes, 0xFFFFFFFFu);
  }
  CActor* heroes[kMaxHeroes];
  int heroCount = 0;
  if (filterHeroExclusive != 0)
    for (int h = 0; h < gHeroCount && h < kMaxHeroes; ++h)
      if (gHeroList[h]) heroes[heroCount++] = gHeroList[h];

  // An actor listed both in found and among the heroes is handled once: after being tracked, its
  // second occurrence fails isTracked.
  for (int n = 0; n < foundCount + heroCount; ++n) {
    CActor* actor = n < foundCount ? found[n] : heroes[n - foundCount];
    const CVector focus = actor->getBoundsCenter();
    if ((focus - pos).lengthSq() > reachSq || actor == this || !isValidOriginator(actor) || isTracked(actor))
      continue;
    const int code = codePoint(focus);
    // An actor first met inside gets enter and inside but no side event, since it has no previous
    // code.
    if (code == 0) {
      if (!raised(actorEnterEvent, actor)) return false;
      if (!raised(actorInsideEvent, actor)) return false;
      activeNow = true;
    }
    // With the table full the actor is not recorded, so it is met as new again next frame.
    if (trackedCount < kMaxTracked) {
      tracked[trackedCount].actor = HActor(actor);
      tracked[trackedCount].code = code;
      ++trackedCount;
    }
  }
  return true;
}

// The method always returns false; its only work is the focus test for the two player-focus types,
// between the paired instance and instanceRestore.
bool CTrigger::addToDisplayList(CDisplayList& list) {
  if (activationType != eTriggerActivation_PlayerLooksAt && activationType != eTriggerActivation_PlayerNear)
    return false;
  list.instance(pos, rotation);
  if (list.checkBox(localBox, 2) & 2) focusOf();
  list.instanceRestore();
  return false;
}

bool CTrigger::focusOf() {
  // playerFocusDistance is both the horizontal radius around the trigger and the length of the
  // look ray.
  const float reach = playerFocusDistance;
  for (int h = 0; h < gHeroCount && h < kMaxHeroes; ++h) {
    CActor* hero = gHeroList[h];
    static const int characterHash = CEntityClassTypeRegistry::computeHash("CCharacter");
    if (!hero || !hero->isOfTypeHash(characterHash)) continue;
    const CBaseView* view = static_cast<CCharacterBase*>(hero)->followingView;
    if (!view) continue;
    // Height is ignored. For example, dx 3 and dz 4 give 25, which passes a reach of 5.
    const float dx = hero->pos.x - pos.x, dz = hero->pos.z - pos.z;
    if (dx * dx + dz * dz > reach * reach) continue;
    if (activationType == eTriggerActivation_PlayerNear) return focusedThisFrame = true;

    const float ax = view->orientation.pitch, ay = view->orientation.heading;
    // Pitch 0 with heading 0 gives (0, 0, 1), and a positive pitch points y downward.
    const CVector forward(std::sin(ay) * std::cos(ax), -std::sin(ax), std::cos(ay) * std::cos(ax));
    const CVector start = view->position;
    const CVector delta = forward * reach;
    // The start is offset by pos and rotated, but the delta is only rotated, because it is a
    // direction. This puts the test in the box's own space.
    const float t = segmentEntryIntoBox(localBox, rotation.xformI2B(start - pos), rotation.xformI2B(delta));
    if (t < 0.0f || t > 1.0f) continue;
    // An eye already inside the box counts without a wall test.
    if (t == 0.0f) return focusedThisFrame = true;
    // A wall between the eye and the box hides it.
    CCollisionInfo ray;
    ray.setupRay(start, start + delta * t);
    ray.ignoreAllActors();
    if (!gPortalSet || !gPortalSet->collisionDetection(ray)) return focusedThisFrame = true;
  }
  // Reached when no hero qualifies. focusedThisFrame is left as it was, so another view may
  // already have set it this frame.
  return false;
}
