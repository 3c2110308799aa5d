// The game view's script class: "@CGameView gMainView" and its 19 natives,
// its tuning values in the tweak table, the game's view list and slew step.
#include <cstdio>
#include <cstring>

#include "actors/camera_path_actor.h"
#include "actors/waypoint.h"
#include "core/tweak_table.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "game/game_view.h"

using VM = VelmorVirtualMachine;

namespace {

// Holds the script machine's reference to the main view. The exported global maps these 4 bytes
// directly, so scripts always read the current value.
uint32_t gMainViewReference = 0;   // the script word of "@CGameView gMainView"

// The view a member native was called on; null (with the script exception)
// for a null reference.
CGameView* viewOf(const uint8_t* f, const char* function) {
  // Frame word 0 is the object reference the member native was called on. A null frame and a
  // reference that resolves to nothing both give null. The exception then names the native, e.g.
  // "CGameView::impactCamera - called on NULL object", with code -10.
  auto* view = f ? static_cast<CGameView*>(VM::objectFromReference(frameWord(f, 0))) : nullptr;
  if (!view) {
    char message[128];
    std::snprintf(message, sizeof message, "CGameView::%s - called on NULL object", function);
    VM::nativeFunctionException(message, -10);
  }
  return view;
}

// A null or non-waypoint entity gives the origin instead of failing. A cast camera or cut given a
// missing waypoint therefore uses (0,0,0).
CVector wayPointPosition(const uint8_t* f, int offset) {
  CWayPoint* point = frameEntityAs<CWayPoint>(f, offset);
  return point ? point->pos : CVector(0, 0, 0);
}

// The entity is cast against CActor's registry entry by its name hash. This is how follow targets
// and focus actors arrive as CActor pointers, including the NULL a script may pass.
CActor* actorArgument(const uint8_t* f, int offset) {
  return static_cast<CActor*>(CEntity::cast(frameEntity(f, offset), CActor::registryEntry.nameHash));
}

// Declares view in the calling proxy and leaves the proxy when it is null. The trailing return
// takes the semicolon written after each use, so it must stay the last token of the expansion.
#define VIEW_OR_RETURN(name)                \
  CGameView* view = viewOf(f, name);        \
  if (!view) return

void resetCamera_proxy(uint8_t* f) {
  VIEW_OR_RETURN("resetCamera");
  view->resetCamera();
}
void shakeCamera_proxy(uint8_t* f) {
  VIEW_OR_RETURN("velmor_shakeCamera");
  // Arguments follow the 4-byte object reference at 4-byte steps in declaration order: strength 4,
  // duration 8, ramp up 12, ramp down 16, speed 20.
  view->velmor_shakeCamera(frameFloat(f, 4), frameFloat(f, 8), frameFloat(f, 12), frameFloat(f, 16), frameFloat(f, 20));
}
void impactCamera_proxy(uint8_t* f) {
  VIEW_OR_RETURN("impactCamera");
  // The vector argument fills 12 bytes (offsets 4 to 15), so hitDuration sits at 16 and
  // recoveryDuration at 20.
  view->impactCamera(frameVector(f, 4), frameFloat(f, 16), frameFloat(f, 20));
}
void setCameraModeNormal_proxy(uint8_t* f) {
  VIEW_OR_RETURN("setCinematCamNone");
  view->setCinematCamNone(frameFloat(f, 4), frameFloat(f, 8));
}
void setCameraPathActor_proxy(uint8_t* f) {
  VIEW_OR_RETURN("velmor_setCameraPathActor");
  // allowQuickLook arrives as a script int and is passed on unchanged as an int.
  view->velmor_setCameraPathActor(frameEntityAs<CCameraPathActor>(f, 4), frameFloat(f, 8), frameFloat(f, 12),
                                  frameInt(f, 16));
}
void setCameraModeFixed_proxy(uint8_t* f) {
  VIEW_OR_RETURN("setCinematCamFixed");
  // followTarget defaults to NULL in the script declaration; actorArgument passes that on as a
  // null actor.
  view->setCinematCamFixed(frameEntityAs<CCameraPathActor>(f, 4), actorArgument(f, 8), frameFloat(f, 12));
}
// this, target, radius, rps, targetHeightPct, offsetHeight, maxTransitionDistance,
// transitionTime, initialAngle, orbitTime, timeFactor
void setCameraModeOrbit_proxy(uint8_t* f) {
  VIEW_OR_RETURN("setCinematCamOrbit");
  // Only seven of the ten script arguments are passed: target, radius, rps, targetHeightPct,
  // offsetHeight, initialAngle (offset 32) and orbitTime (offset 36). maxTransitionDistance at 24,
  // transitionTime at 28 and timeFactor at 40 are never read here.
  view->setCinematCamOrbit(actorArgument(f, 4), frameFloat(f, 8), frameFloat(f, 12), frameFloat(f, 16),
                           frameFloat(f, 20), frameFloat(f, 32), frameFloat(f, 36));
}
void setCinematControlOverride_proxy(uint8_t* f) {
  VIEW_OR_RETURN("setCinematControlOverride");
  view->setCinematControlOverride(frameBool(f, 4));
}
void setupCastCamera_proxy(uint8_t* f) {
  VIEW_OR_RETURN("setupCastCamera");
  // Each waypoint is a 4-byte reference at 4, 8 and 12. That puts drift speed and radius at 16 and
  // 20, and the min and max cuts at 24 and 28.
  view->setupCastCamera(wayPointPosition(f, 4), wayPointPosition(f, 8), wayPointPosition(f, 12), frameFloat(f, 16),
                        frameFloat(f, 20), frameInt(f, 24), frameInt(f, 28));
}
void addCastCameraCutPos_proxy(uint8_t* f) {
  VIEW_OR_RETURN("addCastCameraCutPos");
  // The bool result, false past kMaxCutPositions, is dropped because the script declaration
  // returns void.
  view->addCastCameraCutPos(wayPointPosition(f, 4));
}
void CutToNewView_proxy(uint8_t* f) {
  VIEW_OR_RETURN("CutToNewView");
  view->CutToNewView(wayPointPosition(f, 4), frameFloat(f, 8));
}
void EndNewView_proxy(uint8_t* f) {
  VIEW_OR_RETURN("EndNewView");
  view->EndNewView();
}
void setFocusDefault_proxy(uint8_t* f) {
  VIEW_OR_RETURN("setFocusDefault");
  view->setFocusDefault();
}
template <int kWhich>
void setFocusActor_proxy(uint8_t* f) {
  // The template parameter picks both the focus slot and the name reported on a null view. kWhich
  // 0 serves the natives ending in 1, and 1 serves those ending in 2.
  VIEW_OR_RETURN(kWhich == 0 ? "setFocusActor1" : "setFocusActor2");
  // Setting focusChanged after each focus edit tells the view to pick up the new focus. The handle
  // may be built from a null actor when the script passed NULL.
  view->focus[kWhich].actor = HActor(actorArgument(f, 4));
  view->focusChanged = true;
}
template <int kWhich>
void setFocusBone_proxy(uint8_t* f) {
  VIEW_OR_RETURN(kWhich == 0 ? "setFocusBone1" : "setFocusBone2");
  // snprintf with "%s" copies at most 63 characters and always terminates. A longer bone name is
  // cut short rather than running past the 64-byte field.
  std::snprintf(view->focus[kWhich].bone, sizeof view->focus[kWhich].bone, "%s", frameString(f, 4));
  view->focusChanged = true;
}
template <int kWhich>
void setFocusHeight_proxy(uint8_t* f) {
  VIEW_OR_RETURN(kWhich == 0 ? "setFocusHeight1" : "setFocusHeight2");
  view->focus[kWhich].height = frameFloat(f, 4);
  view->focusChanged = true;
}

#undef VIEW_OR_RETURN

}  // namespace

