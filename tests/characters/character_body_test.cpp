// The character's body, geoms and physics modes, the kinematic and simulated
// movers on a written world, contacts, collision damage and characters
// ignoring each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "actors/conbelt.h"
#include "actors/platform.h"
#include "character_fixture.h"
#include "core/tweak_table.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/mass.h"

using namespace character_fixture;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kFrame = 1.0f / 30.0f;

using Body = CharacterWorld;

TEST_F(Body, IsA200PoundCapsuleAlongZHeldUprightByItsMotors) {
  CTestCharacter& c = make({5, 0, 5});
  ASSERT_NE(c.body, nullptr);
  EXPECT_FLOAT_EQ(BodyGetMassValue(c.body), gPhysics->convertLbsToMass(200.0f));
  Mass m;
  BodyGetMass(c.body, &m);
  // Axis 3: the long axis is z, so z has the smallest moment.
  EXPECT_FLOAT_EQ(m.I[0], m.I[5]);
  EXPECT_LT(m.I[10], m.I[0]);
  // The body sits at the centre of gravity, half the height up.
  EXPECT_EQ(c.cog, CVector(0, 3, 0));
  EXPECT_FLOAT_EQ(BodyGetPosition(c.body)[1], 3.0f);

  const auto* linear = reinterpret_cast<const dxJointLMotor*>(c.linearMotor);
  ASSERT_EQ(linear->num, 3);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(linear->rel[a], 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(linear->axis[a][i], a == i ? 1.0f : 0.0f);
  }
  const auto* angular = reinterpret_cast<const dxJointAMotor*>(c.angularMotor);
  EXPECT_EQ(angular->mode, dAMotorEuler);
  EXPECT_EQ(angular->num, 3);
  EXPECT_EQ(angular->limot[0].loStop, -kInf);
  EXPECT_EQ(angular->limot[0].hiStop, kInf);
  for (int a = 1; a < 3; ++a) EXPECT_TRUE(angular->limot[a].loStop == 0.0f && angular->limot[a].hiStop == 0.0f);
}

TEST_F(Body, GeomsStandUpright) {
  // The capsule's axis (local z) is turned up; a cylinder (local y axis)
  // keeps the identity, so it stands too instead of lying on its side.
  for (int shape : {3, 4}) {
    CTestCharacter& c = make({5, 0, 5}, shape);
    EXPECT_EQ(GeomGetClass(c.capsuleGeom), shape == 3 ? 2 : 3);
    for (dxGeom* g : {c.capsuleGeom, c.cylinderGeom, c.trimmedCylinderGeom}) {
      if (g->transform) geomUpdateTransformPose(g, false);
      g->computeAABB();
      float box[6];
      GeomGetAABB(g, box);
      EXPECT_NEAR(box[1] - box[0], 2.0f, 0.05f) << shape;
      EXPECT_NEAR(box[5] - box[4], 2.0f, 0.05f) << shape;
      EXPECT_EQ(GeomGetMaterial(g), 12);
      EXPECT_EQ(g->categoryBits, 0x10u);
      EXPECT_EQ(GeomGetActor(g), &c);
    }
    float box[6];
    GeomGetAABB(c.capsuleGeom, box);
    EXPECT_NEAR(box[2], 0.0f, 0.05f) << shape;
    EXPECT_NEAR(box[3], 6.0f, 0.05f) << shape;
    // The trimmed cylinder leaves the lowest 2/3 ft free.
    GeomGetAABB(c.trimmedCylinderGeom, box);
    EXPECT_NEAR(box[2], 2.0f / 3.0f, 0.01f);
    EXPECT_NEAR(box[3], 6.0f, 0.01f);
    EXPECT_EQ(GeomGetCollideBits(c.capsuleGeom), 0x20000u);
    EXPECT_EQ(GeomGetCollideBits(c.trimmedCylinderGeom), 0x96u);
    EXPECT_EQ(GeomGetCollideBits(c.cylinderGeom), 0u);
  }
}

TEST_F(Body, VerifyCollisionSetupTurnsShortCapsulesIntoCylinders) {
  const struct {
    float radius, height;
    int shapeAfter;
    bool ok;
  } rows[] = {
      {1.0f, 2.0f, 4, true},    {1.0f, 2.1f, 3, true},   {0.5f, -999.0f, 4, true},
      {0.2f, 6.0f, 3, false},   {1.0f, 0.2f, 3, false},  {1.0f, -5.0f, 3, false},
  };
  for (const auto& r : rows) {
    CTestCharacter c;
    c.capsuleRadius = r.radius;
    c.capsuleHeight = r.height;
    c.collisionShape = 3;
    CStrList warnings;
    EXPECT_EQ(c.verifyCollisionSetup(warnings), r.ok) << r.radius << " " << r.height;
    EXPECT_EQ(c.collisionShape, r.shapeAfter) << r.radius << " " << r.height;
  }
}

