// Head and eye look-at: the look cone, the controller's channels and
// variables, fades, blinks, targets and the eyelids at zero eye limits.

#include <cmath>

#include "anim/lookat.h"
#include "core/random.h"
#include "instance_fixture.h"

namespace {

using namespace instance_fixture;

TEST(LookCone, TargetsBehindAreRaisedToTheFrontThenLimited) {
  const float tan30 = std::tan(0.5235988f);
  const struct {
    CVector in, out;
  } cases[] = {
      {CVector(0, 0, -5), CVector(0, 0, 0.1f)},            // behind: forward 0.1
      {CVector(3, 4, -1), CVector(0.6f * tan30 * 0.1f, 0.8f * tan30 * 0.1f, 0.1f)},
      {CVector(10, 0, 1), CVector(tan30, 0, 1)},           // outside the cone: onto its edge
      {CVector(0.1f, 0.2f, 2), CVector(0.1f, 0.2f, 2)},    // inside: unchanged
  };
  for (const auto& c : cases) {
    const CVector v = CDeformableModelInstance::constrainLookVector(0.5235988f, c.in, nullptr);
    EXPECT_NEAR(v.x, c.out.x, 1e-5f);
    EXPECT_NEAR(v.y, c.out.y, 1e-5f);
    EXPECT_NEAR(v.z, c.out.z, 1e-5f);
  }
}

TEST_F(InstanceTest, InitSetsUpTheHeadChannelsAndBothTargetVariableSets) {
  CLookatController look;
  look.init(&instance);
  EXPECT_EQ(look.flags, 1);  // head look; the eye channels find no free slot
  ASSERT_EQ(instance.getChannelCount(), 3);  // the Full Model channel leaves room for three
  EXPECT_EQ(instance.headLookChannel, 1);
  EXPECT_EQ(instance.channel(1).type, eChannelHeadLook);
  EXPECT_FLOAT_EQ(instance.channel(1).priority, 70.0f);
  EXPECT_EQ(instance.channel(2).type, eChannelDifference);
  EXPECT_EQ(instance.eyeLookChannel, -1);  // no fourth slot for "EyeLook"
  ASSERT_NE(instance.headTargetVars[0], nullptr);
  EXPECT_STREQ(instance.headTargetVars[2]->name, "lookAtPosZ");
  EXPECT_FLOAT_EQ(instance.headTargetVars[0]->minimum, -1e30f);
  EXPECT_STREQ(instance.eyeTargetVars[1]->name, "eyeLookAtPosY");
}

// A bound instance without its "Full Model" channel, so that all four look
// channels fit (as owners that clear their channels do).
class LookAt : public InstanceTest {
protected:
  void SetUp() override {
    InstanceTest::SetUp();
    look.init(&instance);
  }
  CLookatController look;
};

TEST_F(LookAt, ActivatingFadesInWithoutMovingTheTargetsAndBlinks) {
  look.activateNewLookat(CVector(5, 5, 5), 0.5f, 0.8f);
  EXPECT_EQ(look.headTarget, CVector(0, 0, 0));  // until updateLookat
  const CBlendChannel& head = instance.channel(instance.headLookChannel);
  EXPECT_EQ(head.animation, 1);
  EXPECT_FLOAT_EQ(head.tweenWeight, 1.0f);
  EXPECT_FLOAT_EQ(head.tweenRate, 2.0f);
  EXPECT_EQ(head.flags, 0x10);
  EXPECT_FLOAT_EQ(head.weight, 0.8f);
  look.updateLookat(CVector(1, 2, 3));
  EXPECT_EQ(look.eyeTarget, CVector(1, 2, 3));
}

// Three channel slots leave no room for the eye channels next to "Full
// Model" and the head's two, so the blinking controller here is arranged by
// hand: its instance, flag 0x2 and an "EyeAnimation" channel.
TEST_F(InstanceTest, DeactivatingBlinksNormallyAndActivatingWithBlinkTwoOrHalfSpeed) {
  gRandomNumber = 99;
  const auto blinker = [](CDeformableModelInstance& i, CLookatController& l) {
    l.instance = &i;
    l.flags = 0x2;
    return i.addChannel(73.0f, 2, "EyeAnimation", eChannelDifference);
  };
  CLookatController look;
  const int slot = blinker(instance, look);
  const CBlendChannel& blink = instance.channel(slot);
  look.deactivateLookat(0.5f);
  EXPECT_EQ(blink.animation, kBlink);
  EXPECT_GE(blink.speed, 0.925f);
  EXPECT_LE(blink.speed, 1.075f);
  EXPECT_GE(look.blinkTimer, 1.0f);
  EXPECT_LE(look.blinkTimer, 5.0f * 2.0f);
  EXPECT_GE(look.blinkIntervalFactor, 1.2f);
  EXPECT_LE(look.blinkIntervalFactor, 1.5f);
  look.activateNewLookat(CVector(0, 0, 1), 0.5f, 1.0f);
  EXPECT_EQ(blink.animation, kBlink2);

  CDeformableModelInstance plain;
  bind(plain, "plain");
  CLookatController plainLook;
  const int plainSlot = blinker(plain, plainLook);
  plainLook.activateNewLookat(CVector(0, 0, 1), 0.5f, 1.0f);
  EXPECT_EQ(plain.channel(plainSlot).animation, kBlink);  // no "blink2": "blink" at half speed
  EXPECT_GE(plain.channel(plainSlot).speed, 0.425f);
  EXPECT_LE(plain.channel(plainSlot).speed, 0.575f);
  plain.setModelPtr(nullptr);

  // The factor falls by a fifth of the time and blinks when the timer runs out.
  look.blinkIntervalFactor = 1.1f;
  look.blinkTimer = 0.05f;
  look.process(0.1f);
  EXPECT_EQ(blink.animation, kBlink);
}

TEST_F(LookAt, TargetsAreWrittenBeyondThePointWithSway) {
  look.updateLookat(CVector(0, 2, 10));
  look.process(0.0f);
  const CAnimationVarContext& ctx = instance.channel(instance.headLookChannel).context;
  EXPECT_NEAR(*ctx.getValue(instance.headTargetVars[0]), 0.1f, 1e-6f);  // sway 0.1 sin(pi/2)
  EXPECT_NEAR(*ctx.getValue(instance.headTargetVars[1]), 2.0f, 1e-6f);
  EXPECT_NEAR(*ctx.getValue(instance.headTargetVars[2]), 20.0f, 1e-5f);  // 10 feet past the target
}

TEST_F(LookAt, TheHeadTurnsTowardsItsTargetWithinTheCone) {
  look.activateNewLookat(CVector(), 0.01f, 1.0f);
  look.updateLookat(CVector(100, 2, 0.5f));
  look.process(0.0f);
  instance.advance(1.0f);  // the fade is over
  instance.poseToAnimation();
  CXForm headMatrix = *instance.getOneMatrix(2);
  const CVector forward = headMatrix.getRow(2);
  EXPECT_GT(forward.x, 0.5f);                    // turned towards +x
  EXPECT_LT(forward.x, std::sin(1.0472f) + 0.01f);  // the neck's half and the head's cone: at most 60 degrees
}

TEST_F(InstanceTest, ZeroEyeLimitsWeightTheLidsWithoutDividing) {
  CLookatController look;
  look.init(&instance);
  // The eye limits stay 0: "eye_moves" turns no eye. Its lids sit at x 7.
  EXPECT_EQ(instance.pitchMin, 0.0f);
  EXPECT_EQ(instance.headingMax, 0.0f);
  CAnimationVarContext ctx;
  const SAnimationVarDef* vars[3] = {instance.eyeTargetVars[0], instance.eyeTargetVars[1], instance.eyeTargetVars[2]};
  ASSERT_NE(vars[0], nullptr);
  const auto lidAfterLookingAt = [&](const CVector& target) {
    ctx.setValue(vars[0], target.x);
    ctx.setValue(vars[1], target.y);
    ctx.setValue(vars[2], target.z);
    std::vector<SPoseBone> pose(9);
    instance.getPose(pose.data());
    instance.applyEyeLookAt(pose.data(), &ctx);
    EXPECT_NEAR(pose[3].orientation.w, 1.0f, 1e-5f);  // clamped to the zero limits
    return pose[5].position.x;
  };
  EXPECT_FLOAT_EQ(lidAfterLookingAt(CVector(0, 2, 10)), 0.0f);   // angle 0 on the minimum side: 0
  EXPECT_FLOAT_EQ(lidAfterLookingAt(CVector(-10, 2, 1)), 0.0f);  // negative with minimum 0: 0
  EXPECT_FLOAT_EQ(lidAfterLookingAt(CVector(10, 2, 1)), 7.0f);   // positive with maximum 0: 1
}

}  // namespace
