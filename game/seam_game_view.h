#pragma once
// not yet built: the game's views (CGameView: camera modes, shakes, the
// display list). Until the game application builds them there is none: a
// level caches no view resources, the world's streaming sees no view, and the
// cinematic camera calls only keep what they were given.

#include "render/baseview.h"

class CCameraPathActor;

class CGameView : public CBaseView {
public:
  // Rides the camera path (the third float is not used; speed 1.0).
  void setCinematCamPathActor(CCameraPathActor* path, float transitionTime, float unused, float speed, bool flag) {
    cinematPath = path;
    cinematMode = 1;
    transitionIn = transitionTime;
  }
  void setCinematCamNone(float transitionDistance, float transitionTime) {
    cinematPath = nullptr;
    cinematMode = 0;
    transitionOut = transitionTime;
  }
  // Starts a script-driven shake; not yet built: the view only counts them.
  void shakeDueToScript(float strength, float duration, float rampUp, float rampDown, float speed) {
    ++scriptShakes;
    lastShakeStrength = strength;
  }
  // Takes a streamed cinematic's camera sample unless the cinematic holds
  // the camera while a script overrides it.
  void applyStreamingCinemat(const CVector& p, const CEulerAngles& a) override {
    if (streamedCamera && cinematControlOverride) return;
    CBaseView::applyStreamingCinemat(p, a);
  }
  bool streamedCamera = false;          // a streamed cinematic has the camera
  bool cinematicFocal = false;          // a streamed cinematic sets the focal length
  bool cinematControlOverride = false;
  int scriptShakes = 0;
  float lastShakeStrength = 0.0f;
  CCameraPathActor* cinematPath = nullptr;
  int cinematMode = 0;
  float transitionIn = 0.0f;
  float transitionOut = 0.0f;
};

inline CGameView* gGameViewList[4] = {};   // the active views
inline int gGameViewCount = 0;
inline CGameView* gMainView = nullptr;     // the first game view
inline CGameView* gRenderView = nullptr;