// Only the "Camera" group is registered as persistent floats. The "Camera - Other" floats and the
// two "Rendering" switches are plain entries. Each float gets its low and high limits and a step
// for the tweak table.
void CGameView::initDebugInfo() {
  const char* c = "Camera";
  auto camera = [&](const char* name, float* variable, float low, float high, float step) {
    gGVars.insertPersistentFloat(c, name, variable, low, high, step, eUnitNone);
  };
  camera("Drift Speed", &sGVar_fDriftSpeed, 0.001f, 2.0f, 0.001f);
  camera("FOV Angle", &sGVarStandard_FOVAngle, 10.0f, 150.0f, 1.0f);
  camera("FOV Wide Angle", &sGVarStandard_FOVWideAngle, 1.0f, 150.0f, 1.0f);
  camera("Standard Distance", &sGVarStandard_Dist, 1.0f, 50.0f, 0.05f);
  camera("Standard Pitch", &sGVarStandard_Pitch, -10.0f, 10.0f, 0.5f);
  camera("Standard Pivot Height", &sGVarStandard_PivotY, 1.0f, 10.0f, 0.05f);
  camera("Standard Pivot Offset", &sGVarStandard_PivotX, 0.0f, 5.0f, 0.05f);
  camera("Standard Pitch Lag", &sGVarStandard_PitchLag, 0.1f, 10.0f, 0.05f);
  camera("Standard Dist Lag", &sGVarStandard_DistLagRate, 0.1f, 10.0f, 0.05f);
  camera("Standard Pivot Height Lag", &sGVarStandard_PivotLagRateY, 0.1f, 10.0f, 0.05f);
  camera("Standard Pivot Offset Lag", &sGVarStandard_PivotLagRateX, 0.1f, 10.0f, 0.05f);
  camera("Aim Distance", &sGVarStandard_AimDist, 1.0f, 15.0f, 0.05f);
  camera("Aim Pivot Height", &sGVarStandard_AimPivotY, 1.0f, 10.0f, 0.05f);
  camera("Aim Pivot Offset", &sGVarStandard_AimPivotX, 0.0f, 5.0f, 0.05f);
  camera("Aim Pivot Heading Offset", &sGVarStandard_AimHeadingOffset, 0.0f, 5.0f, 0.05f);
  camera("Controlled Distance", &sGVarControlledCamDistance, 1.0f, 10.0f, 0.1f);
  camera("Controlled Min Pitch", &sGVarControlledCamMinPitch, 0.0f, 40.0f, 0.1f);
  camera("Controlled Max Pitch", &sGVarControlledCamMaxPitch, 5.0f, 45.0f, 0.1f);
  camera("Controlled Pitch Delta", &sGVarControlledCamPitchDelta, 0.1f, 15.0f, 0.1f);
  camera("Controlled Heading Delta", &sGVarControlledCamHeadingDelta, 0.1f, 15.0f, 0.1f);
  camera("Controlled Pitch Curve", &sGVarControlledCamPitchCurve, 0.0f, 2.0f, 0.01f);
  camera("Controlled Heading Curve", &sGVarControlledCamHeadingCurve, 0.0f, 2.0f, 0.01f);
  const char* o = "Camera - Other";
  gGVars.insertFloat(o, "Big Hurt Dist", &sGVar_BigHurtDist, 1.0f, 12.0f, 0.05f, eUnitNone);
  gGVars.insertFloat(o, "Big Hurt Pitch", &sGVar_BigHurtPitchDeg, -45.0f, 45.0f, 0.05f, eUnitNone);
  gGVars.insertFloat(o, "Big Hurt Pivot Height", &sGVar_BigHurtPivotY, 0.0f, 6.0f, 0.05f, eUnitNone);
  gGVars.insertBool("Rendering", "Use Basic Directional Light", &sGVarUseBasicDirectionalLight);
  gGVars.insertBool("Rendering", "Use Unlit Mode", &sGVarUseUnlitMode);
}

