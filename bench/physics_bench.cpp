// Physics stepping throughput: a stack of boxes on a static ground box,
// collided with the real colliders and stepped by the island solver (the
// scene of the physics determinism test).

#include <benchmark/benchmark.h>

#include "tests/physics/box_stack_scene.h"

static void BM_BoxStackStep(benchmark::State& state) {
  int boxes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    BoxStackScene scene(boxes, 0.05f);
    state.ResumeTiming();
    // The first second: the stack settles with every body awake.
    for (int n = 0; n < 60; ++n) scene.step();
    benchmark::DoNotOptimize(scene.bodies().back()->position[1]);
  }
  state.SetItemsProcessed(state.iterations() * 60);
}
BENCHMARK(BM_BoxStackStep)->Arg(5)->Arg(20);

static void BM_BoxBoxCollide(benchmark::State& state) {
  dxGeom* a = CreateBox(nullptr, 1, 1, 1);
  dxGeom* b = CreateBox(nullptr, 1, 1, 1);
  float R[12];
  dRFrom2Axes(R, 1, 0.1f, 0.05f, -0.1f, 1, 0.02f);
  GeomSetRotation(b, R);
  GeomSetPosition(b, 0.1f, 0.97f, -0.05f);
  ContactGeom c[8];
  for (auto _ : state) benchmark::DoNotOptimize(Collide(b, a, 4, c, sizeof(ContactGeom)));
  GeomDestroy(a);
  GeomDestroy(b);
}
BENCHMARK(BM_BoxBoxCollide);

#include "physics/primitive_cylinder.h"

// The cylinder pairs, each in a resting pose that runs its contact generator:
// 0 on a box face, 1 on another cylinder's cap, 2 beside a parallel cylinder,
// 3 against a sphere, 4 against a capsule lying across its cap.
static void BM_CylinderCollide(benchmark::State& state) {
  dxGeom* cyl = CreateCylinder(nullptr, 0.5f, 1.0f);
  float R[12];
  dRFrom2Axes(R, 1, 0.02f, 0.01f, -0.02f, 1, 0.03f);
  GeomSetRotation(cyl, R);
  dxGeom* other = nullptr;
  switch (state.range(0)) {
    case 0: other = CreateBox(nullptr, 4, 1, 4); GeomSetPosition(other, 0.1f, -0.97f, 0); break;
    case 1: other = CreateCylinder(nullptr, 0.6f, 1.0f); GeomSetPosition(other, 0.1f, -0.97f, 0); break;
    case 2: other = CreateCylinder(nullptr, 0.5f, 1.0f); GeomSetPosition(other, 0.97f, 0.3f, 0); break;
    case 3: other = CreateSphere(nullptr, 0.4f); GeomSetPosition(other, 0.6f, 0.6f, 0); break;
    default: {
      other = CreateCapsule(nullptr, 0.2f, 2.0f);
      float C[12];
      dRFrom2Axes(C, 0, 1, 0, 0, 0, -1);   // capsule axis (local z) along world x
      GeomSetRotation(other, C);
      GeomSetPosition(other, 0, 0.68f, 0.1f);
      break;
    }
  }
  ContactGeom c[16];
  int n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = Collide(cyl, other, 16, c, sizeof(ContactGeom)));
  state.counters["contacts"] = n;
  GeomDestroy(cyl);
  GeomDestroy(other);
}
BENCHMARK(BM_CylinderCollide)->DenseRange(0, 4);

