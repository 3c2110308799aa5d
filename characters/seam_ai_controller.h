#pragma once
// not yet built: the AI controller CAiControllerBase (goals, commands,
// navigation, patrol routes); what exists is what the character's natives
// hand it, each a least body.

#include "core/tweak_table.h"
#include "core/vector.h"

class CActor;

// A command for the controller (type 0 idle, 1 follow an actor, 2 go to a point).
struct SCommand {
  int32_t type = 0;
  bool mayAttack = false;
  int32_t squad = -1;
  bool commandFlag = false;
  CActor* target = nullptr;
  float xOffset = 0.0f;
  float zOffset = 0.0f;
  int32_t posture = 0;
  bool run = false;
  // go to a point
  float atDestTol = 0.0f;      // feet
  float runDistTol = 0.0f;     // feet
  float facingTol = 0.0f;      // radians
  CVector wDest{0, 0, 0};
  CEulerAngles orient{0, 0, 0};
};

class CAiControllerBase {
public:
  virtual ~CAiControllerBase() {}
  virtual void setup() {}
  virtual void slamToIdleGoal(const char* /*caller*/) {}
  virtual void setFollowActor(CActor* actor) { followActor = actor; }
  virtual void setCommand(const SCommand& command) { lastCommand = command; }
  virtual void clearCommand(bool /*now*/, const char* /*caller*/) {}
  virtual void removeAllGoals() {}
  virtual void setupPatrolRoute(const char* /*route*/) {}
  // not yet built: the point the controller wants the head to look at; none.
  virtual bool getWLookAtPos(CVector& /*point*/) { return false; }

  int currentGoalType() const { return goalType; }   // the running goal's type; 0 idle

  bool scriptControl = false;
  bool gridDirty = false;   // not yet built: the obstacle grid is solved again when set
  int32_t goalType = 0;
  CActor* followActor = nullptr;
  SCommand lastCommand;
};

// The controller's debug switches, in the "Base AI" group.
inline bool sGVarRenderDebugAiNavigationPathFlag = false;
inline bool sGVarRenderDebugAuNavigationObstacleAvoidanceFlag = false;
inline void insertBaseAIGVars() {
  gGVars.insertBool("Base AI", "Render NavMesh Path", &sGVarRenderDebugAiNavigationPathFlag);
  gGVars.insertBool("Base AI", "Render Full Obstacle Avoidance", &sGVarRenderDebugAuNavigationObstacleAvoidanceFlag);
}
