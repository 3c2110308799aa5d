// The moving platform: its state machine on a straight path, moves and key
// targets, the body and its motors, natives, collision, coupling and display.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "actors/camera_path_actor.h"
#include "actors/platform.h"
#include "collision/collide_main.h"
#include "core/memory_stream.h"
#include "core/str_list.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "model_fixture.h"
#include "physics/geomutil.h"
#include "physics/joint.h"
#include "render/display_list.h"

using VM = VelmorVirtualMachine;

namespace {

// Keys along x every 10 ft, each lasting 1 s.
void straightKeys(CCameraPathActor& path, int count) {
  path.setKeyCount(count);
  for (int i = 0; i < count; ++i) {
    CSplinePath::SSplineKey* k = path.getKey(i);
    k->position = CVector(10.0f * float(i), 0, 0);
    k->tangentMode = CSplinePath::eTangentsLine;
    k->duration = 1.0f;
  }
  path.setupPath();
}

std::string gLog;   // m moving, E arrived at end, S arrived at start
bool gToEnd, gToStart, gStop;
void onMoving(uint8_t*) { gLog += 'm'; }
void onEnd(uint8_t*) { gLog += 'E'; }
void onStart(uint8_t*) { gLog += 'S'; }
void toEnd(uint8_t* f) { setFrameInt(f, 0, gToEnd); }
void toStart(uint8_t* f) { setFrameInt(f, 0, gToStart); }
void stopNow(uint8_t* f) { setFrameInt(f, 0, gStop); }

class PlatformTest : public ModelFixture {
protected:
  void SetUp() override {
    ModelFixture::SetUp();
    VM::init();
    gLog.clear();
    gToEnd = gToStart = gStop = false;
    STestModel slab;
    slab.parts = {{"deck", {-2, 0, -2}, {2, 1, 2}}};
    // Two overlapping collision parts that leave the deck's far edge (z > 1) bare.
    slab.collision = {{"left", {-2, 0, -2}, {0.25f, 1, 1}}, {"right", {-0.25f, 0, -2}, {2, 1, 1}}};
    slab.tags = {{"female", CVector(0, 1, 0)}, {"male", CVector(2, 0, 0)}};
    STestModel bare;
    mount({{"slab", slab}, {"bare", bare}});
    straightKeys(path, 4);   // total 3 s (the last key ends the path), 30 ft
  }
  void TearDown() override {
    platform.reset();   // its body and motors before the world goes
    VM::kill();
    ModelFixture::TearDown();
  }
  // No model and no body unless a model is named; placed on the path.
  CPlatform& make(const char* model = nullptr) {
    platform = std::make_unique<CPlatform>();
    CPlatform& p = *platform;
    if (model)
      p.modelInstance.setModelName(model);
    else
      p.modelType = 2;
    p.pathActor = &path;
    String error;
    CStrList warnings;
    EXPECT_TRUE(p.setup(error, warnings)) << static_cast<const char*>(error);
    p.movingEvent.setNativeFunction(onMoving);
    p.arriveAtEndEvent.setNativeFunction(onEnd);
    p.arriveAtStartEvent.setNativeFunction(onStart);
    p.toEndCondition.setNativeFunction(toEnd);
    p.toStartCondition.setNativeFunction(toStart);
    p.stopCondition.setNativeFunction(stopNow);
    return p;
  }
  float lmotorVel(int axis) const { return static_cast<dxJointLMotor*>(platform->linearMotor)->limot[axis].velocity; }
  float amotorVel(int axis) const { return static_cast<dxJointAMotor*>(platform->angularMotor)->limot[axis].velocity; }

  CCameraPathActor path;
  std::unique_ptr<CPlatform> platform;
};

}  // namespace

