// The volumetric fog: seeded placement, the fade region, the fill and
// dissipate timeline, piece colours and the drawing through the recording
// back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../render/recording_back_end.h"
#include "actors/vol_fog.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "host/disc_test_tree.h"
#include "render/display_list.h"
#include "tools/tex_file_writer.h"

namespace {

class VolFogTest : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    STexFileHeader h;
    h.type = 3;
    h.width = h.height = 4;
    // A 4 x 4 image of 64 bytes, each 0xFF, at the path the fog loads its texture from.
    tree.add("art/volfog.tex", writeTexFile(h, std::vector<uint8_t>(64, 0xFF)));
    ASSERT_TRUE(tree.mount());
    // Tests reseed the shared random state and placement draws from it, so the state is saved here
    // and restored in TearDown.
    savedSeed = gRandomNumber.load();
  }
  void TearDown() override {
    gRandomNumber.store(savedSeed);
    RenderApiTest::TearDown();
  }
  std::unique_ptr<CVolFog> make(CVector velocity = CVector(0, 0, 0)) {
    // Built through the class's create function so that every field starts at its registered
    // default.
    std::unique_ptr<CVolFog> fog(static_cast<CVolFog*>(CVolFog::CreateFunc()));
    fog->pieceVelocity = velocity;
    return fog;
  }
  bool setup(CVolFog& fog) {
    String error;
    const bool ok = fog.setup(error, warnings);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a helper that
    // returns bool.
    EXPECT_TRUE(ok) << static_cast<const char*>(error);
    return ok;
  }
  CGameBase game;
  CStrList warnings;
  DiscTestTree tree;
  int32_t savedSeed = 0;
};

TEST_F(VolFogTest, PlacementDrawsXYZThenThePhaseFromTheSharedState) {
  auto fog = make();
  fog->pieceCount = 3;
  gRandomNumber.store(12345);
  ASSERT_TRUE(setup(*fog));
  // Reseeding to the same value replays setup's draws: for each piece x, then y, then z, then a
  // phase from 0 to 65535.
  gRandomNumber.store(12345);
  for (int i = 0; i < 3; ++i) {
    const float x = -10.0f + 20.0f * randomUnit();
    const float y = 10.0f * randomUnit();
    const float z = -10.0f + 20.0f * randomUnit();
    const int phase = iRand(0, 65535);
    EXPECT_FLOAT_EQ(fog->positions[size_t(i)].x, x) << i;
    EXPECT_FLOAT_EQ(fog->positions[size_t(i)].y, y) << i;
    EXPECT_FLOAT_EQ(fog->positions[size_t(i)].z, z) << i;
    EXPECT_EQ(fog->phases[size_t(i)], phase) << i;
  }
  EXPECT_FLOAT_EQ(fog->localBox.min.y, -0.1f);
  // The box's y extent is 0 to 10 plus 0.1 on each side.
  EXPECT_FLOAT_EQ(fog->localBox.max.y, 10.1f);
  // Setup sets the processable flag.
  EXPECT_NE(fog->flags & CActorBase::eFlag_Processable, 0u);
}

TEST_F(VolFogTest, NegativePieceCountIsEmptyWithAWarning) {
  auto fog = make();
  fog->pieceCount = -4;
  ASSERT_TRUE(setup(*fog));
  // A negative count is clamped to 0 with a warning, and setup still succeeds.
  EXPECT_EQ(fog->pieceCount, 0);
  EXPECT_TRUE(fog->positions.empty());
  EXPECT_GT(warnings.count, 0);
}