TEST_F(Body, PhysicsModesLockTheBodyAndDetachTheMotors) {
  CTestCharacter& c = make({5, 0, 5});
  EXPECT_EQ(c.physicsMode, ePhysicsMode_Simulated);
  EXPECT_EQ(JointGetBody(c.linearMotor, 0), c.body);
  c.setPhysicsMode(ePhysicsMode_Kinematic);
  EXPECT_TRUE(c.bodyLocked);
  EXPECT_TRUE(BodyIsLocked(c.body));
  EXPECT_EQ(JointGetBody(c.linearMotor, 0), nullptr);
  EXPECT_EQ(JointGetBody(c.angularMotor, 0), nullptr);
  // The same mode again touches nothing.
  JointAttach(c.angularMotor, c.body, nullptr);
  c.setPhysicsMode(ePhysicsMode_Kinematic);
  EXPECT_EQ(JointGetBody(c.angularMotor, 0), c.body);
  JointAttach(c.angularMotor, nullptr, nullptr);

  c.setPhysicsMode(ePhysicsMode_Animated);
  EXPECT_FALSE(c.bodyLocked);
  EXPECT_FALSE(BodyIsLocked(c.body));
  EXPECT_EQ(JointGetBody(c.linearMotor, 0), nullptr);
  c.setPhysicsMode(ePhysicsMode_Simulated);
  EXPECT_EQ(JointGetBody(c.linearMotor, 0), c.body);
  EXPECT_EQ(JointGetBody(c.angularMotor, 0), c.body);

  // Spawned again (init), a kinematic character is simulated.
  c.setPhysicsMode(ePhysicsMode_Kinematic);
  c.init();
  EXPECT_EQ(c.physicsMode, ePhysicsMode_Simulated);
  EXPECT_FALSE(BodyIsLocked(c.body));
  EXPECT_EQ(JointGetBody(c.linearMotor, 0), c.body);
}

TEST_F(Body, DeltaHeadingDrivesTheAngularMotorOrTurnsAKinematicCharacter) {
  CTestCharacter& c = make({5, 0, 5});
  const float k = gPhysics->getImpulseScalar2();
  JointSetAMotorParam(c.angularMotor, dParamVel, 0.25f);
  JointSetAMotorParam(c.angularMotor, dParamVel + 0x100, 3.0f);
  c.deltaHeading = 0.5f;
  c.pendingDeltaHeading = 0.1f;
  c.applyDeltaHeading();
  const auto* angular = reinterpret_cast<const dxJointAMotor*>(c.angularMotor);
  EXPECT_FLOAT_EQ(angular->limot[0].velocity, 0.25f + 0.6f * k);
  EXPECT_EQ(angular->limot[1].velocity, 0.0f);
  EXPECT_EQ(angular->limot[2].velocity, 0.0f);
  EXPECT_EQ(angular->limot[0].maxForce, 10000.0f);
  EXPECT_EQ(angular->limot[1].maxForce, 0.0f);
  EXPECT_EQ(angular->limot[2].maxForce, 0.0f);
  EXPECT_EQ(angular->limot[0].loStop, -kInf);
  EXPECT_EQ(angular->limot[0].hiStop, kInf);
  EXPECT_EQ(c.deltaHeading, 0.0f);
  EXPECT_EQ(c.pendingDeltaHeading, 0.0f);
  EXPECT_EQ(c.orient.heading, 0.0f);

  c.setPhysicsMode(ePhysicsMode_Kinematic);
  c.deltaHeading = 0.5f;
  c.applyDeltaHeading();
  EXPECT_FLOAT_EQ(c.orient.heading, 0.5f);
  EXPECT_EQ(c.deltaHeading, 0.0f);
  EXPECT_EQ(c.pos, CVector(5, 0, 5));
}

// A contact group of one pair with contacts of the given normals.
struct SGroup {
  SGroup(dxGeom* a, dxGeom* b, const std::vector<CVector>& normals) {
    bytes.assign(size_t(objectStackAlign(int(sizeof(dxJointContactGroup))) +
                        contactJointStride() * int(normals.size() + 1)) + 64, 0);
    group = new (aligned()) dxJointContactGroup{a, int32_t(normals.size()), b, 0};
    for (size_t i = 0; i < normals.size(); ++i) {
      ContactGeom& g = contactGroupJoint(group, int(i))->contact.geom;
      g.normal[0] = normals[i].x;
      g.normal[1] = normals[i].y;
      g.normal[2] = normals[i].z;
    }
  }
  void* aligned() {
    uintptr_t p = reinterpret_cast<uintptr_t>(bytes.data());
    return reinterpret_cast<void*>((p + 15) & ~uintptr_t(15));
  }
  std::vector<uint8_t> bytes;
  dxJointContactGroup* group;
};