TEST_F(PlatformTest, StateMachineOneFrameAtATime) {
  struct Row {
    int state;
    float param, goal;
    int loop, oneShot;
    bool toEnd, toStart, stop;
    int wantState;
    float wantParam;
    const char* wantLog;
    bool wantMoving;
    int wantOneShot;
  } rows[] = {
      // at start: asks toEnd, then the parameter is reset whatever happened
      {0, 1.5f, 0, 0, 0, true, false, false, 3, 0.0f, "", false, 0},
      {0, 1.5f, 0, 0, 0, false, true, false, 0, 0.0f, "", false, 0},
      // at end: asks toStart
      {1, 1.0f, 0, 0, 0, false, true, false, 4, 3.0f, "", false, 0},
      {1, 1.0f, 0, 0, 0, true, false, false, 1, 3.0f, "", false, 0},
      // stopped: toEnd first, then toStart
      {2, 2.0f, 0, 0, 0, true, true, false, 3, 2.0f, "", false, 0},
      {2, 2.0f, 0, 0, 0, false, true, false, 4, 2.0f, "", false, 0},
      {2, 2.0f, 0, 0, 0, false, false, false, 2, 2.0f, "", false, 0},
      // forward
      {3, 1.0f, 3, 0, 0, false, false, true, 2, 1.0f, "", false, 0},
      {3, 1.0f, 3, 0, 0, false, false, false, 3, 1.5f, "m", true, 0},
      {3, 1.8f, 2, 0, 0, false, false, false, 2, 2.0f, "m", false, 0},    // a key reached
      {3, 2.8f, 3, 0, 0, false, false, false, 1, 3.0f, "mE", false, 0},   // the end
      {3, 2.8f, 3, 1, 0, false, false, false, 3, 0.3f, "mE", false, 0},   // wraps, same state
      {3, 2.8f, 3, 0, 1, false, false, false, 1, 3.0f, "mE", false, 2},
      // backward
      {4, 1.0f, 0, 0, 0, false, false, false, 4, 0.5f, "m", true, 0},
      {4, 1.2f, 1, 0, 0, false, false, false, 2, 1.0f, "m", false, 0},
      {4, 0.2f, 0, 0, 0, false, false, false, 0, 0.0f, "mS", false, 0},
      {4, 0.2f, 0, 1, 0, false, false, false, 1, 2.7f, "mS", false, 0},   // jumps to the end
      {4, 0.2f, 0, 0, 1, false, false, false, 0, 0.0f, "mS", false, 2},
      // unknown states and a finished one-shot do nothing
      {7, 1.0f, 3, 0, 0, true, true, false, 7, 1.0f, "", false, 0},
      {3, 1.0f, 3, 0, 2, false, false, false, 3, 1.0f, "", false, 2},
  };
  CPlatform& p = make();
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "state " << r.state << " param " << r.param << " loop " << r.loop);
    gLog.clear();
    p.state = r.state;
    p.param = r.param;
    p.goalParam = r.goal;
    p.movementRate = 1.0f;
    p.loop = r.loop;
    p.oneShot = r.oneShot;
    p.damageStyle = 1;   // the crush check runs only in frames that move: it restarts the timer
    p.damageTimer = 0.0f;
    gToEnd = r.toEnd;
    gToStart = r.toStart;
    gStop = r.stop;
    p.process(0.5f);
    EXPECT_EQ(p.state, r.wantState);
    EXPECT_NEAR(p.param, r.wantParam, 1e-5f);
    EXPECT_EQ(gLog, r.wantLog);
    EXPECT_EQ(p.damageTimer == 3.0f, r.wantMoving);
    EXPECT_EQ(p.oneShot, r.wantOneShot);
  }
  // A move started by the state machine goes to the end at the forward rate.
  p.state = 0;
  p.oneShot = 0;
  p.forwardMovementRate = 2.5f;
  gToEnd = true;
  p.process(0.1f);
  EXPECT_EQ(p.goalParam, 3.0f);
  EXPECT_EQ(p.movementRate, 2.5f);
  EXPECT_NEAR(p.pos.x, 0.0f, 1e-4f);
}

