/*
 * Tests the car vehicle on a generated model and on a sample sedan. The generated model has a 6 x
 * 3 x 12 body, a Wheel part, two intact-chassis collision boxes and four wheel tags; the sedan is
 * built from model text. setUpCar builds a CCar at y = 1 and TearDown deletes it, so tests that
 * delete the car themselves null the pointer. The cases cover the chassis and its four hinge-2
 * tires, the truck name loading the car model, steering stops, drive motors and downforce, and
 * player control against setter control. They also cover attack pushes, standing and driving on
 * the written level, a parked car that stays where it settles, and a fatal stop for a model
 * without a wheel part.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "characters/car.h"
#include "game/damage_info.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/rigid_body.h"
#include "physics/written_world.h"
#include "tools/disc_builder.h"
#include "vehicle_fixture.h"

namespace {

// Radians per degree, used to read joint stops back in degrees.
constexpr float kDegree = 3.14159265f / 180.0f;

// A 6 x 3 x 12 body, a wheel 1 ft wide of radius 1, two chassis boxes and
// the four wheel tags.
std::vector<uint8_t> carModel(bool withWheel = true) {
  std::vector<SBoxPart> parts = {{"Body", {-3, 0, -6}, {3, 3, 6}},
                                 {"Door_chunk", {-3, 0, 0}, {-2, 2, 2}},
                                 {"Wheel_spare", {-1, 3, -6}, {1, 4, -5}}};
  // Only the Wheel part is optional, so the fatal wheelless case reuses the same model.
  if (withWheel) parts.push_back({"Wheel", {-0.5f, -1, -1}, {0.5f, 1, 1}});
  // Only the two boxes named Chassis_Intact.CollisionNN become chassis geoms; Roof_box does not,
  // which is why the geom count below is 2.
  return writeVehicleModel(parts,
                           {{"Chassis_Intact.Collision01", {-3, 0.5f, -6}, {3, 2.5f, 6}},
                            {"Roof_box", {-2, 2.5f, -3}, {2, 3.5f, 2}},
                            {"Chassis_Intact.Collision02", {-2, 2.5f, -3}, {2, 3.5f, 2}}},
                           {{"Chassis_Wheel_LF", {-3, 0, 4}},
                            {"Chassis_Wheel_RF", {3, 0, 4}},
                            {"Chassis_Wheel_LR", {-3, 0, -4}},
                            {"Chassis_Wheel_RR", {3, 0, -4}}});
}

// The sample disc's car, written from its model text: a 5 x 2.4 x 9 body
// 0.8 ft up, wheels 2 ft across whose tags stand 1 ft up, so that a car
// placed at y = 0 stands on its wheels.
const char* const kYardSedan = R"(material C03030
material 202020
part Chassis_Intact 0 -2.5 0.8 -4.5 2.5 3.2 4.5
part Wheel 1 -0.4 0 -1 0.4 2 1
tag Chassis_Wheel_LF -2.2 1 3
tag Chassis_Wheel_RF 2.2 1 3
tag Chassis_Wheel_LR -2.2 1 -3
tag Chassis_Wheel_RR 2.2 1 -3
collision Chassis_Intact.Collision_Box -2.5 0.8 -4.5 2.5 3.2 4.5
)";

class CarTest : public VehicleFixture {
protected:
  void SetUp() override {
    VehicleFixture::SetUp();
    tree.add("models/vehicles/sedan.smb", sedan);
    tree.add("models/wheelless.smb", carModel(false));
    mount();
  }
  void TearDown() override {
    delete car;
    car = nullptr;
    VehicleFixture::TearDown();
  }
  // Placed at y = 1, so that radius-1 tires on tags at height 0 start with their bodies at y = 1.
  bool setUpCar(const char* modelName = kDefaultCarModel) {
    car = new CCar;
    car->model.setModelName(modelName);
    car->pos = CVector(0, 1, 0);
    String error;
    CStrList warnings;
    const bool ok = car->setup(error, warnings);
    EXPECT_TRUE(ok) << static_cast<const char*>(error);
    return ok;
  }
  // Tire i's joint viewed as a hinge-2 joint: limot1 holds its steering stops and limot2 its drive
  // motor.
  const dxJointHinge2& joint(int tire) const { return *static_cast<const dxJointHinge2*>(car->tires[tire].joint); }
  // Set before SetUp adds it to the tree, so YardCarTest's constructor can replace it with the
  // text-built sedan.
  std::vector<uint8_t> sedan = carModel();
  CCar* car = nullptr;
};

class YardCarTest : public CarTest {
protected:
  YardCarTest() {
    std::string error;
    // Runs after CarTest's member initialisers and before SetUp, so the tree receives the sedan
    // built from kYardSedan instead of the box model.
    EXPECT_TRUE(buildModelFromText(kYardSedan, sedan, error)) << error;
  }
};

TEST_F(CarTest, SetUpBuildsTheChassisFromItsBoxesAndFourTiresOnTheTags) {
  ASSERT_TRUE(setUpCar());
  EXPECT_FLOAT_EQ(BodyGetMassValue(car->body), 2.0f);
  ASSERT_EQ(car->geomContainer.getGeomCount(), 2);   // the two intact-chassis parts
  EXPECT_EQ(car->geomContainer.getGeom(0)->categoryBits, 0x4u);
  EXPECT_EQ(car->geomContainer.getGeom(1)->collideBits, 0x10d7u);
  EXPECT_EQ(GeomGetActor(car->geomContainer.getGeom(1)), car);
  // Only Body stays shown; the door chunk, the spare wheel and the Wheel part are hidden.
  EXPECT_TRUE(car->model.getPartStatus(car->model.findPartByName("Body")));
  for (const char* hidden : {"Door_chunk", "Wheel_spare", "Wheel"})
    EXPECT_FALSE(car->model.getPartStatus(car->model.findPartByName(hidden))) << hidden;

  // Each tire sits 0.25 further out than its tag at x = -3 or 3, in the tags' order LF, RF, LR,
  // RR.
  const CVector places[4] = {{-3.25f, 0, 4}, {3.25f, 0, 4}, {-3.25f, 0, -4}, {3.25f, 0, -4}};
  for (int i = 0; i < CCar::eTireCount; ++i) {
    const SCarTire& tire = car->tires[i];
    EXPECT_EQ(tire.localPos, places[i]) << i;
    EXPECT_FLOAT_EQ(tire.radius, 1.0f);
    EXPECT_FLOAT_EQ(GeomSphereGetRadius(tire.geom), 1.0f);
    EXPECT_FLOAT_EQ(BodyGetMassValue(tire.body), 0.032f);
    EXPECT_EQ(GeomGetMaterial(tire.geom), 6);
    EXPECT_EQ(tire.geom->categoryBits, 0x40000u);
    EXPECT_EQ(tire.geom->collideBits, 0x410c7u);
    EXPECT_EQ(GeomGetActor(tire.geom), car);
    EXPECT_NE(tire.body->flags & kBodyFiniteRotation, 0u);
    EXPECT_EQ(BodyGetPosition(tire.body)[0], places[i].x);
    EXPECT_EQ(BodyGetPosition(tire.body)[1], 1.0f);
    EXPECT_EQ(JointGetBody(tire.joint, 0), car->body);
    EXPECT_EQ(JointGetBody(tire.joint, 1), tire.body);
    // Straight ahead, both steering stops are 0, which holds the wheel in line.
    EXPECT_EQ(joint(i).limot1.loStop, 0.0f);
    EXPECT_EQ(joint(i).limot1.hiStop, 0.0f);
    EXPECT_FLOAT_EQ(joint(i).suspensionERP, 0.25f);
    EXPECT_FLOAT_EQ(joint(i).suspensionCFM, 0.1f);
    EXPECT_NE(tire.wheelMesh, nullptr);
  }

  // Falling free for a few frames, the wheels stay on.
  float hang[CCar::eTireCount];
  // Each tire's height relative to the chassis before the fall; after five frames of free fall
  // each must still be within 0.2 of it.
  for (int i = 0; i < CCar::eTireCount; ++i)
    hang[i] = BodyGetPosition(car->tires[i].body)[1] - BodyGetPosition(car->body)[1];
  for (int frame = 0; frame < 5; ++frame) {
    car->process(0.0f);
    gPhysics->process(1.0f / 30.0f, 2);
  }
  for (int i = 0; i < CCar::eTireCount; ++i)
    EXPECT_NEAR(BodyGetPosition(car->tires[i].body)[1] - BodyGetPosition(car->body)[1], hang[i], 0.2f) << i;
  // The car has fallen below its start at y = 1.
  EXPECT_LT(car->pos.y, 1.0f);
}

TEST_F(CarTest, TheTruckModelLoadsTheCar) {
  ASSERT_TRUE(setUpCar(kDefaultTruckModel));
  // Asking for the truck model loads the car's model name instead.
  EXPECT_STREQ(car->model.modelName, kDefaultCarModel);
}

TEST_F(CarTest, SteeringHoldsTheOuterFrontWheelFurther) {
  ASSERT_TRUE(setUpCar());
  const struct {
    float steer, right, left;   // degrees
  } cases[] = {{1.0f, -37.5f, -30.0f}, {-1.0f, 30.0f, 37.5f}, {0.005f, -0.15f, -0.15f}, {0.0f, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    car->setSteer(c.steer);
    car->process(0.0f);
    const dxJointHinge2& right = joint(CCar::eRightFront);
    const dxJointHinge2& left = joint(CCar::eLeftFront);
    EXPECT_NEAR(right.limot1.loStop / kDegree, c.right, 1e-3f) << c.steer;
    EXPECT_EQ(right.limot1.loStop, right.limot1.hiStop);
    EXPECT_NEAR(left.limot1.loStop / kDegree, c.left, 1e-3f) << c.steer;
    EXPECT_EQ(left.limot1.loStop, left.limot1.hiStop);
    EXPECT_EQ(joint(CCar::eLeftRear).limot1.loStop, 0.0f);
  }
}

TEST_F(CarTest, TheDriveMotorsAndTheDownforce) {
  ASSERT_TRUE(setUpCar());
  const struct {
    float throttle, speed;   // speed along the car's z
    float velocity, force;
  } cases[] = {{0.04f, 0, -4, 0}, {0.4f, 0, -40, 2}, {0.4f, -30, -40, 0}, {0.4f, -20, -40, 2},
               {-0.4f, 30, 40, 0},  {0.4f, 30, -40, 2}, {0.0f, 0, 0, 2}, {0.0f, 30, 0, 2}};   // parked: held
  for (const auto& c : cases) {
    car->setThrottle(c.throttle);
    BodySetLinearVel(car->body, 0, 0, c.speed);
    car->process(0.0f);
    for (int i = 0; i < CCar::eTireCount; ++i) {
      EXPECT_FLOAT_EQ(joint(i).limot2.velocity, c.velocity) << c.throttle << " " << c.speed;
      EXPECT_FLOAT_EQ(joint(i).limot2.maxForce, c.force) << c.throttle << " " << c.speed;
    }
  }
  for (float speed : {3.0f, 5.0f, 10.0f}) {
    // Clears the external force so that each speed's downforce is read on its own.
    for (int i = 0; i < 3; ++i) car->body->externalForce[i] = 0.0f;
    BodySetLinearVel(car->body, speed, 0, 0);
    car->process(0.0f);
    // The downforce is minus the squared speed, capped at 25: a speed of 3 gives -9, and speeds of
    // 5 and 10 both give -25.
    EXPECT_FLOAT_EQ(car->body->externalForce[1], -std::fmin(speed * speed, 25.0f)) << speed;
  }
}

TEST_F(CarTest, APlayerDrivesWithTheStickAndOthersThroughTheSetters) {
  ASSERT_TRUE(setUpCar());
  mapControl(16, 0);   // eControlCharacterTurn
  mapControl(18, 1);   // eControlCharacterZ
  gController[0].axes[0] = 0.5f;
  gController[0].axes[1] = 1.0f;
  car->setSteer(-1.0f);
  car->setThrottle(0.3f);
  car->process(0.0f);   // nobody drives: the set values hold
  EXPECT_EQ(car->steer, -1.0f);
  // A throttle of 0.3 set through the setter gives a motor velocity of -30.
  EXPECT_FLOAT_EQ(joint(0).limot2.velocity, -30.0f);
  car->setLocalPlayerIndex(0);
  car->process(0.0f);
  // Once player 0 drives, stick axis 0 sets the steer to 0.5, and full axis 1 gives a throttle of
  // -0.4 and so a motor velocity of 40.
  EXPECT_EQ(car->steer, 0.5f);
  EXPECT_FLOAT_EQ(car->throttle, -0.4f);
  EXPECT_FLOAT_EQ(joint(0).limot2.velocity, 40.0f);
  gController[0].axes[1] = 0.0f;   // the stick let go: the driver's wheels run free
  car->process(0.0f);
  EXPECT_FLOAT_EQ(joint(0).limot2.velocity, 0.0f);
  EXPECT_FLOAT_EQ(joint(0).limot2.maxForce, 0.0f);
}

TEST_F(CarTest, EachAttackPushesTheChassisOnce) {
  ASSERT_TRUE(setUpCar());
  SDamageInfo hit;
  hit.wSourceOfDamage = CVector(0, 0, 5);
  hit.collisionNotify.vectors[1] = CVector(1, 0, 0);
  EXPECT_TRUE(car->getHurt(hit));
  // The push along the hit vector's x is 2 × 60 × 0.1 = 12; repeating the same hit adds nothing.
  EXPECT_NEAR(car->body->force[0], 2.0f * 60 * 0.1f, 1e-4f);
  EXPECT_FALSE(car->getHurt(hit));
  EXPECT_NEAR(car->body->force[0], 2.0f * 60 * 0.1f, 1e-4f);
  SDamageInfo nowhere;
  nowhere.collisionNotify.vectors[1] = CVector(1, 0, 0);
  // A hit without wSourceOfDamage is refused and leaves the force unchanged.
  EXPECT_FALSE(car->getHurt(nowhere));
  EXPECT_NEAR(car->body->force[0], 2.0f * 60 * 0.1f, 1e-4f);
}

// On the written level's floor: the tires carry the car, and the throttle
// drives it along its own axis.
TEST_F(CarTest, ItStandsOnTheFloorAndDrivesAlongItsAxis) {
  // CWrittenWorld supplies the floor; the physics set and a sweep quadtree over a 60 x 40 x 60 box
  // are built before the car and torn down after it.
  CWrittenWorld level;
  gPhysics->initSet();
  CBoundingBox3D bounds = {{-30, -10, -30}, {30, 30, 30}};
  gSweepObjects->reset();
  gSweepObjects->initQuadtree(bounds);
  ASSERT_TRUE(setUpCar());
  for (int frame = 0; frame < 30; ++frame) {
    car->process(0.0f);
    gPhysics->process(1.0f / 30.0f, 2);
  }
  const float rest = car->pos.y;
  EXPECT_NEAR(rest, 1.0f, 0.3f);   // on its wheels, not through the floor
  EXPECT_LT(std::fabs(car->pos.z), 0.2f);
  // After 30 frames at rest, 30 frames at throttle 0.4 must move the car over 0.5 along z, while x
  // stays within 0.3 of zero and the height stays near its rest value.
  car->setThrottle(0.4f);
  for (int frame = 0; frame < 30; ++frame) {
    car->process(0.0f);
    gPhysics->process(1.0f / 30.0f, 2);
  }
  EXPECT_GT(std::fabs(car->pos.z), 0.5f);
  EXPECT_LT(std::fabs(car->pos.x), 0.3f);
  EXPECT_NEAR(car->pos.y, rest, 0.3f);
  // The car is deleted while the physics set still exists, and the pointer is nulled so TearDown
  // does not delete it again.
  delete car;
  car = nullptr;
  gPhysics->killSet();
  gSweepObjects->reset();
  gSweepObjects->freeQuadtree();
}

// Nobody drives and nothing set a throttle: wherever it was put down, at
// any heading, dropped a little or given a push along its axis, the car
// settles within its first second and then stays where it stands.
TEST_F(YardCarTest, AParkedCarStaysWhereItSettles) {
  CWrittenWorld level;
  gPhysics->initSet();
  CBoundingBox3D bounds = {{-30, -10, -30}, {30, 30, 30}};
  gSweepObjects->reset();
  gSweepObjects->initQuadtree(bounds);
  const struct {
    float heading;   // degrees
    float drop;      // ft above its wheels' rest
    float push;      // ft/s along its own z
  } rows[] = {{0, 0, 0},   {90, 0, 0},   {180, 0, 0},   {0, 0.5f, 0},  {90, 0.5f, 0},
              {180, 0.5f, 0}, {0, 0, 0.5f}, {90, 0, 0.5f}, {180, 0, 0.5f}};
  for (const auto& row : rows) {
    const std::string label = "heading " + std::to_string(row.heading) + " drop " + std::to_string(row.drop) +
                              " push " + std::to_string(row.push);
    car = new CCar;
    car->pos = CVector(-2, row.drop, 0);   // clear of the wall and the ramp at any heading
    car->orient.heading = row.heading * kDegree;
    String error;
    CStrList warnings;
    ASSERT_TRUE(car->setup(error, warnings)) << static_cast<const char*>(error);
    // The push goes along the car's own body z axis and is given to the chassis and every tire
    // alike, so the car starts moving as one piece.
    const CVector along = car->rotation.getBodyZAxisInInertialSpace() * row.push;
    BodySetLinearVel(car->body, along.x, along.y, along.z);
    for (SCarTire& tire : car->tires) BodySetLinearVel(tire.body, along.x, along.y, along.z);
    CVector settled;
    float furthest = 0;
    // Runs 20 seconds at 30 frames a second; the position after frame 29, one second in, is the
    // reference, and the furthest the car later strays from it must stay under 0.1.
    for (int frame = 0; frame < 20 * 30; ++frame) {
      car->process(0.0f);
      gPhysics->process(1.0f / 30.0f, 2);
      if (frame == 29) settled = car->pos;
      if (frame >= 29) furthest = std::fmax(furthest, (car->pos - settled).length());
    }
    EXPECT_LT(furthest, 0.1f) << label << ": from " << settled.x << " " << settled.z << " to " << car->pos.x
                              << " " << car->pos.z;
    EXPECT_NEAR(car->pos.y, 0.0f, 0.3f) << label;   // on its wheels
    // Each row builds and deletes its own car; nulling the pointer keeps TearDown from deleting it
    // twice.
    delete car;
    car = nullptr;
  }
  gPhysics->killSet();
  gSweepObjects->reset();
  gSweepObjects->freeQuadtree();
}

TEST_F(CarTest, AModelWithoutAWheelStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");   // the GPU stand-in runs threads
  car = new CCar;
  car->model.setModelName("wheelless");
  String error;
  CStrList warnings;
  // setup must abort with a message that names both the model and the missing Wheel part.
  EXPECT_DEATH(car->setup(error, warnings), "model wheelless doesn't have a part 'Wheel'");
}

}  // namespace