TEST_F(VolFogTest, FadeRegionByVelocity) {
  struct Case {
    CVector v;
    CVector lo, hi;
  } cases[] = {
      {{0, 0, 0}, {-10.1f, 1.0f, -10.1f}, {10.1f, 9.0f, 10.1f}},
      {{5, 0, 0}, {-9.0f, 1.0f, -10.1f}, {9.0f, 9.0f, 10.1f}},
      {{0, 0.5f, -5}, {-10.1f, 0.5f, -10.1f}, {10.1f, 9.5f, 10.1f}},
  };
  for (const Case& c : cases) {
    auto fog = make(c.v);
    ASSERT_TRUE(setup(*fog));
    EXPECT_FLOAT_EQ(fog->fadeMin.x, c.lo.x);
    EXPECT_FLOAT_EQ(fog->fadeMin.y, c.lo.y);
    EXPECT_FLOAT_EQ(fog->fadeMin.z, c.lo.z);
    EXPECT_FLOAT_EQ(fog->fadeMax.x, c.hi.x);
    EXPECT_FLOAT_EQ(fog->fadeMax.y, c.hi.y);
    EXPECT_FLOAT_EQ(fog->fadeMax.z, c.hi.z);
  }
  // Colours: full in the middle, faded toward the bottom and toward a face
  // the pieces flow through.
  auto fog = make(CVector(5, 0, 0));
  fog->rgb = 0x00FF8040;
  ASSERT_TRUE(setup(*fog));
  // In the middle the alpha is 255 x 0.05 and the RGB is unchanged.
  EXPECT_EQ(fog->pieceColour(CVector(0, 5, 0), 1.0f), (uint32_t(255 * 0.05f) << 24) | 0xFF8040u);
  EXPECT_EQ(fog->pieceColour(CVector(0, 0.5f, 0), 1.0f) >> 24, uint32_t(255 * 0.05f * 0.5f));
  EXPECT_EQ(fog->pieceColour(CVector(9.5f, 5, 0), 1.0f) >> 24, uint32_t(255 * 0.05f * 0.5f));
  // Fill 0.5 halves both the alpha and each channel: 0xFF to 0x7F, 0x80 to 0x40, 0x40 to 0x20.
  EXPECT_EQ(fog->pieceColour(CVector(0, 5, 0), 0.5f), (uint32_t(255 * 0.025f) << 24) | 0x7F4020u);
  EXPECT_EQ(fog->pieceColour(CVector(0, 5, 0), 0.0f), 0u);
}

TEST_F(VolFogTest, FillDissipateAndRefillOnlyWhileVisible) {
  auto fog = make(CVector(1, 0, 0));
  fog->pieceCount = 1;
  fog->fillTime = 2.0f;
  fog->emptyTime = 1.0f;
  // An enabled create status makes setup start filling, with the timer set to fillTime (2).
  fog->createStatus = CActorBase::kCreateStatusEnabled;
  ASSERT_TRUE(setup(*fog));
  EXPECT_EQ(fog->fillState, CVolFog::eFilling);
  const float x0 = fog->positions[0].x;
  // Out of view: frozen.
  fog->process(1.0f);
  EXPECT_FLOAT_EQ(fog->fillTimer, 2.0f);
  EXPECT_FLOAT_EQ(fog->positions[0].x, x0);
  fog->lastVisibleFrame = gFrameNumber;
  fog->process(1.0f);
  // The timer runs down from 2 to 1, and fill = 1 - 1 / 2 = 0.5.
  EXPECT_FLOAT_EQ(fog->fillFactor(), 0.5f);
  fog->process(1.0f);
  EXPECT_EQ(fog->fillState, CVolFog::eFull);
  EXPECT_FLOAT_EQ(fog->fillFactor(), 1.0f);
  fog->startDissipate();
  EXPECT_EQ(fog->fillState, CVolFog::eDissipating);
  fog->process(0.25f);
  // Dissipating over emptyTime 1: after 0.25 s the fill is 0.75.
  EXPECT_FLOAT_EQ(fog->fillFactor(), 0.75f);
  fog->process(1.0f);
  // Once dissipation ends, the fog starts filling again from empty, with the timer back at 2.
  EXPECT_EQ(fog->fillState, CVolFog::eFilling);
  EXPECT_FLOAT_EQ(fog->fillTimer, 2.0f);
  EXPECT_FLOAT_EQ(fog->fillFactor(), 0.0f);
  // No empty time: dissipating does nothing.
  fog->emptyTime = 0.0f;
  fog->startDissipate();
  EXPECT_EQ(fog->fillState, CVolFog::eFilling);
}

