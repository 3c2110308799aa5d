// The hinge, fixed and universal joint actors: activation on the first
// processed frame, limits, ratchet, spring, dependent drive, sounds, breaking
// and the natives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "actors/hinge_actor.h"
#include "actors/joint_actors.h"
#include "framework/script_entity.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "physics/joint.h"
#include "physics_object_fixture.h"

namespace {

// Used in degree-to-radian conversions, so a value of 40 degrees becomes 40 * kPi / 180, about
// 0.698 rad.
constexpr float kPi = 3.14159265f;

// Rotation about the world x axis by `degrees`, as the body keeps it.
void turnAboutX(dxBody* body, float degrees) {
  // The angle is converted to radians once, and its cosine and sine fill the rotation matrix
  // below.
  const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
  // The matrix is stored as three rows of four entries, the fourth of each row being padding; the
  // first row stays the unit x, so x is the turning axis.
  const float R[12] = {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0};
  BodySetRotation(body, R);
}

// Each test gets one physics object built from the registered "row" file, and every actor it
// places is owned by the fixture.
class JointActorTest : public PhysicsObjectFixture {
protected:
  void SetUp() override {
    PhysicsObjectFixture::SetUp();
    // The data file must be registered under "row" before make can build an object from it.
    put("row", rowFile({1}));
    object = make("row");
  }
  void TearDown() override {
    // The actors are destroyed first, so their joints are gone before the base fixture tears down
    // the physics objects they reference.
    actors.clear();
    PhysicsObjectFixture::TearDown();
  }
  template <class T>
  T* place(T* actor) {
    // Ownership is taken before setup runs, so an actor whose setup fails is still freed at
    // teardown.
    actors.emplace_back(actor);
    String error;
    CStrList warnings;
    // EXPECT rather than ASSERT, so the actor is still returned when setup fails and the error
    // text is printed.
    EXPECT_TRUE(actor->setup(error, warnings)) << static_cast<const char*>(error);
    return actor;
  }
  // The hinge is tied to the fixture's object, and configure runs before setup so setup sees the
  // configured fields.
  CHingeActor* hinge(const std::function<void(CHingeActor&)>& configure = nullptr) {
    auto* h = new CHingeActor;
    h->hObject1 = HActor(object);
    if (configure) configure(*h);
    return place(h);
  }
  CPhysicsObjectBase* object = nullptr;
  std::vector<std::unique_ptr<CActor>> actors;
};

TEST_F(JointActorTest, AHingeIsMadeUnattachedAndActivatedOnItsFirstFrame) {
  // minRot is set, but useRotationalLimits stays off, so setup widens the range to the full turn
  // checked below.
  CHingeActor* h = hinge([](CHingeActor& a) { a.minRot = -30; });
  EXPECT_FALSE(h->flags & CActorBase::eFlag_Enabled);
  EXPECT_TRUE(h->flags & CActorBase::eFlag_Processable);
  // These are the default local bounds of a hinge.
  EXPECT_EQ(h->localBox.min, CVector(-1.0f, -0.1f, -0.25f));
  EXPECT_EQ(h->localBox.max, CVector(1.0f, 0.6f, 0.25f));
  ASSERT_NE(h->hingeJoint, nullptr);
  // Set-up leaves the joint unattached; body 0 stays null until the first process call.
  EXPECT_EQ(JointGetBody(h->hingeJoint, 0), nullptr);
  EXPECT_EQ(h->object1, object);
  EXPECT_EQ(h->object2, nullptr);
  EXPECT_EQ(h->minRot, -180.0f);   // no rotational limits: it turns freely
  EXPECT_EQ(h->maxRot, 180.0f);
  // The readings answer nothing until the joint is attached.
  turnAboutX(object->body, 20);
  BodySetAngularVel(object->body, 1, 0, 0);
  EXPECT_FALSE(h->atMinimumRotation());
  EXPECT_FALSE(h->atMaximumRotation());
  EXPECT_EQ(h->getAngle(), 0.0f);
  EXPECT_EQ(h->getAngleRate(), 0.0f);
  // The body is locked and turned back to zero, so the first frame is seen both to unlock and
  // enable it and to take its reference angle from here.
  BodyLock(object->body);
  turnAboutX(object->body, 0);
  h->process(0.1f);
  EXPECT_FALSE(h->activationPending);
  EXPECT_EQ(JointGetBody(h->hingeJoint, 0), object->body);
  EXPECT_EQ(JointGetBody(h->hingeJoint, 1), nullptr);   // the world
  EXPECT_FALSE(BodyIsLocked(object->body));
  EXPECT_TRUE(BodyIsEnabled(object->body));
  // The free range of -180 degrees reaches the joint as -pi radians.
  EXPECT_NEAR(JointGetHingeParam(h->hingeJoint, dParamLoStop), -kPi, 1e-5f);
  // An angular velocity of 1 rad/s reads as about 57.2958 degrees per second; fabs is used because
  // the sign depends on the joint's axis sense.
  EXPECT_NEAR(std::fabs(h->getAngleRate()), 57.2957764f, 1e-3f);
}

TEST_F(JointActorTest, TheRatchetRaisesTheLowStopAsTheHingeTurnsUp) {
  // Limits plus a ratchet: the low stop may only rise, following the angle upward.
  CHingeActor* h = hinge([](CHingeActor& a) {
    a.useRotationalLimits = true;
    a.ratchet = 1;
  });
  h->process(0.1f);
  EXPECT_EQ(JointGetHingeParam(h->hingeJoint, dParamLoStop), 0.0f);   // already following the starting angle
  // The upper limit shows up as pi/2, so the high stop sits at 90 degrees.
  EXPECT_NEAR(JointGetHingeParam(h->hingeJoint, dParamHiStop), kPi / 2, 1e-5f);
  // The first turn only reveals the joint's sign, and the second sets the angle so getAngle reads
  // +40.
  turnAboutX(object->body, 40);
  const float sign = h->getAngle() > 0 ? 1.0f : -1.0f;   // the joint's own sense of the turn
  turnAboutX(object->body, 40 * sign);
  ASSERT_NEAR(h->getAngle(), 40.0f, 1e-3f);
  h->process(0.1f);
  // On the next frame the ratchet moves minRot up to the current angle of 40 degrees.
  EXPECT_NEAR(h->minRot, 40.0f, 1e-3f);
  EXPECT_NEAR(JointGetHingeParam(h->hingeJoint, dParamLoStop), 40.0f * kPi / 180.0f, 1e-5f);
  EXPECT_TRUE(h->atMinimumRotation());
  turnAboutX(object->body, 20 * sign);   // below the stop: not followed
  h->process(0.1f);
  EXPECT_NEAR(h->minRot, 40.0f, 1e-3f);
}

TEST_F(JointActorTest, AFreeRatchetStartsAgainFromMinusPiWhenTheAngleWraps) {
  // Without limits the ratchet still follows the angle, and the low stop starts at -180 degrees.
  CHingeActor* h = hinge([](CHingeActor& a) { a.ratchet = 1; });
  h->process(0.1f);
  turnAboutX(object->body, 170);
  const float sign = h->getAngle() > 0 ? 1.0f : -1.0f;
  turnAboutX(object->body, 170 * sign);
  h->process(0.1f);
  EXPECT_NEAR(h->minRot, 170.0f, 1e-3f);
  turnAboutX(object->body, -170 * sign);   // past 180 degrees: the angle wraps
  h->process(0.1f);
  EXPECT_NEAR(h->minRot, -170.0f, 1e-3f);   // the stop went to -pi, then followed the angle
  EXPECT_NEAR(JointGetHingeParam(h->hingeJoint, dParamLoStop), -170.0f * kPi / 180.0f, 1e-5f);
}

TEST_F(JointActorTest, ASpringWithANegativeErpHasNoPull) {
  // The spring is a second hinge on the same body, with both stops at zero, pulling back to the
  // starting angle.
  CHingeActor* h = hinge([](CHingeActor& a) {
    a.springFlag = true;
    a.springERP = -1;
    a.springCFM = 0.3f;
  });
  h->process(0.1f);
  // The negative ERP is clamped to zero on activation, so the spring gives no pull and only its
  // CFM acts.
  EXPECT_EQ(h->springERP, 0.0f);
  EXPECT_EQ(JointGetBody(h->springJoint, 0), object->body);
  EXPECT_EQ(JointGetHingeParam(h->springJoint, dParamStopERP), 0.0f);
  EXPECT_FLOAT_EQ(JointGetHingeParam(h->springJoint, dParamStopCFM), 0.3f);
  EXPECT_EQ(JointGetHingeParam(h->springJoint, dParamLoStop), 0.0f);
  EXPECT_EQ(JointGetHingeParam(h->springJoint, dParamHiStop), 0.0f);
}

TEST_F(JointActorTest, ADependentHingeIsDrivenAtTheOthersRateUnlessThatOneIsLocked) {
  // The driver hinge sits on its own object five units away, so its rate does not depend on the
  // driven body.
  CPhysicsObjectBase* other = make("row", CVector(5, 0, 0));
  auto* driver = new CHingeActor;
  driver->hObject1 = HActor(other);
  place(driver);
  // hHinge links the driven hinge to the driver; rotationScalar scales and reverses the driver's
  // rate, and maxFrictionForce becomes the motor's force cap.
  CHingeActor* driven = hinge([&](CHingeActor& a) {
    a.hHinge = HActor(driver);
    a.rotationScalar = -2.0f;
    a.maxFrictionForce = 50.0f;
  });
  EXPECT_EQ(driven->dependentHinge, driver);
  // Both hinges must be activated before the drive can read the driver's joint.
  driver->process(0.1f);
  driven->process(0.1f);
  BodySetAngularVel(other->body, 1, 0, 0);
  const float rate = JointGetHingeAngleRate(driver->hingeJoint);
  ASSERT_NE(rate, 0.0f);
  driven->process(0.1f);
  // The motor velocity is scalar times rate; for example, a driver rate r gives -2r.
  EXPECT_FLOAT_EQ(JointGetHingeParam(driven->hingeJoint, dParamVel), -2.0f * rate);
  EXPECT_EQ(JointGetHingeParam(driven->hingeJoint, dParamFMax), 50.0f);
  driver->setMinimumRotation(10.0f);
  driver->setMaximumRotation(10.5f);   // 0.0087 rad apart: locked
  driven->process(0.1f);
  // Once the driver is locked, the driven motor target falls to zero instead of following the
  // rate.
  EXPECT_EQ(JointGetHingeParam(driven->hingeJoint, dParamVel), 0.0f);
}

TEST_F(JointActorTest, TheBendSoundFollowsTheRateInsideItsBand) {
  CHingeActor* h = hinge([](CHingeActor& a) { a.bentSound = "Hinge_Creak"; });
  // A rate of 15 maps to 0.55, and 45 is clamped into the band, so it gets the top frequency of
  // 1.0.
  EXPECT_FLOAT_EQ(h->bendFrequency(15.0f), 0.55f);
  EXPECT_FLOAT_EQ(h->bendFrequency(45.0f), 1.0f);   // taken into the band first
  h->process(0.1f);
  h->bendInstance = HSoundInstance(77);   // playing
  // At 15 degrees per second the rate is inside the band, so the creak keeps playing.
  BodySetAngularVel(object->body, 15.0f * kPi / 180.0f, 0, 0);
  h->process(0.1f);
  EXPECT_TRUE(h->bendInstance.isActive());
  // At 31 degrees per second the rate is outside the band, so the instance is stopped.
  BodySetAngularVel(object->body, 31.0f * kPi / 180.0f, 0, 0);
  h->process(0.1f);
  EXPECT_FALSE(h->bendInstance.isActive());
  h->bendInstance = HSoundInstance(78);
  // Stopping the actor also stops a creak that is playing.
  h->stopProcessing(CActorBase::eStopProcessing_Default);
  EXPECT_FALSE(h->bendInstance.isActive());
}

TEST_F(JointActorTest, FourCyclicSoundsPerTurnAtNinetyDegreesASecondComeOnceASecond) {
  CHingeActor* h = hinge([](CHingeActor& a) {
    a.cyclicSound = "Hinge_Tick";
    // Four sounds per revolution at pi/2 rad/s: one turn takes 4 s, so one sound comes each
    // second.
    a.cyclicSoundPerRevolution = 4;
  });
  // A zero step activates the joint without advancing the cyclic timer.
  h->process(0.0f);
  BodySetAngularVel(object->body, kPi / 2, 0, 0);
  for (int i = 0; i < 3; ++i) h->process(0.25f);
  // Three steps of 0.25 s build the timer up to 0.75.
  EXPECT_FLOAT_EQ(h->cyclicTimer, 0.75f);
  h->process(0.25f);   // a second: the period is over, the sound starts again
  EXPECT_NEAR(h->cyclicTimer, 0.0f, 1e-5f);
}

TEST_F(JointActorTest, BreakingDetachesDisablesAndLetsTheObjectsMeetTheWorldAgain) {
  // With collideWithSet off, attaching the joint changes the object's collide bits.
  CHingeActor* h = hinge([](CHingeActor& a) { a.collideWithSet = false; });
  h->process(0.1f);
  // These are the object's collide bits while joined, checked against the restored value after the
  // break.
  EXPECT_EQ(object->childGeoms[0]->collideBits, 0xFFFDFFFEu);
  h->breakJoint();
  EXPECT_EQ(object->childGeoms[0]->collideBits, 0xFFFDFFFFu);
  EXPECT_EQ(JointGetBody(h->hingeJoint, 0), nullptr);
  EXPECT_FALSE(h->isEnabled());
}

TEST_F(JointActorTest, AlignHingeAxisPutsTheLocalXAxisAlongTheVector) {
  CHingeActor* h = hinge();
  // This sets only the actor's rotation; the joint's axis is taken from it when the joint is
  // activated on the next frame.
  h->alignHingeAxis(CVector(0, 0, 1));
  EXPECT_NEAR(h->rotation.getBodyXAxisInInertialSpace().z, 1.0f, 1e-6f);
  h->process(0.1f);
  float axis[3];
  // axis1 is stored relative to the body, so rotating it by the body matrix gives its world
  // direction, which must be +z.
  dMultiply0_331(axis, object->body->rotation, static_cast<dxJointHinge*>(h->hingeJoint)->axis1);
  EXPECT_NEAR(axis[2], 1.0f, 1e-5f);
}

TEST_F(JointActorTest, AFixedJointHoldsItsObjectWhereItWasOnTheFirstFrame) {
  // The actor is set up once with no object to check its default bounds, then again after hObject1
  // is assigned.
  auto* fixed = place(new CFixedJointActor);
  EXPECT_EQ(fixed->localBox.max, CVector(0.25f, 1.0f, 0.25f));
  fixed->hObject1 = HActor(object);
  String error;
  CStrList warnings;
  ASSERT_TRUE(fixed->setup(error, warnings));
  EXPECT_EQ(JointGetBody(fixed->joint, 0), nullptr);
  // The offset is taken at activation, so the y of 3 reached after set-up is what the joint holds.
  BodySetPosition(object->body, 0, 3, 0);   // moved between set-up and the first frame
  fixed->process(0.1f);
  EXPECT_EQ(JointGetBody(fixed->joint, 0), object->body);
  EXPECT_EQ(JointGetBody(fixed->joint, 1), nullptr);
  EXPECT_EQ(static_cast<dxJointFixed*>(fixed->joint)->offset[1], 3.0f);
  EXPECT_LT(fixed->joint->erp, 0.0f);   // the world's own
  fixed->breakJoint();
  EXPECT_EQ(JointGetBody(fixed->joint, 0), nullptr);
  EXPECT_FALSE(fixed->isEnabled());
}

class UniversalJoint : public JointActorTest {
protected:
  // Zero for breakAt turns breaking off, as the break table below shows.
  CUniversalJointActor* universal(float breakAt) {
    auto* u = new CUniversalJointActor;
    u->hObject1 = HActor(object);
    u->maxBreakVelocity = breakAt;
    return place(u);
  }
};

TEST_F(UniversalJoint, TurnsAboutTheActorsXAndYAxesWithinTheSameLimits) {
  CUniversalJointActor* u = universal(0);
  EXPECT_EQ(u->localBox.max, CVector(0.25f, 0.25f, 1.0f));
  u->process(0.1f);
  auto* j = static_cast<dxJointUniversal*>(u->joint);
  EXPECT_EQ(JointGetBody(u->joint, 0), object->body);
  // Both axes share the same plus-or-minus 30 degree limits, shown here as the low stop of the
  // first and the high stop of the second.
  EXPECT_NEAR(j->limot1.loStop, -30.0f * kPi / 180.0f, 1e-6f);
  EXPECT_NEAR(j->limot2.hiStop, 30.0f * kPi / 180.0f, 1e-6f);
  // The first axis lies along the actor's x.
  EXPECT_NEAR(j->axis1[0], 1.0f, 1e-6f);
}

TEST_F(UniversalJoint, BreaksWhenHalfTheLastForceExceedsTheThreshold) {
  // A row breaks when force / 2 > threshold: 201 / 2 = 100.5 breaks, 200 / 2 = 100 holds, and a
  // zero threshold never breaks.
  const struct {
    float threshold, force;
    bool breaks;
  } rows[] = {{100, 201, true}, {100, 200, false}, {0, 1e6f, false}};
  for (const auto& r : rows) {
    CUniversalJointActor* u = universal(r.threshold);
    u->process(0.1f);
    // The force is written into the joint's feedback between frames, where the next process reads
    // it.
    u->feedback.f1[1] = r.force;
    u->process(0.1f);
    EXPECT_EQ(!u->isEnabled(), r.breaks) << r.force;
    EXPECT_EQ(JointGetBody(u->joint, 0) == nullptr, r.breaks) << r.force;
    EXPECT_EQ(u->feedback.f1[1], 0.0f);   // cleared for the next step
  }
}

TEST_F(UniversalJoint, DampsTheLinearVelocityOfTheBodiesEveryFrame) {
  CUniversalJointActor* u = universal(0);
  u->process(0.1f);
  BodySetLinearVel(object->body, 10, 0, 0);
  BodySetAngularVel(object->body, 0, 0, 2);
  u->process(0.1f);
  // After one frame of 0.1 s the x velocity of 10 is damped to 9.8, while the angular velocity of
  // 2 is left alone.
  EXPECT_FLOAT_EQ(BodyGetLinearVel(object->body)[0], 9.8f);
  EXPECT_EQ(BodyGetAngularVel(object->body)[2], 2.0f);
}

TEST_F(UniversalJoint, ABendBandOfNoWidthGivesTheLowFrequency) {
  CUniversalJointActor* u = universal(0);
  EXPECT_FLOAT_EQ(u->bendFrequency(15.0f), 0.55f);
  // When both ends of the band are equal, bendFrequency returns bentLoFreq.
  u->bentLoRate = u->bentHiRate = 20;
  EXPECT_EQ(u->bendFrequency(20.0f), u->bentLoFreq);
}

TEST_F(JointActorTest, NativesRefuseANullObject) {
  // The VM's prior state is remembered, so kill runs only if this test started it.
  const bool wasRunning = VelmorVirtualMachine::isInitialized();
  VelmorVirtualMachine::init();
  CEntityClassTypeRegistry scripts(4);
  // Registration happens once per process; an existing breakJoint export means the classes are
  // already registered.
  if (!VelmorVirtualMachine::findExport("void CHingeActor::breakJoint{@CHingeActor}()")) {
    CHingeActor::initClass(&scripts);
    CFixedJointActor::initClass(&scripts);
    CUniversalJointActor::initClass(&scripts);
  }
  const struct {
    const char* canonical;
    const char* message;
  } rows[] = {
      {"void CHingeActor::setMinimumRotation{@CHingeActor}(float)", "CHingeActor::setMinimumRotation"},
      {"void CHingeActor::setMaximumRotation{@CHingeActor}(float)", "CHingeActor::setMaximumRotation"},
      {"bool CHingeActor::atMinimumRotation{@CHingeActor}()", "CHingeActor::atMinimumRotation"},
      {"bool CHingeActor::atMaximumRotation{@CHingeActor}()", "CHingeActor::atMaximumRotation"},
      {"float CHingeActor::getAngle{@CHingeActor}()", "CHingeActor::getAngle"},
      {"float CHingeActor::getAngleRate{@CHingeActor}()", "CHingeActor::getAngleRate"},
      {"void CHingeActor::breakJoint{@CHingeActor}()", "CHingeActor::breakJoint"},
      {"void CHingeActor::setJointFriction{@CHingeActor}(float)", "CHingeActor::setJointFriction"},
      {"void CHingeActor::alignHingeAxis{@CHingeActor}(vector)", "CHingeActor::alignHingeAxis"},
      {"void CFixedJointActor::breakJoint{@CFixedJointActor}()", "CFixedJointActor::breakJoint"},
      {"void CUniversalJointActor::breakJoint{@CUniversalJointActor}()", "CUniversalJointActor::breakJoint"},
  };
  for (const auto& r : rows) {
    const VelmorExport* e = VelmorVirtualMachine::findExport(r.canonical);
    ASSERT_NE(e, nullptr) << r.canonical;
    // A zeroed frame puts a null object reference into the call, which each native must refuse
    // with its own message.
    uint8_t frame[20] = {};
    // The message is cleared before each call, so a stale text cannot satisfy the check.
    VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
    VelmorVirtualMachine::nativeFromAddress(e->value)(frame);
    EXPECT_EQ(std::string(static_cast<const char*>(VelmorVirtualMachine::nativeFunctionExceptionMessage)),
              std::string(r.message) + " - called on NULL object");
  }
  // A live hinge answers.
  CHingeActor* h = hinge();
  h->process(0.1f);
  uint8_t frame[8] = {};
  // For this bool native the object goes at byte 4, and the result is read back from byte 0.
  setFrameEntity(frame, 4, h);
  VelmorVirtualMachine::nativeFromAddress(
      VelmorVirtualMachine::findExport("bool CHingeActor::atMaximumRotation{@CHingeActor}()")->value)(frame);
  // A free hinge at its start angle is not at its maximum, so the result is 0.
  EXPECT_EQ(frameInt(frame, 0), 0);
  uint8_t friction[8] = {};
  // For a void native taking a float, the object is at byte 0 and the argument at byte 4.
  setFrameEntity(friction, 0, h);
  setFrameFloat(friction, 4, 25.0f);
  VelmorVirtualMachine::nativeFromAddress(
      VelmorVirtualMachine::findExport("void CHingeActor::setJointFriction{@CHingeActor}(float)")->value)(friction);
  EXPECT_EQ(h->maxFrictionForce, 25.0f);
  // The friction reaches both the field and the live joint's force cap at once.
  EXPECT_EQ(JointGetHingeParam(h->hingeJoint, dParamFMax), 25.0f);
  // The actors are freed before the VM may be killed, and the exception state is reset so later
  // tests start clean.
  actors.clear();
  VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
  VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
  if (!wasRunning) VelmorVirtualMachine::kill();
}

}  // namespace

