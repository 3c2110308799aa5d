/*
 * Keeps a flying actor's physics body awake and maintains a wandering intermediate point between
 * the actor and its destination. process re-enables the body, then hands meandering states to
 * processMeander. processMeander keeps the current point while it still lies in a box ahead of the
 * actor toward the destination, and otherwise calls computeMeanderPoint for a fresh random one.
 * Both build their axes with flightFrame.
 */
#include "characters/flight_controller.h"

#include <cmath>

#include "core/random.h"
#include "framework/actor.h"
#include "physics/rigid_body.h"

void CFlightController::process(float dt) {
  if (actor) {
    // A disabled body is re-enabled on every call, whatever the state, before any meander work.
    if (dxBody* body = actor->getODEBody(nullptr); body && !BodyIsEnabled(body)) {
      BodyEnable(body);
      BodyInputNextFrame(body);
    }
  }
  // States 0, 1, 2 and 4 to 7 leave meanderPoint untouched.
  const bool meandering = state == 3 || state >= 8;
  if (meandering) processMeander(dt);
}

void CFlightController::faceActor(CActor* target) {
  facingMode = target ? 2 : 3;
  actorToFace = target;
}

void CFlightController::flightFrame(const CVector& from, const CVector& to, CVector& dir, CVector& side,
                                    CVector& up) {
  dir = to - from;
  dir.normalize();
  // g is the horizontal length of the unit dir. side is that horizontal part turned a quarter turn
  // and normalised, and up is dir × side. For dir (1, 0, 0) this gives side (0, 0, -1) and up (0,
  // 1, 0).
  const float g = std::sqrt(dir.x * dir.x + dir.z * dir.z);
  if (g >= 0.0001f) {
    side = CVector(dir.z / g, 0.0f, -dir.x / g);
    up = CVector(dir.y * side.z, g, -dir.y * side.x);
  } else {
    side = CVector(1.0f, 0.0f, 0.0f);
    // With dir straight up, (0, 1, 0), up comes out as (0, 0, -1).
    up = CVector(0.0f, 0.0f, -dir.y);
  }
}

void CFlightController::processMeander(float) {
  if (!meander || !actor) {
    meanderPoint = destination;
    return;
  }
  const CVector& at = actor->pos;
  // Squared lengths are compared so no square root is taken. Within 5 ft the point is simply the
  // destination.
  if ((destination - at).lengthSq() < kDirectRange * kDirectRange) {
    meanderPoint = destination;
    return;
  }
  CVector dir, side, up;
  flightFrame(at, destination, dir, side, up);
  const CVector m = meanderPoint - at;
  // along is how far the point lies ahead on dir, and destinationAlong is how far the destination
  // lies. A new point is drawn once the old one is under 1 ft ahead, within 1 ft of the
  // destination, or more than kMaxAhead off either cross axis.
  const float along = m * dir;
  const float destinationAlong = (destination - at) * dir;
  if (along < 1.0f || along > destinationAlong - 1.0f || std::fabs(m * side) > kMaxAhead ||
      std::fabs(m * up) > kMaxAhead)
    computeMeanderPoint();
}

void CFlightController::computeMeanderPoint() {
  if (!actor) {
    meanderPoint = destination;
    return;
  }
  const CVector& at = actor->pos;
  const float dist = (destination - at).length();
  // Under 1 ft away there is no room to wander, so the point is the destination.
  if (dist < 1.0f) {
    meanderPoint = destination;
    return;
  }
  CVector dir, side, up;
  flightFrame(at, destination, dir, side, up);
  // a is half the remaining distance, capped at kMaxAhead. Each cross offset is (2u − 1)·a/4. With
  // dist 30, a is 10, and u of 0, 0.5 and 1 give offsets of −2.5, 0 and 2.5 ft.
  const float a = std::fmin(0.5f * dist, kMaxAhead);
  const float u1 = randomUnit();
  const float u2 = randomUnit();
  const float o1 = 0.25f * a * (2.0f * u1 - 1.0f);
  const float o2 = 0.25f * a * (2.0f * u2 - 1.0f);
  meanderPoint = at + dir * a + side * o1 + up * o2;
}