TEST_F(VolFogTest, PiecesWrapInsideTheBox) {
  auto fog = make(CVector(4, -3, 0));
  fog->pieceCount = 1;
  ASSERT_TRUE(setup(*fog));
  fog->positions[0] = CVector(9, 1, 0);
  fog->lastVisibleFrame = gFrameNumber;
  fog->process(1.0f);
  EXPECT_FLOAT_EQ(fog->positions[0].x, -7.0f);
  // x: 9 + 4 = 13 wraps by the width of 20 to -7; y: 1 - 3 = -2 wraps by the height of 10 to 8.
  EXPECT_FLOAT_EQ(fog->positions[0].y, 8.0f);
}

TEST_F(VolFogTest, DrawsBackToFrontAndFlushesAboveTheBatchLimit) {
  auto fog = make();
  fog->pieceCount = 3;
  ASSERT_TRUE(setup(*fog));
  std::vector<CVector> pos = {{0, 0, 1}, {0, 0, 5}, {0, 0, 3}};
  std::vector<int32_t> phase = {0, 0, 0};
  std::vector<uint32_t> colour = {1, 2, 3};
  CVolFog::SRenderData data{fog.get(), nullptr, &fog->fogTex, 3, 1.0f, pos.data(), phase.data(), colour.data()};
  // An identity view, so view depth equals world z.
  float view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // The Mini3D state is saved so the test can check that renderPieces restores it.
  const int32_t poly = CMini3D::polyFlag, dest = CMini3D::destBlendFlag, blend = CMini3D::blendFlag,
                fogFlag = CMini3D::fogFlag, cull = CMini3D::cullMode;
  gCalls.clear();
  CVolFog::renderPieces(data, view);
  EXPECT_EQ(std::count_if(gCalls.begin(), gCalls.end(), [](const std::string& c) { return c.rfind("quadList(12,", 0) == 0; }),
            1) << ::testing::PrintToString(gCalls);
  // Pieces are sorted farthest first, with z 5, 3, 1, and the colours follow the same order;
  // positions are sorted in place too.
  EXPECT_EQ(colour, (std::vector<uint32_t>{2, 3, 1}));
  // The nearest-last order reaches the buffer: the first quad is the farthest
  // piece, its first corner P + R - U with its rotated texture coordinate.
  const auto* v = static_cast<const SD3DLVertex*>(CMini3D::tempVertexBuffer);
  EXPECT_FLOAT_EQ(v[3].x, 1.0f);
  EXPECT_FLOAT_EQ(v[3].y, -1.0f);
  // With P = (0, 0, 5), R = (1, 0, 0) and U = (0, 1, 0), P + R - U = (1, -1, 5).
  EXPECT_FLOAT_EQ(v[3].z, 5.0f);
  EXPECT_EQ(v[3].color, 2u);
  EXPECT_FLOAT_EQ(v[3].u, 0.5f + 0.707f);
  EXPECT_FLOAT_EQ(v[3].v, 0.5f - 0.707f);
  EXPECT_FLOAT_EQ(pos[0].z, 5.0f);
  EXPECT_EQ(CMini3D::polyFlag, poly);
  EXPECT_EQ(CMini3D::destBlendFlag, dest);
  EXPECT_EQ(CMini3D::blendFlag, blend);
  EXPECT_EQ(CMini3D::fogFlag, fogFlag);
  EXPECT_EQ(CMini3D::cullMode, cull);

  // 1,100 pieces: one batch of 4,092 vertices, then the rest.
  const int n = 1100;
  pos.assign(n, CVector(0, 0, 0));
  phase.assign(n, 7);
  colour.assign(n, 0x10FFFFFFu);
  data.pieceCount = n;
  data.positions = pos.data();
  data.phases = phase.data();
  data.colours = colour.data();
  gCalls.clear();
  CVolFog::renderPieces(data, view);
  std::vector<std::string> quads;
  for (const std::string& c : gCalls)
    if (c.rfind("quadList(", 0) == 0) quads.push_back(c.substr(0, c.find(',')));
  // 1,100 pieces x 4 = 4,400 vertices: one batch of 4,092 (1,023 quads) and then 308 (77 quads).
  EXPECT_EQ(quads, (std::vector<std::string>{"quadList(4092", "quadList(308"}));
}

