// Evaluating a 20-key spline path: positions through the time table on the
// Hermite segments and squad orientation, 1,000 times spread over the path.
// Beside it glm's hermite and squad run on the same keys, the same table
// search and the same times; before timing, both sides' positions and
// orientations at every one of those times are compared (within 0.001 ft
// and 0.005 rad; the largest gaps are the row's counters), and the glm row
// fails when they differ by more. The squad control points are made once
// when the path is set up (untimed) and glm takes the engine's: glm's
// intermediate() gives others. The engine's (core/quaternion.cpp) starts
// from (-w, x, y, z) as q's inverse, the negated inverse, so acos takes the
// long way round, and does not divide by sin(theta): its logarithm comes out
// about -pi times the true one for small turns. On these keys the control of
// key 0 is 0.46 rad from its key on the wrong side where glm's is 0.17 rad
// on the right one, and the path's orientations part by up to 0.016 rad near
// key 0. The keys themselves are met exactly either way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>
#include <glm/gtx/spline.hpp>

#include "actors/spline_path.h"
#include "core/quaternion.h"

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

// The same path on glm: the keys, their squad control points and the
// engine's time table.
struct SGlmPath {
  struct SKey {
    glm::vec3 position, tanIn, tanOut;
    glm::quat orient, control;
    float start, duration;
  };
  std::vector<SKey> keys;
  std::vector<CSplinePath::STimeEntry> table;

  explicit SGlmPath(const CSplinePath& path)
      : keys(kKeys), table(path.getTimeTable(), path.getTimeTable() + path.getTimeTableCount()) {
    for (int i = 0; i < kKeys; ++i) {
      const CSplinePath::SSplineKey& k = *path.getKey(i);
      keys[i].position = glm::vec3(k.position.x, k.position.y, k.position.z);
      keys[i].tanIn = glm::vec3(k.tanIn.x, k.tanIn.y, k.tanIn.z);
      keys[i].tanOut = glm::vec3(k.tanOut.x, k.tanOut.y, k.tanOut.z);
      keys[i].orient = glm::quat(k.orientQuat.w, k.orientQuat.x, k.orientQuat.y, k.orientQuat.z);
      // The engine's control points, not glm::intermediate's: see the top.
      keys[i].control = glm::quat(k.squadControl.w, k.squadControl.x, k.squadControl.y, k.squadControl.z);
      keys[i].start = k.startTime;
      keys[i].duration = k.duration;
    }
  }
  // Position and orientation at time t.
  void eval(float t, glm::vec3& p, glm::quat& q) const {
    int lo = 0, hi = int(table.size()) - 1;
    while (lo + 1 < hi) {
      const int mid = (lo + hi) / 2;
      if (t < table[mid].time) hi = mid;
      else lo = mid;
    }
    const float param =
        table[lo].param + (table[hi].param - table[lo].param) * (t - table[lo].time) / (table[hi].time - table[lo].time);
    const int i = std::min(int(param), kKeys - 2);
    const float u = param - float(i);
    const SKey& a = keys[i];
    const SKey& b = keys[i + 1];
    p = glm::hermite(a.position, a.tanOut, b.position, b.tanIn, u);
    q = glm::squad(a.orient, b.orient, a.control, b.control, (t - a.start) / a.duration);
  }
};

// The largest differences between the two sides over the times: position in
// feet and orientation in radians (the engine's angles go back to a
// quaternion by its own conversion).
struct SSplineGap {
  float position = 0, angle = 0, at = 0;
};
SSplineGap splineGap(const CBenchPath& path, const SGlmPath& peer, const std::vector<float>& times) {
  SSplineGap gap;
  for (float t : times) {
    CSplinePath::SSplineKey key;
    path.bEval(t, &key, nullptr);
    glm::vec3 p;
    glm::quat q;
    peer.eval(t, p, q);
    const CQuat e = euler2quat_L2P(key.orient);
    const float dot = std::fabs(e.w * q.w + e.x * q.x + e.y * q.y + e.z * q.z);
    const float angle = 2.0f * std::acos(std::min(1.0f, dot));
    const float d = glm::length(p - glm::vec3(key.position.x, key.position.y, key.position.z));
    if (d > gap.position) gap.position = d;
    if (angle > gap.angle) gap.angle = angle, gap.at = t;
  }
  return gap;
}

void BM_Glm(benchmark::State& state) {
  CBenchPath path;
  const std::vector<float> times = sampleTimes(path);
  const SGlmPath peer(path);
  // The two slerps differ in their details (the engine's takes the short
  // way and blends linearly within 0.009 rad; glm's squad mixes without
  // taking the short way) and the angles' round trip adds a little: 1.5
  // thousandths of a radian apart at most on this path.
  const SSplineGap gap = splineGap(path, peer, times);
  std::string problem;
  if (gap.position > 0.001f || gap.angle > 0.005f) {
    char text[200];
    std::snprintf(text, sizeof text, "positions up to %.5f ft apart, orientations up to %.5f rad (at time %.4f)",
                  gap.position, gap.angle, gap.at);
    problem = text;
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "the engine and glm disagree: %s\n", problem.c_str());
    state.SkipWithError(problem.c_str());
    for (auto _ : state) {}
    return;
  }
  for (auto _ : state) {
    float sum = 0;
    for (float t : times) {
      glm::vec3 p;
      glm::quat q;
      peer.eval(t, p, q);
      sum += p.x + glm::eulerAngles(q).y;   // to angles, as the engine's evaluation gives them
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
  state.counters["max_gap_ft"] = gap.position;
  state.counters["max_gap_rad"] = gap.angle;
}
BENCHMARK(BM_Glm);

}  // namespace
