// The character acted on and asked about: commands, spawning, sight,
// damage, the saved state, warping and the queries against it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "actors/camera_path_actor.h"
#include "anim/instance_fixture.h"
#include "character_fixture.h"
#include "recording_controller.h"
#include "collision/collide_main.h"
#include "framework/script_vm.h"

using VM = VelmorVirtualMachine;
using character_fixture::CharacterWorld;

namespace {

// A character with the class's own damage handling.
class CPlainCharacter : public CCharacter {
public:
  CPlainCharacter() {
    capsuleRadius = 1.0f;
    capsuleHeight = 6.0f;
  }
};

class CharacterCommands : public CharacterWorld {
protected:
  void SetUp() override {
    CharacterWorld::SetUp();
    VM::init();
    for (int i = 0; i < kMaxHeroes; ++i) savedHeroes[i] = gHeroList[i];
    for (CActor*& h : gHeroList) h = nullptr;
  }
  void TearDown() override {
    for (int i = 0; i < kMaxHeroes; ++i) gHeroList[i] = savedHeroes[i];
    plain.clear();
    VM::kill();
    CharacterWorld::TearDown();
  }
  // Set up at the position facing +z, in the world's only room.
  CPlainCharacter& makePlain(const CVector& at) {
    plain.push_back(std::make_unique<CPlainCharacter>());
    CPlainCharacter& c = *plain.back();
    place(c, at);
    String error;
    CStrList warnings;
    EXPECT_TRUE(c.setup(error, warnings)) << static_cast<const char*>(error);
    return c;
  }
  static void place(CCharacter& c, const CVector& at) {
    c.pos = at;
    c.orient.set(0, 0, 0);
    c.buildRotation();
    c.roomCount = 1;
    c.rooms[0] = 0;
  }
  CActor* savedHeroes[kMaxHeroes] = {};
  std::vector<std::unique_ptr<CPlainCharacter>> plain;
};

}  // namespace

// Walks setFollowSplineInfo through its outcomes in turn: an empty walk info makes
// queueScriptWalkInfo return false with no walk queue, no destination drops any current spline, a
// character as destination is refused, and a path actor is accepted. With false as the second
// argument the character is also moved to the path's start.
TEST_F(CharacterCommands, FollowSplineClearsRefusesOrWarpsToTheStart) {
  CPlainCharacter& c = makePlain({5, 0, 0});
  const CEulerAngles facing(0.0f, 0.7f, 0.0f);
  // The position argument is null, so only the orientation changes; heading 0.7 is later checked
  // to survive the move onto the path.
  c.setPosEulerAngles(nullptr, &facing);
  SScriptWalkInfo info;
  EXPECT_FALSE(c.queueScriptWalkInfo(&info, true));
  EXPECT_EQ(c.walkQueue, nullptr);

  // Any non-null pointer serves as a spline to be cleared; the character itself is used.
  c.followSpline = &c;
  EXPECT_TRUE(c.setFollowSplineInfo(&info, true));   // no destination: cleared
  EXPECT_EQ(c.followSpline, nullptr);
  EXPECT_EQ(c.followMode, 4);

  CPlainCharacter& other = makePlain({-5, 0, 5});
  info.destActor = other.scriptReference();
  EXPECT_FALSE(c.setFollowSplineInfo(&info, true));
  EXPECT_EQ(c.followSpline, nullptr);

  CCameraPathActor path;
  path.setKeyCount(2);
  for (int i = 0; i < 2; ++i) {
    path.getKey(i)->position = CVector(10.0f * float(i), 0, 0);
    path.getKey(i)->tangentMode = CSplinePath::eTangentsLine;
  }
  // Key 0 sits at the path's local origin, so its world position is the actor position: the warp
  // puts the character at (3, 1, 4).
  path.pos = CVector(3, 1, 4);
  path.buildRotation();
  path.setupPath();
  info.destActor = path.scriptReference();
  EXPECT_TRUE(c.setFollowSplineInfo(&info, false));
  EXPECT_EQ(c.followSpline, &path);
  EXPECT_EQ(c.followMode, 2);
  EXPECT_NEAR(c.pos.x, 3.0f, 1e-4);
  EXPECT_NEAR(c.pos.y, 1.0f, 1e-4);
  EXPECT_NEAR(c.pos.z, 4.0f, 1e-4);
  EXPECT_NEAR(c.orient.heading, 0.7f, 1e-5);
  // Called again with true on the same path, the spline stays and the mode goes from 2 to 1.
  EXPECT_TRUE(c.setFollowSplineInfo(&info, true));
  EXPECT_EQ(c.followMode, 1);
}