// ---- the three scenes on this engine and on Bullet 3 ----------------------------
// The same box stack, sphere pile and hanging chain (tests/physics/
// physics_scenes.h) on this engine, stepped through its physics service, and
// on Bullet 3's discrete dynamics world (Debian libbullet-dev), with one
// 1/60 s step per item, gravity 32 ft/s^2, unit masses, no damping on either
// side, solver iterations 10 (20 for the chain, as this engine raises them
// for jointed bodies). Bullet is set to this engine's solver as far as it
// goes: contact and joint ERP 0.5, CFM 1e-5, no split-impulse position pass,
// two fixed friction directions, full warm starting, bounce above 0.1 ft/s,
// and this engine's rules for a velocity before a body moves
// (CEngineRulesWorld). Bullet multiplies the two bodies' friction and
// restitution where this engine gives every contact one surface (friction
// 0.82, bounce 0.1), so each Bullet body takes their square roots. Each run
// steps a fresh scene for ten seconds with sleeping off on both sides (this
// engine's bodies have their sleep timers wound back before every step,
// Bullet's bodies never deactivate), so both step every body every step;
// "awake_s" says so. The counters say how the scene held: the stack's top
// box drift and whether it still stands, the pile's mean height and spread,
// the chain end's height. Before timing, the two sides' runs are compared
// (the stack toppling, its top box 1 ft down, within a second of each
// other, or standing on both with each box's height within 0.1 ft; the
// pile's mean height within 0.1 ft; the chain end's height within 0.5 ft).
// A disagreement is printed, labels both rows "DISAGREE: ..." with the
// numbers and sets their "agrees" counter to 0; the rows are still timed,
// for what they are. Measured 2026-12-15:
// - BoxStack (they agree): kept awake, the stack creeps, the boxes walking
//   over each other with nothing pushing them sideways (this engine's top
//   box 0.2 ft in the first second, 1.4 ft by the third), and topples (its
//   top box 1 ft down) here after about 3.4 s, on Bullet after about 4.3 s.
//   Bullet with its own warm-start factor of 0.85 keeps the stack standing;
//   at the engine's full warm start it creeps too, even at 100 iterations.
//   In the game the bodies fall asleep first (as in tests/physics) and
//   nothing creeps.
// - SpherePile (they disagree): the upper layers drop into the pockets of
//   the lower ones in the first half second on both. Then this engine's
//   pile stays jammed, every sphere held by friction (a contact 51 degrees
//   from the vertical needs a friction of tan 25.5 = 0.48, under the 0.82
//   given), while on Bullet the bottom spheres start to roll after about a
//   second and the pile spreads flat, each sphere rolling on for good
//   (neither engine has rolling resistance). Neither more iterations (100)
//   nor this engine's velocity rules on Bullet's side change that: Coulomb
//   friction allows both, and which one a solver reaches is down to its
//   order of work. The rows time different motions from the first second on.
// - HangingChain (they agree): the end hangs 1.9 ft up on both.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <btBulletDynamicsCommon.h>

#include "tests/physics/physics_scenes.h"

namespace {

constexpr int kSceneSteps = 600;

// Bullet's world with this engine's rules for a body's velocity before it
// moves (its step does this to every body): a linear component under
// 0.01 ft/s or an angular one under 0.001 rad/s is zero, and the spin is
// limited to 15.7 rad/s (pi / 0.2).
class CEngineRulesWorld : public btDiscreteDynamicsWorld {
public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

protected:
  void integrateTransforms(btScalar timeStep) override {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* b = m_nonStaticRigidBodies[i];
      btVector3 v = b->getLinearVelocity(), w = b->getAngularVelocity();
      for (int k = 0; k < 3; ++k)
        if (std::fabs(v[k]) < 0.01f) v[k] = 0;
      if (w.length2() > kSpinLimit * kSpinLimit) w *= kSpinLimit / w.length();
      for (int k = 0; k < 3; ++k)
        if (std::fabs(w[k]) < 0.001f) w[k] = 0;
      b->setLinearVelocity(v);
      b->setAngularVelocity(w);
    }
    btDiscreteDynamicsWorld::integrateTransforms(timeStep);
  }

private:
  static constexpr float kSpinLimit = 15.707964f;
};

