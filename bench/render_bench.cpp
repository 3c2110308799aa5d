// Rigid models through a whole frame: N instances of a four-part textured
// model added to a display list by CModel::addToDisplayList (culled against
// the view's volume), each node lit by the lights chosen for it and drawn by
// the mesh renderer through the real back end and the software GPU, 640 x 480.
//
// The GPU runs in manual mode, so it executes on this thread inside
// GXDrawDone and on a full FIFO. Each frame reports:
//   cpu_ms      this thread's CPU time (its own clock, so waiting for a core
//               on a loaded machine does not count) less the GPU's runs on it;
//   gpu_ms      the wall time of the GPU's runs with its raster workers;
//   gpu_cpu_ms  the CPU time of those runs and of the raster helpers together.
// HOST_GX_WORKERS sets the worker count.
//
// The scene is synthetic: N textured four-box crates (48 triangles each) in a
// grid, a sun and a glow; ViewFrame adds what a view does (visibility, frame
// lights, each crate a shadow caster with its 256 x 256 shadow texture pass
// and the receivers' projected shadows, 2D gauges).
//
// Project target: a frame under 2 ms of CPU plus under 4 ms in the software
// GPU with its workers at 64 instances (under 12 ms with one worker).
//
// Measured 2026-12-14 on the 8-core build machine under load 14-20 (other
// builds running), medians of 5, ViewFrame at 16 / 64 / 256 instances:
//   one worker   gpu_cpu_ms 2.2 / 11.8 / 58 at load 14, 2.6 / 10.4 / 48 at
//                load 18 (before the flat draws, span clears and fused copy
//                clears: 7.1 / 27.5 / 154 at load 9, the silhouettes textured
//                by the missing-texture checkerboard); cpu_ms 0.21 / 0.60 / 2.3
//   8 workers    gpu_ms 1.5 / 7.1 / 35 (load 14; helpers that paused
//                instead of yielding while they looked for work: 12 / 44 / 177,
//                the poster starved of its core; before: 12.8 / 47.6 / 262)
// Later the same day at load 25-27, medians of 3 rounds alternating the
// build before and after helpers woke for a run, texture copies joined their
// tiles' job, the shadow texture's hash ran on the workers and the vertex
// stage kept per-draw constants: 8 workers gpu_ms 3.1 / 17.3 / 64 -> 2.8 /
// 6.3 / 39; one worker 2.3 / 7.3 / 36 -> 2.8 / 8.9 / 34 (best of 5 at 16 and
// 64: 1.71 / 6.68 -> 1.59 / 5.77). At such loads wall times mostly measure
// waiting for a core (host/gx/README.md has the profile). With pipelines
// resolved only when state the workers read changes, at load 35-41, 8
// workers, medians of 4 rounds: gpu_ms 35.5 / 125 -> 27.0 / 112 at 64 / 256;
// the serial functions' samples per sample of drawing 0.39 -> 0.29 at 64.
// 2026-12-14 20:40-21:15 at load 40-60, medians of 3 rounds of 5 (each
// round running every build in turn), before -> after large draws' vertex
// batches on the workers and tiles left to the helpers at render-target
// switches and the 16,384-triangle finish: gpu_cpu_ms at one worker 8.0 ->
// 9.7 / 46 -> 38 at 64 / 256 (8.4 / 43 with the batches alone), at 8
// workers 12.4 -> 10.4 / 50 -> 46; gpu_ms 8 workers 47 -> 39 / 141 -> 223,
// four to ten times the CPU time: waiting for a core, within the noise.
// Earlier that evening at load 15: 7.4 ms at one worker, 9.1 at 8 (before).
// The frame's draws have 24-36 vertices, under the batches' 96; 11-12 of
// its 46 switches a frame leave tiles (58 triangles each on average).
// 2026-12-15, helpers and the command thread sleeping in the kernel between
// jobs in place of yielding in loops (gx_pipeline.cpp). ViewFrame at 256
// posts about 400 jobs a frame of 10-150 us each (at one worker), a quarter
// of them within 2 us of the one before and most within 50 us; waking a
// sleeper costs the waker 17 us (one) to 44 us (seven) on this virtual
// machine at load 25, so the command thread wakes one and the first helper
// in wakes the rest; helpers then draw four items in five. Medians of 3
// rounds alternating the builds, gpu_ms (gpu_cpu_ms), before -> after:
//   load 68-73 at 256: one worker 100 (27.9) -> 124 (28.3), 8 workers
//     70 (29) -> 48 (46); at 64: one 14.0 (5.6) -> 23.2 (7.5), 8 workers
//     31.1 (7.9) -> 9.6 (9.0)
//   load 89-103 at 256: one worker 171 (35.7) -> 65 (28.5), 8 workers
//     44 (30.0) -> 41 (35.8)
//   load 25-45 at 256 (rounds of 4-5): 8 workers 49-78 (46-89) -> 44-52
//     (52-56), one worker 32-47 (27-38) at the time.
// Helpers that kept looking for work for 50-500 us with pause (no yield)
// before sleeping made it worse at load 25-30 (78-125 ms at 256), as did
// waking every helper from the command thread (49-62 ms).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cmath>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "core/str_list.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "host/settings/sc_settings.h"
#include "host/vi/vi.h"
#include "platform/render_device.h"
#include "platform/vertex_formats.h"
#include "render/back_end_table.h"
#include "render/baseview.h"
#include "render/display_list_prim.h"
#include "render/dyntex.h"
#include "render/display_list.h"
#include "render/dynamic_light_queue.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/model_instance.h"
#include "render/render_context.h"
#include "render/texture.h"
#include "tools/material_writer.h"
#include "tools/model_writer.h"
#include "tools/packet_writer.h"
#include "tools/tex_file_writer.h"
#include "world/portal.h"

