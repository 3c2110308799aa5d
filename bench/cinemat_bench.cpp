// Applying streamed-cinematic frames: 20 skinned actors of 40 bones each, the
// root interpolated (Euler angles to quaternions, slerp, back) and every part
// matched to its bone (the hint, else a search by name hash) and set in body
// space. Beside it the interpolation kernel alone, on the engine's maths and
// on glm's, over the same samples; before timing, the two kernels' angles are
// compared within 1e-3 radians and a disagreement fails both rows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "anim/skeleton.h"
#include "anim/skeleton_model.h"
#include "anim/skeleton_modelinstance.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "core/scratch_memory.h"
#include "core/string_utils.h"
#include "framework/actor.h"
#include "framework/streaming_cinemat.h"

namespace {

constexpr int kElements = 20;
constexpr int kParts = 40;
constexpr int kFrames = 64;

class CBenchModel : public CDeformableModel {
public:
  void use(CSkeleton* s) {
    s->addRef();
    skeleton = s;
  }
};

class CBenchActor : public CActor {
public:
  CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
  CDeformableModelInstance model;
};

float unit(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return float(seed >> 8) / float(1u << 24);
}

CStreamingCinemat::SSample sample(uint32_t& seed) {
  CStreamingCinemat::SSample s;
  s.position = CVector(unit(seed) * 4 - 2, unit(seed) * 4, unit(seed) * 4 - 2);
  s.angles = CEulerAngles(unit(seed) * 2.0f - 1.0f, unit(seed) * 6.0f - 3.0f, unit(seed) * 1.0f - 0.5f);
  return s;
}

struct Scene {
  CSkeleton skeleton;
  CBenchModel model;
  CBenchActor actors[kElements];
  CStreamingCinemat::CElement elements[kElements];
  std::vector<CStreamingCinemat::SSample> frames;   // [frame][element][0 root, 1.. parts]
  bool agree = true;
  char disagreement[160] = "";