// The recording controller keeps the last command sent to it, so each field copied from the walk
// info can be checked there; the script event address goes to the character's reachDestEvent
// instead.
TEST_F(CharacterCommands, GoToPointFillsTheCommand) {
  CPlainCharacter& c = makePlain({5, 0, 0});
  CPlainCharacter& target = makePlain({8, 0, 0});
  auto aiOwned = std::make_unique<CRecordingController>(&c);
  CRecordingController& ai = *aiOwned;
  c.aiController = &ai;
  // A null walk info sends no command, so lastCommand keeps its zero type.
  c.setCommandGoToPoint(nullptr, 3);   // no walk info: nothing
  EXPECT_EQ(ai.lastCommand.type, 0);

  SScriptWalkInfo info;
  info.wDest = CVector(1, 2, 3);
  info.orient = CEulerAngles(0.1f, 0.2f, 0.3f);
  info.destActor = target.scriptReference();
  info.atDestTol = 2.5f;
  info.runDistTol = 7.0f;
  info.facingTolInRadians = 0.25f;
  info.eventFunction = 1234;
  // The second argument becomes the command's posture.
  c.setCommandGoToPoint(&info, 3);
  const SCommand& command = ai.lastCommand;
  EXPECT_EQ(command.type, 2);
  EXPECT_FALSE(command.mayAttack);
  EXPECT_EQ(command.squad, -1);
  EXPECT_TRUE(command.commandFlag);
  EXPECT_EQ(command.target, &target);
  EXPECT_EQ(command.posture, 3);
  EXPECT_EQ(command.atDestTol, 2.5f);
  EXPECT_EQ(command.runDistTol, 7.0f);
  EXPECT_EQ(command.facingTol, 0.25f);
  EXPECT_EQ(command.wDest.z, 3.0f);
  EXPECT_EQ(command.orient.bank, 0.3f);
  EXPECT_EQ(c.reachDestEvent.address(), 1234);
}

// spawn does not use its position and angles: the character stays at (5, 0, 0) with heading 0,
// while its spawn type, death event, animation speed and collision flag are reset.
TEST_F(CharacterCommands, SpawnIgnoresPlacementAndResetsTheCharacter) {
  CPlainCharacter& c = makePlain({5, 0, 0});
  // canSpawn needs a nonzero spawn type and fails while the character is in the hero list.
  EXPECT_FALSE(c.canSpawn());   // spawn type 0
  c.spawnType = 2;
  EXPECT_TRUE(c.canSpawn());
  gHeroList[0] = &c;
  EXPECT_FALSE(c.canSpawn());
  gHeroList[0] = nullptr;

  c.animSpeedScale = 3.0f;
  c.deathEvent.setData("someone_onDeath");
  c.spawn(CVector(50, 50, 50), CEulerAngles(1, 1, 1));
  EXPECT_EQ(c.pos.x, 5.0f);
  EXPECT_EQ(c.pos.y, 0.0f);
  EXPECT_EQ(c.orient.heading, 0.0f);
  EXPECT_EQ(c.spawnType, 1);
  EXPECT_STREQ(c.deathEvent.functionName(), "");
  EXPECT_EQ(c.animSpeedScale, 1.0f);
  EXPECT_FALSE(c.characterCollisionDisabled);
  // The local box top still equals the 6 ft capsule height after the reset.
  EXPECT_FLOAT_EQ(c.localBox.max.y, 6.0f);
}

