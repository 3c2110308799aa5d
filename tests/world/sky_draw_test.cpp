// Drawing the sky box and its layers through the real renderer, its back end
// and the software GPU: what reached the back end (clears, projections,
// polygon lists, blends) and golden frames of a dome and a star field,
// written as PNG when a check fails.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/str_list.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "platform/vertex_formats.h"
#include "render/back_end_table.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/texture.h"
#include "tools/material_writer.h"
#include "tools/model_writer.h"
#include "tools/packet_writer.h"
#include "render/display_list.h"
#include "tools/tex_file_writer.h"
#include "tools/world_writer.h"
#include "tools/world_writer_scene.h"
#include "world/portal.h"
#include "world/skybox.h"

namespace {

constexpr int kEfbW = 640, kEfbH = 448;
constexpr uint32_t kSkyBlue = 0x3070C0u, kFogRed = 0x802000u;

// What the sky sent to the back end, in order.
struct SSent {
  std::string what;                  // "clear", "projection", "poly", "fill"
  int flags = 0;                     // clear flags
  uint32_t colour = 0;               // clear colour, fill colour
  float nearClip = 0, farClip = 0;   // projection
  std::vector<SD3DLVertex> vertices;  // poly
};
std::vector<SSent> gSent;

int (*gRealClear)(int, uint32_t) = nullptr;
void (*gRealProjection)(float, float, float, float, int) = nullptr;
int (*gRealPoly)(const SD3DLVertex*, int, const uint16_t*, int, int) = nullptr;
int (*gRealQuads)(const CVertexDesc*, const void*, int, int) = nullptr;

// A quad's vertex colours and its centre.
uint32_t alphaOf(const SSent& s) { return s.vertices.at(0).color >> 24; }
CVector centreOf(const SSent& s) {
  CVector c(0, 0, 0);
  for (const SD3DLVertex& v : s.vertices) c = c + CVector(v.x, v.y, v.z);
  return c * (1.0f / float(s.vertices.size()));
}

std::vector<uint8_t> solidTexture(uint32_t rgb) {
  std::vector<uint8_t> rgba(4 * 4 * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = uint8_t(rgb >> 16);
    rgba[i + 1] = uint8_t(rgb >> 8);
    rgba[i + 2] = uint8_t(rgb);
    rgba[i + 3] = 255;
  }
  STexFileHeader tex;
  tex.type = 17;
  tex.width = tex.height = 4;
  return writeTexFile(tex, texPayloadGC32Bit(rgba, 4, 4, 0));
}

// A closed box around the origin, both windings, with texture coordinates:
// a dome seen from inside whichever way the camera looks.
SModelDesc domeModel(float half) {
  SModelPartDesc p;
  p.name = "dome";
  std::vector<SPacketVertex> v;
  std::vector<uint16_t> tris;
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      const int u = (axis + 1) % 3, w = (axis + 2) % 3;
      const uint16_t base = uint16_t(v.size());
      const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (const auto& c : corners) {
        SPacketVertex x;
        x.position[axis] = sign * half;
        x.position[u] = c[0] * half;
        x.position[w] = c[1] * half;
        x.normal[0] = x.normal[1] = x.normal[2] = 0;
        x.normal[axis] = -sign;
        x.uv0[0] = (c[0] + 1) / 2;
        x.uv0[1] = (c[1] + 1) / 2;
        v.push_back(x);
      }
      for (uint16_t i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}) tris.push_back(uint16_t(base + i));
    }
  for (int k = 0; k < 3; ++k) {
    p.boxMin[k] = -half;
    p.boxMax[k] = half;
  }
  SPacketLayout layout;
  layout.flags = kVtxFlagPosition | kVtxFlagNormal | kVtxFlagUV0;
  p.packet.vertexType = CRenderPacket::kGCPacket;
  p.packet.vertexCount = int(v.size());
  p.packet.faceCount = int(tris.size() / 3);
  p.packet.gpuData = writeGCPacket(layout, v, tris);
  SModelDesc m;
  m.materials.resize(1);
  m.parts = {p};
  for (int k = 0; k < 3; ++k) {
    m.boxMin[k] = -half;
    m.boxMax[k] = half;
  }
  return m;
}

