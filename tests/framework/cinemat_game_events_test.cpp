// The game's cinematic events: animation requests by playback type, the
// hand-over between animation events on one channel, an actor deleted after
// set-up, the dialog event's cast classes and the look-at event.
#include <gtest/gtest.h>

#include <vector>

#include "anim/instance_fixture.h"
#include "anim/skeleton_modelinstance.h"
#include "anim/skeleton.h"
#include "anim/skeleton_graph.h"
#include "cast/cast_member.h"
#include "core/scratch_memory.h"
#include "entity_test_classes.h"
#include "framework/cinemat.h"
#include "game/cinemat_game_events.h"

namespace {

// An actor with a skinned model that keeps the animation requests it gets.
class CAnimatedActor : public CTestActor {
public:
  CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
  // Records each request instead of playing it, so tests can count and inspect what the events
  // asked for.
  void setAnimation(CAnimInfo& request) override { requests.push_back(request); }
  CDeformableModelInstance model;
  std::vector<CAnimInfo> requests;
};

class GameCinematEvents : public ::testing::Test {
protected:
  // Registers the test actor classes and the cinematic event classes before each test.
  void SetUp() override {
    registerTestEntityClasses();
    initCinematClasses();
  }
};

}  // namespace

// buildRequest turns playbackType into the request's next and speed. Type 0 plays at speed 1 with
// next -1 on channel 0 and next 0 on other channels, and type 1 uses animationScale2 as the speed.
// For type 2, one play lasts (31 - 1) / 30 = 1 s at speed 1, so two plays fill the 4 s duration at
// speed 0.5. startFrame comes from entryFrame and weight from targetBlendPct.
TEST_F(GameCinematEvents, PlaybackTypesChooseThePlayModeAndRate) {
  CSkeleton skeleton;
  auto* animation = new CSkeletalAnimationHierarchyOutput;
  animation->frameCount = 31;
  animation->fps = 30.0f;
  skeleton.animationOutputs.push_back(animation);
  const struct {
    int type;
    int channel;
    int next;
    float speed;
  } cases[] = {
      {0, 0, -1, 1.0f},   // plain play on the base channel
      {0, 2, 0, 1.0f},    // and on any other
      {1, 0, -3, 1.5f},   // at animationScale2
      {2, 1, -3, 0.5f},   // 2 plays of (31 - 1) / 30 s within 4 s
  };
  for (const auto& row : cases) {
    CCinematEventAnimation e;
    e.animationNumber = 0;
    e.channelNumber = row.channel;
    e.playbackType = row.type;
    e.animationScale2 = 1.5f;
    e.animationScale3 = 2.0f;
    e.duration = 4.0f;
    e.entryFrame = 3.0f;
    e.targetBlendPct = 0.75f;
    const CAnimInfo r = e.buildRequest(&skeleton);
    EXPECT_EQ(r.next, row.next) << row.type;
    EXPECT_FLOAT_EQ(r.speed, row.speed) << row.type;
    EXPECT_EQ(r.channel, row.channel);
    EXPECT_FLOAT_EQ(r.startFrame, 3.0f);
    EXPECT_FLOAT_EQ(r.entryTweenTime, 0.25f);   // the default
    EXPECT_FLOAT_EQ(r.weight, 0.75f);
  }
}

