#pragma once
// CGameViewBase: the part of the game's camera (CGameView, game/game_view.h,
// derives from it) that characters drive: the cut after a warp and the
// game's own camera shaker, which an animation's signal starts. It adds no
// virtual to the base view's.

#include <cstdint>

#include "core/vector.h"
#include "render/baseview.h"

class CGameViewBase : public CBaseView {
public:
  enum ETransition : int32_t { eTransition_None = 0, eTransition_Cut = 1, eTransition_Blend = 3 };

  class CShaker {
  public:
    void clear();
    void start(float strength, float duration, float rampUp, float rampDown, float speed);
    void process(float dt);   // idle while timeLeft is 0
    float strength = 0, duration = 0, timeLeft = 0, rampUpTime = 0, rampDownTime = 0, speed = 1.0f;
    CVector offset{0, 0, 0};
  };

  void resetCamera() { transition = eTransition_Cut; }
  void shakeCamera(float strength, float duration, float rampUp, float rampDown);   // the game's shaker

  int32_t transition = eTransition_Cut;
  CShaker gameShaker;
};

// gGameViewList, gGameViewCount, gMainView and gRenderView
// (render/baseview.h) hold game views only; this gives one back as such.
inline CGameViewBase* asGameViewBase(CBaseView* view) { return static_cast<CGameViewBase*>(view); }
