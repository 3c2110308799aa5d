// Throughput of the hot math operations on fixed inputs: point transforms,
// quaternion slerp, box tests and the fast square root (beside the runtime's).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/bounding_box.h"
#include "core/mathutil.h"
#include "core/quaternion.h"

namespace {

// Builds deterministic points from sines and cosines of the index, so every run sees the same
// inputs, with x within ±10, y within ±5 and z within ±20; for example, index 0 gives (0, 5, 0).
std::vector<CVector> makePoints(int n) {
  std::vector<CVector> points(n);
  for (int i = 0; i < n; ++i) {
    float f = float(i);
    points[i].set(std::sin(f) * 10.0f, std::cos(f * 0.7f) * 5.0f, std::sin(f * 1.3f) * 20.0f);
  }
  return points;
}

void BM_TransformPoints(benchmark::State& state) {
  // The output vector is sized before timing, so the loop measures only the transforms and not
  // allocation.
  std::vector<CVector> points = makePoints(1024), out(1024);
  CXForm x;
  x.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0.3f, 1.2f, -0.4f));
  for (auto _ : state) {
    for (size_t i = 0; i < points.size(); ++i) out[i] = x.transform(points[i]);
    // Passing the output buffer to DoNotOptimize keeps the stores from being dropped as unused.
    benchmark::DoNotOptimize(out.data());
  }
  // Reports throughput per point, which is iterations times 1024.
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_TransformPoints);

void BM_TransformPointsRaw4x4(benchmark::State& state) {
  std::vector<CVector> points = makePoints(1024), out(1024);
  CXForm x;
  x.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0.3f, 1.2f, -0.4f));
  for (auto _ : state) {
    // Hands the transform's matrix storage to the free function as a flat float pointer, so it can
    // be timed against the member call above.
    for (size_t i = 0; i < points.size(); ++i) transformVectorBy4x4Matrix(out[i], points[i], &x.m[0][0]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_TransformPointsRaw4x4);

void BM_Slerp(benchmark::State& state) {
  CQuat a = euler2quat_L2P(CEulerAngles(0.3f, 1.2f, -0.4f));
  CQuat b = euler2quat_L2P(CEulerAngles(-0.5f, 2.0f, 0.9f));
  float t = 0.0f;
  for (auto _ : state) {
    // t steps by 0.001 and wraps back to 0.001 before reaching 1, so it stays in (0, 1) and
    // changes on each iteration.
    t += 0.001f;
    if (t >= 1.0f) t = 0.001f;
    benchmark::DoNotOptimize(slerp(a, b, t));
  }
}
BENCHMARK(BM_Slerp);

void BM_BoxRayIntersect(benchmark::State& state) {
  const CBoundingBox3D box = {{-1, -1, -1}, {1, 1, 1}};
  std::vector<CVector> starts = makePoints(1024);
  CVector normal;
  for (auto _ : state) {
    // Each ray starts at a sample point and its direction -s points back through the origin, which
    // is the box centre.
    for (const CVector& s : starts) benchmark::DoNotOptimize(box.rayIntersect(s, -s, &normal));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(starts.size()));
}
BENCHMARK(BM_BoxRayIntersect);

void BM_BoxesIntersect(benchmark::State& state) {
  const CBoundingBox3D box = {{-1, -0.5f, -2}, {1, 0.5f, 2}};
  std::vector<CVector> positions = makePoints(256);
  CXForm x;
  x.setupLocalToParent(vzero, CEulerAngles(0.3f, 1.2f, -0.4f));
  CMatrix rot;
  // Copies the upper-left 3x3 of the transform into rot transposed.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rot.m[i][j] = x.m[j][i];
  CMatrix id;
  id.identity();
  for (auto _ : state) {
    // Scaling by 0.2 keeps the second box's centre within about ±2, ±1 and ±4 of the first box,
    // which sits at the origin with identity orientation.
    for (const CVector& p : positions) benchmark::DoNotOptimize(boxesIntersect(box, vzero, id, box, p * 0.2f, rot));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(positions.size()));
}
BENCHMARK(BM_BoxesIntersect);

void BM_TransformedBox(benchmark::State& state) {
  const CBoundingBox3D box = {{-1, -0.5f, -2}, {1, 0.5f, 2}};
  CXForm x;
  x.setupLocalToParent(CVector(4, 5, 6), CEulerAngles(0.3f, 1.2f, -0.4f));
  CBoundingBox3D out;
  for (auto _ : state) {
    // With no item count set, this benchmark reports the time per single box transform.
    out.setToTransformedBox(box, x);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TransformedBox);

void BM_SqrtfWii(benchmark::State& state) {
  std::vector<float> xs(1024);
  // Inputs run from 0.01 up to 0.01 + 1023 × 1.7 = 1739.11, so none is zero or negative.
  for (size_t i = 0; i < xs.size(); ++i) xs[i] = 0.01f + float(i) * 1.7f;
  for (auto _ : state) {
    float sum = 0.0f;
    // Summing the results and passing the sum to DoNotOptimize keeps every call from being
    // removed.
    for (float x : xs) sum += sqrtfWii(x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(xs.size()));
}
BENCHMARK(BM_SqrtfWii);

void BM_StdSqrt(benchmark::State& state) {
  std::vector<float> xs(1024);
  // Uses the same inputs as BM_SqrtfWii, so the two timings compare directly.
  for (size_t i = 0; i < xs.size(); ++i) xs[i] = 0.01f + float(i) * 1.7f;
  for (auto _ : state) {
    float sum = 0.0f;
    for (float x : xs) sum += std::sqrt(x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(xs.size()));
}
BENCHMARK(BM_StdSqrt);

}  // namespace
