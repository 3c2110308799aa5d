// The flight controller: the flight frame, meander points, waking the body,
// and how the AI controller reads and drives it.
#include <gtest/gtest.h>

#include <cmath>

#include "ai_fixture.h"
#include "characters/flight_controller.h"
#include "core/random.h"
#include "physics/rigid_body.h"

namespace {

using ai_fixture::AIWorld;
using character_fixture::CTestCharacter;

class Flight : public AIWorld {};

TEST_F(Flight, AClosePointIsFlownAtDirectly) {
  CTestCharacter& c = make({5, 0, 0});
  for (bool meander : {false, true}) {
    CFlightController f(&c);
    f.state = 3;
    f.meander = meander;
    f.destination = c.pos + CVector(0, 0, 4);
    f.meanderPoint = CVector(100, 100, 100);
    f.process(1.0f / 30);
    EXPECT_EQ(f.meanderPoint, f.destination) << meander;
  }
}

TEST_F(Flight, StraightUpUsesTheFixedSideAxis) {
  CVector dir, side, up;
  CFlightController::flightFrame(CVector(1, 2, 3), CVector(1, 22, 3), dir, side, up);
  EXPECT_EQ(dir, CVector(0, 1, 0));
  EXPECT_EQ(side, CVector(1, 0, 0));
  EXPECT_EQ(up, CVector(0, 0, -1));
  // Level flight along +z: side +x, up +y.
  CFlightController::flightFrame(CVector(0, 0, 0), CVector(0, 0, 8), dir, side, up);
  EXPECT_EQ(side, CVector(1, 0, 0));
  EXPECT_EQ(up, CVector(0, 1, 0));

  CTestCharacter& c = make({5, 0, 0});
  CFlightController f(&c);
  f.destination = c.pos + CVector(0, 20, 0);
  gRandomNumber = 77;
  int32_t seed = 77;
  auto draw = [&seed] {
    seed = int32_t((uint32_t(seed) * 1103515245u + 12345u) & 0x7FFFFFFFu);
    return float(seed) / 2147483648.0f;
  };
  const float u1 = draw(), u2 = draw();
  f.computeMeanderPoint();
  // Halfway, at most 10 ft ahead, shifted by up to a quarter of that.
  EXPECT_NEAR(f.meanderPoint.y, 10.0f, 1e-5f);
  EXPECT_NEAR(f.meanderPoint.x, 5.0f + 2.5f * (2 * u1 - 1), 1e-5f);
  EXPECT_NEAR(f.meanderPoint.z, -2.5f * (2 * u2 - 1), 1e-5f);
  // Closer than 1 ft: the destination itself.
  f.destination = c.pos + CVector(0.5f, 0, 0);
  f.computeMeanderPoint();
  EXPECT_EQ(f.meanderPoint, f.destination);
}

TEST_F(Flight, MeanderPointsAreKeptOrReplaced) {
  CTestCharacter& c = make({5, 0, 0});
  CFlightController f(&c);
  f.state = 8;
  f.meander = true;
  f.destination = c.pos + CVector(0, 0, 30);
  struct Row {
    CVector offset;
    bool kept;
  } rows[] = {
      {{0, 0, -3}, false},   // behind
      {{0, 0, 0.5f}, false}, // less than 1 ft along
      {{0, 0, 29.5f}, false},// beyond the destination less 1 ft
      {{11, 0, 8}, false},   // too far to the side
      {{0, -11, 8}, false},  // too far below
      {{3, 2, 8}, true},
  };
  for (const Row& row : rows) {
    f.meanderPoint = c.pos + row.offset;
    f.process(1.0f / 30);
    if (row.kept) {
      EXPECT_EQ(f.meanderPoint, c.pos + row.offset);
    } else {
      EXPECT_NE(f.meanderPoint, c.pos + row.offset) << row.offset.x << " " << row.offset.z;
      const float along = f.meanderPoint.z - c.pos.z;
      EXPECT_NEAR(along, 10.0f, 1e-4f) << "a new point 10 ft ahead";
    }
  }
  // Only states 3 and 8 or more meander.
  for (int state : {0, 1, 2, 4, 7}) {
    f.state = state;
    f.meanderPoint = c.pos - CVector(0, 0, 3);
    f.process(1.0f / 30);
    EXPECT_EQ(f.meanderPoint, c.pos - CVector(0, 0, 3)) << state;
  }
}

TEST_F(Flight, ProcessWakesTheBody) {
  CTestCharacter& c = make({5, 0, 0});
  ASSERT_NE(c.body, nullptr);
  BodyDisable(c.body);
  CFlightController f(&c);
  f.process(1.0f / 30);
  EXPECT_TRUE(BodyIsEnabled(c.body));
  f.stop(false);
  EXPECT_EQ(f.state, 1);
  f.stop(true);
  EXPECT_EQ(f.state, 0);
  f.faceActor(&c);
  EXPECT_EQ(f.facingMode, 2);
  f.faceActor(nullptr);
  EXPECT_EQ(f.facingMode, 3);
  EXPECT_EQ(f.actorToFace, nullptr);
}

TEST_F(Flight, TheControllerFliesWithIt) {
  CTestCharacter& c = make({5, 0, 0});
  CAiControllerBase& ai = brain(c);
  CFlightController f(&c);
  ai.flightController = &f;
  ai.movementKind = 1;
  ai.navigationMode = 0;
  f.state = 3;
  ai.setActorToFace(&c);
  EXPECT_EQ(f.actorToFace, &c);
  // Arrival in flight.
  ai.destination = CVector(5, 10, 20);
  ai.waypoint = CVector(5, 10, 10);
  EXPECT_FALSE(ai.atDest()) << "the waypoint is not yet the destination";
  ai.waypoint = ai.destination;
  EXPECT_FALSE(ai.atDest());
  c.pos = CVector(5, 10, 19.5f);
  ai.arrivalRadius = 1.0f;
  EXPECT_TRUE(ai.atDest()) << "within the arrival radius while meandering";
  c.pos = CVector(5, 0, 0);
  f.arrived = true;
  EXPECT_TRUE(ai.atDest());
  f.arrived = false;
  // The destination is not dropped to the ground; stop stops the flight at once.
  ai.passNearPoint(CVector(5, 12, 8), 2.0f, false, "test");
  EXPECT_EQ(ai.destination.y, 12.0f);
  ai.stop("test");
  EXPECT_EQ(ai.flightStopRequested, 1);
  EXPECT_EQ(f.state, 0);
  EXPECT_TRUE(ai.atDest());
  ai.flightController = nullptr;
}

}  // namespace
