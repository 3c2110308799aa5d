// One frame of skeletal animation for 50 characters of 40 bones: sampling a
// keyframe file into a pose, blending two poses and turning the pose into
// body-space matrices. Beside it glm runs the same slerp and matrix kernels
// on the same keys.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "anim/bone_set.h"
#include "anim/skeleton.h"
#include "anim/skeleton_animation.h"
#include "anim/skeleton_graph.h"
#include "core/string_utils.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "core/scratch_memory.h"
#include "tools/ani_writer.h"

namespace {

constexpr int kCharacters = 50;
constexpr int kBones = 40;
constexpr int kFrames = 60;

struct Scene {
  CSkeleton skeleton;
  CSkeletalAnimationFile files[3];
  std::vector<float> frames;  // per character
  std::vector<SPoseBone> poses, second;
  std::vector<CXForm> matrices;
  CBoneSet all;

  Scene() {
    if (!gScratchMemory) initScratchMemory();
    skeleton.boneCount = kBones;
    for (int i = 0; i < kBones; ++i) {
      skeleton.bones[i].parent = i == 0 ? -1 : (i - 1) / 2;
      skeleton.bones[i].lastDescendant = i;
      std::snprintf(skeleton.bones[i].name, 24, "bone%d", i);
      skeleton.bones[i].hash = computeStringHashIgnoreCase(skeleton.bones[i].name, 0);
      skeleton.bones[i].canonical.identity();
    }
    skeleton.computeBoneMatchupLists();
    all.reset(&skeleton, -1, 1.0f);
    for (int f = 0; f < 3; ++f) {
      SAniFile ani;
      ani.frameCount = kFrames;
      for (int b = 0; b < kBones; ++b) {
        SAniTrack rot{"bone" + std::to_string(b), {10, {}, -1}};
        for (int k = 0; k < kFrames; k += 3) {
          SAniKey key;
          key.frame = k;
          const float a = 0.02f * float(k + b + 7 * f);
          key.raw[0] = int16_t(std::lround(std::sin(a) * 0.7 * 32767 / std::sqrt(0.5)) / 2);
          key.raw[1] = int16_t(std::lround(std::cos(a) * 0.3 * 32767));
          key.raw[2] = int16_t(b * 300);
          key.missing = 0;
          rot.list.keys.push_back(key);
        }
        ani.tracks.push_back(rot);
        SAniTrack pos{"bone" + std::to_string(b), {0, {}, -1}};
        for (int k = 0; k < kFrames; k += 10) {
          SAniKey key;
          key.frame = k;
          key.vec[0] = float(b);
          key.vec[1] = 0.1f * float(k);
          pos.list.keys.push_back(key);
        }
        ani.tracks.push_back(pos);
      }
      const std::vector<uint8_t> bytes = writeAniFile(ani);
      CInStreamMemory in(bytes.data(), int(bytes.size()));
      String error;
      files[f].loadStreamBinary(in, error);
    }
    for (int c = 0; c < kCharacters; ++c) frames.push_back(float(c % kFrames) + 0.37f);
    poses.resize(size_t(kCharacters) * kBones);
    second.resize(poses.size());
    matrices.resize(poses.size());
  }

