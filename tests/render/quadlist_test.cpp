// Quad builders and render-state guards: batches as the back end receives
// them (description, vertices, count), corner order, flush limits, and the
// states a guard puts back.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/quadlist.h"
#include "render/back_end_table.h"
#include "render/display_list.h"

namespace {

// One batch as the stub back end received it; the bytes are copied (count × stride) because the
// builder reuses its buffer after each submit.
struct SBatch {
  const CVertexDesc* desc;
  int count;
  std::vector<uint8_t> bytes;
};
// The stub slot is a lambda with no captures, so it can only record into this global; SetUp and
// TearDown both clear it so no test sees another's batches.
std::vector<SBatch> gBatches;

class QuadList : public ::testing::Test {
protected:
  void SetUp() override {
    // The real table and API mode are saved here and put back in TearDown, so later fixtures still
    // reach the real back end.
    saved = gAPIDLLTable;
    savedMode = APImode;
    CMini3D::init();
    APImode = 1;
    // Every slot starts empty, so quadList is the only back-end call a builder can make in these
    // tests.
    gAPIDLLTable = SAPIDLLTable{};
    gAPIDLLTable.pAPIDLLquadList = [](const CVertexDesc* d, const void* v, int n, int) {
      const int stride = d->stride;
      const auto* p = static_cast<const uint8_t*>(v);
      // The size_t casts keep count × stride from overflowing int on large batches.
      gBatches.push_back({d, n, std::vector<uint8_t>(p, p + size_t(n) * size_t(stride))});
      return 1;
    };
    gBatches.clear();
  }
  void TearDown() override {
    gAPIDLLTable = saved;
    APImode = savedMode;
    // The poly and fog flags the guard test changes are cleared and re-applied before kill, so
    // they do not carry into the next test.
    CMini3D::polyFlag = 0;
    CMini3D::fogFlag = 0;
    CMini3D::setupFlags();
    CMini3D::kill();
    gBatches.clear();
  }
  SAPIDLLTable saved;
  int32_t savedMode = 0;
};

// Corner k of quad i sits at (i, k, 0), so y names the corner and x names the quad in the
// submitted bytes.
template <class B>
void addQuads(B& b, int n) {
  for (int i = 0; i < n; ++i) {
    b.start();
    for (int k = 0; k < 4; ++k) b.position(k, CVector(float(i), float(k), 0));
    b.end();
  }
}

TEST_F(QuadList, FixedLayoutBuilderBatchesAtItsLimitAndCornersLandReversed) {
  {
    CQuadBuilder3 b(1100);
    addQuads(b, 1100);
    b.allDone();
  }
  // 1100 quads make 4400 vertices. The fixed layout submits at 4092 (1023 whole quads), which
  // leaves 308 for allDone.
  ASSERT_EQ(gBatches.size(), 2u);
  EXPECT_EQ(gBatches[0].count, 4092);
  EXPECT_EQ(gBatches[1].count, 308);
  EXPECT_EQ(gBatches[0].desc, kSD3DLVertexDesc);
  // Quad 0: corner k at index 3 - k.
  SD3DLVertex v[4];
  std::memcpy(v, gBatches[0].bytes.data(), sizeof v);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].y, float(3 - i));
  // The layout's unused fields are written as zero rather than left as they were.
  EXPECT_EQ(v[0].reserved, 0u);
  EXPECT_EQ(v[0].color2, 0u);
}

TEST_F(QuadList, AllDoneWithNothingLeftSubmitsNothing) {
  {
    CQuadBuilder3 b;
    b.allDone();
    CBumpQuadBuilder3 bump;
    bump.allDone();
    CGenericQuadBuilder3 generic(kSParticleVertexDesc);
    generic.allDone();
  }
  EXPECT_TRUE(gBatches.empty());
}

TEST_F(QuadList, EndModesOtherThanZeroSubmitAtOnceAndModeTwoAddsNoQuad) {
  CQuadBuilder3 b;
  addQuads(b, 2);
  b.start();
  b.position(0, CVector(0, 0, 0));
  b.end(1);
  ASSERT_EQ(gBatches.size(), 1u);
  // Mode 1 closes the half-filled third quad and submits at once: 3 × 4 = 12 vertices.
  EXPECT_EQ(gBatches[0].count, 12);
  addQuads(b, 1);
  // The quad added by end() is still queued. Mode 2 submits those 4 vertices without adding a
  // quad, which leaves the builder empty.
  b.end(2);
  ASSERT_EQ(gBatches.size(), 2u);
  EXPECT_EQ(gBatches[1].count, 4);
  EXPECT_EQ(b.vertexCount(), 0);
}

