#pragma once
// not yet built: the HUD overlay's pointer (shown at a stick position in
// -1..1 on both axes, or hidden); the game frame places it every frame.

inline bool gOverlayPointerShown = false;
inline float gOverlayPointerX = 0.0f, gOverlayPointerY = 0.0f;

inline void overlayShowPointer(float x, float y) {
  gOverlayPointerShown = true;
  gOverlayPointerX = x;
  gOverlayPointerY = y;
}
inline void overlayHidePointer() { gOverlayPointerShown = false; }
