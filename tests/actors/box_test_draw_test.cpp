// The box test's node drawn through the render API's recording back end: one
// callback draws every body in one batched call, each under its own transform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../render/recording_back_end.h"
#include "actors/box_test.h"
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
#include "tools/tex_file_writer.h"
#include "world/portal.h"

namespace {

// Brings up enough of the renderer, physics and disc for a CBoxTest to build its bodies and load
// its crate model, so that its one display node can be drawn through the recording back end.
class BoxTestDrawing : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    gPhysics->init();
    // Manual GPU mode with a 0x40000-byte command buffer; the buffer is a member so it stays alive
    // for as long as GX may write to it.
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    STexFileHeader h;
    h.type = 3;
    h.width = h.height = 4;
    // A 4x4 texture of type 3 filled with 0xFF, the one texture every stock material below points
    // at.
    tree.add("art/d0.tex", writeTexFile(h, std::vector<uint8_t>(64, 0xFF)));
    SMaterialRecord plain;
    plain.textures[0] = "d0";
    // Each stock name gets the same plain record, so cacheStockMaterials finds every one it asks
    // for once the tree is mounted.
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    STestModel crate;
    crate.parts = {{"crate", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}}};
    tree.add("models/crate.smb", writeTestModel(crate));
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
    CMaterialCache::cacheStockMaterials();
    CModelCache::init();
    CMini3D::setViewPosition(CVector(0, 0, -100));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    // The portal bounds are widened so no body counts as outside the room, and TearDown puts them
    // back.
    savedBounds = gPortalSet->setBounds;
    gPortalSet->setBounds = CBoundingBox3D{{-1000, -1000, -1000}, {1000, 1000, 1000}};
  }
  void TearDown() override {
    gPortalSet->setBounds = savedBounds;
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    CModelCache::kill();
    CMaterialCache::kill();
    RenderApiTest::TearDown();
  }
  DiscTestTree tree;
  std::vector<uint8_t> fifo;
  CBoundingBox3D savedBounds;
  CGameBase game;
};

}  // namespace

TEST_F(BoxTestDrawing, OneCallbackDrawsEveryBody) {
  {
    CBoxTest b;
    b.modelInstance.setModelName("crate");
    b.boxCount = 6;
    b.size = CVector(4, 10, 4);
    String error;
    CStrList warnings;
    ASSERT_TRUE(b.setup(error, warnings)) << static_cast<const char*>(error);
    CDisplayList list;
    list.reset();
    list.sceneCount = 1;
    list.scenes[0].kind = 1;
    ASSERT_TRUE(b.addToDisplayList(list));
    ASSERT_EQ(list.nodeCount, 1);

    // A non-zero origin before the callback shows that drawing sets the origin back to zero rather
    // than keeping what it found.
    CMini3D::setOrigin(CVector(50, 50, 50));   // left over from another node
    CMini3D::stats.reset();
    gCalls.clear();
    SDisplayListCallbackInfo info;
    info.mode = 4;   // every mesh, no culling
    info.node = &list.nodes[0];
    info.displayList = &list;
    list.nodes[0].callback(&info);
    // Six bodies of a one-part crate give six draw calls and six primitives, so no body is merged
    // with or skipped from another.
    EXPECT_EQ(CMini3D::stats.drawCalls, 6u);   // one packet per body
    EXPECT_EQ(CMini3D::stats.primitives, 6u);
    EXPECT_EQ(CMini3D::getOrigin(), CVector(0, 0, 0));   // the transforms are in world space
  }
}
