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
