// Cloth: time steps, sleeping and waking, the ground, forces, collide
// capsules and links, on the instance fixture's rig.

#include <cmath>
#include <deque>
#include <string>

#include "anim/bonesim.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "fatal_capture.h"
#include "instance_fixture.h"

namespace {

using namespace instance_fixture;

// A version-17 bone line: stiffness, damping, gravity, coupling and tip offset given.
std::string boneLine(const char* name, float stiffness, float damping, float gravity, float coupling, float tx,
                     float ty, float tz) {
  // The line follows the version-17 bone layout with a fixed tail; %g prints each float in its
  // shortest form, so 32 becomes "32" and 0.5 becomes "0.5".
  char line[256];
  std::snprintf(line, sizeof line, "%s\n%g,%g,%g,%g,0,%g,%g,%g,0,0.0625,-1,1,-1,1,0.5,0.75,0,0,0.0625,0\n", name,
                stiffness, damping, gravity, coupling, tx, ty, tz);
  return line;
}

class Cloth : public InstanceTest {
protected:
  // Wraps the bone lines in a version-17 file with no collide shapes and no spare entries, loads
  // it, and sets it up against the fixture's instance.
  void loadCloth(const std::string& bones, int count, const std::string& links = "links\n0\n") {
    // Keeps every loaded text alive for the whole run; a deque's push_back never moves earlier
    // elements, so text handed to a stream stays in place.
    static std::deque<std::string> kept;
    kept.push_back("version\n17\ncount\n" + std::to_string(count) + "\nbones\n" + bones + "collide\n0\n" + links +
                   "spare\n0\nscale\n1\n");
    CInStreamMemory in(kept.back().data(), int(kept.back().size()));
    cloth.load(in);
    String error;
    // A fatal assertion inside this helper only returns from the helper, so the test goes on after
    // a failed setup.
    ASSERT_TRUE(cloth.setup(instance, error));
  }
  // A fresh simulation for each test, since gtest builds a new fixture for every test.
  CClothSim cloth;
};

TEST_F(Cloth, StepsAreHeldBetweenASixtiethAndAThirtiethOfASecond) {
  // The spine's tip sticks out sideways and falls freely.
  const struct {
    float dt, simulated;
  } cases[] = {{0.1f, 1.0f / 30.0f}, {1.0f / 120.0f, 1.0f / 60.0f}, {1.0f / 45.0f, 1.0f / 45.0f}, {NAN, 1.0f / 60.0f}};
  for (const auto& c : cases) {
    // Reloading for each case starts every case from the same home tip.
    loadCloth(boneLine("spine", 0, 1, 32, 0, 1, 0, 0), 1);
    const float y0 = cloth.boneSims[0].tip.y;
    cloth.process(c.dt, instance, nullptr, nullptr, nullptr, 1);  // ground mode 1 at -999.9: no contact
    // The expected drop is the gravity of 32 times the square of the held step, within 2e-4.
    EXPECT_NEAR(y0 - cloth.boneSims[0].tip.y, 32.0f * c.simulated * c.simulated, 2e-4f) << c.dt;
  }
}

// A NaN step is a sixtieth like any short one: the cloth stays finite and sleeps.
TEST_F(Cloth, ANaNStepLeavesTheClothFiniteAndAbleToSleep) {
  loadCloth(boneLine("spine", 1, 1, 0, 0, 1, 0, 0), 1);
  cloth.process(NAN, instance, nullptr, nullptr, nullptr, 0);
  EXPECT_TRUE(std::isfinite(cloth.boneSims[0].tip.y));
  EXPECT_TRUE(std::isfinite(cloth.boneSims[0].velocity.y));
  // 40 steps of 1/30 s is about 1.33 s, past the second of stillness the cloth needs before it
  // sleeps.
  for (int i = 0; i < 40; ++i) cloth.process(1.0f / 30.0f, instance, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(cloth.activity, 0.0f);
}

TEST_F(Cloth, AStillClothSleepsAfterASecondAndPumpingWakesIt) {
  loadCloth(boneLine("spine", 1, 1, 0, 0, 1, 0, 0), 1);
  // 29 steps is about 0.97 s, short of a second, so the cloth is still active.
  for (int i = 0; i < 29; ++i) cloth.process(1.0f / 30.0f, instance, nullptr, nullptr, nullptr, 0);
  EXPECT_GT(cloth.activity, 0.0f);
  cloth.process(1.0f / 30.0f, instance, nullptr, nullptr, nullptr, 0);
  cloth.process(1.0f / 30.0f, instance, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(cloth.activity, 0.0f);
  // Setting the velocity directly does not wake a sleeping cloth: the next step leaves the tip
  // where it was.
  cloth.boneSims[0].velocity = CVector(0, 0, 3);
  const CVector asleep = cloth.boneSims[0].tip;
  cloth.process(1.0f / 30.0f, instance, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(cloth.boneSims[0].tip, asleep);
  // pump wakes the cloth, so the next step moves the tip and sets activity back to 1.
  cloth.pump();
  cloth.process(1.0f / 30.0f, instance, nullptr, nullptr, nullptr, 0);
  EXPECT_NE(cloth.boneSims[0].tip, asleep);
  EXPECT_FLOAT_EQ(cloth.activity, 1.0f);
  // A moving owner wakes it too.
  cloth.activity = 0.0f;
  const CVector motion(0.1f, 0, 0);
  // A non-null owner motion wakes the cloth within the same step.
  cloth.process(1.0f / 30.0f, instance, &motion, nullptr, nullptr, 0);
  EXPECT_FLOAT_EQ(cloth.activity, 1.0f);
}

TEST_F(Cloth, AZeroTipOffsetMovesTheBonesOriginAboveTheGround) {
  // With no tip offset the tip sits on the bone's origin, so holding the tip above the ground
  // lifts the origin itself.
  loadCloth(boneLine("spine", 0, 1, 32, 0, 0, 0, 0), 1);
  cloth.setWorldGroundHeight(5.0f);
  cloth.process(1.0f / 30.0f, instance, nullptr, nullptr, nullptr, 1);
  EXPECT_FLOAT_EQ(instance.getBoneOrgInBodySpace(1).y, 5.0625f);  // the tip's radius above the ground
  EXPECT_FLOAT_EQ(instance.getBoneOrgInBodySpace(1).x, 0.0f);
}

TEST_F(Cloth, ForcesReachTheNearestTipAndRandomizeByATenth) {
  loadCloth(boneLine("spine", 0, 1, 0, 0, 1, 0, 0) + boneLine("eye_L", 0, 1, 0, 0.5f, 0, 0, 1), 2);
  // Only the tip at the given point receives the force; the other bone's velocity stays 0.
  cloth.applyForceToLocation(cloth.boneSims[1].tip, CVector(0, 4, 0));
  EXPECT_FLOAT_EQ(cloth.boneSims[1].velocity.y, 2.0f);  // coupling 0.5 ignores half
  EXPECT_FLOAT_EQ(cloth.boneSims[0].velocity.y, 0.0f);
  // Seeding the generator makes the 50 randomized draws repeatable.
  gRandomNumber = 777;
  for (int i = 0; i < 50; ++i) {
    cloth.boneSims[0].velocity = CVector(0, 0, 0);
    // Each component may vary by a tenth: 10 stays within [9, 11], 20 within [18, 22] and -30
    // within [-33, -27].
    cloth.applyForceToSystem(CVector(10, 20, -30), true);
    const CVector v = cloth.boneSims[0].velocity;
    EXPECT_GE(v.x, 9.0f);
    EXPECT_LE(v.x, 11.0f);
    EXPECT_GE(v.y, 18.0f);
    EXPECT_LE(v.y, 22.0f);
    EXPECT_GE(v.z, -33.0f);
    EXPECT_LE(v.z, -27.0f);
  }
}

TEST(ClothCapsule, PointsInsideMoveOntoTheSurface) {
  SCollideBone c;
  // An identity transform makes body space capsule space, so the axis runs along z from 0 to
  // length 2. Points beyond either end are pushed out along the axis by the average radius, 0.375.
  c.bodyToCapsule.identity();
  c.radius[0] = 0.5f;
  c.radius[1] = 0.25f;
  c.averageRadius = 0.375f;
  c.length = 2.0f;
  const struct {
    CVector in;
    float r;
    bool pushed;
    CVector out;
  } cases[] = {
      {CVector(0.1f, 0, 1), 0, true, CVector(0.5f, 0, 1)},          // the side, along x
      {CVector(0, -0.1f, 0.5f), 0.25f, true, CVector(0, -0.5f, 0.5f)},  // along y, with the radius
      {CVector(0, 0, -0.1f), 0, true, CVector(0, 0, -0.375f)},      // the near cap
      {CVector(0, 0, 2.2f), 0, true, CVector(0, 0, 2.375f)},        // the far cap
      {CVector(0.6f, 0, 1), 0, false, CVector(0.6f, 0, 1)},         // outside the side
      {CVector(0, 0, -0.4f), 0, false, CVector(0, 0, -0.4f)},       // past the near cap
  };
  for (const auto& t : cases) {
    CVector p = t.in;
    // The point is changed in place, and only when it is pushed; points outside keep their
    // coordinates.
    EXPECT_EQ(clothCapsulePush(c, p, t.r), t.pushed);
    EXPECT_NEAR(p.x, t.out.x, 1e-5f);
    EXPECT_NEAR(p.y, t.out.y, 1e-5f);
    EXPECT_NEAR(p.z, t.out.z, 1e-5f);
  }
}

TEST_F(Cloth, LinksMeasureTheHomePoseAndANinthOnOneBoneStops) {
  std::string bones;
  // All nine bones get the tip offset (0,1,0), so link lengths come from the home pose rather than
  // from the file.
  for (int i = 0; i < 9; ++i) bones += boneLine(kBoneNames[i], 0, 1, 0, 0, 0, 1, 0);
  std::string links = "links\n2\n\"spine\",\"head\",9\n\"root\",\"head\",9\n";
  loadCloth(bones, 9, links);
  EXPECT_FLOAT_EQ(cloth.links[0].length, 1.0f);  // spine to head at home, not the file's 9
  EXPECT_EQ(cloth.boneSims[2].linkCount, 2);
  // The root-to-head link measures 2 at home, against the 9 written in the file.
  EXPECT_FLOAT_EQ(cloth.boneSims[2].linkLengths[1], 2.0f);
  EXPECT_EQ(cloth.boneSims[2].parentSim, &cloth.boneSims[1]);

  std::string many = "links\n9\n";
  // Nine links all run from root, to bones 1 through 8 and then bone 1 again, which is more than
  // one bone may hold.
  for (int i = 0; i < 9; ++i) many += std::string("\"root\",\"") + kBoneNames[1 + i % 8] + "\",1\n";
  EXPECT_EQ(fatalMessageOf([&] { loadCloth(bones, 9, many); }), "Too many bone links");
  // Clears whatever the interrupted load left in the simulation before the fixture is torn down.
  cloth.reset();
}

}  // namespace
