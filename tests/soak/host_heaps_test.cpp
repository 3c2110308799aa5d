// The stand-ins' own memory is the system's, never the console's: in the
// Release build the global operator new takes MEM2, and what host/ keeps for
// itself (the GPU's decoded textures, tile bins and copies, the trace's
// lines) must not come from there. A frame of drawing with a texture decoded
// and another copied, at addresses the GPU has not seen, and a trace line
// leave MEM1 and MEM2 as they were: the same blocks in use, and not one
// taken even for a moment (each heap's peak is brought up to its use first,
// so any allocation would raise it).
//
// Only the Release build replaces operator new (the sanitized build keeps
// the system's, so nothing there could reach the heaps): elsewhere the test
// skips.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/heap.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/gx/mtx.h"
#include "host/trace/trace.h"

namespace {

struct HeapUse {
  int32_t used, allocations, peak;
};
HeapUse useOf(const SHeap& h) { return {h.usedBytes, h.numAllocations, h.peakUsedBytes}; }

// A block that brings the heap's use up to its peak, so that any allocation
// after it raises the peak; freed by the caller.
void* toPeak(bool mem2) {
  SHeap& h = mem2 ? gOurMem2Heap : gOurHeap;
  const int gap = h.peakUsedBytes - h.usedBytes + 64;
  return mem2 ? ourMalloc2(gap) : ourMalloc(gap);
}

class HostHeaps : public ::testing::Test {
 protected:
  static constexpr uint32_t kFifoSize = 0x40000;
  static constexpr int kSide = 64;

  void SetUp() override {
    int* probe = new int(0);
    const bool engineNew = ourHeapForAddress(probe) != nullptr;
    delete probe;
    if (!engineNew) GTEST_SKIP() << "operator new is the system's in this build";
    fifo = ourMemAlign(32, int(kFifoSize));
    xfb = ourMemAlign2(32, 640 * 480 * 2);
    ASSERT_TRUE(fifo && xfb);
    hostGXSetGpuMode(kGXGpuManual);
    GXInit(fifo, kFifoSize);
    hostTraceStart(nullptr);
  }
  void TearDown() override {
    if (!fifo) return;
    hostTraceStop();
    hostGXShutdown();
    for (void* p : blocks) ourFree2(p);
    ourFree2(xfb);
    ourFree(fifo);
  }

  // A texture of the engine's, in MEM2, holding `bytes`.
  void* texture(const std::vector<uint8_t>& bytes) {
    void* p = ourMemAlign2(64, int(bytes.size()));
    std::memcpy(p, bytes.data(), bytes.size());
    blocks.push_back(p);
    return p;
  }

  // One frame: a quad sampling `decoded`, a square copied into `copied` and
  // sampled, the picture copied out to the frame buffer.
  void frame(void* decoded, void* copied) {
    Mtx44 m;
    C_MTXOrtho(m, 0, 480, 0, 640, 0, 16777215.0f);
    GXSetProjection(m, GX_ORTHOGRAPHIC);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetScissor(0, 0, 640, 480);
    GXSetCullMode(GX_CULL_NONE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumChans(0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, false, GX_PTIDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(0, GX_TEXCOORD0, 0, GX_COLOR_NULL);
    GXSetTevColorIn(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    draw(decoded, 0, 0);
    GXSetTexCopySrc(0, 0, kSide, kSide);
    GXSetTexCopyDst(kSide, kSide, GX_TF_RGBA8, false);
    GXCopyTex(copied, false);
    draw(copied, 300, 200);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetDispCopyYScale(1.0f);
    GXCopyDisp(xfb, true);
    GXDrawDone();
  }

  static void draw(void* image, float x, float y) {
    GXTexObj obj;
    GXInitTexObj(&obj, image, kSide, kSide, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, false);
    GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0, 0, 0, false, false, 1);
    GXLoadTexObj(&obj, 0);
    // Large enough for the GPU's helpers to take part.
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(x, y, 0); GXTexCoord2f32(0, 0);
    GXPosition3f32(x + 320, y, 0); GXTexCoord2f32(1, 0);
    GXPosition3f32(x + 320, y + 240, 0); GXTexCoord2f32(1, 1);
    GXPosition3f32(x, y + 240, 0); GXTexCoord2f32(0, 1);
    GXEnd();
  }

  void* fifo = nullptr;
  void* xfb = nullptr;
  std::vector<void*> blocks;
};

TEST_F(HostHeaps, AFrameATraceLineAndATextureCopyLeaveTheConsolesHeapsAlone) {
  // Any bytes are an RGBA8 texture; these differ from texel to texel.
  std::vector<uint8_t> bytes(size_t(kSide) * kSide * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + (i >> 6));
  // What is made once (the GPU's helper threads, its buffers) is made by a
  // first frame; the frame measured draws textures the GPU has not seen.
  frame(texture(bytes), texture(bytes));
  hostTrace("sound", "a first line, so that the trace's table exists");
  void* decoded = texture(bytes);
  void* copied = texture(bytes);
  const std::string line(200, 'x');  // past any short-string buffer

  void* peak1 = toPeak(false);
  void* peak2 = toPeak(true);
  ASSERT_TRUE(peak1 && peak2);
  const HeapUse mem1 = useOf(gOurHeap), mem2 = useOf(gOurMem2Heap);
  frame(decoded, copied);
  hostTrace("sound", line);
  const HeapUse mem1After = useOf(gOurHeap), mem2After = useOf(gOurMem2Heap);
  ourFree(peak1);
  ourFree2(peak2);

  EXPECT_EQ(mem1After.used, mem1.used);
  EXPECT_EQ(mem1After.allocations, mem1.allocations);
  EXPECT_EQ(mem1After.peak, mem1.peak) << "MEM1 taken for a moment";
  EXPECT_EQ(mem2After.used, mem2.used);
  EXPECT_EQ(mem2After.allocations, mem2.allocations);
  EXPECT_EQ(mem2After.peak, mem2.peak) << "MEM2 taken for a moment";
  size_t entries = 0, cached = 0;
  hostGXTexCacheStats(entries, cached);
  EXPECT_GE(entries, 2u) << "the frame's textures were decoded";
  EXPECT_EQ(hostTraceLineCount(), 2u);
}

}  // namespace
