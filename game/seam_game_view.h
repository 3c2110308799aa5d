#pragma once
// not yet built: the game camera (CGameView: camera modes, shakes, the
// display list); what exists is the cinematic camera calls, which only keep
// what they were given.

#include "render/baseview.h"

class CCameraPathActor;

class CGameView {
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
  CCameraPathActor* cinematPath = nullptr;
  int cinematMode = 0;
  float transitionIn = 0.0f;
  float transitionOut = 0.0f;
};

inline CGameView* gMainView = nullptr;   // the first game view; null until the game builds its views
// Until the game application lands there is no render view either, so a
// level caches no view resources.
inline CBaseView* gRenderView = nullptr;