// The second argument of canSeeActor is a half-angle in degrees around the facing direction; the
// target must also be in a room and not behind the wall.
TEST_F(CharacterCommands, SightByFieldOfViewRoomsAndWalls) {
  CPlainCharacter& looker = makePlain({5, 0, 0});   // facing +z, the wall at x = 10
  CPlainCharacter& ahead = makePlain({5, 0, 10});
  // 100 degrees in radians. The side target is 8 ft away, 100 degrees off +z, at about (-2.88, 0,
  // -1.39): outside a 90 degree half-angle, inside 110.
  const float aside = 100.0f * 0.0174532924f;
  CPlainCharacter& side = makePlain({5 - 8 * std::sin(aside), 0, 8 * std::cos(aside)});
  // At x = 15 this target is across the wall at x = 10 from the looker.
  CPlainCharacter& behindWall = makePlain({15, 0, 0});
  EXPECT_EQ(looker.canSeeActor(nullptr, 360), 0);
  EXPECT_EQ(looker.canSeeActor(&ahead, 90), 1);
  EXPECT_EQ(looker.canSeeActor(&side, 90), 0);    // a half-angle of 90 degrees
  EXPECT_EQ(looker.canSeeActor(&side, 110), 1);
  EXPECT_EQ(looker.canSeeActor(&side, 360), 1);   // any direction
  EXPECT_EQ(looker.canSeeActor(&behindWall, 360), 0);
  // In no room it cannot be seen, even in the open.
  ahead.roomCount = 0;
  EXPECT_EQ(looker.canSeeActor(&ahead, 360), 0);

  // Within 1 ft of the eye no ray is needed: a target whose box holds the
  // eye is seen even with the eye behind the wall.
  CPlainCharacter& inWall = makePlain({10.2f, 0, 0});
  CPlainCharacter& close = makePlain({10.2f, 0, 0.5f});
  EXPECT_EQ(inWall.canSeeActor(&close, 360), 1);

  // The eye stands 5.5 ft up; the point ray stops 0.6 ft short of the wall.
  EXPECT_TRUE(looker.canSeePoint({10.0f, 5.5f, 0}));
  // From the eye at x = 5 the ray to x = 10.5 ends 0.6 short at 9.9, before the wall; to x = 10.7
  // it ends at 10.1, past the wall, so that point is hidden.
  EXPECT_TRUE(looker.canSeePoint({10.5f, 5.5f, 0}));
  EXPECT_FALSE(looker.canSeePoint({10.7f, 5.5f, 0}));
}

// collideWithMe filters queries by purpose and dead state: purposes 1, 4, 12 and 10 never hit, 0
// hits only the living, and 7, 2 and 5 hit either. The query's own surface stays 0, and any result
// it records carries surface 16.
TEST_F(CharacterCommands, QueriesBySightAndPurpose) {
  CPlainCharacter& c = makePlain({5, 0, 0});
  struct Case {
    int purpose;
    bool alive, dead;
  };
  const Case cases[] = {{1, false, false}, {4, false, false}, {12, false, false}, {10, false, false},
                        {0, true, false},  {7, true, true},   {2, true, true},    {5, true, true}};
  for (const Case& k : cases) {
    for (int dead = 0; dead < 2; ++dead) {
      c.setDeadState(dead);
      CCollisionInfo ray;
      // The ray runs along z at height 3 through x = 5, straight through the capsule.
      ray.setupRay({5, 3, -5}, {5, 3, 5});
      ray.purpose = k.purpose;
      EXPECT_EQ(c.collideWithMe(ray), dead ? k.dead : k.alive) << k.purpose << " dead " << dead;
      EXPECT_EQ(ray.context.surface, 0);
      if (ray.getResultCount() > 0) EXPECT_EQ(ray.getResult()->context.surface, 16);
    }
  }
  c.setDeadState(0);
  // A disabled character counts as dead (state 2).
  c.createStatus = 0;
  EXPECT_EQ(c.getDeadState(), 2);
  c.createStatus = CActorBase::kCreateStatusEnabled;

  // Moving spheres meet the capsule unless the querying character is one
  // this one must not collide with.
  CPlainCharacter& other = makePlain({-5, 0, 5});
  CCollisionInfo sphere;
  sphere.setupMovingSphere({5, 3, -5}, 0.5f, {0, 0, 10});
  sphere.sourceActor = &other;
  EXPECT_TRUE(c.collideWithMe(sphere));
  // The flag is set on the querying character, not on c, and c's check reads it from
  // sphere.sourceActor.
  other.disableCharacterCollision(true);
  // A fresh query is built so no result from the first check carries over.
  CCollisionInfo again;
  again.setupMovingSphere({5, 3, -5}, 0.5f, {0, 0, 10});
  again.sourceActor = &other;
  EXPECT_FALSE(c.collideWithMe(again));
}