// The engine's random sequence, as the star field and the lightning draw it.
int32_t nextOf(int32_t& seed) {
  seed = int32_t((uint32_t(seed) * 1103515245u + 12345u) & 0x7FFFFFFFu);
  return seed;
}

class SkyDraw : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    tree.add("art/white.tex", solidTexture(0xFFFFFF));
    tree.add("art/sky.tex", solidTexture(kSkyBlue));
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    tree.add("models/skydome01.smb", writeModelFile(domeModel(50.0f)));
    ASSERT_TRUE(tree.mount());
    unloadDLL();
    initTexture(768);
    String error;
    ASSERT_TRUE(CMini3D::setAcceleration(error)) << (const char*)error;
    CMini3D::cache2DTextures();
    CMaterialCache::init();
    CModelCache::init();
    SAPIDLLTable& t = gAPIDLLTable;
    gRealClear = t.pAPIDLLclear;
    gRealProjection = t.pAPIDLLsetProjection;
    gRealPoly = t.pAPIDLLpolyListD3DL;
    gRealQuads = t.pAPIDLLquadList;
    t.pAPIDLLclear = [](int flags, uint32_t colour) {
      SSent s;
      s.what = "clear";
      s.flags = flags;
      s.colour = colour;
      gSent.push_back(s);
      return gRealClear(flags, colour);
    };
    t.pAPIDLLsetProjection = [](float zx, float zy, float n, float f, int mode) {
      SSent s;
      s.what = "projection";
      s.nearClip = n;
      s.farClip = f;
      gSent.push_back(s);
      gRealProjection(zx, zy, n, f, mode);
    };
    t.pAPIDLLpolyListD3DL = [](const SD3DLVertex* v, int vc, const uint16_t* i, int tc, int flags) {
      SSent s;
      s.what = "poly";
      s.vertices.assign(v, v + vc);
      gSent.push_back(s);
      return gRealPoly(v, vc, i, tc, flags);
    };
    t.pAPIDLLquadList = [](const CVertexDesc* desc, const void* v, int vc, int flags) {
      if (desc == kSD3DTLVertexDesc) {
        SSent s;
        s.what = "fill";
        s.colour = static_cast<const SD3DTLVertex*>(v)[0].color;
        gSent.push_back(s);
      }
      return gRealQuads(desc, v, vc, flags);
    };
    gSent.clear();
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setZoom(1.0f, eZoomMethod_Default);
    CMini3D::setNearFarClippingPlane(1.0f, 500.0f);
    CMini3D::setViewPosition(CVector(10, 20, 30));
    CMini3D::setViewOrientation(kZeroEulerAngles);
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::setFog(int(kFogRed >> 16), int(kFogRed >> 8 & 255), int(kFogRed & 255), 100, 1000, 1);
    CMini3D::setSrcBlend(eSrcBlend_SrcAlpha);
    CMini3D::setDestBlend(0);
    CMini3D::setARGB(0xFFFFFFFFu);
    drawGroup(-100);   // whatever an earlier test drew last
    gSent.clear();
  }
  void TearDown() override {
    if (HasFailure()) {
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
    sky.reset();
    gRenderSkyBox = true;
    gRenderWhiteWorld = false;
    CModelCache::kill();
    // Earlier suites of this program may leave permanent materials behind:
    // only the stock ones and what this test used are let go.
    for (CMaterialCacheEntry*& e : CMaterialCache::stockMaterialList) {
      if (e) e->refCount = 0;
      e = nullptr;
    }
    CMaterialCache::removeUnused();
    CMaterialCache::materialCacheInitted = false;
    killTexture();
    CMini3D::restoreVideoMode();
    RenderDeviceTest::TearDown();
  }
  // A loaded, visible layer of the kind in slot `index`, drawn with `group`.
  SkyBoxLayerInfo* add(int index, int kind, int group) {
    EXPECT_TRUE(sky.SetLayerType(index, kind));
    SkyBoxLayerInfo* layer = sky.layers[index].get();
    layer->loaded = layer->visible = true;
    sky.layerGroups[index] = group;
    return layer;
  }
  bool cacheAndInit() {
    String error;
    CStrList warnings;
    const bool ok = sky.cache(error, warnings) && sky.reinit(error, warnings);
    EXPECT_TRUE(ok) << (const char*)error;
    return ok;
  }
  void drawGroup(int group) {
    CMini3D::beginScene();
    sky.draw(group);
    CMini3D::endScene();
    CMini3D::finishDMA();
  }
  // Recorded GX calls that begin with `prefix`.
  static int countOf(const char* prefix) {
    int n = 0;
    for (const std::string& call : hostGXRecorded()) n += call.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<const SSent*> sent(const char* what) const {
    std::vector<const SSent*> out;
    for (const SSent& s : gSent)
      if (s.what == what) out.push_back(&s);
    return out;
  }
  // The frame's colour (0xRRGGBB) where a view-space point lands.
  static uint32_t at(const CVector& p) {
    const float x = 320 + p.x / p.z * CMini3D::zoomX * 320, y = 240 - p.y / p.z * CMini3D::zoomY * 240;
    return hostGXEfbColor(uint32_t(x), uint32_t(y * kEfbH / 480)) >> 8;
  }
  static bool near(uint32_t got, uint32_t want, int tolerance = 6) {
    for (int shift : {16, 8, 0})
      if (std::abs(int(got >> shift & 255) - int(want >> shift & 255)) > tolerance) return false;
    return true;
  }
  DiscTestTree tree;
  CSkyBox sky;
};

TEST_F(SkyDraw, DrawsWithTheSkysDistancesClearsBehindATranslucentFirstLayerAndRestores) {
  SkyBoxLayerInfo* dome = add(0, 1, 1);
  dome->GetCommon()->SetTextureName("sky.tga");
  dome->GetCommon()->opacity = 0.5f;
  ASSERT_TRUE(cacheAndInit());
  CMini3D::setARGB(0x80402010u);
  CMini3D::setDestBlend(3);
  drawGroup(1);

  const std::vector<const SSent*> projections = sent("projection"), clears = sent("clear");
  ASSERT_GE(projections.size(), 2u);
  EXPECT_FLOAT_EQ(projections.front()->nearClip, 0.25f);
  EXPECT_FLOAT_EQ(projections.front()->farClip, 2550.0f);
  EXPECT_FLOAT_EQ(projections.back()->nearClip, 1.0f);
  EXPECT_FLOAT_EQ(projections.back()->farClip, 500.0f);
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0]->flags, 0x23);
  EXPECT_EQ(clears[0]->colour, kFogRed);
  EXPECT_EQ(CMini3D::constantColorARGB, 0x80402010u);
  EXPECT_EQ(CMini3D::destBlendFlag, 3);
  EXPECT_EQ(CMini3D::nearClip, 1.0f);
  EXPECT_EQ(CMini3D::getOrigin().x, 0.0f);
  EXPECT_EQ(CMini3D::iptr, 0);

  // Opaque, hidden, unloaded: only the opaque one covers the sky without a clear.
  const struct {
    float opacity;
    bool visible, loaded;
    size_t clears;
  } cases[] = {{1.0f, true, true, 0}, {1.0f, false, true, 1}, {1.0f, true, false, 1}, {0.99f, true, true, 1}};
  for (const auto& c : cases) {
    dome->GetCommon()->opacity = c.opacity;
    gSent.clear();
    drawGroup(1);
    dome->visible = c.visible;
    dome->loaded = c.loaded;
    gSent.clear();
    drawGroup(1);
    EXPECT_EQ(sent("clear").size(), c.clears) << c.opacity << c.visible << c.loaded;
    dome->visible = dome->loaded = true;
  }

  // Switched off: nothing at all.
  gRenderSkyBox = false;
  gSent.clear();
  drawGroup(1);
  EXPECT_TRUE(gSent.empty());
}

