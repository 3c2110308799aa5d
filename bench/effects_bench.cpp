// Particle update throughput: one effect instance holding 10,000 live
// particles (a continuous emitter of 5,000 a second on a sphere, lifetimes of
// 2 s, a random initial velocity, gravity, linear drag, colour and size over
// life), one process of the instance per iteration at 60 frames a second.
// Reports the time per frame and, as "per_particle", the time per live
// particle. The quad build that draws them comes with the renderers.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/memory_stream.h"
#include "core/random.h"
#include "effects/particle_system.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_variables.h"
#include "tools/pyb_writer.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

SPybEffect particleEffect() {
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
  e.own.children = {0};
  return e;
}

void BM_ParticleFrame(benchmark::State& state) {
  gPyrelle->init();
  gRandomNumber.store(12345);
  const PybBytes bytes = writePyb(particleEffect());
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
  // Three seconds: births and deaths balance at rate x lifetime.
  for (int i = 0; i < 180; ++i) effect->process(kFrame, instance.get());
  int64_t particles = 0;
  for (auto _ : state) {
    effect->process(kFrame, instance.get());
    particles += system->getParticleCount(instance.get());
  }
  state.counters["particles"] = double(system->getParticleCount(instance.get()));
  state.counters["per_particle"] =
      benchmark::Counter(double(particles), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(particles);
  instance->destroy();
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
