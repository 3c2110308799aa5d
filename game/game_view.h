#pragma once
// CGameView: the game's camera. A render view that each frame places itself
// from one camera mode, adds shakes and impacts, keeps out of the level
// geometry, and builds and renders the frame's display list.
//
// Which gameplay mode runs follows the class of the reference actor (the
// actor the view is attached to): a rolling ball 4, a character 2, 5 or 10 by
// its camera style, a vehicle 3, a cast member 10 or 11. Scripts and
// cinematic events override it with a cinematic mode (a camera path 6, a
// fixed path camera looking at a target 7, an orbit 9); a streamed cinematic
// with a camera takes the view over completely from its play to its stop.
//
// Units: feet, seconds, radians (tuning values named in degrees are
// converted where used). Focal length is the base view's fieldOfView, in
// millimetres of a 36 mm wide frame: 18 / tan(half the horizontal angle).
//
// Two game views in a fixed array and the inset view; the game uses the
// first. gGameViewList holds the active ones (gGameViewCount), gMainView and
// gRenderView the first. Main thread only.

#include <cstdint>

#include "core/matrix.h"
#include "framework/entity_handle.h"
#include "characters/game_view_base.h"
#include "render/baseview.h"

class CActor;
class CCameraPathActor;

enum ESpecialViewMode : int32_t { eSpecialViewMode_None = 0, eSpecialViewMode_One = 1 };

// ---- camera tuning (the tweak table: "Camera" persistent, "Camera - Other", "Rendering") ----
extern float sGVar_fDriftSpeed;
extern float sGVarStandard_FOVAngle, sGVarStandard_FOVWideAngle;          // degrees
extern float sGVarStandard_Dist, sGVarStandard_Pitch;                     // feet, degrees
extern float sGVarStandard_PivotY, sGVarStandard_PivotX;                  // feet
extern float sGVarStandard_PitchLag, sGVarStandard_DistLagRate;           // 1/s
extern float sGVarStandard_PivotLagRateY, sGVarStandard_PivotLagRateX;    // 1/s
extern float sGVarStandard_AimDist, sGVarStandard_AimPivotY, sGVarStandard_AimPivotX, sGVarStandard_AimHeadingOffset;
extern float sGVarControlledCamDistance;                                   // x 5.0 feet
extern float sGVarControlledCamMinPitch, sGVarControlledCamMaxPitch;       // degrees
extern float sGVarControlledCamPitchDelta, sGVarControlledCamHeadingDelta; // radians per second at full input
extern float sGVarControlledCamPitchCurve, sGVarControlledCamHeadingCurve; // 0 squared .. 1 linear
extern float sGVar_BigHurtDist, sGVar_BigHurtPitchDeg, sGVar_BigHurtPivotY;
extern bool sGVarUseBasicDirectionalLight, sGVarUseUnlitMode;
// Hidden (not in the table).
extern float sGVarStandard_HeadingLag;                   // 10.0 1/s
extern float sGVarStandard_FocalLengthLagRate;           // 2.0 1/s
extern float sGVarQuickLookOffsetPitchLagRate;           // 3.0 rad/s
extern float sGVarQuickLookOffsetHeadingLagRate;         // 4.0 rad/s
extern float sGVarImpactBlurAmount;                      // 5.0

extern bool gbFreeCameraOn;   // every view flies freely while set

class CGameView : public CGameViewBase {
public:
  enum EGameplayMode : int32_t {
    eMode_Standard = 2, eMode_VehicleInertia = 3, eMode_Controlled = 4, eMode_FirstPerson = 5,
    eMode_FreeFlying = 10, eMode_CastCamera = 11,
  };
  enum ECinematicMode : int32_t { eCinematic_None = 0, eCinematic_CameraPath = 6, eCinematic_Fixed = 7, eCinematic_Orbit = 9 };

  static constexpr float kShakeValue = 0.2f;
  static constexpr float kImpactPitch = 0.0872665f;   // 5 degrees
  static constexpr float kPushRadius = 0.35f;          // feet
  static constexpr float kPushPullBack = 0.1f;         // feet
  static constexpr float kRoomJumpDistance = 10.0f;    // feet
  static constexpr int kMaxCutPositions = 10;
  static constexpr int kBoneNameSize = 64;             // 63 characters

  struct SFocus {
    HActor actor;
    char bone[kBoneNameSize] = "none";
    float height = 3.0f;
  };

  CGameView();
  ~CGameView() override {}

  // ---- CBaseView ----
  void reset() override;
  void reset(CActor* actor) override;
  // Ignored while a streamed cinematic holds the camera and the override is on.
  void applyStreamingCinemat(const CVector& p, const CEulerAngles& a) override;
  void addToDisplayList(CDisplayList& list) override;
  void addDebugToDisplayList(CDisplayList& list) override;
  void renderDisplayList(CDisplayList& list) override;
  // The base view's own resources (the shadow pass's falloff texture): a
  // camera that cached nothing left that texture unloaded, and the first
  // shadow drawn on the set (in a level reached after another world set)
  // stopped the program.
  bool cache(CStrList& missing, CStrList& warnings) { return CBaseView::cache(missing, warnings); }
  void setupSpecialTextures() {}

  // ---- one frame ----
  void process(float dt);
  void processCameraShake(float dt);