namespace {

uint64_t threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Times one frame into the three running totals (milliseconds).
struct FrameTimes {
  double cpu = 0, gpu = 0, gpuCpu = 0;
  template <class F>
  void measure(F&& frame) {
    uint64_t run0, help0, run1, help1;
    hostGXGpuCpuNanoseconds(run0, help0);
    const uint64_t gpu0 = hostGXGpuNanoseconds(), cpu0 = threadCpuNs();
    frame();
    const uint64_t cpu1 = threadCpuNs(), gpu1 = hostGXGpuNanoseconds();
    hostGXGpuCpuNanoseconds(run1, help1);
    const uint64_t run = run1 - run0, mine = cpu1 - cpu0;
    cpu += double(mine > run ? mine - run : 0) / 1e6;
    gpu += double(gpu1 - gpu0) / 1e6;
    gpuCpu += double(run + (help1 - help0)) / 1e6;
  }
  void report(benchmark::State& state, int nodes) const {
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["gpu_ms"] = benchmark::Counter(gpu, benchmark::Counter::kAvgIterations);
    state.counters["gpu_cpu_ms"] = benchmark::Counter(gpuCpu, benchmark::Counter::kAvgIterations);
    state.counters["nodes"] = nodes;
    state.counters["workers"] = hostGXWorkers();
  }
};

// A box part of 12 triangles (24 vertices, one normal per face).
SModelPartDesc boxPart(const std::string& name, const CVector& centre, float half) {
  SModelPartDesc p;
  p.name = name;
  p.materialIndex = 0;
  std::vector<SPacketVertex> v;
  std::vector<uint16_t> tris;
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      const int u = (axis + 1) % 3, w = (axis + 2) % 3;
      const uint16_t base = uint16_t(v.size());
      const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (const auto& c : corners) {
        SPacketVertex x;
        float pos[3] = {centre.x, centre.y, centre.z};
        pos[axis] += sign * half;
        pos[u] += c[0] * half;
        pos[w] += c[1] * half;
        for (int k = 0; k < 3; ++k) x.position[k] = pos[k];
        x.normal[0] = x.normal[1] = x.normal[2] = 0;
        x.normal[axis] = sign;
        x.uv0[0] = (c[0] + 1) / 2;
        x.uv0[1] = (c[1] + 1) / 2;
        v.push_back(x);
      }
      for (uint16_t i : {0, 1, 2, 0, 2, 3}) tris.push_back(uint16_t(base + i));
    }
  for (int k = 0; k < 3; ++k) {
    p.boxMin[k] = (&centre.x)[k] - half;
    p.boxMax[k] = (&centre.x)[k] + half;
  }
  SPacketLayout layout;
  layout.flags = kVtxFlagPosition | kVtxFlagNormal | kVtxFlagUV0;
  p.packet.vertexType = CRenderPacket::kGCPacket;
  p.packet.vertexCount = int(v.size());
  p.packet.faceCount = int(tris.size() / 3);
  p.packet.gpuData = writeGCPacket(layout, v, tris);
  return p;
}

