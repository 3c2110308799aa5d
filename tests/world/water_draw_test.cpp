// Drawing the global water over the real back end and the software GPU: the
// GPU's recorder shows the patch lists, their stitching and the still ring
// drawn; the back end's slots show the reflection's passes and the planes
// over the sky box; one golden frame shows the surface seen from above.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/str_list.h"
#include "core/temp_disc.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "render/back_end_table.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/dyntex.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tools/water_writer.h"
#include "tools/world_writer.h"
#include "tools/world_writer_scene.h"
#include "world/portal.h"
#include "world/skybox.h"
#include "render/visibility.h"
#include "world/water.h"

namespace {

// The software GPU's embedded frame buffer is 640 by 448, while the tests think in a 480-line
// screen; pixel() rescales y, so screen row 470 reads frame row 470 * 448 / 480 = 438.
constexpr int kEfbW = 640, kEfbH = 448;

// One pre-transformed list as seen by the D3DTL hook: the colour of its first vertex and the
// smallest and largest screen y over all its vertices, which the blur test compares with 7 * i.
struct SQuad {
  uint32_t colour;
  float top, bottom;
};
std::vector<SQuad> gQuads;                // pre-transformed lists: first vertex colour, y span
std::vector<uint32_t> gFills;             // pre-transformed quads (box fills): first vertex colour
std::vector<std::string> gSteps;          // render targets, clears and copies
std::vector<std::vector<SD3DLVertex>> gPlanes;   // lit-colour lists (the planes)
// These pointers hold the back end's own entries, saved in SetUp before the table is overwritten.
// The hooks are captureless lambdas stored as plain function pointers, so they can reach them only
// through globals. Each hook records and then forwards, so the frame is still drawn on the
// software GPU.
int (*gRealQuads)(const SD3DTLVertex*, int, const uint16_t*, int, int) = nullptr;
int (*gRealPlanes)(const SD3DLVertex*, int, const uint16_t*, int, int) = nullptr;
int (*gRealBegin)(int, int) = nullptr;
int (*gRealCopy)(int, float, float, float, float) = nullptr;
int (*gRealClear)(int, uint32_t) = nullptr;
int (*gRealQuadList)(const CVertexDesc*, const void*, int, int) = nullptr;
int (*gRealBasis)(const SVertexBasis*, int, const uint16_t*, int, int) = nullptr;
// Appended across every polyListBasis call of a render and cleared only in SetUp, so a test that
// renders twice sees both passes.
std::vector<SVertexBasis> gSurface;       // every vertex of the patch lists

// Two frames of 16 by 16 signed samples. Each sample is round(100 * sin(a * (x + 3f)) * cos(a *
// 2z)), so it stays within -100..100 and fits int8. For example, frame 0 at x 4, z 0 gives
// sin(pi/2) * cos(0) = 1, so 100; frame 1 is the same wave moved 3 samples in x.
SWaterFileDesc wavyWater(float multiplier) {
  SWaterFileDesc w;
  w.frameCount = 2;
  w.size = 16;
  w.heightMultiplier = multiplier;
  for (int f = 0; f < w.frameCount; ++f)
    for (int z = 0; z < w.size; ++z)
      for (int x = 0; x < w.size; ++x) {
        // One full period across the 16 samples; the 2 * z below gives two periods along z.
        const float a = 6.2831853f / float(w.size);
        w.frames.push_back(int8_t(std::lround(100.0f * std::sin(a * float(x + 3 * f)) * std::cos(a * float(2 * z)))));
      }
  return w;
}

// Columns right, up, forward: a camera turned about x by `down` radians
// (positive looks below the horizon), facing +z.
CMatrix lookingDown(float down) {
  CMatrix m;
  m.identity();
  // For down 0.3, forward is (0, -sin 0.3, cos 0.3), about (0, -0.296, 0.955), so a positive angle
  // tips the view below the horizon and a negative one above it.
  const float c = std::cos(down), s = std::sin(down);
  m.m[1][1] = c;    // up.y
  m.m[2][1] = s;    // up.z
  m.m[1][2] = -s;   // forward.y
  m.m[2][2] = c;    // forward.z
  return m;
}

class WaterDraw : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // Three 256-square render textures are declared before setAcceleration and
    // createSpecialTextures. The tests then see them as targets 0 and 1 for the reflection and 2
    // for the saved back buffer.
    unloadDLL();
    initTexture(768);
    gSpecialTextures.renderTextureCount = 3;
    for (int i = 0; i < 3; ++i) gSpecialTextures.renderTextureSize[i][0] = gSpecialTextures.renderTextureSize[i][1] = 256;
    String error;
    ASSERT_TRUE(CMini3D::setAcceleration(error)) << (const char*)error;
    CMini3D::createSpecialTextures();
    CMini3D::cache2DTextures();
    // The real entries must be saved before the hooks replace them; otherwise the gReal pointers
    // would point at the hooks themselves and each call would recurse.
    gRealQuads = gAPIDLLTable.pAPIDLLpolyListD3DTL;
    gRealPlanes = gAPIDLLTable.pAPIDLLpolyListD3DL;
    gRealBegin = gAPIDLLTable.pAPIDLLbeginRenderToTexture;
    gRealCopy = gAPIDLLTable.pAPIDLLcopyBackBufferToRenderTexture;
    gRealClear = gAPIDLLTable.pAPIDLLclear;
    gRealQuadList = gAPIDLLTable.pAPIDLLquadList;
    gRealBasis = gAPIDLLTable.pAPIDLLpolyListBasis;
    gAPIDLLTable.pAPIDLLpolyListBasis = [](const SVertexBasis* v, int vc, const uint16_t* i, int tc, int f) {
      gSurface.insert(gSurface.end(), v, v + vc);
      return gRealBasis(v, vc, i, tc, f);
    };
    gAPIDLLTable.pAPIDLLquadList = [](const CVertexDesc* d, const void* v, int n, int f) {
      // Only quads with pre-transformed vertices (the box fills) are recorded, by their first
      // vertex colour; n > 0 keeps an empty call from reading a vertex. Every call is still
      // forwarded.
      if (d == kSD3DTLVertexDesc && n > 0) gFills.push_back(static_cast<const SD3DTLVertex*>(v)->color);
      return gRealQuadList(d, v, n, f);
    };
    gAPIDLLTable.pAPIDLLpolyListD3DTL = [](const SD3DTLVertex* v, int vc, const uint16_t* i, int tc, int f) {
      // top and bottom are the minimum and maximum screen y of the list, so the blur passes'
      // vertical displacement can be checked.
      float top = v[0].y, bottom = v[0].y;
      for (int k = 1; k < vc; ++k) top = std::min(top, v[k].y), bottom = std::max(bottom, v[k].y);
      gQuads.push_back({v[0].color, top, bottom});
      return gRealQuads(v, vc, i, tc, f);
    };
    gAPIDLLTable.pAPIDLLpolyListD3DL = [](const SD3DLVertex* v, int vc, const uint16_t* i, int tc, int f) {
      gPlanes.emplace_back(v, v + vc);
      return gRealPlanes(v, vc, i, tc, f);
    };
    gAPIDLLTable.pAPIDLLbeginRenderToTexture = [](int t, int m) {
      gSteps.push_back("begin" + std::to_string(t));
      return gRealBegin(t, m);
    };
    gAPIDLLTable.pAPIDLLcopyBackBufferToRenderTexture = [](int t, float a, float b, float c, float d) {
      char s[96];
      std::snprintf(s, sizeof s, "copy%d(%g,%g,%g,%g)", t, double(a), double(b), double(c), double(d));
      gSteps.push_back(s);
      return gRealCopy(t, a, b, c, d);
    };
    gAPIDLLTable.pAPIDLLclear = [](int f, uint32_t c) {
      gSteps.push_back("clear" + std::to_string(f));
      return gRealClear(f, c);
    };
    // The capture buffers are globals that outlive each test, so they are emptied here before any
    // drawing.
    gQuads.clear();
    gSteps.clear();
    gPlanes.clear();
    gFills.clear();
    gSurface.clear();
    // A fixed 640 by 480 window, zoom 1 and fog turned off, so the colours and screen positions
    // the tests check do not depend on the level's fog.
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setZoom(1.0f, eZoomMethod_Default);
    CMini3D::setNearFarClippingPlane(1.0f, 8000.0f);
    CMini3D::fogFlag = 0;
    gPortalSet->fogEnabled = 0;
    gPortalSet->applyFog();
  }
  void TearDown() override {
    // Only tests that set writeFrame dump the frame, and only when they failed. Each frame-buffer
    // colour is unpacked high byte first into four RGBA bytes. The PNG path is reported as an
    // extra failure message.
    if (HasFailure() && writeFrame) {
      std::vector<uint8_t> rgba(size_t(kEfbW) * kEfbH * 4);
      for (int y = 0; y < kEfbH; ++y)
        for (int x = 0; x < kEfbW; ++x) {
          const uint32_t c = hostGXEfbColor(uint32_t(x), uint32_t(y));
          for (int k = 0; k < 4; ++k) rgba[(size_t(y) * kEfbW + x) * 4 + k] = uint8_t(c >> (24 - 8 * k));
        }
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      const std::string path = std::string(info->test_suite_name()) + "." + info->name() + ".png";
      if (hostWritePNG(path.c_str(), rgba.data(), kEfbW, kEfbH)) ADD_FAILURE() << "frame written to " << path;
    }
    // Water, fog, special textures and the video mode are shared global state, so they are put
    // back here for the next test.
    thePortalSet.unload();
    gWater->kill();
    gPortalSet->waterEnabled = 0;
    gPortalSet->fogEnabled = 1;
    killTexture();
    CMini3D::restoreVideoMode();
    gSpecialTextures.renderTextureCount = 0;
    RenderDeviceTest::TearDown();
  }
  // The water file is serialised in memory and loaded from a memory stream, so no file on disc is
  // needed. Enabling water on the portal set is what lets render() and renderOverSkyBox() draw at
  // all.
  void loadWater(const SWaterFileDesc& w, float height) {
    const std::vector<uint8_t> bytes = writeWaterFile(w);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    String error;
    ASSERT_TRUE(gWater->loadBinary(in, error)) << (const char*)error;
    gWater->setHeight(height, 0.0f);
    gPortalSet->waterEnabled = 1;
  }
  void camera(const CVector& at, const CMatrix& orientation) {
    CMini3D::setViewPosition(at);
    CMini3D::setViewOrientation(orientation);
    // The origin is reset to zero, so vertex positions in the captured lists are world coordinates
    // that the tests can compare directly.
    CMini3D::setOrigin(CVector(0, 0, 0));
  }
  // Vertex counts of the GPU's triangle lists, in order.
  static std::vector<int> recordedTriangleLists() {
    std::vector<int> counts;
    for (const std::string& call : hostGXRecorded()) {
      unsigned prim = 0, fmt = 0, n = 0;
      if (std::sscanf(call.c_str(), "GXBegin(%u,%u,%u)", &prim, &fmt, &n) == 3 && prim == GX_TRIANGLES)
        counts.push_back(int(n));
    }
    return counts;
  }
  CDisplayList list;
  bool writeFrame = false;
};