class CBulletScene {
public:
  explicit CBulletScene(EPhysicsScene kind) : m_world(&m_dispatcher, &m_broadphase, &m_solver, &m_config) {
    m_world.setGravity(btVector3(0, -32, 0));
    btContactSolverInfo& solver = m_world.getSolverInfo();
    solver.m_numIterations = kind == EPhysicsScene::HangingChain ? 20 : 10;
    // The engine's solver: one velocity pass with Baumgarte correction at
    // ERP 0.5 and CFM 1e-5 on contacts and joints alike, no separate
    // position pass; friction in two fixed directions bounded by the normal
    // force; bounce only above 0.1 ft/s of approach.
    solver.m_erp = solver.m_erp2 = 0.5f;
    solver.m_globalCfm = 0.00001f;
    solver.m_splitImpulse = false;
    solver.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
    solver.m_restitutionVelocityThreshold = 0.1f;
    solver.m_warmstartingFactor = 1.0f;
    if (kind != EPhysicsScene::HangingChain)
      add(std::make_unique<btBoxShape>(btVector3(SPhysicsSceneShape::kGroundHalf, 0.5f, SPhysicsSceneShape::kGroundHalf)),
          CVector(0, -0.5f, 0), 0.0f);
    switch (kind) {
      case EPhysicsScene::BoxStack:
        for (int i = 0; i < SPhysicsSceneShape::kStackBoxes; ++i)
          body(add(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)), SPhysicsSceneShape::stackBox(i), 1.0f));
        break;
      case EPhysicsScene::SpherePile:
        for (int i = 0; i < SPhysicsSceneShape::kPileSide * SPhysicsSceneShape::kPileSide * SPhysicsSceneShape::kPileLayers;
             ++i)
          body(add(std::make_unique<btSphereShape>(SPhysicsSceneShape::kSphereRadius), SPhysicsSceneShape::pileSphere(i),
                   1.0f));
        break;
      case EPhysicsScene::HangingChain: {
        btRigidBody* previous = nullptr;
        for (int i = 0; i < SPhysicsSceneShape::kChainLinks; ++i) {
          // Links meet nothing (collision mask 0): only their joints hold them.
          btRigidBody* b = body(add(std::make_unique<btSphereShape>(0.25f), SPhysicsSceneShape::chainLink(i), 1.0f, 0));
          std::unique_ptr<btTypedConstraint> joint;
          if (previous)
            joint = std::make_unique<btPoint2PointConstraint>(*previous, *b, btVector3(0, -0.25f, 0),
                                                              btVector3(0, 0.25f, 0));
          else
            joint = std::make_unique<btPoint2PointConstraint>(*b, btVector3(0, 0.5f, 0));
          m_world.addConstraint(joint.get(), true);
          m_joints.push_back(std::move(joint));
          previous = b;
        }
        previous->setLinearVelocity(btVector3(SPhysicsSceneShape::kChainKick, 0, 0));
        break;
      }
    }
  }
  ~CBulletScene() {
    for (auto& j : m_joints) m_world.removeConstraint(j.get());
    for (auto& b : m_rigid) m_world.removeRigidBody(b.get());
  }
  void step() { m_world.stepSimulation(1.0f / 60.0f, 0); }   // no sub-steps: one step of exactly 1/60 s
  bool anyAwake() const {
    for (const btRigidBody* b : m_bodies)
      if (b->isActive()) return true;
    return false;
  }
  CVector position(int i) const {
    const btVector3& p = m_bodies[size_t(i)]->getCenterOfMassPosition();
    return CVector(p.x(), p.y(), p.z());
  }
  int bodyCount() const { return int(m_bodies.size()); }

