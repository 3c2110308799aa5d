// The game camera's follow modes (standard, vehicle inertia, controlled,
// first person, free flying, the slew step) and the world push that keeps the
// camera out of the level geometry.
#include <cmath>

#include "cast/flying_camera_hero.h"
#include "characters/physball_actor.h"
#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "game/game.h"
#include "game/game_view.h"
#include "platform/controls.h"
#include "platform/remote_input.h"
#include "render/debug_draw_tools.h"
#include "render/mini3d.h"
#include "world/portal.h"

namespace {

constexpr float kDegrees = 3.14159265358979323846f / 180.0f;
// Vehicle speed is divided by this to get the speed factor: at 58.666 ft/s the target factor is 2.
constexpr float kVehicleReferenceSpeed = 29.333f;   // ft/s: speed factor 1
constexpr float kVehicleFactorLag = 5.0f;
constexpr float kVehicleAnchorRaise = 6.0f;          // feet
// The vehicle camera sits kVehicleDistance plus kVehicleDistancePerFactor per unit of speed factor
// from its anchor: 35 feet at factor 1, 50 at factor 2.
constexpr float kVehicleDistance = 20.0f, kVehicleDistancePerFactor = 15.0f;
constexpr float kControlledDistanceScale = 5.0f;
constexpr float kInputDeadZone = 0.001f;
constexpr float kFirstPersonPitchLimit = 1.0f;       // radians
constexpr float kFreeFlightSpeed = 20.0f;            // ft/s
constexpr float kSlewRate = 2.0f;                    // rad/s at full input

CMatrix matrixOf(const CEulerAngles& a) {
  CMatrix m;
  m.fromQuatL2P(euler2quat_L2P(a));
  return m;
}

// Multiplies only the 3×3 rotation entries, row of a by column of b; any other entries of r keep
// what CMatrix's constructor gave them.
CMatrix product(const CMatrix& a, const CMatrix& b) {
  CMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  return r;
}

// Exact test that the body Y axis is world up. Only that axis is checked, so a space turned purely
// about the vertical passes, and any tilt fails.
bool isIdentityUp(const CMatrix& m) {
  const CVector up = m.getBodyYAxisInInertialSpace();
  return up.x == 0.0f && up.y == 1.0f && up.z == 0.0f;
}

float lengthOf(const CVector& v) { return std::sqrt(v * v); }

// Checked downcast by the type's registry name hash; callers treat a null result as the actor not
// being a T.
template <class T>
T* actorAs(CActor* actor) {
  return static_cast<T*>(CEntity::cast(actor, T::registryEntry.nameHash));
}

SControlInstance* controlsOf(const CActor* actor) {
  const int player = actor ? actor->getLocalPlayerIndex() : -1;
  return player >= 0 && gGame ? gGame->controlInstance(player) : nullptr;
}

}  // namespace

// Blends a linear and a squared response by curve: curve 1 is linear, 0 is squared, and ±1 always
// maps to ±1. Example: input -0.5 with curve 0.5 gives 0.25 + 0.125, so -0.375.
float CGameView::shapeInput(float input, float curve) {
  if (input >= -kInputDeadZone && input <= kInputDeadZone) return 0.0f;
  const float a = std::fabs(input);
  const float shaped = a * curve + a * (1.0f - curve) * a;
  return input < 0.0f ? -shaped : shaped;
}

// Folds a non-upright reference space into rememberedOrientation, then resets the space to
// identity, so later frames work in world terms.
void CGameView::updateReferenceSpace(float) {
  if (isIdentityUp(referenceSpace)) return;
  // Back to world terms without a jump: the remembered orientation carries the old space.
  rememberedOrientation = product(referenceSpace, matrixOf(rememberedOrientation)).extractPBH();
  referenceSpace.identity();
}