TEST_F(SkyDraw, DomeGoldenOpaqueAndHalfOverTheFogColour) {
  SkyBoxLayerInfo* dome = add(0, 1, 1);
  dome->GetCommon()->SetTextureName("sky.tga");
  ASSERT_TRUE(cacheAndInit());
  drawGroup(1);
  // Straight ahead, up and to the side: the dome's colour everywhere.
  for (const CVector& p : {CVector(0, 0, 10), CVector(-8, 6, 10), CVector(9, -7, 10)})
    EXPECT_TRUE(near(at(p), kSkyBlue)) << std::hex << at(p);

  dome->GetCommon()->opacity = 0.5f;
  drawGroup(1);
  uint32_t half = 0;
  for (int shift : {16, 8, 0})
    half |= uint32_t(((kSkyBlue >> shift & 255) + (kFogRed >> shift & 255)) / 2) << shift;
  for (const CVector& p : {CVector(0, 0, 10), CVector(-8, 6, 10)})
    EXPECT_TRUE(near(at(p), half)) << std::hex << at(p) << " want " << half;

  // Opaque again, with fog: the layer's fog runs from the eye to the sky's
  // near distance, stretched by the amount (the back end's maximum), so the
  // whole dome lies in the fog colour.
  dome->GetCommon()->opacity = 1.0f;
  dome->GetCommon()->fogAmount = 0.5f;
  drawGroup(1);
  for (const CVector& p : {CVector(0, 0, 10), CVector(9, -7, 10)})
    EXPECT_TRUE(near(at(p), kFogRed)) << std::hex << at(p);
  EXPECT_EQ(CMini3D::fogMin, 100.0f);   // the caller's fog is back
  EXPECT_EQ(CMini3D::getFogColor(), kFogRed);

  // The white-world debug view draws the sky's models in 0.86 grey.
  dome->GetCommon()->fogAmount = 0.0f;
  gRenderWhiteWorld = true;
  drawGroup(1);
  uint32_t grey = 0;
  for (int shift : {16, 8, 0}) grey |= uint32_t(float(kSkyBlue >> shift & 255) * 0.86f) << shift;
  EXPECT_TRUE(near(at(CVector(0, 0, 10)), grey)) << std::hex << at(CVector(0, 0, 10)) << " want " << grey;
  EXPECT_EQ(CMini3D::constantColorARGB, 0xFFFFFFFFu);
}

