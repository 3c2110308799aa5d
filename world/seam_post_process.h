#pragma once
// not yet built: post-processing (blur, depth of field, colour curves); what
// exists is the depth-of-field switch and planes that cinematics set.

class CPostProcessFx {
public:
  static inline bool enableDOF = false;
  // Near start, near end, far start, far end (feet from the camera).
  static inline float dofPlanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  static void setBlurAmount(float amount) {}
};