TEST_F(QuadList, BasisAndGenericBuildersFlushAtTheirLayoutsLimits) {
  {
    CBumpQuadBuilder3 b;
    // The basis layout submits at 1924 vertices (481 quads), which leaves one quad of 4 for
    // allDone.
    addQuads(b, 482);  // 1,928 vertices
    b.allDone();
    CGenericQuadBuilder3 g(kSParticleVertexDesc);
    // limit / 4 + 1 quads overfill the generic builder by exactly one quad, so it submits one full
    // batch and then a batch of 4.
    const int limit = kTempVertexBufferBytes / kParticleVertexStride - 4;
    EXPECT_EQ(g.limit(), limit);
    for (int i = 0; i < limit / 4 + 1; ++i) {
      for (int k = 0; k < 4; ++k) g.position(k, CVector(0, 0, 0));
      g.end();
    }
    g.allDone();
  }
  ASSERT_EQ(gBatches.size(), 4u);
  EXPECT_EQ(gBatches[0].count, 1924);
  EXPECT_EQ(gBatches[1].count, 4);
  EXPECT_EQ(gBatches[0].desc, kSVertexBasisDesc);
  EXPECT_EQ(gBatches[2].count, kTempVertexBufferBytes / kParticleVertexStride - 4);
  EXPECT_EQ(gBatches[3].count, 4);
  EXPECT_EQ(gBatches[2].desc, kSParticleVertexDesc);
}

TEST_F(QuadList, BasisBuilderWritesTheTangentFrameAndColourOfEachCorner) {
  {
    CBumpQuadBuilder3 b;
    for (int k = 0; k < 4; ++k) {
      b.position(k, CVector(float(k), 0, 0));
      b.normal(k, CVector(0, 0, -1));
      b.u1v1(k, 0.25f * float(k), 1.0f);
      b.du(k, CVector(1, 0, 0));
      b.dv(k, CVector(0, -1, 0));
      b.color(k, 0xFF000000u | uint32_t(k));
    }
    b.end(1);
  }
  ASSERT_EQ(gBatches.size(), 1u);
  SVertexBasis v[4];
  std::memcpy(v, gBatches[0].bytes.data(), sizeof v);
  for (int i = 0; i < 4; ++i) {
    // The corner order is reversed here as in the fixed layout: slot i holds corner 3 − i.
    const int k = 3 - i;
    EXPECT_EQ(v[i].x, float(k));
    EXPECT_EQ(v[i].nz, -1.0f);
    EXPECT_EQ(v[i].u, 0.25f * float(k));
    EXPECT_EQ(v[i].du[0], 1.0f);
    EXPECT_EQ(v[i].dv[1], -1.0f);
    EXPECT_EQ(v[i].color, 0xFF000000u | uint32_t(k));
  }
}

TEST_F(QuadList, GenericBuilderWritesThroughTheDescription) {
  {
    CGenericQuadBuilder3 g(kSParticleVertexDesc);
    for (int k = 0; k < 4; ++k) {
      g.position(k, CVector(float(k), 2, 3));
      g.uv(k, 0, 0.5f, float(k));
      g.color(k, 0x80FFFFFFu);
    }
    g.end(1);
  }
  ASSERT_EQ(gBatches.size(), 1u);
  const uint8_t* first = gBatches[0].bytes.data();
  float p[3];
  std::memcpy(p, first, sizeof p);
  EXPECT_EQ(p[0], 3.0f);  // corner 3 first
  uint32_t c;
  // The colour is found at the particle layout's own offset, which shows that the generic builder
  // places each field where the description says.
  std::memcpy(&c, first + kParticleVertexColorOffset, 4);
  EXPECT_EQ(c, 0x80FFFFFFu);
}

