// The gravity shift: the swinging gravity and the force it puts in place of
// the world's, which actors it lists, stopping and starting again, and its
// natives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "actors/actor_fixture.h"
#include "cast/gravity_shift.h"
#include "characters/physics_object.h"
#include "core/str_list.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "physics/mass.h"
#include "world/level_fixture.h"
#include "world/portal.h"

namespace {

// Tests the gravity shift over a one-leaf test level: each test files physics objects into the
// world's BSP through object(), starts the shift so it lists the objects inside its box, then
// drives process() and reads the external force left on each body. The fixture owns the objects
// but not their bodies, which belong to the physics world, so TearDown unfiles each object and
// drops its body pointer before the level is destroyed. listed() reads the shift's item list as
// plain actor pointers, so an actor that has been destroyed shows up as null.
class GravityShiftTest : public ActorFixture {
protected:
  void SetUp() override {
    ActorFixture::SetUp();
    level = std::make_unique<leveltest::CTestLevel>(1);
    ASSERT_TRUE(level->bsp({leveltest::leafNode(0)}));
    // The expectations below put the box's reach at 5 either side of the origin: a body at z 4.8
    // is listed, one at z 5.4 is not.
    shift.size.set(10, 10, 10);
    String error;
    CStrList warnings;
    ASSERT_TRUE(shift.setup(error, warnings)) << static_cast<const char*>(error);
  }
  void TearDown() override {
    for (auto& o : objects) {
      // Only objects still filed (leaf >= 0) are removed; a test may already have unfiled and
      // cleared its own.
      if (o->bspLeaf >= 0) gPortalSet->removeActorFromBsp(o.get());
      o->body = nullptr;   // the world's: destroyed with it
    }
    objects.clear();
    level.reset();
    ActorFixture::TearDown();
  }
  // A physics object named `name` whose body (mass 2) is at `at`, filed in the world.
  CPhysicsObject* object(const char* name, const CVector& at) {
    objects.push_back(std::make_unique<CPhysicsObject>());
    CPhysicsObject* o = objects.back().get();
    std::strncpy(o->name, name, sizeof o->name - 1);
    o->pos = at;
    o->rotation.identity();
    o->setBoundingBox(CBoundingBox3D{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    o->setupState = 2;
    o->body = BodyCreate(gPhysics->mainWorld);
    Mass m;
    MassSetSphereTotal(&m, 2.0f, 0.5f);
    BodySetMass(o->body, &m);
    BodySetPosition(o->body, at.x, at.y, at.z);
    gPortalSet->putActorIntoBsp(o);
    game.setActorCount = int(objects.size());
    return o;
  }
  // The body's accumulated external force; clearForce zeroes it so a reading holds only the frame
  // just processed.
  static CVector force(const CPhysicsObject* o) {
    return CVector(o->body->externalForce[0], o->body->externalForce[1], o->body->externalForce[2]);
  }
  static void clearForce(CPhysicsObject* o) {
    for (int i = 0; i < 3; ++i) o->body->externalForce[i] = 0.0f;
  }
  std::vector<CActor*> listed() const {
    std::vector<CActor*> v;
    for (const auto& item : shift.m_oItems) v.push_back(item.actor.ptr());
    return v;
  }

  std::unique_ptr<leveltest::CTestLevel> level;
  CGravityShift shift;
  std::vector<std::unique_ptr<CPhysicsObject>> objects;
};

TEST_F(GravityShiftTest, TheGravitySwingsDownSidewaysAndDownWithPeriodEight) {
  CPhysicsObject* o = object("barrel", {0, 1, 0});
  shift.startShift();
  ASSERT_EQ(listed(), std::vector<CActor*>{o});
  const float kPi = 3.14159265f;
  const struct {
    float phase;   // the phase the frame reaches
    CVector g;
  } rows[] = {{0.0f, {0, -32, 0}}, {2.0f, {32, 0, 0}}, {4.0f, {0, -32, 0}}, {6.0f, {-32, 0, 0}}};
  for (const auto& r : rows) {
    shift.m_fPhase = 0.0f;
    clearForce(o);
    // dt is phase / pi, so the frame advances the phase by pi per second: dt = 2/pi from 0 reaches
    // phase 2.
    shift.process(r.phase / kPi);
    EXPECT_NEAR(shift.m_fPhase, r.phase, 1e-4f);
    const CVector f = force(o);
    // m (G.x, 32 + G.y, G.z) with m = 2
    EXPECT_NEAR(f.x, 2.0f * r.g.x, 1e-3f) << r.phase;
    // The push cancels the world's gravity of -32 on y and applies the shifted one: at phase 2 it
    // is (64, 0, 0) for mass 2, and at phase 0 it is zero.
    EXPECT_NEAR(f.y, 2.0f * (32.0f + r.g.y), 1e-3f) << r.phase;
    EXPECT_NEAR(f.z, 2.0f * r.g.z, 1e-3f) << r.phase;
  }
  // Past the period the phase wraps once.
  shift.m_fPhase = 7.0f;
  // 7 + 2 = 9, wrapped by the period 8 to 1.
  shift.process(2.0f / kPi);
  EXPECT_NEAR(shift.m_fPhase, 1.0f, 1e-4f);
}

TEST_F(GravityShiftTest, APrefixWildcardSelectsByNameInAnyCaseOnlyInsideTheBox) {
  CPhysicsObject* a = object("CrateA", {1, 1, 1});
  CPhysicsObject* b = object("crate_small", {-2, 3, 2});
  object("bigCrate", {0, 1, 0});       // contains the prefix later on
  object("crateFar", {0, 1, 4.8f});    // near the edge, inside
  object("crateOut", {0, 1, 5.4f});    // the sphere reaches the search, the body is outside the box
  // The prefix matches "CrateA" and "crate_small" in any case, but not "bigCrate", whose "Crate"
  // is not at the start.
  std::strcpy(shift.filterBaseName, "CRATE*");
  shift.startShift();
  const std::vector<CActor*> got = listed();
  EXPECT_EQ(got.size(), 3u);
  // The list keeps the order the objects were created in.
  EXPECT_EQ(got[0], a);
  EXPECT_EQ(got[1], b);
  EXPECT_EQ(std::string(got[2]->name), "crateFar");
}

TEST_F(GravityShiftTest, AnActorMovedInLaterIsNotAffected) {
  CPhysicsObject* late = object("late", {50, 1, 0});
  shift.startShift();
  EXPECT_TRUE(listed().empty());
  // Moved into the box after the start, so it was never listed and gets no push.
  BodySetPosition(late->body, 0, 1, 0);
  shift.process(0.1f);
  EXPECT_EQ(force(late).length(), 0.0f);
}

TEST_F(GravityShiftTest, StopThenStartWorksAgainWithoutListingTwice) {
  CPhysicsObject* o = object("barrel", {0, 1, 0});
  shift.startShift();
  shift.stopShift();
  // The stop takes effect in this process, which clears m_bActive; the next frame then pushes
  // nothing.
  shift.process(0.1f);
  EXPECT_FALSE(shift.m_bActive);
  clearForce(o);
  shift.process(0.1f);
  EXPECT_EQ(force(o).length(), 0.0f);

  shift.startShift();
  EXPECT_TRUE(shift.m_bActive);
  EXPECT_EQ(listed(), std::vector<CActor*>{o});
  shift.process(0.1f);
  EXPECT_TRUE(shift.m_bActive);
  EXPECT_GT(force(o).y, 0.0f);

  // A stop asked for while inactive does not cancel a later start.
  shift.stopShift();
  shift.process(0.1f);
  // This stop comes while already inactive, so it must not undo the start that follows.
  shift.stopShift();
  shift.startShift();
  shift.process(0.1f);
  EXPECT_TRUE(shift.m_bActive);
}

TEST_F(GravityShiftTest, ADestroyedActorDropsOutOfTheList) {
  object("barrel", {0, 1, 0});
  shift.startShift();
  ASSERT_EQ(listed().size(), 1u);
  gPortalSet->removeActorFromBsp(objects[0].get());
  objects[0]->body = nullptr;
  objects.clear();
  // The entry stays in the list, but its pointer now reads null.
  EXPECT_EQ(listed(), std::vector<CActor*>{nullptr});
  shift.process(0.1f);   // nothing to push, nothing touched
}

TEST_F(GravityShiftTest, PeriodsAreAtLeastOne) {
  // setSpeed raises the period to at least 1: 0.5 becomes 1, while 3 is kept.
  shift.setSpeed(0.5f);
  EXPECT_EQ(shift.period, 1.0f);
  shift.setSpeed(3.0f);
  EXPECT_EQ(shift.period, 3.0f);
  CGravityShift fromLevel;
  // A level's period of 0 is raised to 1 by setup, and the gravity after a frame stays finite.
  fromLevel.period = 0.0f;
  String error;
  CStrList warnings;
  ASSERT_TRUE(fromLevel.setup(error, warnings));
  EXPECT_EQ(fromLevel.period, 1.0f);
  fromLevel.process(0.5f);
  EXPECT_TRUE(std::isfinite(fromLevel.shiftedGravity().y));
}

TEST_F(GravityShiftTest, TheSetSpeedNativeKeepsTheMinimum) {
  VelmorVirtualMachine::init();
  CEntityClassTypeRegistry scratch{4};
  CGravityShift::initClass(&scratch);
  // initClass registers the native, which is then found by its script declaration.
  const VelmorExport* e = VelmorVirtualMachine::findExport("void CGravityShift::setSpeed{@CGravityShift}(float)");
  ASSERT_NE(e, nullptr);
  // The frame holds the entity at offset 0 and the float argument at offset 4; 0.25 is raised to
  // the minimum of 1.
  uint8_t frame[8] = {};
  setFrameEntity(frame, 0, &shift);
  setFrameFloat(frame, 4, 0.25f);
  VelmorVirtualMachine::nativeFromAddress(e->value)(frame);
  EXPECT_EQ(shift.period, 1.0f);
  VelmorVirtualMachine::kill();
}

}  // namespace
