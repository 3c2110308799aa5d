// Evaluating a 20-key spline path: positions through the time table on the
// Hermite segments and squad orientation, 1,000 times spread over the path.
// Beside it glm's hermite and squad run on the same keys, the same table
// search and the same times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>
#include <glm/gtx/spline.hpp>

#include "actors/spline_path.h"

namespace {

constexpr int kKeys = 20;
constexpr int kSamples = 1000;

class CBenchPath : public CSplinePath {
public:
  CBenchPath() : CSplinePath(int(sizeof(SSplineKey))) {
    orientInterpolation = 3;   // squad
    setKeyCount(kKeys);
    for (int i = 0; i < kKeys; ++i) {
      SSplineKey* k = getKey(i);
      const float a = 0.7f * float(i);
      k->position = CVector(10.0f * std::cos(a) + float(i), 2.0f * std::sin(1.3f * a), 10.0f * std::sin(a));
      k->orient = CEulerAngles(0.3f * std::sin(a), a, 0.2f * std::cos(a));
      k->duration = 0.5f + 0.05f * float(i % 7);
    }
    setupPath();
  }
};

std::vector<float> sampleTimes(const CSplinePath& path) {
  std::vector<float> times(kSamples);
  for (int i = 0; i < kSamples; ++i) times[i] = path.getTotalTime() * (float(i) + 0.5f) / float(kSamples);
  return times;
}

void BM_SplinePath(benchmark::State& state) {
  CBenchPath path;
  const std::vector<float> times = sampleTimes(path);
  for (auto _ : state) {
    float sum = 0;
    for (float t : times) {
      CSplinePath::SSplineKey key;
      path.bEval(t, &key, nullptr);
      sum += key.position.x + key.orient.heading;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_SplinePath);

void BM_Glm(benchmark::State& state) {
  CBenchPath path;
  const std::vector<float> times = sampleTimes(path);
  struct SKey {
    glm::vec3 position, tanIn, tanOut;
    glm::quat orient, control;
    float start, duration;
  };
  std::vector<SKey> keys(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    const CSplinePath::SSplineKey& k = *path.getKey(i);
    keys[i].position = glm::vec3(k.position.x, k.position.y, k.position.z);
    keys[i].tanIn = glm::vec3(k.tanIn.x, k.tanIn.y, k.tanIn.z);
    keys[i].tanOut = glm::vec3(k.tanOut.x, k.tanOut.y, k.tanOut.z);
    keys[i].orient = glm::quat(k.orientQuat.w, k.orientQuat.x, k.orientQuat.y, k.orientQuat.z);
    keys[i].start = k.startTime;
    keys[i].duration = k.duration;
  }
  for (int i = 0; i < kKeys; ++i)
    keys[i].control = glm::intermediate(keys[std::max(i - 1, 0)].orient, keys[i].orient,
                                        keys[std::min(i + 1, kKeys - 1)].orient);
  const std::vector<CSplinePath::STimeEntry> table(path.getTimeTable(),
                                                   path.getTimeTable() + path.getTimeTableCount());
  for (auto _ : state) {
    float sum = 0;
    for (float t : times) {
      int lo = 0, hi = int(table.size()) - 1;
      while (lo + 1 < hi) {
        const int mid = (lo + hi) / 2;
        if (t < table[mid].time) hi = mid;
        else lo = mid;
      }
      const float param = table[lo].param + (table[hi].param - table[lo].param) * (t - table[lo].time) /
                                                (table[hi].time - table[lo].time);
      const int i = std::min(int(param), kKeys - 2);
      const float u = param - float(i);
      const SKey& a = keys[i];
      const SKey& b = keys[i + 1];
      const glm::vec3 p = glm::hermite(a.position, a.tanOut, b.position, b.tanIn, u);
      const float w = (t - a.start) / a.duration;
      const glm::vec3 angles = glm::eulerAngles(glm::squad(a.orient, b.orient, a.control, b.control, w));
      sum += p.x + angles.y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_Glm);

}  // namespace