TEST_F(Body, ConveyorContactsCarryTheCharacterAlongTheBelt) {
  CTestCharacter& c = make({5, 0, 5});
  CConbelt belt;
  belt.rotation.identity();
  belt.movementSpeed = 2.0f;
  dxGeom* beltGeom = CreateBox(nullptr, 4, 1, 4);
  GeomSetMaterial(beltGeom, 5);
  GeomSetActor(beltGeom, &belt);
  const struct {
    int direction;
    CVector normal;
    CVector carried;
  } rows[] = {
      {1, {0, 1, 0}, {0, 0, 2}},    {2, {0, 1, 0}, {0, 0, -2}},     {3, {0, 1, 0}, {-2, 0, 0}},
      {4, {0, 1, 0}, {2, 0, 0}},    {5, {0, 1, 0}, {0, 0, 0}},      {1, {0, 0.8f, 0.6f}, {0, 0, 0}},
      {1, {0, 0.81f, 0.586f}, {0, 0, 2}},
  };
  for (const auto& r : rows) {
    belt.currentDirection = r.direction;
    c.carriedVelocity.zero();
    // Either order of the pair: the character's geom is found by its material.
    for (bool characterFirst : {true, false}) {
      c.carriedVelocity.zero();
      SGroup g(characterFirst ? c.capsuleGeom : beltGeom, characterFirst ? beltGeom : c.capsuleGeom, {r.normal});
      CCharacter::notifyContactFunc(&c, g.group);
      EXPECT_EQ(c.carriedVelocity, r.carried) << r.direction << " " << r.normal.y;
    }
  }
  // A disabled belt carries nothing.
  belt.currentDirection = 1;
  belt.createStatus = CActorBase::kCreateStatusDisabled;
  c.carriedVelocity.zero();
  SGroup g(c.capsuleGeom, beltGeom, {{0, 1, 0}});
  c.processNotifyContactCallBack(g.group);
  EXPECT_EQ(c.carriedVelocity, CVector(0, 0, 0));
  GeomDestroy(beltGeom);
}

TEST_F(Body, ContactsFasterThan4FeetASecondAreQueuedAsNotices) {
  CTestCharacter& c = make({5, 0, 5});
  CActor other;
  dxBody* otherBody = BodyCreate(gPhysics->mainWorld);
  dxGeom* otherGeom = CreateBox(nullptr, 1, 1, 1);
  GeomSetActor(otherGeom, &other);
  GeomSetBody(otherGeom, otherBody);
  const struct {
    float speed;
    int queued;
  } rows[] = {{3.9f, 0}, {4.0f, 1}, {6.0f, 1}};
  for (const auto& r : rows) {
    game.collisionNotifyQueueCount = 0;
    otherBody->lastLinearVel[0] = r.speed;
    SGroup g(c.capsuleGeom, otherGeom, {{1, 0, 0}});
    c.processNotifyContactCallBack(g.group);
    EXPECT_EQ(game.collisionNotifyQueueCount, r.queued) << r.speed;
  }
  game.collisionNotifyQueueCount = 0;
  GeomDestroy(otherGeom);
  BodyDestroy(otherBody);
}

TEST_F(Body, GeomsFollowTheActorsEnabling) {
  CTestCharacter& c = make({5, 0, 5});
  EXPECT_TRUE(GeomIsEnabled(c.capsuleGeom));
  c.createStatus = CActorBase::kCreateStatusDisabled;
  c.onEnabled(false);
  for (dxGeom* g : {c.capsuleGeom, c.cylinderGeom, c.trimmedCylinderGeom}) EXPECT_FALSE(GeomIsEnabled(g));
  c.createStatus = CActorBase::kCreateStatusEnabled;
  c.onEnabled(true);
  EXPECT_TRUE(GeomIsEnabled(c.trimmedCylinderGeom));
  // A sync slave's geoms step aside for its master.
  CTestCharacter master;
  c.syncMaster = &master;
  c.updateGeom();
  EXPECT_FALSE(GeomIsEnabled(c.capsuleGeom));
  c.syncMaster = nullptr;
}

TEST_F(Body, ARotatingPlatformTurnsTheCharacterByItsSpinTimesTheFrame) {
  CTestCharacter& c = make({5, 0, 5});
  CPlatform platform;
  dxBody* platformBody = BodyCreate(gPhysics->mainWorld);
  BodySetPosition(platformBody, 5, -1, 5);
  BodySetAngularVel(platformBody, 0, 1, 0);
  dxGeom* platformGeom = CreateBox(nullptr, 10, 1, 10);
  GeomSetActor(platformGeom, &platform);
  GeomSetBody(platformGeom, platformBody);
  SGroup g(platformGeom, c.capsuleGeom, {{0, 1, 0}});
  c.processNotifyContactCallBack(g.group);
  EXPECT_FLOAT_EQ(c.pendingDeltaHeading, kFrame);
  // The point above the platform's centre is still.
  EXPECT_NEAR(c.carriedVelocity.length(), 0.0f, 1e-6f);
  c.applyDeltaHeading();
  const auto* angular = reinterpret_cast<const dxJointAMotor*>(c.angularMotor);
  EXPECT_FLOAT_EQ(angular->limot[0].velocity, kFrame * gPhysics->getImpulseScalar2());
  GeomDestroy(platformGeom);
  BodyDestroy(platformBody);
}

