// One second of cloth: the curtain actor's 21 x 21 sheet (10 x 10 ft at
// patch 0.5, the top row pinned) in wind with two characters standing in it,
// against a Bullet 3 soft-body patch of the same grid (Debian libbullet-dev)
// with the same pins and two capsules, both stepped 30 times at 1/60 s (the
// curtain steps half of each 1/30 s frame). The curtain draws a new wind
// every 0.1 s.
// Bullet does the curtain's work: gravity 96 ft/s^2, the curtain's damping,
// and no aerodynamic model (the curtain has none): each step the Bullet side
// pushes every free node as the curtain pushes a vertex (the wind the
// curtain drew at that step, replayed from an untimed run of it, times 1.6
// with a gust of +-50% drawn per node, less a drag of 9 per second). Its
// links are the curtain's (across and down, no diagonals) and take 20
// passes to come near the length the curtain's one pass down from the
// pinned row holds them at. Bullet's world and capsules are made once, so
// the capsules' distance field (its collision cache) is built in the
// untimed first run and kept; each timed run gets a fresh patch, made and
// freed outside the timing, as the curtain is.
// Before timing, one run of each is compared: the top rows still in place,
// the free vertices' mean offset within 0.3 ft on each axis and their mean
// distance moved within 30%. A disagreement is printed, labels both rows
// "DISAGREE: ..." and sets their "agrees" counter to 0; they are still
// timed. They disagree (2026-12-15): the curtain's vertices move 0.85 ft on
// average, its sheet lifted 0.34 ft and blown 0.24 ft downwind, Bullet's
// 0.39 ft and 0.04 downwind. Their collisions differ: Bullet's capsules
// hold the sheet back against the wind (without them its sheet moves 0.83
// ft, 0.82 downwind), while the curtain puts a vertex found in a
// capsule on its surface (sideways from the axis, or out over the cap) and
// adds the whole correction over the step to its velocity, so the sheet
// flows round and over the characters. That is the curtain's own model, not
// something Bullet's soft body has a setting for.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "actors/curtain.h"
#include "core/scratch_memory.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/vi/vi.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "tools/material_writer.h"

namespace {

constexpr int kFrames = 30;
constexpr float kFrameTime = 1.0f / 30.0f;
constexpr float kStep = kFrameTime * 0.5f;

class CStandingCharacter : public CCharacterBase {
public:
  float getCapsuleHeight() override { return 6.0f; }
  float getCapsuleRadius() override { return 1.0f; }
  int getDeadState() override { return 0; }
  CVector getInertialVelocity() override { return CVector(0, 0, 0); }
};

// The engine side: a disc with the curtain's material, the physics and a game object.
struct CurtainScene {
  CurtainScene() {
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      disc.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    disc.add("materials/bowl_chrome1.mtb", writeMaterialRecord(plain));
    disc.mount();
    CMaterialCache::init();
    game = std::make_unique<CGameBase>();
    for (int i = 0; i < 2; ++i) {
      characters[i].pos = CVector(i == 0 ? -2.0f : 2.5f, 0.0f, 0.3f);
      game->characterList[i] = &characters[i];
    }
    game->characterCount = 2;
  }
  ~CurtainScene() {
    game->characterCount = 0;
    game.reset();
    CMaterialCache::kill();
    gPhysics->kill();
  }
  std::vector<uint8_t> fifo;
  DiscTestTree disc;
  std::unique_ptr<CGameBase> game;
  CStandingCharacter characters[2];
};

std::unique_ptr<CCurtain> makeCurtain(String& error) {
  auto curtain = std::make_unique<CCurtain>();
  curtain->curtainSize = CVector(10, 10, 0);
  curtain->patchSize = 0.5f;
  CStrList warnings;
  if (!curtain->setup(error, warnings)) return nullptr;
  curtain->setMaxWind(CVector(0.5f, 0.0f, 1.0f));
  curtain->setMinWind(CVector(-0.5f, 0.0f, 0.5f));
  // A new wind every 0.1 s: at the default 0.5 s the first is drawn only
  // after the run's 30 steps, and the sheet would hang in still air.
  curtain->setWindTime(0.1f);
  return curtain;
}

// The curtain's step, as the Bullet side applies it: gravity 96 ft/s^2,
// the wind (stored units) times 1.6 with a gust of +-50% drawn per vertex,
// a drag of 9 per second, and the velocity scaled by
// 1 - 180 (1 - sqrt(dampen)) h each step (dampen 0.99).
constexpr float kCurtainGravity = 96.0f, kWindGain = 1.6f, kDrag = 9.0f;
const float kDamping = 180.0f * (1.0f - std::sqrt(0.99f)) * kStep;

// How a sheet ended: the mean offset of its free vertices from where they
// started (ft), and how far its pinned top row moved.
struct SSheetEnd {
  CVector meanOffset{0, 0, 0};
  float meanMoved = 0;     // mean distance a free vertex moved, ft
  float pinnedDrift = 0;
};

// One second of the engine's curtain, untimed: its end, and the wind it drew
// at each step (the Bullet side replays it).
struct SCurtainReference {
  SSheetEnd end;
  std::vector<CVector> winds;
  std::string error;
};
const SCurtainReference& curtainReference(CurtainScene& scene) {
  static SCurtainReference r = [&] {
    SCurtainReference out;
    String error;
    auto curtain = makeCurtain(error);
    if (!curtain) {
      out.error = static_cast<const char*>(error);
      return out;
    }
    std::vector<CVector> start(size_t(curtain->vertexCount));
    for (int i = 0; i < curtain->vertexCount; ++i) start[size_t(i)] = curtain->vertices[i].world;
    for (int f = 0; f < kFrames; ++f) {
      curtain->lastVisibleFrame = gFrameNumber;
      curtain->process(kFrameTime);
      out.winds.push_back(curtain->wind);
    }
    int free = 0;
    for (int i = 0; i < curtain->vertexCount; ++i) {
      const CVector d = curtain->vertices[i].world - start[size_t(i)];
      if (curtain->vertices[i].pinned) {
        out.end.pinnedDrift = std::max(out.end.pinnedDrift, d.length());
      } else {
        out.end.meanOffset = out.end.meanOffset + d;
        out.end.meanMoved += d.length();
        ++free;
      }
    }
    if (free) out.end.meanOffset = out.end.meanOffset * (1.0f / float(free)), out.end.meanMoved /= float(free);
    return out;
  }();
  return r;
}

// Bullet's side: a world with the two standing capsules, made once, so that
// its collision cache (the capsules' sparse distance field) is built in the
// untimed first run and kept; each run adds a fresh patch.
struct SBulletCurtain {
  btSoftBodyRigidBodyCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btSoftRigidDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btCapsuleShape capsule{1.0f, 4.0f};
  std::vector<std::unique_ptr<btRigidBody>> standing;
  uint32_t seed = 1;