void CGameView::initClass_IMPL() {
  static const struct {
    const char* declaration;
    VelmorNativeFunction proxy;
  } natives[] = {
      {"void resetCamera()", resetCamera_proxy},
      {"void shakeCamera(float strength, float duration, float rampUpTime = 0.0, float rampDownTime = 0.0, "
       "float speed = 1.0)",
       shakeCamera_proxy},
      {"void impactCamera(vector dirMag, float hitDuration, float recoveryDuration)", impactCamera_proxy},
      {"void setCameraModeNormal(float transitionDistance = 0.0, float transitionTime = 0.0)",
       setCameraModeNormal_proxy},
      {"void setCameraPathActor(@CCameraPathActor path, float transitionTime, float startTime, "
       "int allowQuickLook = 0)",
       setCameraPathActor_proxy},
      {"void setCameraModeFixed(@CCameraPathActor path, @CActor followTarget = NULL, float transitionTime = 0.0)",
       setCameraModeFixed_proxy},
      {"void setCameraModeOrbit(@CActor followTarget, float radius, float rps, float targetHeightPct, "
       "float offsetHeight = 0.0f, float maxTransitionDistance = -1.0f, float transitionTime = 0.0f, "
       "float initialAngle = 0.0f, float orbitTime = -1.0f, float timeFactor = 1.0f)",
       setCameraModeOrbit_proxy},
      {"void setCinematControlOverride(bool flag)", setCinematControlOverride_proxy},
      {"void setupCastCamera(@CWayPoint startPoint, @CWayPoint middlePoint, @CWayPoint endPoint, "
       "float driftSpeed = 0.1f, float driftRadius = 0.5f, int min = 4, int max = 8)",
       setupCastCamera_proxy},
      {"void addCastCameraCutPos(@CWayPoint cutPoint)", addCastCameraCutPos_proxy},
      {"void CutToNewView(@CWayPoint cutPoint, float driftSpeed)", CutToNewView_proxy},
      {"void EndNewView()", EndNewView_proxy},
      {"void setFocusDefault()", setFocusDefault_proxy},
      {"void setFocusActor1(@CActor Actor1)", setFocusActor_proxy<0>},
      {"void setFocusActor2(@CActor Actor2)", setFocusActor_proxy<1>},
      {"void setFocusBone1(string szBone)", setFocusBone_proxy<0>},
      {"void setFocusBone2(string szBone)", setFocusBone_proxy<1>},
      {"void setFocusHeight1(float fHeight)", setFocusHeight_proxy<0>},
      {"void setFocusHeight2(float fHeight)", setFocusHeight_proxy<1>},
  };
  // Each declaration string is exported on the "CGameView" class together with its proxy. The
  // frame offsets read by each proxy must match the parameter layout of its declaration.
  for (const auto& native : natives) VM::exportNativeFunction("CGameView", native.declaration, native.proxy);
}