// A fall onto the ground: the contact is made and stops the body inside the
// frame's physics steps and reaches the character after them. Its closing
// speed is the one from before the steps; the body at rest never hurts.
TEST_F(Body, AFallIsJudgedByTheVelocityBeforeTheFramesSteps) {
  CTestCharacter& c = make({5, 0, 5});
  ASSERT_NE(c.body, nullptr);
  BodySetLinearVel(c.body, 0, -20, 0);   // the end of a frame of falling
  CCharacter::notifyMovedFunc(&c);
  BodySetLinearVel(c.body, 0, 0, 0);     // this frame's steps hit the ground and stopped it
  CCharacter::notifyMovedFunc(&c);
  // The notice as the contact notifier makes it: the normal from the
  // character towards the ground, the static ground not moving.
  SCollisionNotify notice;
  notice.result.position.set(5, 0, 5);
  notice.result.normal.set(0, -1, 0);
  notice.vectors[0].set(0, 0, 0);
  notice.values[0] = 0.0f;
  sGVarAllowPhysicsCollisionDamage = true;
  EXPECT_TRUE(c.convertCollisionToDamage(1, &notice));
  EXPECT_EQ(c.hurts, 1);
  EXPECT_GT(c.lastStrength, 0.0f);
  // A frame later it has rested since the frame began: nothing.
  CCharacter::notifyMovedFunc(&c);
  EXPECT_FALSE(c.convertCollisionToDamage(1, &notice));
  EXPECT_EQ(c.hurts, 1);
  sGVarAllowPhysicsCollisionDamage = false;
}

// A character falling when a warp (the follow-path command's start among
// them) puts it at rest elsewhere: its first contact there is judged from
// rest, straight after the warp and after the next frame's steps alike.
TEST_F(Body, AWarpToRestForgetsTheFallBeforeIt) {
  CTestCharacter& c = make({5, 0, 5});
  ASSERT_NE(c.body, nullptr);
  BodySetLinearVel(c.body, 0, -20, 0);
  CCharacter::notifyMovedFunc(&c);
  CCharacter::notifyMovedFunc(&c);   // two frames of falling
  CMatrix upright;
  upright.identity();
  c.warpTo(CVector(8, 0, 8), upright);
  SCollisionNotify notice;
  notice.result.position.set(8, 0, 8);
  notice.result.normal.set(0, -1, 0);
  notice.vectors[0].set(0, 0, 0);
  notice.values[0] = 0.0f;
  sGVarAllowPhysicsCollisionDamage = true;
  EXPECT_FALSE(c.convertCollisionToDamage(1, &notice));
  CCharacter::notifyMovedFunc(&c);
  EXPECT_FALSE(c.convertCollisionToDamage(1, &notice));
  EXPECT_EQ(c.hurts, 0);
  sGVarAllowPhysicsCollisionDamage = false;
}

TEST_F(Body, HardContactsHurtOnlyWithTheTweakOnAndAbove10FeetASecond) {
  CTestCharacter c;   // no body: its inverse mass is 1 / getMass(), 0 here
  const auto notice = [](float speed) {
    SCollisionNotify n;
    n.result.normal.set(0, 0, 1);
    n.result.position.set(1, 2, 3);
    n.vectors[0].set(0, 0, -speed);
    n.values[0] = 0.5f;
    return n;
  };
  SCollisionNotify notices[2] = {notice(14.0f), notice(9.0f)};
  sGVarAllowPhysicsCollisionDamage = false;
  EXPECT_FALSE(c.convertCollisionToDamage(2, notices));
  EXPECT_EQ(c.hurts, 0);
  sGVarAllowPhysicsCollisionDamage = true;
  EXPECT_TRUE(c.convertCollisionToDamage(2, notices));
  EXPECT_EQ(c.hurts, 1);
  EXPECT_FLOAT_EQ(c.lastStrength, 4.0f / 0.5f);
  EXPECT_EQ(c.lastSource, CVector(1, 2, 3));
  // Not flagged for damage: nothing.
  notices[0].flags[1] = 0;
  EXPECT_FALSE(c.convertCollisionToDamage(2, notices));
  EXPECT_EQ(c.hurts, 1);
  sGVarAllowPhysicsCollisionDamage = false;
}

