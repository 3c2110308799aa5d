#pragma once
// The timed colour change the game's two light classes add to the engine's
// lights. The classes are siblings on different bases with the same field
// names, so the steps are templates over the light class.

#include <cstdint>

#include "render/beam.h"

namespace liteBulbGame {

// Low 8 bits of each component, alpha 0.
inline uint32_t packColour(int32_t r, int32_t g, int32_t b) {
  return (uint32_t(r) & 0xFF) << 16 | (uint32_t(g) & 0xFF) << 8 | (uint32_t(b) & 0xFF);
}

template <class L> void reset(L& l) {
  l.m_fColorChangeTime = 0.0f;
  l.m_nTargetColor = l.onRGB;
  l.m_nStartColor = l.onRGB;
}

// A time of 0 or less sets the colour at once; a running blend is left as it
// is and takes the colour back on its next frame.
template <class L> void setColour(L& l, int32_t r, int32_t g, int32_t b, float changeTime) {
  const uint32_t target = packColour(r, g, b);
  if (changeTime <= 0.0f) {
    l.onRGB = target;
    return;
  }
  l.m_nStartColor = l.onRGB;
  l.m_nTargetColor = target;
  l.m_fColorChangeTime = changeTime;
}

// The factor is the frame over the time still left from a fixed start, so
// the blend lands on the target exactly when the time runs out.
template <class L> void advance(L& l, float dt) {
  if (l.m_fColorChangeTime <= 0.0f) return;
  if (l.m_fColorChangeTime > dt) {
    l.onRGB = lerpARGB(l.m_nStartColor, l.m_nTargetColor, dt / l.m_fColorChangeTime);
    l.m_fColorChangeTime -= dt;
  } else {
    l.onRGB = l.m_nTargetColor;
    l.m_fColorChangeTime = 0.0f;
  }
}

}  // namespace liteBulbGame