TEST_F(WaterDraw, EveryVisiblePatchDrawsItsStitchedListThenTheStillRing) {
  loadWater(wavyWater(0.1f), 2.0f);
  // Straight down from 10 ft through a lens wide enough to see the whole
  // 1,240 ft grid: every patch is drawn, the finest under the camera.
  CMatrix down;
  down.identity();
  // Up becomes +z and forward becomes -y, so the camera looks straight down. With the water at
  // height 2, the eye at y 12 is 10 ft above it.
  down.m[1][1] = 0, down.m[2][1] = 1, down.m[1][2] = -1, down.m[2][2] = 0;
  const CVector at(103.0f, 12.0f, -57.0f);
  camera(at, down);
  // A very small zoom value gives a wide lens, so that the whole patch grid lies in view.
  CMini3D::setZoomValues(0.004f, 0.004f);
  hostGXClearRecord();
  hostGXRecord(true);
  CMini3D::beginScene();
  gWater->render(list, nullptr);
  CMini3D::endScene();
  CMini3D::finishDMA();
  hostGXRecord(false);
  EXPECT_TRUE(gWater->renderPassFlag);

  int32_t origin[2];
  uint8_t levels[31 * 31], bits[31 * 31];
  // The 31 by 31 grid is laid out again from the camera position. Each entry's level and stitch
  // bits select the patch pat[level][bits], whose triangle count gives the expected list size.
  gWater->layoutPatches(at, origin, levels, bits);
  EXPECT_EQ(origin[0], gWater->patchOrigin[0]);
  EXPECT_EQ(origin[1], gWater->patchOrigin[1]);
  std::vector<int> expected;
  int stitched = 0;
  std::vector<int> seenLevels(5, 0);
  for (int k = 0; k < 31 * 31; ++k) {
    const SWaterPatch& p = gWater->pat[levels[k]][bits[k]];
    expected.push_back(3 * p.triangleCount);
    // Counts patches whose stitch bits actually change the triangle count compared with the
    // unstitched patch of the same level.
    stitched += bits[k] != 0 && p.triangleCount != gWater->pat[levels[k]][0].triangleCount;
    ++seenLevels[levels[k]];
  }
  // After every patch comes the still ring, a single list of 792 triangles.
  expected.push_back(3 * 792);   // the still ring
  EXPECT_GT(stitched, 8);
  for (int l = 1; l < 5; ++l) EXPECT_GT(seenLevels[l], 0) << l;
  const std::vector<int> drawn = recordedTriangleLists();
  ASSERT_GE(drawn.size(), expected.size());
  // Only the tail is compared, because the reflection's screen lists are recorded before the
  // patches.
  EXPECT_EQ(std::vector<int>(drawn.end() - long(expected.size()), drawn.end()), expected);
}