TEST_F(Body, OverlappingCharactersIgnoreEachOtherUntilTheyPartAndCollideThereafter) {
  CTestCharacter& a = make({5, 0, 5});
  CTestCharacter& b = make({6.5f, 0, 5});
  EXPECT_TRUE(a.isIntersectingCharacter(&b));
  EXPECT_FALSE(a.isIntersectingCharacter(&a));
  EXPECT_FALSE(a.isIntersectingCharacter(nullptr));
  b.pos.y = 7.5f;   // feet more than 1 ft above a's head
  EXPECT_FALSE(a.isIntersectingCharacter(&b));
  b.pos.y = 6.5f;
  EXPECT_TRUE(a.isIntersectingCharacter(&b));
  b.pos.y = 0.0f;
  b.deadState = 2;
  EXPECT_FALSE(a.isIntersectingCharacter(&b));
  b.deadState = 0;

  game.characterList[0] = &b;
  game.characterCount = 1;
  a.disableCharacterCollision(true);
  EXPECT_FALSE(a.shouldCollideWithCharacter(&b));
  a.disableCharacterCollision(false);
  ASSERT_EQ(a.ignoredCharacterCount, 1);
  EXPECT_EQ(a.ignoredCharacters[0], &b);
  EXPECT_FALSE(a.shouldCollideWithCharacter(&b));
  EXPECT_FALSE(b.shouldCollideWithCharacter(&a));
  a.disableCharacterCollision(false);
  EXPECT_EQ(a.ignoredCharacterCount, 1);
  // Once apart, the next frame drops b from the list.
  b.pos.x = 12.0f;
  a.processAutonomy(kFrame);
  EXPECT_EQ(a.ignoredCharacterCount, 0);
  EXPECT_TRUE(a.shouldCollideWithCharacter(&b));
  game.characterList[0] = nullptr;
  game.characterCount = 0;
}

// ---- the kinematic mover ----

using Mover = CharacterWorld;

CTestCharacter& kinematic(CTestCharacter& c) {
  c.setPhysicsMode(ePhysicsMode_Kinematic);
  return c;
}

TEST_F(Mover, TheFloorProbeFindsTheFloorAndItsGroundType) {
  CTestCharacter& c = kinematic(make({5, 0, 5}));
  EXPECT_NEAR(c.getFloorHeight(), 0.0f, 0.01f);
  EXPECT_EQ(c.floorGroundType, kLowerGround);
  EXPECT_NE(c.floorHeight, CCharacter::kFloorUnset);
  // Moving invalidates the cache; so does a geometry change around the character.
  const CVector up(-5, 2, -5);
  c.setPos(&up, nullptr);
  EXPECT_EQ(c.floorHeight, CCharacter::kFloorUnset);
  EXPECT_NEAR(c.getFloorHeight(), 2.0f, 0.01f);
  c.notifySetGeometryChanged(CVector(0, 0, 0), 5.0f);
  EXPECT_NE(c.floorHeight, CCharacter::kFloorUnset);
  c.notifySetGeometryChanged(CVector(-5, 0, -5), 5.0f);
  EXPECT_EQ(c.floorHeight, CCharacter::kFloorUnset);
}

TEST_F(Mover, PushingIntoTheFloorMovesNothing) {
  CTestCharacter& c = kinematic(make({5, 0, 5}));
  c.fallVelocity.set(0, -3, 0);
  CVector d(0, -1, 0);
  c.collisionDetection(d);
  EXPECT_EQ(c.pos, CVector(5, 0, 5));
  EXPECT_EQ(c.fallVelocity, CVector(0, 0, 0));
}

// One frame of the character's own step with a walk of the given displacement.
void walkFrame(CTestCharacter& c, const CVector& step) {
  c.velocity = step;
  c.handleCollisionDetection(kFrame, false);
}