// getHurt refuses damage fired by the character itself and damage while a sync partner is set.
// Within one attack only the first call keeps its strength: the same SDamageInfo passed again is
// accepted but has strength zeroed, while continuousStrength stays.
TEST_F(CharacterCommands, DamageRefusedFromItselfAndWhileSyncedAndOncePerAttack) {
  CPlainCharacter& c = makePlain({5, 0, 0});
  CPlainCharacter& shooter = makePlain({-5, 0, 5});
  SDamageInfo own;
  own.strength = 5.0f;
  own.whoFired = HActor(&c);
  EXPECT_FALSE(c.getHurt(own));

  SDamageInfo hit;
  hit.strength = 5.0f;
  hit.continuousStrength = 2.0f;
  hit.whoFired = HActor(&shooter);
  // Any non-null syncSlave blocks damage; the shooter is used here only as a pointer.
  c.syncSlave = &shooter;
  EXPECT_FALSE(c.getHurt(hit));
  c.syncSlave = nullptr;
  EXPECT_TRUE(c.getHurt(hit));
  EXPECT_EQ(hit.strength, 5.0f);
  EXPECT_TRUE(c.getHurt(hit));   // the same attack again
  EXPECT_EQ(hit.strength, 0.0f);
  EXPECT_EQ(hit.continuousStrength, 2.0f);
  SDamageInfo next;
  next.strength = 4.0f;
  // A new SDamageInfo with no whoFired counts as a new attack and keeps its full strength of 4.
  EXPECT_TRUE(c.getHurt(next));
  EXPECT_EQ(next.strength, 4.0f);
}

// Only a character in the hero list saves anything. Otherwise the size is 0, nothing is written,
// and loading from an empty stream succeeds; as a hero the record is exactly the base actor's
// bytes.
TEST_F(CharacterCommands, OnlyHeroesSaveAndOnlyTheBaseActorsState) {
  CPlainCharacter& c = makePlain({5, 0, 0});
  EXPECT_EQ(c.getSaveStateSize(), 0);
  COutStreamMemory none;
  c.saveState(none);
  EXPECT_EQ(none.length(), 0);
  String error;
  CInStreamMemory empty(nullptr, 0);
  EXPECT_TRUE(c.loadState(empty, error));

  gHeroList[0] = &c;
  EXPECT_EQ(c.getSaveStateSize(), CActorBase::kSaveStateBytes);
  COutStreamMemory mine, base;
  c.saveState(mine);
  // The base class version is called directly to get the reference bytes to compare against.
  c.CActorBase::saveState(base);
  ASSERT_EQ(mine.length(), CActorBase::kSaveStateBytes);
  ASSERT_EQ(base.length(), mine.length());
  EXPECT_EQ(std::memcmp(mine.buffer(), base.buffer(), size_t(mine.length())), 0);
  CInStreamMemory full(mine.buffer(), mine.length());
  EXPECT_TRUE(c.loadState(full, error)) << static_cast<const char*>(error);
  // A short record is the base's failure, and the character reports it.
  CInStreamMemory shortRecord(mine.buffer(), 10);
  // Ten bytes are fewer than the record needs, so the base load fails and its own name shows up in
  // the error text.
  EXPECT_FALSE(c.loadState(shortRecord, error));
  EXPECT_NE(std::string(static_cast<const char*>(error)).find("CActorBase::loadState"), std::string::npos);
}

// warpTo sets pos and prevPos and the orientation from the matrix, zeroes the fall velocity and
// the body's linear velocity, moves the physics body, and leaves bodyLocked as it was (false
// here).
TEST_F(CharacterCommands, WarpKeepsTheBodyLockAndStopsTheBody) {
  CPlainCharacter& c = makePlain({5, 0, 0});
  ASSERT_NE(c.body, nullptr);
  BodySetLinearVel(c.body, 3, 0, 0);
  c.fallVelocity = CVector(0, -10, 0);
  c.bodyLocked = false;
  CMatrix turned;
  // A heading of 1 radian, read back through prevOrient after the warp.
  CActorBase::rotationFromAngles(CEulerAngles(0, 1.0f, 0), turned);
  c.warpTo(CVector(2, 0, 3), turned);
  EXPECT_FALSE(c.bodyLocked);
  EXPECT_EQ(c.pos.x, 2.0f);
  EXPECT_EQ(c.prevPos.z, 3.0f);
  EXPECT_NEAR(c.prevOrient.heading, 1.0f, 1e-5);
  EXPECT_EQ(c.fallVelocity.y, 0.0f);
  const float* v = BodyGetLinearVel(c.body);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_NEAR(BodyGetPosition(c.body)[0], 2.0f, 1e-4);
}