void CGameView::initClass() {
  // The class is exported first, then the tuning entries and natives. The gMainView global comes
  // last.
  VM::exportClass("CGameView", nullptr, -1);
  initDebugInfo();
  initClass_IMPL();
  // The main view is the first game view whether or not the game loop has
  // built its view list yet: the scripts start before it does, and a global
  // taken as null then would leave every camera call of a level failing.
  // A reference from before the machine was restarted names nothing now.
  CGameView* mainView = gMainView ? asGameView(gMainView) : &theGameViews()[0];
  // A stored reference that still resolves to this view is kept. A first call, a restarted machine
  // or a different main view makes it resolve elsewhere, and a fresh registration then replaces
  // it.
  if (VM::objectFromReference(gMainViewReference) != mainView) gMainViewReference = VM::registerObject(mainView, 0);
  // Because the global is a window onto gMainViewReference, a later re-registration in initClass
  // is seen by scripts through the same global.
  VM::exportGlobalVariable("@CGameView gMainView", VM::mapNativeWindow(&gMainViewReference, 4));
}

// ---- the game's views ------------------------------------------------------------------------

void CGame::buildGameViewList() {
  // Only the first view is made active, and the remaining slots are nulled so no stale pointer
  // stays in the list. gMainView and gRenderView both point at that view, the same one initClass
  // falls back to before this runs.
  CGameView* views = theGameViews();
  gGameViewList[0] = &views[0];
  for (int i = 1; i < kGameViewCount; ++i) gGameViewList[i] = nullptr;
  gGameViewCount = 1;
  gMainView = gRenderView = &views[0];
}

void CGame::processSlewControls() {
  // The flag stops re-entry: a call made while one is already running returns at once.
  if (inSlewControls) return;
  inSlewControls = true;
  // The debug slew controls move nothing of their own yet: the view's slew step does the moving.
  inSlewControls = false;
}
