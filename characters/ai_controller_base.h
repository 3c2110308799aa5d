#pragma once
// The goal-driven brain of one character. It keeps a list of goals (follow an
// actor, go to a point, patrol, idle), each reporting how desirable it is;
// every frame the most desirable goal runs unless a script command forced
// one. The running goal sets a destination; the navigation turns it into a
// path on the navigation mesh, bends the path around obstacles (one of four
// avoidance methods, the local obstacle grid among them) and writes the
// character's turn and forward inputs and its walking velocity. A flying
// character is moved by its flight controller instead.
//
// Driven once per frame by updateTimers and then process, with the same
// frame time. Units: feet, seconds, radians.
//
// Goals and commands: ai_controller_base.cpp; navigation and steering:
// ai_controller_navigation.cpp.

#include <cstdint>

#include "characters/obstacle_avoid.h"
#include "core/qlarray.h"
#include "core/vector.h"
#include "world/navmesh.h"

class CActor;
class CAiControllerBase;
class CCharacter;
class CCollisionInfo;
class CDisplayList;
class CFlightController;
struct CDisplayListPrim_Text3DPos;
struct SDamageInfo;

enum EGoalType : int32_t { eGoalIdle = 0, eGoalFollowActor = 1, eGoalGoToPoint = 2, eGoalPatrol = 3 };

// The path status of the controller.
enum EPathfindingResult : int32_t {
  ePathNotTried = 0,
  ePathComplete = 1,
  ePathInRoute = 2,
  ePathBlocked = 3,   // an obstacle close ahead
  ePathFailed = 4,
};

enum ECommandPosture : int32_t { eCommandPostureStand = 0, eCommandPostureCrouch = 1, eCommandPostureProne = 2 };

