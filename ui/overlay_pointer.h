#pragma once
// The HUD overlay's pointer: shown at a stick position in -1..1 on both axes,
// or hidden; the game frame places it every frame. The overlay gives its
// cursor images to no element, so nothing draws it: this state is all of it.

inline bool gOverlayPointerShown = false;
inline float gOverlayPointerX = 0.0f, gOverlayPointerY = 0.0f;

inline void overlayShowPointer(float x, float y) {
  gOverlayPointerShown = true;
  gOverlayPointerX = x;
  gOverlayPointerY = y;
}
inline void overlayHidePointer() { gOverlayPointerShown = false; }
