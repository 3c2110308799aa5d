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