// The debug display's text: one primitive per line, stacked under the anchor.
struct SAIDebugText {
  CDisplayList* list;
  CVector anchor;
  int lines = 0;
  void add(uint32_t colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

class CAIGoal {
public:
  CAIGoal(EGoalType goalType, CAiControllerBase* controller, CCharacter* who)
      : type(goalType), owner(controller), character(who) {}
  virtual ~CAIGoal() = default;
  virtual float getDesirability() = 0;
  virtual void enter() = 0;
  virtual void leave() = 0;
  virtual void process(float dt) = 0;
  virtual void updateTimers(float) {}
  virtual void notifyPathfindFailed(ESolveStatus status);
  virtual void notifyDestinationReached() {}
  virtual void addDebugToDisplayList(SAIDebugText& text);
  virtual const char* getName() { return "BASECLASS"; }
  virtual uint32_t getPropertyColor() { return 0x00007000u; }
  virtual float getPriority() = 0;
  virtual bool allowedToConverse() { return false; }
  virtual bool allowedToAmbientLookAt() { return false; }

  static constexpr float kMaxSearchDist = 20.0f;   // feet, for the polygon under the character

  EGoalType type;
  CAiControllerBase* owner;
  CCharacter* character;
};

class CIdleGoal : public CAIGoal {
public:
  static constexpr float priority = 1.0f;
  static constexpr const char* name = "Idle";
  CIdleGoal(CAiControllerBase* controller, CCharacter* who) : CAIGoal(eGoalIdle, controller, who) {}
  float getDesirability() override { return 1.0f; }
  void enter() override;
  void leave() override;
  void process(float) override {}
  void updateTimers(float dt) override;
  const char* getName() override { return name; }
  uint32_t getPropertyColor() override { return 0xFF007000u; }
  float getPriority() override { return priority; }
  bool allowedToConverse() override { return true; }
  bool allowedToAmbientLookAt() override { return true; }

  float idleTimer = 0.0f;
};

class CFollowActorGoal : public CAIGoal {
public:
  static constexpr float priority = 3.0f;
  static constexpr const char* name = "Follow Actor";
  static constexpr float kMaxSearchDist = 50.0f;   // feet, for the polygon nearest the goal point
  CFollowActorGoal(CAiControllerBase* controller, CCharacter* who) : CAIGoal(eGoalFollowActor, controller, who) {}
  float getDesirability() override { return target ? 3.0f : 0.0f; }
  void enter() override;
  void leave() override;
  void process(float dt) override;
  const char* getName() override { return name; }
  uint32_t getPropertyColor() override { return 0xFF800080u; }
  float getPriority() override { return priority; }
  bool allowedToAmbientLookAt() override { return true; }

  CActor* target = nullptr;
  float xOffset = 0.0f;
  float zOffset = 0.0f;
  bool run = false;
  int32_t posture = 0;
};

class CGoToPointGoal : public CAIGoal {
public:
  static constexpr float priority = 3.0f;
  static constexpr const char* name = "Go To Point";
  CGoToPointGoal(CAiControllerBase* controller, CCharacter* who) : CAIGoal(eGoalGoToPoint, controller, who) {}
  float getDesirability() override { return destActor || pending ? 3.0f : 0.0f; }
  void enter() override;
  void leave() override;
  void process(float dt) override;
  const char* getName() override { return name; }
  uint32_t getPropertyColor() override { return 0xFF800080u; }
  float getPriority() override { return priority; }
  using CAIGoal::notifyPathfindFailed;
  virtual void notifyPathfindFailed(EPathfindingResult result);

  CActor* destActor = nullptr;
  CVector point{0, 0, 0};
  CEulerAngles orientation{0, 0, 0};
  bool pending = false;
  float arrivalTolerance = 1.0f;
  float facingTolerance = 0.0f;   // radians
  float runDistTolerance = 0.0f;
  int32_t posture = 0;
};

class CPatrolGoal : public CAIGoal {
public:
  static constexpr float priority = 1.2f;
  static constexpr const char* name = "Patrol";
  static constexpr int kMaxPoints = 10;
  static constexpr int kRouteNameBytes = 32;
  CPatrolGoal(CAiControllerBase* controller, CCharacter* who) : CAIGoal(eGoalPatrol, controller, who) {}
  float getDesirability() override { return pointCount > 0 ? 1.2f : 0.0f; }
  void enter() override;
  void leave() override {}
  void process(float dt) override;
  void updateTimers(float dt) override;
  void addDebugToDisplayList(SAIDebugText& text) override;
  const char* getName() override { return name; }
  uint32_t getPropertyColor() override { return 0x00008000u; }
  float getPriority() override { return priority; }
  bool allowedToAmbientLookAt() override { return true; }
  virtual CVector getNextPointToWalkTo();
  // Takes the candidates whose names match the route name (a wildcard
  // pattern, case ignored), at most 10, sorted by name; true when any did.
  bool buildPatrolList(CActor* const* candidates, int candidateCount);

  float ambientTimer = 0.0f;
  float passDistance = 5.0f;
  char routeName[kRouteNameBytes] = "";
  CActor* points[kMaxPoints] = {};
  int32_t currentPoint = -1;
  int32_t pointCount = 0;
  int32_t status = 0;   // 0 no point, 1 en route, 2 at a point
};

// The navigation record handed to processNavMesh each frame.
struct SNavInfo {
  CCharacter* character = nullptr;
  CVector destination{0, 0, 0};
  CVector nextWaypoint{0, 0, 0};
  float arrivalRadius = 0.0f;
  bool unused = false;
  bool strafe = false;
  bool flying = false;
};

class CAiControllerBase {
public:
  // A command from a script: the goal it forces and that goal's values.
  struct SCommand {
    int32_t type = eGoalIdle;
    bool mayAttack = false;
    int32_t squad = -1;
    bool commandFlag = false;
    CActor* target = nullptr;
    // follow an actor
    float xOffset = 0.0f;
    float zOffset = 0.0f;
    int32_t posture = 0;
    bool run = false;
    // go to a point
    float atDestTol = 0.0f;    // feet
    float runDistTol = 0.0f;   // feet
    float facingTol = 0.0f;    // degrees
    CVector wDest{0, 0, 0};
    CEulerAngles orient{0, 0, 0};
  };

  static constexpr float kComponentSearchDist = 20.0f;   // feet
  static constexpr float kDegreesToRadians = 0.01745329f;
  static constexpr int32_t kAnyTerrain = -1;

  explicit CAiControllerBase(CCharacter* owner);
  virtual ~CAiControllerBase();
  CAiControllerBase(const CAiControllerBase&) = delete;
  CAiControllerBase& operator=(const CAiControllerBase&) = delete;

  // ---- the virtual operations, in table order ----
  virtual void setup();
  virtual void process(float dt);
  virtual void updateTimers(float dt);
  virtual void addDebugToDisplayList(CDisplayList& list);
  virtual void addDebugNavigationToDisplayList(CDisplayList& list, SAIDebugText& text);
  virtual void setCommand(const SCommand& command);
  virtual CAIGoal* createNewGoal(int type);
  virtual void processNavigation(float dt);
  virtual bool canStrafe() { return true; }
  virtual void setDesiredDestination(const CVector& point);
  virtual bool atDest();
  virtual bool determinePathFindValidity(const CVector& point, bool flying);
  virtual void setActorToFace(CActor* actor);
  virtual void computeMovementFromPathFind(float dt, bool strafe);
  virtual float getSightRange() { return sightRange; }
  virtual float getHorConstraint() { return horConstraint; }
  virtual bool setupPatrolRoute(const char* route);

  // ---- goals and commands ----
  void clearCommand(bool force, const char* caller);
  void slamToIdleGoal(const char* caller);
  void removeAllGoals();
  bool isInGoal(int type) const;   // false without a current goal
  bool setFollowActor(CActor* actor);
  void processGoals(float dt);
  CAIGoal* findGoal(int type) const;
  CAIGoal* getCurrentGoal() const { return currentGoal >= 0 ? goals[currentGoal] : nullptr; }
  void insertGoal(CAIGoal* goal);
  // The actors a patrol route's name is matched against; none in the game.
  virtual int getPatrolCandidates(CActor** out, int maxCount);

  // ---- navigation (ai_controller_navigation.cpp) ----
  void stop(const char* caller);
  void passNearPoint(const CVector& point, float radius, bool unused, const char* caller);
  float getPathLength(const CVector& from, const CVector& to);
  int getComponent(bool altitudeMode);
  bool getWLookAtPos(CVector& point);
  void processNavMeshNavigation(float dt);
  int processNavMesh(SNavInfo& info);
  static void smoothPathStart(SNavMeshPathQuery& query);
  int calcObstacleAvoidanceOffset(CVector& waypoint);
  CVector processSeparation();
  bool processSimpleNavMeshObstacleAvoidance(CVector& waypoint);
  void shoveObstacle();
  static bool obstacleDamageCallback(const CCollisionInfo& query, SDamageInfo* damage, void* context);
  // A ray from 1 ft above to 10 ft below against the world: the point's
  // height becomes the last hit's.
  static void dropToGround(CVector& point);
  bool isFlying() const { return movementKind == 1; }

  CCharacter* character;
  int32_t currentGoal = -1;
  int32_t commandLevel = 0;
  Array<CAIGoal*> goals;
  bool scriptControl = false;
  CVector destination{0, 0, 0};
  CVector waypoint{0, 0, 0};
  float arrivalRadius = 1.0f;
  CActor* actorToFace = nullptr;
  int32_t pathStatus = ePathNotTried;
  int32_t navigationMethod = 0;   // 0 mesh paths, 1 every in-range point reachable, 2 none reachable
  int32_t navigationMode = 0;     // 0 follow the path, 1 go straight, 2 hold still
  bool newDestination = false;
  int32_t avoidanceMethod = 0;    // 0 none, 1 world avoidance, 2 separation, 3 mesh probe, 4 obstacle grid
  float stuckTimer = 0.0f;
  int32_t stuckState = 0;
  CActor* obstacle = nullptr;
  CObstacleAvoid obstacleGrid;
  CVector gridSolvePos{0, 0, 0};
  float obstacleClearance = 0.0f;
  CVector obstaclePos{0, 0, 0};
  bool gridDirty = false;
  CVector steeringPoint{0, 0, 0};
  bool pathValid = false;
  CVector plannedDestination{0, 0, 0};
  int32_t terrainMask = kAnyTerrain;
  SNavMeshPathQuery pathQuery;
  CVector wLookAtPoint{0, 0, 0};
  int32_t hasWLookAt = 0;
  int32_t movementKind = 0;       // 1 flying
  CFlightController* flightController = nullptr;
  int32_t flightStopRequested = 0;
  float sightRange = 0.0f;
  float horConstraint = 0.0f;
  int32_t paused = 0;
  float pauseTimer = 0.0f;
  CActor* lookAtActor = nullptr;
  CVector lookAtPoint{0, 0, 0};
  int32_t lookAtPriority = 0;     // 0 none, 1 ambient, 2 combat, 3 interaction, 4 script override
  CVector tripStart{0, 0, 0};     // where the character stood when the destination last changed
};

using SCommand = CAiControllerBase::SCommand;

// The cheat flag (CGameBase::cheatFlags) that freezes every AI controller.
inline constexpr int kCheatFreezeAI = 0;

// Debug switches: the first two in the "Base AI" group, the rest registered nowhere.
extern bool sGVarRenderDebugAiNavigationPathFlag;
extern bool sGVarRenderDebugAuNavigationObstacleAvoidanceFlag;
extern bool sGVarRenderDebugAiGraphicsFlag;
extern bool sGVarRenderDebugAiNameFlag;
extern bool sGVarRenderDebugAiPhysicalFlag;
extern bool sGVarRenderDebugAiGoalsFlag;
extern bool sGVarRenderDebugAiCombatDataFlag;
extern bool sGVarRenderDebugAiCombatVolumeFlag;
extern bool sGVarRenderDebugAiNavigationDataFlag;
extern float sGVarObstacleAvoidanceDist;   // feet (2)

void insertBaseAIGVars();

// The AI's script globals: the ECommandPosture enumeration.
struct AIGlobals {
  static void initClass();
};
