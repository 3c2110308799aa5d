// One second of cloth: the curtain actor's 21 x 21 sheet (10 x 10 ft at
// patch 0.5, the top row pinned) in wind with two characters standing in it,
// against a Bullet 3 soft-body patch of the same grid (Debian libbullet-dev)
// with the same pins, wind and two capsules, both stepped 30 times at 1/60 s
// (the curtain steps half of each 1/30 s frame).

#include <benchmark/benchmark.h>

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

void BM_CurtainSecond(benchmark::State& state) {
  CurtainScene scene;
  for (auto _ : state) {
    state.PauseTiming();
    auto curtain = std::make_unique<CCurtain>();
    curtain->curtainSize = CVector(10, 10, 0);
    curtain->patchSize = 0.5f;
    String error;
    CStrList warnings;
    if (!curtain->setup(error, warnings)) state.SkipWithError(static_cast<const char*>(error));
    curtain->setMaxWind(CVector(0.5f, 0.0f, 1.0f));
    curtain->setMinWind(CVector(-0.5f, 0.0f, 0.5f));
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
  for (auto _ : state) {
    state.PauseTiming();
    btSoftBodyRigidBodyCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -32, 0));
    btSoftBodyWorldInfo& info = world.getWorldInfo();
    info.m_gravity = btVector3(0, -32, 0);
    info.m_sparsesdf.Initialize();
    btSoftBody* patch = btSoftBodyHelpers::CreatePatch(info, btVector3(-5, 10, 0), btVector3(5, 10, 0),
                                                       btVector3(-5, 0, 0), btVector3(5, 0, 0), 21, 21, 0, true);
    for (int i = 0; i < patch->m_nodes.size(); ++i)
      if (patch->m_nodes[i].m_x.y() > 9.999f) patch->setMass(i, 0);
    patch->m_cfg.aeromodel = btSoftBody::eAeroModel::V_TwoSided;
    patch->m_cfg.collisions |= btSoftBody::fCollision::SDF_RS;
    patch->m_cfg.kDP = 0.01f;
    patch->setWindVelocity(btVector3(0, 0, 24));
    world.addSoftBody(patch);
    btCapsuleShape capsule(1.0f, 4.0f);
    std::vector<std::unique_ptr<btRigidBody>> standing;
    for (float x : {-2.0f, 2.5f}) {
      btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, &capsule);
      ci.m_startWorldTransform.setOrigin(btVector3(x, 3, 0.3f));
      standing.push_back(std::make_unique<btRigidBody>(ci));
      world.addRigidBody(standing.back().get());
    }
    state.ResumeTiming();
    for (int f = 0; f < kFrames; ++f) world.stepSimulation(kStep, 0, kStep);
    benchmark::DoNotOptimize(patch->m_nodes[220].m_x.z());
    state.PauseTiming();
    for (auto& b : standing) world.removeRigidBody(b.get());
    world.removeSoftBody(patch);
    delete patch;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["vertices"] = 441;
}
BENCHMARK(BM_BulletPatchSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
