/*
 * Exercises CAnimatedModel on a mounted model named "door": 31 frames at 30 per second, with one
 * collision box that slides 0.1 along x per frame, so the last frame, 30, is one second away at
 * speed 1. Each test gets a freshly set-up model from the fixture and drives it with process
 * steps, checking frame, speed, ramp and waveform fields against worked timings. Later tests call
 * the script natives through the virtual machine's exports, resend the join state, and check the
 * class's registered properties and RPC indices.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "actors/animated_model.h"
#include "core/str_list.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "model_fixture.h"
#include "physics/collision_kernel.h"
#include "physics/geomutil.h"

namespace {

using VM = VelmorVirtualMachine;

// A bare actor class registered under CActor, used only as something to attach to the model.
class CRider : public CActor {
public:
  static int fileVersion;
  static CEntityClassType registryEntry;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};
int CRider::fileVersion = 1;
CEntityClassType CRider::registryEntry("CRider", nullptr, &CRider::fileVersion, 1, &CActor::registryEntry,
                                       int(sizeof(CRider)), nullptr);

// 31 frames at 30 per second: one pass at speed 1 takes one second. The
// collision part slides 0.1 ft along x per frame.
class AnimatedModelTest : public ModelFixture {
protected:
  // The fresh model still names its placeholder before it is renamed to the mounted one; collision
  // parts are switched on before setup so that collisionGeoms exists for the geom checks.
  void SetUp() override {
    ModelFixture::SetUp();
    STestModel door;
    door.collision = {{"door_BOX", {-1, 0, -0.25f}, {1, 2, 0.25f}}};
    door.frameCount = 31;
    door.frameRate = 30.0f;
    door.slidePerFrame = 0.1f;
    mount({{"door", door}});
    model = std::make_unique<CAnimatedModel>();
    EXPECT_STREQ(model->modelInstance.modelName, "placeholder_ani.smf");
    model->modelInstance.setModelName("door");
    model->useCollisionParts = true;
    String error;
    CStrList warnings;
    ASSERT_TRUE(model->setup(error, warnings)) << static_cast<const char*>(error);
  }
  // The model is released before the fixture's own teardown, while the fixture's state is still in
  // place.
  void TearDown() override {
    model.reset();
    ModelFixture::TearDown();
  }
  float frame() const { return model->modelInstance.currentFrame; }
  // The 1e-6 margin keeps float drift from adding a step: run(0.75, 0.25) takes exactly three
  // steps, at t 0, 0.25 and 0.5.
  void run(float seconds, float dt) {
    for (float t = 0.0f; t < seconds - 1e-6f; t += dt) model->process(dt);
  }
  std::unique_ptr<CAnimatedModel> model;
};

}  // namespace

TEST_F(AnimatedModelTest, SetupAddsProcessingAndAResetWaveform) {
  // After setup the flags read 0xD and the waveform is a saw of amplitude 1, bias 0 and frequency
  // 1, one pass over the 30-frame span per second, with the clock at 0.
  EXPECT_EQ(model->flags, 0xDu);
  EXPECT_EQ(model->waveform.type, eWaveType_Saw);   // the stored pattern's
  EXPECT_EQ(model->waveform.amplitude, 1.0f);
  EXPECT_EQ(model->waveform.bias, 0.0f);
  EXPECT_NEAR(model->waveform.frequency, 1.0f, 1e-6f);   // one pass a second
  EXPECT_EQ(model->waveformClock, 0.0f);

  // A stored pattern out of range plays the reset waveform, constant 0.
  model->playPattern = 7;
  model->playing = true;
  String error;
  CStrList warnings;
  ASSERT_TRUE(model->setup(error, warnings));
  // With the constant-0 wave the frame does not stay at 12: forward it lands on frame 0 and
  // backward on the last frame, 30, so the value is read in the playing direction.
  EXPECT_EQ(model->waveform.type, eWaveType_Constant);
  model->setFrame(12.0f);
  model->process(0.5f);
  EXPECT_EQ(frame(), 0.0f);
  model->playsForward = false;
  model->process(0.5f);
  EXPECT_EQ(frame(), 30.0f);
}

// The frame rate is applied with the speed twice: at speed 1, 0.75 s reaches 22.5 frames; at speed
// 2 it is 30 x 2 x 2 = 120 frames a second, so 0.125 s gives 15 and 0.25 s the last frame.
TEST_F(AnimatedModelTest, PatternNoneRunsOnceWithTheSpeedCountedTwice) {
  model->play(true, eAnimatedModelPlayPattern_None, 1.0f, 0.0f);
  run(0.75f, 0.25f);
  EXPECT_NEAR(frame(), 22.5f, 1e-3f);
  model->process(0.25f);
  EXPECT_NEAR(frame(), 30.0f, 1e-3f);   // the last frame after one second
  // One step past the end clears playing and holds the last frame.
  model->process(0.25f);
  EXPECT_FALSE(model->playing);
  EXPECT_EQ(frame(), 30.0f);

  model->setFrame(0.0f);
  model->play(true, eAnimatedModelPlayPattern_None, 2.0f, 0.0f);
  run(0.125f, 0.0625f);
  EXPECT_NEAR(frame(), 15.0f, 1e-3f);
  run(0.125f, 0.0625f);
  EXPECT_NEAR(frame(), 30.0f, 1e-3f);   // a quarter second at speed 2

  // Backwards from the first frame stops at once.
  model->setFrame(0.0f);
  model->play(false, eAnimatedModelPlayPattern_None, 1.0f, 0.0f);
  model->process(1.0f / 30.0f);
  EXPECT_FALSE(model->playing);
  EXPECT_EQ(frame(), 0.0f);
}

TEST_F(AnimatedModelTest, TheGeomsFollowThePartsAndAttachedActorsFollowAlways) {
  model->setFrame(10.0f);
  // Frame 10 puts the box at x 1.0 (10 x 0.1); after 10/30 s at speed 1 it is on frame 20 and at x
  // 2.0.
  EXPECT_NEAR(GeomGetPosition(model->collisionGeoms[0]->getGeom(0))[0], 1.0f, 1e-4f);
  model->play(true, eAnimatedModelPlayPattern_None, 1.0f, 0.0f);
  model->process(10.0f / 30.0f);
  EXPECT_NEAR(frame(), 20.0f, 1e-3f);
  EXPECT_NEAR(GeomGetPosition(model->collisionGeoms[0]->getGeom(0))[0], 2.0f, 1e-4f);

  // The rider keeps its offset from the model: moving the model straight to x 5 carries the rider
  // to (5, 3) on the next process although playback is stopped. It is detached before it leaves
  // scope, since it lives on the stack.
  CRider rider;
  rider.pos.set(0, 3, 0);
  rider.buildRotation();
  model->attachActor(&rider);
  model->stopPlaying(0.0f);
  model->pos.set(5, 0, 0);   // moved behind the actor base's back
  model->process(1.0f / 30.0f);
  EXPECT_NEAR(rider.pos.x, 5.0f, 1e-4f);
  EXPECT_NEAR(rider.pos.y, 3.0f, 1e-4f);
  rider.detachMe();
}

TEST_F(AnimatedModelTest, SpeedRampsUpAndDownAndANegativeSpeedStops) {
  // The ramp rate is the gap to the target over the ramp time: 0 to 1 over 2 s is 0.5 per second,
  // so 0.25 after 0.5 s and 1 after 2 s, where rampRate drops to 0 and the speed stays put.
  model->speed = 0.0f;
  model->play(true, eAnimatedModelPlayPattern_Saw, 1.0f, 2.0f);
  EXPECT_EQ(model->speed, 0.0f);
  model->process(0.5f);
  EXPECT_NEAR(model->speed, 0.25f, 1e-6f);
  run(1.5f, 0.5f);
  EXPECT_NEAR(model->speed, 1.0f, 1e-6f);
  EXPECT_EQ(model->rampRate, 0.0f);
  model->process(0.5f);
  EXPECT_EQ(model->speed, 1.0f);

  // Stopping over one second from speed 2 drops 2 per second: 1 after 0.5 s and still playing,
  // then 0 and stopped.
  model->speed = 2.0f;
  model->stopPlaying(1.0f);
  model->process(0.5f);
  EXPECT_NEAR(model->speed, 1.0f, 1e-6f);
  EXPECT_TRUE(model->playing);
  model->process(0.5f);
  EXPECT_EQ(model->speed, 0.0f);
  EXPECT_FALSE(model->playing);

  // A negative speed without a ramp: speed 0, one step, stopped. In pattern
  // None the frame holds; in a waveform the clock takes the plain frame time.
  model->setFrame(5.0f);
  model->play(true, eAnimatedModelPlayPattern_None, -3.0f, 0.0f);
  EXPECT_EQ(model->speed, 0.0f);
  model->process(0.1f);
  EXPECT_FALSE(model->playing);
  EXPECT_NEAR(frame(), 5.0f, 1e-4f);
  model->play(true, eAnimatedModelPlayPattern_Saw, -3.0f, 0.0f);
  const float clock = model->waveformClock;
  model->process(0.1f);
  EXPECT_NEAR(model->waveformClock, clock + 0.1f, 1e-6f);
  EXPECT_FALSE(model->playing);
}

TEST_F(AnimatedModelTest, WaveformsAnchorAtTheCurrentFrameAndKeepWhatTheyDoNotSet) {
  // Play anchors the clock so the saw starts at the current frame: frame 15 of the 30-frame span
  // gives clock 0.5, and one frame's time later the model is on frame 16.
  model->setFrame(15.0f);
  model->play(true, eAnimatedModelPlayPattern_Saw, 1.0f, 0.0f);
  EXPECT_NEAR(model->waveformClock, 0.5f, 1e-6f);
  model->process(1.0f / 30.0f);
  EXPECT_NEAR(frame(), 16.0f, 1e-3f);   // the saw goes on from where the model was

  model->setFrame(0.0f);
  // The sine pattern runs at frequency 0.5: one second to ease up to frame 30 and one more to ease
  // back to 0.
  model->play(true, eAnimatedModelPlayPattern_Sine, 1.0f, 0.0f);
  EXPECT_EQ(model->waveform.type, eWaveType_Sine);
  EXPECT_NEAR(model->waveform.frequency, 0.5f, 1e-6f);
  model->process(1.0f);
  EXPECT_NEAR(frame(), 30.0f, 1e-2f);   // eased to the last frame after one pass
  model->process(1.0f);
  EXPECT_NEAR(frame(), 0.0f, 1e-2f);    // and back

  // The saw setup writes type and amplitude; bias 0.5 and phase 0.75 are checked as they were left
  // before it.
  model->play(true, eAnimatedModelPlayPattern_Saw, 1.0f, 0.0f);
  EXPECT_EQ(model->waveform.type, eWaveType_Saw);
  EXPECT_EQ(model->waveform.amplitude, 1.0f);
  EXPECT_EQ(model->waveform.bias, 0.5f);
  EXPECT_EQ(model->waveform.phaseShift, 0.75f);

  // The triangle pattern also runs at frequency 0.5.
  model->play(true, eAnimatedModelPlayPattern_Triangle, 1.0f, 0.0f);
  model->setFrame(0.0f);
  model->process(1.0f);
  EXPECT_EQ(model->waveform.type, eWaveType_Triangle);
  EXPECT_NEAR(model->waveform.frequency, 0.5f, 1e-6f);
}

TEST_F(AnimatedModelTest, NativesRunTheirCallsLocallyAndRefuseANullObject) {
  VM::init();
  CEntityClassTypeRegistry registry(8);
  CProp::initClass(&registry);
  CAnimatedModel::initClass(&registry);
  AnimatedModelGlobals::initClass();
  // Each enum value is exported under the enum's name and must equal its position in this list, 0
  // to 4.
  const char* names[] = {"eAnimatedModelPlayPattern_None", "eAnimatedModelPlayPattern_Saw",
                         "eAnimatedModelPlayPattern_Triangle", "eAnimatedModelPlayPattern_Sine",
                         "eAnimatedModelPlayPattern_Max"};
  for (int i = 0; i < 5; ++i) {
    const VelmorExport* e = VM::findExport((std::string("EAnimatedModelPlayPattern ") + names[i]).c_str());
    ASSERT_NE(e, nullptr) << names[i];
    EXPECT_EQ(e->value, i);
  }
  // Looks a native up by its full declaration and runs it on a raw argument frame: the object
  // reference at offset 0 and arguments from offset 4, while a getter takes the reference at 4 and
  // writes its result at 0.
  const auto call = [](const char* declaration, uint8_t* frame) {
    const VelmorExport* e = VM::findExport(declaration);
    EXPECT_NE(e, nullptr) << declaration;
    if (e) VM::nativeFromAddress(e->value)(frame);
  };
  const int32_t self = int32_t(model->scriptReference());
  uint8_t args[20] = {};
  setFrameInt(args, 0, self);
  // 1000 is clamped to the last frame, 30.
  setFrameFloat(args, 4, 1000.0f);
  call("void CAnimatedModel::setFrame{@CAnimatedModel}(float)", args);
  EXPECT_EQ(model->modelInstance.currentFrame, 30.0f);
  setFrameInt(args, 4, self);
  call("float CAnimatedModel::getLastFrame{@CAnimatedModel}()", args);
  EXPECT_EQ(frameFloat(args, 0), 30.0f);
  setFrameInt(args, 4, self);
  call("float CAnimatedModel::getFrame{@CAnimatedModel}()", args);
  EXPECT_EQ(frameFloat(args, 0), 30.0f);

  // play's frame: reference at 0, forward flag at 4, pattern at 8, speed at 12, ramp time at 16.
  setFrameInt(args, 0, self);
  setFrameBool(args, 4, false);
  setFrameInt(args, 8, eAnimatedModelPlayPattern_Sine);
  setFrameFloat(args, 12, 2.0f);
  setFrameFloat(args, 16, 0.0f);
  call("void CAnimatedModel::play{@CAnimatedModel}(bool,EAnimatedModelPlayPattern,float,float)", args);
  EXPECT_TRUE(model->playing);
  EXPECT_FALSE(model->playsForward);
  EXPECT_EQ(model->playPattern, eAnimatedModelPlayPattern_Sine);
  EXPECT_EQ(model->speed, 2.0f);
  setFrameInt(args, 4, self);
  call("bool CAnimatedModel::isPlaying{@CAnimatedModel}()", args);
  EXPECT_EQ(frameInt(args, 0), 1);
  setFrameInt(args, 0, self);
  setFrameFloat(args, 4, 0.0f);
  call("void CAnimatedModel::stop{@CAnimatedModel}(float)", args);
  EXPECT_FALSE(model->playing);

  const struct {
    const char* declaration;
    const char* name;
  } natives[] = {
      {"void CAnimatedModel::play{@CAnimatedModel}(bool,EAnimatedModelPlayPattern,float,float)", "play"},
      {"void CAnimatedModel::stop{@CAnimatedModel}(float)", "stop"},
      {"bool CAnimatedModel::isPlaying{@CAnimatedModel}()", "isPlaying"},
      {"void CAnimatedModel::setFrame{@CAnimatedModel}(float)", "setFrame"},
      {"float CAnimatedModel::getFrame{@CAnimatedModel}()", "getFrame"},
      {"float CAnimatedModel::getLastFrame{@CAnimatedModel}()", "getLastFrame"},
  };
  // An all-zero frame carries a reference of 0, which every native must refuse with its own
  // message and code -10; the message is cleared first so that one left by an earlier call cannot
  // pass.
  for (const auto& n : natives) {
    uint8_t null[20] = {};
    VM::nativeFunctionExceptionMessage.empty();
    call(n.declaration, null);
    EXPECT_EQ(std::string(VM::nativeFunctionExceptionMessage),
              std::string("CAnimatedModel::") + n.name + " - called on NULL object");
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
  }
  // Cleared again so that later tests start without a pending native error.
  VM::nativeFunctionExceptionMessage.empty();
  VM::nativeFunctionExceptionCode = 0;
  VM::kill();
}

TEST_F(AnimatedModelTest, AJoiningPlayerGetsThePlayAndTheFrameAgainWithoutChange) {
  model->setFrame(6.0f);
  model->play(true, eAnimatedModelPlayPattern_Triangle, 2.0f, 0.0f);
  model->process(0.1f);
  // A ramp is left in progress, speed 3 over 4 s, so the resend has a rate and a target to keep;
  // frame, clock, rate and target must come back unchanged.
  model->play(true, eAnimatedModelPlayPattern_Triangle, 3.0f, 4.0f);   // ramping up
  const float frameBefore = frame(), clock = model->waveformClock, rate = model->rampRate;
  model->sendJoinProgressUpdate();
  EXPECT_NEAR(frame(), frameBefore, 1e-4f);
  EXPECT_EQ(model->waveformClock, clock);
  EXPECT_NEAR(model->rampRate, rate, 1e-6f);
  EXPECT_EQ(model->rampTargetSpeed, 3.0f);
}

TEST(AnimatedModel, RegistersTheFourCallsAndItsProperties) {
  CEntityClassTypeRegistry registry(8);
  CProp::initClass(&registry);
  CAnimatedModel::initClass(&registry);
  const CEntityClassType& t = CAnimatedModel::registryEntry;
  // The class adds eight properties to CProp's; four are RPCs at 0, 5, 6 and 7 past CProp's count,
  // each typed RPC and flagged rpc, and the one at 1 is playPattern.
  EXPECT_EQ(t.propertyCount, CProp::registryEntry.propertyCount + 8);
  EXPECT_EQ(t.networkDescription, &NetCAnimatedModel_networkPropertyList);
  EXPECT_EQ(NetCAnimatedModel_networkPropertyList.rpcCount, 4);
  const int base = CProp::registryEntry.propertyCount;
  EXPECT_EQ(CAnimatedModel::CRPC_net_setAnimFrameAndTimer::propertyIndex, base);
  EXPECT_EQ(CAnimatedModel::CRPC_play::propertyIndex, base + 5);
  EXPECT_EQ(CAnimatedModel::CRPC_stop::propertyIndex, base + 6);
  EXPECT_EQ(CAnimatedModel::CRPC_setFrame::propertyIndex, base + 7);
  for (int i : {base, base + 5, base + 6, base + 7}) {
    EXPECT_EQ(t.getPropertyByIndex(i)->dataType, CEntityProperty::eDataType_RPC);
    EXPECT_TRUE(t.getPropertyByIndex(i)->flags & CEntityProperty::eFlag_rpc);
  }
  EXPECT_STREQ(t.getPropertyByIndex(base + 1)->key, "playPattern");
  // Defaults of a model never set up: saw pattern, stopped, speed 1, forward.
  CAnimatedModel fresh;
  EXPECT_EQ(fresh.playPattern, eAnimatedModelPlayPattern_Saw);
  EXPECT_FALSE(fresh.playing);
  EXPECT_EQ(fresh.speed, 1.0f);
  EXPECT_TRUE(fresh.playsForward);
}
