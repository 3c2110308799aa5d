// One frame of skeletal animation for 50 characters of 40 bones: sampling a
// keyframe file into a pose, blending two poses and turning the pose into
// body-space matrices. Beside it glm runs the same kernels on the same keys:
// the pose copied, blended in place (slerp, position and scale lerps), then
// 4x3 bone matrices (a 3x3 block and a translation) each times its parent's.
// Before timing, the two sides' matrices are compared element by element
// within 1e-3; a disagreement fails both rows with the first difference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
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
void sampleBoth(Scene& s) {
  for (int c = 0; c < kCharacters; ++c) {
    s.sample(s.files[0], s.frames[size_t(c)], &s.poses[size_t(c) * kBones]);
    s.sample(s.files[1], s.frames[size_t(c)], &s.second[size_t(c) * kBones]);
  }
}

void engineBlendAndMatrices(Scene& s, std::vector<SPoseBone>& work) {
  for (int c = 0; c < kCharacters; ++c) {
    SPoseBone* pose = &work[size_t(c) * kBones];
    for (int b = 0; b < kBones; ++b) pose[b] = s.poses[size_t(c) * kBones + size_t(b)];
    tweenPoses(pose, &s.second[size_t(c) * kBones], 0.3f, s.all);
    s.skeleton.computeMatricesForPose(&s.matrices[size_t(c) * kBones], pose);
  }
}

// The same on glm: poses as quaternion, position and scale arrays.
struct GlmPoses {
  std::vector<glm::quat> qa, qb, q;
  std::vector<glm::vec3> pa, pb, p, sa, sb, sc;
  std::vector<glm::mat3> block;      // the bone's 3x3 block in body space
  std::vector<glm::vec3> trans;      // and its translation
  explicit GlmPoses(const Scene& s) {
    const size_t n = s.poses.size();
    for (size_t i = 0; i < n; ++i) {
      const SPoseBone& a = s.poses[i];
      const SPoseBone& b = s.second[i];
      qa.push_back(glm::quat(a.orientation.w, a.orientation.x, a.orientation.y, a.orientation.z));
      qb.push_back(glm::quat(b.orientation.w, b.orientation.x, b.orientation.y, b.orientation.z));
      pa.push_back(glm::vec3(a.position.x, a.position.y, a.position.z));
      pb.push_back(glm::vec3(b.position.x, b.position.y, b.position.z));
      sa.push_back(glm::vec3(a.scale.x, a.scale.y, a.scale.z));
      sb.push_back(glm::vec3(b.scale.x, b.scale.y, b.scale.z));
    }
    q.resize(n);
    p.resize(n);
    sc.resize(n);
    block.resize(n);
    trans.resize(n);
  }
  void run(const Scene& s) {
    for (int c = 0; c < kCharacters; ++c) {
      const size_t first = size_t(c) * kBones;
      for (int b = 0; b < kBones; ++b) {  // the copy, then the blend in place
        q[first + b] = qa[first + b];
        p[first + b] = pa[first + b];
        sc[first + b] = sa[first + b];
      }
      for (int b = 0; b < kBones; ++b) {
        const size_t i = first + size_t(b);
        q[i] = glm::slerp(q[i], qb[i], 0.3f);
        p[i] = glm::mix(p[i], pb[i], 0.3f);
        sc[i] = glm::mix(sc[i], sb[i], 0.3f);
      }
      for (int b = 0; b < kBones; ++b) {
        const size_t i = first + size_t(b);
        glm::mat3 local = glm::mat3_cast(q[i]);
        local[0] *= sc[i].x;
        local[1] *= sc[i].y;
        local[2] *= sc[i].z;
        const int parent = s.skeleton.bones[b].parent;
        if (parent < 0) {
          block[i] = local;
          trans[i] = p[i];
        } else {
          const size_t pi = first + size_t(parent);
          block[i] = block[pi] * local;
          trans[i] = block[pi] * p[i] + trans[pi];
        }
      }
    }
  }
};

