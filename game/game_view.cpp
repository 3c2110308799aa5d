/*
 * Drives each game view's camera. Each frame, process reads the reference actor's class to choose
 * a gameplay mode and runs that mode's step, or it plays a cinematic instead: a camera path, a
 * fixed path camera looking at a target, or an orbit. It then flags room streaming after long
 * jumps, adds shakes and impacts, and ends transitions. The setters called by scripts and other
 * code only fill the mode, path, orbit, cast and transition fields that process reads on the next
 * frame. The display-list methods add the overlay, chunks and debug drawing, and rendering adds
 * portal fog and the 2D pass.
 */
#include "game/game_view.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "actors/camera_path_actor.h"
#include "actors/vehicle.h"
#include "actors/waypoint.h"
#include "cast/cast_member.h"
#include "cast/flying_camera_hero.h"
#include "characters/physball_actor.h"
#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "core/tweak_table.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "render/debug_draw_tools.h"
#include "render/mini3d.h"
#include "ui/overlay.h"
#include "render/chunk_list.h"
#include "world/portal.h"
#include "world/post_process_fx.h"

using VM = VelmorVirtualMachine;

// ---- tuning ------------------------------------------------------------------------------------
float sGVar_fDriftSpeed = 0.25f;
// Field-of-view angles in degrees. desiredFocalLength turns them into the focal length that
// fieldOfView holds.
float sGVarStandard_FOVAngle = 44.0f;
float sGVarStandard_FOVWideAngle = 40.0f;
float sGVarStandard_Dist = 5.0f;
float sGVarStandard_Pitch = 0.0f;
// Pivot offsets for the standard mode; reset copies them into standardPivot and desiredPivot.
float sGVarStandard_PivotY = 5.5f;
float sGVarStandard_PivotX = 1.0f;
float sGVarStandard_PitchLag = 2.0f;
float sGVarStandard_DistLagRate = 6.0f;
float sGVarStandard_PivotLagRateY = 3.0f;
float sGVarStandard_PivotLagRateX = 3.0f;
float sGVarStandard_AimDist = 3.1f;
float sGVarStandard_AimPivotY = 5.45f;
float sGVarStandard_AimPivotX = 1.45f;
float sGVarStandard_AimHeadingOffset = 0.0f;
float sGVarControlledCamDistance = 5.0f;
float sGVarControlledCamMinPitch = 10.0f;
float sGVarControlledCamMaxPitch = 35.0f;
float sGVarControlledCamPitchDelta = 1.0f;
float sGVarControlledCamHeadingDelta = 5.0f;
float sGVarControlledCamPitchCurve = 1.0f;
float sGVarControlledCamHeadingCurve = 1.0f;
float sGVar_BigHurtDist = 6.0f;
float sGVar_BigHurtPitchDeg = 30.0f;
float sGVar_BigHurtPivotY = 3.0f;
// When both lighting flags are set, unlit mode wins in addToDisplayList.
bool sGVarUseBasicDirectionalLight = false;
bool sGVarUseUnlitMode = false;
float sGVarStandard_HeadingLag = 10.0f;
float sGVarStandard_FocalLengthLagRate = 2.0f;
float sGVarQuickLookOffsetPitchLagRate = 3.0f;
float sGVarQuickLookOffsetHeadingLagRate = 4.0f;
// Blur at the peak of an impact; processCameraShake scales it by the impact factor.
float sGVarImpactBlurAmount = 5.0f;
// When set, free flying overrides the slew step, every cinematic and every gameplay mode in
// process.
bool gbFreeCameraOn = false;

// The kGameViewCount views are built once, on the first call, and each constructor runs reset.
CGameView* theGameViews() {
  static CGameView views[kGameViewCount];
  return views;
}

CGameView& theInsetView() {
  static CGameView view;
  return view;
}

namespace {

constexpr float kViewPi = 3.14159265358979323846f;
constexpr float kDegrees = kViewPi / 180.0f;

CMatrix identityMatrix() {
  CMatrix m;
  m.identity();
  return m;
}

// Euler angles are turned into a matrix through a quaternion.
CMatrix matrixOf(const CEulerAngles& a) {
  CMatrix m;
  m.fromQuatL2P(euler2quat_L2P(a));
  return m;
}

float lengthOf(const CVector& v) { return std::sqrt(v * v); }

template <class T>
T* actorAs(CActor* actor) {
  // Yields null when the actor is not of class T according to its registry name hash.
  return static_cast<T*>(CEntity::cast(actor, T::registryEntry.nameHash));
}

}  // namespace

