#pragma once
// A recording back end: after loadDLL its functions replace the slots the
// render API calls, each keeping "slot(arguments)" so that sequences compare
// as lists. The fixture puts the render API in hardware mode on a 640 x 480
// frame with its default states, and restores what the tests change.

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "core/fatal.h"
#include "host/os/os_fatal.h"
#include "render/mini3d.h"
#include "render/back_end_table.h"
#include "platform/render_state_ops.h"
#include "platform/render_textures.h"
#include "render/texture.h"

inline std::vector<std::string> gCalls;
inline std::vector<SD3DTLVertex> gLastTLVertices;
inline int gNextHandle = 0;  // the last texture handle handed out  // the last lineListD3DTL / quadList(kSD3DTLVertexDesc)

inline std::string fmt(float f) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", double(f));
  return b;
}
inline void rec(const std::string& s) { gCalls.push_back(s); }

inline void installRecordingBackEnd() {
  SAPIDLLTable& t = gAPIDLLTable;
  t.pAPIDLLtoggle = [] { rec("toggle()"); return 1; };
  t.pAPIDLLfinishDMA = [] { rec("finishDMA()"); return 1; };
  t.pAPIDLLbeginScene = [] { rec("beginScene()"); return 1; };
  t.pAPIDLLendScene = [] { rec("endScene()"); return 1; };
  t.pAPIDLLclear = [](int f, uint32_t c) {
    char b[64];
    std::snprintf(b, sizeof b, "clear(0x%X,0x%08X)", f, c);
    rec(b);
    return 1;
  };
  t.pAPIDLLsetViewport = [](int x, int y, int w, int h) {
    rec("setViewport(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
        std::to_string(h) + ")");
  };
  t.pAPIDLLsetProjection = [](float zx, float zy, float n, float f, int m) {
    rec("setProjection(" + fmt(zx) + "," + fmt(zy) + "," + fmt(n) + "," + fmt(f) + "," + std::to_string(m) + ")");
  };
  t.pAPIDLLsetOpacity = [](float a) { rec("setOpacity(" + fmt(a) + ")"); return 1; };
  t.pAPIDLLsetConstantColor = [](float a, float r, float g, float b) {
    rec("setConstantColor(" + fmt(a) + "," + fmt(r) + "," + fmt(g) + "," + fmt(b) + ")");
    return 1;
  };
  t.pAPIDLLsetAmbientLightColor = [](float r, float g, float b) {
    rec("setAmbientLightColor(" + fmt(r) + "," + fmt(g) + "," + fmt(b) + ")");
    return 1;
  };
  t.pAPIDLLsetLightColor = [](int i, float r, float g, float b) {
    rec("setLightColor(" + std::to_string(i) + "," + fmt(r) + "," + fmt(g) + "," + fmt(b) + ")");
    return 1;
  };
  t.pAPIDLLsetTransform = [](SViewStack*) { rec("setTransform()"); return 1; };
  t.pAPIDLLsetTextureTransform = [](const float* m, int i) {
    rec(std::string("setTextureTransform(") + (m ? "m" : "null") + "," + std::to_string(i) + ")");
    return 1;
  };
  t.pAPIDLLpolyListV = [](const SVertex*, int vc, const uint16_t*, int tc, int f) {
    rec("polyListV(" + std::to_string(vc) + "," + std::to_string(tc) + "," + std::to_string(f) + ")");
    return 1;
  };
  t.pAPIDLLpolyListD3DTL = [](const SD3DTLVertex*, int vc, const uint16_t*, int tc, int f) {
    rec("polyListD3DTL(" + std::to_string(vc) + "," + std::to_string(tc) + ")");
    return 1;
  };
  t.pAPIDLLpolyListD3DL = [](const SD3DLVertex*, int vc, const uint16_t*, int tc, int f) {
    rec("polyListD3DL(" + std::to_string(vc) + "," + std::to_string(tc) + ")");
    return 1;
  };
  t.pAPIDLLpolyListBasis = [](const SVertexBasis*, int vc, const uint16_t*, int tc, int f) {
    rec("polyListBasis(" + std::to_string(vc) + "," + std::to_string(tc) + ")");
    return 1;
  };
  t.pAPIDLLquadList = [](const CVertexDesc* d, const void* v, int vc, int f) {
    if (d == kSD3DTLVertexDesc) {
      auto* p = static_cast<const SD3DTLVertex*>(v);
      gLastTLVertices.assign(p, p + vc);
    }
    rec("quadList(" + std::to_string(vc) + ",0x" + [f] {
      char b[16];
      std::snprintf(b, sizeof b, "%X", f);
      return std::string(b);
    }() + ")");
    return 1;
  };
  t.pAPIDLLlineListD3DL = [](const SD3DLVertex*, int vc, int f, int strip) {
    rec("lineListD3DL(" + std::to_string(vc) + "," + std::to_string(strip) + ")");
    return 1;
  };
  t.pAPIDLLlineListD3DTL = [](const SD3DTLVertex* v, int vc, int f, int strip) {
    gLastTLVertices.assign(v, v + vc);
    rec("lineListD3DTL(" + std::to_string(vc) + "," + std::to_string(strip) + ")");
    return 1;
  };
  t.pAPIDLLenableCulling = [](int k) { rec("enableCulling(" + std::to_string(k) + ")"); return 1; };
  t.pAPIDLLenableClipping = [](int k) { rec("enableClipping(" + std::to_string(k) + ")"); return 1; };
  t.pAPIDLLsetTextureClamp = [](int m, int s) {
    rec("setTextureClamp(" + std::to_string(m) + "," + std::to_string(s) + ")");
    return 1;
  };
  t.pAPIDLLsetFog = [](float r, float g, float b, float s, float e, float m) {
    rec("setFog(" + fmt(r) + "," + fmt(g) + "," + fmt(b) + "," + fmt(s) + "," + fmt(e) + "," + fmt(m) + ")");
    return 1;
  };
  t.pAPIDLLsetFillMode = [] { rec("setFillMode()"); return 1; };
  t.pAPIDLLenableLighting = [](int on) { rec("enableLighting(" + std::to_string(on) + ")"); return 1; };
  t.pAPIDLLsetOmniLight = [](float rad, float r, float g, float b) {
    rec("setOmniLight(" + fmt(rad) + "," + fmt(r) + "," + fmt(g) + "," + fmt(b) + ")");
    return 1;
  };
  t.pAPIDLLsetMultiTextureBlend = [](int m) { rec("setMultiTextureBlend(" + std::to_string(m) + ")"); return 1; };
  t.pAPIDLLsetAlphaRef = [](int v) { rec("setAlphaRef(" + std::to_string(v) + ")"); return 1; };
  t.pAPIDLLsetAlphaCompareFunc = [](int v) { rec("setAlphaCompareFunc(" + std::to_string(v) + ")"); return 1; };
  t.pAPIDLLsetSrcBlend = [](int v) { rec("setSrcBlend(" + std::to_string(v) + ")"); return 1; };
  t.pAPIDLLsetDestBlend = [](int v) { rec("setDestBlend(" + std::to_string(v) + ")"); return 1; };
  t.pAPIDLLsetZCmpFunc = [](int v) { rec("setZCmpFunc(" + std::to_string(v) + ")"); return 1; };
  t.pAPIDLLdrawSprite = [](const int*, const int*, int f) { rec("drawSprite(" + std::to_string(f) + ")"); return 1; };
  // Textures: recorded, then made by the real back end (whose native reader
  // the cache calls by name with the handle).
  t.pAPIDLLallocateTexture = [](const SAPITextureFormat* f, bool streamed) {
    rec("allocateTexture(" + std::to_string(f->type) + "," + std::to_string(f->width) + "x" +
        std::to_string(f->height) + "," + std::to_string(int(streamed)) + ")");
    return APIDLLallocateTexture(f, streamed);
  };
  t.pAPIDLLuploadTexture = [](int h, const SAPITexture* x) {
    rec("uploadTexture(" + std::to_string(h) + ")");
    return APIDLLuploadTexture(h, x);
  };
  t.pAPIDLLregisterTexture = [](int h, void*) { rec("registerTexture(" + std::to_string(h) + ")"); return 1; };
  t.pAPIDLLunregisterTexture = [](int h) { rec("unregisterTexture(" + std::to_string(h) + ")"); return 0; };
  t.pAPIDLLselectTexture = [](int h, int s) {
    rec("selectTexture(" + std::to_string(h) + "," + std::to_string(s) + ")");
    return 1;
  };
  t.pAPIDLLfreeTexture = [](int h) {
    rec("freeTexture(" + std::to_string(h) + ")");
    return APIDLLfreeTexture(h);
  };
  t.pAPIDLLdisableTextureStage = [](int s) { rec("disableTextureStage(" + std::to_string(s) + ")"); return 1; };
  t.pAPIDLLinvalidateTextureStage = [](int s) { rec("invalidateTextureStage(" + std::to_string(s) + ")"); return 1; };
  t.pAPIDLLresetTextureCache = [] { rec("resetTextureCache()"); return 1; };
  t.pAPIDLLbeginRenderToTexture = [](int i, int m) {
    rec("beginRenderToTexture(" + std::to_string(i) + "," + std::to_string(m) + ")");
    return 1;
  };
  t.pAPIDLLendRenderToTexture = [] { rec("endRenderToTexture()"); return 1; };
  t.pAPIDLLselectRenderTexture = [](int i, int s) {
    rec("selectRenderTexture(" + std::to_string(i) + "," + std::to_string(s) + ")");
    return 1;
  };
  t.pAPIDLLcopyBackBufferToRenderTexture = [](int i, float l, float tp, float r, float b) {
    rec("copyBackBufferToRenderTexture(" + std::to_string(i) + "," + fmt(l) + "," + fmt(tp) + "," + fmt(r) + "," +
        fmt(b) + ")");
    return 1;
  };
}

