// Software GPU throughput (the Time column is the frame time): a frame of a few thousand small vertex-coloured,
// depth-tested triangles at 640x480, sent as immediate vertices through the
// FIFO and executed by the GPU, then copied out to an external frame buffer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/gx/mtx.h"

namespace {

struct Scene {
  std::vector<uint8_t> fifo = std::vector<uint8_t>(0x40000);
  std::vector<uint8_t> xfb = std::vector<uint8_t>(640 * 480 * 2);
  Scene(GXHostGpuMode mode) {
    hostGXSetGpuMode(mode);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    Mtx44 m;
    C_MTXOrtho(m, 0, 480, 0, 640, 0, 16777215.0f);
    GXSetProjection(m, GX_ORTHOGRAPHIC);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetCullMode(GX_CULL_NONE);
    GXSetChanCtrl(GX_COLOR0A0, false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  }
  ~Scene() { hostGXShutdown(); }

  // `count` triangles of about 10x10 pixels scattered over the screen.
  void frame(int count) {
    GXSetCopyClear({0, 0, 0, 255}, 0xFFFFFF);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, uint16_t(count * 3));
    uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
      seed = seed * 1664525u + 1013904223u;
      float x = float(seed % 620), y = float((seed >> 10) % 460), z = -float((seed >> 4) % 100000);
      uint8_t c = uint8_t(seed >> 24);
      GXPosition3f32(x, y, z); GXColor4u8(c, 255 - c, 128, 255);
      GXPosition3f32(x + 14, y, z); GXColor4u8(255, c, 0, 255);
      GXPosition3f32(x, y + 14, z); GXColor4u8(0, c, 255, 255);
    }
    GXEnd();
    GXCopyDisp(xfb.data(), true);
    GXDrawDone();
  }
};

void runFrames(benchmark::State& state, GXHostGpuMode mode) {
  Scene scene(mode);
  int count = int(state.range(0));
  for (auto _ : state) scene.frame(count);
  state.counters["triangles/s"] = benchmark::Counter(double(count) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void BM_GXFrameManualGpu(benchmark::State& state) { runFrames(state, kGXGpuManual); }
void BM_GXFrameGpuThread(benchmark::State& state) { runFrames(state, kGXGpuThread); }

}  // namespace

BENCHMARK(BM_GXFrameManualGpu)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GXFrameGpuThread)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