// Empty when both sides' matrices agree within 1e-3, else the first difference.
const std::string& kernelDisagreement() {
  static const std::string text = [] {
    Scene& s = scene();
    sampleBoth(s);
    std::vector<SPoseBone> work = s.poses;
    engineBlendAndMatrices(s, work);
    GlmPoses g(s);
    g.run(s);
    for (size_t i = 0; i < s.poses.size(); ++i)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
          const float ours = s.matrices[i].m[r][c], theirs = r < 3 ? g.block[i][r][c] : g.trans[i][c];
          if (std::fabs(ours - theirs) > 1e-3f) {
            char line[160];
            std::snprintf(line, sizeof line, "bone matrix %zu element [%d][%d]: %g here, %g on glm", i, r, c, ours,
                          theirs);
            return std::string(line);
          }
        }
    return std::string();
  }();
  return text;
}

bool kernelsAgree(benchmark::State& state) {
  const std::string& problem = kernelDisagreement();
  if (problem.empty()) return true;
  std::fprintf(stderr, "the engine and glm disagree: %s\n", problem.c_str());
  state.SkipWithError(problem.c_str());
  for (auto _ : state) {}
  return false;
}

void BM_EngineBlendAndMatrices(benchmark::State& state) {
  if (!kernelsAgree(state)) return;
  Scene& s = scene();
  sampleBoth(s);
  std::vector<SPoseBone> work = s.poses;
  for (auto _ : state) {
    engineBlendAndMatrices(s, work);
    benchmark::DoNotOptimize(s.matrices.data());
  }
}
BENCHMARK(BM_EngineBlendAndMatrices)->Unit(benchmark::kMicrosecond);

