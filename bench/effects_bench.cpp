// Particle update throughput: one effect instance holding 10,000 live
// particles (a continuous emitter of 5,000 a second on a sphere, lifetimes of
// 2 s, a random initial velocity, gravity, linear drag, colour and size over
// life), one process of the instance per iteration at 60 frames a second.
// Reports the time per frame and, as "per_particle", the time per live
// particle. BM_ParticleFrameWithQuads adds a quad renderer and times the
// update and the quad build together: every particle drawn as a textured quad
// into CQuadBuilder3 batches handed to a back end that discards them.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/memory_stream.h"
#include "core/random.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "render/back_end_table.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "effects/particle_system.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_variables.h"
#include "tools/pyb_writer.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

SPybEffect particleEffect(bool drawn = false) {
  SPybEffect e;
  // Variables: 0 rate, 1 lifetime, 2 initial velocity, 3 gravity, 4 drag, 5 size curve.
  const float low[3] = {-2, 8, -2}, high[3] = {2, 12, 2};
  e.variables = {pybFloatConstant(5000), pybFloatConstant(2), pybVectorBox(low, high, false),
                 pybVectorConstant(0, -32, 0), pybFloatConstant(0.1f),
                 pybFloatConstantCurve(pybDynamicConstant(2.0f, 1))};
  SPybModuleHeader system;
  system.frame = -2;
  system.children = {1, 2, 3, 4, 5, 6, 7};
  e.modules.push_back(pybParticleSystem({}, system));
  SPybEmitter emitter;
  emitter.alongNormal = false;
  emitter.rate = 0;
  SPybModuleHeader onSphere;
  onSphere.frame = -2;
  onSphere.shape = pybSphereShape(1.0f);
  e.modules.push_back(pybEmitter(emitter, onSphere));
  e.modules.push_back(pybLifetime(1));
  e.modules.push_back(pybInitialVelocity(2));
  e.modules.push_back(pybAcceleration(3));
  e.modules.push_back(pybDrag(4, 0));
  e.modules.push_back(pybColorModule(pybColorTrack(1, {{0, 1, 1, 1, 1}, {0.5f, 1, 1, 0.5f, 0}, {1, 0, 0.5f, 0, 0}}), false));
  e.modules.push_back(pybSizeMultiplier(5, 5, -3));
  if (drawn) {
    SPybQuadRenderer quads;
    quads.blendMode = 1;
    SPybModuleHeader inWorld;
    inWorld.frame = -2;
    e.modules.push_back(pybQuadRenderer(quads, inWorld));
    e.modules[0].header.children.push_back(8);
  }
  e.own.children = {0};
  return e;
}

// The render API in hardware mode over the real back end (the GPU run by
// hand: only texture set-up and state reach it), its white texture cached,
// with a quadList slot that only counts vertices.
int64_t gQuadVertices = 0;
struct SDiscardingRenderer {
  SDiscardingRenderer() : fifo(0x40000, 0) {
    hostGXSetGpuMode(kGXGpuManual);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    CMini3D::init();
    initTexture(768);
    String error;
    loadDLL(error);
    APImode = 1;
    CMini3D::setValidStates();
    CMini3D::cache2DTextures();
    gAPIDLLTable.pAPIDLLquadList = [](const CVertexDesc*, const void*, int n, int) {
      gQuadVertices += n;
      return 1;
    };
    CMini3D::setViewPosition(CVector(0, 5, -30));
  }
  ~SDiscardingRenderer() {
    killTexture();
    unloadDLL();
    CMini3D::kill();
    hostGXShutdown();
  }
  std::vector<uint8_t> fifo;
};

void runParticleFrames(benchmark::State& state, bool drawn) {
  gPyrelle->init();
  gRandomNumber.store(12345);
  std::unique_ptr<SDiscardingRenderer> renderer;
  if (drawn) renderer = std::make_unique<SDiscardingRenderer>();
  const PybBytes bytes = writePyb(particleEffect(drawn));
  auto effect = std::make_unique<CEffect>();
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  effect->loadBinary(in);
  effect->cache();
  auto instance = std::make_unique<CEffectInstance>();
  instance->useGarbageHeap = false;   // the records outgrow the effects heap
  if (!effect->setupEffectInstance(instance.get())) {
    state.SkipWithError("no instance memory");
    return;
  }
  instance->state = CEffectInstance::eActive;
  auto* system = static_cast<CParticleSystem*>(effect->modules[0]);
  CPyrelleModule* quads = drawn ? effect->modules[8] : nullptr;
  SDisplayListCallbackInfo info;
  info.mode = 0;
  // Three seconds: births and deaths balance at rate x lifetime.
  for (int i = 0; i < 180; ++i) effect->process(kFrame, instance.get());
  int64_t particles = 0;
  gQuadVertices = 0;
  for (auto _ : state) {
    effect->process(kFrame, instance.get());
    if (quads) quads->render(&info, instance.get());
    particles += system->getParticleCount(instance.get());
  }
  state.counters["particles"] = double(system->getParticleCount(instance.get()));
  state.counters["per_particle"] =
      benchmark::Counter(double(particles), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (drawn) state.counters["quads"] = benchmark::Counter(double(gQuadVertices / 4), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(particles);
  instance->destroy();
}

void BM_ParticleFrame(benchmark::State& state) { runParticleFrames(state, false); }
void BM_ParticleFrameWithQuads(benchmark::State& state) { runParticleFrames(state, true); }

BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleFrameWithQuads)->Unit(benchmark::kMicrosecond);

}  // namespace