// Without a model the points come from fixed heights: the eye at 5.5, the focus at 8, the look-at
// point at 3 (the centre of the 6 ft box) and a single aim point at 4. Once dead, the aim list is
// empty.
TEST_F(CharacterCommands, EyeFocusAimAndLookPointsWithoutAModel) {
  CPlainCharacter& c = makePlain({5, 0, 0});
  EXPECT_NEAR(c.getEyeWPos().y, 5.5f, 1e-5);
  EXPECT_NEAR(c.getFocusPoint().y, 8.0f, 1e-5);
  EXPECT_NEAR(c.getLookAtPoint().y, 3.0f, 1e-5);   // the box centre
  CVector aim[1];
  ASSERT_EQ(c.getAimPointList(aim), 1);
  EXPECT_NEAR(aim[0].y, 4.0f, 1e-5);
  EXPECT_STREQ(c.getTagNameForAiming(7), "R_hand");
  EXPECT_EQ(c.getPosture(), 2);
  EXPECT_FALSE(c.shouldIDieNow());
  c.setDeadState(1);
  EXPECT_EQ(c.getAimPointList(aim), 0);
  EXPECT_TRUE(c.processCurrentAction(0.1f));
}

// ---- synced animations, on the written skeletons: "blink2" only in "hero" ----


namespace {

class CSyncCharacter : public CCharacter {
public:
  // snprintf cuts a long name to the buffer and always terminates it.
  explicit CSyncCharacter(const char* actorName) { std::snprintf(name, sizeof name, "%s", actorName); }
};

// The master is bound to the "hero" skeleton, which has "blink2"; the other two use "plain". The
// distinct priorities show the slave moving to the master's plus one (40 + 1 = 41) while the third
// stays at 9.
class CharacterSync : public instance_fixture::InstanceTest {
protected:
  void SetUp() override {
    InstanceTest::SetUp();
    bind(master.modelInstance, "hero");
    bind(slave.modelInstance, "plain");
    bind(third.modelInstance, "plain");
    master.processPriority = 40;
    slave.processPriority = 7;
    third.processPriority = 9;
  }
  void TearDown() override {
    // Each model pointer is cleared before the base fixture tears down, because the characters are
    // members and outlive TearDown.
    for (CSyncCharacter* c : {&master, &slave, &third}) c->modelInstance.setModelPtr(nullptr);
    InstanceTest::TearDown();
  }
  CSyncCharacter master{"Master"};
  CSyncCharacter slave{"Slave"};
  CSyncCharacter third{"Third"};
};

}  // namespace

// Checks run in this order: null master, null slave, then the animation on the master before the
// slave. "blink2" resolves on the master but not on the slave, so the slave is named; "nothing"
// fails on the master first.
TEST_F(CharacterSync, ErrorsNameTheCharacterAndLeaveBothUnlinked) {
  String error;
  EXPECT_FALSE(CCharacter::startSyncingAnimation(nullptr, &slave, "walk", error));
  EXPECT_STREQ(static_cast<const char*>(error), "CCharacter::startSyncingAnimation called with NULL 'master' ptr");
  EXPECT_FALSE(CCharacter::startSyncingAnimation(&master, nullptr, "walk", error));
  EXPECT_STREQ(static_cast<const char*>(error), "CCharacter::startSyncingAnimation called with NULL 'slave' ptr");
  EXPECT_FALSE(CCharacter::startSyncingAnimation(&master, &slave, "blink2", error));
  EXPECT_STREQ(static_cast<const char*>(error), "Syncing error - 'Slave' can't find/resolve animation 'blink2'");
  EXPECT_FALSE(CCharacter::startSyncingAnimation(&master, &slave, "nothing", error));
  EXPECT_STREQ(static_cast<const char*>(error), "Syncing error - 'Master' can't find/resolve animation 'nothing'");
  // After each refusal neither side is linked, the slave's priority is untouched, and both may
  // still be synced.
  EXPECT_EQ(master.syncSlave, nullptr);
  EXPECT_EQ(slave.syncMaster, nullptr);
  EXPECT_EQ(slave.processPriority, 7);
  EXPECT_TRUE(master.okToSyncMe());
  EXPECT_TRUE(slave.okToSyncMe());
}