  // ---- operations of other parts ----
  void setSpecialViewMode(ESpecialViewMode mode) { specialViewMode = mode == eSpecialViewMode_One ? 0 : int32_t(mode); }
  void shakeDueToScript(float strength, float duration, float rampUp, float rampDown, float speed) override;
  void velmor_shakeCamera(float strength, float duration, float rampUp, float rampDown, float speed);
  void impactCamera(const CVector& dirMag, float hitDuration, float recoveryDuration);
  void setCinematCamNone(float transitionDistance, float transitionTime) override;
  // The third float is not used; the speed is always 1.0.
  void setCinematCamPathActor(CCameraPathActor* path, float transitionTime, float unused, float speed,
                              bool allowQuickLook) override;
  void setStreamedCamera(bool on) override { streamedCamera = on; }
  void setCinematicFocal(bool on) override { cinematicFocal = on; }
  void velmor_setCameraPathActor(CCameraPathActor* path, float transitionTime, float startTime, int allowQuickLook);
  void setCinematCamFixed(CCameraPathActor* path, CActor* followTarget, float transitionTime);
  void setCinematCamOrbit(CActor* followTarget, float radius, float rps, float targetHeightPct, float offsetHeight,
                          float initialAngle, float orbitTime);
  void setCinematControlOverride(bool flag) { cinematControlOverride = flag; }
  void setupCastCamera(const CVector& start, const CVector& middle, const CVector& end, float driftSpeed,
                       float driftRadius, int minCuts, int maxCuts);
  bool addCastCameraCutPos(const CVector& position);   // false (debug line) past kMaxCutPositions
  void CutToNewView(const CVector& position, float driftSpeed);
  void EndNewView();
  void setFocusDefault();

  // ---- follow modes and the world push ----
  void updateReferenceSpace(float dt);
  void processStandard(float dt);
  void processVehicleInertia(float dt);
  void processControlled(float dt);
  void processFirstPerson(float dt);
  void processFreeFlying(float dt);
  void processSlewStep(float dt);
  void pushCamera(float dt);
  static float desiredFocalLength(bool wide);   // 18 / tan(0.5 x FOV)
  static float shapeInput(float input, float curve);

  static void initClass();       // the script class, "@CGameView gMainView" and the tuning values
  static void initDebugInfo();   // the tuning values in the tweak table
  static void initClass_IMPL();  // the natives

  // attachment
  HActor referenceActor;
  HActor followTarget;
  // modes
  int32_t gameplayMode = eMode_Standard;
  int32_t cinematicMode = eCinematic_None;
  int32_t specialViewMode = 0;
  // look
  CVector lookAt{0, 0, 0};
  float focusDistance = 5.0f;
  // transition
  float transitionTime = 0.0f;
  // history (the second position is the base view's visibility position:
  // the room the frame is drawn from is found from it)
  CVector previousSecondPosition{0, 0, 0};
  CMatrix referenceSpace;                 // identity outside the standard mode
  CEulerAngles rememberedOrientation{0, 0, 0};
  CVector standardPivot{0, 0, 0};         // lagged (x offset, y height, z 0)
  CVector desiredPivot{0, 0, 0};
  CEulerAngles standardOrientation{0, 0, 0};
  CEulerAngles desiredOrientation{0, 0, 0};
  float desiredDistance = 5.0f;
  float desiredFocal = 28.0f;
  float vehicleSpeedFactor = 0.0f;
  // path
  CCameraPathActor* cameraPath = nullptr;
  float pathSpeed = 1.0f;
  float pathTime = 0.0f;
  bool allowQuickLook = false;
  // orbit
  float orbitRadius = 0.0f, orbitRps = 0.0f, orbitTargetHeight = 0.0f, orbitOffsetHeight = 0.0f;
  float orbitAngle = 0.0f, orbitTimeLeft = -1.0f;
  // impact
  CVector impact{0, 0, 0};
  float impactHit = 0.0f, impactRecovery = 0.0f, impactTimeLeft = 0.0f;
  // shakers
  CShaker scriptShaker;                   // the game's shaker is the base's gameShaker
  // streamed camera (set and cleared by the streamed cinematics)
  bool streamedCamera = false;
  bool cinematicFocal = false;
  bool cinematControlOverride = false;
  // cast camera (kept for a conversation camera; nothing reads it here)
  CVector castWaypoints[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  float castDriftSpeed = 0.0f, castDriftRadius = 0.0f;
  int32_t castMinCuts = 0, castMaxCuts = 0;
  CVector castCutPositions[kMaxCutPositions] = {};
  int32_t castCutCount = 0;
  SFocus focus[2];
  SFocus savedFocus[2];
  bool focusChanged = true;
  bool newViewActive = false;
  CVector newViewPosition{0, 0, 0};
  float newViewDriftSpeed = 2.0f;
};

// The two game views and the inset view, built on the first call (not before
// main: a view's reset reads the world).
CGameView* theGameViews();   // kGameViewCount views
CGameView& theInsetView();
// gGameViewList, gGameViewCount, gMainView and gRenderView
// (render/baseview.h) hold game views only; this gives one back as such.
inline CGameView* asGameView(CBaseView* view) { return static_cast<CGameView*>(view); }