struct FatalCalled {
  std::string text;
};
[[noreturn]] inline void throwingExit(int, const char* text) { throw FatalCalled{text ? text : ""}; }

// The fatal report's text, or "" when `f` returned.
template <typename F>
std::string fatalText(F f) {
  HostExitHook previous = hostSetExitHook(reinterpret_cast<HostExitHook>(&throwingExit));
  std::string text;
  try {
    f();
  } catch (const FatalCalled& e) {
    text = e.text;
  }
  hostSetExitHook(previous);
  gtfoCalled = 0;
  return text;
}

class RenderApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPixels[0] = PIXX;
    savedPixels[1] = PIXY;
    PIXX = 640;
    PIXY = 480;
    CMini3D::init();
    initTexture(768);
    String error;
    loadDLL(error);
    // The back end's handles count from 1 in every test: a test that unloads
    // the back end before its textures are freed leaves them taken there.
    freeAllTextureSlots();
    installRecordingBackEnd();
    APImode = 1;
    gNextHandle = 0;
    CMini3D::iptr = 0;
    CMini3D::vptr = &CMini3D::viewStack[0];
    CMini3D::wideScreenFlag = 0;
    CMini3D::renderToTextureFlag = CMini3D::inCubeMapRender = CMini3D::inShadowMapRender = 0;
    g_bInvertCullMode = 0;
    CMini3D::useLighting = 1;  // as at program start: the valid states leave lighting alone
    CMini3D::setValidStates();
    CMini3D::polyFlag = 0xC0;
    CMini3D::basePolyFlag = 0x205;
    CMini3D::stats.reset();
    CMini3D::z2d = 3.0f;
    CMini3D::newMatrixFlag = 0;
    // As at program start: a render pass leaves the material switch off and
    // its own fog in the saved state when it ends.
    CMini3D::allowMaterialRenderStateChanges = 1;
    CMini3D::saveFogMin = 100.0f;
    CMini3D::saveFogMax = 1000.0f;
    CMini3D::saveFogMaxValue = 1.0f;
    CMini3D::cache2DTextures();  // white and black: the placeholder stands in
    gCalls.clear();
  }
  void TearDown() override {
    killTexture();
    unloadDLL();
    CMini3D::iptr = 0;
    CMini3D::vptr = &CMini3D::viewStack[0];
    CMini3D::threadSafeMode = 0;
    CMini3D::lockCount = 0;
    // Switches the tests set that the later fixtures take as they are.
    g_bInvertCullMode = 0;
    CMini3D::cullMode = 0;
    gPolyFlag = 0;
    CMini3D::fogFlag = CMini3D::blendFlag = 0;
    // The slots left unrecorded (self-illumination colour, specular power and
    // the like) reach the real back end, whose render states outlive it: a
    // stock material selected here would otherwise light the next fixture's
    // first frame.
    resetRenderStateOps();
    CMini3D::kill();
    PIXX = savedPixels[0];
    PIXY = savedPixels[1];
  }
  int savedPixels[2];
};
