// The quad and strip renderers drawn through the recording back end: every
// quadList batch is kept (description, vertices, count, polygon flags) and
// compared as lists of corners.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../render/recording_back_end.h"
#include "core/bounding_box.h"
#include "anim/skeleton_modelinstance.h"
#include "render/quadlist.h"
#include "core/str_list.h"
#include "host/disc_test_tree.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "effects/particle_system.h"
#include "particle_test_support.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/model.h"
#include "render/model_instance.h"
#include "render/texture.h"
#include "tools/material_writer.h"
#include "tools/model_writer.h"
#include "tools/packet_writer.h"

namespace {

using ptest::CRun;
using ptest::systemOf;

// One recorded quadList call: its description, polygon flags and vertex count. For the two known
// descriptions it also keeps a copy of the vertices, taken during the call.
struct SBatch {
  const CVertexDesc* desc;
  int flags;
  std::vector<SD3DLVertex> quads;   // kSD3DLVertexDesc batches only
  int count;
  std::vector<SVertexBasis> basis;  // kSVertexBasisDesc batches only
  int mtb = -1;                     // the multi-texture blend it was drawn with
};
// This is global so that the capture-less lambda in the back-end table, which must convert to a
// plain function pointer, can append to it. SetUp and TearDown both clear it.
std::vector<SBatch> gBatches;

class ParticleRenderer : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    gPyrelle->init();
    // The global seed is saved, fixed at 12345 so flip and model choices repeat, and restored in
    // TearDown for later tests.
    savedSeed = gRandomNumber.load();
    gRandomNumber.store(12345);
    // Replaces the back end's quadList with a recorder. It stores the batch together with the
    // multi-texture blend current at the draw, then returns 1.
    gAPIDLLTable.pAPIDLLquadList = [](const CVertexDesc* d, const void* v, int n, int f) {
      SBatch b{d, f, {}, n};
      b.mtb = CMini3D::mtb;
      if (d == kSD3DLVertexDesc) {
        auto* p = static_cast<const SD3DLVertex*>(v);
        b.quads.assign(p, p + n);
      }
      if (d == kSVertexBasisDesc) {
        auto* p = static_cast<const SVertexBasis*>(v);
        b.basis.assign(p, p + n);
      }
      gBatches.push_back(std::move(b));
      return 1;
    };
    gBatches.clear();
    // The camera sits 10 units down -z with no turn. Tests that need another view move it and
    // TearDown puts it back at the origin.
    CMini3D::setViewPosition(CVector(0, 0, -10));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    info.mode = 0;
  }
  void TearDown() override {
    gBatches.clear();
    gRandomNumber.store(savedSeed);
    CMini3D::setViewPosition(CVector(0, 0, 0));
    RenderApiTest::TearDown();
  }
  // Corner k of quad q of batch b (the buffer holds corners in reverse).
  static const SD3DLVertex& corner(const SBatch& b, int q, int k) { return b.quads[size_t(q * 4 + 3 - k)]; }
  // Position is checked to 1e-5 and texture coordinates to 1e-6. The argument w is compared with
  // the vertex's v.
  static void expectAt(const SD3DLVertex& v, const CVector& p, float u, float w) {
    EXPECT_NEAR(v.x, p.x, 1e-5f);
    EXPECT_NEAR(v.y, p.y, 1e-5f);
    EXPECT_NEAR(v.z, p.z, 1e-5f);
    EXPECT_NEAR(v.u, u, 1e-6f);
    EXPECT_NEAR(v.v, w, 1e-6f);
  }
  // Sums quads over every batch, at four vertices per quad.
  int totalQuads() const {
    int n = 0;
    for (const SBatch& b : gBatches) n += b.count / 4;
    return n;
  }
  SDisplayListCallbackInfo info;
  int32_t savedSeed = 0;
};

// A system of a size module (0.5 wide, 0.25 high) and a quad renderer.
SPybEffect quadEffect(const SPybQuadRenderer& q, std::vector<SPybModule> more = {}) {
  // The size values act as half-extents: the corners lie 0.5 either side in x and 0.25 either side
  // in y.
  std::vector<SPybModule> children = {pybInitialSize(false, -3, 0, 1, -2), pybQuadRenderer(q)};
  for (SPybModule& m : more) children.push_back(std::move(m));
  SPybEffect e = systemOf(std::move(children));
  e.variables = {pybFloatConstant(0.5f), pybFloatConstant(0.25f)};
  return e;
}
// Module 2 is the quad renderer: 0 is the system, 1 the size module, 2 the renderer, and any extra
// modules follow.
CQuadRendererModule* quadOf(CRun& run) { return run.module<CQuadRendererModule>(2); }