class RenderScene {
public:
  explicit RenderScene(int instanceCount) {
    hostRenderDeviceReset();
    hostSettingsSet(HostSettings{SC_LANG_ENGLISH, SC_ASPECT_RATIO_4x3, 0, SC_SOUND_MODE_STEREO});
    hostVISetTvFormat(VI_NTSC);
    hostVISetDTVStatus(0);
    hostGXSetGpuMode(kGXGpuManual);
    hostVISetClock(kVIClockVirtual);
    VIInit();
    writeDisc();
    CMini3D::init();
    initTexture(768);
    String error;
    {
      // The back end's start-up presents two frames and waits for the GPU
      // to retire them; in manual mode something has to run it meanwhile.
      std::atomic<bool> started{false};
      std::thread pump([&] {
        while (!started.load()) hostGXRunGpu();
      });
      CMini3D::setAcceleration(error);
      started = true;
      pump.join();
      hostGXRunGpu();
    }
    CMini3D::cache2DTextures();
    // Special texture 0: the node shadows' silhouette target.
    gSpecialTextures.renderTextureCount = 1;
    gSpecialTextures.renderTextureSize[0][0] = gSpecialTextures.renderTextureSize[0][1] = 256;
    CMini3D::createSpecialTextures();
    CMaterialCache::init();
    CModelCache::init();
    CStrList warnings;
    for (int i = 0; i < instanceCount; ++i) {
      instances.push_back(std::make_unique<CModelInstance>());
      instances.back()->setModelName("crate");
      instances.back()->cache(error, warnings);
    }
    // A grid a third wider than the view: the outer instances are culled.
    const int side = int(std::ceil(std::sqrt(double(instanceCount))));
    for (int i = 0; i < instanceCount; ++i)
      positions.push_back(CVector((float(i % side) + 0.5f - float(side) / 2) * 106.0f / float(side),
                                  (float(i / side) + 0.5f - float(side) / 2) * 80.0f / float(side), 40.0f));
    list = std::make_unique<CDisplayList>();
  }
  ~RenderScene() {
    list.reset();
    instances.clear();
    gDynamicLightQueue->count = 0;
    CModelCache::kill();
    CMaterialCache::kill();
    killTexture();
    CMini3D::restoreVideoMode();
    hostRenderDeviceReset();
    unloadDLL();
    CMini3D::kill();
  }