TEST_F(PlatformTest, AnAttachedPlatformRunsNoStateMachine) {
  CPlatform& p = make();
  CPlatform carrier;
  carrier.attachActor(&p);
  p.state = 3;
  p.goalParam = 4.0f;
  p.movementRate = 1.0f;
  p.process(0.5f);
  EXPECT_EQ(p.param, 0.0f);
  EXPECT_EQ(gLog, "");
  p.detachMe();
}

TEST_F(PlatformTest, StartMovingClampsTheGoalAndPicksTheRate) {
  CPlatform& p = make();
  p.forwardMovementRate = 3.0f;
  p.backwardMovementRate = 5.0f;
  p.param = 1.0f;
  p.startMoving(-2.0f, 2.0f);
  EXPECT_EQ(p.goalParam, 0.0f);
  EXPECT_EQ(p.state, 4);
  EXPECT_EQ(p.movementRate, 2.0f);
  p.startMoving(9.0f, 0.0f);   // 0 keeps the rate
  EXPECT_EQ(p.goalParam, 3.0f);
  EXPECT_EQ(p.state, 3);
  EXPECT_EQ(p.movementRate, 2.0f);
  p.startMoving(3.0f, -1.0f);
  EXPECT_EQ(p.movementRate, 3.0f);
  p.startMoving(0.5f, -1.0f);
  EXPECT_EQ(p.movementRate, 5.0f);
  p.state = 2;
  p.startMoving(1.0f, -1.0f);   // at the goal already: the state is kept and so is the rate
  EXPECT_EQ(p.state, 2);
  EXPECT_EQ(p.movementRate, 5.0f);
  // Without a path the total time is 0 and every goal becomes 0.
  p.pathActor = nullptr;
  p.startMoving(3.0f, 1.0f);
  EXPECT_EQ(p.goalParam, 0.0f);
  EXPECT_EQ(p.state, 4);
  EXPECT_EQ(p.getPathTotalTime(), 0.0f);
}

TEST_F(PlatformTest, KeyTargets) {
  CPlatform& p = make();
  const struct {
    float param;
    char move;   // n next, p previous, k key
    int key;
    float wantGoal;
  } rows[] = {
      {2.0f, 'n', 0, 3.0f}, {2.5f, 'n', 0, 3.0f}, {2.5f, 'p', 0, 1.0f}, {0.0f, 'p', 0, 0.0f},
      {0.0f, 'n', 0, 1.0f}, {3.5f, 'n', 0, 3.0f}, {9.0f, 'n', 0, 3.0f}, {1.0f, 'k', 9, 3.0f},
      {1.0f, 'k', -3, 0.0f}, {1.0f, 'k', 2, 2.0f},
  };
  for (const auto& r : rows) {
    p.param = r.param;
    p.goalParam = -1.0f;
    if (r.move == 'n') p.moveToNextKey(1.0f);
    if (r.move == 'p') p.moveToPrevKey(1.0f);
    if (r.move == 'k') p.moveToKey(r.key, 1.0f);
    EXPECT_EQ(p.goalParam, r.wantGoal) << r.param << ' ' << r.move;
  }
  // A path without keys, or none at all: nothing changes.
  CCameraPathActor empty;
  p.pathActor = &empty;
  p.state = 2;
  p.goalParam = -1.0f;
  p.moveToNextKey(1.0f);
  p.moveToPrevKey(1.0f);
  p.moveToKey(0, 1.0f);
  p.pathActor = nullptr;
  p.moveToNextKey(1.0f);
  EXPECT_EQ(p.goalParam, -1.0f);
  EXPECT_EQ(p.state, 2);
}

TEST_F(PlatformTest, InertialVelocityFollowsThePathWhileMoving) {
  CPlatform& p = make();
  p.param = 1.5f;
  p.movementRate = 2.0f;
  p.state = 2;
  EXPECT_EQ(p.getInertialVelocity(), CVector(0, 0, 0));
  p.state = 3;
  EXPECT_NEAR(p.getInertialVelocity().x, 20.0f, 1e-2f);   // 10 ft per path second, twice as fast
  p.state = 4;
  EXPECT_NEAR(p.getInertialVelocity().x, -20.0f, 1e-2f);
  p.pathActor = nullptr;
  EXPECT_EQ(p.getInertialVelocity(), CVector(0, 0, 0));
}