  Scene() {
    if (!gScratchMemory) initScratchMemory();
    skeleton.boneCount = kParts;
    for (int i = 0; i < kParts; ++i) {
      skeleton.bones[i].parent = i == 0 ? -1 : (i - 1) / 2;
      skeleton.bones[i].lastDescendant = i;
      std::snprintf(skeleton.bones[i].name, 24, "bone%d", i);
      skeleton.bones[i].hash = computeStringHashIgnoreCase(skeleton.bones[i].name, 0);
      skeleton.bones[i].canonical.identity();
    }
    skeleton.computeBoneMatchupLists();
    skeleton.allBones.reset(&skeleton, -1, 1.0f);
    model.boneCount = kParts;
    for (int i = 0; i < kParts; ++i) model.boneOffsets[i] = CVector(0.0f, i == 0 ? 0.0f : 0.5f, 0.0f);
    model.use(&skeleton);
    uint32_t seed = 12345;
    for (int e = 0; e < kElements; ++e) {
      actors[e].model.setModelPtr(&model);
      actors[e].flags |= CActorBase::eFlag_CinematControl;
      CStreamingCinemat::CElement& el = elements[e];
      el.kind = CStreamingCinemat::eElement_Skinned;
      el.actor = HActor(&actors[e]);
      // Parts in the file's order, which is not the skeleton's: half the
      // hints are stale, so the first frame searches by hash.
      for (int p = 0; p < kParts; ++p) {
        CStreamingCinemat::SPart& part = el.parts.add();
        part = CStreamingCinemat::SPart();
        const int bone = (p * 7) % kParts;
        part.hash = skeleton.bones[bone].hash;
        part.hint = p % 2 ? bone : (bone + 1) % kParts;
      }
    }
    for (int f = 0; f < kFrames; ++f)
      for (int e = 0; e < kElements; ++e)
        for (int p = 0; p <= kParts; ++p) frames.push_back(sample(seed));
  }
  const CStreamingCinemat::SSample& at(int frame, int element, int part) const {
    return frames[(size_t(frame % kFrames) * kElements + size_t(element)) * (kParts + 1) + size_t(part)];
  }
  // One frame: each element's current and next samples, then apply.
  void apply(int frame, float t) {
    const CVector one(1, 1, 1), zero(0, 0, 0);
    for (int e = 0; e < kElements; ++e) {
      CStreamingCinemat::CElement& el = elements[e];
      el.current = at(frame, e, 0);
      el.next = at(frame + 1, e, 0);
      el.next.position = el.current.position + (el.next.position - el.current.position) * 0.1f;   // no cut
      for (int p = 0; p < kParts; ++p) el.parts[p].current = at(frame, e, p + 1);
      el.apply(one, zero, t, false);
    }
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

CEulerAngles engineBlend(const CEulerAngles& a, const CEulerAngles& b, float t) {
  return quat2euler_L2P(slerp(euler2quat_L2P(a), euler2quat_L2P(b), t));
}

// The same rotation order as the engine's L2P angles: heading about y, then
// pitch about x, then bank about z.
glm::quat glmQuat(const CEulerAngles& a) {
  return glm::angleAxis(a.heading, glm::vec3(0, 1, 0)) * glm::angleAxis(a.pitch, glm::vec3(1, 0, 0)) *
         glm::angleAxis(a.bank, glm::vec3(0, 0, 1));
}

glm::quat glmBlend(const CEulerAngles& a, const CEulerAngles& b, float t) { return glm::slerp(glmQuat(a), glmQuat(b), t); }

// Compares the rotations of the two kernels by the directions they turn the axes to.
bool kernelsAgree(Scene& s) {
  for (int e = 0; e < kElements; ++e) {
    const CEulerAngles& a = s.at(0, e, 0).angles;
    const CEulerAngles& b = s.at(1, e, 0).angles;
    CMatrix m;
    m.fromQuatL2P(euler2quat_L2P(engineBlend(a, b, 0.37f)));
    const glm::mat3 g = glm::mat3_cast(glmBlend(a, b, 0.37f));
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r)
        if (std::fabs(m.m[r][c] - g[c][r]) > 1e-3f) {
          std::snprintf(s.disagreement, sizeof s.disagreement, "element %d: engine %g, glm %g at (%d, %d)", e,
                        double(m.m[r][c]), double(g[c][r]), r, c);
          return false;
        }
  }
  return true;
}

void BM_ApplyFrames(benchmark::State& state) {
  Scene& s = scene();
  int frame = 0;
  for (auto _ : state) {
    s.apply(frame++, 0.37f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kElements * kParts);
}
BENCHMARK(BM_ApplyFrames);

void BM_InterpolateEngine(benchmark::State& state) {
  Scene& s = scene();
  static const bool agree = kernelsAgree(s);
  if (!agree) {
    state.SkipWithError(s.disagreement);
    return;
  }
  int frame = 0;
  for (auto _ : state) {
    float sum = 0;
    for (int e = 0; e < kElements; ++e)
      for (int p = 0; p <= kParts; ++p) sum += engineBlend(s.at(frame, e, p).angles, s.at(frame + 1, e, p).angles, 0.37f).heading;
    benchmark::DoNotOptimize(sum);
    ++frame;
  }
  state.SetItemsProcessed(state.iterations() * kElements * (kParts + 1));
}
BENCHMARK(BM_InterpolateEngine);

void BM_InterpolateGlm(benchmark::State& state) {
  Scene& s = scene();
  static const bool agree = kernelsAgree(s);
  if (!agree) {
    state.SkipWithError(s.disagreement);
    return;
  }
  int frame = 0;
  for (auto _ : state) {
    float sum = 0;
    for (int e = 0; e < kElements; ++e)
      for (int p = 0; p <= kParts; ++p) {
        const glm::quat q = glmBlend(s.at(frame, e, p).angles, s.at(frame + 1, e, p).angles, 0.37f);
        sum += glm::yaw(q);
      }
    benchmark::DoNotOptimize(sum);
    ++frame;
  }
  state.SetItemsProcessed(state.iterations() * kElements * (kParts + 1));
}
BENCHMARK(BM_InterpolateGlm);

}  // namespace
