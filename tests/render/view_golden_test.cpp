// Golden frame of a whole render-view frame through the real back end and the
// software GPU: two crates on a floor lit by a point light, the left crate's
// node shadow projected onto the floor, a sphere primitive, a beam and a 2D
// text. Checked at sample pixels; a failing frame is written as a PNG.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/str_list.h"
#include "frame_at_worker_counts.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "platform/render_state_ops.h"
#include "platform/vertex_formats.h"
#include "render/baseview.h"
#include "render/beam.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"
#include "render/dynamic_light_queue.h"
#include "render/dyntex.h"
#include "render/font.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/model_instance.h"
#include "render/texture.h"
#include "tools/font_file_writer.h"
#include "tools/material_writer.h"
#include "tools/model_writer.h"
#include "tools/packet_writer.h"
#include "world/portal.h"

namespace {

constexpr int kEfbW = 640, kEfbH = 448;
constexpr uint32_t kClear = 0xFF102030u;

// An axis-aligned box part: 12 triangles, a normal per face.
SModelPartDesc boxPart(const char* name, const CVector& lo, const CVector& hi) {
  SModelPartDesc p;
  p.name = name;
  std::vector<SPacketVertex> v;
  std::vector<uint16_t> tris;
  const CVector centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      const int u = (axis + 1) % 3, w = (axis + 2) % 3;
      const uint16_t base = uint16_t(v.size());
      const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (const auto& c : corners) {
        SPacketVertex x;
        float pos[3] = {centre.x, centre.y, centre.z};
        const float h[3] = {half.x, half.y, half.z};
        pos[axis] += sign * h[axis];
        pos[u] += c[0] * h[u];
        pos[w] += c[1] * h[w];
        for (int k = 0; k < 3; ++k) x.position[k] = pos[k];
        x.normal[0] = x.normal[1] = x.normal[2] = 0;
        x.normal[axis] = sign;
        v.push_back(x);
      }
      // Both windings, so the face shows from either side.
      for (uint16_t i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}) tris.push_back(uint16_t(base + i));
    }
  for (int k = 0; k < 3; ++k) {
    p.boxMin[k] = (&lo.x)[k];
    p.boxMax[k] = (&hi.x)[k];
  }
  SPacketLayout layout;
  layout.flags = kVtxFlagPosition | kVtxFlagNormal;
  p.packet.vertexType = CRenderPacket::kGCPacket;
  p.packet.vertexCount = int(v.size());
  p.packet.faceCount = int(tris.size() / 3);
  p.packet.gpuData = writeGCPacket(layout, v, tris);
  return p;
}

SModelDesc boxModel(const CVector& lo, const CVector& hi) {
  SModelDesc m;
  m.materials.resize(1);
  m.parts = {boxPart("box", lo, hi)};
  for (int k = 0; k < 3; ++k) {
    m.boxMin[k] = (&lo.x)[k];
    m.boxMax[k] = (&hi.x)[k];
  }
  return m;
}

// A beam drawn from its node, pointing away from the camera.
void drawBeam(SDisplayListCallbackInfo* info) {
  static CBeamEffect beam;
  beam.render(nullptr, -1, false, 0, 0);
}

class GoldenView : public CBaseView {
public:
  std::vector<std::unique_ptr<CModelInstance>>* instances = nullptr;
  std::vector<CVector>* places = nullptr;
  CBitFont* font = nullptr;
  void addToDisplayList(CDisplayList& list) override {
    CBaseView::addToDisplayList(list);
    list.moonLight.castActorShadows = 1;
    SModelRenderOptions options;
    CMatrix turn;
    turn.identity();
    for (size_t i = 0; i < instances->size(); ++i) {
      list.instance((*places)[i], turn);
      CDisplayListNode* node = (*instances)[i]->addToDisplayList(list, nullptr, options);
      list.instanceRestore();
      if (!node) continue;
      // The floor receives; the crates cast.
      node->flags |= i == 0 ? kNodeReceivesShadows : kNodeCastsShadows;
    }
    CDisplayListPrim_Sphere sphere;
    sphere.kind = ePrimSphere;
    sphere.setDefaults();
    sphere.centre = CVector(0, 2, 14);
    list.addPrim(reinterpret_cast<CDisplayListPrim*>(&sphere));
    CBoundingBox3D beamBox;
    beamBox.min = CVector(-5, -5, 0);
    beamBox.max = CVector(5, 5, 20);
    list.instance(CVector(0, 3, 9), turn);
    list.addNodeNoTrivialReject(beamBox, drawBeam, 0x2, nullptr, 0, nullptr);
    list.instanceRestore();
    CDisplayListPrim_Text2D text;
    text.kind = ePrimText2D;
    text.setDefaults();
    text.font = font;
    text.x = 40;
    text.y = 40;
    text.colour = 0xFFFFFF00u;
    std::snprintf(text.text, sizeof text.text, "%s", "aaaa");
    list.addPrim(reinterpret_cast<CDisplayListPrim*>(&text));
  }
};

