// The AI controller's goals and commands: set-up order, arbitration, command
// levels, the goals' own steps, patrol routes, the frame's driver and the
// debug display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai_fixture.h"
#include "characters/flight_controller.h"
#include "core/tweak_table.h"
#include "framework/script_frame.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"

namespace {

using ai_fixture::AIWorld;
using character_fixture::CTestCharacter;

// Adds nothing to AIWorld; it only gives the goal cases their own suite name, while make, brain
// and goal are used unqualified in the bodies below.
class AIGoals : public AIWorld {};

TEST_F(AIGoals, SetupListsTheGoalsByPriorityAndStartsIdle) {
  CTestCharacter& c = make({5, 0, 0});
  CAiControllerBase& ai = brain(c);
  // Each row stands for the goal expected at the same index of ai.goals, so the loop checks order
  // as well as values. Follow and go-to share priority 3.0 yet keep fixed places.
  struct Row {
    EGoalType type;
    const char* name;
    float priority;
    uint32_t colour;
    bool converse, ambientLookAt;
  } rows[] = {
      {eGoalFollowActor, "Follow Actor", 3.0f, 0xFF800080u, false, true},
      {eGoalGoToPoint, "Go To Point", 3.0f, 0xFF800080u, false, false},
      {eGoalPatrol, "Patrol", 1.2f, 0x00008000u, false, true},
      {eGoalIdle, "Idle", 1.0f, 0xFF007000u, true, true},
  };
  // ASSERT rather than EXPECT, so the loop never indexes a goal list shorter than the four rows.
  ASSERT_EQ(ai.goals.n(), 4);
  for (int i = 0; i < 4; ++i) {
    CAIGoal* g = ai.goals[i];
    EXPECT_EQ(g->type, rows[i].type) << i;
    EXPECT_STREQ(g->getName(), rows[i].name);
    EXPECT_EQ(g->getPriority(), rows[i].priority);
    EXPECT_EQ(g->getPropertyColor(), rows[i].colour);
    EXPECT_EQ(g->allowedToConverse(), rows[i].converse);
    EXPECT_EQ(g->allowedToAmbientLookAt(), rows[i].ambientLookAt);
    EXPECT_EQ(g->character, &c);
  }
  // Index 3 is the idle goal's place in the table, so set-up has already entered idle, which sets
  // navigationMode to 2.
  EXPECT_EQ(ai.currentGoal, 3);
  EXPECT_TRUE(ai.isInGoal(eGoalIdle));
  EXPECT_EQ(ai.navigationMode, 2) << "the idle goal holds still";
  EXPECT_EQ(ai.pathStatus, ePathComplete);
  // A second set-up adds nothing; a type beyond 0..3 makes nothing.
  ai.setup();
  EXPECT_EQ(ai.goals.n(), 4);
  // 4 and -1 are the values just outside the type range 0..3, and both give nullptr.
  EXPECT_EQ(ai.createNewGoal(4), nullptr);
  EXPECT_EQ(ai.createNewGoal(-1), nullptr);
  // The goals' defaults.
  auto& go = goal<CGoToPointGoal>(ai, eGoalGoToPoint);
  EXPECT_EQ(go.arrivalTolerance, 1.0f);
  EXPECT_EQ(go.getDesirability(), 0.0f);
  auto& patrol = goal<CPatrolGoal>(ai, eGoalPatrol);
  EXPECT_EQ(patrol.passDistance, 5.0f);
  EXPECT_EQ(patrol.currentPoint, -1);
  EXPECT_EQ(patrol.getDesirability(), 0.0f);
  // The constructor's values.
  CAiControllerBase fresh(&c);
  EXPECT_EQ(fresh.currentGoal, -1);
  EXPECT_EQ(fresh.navigationMethod, 0);
  EXPECT_EQ(fresh.navigationMode, 0);
  EXPECT_EQ(fresh.avoidanceMethod, 0);
  EXPECT_EQ(fresh.terrainMask, -1);
  EXPECT_EQ(fresh.movementKind, 0);
  EXPECT_EQ(fresh.getSightRange(), 0.0f);
  EXPECT_EQ(fresh.getHorConstraint(), 0.0f);
  EXPECT_TRUE(fresh.canStrafe());
  EXPECT_FALSE(fresh.isInGoal(eGoalIdle)) << "no current goal";
  // prevOrigin starts at the kNoOrigin marker rather than at any real position.
  EXPECT_EQ(fresh.obstacleGrid.prevOrigin[0], CObstacleAvoid::kNoOrigin);
}

TEST_F(AIGoals, ArbitrationPrefersTheEarlierGoalAndSkipsTheSwitchFrame) {
  CTestCharacter& c = make({5, 0, 0});
  CTestCharacter& leader = make({5, 0, 8});
  CAiControllerBase& ai = brain(c);
  auto& follow = goal<CFollowActorGoal>(ai, eGoalFollowActor);
  auto& go = goal<CGoToPointGoal>(ai, eGoalGoToPoint);
  follow.target = &leader;
  // A pending go-to goal and a follow goal with a target both score 3.0; the tie goes to the
  // follow goal, which sits earlier in the list.
  go.pending = true;   // both 3.0
  // Clearing the flags first means any walk bit seen later can only come from the goal's own
  // processing.
  c.movementFlags = 0;
  ai.processGoals(1.0f / 30);
  EXPECT_TRUE(ai.isInGoal(eGoalFollowActor));
  EXPECT_TRUE(c.followingActor) << "entered";
  // The frame that picks a goal only enters it; its process runs on the next call, which is when
  // the walk bit and the leader's position appear.
  EXPECT_EQ(c.movementFlags & CCharacter::kMoveWalk, 0u) << "not processed in the frame it was chosen";
  ai.processGoals(1.0f / 30);
  EXPECT_NE(c.movementFlags & CCharacter::kMoveWalk, 0u);
  EXPECT_NEAR(ai.destination.z, 8.0f, 1e-3f) << "heads for the leader";
  // The leader gone, the go-to goal (still pending) is the most desirable.
  follow.target = nullptr;
  ai.processGoals(1.0f / 30);
  EXPECT_TRUE(ai.isInGoal(eGoalGoToPoint));
  EXPECT_FALSE(c.followingActor) << "left";
}

TEST_F(AIGoals, CommandLevels) {
  CTestCharacter& c = make({5, 0, 0});
  CTestCharacter& other = make({5, 0, 8});
  CAiControllerBase& ai = brain(c);
  auto& go = goal<CGoToPointGoal>(ai, eGoalGoToPoint);
  SCommand command;
  command.type = eGoalGoToPoint;
  command.wDest = CVector(5, 0, 10);
  command.orient = CEulerAngles(0, 1.0f, 0);
  command.atDestTol = 2.0f;
  command.runDistTol = 7.0f;
  // 90 degrees is stored as pi/2 radians, about 1.5707961, as the check at the next block shows.
  command.facingTol = 90.0f;
  // With the flag set, the command is level 2 and the goal is entered, which copies wDest into
  // destination and atDestTol into arrivalRadius.
  command.commandFlag = true;
  ai.setCommand(command);
  EXPECT_TRUE(ai.isInGoal(eGoalGoToPoint));
  EXPECT_EQ(ai.commandLevel, 2);
  EXPECT_NEAR(go.facingTolerance, 1.5707961f, 1e-6f) << "degrees to radians";
  EXPECT_EQ(go.runDistTolerance, 7.0f);
  EXPECT_TRUE(go.pending);
  EXPECT_EQ(ai.destination.z, 10.0f);
  EXPECT_EQ(ai.arrivalRadius, 2.0f);

  // The same goal again without the flag: new values, no leave or enter.
  command.commandFlag = false;
  command.wDest = CVector(5, 0, -10);
  ai.setCommand(command);
  EXPECT_EQ(ai.commandLevel, 2);
  EXPECT_EQ(go.point.z, -10.0f);
  EXPECT_EQ(ai.destination.z, 10.0f) << "not entered again";
  EXPECT_TRUE(go.pending) << "not left";

  // A command given for another actor as destination takes its place.
  command.target = &other;
  ai.setCommand(command);
  EXPECT_EQ(go.destActor, &other);
  EXPECT_EQ(go.point, other.pos);
  command.target = nullptr;

  // Arbitration does not run while a command holds.
  goal<CFollowActorGoal>(ai, eGoalFollowActor).target = &other;
  ai.processGoals(1.0f / 30);
  EXPECT_TRUE(ai.isInGoal(eGoalGoToPoint));
  goal<CFollowActorGoal>(ai, eGoalFollowActor).target = nullptr;

  // clearCommand(false) keeps a level-2 command; clearCommand(true) drops it to level 0, leaves
  // the go-to goal (pending false) and returns to idle.
  ai.clearCommand(false, "test");
  EXPECT_TRUE(ai.isInGoal(eGoalGoToPoint)) << "a level-2 command stays";
  ai.clearCommand(true, "test");
  EXPECT_TRUE(ai.isInGoal(eGoalIdle));
  EXPECT_EQ(ai.commandLevel, 0);
  EXPECT_FALSE(go.pending) << "left";

  // Commanding the current goal without the flag is a level-1 command,
  // which clearCommand(false) removes and a level-2 command replaces.
  command.type = eGoalIdle;
  ai.setCommand(command);
  EXPECT_EQ(ai.commandLevel, 1);
  command.type = eGoalGoToPoint;
  ai.setCommand(command);
  EXPECT_EQ(ai.commandLevel, 2);
  command.type = eGoalIdle;
  ai.setCommand(command);
  // Idle is no longer current here, so this is another goal and level 2; the repeat makes idle
  // current again, but level stays 2 because level 1 never lowers it.
  EXPECT_EQ(ai.commandLevel, 2) << "commanding another goal is level 2";
  ai.setCommand(command);
  EXPECT_EQ(ai.commandLevel, 2) << "a level-1 command does not lower it";
  // Level 1 is set by hand to show that clearCommand(false) does remove a level-1 command.
  ai.commandLevel = 1;
  ai.clearCommand(false, "test");
  EXPECT_EQ(ai.commandLevel, 0);
}

TEST_F(AIGoals, FollowCommandAndSetFollowActor) {
  CTestCharacter& c = make({5, 0, 0});
  CTestCharacter& leader = make({5, 0, 8});
  // Heading pi/2 turns the leader to face +x; buildRotation refreshes its rotation so the offsets
  // are taken along that axis.
  leader.orient.set(0, 1.5707963f, 0);   // facing +x
  leader.buildRotation();
  CAiControllerBase& ai = brain(c);
  SCommand command;
  command.type = eGoalFollowActor;
  command.target = &leader;
  command.xOffset = 0.0f;
  // zOffset -2 along the leader's forward axis (+x) puts the goal point at x = 5 - 2 = 3, z = 8,
  // as checked below.
  command.zOffset = -2.0f;   // 2 ft behind, along the leader's axes
  command.run = true;
  ai.setCommand(command);
  auto& follow = goal<CFollowActorGoal>(ai, eGoalFollowActor);
  EXPECT_EQ(follow.target, &leader);
  EXPECT_TRUE(follow.run);
  c.movementFlags = 0;
  follow.process(1.0f / 30);
  EXPECT_NEAR(ai.destination.x, 3.0f, 1e-3f);
  EXPECT_NEAR(ai.destination.z, 8.0f, 1e-3f);
  // run = true leaves the walk bit clear.
  EXPECT_EQ(c.movementFlags & CCharacter::kMoveWalk, 0u) << "runs";
  EXPECT_EQ(ai.arrivalRadius, 1.0f);
  // Commanded again with the flag, the goal is left and entered anew and
  // keeps the target the command gives.
  command.commandFlag = true;
  ai.setCommand(command);
  EXPECT_EQ(follow.target, &leader);
  EXPECT_TRUE(c.followingActor);
  // A goal point off the mesh comes back onto it, the collision radius inside.
  leader.pos = CVector(30, 0, 8);
  follow.process(1.0f / 30);
  EXPECT_NEAR(ai.destination.x, 9.0f, 0.25f) << "about the collision radius inside";
  // setFollowActor returns true while a follow goal exists; after removeAllGoals only idle
  // remains, so it returns false.
  EXPECT_TRUE(ai.setFollowActor(nullptr));
  EXPECT_EQ(follow.target, nullptr);
  ai.removeAllGoals();
  EXPECT_FALSE(ai.setFollowActor(&leader)) << "no follow goal";
}

TEST_F(AIGoals, RemoveAllGoalsLeavesOneIdleGoalNotEntered) {
  CTestCharacter& c = make({5, 0, 0});
  CAiControllerBase& ai = brain(c);
  SCommand command;
  command.type = eGoalGoToPoint;
  command.wDest = CVector(5, 0, 10);
  ai.setCommand(command);
  // Zeroing navigationMode shows whether the new idle goal gets entered, since entering idle sets
  // it to 2.
  ai.navigationMode = 0;
  ai.removeAllGoals();
  ASSERT_EQ(ai.goals.n(), 1);
  EXPECT_EQ(ai.goals[0]->type, eGoalIdle);
  EXPECT_EQ(ai.currentGoal, 0);
  EXPECT_EQ(ai.navigationMode, 0) << "not entered";
  // removeAllGoals does not touch commandLevel, so the earlier command's level 2 remains.
  EXPECT_EQ(ai.commandLevel, 2) << "kept";
  // Patrol set-up fails outright because removeAllGoals left no patrol goal.
  EXPECT_FALSE(ai.setupPatrolRoute("route*")) << "no patrol goal";
}

// Each raise of the reach-dest event appends the string frameString reads from its frame, so the
// order of arrivals can be compared.
std::vector<std::string> gReached;
void onReachDest(uint8_t* f) { gReached.push_back(frameString(f, 4)); }

TEST_F(AIGoals, ArrivalRaisesTheReachDestEventWithTheActorsNameOrBogus) {
  CTestCharacter& c = make({5, 0, 0});
  CTestCharacter& marker = make({5, 0, 0});
  std::strcpy(marker.name, "Marker");
  CAiControllerBase& ai = brain(c);
  // Hooking a native function onto the character's event makes every raise visible in gReached.
  c.reachDestEvent.setNativeFunction(onReachDest);
  gReached.clear();
  auto& go = goal<CGoToPointGoal>(ai, eGoalGoToPoint);
  struct Row {
    CActor* target;
    const char* expected;
  } rows[] = {{nullptr, "bogus"}, {&marker, "Marker"}};
  for (const Row& row : rows) {
    SCommand command;
    command.type = eGoalGoToPoint;
    command.target = row.target;
    // The destination is the character's own position and the facing tolerance is huge, so arrival
    // is immediate and facing never delays it.
    command.wDest = c.pos;
    command.facingTol = 1.0e30f;
    command.commandFlag = true;
    ai.setCommand(command);
    // Forcing a complete path makes process treat the character as arrived in this single call.
    ai.pathStatus = ePathComplete;
    go.process(1.0f / 30);
    // After arrival the command is cleared, destActor is reset and the goal is no longer pending.
    EXPECT_EQ(ai.commandLevel, 0);
    EXPECT_EQ(go.destActor, nullptr);
    EXPECT_FALSE(go.pending);
  }
  // No target sends "bogus"; the marker sends its own name.
  EXPECT_EQ(gReached, (std::vector<std::string>{"bogus", "Marker"}));

  // Facing first: with a tolerance the character turns at most turnRate.
  gReached.clear();
  SCommand command;
  command.type = eGoalGoToPoint;
  command.wDest = c.pos;
  command.orient = CEulerAngles(0, 1.0f, 0);
  command.facingTol = 5.0f;
  command.commandFlag = true;
  ai.setCommand(command);
  ai.pathStatus = ePathComplete;
  // With turnRate 0 no turn is possible, so the goal waits and the event is not raised.
  c.turnRate = 0.0f;
  go.process(1.0f / 30);
  EXPECT_TRUE(gReached.empty()) << "no turn allowed this frame: waits";
  // The goal wants 1.0 rad of heading from 0 but may turn only 0.25: deltaHeading takes all 0.25,
  // turnInput saturates at 1, and turnRate is used up to 0.
  c.turnRate = 0.25f;
  go.process(1.0f / 30);
  EXPECT_NEAR(c.deltaHeading, 0.25f, 1e-6f);
  EXPECT_EQ(c.turnInput, 1.0f);
  EXPECT_EQ(c.turnRate, 0.0f);
  EXPECT_TRUE(gReached.empty());
  // Setting the heading straight to the commanded 1.0 puts it within the 5-degree tolerance, so
  // the event fires once.
  c.orient.heading = 1.0f;
  go.process(1.0f / 30);
  EXPECT_EQ(gReached.size(), 1u);
}

TEST_F(AIGoals, PathFailuresMoveTheDestinationOntoTheMesh) {
  CTestCharacter& c = make({12, 0, 5});   // 2 ft off the mesh's edge at x = 10
  CAiControllerBase& ai = brain(c);
  auto& go = goal<CGoToPointGoal>(ai, eGoalGoToPoint);
  struct Row {
    ESolveStatus status;
    CVector destination;
    float radius;
    // A zero here marks the rows whose destination must stay unchanged.
    float wantX;   // the new destination's x; 0: unchanged
    int pathStatus;
  } rows[] = {
      {eSolveNoStartPoly, {5, 0, 15}, 3.0f, 10.0f, ePathInRoute},   // the character's end, radius 1
      {eSolveNoPolys, {5, 0, 15}, 3.0f, 10.0f, ePathInRoute},
      {eSolveNoGoalPoly, {14, 0, -3}, 3.0f, 10.0f, ePathInRoute},   // the destination's end, its radius
      {eSolveNoSolution, {14, 0, -3}, 3.0f, 0.0f, ePathFailed},
      {eSolveDifferentComponents, {14, 0, -3}, 3.0f, 0.0f, ePathFailed},
  };
  // NoStartPoly and NoPolys move the destination to the mesh point nearest the character, (12,0,5)
  // to (10,0,5) with radius 1. NoGoalPoly moves the destination's own point (14,0,-3) to
  // (10,0,-3), keeps radius 3 and sets the waypoint. The other two statuses only mark failure.
  for (const Row& row : rows) {
    ai.destination = row.destination;
    ai.arrivalRadius = row.radius;
    // Presetting failure shows that the first three statuses set ePathInRoute again.
    ai.pathStatus = ePathFailed;
    // The qualified call runs the base-class handler, bypassing the go-to goal's override, which
    // is checked next.
    go.CAIGoal::notifyPathfindFailed(row.status);
    EXPECT_EQ(ai.pathStatus, row.pathStatus) << row.status;
    if (row.wantX == 0.0f) {
      EXPECT_EQ(ai.destination, row.destination) << row.status;
      continue;
    }
    EXPECT_NEAR(ai.destination.x, row.wantX, 1e-3f) << row.status;
    if (row.status == eSolveNoGoalPoly) {
      EXPECT_NEAR(ai.destination.z, -3.0f, 1e-3f);
      EXPECT_EQ(ai.arrivalRadius, 3.0f);
      EXPECT_EQ(ai.waypoint, ai.destination);
    } else {
      EXPECT_NEAR(ai.destination.z, 5.0f, 1e-3f);
      EXPECT_EQ(ai.arrivalRadius, 1.0f);
    }
  }
  // The go-to goal's own notice: a failed path leaves it where it stands.
  const CVector kept = ai.destination;
  // A blocked path leaves the destination alone, while a failed path sets it to the character's
  // own x = 12 with radius 1, so the goal stops where it stands.
  go.notifyPathfindFailed(ePathBlocked);
  EXPECT_EQ(ai.destination, kept);
  go.notifyPathfindFailed(ePathFailed);
  EXPECT_EQ(ai.destination.x, 12.0f);
  EXPECT_EQ(ai.arrivalRadius, 1.0f);
}

TEST_F(AIGoals, PatrolRoutes) {
  CTestCharacter& c = make({5, 0, 0});
  CAiControllerBase& ai = brain(c);
  // With no candidate actors the route cannot be built, so the call returns false, though it still
  // stores the name.
  EXPECT_FALSE(ai.setupPatrolRoute("route_*")) << "the game offers no candidates";
  // A long name is cut to the field's 31 characters.
  const std::string longName(40, 'r');
  ai.setupPatrolRoute(longName.c_str());
  auto& patrol = goal<CPatrolGoal>(ai, eGoalPatrol);
  EXPECT_EQ(std::string(patrol.routeName), std::string(31, 'r'));

  // Matching: a wildcard ignoring case, sorted byte-wise, at most ten.
  std::vector<std::unique_ptr<CTestCharacter>> posts;
  std::vector<CActor*> candidates;
  const char* names[] = {"route_b", "Route_C", "other", "ROUTE_a"};
  for (const char* n : names) {
    posts.push_back(std::make_unique<CTestCharacter>());
    std::strcpy(posts.back()->name, n);
    candidates.push_back(posts.back().get());
  }
  // route_? matches the three route names regardless of case but not "other". Byte-wise order puts
  // 'O' (0x4F) before 'o' and 'R' (0x52) before 'r', giving ROUTE_a, Route_C, route_b.
  std::strcpy(patrol.routeName, "route_?");
  ASSERT_TRUE(patrol.buildPatrolList(candidates.data(), int(candidates.size())));
  ASSERT_EQ(patrol.pointCount, 3);
  EXPECT_STREQ(patrol.points[0]->getName(), "ROUTE_a");
  EXPECT_STREQ(patrol.points[1]->getName(), "Route_C");
  EXPECT_STREQ(patrol.points[2]->getName(), "route_b");
  // Once the list is non-empty, desirability becomes the patrol priority 1.2.
  EXPECT_EQ(patrol.getDesirability(), 1.2f);
  // Twelve more matching names make fifteen matches, yet the list stops at kMaxPoints.
  for (int i = 0; i < 12; ++i) {
    posts.push_back(std::make_unique<CTestCharacter>());
    std::snprintf(posts.back()->name, sizeof posts.back()->name, "route_%c", 'd' + i);
    candidates.push_back(posts.back().get());
  }
  patrol.buildPatrolList(candidates.data(), int(candidates.size()));
  EXPECT_EQ(patrol.pointCount, CPatrolGoal::kMaxPoints);

  // Walking the route: the next point, wrapping; a flight controller faces it.
  patrol.pointCount = 2;
  posts[0]->pos = CVector(5, 0, 6);
  posts[1]->pos = CVector(5, 0, -6);
  patrol.points[0] = posts[0].get();
  patrol.points[1] = posts[1].get();
  patrol.currentPoint = -1;
  ai.pathStatus = ePathComplete;
  patrol.process(1.0f / 30);
  EXPECT_EQ(patrol.status, 1);
  EXPECT_EQ(ai.destination.z, 6.0f);
  // The arrival radius is the goal's passDistance of 5.
  EXPECT_EQ(ai.arrivalRadius, 5.0f);
  ai.pathStatus = ePathComplete;
  patrol.process(1.0f / 30);
  EXPECT_EQ(patrol.status, 2) << "arrived: at the point";
  // A running ambient timer holds the goal at status 2; updateTimers(2.0) runs it out so the next
  // process moves on.
  patrol.ambientTimer = 2.0f;
  patrol.process(1.0f / 30);
  EXPECT_EQ(patrol.status, 2) << "waits out the ambient timer";
  patrol.updateTimers(2.0f);
  // With a flight controller attached, moving on to point 1 also makes it face that point's actor
  // in facing mode 2.
  CFlightController flight(&c);
  ai.flightController = &flight;
  patrol.process(1.0f / 30);
  EXPECT_EQ(ai.destination.z, -6.0f);
  EXPECT_EQ(flight.actorToFace, posts[1].get());
  EXPECT_EQ(flight.facingMode, 2);
  // From point 1, the last one, the next point wraps to point 0 at z = 6.
  EXPECT_EQ(patrol.getNextPointToWalkTo().z, 6.0f) << "wraps";
  patrol.enter();
  EXPECT_EQ(flight.meanderParameters[0], 10.0f);
  EXPECT_EQ(flight.meanderParameters[1], 20.0f);
  // flight is a local, so the controller's pointer is cleared before it goes out of scope.
  ai.flightController = nullptr;
}

TEST_F(AIGoals, TheFrameDriver) {
  CTestCharacter& c = make({5, 0, 0});
  CAiControllerBase& ai = brain(c);
  auto& go = goal<CGoToPointGoal>(ai, eGoalGoToPoint);
  go.pending = true;
  go.point = CVector(5, 0, 10);
  // Paused, frozen, or under script control: no arbitration.
  ai.paused = 1;
  ai.pauseTimer = 0.5f;
  ai.process(1.0f / 30);
  EXPECT_TRUE(ai.isInGoal(eGoalIdle));
  ai.updateTimers(0.5f);
  EXPECT_EQ(ai.paused, 0) << "resumes when the pause timer runs out";
  game.cheatFlags[kCheatFreezeAI] = 1;
  ai.process(1.0f / 30);
  EXPECT_TRUE(ai.isInGoal(eGoalIdle));
  game.cheatFlags[kCheatFreezeAI] = 0;
  ai.scriptControl = true;
  ai.process(1.0f / 30);
  EXPECT_TRUE(ai.isInGoal(eGoalIdle));
  ai.scriptControl = false;
  // With pause, freeze and script control all off, the pending go-to goal wins arbitration.
  ai.process(1.0f / 30);
  EXPECT_TRUE(ai.isInGoal(eGoalGoToPoint));
  // Not in route: the movement is cleared.
  ai.pathStatus = ePathComplete;
  c.receivedMovementRequest = CVector(1, 2, 3);
  c.desiredMoveDir = CVector(1, 0, 0);
  ai.process(1.0f / 30);
  EXPECT_EQ(c.receivedMovementRequest, CVector(0, 0, 0));
  EXPECT_EQ(c.desiredMoveDir, CVector(0, 0, 0));
  // Timers count down and clamp at 0.
  ai.stuckTimer = 0.25f;
  auto& idle = goal<CIdleGoal>(ai, eGoalIdle);
  idle.idleTimer = 1.0f;
  ai.updateTimers(0.5f);
  EXPECT_EQ(ai.stuckTimer, 0.0f);
  EXPECT_EQ(idle.idleTimer, 0.5f);
}

TEST_F(AIGoals, ScriptEnumAndSwitches) {
  // initClass registers the posture enum, whose members are found as "ECommandPosture <member>"
  // with values 0, 1, 2 in declared order.
  AIGlobals::initClass();
  const char* names[] = {"eCommandPostureStand", "eCommandPostureCrouch", "eCommandPostureProne"};
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::string("ECommandPosture ") + names[i];
    const VelmorExport* e = VelmorVirtualMachine::findExport(n.c_str());
    ASSERT_NE(e, nullptr) << n;
    EXPECT_EQ(e->value, i);
  }
  // insertBaseAIGVars registers the debug switches under the "Base AI" group.
  insertBaseAIGVars();
  EXPECT_NE(gGVars.findMember("Base AI", "Render NavMesh Path"), nullptr);
  EXPECT_NE(gGVars.findMember("Base AI", "Render Full Obstacle Avoidance"), nullptr);
}