TEST_F(SkyDraw, StarFieldGoldenAlphaAndGreyFromTheRandomSequence) {
  SkyBoxLayerInfo* field = add(0, 4, 1);
  field->GetCommon()->opacity = 0.5f;
  field->GetStars()->count = 256;
  ASSERT_TRUE(cacheAndInit());
  // Looking 40 degrees up, zoomed so that a star covers a few pixels.
  CMini3D::setZoom(3.0f, eZoomMethod_Default);
  const CEulerAngles look(-0.7f, 0.3f, 0.0f);
  CMini3D::setViewOrientation(look);
  CMini3D::setARGB(0xFF000000u);
  CMini3D::beginScene();
  CMini3D::clear(0x13);
  CMini3D::endScene();
  CMini3D::setARGB(0xFFFFFFFFu);
  gSent.clear();
  gRandomNumber = 4321;   // the new group re-initialises the stars from here
  hostGXClearRecord();
  hostGXRecord(true);
  drawGroup(1);
  hostGXRecord(false);
  // Added to what lies behind: source alpha onto one.
  EXPECT_GE(countOf("GXSetBlendMode(1,4,1,"), 1);

  const std::vector<const SSent*> polys = sent("poly");
  ASSERT_EQ(polys.size(), 1u);
  const std::vector<SD3DLVertex>& v = polys[0]->vertices;
  ASSERT_EQ(v.size(), 256u * 4);
  int32_t seed = 4321;
  CMatrix view;
  CMini3D::getViewOrientation(view);
  int seen = 0;
  for (int s = 0; s < 256; ++s) {
    nextOf(seed);
    nextOf(seed);
    const uint32_t grey = uint32_t(nextOf(seed) % 255);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v[size_t(s * 4 + k)].color, 127u << 24 | grey * 0x010101u) << s;
    // Where the star's centre lands, grey x 127/255 is added to the fog
    // colour the translucent field was cleared to.
    CVector c(0, 0, 0);
    for (int k = 0; k < 4; ++k) c = c + CVector(v[size_t(s * 4 + k)].x, v[size_t(s * 4 + k)].y, v[size_t(s * 4 + k)].z);
    c = c * 0.25f;
    EXPECT_NEAR(c.length(), 1000.0f, 0.1f);
    const float elevation = std::asin(c.y / c.length());
    EXPECT_GE(elevation, 0.157f);
    EXPECT_LE(elevation, 1.257f);
    CVector p(0, 0, 0);
    for (int j = 0; j < 3; ++j) (&p.x)[j] = c.x * view.m[0][j] + c.y * view.m[1][j] + c.z * view.m[2][j];
    if (p.z < 1 || std::fabs(p.x / p.z * CMini3D::zoomX) > 0.95f || std::fabs(p.y / p.z * CMini3D::zoomY) > 0.95f)
      continue;
    ++seen;
    const uint32_t g = grey * 127 / 255;
    uint32_t want = 0;
    for (int shift : {16, 8, 0}) want |= std::min(255u, (kFogRed >> shift & 255) + g) << shift;
    EXPECT_TRUE(near(at(p), want, 8)) << s << std::hex << " " << at(p) << " want " << want;
  }
  EXPECT_GE(seen, 3);
  // Between the stars, the fog colour.
  EXPECT_TRUE(near(at(CVector(0.0f, 0.0f, 1.0f)), kFogRed)) << std::hex << at(CVector(0.0f, 0.0f, 1.0f));
}