// ---- construction and reset --------------------------------------------------------------------

CGameView::CGameView() {
  // The shakers are cleared before reset, which clears them again and sets every other field.
  gameShaker.clear();
  scriptShaker.clear();
  reset();
}

float CGameView::desiredFocalLength(bool wide) {
  const float angle = wide ? sGVarStandard_FOVWideAngle : sGVarStandard_FOVAngle;
  // Focal length is 18 / tan(angle / 2). For 44° that is 18 / tan 22° ≈ 44.6; the wide angle of
  // 40° gives 18 / tan 20° ≈ 49.5, a longer lens.
  return 18.0f / std::tan(0.5f * angle * kDegrees);
}

void CGameView::reset() {
  CBaseView::reset();
  referenceActor = HActor();
  followTarget = HActor();
  referenceSpace = identityMatrix();
  gameplayMode = eMode_Standard;
  specialViewMode = 0;
  lookAt = CVector(0, 0, 0);
  focusDistance = desiredDistance = sGVarStandard_Dist;
  // fieldOfView holds a focal length, not an angle.
  fieldOfView = desiredFocal = desiredFocalLength(CMini3D::wideScreenFlag != 0);
  standardPivot = desiredPivot = CVector(sGVarStandard_PivotX, sGVarStandard_PivotY, 0.0f);
  // All the previous positions equal the current one, so the first frame sees no movement.
  previousPosition = visibilityPosition = previousSecondPosition = position;
  previousOrientation = orientation;
  transition = eTransition_Cut;
  transitionTime = 0.0f;
  orientation.pitch = sGVarStandard_Pitch * kDegrees;
  rememberedOrientation = standardOrientation = desiredOrientation = orientation;
  vehicleSpeedFactor = 0.0f;
  cinematicMode = eCinematic_None;
  cameraPath = nullptr;
  pathSpeed = 1.0f;
  pathTime = 0.0f;
  allowQuickLook = false;
  orbitRadius = orbitRps = orbitTargetHeight = orbitOffsetHeight = orbitAngle = 0.0f;
  // -1 marks an orbit with no time limit; process counts down only other values.
  orbitTimeLeft = -1.0f;
  impact = CVector(0, 0, 0);
  impactHit = impactRecovery = impactTimeLeft = 0.0f;
  gameShaker.clear();
  scriptShaker.clear();
  CPostProcessFx::setBlurAmount(0.0f);
  cinematControlOverride = false;
  for (CVector& w : castWaypoints) w = CVector(0, 0, 0);
  castDriftSpeed = castDriftRadius = 0.0f;
  castMinCuts = castMaxCuts = castCutCount = 0;
  setFocusDefault();
  for (SFocus& f : savedFocus) f = SFocus();
  newViewActive = false;
  newViewPosition = CVector(0, 0, 0);
  newViewDriftSpeed = 2.0f;
}

void CGameView::reset(CActor* actor) {
  reset();
  referenceActor = HActor(actor);
  // A physics ball is checked before a character, and only the first match is told that this view
  // follows it.
  if (CPhysBallActor* ball = actorAs<CPhysBallActor>(actor)) ball->followingView = this;
  else if (CCharacter* character = actorAs<CCharacter>(actor)) character->followingView = this;
  transition = eTransition_Cut;
}

void CGameView::applyStreamingCinemat(const CVector& p, const CEulerAngles& a) {
  // While a streamed camera runs with the override on, the streamed pose is ignored.
  if (streamedCamera && cinematControlOverride) return;
  CBaseView::applyStreamingCinemat(p, a);
}

// ---- operations of other parts -----------------------------------------------------------------

void CGameView::shakeDueToScript(float strength, float duration, float rampUp, float rampDown, float speed) {
  scriptShaker.start(strength, duration, rampUp, rampDown, speed);
}

void CGameView::velmor_shakeCamera(float strength, float duration, float rampUp, float rampDown, float speed) {
  // Ramps that do not fit the shake give way to an unramped one at normal speed.
  if (rampUp + rampDown > duration) {
    rampUp = rampDown = 0.0f;
    speed = 1.0f;
  }
  shakeDueToScript(strength, duration, rampUp, rampDown, speed);
}

