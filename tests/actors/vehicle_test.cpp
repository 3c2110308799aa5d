/*
 * Tests CVehicle against a live physics world. Each fixture run prepares scratch memory, the sweep
 * objects and physics, then places a vehicle with a 2 x 1 x 4 box at x = 10. giveBody adds a body
 * and a single box geom, both disabled, so each test can see what wakes them. The tests cover
 * speed taken from the body, class registration, which query purposes hit and wake, the actor
 * following the body, setPos and warpTo, and contacts where only a character pushes. TearDown
 * deletes the vehicle first, then destroys any bodies still in the main world, then shuts physics
 * down.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "actors/vehicle.h"
#include "collision/collide_main.h"
#include "core/scratch_memory.h"
#include "host/vi/vi.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/sweep.h"

namespace {

// Stands in for the characters' class: only its name is tested.
class CStandInCharacter : public CActor {
public:
  // Its address is handed to the registry entry below as the class's file version.
  static int fileVersion;
  static CEntityClassType registryEntry;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};
int CStandInCharacter::fileVersion = 1;
// The entry is registered under the name "CCharacter" with CActor's entry as its parent, while the
// object itself is a plain CActor.
CEntityClassType CStandInCharacter::registryEntry("CCharacter", nullptr, &CStandInCharacter::fileVersion, 1,
                                                  &CActor::registryEntry, int(sizeof(CStandInCharacter)), nullptr);

// Reports CActor's own entry, so it is an actor that is not a character; it serves as the contact
// partner that must not push.
class CCrate : public CActor {
public:
  const CEntityClassType* getClassType() const override { return &CActor::registryEntry; }
};

class VehicleTest : public testing::Test {
protected:
  void SetUp() override {
    // Scratch memory is set up only while the global is still null, so later tests in the same
    // process reuse it.
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    hostVISetTvFormat(VI_NTSC);
    // The TV format is set before physics starts; the force expectations below assume 60 steps a
    // second.
    gPhysics->init();
    vehicle = new CVehicle;
    // Two wide, one high and four long, the same size as the box geom that giveBody builds.
    vehicle->setBoundingBox(CBoundingBox3D{{-1, 0, -2}, {1, 1, 2}});
    vehicle->pos = CVector(10, 0, 0);
    vehicle->buildRotation();
  }
  void TearDown() override {
    delete vehicle;
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
  }
  // A 2-unit body with one box geom, both disabled.
  void giveBody() {
    vehicle->body = BodyCreate(gPhysics->mainWorld);
    Mass m;
    // A total mass of 2 spread over the same 2 x 1 x 4 box; the force tests multiply by this 2.
    MassSetBoxTotal(&m, 2.0f, 2, 1, 4);
    BodySetMass(vehicle->body, &m);
    SGeomInfo info;
    info.setDefaults();
    info.type = eGeomTypeBox;
    info.size = CVector(2, 1, 4);
    CVector centre;
    char message[128];
    // ASSERT_TRUE inside a void helper leaves only giveBody on failure, and the calling test
    // carries on.
    ASSERT_TRUE(vehicle->geomContainer.setup(1, &info, vehicle->body, 2.0f, 1, 1, centre, message, 128));
    BodyDisable(vehicle->body);
    vehicle->geomContainer.disable();
  }
  bool awake() const {
    // Counts as awake only when both the body and its single geom are enabled.
    return BodyIsEnabled(vehicle->body) && GeomIsEnabled(vehicle->geomContainer.singleGeom);
  }
  CVehicle* vehicle = nullptr;
};

TEST_F(VehicleTest, SpeedIsTheBodysAndZeroWithoutOne) {
  // There is no body yet, so speed is 0, no local player is assigned (-1) and a null query treats
  // it as an AI obstacle.
  EXPECT_EQ(vehicle->getSpeed(), 0.0f);
  EXPECT_EQ(vehicle->getLocalPlayerIndex(), -1);
  EXPECT_TRUE(vehicle->isAIObstacle(nullptr));
  giveBody();
  BodySetLinearVel(vehicle->body, 3, 4, 0);
  // Speed is the length of the linear velocity, sqrt(3 x 3 + 4 x 4) = 5.
  EXPECT_FLOAT_EQ(vehicle->getSpeed(), 5.0f);
  CVector force;
  vehicle->calcInertialForce(CVector(3, 4, 1), force);   // 60 steps a second x mass 2 x (0, 0, 1)
  // The target (3, 4, 1) minus the body's (3, 4, 0) leaves only z, so 60 x 2 x 1 gives 120 on z.
  EXPECT_EQ(force, CVector(0, 0, 120));
}

TEST(Vehicle, RegistersAsAnAbstractActorClass) {
  CEntityClassTypeRegistry registry(8);
  CVehicle::initClass(&registry);
  EXPECT_EQ(registry.findByClassName("CVehicle"), &CVehicle::registryEntry);
  EXPECT_EQ(CVehicle::registryEntry.parent, &CActor::registryEntry);
  // A null create function means the class cannot be created by name.
  EXPECT_EQ(CVehicle::registryEntry.createFunction, nullptr);
  EXPECT_EQ(CVehicle::registryEntry.latestFileVersion, 1);
}

TEST_F(VehicleTest, SightAndCameraQueriesNeverHitWhileADefaultHitWakesIt) {
  giveBody();
  const struct {
    int purpose;
    bool hit, wakes;
  } cases[] = {{1, false, false}, {4, false, false}, {2, true, false}, {0, true, true}};
  for (const auto& c : cases) {
    CCollisionInfo q;
    // A vertical ray through the vehicle's position at x = 10, crossing its box between y = 1 and
    // y = 0.
    q.setupRay(CVector(10, 5, 0), CVector(10, -5, 0));
    q.purpose = c.purpose;
    // Preset to 7 so that a hit can be seen resetting the surface to 0.
    q.context.surface = 7;
    EXPECT_EQ(vehicle->collideWithMe(q), c.hit) << c.purpose;
    EXPECT_EQ(awake(), c.wakes) << c.purpose;
    if (c.hit) {
      EXPECT_EQ(q.context.surface, 0);
    }
  }
}

TEST_F(VehicleTest, TheActorFollowsTheBodyLessItsOffsetAndFreezesFarBelow) {
  giveBody();
  vehicle->centerOfMassOffset = CVector(1, 0, 0);
  // Row-major 3 x 4; the offset (1, 0, 0) becomes (0, 0, -1) in the world.
  const float turn[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};   // local x to world -z
  BodySetRotation(vehicle->body, turn);
  BodySetPosition(vehicle->body, 5, 6, 7);
  BodyEnable(vehicle->body);
  vehicle->geomContainer.enable();
  vehicle->simUpdate();
  EXPECT_NEAR(vehicle->pos.x, 5, 1e-5f);
  EXPECT_NEAR(vehicle->pos.y, 6, 1e-5f);
  // Actor position = body position - rotated offset = (5, 6, 7) - (0, 0, -1) = (5, 6, 8).
  EXPECT_NEAR(vehicle->pos.z, 8, 1e-5f);
  EXPECT_TRUE(awake());
  // At y = -1001, simUpdate disables both the body and its geom.
  BodySetPosition(vehicle->body, 5, -1001, 7);
  vehicle->simUpdate();
  EXPECT_FALSE(BodyIsEnabled(vehicle->body));
  EXPECT_FALSE(GeomIsEnabled(vehicle->geomContainer.singleGeom));

  // setPos moves the body only when given a position, warpTo keeps velocities.
  BodySetLinearVel(vehicle->body, 1, 2, 3);
  const CVector to(0, 3, 0);
  vehicle->setPos(nullptr, nullptr);
  // A null position leaves the body where it was, at y = -1001.
  EXPECT_EQ(BodyGetPosition(vehicle->body)[1], -1001.0f);
  vehicle->setPos(&to, nullptr);
  EXPECT_EQ(BodyGetPosition(vehicle->body)[1], 3.0f);
  CMatrix identity;
  identity.identity();
  vehicle->warpTo(CVector(0, 9, 0), identity);
  EXPECT_EQ(BodyGetPosition(vehicle->body)[1], 9.0f);
  // warpTo moves the body to y = 9 but keeps the z velocity of 3 set above.
  EXPECT_EQ(BodyGetLinearVel(vehicle->body)[2], 3.0f);
}

TEST_F(VehicleTest, AContactWakesItAndACharacterPushesIt) {
  giveBody();
  CCrate crate;
  CStandInCharacter walker;
  SCollisionNotify notice;
  notice.result.normal = CVector(1, 0, 0);
  notice.vectors[0] = CVector(-2, 0, 5);   // the other party's velocity at the contact
  notice.other.actor = &crate;
  // Contact with a non-character wakes the vehicle but adds no force.
  vehicle->collisionNotify(1, &notice);
  EXPECT_TRUE(awake());
  EXPECT_EQ(vehicle->body->force[0], 0.0f);
  notice.other.actor = &walker;
  vehicle->collisionNotify(1, &notice);
  // 0.1 x (2 x 30 steps) x mass 2 x the pushed velocity (-2, 0, 0).
  EXPECT_NEAR(vehicle->body->force[0], -24.0f, 1e-4f);
  // The other party's velocity (-2, 0, 5) is projected on the normal (1, 0, 0), which drops the 5
  // on z and leaves (-2, 0, 0).
  EXPECT_NEAR(vehicle->body->force[2], 0.0f, 1e-6f);
}

}  // namespace