  SBulletCurtain() {
    world.setGravity(btVector3(0, -kCurtainGravity, 0));
    btSoftBodyWorldInfo& info = world.getWorldInfo();
    info.m_gravity = btVector3(0, -kCurtainGravity, 0);
    info.m_sparsesdf.Initialize();
    for (float x : {-2.0f, 2.5f}) {
      btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, &capsule);
      ci.m_startWorldTransform.setOrigin(btVector3(x, 3, 0.3f));
      standing.push_back(std::make_unique<btRigidBody>(ci));
      world.addRigidBody(standing.back().get());
    }
  }
  ~SBulletCurtain() {
    for (auto& b : standing) world.removeRigidBody(b.get());
  }
  // The patch: the curtain's grid, top row pinned, the curtain's links
  // (across and down, no diagonals), the curtain's damping; no aerodynamic
  // model (the curtain has none: its wind is a push on each vertex, applied
  // below).
  btSoftBody* makePatch() {
    btSoftBody* patch = btSoftBodyHelpers::CreatePatch(world.getWorldInfo(), btVector3(-5, 10, 0), btVector3(5, 10, 0),
                                                       btVector3(-5, 0, 0), btVector3(5, 0, 0), 21, 21, 0, false);
    for (int i = 0; i < patch->m_nodes.size(); ++i)
      if (patch->m_nodes[i].m_x.y() > 9.999f) patch->setMass(i, 0);
    patch->m_cfg.collisions |= btSoftBody::fCollision::SDF_RS;
    patch->m_cfg.kDP = kDamping;
    // The curtain's one pass down from the pinned row holds every link at
    // its length; Bullet's passes relax all links together, and its sheet
    // stretches under the curtain's gravity unless it makes many (the free
    // vertices' mean travel in the compared run: 1.96 ft at 1 pass, 0.67
    // at 5, 0.47 at 10, 0.39 at 20).
    patch->m_cfg.piterations = 20;
    world.addSoftBody(patch);
    return patch;
  }
  void removePatch(btSoftBody* patch) {
    world.removeSoftBody(patch);
    delete patch;
  }
  // The curtain's 30 steps, with its winds.
  void run(btSoftBody* patch, const std::vector<CVector>& winds) {
    for (int f = 0; f < kFrames; ++f) {
      const CVector& w = winds[size_t(f)];
      for (int i = 0; i < patch->m_nodes.size(); ++i) {
        btSoftBody::Node& n = patch->m_nodes[i];
        if (n.m_im <= 0) continue;
        seed = seed * 1664525u + 1013904223u;
        const float gust = 1.0f + (float(seed >> 8) * (1.0f / 16777216.0f) - 0.5f);
        const btVector3 push = btVector3(w.x, w.y, w.z) * (kWindGain * gust) - n.m_v * kDrag;
        patch->addForce(push / n.m_im, i);
      }
      world.stepSimulation(kStep, 0, kStep);
    }
  }
  SSheetEnd end(const btSoftBody* patch, const btSoftBody* fresh) const {
    SSheetEnd e;
    int free = 0;
    for (int i = 0; i < patch->m_nodes.size(); ++i) {
      const btVector3 d = patch->m_nodes[i].m_x - fresh->m_nodes[i].m_x;
      if (patch->m_nodes[i].m_im <= 0) {
        e.pinnedDrift = std::max(e.pinnedDrift, float(d.length()));
      } else {
        e.meanOffset = e.meanOffset + CVector(d.x(), d.y(), d.z());
        e.meanMoved += float(d.length());
        ++free;
      }
    }
    if (free) e.meanOffset = e.meanOffset * (1.0f / float(free)), e.meanMoved /= float(free);
    return e;
  }
};