// Sets each state the renderer touches (blend 9, cull 0, poly type 0x10, dest blend 0, fog on),
// draws, and requires every one to be back afterwards. The particle at (1, 2, 3) gives corners at
// x 0.5 and 1.5 and y 1.75 and 2.25. Facing +z swaps the x of the left and right corners, but each
// corner keeps its uv.
TEST_F(ParticleRenderer, OneParticlesQuadHasTheCornersUVsAndColourAndRestoresStates) {
  for (bool facePosZ : {false, true}) {
    SPybQuadRenderer q;
    q.facePosZ = facePosZ;
    q.polyFlag80 = true;
    q.blendMode = 2;
    CRun run(quadEffect(q));
    run.add(CVector(1, 2, 3));
    CMini3D::setMultiTextureBlend(9);
    CMini3D::setCullMode(0);
    setPolyType(0x10);
    CMini3D::setDestBlend(0);
    setFogEnable(1);
    gBatches.clear();
    quadOf(run)->render(&info, &run.instance);
    ASSERT_EQ(gBatches.size(), 1u) << facePosZ;
    const SBatch& b = gBatches[0];
    EXPECT_EQ(b.count, 4);
    EXPECT_EQ(b.flags & 0xC8, 0xC0);   // both polygon flags, fog off for blend mode 2
    // Facing +z mirrors x, so sx changes sign and corner 0 moves from x 0.5 to 1.5.
    const float sx = facePosZ ? -0.5f : 0.5f;
    expectAt(corner(b, 0, 0), CVector(1 - sx, 2.25f, 3), 0, 0);
    expectAt(corner(b, 0, 1), CVector(1 - sx, 1.75f, 3), 0, 1);
    expectAt(corner(b, 0, 2), CVector(1 + sx, 1.75f, 3), 1, 1);
    expectAt(corner(b, 0, 3), CVector(1 + sx, 2.25f, 3), 1, 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(corner(b, 0, k).color, 0xFFFFFFFFu);
    EXPECT_EQ(CMini3D::mtb, 9);
    EXPECT_EQ(CMini3D::cullMode, 0);
    EXPECT_EQ(CMini3D::polyFlag, 0x10);
    EXPECT_EQ(CMini3D::destBlendFlag, 0);
    EXPECT_EQ(CMini3D::fogFlag, 1);
  }
}

// Axis 2 with style 1 turns the quad about y toward the camera, which is moved to +x only for this
// render. Corner 0 lands at z 0.5 and corner 2 at z -0.5.
TEST_F(ParticleRenderer, BillboardAboutYTurnsToTheCameraAndKeepsY) {
  SPybQuadRenderer q;
  q.billboardAxis = 2;
  q.billboardStyle = 1;
  CRun run(quadEffect(q));
  run.add(CVector(0, 0, 0));
  CMini3D::setViewPosition(CVector(10, 0, 0));
  quadOf(run)->render(&info, &run.instance);
  ASSERT_EQ(gBatches.size(), 1u);
  // Seen from +X the quad spans Z (half-extent 0.5) and keeps Y (0.25).
  const SBatch& b = gBatches[0];
  expectAt(corner(b, 0, 0), CVector(0, 0.25f, 0.5f), 0, 0);
  expectAt(corner(b, 0, 2), CVector(0, -0.25f, -0.5f), 1, 1);
}

// Each case births 200 particles in a row and renders twice. A particle counts as flipped when
// corner 0 has u 1. Chances of 100 or more flip all of them, chances of 0 or less flip none, and
// 50 must land within 70 to 130. Both passes must match, so each particle keeps the choice made
// for it.
TEST_F(ParticleRenderer, FlipChancesMirrorAlwaysOrAboutHalfAndEachParticleKeepsItsChoice) {
  struct Case {
    float chance;
    int low, high;
  } cases[] = {{100, 200, 200}, {50, 70, 130}, {0, 0, 0}, {150, 200, 200}, {-5, 0, 0}};
  for (const Case& c : cases) {
    SPybQuadRenderer q;
    q.flipU = c.chance;
    CRun run(quadEffect(q));
    for (int i = 0; i < 200; ++i) run.add(CVector(float(i), 0, 0));
    std::vector<bool> first;
    for (int pass = 0; pass < 2; ++pass) {
      gBatches.clear();
      quadOf(run)->render(&info, &run.instance);
      std::vector<bool> flips;
      for (const SBatch& b : gBatches)
        for (int i = 0; i < b.count / 4; ++i) flips.push_back(corner(b, i, 0).u == 1.0f);
      ASSERT_EQ(flips.size(), 200u);
      if (pass == 0) first = flips;
      else EXPECT_EQ(flips, first) << c.chance;
    }
    int n = 0;
    for (bool f : first) n += f;
    EXPECT_GE(n, c.low) << c.chance;
    EXPECT_LE(n, c.high) << c.chance;
  }
}

// Additive blending with frame blending splits frame 2.25 into two passes. Frame 2 draws at 0.75 x
// 255 = 191 alpha and frame 3 at 0.25 x 255 = 63, both truncated. With four frames, each cell
// spans a quarter of u, so frame 2 covers 0.5 to 0.75. At 3.25 the next frame wraps to 0 and
// covers 0 to 0.25.
TEST_F(ParticleRenderer, FrameBlendingDrawsTwoFramesByTheFraction) {
  struct Case {
    int frames;
    float frame;
    float pass1[2], pass2[2];   // u range of each pass
  } cases[] = {{4, 2.25f, {0.5f, 0.75f}, {0.75f, 1.0f}}, {4, 3.25f, {0.75f, 1.0f}, {0.0f, 0.25f}}};
  for (const Case& c : cases) {
    SPybQuadRenderer q;
    q.blendMode = 1;
    CRun run(quadEffect(q, {pybAnimatedTexture(0, 1.0f, c.frames, true, -2)}));
    run.add(CVector(0, 0, 0));
    run.at<float>(0, eParticleAttribTextureFrame) = c.frame;
    gBatches.clear();
    quadOf(run)->render(&info, &run.instance);
    ASSERT_EQ(gBatches.size(), 2u);
    EXPECT_EQ(corner(gBatches[0], 0, 0).color >> 24, 191u);   // 75 %
    EXPECT_EQ(corner(gBatches[1], 0, 0).color >> 24, 63u);    // 25 %
    EXPECT_FLOAT_EQ(corner(gBatches[0], 0, 0).u, c.pass1[0]);
    EXPECT_FLOAT_EQ(corner(gBatches[0], 0, 3).u, c.pass1[1]);
    EXPECT_FLOAT_EQ(corner(gBatches[1], 0, 0).u, c.pass2[0]);
    EXPECT_FLOAT_EQ(corner(gBatches[1], 0, 3).u, c.pass2[1]);
  }
  // Not additive: one pass, no blending.
  CRun plain(quadEffect({}, {pybAnimatedTexture(0, 1.0f, 4, true, -2)}));
  // Without additive blending, the whole part of 2.25 alone picks the cell, u 0.5, at full alpha.
  plain.add(CVector(0, 0, 0));
  plain.at<float>(0, eParticleAttribTextureFrame) = 2.25f;
  gBatches.clear();
  quadOf(plain)->render(&info, &plain.instance);
  ASSERT_EQ(gBatches.size(), 1u);
  EXPECT_EQ(corner(gBatches[0], 0, 0).color >> 24, 255u);
  EXPECT_FLOAT_EQ(corner(gBatches[0], 0, 0).u, 0.5f);
}

// With zero frames, u covers the whole texture, from 0 to 1.
TEST_F(ParticleRenderer, AnAnimatedTextureWithoutFramesUsesTheWholeTexture) {
  CRun run(quadEffect({}, {pybAnimatedTexture(0, 1.0f, 0, false, -2)}));
  run.add(CVector(0, 0, 0));
  quadOf(run)->render(&info, &run.instance);
  ASSERT_EQ(gBatches.size(), 1u);
  EXPECT_EQ(corner(gBatches[0], 0, 0).u, 0.0f);
  EXPECT_EQ(corner(gBatches[0], 0, 3).u, 1.0f);
}

// The camera is at the origin, with the cut at 1 and the fade at 3. The particle at z 2 is half
// way, (2 - 1) / (3 - 1), giving alpha 127. The one at 0.5 is inside the cut and skipped, and the
// one at 5 draws at full alpha. The two drawn quads keep birth order.
TEST_F(ParticleRenderer, NearFadeHalvesBetweenCutAndFadeAndSkipsInsideTheCut) {
  SPybQuadRenderer q;
  q.nearCut = 1.0f;
  q.nearFade = 3.0f;
  CRun run(quadEffect(q));
  CMini3D::setViewPosition(CVector(0, 0, 0));
  run.add(CVector(0, 0, 2));
  run.add(CVector(0, 0, 0.5f));
  run.add(CVector(0, 0, 5));
  quadOf(run)->render(&info, &run.instance);
  ASSERT_EQ(totalQuads(), 2);
  EXPECT_EQ(corner(gBatches[0], 0, 0).color >> 24, 127u);
  EXPECT_EQ(corner(gBatches[0], 1, 0).color >> 24, 255u);
}

// Rows 127 and 128 are saved so the planted values can be put back. The lod value 0.5 x 255 =
// 127.5 falls between those rows, so the result mixes 100 and 200 equally. Exactly 127/255 gives
// row 127 alone. The quads then draw at 150, or at the cap where the cap is lower.
TEST_F(ParticleRenderer, DistanceFadeInterpolatesLodRowsUnderTheCap) {
  uint8_t saved[2][256];
  std::memcpy(saved, CPyrelle::lodAlpha[127], sizeof saved);
  CPyrelle::lodAlpha[127][255] = 100;
  CPyrelle::lodAlpha[128][255] = 200;
  EXPECT_EQ(getLodAlpha(0.5f, 255), 150);     // 0.5 + 100 + 0.5 x 100
  EXPECT_EQ(getLodAlpha(127.0f / 255.0f, 255), 100);
  EXPECT_EQ(getLodAlpha(1.0f, 200), CPyrelle::lodAlpha[255][200]);
  for (int cap : {255, 140}) {
    SPybQuadRenderer q;
    q.maxDistanceFadeAlpha = cap;
    // The lod-scale bit is added to the system's mask so the record has a slot for the value set
    // by hand.
    CRun run(quadEffect(q), [](CEffect& e) {
      static_cast<CParticleSystemModule*>(e.modules[2])->attribMask |= 1u << eParticleAttribLodScale;
    });
    run.add(CVector(0, 0, 0));
    run.at<float>(0, eParticleAttribLodScale) = 0.5f;
    gBatches.clear();
    quadOf(run)->render(&info, &run.instance);
    ASSERT_EQ(gBatches.size(), 1u);
    EXPECT_EQ(corner(gBatches[0], 0, 0).color >> 24, uint32_t(cap == 255 ? 150 : 140));
  }
  std::memcpy(CPyrelle::lodAlpha[127], saved, sizeof saved);
}

// Records start at z 1, 3, 2, and the stored order is read after drawing. With the camera at z
// -10, sort mode 1 puts the farthest first (3, 2, 1), and mode 2 in render mode 3 puts the nearest
// first. No sort, blend modes 1 and 5, or render mode 8 keep birth order.
TEST_F(ParticleRenderer, DepthSortReordersRecordsOnlyWhenItShould) {
  struct Case {
    int sortMode, blendMode, renderMode;
    std::vector<float> expected;   // z of the records after drawing
  } cases[] = {
      {1, 0, 0, {3, 2, 1}}, {2, 0, 3, {1, 2, 3}}, {0, 0, 0, {1, 3, 2}},
      {1, 1, 0, {1, 3, 2}}, {1, 5, 0, {1, 3, 2}}, {1, 0, 8, {1, 3, 2}},
  };
  for (const Case& c : cases) {
    SPybQuadRenderer q;
    q.sortMode = c.sortMode;
    q.blendMode = c.blendMode;
    CRun run(quadEffect(q));
    for (float z : {1.0f, 3.0f, 2.0f}) run.add(CVector(0, 0, z));
    info.mode = c.renderMode;
    quadOf(run)->render(&info, &run.instance);
    std::vector<float> z;
    for (int i = 0; i < run.count(); ++i) z.push_back(run.position(i).z);
    EXPECT_EQ(z, c.expected) << c.sortMode << " " << c.blendMode << " " << c.renderMode;
  }
}

// With no particles, the box is left at the sentinels 1e37 and -1e37. Each particle then widens it
// by 0.5 + 0.25, so x reaches -1.75. Once one particle sits 2,000,000 out, the whole box comes
// back as zeros. The display-list flags are 0x42 by default and 0x2 with all render modes. A
// material flag with nothing loaded keeps 0x2.
TEST_F(ParticleRenderer, BoundingBoxesAndDisplayListFlags) {
  SPybQuadRenderer q;
  CRun run(quadEffect(q));
  CBoundingBox3D box;
  quadOf(run)->calculateBoundingBox(box, &run.instance);
  EXPECT_EQ(box.min.x, 1e37f);
  EXPECT_EQ(box.max.x, -1e37f);
  run.add(CVector(1, 0, 0));
  run.add(CVector(-1, 0, 4));
  quadOf(run)->calculateBoundingBox(box, &run.instance);
  EXPECT_FLOAT_EQ(box.min.x, -1.75f);   // widened by 0.5 + 0.25
  EXPECT_FLOAT_EQ(box.max.z, 4.75f);
  run.position(1) = CVector(2000000, 0, 0);
  quadOf(run)->calculateBoundingBox(box, &run.instance);
  EXPECT_EQ(box.min, CVector(0, 0, 0));
  EXPECT_EQ(box.max, CVector(0, 0, 0));

  EXPECT_EQ(quadOf(run)->getDisplayListFlags(), 0x42u);
  quadOf(run)->allRenderModes = 1;
  EXPECT_EQ(quadOf(run)->getDisplayListFlags(), 0x2u);
  quadOf(run)->useMaterial = true;   // no material loaded
  quadOf(run)->allRenderModes = 0;
  EXPECT_EQ(quadOf(run)->getDisplayListFlags(), 0x2u);
}

// Every payload field is set away from its default and read back from the loaded module. With no
// material named, the name is the stock white diffuse one. Making input 2 scalars, with its third
// param reading a variable, makes the module report 2 material inputs used.
TEST_F(ParticleRenderer, QuadPayloadLoadsEveryField) {
  SPybQuadRenderer q;
  q.billboardAxis = 1;
  q.billboardStyle = 1;
  q.blendMode = 5;
  q.sortMode = 2;
  q.polyFlag80 = true;
  q.polyFlag40 = false;
  q.roundNormals = true;
  q.roundness = 0.5f;
  q.input2.asScalars = true;
  q.input2.params[2].kind = 1;
  q.input2.params[2].variable = 0;
  q.flipU = 30;
  q.flipV = 100;
  q.allRenderModes = 1;
  q.nodeRequestA = true;
  q.nodeRequestB = false;
  q.nearFade = 4;
  q.nearCut = 2;
  q.maxDistanceFadeAlpha = 77;
  q.doubleSided = true;
  q.facePosZ = true;
  CRun run(quadEffect(q));
  const CQuadRendererModule& m = *quadOf(run);
  EXPECT_EQ(m.billboardAxis, 1);
  EXPECT_EQ(m.billboardStyle, 1);
  EXPECT_EQ(m.blendMode, 5);
  EXPECT_EQ(m.sortMode, 2);
  EXPECT_TRUE(m.polyFlag80);
  EXPECT_FALSE(m.polyFlag40);
  EXPECT_STREQ(m.materialName, "stock\\white_diffuse");
  EXPECT_TRUE(m.roundNormals);
  EXPECT_EQ(m.roundness, 0.5f);
  EXPECT_TRUE(m.input2AsScalars);
  EXPECT_EQ(m.getMaterialInputsUsed(), 2u);
  EXPECT_EQ(m.flipUChance, 30.0f);
  EXPECT_EQ(m.flipVChance, 100.0f);
  EXPECT_EQ(m.allRenderModes, 1);
  EXPECT_TRUE(m.displayListOptionA);
  EXPECT_FALSE(m.displayListOptionB);
  EXPECT_EQ(m.nearFadeDistance, 4.0f);
  EXPECT_EQ(m.nearCutDistance, 2.0f);
  EXPECT_EQ(m.maxDistanceFadeAlpha, 77);
  EXPECT_TRUE(m.doubleSided);
  EXPECT_TRUE(m.facePosZ);
  // A chance strictly between 0 and 100 keeps a flip bit per particle.
  EXPECT_TRUE(run.sys()->hasAttrib(eParticleAttribFlipFlags));
  EXPECT_TRUE(m.passFlags & kParticlePassNew);
  // Round normals tilt each corner's normal away from -Z (face +Z: +Z).
  for (const auto& f : m.cornerFrames) {
    EXPECT_NEAR(f.normal.length(), 1.0f, 1e-5f);
    // For roundness 0.5, the z of every corner normal is cos 0.5, so each normal is tilted by the
    // roundness.
    EXPECT_NEAR(f.normal.z, std::cos(0.5f), 1e-5f);
  }
}

// A local CMaterial marked cached is set as the module's material for the draw and cleared before
// it goes out of scope. Flat quads seen from the front carry normal -z, du +x and dv -y. Seen from
// behind, double-sided drawing turns them to +z and -x. Round quads from behind use corner 3 - k's
// frame, turned half a circle about y.
TEST_F(ParticleRenderer, MaterialQuadsCarryTangentFramesAndTurnTheBackFacingOnes) {
  auto expectVector = [](const float* got, const CVector& want, const char* what) {
    EXPECT_NEAR(got[0], want.x, 1e-5f) << what;
    EXPECT_NEAR(got[1], want.y, 1e-5f) << what;
    EXPECT_NEAR(got[2], want.z, 1e-5f) << what;
  };
  for (bool round : {false, true})
    for (float cameraZ : {-10.0f, 10.0f}) {
      SPybQuadRenderer q;
      q.useMaterial = true;
      q.material = "loaded_by_hand.mtl";   // a file name: no material at cache
      q.doubleSided = true;
      q.roundNormals = round;
      CRun run(quadEffect(q));
      CMaterial material;
      material.cached = 1;
      quadOf(run)->material = &material;
      run.add(CVector(0, 0, 0));
      CMini3D::setViewPosition(CVector(0, 0, cameraZ));
      gBatches.clear();
      quadOf(run)->render(&info, &run.instance);
      quadOf(run)->material = nullptr;
      ASSERT_EQ(gBatches.size(), 1u);
      ASSERT_EQ(gBatches[0].basis.size(), 4u);
      const bool back = cameraZ > 0;
      for (int k = 0; k < 4; ++k) {
        // The basis buffer is reversed like the corner buffer, so index 3 - k is corner k.
        const SVertexBasis& v = gBatches[0].basis[size_t(3 - k)];
        CQuadRendererModule::SCornerFrame f;
        if (!round) {
          f = back ? CQuadRendererModule::SCornerFrame{CVector(0, 0, 1), CVector(-1, 0, 0), CVector(0, -1, 0)}
                   : CQuadRendererModule::SCornerFrame{CVector(0, 0, -1), CVector(1, 0, 0), CVector(0, -1, 0)};
        } else if (!back) {
          f = quadOf(run)->cornerFrames[k];
        } else {
          const auto& g = quadOf(run)->cornerFrames[3 - k];
          f = {rot180AboutY(g.normal), rot180AboutY(g.du), rot180AboutY(g.dv)};
        }
        expectVector(&v.nx, f.normal, "normal");
        expectVector(v.du, f.du, "du");
        expectVector(v.dv, f.dv, "dv");
      }
      // Round corners tilt outwards: corner 0 (top left) leans to -x, +y.
      if (round && !back) {
        EXPECT_LT(gBatches[0].basis[3].nx, 0.0f);
        EXPECT_GT(gBatches[0].basis[3].ny, 0.0f);
      }
    }
}

// ---- strips ------------------------------------------------------------------------------

// A strip over particles whose ages and lifetimes a test sets.
SPybEffect stripEffect(const SPybStripRenderer& s) {
  // Variable 0 (0.5) is the ribbon's size and variable 1 is the 10 s lifetime read by the lifetime
  // module.
  SPybEffect e = systemOf({pybInitialSize(false, -3, 0, 0, -2), pybLifetime(1), pybStripRenderer(s)});
  e.variables = {pybFloatConstant(0.5f), pybFloatConstant(10.0f)};
  return e;
}
// Module 3 is the strip: 0 is the system, then size, lifetime and strip.
CStripRendererModule* stripOf(CRun& run) { return run.module<CStripRendererModule>(3); }
// Births at p and then overwrites the age, because the strip places its ends from the ages.
void addAged(CRun& run, const CVector& p, float age) {
  run.add(p);
  run.age(run.count() - 1) = age;
}

// The strip makes the system keep birth order. A single particle spans no stretch, so nothing is
// drawn.
TEST_F(ParticleRenderer, AStripOfOneParticleDrawsNothing) {
  CRun run(stripEffect({}));
  EXPECT_TRUE(run.sys()->keepOrder);
  addAged(run, CVector(0, 0, 0), 1);
  stripOf(run)->render(&info, &run.instance);
  EXPECT_TRUE(gBatches.empty());
}

// Two stretches of four segments give eight quads. The centre of each quad's far edge (corners 2
// and 3) must match Catmull-Rom at t = (seg + 1) / 4. Before the first point and after the last,
// mirrored points stand in. The v coordinate runs 0 to 1 along the ribbon and reaches 0.5 where
// the first stretch ends.
TEST_F(ParticleRenderer, StripSegmentsFollowTheCatmullRomCurve) {
  SPybStripRenderer s;
  s.segments = 4;
  CRun run(stripEffect(s));
  // Ends on the particles: the oldest has life to spare, the newest is a
  // whole spacing old.
  const CVector p[3] = {CVector(0, 0, 0), CVector(4, 0, 0), CVector(4, 4, 0)};
  addAged(run, p[0], 2);
  addAged(run, p[1], 1);
  addAged(run, p[2], 1);
  stripOf(run)->render(&info, &run.instance);
  ASSERT_EQ(totalQuads(), 8);
  const SBatch& b = gBatches[0];
  // The midpoint of two corners of a quad, on the ribbon's centre line.
  auto centre = [&](int quad, int k0, int k1) {
    const SD3DLVertex &a = corner(b, quad, k0), &z = corner(b, quad, k1);
    return CVector((a.x + z.x) * 0.5f, (a.y + z.y) * 0.5f, (a.z + z.z) * 0.5f);
  };
  // Uniform Catmull-Rom: a comes before b0 and d after c. It gives b0 at t 0 and c at t 1, since
  // every other weight is zero there.
  auto catmullRom = [](const CVector& a, const CVector& b0, const CVector& c, const CVector& d, float t) {
    const float t2 = t * t, t3 = t2 * t;
    return b0 * (1.5f * t3 - 2.5f * t2 + 1.0f) + a * (-0.5f * t3 + t2 - 0.5f * t) + c * (-1.5f * t3 + 2.0f * t2 + 0.5f * t) +
           d * (0.5f * t3 - 0.5f * t2);
  };
  for (int seg = 0; seg < 4; ++seg) {
    const float t = float(seg + 1) / 4.0f;
    // Stretch 0: the point before point 0 is mirrored; stretch 1: after the head likewise.
    const CVector first = catmullRom(p[0] * 2.0f - p[1], p[0], p[1], p[2], t);
    const CVector second = catmullRom(p[0], p[1], p[2], p[2] * 2.0f - p[1], t);
    const CVector a = centre(seg, 2, 3), z = centre(4 + seg, 2, 3);
    EXPECT_NEAR(a.x, first.x, 1e-4f) << seg;
    EXPECT_NEAR(a.y, first.y, 1e-4f) << seg;
    EXPECT_NEAR(z.x, second.x, 1e-4f) << seg;
    EXPECT_NEAR(z.y, second.y, 1e-4f) << seg;
  }
  // Texture coordinates run 0..1 along the ribbon, and across it u 0 to 1.
  EXPECT_FLOAT_EQ(corner(b, 0, 0).v, 0.0f);
  EXPECT_FLOAT_EQ(corner(b, 3, 3).v, 0.5f);
  EXPECT_FLOAT_EQ(corner(b, 7, 3).v, 1.0f);
  EXPECT_EQ(corner(b, 0, 0).u, 0.0f);
  EXPECT_EQ(corner(b, 0, 1).u, 1.0f);
  // Strips set flag 0x40 and leave 0x80 clear.
  EXPECT_EQ(b.flags & 0xC0, 0x40);
}

// The third point repeats the second and is dropped, leaving one stretch. Its quad must span x 0
// to 1 rather than collapse.
TEST_F(ParticleRenderer, StripSkipsAPointThatRepeatsThePreviousOne) {
  CRun run(stripEffect({}));
  addAged(run, CVector(0, 0, 0), 2);
  addAged(run, CVector(1, 0, 0), 1);
  addAged(run, CVector(1, 0, 0), 1);
  stripOf(run)->render(&info, &run.instance);
  ASSERT_EQ(totalQuads(), 1);
  const SBatch& b = gBatches[0];
  EXPECT_NE(corner(b, 0, 0).x, corner(b, 0, 3).x);
}

// Spacing is the age gap between neighbours. The oldest particle has 10 - 9.75 = 0.25 s left of a
// 1 s spacing, so tf = 0.25 and the tail sits 0.75 of the way to particle 1, at x 3. The newest is
// 0.25 s old against a 0.75 s gap, so hf = 1/3. Without extending, the head is hf of the way from
// particle 2, at y 1. Extended, it is hf past the newest, at y 3 + 1 = 4.
TEST_F(ParticleRenderer, StripEndsSlideWithTheOldestAndNewestParticles) {
  for (bool extend : {false, true}) {
    SPybStripRenderer s;
    s.extendHead = extend;
    CRun run(stripEffect(s));
    // Lifetime 10: the oldest has 0.25 s left with a spacing of 1 s, the
    // newest is a third of a spacing old.
    addAged(run, CVector(0, 0, 0), 9.75f);
    addAged(run, CVector(4, 0, 0), 8.75f);
    addAged(run, CVector(8, 0, 0), 1.0f);
    addAged(run, CVector(8, 3, 0), 0.25f);
    SParticleSystemInstance* block = run.block();
    CVector tail, head;
    float tf = 0, hf = 0;
    stripOf(run)->getStripEndPositions(block, tail, tf, head, hf);
    EXPECT_FLOAT_EQ(tf, 0.25f);                         // t = 0.75 of the way to particle 1
    EXPECT_NEAR(tail.x, 3.0f, 1e-5f);
    EXPECT_NEAR(hf, 1.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(head.y, extend ? 4.0f : 1.0f, 1e-5f);   // a third ahead of, or behind, the newest
    // The texture stays with the ribbon: particle 1 sits at tf / total of it.
    gBatches.clear();
    stripOf(run)->render(&info, &run.instance);
    ASSERT_EQ(totalQuads(), 3);
    const float total = float(extend ? 2 : 1) + 0.25f + 1.0f / 3.0f;
    EXPECT_NEAR(corner(gBatches[0], 0, 3).v, 0.25f / total, 1e-5f);
    EXPECT_NEAR((corner(gBatches[0], 0, 0).x + corner(gBatches[0], 0, 1).x) * 0.5f, 3.0f, 1e-5f);
  }
  // An expired oldest particle (no spacing left) leaves the tail on particle 1.
  CRun run(stripEffect({}));
  addAged(run, CVector(0, 0, 0), 11);
  addAged(run, CVector(4, 0, 0), 11);
  addAged(run, CVector(8, 0, 0), 1);
  CVector tail, head;
  float tf = 1, hf = 0;
  stripOf(run)->getStripEndPositions(run.block(), tail, tf, head, hf);
  EXPECT_EQ(tf, 0.0f);
  EXPECT_EQ(tail.x, 4.0f);
}

}  // namespace

// ---- the white texture --------------------------------------------------------------------

// A level resets the texture cache, has its actors cache their effects, and
// only then caches the white texture again: quads and strips named with no
// texture draw all the same, with the white texture as it was cached last.
TEST_F(ParticleRenderer, QuadsAndStripsDrawWithTheWhiteTextureCachedAfterTheirEffect) {
  // The texture cache is reset and the effects are built before cache2DTextures, so the white
  // texture gets its slot afterwards. Texture stages are invalidated and calls cleared before each
  // render. The selectTexture found for the white texture's handle in stage 0 must therefore come
  // from this draw.
  CMini3D::resetTextureCache();
  CRun quads(quadEffect({}));
  CRun strips(stripEffect({}));
  CMini3D::cache2DTextures();
  textureStruct white;
  CMini3D::getWhiteTexture(&white);
  ASSERT_GE(white.slot, 1);
  quads.add(CVector(0, 0, 0));
  addAged(strips, CVector(0, 0, 0), 2);
  addAged(strips, CVector(1, 0, 0), 1);
  for (int which = 0; which < 2; ++which) {
    gBatches.clear();
    CMini3D::invalidateAllTextureStages();
    gCalls.clear();
    if (which == 0) quadOf(quads)->render(&info, &quads.instance);
    else stripOf(strips)->render(&info, &strips.instance);
    EXPECT_EQ(totalQuads(), 1) << which;
    EXPECT_NE(std::find(gCalls.begin(), gCalls.end(),
                        "selectTexture(" + std::to_string(slotList[white.slot].hwHandle) + ",0)"),
              gCalls.end())
        << which;
  }
}

// The lit pass's own blend choices are the light-mapped world's (59, 60),
// which colour a vertex from the material register: coloured quads and strips
// in that pass draw with blend 0 and keep their colours.
TEST_F(ParticleRenderer, QuadsAndStripsInTheLitPassDrawWithBlendZero) {
  // reset() fills the lit pass's blend list, and mode 3 selects that pass. Both renderers must
  // draw with blend 0 and put back the 41 set before the draw.
  SDisplayListCallbackInfo lit;
  lit.reset();
  lit.mode = 3;
  ASSERT_EQ(lit.blendModes[0], 59);
  CRun quads(quadEffect({}));
  CRun strips(stripEffect({}));
  quads.add(CVector(0, 0, 0));
  addAged(strips, CVector(0, 0, 0), 2);
  addAged(strips, CVector(1, 0, 0), 1);
  for (int which = 0; which < 2; ++which) {
    CMini3D::setMultiTextureBlend(41);
    gBatches.clear();
    if (which == 0) quadOf(quads)->render(&lit, &quads.instance);
    else stripOf(strips)->render(&lit, &strips.instance);
    ASSERT_EQ(gBatches.size(), 1u) << which;
    EXPECT_EQ(gBatches[0].mtb, 0) << which;
    EXPECT_EQ(CMini3D::mtb, 41) << which;   // put back after the draw
  }
  // Puts the blend back to 0 for later tests.
  CMini3D::setMultiTextureBlend(0);
}

// ---- models ----------------------------------------------------------------------------

namespace {

// The payload's first value is loaded into firstWord. Each birth picks a model index iRand(0, 2)
// from the stream seeded 12345 in SetUp. Draws replays that stream as int(2.99999 x u), so every
// index must match, and across 60 births each model appears more than 5 times. With no model
// loaded, a render in mode 17 leaves the instance stack at 0, the box is all zeros, and the
// indices stay as chosen.
TEST_F(ParticleRenderer, ModelRendererGivesEachParticleOneModelForLife) {
  SPybModelRenderer m;
  m.first = 7;
  m.models = {"rock_a", "rock_b", "rock_c"};
  m.input1.params[0].kind = 2;
  m.allRenderModes = 0;
  CRun run(systemOf({pybModelRenderer(m)}));
  auto* r = run.module<CModelRendererModule>(1);
  EXPECT_EQ(r->firstWord, 7);
  ASSERT_EQ(r->models.size(), 3u);
  EXPECT_STREQ(r->models[2]->modelName, "rock_c");
  EXPECT_STREQ(r->input1.name, "effect_input_1");
  EXPECT_STREQ(r->input2.name, "effect_input_2");
  EXPECT_EQ(r->getMaterialInputsUsed(), 1u);
  EXPECT_EQ(r->getDisplayListFlags(), 0x42u);
  r->allRenderModes = 1;
  EXPECT_EQ(r->getDisplayListFlags(), 0x2u);

  pyltest::Draws draws{12345};
  int seen[3] = {};
  std::vector<int32_t> chosen;
  for (int i = 0; i < 60; ++i) {
    run.add();
    const int expected = int(2.99999f * draws.u());   // iRand(0, 2)
    EXPECT_EQ(run.at<int32_t>(i, eParticleAttribModelIndex), expected);
    chosen.push_back(run.at<int32_t>(i, eParticleAttribModelIndex));
    ++seen[expected];
  }
  for (int n : seen) EXPECT_GT(n, 5);
  // None of the models loaded: every particle is skipped, the box is empty.
  info.mode = 17;
  r->render(&info, &run.instance);
  EXPECT_EQ(CMini3D::iptr, 0);
  CBoundingBox3D box;
  r->calculateBoundingBox(box, &run.instance);
  EXPECT_EQ(box.min, CVector(0, 0, 0));
  EXPECT_EQ(box.max, CVector(0, 0, 0));
  for (int i = 0; i < 60; ++i) EXPECT_EQ(run.at<int32_t>(i, eParticleAttribModelIndex), chosen[size_t(i)]);
}

// The payload's blend mode, model, animation and input-2 name come through. All render modes give
// flags 0x2. The system gains the deformable-model attribute, and the module runs in the new,
// after and post-death passes. With the model missing, a render changes no dest blend, pushes no
// instance and issues no quadList.
TEST_F(ParticleRenderer, DeformableRendererLoadsItsPayloadAndSkipsParticlesWithoutAModel) {
  SPybDeformableModelRenderer d;
  d.blendMode = 3;
  d.model = "dancer";
  d.animation = "spin";
  d.input2Name = "glow";
  d.allRenderModes = 1;
  CRun run(systemOf({pybDeformableModelRenderer(d)}));
  auto* r = run.module<CDeformableModelRendererModule>(1);
  EXPECT_EQ(r->blendMode, 3);
  EXPECT_STREQ(r->modelTemplate->modelName, "dancer");
  EXPECT_STREQ(r->animationName, "spin");
  EXPECT_STREQ(r->input2.name, "glow");
  EXPECT_EQ(r->getDisplayListFlags(), 0x2u);
  EXPECT_TRUE(run.sys()->hasAttrib(eParticleAttribDeformableModel));
  EXPECT_EQ(r->passFlags, kParticlePassNew | kParticlePassAfter | kParticlePassPostDeath);
  // The model is missing: particles live on without one and nothing is drawn.
  run.add();
  run.add();
  CMini3D::setDestBlend(0);
  r->render(&info, &run.instance);
  EXPECT_EQ(CMini3D::destBlendFlag, 0);
  EXPECT_EQ(CMini3D::iptr, 0);
  EXPECT_TRUE(gBatches.empty());
}

}  // namespace

// ---- models on the disc ----------------------------------------------------------------

namespace {

// A model of one part whose box is (-1, -1, -1)..(1, 1, 1).
SModelDesc cubeModel() {
  // One part with a box of plus or minus 1, holding a single triangle whose vertices are the three
  // unit axis points, one set per loop step.
  SModelPartDesc p;
  p.name = "body";
  std::vector<SPacketVertex> v(3);
  for (int i = 0; i < 3; ++i) {
    p.boxMin[i] = -1;
    p.boxMax[i] = 1;
    v[size_t(i)].position[i] = 1;
  }
  p.packet.vertexType = CRenderPacket::kGCPacket;
  p.packet.vertexCount = 3;
  p.packet.faceCount = 1;
  p.packet.gpuData = writeGCPacket(SPacketLayout(), v, {0, 1, 2});
  SModelDesc m;
  m.materials.resize(1);
  m.parts = {p};
  return m;
}

// Adds a manual-mode software GX, stock materials written as plain records, and cube.smb, so the
// caches can load a real model. TearDown releases the run before killing the model and material
// caches it loaded from, and shuts GX down before the base tear-down.
class ModelParticles : public ParticleRenderer {
protected:
  void SetUp() override {
    ParticleRenderer::SetUp();
    hostGXSetGpuMode(kGXGpuManual);
    // The command fifo handed to GXInit is 0x40000 bytes, zero-filled.
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    tree.add("models/cube.smb", writeModelFile(cubeModel()));
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
    CModelCache::init();
  }
  void TearDown() override {
    run.reset();
    CModelCache::kill();
    CMaterialCache::kill();
    hostGXShutdown();
    ParticleRenderer::TearDown();
  }
  DiscTestTree tree;
  std::vector<uint8_t> fifo;
  std::unique_ptr<CRun> run;
};

// "cube" loads and "no_such_model" does not, so its modelPtr is null. The particles at x 0, 100,
// 200 and 300 alternate between the two indices, leaving cubes at 0 and 200. The box is x -1 to
// 201 and y up to 1, and the failed particles add nothing. A lit-pass render pushes and pops two
// instances and restores the constant colour 0x80402010: alpha 0x80 and red 0x40 / 255.
TEST_F(ModelParticles, AParticleWhoseModelFailedIsSkippedAndTheOthersDrawn) {
  SPybModelRenderer m;
  m.models = {"cube", "no_such_model"};
  run = std::make_unique<CRun>(systemOf({pybModelRenderer(m)}));
  auto* r = run->module<CModelRendererModule>(1);
  ASSERT_NE(r->models[0]->modelPtr, nullptr);
  EXPECT_EQ(r->models[1]->modelPtr, nullptr);
  for (int i = 0; i < 4; ++i) {
    run->add(CVector(float(i) * 100.0f, 0, 0));
    run->at<int32_t>(i, eParticleAttribModelIndex) = i % 2;   // the cube at 0 and 200
  }
  CBoundingBox3D box;
  r->calculateBoundingBox(box, &run->instance);
  EXPECT_FLOAT_EQ(box.min.x, -1.0f);
  EXPECT_FLOAT_EQ(box.max.x, 201.0f);
  EXPECT_FLOAT_EQ(box.max.y, 1.0f);
  // Two instances pushed and popped; the saved colour back.
  CMini3D::setARGB(0x80402010u);
  gCalls.clear();
  info.mode = 3;
  r->render(&info, &run->instance);
  EXPECT_EQ(CMini3D::iptr, 0);
  EXPECT_EQ(r->colorType, 0);
  EXPECT_EQ(CMini3D::constantColorARGB >> 24, 0x80u);
  EXPECT_NEAR(CMini3D::constantColorR, float(0x40) / 255.0f, 1e-6f);
}

}  // namespace
