#pragma once
// An AI controller that keeps the last command a native handed it (and
// carries it out as the controller does).

#include "characters/ai_controller_base.h"

class CRecordingController : public CAiControllerBase {
public:
  explicit CRecordingController(CCharacter* owner) : CAiControllerBase(owner) { setup(); }
  void setCommand(const SCommand& command) override {
    lastCommand = command;
    CAiControllerBase::setCommand(command);
  }
  CActor* followTarget() const { return static_cast<CFollowActorGoal*>(findGoal(eGoalFollowActor))->target; }

  SCommand lastCommand;
};