private:
  btRigidBody* add(std::unique_ptr<btCollisionShape> shape, const CVector& at, float mass, int mask = -1) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0.0f) shape->calculateLocalInertia(mass, inertia);
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(at.x, at.y, at.z));
    m_states.push_back(std::make_unique<btDefaultMotionState>(t));
    btRigidBody::btRigidBodyConstructionInfo info(mass, m_states.back().get(), shape.get(), inertia);
    // Bullet multiplies the two bodies' values; the engine gives every
    // contact the one surface, so each body takes the square root.
    info.m_friction = std::sqrt(SPhysicsSceneShape::kFriction);
    info.m_restitution = std::sqrt(SPhysicsSceneShape::kBounce);
    m_rigid.push_back(std::make_unique<btRigidBody>(info));
    m_shapes.push_back(std::move(shape));
    btRigidBody* b = m_rigid.back().get();
    if (mask == -1)
      m_world.addRigidBody(b);
    else
      m_world.addRigidBody(b, 1, mask);
    return b;
  }
  btRigidBody* body(btRigidBody* b) {
    b->setActivationState(DISABLE_DEACTIVATION);  // sleeping off, as on the engine's side
    m_bodies.push_back(b);
    return b;
  }

  btDefaultCollisionConfiguration m_config;
  btCollisionDispatcher m_dispatcher{&m_config};
  btDbvtBroadphase m_broadphase;
  btSequentialImpulseConstraintSolver m_solver;
  CEngineRulesWorld m_world;
  std::vector<std::unique_ptr<btCollisionShape>> m_shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> m_states;
  std::vector<std::unique_ptr<btRigidBody>> m_rigid;
  std::vector<btRigidBody*> m_bodies;   // the scene's moving bodies, in the shared order
  std::vector<std::unique_ptr<btTypedConstraint>> m_joints;
};

template <class Scene>
int bodyCountOf(const Scene& s);
template <>
int bodyCountOf(const CPhysicsScene& s) {
  return int(s.bodies().size());
}
template <>
int bodyCountOf(const CBulletScene& s) {
  return s.bodyCount();
}

// One step with sleeping off: this engine's sleep timers wound back first.
void stepAwake(CPhysicsScene& s) {
  for (dxBody* b : s.bodies()) b->autoDisableTimer = 1.0f;
  s.step();
}
void stepAwake(CBulletScene& s) { s.step(); }
bool anyAwake(const CPhysicsScene& s) {
  for (const dxBody* b : s.bodies())
    if (BodyIsEnabled(b)) return true;
  return false;
}
bool anyAwake(const CBulletScene& s) { return s.anyAwake(); }

// Empty when both sides end the scene alike (see above), else the numbers.
std::string sceneDisagreement(EPhysicsScene kind) {
  CPhysicsScene ours(kind);
  CBulletScene theirs(kind);
  // The stack: the step at which each side's top box has dropped by a box
  // (1 ft: the stack has toppled), -1 while it stands.
  const int top = SPhysicsSceneShape::kStackBoxes - 1;
  const float topStart = SPhysicsSceneShape::stackBox(top).y;
  int fellA = -1, fellB = -1;
  for (int n = 0; n < kSceneSteps; ++n) {
    stepAwake(ours);
    stepAwake(theirs);
    if (kind == EPhysicsScene::BoxStack) {
      if (fellA < 0 && ours.position(top).y <= topStart - 1.0f) fellA = n;
      if (fellB < 0 && theirs.position(top).y <= topStart - 1.0f) fellB = n;
    }
  }
  char text[240];
  switch (kind) {
    case EPhysicsScene::BoxStack:
      if ((fellA < 0) != (fellB < 0) || std::abs(fellA - fellB) > 60) {
        std::snprintf(text, sizeof text, "the stack topples at %.2f s here, %.2f s on Bullet (-1: stands)",
                      fellA < 0 ? -1.0 : fellA / 60.0, fellB < 0 ? -1.0 : fellB / 60.0);
        return text;
      }
      if (fellA >= 0) return "";   // where each box of a toppled heap lies is chance
      for (int i = 0; i < SPhysicsSceneShape::kStackBoxes; ++i) {
        const float a = ours.position(i).y, b = theirs.position(i).y;
        if (std::fabs(a - b) > 0.1f) {
          std::snprintf(text, sizeof text, "box %d rests at %.3f ft here, %.3f ft on Bullet", i, a, b);
          return text;
        }
      }
      return "";
    case EPhysicsScene::SpherePile: {
      double a = 0, b = 0;
      for (int i = 0; i < bodyCountOf(ours); ++i) a += ours.position(i).y;
      for (int i = 0; i < bodyCountOf(theirs); ++i) b += theirs.position(i).y;
      a /= bodyCountOf(ours);
      b /= bodyCountOf(theirs);
      if (std::fabs(a - b) <= 0.1) return "";
      std::snprintf(text, sizeof text, "the pile's mean height is %.3f ft here, %.3f ft on Bullet", a, b);
      return text;
    }
    case EPhysicsScene::HangingChain: {
      const int end = SPhysicsSceneShape::kChainLinks - 1;
      const float a = ours.position(end).y, b = theirs.position(end).y;
      if (std::fabs(a - b) <= 0.5f) return "";
      std::snprintf(text, sizeof text, "the chain's end hangs at %.3f ft here, %.3f ft on Bullet", a, b);
      return text;
    }
  }
  return "";
}

