#pragma once
// The cinematic event that hands the main view to a camera path for its
// duration, with transitions in and out.

#include "framework/cinemat.h"
#include "framework/entity_handle.h"

class CCameraPathActor;

class CCinematEventCameraPath : public CCinematEventBase {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CCinematEventCameraPath; }
  static void initClass(CEntityClassTypeRegistry* registry);
  bool setup(CCinemat* cinemat, int index) override;
  int execute() override;
  int executePreview() override { return path() ? eCinematEvent_Running : eCinematEvent_Done; }
  int process(float dt) override;
  int processPreview(float dt) override;
  void onSkip() override;

  HActor actor;
  bool cinematKeepsCamera = false;
  float transitionIn = 0.0f;
  float transitionOut = 0.0f;
  HActor cameraPath;   // the actor when it is a camera path, resolved by setup

private:
  CCameraPathActor* path() const;
};
