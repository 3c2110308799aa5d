#pragma once
// The render-state set-up over the software GPU driven by hand: a fresh GX,
// the back end's state at its start-up values, real back-end textures over
// RGBA8 images made by the texture writer (sampled nearest, so that a test can
// compute the expected colour) and a fake render API whose lights and
// matrices each test sets.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/gx/gx_host.h"
#include "host/gx/mtx.h"
#include "render/render_geometry.h"
#include "render/render_packets.h"
#include "platform/render_state_ops.h"
#include "platform/render_textures.h"
#include "render/mini3d.h"
#include "tools/texture_writer.h"

// A texture slot of the back end over memory the test owns. Its GPU object is
// made here with nearest sampling; CTexture::load only sets the wrap modes.
struct SFakeTexture {
  CTexture tex;
  GXTexObj obj{};
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;    // the image, for expected values
  std::vector<uint8_t> texels;  // RGBA8 tiles
};

// The render API's lights and matrices as the set-up reads them, at the
// stack's base: light directions (a zero vector is an unused light; the length
// is the intensity), and the cached omni position and object-to-light matrix,
// which each test may overwrite; the camera at the origin, unturned.
inline void resetRenderApiForStates() {
  CMini3D::iptr = 0;
  CMini3D::vptr = &CMini3D::viewStack[0];
  CMini3D::viewStack[0] = SViewStack{};  // the camera at the origin, unturned
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      CMini3D::viewStack[0].matrix[r][c] = CMini3D::viewStack[0].unzoomedMatrix[r][c] = r == c ? 1.0f : 0.0f;
  for (CVector& d : CMini3D::iLightDir) d.zero();
  CMini3D::bOmniPos.zero();
  for (int i = 0; i < 16; ++i) CMini3D::objectToLightWithProjection4x4[i] = i % 5 == 0 ? 1.0f : 0.0f;
  CMini3D::matricesValid = 0x8 | 0x10;
}
// Light i on: its direction if set, else straight into the screen.
inline void lightOn(int i) {
  if (CMini3D::iLightDir[i] == CVector(0, 0, 0)) CMini3D::iLightDir[i] = CVector(0, 0, 1);
}
inline float (&objectToLight())[4][4] {
  return *reinterpret_cast<float(*)[4][4]>(CMini3D::objectToLightWithProjection4x4);
}

class RenderStateTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kFifoSize = 0x40000;

  void SetUp() override {
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(kFifoSize, 0);
    GXInit(fifo.data(), kFifoSize);
    resetRenderApiForStates();
    resetRenderStateOps();
    resetTextureStageTables();
    setupVertexDescs();
    resetVertexTypeCache();
    resetBackEndInputs();
  }
  void TearDown() override {
    resetBackEndInputs();
    resetRenderStateOps();
    resetTextureStageTables();
    hostGXShutdown();
    hostGXRecord(false);
    hostGXClearRecord();
  }

  // A texture of w x h pixels, pixel(x, y) as 0xRRGGBBAA.
  SFakeTexture* texture(int w, int h, uint32_t (*pixel)(int x, int y) = nullptr) {
    SFakeTexture& t = textures.emplace_back();
    t.width = w;
    t.height = h;
    t.rgba.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t p = pixel ? pixel(x, y) : 0xFFFFFFFFu;
        for (int k = 0; k < 4; ++k) t.rgba[(size_t(y) * w + x) * 4 + k] = uint8_t(p >> (24 - 8 * k));
      }
    t.texels = encodeTextureLevel(t.rgba, w, h, GX_TF_RGBA8);
    t.tex.texels = t.texels.data();
    t.tex.width = uint16_t(w);
    t.tex.height = uint16_t(h);
    t.tex.type = kTexGC32Bit;
    t.tex.dataSize = int32_t(t.texels.size());
    GXInitTexObj(&t.obj, t.texels.data(), uint16_t(w), uint16_t(h), GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, false);
    GXInitTexObjLOD(&t.obj, GX_NEAR, GX_NEAR, 0, 0, 0, false, false, 1);
    t.tex.gxTex = &t.obj;
    return &t;
  }
  static void want(int stage, SFakeTexture* t) { desiredTexture[stage] = &t->tex; }
  // The values the set-up reads from the rest of the back end, at start-up.
  static void resetBackEndInputs() {
    glowStrength = 255;
    materialEmbossTexelOffset = 0.01f;
    forceZBufferOff = false;
    gUsePlanarReflectionUVMapping = 1;
    APIDLLsetTextureTransform(nullptr, -1);
  }

  std::vector<uint8_t> fifo;
  std::deque<SFakeTexture> textures;
};