void CGameView::impactCamera(const CVector& dirMag, float hitDuration, float recoveryDuration) {
  impact = dirMag;
  impactHit = hitDuration;
  impactRecovery = recoveryDuration;
  // A hit of 0.2 s with a recovery of 0.8 s gives a total of 1.0 s.
  impactTimeLeft = hitDuration + recoveryDuration;
}

void CGameView::setCinematCamNone(float transitionDistance, float time) {
  cinematicMode = eCinematic_None;
  transition = eTransition_Cut;
  transitionTime = 0.0f;
  followTarget = HActor();
  // Always the non-wide focal length, even in widescreen.
  fieldOfView = desiredFocalLength(false);
  CActor* hero = referenceActor.ptr();
  // The camera moves without a cut only when time is positive and the hero is closer than
  // transitionDistance; otherwise it cuts.
  if (time > 0.0f && hero && lengthOf(hero->pos - position) < transitionDistance) {
    transition = eTransition_None;
    transitionTime = time;
  }
}

void CGameView::setCinematCamPathActor(CCameraPathActor* path, float time, float, float, bool quickLook) {
  // The two unnamed floats are ignored, and the path starts at time 0.
  velmor_setCameraPathActor(path, time, 0.0f, quickLook ? 1 : 0);
}

void CGameView::velmor_setCameraPathActor(CCameraPathActor* path, float time, float startTime, int quickLook) {
  cinematicMode = eCinematic_CameraPath;
  cameraPath = path;
  pathSpeed = 1.0f;
  pathTime = startTime;
  allowQuickLook = quickLook != 0;
  transition = time > 0.0f ? eTransition_Blend : eTransition_Cut;
  // A time of zero or below gives a cut, with transitionTime 0.
  transitionTime = time > 0.0f ? time : 0.0f;
}

void CGameView::setCinematCamFixed(CCameraPathActor* path, CActor* target, float time) {
  cinematicMode = eCinematic_Fixed;
  cameraPath = path;
  pathSpeed = 1.0f;
  pathTime = 0.0f;
  // A null target keeps the previous followTarget.
  if (target) followTarget = HActor(target);
  transition = time > 0.0f ? eTransition_Blend : eTransition_Cut;
  transitionTime = time > 0.0f ? time : 0.0f;
}

void CGameView::setCinematCamOrbit(CActor* target, float radius, float rps, float targetHeightPct, float offsetHeight,
                                   float initialAngle, float orbitTime) {
  // A null target leaves the camera as it was.
  if (!target) return;
  followTarget = HActor(target);
  orbitRadius = radius;
  orbitRps = rps;
  // For example, 0.5 of a local box 2 units tall aims 1 unit above the target's position.
  orbitTargetHeight = targetHeightPct * (target->localBox.max.y - target->localBox.min.y);
  orbitOffsetHeight = offsetHeight;
  orbitAngle = initialAngle;
  orbitTimeLeft = orbitTime;
  cinematicMode = eCinematic_Orbit;
}

void CGameView::setupCastCamera(const CVector& start, const CVector& middle, const CVector& end, float driftSpeed,
                                float driftRadius, int minCuts, int maxCuts) {
  castWaypoints[0] = start;
  castWaypoints[1] = middle;
  castWaypoints[2] = end;
  castDriftSpeed = driftSpeed;
  castDriftRadius = driftRadius;
  castMinCuts = minCuts;
  castMaxCuts = maxCuts;
  // The cut count restarts, and the view switches to the cast camera.
  castCutCount = 0;
  gameplayMode = eMode_CastCamera;
}

bool CGameView::addCastCameraCutPos(const CVector& p) {
  // When the list is full, the position is logged and dropped. Each successful add resets the
  // drift speed to sGVar_fDriftSpeed.
  if (castCutCount >= kMaxCutPositions) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "addCastCameraCutPos - no room for more than %d cut positions", kMaxCutPositions);
    return false;
  }
  castCutPositions[castCutCount++] = p;
  castDriftSpeed = sGVar_fDriftSpeed;
  return true;
}

void CGameView::CutToNewView(const CVector& p, float driftSpeed) {
  // The current focus is saved so that EndNewView can restore it.
  savedFocus[0] = focus[0];
  savedFocus[1] = focus[1];
  newViewActive = true;
  newViewPosition = p;
  newViewDriftSpeed = driftSpeed;
  focusChanged = true;
}

void CGameView::EndNewView() {
  focus[0] = savedFocus[0];
  focus[1] = savedFocus[1];
  newViewActive = false;
  focusChanged = true;
}

