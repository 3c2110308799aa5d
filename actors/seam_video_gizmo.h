#pragma once
// not yet built: the video-to-texture gizmos and their manager; only the
// first gizmo's player that the disc-error resume reopens.

class CDisplayList;
class CVideoPlayer;

class CVideoToTextureGizmoManager {
public:
  // The video player of the first registered gizmo (of at most two), or null.
  CVideoPlayer* firstGizmoVideoPlayer() const { return m_firstPlayer; }
  void reset() {}   // between levels
  static int addScenesToDisplayList(CDisplayList&) { return 0; }
  CVideoPlayer* m_firstPlayer = nullptr;
};

inline CVideoToTextureGizmoManager* gVideoToTextureGizmoManager = nullptr;  // may be null