TEST_F(VolFogTest, NodeCarriesCopiesAndColoursWithTheSortBias) {
  auto fog = make();
  fog->pieceCount = 4;
  fog->fillTime = 2.0f;
  ASSERT_TRUE(setup(*fog));
  // fill = 1 - 0.5 / 2 = 0.75.
  fog->fillTimer = 0.5f;   // three quarters full
  auto list = std::make_unique<CDisplayList>();
  list->reset();
  list->sceneCount = 1;
  list->scenes[0].kind = 1;
  gRenderVolFog = false;
  // With gRenderVolFog off, no node is added.
  EXPECT_FALSE(fog->addToDisplayList(*list));
  gRenderVolFog = true;
  EXPECT_EQ(list->nodeCount, 0);
  ASSERT_TRUE(fog->addToDisplayList(*list));
  ASSERT_EQ(list->nodeCount, 1);
  // Adding the node records the fog as visible in frame 0.
  EXPECT_TRUE(fog->wasVisible(0));
  const CDisplayListNode& node = list->nodes[0];
  // The node carries a sort bias of 1000.
  EXPECT_FLOAT_EQ(node.sortBias, 1000.0f);
  const auto* data = static_cast<const CVolFog::SRenderData*>(node.userData);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->fog, fog.get());
  ASSERT_EQ(data->pieceCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(data->positions[i], fog->positions[size_t(i)]);
    EXPECT_EQ(data->phases[i], fog->phases[size_t(i)]);
    // The node holds copies of the positions and phases, and colours already worked out at fill
    // 0.75.
    EXPECT_EQ(data->colours[i], fog->pieceColour(fog->positions[size_t(i)], 0.75f));
  }
}

TEST_F(VolFogTest, NothingDrawnInAMirrorScene) {
  auto fog = make();
  fog->pieceCount = 2;
  ASSERT_TRUE(setup(*fog));
  std::vector<uint32_t> colour = {1, 2};
  CVolFog::SRenderData data{fog.get(), nullptr, &fog->fogTex, 2, 1.0f, fog->positions.data(), fog->phases.data(),
                            colour.data()};
  CDisplayListNode node{};
  node.userData = &data;
  auto scene = std::make_unique<CDisplayListScene>();
  int mirror = 0;
  // A non-null mirror gizmo marks a mirror scene, and render then draws nothing.
  scene->mirrorGizmo = &mirror;
  SDisplayListCallbackInfo info;
  info.node = &node;
  info.scene = scene.get();
  gCalls.clear();
  CVolFog::render(&info);
  EXPECT_TRUE(gCalls.empty()) << ::testing::PrintToString(gCalls);
}

TEST_F(VolFogTest, DissipateNativeRefusesANullObject) {
  VelmorVirtualMachine::init();
  CEntityClassTypeRegistry registry(8);
  CVolFog::initClass(&registry);
  // The native is looked up by its full script signature.
  const VelmorExport* e = VelmorVirtualMachine::findExport("void CVolFog::dissipateFog{@CVolFog}()");
  ASSERT_NE(e, nullptr);
  auto fog = make();
  fog->emptyTime = 3.0f;
  uint8_t frame[8] = {};
  // Slot 0 of the frame holds the fog's script reference; the native then dissipates it, with the
  // timer set to emptyTime (3).
  setFrameInt(frame, 0, int32_t(fog->scriptReference()));
  VelmorVirtualMachine::nativeFromAddress(e->value)(frame);
  EXPECT_EQ(fog->fillState, CVolFog::eDissipating);
  EXPECT_FLOAT_EQ(fog->fillTimer, 3.0f);
  uint8_t null[8] = {};
  VelmorVirtualMachine::nativeFromAddress(e->value)(null);
  // A zero reference resolves to no object, so the native sets this exception message.
  EXPECT_STREQ(VelmorVirtualMachine::nativeFunctionExceptionMessage, "CVolFog::startDissipate - called on NULL object");
  VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
  VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
  VelmorVirtualMachine::kill();
}

}  // namespace