TEST_F(Mover, AGroundedCharacterStepsDown2FeetButNot4ThenFallsAndLands) {
  for (int shape : {3, 4}) {
    {
      CTestCharacter& c = kinematic(make({-1.5f, 2, -10}, shape));
      CVector d(3, 0, 0);
      c.collisionDetection(d);
      EXPECT_NEAR(c.pos.x, 1.5f, 0.01f) << shape;
      EXPECT_NEAR(c.pos.y, 0.0f, 0.01f) << shape;
      EXPECT_EQ(c.fallVelocity, CVector(0, 0, 0)) << shape;
    }
    CTestCharacter& c = kinematic(make({-1.5f, 4, 10}, shape));
    CVector d(3, 0, 0);
    c.collisionDetection(d);
    EXPECT_NEAR(c.pos.x, 1.5f, 0.01f) << shape;
    EXPECT_NEAR(c.pos.y, 4.0f, 0.001f) << shape;
    EXPECT_EQ(c.fallVelocity, CVector(0, 0, 0)) << shape;
    // That move leaves it in the air: the frames after it fall, faster each
    // frame, and land on the lower floor, where it walks on.
    float before = c.pos.y, lastDrop = 0.0f;
    for (int frame = 0; frame < 4; ++frame) {
      walkFrame(c, CVector(0.2f, 0, 0));
      EXPECT_GT(before - c.pos.y, lastDrop) << shape << " frame " << frame;
      EXPECT_NEAR(c.pos.x, 1.5f, 1e-4f) << shape;   // no walking in the air
      lastDrop = before - c.pos.y;
      before = c.pos.y;
    }
    for (int frame = 0; frame < 30; ++frame) walkFrame(c, CVector(0, 0, 0));
    EXPECT_NEAR(c.pos.y, 0.0f, 0.02f) << shape;
    EXPECT_TRUE(c.isOnFloor()) << shape;
    EXPECT_EQ(c.fallVelocity, CVector(0, 0, 0)) << shape;
    for (int frame = 0; frame < 10; ++frame) walkFrame(c, CVector(0.2f, 0, 0));
    EXPECT_NEAR(c.pos.x, 3.5f, 0.01f) << shape;
  }
}

TEST_F(Mover, AFallingCharacterKeepsItsFallSpeed) {
  CTestCharacter& c = kinematic(make({5, 4, 5}));
  CVector d(0, -0.1f, 0);
  c.collisionDetection(d);
  EXPECT_NEAR(c.pos.y, 3.9f, 1e-4f);
  EXPECT_NEAR(c.fallVelocity.y, -0.1f / kFrame, 1e-3f);
  EXPECT_EQ(c.fallVelocity.x, 0.0f);
  // The next frame's fall comes from that speed, gravity added.
  c.velocity.set(7, 0, 0);
  c.handleCollisionDetection(kFrame, false);
  const float speed = 0.1f / kFrame + 32.0f * kFrame;
  EXPECT_NEAR(c.pos.y, 3.9f - speed * kFrame, 1e-3f);
  EXPECT_NEAR(c.fallVelocity.y, -speed, 1e-2f);
  EXPECT_EQ(c.velocity, CVector(0, 0, 0));
}

TEST_F(Mover, AWallMetHeadOnStopsTheCharacter1HundredthShort) {
  CTestCharacter& c = kinematic(make({5, 0, 5}));
  CVector d(10, 0, 0);
  c.collisionDetection(d);
  EXPECT_NEAR(c.pos.x, 10.0f - 1.0f - 0.01f, 2e-3f);
  EXPECT_NEAR(c.pos.z, 5.0f, 1e-4f);
  EXPECT_NEAR(c.pos.y, 0.0f, 0.01f);
}

// A course of lanes along +x beside the fixture's world, each with its
// feature at x = 40:
//   z 40..50  flat floor at y = 0
//   z 50..60  a 0.5 ft step up
//   z 60..70  a 0.5 ft step down
//   z 70..80  a 30 degree slope up to x = 60, then flat
class Course : public CharacterWorld {
protected:
  static constexpr float kSlopeTop = 11.547005f;   // 20 tan 30
  Course() {
    auto floor = [&](float x0, float x1, float z0, float z1, float y) {
      quad(extraTriangles, {x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}, 0);
    };
    floor(20, 80, 40, 50, 0);
    floor(20, 40, 50, 60, 0);
    quad(extraTriangles, {40, 0, 50}, {40, 0, 60}, {40, 0.5f, 60}, {40, 0.5f, 50}, 0);   // faces -x
    floor(40, 80, 50, 60, 0.5f);
    floor(20, 40, 60, 70, 0.5f);
    quad(extraTriangles, {40, 0, 60}, {40, 0.5f, 60}, {40, 0.5f, 70}, {40, 0, 70}, 0);   // faces +x
    floor(40, 80, 60, 70, 0);
    floor(20, 40, 70, 80, 0);
    quad(extraTriangles, {40, 0, 70}, {40, 0, 80}, {60, kSlopeTop, 80}, {60, kSlopeTop, 70}, 0);
    floor(60, 80, 70, 80, kSlopeTop);
  }
  // Height of the ground at x in a lane starting at z.
  static float groundAt(float laneZ, float x) {
    if (laneZ == 50) return x < 40 ? 0.0f : 0.5f;
    if (laneZ == 60) return x < 40 ? 0.5f : 0.0f;
    if (laneZ == 70) return x < 40 ? 0.0f : (x < 60 ? (x - 40) * 0.57735027f : kSlopeTop);
    return 0.0f;
  }
};

