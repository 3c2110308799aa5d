#pragma once
// not yet built: the physical character CCharacter (capsule physics,
// locomotion, look-at, the skinned model, the AI brain); only its debug
// drawing, which draws nothing yet.

#include "framework/actor.h"

class CDisplayList;

class CCharacter : public CActor {
public:
  virtual void addDebugAniToDisplayList(CDisplayList&) {}
  virtual bool addDebugToDisplayList(CDisplayList&) { return true; }
  virtual void addAIDebugToDisplayList(CDisplayList&) {}   // the AI brain's drawing, when it has one
};
