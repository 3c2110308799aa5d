// The water's node and its drawing through the render API's recording back
// end: which nodes are added, how the grid is cut into blocks and wrapped,
// and the order of the refraction, base and reflection passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../render/recording_back_end.h"
#include "actors/water_actor_base.h"
#include "core/scratch_memory.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "host/disc_test_tree.h"
#include "host/vi/vi.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"
#include "render/display_list.h"
#include "render/dyntex.h"
#include "render/material.h"
#include "tools/material_writer.h"

namespace {

// One copy of the vertex array per polyListV call. The hook installed in SetUp fills it so the
// tests can read vertices after the call returns. draw clears it before each callback.
std::vector<std::vector<SVertex>> gGrids;   // the vertices of every lit list drawn
// The table entry that was installed before SetUp swapped in the hook. The hook forwards to it, so
// each call still reaches the recording back end and is logged in gCalls.
int (*gRecordedGrid)(const SVertex*, int, const uint16_t*, int, int) = nullptr;
// Only calls that use the SD3DTLVertexDesc layout with at least one vertex add an entry, so the
// order here is the order of those quad draws.
std::vector<uint32_t> gQuadColours;         // first vertex colour of each pre-transformed quad
int (*gRecordedQuads)(const CVertexDesc*, const void*, int, int) = nullptr;

class WaterRender : public RenderApiTest {
protected:
  // The hooks go in only after the base SetUp has set up the table they replace.
  void SetUp() override {
    RenderApiTest::SetUp();
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
    gRecordedGrid = gAPIDLLTable.pAPIDLLpolyListV;
    // A lambda with no captures converts to a plain function pointer, which is why the pointer to
    // forward to is kept in a global and not captured.
    gAPIDLLTable.pAPIDLLpolyListV = [](const SVertex* v, int vc, const uint16_t* i, int tc, int f) {
      gGrids.emplace_back(v, v + vc);
      return gRecordedGrid(v, vc, i, tc, f);
    };
    gRecordedQuads = gAPIDLLTable.pAPIDLLquadList;
    gAPIDLLTable.pAPIDLLquadList = [](const CVertexDesc* d, const void* v, int n, int f) {
      if (d == kSD3DTLVertexDesc && n > 0) gQuadColours.push_back(static_cast<const SD3DTLVertex*>(v)->color);
      return gRecordedQuads(d, v, n, f);
    };
    gGrids.clear();
    gQuadColours.clear();
    // A single 128 x 128 render texture is made available and the previous table is saved.
    // TearDown restores it.
    savedSpecial = gSpecialTextures;
    gSpecialTextures.renderTextureCount = 1;
    gSpecialTextures.renderTextureSize[0][0] = gSpecialTextures.renderTextureSize[0][1] = 128;
    // Looking along +z from the origin; the water lies ahead and below.
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setZoom(1.0f, eZoomMethod_Default);
    CMini3D::setNearFarClippingPlane(0.5f, 500.0f);
    CMini3D::setViewPosition(CVector(0, 0, 0));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CMini3D::setOrigin(CVector(0, 0, 0));
  }
  void TearDown() override {
    // The waters are destroyed first, while the physics world still exists. Any bodies left in the
    // main world are then destroyed from the head of the list until none is left, and only then is
    // the world killed.
    waters.clear();
    gSpecialTextures = savedSpecial;
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    RenderApiTest::TearDown();
  }
  // A water set up with its simulation calm, 15 ft ahead and 2 ft below the
  // camera; no material unless named.
  CWaterActorBase& water(int columns, int rows, int mode = 0, int reflective = 0, CVector size = CVector(10, 2, 10),
                         const char* materialName = "") {
    // Each water lives on the heap, so a reference returned earlier stays valid when the vector
    // grows.
    waters.push_back(std::make_unique<CWaterActorBase>());
    CWaterActorBase& w = *waters.back();
    w.size = size;
    w.materialName = materialName;
    w.maxWaterX = columns;
    w.maxWaterZ = rows;
    w.basePassFlag = mode;
    w.isReflective = reflective;
    w.reflectionMap.setName(reflective ? "default_refmap.tga" : "");   // the placeholder stands in
    w.initRandDH = 0.0f;
    const CVector at(0, -2, 15);
    w.setPos(&at, nullptr);
    String error;
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a reference. A failed set-up is reported and the water is still returned.
    EXPECT_TRUE(w.setup(error, warnings)) << static_cast<const char*>(error);
    return w;
  }
  // The node the water adds to a main-view list, or null.
  CDisplayListNode* add(CWaterActorBase& w, int kind = 1) {
    // The list is reset on each call, so the node the water adds is always the last one.
    list.reset();
    list.sceneCount = 1;
    list.scenes[0].kind = kind;
    return w.addToDisplayList(list) ? &list.nodes[list.nodeCount - 1] : nullptr;
  }
  void draw(CWaterActorBase& w) {
    CDisplayListNode* node = add(w);
    ASSERT_NE(node, nullptr);
    SDisplayListCallbackInfo info;
    info.node = node;
    // The records are cleared after add and before the callback, so they hold only the calls made
    // by this draw.
    gCalls.clear();
    gGrids.clear();
    gQuadColours.clear();
    CWaterActorBase::waterActorRenderCallbackGen2(&info);
  }
  static int count(const std::string& prefix) {
    // rfind(prefix, 0) == 0 is a starts-with test.
    return int(std::count_if(gCalls.begin(), gCalls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  static long at(const std::string& call) {
    // A call that is missing gives gCalls.size(), so in the comparisons below it counts as coming
    // after every other call.
    return long(std::find(gCalls.begin(), gCalls.end(), call) - gCalls.begin());
  }
  CDisplayList list;
  CStrList warnings;
  CGameBase game;
  std::vector<std::unique_ptr<CWaterActorBase>> waters;
  SSpecialTextures savedSpecial;
};

TEST_F(WaterRender, TheNodeCarriesACopyOfTheGridAndStampsTheFrame) {
  CWaterActorBase& w = water(16, 8);
  w.heightDelta = 0;
  // The frame number is advanced so the water was not seen in this frame until add stamps it.
  ++gFrameNumber;
  ASSERT_FALSE(w.wasVisible(0));
  CDisplayListNode* node = add(w);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->callback, &CWaterActorBase::waterActorRenderCallbackGen2);
  EXPECT_EQ(node->flags & 0x12u, 0x12u);
  EXPECT_TRUE(w.wasVisible(0));
  const auto* d = static_cast<const CWaterActorBase::SRenderData*>(node->userData);
  EXPECT_EQ(d->position, w.pos);
  EXPECT_EQ(d->heights, w.heights[w.current].data());
  EXPECT_EQ(d->shadow, w.shadow.data());
  EXPECT_EQ(d->columns, 16);
  EXPECT_EQ(d->rows, 8);
  EXPECT_EQ(d->color, 0x00245240u);
  EXPECT_EQ(d->opacity, 0.25f);
  EXPECT_EQ(d->reflectionMap, &w.reflectionMap);
  // The record comes from the list's arena, sized by the record itself.
  EXPECT_EQ(list.arenaUsed, int((sizeof(CWaterActorBase::SRenderData) + 7) & ~size_t(7)));
  EXPECT_EQ(add(w, 3), nullptr);   // a view that computes no lights
}

TEST_F(WaterRender, ACameraAtOrBelowTheSurfaceLessTheAmplitudeSeesNothingUnlessAllowed) {
  CWaterActorBase& w = water(8, 8);
  // The lowest point of the surface is -2 - 0.5 = -2.5. A camera at -2.4 is above it, while -2.5
  // counts as at the surface and sees nothing. At -3 the water is added only when underneathFlag
  // is set.
  w.initRandDH = 0.5f;   // the surface at -2: nothing from -2.5 down
  const struct { float cameraY; int underneath; bool added; } rows[] = {
      {-2.4f, 0, true}, {-2.5f, 0, false}, {-3.0f, 0, false}, {-3.0f, 1, true}};
  for (const auto& r : rows) {
    w.underneathFlag = r.underneath;
    CMini3D::setViewPosition(CVector(0, r.cameraY, 0));
    EXPECT_EQ(add(w) != nullptr, r.added) << r.cameraY << " " << r.underneath;
  }
}

TEST_F(WaterRender, SixteenByEightCellsDrawTwoBlocksWhoseLastColumnAndRowWrap) {
  CWaterActorBase& w = water(16, 8);
  // Each stored height is 128 plus 0.01 per cell index. The expected y below leaves out the 128,
  // so the drawn height is the stored one less 128.
  for (int row = 0; row < 8; ++row)
    for (int column = 0; column < 16; ++column) w.cell(w.heights[w.current], column, row) = 128.0f + 0.01f * float(row * 16 + column);
  draw(w);
  // An 8 x 8 block of cells has 9 x 9 = 81 vertices and 8 x 8 x 2 = 128 triangles, and 16 x 8
  // cells make two such blocks.
  EXPECT_EQ(count("polyListV(81,128,"), 2);   // the refraction pass alone
  ASSERT_EQ(gGrids.size(), 2u);
  auto height = [&](int column, int row) { return 0.01f * float((row % 8) * 16 + column % 16); };
  for (int block = 0; block < 2; ++block)
    for (int r = 0; r <= 8; ++r)
      for (int c = 0; c <= 8; ++c) {
        const SVertex& v = gGrids[size_t(block)][size_t(r * 9 + c)];
        const int column = 8 * block + c;
        // The grid is centred on the actor. For example, column 8 gives x = 8 * 10 / 16 - 5 = 0,
        // and row 8 gives z = 5.
        EXPECT_FLOAT_EQ(v.x, float(column) * 10.0f / 16.0f - 5.0f);
        EXPECT_FLOAT_EQ(v.z, float(r) * 10.0f / 8.0f - 5.0f);
        EXPECT_NEAR(v.y, height(column, r), 1e-5f) << block << " " << r << " " << c;
        const bool outer = column == 0 || column == 16 || r == 0 || r == 8;
        if (outer) {
          EXPECT_EQ(v.ny, 1.0f) << column << " " << r;
        }
      }
  // The last column (16) and the last row (8) repeat the first.
  EXPECT_NEAR(gGrids[1][8].y, height(0, 0), 1e-5f);
  EXPECT_NEAR(gGrids[1][8 * 9 + 3].y, height(11, 0), 1e-5f);
  // Inside, the normal leans with the grid and is scaled by the shade.
  const SVertex& inner = gGrids[0][size_t(3 * 9 + 4)];
  // At row 3, column 4, the neighbours on either side differ in height by 0.02 along the row (two
  // columns of 0.01) and by 0.32 across rows (two rows of 0.16). The y part is the mean cell size,
  // (0.625 + 1.25) / 2 = 0.9375.
  CVector n(0.02f, (10.0f / 16.0f + 10.0f / 8.0f) * 0.5f, 0.32f);
  n.normalize();
  EXPECT_NEAR(inner.nx, n.x, 1e-4f);
  EXPECT_NEAR(inner.nz, n.z, 1e-4f);
  // With the shade at 0.5, ny is half that of the unit normal.
  w.shadow.assign(w.shadow.size(), 0.5f);
  draw(w);
  EXPECT_NEAR(gGrids[0][size_t(3 * 9 + 4)].ny, 0.5f * n.y, 1e-4f);
}

TEST_F(WaterRender, BlocksOutsideTheViewAreSkipped) {
  // From far to the right only the right half (x 0 to 20) is in view.
  CWaterActorBase& w = water(16, 8, 0, 0, CVector(40, 2, 10));
  CMini3D::setViewPosition(CVector(30, 0, 0));
  draw(w);
  EXPECT_EQ(count("polyListV(81,128,"), 1);
  ASSERT_EQ(gGrids.size(), 1u);
  EXPECT_FLOAT_EQ(gGrids[0][0].x, 0.0f);   // the right block
}

TEST_F(WaterRender, TheRefractionTextureIsTheTintedFrameAndOpacityOneCopiesNothing) {
  CWaterActorBase& w = water(8, 8);
  draw(w);
  ASSERT_EQ(count("copyBackBufferToRenderTexture(0,0,0,640,480)"), 1);
  const long copy = at("copyBackBufferToRenderTexture(0,0,0,640,480)");
  // The copy is made outside a scene: the scene is ended just before it and begun again just
  // after.
  EXPECT_EQ(gCalls[size_t(copy - 1)], "endScene()");
  EXPECT_EQ(gCalls[size_t(copy + 1)], "beginScene()");
  EXPECT_LT(copy, at("beginRenderToTexture(0,2)"));
  EXPECT_LT(at("beginRenderToTexture(0,2)"), at("endRenderToTexture()"));
  // The tint at alpha trunc(255 x 0.25), then black added on top.
  EXPECT_EQ(gQuadColours, (std::vector<uint32_t>{0x3F245240u, 0xFF000000u}));
  // The pass reads the texture on the planar stage, clamped, and lets it go.
  EXPECT_LT(at("selectRenderTexture(0,33)"), at("setTextureClamp(7,33)"));
  EXPECT_LT(at("setTextureClamp(7,33)"), long(std::find_if(gCalls.begin(), gCalls.end(), [](const std::string& c) {
                                          return c.rfind("polyListV", 0) == 0;
                                        }) - gCalls.begin()));
  EXPECT_GT(at("disableTextureStage(33)"), at("setTextureClamp(7,33)"));
  EXPECT_EQ(CMini3D::renderToTextureFlag, 0);

  // At full opacity the tint hides everything behind it, so no copy is made and the scene is not
  // broken.
  w.opacity = 1.0f;
  draw(w);
  EXPECT_EQ(count("copyBackBufferToRenderTexture("), 0);
  EXPECT_EQ(count("endScene()"), 0);
  EXPECT_EQ(gQuadColours, (std::vector<uint32_t>{0xFF245240u, 0xFF000000u}));
  // Opacity from a level is clamped to a byte.
  for (const float opacity : {2.0f, -1.0f, std::nanf("")}) {
    w.opacity = opacity;
    draw(w);
    ASSERT_FALSE(gQuadColours.empty());
    EXPECT_EQ(gQuadColours[0] >> 24, opacity > 1.0f ? 255u : 0u) << opacity;
  }
}

TEST_F(WaterRender, PassesInOrderWithTheirStatesAndEverythingPutBack) {
  CWaterActorBase& w = water(8, 8, 1, 1);
  // The animated texture index is frameCounter / 2, so 7 selects texture 3 (checked at 440).
  w.frameCounter = 7;
  // The state is captured before drawing so the checks at the end can show every pass puts it
  // back.
  const int32_t poly = CMini3D::polyFlag, blend = CMini3D::blendFlag, dest = CMini3D::destBlendFlag,
                cull = CMini3D::cullMode, lighting = CMini3D::useLighting;
  const int mtb = CMini3D::getMultiTextureBlend();
  CMini3D::setARGB(0x80102030u);
  draw(w);
  std::vector<std::string> passes;
  // The tinting of the render texture ends here, so only the passes drawn onto the frame are
  // collected from this point on.
  const auto tinted = std::find(gCalls.begin(), gCalls.end(), "endRenderToTexture()");
  ASSERT_NE(tinted, gCalls.end());
  for (const std::string& c : std::vector<std::string>(tinted, gCalls.end()))
    if (c.rfind("polyListV", 0) == 0 || c.rfind("setOpacity", 0) == 0 || c.rfind("selectTexture(", 0) == 0 ||
        c.rfind("disableTextureStage(33", 0) == 0 || c.rfind("selectRenderTexture(0,33", 0) == 0)
      passes.push_back(c.substr(0, c.find('(')));
  // Refraction (the render texture), base (the animated texture at 0.125),
  // reflection (its map, black and white stages, at 0.25).
  const std::vector<std::string> want = {"selectRenderTexture", "polyListV",     "disableTextureStage",
                                         "selectTexture",       "setOpacity",    "polyListV",
                                         "selectTexture",       "selectTexture", "selectTexture",
                                         "setOpacity",          "polyListV",     "disableTextureStage"};
  EXPECT_EQ(passes, want) << ::testing::PrintToString(gCalls);
  EXPECT_EQ(count("setOpacity(0.125)"), 1);
  EXPECT_EQ(count("setOpacity(0.25)"), 1);
  // The destination blend is set before the reflection pass's opacity.
  EXPECT_LT(at("setDestBlend(1)"), at("setOpacity(0.25)"));
  EXPECT_EQ(count("setLightColor(0,0.5,0.5,0.5)"), 1);
  EXPECT_EQ(count("setAmbientLightColor(0.5,0.5,0.5)"), 1);
  // Clamping is set twice in this mode.
  EXPECT_EQ(count("setTextureClamp(7,33)"), 2);
  // The animated texture is frame 7 / 2 = 3.
  EXPECT_EQ(CWaterActorBase::animatedTextures[3].name, std::string("water\\water03.tga"));
  EXPECT_EQ(CMini3D::polyFlag, poly);
  EXPECT_EQ(CMini3D::blendFlag, blend);
  EXPECT_EQ(CMini3D::destBlendFlag, dest);
  EXPECT_EQ(CMini3D::cullMode, cull);
  EXPECT_EQ(CMini3D::useLighting, lighting);
  EXPECT_EQ(CMini3D::getMultiTextureBlend(), mtb);
  // The constant colour set before draw must survive the tint quads drawn with their own colours.
  EXPECT_EQ(CMini3D::constantColorARGB, 0x80102030u);
  EXPECT_EQ(CMini3D::iptr, 0);
}

TEST_F(WaterRender, ModeThreeHasNoRefractionAndAMissingMaterialNoBasePass) {
  CWaterActorBase& w = water(8, 8, 3, 1);
  EXPECT_EQ(w.material, nullptr);   // no material named
  draw(w);
  EXPECT_EQ(count("beginRenderToTexture("), 0);
  EXPECT_EQ(count("copyBackBufferToRenderTexture("), 0);
  // With no refraction and no material, only the reflection pass draws the grid.
  EXPECT_EQ(count("polyListV("), 1);   // the reflection alone
}

TEST_F(WaterRender, ACircleDrawsOnlyTheQuadsWhoseCentresLieInTheEllipse) {
  CWaterActorBase& w = water(8, 8);
  w.circleFlag = 1;
  draw(w);
  // Per quarter 4 + 4 + 3 + 2 of the 16 quads: 52 quads.
  EXPECT_EQ(count("polyListV(81,104,"), 1) << ::testing::PrintToString(gCalls);
}

TEST_F(WaterRender, NothingIsDrawnIntoOtherTargets) {
  CWaterActorBase& w = water(8, 8);
  int32_t* flags[] = {&CMini3D::inCubeMapRender, &CMini3D::renderToTextureFlag, &CMini3D::inShadowMapRender,
                      &CMini3D::inShadowCubeRender};
  // Each flag is raised alone and lowered before the next, so each case tests exactly one target.
  for (int32_t* flag : flags) {
    *flag = 1;
    draw(w);
    *flag = 0;
    // The records are cleared in draw, so an empty gCalls means the callback returned before
    // making any call.
    EXPECT_TRUE(gCalls.empty()) << ::testing::PrintToString(gCalls);
  }
}

TEST_F(WaterRender, SetUpCachesTheAnimatedTexturesAndTheMaterialOfItsMode) {
  DiscTestTree tree;
  SMaterialRecord plain;
  // The stock materials and the named water material go onto the tree before it is mounted and the
  // cache is initialised.
  for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
    tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
  tree.add("materials/church_water.mtb", writeMaterialRecord(plain));
  ASSERT_TRUE(tree.mount());
  CMaterialCache::init();
  {
    CWaterActorBase& animated = water(8, 8, 1);
    for (int i = 0; i < CWaterActorBase::kAnimatedTextures; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "water\\water%02d.tga", i);
      EXPECT_STREQ(CWaterActorBase::animatedTextures[i].name, name);
      EXPECT_TRUE(CMini3D::isTextureInCache(&CWaterActorBase::animatedTextures[i])) << i;
    }
    // Mode 1 with no material name caches the animated textures but takes no material.
    EXPECT_EQ(animated.material, nullptr);
    CWaterActorBase& lit = water(8, 8, 2, 0, CVector(10, 2, 10), "church_water");
    ASSERT_NE(lit.material, nullptr);
    EXPECT_STREQ(lit.material->name, "church_water");
    draw(lit);
    EXPECT_EQ(count("setOpacity(0.125)"), 1);
    // The reflective flag is 0, so only refraction and base draw the grid; the material's pass
    // runs at 0.125 like the animated one.
    EXPECT_EQ(count("polyListV("), 2);   // refraction and base

    // This water is built by hand because water() expects set-up to succeed, and here it must fail
    // with an error message.
    waters.push_back(std::make_unique<CWaterActorBase>());
    CWaterActorBase& missing = *waters.back();
    missing.basePassFlag = 3;
    missing.materialName = "no_such_water";
    missing.reflectionMap.setName("");
    String error;
    EXPECT_FALSE(missing.setup(error, warnings));
    EXPECT_NE(std::string(static_cast<const char*>(error)), "");
  }
  waters.clear();   // every material reference goes back
  // The cache is killed only after the waters holding its materials are gone.
  CMaterialCache::kill();
}

}  // namespace