// Walked by its own frame step for many frames, slowly or fast, a character
// crosses each feature and stays on its feet, with either collision shape.
// A character on a slope rests a little above the ground (its round or flat
// bottom), never in it.
TEST_F(Course, AWalkCarriesOnOverStepsAndSlopes) {
  const struct {
    const char* name;
    float laneZ;
    int shape;
    float minX;       // at least this far after a 12 ft walk from x = 36
    float lastTen;    // share of the last 10 frames' walk made good: up a slope the slide slows it
    float rest;       // height above the ground at the end: the bottom's shape on a 30 degree slope
  } rows[] = {
      {"flat", 40, 3, 47.99f, 0.995f, 0},     {"step up", 50, 3, 46, 0.995f, 0},
      {"step down", 60, 3, 47, 0.995f, 0},    {"slope", 70, 3, 44, 0.6f, 1.1547005f - 1},
      {"flat", 40, 4, 47.99f, 0.995f, 0},     {"step down", 60, 4, 47, 0.995f, 0},
      {"slope", 70, 4, 44, 0.6f, 0.57735027f - 0.1f},
  };
  for (float speed : {0.05f, 0.2f, 0.5f}) {   // feet a frame
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << row.name << ", shape " << row.shape << ", " << speed << " ft a frame");
      const float z = row.laneZ + 5;
      CTestCharacter& c = kinematic(make({36, groundAt(row.laneZ, 36), z}, row.shape));
      const int frames = int(std::lround(12.0f / speed));
      float xTen = 0.0f;
      for (int frame = 0; frame < frames; ++frame) {
        if (frame == frames - 10) xTen = c.pos.x;
        walkFrame(c, CVector(speed, 0, 0));
        const float over = c.pos.y - groundAt(row.laneZ, c.pos.x);
        ASSERT_GT(over, -0.01f) << "frame " << frame;
        ASSERT_LT(over, 0.6f) << "frame " << frame;
      }
      EXPECT_GE(c.pos.x, row.minX);
      EXPECT_GT(c.pos.x - xTen, row.lastTen * 10.0f * speed);   // still walking at the end
      EXPECT_NEAR(c.pos.z, z, 0.01f);
      const float over = c.pos.y - groundAt(row.laneZ, c.pos.x);
      EXPECT_GT(over, row.rest - 0.005f);
      EXPECT_LT(over, row.rest + 0.02f);
      EXPECT_TRUE(c.isOnFloor());
      EXPECT_EQ(c.fallVelocity, CVector(0, 0, 0));
    }
  }
}

// The cylinder's side is upright: a step higher than its floor clearance is
// a wall to it. It stops there on its feet and walks away again.
TEST_F(Course, ACylinderStopsAtAStepUpAndWalksOn) {
  CTestCharacter& c = kinematic(make({36, 0, 55}, 4));
  for (int frame = 0; frame < 60; ++frame) walkFrame(c, CVector(0.2f, 0, 0));
  EXPECT_NEAR(c.pos.x, 40.0f - 1.0f - 0.01f, 0.01f);
  EXPECT_NEAR(c.pos.y, 0.0f, 0.01f);
  EXPECT_TRUE(c.isOnFloor());
  for (int frame = 0; frame < 10; ++frame) walkFrame(c, CVector(-0.2f, 0, 0));
  EXPECT_NEAR(c.pos.x, 39.0f - 2.0f, 0.02f);
}

// A wall larger than the character stops it head on and turns an oblique
// walk along itself, with either shape; the cylinder meets the wall's face
// where none of its edges is in reach.
TEST_F(Mover, AWallStopsAWalkHeadOnAndTurnsAnObliqueOne) {
  for (int shape : {3, 4}) {
    SCOPED_TRACE(testing::Message() << "shape " << shape);
    // At z = 8 the wall's diagonal edge runs above the character's head.
    CTestCharacter& head = kinematic(make({5, 0, 8}, shape));
    for (int frame = 0; frame < 60; ++frame) walkFrame(head, CVector(0.2f, 0, 0));
    EXPECT_NEAR(head.pos.x, 10.0f - 1.0f - 0.01f, 0.01f);
    EXPECT_NEAR(head.pos.z, 8.0f, 0.01f);
    EXPECT_NEAR(head.pos.y, 0.0f, 0.01f);

    CTestCharacter& oblique = kinematic(make({5, 0, -10}, shape));
    for (int frame = 0; frame < 60; ++frame) {
      walkFrame(oblique, CVector(0.16f, 0, 0.12f));
      ASSERT_LT(oblique.pos.x, 9.0f) << "frame " << frame;
    }
    EXPECT_GT(oblique.pos.x, 8.9f);
    EXPECT_GT(oblique.pos.z, -10.0f + 0.12f * 60 * 0.9f);
    EXPECT_NEAR(oblique.pos.y, 0.0f, 0.01f);
  }
}

TEST_F(Mover, AMoveDownOntoAnEdgeItCannotStandOnSlidesNoFartherThanAsked) {
  // The capsule's lower sphere meets the 2 ft ledge's edge steeply (normal
  // y about 0.44) and slides off it; nothing throws it beyond the move.
  CTestCharacter& c = kinematic(make({0.9f, 2.2f, -10}));
  const CVector start = c.pos;
  c.bumpAround(CVector(0, -1, 0), 3);
  EXPECT_LE((c.pos - start).length(), 1.0f + 1e-3f);
  EXPECT_GT(c.pos.x, start.x);
}

