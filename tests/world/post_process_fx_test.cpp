// The post-processing controller: ramps, depth-of-field transitions and the
// frame's post-processing over the recording back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/seam_game_views.h"
#include "host/disc_test_tree.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "platform/render_packets.h"
#include "render/back_end_table.h"
#include "render/dyntex.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tools/tex_file_writer.h"
#include "world/post_process_fx.h"

namespace {

std::vector<uint32_t> gQuadColours;   // the first vertex's colour of every transformed polygon list
std::vector<std::string> gCalls;      // the render-texture steps
int (*gRealPolyList)(const SD3DTLVertex*, int, const uint16_t*, int, int) = nullptr;
int (*gRealBegin)(int, int) = nullptr;
int (*gRealCopy)(int, float, float, float, float) = nullptr;

// Over the real back end and the software GPU, with the slots the bloom
// goes through recorded on their way.
class PostProcess : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    STexFileHeader white;
    white.type = 17;
    white.width = white.height = 4;
    tree.add("art/white.tex", writeTexFile(white, texPayloadGC32Bit(std::vector<uint8_t>(64, 255), 4, 4, 0)));
    ASSERT_TRUE(tree.mount());
    unloadDLL();
    initTexture(768);
    savedMaterialCache = CMaterialCache::materialCacheInitted;
    CMaterialCache::materialCacheInitted = true;
    String error;
    ASSERT_TRUE(CMini3D::setAcceleration(error)) << (const char*)error;
    CMini3D::cache2DTextures();
    gRealPolyList = gAPIDLLTable.pAPIDLLpolyListD3DTL;
    gRealBegin = gAPIDLLTable.pAPIDLLbeginRenderToTexture;
    gRealCopy = gAPIDLLTable.pAPIDLLcopyBackBufferToRenderTexture;
    gAPIDLLTable.pAPIDLLpolyListD3DTL = [](const SD3DTLVertex* v, int vc, const uint16_t* i, int tc, int f) {
      gQuadColours.push_back(v[0].color);
      return gRealPolyList ? gRealPolyList(v, vc, i, tc, f) : 1;
    };
    gAPIDLLTable.pAPIDLLbeginRenderToTexture = [](int t, int m) {
      gCalls.push_back("beginRenderToTexture(" + std::to_string(t) + "," + std::to_string(m) + ")");
      return gRealBegin ? gRealBegin(t, m) : 1;
    };
    gAPIDLLTable.pAPIDLLcopyBackBufferToRenderTexture = [](int t, float a, float b, float c, float d) {
      gCalls.push_back("copyBackBufferToRenderTexture(" + std::to_string(t) + ")");
      return gRealCopy ? gRealCopy(t, a, b, c, d) : 1;
    };
    gCalls.clear();
    gQuadColours.clear();
    gSpecialTextures.renderTextureSize[0][0] = gSpecialTextures.renderTextureSize[0][1] = 256;
    gSpecialTextures.renderTextureSize[1][0] = gSpecialTextures.renderTextureSize[1][1] = 256;
    fx.reset();
    view.window[0] = view.window[1] = view.window[2] = view.window[3] = 0.0f;
    gGameViewList[0] = &view;
    gGameViewCount = 1;
    CPostProcessFx::enableHDR = true;
    CPostProcessFx::enableDOF = false;
  }
  void TearDown() override {
    gGameViewList[0] = nullptr;
    gGameViewCount = 0;
    CMaterialCache::materialCacheInitted = savedMaterialCache;
    killTexture();
    CMini3D::restoreVideoMode();
    RenderDeviceTest::TearDown();
  }
  DiscTestTree tree;
  bool savedMaterialCache = false;
  CPostProcessFx fx;
  CBaseView view;
};

}  // namespace