TEST_F(WaterDraw, SurfaceVerticesFollowTheSamplesWithWavyNormalsOnlyNearTheCamera) {
  loadWater(wavyWater(0.1f), 2.0f);
  CMatrix down;
  down.identity();
  down.m[1][1] = 0, down.m[2][1] = 1, down.m[1][2] = -1, down.m[2][2] = 0;
  const CVector at(3.0f, 40.0f, 6.0f);
  camera(at, down);
  CMini3D::setZoomValues(0.004f, 0.004f);
  gWater->render(list, nullptr);
  ASSERT_FALSE(gSurface.empty());
  // The grid spans 31 patches of 16 samples from patchOrigin; dividing a vertex x or z by the 2.5
  // ft spacing and rounding recovers its sample index.
  const int firstU = gWater->patchOrigin[0] * 16, lastU = firstU + 31 * 16;
  const int firstV = gWater->patchOrigin[1] * 16, lastV = firstV + 31 * 16;
  int wavy = 0, flatFar = 0;
  for (const SVertexBasis& p : gSurface) {
    const int u = int(std::lround(p.x / 2.5f)), v = int(std::lround(p.z / 2.5f));
    const bool edge = u == firstU || u == lastU || v == firstV || v == lastV;
    // Samples on the grid's outer border stay at the base height 2.0. Elsewhere the height is 2.0
    // plus 0.1 times the sample, so a sample of 100 rises to 12.0.
    EXPECT_FLOAT_EQ(p.y, edge ? 2.0f : 2.0f + 0.1f * float(gWater->sample(u, v))) << u << "," << v;
    const float du = float(u - gWater->cameraSample[0]), dv = float(v - gWater->cameraSample[1]);
    // From 256 samples from the camera's sample outward, and on the border, the normal must point
    // straight up. Nearer vertices are counted as wavy when their normal tilts.
    if (du * du + dv * dv >= 256.0f * 256.0f || edge) {
      EXPECT_EQ(p.ny, 1.0f) << u << "," << v;
      flatFar += !edge;
    } else {
      wavy += p.ny < 0.999f;
    }
    EXPECT_NEAR(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz, 1.0f, 1e-4f);
    // Alpha: the Fresnel reflectance at the angle the camera sees the vertex under.
    CVector d = CVector(p.x, p.y, p.z) - at;
    d.normalize();
    const float expected = 255.0f * CWater::fresnelReflectance(d * CVector(p.nx, p.ny, p.nz));
    // The tolerance of just over 1 allows the alpha byte to be rounded or truncated from 255 times
    // the reflectance.
    EXPECT_NEAR(float(p.color >> 24), expected, 1.01f);
    // 0x028882 is the colour 2, 136, 130, the same values the golden test restores after changing
    // the colour.
    EXPECT_EQ(p.color & 0xFFFFFF, 0x028882u);   // the level's water colour
  }
  EXPECT_GT(wavy, 100);
  EXPECT_GT(flatFar, 10);
}

