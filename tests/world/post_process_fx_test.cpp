// The post-processing controller: ramps, depth-of-field transitions and the
// frame's post-processing over the recording back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_view.h"
#include "host/disc_test_tree.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "render/render_packets.h"
#include "render/render_targets.h"
#include "render/back_end_table.h"
#include "render/dyntex.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tools/tex_file_writer.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "world/post_process_fx.h"

namespace {

// These recorders and saved entries are globals because the hooks below are captureless lambdas,
// which is what lets them convert to the table's plain function pointers.
std::vector<uint32_t> gQuadColours;   // the first vertex's colour of every transformed polygon list
std::vector<std::string> gCalls;      // the render-texture steps
// Hold the back end's own entries so each hook can record and then forward; when an entry is null
// the hook skips drawing and returns 1.
int (*gRealPolyList)(const SD3DTLVertex*, int, const uint16_t*, int, int) = nullptr;
int (*gRealBegin)(int, int) = nullptr;
int (*gRealCopy)(int, float, float, float, float) = nullptr;

// Over the real back end and the software GPU, with the slots the bloom
// goes through recorded on their way.
class PostProcess : public RenderDeviceTest {
 protected:
  // Installs the hooks only after setAcceleration and cache2DTextures, so the saved entries are
  // whatever those calls left in the table. The material-cache flag is forced on here and put back
  // in TearDown.
  void SetUp() override {
    RenderDeviceTest::SetUp();
    STexFileHeader white;
    white.type = 17;
    white.width = white.height = 4;
    // 64 bytes is 4 by 4 texels of 4 bytes each, all 255.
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
    // The recorders persist across tests, so each test starts them empty.
    gCalls.clear();
    gQuadColours.clear();
    // Gives both render-texture slots the bloom uses, 0 and 1, a 256 by 256 size.
    gSpecialTextures.renderTextureSize[0][0] = gSpecialTextures.renderTextureSize[0][1] = 256;
    gSpecialTextures.renderTextureSize[1][0] = gSpecialTextures.renderTextureSize[1][1] = 256;
    fx.reset();
    // render reads the game-view list, so a single view with an all-zero window is registered here
    // and unregistered in TearDown.
    view.window[0] = view.window[1] = view.window[2] = view.window[3] = 0.0f;
    gGameViewList[0] = &view;
    gGameViewCount = 1;
    // These are statics shared by every test; each test starts with HDR on and DOF off and changes
    // them as it needs.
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
  CGameView view;
};

}  // namespace

// The expectations fit a target weight of one minus the time left after the step. For one second
// in 0.25 s steps that gives 0.25, 0.5, 0.75 and 1. For two seconds, the first 0.5 s leaves 1.5,
// so the weight is -0.5 and exposure lands at 0.25; the test checks only that it falls below the
// start.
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

// The planes move by the frame time over the time left after the step. From 1 s: 0.25/0.75 gives a
// third, so nearStartDepth goes 5 to 6. Then 0.25/0.5 gives a half, 6 to 7. Then 0.25/0.25 gives
// all of it, leaving the timer at one frame.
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

// With HDR off, render still passes the depth-of-field values on but draws no bloom quads.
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
  // The flag is a static, so it is cleared at once or every later render would see a
  // render-texture pass.
  CMini3D::renderToTextureFlag = 1;
  fx.render();
  CMini3D::renderToTextureFlag = 0;
  EXPECT_EQ(gWiiRendDOFFarBlurry, 0.0f);
}

// Between beginScene and endScene the bloom draws 21 quads. The bright-pass grey is 0.9 × 255 =
// 229.5, stored as 229 (0xE5). Every horizontal tap carries alpha 220 (0xDC), and its greys fall
// off evenly on both sides of the centre.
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

namespace {

// Starts the script VM and registers the plane and controller classes. self becomes the script
// address of the exported global controller. mapNativeWindow exposes record and enabled to the VM,
// so their addresses can be passed as argument words.
struct PostProcessScript : ::testing::Test {
  using VM = VelmorVirtualMachine;
  void SetUp() override {
    VM::init();
    SDOFPlanes::initClass();
    CPostProcessFx::initClass();
    gPostProcessFx->reset();
    const VelmorExport* global = VM::findExport("CPostProcessFx postProcessFx");
    ASSERT_NE(global, nullptr);
    self = uint32_t(global->value);
    planes = VM::mapNativeWindow(record, sizeof record);
    flag = VM::mapNativeWindow(&enabled, 4);
  }
  void TearDown() override { VM::kill(); }
  // Builds the canonical export name from class and declaration, then turns the export's value
  // into a callable native; a failed lookup yields null.
  VelmorNativeFunction native(const char* cls, const char* declaration) {
    char name[512];
    int frame = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName(cls, declaration, name, sizeof name, &frame)) << declaration;
    const VelmorExport* e = VM::findExport(name);
    EXPECT_NE(e, nullptr) << name;
    return e ? VM::nativeFromAddress(e->value) : nullptr;
  }
  // Calls a void native on the object with up to three argument words.
  void call(const char* declaration, std::vector<uint32_t> words) {
    uint8_t f[32] = {};
    setFrameInt(f, 0, int32_t(self));
    for (size_t i = 0; i < words.size(); ++i) std::memcpy(f + 4 + 4 * i, &words[i], 4);
    VM::nativeFunctionExceptionCode = 0;
    native("CPostProcessFx", declaration)(f);
  }
  // Frames hold raw 4-byte words, so a float argument is passed as its bit pattern; memcpy copies
  // it without aliasing the float.
  static uint32_t fw(float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
  }
  std::string exceptionText() const { return std::string(static_cast<const char*>(VM::nativeFunctionExceptionMessage)); }
  uint32_t self = 0, planes = 0, flag = 0;
  float record[4] = {1, 2, 3, 4};
  // Starts at 7, not 0 or 1, so a write of either value by getDOFSettings is visible.
  int32_t enabled = 7;
};

}  // namespace