namespace {

TEST_F(JointActorTest, ABrakedHingeThatStillTurnsIsKeptAwake) {
  // Dry friction brakes the hinge: a motor with target velocity 0 and a force cap of 100.
  CHingeActor* h = hinge([](CHingeActor& a) { a.useDryFriction = true; });
  h->process(0.1f);
  EXPECT_EQ(JointGetHingeParam(h->hingeJoint, dParamFMax), 100.0f);
  EXPECT_EQ(JointGetHingeParam(h->hingeJoint, dParamVel), 0.0f);
  const struct {
    float degreesPerSecond;
    bool woken;
  } rows[] = {{0.2f, true}, {-0.2f, true}, {0.05f, false}};
  for (const auto& r : rows) {
    BodySetAngularVel(object->body, r.degreesPerSecond * kPi / 180.0f, 0, 0);
    // Setting the timer to 0.5 before each frame lets a reset to 1.0 be seen.
    object->body->autoDisableTimer = 0.5f;
    h->process(0.1f);
    EXPECT_EQ(object->body->autoDisableTimer == 1.0f, r.woken) << r.degreesPerSecond;
  }
}

TEST_F(UniversalJoint, ABendOutsideTheBandStopsTheSound) {
  CUniversalJointActor* u = universal(0);
  u->process(0.1f);
  u->bendInstance = HSoundInstance(5);
  // At 20 degrees per second the rate is inside the band and the sound goes on; at 40 it is
  // outside and stops.
  BodySetAngularVel(object->body, 20.0f * kPi / 180.0f, 0, 0);
  u->process(0.1f);
  EXPECT_TRUE(u->bendInstance.isActive());
  BodySetAngularVel(object->body, 40.0f * kPi / 180.0f, 0, 0);
  u->process(0.1f);
  EXPECT_FALSE(u->bendInstance.isActive());
}

}  // namespace