TEST_F(QuadList, HelpersBlendAlphaFirstPassAndTurnAboutY) {
  // Only the alpha byte is scaled, then clamped to 0..255. For example 0xFF × 0.5 = 127.5 becomes
  // 0x7F, 0x80 × 4 clamps to 0xFF, and a negative factor gives 0. The RGB bytes are kept.
  EXPECT_EQ(blendAlpha(0xFF123456u, 0.5f), 0x7F123456u);
  EXPECT_EQ(blendAlpha(0x80123456u, 0.0f), 0x00123456u);
  EXPECT_EQ(blendAlpha(0x80123456u, 4.0f), 0xFF123456u);
  EXPECT_EQ(blendAlpha(0x80123456u, -1.0f), 0x00123456u);
  // Of modes 0 to 19, only 0, 3 and 18 count as a first pass.
  for (int m = 0; m < 20; ++m) EXPECT_EQ(isFirstPass(m), m == 0 || m == 3 || m == 18) << m;
  // A half turn about y negates x and z and keeps y.
  const CVector r = rot180AboutY(CVector(1, 2, 3));
  EXPECT_EQ(r.x, -1.0f);
  EXPECT_EQ(r.y, 2.0f);
  EXPECT_EQ(r.z, -3.0f);
}

TEST_F(QuadList, GuardsPutBackEveryStateTheyCover) {
  // These states are set away from the values used inside the block, so that a restore by each
  // guard can be seen afterwards.
  CMini3D::setMultiTextureBlend(7);
  CMini3D::setCullMode(0);
  setPolyType(0xC0);
  CMini3D::setDestBlend(0);
  setFogEnable(1);
  {
    // Each guard takes its state when it is built and writes it back when the block closes.
    CSaveMultiTextureBlend a;
    CSaveCullMode b;
    CSavePolyType c;
    CSaveDestBlend d;
    CSaveFogEnable e;
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setCullMode(2);
    setPolyType(0x40);
    CMini3D::setDestBlend(5);
    setFogEnable(0);
    // Inside the block only 0x40 of the masked bits is set. After the guards restore their states,
    // all of 0xC8 is set.
    EXPECT_EQ(gPolyFlag & 0xC8, 0x40);
  }
  EXPECT_EQ(CMini3D::mtb, 7);
  EXPECT_EQ(CMini3D::cullMode, 0);
  EXPECT_EQ(CMini3D::polyFlag, 0xC0);
  EXPECT_EQ(CMini3D::destBlendFlag, 0);
  EXPECT_EQ(CMini3D::fogFlag, 1);
  EXPECT_EQ(gPolyFlag & 0xC8, 0xC8);
  CMini3D::setMultiTextureBlend(0);
}

TEST_F(QuadList, MultiTextureBlendFollowsThePassFlagInModeThreeOnly) {
  SDisplayListCallbackInfo info;
  info.options.shadowKind = 3;   // off render path 2
  info.blendModes[0] = 11;
  info.blendModes[1] = 12;
  CMini3D::setMultiTextureBlend(0);
  info.mode = 0;
  // With the flag at 0, mode 0 leaves the blend unchanged, while mode 3 takes blendModes[0].
  setMultiTextureBlend(&info);
  EXPECT_EQ(CMini3D::mtb, 0);
  info.mode = 3;
  setMultiTextureBlend(&info);
  EXPECT_EQ(CMini3D::mtb, 11);
  // With the pass flag set, mode 3 takes the second choice, blendModes[1].
  info.words0[0] = 1;
  setMultiTextureBlend(&info);
  EXPECT_EQ(CMini3D::mtb, 12);
  CMini3D::setMultiTextureBlend(0);
}

// On render path 2 the lit pass's choices are the light-mapped world's, which
// colour a vertex from the material register: particles draw with blend 0.
TEST_F(QuadList, MultiTextureBlendIsZeroOnRenderPathTwo) {
  SDisplayListCallbackInfo info;
  info.reset();
  ASSERT_EQ(info.options.shadowKind, 2);
  ASSERT_EQ(info.blendModes[0], 59);
  for (int mode : {0, 3}) {
    CMini3D::setMultiTextureBlend(7);
    info.mode = mode;
    setMultiTextureBlend(&info);
    // On this path both modes force blend 0, including mode 0, which left the blend untouched on
    // path 3.
    EXPECT_EQ(CMini3D::mtb, 0) << mode;
  }
}

using QuadListDeathTest = QuadList;
TEST_F(QuadListDeathTest, ABuilderDestroyedWithVerticesLeftStops) {
  // The threadsafe style runs the death statement in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A builder destroyed with a queued quad, before allDone has run, stops the program with this
  // message.
  EXPECT_DEATH(
      {
        CQuadBuilder3 b;
        addQuads(b, 1);
      },
      "CQuadBuilder - Data left");
}

}  // namespace