TEST_F(SkyDraw, CloudsFadeWithDistanceAndOneMovingStraightUpNeverWraps) {
  SkyBoxLayerInfo* far = add(0, 3, 1);
  SkyBoxLayerInfo* up = add(1, 3, 1);
  SkyBoxLayerInfo* board = add(2, 2, 1);
  far->GetCommon()->opacity = 0.5f;
  far->GetTranslation()->start = CVector(0, 100, 0);
  far->GetTranslation()->velocity = CVector(0, 0, 100);
  up->GetTranslation()->velocity = CVector(0, 50, 0);
  up->GetTranslation()->radius = 10.0f;
  board->GetCommon()->opacity = 0.75f;
  board->GetWorldRotation()->radius = 300.0f;
  ASSERT_TRUE(cacheAndInit());
  drawGroup(1);
  sky.process(6.0f);   // 600 ft out
  gSent.clear();
  drawGroup(1);

  std::vector<const SSent*> polys = sent("poly");
  ASSERT_EQ(polys.size(), 3u);
  EXPECT_NEAR(int(alphaOf(*polys[0])), 51, 1);   // 0.4 x 0.5 of 255
  EXPECT_NEAR(centreOf(*polys[0]).z, 600.0f, 1e-2f);
  EXPECT_NEAR(centreOf(*polys[0]).y, 100.0f, 1e-2f);
  // A cloud quad lies flat: all four corners at its height.
  for (const SD3DLVertex& c : polys[0]->vertices) EXPECT_NEAR(c.y, 100.0f, 1e-3f);
  EXPECT_EQ(alphaOf(*polys[1]), 255u);   // right above the camera: no fade
  EXPECT_EQ(alphaOf(*polys[2]), 191u);
  EXPECT_NEAR(centreOf(*polys[2]).z, 300.0f, 1e-2f);

  for (int frame = 0; frame < 40; ++frame) sky.process(1.0f);
  gSent.clear();
  drawGroup(1);
  polys = sent("poly");
  ASSERT_EQ(polys.size(), 3u);
  const CVector c = centreOf(*polys[1]);
  EXPECT_NEAR(c.x, 0.0f, 1e-3f);
  EXPECT_NEAR(c.z, 0.0f, 1e-3f);
  EXPECT_NEAR(c.y, 100.0f + 46 * 50.0f, 1e-1f);
}