// Export values must rise in declaration order. In the null cases the zeroed frame leaves the
// object word at 0. getDefaultSaturation keeps its object at offset 4 because offset 0 takes its
// float result.
TEST_F(PostProcessScript, NativesInOrderAndNullObjects) {
  const char* declarations[] = {"void reset()", "void enableDOF(bool flag)", "void setExposure(float exp)",
                                "void setStreakFrequency(int value)", "void setLerpTime(float value)"};
  int32_t previous = -1;
  for (const char* d : declarations) {
    char name[512];
    int frame = 0;
    ASSERT_TRUE(velmorCanonicalFunctionName("CPostProcessFx", d, name, sizeof name, &frame));
    const VelmorExport* e = VM::findExport(name);
    ASSERT_NE(e, nullptr) << d;
    EXPECT_GT(e->value, previous) << d;   // registered in export order
    previous = e->value;
  }
  struct Null {
    const char* declaration;
    int object;
    const char* message;
  } nulls[] = {{"void setExposure(float exp)", 0, "CPostProcessFx::setExposure - called on NULL object"},
               {"void enableDOF(bool flag)", 0, "CPostProcessFx::velmor_enableDOF - called on NULL object"},
               {"void filmGrainUseStencil(bool flag)", 0,
                "CPostProcessFx::velmor_filmGrainUseStencil - called on NULL object"},
               {"float getDefaultSaturation()", 4, "CPostProcessFx::getDefaultSaturation - called on NULL object"}};
  for (const Null& n : nulls) {
    uint8_t f[16] = {};
    VM::nativeFunctionExceptionCode = 0;
    native("CPostProcessFx", n.declaration)(f);
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
    EXPECT_EQ(exceptionText(), n.message);
  }
  uint8_t r[16] = {};
  setFrameInt(r, 4, int32_t(self));
  native("CPostProcessFx", "float getDefaultSaturation()")(r);
  EXPECT_EQ(frameFloat(r, 0), 1.0f);
}

