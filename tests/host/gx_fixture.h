#pragma once
// A software GPU driven by hand (manual GPU, virtual video clock) with a
// 640x480 screen, an orthographic pixel projection and helpers to draw,
// present and compare frames. Failing frame checks write a PNG.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/gx/mtx.h"
#include "host/vi/vi.h"

struct Rgba {
  int r, g, b, a = 255;
};

class GXTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kFifoSize = 0x40000;

  void SetUp() override {
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(kFifoSize, 0);
    GXInit(fifo.data(), kFifoSize);
    hostVISetClock(kVIClockVirtual);
    VIInit();
    VIConfigure(&GXNtsc480Prog);
    xfb.assign(640 * 480 * 2, 0);
    setupState();
  }
  // The drawing state every test starts from: pixel projection, no culling,
  // position and colour sent directly in format 0, colour from the vertex.
  void setupState() {
    pixelProjection();
    GXSetCullMode(GX_CULL_NONE);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  }
  void TearDown() override {
    hostVIShutdown();
    hostGXShutdown();
    hostGXRecord(false);
    hostGXClearRecord();
  }

  // x 0..640 right, y 0..480 down; depth 24 bits = -z (z from 0 to -0xFFFFFF).
  void pixelProjection() {
    Mtx44 m;
    C_MTXOrtho(m, 0, 480, 0, 640, 0, 16777215.0f);
    GXSetProjection(m, GX_ORTHOGRAPHIC);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetScissor(0, 0, 640, 480);
  }

  void clearEfb(GXColor c, uint32_t z = 0xFFFFFF) {
    GXSetCopyClear(c, z);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetDispCopyYScale(1.0f);
    GXCopyDisp(scratch(), true);
  }

  static void vertex(float x, float y, float z, Rgba c) {
    GXPosition3f32(x, y, z);
    GXColor4u8(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(c.a));
  }
  static void quad(float x0, float y0, float x1, float y1, float z, Rgba c) {
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    vertex(x0, y0, z, c);
    vertex(x1, y0, z, c);
    vertex(x1, y1, z, c);
    vertex(x0, y1, z, c);
    GXEnd();
  }

  // Copies the EFB out, shows it at the next retrace and reads the screen back.
  void present() {
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetDispCopyYScale(1.0f);
    GXCopyDisp(xfb.data(), false);
    GXDrawDone();
    VISetNextFrameBuffer(xfb.data());
    VISetBlack(false);
    VIFlush();
    VIWaitForRetrace();
    uint32_t w, h;
    hostVIReadDisplayedFrame(screen, w, h);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
  }

  Rgba pixel(int x, int y) const {
    const uint8_t* p = &screen[(size_t(y) * 640 + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  // Expects the screen pixel within `tol` per channel of `want` (alpha ignored).
  void expectPixel(int x, int y, Rgba want, int tol = 4) {
    Rgba got = pixel(x, y);
    bool ok = std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol;
    EXPECT_TRUE(ok) << "pixel (" << x << "," << y << ") is " << got.r << "," << got.g << "," << got.b << " want "
                    << want.r << "," << want.g << "," << want.b;
    if (!ok) failed = true;
  }

  void writePngIfFailed() {
    if (!failed && !HasFailure()) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string path = std::string(info->test_suite_name()) + "." + info->name() + ".png";
    if (hostWritePNG(path.c_str(), screen.data(), 640, 480)) ADD_FAILURE() << "frame written to " << path;
  }

  uint8_t* scratch() {
    scratchXfb.resize(640 * 480 * 2);
    return scratchXfb.data();
  }

  std::vector<uint8_t> fifo, xfb, scratchXfb, screen;
  bool failed = false;
};