TEST_F(PlatformTest, TheBodyIsDrivenByMotorsAndLockedNearItsTarget) {
  game.m_fFrameTime = 0.1f;
  CPlatform& p = make("slab");
  ASSERT_NE(p.body, nullptr);
  EXPECT_EQ(p.flags & 0x5u, 0x5u);
  EXPECT_FALSE(BodyIsEnabled(p.body));    // until the platform starts processing
  EXPECT_TRUE(BodyIsLocked(p.body));      // already on the path
  EXPECT_EQ(p.geoms->getGeom(0)->categoryBits, CPlatform::kGeomCategoryBits);
  EXPECT_EQ(p.geoms->getGeom(0)->collideBits, CPlatform::kGeomCollideBits);
  EXPECT_EQ(p.processRadius, 900.0f);
  EXPECT_EQ(p.processPriority, 50);

  // A locked body: the platform is placed on the path directly.
  p.setParameter(1.0f);
  EXPECT_NEAR(p.pos.x, 10.0f, 1e-4f);
  // Unlocked, the motors are asked to close the whole error in one frame.
  BodyUnlock(p.body);
  p.param = 1.5f;
  p.positionPlatform(0);
  EXPECT_NEAR(p.pos.x, 10.0f, 1e-4f);
  EXPECT_NEAR(p.targetPos.x, 15.0f, 1e-4f);
  EXPECT_NEAR(lmotorVel(0), 50.0f, 1e-2f);
  EXPECT_NEAR(lmotorVel(1), 0.0f, 1e-4f);
  EXPECT_FALSE(BodyIsLocked(p.body));
  EXPECT_TRUE(BodyIsEnabled(p.body));
  // Within 0.01 ft the body locks.
  const CVector nearly(15.005f, 0, 0);
  p.setPos(&nearly, nullptr);
  p.positionPlatform(0);
  EXPECT_TRUE(BodyIsLocked(p.body));
  // startMoving unlocks it.
  p.startMoving(0.0f, 1.0f);
  EXPECT_FALSE(BodyIsLocked(p.body));
}

TEST_F(PlatformTest, AngularMotorTargetsTurnTheHeadingErrorOntoTheBodyAxes) {
  game.m_fFrameTime = 0.5f;
  // A path whose second key is turned a quarter to the left.
  path.getKey(1)->orient.heading = 0.5f;
  path.setupPath();
  CPlatform& p = make("slab");
  BodyUnlock(p.body);
  p.param = 1.0f;
  p.positionPlatform(0);
  // Heading error 0.5 rad in 0.5 s about world Y: axis 0 (Y) gets it all.
  EXPECT_NEAR(amotorVel(0), 1.0f, 1e-4f);
  EXPECT_NEAR(amotorVel(1), 0.0f, 1e-4f);
  EXPECT_NEAR(amotorVel(2), 0.0f, 1e-4f);
  // With ignoreRot the angular motor exerts no force.
  p.ignoreRot = true;
  String error;
  CStrList warnings;
  ASSERT_TRUE(p.setup(error, warnings));
  EXPECT_EQ(static_cast<dxJointAMotor*>(p.angularMotor)->limot[0].maxForce, 0.0f);
  EXPECT_EQ(static_cast<dxJointLMotor*>(p.linearMotor)->limot[0].maxForce, 10000.0f);
}

