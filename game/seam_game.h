#pragma once
// not yet built: the game object CGame (start-up, the front end, the frame,
// messages, fonts, lights, developer displays); what exists is its screen
// fade: the colours and time left, advanced as the frame advances it.

#include <cstdint>

#include "framework/game_base.h"

class CGame;
inline CGame* gGame = nullptr;   // the one game object

class CGame : public CGameBase {
public:
  CGame() { gGame = this; }
  ~CGame() override {
    if (gGame == this) gGame = nullptr;
  }
  // One step of the frame time: linear towards the target, ending exactly on it.
  void processScreenFade() {
    const float dt = m_fFrameTime;
    if (fadeTimeLeft <= dt) {
      fadeCurrentColor = fadeTargetColor;
      fadeTimeLeft = 0.0f;
      return;
    }
    const float t = dt / fadeTimeLeft;
    uint32_t result = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
      const float current = float(fadeCurrentColor >> shift & 255) / 255.0f;
      const float target = float(fadeTargetColor >> shift & 255) / 255.0f;
      result |= uint32_t(int((current + (target - current) * t) * 255.0f)) << shift;
    }
    fadeCurrentColor = result;
    fadeTimeLeft -= dt;
  }
  void resetScreenFade() { fadeCurrentColor = fadeTargetColor = 0, fadeTimeLeft = 0.0f; }

  // not yet built: set from the start of createDisplayList to the end of
  // renderDisplayList; while set, display-list nodes may point into effect instances.
  bool m_bDisplayListPending = false;
  uint32_t fadeTargetColor = 0;    // ARGB
  uint32_t fadeCurrentColor = 0;   // ARGB; the fade shows while its alpha is not 0
  float fadeTimeLeft = 0.0f;       // seconds
};
