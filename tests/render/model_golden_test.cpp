// Golden frame of a rigid model drawn the way a frame draws it: a two-part
// model (a textured square on the left, a vertex-coloured one on the right)
// added to a display list by its instance, its lights chosen for its node (a
// directional light and a point light), drawn in the lit pass through the
// real back end and the software GPU. Checked at sample pixels; a failing
// frame is written as a PNG. And boxes of the disc's model text, each on a
// material line naming its colour, drawn under a plain white light.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frame_at_worker_counts.h"
#include "core/str_list.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx_host.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "platform/render_state_ops.h"
#include "platform/vertex_formats.h"
#include "render/display_list.h"
#include "render/dynamic_light_queue.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/model_instance.h"
#include "render/render_context.h"
#include "render/texture.h"
#include "tools/disc_builder.h"
#include "tools/material_writer.h"
#include "tools/model_writer.h"
#include "tools/packet_writer.h"
#include "tools/tex_file_writer.h"
#include "world/portal.h"

namespace {

constexpr int kEfbW = 640, kEfbH = 448;
constexpr uint32_t kClear = 0xFF202020u;
constexpr float kDepth = 10.0f, kHalf = 3.0f, kCentreLeft = -4.5f, kCentreRight = 4.5f;

// A square facing the camera at depth 10; `colour` 0xRRGGBB on every vertex.
SModelPartDesc square(const char* name, int material, float centreX, uint32_t flags, uint32_t colour) {
  SModelPartDesc p;
  p.name = name;
  p.materialIndex = material;
  std::vector<SPacketVertex> v(4);
  const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (int i = 0; i < 4; ++i) {
    v[size_t(i)].position[0] = centreX + corner[i][0] * kHalf;
    v[size_t(i)].position[1] = corner[i][1] * kHalf;
    v[size_t(i)].position[2] = kDepth;
    v[size_t(i)].normal[2] = -1.0f;
    v[size_t(i)].uv0[0] = (corner[i][0] + 1) / 2;
    v[size_t(i)].uv0[1] = (1 - corner[i][1]) / 2;
    for (int k = 0; k < 3; ++k) v[size_t(i)].color0[k] = uint8_t(colour >> (16 - 8 * k));
  }
  p.boxMin[0] = centreX - kHalf;
  p.boxMax[0] = centreX + kHalf;
  p.boxMin[1] = -kHalf;
  p.boxMax[1] = kHalf;
  p.boxMin[2] = p.boxMax[2] = kDepth;
  SPacketLayout layout;
  layout.flags = flags;
  p.packet.vertexType = CRenderPacket::kGCPacket;
  p.packet.vertexCount = 4;
  p.packet.faceCount = 2;
  p.packet.gpuData = writeGCPacket(layout, v, {0, 1, 2, 0, 2, 3});
  return p;
}

const char* const kPlainColours[] = {"C03030", "202020", "30C030"};

class ModelGolden : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    STexFileHeader tex;
    tex.type = 17;
    tex.width = tex.height = 4;
    std::vector<uint8_t> green(4 * 4 * 4);
    for (size_t i = 0; i < green.size(); i += 4) {
      green[i] = 0x20;
      green[i + 1] = 0xFF;
      green[i + 2] = 0x20;
      green[i + 3] = 0xFF;
    }
    tree.add("art/green.tex", writeTexFile(tex, texPayloadGC32Bit(green, 4, 4, 0)));
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    SModelDesc model;
    model.materials.resize(2);
    model.materials[0].record.textures[0] = "green";
    model.materials[1].record.flags = CMaterialGen2::kVertexColor;
    model.parts = {square("textured", 0, kCentreLeft, kVtxFlagPosition | kVtxFlagNormal | kVtxFlagUV0, 0xFFFFFF),
                   square("coloured", 1, kCentreRight, kVtxFlagPosition | kVtxFlagNormal | kVtxFlagColor0, 0x4080FF)};
    model.boxMin[0] = -8;
    model.boxMax[0] = 8;
    tree.add("models/pair.smb", writeModelFile(model));
    // Two squares of the same vertex format and colour, on a material that
    // asks for the vertex colour (left) and on one that does not (right).
    SModelDesc coloured;
    coloured.materials.resize(2);
    coloured.materials[0].record.flags = CMaterialGen2::kVertexColor;
    const uint32_t colouredFlags = kVtxFlagPosition | kVtxFlagNormal | kVtxFlagColor0;
    coloured.parts = {square("asks", 0, kCentreLeft, colouredFlags, 0x4080FF),
                      square("plain", 1, kCentreRight, colouredFlags, 0x4080FF)};
    coloured.boxMin[0] = -8;
    coloured.boxMax[0] = 8;
    tree.add("models/coloured_pair.smb", writeModelFile(coloured));
    // One box of the model text for each plain colour, its near face square
    // to the camera at depth 9.
    for (const char* colour : kPlainColours) {
      std::vector<uint8_t> bytes;
      std::string error;
      ASSERT_TRUE(buildModelFromText(std::string("material ") + colour + "\npart box 0 -2 -2 9 2 2 11\n", bytes,
                                     error))
          << error;
      tree.add(std::string("models/box_") + colour + ".smb", bytes);
    }
    ASSERT_TRUE(tree.mount());
    unloadDLL();
    initTexture(768);
    String error;
    ASSERT_TRUE(CMini3D::setAcceleration(error)) << (const char*)error;
    CMini3D::cache2DTextures();
    CMaterialCache::init();
    CModelCache::init();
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
    gPortalSet->ambientCurrent[0] = gPortalSet->ambientCurrent[1] = gPortalSet->ambientCurrent[2] = 0;
    instance.reset();
    CModelCache::kill();
    CMaterialCache::kill();
    killTexture();
    CMini3D::restoreVideoMode();
    // The back end keeps its render states (blend mode, lights, colours) past the
    // device: later fixtures start from its defaults.
    resetRenderStateOps();
    RenderDeviceTest::TearDown();
  }
  // The colour (0xRRGGBB) at a point of the plane at depth 10.
  static uint32_t at(float x, float y) {
    const int px = int((x / kDepth + 1) / 2 * kEfbW), py = int((1 - y / kDepth * 4 / 3) / 2 * kEfbH);
    return hostGXEfbColor(uint32_t(px), uint32_t(py)) >> 8;
  }
  DiscTestTree tree;
  std::unique_ptr<CModelInstance> instance = std::make_unique<CModelInstance>();
};

