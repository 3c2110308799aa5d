#pragma once
// not yet built: the physical character CCharacter (capsule physics,
// locomotion, look-at, the skinned model, the AI brain); only its debug
// drawing, which draws nothing yet, its soft-body answer and the game view
// that follows it.

#include "framework/actor.h"

class CDisplayList;
class CGameView;

class CCharacter : public CCharacterBase {
public:
  virtual void addDebugAniToDisplayList(CDisplayList&) {}
  virtual bool addDebugToDisplayList(CDisplayList&) { return true; }
  virtual void addAIDebugToDisplayList(CDisplayList&) {}   // the AI brain's drawing, when it has one
  // not yet built: the character's soft-body simulation; until then the
  // base's answer (a simulator that reports itself running).
  bool isSoftBodyActive() override { return CCharacterBase::isSoftBodyActive(); }

  // not yet built: the game view sets this while it follows the character;
  // null when no view follows it.
  CGameView* followingView = nullptr;
};