TEST_F(WaterDraw, PatchesOutsideTheViewAreSkippedAndTheRingStillDrawn) {
  loadWater(wavyWater(0.1f), 0.0f);
  // Bounds for how many patches may be drawn: none when looking straight up, between 100 and 861
  // at the horizon, and between 1 and 40 when looking straight down from 6 ft.
  const struct {
    const char* name;
    float down;
    int fewest, most;
  } cases[] = {{"looking straight up", -1.5707964f, 0, 0},
               {"looking at the horizon", 0.05f, 100, 31 * 31 - 100},
               {"looking straight down", 1.5707964f, 1, 40}};
  for (const auto& c : cases) {
    camera(CVector(0, 6, 0), lookingDown(c.down));
    gQuads.clear();
    hostGXClearRecord();
    hostGXRecord(true);
    CMini3D::beginScene();
    gWater->render(list, nullptr);
    CMini3D::endScene();
    CMini3D::finishDMA();
    hostGXRecord(false);
    const std::vector<int> drawn = recordedTriangleLists();
    // The reflection's screen quads, the patches, the ring.
    ASSERT_GE(drawn.size(), gQuads.size() + 1) << c.name;
    EXPECT_EQ(drawn.back(), 3 * 792) << c.name;
    // Assumes each recorded screen quad of the reflection issued exactly one triangle list. What
    // is left after those lists and the ring is the number of patches.
    const int patches = int(drawn.size() - gQuads.size() - 1);
    EXPECT_GE(patches, c.fewest) << c.name;
    EXPECT_LE(patches, c.most) << c.name;
    EXPECT_EQ(gWater->renderPassFlag, patches > 0) << c.name;
  }
}

