// What a character's head looks at: a forced actor or point, else the most
// interesting character in view, held for a while and glanced away from.

#include <algorithm>
#include <cmath>

#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "framework/game_base.h"
#include "render/baseview.h"
#include "world/portal.h"

namespace {

constexpr float kRangeSq = 4900.0f;        // 70 ft
constexpr float kRange = 70.0f;
// A point is inside the cone while its distance off the forward axis is below its distance along
// it times this value: 10 ahead admits up to about 56.7 off axis.
constexpr float kTanConeAngle = 5.6713f;   // tan 80 degrees

// Triples a candidate's score in buildObjectList; an actor that does not cast to a character
// counts as silent.
bool isTalking(CActor* actor) {
  auto* c = static_cast<CCharacter*>(CEntity::cast(actor, CCharacter::registryEntry.nameHash));
  return c && (c->voiceInstance.isActive() || c->talkTimeLeft > 0.0f);
}

// Looked at: its position across, the height of its look-at point.
CVector lookPointOf(CActor* actor) {
  const CVector p = actor->getLookAtPoint();
  return CVector(actor->pos.x, p.y, actor->pos.z);
}

}  // namespace

// Returns line of sight, not interest: a point behind the looker scores 0 but can still return
// true. Score is the product of two falloffs. At 10 ahead and 28.36 off axis, the first is 1 -
// 28.36/56.71 = 0.5, the second 1 - 28.36/397 = 0.93, giving about 0.46.
bool testLookatObjectHelper(CCharacter* looker, const CVector& point, float& score) {
  const CVector eye(looker->pos.x, looker->getEyeWPos().y, looker->pos.z);
  const CVector d = point - eye;
  if (d.lengthSq() > kRangeSq) return false;
  // Forward follows the attached view when there is one, else the body's Z axis.
  const CVector forward = looker->followingView ? orient2Delta(looker->followingView->orientation)
                                                : looker->rotation.xformB2I(CVector(0, 0, 1));
  score = 0.0f;
  const float along = forward * d;
  if (along > 0.0f) {
    const float offAxis = (d - forward * along).length();
    if (offAxis < along * kTanConeAngle)
      score = (1.0f - offAxis / (along * kTanConeAngle)) * (1.0f - offAxis / (kRange * kTanConeAngle));
  }
  // Without a portal set, every point in range counts as visible.
  if (!gPortalSet) return true;
  CCollisionInfo ray;
  ray.setupRay(eye, point);
  ray.purpose = 1;
  // Any first hit blocks the view; actors are ignored, so only world geometry hides a point.
  ray.stopAtFirst = true;
  ray.ignoreAllActors();
  return !gPortalSet->collisionDetection(ray);
}

// Orders by descending score, so the sort below puts the most interesting candidate first.
int CCharacterLookatController::scoreSortCmpFunc(const SLookatObject& a, const SLookatObject& b) {
  if (a.score > b.score) return -1;
  if (a.score < b.score) return 1;
  return 0;
}

float CCharacterLookatController::blendTimeForState(ELookatState s) {
  switch (s) {
    case eLookat_Nothing: return 1.0f;
    case eLookat_Newcomer: return 0.5f;
    default: return 0.75f;
  }
}

CVector CCharacterLookatController::localPoint(const CVector& world) const {
  return owner->rotation.xformI2B(world - owner->pos);
}

// Returns the index in objects of the best-scoring candidate absent from the previous list, or -1
// when none is new.
int CCharacterLookatController::buildObjectList() {
  SLookatObject taken[kMaxObjects];
  int count = 0;
  for (SLookatObject& o : taken) o.type = 2;
  const int listed = gGameBase ? gGameBase->characterCount : 0;
  for (int i = 0; i < listed && count < kMaxObjects; ++i) {
    CActor* candidate = gGameBase->characterList[i];
    if (!candidate || candidate == owner || candidate->getDeadState() != 0 || candidate->isHidden()) continue;
    float score = 0.0f;
    if (!testLookatObjectHelper(owner, lookPointOf(candidate), score)) continue;
    SLookatObject& o = taken[count++];
    o.actor = candidate;
    o.wasListed = false;
    // Must run before objects is overwritten below, since it compares against the previous scan.
    for (int k = 0; k < objectCount; ++k)
      if (objects[k].type == 2 && objects[k].actor == candidate) o.wasListed = true;
    o.score = score * (isTalking(candidate) ? 3.0f : 1.0f);
  }
  std::sort(taken, taken + count,
            [](const SLookatObject& a, const SLookatObject& b) { return scoreSortCmpFunc(a, b) < 0; });
  objectCount = 0;
  int newcomer = -1;
  // Candidates are sorted high to low, so the first non-positive score ends the copy; objects
  // keeps only actors in the cone.
  for (int i = 0; i < count && taken[i].score > 0.0f; ++i) {
    objects[objectCount] = taken[i];
    if (newcomer < 0 && !taken[i].wasListed) newcomer = objectCount;
    ++objectCount;
  }
  return newcomer;
}