// Empty when the two sheets end alike: the pinned rows in place (within
// 0.01 ft), the free vertices' mean offset within 0.3 ft on each axis and
// their mean distance moved within 30% (the gusts are drawn apart, and the
// two solvers and collisions differ in their details); else the numbers.
std::string sheetDisagreement(const SSheetEnd& ours, const SSheetEnd& theirs) {
  const CVector d = ours.meanOffset - theirs.meanOffset;
  if (ours.pinnedDrift <= 0.01f && theirs.pinnedDrift <= 0.01f && std::fabs(d.x) <= 0.3f &&
      std::fabs(d.y) <= 0.3f && std::fabs(d.z) <= 0.3f &&
      std::fabs(ours.meanMoved - theirs.meanMoved) <= 0.3f * std::max(ours.meanMoved, theirs.meanMoved))
    return "";
  char text[300];
  std::snprintf(text, sizeof text,
                "mean offset (%.3f, %.3f, %.3f) ft here, (%.3f, %.3f, %.3f) on Bullet; moved %.3f and %.3f ft; "
                "top rows moved %.3f and %.3f ft",
                ours.meanOffset.x, ours.meanOffset.y, ours.meanOffset.z, theirs.meanOffset.x, theirs.meanOffset.y,
                theirs.meanOffset.z, ours.meanMoved, theirs.meanMoved, ours.pinnedDrift, theirs.pinnedDrift);
  return text;
}

const std::string& disagreement(CurtainScene& scene, SBulletCurtain& bullet) {
  static const std::string text = [&] {
    const SCurtainReference& ref = curtainReference(scene);
    if (!ref.error.empty()) return "the curtain's set-up failed: " + ref.error;
    btSoftBody* patch = bullet.makePatch();
    btSoftBody* fresh = btSoftBodyHelpers::CreatePatch(bullet.world.getWorldInfo(), btVector3(-5, 10, 0),
                                                       btVector3(5, 10, 0), btVector3(-5, 0, 0), btVector3(5, 0, 0),
                                                       21, 21, 0, false);
    bullet.run(patch, ref.winds);
    const SSheetEnd theirs = bullet.end(patch, fresh);
    delete fresh;
    bullet.removePatch(patch);
    std::string problem = sheetDisagreement(ref.end, theirs);
    if (!problem.empty()) std::fprintf(stderr, "the curtain and Bullet disagree: %s\n", problem.c_str());
    return problem;
  }();
  return text;
}

CurtainScene& curtainScene() {
  static CurtainScene scene;
  return scene;
}
SBulletCurtain& bulletCurtain() {
  static SBulletCurtain bullet;
  return bullet;
}

// Labels the row when the sheets disagree; it is still timed, for what it is.
void labelAgreement(benchmark::State& state) {
  const std::string& problem = disagreement(curtainScene(), bulletCurtain());
  state.counters["agrees"] = problem.empty() ? 1 : 0;
  if (!problem.empty()) state.SetLabel("DISAGREE: " + problem);
}

void BM_CurtainSecond(benchmark::State& state) {
  labelAgreement(state);
  for (auto _ : state) {
    state.PauseTiming();
    String error;
    auto curtain = makeCurtain(error);
    state.ResumeTiming();
    for (int f = 0; f < kFrames; ++f) {
      curtain->lastVisibleFrame = gFrameNumber;
      curtain->process(kFrameTime);
    }
    benchmark::DoNotOptimize(curtain->vertices[220].world.z);
    state.PauseTiming();
    curtain.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["vertices"] = 441;
}
BENCHMARK(BM_CurtainSecond)->Unit(benchmark::kMicrosecond);

void BM_BulletPatchSecond(benchmark::State& state) {
  labelAgreement(state);
  SBulletCurtain& bullet = bulletCurtain();
  const std::vector<CVector>& winds = curtainReference(curtainScene()).winds;
  for (auto _ : state) {
    state.PauseTiming();
    btSoftBody* patch = bullet.makePatch();
    state.ResumeTiming();
    bullet.run(patch, winds);
    benchmark::DoNotOptimize(patch->m_nodes[220].m_x.z());
    state.PauseTiming();
    bullet.removePatch(patch);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["vertices"] = 441;
}
BENCHMARK(BM_BulletPatchSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