void BM_GlmBlendAndMatrices(benchmark::State& state) {
  if (!kernelsAgree(state)) return;
  Scene& s = scene();
  sampleBoth(s);
  GlmPoses g(s);
  for (auto _ : state) {
    g.run(s);
    benchmark::DoNotOptimize(g.block.data());
    benchmark::DoNotOptimize(g.trans.data());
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

// ---- Deformable model instances ---------------------------------------------------------------
// 50 characters, each with three channels (a looping walk over all bones, a
// run on the upper body, an additive wave), per frame: pose, advance, the
// bone matrices, the display-list node, and the node's drawing, whose
// bone-vertex packet (256 vertices over 40 bones) the back end skins on the
// CPU. The software GPU draws on its own thread; the wait for it to finish
// the frame is timed apart and reported as gpu_ms.

#include <chrono>

#include "anim/skeletal_cache.h"
#include "anim/skeleton_modelinstance.h"
#include "core/str_list.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/settings/sc_settings.h"
#include "host/vi/vi.h"
#include "platform/render_device.h"
#include "render/render_geometry.h"
#include "platform/render_state_ops.h"
#include "platform/vertex_formats.h"
#include "platform/render_api_setup.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "tools/bfm_writer.h"
#include "tools/packet_writer.h"
#include "tools/skb_writer.h"

namespace {

std::vector<uint8_t> benchSkeleton() {
  initAnimationSystemClasses();
  SSkbFile f;
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  // Depth first: bone i's parent is the bone before it, so every bone's
  // subtree is the rest of the chain.
  for (int i = 0; i < kBones; ++i) {
    SSkbBone b;
    b.name = "bone" + std::to_string(i);
    b.hash = computeStringHashIgnoreCase(b.name.c_str(), 0);
    b.parent = i - 1;
    b.lastDescendant = kBones - 1;
    f.bones.push_back(b);
  }
  for (const char* name : {"none", "walk", "run", "wave"}) {
    SSkbGraph g;
    g.record.classHash = CSkeletalAnimationHierarchyOutput::registryEntry.nameHash;
    g.record.classVersion = CSkeletalAnimationHierarchyOutput::registryEntry.latestFileVersion;
    g.record.name = name;
    g.record.frameCount = kFrames;
    g.record.nextAnimation = -3;
    SSkbNode raw;
    raw.classHash = CSkeletalAnimationRaw::registryEntry.nameHash;
    raw.classVersion = CSkeletalAnimationRaw::registryEntry.latestFileVersion;
    raw.name = "raw";
    raw.filename = std::string(name) + ".ani";
    raw.frameCount = kFrames;
    g.nodes = {raw};
    g.root = 0;
    f.outputs.push_back(g);
  }
  return writeSkbFile(f);
}

std::vector<uint8_t> benchAnimation(int variant) {
  SAniFile ani;
  ani.frameCount = kFrames;
  for (int b = 0; b < kBones; ++b) {
    SAniTrack rot{"bone" + std::to_string(b), {10, {}, -1}};
    for (int k = 0; k < kFrames; k += 3) {
      SAniKey key;
      key.frame = k;
      const float a = 0.02f * float(k + b + 7 * variant);
      key.raw[0] = int16_t(std::lround(std::sin(a) * 0.7 * 32767 / std::sqrt(0.5)) / 2);
      key.raw[1] = int16_t(std::lround(std::cos(a) * 0.3 * 32767));
      key.raw[2] = int16_t(b * 300);
      key.missing = 0;
      rot.list.keys.push_back(key);
    }
    ani.tracks.push_back(rot);
  }
  return writeAniFile(ani);
}

std::vector<uint8_t> benchModel() {
  constexpr int kSide = 16;
  std::vector<SPacketVertex> v(kSide * kSide);
  std::vector<SPacketSkin> skins(v.size());
  std::vector<uint16_t> triangles;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      SPacketVertex& p = v[size_t(y * kSide + x)];
      p.position[0] = float(x) * 0.1f - 0.8f;
      p.position[1] = float(y) * 0.1f;
      p.normal[2] = -1.0f;
      SPacketSkin& s = skins[size_t(y * kSide + x)];
      s.boneCount = 2;
      s.weights[0] = 0.75f;
      s.weights[1] = 0.25f;
      s.bones[0] = uint8_t((y * 5 / 2) % kBones);
      s.bones[1] = uint8_t((y * 5 / 2 + 1) % kBones);
      if (x + 1 < kSide && y + 1 < kSide) {
        const uint16_t i = uint16_t(y * kSide + x);
        for (uint16_t t : {i, uint16_t(i + kSide), uint16_t(i + 1), uint16_t(i + 1), uint16_t(i + kSide),
                           uint16_t(i + kSide + 1)})
          triangles.push_back(t);
      }
    }
  SBfmFile f;
  f.skeletonName = "bench.skl";
  SBfmPartDesc part;
  part.name = "body";
  for (int i = 0; i < 3; ++i) {
    part.boxMin[i] = -1;
    part.boxMax[i] = 1;
  }
  f.parts = {part};
  f.bones.resize(kBones);
  for (int b = 1; b < kBones; ++b) f.bones[size_t(b)].offset[1] = 0.04f;
  f.materials.resize(1);
  std::vector<int32_t> palette;
  for (int b = 0; b < kBones; ++b) palette.push_back(b);
  f.palettes = {palette};
  SBfmPacketDesc packet;
  packet.showParts = {0};
  packet.paletteIndex = 0;
  packet.packet.vertexType = 4;
  packet.packet.vertexCount = int32_t(v.size());
  packet.packet.faceCount = int32_t(triangles.size() / 3);
  packet.packet.gpuData =
      writeSkinnedPacket(kVtxFlagPosition | kVtxFlagNormal | kVtxFlagUV0, 8, v, skins, triangles);
  SBfmLodDesc lod;
  lod.packets = {packet};
  f.lods = {lod};
  return writeBfmFile(f);
}

struct InstanceScene {
  DiscTestTree tree;
  std::vector<std::unique_ptr<CDeformableModelInstance>> characters;
  CDisplayList list;

  InstanceScene() {
    if (!gScratchMemory) initScratchMemory();
    // The render back end over the software GPU on its own thread.
    hostRenderDeviceReset();
    hostSettingsSet(HostSettings{SC_LANG_ENGLISH, SC_ASPECT_RATIO_4x3, 0, SC_SOUND_MODE_STEREO});
    hostVISetTvFormat(VI_NTSC);
    hostGXSetGpuMode(kGXGpuThread);
    hostVISetClock(kVIClockVirtual);
    VIInit();
    resetRenderApiForBackEnd();
    setupScreen();
    SViewStack view{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) view.unzoomedMatrix[r][c] = r == c ? 1.0f : 0.0f;
    view.unzoomedMatrix[3][2] = 10.0f;
    APIDLLsetViewport(0, 0, 640, 480);
    APIDLLsetProjection(1.0f, 1.0f, 1.0f, 1000.0f, 0);
    APIDLLsetTransform(&view);
    initSkeletalSystem();
    tree.add("skeletal/bench.skb", benchSkeleton());
    tree.add("skeletal/bench.bfm", benchModel());
    const char* names[4] = {"none", "walk", "run", "wave"};
    for (int i = 0; i < 4; ++i) tree.add(std::string("animations/") + names[i] + ".ani", benchAnimation(i));
    tree.mount();
    for (int c = 0; c < kCharacters; ++c) {
      auto instance = std::make_unique<CDeformableModelInstance>();
      String error;
      CStrList warnings;
      instance->setModelName("bench");
      if (!instance->cache(error, warnings)) std::abort();
      const int upper = instance->addChannel(1.0f, 10, "upper", eChannelNormal);
      const int wave = instance->addChannel(2.0f, -1, "wave", eChannelDifference);
      instance->setAnimation(1, float(c % kFrames), 0.0f, 0);
      instance->setAnimation(2, float((c * 7) % kFrames), 0.0f, upper);
      instance->channel(upper).weight = 0.6f;
      instance->setAnimation(3, float((c * 3) % kFrames), 0.0f, wave);
      characters.push_back(std::move(instance));
    }
  }
  ~InstanceScene() {
    characters.clear();
    hostRenderDeviceReset();  // stops the GPU thread
    killRenderApiForBackEnd();
  }
};

InstanceScene& instanceScene() {
  static InstanceScene s;
  return s;
}

void BM_InstancesFrame(benchmark::State& state) {
  InstanceScene& s = instanceScene();
  SDeformableModelRenderOptions options;
  options.lod = 0;
  int frames = 0;
  APIDLLfinishDMA();
  // The GPU's own running total of its execution time (on its thread, with
  // its raster workers), over the frames: not the wait in finishDMA, which
  // only sees what was still queued.
  const uint64_t gpuStart = hostGXGpuNanoseconds();
  for (auto _ : state) {
    ++gFrameNumber;
    s.list.reset();
    std::vector<CDisplayListNode*> nodes;
    for (auto& c : s.characters) {
      c->poseToAnimation();
      c->advance(1.0f / 30.0f);
      nodes.push_back(c->addToDisplayListNoTrivialReject(s.list, 0x1, nullptr, options));
    }
    SDisplayListCallbackInfo info;
    for (CDisplayListNode* node : nodes) {
      info.node = node;
      if (node) node->callback(&info);
    }
    state.PauseTiming();
    APIDLLfinishDMA();  // the frame done; the GPU's time is its own running total
    ++frames;
    state.ResumeTiming();
  }
  state.counters["gpu_ms"] = frames ? double(hostGXGpuNanoseconds() - gpuStart) / 1e6 / frames : 0.0;
  state.SetLabel("50 characters x 3 channels, 256 skinned vertices each, per frame (CPU)");
}
BENCHMARK(BM_InstancesFrame)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