TEST_F(WaterDraw, NothingIsDrawnWhenSwitchedOffOrInsideAnotherTarget) {
  loadWater(wavyWater(0.1f), 0.0f);
  camera(CVector(0, 6, 0), lookingDown(0.3f));
  for (int way = 0; way < 2; ++way) {
    // The two cases are the global switch turned off, or render() called while target 2 is being
    // rendered. Each case is undone at the end of its pass, so the next one starts clean.
    if (way == 0) gRenderGlobalWater = false;
    else CMini3D::beginRenderToTexture(2, 0);
    const uint32_t before = CMini3D::stats.drawCalls;
    gWater->render(list, nullptr);
    EXPECT_EQ(CMini3D::stats.drawCalls, before) << way;
    EXPECT_FALSE(gWater->renderPassFlag);
    if (way == 0) gRenderGlobalWater = true;
    else CMini3D::endRenderToTexture();
  }
}

TEST_F(WaterDraw, TheViewsLitPassDrawsTheWaterWhereAVisibleRoomShowsIt) {
  SSceneDesc desc;
  std::string textError;
  ASSERT_TRUE(parseSceneText("material stone\nroom hall 0 -7 0 20 12 20 floor=stone\n", desc, textError)) << textError;
  SWorldDesc world = buildSceneWorld(desc);
  for (SRoomDesc& r : world.rooms) r.streamed = false;
  // The hall's floor spans y -7..12, and the water lies at height 1 inside it. The eye at y 5 is
  // therefore above the water.
  world.scene.waterEnabled = 1;
  world.scene.waterHeight = 1.0f;
  TempDisc disc;
  disc.file("sets/sea.bst", writeWorldFile(world));
  disc.file("sets/sea.wdf", writeWaterFile(wavyWater(0.1f)));
  disc.mount();
  String error;
  CStrList warnings;
  ASSERT_TRUE(thePortalSet.load("sea", error, warnings)) << (const char*)error;
  ASSERT_TRUE(gPortalSet->getWaterEnable());
  gPortalSet->fogEnabled = 0;

  auto displayList = std::make_unique<CDisplayList>();
  displayList->reset();
  displayList->sceneCount = 1;
  CDisplayListScene& scene = displayList->scenes[0];
  scene.kind = 1;
  CPortalVisibility& v = scene.visibility;
  const CVector eye(10, 5, 10);
  v.setWindow(0, 0, 640, 480);
  v.setProjection(0, 1.0f, 4.0f / 3.0f, 1.0f, 2000.0f);
  v.setView(eye, lookingDown(0.3f));
  v.setVisPos(eye);
  v.setDefaultClipRegion2D();
  v.computeVisibility();
  v.copyToPortalGlobals();
  ASSERT_GT(gPortalSet->visibleRoomCount, 0);
  CBaseView view;
  for (uint8_t shown : {1, 0}) {
    // Only the first room's flag is set; the ring of 792 triangles must appear exactly when that
    // flag is 1.
    gPortalSet->globalWaterVis.assign(1, shown);
    v.setCameraToMini3D();
    gSteps.clear();
    hostGXClearRecord();
    hostGXRecord(true);
    CMini3D::beginScene();
    view.renderLitSceneGen2(*displayList, &scene);
    CMini3D::endScene();
    CMini3D::finishDMA();
    hostGXRecord(false);
    const std::vector<int> drawn = recordedTriangleLists();
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 3 * 792), shown ? 1 : 0) << int(shown);
    // The reflection is made before the scene's clear: its render-to-texture
    // bracket clears the depth of the frame's corner.
    const auto reflection = std::find(gSteps.begin(), gSteps.end(), "begin0");
    const auto clear = std::find_if(gSteps.begin(), gSteps.end(), [](const std::string& s) { return s.rfind("clear", 0) == 0; });
    EXPECT_EQ(reflection != gSteps.end(), shown != 0) << int(shown);
    if (shown) {
      // The reflection's first render-to-texture step must come before the scene's first clear.
      // Otherwise its bracket would clear depth after the scene had begun.
      EXPECT_LT(reflection - gSteps.begin(), clear - gSteps.begin());
    }
    EXPECT_EQ(std::count(gSteps.begin(), gSteps.end(), "begin0"), shown ? 1 : 0);   // made once
  }
}