TEST_F(PlatformTest, SetupFlagsAndCallbackBindingOrder) {
  // Model type 2: no model, no body, the half-foot box, neither drawn nor collidable.
  CPlatform& p = make();
  EXPECT_EQ(p.body, nullptr);
  EXPECT_EQ(p.geomType, 0);
  EXPECT_EQ(p.flags & 0x5u, 0u);
  EXPECT_EQ(p.localBox.max, CVector(0.25f, 0.5f, 0.25f));
  // Model type 1 with no geometry: collidable only.
  CPlatform ghost;
  ghost.modelInstance.setModelName("slab");
  ghost.modelType = 1;
  ghost.geomType = 0;
  String error;
  CStrList warnings;
  ASSERT_TRUE(ghost.setup(error, warnings));
  EXPECT_EQ(ghost.flags & 0x5u, 0x4u);

  // The first callback that fails to bind fails set-up: toEnd is bound before stop and moving.
  CEventBase::allowLateBinding = false;
  CPlatform late;
  late.modelType = 2;
  late.toStartCondition.setData("true");
  late.toEndCondition.setData("noSuchToEnd");
  late.stopCondition.setData("noSuchStop");
  late.movingEvent.setData("noSuchMoving");
  EXPECT_FALSE(late.setup(error, warnings));
  EXPECT_NE(std::string(error).find("noSuchToEnd"), std::string::npos) << static_cast<const char*>(error);
  late.toEndCondition.setData("");
  EXPECT_FALSE(late.setup(error, warnings));
  EXPECT_NE(std::string(error).find("noSuchStop"), std::string::npos) << static_cast<const char*>(error);
  CEventBase::allowLateBinding = true;
}

TEST_F(PlatformTest, NativesAndTheirNullObjectTexts) {
  CEntityClassTypeRegistry registry(8);
  CPlatform::initClass(&registry);
  EXPECT_EQ(*CPlatform::registryEntry.fileVersion, 30);
  EXPECT_NE(VM::findExport("@CCameraPathActor CPlatform::pathActor"), nullptr);
  const auto call = [](const char* declaration, uint8_t* frame) {
    const VelmorExport* e = VM::findExport(declaration);
    EXPECT_NE(e, nullptr) << declaration;
    if (e) VM::nativeFromAddress(e->value)(frame);
  };
  CPlatform& p = make();
  const int32_t self = int32_t(p.scriptReference());
  uint8_t args[20] = {};
  setFrameInt(args, 0, self);
  setFrameFloat(args, 4, 2.5f);
  p.state = 0;
  call("void CPlatform::setParameter{@CPlatform}(float)", args);
  EXPECT_EQ(p.state, 2);
  EXPECT_NEAR(p.pos.x, 25.0f, 1e-3f);
  setFrameInt(args, 4, self);
  call("float CPlatform::getParameter{@CPlatform}()", args);
  EXPECT_EQ(frameFloat(args, 0), 2.5f);
  call("float CPlatform::getPathTotalTime{@CPlatform}()", args);
  EXPECT_EQ(frameFloat(args, 0), 3.0f);
  setFrameInt(args, 0, self);
  setFrameFloat(args, 4, 1.0f);
  call("void CPlatform::setParameter{@CPlatform}(float)", args);
  call("void CPlatform::moveToEnd{@CPlatform}()", args);
  EXPECT_EQ(p.state, 3);
  EXPECT_EQ(p.goalParam, 3.0f);
  setFrameInt(args, 4, 1);
  setFrameFloat(args, 8, 4.0f);
  call("void CPlatform::moveToKey{@CPlatform}(int,float)", args);
  EXPECT_EQ(p.goalParam, 1.0f);
  EXPECT_EQ(p.movementRate, 4.0f);
  call("void CPlatform::stopMoving{@CPlatform}()", args);
  EXPECT_EQ(p.state, 2);

  const struct {
    const char* declaration;
    const char* name;
  } natives[] = {
      {"float CPlatform::getParameter{@CPlatform}()", "getParameter"},
      {"void CPlatform::setParameter{@CPlatform}(float)", "setParameter"},
      {"void CPlatform::startMoving{@CPlatform}(float,float)", "startMoving"},
      {"void CPlatform::moveToStart{@CPlatform}()", "moveToStart"},
      {"void CPlatform::moveToEnd{@CPlatform}()", "moveToEnd"},
      {"void CPlatform::moveToNextKey{@CPlatform}(float)", "moveToNextKey"},
      {"void CPlatform::moveToPrevKey{@CPlatform}(float)", "moveToPrevKey"},
      {"void CPlatform::moveToKey{@CPlatform}(int,float)", "moveToKey"},
      {"void CPlatform::stopMoving{@CPlatform}()", "stopMoving"},
      {"float CPlatform::getPathTotalTime{@CPlatform}()", "getPathTotalTime"},
      {"float CPlatform::getMovementRate{@CPlatform}()", "getMovementRate"},
      {"void CPlatform::setMovementRate{@CPlatform}(float)", "setMovementRate"},
      {"int CPlatform::enableParts{@CPlatform}(string,bool)", "enableParts"},
  };
  for (const auto& n : natives) {
    uint8_t null[20] = {};
    VM::nativeFunctionExceptionMessage.empty();
    call(n.declaration, null);
    EXPECT_EQ(std::string(VM::nativeFunctionExceptionMessage), std::string("CPlatform::") + n.name + " - called on NULL object");
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
  }
  VM::nativeFunctionExceptionMessage.empty();
  VM::nativeFunctionExceptionCode = 0;
}