void CGameView::setFocusDefault() {
  focus[0] = SFocus();
  focus[1] = SFocus();
  focusChanged = true;
}

// ---- one frame ---------------------------------------------------------------------------------

void CGameView::process(float dt) {
  // A streamed camera without override owns the view, so nothing here runs. The previous pose is
  // stored before any change, and transitionTime counts down on every frame that gets past this
  // check.
  if (streamedCamera && !cinematControlOverride) return;
  previousPosition = position;
  previousOrientation = orientation;
  previousSecondPosition = visibilityPosition;
  transitionTime -= dt;

  CActor* actor = referenceActor.ptr();
  bool slew = false;
  // The first matching branch wins. A character's cameraStyle 0 means standard, 1 first person,
  // anything else free flying. Any other actor while in vehicle-inertia mode falls back to
  // standard and still moves this frame, even a flying camera hero, which then gets no slew. With
  // an actor of no listed class, or none, process stops here.
  if (actorAs<CPhysBallActor>(actor)) {
    gameplayMode = eMode_Controlled;
  } else if (CCharacter* character = actorAs<CCharacter>(actor)) {
    const int style = character->cameraStyle;
    gameplayMode = style == 0 ? eMode_Standard : style == 1 ? eMode_FirstPerson : eMode_FreeFlying;
  } else if (actorAs<CVehicle>(actor)) {
    gameplayMode = eMode_VehicleInertia;
  } else if (gameplayMode == eMode_VehicleInertia) {
    gameplayMode = eMode_Standard;
  } else if (actorAs<CFlyingCameraHero>(actor)) {
    if (gGame) gGame->processSlewControls();
    slew = true;
  } else if (CCastMember* member = actorAs<CCastMember>(actor)) {
    gameplayMode = member->freeCamera ? eMode_FreeFlying : eMode_CastCamera;
  } else {
    return;
  }

  if (gbFreeCameraOn) {
    processFreeFlying(dt);
  } else if (slew) {
    processSlewStep(dt);
  } else if (cinematicMode == eCinematic_None || cinematControlOverride) {
    switch (gameplayMode) {
      case eMode_Standard: processStandard(dt); break;
      case eMode_VehicleInertia: processVehicleInertia(dt); break;
      case eMode_Controlled: processControlled(dt); break;
      case eMode_FirstPerson: processFirstPerson(dt); break;
      case eMode_FreeFlying: processFreeFlying(dt); break;
      default: break;   // the cast camera leaves the camera where it is
    }
  } else {
    referenceSpace = identityMatrix();
    if ((cinematicMode == eCinematic_Fixed || cinematicMode == eCinematic_CameraPath) && cameraPath) {
      CActor* target = followTarget.ptr();
      pathTime += pathSpeed * dt;
      const float total = cameraPath->getTotalTime();
      // Past the end, a fixed camera wraps only when it has a target, and a path wraps only when
      // its loopType is nonzero; otherwise time stays at the end. With a total of 10, a pathTime
      // of 10.3 becomes 0.3 or 10.
      if (pathTime > total) {
        const bool wrap = cinematicMode == eCinematic_Fixed ? target != nullptr : cameraPath->loopType != 0;
        pathTime = wrap ? pathTime - total : total;
      }
      // Keeps a negative start time at 0.
      if (pathTime < 0.0f) pathTime = 0.0f;
      // A fixed camera never blends, since its transition time is zeroed on every frame.
      if (cinematicMode == eCinematic_Fixed) transitionTime = 0.0f;
      float focal = fieldOfView;
      cameraPath->evalCamera(pathTime, &position, &orientation, &focal);
      fieldOfView = focal;
      // Without a target the fixed camera keeps the path's own orientation.
      if (cinematicMode == eCinematic_Fixed && target) {
        lookAt = target->worldCenter;
        orientation = delta2Orient(lookAt - position);
      }
    } else if (cinematicMode == eCinematic_Orbit) {
      CActor* target = followTarget.ptr();
      if (!target) {
        cinematicMode = eCinematic_None;
      } else {
        // The angle grows by 2π × rps × dt: rps 0.5 with dt 0.1 adds about 0.314 rad, and the
        // camera circles in the horizontal plane at orbitRadius.
        orbitAngle = wrapPi(orbitAngle + 2.0f * kViewPi * dt * orbitRps);
        lookAt = target->pos + CVector(0.0f, orbitTargetHeight, 0.0f);
        position = lookAt + CVector(orbitRadius * std::sin(orbitAngle), orbitOffsetHeight,
                                    orbitRadius * std::cos(orbitAngle));
        orientation = delta2Orient(lookAt - position);
        pushCamera(dt);
        if (orbitTimeLeft != -1.0f) {
          orbitTimeLeft -= dt;
          if (orbitTimeLeft <= 0.0f) cinematicMode = eCinematic_None;
        }
      }
    }
    // Only cinematics update the remembered orientation.
    rememberedOrientation = orientation;
  }

  // A long move into a room the old one does not touch restarts room streaming.
  const CVector moved = position - previousPosition;
  if (lengthOf(moved) > kRoomJumpDistance && gPortalSet) {
    // Streaming restarts only when the points lie in different rooms that are not adjacent.
    const int from = gPortalSet->findRoomForPoint(previousPosition), to = gPortalSet->findRoomForPoint(position);
    if (from != to && !gPortalSet->areRoomsAdjacent(from, to)) gPortalSet->streamingRefreshRequest = true;
  }
  // Both values are taken before the shake offsets, so shakes move neither the visibility point
  // nor the focus distance.
  visibilityPosition = position;
  focusDistance = lengthOf(lookAt - position);

  processCameraShake(dt);

  // A blend lasts until transitionTime runs out, while every other transition lasts a single
  // frame.
  if (transition == eTransition_Blend || transition == 2) {
    if (transitionTime <= 0.0f) transition = eTransition_None;
  } else {
    transition = eTransition_None;
  }
  // The character runs its view-dependent work after the camera has its final pose.
  if (CCharacter* character = actorAs<CCharacter>(referenceActor.ptr())) character->processViewDependent();
}