// Contrast is held to 0..2 and brightness is held at -1 or above. A rejected threshold raises the
// message and keeps the earlier value.
TEST_F(PostProcessScript, SettersLimitsChecksAndPlanes) {
  using P = CPostProcessFx;
  call("void setContrast(float contrast)", {fw(3.0f)});
  EXPECT_EQ(P::desiredContrast, 2.0f);
  EXPECT_EQ(P::lerpTimer, 1.0f);
  call("void setContrast(float contrast)", {fw(-1.0f)});
  EXPECT_EQ(P::desiredContrast, 0.0f);
  call("void setBrightness(float brightness)", {fw(-5.0f)});
  EXPECT_EQ(P::desiredBrightness, -1.0f);
  call("void setBrightThreshold(float threshold)", {fw(0.0f)});
  EXPECT_EQ(exceptionText(), "CPostProcessFx::setBrightThreshold - threshold must be greater than 0");
  EXPECT_EQ(P::desiredBrightThreshold, 1.0f);
  struct Gen2 {
    int start, step, opacity;
    const char* message;
  } gen2[] = {{100, 501, 10, "CPostProcessFx::setDOFSettings_Gen2 - step must be greater than 0 and less than 501"},
              {100, 500, 256, "CPostProcessFx::setDOFSettings_Gen2 - opacity must be >= 0 and <= 255"},
              {0, 0, 300, "CPostProcessFx::setDOFSettings_Gen2 - startDistance must be greater than 0"}};
  // Each bad case leaves step at its earlier 100. The third case breaks all three limits but
  // reports startDistance, so startDistance is checked before step and opacity.
  for (const Gen2& g : gen2) {
    call("void setDOFSettings_Gen2(int startDistance, int step, int opacity)",
         {uint32_t(g.start), uint32_t(g.step), uint32_t(g.opacity)});
    EXPECT_EQ(exceptionText(), g.message);
    EXPECT_EQ(P::gen2Settings.step, 100);
  }
  call("void setDOFSettings_Gen2(int startDistance, int step, int opacity)", {600, 50, 40});
  EXPECT_EQ(P::gen2Settings.opacity, 40);
  // Film-effect setters store at once and restart the ramp.
  P::lerpTimer = 0.0f;
  call("void setGrainSize(float value)", {fw(3.0f)});
  EXPECT_EQ(P::grainSize, 3.0f);
  EXPECT_EQ(P::lerpTimer, 1.0f);
  // View index 7 is out of range, so neither saturation slot moves from 1.
  call("void setSaturationView(float v, int nView)", {fw(0.5f), 7});   // no such view: nothing
  EXPECT_EQ(P::desiredSaturation[0], 1.0f);
  EXPECT_EQ(P::desiredSaturation[1], 1.0f);

  // Depth of field: at once, over two seconds, or a target with no transition.
  call("void setDOFSettings(bool bEnable, @SDOFPlanes info, float fTransitionTime)", {1, planes, fw(0.0f)});
  EXPECT_TRUE(P::enableDOF);
  EXPECT_EQ(P::dofPlanes.farEndDepth, 4.0f);
  record[3] = 40.0f;
  call("void setDOFSettings(bool bEnable, @SDOFPlanes info, float fTransitionTime)", {1, planes, fw(2.0f)});
  EXPECT_EQ(P::dofPlanes.farEndDepth, 4.0f);
  EXPECT_EQ(P::desiredPlanes.farEndDepth, 40.0f);
  EXPECT_EQ(gPostProcessFx->dofPlanesTimer, 2.0f);
  record[3] = 80.0f;
  // A negative time still updates the enable flag, but the following process step leaves the
  // current planes alone.
  call("void setDOFSettings(bool bEnable, @SDOFPlanes info, float fTransitionTime)", {0, planes, fw(-1.0f)});
  gPostProcessFx->process(0.5f);
  EXPECT_EQ(P::dofPlanes.farEndDepth, 4.0f);   // no transition runs
  EXPECT_FALSE(P::enableDOF);
  // An info address of 0 makes the call change nothing, not even the enable flag.
  call("void setDOFSettings(bool bEnable, @SDOFPlanes info, float fTransitionTime)", {1, 0, fw(0.0f)});
  EXPECT_FALSE(P::enableDOF);   // a null info changes nothing
  // A fresh struct and getDOFSettings agree on the planes in use.
  float fresh[4] = {0, 0, 0, 0};
  const uint32_t freshAddress = VM::mapNativeWindow(fresh, sizeof fresh);
  uint8_t c[4];
  setFrameInt(c, 0, int32_t(freshAddress));
  native("SDOFPlanes", "void constructor()")(c);
  call("void getDOFSettings(@bool bEnabled, @SDOFPlanes info)", {flag, planes});
  EXPECT_EQ(enabled, 0);
  EXPECT_EQ(std::memcmp(fresh, record, sizeof fresh), 0);
  EXPECT_EQ(fresh[3], 4.0f);
}

// A scene darker than the exposure's threshold has no highlights, so the
// bloom adds nothing to it, whatever multi-texture blend the level's last
// draw left set (a level's particles leave theirs); that blend is put back.
TEST_F(PostProcess, BloomAddsNothingToADarkSceneWhateverBlendTheLastDrawLeft) {
  // Creates the two render textures the bloom needs and frees them at the end, setting the count
  // back to 0 for later tests.
  gSpecialTextures.renderTextureCount = 2;
  APIDLLcreateSpecialTextures();
  for (int left : {0, 1}) {
    SCOPED_TRACE(left);
    // Clears to 0x60 grey, which is darker than the threshold, and runs once with each
    // multi-texture blend left set.
    APIDLLclear(3, 0xFF606060u);
    CMini3D::setMultiTextureBlend(left);
    CMini3D::beginScene();
    fx.render();
    CMini3D::endScene();
    EXPECT_EQ(CMini3D::getMultiTextureBlend(), left);
    APIDLLfinishDMA();
    for (uint32_t y : {60u, 224u, 400u}) {
      // Packed with red in the top byte, so shifts 24, 16 and 8 are red, green and blue; each must
      // stay within 4 of the cleared 0x60.
      const uint32_t c = hostGXEfbColor(320, y);
      for (int shift : {24, 16, 8}) EXPECT_NEAR(int((c >> shift) & 0xFF), 0x60, 4) << "y " << y << " shift " << shift;
    }
  }
  // Puts the blend back to 0 so later tests don't inherit the value from the last loop pass.
  CMini3D::setMultiTextureBlend(0);
  APIDLLfinishDMA();
  APIDLLfreeSpecialTextures();
  gSpecialTextures.renderTextureCount = 0;
}
