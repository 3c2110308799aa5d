#pragma once
// Head and eye look-at: CLookatController sets up the look channels and
// target variables on an instance, fades the look in and out, sways and
// glances around the targets and blinks. The poses themselves are built by
// the instance's applyHeadLookAt and applyEyeLookAt through the look
// channels (targets in body space, feet; angles in radians).

#include "core/vector.h"

class CDeformableModelInstance;

class CLookatController {
public:
  static constexpr float kConeHalfAngle = 0.5235988f;  // 30 degrees
  static constexpr float kTargetDistance = 10.0f;

  // Channels "HeadLook" (70), "HeadAnimation" (71), "EyeLook" (72) and
  // "EyeAnimation" (73), the six target variables and the eye limits.
  void init(CDeformableModelInstance* modelInstance);
  void process(float seconds);
  void activateNewLookat(const CVector& target, float tweenTime, float weight);
  void deactivateLookat(float tweenTime);
  void updateLookat(const CVector& target);
  void pushAnimationState(int active, float tweenTime, float weight);
  void applyToModelInstance();
  void blink(bool normal);

  int flags = 0;                 // 0x1 head look set up, 0x2 eye look set up
  float blinkTimer = 0.0f;       // seconds to the next blink
  float blinkIntervalFactor = 1.0f;  // 1 to 2
  CVector eyeTarget{0, 0, 0};
  float glanceTimer = 0.0f;
  int glanceDirection = 0;       // 0 up, 1 right, 2 down, 3 left, 4 none
  CVector headTarget{0, 0, 0};
  float lookTime = 0.0f;
  CDeformableModelInstance* instance = nullptr;
};