// One frame of the node alone, lit by the node's own lights (left in
// `lights`), in the given multi-texture blend mode (0: the default).
void drawNodeFrame(CDisplayList& list, CDisplayListNode* node, SGen2SimpleLightContext& lights, int blend) {
  CMini3D::setViewPosition(CVector(0, 0, 0));
  CMini3D::setViewOrientation(kZeroEulerAngles);
  CMini3D::setOrigin(CVector(0, 0, 0));
  CMini3D::setCullMode(2);
  CMini3D::setARGB(kClear);
  CMini3D::beginScene();
  CMini3D::clear(0x1 | 0x2 | 0x10);
  CMini3D::setARGB(0xFFFFFFFFu);
  if (blend) CMini3D::setMultiTextureBlend(blend);
  SDisplayListCallbackInfo info;
  info.setRenderOptions(list.renderOptions);
  info.mode = 3;
  info.displayList = &list;
  info.node = node;
  lights = SGen2SimpleLightContext();
  lights.setupForNode(&info);
  lights.setRenderState(node->centre, false, node->effectGroup);
  node->callback(&info);
  if (blend) CMini3D::setMultiTextureBlend(0);
  CMini3D::endScene();
  CMini3D::finishDMA();
}

bool near(uint32_t got, uint32_t want, int tolerance = 10) {
  for (int shift : {16, 8, 0})
    if (std::abs(int(got >> shift & 255) - int(want >> shift & 255)) > tolerance) return false;
  return true;
}

uint32_t lit(uint32_t base, const float light[3]) {
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) {
    const float c = float(base >> (16 - 8 * k) & 255) * std::min(1.0f, light[k]);
    out |= uint32_t(c) << (16 - 8 * k);
  }
  return out;
}