class ViewGolden : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    tree.add("models/floor.smb", writeModelFile(boxModel(CVector(-12, -3.2f, 4), CVector(12, -3, 30))));
    tree.add("models/crate.smb", writeModelFile(boxModel(CVector(-1, -1, -1), CVector(1, 1, 1))));
    const std::string fnt = writeFontFileV3({1, 10, 3, 2, 1, 9, 7}, {{"a", 0, 0, 0, 5, 9, 0, 6, 0}});
    tree.add("data/golden.fnt", std::vector<uint8_t>(fnt.begin(), fnt.end()));
    ASSERT_TRUE(tree.mount());
    unloadDLL();
    initTexture(768);
    gSpecialTextures.renderTextureCount = 1;
    gSpecialTextures.renderTextureSize[0][0] = gSpecialTextures.renderTextureSize[0][1] = 256;
    String error;
    ASSERT_TRUE(CMini3D::setAcceleration(error)) << (const char*)error;
    CMini3D::createSpecialTextures();
    CMini3D::cache2DTextures();
    CMaterialCache::init();
    CModelCache::init();
    CFontCache::init();
    gPortalSet->fogEnabled = 0;
    gPortalSet->setBounds.min = CVector(-100, -100, -100);
    gPortalSet->setBounds.max = CVector(100, 100, 100);
    for (float& a : gPortalSet->ambientCurrent) a = 0.15f;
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
    restoreDefaultRasterAndWorkers();
    gDynamicLightQueue->count = 0;
    gPortalSet->fogEnabled = 1;
    gPortalSet->setBounds = CBoundingBox3D{};
    for (float& a : gPortalSet->ambientCurrent) a = 0;
    instances.clear();
    for (int i = 0; i < CFontCache::slotCount; ++i)
      if (CFontCache::slots[i]) CFontCache::slots[i]->refCount = 0;
    CFontCache::kill();
    CModelCache::kill();
    CMaterialCache::kill();
    // The render targets' memory outlives the device.
    CMini3D::freeSpecialTextures();
    killTexture();
    CMini3D::restoreVideoMode();
    // The back end keeps its render states (blend mode, lights, colours) past the
    // device: later fixtures start from its defaults.
    resetRenderStateOps();
    gSpecialTextures.renderTextureCount = 0;
    RenderDeviceTest::TearDown();
  }
  // The EFB colour (0xRRGGBB) where a world point lands.
  static uint32_t at(const CVector& p) {
    const float x = 320 + p.x / p.z * CMini3D::zoomX * 320, y = 240 - p.y / p.z * CMini3D::zoomY * 240;
    return hostGXEfbColor(uint32_t(x), uint32_t(y * kEfbH / 480)) >> 8;
  }
  static int brightness(uint32_t c) { return int(c >> 16 & 255) + int(c >> 8 & 255) + int(c & 255); }
  DiscTestTree tree;
  std::vector<std::unique_ptr<CModelInstance>> instances;
  std::vector<CVector> places;
};

TEST_F(ViewGolden, CratesOnAFloorWithAShadowABeamAndText) {
  // The frame (its shadow texture pass too) is the same on every path and at
  // every worker count; each run starts from a fresh fixture.
  expectSameFrameOnEveryPathAndWorkerCount(
      [&] {
        String error;
        CStrList warnings;
        for (const char* name : {"floor", "crate", "crate"}) {
          instances.push_back(std::make_unique<CModelInstance>());
          instances.back()->setModelName(name);
          ASSERT_TRUE(instances.back()->cache(error, warnings)) << (const char*)error;
        }
        places = {CVector(0, 0, 0), CVector(-4, -2, 12), CVector(4, -2, 12)};
        GoldenView view;
        view.instances = &instances;
        view.places = &places;
        view.font = CFontCache::load("golden.fnt", error, warnings);
        ASSERT_NE(view.font, nullptr) << (const char*)error;
        ASSERT_TRUE(view.font->cache(error, warnings));
        CStrList missing;
        ASSERT_TRUE(view.cache(missing, warnings));
        ASSERT_TRUE(CBeamEffect::cache(error, warnings));
        view.setWindow(0, 0, 640, 480);
        // A point light up and to the left: the left crate's shadow falls right.
        const CVector lamp(-9, 4, 12);
        gDynamicLightQueue->count = 0;
        gDynamicLightQueue->addGlowNextFrame(&lamp, 60, 0xFFFFFF, 0, 1, 0);
        auto list = std::make_unique<CDisplayList>();
        CMini3D::setARGB(kClear);
        CMini3D::beginScene();
        CMini3D::clear(0x1 | 0x2 | 0x10);
        CMini3D::setARGB(0xFFFFFFFFu);
        view.createDisplayList(*list);
        view.renderDisplayList(*list);
        view.renderDisplayList2D(*list);
        CMini3D::endScene();
        CMini3D::finishDMA();
      },
      [this] {
        TearDown();
        SetUp();
      });

  const uint32_t clear = kClear & 0xFFFFFF;
  EXPECT_EQ(at(CVector(6, 4, 20)), clear) << std::hex << at(CVector(6, 4, 20));  // above everything
  const uint32_t floorLit = at(CVector(-1.8f, -3, 22));
  const uint32_t crate = at(CVector(-4, -2, 11));
  EXPECT_NE(floorLit, clear) << std::hex << floorLit;
  EXPECT_NE(crate, clear) << std::hex << crate;
  // The left crate's silhouette lands right of it on the floor.
  const uint32_t shadowed = at(CVector(-1.8f, -3, 12));
  EXPECT_LT(brightness(shadowed), brightness(at(CVector(-1.8f, -3, 17)))) << std::hex << shadowed;
  // The beam adds light in front of the background.
  EXPECT_GT(brightness(at(CVector(0, 3, 10))), brightness(clear)) << std::hex << at(CVector(0, 3, 10));
  // The text is drawn in the top left.
  bool text = false;
  for (int y = 40; y < 52 && !text; ++y)
    for (int x = 40; x < 70 && !text; ++x) text = (hostGXEfbColor(uint32_t(x), uint32_t(y * kEfbH / 480)) >> 8) != clear;
  EXPECT_TRUE(text);
}

}  // namespace