TEST_F(WaterDraw, ReflectionIsGreyWithoutSkyThenBlurredInEightDisplacedPasses) {
  loadWater(wavyWater(0.1f), 0.0f);
  camera(CVector(0, 6, 0), lookingDown(0.3f));
  gWater->render(list, nullptr);
  ASSERT_GE(gSteps.size(), 2u);
  // The reflection renders into target 0 and then target 1, in that order, before anything else is
  // recorded.
  EXPECT_EQ(gSteps[0], "begin0");
  EXPECT_EQ(gSteps[1], "begin1");
  // The grey fill of the first texture (a box fill, not a transformed list),
  // then the first texture over the second and 8 passes of grey 21.
  ASSERT_EQ(gQuads.size(), 9u);
  // Of the nine lists, the first is texture 0 drawn white over texture 1. The next eight are grey
  // 0x15 passes, each shifted 7 pixels lower: tops at 0, 7, 14, up to 49.
  EXPECT_EQ(gQuads[0].colour, 0xFFFFFFFFu);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(gQuads[size_t(1 + i)].colour, 0xFF151515u) << i;
    EXPECT_FLOAT_EQ(gQuads[size_t(1 + i)].top, 7.0f * float(i)) << i;
  }
  // The camera and window are the scene's again afterwards.
  EXPECT_FLOAT_EQ(CMini3D::vy, 6.0f);
  float x1, y1, x2, y2;
  CMini3D::getWindow(&x1, &y1, &x2, &y2);
  EXPECT_FLOAT_EQ(x2, 640.0f);
  EXPECT_FLOAT_EQ(y2, 480.0f);
}

TEST_F(WaterDraw, SkyRoomsReflectTheirLayerFromAboveAndTheSkyClearAddsThePlane) {
  SSceneDesc desc;
  std::string textError;
  ASSERT_TRUE(parseSceneText("material stone stone_diffuse\nroom hall 0 -7 0 20 12 20 floor=stone\n", desc, textError))
      << textError;
  SWorldDesc world = buildSceneWorld(desc);
  SSkyLayerDesc dome;
  dome.kind = 1;
  world.skyLayers = {dome};
  TempDisc disc;
  disc.file("sets/test.bst", writeWorldFile(world));
  disc.mount();
  String error;
  CStrList warnings;
  ASSERT_TRUE(thePortalSet.load("test.pst", error, warnings)) << (const char*)error;
  ASSERT_FALSE(gSkyBox->isEmpty());
  loadWater(wavyWater(0.1f), 0.0f);
  auto scenePtr = std::make_unique<CDisplayListScene>();   // too big for the stack
  CDisplayListScene& scene = *scenePtr;
  scene.visibility.visibleRoomCount = 1;
  scene.visibility.visibleRooms[0] = 0;
  const struct {
    const char* name;
    bool skyVisible;
    float cameraY;
    uint32_t fill;   // what the first texture starts from
  } cases[] = {{"sky room, camera above", true, 6.0f, 0xFF000000u},
               {"sky room, camera under water", true, -6.0f, 0xFF7F7F7Fu},
               {"no sky room", false, 6.0f, 0xFF7F7F7Fu}};
  for (const auto& c : cases) {
    thePortalSet.getRoom(0)->skyVisible = c.skyVisible;
    camera(CVector(0, c.cameraY, 0), lookingDown(0.3f));
    gFills.clear();
    gWater->render(list, &scene);
    ASSERT_FALSE(gFills.empty()) << c.name;
    EXPECT_EQ(gFills[0], c.fill) << c.name;
    // The mirrored pass must not leave the cull mode inverted, or the scene drawn afterwards would
    // lose its front faces.
    EXPECT_FALSE(g_bInvertCullMode) << c.name;
    EXPECT_FLOAT_EQ(CMini3D::vy, c.cameraY) << c.name;   // the scene's camera again
  }
  // Clearing the scene draws the sky of an outdoor room, then the water's
  // plane over it.
  thePortalSet.getRoom(0)->skyVisible = thePortalSet.getRoom(0)->outdoor = true;
  camera(CVector(0, 6, 0), lookingDown(0.3f));
  SDisplayListCallbackInfo info;
  info.scene = &scene;
  gPlanes.clear();
  thePortalSet.clearDisplayList(&info, true);
  ASSERT_EQ(gPlanes.size(), 1u);
  // With the camera 6 ft above water at height 0, the plane drawn after the sky lies half that
  // distance below the water, at -3.
  EXPECT_FLOAT_EQ(gPlanes[0][0].y, 0.0f - 0.5f * 6.0f);
}