TEST_F(ModelGolden, TwoPartModelLitByTheLightsOfItsNode) {
  String error;
  CStrList warnings;
  instance->setModelName("pair");
  ASSERT_TRUE(instance->cache(error, warnings)) << (const char*)error;

  // A grey light shining into the screen, a red glow in front of the right
  // square, a little ambient.
  gDynamicLightQueue->count = 0;
  CDynamicLightInfo sun;
  sun.lightType = eLightParallel;
  sun.position = CVector(0, 0, 0);
  sun.size = CVector(100, 100, 100);
  sun.fallOff = 100;
  sun.color = 0x808080;
  sun.intensity = 1;
  sun.lightActorFlag = 1;
  sun.precomputeStuff();
  gDynamicLightQueue->addDynamicLightNextFrame(sun);
  const CVector glow(kCentreRight, 0, 5);
  gDynamicLightQueue->addGlowNextFrame(&glow, 20, 0xFF0000, 2, 0, 0);
  gDynamicLightQueue->lights[1].intensity = 1;
  for (float& a : gPortalSet->ambientCurrent) a = 0.1f;

  auto list = std::make_unique<CDisplayList>();
  SModelRenderOptions options;
  CDisplayListNode* node = instance->addToDisplayList(*list, nullptr, options);
  ASSERT_NE(node, nullptr);

  SGen2SimpleLightContext lights;
  expectSameFrameOnEveryPathAndWorkerCount([&] { drawNodeFrame(*list, node, lights, 0); });
  ASSERT_EQ(lights.lightCount, 2);
  EXPECT_EQ(lights.priorities[0], 255);  // the directional light

  // The textured square is lit: both lights reach the node's centre at their own angles: the grey one
  // head on, the red one from the right square's side.
  const CVector toCentre = (node->centre - glow) * (1.0f / (node->centre - glow).length());
  const float red = float(lights.priorities[1]) / 255.0f * toCentre.z;
  const float light[3] = {0.1f + 128.0f / 255 + red, 0.1f + 128.0f / 255, 0.1f + 128.0f / 255};
  const uint32_t clear = kClear & 0xFFFFFF;
  EXPECT_TRUE(near(at(0, 0), clear)) << std::hex << at(0, 0);
  EXPECT_TRUE(near(at(0, 5), clear)) << std::hex << at(0, 5);
  for (float y : {-2.0f, 0.0f, 2.0f}) {
    EXPECT_TRUE(near(at(kCentreLeft, y), lit(0x20FF20, light))) << std::hex << at(kCentreLeft, y);
    // Packets with vertex colours are pre-lit in the back end.
    EXPECT_TRUE(near(at(kCentreRight, y), 0x4080FF)) << std::hex << at(kCentreRight, y);
  }
}

// In the objects' blend mode (41) packets with normals are lit by the lights,
// never prelit: their vertex colour shows only where the material asks for it.
TEST_F(ModelGolden, LitPacketsShowVertexColoursOnlyWhereTheirMaterialAsks) {
  String error;
  CStrList warnings;
  instance->setModelName("coloured_pair");
  ASSERT_TRUE(instance->cache(error, warnings)) << (const char*)error;
  // No dynamic lights: a grey ambient alone.
  gDynamicLightQueue->count = 0;
  for (float& a : gPortalSet->ambientCurrent) a = 0.5f;
  auto list = std::make_unique<CDisplayList>();
  SModelRenderOptions options;
  CDisplayListNode* node = instance->addToDisplayList(*list, nullptr, options);
  ASSERT_NE(node, nullptr);

  SGen2SimpleLightContext lights;
  expectSameFrameOnEveryPathAndWorkerCount([&] { drawNodeFrame(*list, node, lights, 41); });
  ASSERT_EQ(lights.lightCount, 0);

  const float ambient[3] = {0.5f, 0.5f, 0.5f};
  for (float y : {-2.0f, 0.0f, 2.0f}) {
    EXPECT_TRUE(near(at(kCentreLeft, y), lit(0x4080FF, ambient))) << std::hex << at(kCentreLeft, y);
    EXPECT_TRUE(near(at(kCentreRight, y), lit(0xFFFFFF, ambient))) << std::hex << at(kCentreRight, y);
  }
}

// A part on a "material RRGGBB" line has that colour: under a plain white
// light on every face (the ambient light, full), its face shows the colour
// itself, not the white of an uncoloured part.
TEST_F(ModelGolden, APartOnAPlainColourMaterialShowsItsColour) {
  gDynamicLightQueue->count = 0;
  for (float& a : gPortalSet->ambientCurrent) a = 1.0f;
  for (const char* colour : kPlainColours) {
    instance = std::make_unique<CModelInstance>();
    String error;
    CStrList warnings;
    instance->setModelName((std::string("box_") + colour).c_str());
    ASSERT_TRUE(instance->cache(error, warnings)) << (const char*)error;
    auto list = std::make_unique<CDisplayList>();
    SModelRenderOptions options;
    CDisplayListNode* node = instance->addToDisplayList(*list, nullptr, options);
    ASSERT_NE(node, nullptr);
    SGen2SimpleLightContext lights;
    drawNodeFrame(*list, node, lights, 0);
    const uint32_t centre = hostGXEfbColor(kEfbW / 2, kEfbH / 2) >> 8;
    EXPECT_TRUE(near(centre, uint32_t(std::strtoul(colour, nullptr, 16)), 12)) << colour << ": " << std::hex << centre;
  }
}

}  // namespace
