#pragma once
// not yet built: the mirror and render-to-texture gizmo
// managers. Until the gizmos exist neither of them appends a scene.

#include "actors/video_gizmo.h"

class CDisplayList;

class CMirrorGizmoManager {
public:
  static int addScenesToDisplayList(CDisplayList&) { return 0; }
};
class CRTTGizmoManager {
public:
  static int addScenesToDisplayList(CDisplayList&) { return 0; }
};
