/*
 * Tests the boat vehicle on two models: a skiff whose 4 x 2 x 8 hull box sits on the actor's
 * origin, and a raft that has no 'IntactCylinder' part. The fixture mounts both models, builds a
 * fresh CBoat for each test through setUpBoat, and deletes it in TearDown, so any test that
 * deletes the boat itself must null the pointer. The cases cover the hull body and its six
 * weightless ball-jointed points, and the spring and drag buoyancy of a single point. They also
 * cover throttle and steering, which act only while the propulsion point is wet, pushes from
 * attacks, and a fatal stop for a model without the cylinder part.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "characters/boat.h"
#include "game/damage_info.h"
#include "physics/joint.h"
#include "physics/rigid_body.h"
#include "vehicle_fixture.h"

namespace {

class BoatTest : public VehicleFixture {
protected:
  void SetUp() override {
    VehicleFixture::SetUp();
    // A 4 x 2 x 8 hull whose bottom is at the actor's origin.
    tree.add("models/skiff.smb", writeVehicleModel({{"IntactCylinder", {-2, 0, -4}, {2, 2, 4}}},
                                                   {{"hull_box", {-2, 0, -4}, {2, 2, 4}}}, {}));
    tree.add("models/raft.smb", writeVehicleModel({{"deck", {-2, 0, -4}, {2, 2, 4}}}, {}, {}));
    mount();
  }
  void TearDown() override {
    delete boat;
    boat = nullptr;
    VehicleFixture::TearDown();
  }
  bool setUpBoat(const CVector& at = CVector(0, 0, 0)) {
    boat = new CBoat;
    boat->model.setModelName("skiff");
    boat->pos = at;
    String error;
    CStrList warnings;
    const bool ok = boat->setup(error, warnings);
    EXPECT_TRUE(ok) << static_cast<const char*>(error);
    return ok;
  }
  // Reads the hull's accumulated external force, then zeroes both force and torque, so each
  // process() call in a test is measured on its own.
  CVector takeForce() {
    const CVector f(boat->body->externalForce[0], boat->body->externalForce[1], boat->body->externalForce[2]);
    for (int i = 0; i < 3; ++i) boat->body->externalForce[i] = boat->body->externalTorque[i] = 0.0f;
    return f;
  }
  CBoat* boat = nullptr;
};

TEST_F(BoatTest, SetUpHangsSixWeightlessPointsOnAHullOfAThirdOfTheWeight) {
  ASSERT_TRUE(setUpBoat());
  // The hull gets a third of 320, scaled by 1/1000; the other two thirds are split over the six
  // points, as the per-point checks below show.
  EXPECT_FLOAT_EQ(BodyGetMassValue(boat->body), 320.0f / 3.0f / 1000.0f);
  Mass hull;
  BodyGetMass(boat->body, &hull);
  EXPECT_NEAR(hull.c[1], -0.5f * std::sqrt(4.0f + 16.0f + 64.0f), 1e-4f);   // half the diagonal down
  EXPECT_EQ(boat->centerOfMassOffset, CVector(0, 1, 0));
  ASSERT_EQ(boat->geomContainer.getGeomCount(), 1);
  dxGeom* hullGeom = boat->geomContainer.getGeom(0);
  EXPECT_EQ(hullGeom->categoryBits, 0x40000u);
  EXPECT_EQ(hullGeom->collideBits, 0x410c7u);
  EXPECT_EQ(GeomGetBody(hullGeom), boat->body);
  EXPECT_EQ(GeomGetActor(hullGeom), boat);
  // Six points at y = 1, half the hull height, in pairs at x = -2 and 2 along z = 4, 0 and -4, in
  // contact-index order.
  const CVector expected[6] = {{-2, 1, 4}, {2, 1, 4}, {-2, 1, 0}, {2, 1, 0}, {-2, 1, -4}, {2, 1, -4}};
  for (int i = 0; i < CBoat::kContactCount; ++i) {
    const SBoatContact& c = boat->contacts[i];
    EXPECT_EQ(c.offset, expected[i]) << i;
    EXPECT_NEAR(c.weight, 320.0f * 2 / 3, 1e-3f);
    EXPECT_NEAR(BodyGetMassValue(c.body), 320.0f * 2 / 3 / 6 / 1000.0f, 1e-7f);
    EXPECT_EQ(c.body->gravityScale, 0.0f);
    EXPECT_EQ(BodyGetPosition(c.body)[0], expected[i].x);
    EXPECT_EQ(JointGetType(c.joint), int(kJointTypeBall));
    EXPECT_EQ(JointGetBody(c.joint, 0), boat->body);
    EXPECT_EQ(JointGetBody(c.joint, 1), c.body);
  }
  // A second set-up keeps the bodies.
  dxBody* first = boat->contacts[0].body;
  String error;
  CStrList warnings;
  ASSERT_TRUE(boat->setup(error, warnings));
  EXPECT_EQ(boat->contacts[0].body, first);
}

TEST_F(BoatTest, APointIsLiftedBySpringForceThatNeverPullsDown) {
  ASSERT_TRUE(setUpBoat());
  const SBoatContact& point = boat->contacts[2];
  const float m = BodyGetMassValue(point.body);
  CVector force, torque;
  point.applyBuoyancy(CVector(0, -2, 0), force, torque);   // no water at all
  EXPECT_EQ(force, CVector(0, 0, 0));
  flood(0.0f);
  const struct {
    float y, vy;
    float lift;
  } cases[] = {{0.0f, 0.0f, 0.0f}, {-2.0f, 0.0f, 96.0f}, {-1.0f, 4.0f, 32.0f}, {-1.0f, 10.0f, 64.0f}};
  for (const auto& c : cases) {
    BodySetLinearVel(point.body, 0, c.vy, 0);
    point.applyBuoyancy(CVector(5, c.y, 5), force, torque);
    EXPECT_NEAR(force.y, c.lift * m, 1e-6f) << c.y << " " << c.vy;
  }
  BodySetLinearVel(point.body, 3, 0, 4);
  BodySetAngularVel(point.body, 0, 2, 0);
  point.applyBuoyancy(CVector(0, -1, 0), force, torque);
  // Drag works on each horizontal component on its own, so a velocity of (3, 0, 4) gives x and z
  // forces in the ratio 3 : 4, and a spin of 2 about y gives a torque of -0.25 times the mass.
  EXPECT_NEAR(force.x, -0.01f * m * 5 * 3, 1e-7f);
  EXPECT_NEAR(force.z, -0.01f * m * 5 * 4, 1e-7f);
  EXPECT_NEAR(force.y, 64.0f * m, 1e-6f);
  EXPECT_NEAR(torque.y, -0.25f * m, 1e-7f);

  // The body's force callback gives the same at the body's place.
  float f[3] = {}, t[3] = {};
  // The callback takes the SBoatContact itself as its user data and writes into f and t.
  SBoatContact::derivativeCallback(const_cast<SBoatContact*>(&point), f, t, 0.0f);   // no time: nothing
  EXPECT_EQ(f[1], 0.0f);
  // One foot under the surface at y = 0 with no vertical speed, the same state as the direct call
  // above, so the callback must give the same 64 per unit mass.
  BodySetPosition(point.body, 0, -1, 0);
  SBoatContact::derivativeCallback(const_cast<SBoatContact*>(&point), f, t, 1.0f / 60);
  EXPECT_NEAR(f[1], 64.0f * m, 1e-6f);
}

TEST_F(BoatTest, WaterUnderThePointsHoldsTheHullUp) {
  float rise[2];
  for (int deep = 0; deep < 2; ++deep) {
    ASSERT_TRUE(setUpBoat());
    flood(deep ? 3.0f : 0.5f);   // the points hang at y = 1
    // Three frames of 1/30 s, after which the hull's vertical speed is sampled.
    for (int frame = 0; frame < 3; ++frame) gPhysics->process(1.0f / 30.0f, 2);
    rise[deep] = BodyGetLinearVel(boat->body)[1];
    // Deleted and nulled on each pass, so the next setUpBoat starts fresh and TearDown does not
    // delete the boat twice.
    delete boat;
    boat = nullptr;
  }
  EXPECT_LT(rise[0], 0.0f);   // falls with nothing under it
  // Deeper water must give a vertical speed at least 1 higher than shallow water.
  EXPECT_GT(rise[1], rise[0] + 1.0f);
}

TEST_F(BoatTest, ThrottlePushesOnlyWhileThePropulsionPointIsUnderWater) {
  ASSERT_TRUE(setUpBoat());
  mapControl(18, 0);   // eControlCharacterZ
  mapControl(16, 1);   // eControlCharacterTurn
  gController[0].axes[0] = 1.0f;
  boat->process(0.0f);   // nobody drives yet
  EXPECT_EQ(takeForce(), CVector(0, 0, 0));
  boat->setLocalPlayerIndex(0);
  flood(-0.1f);          // the point (0, 0, -4) is above the surface
  boat->process(0.0f);
  EXPECT_EQ(takeForce(), CVector(0, 0, 0));
  gWater->setHeight(0.0f, 0.0f);   // at the surface counts
  boat->process(0.0f);
  // Full throttle on axis 0 pushes the hull by 5 along -z.
  EXPECT_EQ(takeForce(), CVector(0, 0, -5));

  gController[0].axes[0] = 0.0f;
  gController[0].axes[1] = 0.5f;
  boat->process(0.0f);
  Mass m;
  BodyGetMass(boat->body, &m);
  // A steer of 0.5 gives a yaw torque of 1.5 times I[5], the inertia's second diagonal entry.
  EXPECT_NEAR(boat->body->externalTorque[1], 1.5f * m.I[5], 1e-6f);
  // Clears the steering torque so the damping check below starts from zero.
  takeForce();

  // Sliding sideways is damped; a spin is damped by the inertia's size.
  gController[0].axes[1] = 0.0f;
  BodySetLinearVel(boat->body, 2, 0, 0);
  BodySetAngularVel(boat->body, 0, 1, 0);
  boat->process(0.0f);
  // A sideways speed of 2 is damped by -10 times the hull mass times 2 along x.
  EXPECT_NEAR(boat->body->externalForce[0], -10.0f * m.mass * 2, 1e-5f);
  // The spin damping torque is minus the length of the inertia diagonal (I[0], I[5], I[10]) times
  // the spin rate of 1.
  EXPECT_NEAR(boat->body->externalTorque[1], -std::sqrt(m.I[0] * m.I[0] + m.I[5] * m.I[5] + m.I[10] * m.I[10]),
              1e-6f);
}

TEST_F(BoatTest, EachAttackPushesOnce) {
  ASSERT_TRUE(setUpBoat());
  SDamageInfo nowhere;
  nowhere.collisionNotify.vectors[1] = CVector(1, 0, 0);
  EXPECT_FALSE(boat->getHurt(nowhere));   // neither a source nor a shooter
  EXPECT_EQ(boat->body->force[0], 0.0f);
  nowhere.wSourceOfDamage = CVector(1, 1, 1);
  EXPECT_FALSE(boat->getHurt(nowhere));   // the same attack again
  EXPECT_EQ(boat->body->force[0], 0.0f);

  SDamageInfo hit;
  hit.wSourceOfDamage = CVector(0, 0, 5);
  hit.collisionNotify.vectors[1] = CVector(0, 0, 2);
  // The hull is disabled first so the test can show that a hit wakes it.
  BodyDisable(boat->body);
  EXPECT_TRUE(boat->getHurt(hit));
  EXPECT_TRUE(BodyIsEnabled(boat->body));
  // The push follows the hit vector (0, 0, 2): 2 × 320 × 0.03125 × 60 along z.
  EXPECT_NEAR(boat->body->force[2], 2 * 320 * 0.03125f * 60, 1e-3f);
  // Passing the same SDamageInfo a second time is refused and leaves the force as it was.
  EXPECT_FALSE(boat->getHurt(hit));
  EXPECT_NEAR(boat->body->force[2], 2 * 320 * 0.03125f * 60, 1e-3f);
}

TEST_F(BoatTest, AModelWithoutItsCylinderPartStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");   // the GPU stand-in runs threads
  boat = new CBoat;
  boat->model.setModelName("raft");
  String error;
  CStrList warnings;
  // setup must abort with this message, which names the missing part.
  EXPECT_DEATH(boat->setup(error, warnings), "doesn't have a part 'IntactCylinder'");
}

}  // namespace