TEST_F(PlatformTest, OnlyACameraPathIsTakenAsThePath) {
  CEntityClassTypeRegistry registry(8);
  CPlatform::initClass(&registry);   // the property rows
  CPlatform other;
  other.modelType = 2;
  std::strcpy(other.name, "notAPath");
  std::strcpy(path.name, "thePath");
  other.addToEndOfList(&game.lastActor, &game.firstActor);
  path.addToEndOfList(&game.lastActor, &game.firstActor);
  game.nameIndexCount = -1;
  CPlatform p;
  String error;
  const auto read = [&](const char* name) {
    CInStreamMemory in(name, int(std::strlen(name)));
    return p.readPropertyText("hPathActor", in, error);
  };
  ASSERT_TRUE(read("thePath")) << static_cast<const char*>(error);
  EXPECT_EQ(p.pathActor, &path);
  ASSERT_TRUE(read("notAPath")) << static_cast<const char*>(error);
  EXPECT_EQ(p.hPathActor.ptr(), &other);
  EXPECT_EQ(p.pathActor, nullptr);   // a platform is no path
  p.modelType = 2;
  p.setParameter(2.0f);              // nothing to place it on
  EXPECT_EQ(p.pos, CVector(0, 0, 0));
  path.detachFromList();
  other.detachFromList();
}

