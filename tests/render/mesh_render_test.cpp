// The mesh and bone-packet renderers: batches, material selection, culling
// and the modes. Packets here carry a vertex count past the back end's limit,
// so the back end counts them in drawCalls and draws nothing; a batch shows
// up as "draw(n)" between the clip switches around it.

#include <memory>
#include <vector>

#include "anim/skeleton_model.h"
#include "host/disc_test_tree.h"
#include "recording_back_end.h"
#include "tools/material_writer.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/render_context.h"

namespace {

using Calls = std::vector<std::string>;

// Fixture for SRenderContext's mesh and bone-packet paths. SetUp mounts the stock material files,
// starts the material cache and hooks two back-end entries so that they record calls. Helpers
// build meshes and materials whose storage the fixture owns, so raw pointers passed to a render
// stay valid until the test ends.
class MeshRenderTest : public RenderApiTest {
 protected:
  // The stock records are added to the tree before mount. The cache is started only after mount
  // succeeds; if mount fails, the ASSERT returns from SetUp before the cache starts.
  void SetUp() override {
    RenderApiTest::SetUp();
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
    // Batches show as the drawCalls they added, noted at the next clip switch.
    gAPIDLLTable.pAPIDLLenableClipping = [](int k) {
      // The pending draw count is noted before the switch itself is recorded, so a batch appears
      // as "draw(n)" ahead of the clip switch that follows it.
      noteDraws();
      rec("enableClipping(" + std::to_string(k) + ")");
      return 1;
    };
    // Records both arguments so the video-target test can see which texture the first material
    // selection was given.
    gAPIDLLTable.pAPIDLLselectRenderTexture = [](int i, int s) {
      rec("selectRenderTexture(" + std::to_string(i) + "," + std::to_string(s) + ")");
      return 1;
    };
    // Starts the baseline at the current total, so draw calls made before this test never show up
    // as a batch.
    lastDrawCalls = CMini3D::stats.drawCalls;
    // Reset here and again in TearDown, so a test that sets a video target does not leak it into
    // the next one.
    video_render_target = -1;
  }
  void TearDown() override {
    video_render_target = -1;
    CMaterialCache::kill();
    RenderApiTest::TearDown();
  }
  // Records only a nonzero change and then moves the baseline. For example, 300 draw calls after a
  // baseline of 44 record "draw(256)", and a second call with no new draws records nothing.
  static void noteDraws() {
    if (CMini3D::stats.drawCalls != lastDrawCalls) rec("draw(" + std::to_string(CMini3D::stats.drawCalls - lastDrawCalls) + ")");
    lastDrawCalls = CMini3D::stats.drawCalls;
  }
  // Only the batches, in order.
  static Calls draws() {
    // Flushes first, because the last batch of a render may have no clip switch after it to note
    // its count.
    noteDraws();
    Calls out;
    for (const std::string& c : gCalls)
      if (c.rfind("draw(", 0) == 0) out.push_back(c);
    return out;
  }
  // Only the box and the vertex count are set; the count is one past the packet limit.
  CMesh* mesh(CVector min, CVector max) {
    meshes.push_back(std::make_unique<CMesh>());
    CMesh* m = meshes.back().get();
    m->vertexCount = CRenderPacket::kMaxVertexCount + 1;
    m->box.min = min;
    m->box.max = max;
    return m;
  }
  // A box at depth 5 to 6 and within ±1 in x and y, which the culling test expects to pass.
  CMesh* visible() { return mesh({-1, -1, 5}, {1, 1, 6}); }
  CMaterial* material(int alphaMode, int blendMode = 0) {
    materials.push_back(std::make_unique<CMaterial>());
    CMaterial* m = materials.back().get();
    m->cached = 1;
    m->alphaMode = alphaMode;
    m->blendMode = blendMode;
    return m;
  }
  void render(int mode, const std::vector<CMesh*>& ms, const std::vector<CMaterial*>& mats,
              const CXForm* transforms = nullptr) {
    // A fresh context for each render, so no state carries over from one render to the next.
    // Clearing gCalls and resetting the baseline leaves draws() with this call's batches only.
    SRenderContext c;
    c.mode = mode;
    gCalls.clear();
    lastDrawCalls = CMini3D::stats.drawCalls;
    c.renderMesh(ms.data(), mats.data(), int(ms.size()), transforms);
  }
  // Static, because noteDraws reads it from inside captureless lambdas that are stored as plain
  // function pointers.
  static inline uint32_t lastDrawCalls = 0;
  DiscTestTree tree;
  std::vector<std::unique_ptr<CMesh>> meshes;
  std::vector<std::unique_ptr<CMaterial>> materials;
};

// Three hundred meshes with one material give 256 + 44 = 300 in each of these modes.
TEST_F(MeshRenderTest, FullBatchesOf256ThenTheRest) {
  CMaterial* opaque = material(0);
  std::vector<CMesh*> ms;
  for (int i = 0; i < 300; ++i) ms.push_back(visible());
  const std::vector<CMaterial*> mats(300, opaque);
  for (int mode : {14, 16, 0}) {
    render(mode, ms, mats);
    EXPECT_EQ(draws(), (Calls{"draw(256)", "draw(44)"})) << mode;
  }
  // Mode 16 draws only alpha mode 0; mode 1 skips blended materials.
  std::vector<CMaterial*> mixed(300, opaque);
  // Index 0 uses blend mode 2 and index 299 uses alpha mode 1. Mode 16 drops both, so indices 1 to
  // 256 and then 257 to 298 give 256 and 42.
  mixed[299] = material(1);
  mixed[0] = material(0, 2);
  render(16, ms, mixed);
  EXPECT_EQ(draws(), (Calls{"draw(256)", "draw(42)"}));
  // Mode 1 drops only the blended index 0. Index 299 stays in the second batch, so the batches are
  // 257 to 299, which is 43.
  render(1, ms, mixed);
  EXPECT_EQ(draws(), (Calls{"draw(256)", "draw(43)"}));
}

// With materials a, b, a, every material change closes the batch, giving three batches of one.
TEST_F(MeshRenderTest, AMaterialChangeSelectsAndDrawsANewBatch) {
  CMaterial* a = material(0);
  CMaterial* b = material(1);
  render(0, {visible(), visible(), visible()}, {a, b, a});
  EXPECT_EQ(draws(), (Calls{"draw(1)", "draw(1)", "draw(1)"}));
  int selects = 0;
  // A "disableTextureStage(0)" call is counted as the sign of one material selection, so three
  // selections are expected.
  for (const std::string& c : gCalls) selects += c == "disableTextureStage(0)";
  EXPECT_EQ(selects, 3);
  // The depth pass splits by alpha mode without selecting; mode 1 does not split.
  render(8, {visible(), visible(), visible()}, {a, b, a});
  EXPECT_EQ(draws(), (Calls{"draw(1)", "draw(1)", "draw(1)"}));
  render(1, {visible(), visible(), visible()}, {a, b, a});
  EXPECT_EQ(draws(), (Calls{"draw(3)"}));
  // These modes draw nothing for an opaque mesh.
  for (int mode : {2, 5, 6, 7, 10, 13, 15, 20}) {
    render(mode, {visible()}, {a});
    EXPECT_EQ(draws(), Calls{}) << mode;
  }
}

// Six meshes: visible, behind, visible, straddling, behind, visible. The first behind is dropped.
// The second comes after the straddle and is kept, so 5 are drawn in one batch.
TEST_F(MeshRenderTest, CullingDropsOutsideMeshesAndClipsTheRestOfABatchAfterAStraddle) {
  CMaterial* a = material(0);
  CMesh* behind = mesh({-1, -1, -5}, {1, 1, -2});
  CMesh* straddling = mesh({-1, -1, 0}, {1, 1, 5});
  render(0, {visible(), behind, visible(), straddling, behind, visible()}, {a, a, a, a, a, a});
  // behind is dropped before the straddle; after it nothing is tested.
  EXPECT_EQ(draws(), (Calls{"draw(5)"}));
  // The batch is drawn with clipping on, then clipping goes off.
  const auto at = std::find(gCalls.begin(), gCalls.end(), "draw(5)");
  ASSERT_NE(at, gCalls.end());
  auto before = at;
  while (before != gCalls.begin() && before->rfind("enableClipping", 0) != 0) --before;
  EXPECT_EQ(*before, "enableClipping(31)");
  EXPECT_EQ(*(at + 1), "enableClipping(0)");
  // Modes 4, 9, 19 and 14 do not cull.
  render(4, {behind}, {a});
  EXPECT_EQ(draws(), (Calls{"draw(1)"}));
  // With transforms every mesh is drawn alone, tested under its transform.
  CXForm xf[2];
  xf[0].identity();
  xf[1].setupTranslate(CVector(0, 0, 10));
  // The first behind mesh, under identity, is dropped. The second is moved 10 along z to depth 5
  // to 8, so it is drawn.
  render(11, {behind, behind}, {a, a}, xf);
  EXPECT_EQ(draws(), (Calls{"draw(1)"}));
}

// Materials a, a, b make two selections. Only the first is expected to give
// selectRenderTexture(2,0) and setTextureClamp(7,0); the second sends neither.
TEST_F(MeshRenderTest, VideoTargetReplacesOnlyTheFirstSelection) {
  video_render_target = 2;
  CMaterial* a = material(0);
  CMaterial* b = material(0);
  render(0, {visible(), visible(), visible()}, {a, a, b});
  Calls videos;
  for (const std::string& c : gCalls)
    if (c.rfind("selectRenderTexture", 0) == 0 || c == "setTextureClamp(7,0)") videos.push_back(c);
  EXPECT_EQ(videos, (Calls{"selectRenderTexture(2,0)", "setTextureClamp(7,0)"}));
}

// The test sets blend, lighting and the allow flag to non-default values, then renders an additive
// material. It expects every one of them back afterwards, with gLastMaterial cleared.
TEST_F(MeshRenderTest, SelectingModesPutTheStateBack) {
  CMaterial* add = material(0, 2);  // additive: source and destination blend 1, fog black
  CMini3D::setSrcBlend(eSrcBlend_SrcAlpha);
  CMini3D::setDestBlend(3);
  CMini3D::setLightEnable(1);
  CMini3D::allowMaterialRenderStateChanges = 0;
  render(0, {visible()}, {add});
  EXPECT_EQ(CMini3D::srcBlend, eSrcBlend_SrcAlpha);
  EXPECT_EQ(CMini3D::destBlendFlag, 3);
  EXPECT_EQ(CMini3D::useLighting, 1);
  EXPECT_EQ(CMini3D::allowMaterialRenderStateChanges, 0);
  EXPECT_EQ(gLastMaterial, nullptr);
}

// Four packets with materials a, a, blended, a; each drawn packet adds one draw call.
TEST_F(MeshRenderTest, BonePacketsDrawInRunsAndRefuseUnhandledModes) {
  CMaterial* a = material(0);
  CMaterial* blended = material(8);
  std::vector<std::unique_ptr<CBonePacket>> owned;
  std::vector<CBonePacket*> ps;
  for (int i = 0; i < 4; ++i) {
    owned.push_back(std::make_unique<CBonePacket>());
    owned.back()->vertexCount = CRenderPacket::kMaxVertexCount + 1;
    ps.push_back(owned.back().get());
  }
  const std::vector<CMaterial*> mats = {a, a, blended, a};
  SRenderContext c;
  // Reuses one context and changes only its mode. The result is the drawCalls delta of a single
  // renderBoneMesh call.
  const auto drawn = [&](int mode) {
    c.mode = mode;
    const uint32_t before = CMini3D::stats.drawCalls;
    c.renderBoneMesh(ps.data(), mats.data(), 4);
    return int(CMini3D::stats.drawCalls - before);
  };
  EXPECT_EQ(drawn(0), 4);
  // Modes 8 and 12 skip the packet whose material uses alpha mode 8, so 3 of the 4 are drawn.
  EXPECT_EQ(drawn(8), 3);
  EXPECT_EQ(drawn(12), 3);
  EXPECT_EQ(drawn(11), 4);
  EXPECT_EQ(drawn(14), 0);
  // Each of these modes is fatal, and the message names the mode.
  for (int mode : {2, 5, 6, 7, 10, 20})
    EXPECT_NE(fatalText([&] { drawn(mode); }).find("FIXME! unhandled render mode = " + std::to_string(mode) + "\n"), std::string::npos);
  EXPECT_NE(fatalText([&] { c.renderBoneMeshMorph(ps[0], a, nullptr); })
                .find("Morph targets not enabled.  Define ENABLE_DFM_MORPH_TARGETS"),
            std::string::npos);
}

}  // namespace