void CGameView::processStandard(float dt) {
  CCharacter* character = actorAs<CCharacter>(referenceActor.ptr());
  if (!character || character->getLocalPlayerIndex() < 0) return;
  updateReferenceSpace(dt);
  followTarget = HActor(character);
  // The lag starts from the last shown orientation, which updateReferenceSpace may have just
  // re-expressed in world terms.
  standardOrientation = rememberedOrientation;

  desiredOrientation = CEulerAngles(character->cameraPitch, character->cameraHeading, 0.0f);
  desiredDistance = sGVarStandard_Dist;
  desiredPivot = CVector(sGVarStandard_PivotX, sGVarStandard_PivotY, 0.0f);
  // Share of the remaining angle closed this frame, capped at 1 so a long frame lands on the
  // target instead of overshooting. A lag of 10 at dt 1/30 closes a third.
  const float headingFactor = std::fmin(sGVarStandard_HeadingLag * dt, 1.0f);
  const float pitchFactor = std::fmin(sGVarStandard_PitchLag * dt, 1.0f);
  const bool cut = transition == eTransition_Cut;
  if (cut) {
    standardPivot = CVector(desiredPivot.x, desiredPivot.y, 0.0f);
    standardOrientation = desiredOrientation;
  } else {
    standardPivot.x = lag(desiredPivot.x, sGVarStandard_PivotLagRateX, standardPivot.x, dt);
    standardPivot.y = lag(desiredPivot.y, sGVarStandard_PivotLagRateY, standardPivot.y, dt);
    standardPivot.z = 0.0f;
    // wrapPi makes the turn take the short way: from 3.0 to -3.0, the raw difference -6.0 wraps to
    // about 0.28.
    standardOrientation.heading += headingFactor * wrapPi(desiredOrientation.heading - standardOrientation.heading);
    standardOrientation.pitch += pitchFactor * wrapPi(desiredOrientation.pitch - standardOrientation.pitch);
    standardOrientation.bank = 0.0f;
  }
  // The pivot turns with the heading: x along the camera's right, y up.
  const float h = standardOrientation.heading;
  const CVector pivot(standardPivot.x * std::cos(h), standardPivot.y, -standardPivot.x * std::sin(h));
  lookAt = character->pos + referenceSpace.xformB2I(pivot);
  // The distance lags from the camera's current distance to the new look-at point, so a distance
  // shortened by last frame's push is eased back out rather than jumping.
  focusDistance = cut ? desiredDistance : lag(desiredDistance, sGVarStandard_DistLagRate, lengthOf(lookAt - position), dt);
  position = lookAt - referenceSpace.xformB2I(orient2Delta(standardOrientation)) * focusDistance;
  desiredFocal = desiredFocalLength(CMini3D::wideScreenFlag != 0);
  fieldOfView = cut ? desiredFocal : lag(desiredFocal, sGVarStandard_FocalLengthLagRate, fieldOfView, dt);
  orientation = product(referenceSpace, matrixOf(standardOrientation)).extractPBH();
  rememberedOrientation = standardOrientation;
  pushCamera(dt);
}

// Keeps the camera's bearing from the anchor, taken from previousPosition, and only rescales its
// distance. With no offset (length 0) the position stays as it was. No push follows in this mode.
void CGameView::processVehicleInertia(float dt) {
  CVehicle* vehicle = actorAs<CVehicle>(referenceActor.ptr());
  if (!vehicle) return;
  vehicleSpeedFactor = lag(vehicle->getSpeed() / kVehicleReferenceSpeed, kVehicleFactorLag, vehicleSpeedFactor, dt);
  const CVector anchor = vehicle->worldCenter + CVector(0.0f, kVehicleAnchorRaise, 0.0f);
  const CVector away = previousPosition - anchor;
  const float length = lengthOf(away);
  if (length > 0.0f) position = anchor + away * ((kVehicleDistance + kVehicleDistancePerFactor * vehicleSpeedFactor) / length);
  lookAt = vehicle->worldCenter;
  orientation = delta2Orient(lookAt - position);
}

// Heading and pitch live on the ball; each frame they are advanced from the shaped stick and
// written back.
void CGameView::processControlled(float dt) {
  CPhysBallActor* ball = actorAs<CPhysBallActor>(referenceActor.ptr());
  if (!ball || ball->getLocalPlayerIndex() < 0) return;
  float heading = ball->cameraHeading, pitch = ball->cameraPitch;
  followTarget = HActor(ball);
  const float x = shapeInput(ball->cameraH, sGVarControlledCamHeadingCurve);
  const float y = shapeInput(ball->cameraP, sGVarControlledCamPitchCurve);
  // Turning the view direction about the world up axis changes its heading;
  // about the horizontal axis across it, its pitch.
  heading = wrapPi(heading + dt * x * sGVarControlledCamHeadingDelta);
  pitch += dt * sGVarControlledCamPitchDelta * y;
  const float low = sGVarControlledCamMinPitch * kDegrees, high = sGVarControlledCamMaxPitch * kDegrees;
  pitch = pitch < low ? low : pitch > high ? high : pitch;
  const CVector direction = orient2Delta(CEulerAngles(pitch, heading, 0.0f));
  const CVector centre = ball->getCenterOfBall();
  // The distance is the game variable times 5: a setting of 4 puts the camera 20 feet back.
  position = centre - direction * (sGVarControlledCamDistance * kControlledDistanceScale);
  lookAt = centre;
  orientation = CEulerAngles(pitch, heading, 0.0f);
  ball->cameraHeading = heading;
  ball->cameraPitch = pitch;
  pushCamera(dt);
  // Re-aimed at the ball centre from wherever the push left the camera.
  orientation = delta2Orient(centre - position);
}