void CCharacterLookatController::updateLookatData(const SLookatObject& object) {
  if (!owner) return;
  if (object.type == 2 && object.actor)
    updateLookat(localPoint(object.actor->getLookAtPoint()));
  else if (object.type == 3)
    updateLookat(localPoint(current.point));
}

// Every state change restarts stateTime, which the timed transitions in process measure.
void CCharacterLookatController::setState(ELookatState next) {
  if (!owner) return;
  state = next;
  stateTime = 0.0f;
  switch (next) {
    case eLookat_Best:
      current = objects[0];
      break;
    case eLookat_Glance:
      // process enters Glance only with at least two objects, so objects[1] exists. With more, the
      // index runs from 1 to objectCount-2, e.g. 5 objects give 1, 2 or 3.
      if (objectCount < 3)
        secondary = objects[1];
      else
        secondary = objects[1 + nextRandomNumber() % (objectCount - 2)];
      break;
    case eLookat_Nothing:
      current.type = 0;
      break;
    default:
      break;
  }
  // The head is aimed from current, whatever the state; type 0 releases the look-at.
  const float blend = blendTimeForState(next);
  if (current.type == 2 && current.actor)
    activateNewLookat(localPoint(current.actor->getLookAtPoint()), blend, 1.0f);
  else if (current.type == 3)
    activateNewLookat(localPoint(current.point), blend, 1.0f);
  else if (current.type == 0)
    deactivateLookat(1.0f);
}

void CCharacterLookatController::process(float seconds) {
  if (!owner) {
    CLookatController::process(seconds);
    return;
  }
  // A scan runs when this timer drops below zero.
  owner->lookatRescanTime -= seconds;
  stateTime += seconds;
  int found = -1;
  if (owner->lookatRescanTime < 0.0f) {
    float score = 0.0f;
    CVector forcedPoint;
    const bool forcedIsPoint = owner->aiController && owner->aiController->getWLookAtPos(forcedPoint);
    CActor* forcedActor = forcedIsPoint ? nullptr : owner->lookAtTarget;
    // Only the cone decides for a forced target; a wall does not hide it.
    if (forcedIsPoint)
      testLookatObjectHelper(owner, forcedPoint, score);
    else if (forcedActor)
      testLookatObjectHelper(owner, forcedActor->getLookAtPoint(), score);
    if (score > 0.0f) {
      // A forced target that scores keeps the timer at zero, so it is rechecked every frame.
      owner->lookatRescanTime = 0.0f;
      if (forcedActor) {
        current.type = 2;
        if (current.actor != forcedActor || state != eLookat_ForcedActor) {
          current.actor = forcedActor;
          setState(eLookat_ForcedActor);
        }
      } else {
        current.point = forcedPoint;
        current.type = 3;
        if (state != eLookat_ForcedPoint) setState(eLookat_ForcedPoint);
      }
    } else {
      found = buildObjectList();
      // A forced state is left for Best only when someone else is in view; otherwise the next line
      // falls back to Nothing.
      if ((state == eLookat_ForcedActor || state == eLookat_ForcedPoint) && objectCount > 0) setState(eLookat_Best);
      if (objectCount == 0 && state != eLookat_Nothing) setState(eLookat_Nothing);
      // Rescans run every 0.25 to 0.35 s.
      owner->lookatRescanTime = 0.25f + 0.1f * randomUnit();
    }
  }
  switch (state) {
    case eLookat_Glance:
    case eLookat_Newcomer:
      if (stateTime > 2.0f) setState(eLookat_Best);
      break;
    case eLookat_Best:
      // found is set only on frames that rescanned and is -1 otherwise.
      if (found != -1) {
        secondary = objects[found];
        setState(eLookat_Newcomer);
      } else if (stateTime > 5.0f && objectCount >= 2) {
        setState(eLookat_Glance);
      } else if (objects[0].actor != current.actor) {
        setState(eLookat_Best);
      }
      break;
    case eLookat_ForcedActor:
      if (!owner->lookAtTarget) setState(objectCount == 0 ? eLookat_Nothing : eLookat_Best);
      break;
    case eLookat_ForcedPoint:
      break;
    default:
      if (objectCount > 0) setState(eLookat_Best);
      break;
  }
  // Re-aims each frame at the target's present point, since the target and the owner both move.
  updateLookatData(current);
  CLookatController::process(seconds);
}