TEST_F(SkyDraw, TheSkysAnglesTurnItAboutTheWorldsAxesWhereverTheCameraLooks) {
  // A billboard to the north, the sky turned a quarter to the west, the
  // camera looking west and 0.2 up: the billboard sits 0.2 below the centre.
  SkyBoxLayerInfo* board = add(0, 2, 1);
  board->GetCommon()->opacity = 0.99f;   // not opaque: the sky starts from the fog colour
  board->GetSize()->width = board->GetSize()->height = 5.0f;
  ASSERT_TRUE(cacheAndInit());
  sky.setAngles(0.0f, 0.0f, 1.5707964f, true);
  CMini3D::setViewOrientation(CEulerAngles(-0.2f, -1.5707964f, 0.0f));
  drawGroup(1);
  const CVector below(0.0f, -std::tan(0.2f), 1.0f);
  EXPECT_TRUE(near(at(below), 0xFFFFFF, 12)) << std::hex << at(below);
  EXPECT_TRUE(near(at(CVector(0, 0, 1)), kFogRed)) << std::hex << at(CVector(0, 0, 1));
  EXPECT_TRUE(near(at(CVector(0.1f, -std::tan(0.2f), 1.0f)), kFogRed));
}

TEST_F(SkyDraw, AnotherGroupRestartsEveryLayerAndShowsHiddenOnes) {
  SkyBoxLayerInfo* one = add(0, 3, 1);
  SkyBoxLayerInfo* two = add(1, 3, 2);
  SkyBoxLayerInfo* hidden = add(2, 3, 2);
  for (SkyBoxLayerInfo* l : {one, two, hidden}) l->GetTranslation()->velocity = CVector(0, 0, 10);
  ASSERT_TRUE(cacheAndInit());
  drawGroup(1);
  sky.process(1.0f);
  String exception;
  ASSERT_TRUE(sky.showLayer(2, false, exception));
  gSent.clear();
  drawGroup(1);   // the same group: no restart
  std::vector<const SSent*> polys = sent("poly");
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_NEAR(centreOf(*polys[0]).z, 10.0f, 1e-3f);
  EXPECT_FALSE(hidden->visible);

  gSent.clear();
  drawGroup(2);
  polys = sent("poly");
  ASSERT_EQ(polys.size(), 2u);   // group 2's two layers, the hidden one shown again
  for (const SSent* p : polys) EXPECT_NEAR(centreOf(*p).z, 0.0f, 1e-3f);
  EXPECT_TRUE(hidden->visible);
  EXPECT_EQ(one->GetTranslation()->current.z, 0.0f);
}

TEST_F(SkyDraw, ModelLayersDrawWithDepthThenClearItAndAMissingModelFailsTheCache) {
  SkyBoxLayerInfo* model = add(0, 5, 1);
  ASSERT_TRUE(cacheAndInit());   // the default model, with its own material
  CMini3D::polyFlag = 0x40;
  hostGXClearRecord();
  hostGXRecord(true);
  gSent.clear();
  drawGroup(1);
  hostGXRecord(false);
  EXPECT_GE(countOf("GXSetZMode(1,"), 1);   // depth tested and written
  const std::vector<const SSent*> clears = sent("clear");
  ASSERT_EQ(clears.size(), 1u);   // an opaque first layer: only the depth after the models
  EXPECT_EQ(clears[0]->flags, 2);
  ASSERT_NE(model->GetModel()->instance.modelPtr, nullptr);
  EXPECT_EQ(CMini3D::polyFlag, 0x40);   // given back

  // Hidden: no depth clear either.
  model->visible = false;
  gSent.clear();
  drawGroup(1);
  EXPECT_EQ(sent("clear").size(), 1u);   // the hidden first layer's sky clear only
  EXPECT_EQ(sent("clear")[0]->flags, 0x23);

  sky.reset();
  SkyBoxLayerInfo* dome = add(3, 1, 1);
  dome->GetModel()->instance.setModelName("absent.smf");
  String error;
  CStrList warnings;
  EXPECT_FALSE(sky.cache(error, warnings));
  EXPECT_NE(std::string(error).find("absent"), std::string::npos) << (const char*)error;
}

