#pragma once
// not yet built: the physical character CCharacter (capsule physics,
// locomotion, look-at, the skinned model, the AI brain); what exists is its
// class record, its debug drawing (nothing yet), its soft-body answer and
// what the game camera reads and tells it: the camera angles and style it
// asks for and its look-up input (all left at rest), the view it is told and
// its view-dependent step.

#include "framework/actor.h"

class CDisplayList;
class CGameView;

class CCharacter : public CCharacterBase {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCharacter", nullptr, &fileVersion, 1, &CCharacterBase::registryEntry,
                                               int(sizeof(CCharacterBase)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  virtual void addDebugAniToDisplayList(CDisplayList&) {}
  virtual bool addDebugToDisplayList(CDisplayList&) { return true; }
  virtual void addAIDebugToDisplayList(CDisplayList&) {}   // the AI brain's drawing, when it has one
  // Run after the camera each frame.
  virtual void processViewDependent() {}

  float cameraPitch = 0.0f;           // radians the camera is asked to look at
  float cameraHeading = 0.0f;         // radians
  int32_t cameraStyle = 0;            // 0 standard, 1 first person, anything else free flying
  float lookUpInput = 0.0f;           // -1 .. 1
  CGameView* followingView = nullptr; // told at the view's reset(CActor*); null when none follows

  // not yet built: the character's soft-body simulation; until then the
  // base's answer (a simulator that reports itself running).
  bool isSoftBodyActive() override { return CCharacterBase::isSoftBodyActive(); }
};
