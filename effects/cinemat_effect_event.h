#pragma once
// The cinematic event that plays an effect: started where an actor is, on one
// of its bones or tags, or following it, for the event's duration.

#include "core/ql_string.h"
#include "core/vector.h"
#include "framework/cinemat.h"
#include "framework/entity_handle.h"

class CCinematEventPyrelleEffect : public CCinematEventBase {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CCinematEventPyrelleEffect; }
  static void initClass(CEntityClassTypeRegistry* registry);
  bool setup(CCinemat* cinemat, int index) override;
  int execute() override;
  int process(float dt) override;
  void onSkip() override { killInstance(); }
  void restart() override { killInstance(); }

  String effectFileName;
  bool bFireAndForget = false;
  HActor hActor;
  int boneNumber = -1;   // not used
  char boneName[64] = "";
  CVector posOffset{0.0f, 0.0f, 0.0f};
  int tagNumber = -1;    // not used
  char tagName[64] = "";
  bool hasSkeletalEmitter = false;
  int instance = -1;     // the effect instance; negative: none

private:
  void killInstance();
};
