// Particle collision (the module's plane, the floor found under the effect,
// the world) and meta-effects carried by particles.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/mathutil.h"
#include "core/memory_stream.h"
#include "effects/particle_system.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_variables.h"
#include "particle_test_support.h"
#include "render/mini3d.h"
#include "world/level_fixture.h"

namespace {

using namespace ptest;
using pyltest::SeededTest;

// A plane collision of radius 0 whose restitution is variable 0.
SPybCollision plane() {
  SPybCollision c;
  c.sizeMode = 0;
  c.radius = 0.0f;
  c.restitution = 0;
  return c;
}

// A system in the world with the given collision module and an initial
// velocity (variable 1); variable 0 is the restitution.
SPybEffect collider(const SPybModule& module, float restitution, const CVector& v) {
  SPybEffect e = systemOf({module, pybInitialVelocity(1)});
  e.variables = {pybFloatConstant(restitution), pybVectorConstant(v.x, v.y, v.z), pybFloatConstant(0.0f)};
  return e;
}

class ParticleCollision : public SeededTest {
protected:
  void TearDown() override {
    gPyrelle->resetEffectCache();
    SeededTest::TearDown();
  }
  // Loads an effect into the manager as a package entry would, and caches it.
  void load(const char* name, const SPybEffect& e) {
    const PybBytes bytes = writePyb(e);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    CPyrelle::packageHandler__pyl(0, name, in);
    ASSERT_TRUE(gPyrelle->cacheEffectUngracefully(name));
  }
  // The live instance carrying the manager's last serial.
  CEffectInstance* lastStarted() {
    for (int slot = 0; slot < kPyrelleMaxInstances; ++slot)
      if (CEffectInstance* i = gPyrelle->getEffectInstance(slot << 16 | gPyrelle->m_nLastSerial)) return i;
    return nullptr;
  }
};

TEST_F(ParticleCollision, APlaneBouncesByRestitution) {
  struct Case {
    const char* what;
    bool separate;
    CVector expected;
  } cases[] = {
      {"one restitution 0.5: half the speed up, half sideways", false, CVector(2, 0, 5)},
      {"normal 1, tangential 0: straight up", true, CVector(0, 0, 10)},
  };
  for (const Case& c : cases) {
    SPybCollision p = plane();
    p.separateRestitution = c.separate;
    p.normalRestitution = -3;   // 1
    p.tangentialRestitution = 2;   // 0
    SPybModuleHeader world;
    world.frame = -2;
    CRun run(collider(pybCollisionPlane(p, world), 0.5f, CVector(4, 0, -10)));
    run.add(CVector(0, 0, 0.5f));
    run.add(CVector(0, 0, 5.0f));   // stays clear of the plane
    run.step(0.1f);
    EXPECT_EQ(run.velocity(0), c.expected) << c.what;
    EXPECT_FLOAT_EQ(run.position(0).z, 0.0f) << c.what;
    EXPECT_EQ(run.velocity(1), CVector(4, 0, -10)) << c.what;
  }
}

TEST_F(ParticleCollision, TheRadiusComesFromTheSizeInAnySizeMode) {
  SPybCollision p;
  p.sizeMode = 2;
  p.sizeScale = 1.0f;
  SPybModuleHeader world;
  world.frame = -2;
  SPybEffect e = systemOf({pybCollisionPlane(p, world), pybInitialSize(true, -3, 0, -3, -2)});
  e.variables = {pybFloatConstant(3.0f)};
  CRun run(e);
  run.add(CVector(0, 0, 2.0f));   // initial size (3, 3, 0): radius 3
  run.step(0.0f);
  EXPECT_FLOAT_EQ(run.position(0).z, 3.0f);
}

TEST_F(ParticleCollision, ScatterNeverSendsAParticleIntoThePlane) {
  SPybCollision p = plane();
  p.scatter = 100.0f;
  SPybModuleHeader world;
  world.frame = -2;
  CRun run(collider(pybCollisionPlane(p, world), 1.0f, CVector(0, 0, -10)));
  for (int i = 0; i < 40; ++i) run.add(CVector(0, 0, 0.5f));
  run.step(0.1f);
  for (int i = 0; i < 40; ++i) {
    const CVector v = run.velocity(i);
    EXPECT_GE(v.z, 0.0f);
    EXPECT_NEAR(std::sqrt(v * v), 10.0f, 1e-3f);
  }
}

TEST_F(ParticleCollision, KillOnContactStartsTheContactEffectAndRemovesThatFrame) {
  load("splash", systemOf({pybEmitter(burst(-3, -3))}));
  SPybCollision p = plane();
  p.killOnContact = true;
  p.contactEffect = "splash";
  SPybModuleHeader world;
  world.frame = -2;
  CRun run(collider(pybCollisionPlane(p, world), 1.0f, CVector(0, 0, -10)));
  run.add(CVector(3, 4, 0.5f));
  run.add(CVector(0, 0, 50.0f));
  const int before = gPyrelle->getLiveInstanceCount();
  run.step(0.1f);
  EXPECT_EQ(run.count(), 1);
  EXPECT_EQ(run.position(0).z, 49.0f);
  ASSERT_EQ(gPyrelle->getLiveInstanceCount(), before + 1);
  EXPECT_EQ(lastStarted()->position, CVector(3, 4, 0));

  // Without a contact effect the death pass alone removes.
  p.contactEffect = "";
  CRun quiet(collider(pybCollisionPlane(p, world), 1.0f, CVector(0, 0, -10)));
  quiet.add(CVector(0, 0, 0.5f));
  quiet.step(0.1f);
  EXPECT_EQ(quiet.count(), 0);
}

TEST_F(ParticleCollision, FindFloorOverEmptySpaceDisablesThePlaneUntilTheEffectMoves) {
  SPybCollision p = plane();
  p.findFloor = true;
  CRun run(collider(pybCollisionPlane(p), 1.0f, CVector(0, -10, 0)));
  run.instance.position = CVector(-5, 5, -5);
  run.add(CVector(-5, -0.5f, -5));
  run.step(0.1f);   // no level: nothing below
  EXPECT_FLOAT_EQ(run.position(0).y, -1.5f);
  EXPECT_EQ(run.velocity(0), CVector(0, -10, 0));

  leveltest::CTestLevel level(1);
  level.roomTree(0, {leveltest::floorY(0.0f)});
  ASSERT_TRUE(level.bsp({leveltest::leafNode(0)}));
  run.step(0.1f);   // the effect has not moved: still no plane
  EXPECT_FLOAT_EQ(run.position(0).y, -2.5f);

  run.instance.position = CVector(-5, 6, -5);
  run.step(0.1f);   // probed again: the floor at y = 0 throws it back up
  EXPECT_NEAR(run.position(0).y, 0.0f, 1e-5f);
  EXPECT_NEAR(run.velocity(0).y, 10.0f, 1e-4f);
  EXPECT_NEAR(run.velocity(0).x, 0.0f, 1e-4f);
}

TEST_F(ParticleCollision, SweptSpheresBounceOffTheWorldOrDie) {
  leveltest::CTestLevel level(1);
  level.roomTree(0, {leveltest::floorY(0.0f)});
  ASSERT_TRUE(level.bsp({leveltest::leafNode(0)}));
  SPybCollision c;
  c.sizeMode = 0;
  c.radius = 0.25f;
  c.restitution = 0;
  c.name = "sweep";
  CRun run(collider(pybCollision(c), 0.5f, CVector(0, -20, 0)));
  EXPECT_STREQ(run.effect->modules[1]->name, "sweep");
  run.add(CVector(-5, 1, -5));
  run.add(CVector(-5, 9, -5));
  run.step(0.1f);
  EXPECT_NEAR(run.position(0).y, 0.25f, 1e-3f);
  EXPECT_NEAR(run.velocity(0).y, 10.0f, 1e-3f);
  EXPECT_FLOAT_EQ(run.position(1).y, 7.0f);

  c.killOnContact = true;
  CRun kill(collider(pybCollision(c), 0.5f, CVector(0, -20, 0)));
  kill.add(CVector(-5, 1, -5));
  kill.add(CVector(-5, 9, -5));
  kill.step(0.1f);
  ASSERT_EQ(kill.count(), 1);
  EXPECT_FLOAT_EQ(kill.position(0).y, 7.0f);
}

// ---- meta-effects ---------------------------------------------------------------------------

// A particle that lives 1 s moving at 1 ft/s along x, carrying "child"
// (a system with one particle, so a released child lasts).
SPybEffect carrier(float startPoint, bool attached) {
  SPybEffect e = systemOf({pybEmitter(burst(-3, 0)), pybInitialVelocity(1), pybLifetime(-3),
                           pybMetaEffect("child", 2, attached)});
  e.variables = {pybFloatConstant(100), pybVectorConstant(1, 0, 0), pybFloatConstant(startPoint)};
  return e;
}

class MetaEffect : public ParticleCollision {
protected:
  void SetUp() override {
    ParticleCollision::SetUp();
    load("child", systemOf({pybEmitter(burst(-3, -3))}));
  }
  void TearDown() override {
    gProcessVFX = true;
    ParticleCollision::TearDown();
  }
  static int32_t handleOf(CRun& run, int i) { return run.at<int32_t>(i, eParticleAttribMetaEffectHandle); }
};

TEST_F(MetaEffect, StartPointZeroStartsWithTheParticleAndFollowsIt) {
  CRun run(carrier(0.0f, true));
  run.step(0.25f);
  const int child = handleOf(run, 0);
  ASSERT_NE(child, 0);
  EXPECT_EQ(gPyrelle->getEffectInstance(child)->position, CVector(0.25f, 0, 0));
  run.step(0.25f);
  EXPECT_EQ(handleOf(run, 0), child);   // never started twice
  EXPECT_EQ(gPyrelle->getEffectInstance(child)->position, CVector(0.5f, 0, 0));
  run.step(0.25f);
  run.step(0.25f);   // the particle dies: the child is released, not killed
  EXPECT_EQ(run.count(), 0);
  ASSERT_NE(gPyrelle->getEffectInstance(child), nullptr);
  EXPECT_EQ(gPyrelle->getEffectInstance(child)->state, int(CEffectInstance::eReleased));
}

TEST_F(MetaEffect, UnattachedChildrenStayWhereTheyStarted) {
  CRun run(carrier(0.0f, false));
  run.step(0.25f);
  const int child = handleOf(run, 0);
  ASSERT_NE(child, 0);
  run.step(0.25f);
  EXPECT_EQ(gPyrelle->getEffectInstance(child)->position, CVector(0.25f, 0, 0));
  run.step(0.5f);   // dies; a detached child runs on
  EXPECT_EQ(gPyrelle->getEffectInstance(child)->state, int(CEffectInstance::eActive));
}

TEST_F(MetaEffect, StartPointHundredStartsAtDeathAtTheLastPosition) {
  CRun run(carrier(100.0f, true));
  const int before = gPyrelle->getLiveInstanceCount();
  for (int i = 0; i < 3; ++i) run.step(0.25f);
  EXPECT_EQ(handleOf(run, 0), 0);
  EXPECT_EQ(gPyrelle->getLiveInstanceCount(), before);
  run.step(0.25f);
  EXPECT_EQ(run.count(), 0);
  ASSERT_EQ(gPyrelle->getLiveInstanceCount(), before + 1);
  CEffectInstance* child = lastStarted();
  EXPECT_EQ(child->position, CVector(1, 0, 0));
  EXPECT_EQ(child->state, int(CEffectInstance::eReleased));
}

TEST_F(MetaEffect, ARefusedStartIsRetriedNextFrameAndTheChainCallbackPasses) {
  CRun run(carrier(0.0f, true));
  static int user = 0;
  auto chain = [](CDisplayList&, CDisplayListNode*, void*) {};
  run.instance.chainCallback = chain;
  run.instance.chainUser = &user;
  gProcessVFX = false;   // the manager refuses every start
  run.step(0.25f);
  EXPECT_EQ(handleOf(run, 0), 0);
  gProcessVFX = true;
  run.step(0.25f);
  const int child = handleOf(run, 0);
  ASSERT_NE(child, 0);
  EXPECT_EQ(gPyrelle->getEffectInstance(child)->chainCallback, run.instance.chainCallback);
  EXPECT_EQ(gPyrelle->getEffectInstance(child)->chainUser, &user);
}

TEST_F(MetaEffect, ParticleToWorldFollowsTheModuleFrameKind) {
  const float savedCamera[3] = {CMini3D::vx, CMini3D::vy, CMini3D::vz};
  struct Case {
    const char* what;
    int32_t frame;
    CVector velocity;
    CVector camera;
    CMatrix expected;
  };
  const CMatrix identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const CMatrix alongX{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  const CMatrix awayFromX{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  const Case cases[] = {
      {"velocity frame along x", -4, CVector(2, 0, 0), CVector(0, 0, 0), alongX},
      {"velocity too slow", -4, CVector(0.001f, 0, 0), CVector(0, 0, 0), identity},
      {"facing away from the camera on +x", -5, CVector(0, 0, 0), CVector(10, 0, 0), awayFromX},
      {"camera behind along z", -5, CVector(0, 0, 0), CVector(0, 0, -10), identity},
      {"module frame", 0, CVector(0, 0, 0), CVector(0, 0, 0), pylGenMatrix(CEulerAngles(0, kHalfPi, 0))},
  };
  for (const Case& c : cases) {
    SPybModuleHeader h;
    h.frame = c.frame;
    SPybEffect e = systemOf({pybMetaEffect("", -2, true, h), pybInitialVelocity(0)});
    e.variables = {pybVectorConstant(c.velocity.x, c.velocity.y, c.velocity.z), pybOrientConstant(0, kHalfPi, 0)};
    e.frames = {pybOrientFrame(-2, 1, false)};
    CRun run(e);
    CMini3D::vx = c.camera.x;
    CMini3D::vy = c.camera.y;
    CMini3D::vz = c.camera.z;
    run.add();
    run.step(0.0f);
    const CMatrix m = getParticleToWorld(run.module<CParticleSystemModule>(1), &run.instance, run.record(0));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], c.expected.m[i][j], 1e-5f) << c.what << " " << i << j;
  }
  CMini3D::vx = savedCamera[0];
  CMini3D::vy = savedCamera[1];
  CMini3D::vz = savedCamera[2];
}

// An effect whose particles start itself, directly or through another, with
// a pre-warm: the start fills the pool with copies, whose later particles
// are refused a child and try again; destroying one would start a copy into
// the slot the last destruction freed, itself holding such particles from
// its pre-warm. It caches once, and a level's reset, its unload and the exit
// each end with none left. In a child: a reset that never ends is the
// failure.
TEST_F(MetaEffect, AnEffectThatCarriesItselfCachesOnceAndEveryResetEnds) {
  auto carrying = [](const char* name) {
    // A particle every 0.25 s living 1 s (room for five), each starting
    // `name` as soon as it is born.
    SPybEffect e = systemOf({pybEmitter(burst(-3, 0)), pybLifetime(1), pybMetaEffect(name, -2, true)});
    e.variables = {pybFloatConstant(0.25f), pybFloatConstant(1.0f)};
    e.preWarmTime = 0.5f;
    return e;
  };
  auto loadPair = [&](const char* first, const char* second) {
    for (auto [name, carried] : {std::pair{first, second}, std::pair{second, first}}) {
      const PybBytes bytes = writePyb(carrying(carried));
      CInStreamMemory in(bytes.data(), int(bytes.size()));
      CPyrelle::packageHandler__pyl(0, name, in);
    }
    return gPyrelle->cacheEffectUngracefully(first) && gPyrelle->cacheEffectUngracefully(second);
  };
  ASSERT_TRUE(loadPair("loop", "loop"));
  EXPECT_TRUE(gPyrelle->getEffect("loop")->cached);
  gPyrelle->resetEffectCache();

  for (auto [first, second] : {std::pair{"loop", "loop"}, std::pair{"ping", "pong"}}) {
    pyltest::expectInChildWithin(60, std::string(first) + " carrying " + second, [&] {
      if (!loadPair(first, second) || gPyrelle->startEffect(first, 0, true) == 0) return false;
      const bool filled = gPyrelle->getLiveInstanceCount() == kPyrelleMaxInstances;
      for (int i = 0; i < 3; ++i) gPyrelle->process(0.1f, 0);
      gPyrelle->resetEffectInstances();   // a level starts
      const bool reset = gPyrelle->getLiveInstanceCount() == 0;
      gPyrelle->startEffect(second, 0, true);
      gPyrelle->resetEffectCache();   // the level is unloaded
      const bool unloaded = gPyrelle->getLiveInstanceCount() == 0 && gPyrelle->getCachedEffectCount() == 0;
      if (!loadPair(first, second) || gPyrelle->startEffect(first, 0, true) == 0) return false;
      gPyrelle->kill();   // the exit
      gPyrelle->init();
      const bool ok = filled && reset && unloaded && gPyrelle->getLiveInstanceCount() == 0;
      if (!ok) std::fprintf(stderr, "filled %d, reset %d, unloaded %d\n", int(filled), int(reset), int(unloaded));
      return ok;
    });
  }
}

// A kill from inside an update (the collision module's hook, called for each
// particle) is deferred to the end of the pass: the killed instance's own
// module code runs on after the kill, and the pass walks on to the next
// instance. In a child: a freed instance in use is the failure.
int32_t gKillTarget = 0;
void killTheTarget(CCollisionInfo&, void*) { gPyrelle->killEffect(gKillTarget); }

TEST_F(ParticleCollision, AKillDuringThePassWaitsForItsEnd) {
  SPybEffect e = systemOf({pybEmitter(burst(1, 0)), pybCollision(SPybCollision{})});
  e.variables = {pybFloatConstant(100), pybFloatConstant(3)};   // three particles
  load("hooked", e);
  struct Case {
    const char* what;
    bool own;
  };
  for (const Case& c : {Case{"the instance kills itself", true}, Case{"the instance before kills the next", false}}) {
    pyltest::expectInChildWithin(30, c.what, [&] {
      const int later = gPyrelle->startEffect("hooked", 0, true);
      const int first = gPyrelle->startEffect("hooked", 0, true);   // at the head: processed first
      CEffectInstance* killer = gPyrelle->getEffectInstance(first);
      auto* hooks = static_cast<SCollisionModuleInstance*>(killer->moduleMemory[2]);
      hooks->beforeTest = &killTheTarget;
      gKillTarget = c.own ? first : later;
      gPyrelle->process(0.1f, 0);
      const int survivor = c.own ? later : first;
      const bool ended = !gPyrelle->isEffectActive(gKillTarget) && gPyrelle->getEffectInstance(gKillTarget) == nullptr;
      const bool kept = gPyrelle->isEffectActive(survivor) && gPyrelle->getLiveInstanceCount() == 1;
      gPyrelle->process(0.1f, 0);
      return ended && kept && gPyrelle->getLiveInstanceCount() == 1;
    });
  }
}

}  // namespace