  // Tracks come in pairs per bone (rotation, translation) after the hash sort
  // only by chance; the bench samples every track into its bone slot by index.
  void sample(const CSkeletalAnimationFile& file, float t, SPoseBone* pose) const {
    for (int i = 0; i + 1 < file.trackCount && i / 2 < kBones; i += 2) {
      SPoseBone& b = pose[i / 2];
      b.orientation = file.tracks[i].list.quat(t);
      b.position = file.tracks[i + 1].list.vector(t);
      b.scale = CVector(1, 1, 1);
    }
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_EngineFrame(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    for (int c = 0; c < kCharacters; ++c) {
      SPoseBone* pose = &s.poses[size_t(c) * kBones];
      SPoseBone* other = &s.second[size_t(c) * kBones];
      s.sample(s.files[0], s.frames[size_t(c)], pose);
      s.sample(s.files[1], s.frames[size_t(c)], other);
      tweenPoses(pose, other, 0.3f, s.all);
      s.skeleton.computeMatricesForPose(&s.matrices[size_t(c) * kBones], pose);
    }
    benchmark::DoNotOptimize(s.matrices.data());
  }
  state.SetLabel("50 characters x 40 bones, per frame");
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

// The blend and matrix kernels alone, on poses already sampled.
void BM_EngineBlendAndMatrices(benchmark::State& state) {
  Scene& s = scene();
  for (int c = 0; c < kCharacters; ++c) {
    s.sample(s.files[0], s.frames[size_t(c)], &s.poses[size_t(c) * kBones]);
    s.sample(s.files[1], s.frames[size_t(c)], &s.second[size_t(c) * kBones]);
  }
  std::vector<SPoseBone> work = s.poses;
  for (auto _ : state) {
    for (int c = 0; c < kCharacters; ++c) {
      SPoseBone* pose = &work[size_t(c) * kBones];
      for (int b = 0; b < kBones; ++b) pose[b] = s.poses[size_t(c) * kBones + size_t(b)];
      tweenPoses(pose, &s.second[size_t(c) * kBones], 0.3f, s.all);
      s.skeleton.computeMatricesForPose(&s.matrices[size_t(c) * kBones], pose);
    }
    benchmark::DoNotOptimize(s.matrices.data());
  }
}
BENCHMARK(BM_EngineBlendAndMatrices)->Unit(benchmark::kMicrosecond);

void BM_GlmBlendAndMatrices(benchmark::State& state) {
  Scene& s = scene();
  for (int c = 0; c < kCharacters; ++c) {
    s.sample(s.files[0], s.frames[size_t(c)], &s.poses[size_t(c) * kBones]);
    s.sample(s.files[1], s.frames[size_t(c)], &s.second[size_t(c) * kBones]);
  }
  const size_t n = s.poses.size();
  std::vector<glm::quat> qa(n), qb(n);
  std::vector<glm::vec3> pa(n), pb(n), sa(n), sb(n);
  for (size_t i = 0; i < n; ++i) {
    const SPoseBone& a = s.poses[i];
    const SPoseBone& b = s.second[i];
    qa[i] = glm::quat(a.orientation.w, a.orientation.x, a.orientation.y, a.orientation.z);
    qb[i] = glm::quat(b.orientation.w, b.orientation.x, b.orientation.y, b.orientation.z);
    pa[i] = glm::vec3(a.position.x, a.position.y, a.position.z);
    pb[i] = glm::vec3(b.position.x, b.position.y, b.position.z);
    sa[i] = glm::vec3(a.scale.x, a.scale.y, a.scale.z);
    sb[i] = glm::vec3(b.scale.x, b.scale.y, b.scale.z);
  }
  std::vector<glm::mat4> out(n);
  for (auto _ : state) {
    for (int c = 0; c < kCharacters; ++c) {
      for (int b = 0; b < kBones; ++b) {
        const size_t i = size_t(c) * kBones + size_t(b);
        const glm::quat q = glm::slerp(qa[i], qb[i], 0.3f);
        const glm::vec3 p = glm::mix(pa[i], pb[i], 0.3f);
        const glm::vec3 sc = glm::mix(sa[i], sb[i], 0.3f);
        glm::mat4 local = glm::mat4_cast(glm::normalize(q));
        local[0] *= sc.x;
        local[1] *= sc.y;
        local[2] *= sc.z;
        local[3] = glm::vec4(p, 1.0f);
        const int parent = s.skeleton.bones[b].parent;
        out[i] = parent < 0 ? local : out[size_t(c) * kBones + size_t(parent)] * local;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_GlmBlendAndMatrices)->Unit(benchmark::kMicrosecond);

// The graph of every character: a cross-fade of three raw inputs by a
// variable, under a layer whose layer and reference inputs are raw too.
void BM_GraphEvaluation(benchmark::State& state) {
  Scene& s = scene();
  initAnimationSystemClasses();
  CSkeletalAnimationRaw raws[3];
  CSkeletalAnimation* inputs[3];
  for (int i = 0; i < 3; ++i) {
    raws[i].animationFile = &s.files[i];
    raws[i].frameCount = kFrames;
    raws[i].boneCount = kBones;
    inputs[i] = &raws[i];
  }
  CSkeletalAnimationCrossfade fade;
  SAnimationVarDef speed;
  const SAnimationVarDef* variable = &speed;
  fade.initAnimationInputList(3, inputs);
  fade.initVariableInputList(1, &variable);
  fade.frameCount = kFrames;
  CSkeletalAnimationLayer layer;
  layer.layerType = 1;
  CSkeletalAnimation* layerInputs[3] = {&fade, &raws[0], &raws[1]};
  layer.initAnimationInputList(3, layerInputs);
  std::vector<CAnimationVarContext> contexts(kCharacters);
  for (int c = 0; c < kCharacters; ++c) contexts[size_t(c)].setValue(&speed, float(c) / float(kCharacters));
  for (auto _ : state) {
    for (int c = 0; c < kCharacters; ++c) {
      SGetPoseInfo request;
      request.frame = s.frames[size_t(c)];
      request.pose = &s.poses[size_t(c) * kBones];
      request.context = &contexts[size_t(c)];
      layer.getPose(request, &s.skeleton);
    }
    benchmark::DoNotOptimize(s.poses.data());
  }
  state.SetLabel("50 characters, per frame");
}
BENCHMARK(BM_GraphEvaluation)->Unit(benchmark::kMicrosecond);

}  // namespace
