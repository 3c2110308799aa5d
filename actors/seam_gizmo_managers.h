#pragma once
// not yet built: the render-to-texture gizmo manager; until it exists it
// appends no scene.

#include "actors/mirror.h"
#include "actors/video_gizmo.h"

class CDisplayList;

class CRTTGizmoManager {
public:
  static int addScenesToDisplayList(CDisplayList&) { return 0; }
};