  // One frame: build the list, draw its nodes lit, wait for the GPU.
  void frame() {
    list->reset();
    setViewVolume();
    gDynamicLightQueue->count = 0;
    CDynamicLightInfo sun;
    sun.lightType = eLightParallel;
    sun.size = CVector(1000, 1000, 1000);
    sun.fallOff = 1000;
    sun.color = 0x909090;
    sun.lightActorFlag = 1;
    sun.orientation = CEulerAngles(0.4f, 0.3f, 0);
    sun.precomputeStuff();
    gDynamicLightQueue->addDynamicLightNextFrame(sun);
    const CVector glow(0, 0, 30);
    gDynamicLightQueue->addGlowNextFrame(&glow, 40, 0xFF8040, 2, 0, 0);
    SModelRenderOptions options;
    CMatrix turn;
    turn.identity();
    for (size_t i = 0; i < instances.size(); ++i) {
      list->instance(positions[i], turn);
      instances[i]->addToDisplayList(*list, nullptr, options);
      list->instanceRestore();
    }

    CMini3D::setViewPosition(CVector(0, 0, 0));
    CMini3D::setViewOrientation(kZeroEulerAngles);
    CMini3D::setARGB(0xFF202020u);
    CMini3D::beginScene();
    CMini3D::clear(0x1 | 0x2 | 0x10);
    SDisplayListCallbackInfo info;
    info.setRenderOptions(list->renderOptions);
    info.mode = 3;
    info.displayList = list.get();
    SGen2SimpleLightContext lights;
    for (int n = 0; n < list->nodeCount; ++n) {
      CDisplayListNode& node = list->nodes[n];
      info.node = &node;
      CXForm x;
      x.identity();
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) x.m[r][c] = node.rotation.m[c][r];
      x.setTrans(node.origin);
      CMini3D::instance(x);
      lights.setupForNode(&info);
      lights.setRenderState(node.centre, false, node.effectGroup);
      node.callback(&info);
      CMini3D::instanceRestore();
    }
    CMini3D::endScene();
    CMini3D::finishDMA();
  }

  int nodes() const { return list->nodeCount; }

  // The frame's lights, queued as actors queue theirs each step.
  static void queueLights() {
    gDynamicLightQueue->count = 0;
    CDynamicLightInfo sun;
    sun.lightType = eLightParallel;
    sun.size = CVector(1000, 1000, 1000);
    sun.fallOff = 1000;
    sun.color = 0x909090;
    sun.lightActorFlag = 1;
    sun.orientation = CEulerAngles(0.4f, 0.3f, 0);
    sun.precomputeStuff();
    gDynamicLightQueue->addDynamicLightNextFrame(sun);
    const CVector glow(0, 0, 30);
    gDynamicLightQueue->addGlowNextFrame(&glow, 40, 0xFF8040, 2, 1, 0);
  }
  // Every instance as an actor adds itself: a shadow caster that receives shadows.
  void addInstances(CDisplayList& target) {
    SModelRenderOptions options;
    CMatrix turn;
    turn.identity();
    for (size_t i = 0; i < instances.size(); ++i) {
      target.instance(positions[i], turn);
      if (CDisplayListNode* node = instances[i]->addToDisplayList(target, nullptr, options))
        node->flags |= kNodeCastsShadows | kNodeReceivesShadows;
      target.instanceRestore();
    }
  }
  CDisplayList& displayList() { return *list; }

private:
  void writeDisc() {
    STexFileHeader tex;
    tex.type = 17;
    tex.width = tex.height = 16;
    std::vector<uint8_t> rgba(16 * 16 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i % 4 == 3 ? 255 : (i * 37) & 255);
    disc.add("art/crate.tex", writeTexFile(tex, texPayloadGC32Bit(rgba, 16, 16, 0)));
    // The render API's own textures, as the game's disc has them: white (the
    // shadow silhouettes' material), the black swatch and the shadows' falloff
    // ramp. Without them each would draw as the 64 x 64 placeholder checkerboard.
    auto art = [&](const char* name, int w, int h, auto texel) {
      STexFileHeader t;
      t.type = 17;
      t.width = w;
      t.height = h;
      std::vector<uint8_t> px(size_t(w) * h * 4);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t c = texel(x);
          for (int k = 0; k < 4; ++k) px[(size_t(y) * w + x) * 4 + k] = uint8_t(c >> (24 - 8 * k));
        }
      disc.add(name, writeTexFile(t, texPayloadGC32Bit(px, w, h, 0)));
    };
    art("art/white.tex", 4, 4, [](int) { return 0xFFFFFFFFu; });
    art("art/_swatch_gray_000.tex", 4, 4, [](int) { return 0x000000FFu; });
    art("art/lights/slow_spot_falloff.tex", 64, 4, [](int x) {
      const uint32_t v = uint32_t(255 - x * 4);
      return v << 24 | v << 16 | v << 8 | 0xFFu;
    });
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      disc.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    SModelDesc model;
    model.materials.resize(1);
    model.materials[0].record.textures[0] = "crate";
    model.parts = {boxPart("body", CVector(0, 0, 0), 1.0f), boxPart("lid", CVector(0, 1.4f, 0), 0.4f),
                   boxPart("left", CVector(-1.4f, 0, 0), 0.4f), boxPart("right", CVector(1.4f, 0, 0), 0.4f)};
    for (int k = 0; k < 3; ++k) {
      model.boxMin[k] = -2;
      model.boxMax[k] = 2;
    }
    disc.add("models/crate.smb", writeModelFile(model));
    disc.mount();
  }
  // The camera's frustum (90 degrees across, 4:3) as slabs of the visible volume.
  void setViewVolume() {
    CClipVolume& v = list->visibleClipVolume;
    const float big = 1e30f;
    const float s = 1.0f / std::sqrt(2.0f), a = 0.75f, r = 1.0f / std::sqrt(1.0f + a * a);
    v.count = 5;
    v.slabs[0] = {CVector(s, 0, -s), -big, 0};        // right: x <= z
    v.slabs[1] = {CVector(-s, 0, -s), -big, 0};       // left
    v.slabs[2] = {CVector(0, r, -a * r), -big, 0};    // top: y <= 0.75 z
    v.slabs[3] = {CVector(0, -r, -a * r), -big, 0};   // bottom
    v.slabs[4] = {CVector(0, 0, 1), 1.0f, 1000.0f};   // near and far
  }

  DiscTestTree disc;
  std::vector<std::unique_ptr<CModelInstance>> instances;
  std::vector<CVector> positions;
  std::unique_ptr<CDisplayList> list;
};