TEST_F(GameCinematEvents, AnimationEventsOnOneChannelHandOverAndTheLastBlendsOut) {
  CAnimatedActor actor;
  CCinematEventAnimation first, second, base;
  for (CCinematEventAnimation* e : {&first, &second, &base}) {
    e->actor = HActor(&actor);
    e->animationNumber = 4;
    e->duration = 2.0f;
    e->exitTweenTime = 0.3f;
  }
  first.channelNumber = second.channelNumber = 1;
  first.nextEvent = &second;
  second.previousEvent = &first;
  second.tweenTime = 0.4f;
  EXPECT_EQ(first.execute(), eCinematEvent_Running);
  ASSERT_EQ(actor.requests.size(), 1u);
  EXPECT_EQ(actor.requests[0].channel, 1);

  // The first ends the second's tween time (0.4 s) early and leaves the channel.
  first.elapsed = 1.45f;
  EXPECT_EQ(first.process(0.1f), eCinematEvent_Running);
  first.elapsed = 1.55f;
  EXPECT_EQ(first.process(0.1f), eCinematEvent_Done);
  EXPECT_EQ(actor.requests.size(), 1u);
  // The second, last on its channel, blends it back to animation 0 over its exit tween.
  second.elapsed = 1.6f;
  EXPECT_EQ(second.process(0.05f), eCinematEvent_Running);
  second.elapsed = 1.68f;
  EXPECT_EQ(second.process(0.05f), eCinematEvent_Done);
  ASSERT_EQ(actor.requests.size(), 2u);
  EXPECT_EQ(actor.requests[1].animationIndex, 0);
  EXPECT_EQ(actor.requests[1].channel, 1);
  EXPECT_FLOAT_EQ(actor.requests[1].entryTweenTime, 0.3f);
  // On channel 0 nothing blends back.
  base.elapsed = 1.9f;
  EXPECT_EQ(base.process(0.1f), eCinematEvent_Done);
  EXPECT_EQ(actor.requests.size(), 2u);
}

// The handle is taken before the actor is deleted. execute and process still keep their timing,
// and set-up treats the unresolved actor as success but sets the animation to -1.
TEST_F(GameCinematEvents, AnimationEventLeavesADeletedActorAlone) {
  auto* actor = new CAnimatedActor;
  CCinematEventAnimation e;
  e.actor = HActor(actor);
  e.animationNumber = 2;
  e.channelNumber = 1;
  e.duration = 1.0f;
  delete actor;
  EXPECT_EQ(e.execute(), eCinematEvent_Running);
  e.elapsed = 1.0f;
  EXPECT_EQ(e.process(0.1f), eCinematEvent_Done);
  CCinemat c;
  EXPECT_TRUE(e.setup(&c, 0));   // an actor that does not resolve is no set-up failure
  EXPECT_EQ(e.animationNumber, -1);
}

// A plain test actor has no skinned model, so set-up fails. The deleted actor in the previous
// test, by contrast, sets up.
TEST_F(GameCinematEvents, AnimationSetupNeedsASkinnedModelWithASkeleton) {
  CTestActor plain;   // no skinned model
  CCinematEventAnimation e;
  e.actor = HActor(&plain);
  CCinemat c;
  EXPECT_FALSE(e.setup(&c, 0));
}

TEST_F(GameCinematEvents, DialogLinesGoToTheCastClassesOnly) {
  CCastObject object;
  CCastMember member;
  CCastObjectSimple simple;
  CTestActor other;
  for (CActor* speaker : std::initializer_list<CActor*>{&object, &member, &simple, &other}) {
    CCinematEventDialog e;
    e.actor = HActor(speaker);
    // The line carries the speaker's class name, so CCastMember's lastLine shows it received its
    // own line.
    std::snprintf(e.dialogString, sizeof e.dialogString, "LINE_%s", speaker->getClassName());
    e.duration = 1.0f;
    EXPECT_EQ(e.execute(), eCinematEvent_Running);
    // Elapsed is still 0 here: 0 + 0.5 is short of the 1 s duration, while 0.5 + 0.5 on the next
    // step reaches it.
    EXPECT_EQ(e.process(0.5f), eCinematEvent_Running);
    e.elapsed = 0.5f;
    EXPECT_EQ(e.process(0.5f), eCinematEvent_Done);
  }
  EXPECT_TRUE(object.m_bTalkPending) << "the object started a line";
  EXPECT_STREQ(member.lastLine, "LINE_CCastMember");
  EXPECT_TRUE(simple.m_bTalkPending);
}