// Treats every 2D node's userData as a text prim, so it only suits lists whose 2D nodes are all
// text.
std::vector<std::string> texts(const CDisplayList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.node2DCount; ++i)
    out.push_back(static_cast<const CDisplayListPrim_Text3DPos*>(list.nodes2D[i].userData)->text);
  return out;
}

TEST_F(AIGoals, DebugTexts) {
  CTestCharacter& c = make({5, 0, 0});
  std::strcpy(c.name, "Guard");
  CTestCharacter& other = make({5, 0, 8});
  std::strcpy(other.name, "Visitor");
  CAiControllerBase& ai = brain(c);
  {
    CDisplayList list;
    ai.addDebugToDisplayList(list);
    // With every debug switch off, addDebugToDisplayList adds no 2D node.
    EXPECT_EQ(list.node2DCount, 0) << "every switch off";
  }
  sGVarRenderDebugAiNameFlag = sGVarRenderDebugAiPhysicalFlag = sGVarRenderDebugAiGoalsFlag = true;
  sGVarRenderDebugAiNavigationDataFlag = true;
  // Heading pi/2 prints as 90 in the OrientPHB line, which is shown in degrees.
  c.orient.set(0, 1.5707963f, 0);
  ai.lookAtActor = &other;
  ai.lookAtPriority = 4;
  ai.lookAtPoint = CVector(1, 2, 3);
  ai.destination = CVector(5, 0, 10);
  ai.waypoint = CVector(5, 0, 4);
  ai.pathStatus = ePathFailed;
  ai.pathQuery.status = 5;
  CDisplayList list;
  ai.addDebugToDisplayList(list);
  const std::vector<std::string> expected = {
      "Guard\n",
      "Pos: 5, 0, 0\n",
      "OrientPHB: 0, 90, 0\n",
      "Animation: \n",
      "Look at: Visitor\n",
      "WLookAtPoint: 1, 2, 3\n",
      "Priority: Script Overide\n",
      "Idle\n",
      "Dest: 5, 0, 10\n",
      "WIPoint: 5, 0, 4\n",
      "Distance to Destination: 10\n",
      "Pathfinding Status: Failure Component\n",
  };
  EXPECT_EQ(texts(list), expected);
  const auto* first = static_cast<const CDisplayListPrim_Text3DPos*>(list.nodes2D[0].userData);
  EXPECT_EQ(first->position, CVector(5, 7, 0)) << "1 ft above the capsule";
  // Node 7 is the goal name line "Idle", drawn in the idle goal's property colour from the set-up
  // table.
  EXPECT_EQ(static_cast<const CDisplayListPrim_Text3DPos*>(list.nodes2D[7].userData)->colour, 0xFF007000u);
  // The patrol goal's status lines; a hero draws nothing.
  sGVarRenderDebugAiNameFlag = sGVarRenderDebugAiPhysicalFlag = sGVarRenderDebugAiNavigationDataFlag = false;
  auto& patrol = goal<CPatrolGoal>(ai, eGoalPatrol);
  // Index 2 makes the patrol goal current without entering it.
  ai.currentGoal = 2;
  struct Row {
    int status;
    std::vector<std::string> lines;
  } rows[] = {{0, {"Patrol\n", "Status - NO POINT\n"}},
              {1, {"Patrol\n", "Status - EnRoute\n"}},
              {2, {"Patrol\n", "Status - At Point\n", "Ambient Timer - 1.500000\n"}}};
  // The ambient timer line appears only in status 2 and prints with six decimals.
  patrol.ambientTimer = 1.5f;
  for (const Row& row : rows) {
    patrol.status = row.status;
    CDisplayList l;
    ai.addDebugToDisplayList(l);
    EXPECT_EQ(texts(l), row.lines);
  }
  // The obstacle line and box, after the grid (not solved yet: no cells) and
  // the steering line.
  sGVarRenderDebugAiGoalsFlag = false;
  sGVarRenderDebugAuNavigationObstacleAvoidanceFlag = true;
  ai.obstacle = &other;
  ai.pathStatus = ePathInRoute;
  {
    CDisplayList l;
    ai.addDebugToDisplayList(l);
    // The obstacle switch alone yields one text line with the obstacle's name.
    EXPECT_EQ(texts(l), (std::vector<std::string>{"Obstacle: Visitor \n"}));
    // The last two 3D nodes are a white line starting at (5,1,0) and a set of opaque box corners.
    ASSERT_EQ(l.nodeCount, 2);
    const auto* line = static_cast<const CDisplayListPrim_Line3D*>(l.nodes[l.nodeCount - 2].userData);
    EXPECT_EQ(line->kind, ePrimLine3D);
    EXPECT_EQ(line->colour, 0xFFFFFFFFu);
    EXPECT_EQ(line->point1, CVector(5, 1, 0));
    const auto* corners = static_cast<const CDisplayListPrim_BoxCorners*>(l.nodes[l.nodeCount - 1].userData);
    EXPECT_EQ(corners->kind, ePrimBoxCorners);
    EXPECT_EQ(corners->colour >> 24, 0xFFu) << "opaque";
  }
  sGVarRenderDebugAuNavigationObstacleAvoidanceFlag = false;
  sGVarRenderDebugAiGoalsFlag = true;
  // With the character listed as a hero, nothing is drawn even with the goals switch on.
  gHeroList[0] = &c;
  gHeroCount = 1;
  {
    CDisplayList l;
    ai.addDebugToDisplayList(l);
    EXPECT_EQ(l.node2DCount, 0);
  }
  // The switch is a global, so it is turned off again before later cases run.
  sGVarRenderDebugAiGoalsFlag = false;
}

}  // namespace
