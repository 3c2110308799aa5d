/*
 * Tests the wind actor: its range-checked setters, the direction built from heading, pitch and the
 * actor's own rotation, and the random magnitude drawn on each read or process step. It also tests
 * the game base answering wind queries and building the class by name. The global random seed is
 * fixed to 12345 for each test and put back afterwards, so each draw can be predicted by stepping
 * the same linear congruential formula the tests write out. A test changes the shared global wind
 * only if it restores the saved values and recomputes the vector before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "actor_fixture.h"
#include "actors/wind_actor.h"
#include "core/random.h"
#include "core/str_list.h"

namespace {

class WindTest : public ActorFixture {
protected:
  // The seed is saved before it is overwritten so that TearDown leaves the generator as other
  // tests expect it.
  void SetUp() override {
    ActorFixture::SetUp();
    savedSeed = gRandomNumber.load();
    gRandomNumber = 12345;
  }
  void TearDown() override {
    gRandomNumber = savedSeed;
    ActorFixture::TearDown();
  }
  // Set-up takes no range checks, so the fields set by a test stand as written (see 610).
  void setUp(CWindActor& wind) {
    String error;
    CStrList warnings;
    ASSERT_TRUE(wind.setup(error, warnings)) << static_cast<const char*>(error);
  }
  int32_t savedSeed = 0;
};

// Compares each axis within 1e-4, which absorbs the float error of the sine and cosine in the
// direction.
void expectNear(const CVector& a, const CVector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(WindTest, SettersTakeOnlyTheirRangesAndRecomputeTheVector) {
  CWindActor wind;
  // With heading and pitch at 0 and a magnitude of 1, the vector is the unit +z, which shows the
  // setter recomputes it at once.
  wind.setMagnitudeMax(1.0f);
  expectNear(wind.windVector, CVector(0, 0, 1));
  // Each row calls a setter through a member pointer and reads the field it should change. Rows
  // run in order on the same actor, so a rejected value must leave the value from the earlier
  // rows.
  const struct {
    void (CWindActor::*set)(float);
    float value;
    float CWindActor::*field;
    bool taken;
  } rows[] = {
      {&CWindActor::setHeading, 400.0f, &CWindActor::heading, false},
      {&CWindActor::setHeading, -1.0f, &CWindActor::heading, false},
      {&CWindActor::setHeading, 360.0f, &CWindActor::heading, true},
      {&CWindActor::setPitch, -200.0f, &CWindActor::pitch, false},
      {&CWindActor::setPitch, -180.0f, &CWindActor::pitch, true},
      {&CWindActor::setPitch, NAN, &CWindActor::pitch, false},
      {&CWindActor::setMagnitudeMax, -0.5f, &CWindActor::magMax, false},
      {&CWindActor::setMagnitudeMin, -0.5f, &CWindActor::magMin, false},
      {&CWindActor::setMagnitudeMin, 0.0f, &CWindActor::magMin, true},
  };
  // Examples: heading 400 and -1 fall outside 0 to 360 and are dropped, while 360 itself is kept.
  // Pitch -180 is kept but -200 is not. NaN is rejected. A negative magnitude is rejected and 0 is
  // accepted.
  for (const auto& r : rows) {
    const float before = wind.*r.field;
    (wind.*r.set)(r.value);
    if (r.taken)
      EXPECT_EQ(wind.*r.field, r.value) << r.value;
    else
      EXPECT_EQ(wind.*r.field, before) << r.value;
  }
  // Set-up ignores the ranges: the level's values stand.
  CWindActor placed;
  // A heading of 450 turns the same way as 90, so with magMax 2 the vector is (2, 0, 0).
  placed.heading = 450.0f;
  placed.magMax = 2.0f;
  setUp(placed);
  EXPECT_EQ(placed.heading, 450.0f);
  expectNear(placed.windVector, CVector(2, 0, 0));
  EXPECT_EQ(placed.flags & (CActorBase::eFlag_Enabled | CActorBase::eFlag_Collision), 0u);
  // The box is half the default trigger size (5, 9, 5) either side in x and z, and runs from 0 to
  // the full height in y.
  EXPECT_EQ(placed.localBox.min, CVector(-2.5f, 0, -2.5f));
  EXPECT_EQ(placed.localBox.max, CVector(2.5f, 9, 2.5f));
}

TEST_F(WindTest, DirectionFollowsHeadingThenPitchAndTheActorsAxes) {
  const struct {
    float heading, pitch;
    CVector direction;
  } rows[] = {
      {0, 0, {0, 0, 1}},         {0, 45, {0, -0.70710678f, 0.70710678f}},
      {90, 0, {1, 0, 0}},        {90, 60, {1, 0, 0}},
      {0, 90, {0, -1, 0}},       {180, 0, {0, 0, -1}},
  };
  for (const auto& r : rows) {
    CWindActor wind;
    wind.heading = r.heading;
    wind.pitch = r.pitch;
    wind.magMax = 1.0f;
    wind.computeWindVector();
    SCOPED_TRACE(testing::Message() << r.heading << " " << r.pitch);
    expectNear(wind.windVector, r.direction);
  }
  // A placed actor turned a quarter about y blows along its own z axis.
  CWindActor turned;
  // A quarter turn about y. The wind must equal the actor's rotation applied to (0, 0, magMax) and
  // keep length 3.
  turned.orient = CEulerAngles{0, 1.5707963f, 0};
  CActorBase::rotationFromAngles(turned.orient, turned.rotation);
  turned.magMax = 3.0f;
  turned.computeWindVector();
  expectNear(turned.windVector, turned.rotation.xformB2I(CVector(0, 0, 3)));
  EXPECT_NEAR(turned.windVector.length(), 3.0f, 1e-4f);
}

TEST_F(WindTest, MagnitudeIsDrawnOncePerReadWithinTheRange) {
  const struct {
    float min, max;
  } rows[] = {{3, 3}, {0, 4}, {5, 2}, {0, 0}};
  for (const auto& r : rows) {
    CWindActor wind;
    wind.magMin = r.min;
    wind.magMax = r.max;
    wind.heading = 30.0f;
    wind.computeWindVector();
    for (int i = 0; i < 50; ++i) {
      const int32_t seed = gRandomNumber.load();
      CVector v;
      EXPECT_TRUE(wind.getWindVel(CVector(100, 5, -7), v));
      // The one step of the generator that a single read should take: multiply, add, and keep the
      // low 31 bits.
      const int32_t next = int32_t((uint32_t(seed) * 0x41C64E6Du + 0x3039u) & 0x7FFFFFFFu);
      ASSERT_EQ(gRandomNumber.load(), next);   // exactly one draw
      // A zero maximum gives the zero vector, but the seed check above still requires that one
      // draw is made.
      if (r.max == 0) {
        EXPECT_EQ(v, CVector(0, 0, 0));
        continue;
      }
      // 4.656612873e-10 is 1 / 2^31, so the draw becomes t in [0, 1) and the length is min + (max
      // - min) * t. For min 5 and max 2 this is 5 - 3t, which lies between 2 and 5, so the bounds
      // below use fmin and fmax.
      const float expected = r.min + (r.max - r.min) * float(next) * 4.656612873e-10f;
      EXPECT_NEAR(v.length(), expected, 1e-4f);
      EXPECT_GE(v.length(), std::fmin(r.min, r.max) - 1e-4f);
      EXPECT_LE(v.length(), std::fmax(r.min, r.max) + 1e-4f);
      expectNear(v.normalized(), wind.windVector.normalized());
    }
  }
}

TEST_F(WindTest, ProcessRescalesItsOwnVectorUntilTheNextRecomputation) {
  CWindActor wind;
  wind.magMin = 1.0f;
  wind.magMax = 2.0f;
  wind.computeWindVector();
  const int32_t seed = gRandomNumber.load();
  // A process step makes one draw and rescales the actor's own vector to it. The direction stays
  // along +z.
  wind.process(1.0f / 60);
  const int32_t next = int32_t((uint32_t(seed) * 0x41C64E6Du + 0x3039u) & 0x7FFFFFFFu);
  EXPECT_EQ(gRandomNumber.load(), next);
  EXPECT_NEAR(wind.windVector.length(), 1.0f + float(next) * 4.656612873e-10f, 1e-4f);
  expectNear(wind.windVector.normalized(), CVector(0, 0, 1));
  // A setter recomputes the vector, so its length goes back to magMax (2) until the next process
  // step.
  wind.setMagnitudeMin(0.5f);
  EXPECT_NEAR(wind.windVector.length(), 2.0f, 1e-4f);
}

TEST_F(WindTest, GameBaseAnswersFromTheFirstWindActorElseTheGlobalWind) {
  ASSERT_NE(gWind, nullptr);
  CWindActor* const global = gWind;
  const float savedHeading = global->heading, savedPitch = global->pitch;
  const float savedMax = global->magMax, savedMin = global->magMin;
  // Going through the setters recomputes the global vector. With min and max both 4 the random
  // draw cannot change the length, so the answer is exactly (4, 0, 0).
  global->setHeading(90.0f);
  global->setMagnitudeMax(4.0f);
  global->setMagnitudeMin(4.0f);
  CVector v;
  EXPECT_TRUE(game.getWindVel(CVector(0, 0, 0), v));
  expectNear(v, CVector(4, 0, 0));

  CWindActor first, second;
  first.magMin = first.magMax = 1.0f;
  second.magMin = second.magMax = 9.0f;
  first.computeWindVector();
  second.computeWindVector();
  // When the list holds actors, the first one answers: the result has length 1, not 9 from the
  // second actor, and the far query point makes no difference.
  game.windActorList[0] = &first;
  game.windActorList[1] = &second;
  game.windActorCount = 2;
  EXPECT_TRUE(game.getWindVel(CVector(500, 0, 500), v));
  expectNear(v, CVector(0, 0, 1));
  // The list is emptied again because the actors are locals that die at the end of the test.
  game.windActorCount = 0;
  game.windActorList[0] = game.windActorList[1] = nullptr;

  // The fields are restored directly and then recomputed, because the setters would refuse some
  // saved values.
  global->heading = savedHeading;
  global->pitch = savedPitch;
  global->magMax = savedMax;
  global->magMin = savedMin;
  global->computeWindVector();
}

TEST(WindClass, IsPlacedByNameWithItsDefaults) {
  // A fresh registry holds only this class, so creation by name is tested apart from the fixture's
  // game.
  CEntityClassTypeRegistry registry(4);
  CWindActor::initClass(&registry);
  String error;
  CEntity* made = registry.createByClassName("CWindActor", error);
  ASSERT_NE(made, nullptr) << static_cast<const char*>(error);
  EXPECT_EQ(made->getClassType()->latestFileVersion, 1);
  auto* wind = static_cast<CWindActor*>(made);
  EXPECT_EQ(wind->triggerSize, CVector(5, 9, 5));
  EXPECT_EQ(wind->magMax, 0.0f);
  delete made;
}

}  // namespace