// The eye is at the character raised by the standard pivot height. Heading and bank follow the
// character, and pitch builds from look-up input within ±1 radian. No push follows.
void CGameView::processFirstPerson(float dt) {
  CCharacter* character = actorAs<CCharacter>(referenceActor.ptr());
  if (!character || character->getLocalPlayerIndex() < 0) return;
  updateReferenceSpace(dt);
  followTarget = HActor(character);
  position = character->pos + referenceSpace.xformB2I(CVector(0.0f, sGVarStandard_PivotY, 0.0f));
  orientation.heading = character->orient.heading;
  orientation.bank = character->orient.bank;
  float pitch = orientation.pitch + sGVarQuickLookOffsetPitchLagRate * dt * character->lookUpInput;
  orientation.pitch = pitch < -kFirstPersonPitchLimit ? -kFirstPersonPitchLimit
                      : pitch > kFirstPersonPitchLimit ? kFirstPersonPitchLimit : pitch;
}

// Moves in the camera's own axes at 20 ft/s per unit of input, where stick and buttons add
// together. Heading turns at half its rate variable.
void CGameView::processFreeFlying(float dt) {
  CActor* actor = referenceActor.ptr();
  SControlInstance* controls = controlsOf(actor);
  if (!controls) return;
  if (gEd) gEd->queueText2D("Free Camera", 40, 40, 0xFFFFFFFFu, 1, "Free Camera");
  CVector move(controls->getControlState(eControlCharacterX), 0.0f, -controls->getControlState(eControlCharacterZ));
  if (controls->isPressed(eControlActionRight)) move.x += 1.0f;
  if (controls->isPressed(eControlActionLeft)) move.x -= 1.0f;
  if (controls->isPressed(eControlActionUp)) move.y += 1.0f;
  if (controls->isPressed(eControlActionDown)) move.y -= 1.0f;
  if (controls->isPressed(eControlOk)) move.z += 1.0f;
  if (controls->isPressed(eControlCancel)) move.z -= 1.0f;
  position += matrixOf(orientation).xformB2I(move) * (kFreeFlightSpeed * dt);
  orientation.pitch += sGVarQuickLookOffsetPitchLagRate * dt * controls->getControlState(eControlCameraP);
  orientation.heading += sGVarQuickLookOffsetHeadingLagRate * dt * 0.5f * controls->getControlState(eControlCameraH);
}

// Sets the camera at a world-axis offset from the actor and turns a flying hero's orientation by
// the camera stick. The hero is warped to match before bank is zeroed.
void CGameView::processSlewStep(float dt) {
  referenceSpace.identity();
  CActor* actor = referenceActor.ptr();
  SControlInstance* controls = controlsOf(actor);
  if (!actor || !controls) return;
  position = actor->pos + CVector(sGVarStandard_AimPivotX, sGVarStandard_AimPivotY, sGVarStandard_Dist);
  CFlyingCameraHero* hero = actorAs<CFlyingCameraHero>(actor);
  if (hero) orientation = hero->orient;
  // Controllers of kinds 5 and 6 pitch at half the rate.
  const int kind = controls->port >= 0 && controls->port < kMaxControllers ? gController[controls->port].type : 0;
  const float pitchRate = kind == 5 || kind == 6 ? kSlewRate * 0.5f : kSlewRate;
  orientation.pitch += pitchRate * dt * controls->getControlState(eControlCameraP);
  orientation.heading += kSlewRate * dt * controls->getControlState(eControlCameraH);
  if (hero) hero->warpToEulerAngles(hero->pos, orientation);
  orientation.bank = 0.0f;
}

// Sweeps a sphere from an anchor to the wanted camera position and stops the camera at contact;
// visibilityPosition then sits kPushPullBack nearer the anchor.
void CGameView::pushCamera(float) {
  visibilityPosition = position;
  if (transition == eTransition_Blend) return;
  CActor* target = followTarget.ptr();
  CVector anchor;
  if (gameplayMode == eMode_Standard || gameplayMode == eMode_Controlled) {
    if (!target) return;
    CPhysBallActor* ball = actorAs<CPhysBallActor>(target);
    anchor = ball ? ball->getCenterOfBall() : target->pos;
    // The anchor is moved to the camera's height, so in these modes the sweep runs level from the
    // target.
    anchor.y = position.y;
  } else {
    anchor = lookAt;
  }
  const CVector motion = position - anchor;
  // The negated test stops on a NaN offset as well as a zero one.
  if (!(motion * motion > 0.0f) || !gPortalSet) return;
  CCollisionInfo query;
  query.purpose = 4;
  query.setupMovingSphere(anchor, kPushRadius, motion);
  if (target) query.ignoreActor(target);
  if (!gPortalSet->collisionDetection(query) || query.getResultCount() <= 0) return;
  // Distance along the sweep to contact: t of 0.4 on a 10-foot sweep gives 4 feet.
  const float d = query.t * query.motionLength;
  position = anchor + query.motionDir * d;
  visibilityPosition = anchor + query.motionDir * (d - kPushPullBack);
  focusDistance = lengthOf(lookAt - position);
}