void CGameView::processCameraShake(float dt) {
  // The shake offsets are in camera space and are turned into world space with the orientation
  // from before the impact pitch; the script shaker is applied first.
  const CMatrix turn = matrixOf(orientation);
  for (CShaker* s : {&scriptShaker, &gameShaker}) {
    s->process(dt);
    position += turn.xformB2I(s->offset * kShakeValue);
  }
  if (impactTimeLeft > 0.0f) {
    impactTimeLeft -= dt;
    if (impactTimeLeft < 0.0f) impactTimeLeft = 0.0f;
    const float whole = impactHit + impactRecovery;
    const float elapsed = whole - impactTimeLeft;
    // The factor rises from 0 to 1 over the hit, then equals 1 − elapsed/whole. With a hit of 0.2
    // s and a recovery of 0.8 s, it is 0.5 at 0.1 s, 0.8 just after the hit, 0.4 at 0.6 s, and 0
    // at 1 s. A zero hit skips straight to the recovery formula.
    const float f = elapsed < impactHit ? elapsed / impactHit : whole > 0.0f ? 1.0f - elapsed / whole : 0.0f;
    position += turn.xformB2I(impact * f);
    orientation.pitch -= f * kImpactPitch;
    CPostProcessFx::setBlurAmount(f * sGVarImpactBlurAmount);
  } else {
    CPostProcessFx::setBlurAmount(0.0f);
  }
}

// ---- display list ------------------------------------------------------------------------------

void CGameView::addToDisplayList(CDisplayList& list) {
  renderOptions.lightingMode =
      sGVarUseUnlitMode ? eLightingBasicUnlit : sGVarUseBasicDirectionalLight ? eLightingBasic : eLightingNormal;
  // The overlay advances here by the game base's frame time, or by 0 when there is no game base.
  if (gOverlay) gOverlay->process(gGameBase ? gGameBase->m_fFrameTime : 0.0f);
  CBaseView::addToDisplayList(list);
  CChunkManager::addToDisplayList(list);
  addDebugToDisplayList(list);
}

void CGameView::addDebugToDisplayList(CDisplayList& list) {
  if (gGame) {
    gGame->addCharacterAniDebugToDisplayList(list);
    gGame->addCharacterDebugToDisplayList(list);
    gGame->addCharacterAIDebugToDisplayList(list);
  }
  CBaseView::addDebugToDisplayList(list);
}

void CGameView::renderDisplayList(CDisplayList& list) {
  CBaseView::renderDisplayList(list);
  // Portal fog is applied after the base pass, ahead of the shadow-map debug view and the 2D pass.
  if (gPortalSet) gPortalSet->applyFog();
  if (gDebugShadowMapsEnable) renderShadowMapDebug2d(list);
  renderDisplayList2D(list);
}