TEST_F(Mover, AnInvalidDisplacementIsFatal) {
  CTestCharacter& c = kinematic(make({5, 0, 5}));
  CVector d(std::numeric_limits<float>::quiet_NaN(), 0, 0);
  EXPECT_DEATH(c.collisionDetection(d), "CollisionDetection\\(\\) is using invalid data for");
}

TEST_F(Mover, BelowTheDeathHeightTheCharacterDiesAnd200FeetFurtherItIsDisabled) {
  game.killHeight = -50.0f;
  CTestCharacter& c = kinematic(make({30, -60, 30}));   // outside the world: nothing to land on
  CVector d(0, -1, 0);
  c.collisionDetection(d);
  EXPECT_EQ(c.deadState, 2);
  EXPECT_TRUE(c.isEnabled());
  const CVector deep(30, -300, 30);
  c.setPos(&deep, nullptr);
  c.collisionDetection(d);
  EXPECT_FALSE(c.isEnabled());
}

// ---- the simulated mover ----

TEST_F(Body, ASimulatedMoveSetsTheLinearMotorsTargetsAndForces) {
  CTestCharacter& c = make({5, 0, 5});
  const float k = gPhysics->getImpulseScalar2();
  c.carriedVelocity.set(0, 0, 1);
  CVector d(0.1f, 0, 0);
  c.collisionDetection(d);
  const auto* linear = reinterpret_cast<const dxJointLMotor*>(c.linearMotor);
  EXPECT_FLOAT_EQ(linear->limot[0].velocity, 0.1f * k);
  EXPECT_FLOAT_EQ(linear->limot[2].velocity, 1.0f);
  EXPECT_EQ(c.carriedVelocity, CVector(0, 0, 0));
  // Not the first hero: 5 / the mass of 200 lb, over k.
  const float other = 5.0f / gPhysics->convertLbsToMass(200.0f) / k;
  EXPECT_FLOAT_EQ(linear->limot[0].maxForce, other);
  EXPECT_FLOAT_EQ(linear->limot[2].maxForce, other);
  EXPECT_EQ(linear->limot[1].maxForce, 0.0f);
  // The first hero: at least 4 ft/s over k.
  CActor* savedHero = gHeroList[0];
  gHeroList[0] = &c;
  CVector slow(0.001f, 0, 0);
  c.collisionDetection(slow);
  EXPECT_FLOAT_EQ(linear->limot[0].maxForce, 4.0f / k);
  // Rising faster than asked: a vertical force pulls it back.
  BodySetLinearVel(c.body, 0, 3, 0);
  CVector still(0, 0, 0);
  c.collisionDetection(still);
  EXPECT_FLOAT_EQ(linear->limot[1].maxForce, 2.0f * 3.0f / k);
  gHeroList[0] = savedHero;
}

TEST_F(Body, TheStepMovesASimulatedCharacterWhereItsMotorDrivesIt) {
  CTestCharacter& c = make({5, 50, 5});
  const float k = gPhysics->getImpulseScalar2();
  for (int frame = 0; frame < 10; ++frame) {
    CVector d(4.0f / k, 0, 0);   // 4 ft/s along x
    c.collisionDetection(d);
    gPhysics->process(kFrame, 2);
  }
  // The actor follows its body: about 10 frames at 4 ft/s, still upright.
  EXPECT_GT(c.pos.x, 5.0f + 0.5f * 40.0f * kFrame);
  EXPECT_LT(c.pos.x, 5.0f + 1.5f * 40.0f * kFrame);
  EXPECT_NEAR(c.pos.z, 5.0f, 0.01f);
  EXPECT_LT(c.pos.y, 50.0f);   // nothing holds it up
  EXPECT_NEAR(c.rotation.m[1][1], 1.0f, 1e-3f);
  const float* p = BodyGetPosition(c.body);
  EXPECT_NEAR(p[0], c.pos.x, 1e-4f);
  EXPECT_NEAR(p[1], c.pos.y + 3.0f, 1e-4f);
}

TEST_F(Body, TheCharacterFollowsItsBody) {
  CTestCharacter& c = make({5, 0, 5});
  BodySetPosition(c.body, 6, 3.5f, 5);
  CCharacter::notifyMovedFunc(&c);
  EXPECT_EQ(c.pos, CVector(6, 0.5f, 5));
  BodySetPosition(c.body, 40000, 3, 5);
  EXPECT_DEATH(CCharacter::notifyMovedFunc(&c), "tried to move to invalid position lastPos was 6, 0.5, 5");
}

}  // namespace
