// The trigger's frame: enter / inside / leave with the side an actor came
// from, edges and the periodic onEvent, one-shot ordering, the candidates and
// the surroundings search, the camera types and the player-focus test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/game_view.h"
#include "render/display_list.h"
#include "trigger_fixture.h"
#include "collision/portbvt.h"
#include "world/level_fixture.h"

namespace {

using namespace triggertest;

class TriggerFrame : public TriggerTest {
protected:
  // Actors leave the level's list as they are destroyed.
  void TearDown() override {
    gMainView = savedMainView;
    game.gameLoopRunning = false;
    TriggerTest::TearDown();
  }
  // Lists the actor in the level (before the trigger's set-up, so it is a candidate).
  CMover& mover(CMover& m, const CVector& at) {
    m.moveTo(at);
    game.addActorToList(&m);
    return m;
  }
  std::string frame(CTrigger& t, float dt = 0.1f) {
    t.processAutonomy(dt);
    return raised();
  }
  CBaseView* savedMainView = gMainView;
};

TEST_F(TriggerFrame, AnActorCrossingAFlowTriggerRaisesTheSideItCameFromAndLeftBy) {
  CMover& m = mover(*new CMover, {12, 1, 0});
  std::unique_ptr<CMover> owner(&m);
  CTrigger t;
  t.activationType = eTriggerActivation_Flow;
  setUp(t, {"enter", "inside", "leave", "enterUp", "enterDown", "leaveUp", "leaveDown"});
  EXPECT_EQ(frame(t), "");   // within reach outside: tracked on its side
  EXPECT_EQ(t.trackedCount, 1);
  const struct {
    float x;
    const char* raised;
    bool active;
  } walk[] = {
      {3, "enterUp enter inside", true}, {-3, "inside", true},        {-12, "leaveUp leave", false},
      {-40, "", false},                  {-12, "", false},            {0, "enterDown enter inside", true},
      {12, "leaveDown leave", false},    {4.9f, "enterUp enter inside", true},
  };
  for (const auto& step : walk) {
    m.moveTo({step.x, 1, 0});
    EXPECT_EQ(frame(t), step.raised) << step.x;
    EXPECT_EQ(t.active, step.active) << step.x;
  }
  // Beyond the bounding radius + 20 it was dropped and found again when it came back.
  for (const SRaised& r : gRaised) EXPECT_EQ(r.actor, m.scriptReference());
}

TEST_F(TriggerFrame, AnActorFoundInsideRaisesEnterAndInsideOnly) {
  CMover& m = mover(*new CMover, {1, 1, 1});
  std::unique_ptr<CMover> owner(&m);
  CTrigger t;
  t.activationType = eTriggerActivation_Flow;
  setUp(t, {"enter", "inside", "enterUp", "enterDown"});
  EXPECT_EQ(frame(t), "enter inside");
  EXPECT_EQ(frame(t), "inside");
}

TEST_F(TriggerFrame, DeathDisablingAndDestructionOfTrackedActors) {
  CStandInCharacter person;
  person.moveTo({0, 1, 0});
  game.addActorToList(&person);
  CMover& m = mover(*new CMover, {1, 1, 0});
  std::unique_ptr<CMover> owner(&m);
  CTrigger t;
  t.activationType = eTriggerActivation_ContainsActor;
  t.filterDeadExclusive = 0;
  setUp(t, {"enter", "inside", "leave", "rise", "fall"});
  EXPECT_EQ(frame(t), "enter inside enter inside rise");
  // A death inside raises leave once and drops the character.
  person.dead = 1;
  EXPECT_EQ(frame(t), "leave inside");
  EXPECT_EQ(t.trackedCount, 1);
  EXPECT_EQ(frame(t), "inside");
  // A disabled actor raises nothing and keeps nothing active.
  m.createStatus = CActorBase::kCreateStatusDisabled;
  EXPECT_EQ(frame(t), "fall");
  EXPECT_EQ(t.trackedCount, 1);
  m.createStatus = CActorBase::kCreateStatusEnabled;
  EXPECT_EQ(frame(t), "inside rise");
  // A destroyed one is dropped without a leave.
  owner.reset();
  EXPECT_EQ(frame(t), "fall");
  EXPECT_EQ(t.trackedCount, 0);
}

TEST_F(TriggerFrame, OnEventRunsOnActivationAndThenEveryPeriod) {
  for (const float period : {0.5f, 0.0f}) {
    CMover& m = mover(*new CMover, {0, 1, 0});
    std::unique_ptr<CMover> owner(&m);
    CTrigger t;
    t.activationType = eTriggerActivation_ContainsActor;
    t.onEventPeriod = period;
    setUp(t, {"event"});
    int calls = 0;
    for (int i = 0; i < 10; ++i) calls += frame(t, 0.125f) == "event";   // 1.25 s
    EXPECT_EQ(calls, period > 0 ? 3 : 10) << period;
  }
}

TEST_F(TriggerFrame, OneShotOrderingAndTheEnabledCheckAfterEachCallback) {
  // The rising edge runs before the trigger disables itself; onEvent after.
  for (const char* callback : {"rise", "event"}) {
    CMover& m = mover(*new CMover, {0, 1, 0});
    std::unique_ptr<CMover> owner(&m);
    CTrigger t;
    t.activationType = eTriggerActivation_ContainsActor;
    t.oneShot = true;
    setUp(t, {callback});
    t.processAutonomy(0.1f);
    ASSERT_EQ(gRaised.size(), 1u) << callback;
    EXPECT_EQ(gRaised[0].enabledDuring, std::string(callback) == "rise");
    EXPECT_FALSE(t.isEnabled());
    gRaised.clear();
  }
  // A one-shot trigger with enter and inside: enter, and nothing more.
  CMover& m = mover(*new CMover, {0, 1, 0});
  std::unique_ptr<CMover> owner(&m);
  CTrigger once;
  once.activationType = eTriggerActivation_ContainsActor;
  once.oneShot = true;
  setUp(once, {"enter", "inside", "rise"});
  EXPECT_EQ(warnings.count, 1);
  EXPECT_EQ(frame(once), "enter");
  EXPECT_FALSE(once.active);
  // Any callback that disables the trigger stops the pass there.
  for (const char* stopper : {"enterUp", "enter", "inside", "rise"}) {
    m.moveTo({8, 1, 0});
    CTrigger t;
    t.activationType = eTriggerActivation_Flow;
    setUp(t, {"enterUp", "enter", "inside", "rise", "event"});
    EXPECT_EQ(frame(t), "");
    m.moveTo({2, 1, 0});
    gDisableOn = stopper;
    const std::string all = "enterUp enter inside rise event ";
    EXPECT_EQ(frame(t) + " ", all.substr(0, all.find(std::string(stopper) + " ") + std::string(stopper).size() + 1));
    gDisableOn.clear();
  }
}

TEST_F(TriggerFrame, TypesWithoutActivationLeaveTheProcessListAndRaiseNothing) {
  CMover& m = mover(*new CMover, {0, 1, 0});
  std::unique_ptr<CMover> owner(&m);
  for (int type : {0, 3, 11}) {
    CTrigger t;
    t.activationType = type;
    setUp(t, {"event"});
    t.flags |= CActorBase::eFlag_Processable;
    EXPECT_EQ(frame(t), "") << type;
    EXPECT_EQ(t.flags & CActorBase::eFlag_Processable, 0u) << type;
  }
}

TEST_F(TriggerFrame, CameraTypesTestTheMainViewsPosition) {
  CGameView view;
  view.position.set(0, 1, 0);
  CMover& m = mover(*new CMover, {30, 1, 0});
  std::unique_ptr<CMover> owner(&m);
  CTrigger camera, either;
  camera.activationType = eTriggerActivation_CameraInside;
  either.activationType = eTriggerActivation_ActorOrCamera;
  setUp(camera, {"rise", "fall"});
  setUp(either, {"rise", "fall", "enter"});
  gMainView = nullptr;
  EXPECT_EQ(frame(camera), "");
  gMainView = &view;
  EXPECT_EQ(frame(camera), "rise");
  EXPECT_EQ(frame(either), "rise");
  view.position.set(0, 20, 0);
  EXPECT_EQ(frame(camera), "fall");
  EXPECT_EQ(frame(either), "fall");
  m.moveTo({0, 1, 0});
  EXPECT_EQ(frame(either), "enter rise");
}

TEST_F(TriggerFrame, WithoutCandidatesTheSurroundingsSearchFindsTheActors) {
  leveltest::CTestLevel level(1);
  ASSERT_TRUE(level.bsp({leveltest::leafNode(0)}));
  // 65 candidates: the list is given up.
  std::vector<std::unique_ptr<CMover>> crowd;
  for (int i = 0; i < 65; ++i) {
    crowd.push_back(std::make_unique<CMover>());
    mover(*crowd.back(), {float(100 + i), 1, 0});
  }
  CTrigger t;
  t.activationType = eTriggerActivation_ContainsActor;
  setUp(t, {"enter"});
  EXPECT_EQ(t.candidateCount, 0);
  CMover late;
  late.moveTo({1, 1, 1});
  late.setupState = 2;
  gPortalSet->putActorIntoBsp(&late);
  game.setActorCount = 1;
  EXPECT_EQ(frame(t), "enter");

  // Enabling once the game loop runs drops a collected list too.
  crowd.resize(5);
  CTrigger few;
  setUp(few);
  EXPECT_EQ(few.candidateCount, 5);
  few.enable(false);
  few.enable(true);
  EXPECT_EQ(few.candidateCount, 5);
  game.gameLoopRunning = true;
  few.enable(false);
  few.enable(true);
  EXPECT_EQ(few.candidateCount, 0);
  late.removeFromBsp();
  game.setActorCount = 0;
}

TEST_F(TriggerFrame, AFullTrackedListRepeatsEnterAndInsideForTheOthers) {
  std::vector<std::unique_ptr<CMover>> crowd;
  for (int i = 0; i < CTrigger::kMaxTracked + 1; ++i) {
    crowd.push_back(std::make_unique<CMover>());
    mover(*crowd.back(), {float(i % 8) - 4, 1, float(i / 8) - 2});
  }
  CTrigger t;
  t.activationType = eTriggerActivation_ContainsActor;
  setUp(t, {"enter", "inside", "leave"});
  t.processAutonomy(0.1f);
  EXPECT_EQ(gRaised.size(), 2u * (CTrigger::kMaxTracked + 1));
  gRaised.clear();
  EXPECT_EQ(t.trackedCount, CTrigger::kMaxTracked);
  for (int f = 0; f < 2; ++f) {
    t.processAutonomy(0.1f);
    int enters = 0;
    for (const SRaised& r : gRaised) enters += r.name == "enter";
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(gRaised.size(), size_t(CTrigger::kMaxTracked + 2));
    gRaised.clear();
  }
}

// ---- player focus --------------------------------------------------------------------------

class PlayerFocus : public TriggerFrame {
protected:
  void SetUp() override {
    TriggerFrame::SetUp();
    invalidateCollisionCache();
    hero.followingView = &view;
    makeHero(hero);
    visible.visibleClipVolume.setToBox(CBoundingBox3D{{-50, -50, -50}, {50, 50, 50}});
    elsewhere.visibleClipVolume.setToBox(CBoundingBox3D{{100, -50, -50}, {200, 50, 50}});
  }
  // The hero's view at `eye` looking along +x; the hero stands below it.
  void place(const CVector& eye) {
    view.position = eye;
    view.orientation = CEulerAngles{0, 1.5707964f, 0};
    hero.moveTo({eye.x, eye.y - 1, eye.z});
  }
  std::string drawAndProcess(CTrigger& t, CDisplayList& list) {
    t.addToDisplayList(list);
    return frame(t);
  }
  CStandInCharacter hero;
  CGameView view;
  CDisplayList visible, elsewhere;
};

TEST_F(PlayerFocus, NearIsFocusedOnlyWhileTheBoxIsInView) {
  CTrigger t;
  t.activationType = eTriggerActivation_PlayerNear;
  setUp(t, {"enter", "leave", "rise", "fall"});
  place({2.5f, 1, 1});
  EXPECT_EQ(drawAndProcess(t, elsewhere), "");
  t.addToDisplayList(visible);
  t.processAutonomy(0.1f);
  ASSERT_EQ(gRaised.size(), 2u);
  EXPECT_EQ(gRaised[0].actor, 0u);   // no actor with the focus callbacks
  EXPECT_EQ(raised(), "enter rise");
  EXPECT_EQ(drawAndProcess(t, visible), "");
  place({3.5f, 1, 1});   // 3.64 feet across the floor
  EXPECT_EQ(drawAndProcess(t, visible), "leave fall");
  // Without a following view the hero is not asked.
  place({1, 1, 1});
  hero.followingView = nullptr;
  EXPECT_EQ(drawAndProcess(t, visible), "");
  EXPECT_EQ(t.flags & CActorBase::eFlag_Enabled, uint32_t(CActorBase::eFlag_Enabled));
}

TEST_F(PlayerFocus, LooksAtIsBlockedByAWallUnlessTheEyeIsInsideTheBox) {
  leveltest::CTestLevel level(1);
  level.roomTree(0, {leveltest::wallX(-6)});
  ASSERT_TRUE(level.bsp({leveltest::leafNode(0)}));
  CTrigger t;
  t.activationType = eTriggerActivation_PlayerLooksAt;
  t.pos.set(0, -5, 0);
  t.playerFocusDistance = 10;
  setUp(t, {"enter", "leave"});
  const struct {
    CVector eye;
    bool focused;
  } rows[] = {
      {{-5.5f, -1, -1}, true},    // in front of the wall, 0.5 feet from the box
      {{-7, -1, -1}, false},      // behind the wall
      {{-16, -1, -1}, false},     // the box out of reach
      {{0, -1, -1}, true},        // inside the box
  };
  for (const auto& r : rows) {
    place(r.eye);
    t.addToDisplayList(visible);
    EXPECT_EQ(t.focusedThisFrame, r.focused) << r.eye.x;
    t.processAutonomy(0.1f);
    gRaised.clear();
  }
  // Looking away from the box.
  place({-5.5f, -1, -1});
  view.orientation = CEulerAngles{0, -1.5707964f, 0};
  t.addToDisplayList(visible);
  EXPECT_FALSE(t.focusedThisFrame);
}

}  // namespace