// A view whose drawables are the scene's instances and a 2D overlay.
class BenchView : public CBaseView {
public:
  explicit BenchView(RenderScene& scene) : scene(scene) { setWindow(0, 0, 640, 480); }
  void addToDisplayList(CDisplayList& list) override {
    CBaseView::addToDisplayList(list);
    list.moonLight.castActorShadows = 1;  // the moon's shadow scene takes the casters
    scene.addInstances(list);
    for (int i = 0; i < 8; ++i) {
      CDisplayListPrim_Gauge2D gauge{ePrimGauge2D, 20, 20 + 12 * i, 220, 30 + 12 * i, float(i) / 7.0f,
                                     0xFFFFFFFFu, 0xFF000000u, 0xFF40C040u, false, 0, 1};
      list.addPrim(reinterpret_cast<CDisplayListPrim*>(&gauge));
    }
  }

private:
  RenderScene& scene;
};

// Whole frames through the render view: visibility, frame lights, cull and
// sort, the lit passes, the moon's shadow scene (node shadows into special
// texture 0 and onto the receivers) and the 2D nodes.
void BM_ViewFrame(benchmark::State& state) {
  RenderScene scene(int(state.range(0)));
  BenchView view(scene);
  CStrList missing, warnings;
  view.cache(missing, warnings);
  gPortalSet->fogEnabled = 0;
  gPortalSet->setBounds.min = CVector(-500, -500, -500);  // the level's extent
  gPortalSet->setBounds.max = CVector(500, 500, 500);
  const auto frame = [&] {
    RenderScene::queueLights();
    CMini3D::setARGB(0xFF202020u);
    CMini3D::beginScene();
    CMini3D::clear(0x1 | 0x2 | 0x10);
    view.createDisplayList(scene.displayList());
    view.renderDisplayList(scene.displayList());
    view.renderDisplayList2D(scene.displayList());
    CMini3D::endScene();
    CMini3D::finishDMA();
  };
  frame();
  FrameTimes times;
  for (auto _ : state) times.measure(frame);
  gPortalSet->fogEnabled = 1;
  gPortalSet->setBounds = CBoundingBox3D{};
  times.report(state, scene.nodes());
  state.SetLabel("synthetic crates, shadow casters; target at 64: < 2 ms CPU + < 4 ms GPU");
}
BENCHMARK(BM_ViewFrame)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_RigidModelFrame(benchmark::State& state) {
  RenderScene scene(int(state.range(0)));
  scene.frame();  // textures and caches warm
  FrameTimes times;
  for (auto _ : state) times.measure([&] { scene.frame(); });
  times.report(state, scene.nodes());
  state.SetLabel("synthetic crates, lit passes only; target: < 2 ms CPU + < 4 ms GPU");
}
BENCHMARK(BM_RigidModelFrame)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