// A successful start links the pair and moves the slave to priority 41, saving 7. It also makes
// the slave kinematic, saving Animated, turns off its character collision, clears its script
// animation to -1 and plays walk on both channel 0s. Neither side can then be synced again or
// hurt.
TEST_F(CharacterSync, TheSlaveFollowsRightAfterItsMasterAndAThirdIsReleased) {
  String error;
  slave.scriptAnimation = instance_fixture::kRun;
  slave.setPhysicsMode(ePhysicsMode_Animated);
  ASSERT_TRUE(CCharacter::startSyncingAnimation(&master, &slave, "walk", error)) << static_cast<const char*>(error);
  EXPECT_EQ(master.syncSlave, &slave);
  EXPECT_EQ(slave.syncMaster, &master);
  EXPECT_EQ(slave.processPriority, 41);
  EXPECT_EQ(slave.savedProcessPriority, 7);
  EXPECT_EQ(slave.physicsMode, ePhysicsMode_Kinematic);
  EXPECT_EQ(slave.savedPhysicsMode, ePhysicsMode_Animated);
  EXPECT_TRUE(slave.characterCollisionDisabled);
  EXPECT_EQ(slave.scriptAnimation, -1);
  EXPECT_EQ(master.modelInstance.channel(0).animation, instance_fixture::kWalk);
  EXPECT_EQ(slave.modelInstance.channel(0).animation, instance_fixture::kWalk);
  EXPECT_FALSE(master.okToSyncMe());
  EXPECT_FALSE(slave.okToSyncMe());
  SDamageInfo hit;
  hit.strength = 3.0f;
  EXPECT_FALSE(slave.getHurt(hit));
  EXPECT_FALSE(master.getHurt(hit));

  // The same pair again: still linked, the saved mode kept from the first start.
  ASSERT_TRUE(CCharacter::startSyncingAnimation(&master, &slave, "walk", error));
  // Had the second start saved the mode again, this would read Kinematic; the first saved mode is
  // kept.
  EXPECT_EQ(slave.savedPhysicsMode, ePhysicsMode_Animated);

  // A third character as slave of the busy master is refused and released.
  const CEulerAngles tilted(0.4f, 1.0f, 0.2f);
  // After the refused start the heading of 1 stays while pitch and bank are zeroed, so releasing
  // the third levels it.
  third.setPosEulerAngles(nullptr, &tilted);
  EXPECT_FALSE(CCharacter::startSyncingAnimation(&master, &third, "walk", error));
  EXPECT_STREQ(static_cast<const char*>(error),
               "'Master' can't start new sync - already involved in syncing with someone else");
  EXPECT_EQ(master.syncSlave, &slave);
  EXPECT_EQ(third.syncMaster, nullptr);
  EXPECT_EQ(third.processPriority, 9);
  EXPECT_EQ(third.physicsMode, ePhysicsMode_Simulated);
  EXPECT_FALSE(third.characterCollisionDisabled);
  EXPECT_FLOAT_EQ(third.orient.heading, 1.0f);
  EXPECT_EQ(third.orient.pitch, 0.0f);
  EXPECT_EQ(third.orient.bank, 0.0f);

  // A slave of someone else is refused in its own name.
  EXPECT_FALSE(third.startSyncingAsSlave(&slave, instance_fixture::kWalk, error) &&
               slave.startSyncingAsSlave(&third, instance_fixture::kWalk, error));
  // Because of &&, the slave's own call runs only if the third's call succeeds; the recorded error
  // names Slave, which already has a master.
  EXPECT_STREQ(static_cast<const char*>(error),
               "'Slave' can't start new sync - already involved in syncing with someone else");
  // A null master is refused as well.
  EXPECT_FALSE(slave.startSyncingAsSlave(nullptr, instance_fixture::kWalk, error));
}