TEST_F(WaterDraw, MirrorViewSeesAPointWhereTheCameraSeesItsMirrorImage) {
  const CMatrix orientation = lookingDown(0.4f);
  const CVector eye(3, 25, -4);
  const float plane = 5.0f;
  // The mirror image of y 40 in the plane y 5 is 2 * 5 - 40 = -30.
  const CVector point(7, 40, 60), image(7, 2 * plane - 40, 60);
  camera(eye, orientation);
  const float original[3] = {image.x, image.y, image.z};
  CMini3D::loadMatrix();
  const float depth = CMini3D::rotateZ(original);
  const uint8_t code = CMini3D::returnCode(original);
  setMirrorView(eye, orientation, plane);
  CMini3D::setOrigin(CVector(0, 0, 0));
  // The eye at y 25 mirrors to 2 * 5 - 25 = -15.
  EXPECT_FLOAT_EQ(CMini3D::vy, 2 * plane - 25);
  const float mirrored[3] = {point.x, point.y, point.z};
  // Under the mirror view, the real point must have the same depth and clip outcode that its image
  // had under the camera's own view.
  EXPECT_NEAR(CMini3D::rotateZ(mirrored), depth, 1e-3f);
  EXPECT_EQ(CMini3D::returnCode(mirrored), code);
}

TEST_F(WaterDraw, FresnelReflectanceRisesFromHeadOnToGrazing) {
  // A head-on reflectance of 0.0204 corresponds to a refractive index of about 1.33: (0.333 /
  // 2.333)^2.
  EXPECT_NEAR(CWater::fresnelReflectance(1.0f), 0.0204f, 1e-4f);   // ((n-1)/(n+1))^2
  EXPECT_FLOAT_EQ(CWater::fresnelReflectance(0.0f), 1.0f);
  // Equal values for opposite cosines show that a view from behind the surface is treated like one
  // from in front.
  EXPECT_FLOAT_EQ(CWater::fresnelReflectance(-0.5f), CWater::fresnelReflectance(0.5f));
  float last = 0.0f;
  // The cosine falls from 1 in steps of 0.05, and each reflectance must be at least the one before
  // it. Float steps may stop just short of 0.
  for (float c = 1.0f; c >= 0.0f; c -= 0.05f) {
    const float r = CWater::fresnelReflectance(c);
    EXPECT_GE(r, last) << c;
    last = r;
  }
}

TEST_F(WaterDraw, OverTheSkyBoxPlanesAreClampedAndCoverTheView) {
  loadWater(wavyWater(0.1f), 10.0f);
  gPortalSet->fogColor[0] = 10, gPortalSet->fogColor[1] = 20, gPortalSet->fogColor[2] = 30;
  gPortalSet->fogEnd = 5000.0f;
  CMini3D::setNearFarClippingPlane(1.0f, 2000.0f);
  const struct {
    float cameraY;
    float planeY;
    uint32_t colour;
    bool underwater;
  } cases[] = {
      {110.0f, 10.0f - 10.0f, 0xFF0A141Eu, false},   // d clamped to -20
      {14.0f, 10.0f - 2.0f, 0xFF0A141Eu, false},
      {9.0f, 10.0f + 0.5f, uint32_t(0.75f * 255.0f) << 24, true},
      {-200.0f, 10.0f + 10.0f, uint32_t(0.75f * 255.0f) << 24, true},   // d clamped to +20
  };
  for (const auto& c : cases) {
    camera(CVector(500, c.cameraY, -300), lookingDown(0.2f));
    gPlanes.clear();
    gSteps.clear();
    gWater->renderOverSkyBox();
    ASSERT_EQ(gPlanes.size(), c.underwater ? 2u : 1u) << c.cameraY;
    const std::vector<SD3DLVertex>& p = gPlanes[0];
    ASSERT_EQ(p.size(), 4u);
    float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
    for (const SD3DLVertex& v : p) {
      EXPECT_FLOAT_EQ(v.y, c.planeY) << c.cameraY;
      EXPECT_EQ(v.color, c.colour) << c.cameraY;
      minX = std::min(minX, v.x), maxX = std::max(maxX, v.x), minZ = std::min(minZ, v.z), maxZ = std::max(maxZ, v.z);
    }
    // The plane always spans 1280 ft either way around the camera's x and z, whatever its height.
    EXPECT_FLOAT_EQ(minX, 500 - 1280.0f);
    EXPECT_FLOAT_EQ(maxX, 500 + 1280.0f);
    EXPECT_FLOAT_EQ(minZ, -300 - 1280.0f);
    EXPECT_FLOAT_EQ(maxZ, -300 + 1280.0f);
    if (c.underwater) {
      // The fog wall stands at the far clip's 1,024 ft limit, then depth is cleared.
      for (const SD3DLVertex& v : gPlanes[1]) {
        // Under water the second list is the fog wall, in the opaque fog colour 10, 20, 30. It is
        // drawn after the 75 percent black plane.
        EXPECT_EQ(v.color, 0xFF0A141Eu);
        const CVector rel = CVector(v.x, v.y, v.z) - CVector(500, c.cameraY, -300);
        // lookingDown(0.2) has forward (0, -sin 0.2, cos 0.2), so this dot product is the wall's
        // distance along the view.
        EXPECT_NEAR(rel * CVector(0, -std::sin(0.2f), std::cos(0.2f)), 1024.0f, 0.05f);
      }
      // A single depth-only clear (flag 2) follows the wall, so later geometry is not hidden
      // behind it.
      EXPECT_EQ(std::count(gSteps.begin(), gSteps.end(), "clear2"), 1);
    }
  }
  // With global water off nothing is drawn, and the switch is turned back on for later tests.
  gRenderGlobalWater = false;
  gPlanes.clear();
  gWater->renderOverSkyBox();
  EXPECT_TRUE(gPlanes.empty());
  gRenderGlobalWater = true;
}