TEST_F(PlatformTest, CollisionAnswersByPurpose) {
  CPlatform& p = make("slab");
  p.groundType = 9;
  SCollisionResult results[8];
  const auto ray = [&](float z, int purpose) {
    CCollisionInfo q;
    q.setResultList(results, 0, 8);
    q.purpose = purpose;
    q.setupRay(CVector(1, 5, z), CVector(1, -5, z));
    const bool hit = p.collideWithMe(q);
    return std::make_pair(hit, q.getResultCount());
  };
  // A contact query on both parts: every part is tested, and each hit's newest
  // result (the last one of that part's contacts) gets the ground type.
  {
    SCollisionResult contacts[64];
    CCollisionInfo q;
    q.setResultList(contacts, 0, 64);
    const float R[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float sides[3] = {1.0f, 0.5f, 1.0f};
    q.setupBoxODE(CVector(0, 1, 0), R, sides);
    ASSERT_TRUE(p.collideWithMe(q));
    int lastOf[2] = {-1, -1};
    for (int i = 0; i < q.getResultCount(); ++i)
      if (q.results[i].context.part == 0 || q.results[i].context.part == 1) lastOf[q.results[i].context.part] = i;
    ASSERT_GE(lastOf[0], 0);
    ASSERT_GT(lastOf[1], lastOf[0]);
    EXPECT_EQ(q.results[lastOf[0]].context.surface, 9);
    EXPECT_EQ(q.results[lastOf[1]].context.surface, 9);
    EXPECT_EQ(lastOf[1], q.getResultCount() - 1);
  }
  // The bare edge: the meshes miss, the bounding box (purpose 7) does not.
  EXPECT_FALSE(ray(1.5f, 0).first);
  EXPECT_TRUE(ray(1.5f, 7).first);
  EXPECT_TRUE(ray(0.0f, 4).first);
  p.pushCamera = false;
  EXPECT_FALSE(ray(0.0f, 4).first);
  EXPECT_TRUE(ray(0.0f, 0).first);
  // A model without collision parts collides as its box.
  CPlatform plain;
  plain.modelInstance.setModelName("bare");
  plain.geomType = 0;
  String error;
  CStrList warnings;
  ASSERT_TRUE(plain.setup(error, warnings));
  CCollisionInfo q;
  q.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
  EXPECT_TRUE(plain.collideWithMe(q));
}

TEST_F(PlatformTest, AHungPlatformSearchesItsPathForTheParentsTag) {
  CPlatform& p = make("slab");
  BodyLock(p.body);
  // The target beyond either end: the search stops exactly at that end.
  p.param = 2.0f;
  p.computeAttachPositionAlongPath(CVector(100, 0, 0), CVector(0, 0, 0));
  EXPECT_EQ(p.param, 3.0f);
  p.computeAttachPositionAlongPath(CVector(-100, 0, 0), CVector(0, 0, 0));
  EXPECT_EQ(p.param, 0.0f);
  // A target on the path: the tag comes to it (the offset is carried along).
  p.computeAttachPositionAlongPath(CVector(17, 3, 0), CVector(2, 0, 0));
  EXPECT_NEAR(p.param, 1.5f, 1e-3f);
  EXPECT_NEAR(p.pos.x, 15.0f, 1e-2f);

  // Attached to a platform with a "female" tag, the "male" tag meets it on the path.
  CPlatform parent;
  parent.modelInstance.setModelName("slab");
  parent.geomType = 0;
  parent.pos.set(22, 4, 0);
  String error;
  CStrList warnings;
  ASSERT_TRUE(parent.setup(error, warnings));
  parent.attachActor(&p);
  CXForm xf;
  xf.identity();
  xf.setTrans(parent.pos);
  p.attachParentMovedNotify(xf);
  EXPECT_NEAR(p.param, 2.0f, 1e-3f);
  // Attached to any other actor it is carried rigidly.
  p.detachMe();
  CPlatform noTags;
  noTags.modelType = 2;
  noTags.attachActor(&p);
  p.relativeTransform.identity();
  p.relativeTransform.setTrans(CVector(0, 1, 0));
  xf.setTrans(CVector(50, 0, 0));
  p.attachParentMovedNotify(xf);
  EXPECT_NEAR(p.pos.x, 50.0f, 1e-4f);
  EXPECT_NEAR(p.pos.y, 1.0f, 1e-4f);
  p.detachMe();
}

TEST_F(PlatformTest, AKindOneRestingNoticeKeepsThePlatformOnItsPath) {
  CPlatform& p = make();
  p.setParameter(1.0f);
  SRestingOnActorNotify notice;
  notice.kind = 1;
  notice.newPosition = CVector(99, 0, 0);
  notice.newRotation.identity();
  p.restingOnActorNotify(notice);
  EXPECT_NEAR(p.pos.x, 10.0f, 1e-4f);
}

TEST_F(PlatformTest, DisplayNodeReceivesShadows) {
  CPlatform& p = make("slab");
  CDisplayList list;
  list.reset();
  list.sceneCount = 1;
  list.scenes[0].kind = 1;
  ASSERT_TRUE(p.addToDisplayList(list));
  ASSERT_GT(list.nodeCount, 0);
  EXPECT_TRUE(list.nodes[list.nodeCount - 1].flags & CPlatform::kShadowReceiverFlag);
  EXPECT_EQ(list.instanceDepth, 0);
}