TEST_F(PostProcess, RampsWeighTheTimeLeft) {
  using P = CPostProcessFx;
  EXPECT_FLOAT_EQ(P::exposure, 0.9f);
  P::lastExposure = 0.0f;
  P::desiredExposure = 1.0f;
  P::lerpTimer = 1.0f;
  const float expected[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (float e : expected) {
    fx.process(0.25f);
    EXPECT_FLOAT_EQ(P::exposure, e);
  }
  fx.process(0.25f);   // no ramp: both copies take the reached value
  EXPECT_FLOAT_EQ(P::lastExposure, 1.0f);
  EXPECT_FLOAT_EQ(P::desiredExposure, 1.0f);
  // Two seconds left: the target's weight is negative during the first one.
  P::lastExposure = 0.5f;
  P::desiredExposure = 1.0f;
  P::lerpTimer = 2.0f;
  fx.process(0.5f);
  EXPECT_LT(P::exposure, 0.5f);
  fx.process(1.5f);
  EXPECT_FLOAT_EQ(P::exposure, 1.0f);
}

TEST_F(PostProcess, DepthOfFieldMovesByThirds) {
  using P = CPostProcessFx;
  P::desiredPlanes = SDOFPlanes{8, 16, 160, 700};
  fx.dofPlanesTimer = 1.0f;
  fx.process(0.25f);
  EXPECT_FLOAT_EQ(P::dofPlanes.nearStartDepth, 6.0f);   // a third of the way
  fx.process(0.25f);
  EXPECT_FLOAT_EQ(P::dofPlanes.nearStartDepth, 7.0f);
  fx.process(0.25f);
  EXPECT_FLOAT_EQ(P::dofPlanes.farEndDepth, 700.0f);   // reached as the time left falls to one frame
  EXPECT_FLOAT_EQ(fx.dofPlanesTimer, 0.25f);
  P::desiredPlanes = SDOFPlanes{1, 2, 3, 4};
  fx.dofPlanesTimer = 0.25f;   // a timer of one frame: at once
  fx.process(0.25f);
  EXPECT_EQ(P::dofPlanes.farEndDepth, 4.0f);
}

TEST_F(PostProcess, RenderWithoutHdrStillSwitchesTheOversizeModeAndHandsOverThePlanes) {
  CPostProcessFx::enableHDR = false;
  CPostProcessFx::enableDOF = true;
  gWiiRendDOFFarBlurry = 0.0f;
  fx.render();
  EXPECT_EQ(gWiiRendDOFFarBlurry, 400.0f);
  EXPECT_EQ(gWiiRendDOFStrength, 0.0f);   // handed over, then cleared per view
  EXPECT_EQ(oversizeEFBActive, 0);
  EXPECT_TRUE(gQuadColours.empty());
  // Switched off, in a render-texture pass: nothing at all.
  gWiiRendDOFFarBlurry = 0.0f;
  CMini3D::renderToTextureFlag = 1;
  fx.render();
  CMini3D::renderToTextureFlag = 0;
  EXPECT_EQ(gWiiRendDOFFarBlurry, 0.0f);
}

TEST_F(PostProcess, BloomBrightPassBlursAndComposite) {
  CMini3D::beginScene();
  fx.render();
  CMini3D::endScene();
  const std::vector<std::string> calls = gCalls;
  ASSERT_NE(std::find(calls.begin(), calls.end(), "beginRenderToTexture(0,2)"), calls.end());
  ASSERT_NE(std::find(calls.begin(), calls.end(), "beginRenderToTexture(1,0)"), calls.end());
  ASSERT_NE(std::find(calls.begin(), calls.end(), "copyBackBufferToRenderTexture(0)"), calls.end());
  // Quads: the bright pass (exposure 0.9: grey 229, then black), nine
  // horizontal taps, nine vertical, the composite.
  ASSERT_EQ(gQuadColours.size(), 2u + 9u + 9u + 1u);
  EXPECT_EQ(gQuadColours[0], 0xFFE5E5E5u);
  EXPECT_EQ(gQuadColours[1], 0xFF000000u);
  EXPECT_EQ(gQuadColours[2], 0xDC000000u);   // the horizontal centre tap clears to black
  const uint32_t greys[8] = {35, 71, 107, 142, 142, 107, 71, 35};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(gQuadColours[size_t(3 + k)] & 0xFF, greys[k]) << k;
    EXPECT_EQ(gQuadColours[size_t(3 + k)] >> 24, 220u);
  }
  EXPECT_EQ(gQuadColours[11] & 0xFF, 178u);   // the vertical centre keeps its grey
  EXPECT_EQ(gQuadColours.back(), 0xFFFFFFFFu);
  EXPECT_EQ(CMini3D::polyFlag, 0xC0);

  // Exposure 0 subtracts nothing; 1 subtracts everything; beyond 1 the level holds.
  for (float e : {0.0f, 1.0f, 3.0f}) {
    gQuadColours.clear();
    CPostProcessFx::exposure = e;
    fx.render();
    ASSERT_FALSE(gQuadColours.empty());
    EXPECT_EQ(gQuadColours[0] & 0xFF, e == 0.0f ? 0u : 255u) << e;
  }
}
