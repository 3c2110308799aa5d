// The mirror model's node through the render API's recording back end: which
// parts each scene draws, and what the reflection stage holds meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../render/recording_back_end.h"
#include "actors/mirror.h"
#include "core/scratch_memory.h"
#include "core/str_list.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "model_fixture.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/model.h"
#include "tools/material_writer.h"

namespace {

class MirrorDrawing : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    gPhysics->init();
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    STestModel framed;   // parts 0 frame, 1 glass, 2 reflection, 3 mirror
    framed.parts = {{"frame", {-1, 0, -0.1f}, {1, 2, 0}},
                    {"glass", {-1, 0, 0}, {1, 2, 0.01f}},
                    {"reflection", {-1, 0, 0}, {1, 2, 0.01f}},
                    {"intact_mirror", {-1, 0, 0}, {1, 2, 0.02f}}};
    tree.add("models/framed.smb", writeTestModel(framed));
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
    CMaterialCache::cacheStockMaterials();
    CModelCache::init();
    CMini3D::setViewPosition(CVector(0, 1, -10));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
  }
  void TearDown() override {
    mirrors.clear();
    theMirrorGizmoManager.reset();
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    CModelCache::kill();
    CMaterialCache::kill();
    RenderApiTest::TearDown();
  }
  CMirror& mirror(CMirrorGizmo* gizmo) {
    mirrors.push_back(std::make_unique<CMirror>());
    CMirror& m = *mirrors.back();
    m.modelInstance.setModelName("framed");
    String error;
    CStrList warnings;
    EXPECT_TRUE(m.setup(error, warnings)) << static_cast<const char*>(error);
    if (gizmo) m.hMirrorGizmo = HActor(gizmo);
    return m;
  }
  // Runs the mirror's node in a scene made for `sceneGizmo` (null: the main
  // view); the packets drawn.
  uint32_t draw(CMirror& m, CMirrorGizmo* sceneGizmo) {
    list.reset();
    list.sceneCount = 1;
    list.scenes[0].kind = sceneGizmo ? 3 : 1;
    list.scenes[0].mirrorGizmo = sceneGizmo;
    EXPECT_TRUE(m.addToDisplayList(list));
    SDisplayListCallbackInfo info;
    info.mode = 4;   // every mesh, no culling
    info.node = &list.nodes[list.nodeCount - 1];
    info.displayList = &list;
    info.scene = &list.scenes[0];
    CMini3D::stats.reset();
    gCalls.clear();
    info.node->callback(&info);
    return CMini3D::stats.drawCalls;
  }
  static int count(const std::string& prefix) {
    return int(std::count_if(gCalls.begin(), gCalls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  DiscTestTree tree;
  std::vector<uint8_t> fifo;
  CGameBase game;
  CDisplayList list;
  std::vector<std::unique_ptr<CMirror>> mirrors;
};

}  // namespace

TEST_F(MirrorDrawing, TheMainViewShowsTheMirrorSurfaceWithItsReflectionTexture) {
  CMirrorGizmo gizmo;
  gizmo.renderTextureIndex = 2;
  CMirror& m = mirror(&gizmo);
  EXPECT_EQ(draw(m, nullptr), 3u);   // every part but the reflection
  EXPECT_EQ(count("selectRenderTexture(2,33)"), 1);
  EXPECT_EQ(count("setTextureClamp(7,33)"), 1);
  ASSERT_FALSE(gCalls.empty());
  EXPECT_EQ(gCalls.back(), "disableTextureStage(33)");
  // Without a texture of its own the gizmo shows black.
  gizmo.renderTextureIndex = -1;
  EXPECT_EQ(draw(m, nullptr), 3u);
  EXPECT_EQ(count("selectRenderTexture("), 0);
  EXPECT_EQ(count("selectTexture("), 1);
  EXPECT_NE(std::find_if(gCalls.begin(), gCalls.end(),
                         [](const std::string& c) { return c.rfind("selectTexture(", 0) == 0 && c.find(",33)") != std::string::npos; }),
            gCalls.end());
}

TEST_F(MirrorDrawing, AMirrorIsNeverDrawnInItsOwnReflectionButShowsInAnothers) {
  CMirrorGizmo own, other;
  own.renderTextureIndex = 1;
  other.renderTextureIndex = 2;
  CMirror& m = mirror(&own);
  EXPECT_EQ(draw(m, &own), 0u);
  EXPECT_TRUE(gCalls.empty()) << ::testing::PrintToString(gCalls);
  // In another mirror's reflection its reflection part stands in for the surface.
  EXPECT_EQ(draw(m, &other), 3u);
  EXPECT_EQ(count("selectRenderTexture(1,33)"), 1);
  // A mirror without a gizmo shows black there, and nothing in the main view.
  CMirror& bare = mirror(nullptr);
  EXPECT_EQ(draw(bare, &other), 3u);
  EXPECT_EQ(count("selectRenderTexture("), 0);
  EXPECT_EQ(count("disableTextureStage(33)"), 1);
  EXPECT_EQ(draw(bare, nullptr), 0u);
}