TEST_F(SkyDraw, TheScenesClearDrawsTheSkyGroupOfTheFirstSkyVisibleRoom) {
  SSceneDesc scene;
  std::string parseError;
  ASSERT_TRUE(parseSceneText("room cellar 0 -20 0 10 -12 10\nroom yard 0 0 0 20 12 20 outdoor\n", scene, parseError))
      << parseError;
  SWorldDesc world = buildSceneWorld(scene);
  for (SRoomDesc& r : world.rooms) r.streamed = false;
  world.rooms[0].skyLayerSelection = 2;
  world.rooms[1].skyLayerSelection = 4;
  SSkyLayerDesc stars, cloud;
  stars.kind = 4;
  stars.starCount = 10;
  cloud.kind = 3;
  world.skyLayers = {cloud, stars};
  world.skyGroups[0] = 2;
  world.skyGroups[1] = 4;
  tree.add("sets/skyset.bst", writeWorldFile(world));
  ASSERT_TRUE(tree.mount());
  String error;
  CStrList warnings;
  ASSERT_TRUE(thePortalSet.load("skyset.pst", error, warnings)) << (const char*)error;
  ASSERT_TRUE(gSkyBox->cache(error, warnings)) << (const char*)error;
  ASSERT_TRUE(thePortalSet.initScene(error)) << (const char*)error;   // the outdoor yard sees the sky

  auto list = std::make_unique<CDisplayList>();
  list->reset();
  list->sceneCount = 1;
  list->scenes[0].kind = 1;
  CPortalVisibility& seen = list->scenes[0].visibility;
  seen.visibleRoomCount = 2;
  seen.visibleRooms[0] = 0;   // the cellar sees no sky
  seen.visibleRooms[1] = 1;
  SDisplayListCallbackInfo info;
  info.scene = &list->scenes[0];
  info.displayList = list.get();
  CMini3D::beginScene();
  thePortalSet.clearDisplayList(&info, true);
  CMini3D::endScene();
  CMini3D::finishDMA();
  const std::vector<const SSent*> polys = sent("poly");
  ASSERT_EQ(polys.size(), 1u);   // the yard's group: the stars, not the cellar's cloud
  EXPECT_EQ(polys[0]->vertices.size(), 40u);
  gSkyBox->reset();
  thePortalSet.unload();
}

TEST_F(SkyDraw, LightningFillsTheScreenAndSetsTheIntensityAtEveryDraw) {
  sky.setLightning(0.5f, 1.0f, 2.0f);
  sky.process(1.0f);   // holding: envelope 1
  const struct {
    int32_t seed;
  } seeds[] = {{7}, {1000}, {123456789}};
  for (const auto& c : seeds) {
    int32_t seed = c.seed;
    const float i = float(nextOf(seed)) / 2147483648.0f;
    gRandomNumber = c.seed;
    gSent.clear();
    drawGroup(1);
    EXPECT_FLOAT_EQ(sky.lightningIntensity, i);
    const std::vector<const SSent*> fills = sent("fill");
    ASSERT_EQ(fills.size(), i > 0.5f ? 2u : 1u) << i;
    if (i > 0.5f) {
      EXPECT_EQ(fills[0]->colour, 0xFFFFFFFFu);
    }
    EXPECT_EQ(fills.back()->colour, uint32_t(int(255.0f * i)) << 24 | 0xFFFFFFu) << i;
  }
  EXPECT_EQ(CMini3D::constantColorARGB, 0xFFFFFFFFu);
  EXPECT_EQ(CMini3D::destBlendFlag, 0);

  sky.process(5.0f);
  gSent.clear();
  drawGroup(1);
  EXPECT_EQ(sky.lightningIntensity, 0.0f);
  EXPECT_TRUE(sent("fill").empty());
}

}  // namespace
