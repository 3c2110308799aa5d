#pragma once
// not yet built: the mirror, render-to-texture and video-to-texture gizmo
// managers. Until the gizmos exist none of them appends a scene.

#include "actors/seam_video_gizmo.h"

class CDisplayList;

class CMirrorGizmoManager {
public:
  static int addScenesToDisplayList(CDisplayList&) { return 0; }
};
class CRTTGizmoManager {
public:
  static int addScenesToDisplayList(CDisplayList&) { return 0; }
};