TEST_F(WaterDraw, BackBufferIsSavedIntoTheThirdTextureOnlyWithWater) {
  gPortalSet->saveBackBufferForWaterRender();
  // Without water loaded, saving records no copy at all.
  EXPECT_TRUE(gSteps.empty());
  loadWater(wavyWater(0.1f), 0.0f);
  CMini3D::beginScene();
  gPortalSet->saveBackBufferForWaterRender();
  CMini3D::endScene();
  ASSERT_FALSE(gSteps.empty());
  // With water loaded, the first step copies the whole 640 by 480 window into target 2.
  EXPECT_EQ(gSteps[0], "copy2(0,0,640,480)");   // the whole window
}

// The surface from 12 ft up, looking 20 degrees down over the sea towards an
// empty sky: head on the water lets the background through, towards the
// horizon it shows the tinted grey reflection; above the horizon the
// background stays.
TEST_F(WaterDraw, GoldenSurfaceSeenFromAbove) {
  writeFrame = true;
  loadWater(wavyWater(0.01f), 0.0f);
  // The colour and moon direction are changed only for this frame and restored below, so the
  // surface-vertex test's 0x028882 still holds.
  gPortalSet->waterColor[0] = 40, gPortalSet->waterColor[1] = 120, gPortalSet->waterColor[2] = 255;
  gPortalSet->moonDirection = CVector(0, -1, 0);
  const float down = 0.35f;
  camera(CVector(5, 12, 5), lookingDown(down));
  const uint32_t background = 0xFF602010u;
  CMini3D::setARGB(background);
  CMini3D::beginScene();
  // Colour, depth and the 0x10 flag are cleared with the background colour, so any pixel the water
  // leaves untouched reads 0x602010.
  CMini3D::clear(0x1 | 0x2 | 0x10);
  CMini3D::setARGB(0xFFFFFFFFu);
  gWater->render(list, nullptr);
  CMini3D::endScene();
  CMini3D::finishDMA();
  gPortalSet->moonDirection = CVector(-0.57735026f, -0.57735026f, -0.57735026f);
  gPortalSet->waterColor[0] = 2, gPortalSet->waterColor[1] = 136, gPortalSet->waterColor[2] = 130;

  // Drops the low byte of the frame-buffer colour, leaving 0xRRGGBB, and scales a 480-line y into
  // the 448 frame rows.
  auto pixel = [](int x, int y480) { return hostGXEfbColor(uint32_t(x), uint32_t(y480 * kEfbH / 480)) >> 8; };
  auto channel = [](uint32_t c, int shift) { return int(c >> shift & 255); };
  // The horizon lies tan(down) * zoomY * 240 above the centre.
  const int horizon = 240 - int(std::tan(down) * CMini3D::zoomY * 240.0f);
  // Samples 30 rows above the horizon for the sky, 4 rows below it where the view grazes the
  // water, and row 470 where the view looks steeply down.
  const uint32_t sky = pixel(320, horizon - 30), nearHorizon = pixel(320, horizon + 4), below = pixel(320, 470);
  EXPECT_EQ(sky, background & 0xFFFFFF) << std::hex << sky;
  // Near the horizon the reflection wins: blue over red, unlike the background.
  EXPECT_GT(channel(nearHorizon, 0), channel(nearHorizon, 16) + 40) << std::hex << nearHorizon;
  // Looking down the background shows through with only a faint tint.
  EXPECT_NEAR(channel(below, 16), 0x60, 16) << std::hex << below;
  EXPECT_LT(channel(below, 0), channel(nearHorizon, 0)) << std::hex << below;
  // Left and right of the camera the surface is alike.
  const uint32_t left = pixel(60, 400), right = pixel(580, 400);
  // Left and right of the centre must match within 24 per channel, because the camera looks
  // straight along +z.
  for (int shift : {0, 8, 16}) EXPECT_NEAR(channel(left, shift), channel(right, shift), 24) << std::hex << left << " " << right;
}

}  // namespace