const std::string& disagreementOf(EPhysicsScene kind) {
  static std::string text[3];
  static bool made[3] = {};
  const int k = int(kind);
  if (!made[k]) {
    text[k] = sceneDisagreement(kind);
    made[k] = true;
    if (!text[k].empty()) std::fprintf(stderr, "this engine and Bullet disagree: %s\n", text[k].c_str());
  }
  return text[k];
}

template <class Scene>
void sceneSteps(benchmark::State& state, EPhysicsScene kind) {
  const std::string& problem = disagreementOf(kind);
  std::unique_ptr<Scene> scene;
  int awakeSteps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scene.reset();
    scene = std::make_unique<Scene>(kind);
    awakeSteps = 0;
    state.ResumeTiming();
    for (int n = 0; n < kSceneSteps; ++n) {
      stepAwake(*scene);
      awakeSteps += anyAwake(*scene);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSceneSteps);
  state.counters["awake_s"] = awakeSteps / 60.0;
  state.counters["agrees"] = problem.empty() ? 1 : 0;
  if (!problem.empty()) state.SetLabel("DISAGREE: " + problem);
  switch (kind) {
    case EPhysicsScene::BoxStack: {
      const int top = SPhysicsSceneShape::kStackBoxes - 1;
      const CVector start = SPhysicsSceneShape::stackBox(top), end = scene->position(top);
      state.counters["top_drift_ft"] = std::hypot(end.x - start.x, end.z - start.z);
      state.counters["standing"] = std::fabs(end.y - start.y) < 0.25f ? 1 : 0;
      break;
    }
    case EPhysicsScene::SpherePile: {
      // Height, and how far the farthest sphere rolled from the pile's middle.
      double sum = 0, spread = 0;
      const CVector middle = SPhysicsSceneShape::pileSphere(SPhysicsSceneShape::kPileSide * SPhysicsSceneShape::kPileSide / 2);
      for (int i = 0; i < bodyCountOf(*scene); ++i) {
        const CVector p = scene->position(i);
        sum += p.y;
        spread = std::max(spread, double(std::hypot(p.x - middle.x, p.z - middle.z)));
      }
      state.counters["mean_height_ft"] = sum / bodyCountOf(*scene);
      state.counters["spread_ft"] = spread;
      break;
    }
    case EPhysicsScene::HangingChain:
      state.counters["end_height_ft"] = scene->position(SPhysicsSceneShape::kChainLinks - 1).y;
      break;
  }
  scene.reset();
}

void engineScene(benchmark::State& state, EPhysicsScene kind) { sceneSteps<CPhysicsScene>(state, kind); }
void bulletScene(benchmark::State& state, EPhysicsScene kind) { sceneSteps<CBulletScene>(state, kind); }

}  // namespace

BENCHMARK_CAPTURE(engineScene, BoxStack, EPhysicsScene::BoxStack)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bulletScene, BoxStack, EPhysicsScene::BoxStack)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engineScene, SpherePile, EPhysicsScene::SpherePile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bulletScene, SpherePile, EPhysicsScene::SpherePile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engineScene, HangingChain, EPhysicsScene::HangingChain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bulletScene, HangingChain, EPhysicsScene::HangingChain)->Unit(benchmark::kMillisecond);