// Run twice. The event aims the looker at its target and turns look-at off for its span. On
// finishing it sets the switch back to false, its value before, and clears the target only if it
// is still the one the event set; a target changed meanwhile is kept.
TEST_F(GameCinematEvents, LookAtRestoresTheSwitchAndLeavesANewTargetAlone) {
  CTestActor looker, target, elsewhere;
  looker.lookAtDisabled = false;
  for (bool redirected : {false, true}) {
    CCinematEventLookat e;
    e.me = HActor(&looker);
    e.actor = HActor(&target);
    e.disableLookAt = true;
    e.duration = 1.0f;
    EXPECT_EQ(e.execute(), eCinematEvent_Running);
    EXPECT_EQ(looker.lookAtTarget, &target);
    EXPECT_TRUE(looker.lookAtDisabled);
    if (redirected) looker.lookAt(&elsewhere);
    EXPECT_EQ(e.process(0.5f), eCinematEvent_Running);
    e.elapsed = 0.9f;
    EXPECT_EQ(e.process(0.1f), eCinematEvent_Done);
    EXPECT_FALSE(looker.lookAtDisabled);
    EXPECT_EQ(looker.lookAtTarget, redirected ? &elsewhere : nullptr);
  }
  // With no actor to look at, the event finishes as soon as it executes.
  CCinematEventLookat nobody;
  EXPECT_EQ(nobody.execute(), eCinematEvent_Done);
}

// ---- set-up on a bound skinned model --------------------------------------------------


namespace {

class CBoundActor : public CTestActor {
public:
  // Points at the fixture's instance, so set-up can look up animation and channel names in its
  // skeleton.
  CDeformableModelInstance* getDFMInstancePtr() override { return model; }
  void setAnimation(CAnimInfo& request) override { requests.push_back(request); }
  CDeformableModelInstance* model = nullptr;
  std::vector<CAnimInfo> requests;
};

// The engine's start-up gives the skinned model its scratch stack.
class GameCinematEventsBound : public instance_fixture::InstanceTest {
protected:
  void SetUp() override {
    // gScratchMemory is global, so it is created only when absent and then shared by later tests.
    if (!gScratchMemory) initScratchMemory();
    InstanceTest::SetUp();
  }
};

}  // namespace

// Set-up resolves names without regard to case: 'RUN' finds kRun and 'arms' finds the Arms
// channel. leftEventIndex and rightEventIndex, indices into the event list, link the neighbours
// both ways. An unknown animation becomes -1 and an unknown channel falls back to 0, and set-up
// still succeeds.
TEST_F(GameCinematEventsBound, SetupFindsTheAnimationChannelAndNeighbours) {
  registerTestEntityClasses();
  initCinematClasses();
  const int arms = instance.addChannel(1.0f, -1, "Arms", eChannelNormal);
  ASSERT_GT(arms, 0);
  CBoundActor actor;
  actor.model = &instance;
  CCinemat c;
  auto* first = new CCinematEventAnimation;
  auto* second = new CCinematEventAnimation;
  auto* unknown = new CCinematEventAnimation;
  c.events.add() = first;
  c.events.add() = second;
  c.events.add() = unknown;
  for (CCinematEventAnimation* e : {first, second, unknown}) e->actor = HActor(&actor);
  std::snprintf(first->animationName, sizeof first->animationName, "RUN");
  std::snprintf(first->channelName, sizeof first->channelName, "arms");
  first->rightEventIndex = 1;
  std::snprintf(second->animationName, sizeof second->animationName, "walk");
  second->leftEventIndex = 0;
  std::snprintf(unknown->animationName, sizeof unknown->animationName, "moonwalk");
  std::snprintf(unknown->channelName, sizeof unknown->channelName, "legs");
  String error;
  CStrList warnings;
  ASSERT_TRUE(c.setup(error, warnings)) << (const char*)error;
  EXPECT_EQ(first->animationNumber, instance_fixture::kRun);
  EXPECT_EQ(first->channelNumber, arms);
  EXPECT_EQ(first->nextEvent, second);
  EXPECT_EQ(second->previousEvent, first);
  EXPECT_EQ(second->animationNumber, instance_fixture::kWalk);
  EXPECT_EQ(unknown->animationNumber, -1);   // not in the skeleton: does nothing when executed
  EXPECT_EQ(unknown->channelNumber, 0);      // no such channel: the base channel
  unknown->execute();
  EXPECT_TRUE(actor.requests.empty());
  first->execute();
  ASSERT_EQ(actor.requests.size(), 1u);
  EXPECT_EQ(actor.requests[0].animationIndex, instance_fixture::kRun);
  EXPECT_EQ(actor.requests[0].channel, arms);
  // next is 0, as for any play off the base channel in the playback table.
  EXPECT_EQ(actor.requests[0].next, 0);
}
