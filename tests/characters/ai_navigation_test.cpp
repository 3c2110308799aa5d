// The AI controller's navigation: arrival, planning on the navigation mesh,
// the path's start, reachability, the steering inputs, the nav-mesh probe,
// separation and the stuck shove.
#include <gtest/gtest.h>

#include <cmath>

#include "ai_fixture.h"
#include "characters/physics_object.h"
#include "collision/collide_main.h"
#include "core/random.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"

namespace {

using ai_fixture::AIWorld;
using character_fixture::CTestCharacter;

class AINavigation : public AIWorld {
protected:
  // A controller walking the mesh (not the idle goal's hold).
  CAiControllerBase& walker(CTestCharacter& c) {
    CAiControllerBase& ai = brain(c);
    ai.navigationMode = 0;
    return ai;
  }
};

TEST_F(AINavigation, ArrivalAndDestinations) {
  CTestCharacter& c = make({5, 0, 0});
  CAiControllerBase& ai = walker(c);
  ai.setDesiredDestination(c.pos);
  EXPECT_EQ(ai.pathStatus, ePathNotTried);
  EXPECT_TRUE(ai.newDestination);
  EXPECT_TRUE(ai.gridDirty);
  EXPECT_TRUE(ai.atDest()) << "the character stands on it";
  ai.setDesiredDestination(c.pos + CVector(0.1f, 0, 0));
  EXPECT_FALSE(ai.atDest());
  // passNearPoint drops the point onto the floor below it.
  ai.passNearPoint(CVector(5, 0.75f, 6), 2.5f, false, "test");
  EXPECT_NEAR(ai.destination.y, 0.0f, 1e-4f);
  EXPECT_EQ(ai.arrivalRadius, 2.5f);
  ai.stop("test");
  EXPECT_EQ(ai.pathStatus, ePathComplete);
  EXPECT_EQ(ai.arrivalRadius, 1.0f);
  EXPECT_FALSE(ai.newDestination);
  EXPECT_TRUE(ai.atDest());
}

TEST_F(AINavigation, WalksTheMeshToTheDestination) {
  CTestCharacter& c = make({5, 0, -15});
  CAiControllerBase& ai = walker(c);
  ai.passNearPoint(CVector(5, 0, 15), 1.0f, false, "test");
  ai.processNavigation(1.0f / 30);
  EXPECT_EQ(ai.pathStatus, ePathInRoute);
  EXPECT_TRUE(ai.pathValid) << "a successful plan is kept";
  EXPECT_EQ(ai.plannedDestination, ai.destination);
  EXPECT_EQ(ai.waypoint.x, 5.0f) << "straight on";
  EXPECT_GT(ai.waypoint.z, -15.0f);
  // A small move of the destination keeps the plan; one beyond 5 ft makes a new one.
  ai.pathQuery.pathPoints[1] = CVector(5, 0, 10);
  ai.destination = CVector(5, 0, 13);
  ai.processNavigation(1.0f / 30);
  EXPECT_EQ(ai.waypoint.z, 10.0f) << "the old plan";
  ai.destination = CVector(5, 0, 7);
  ai.processNavigation(1.0f / 30);
  EXPECT_NE(ai.waypoint.z, 10.0f) << "a new plan";
  EXPECT_EQ(ai.plannedDestination.z, 7.0f);
  // Reaching the second point makes a new plan too.
  ai.pathQuery.pathPoints[1] = c.pos + CVector(0.5f, 0.5f, -0.5f);
  ai.processNavigation(1.0f / 30);
  EXPECT_FALSE(ai.pathValid);
  // Within the arrival radius by path length: complete, the goal told.
  c.pos = CVector(5, 0, 6.5f);
  ai.processNavigation(1.0f / 30);
  EXPECT_EQ(ai.pathStatus, ePathComplete);
  EXPECT_EQ(ai.waypoint, ai.destination);
  // A destination off the mesh fails, leaving the waypoint.
  ai.passNearPoint(CVector(50, 0, 0), 1.0f, false, "test");
  const CVector before = ai.waypoint;
  ai.processNavigation(1.0f / 30);
  EXPECT_EQ(ai.pathStatus, ePathFailed);
  EXPECT_EQ(ai.waypoint, before);
}

TEST_F(AINavigation, APathWhoseFirstTwoPointsCoincideCompletesAtOnce) {
  CTestCharacter& c = make({5, 0, 0});
  CAiControllerBase& ai = walker(c);
  SNavInfo info;
  info.character = &c;
  info.destination = c.pos;
  EXPECT_EQ(ai.processNavMesh(info), ePathComplete);
  EXPECT_EQ(info.nextWaypoint, c.pos);
  EXPECT_FALSE(ai.newDestination);
}

TEST_F(AINavigation, SmoothPathStart) {
  struct Row {
    std::vector<CVector> in;
    std::vector<CVector> out;
  } rows[] = {
      // Middle points all within 1 ft of the start: unchanged.
      {{{0, 0, 0}, {0.5f, 0, 0}, {0, 0, 0.9f}, {10, 0, 0}}, {{0, 0, 0}, {0.5f, 0, 0}, {0, 0, 0.9f}, {10, 0, 0}}},
      // Points 1 and 2 near, point 3 far: 1 and 2 go.
      {{{0, 0, 0}, {0.5f, 0, 0}, {0, 0, 0.9f}, {5, 0, 0}, {10, 0, 0}}, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}},
      // The first middle point already far: unchanged.
      {{{0, 0, 0}, {3, 0, 0}, {10, 0, 0}}, {{0, 0, 0}, {3, 0, 0}, {10, 0, 0}}},
      // Exactly 1 ft is near; the last point is never dropped.
      {{{0, 0, 0}, {1, 0, 0}, {1.5f, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {1.5f, 0, 0}, {2, 0, 0}}},
      {{{0, 0, 0}, {0.2f, 0, 0}}, {{0, 0, 0}, {0.2f, 0, 0}}},
  };
  for (const Row& row : rows) {
    SNavMeshPathQuery q;
    q.pathPointCount = int(row.in.size());
    for (size_t i = 0; i < row.in.size(); ++i) q.pathPoints[i] = row.in[i];
    CAiControllerBase::smoothPathStart(q);
    std::vector<CVector> out(q.pathPoints, q.pathPoints + q.pathPointCount);
    EXPECT_EQ(out, row.out) << row.in.size();
  }
}

TEST_F(AINavigation, Reachability) {
  CTestCharacter& c = make({5, 0, 0});
  CAiControllerBase& ai = walker(c);
  struct Row {
    CVector point;
    int method;
    bool reachable;
  } rows[] = {
      {{5, 0, 10}, 0, true},          {{50, 0, 0}, 0, false},          {{5, 0, 32767}, 1, true},
      {{5, 0, 32768}, 1, false},      {{-32768, 0, 0}, 1, false},      {{5, NAN, 0}, 1, false},
      {{5, 0, 10}, 2, false},         {{5, 0, 40000}, 0, false},
  };
  for (const Row& row : rows) {
    ai.navigationMethod = row.method;
    EXPECT_EQ(ai.determinePathFindValidity(row.point, false), row.reachable)
        << row.point.x << " " << row.point.z << " method " << row.method;
  }
  EXPECT_NEAR(ai.getPathLength(c.pos, CVector(5, 0, 10)), 10.0f, 1e-3f);
  EXPECT_EQ(ai.getPathLength(c.pos, CVector(50, 0, 0)), -1.0f);
  EXPECT_EQ(ai.getComponent(false), 0);
  c.pos = CVector(80, 0, 0);
  EXPECT_EQ(ai.getComponent(false), -1);
}

TEST_F(AINavigation, SteeringInputs) {
  CTestCharacter& c = make({5, 0, 0});
  CAiControllerBase& ai = walker(c);
  ai.waypoint = CVector(5, 0, 10);   // straight ahead
  // Without a turn allowance and without strafe: no forward, the turn input kept.
  c.turnRate = 0.0f;
  c.turnInput = 0.3f;
  ai.computeMovementFromPathFind(1.0f / 30, false);
  EXPECT_EQ(c.forwardInput, 0.0f);
  EXPECT_EQ(c.turnInput, 0.3f);
  // The forward factor falls off between 45 and 90 degrees of heading error.
  struct Row {
    CVector waypoint;
    float forward;
  } rows[] = {
      {{5, 0, 10}, 1.0f},
      {{5 + 10 * 0.8660254f, 0, 5}, 0.6666667f},   // 60 degrees
      {{15, 0, -1}, 0.0f},                          // beyond 90
  };
  for (const Row& row : rows) {
    ai.waypoint = row.waypoint;
    c.turnRate = 3.0f;
    ai.computeMovementFromPathFind(1.0f / 30, false);
    EXPECT_NEAR(c.forwardInput, row.forward, 1e-4f) << row.waypoint.x;
    EXPECT_EQ(c.turnRate, 0.0f);
    EXPECT_NEAR(c.turnInput, c.deltaHeading / 3.0f, 1e-6f);
  }
  // Strafe: the inputs point at the waypoint without turning.
  ai.waypoint = CVector(8, 0, 4);
  c.turnRate = 1.0f;
  ai.computeMovementFromPathFind(1.0f / 30, true);
  EXPECT_NEAR(c.forwardInput, 0.8f, 1e-5f);
  EXPECT_NEAR(c.turnInput, 0.6f, 1e-5f);
  // The root motion of the frame becomes velocity toward the waypoint, used up.
  c.velocity.zero();
  c.modelInstance.accumulatedMovement = CVector(0, 0, 0.5f);
  ai.waypoint = CVector(5, 0, 10);
  c.turnRate = 1.0f;
  ai.computeMovementFromPathFind(1.0f / 30, false);
  EXPECT_NEAR(c.velocity.z, 0.5f, 1e-5f);
  EXPECT_EQ(c.modelInstance.accumulatedMovement, CVector(0, 0, 0));
}

TEST_F(AINavigation, TheMeshProbeLooksAtLeastThreeFeetAhead) {
  // The wall stands at x = 10, facing -x.
  struct Row {
    float x;
    bool turned;
  } rows[] = {
      {5.6f, true},    // a 3 ft probe of radius 1.9 reaches the wall; the 1 ft asked for would not
      {2.0f, false},   // clear
  };
  for (const Row& row : rows) {
    CTestCharacter& c = make({row.x, 0, 0});
    CAiControllerBase& ai = walker(c);
    ai.pathQuery.start = c.pos;
    sGVarObstacleAvoidanceDist = 2.0f;
    CVector waypoint(row.x + 1.0f, 0, 0);
    EXPECT_TRUE(ai.processSimpleNavMeshObstacleAvoidance(waypoint));
    if (row.turned) {
      EXPECT_NEAR(std::fabs(waypoint.z), 0.966f, 0.01f) << "a 75 degree turn";
      EXPECT_LT(waypoint.x, 10.0f) << "on the mesh";
    } else {
      EXPECT_EQ(waypoint, CVector(row.x + 1.0f, 0, 0));
    }
  }
}

TEST_F(AINavigation, SeparationPushesAwayFromANearbyHero) {
  CTestCharacter& c = make({5, 0, 0});
  CTestCharacter& hero = make({5, 0, 2});
  CAiControllerBase& ai = walker(c);
  EXPECT_EQ(ai.processSeparation(), CVector(0, 0, 0)) << "no hero";
  gHeroList[0] = &hero;
  gHeroCount = 1;
  const CVector push = ai.processSeparation();
  EXPECT_NEAR(push.z, -10.0f, 1e-4f);
  hero.pos = CVector(5, 0, 3.5f);
  EXPECT_EQ(ai.processSeparation(), CVector(0, 0, 0)) << "beyond 3 ft";
  gHeroList[0] = &c;
  EXPECT_EQ(ai.processSeparation(), CVector(0, 0, 0)) << "not from itself";
}

TEST_F(AINavigation, StuckMachine) {
  CTestCharacter& c = make({5, 0, 0});
  CAiControllerBase& ai = walker(c);
  ai.waypoint = CVector(5, 0, 5);
  ai.obstacleClearance = 3.0f;   // not near
  c.prevPos = c.pos;             // not moving
  ai.shoveObstacle();
  EXPECT_EQ(ai.stuckState, 1);
  EXPECT_EQ(ai.stuckTimer, 1.5f);
  ai.updateTimers(1.0f);
  ai.shoveObstacle();
  EXPECT_EQ(ai.stuckState, 1) << "still watching";
  ai.updateTimers(0.5f);
  ai.shoveObstacle();
  EXPECT_EQ(ai.stuckState, 0) << "shoved after 1.5 s";
  // Moving more than 1 ft while watching re-arms and returns to idle.
  ai.shoveObstacle();
  EXPECT_EQ(ai.stuckState, 1);
  c.prevPos = c.pos - CVector(0, 0, 1.5f);
  ai.stuckTimer = 0.7f;
  ai.shoveObstacle();
  EXPECT_EQ(ai.stuckState, 0);
  EXPECT_EQ(ai.stuckTimer, 1.5f);
  EXPECT_EQ(c.hurts, 0);
}

TEST_F(AINavigation, TheShovePushesAnUnlockedPhysicsObjectAndDamagesNothing) {
  CTestCharacter& c = make({5, 0, 0});
  CAiControllerBase& ai = walker(c);
  CPhysicsObject box;
  box.pos = CVector(5, 0, 3);
  box.body = BodyCreate(gPhysics->mainWorld);
  Mass m;
  MassSetSphereTotal(&m, 0.25f, 1.0f);
  BodySetMass(box.body, &m);
  BodyDisable(box.body);
  CCollisionInfo query;
  query.nextResult(0.5f)->context.actor = &box;

  box.lockFlags = CPhysicsObjectBase::kLockScript;
  EXPECT_FALSE(CAiControllerBase::obstacleDamageCallback(query, nullptr, &ai));
  EXPECT_FALSE(BodyIsEnabled(box.body)) << "a locked object is left alone";

  box.lockFlags = 0;
  gRandomNumber = 1000;
  auto draw = [](int32_t& seed) {
    seed = int32_t((uint32_t(seed) * 0x41C64E6Du + 12345u) & 0x7FFFFFFFu);
    return float(seed) / 2147483648.0f;
  };
  int32_t seed = 1000;
  const float u1 = draw(seed), u2 = draw(seed);
  EXPECT_FALSE(CAiControllerBase::obstacleDamageCallback(query, nullptr, &ai)) << "nothing is damaged";
  EXPECT_TRUE(BodyIsEnabled(box.body));
  EXPECT_NEAR(box.body->externalForce[0], 0.0f, 1e-6f);
  EXPECT_NEAR(box.body->externalForce[2], box.getMass(), 1e-6f) << "its mass, away from the character";
  EXPECT_NEAR(box.body->externalTorque[0], -2.5f + 5.0f * u2, 1e-5f);
  EXPECT_NEAR(box.body->externalTorque[1], 0.0f, 1e-6f);
  EXPECT_NEAR(box.body->externalTorque[2], -2.5f + 5.0f * u1, 1e-5f);
  BodyDestroy(box.body);
  box.body = nullptr;
}

TEST_F(AINavigation, GridAvoidanceBlocksCloseObstacles) {
  CTestCharacter& c = make({5, 0, -15});
  CTestCharacter& blocker = make({5, 0, -11});
  enlist(c);
  enlist(blocker);
  CAiControllerBase& ai = walker(c);
  ai.avoidanceMethod = 4;
  ai.passNearPoint(CVector(5, 0, 15), 1.0f, false, "test");
  ai.processNavigation(1.0f / 30);
  EXPECT_EQ(ai.pathStatus, ePathInRoute);
  EXPECT_FALSE(ai.gridDirty) << "solved";
  EXPECT_EQ(ai.gridSolvePos, c.pos);
  EXPECT_EQ(ai.waypoint, ai.steeringPoint);
  EXPECT_EQ(ai.obstacleGrid.obstacleCount, 1);
  EXPECT_NE(ai.waypoint.x, 5.0f) << "steers around the character in the way";
}

}  // namespace
