// Render back end: geometry submission, skinned packets and the skin cache,
// render packets, render targets and the unsupported operations.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "core/fatal.h"
#include "host/os/os_fatal.h"
#include "render/render_geometry.h"
#include "render/render_packets.h"
#include "platform/render_state_ops.h"
#include "render/render_targets.h"
#include "platform/render_textures.h"
#include "platform/vertex_formats.h"
#include "render/render_records.h"
#include "platform/render_fixture.h"
#include "render/dyntex.h"
#include "tools/packet_writer.h"

namespace {

class RenderPacketsTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    setupScreen();
    resetRenderApiForBackEnd();
    renderPacketStateSetups = 0;
  }
  void TearDown() override {
    APIDLLfinishDMA();
    APIDLLfreeSpecialTextures();
    gSpecialTextures = {};
    freeAllTextureSlots();
    resetRenderApiForBackEnd();
    RenderDeviceTest::TearDown();
  }
};

// A quad of two triangles over four vertices, in the xy plane.
std::vector<SPacketVertex> quadVertices(float size) {
  std::vector<SPacketVertex> v(4);
  const float xy[4][2] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
  for (int i = 0; i < 4; ++i) {
    v[size_t(i)].position[0] = xy[i][0];
    v[size_t(i)].position[1] = xy[i][1];
    v[size_t(i)].uv0[0] = xy[i][0] / size;
    v[size_t(i)].uv0[1] = xy[i][1] / size;
  }
  return v;
}
const std::vector<uint16_t> kQuadTriangles = {0, 1, 2, 0, 2, 3};

// A GPU packet over the caller's block, detached before the packet goes.
struct SBorrowedPacket : CRenderPacket {
  SBorrowedPacket(int vertices, int faces, const uint8_t* block) {
    vertexType = kGCPacket;
    vertexCount = vertices;
    faceCount = faces;
    data = const_cast<uint8_t*>(block);
  }
  ~SBorrowedPacket() { freeStreamingData(); }
};

struct HostExitCalled {
  std::string text;
};
[[noreturn]] void throwingExit(int, const char* text) { throw HostExitCalled{text ? text : ""}; }

// The fatal report's text, or "" when `f` returned.
template <typename F>
std::string fatalText(F f) {
  HostExitHook previous = hostSetExitHook(reinterpret_cast<HostExitHook>(&throwingExit));
  std::string text;
  try {
    f();
  } catch (const HostExitCalled& e) {
    text = e.text;
  }
  hostSetExitHook(previous);
  gtfoCalled = 0;
  return text;
}

bool recorded(const std::string& call) {
  for (const std::string& s : hostGXRecorded())
    if (s == call) return true;
  return false;
}

}  // namespace

// ---- Geometry -------------------------------------------------------------------------

TEST_F(RenderPacketsTest, IndexedListCorrectsTheVertexCounterToVerticesSent) {
  std::vector<SVertex> vertices(8, SVertex{0, 0, -10, 0, 0, 1, 0, 0});
  std::vector<uint16_t> indices(30);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t(i % 8);
  CMini3D::stats.vertices = 8;  // the render API's own count
  EXPECT_EQ(APIDLLpolyListV(vertices.data(), 8, indices.data(), 10, 0), 1);
  EXPECT_EQ(CMini3D::stats.vertices, 30u);
}

TEST_F(RenderPacketsTest, PreTransformedListDrawsInScreenSpaceAndRestores) {
  SD3DTLVertex v[3] = {{10, 10, 1, 1, 0xFFFFFFFFu, 0, 0, 0},
                       {50, 10, 1, 1, 0xFFFFFFFFu, 0, 1, 0},
                       {10, 50, 1, 1, 0xFFFFFFFFu, 0, 0, 1}};
  const uint16_t idx[3] = {0, 1, 2};
  hostGXClearRecord();
  hostGXRecord(true);
  APIDLLpolyListD3DTL(v, 3, idx, 1, 0xC0);
  hostGXRecord(false);
  EXPECT_TRUE(recorded("GXSetCurrentMtx(3)"));
  EXPECT_EQ(hostGXGetState().currentMtx, uint32_t(GX_PNMTX0));
  EXPECT_EQ(hostGXGetState().projType, uint32_t(GX_PERSPECTIVE));
  EXPECT_FALSE(forceZBufferOff);  // the next draw has depth back
}

TEST_F(RenderPacketsTest, DrawAfterScreenQuadSendsItsProgrammeAgain) {
  // A base texture on a draw of coloured vertices (the screen quad's layout): one generator.
  SAPITextureFormat format{};
  format.width = format.height = 8;
  format.type = kTexGC32Bit;
  const int handle = APIDLLallocateTexture(&format, false);
  APIDLLselectTexture(handle, 0);
  setRenderStates(0xC0, eWiiVertexColored, nullptr);
  const GXHostState before = hostGXGetState();
  ASSERT_EQ(before.numTexGens, 1);

  renderQuad(0, 0, 16, 16, 0.5f, 0, 0, 1, 1, nullptr);  // untextured: no generator, K0 only
  ASSERT_EQ(hostGXGetState().numTexGens, 0);
  hostGXClearRecord();
  hostGXRecord(true);
  setRenderStates(0xC0, eWiiVertexColored, nullptr);  // the same state as before the quad
  hostGXRecord(false);
  EXPECT_EQ(hostGXCountRecorded("GXSetNumTevStages"), 1u);
  const GXHostState& after = hostGXGetState();
  EXPECT_EQ(after.numTexGens, before.numTexGens);
  EXPECT_EQ(after.numTevStages, before.numTevStages);
  EXPECT_EQ(std::memcmp(&after.tev[0], &before.tev[0], sizeof(GXTevStageState)), 0);
  EXPECT_EQ(std::memcmp(&after.texGen[0], &before.texGen[0], sizeof(GXTexGenState)), 0);
  APIDLLfinishDMA();  // the GPU reads the texture
}

TEST_F(RenderPacketsTest, ParticleDescriptionOnlyInQuadLists) {
  std::vector<uint8_t> particles(4 * kParticleVertexStride, 0);
  EXPECT_EQ(APIDLLquadList(kSParticleVertexDesc, particles.data(), 4, 0), 1);
  EXPECT_NE(fatalText([&] { APIDLLtriList(kSParticleVertexDesc, particles.data(), 3, 0); })
                .find("APIDLLtriList - Unknown vertex type"),
            std::string::npos);
}

TEST_F(RenderPacketsTest, LineThicknessIsInSixthsOfAPixel) {
  APIDLLsetLineThickness(1.5f);
  EXPECT_EQ(hostGXGetState().lineWidth, 9);
}

TEST_F(RenderPacketsTest, SkinnedPacketLimitsAndTheBoneCache) {
  std::vector<SPacketVertex> vertices(4097);
  std::vector<uint16_t> triangles = {0, 1, 2};
  const std::vector<uint8_t> big = writeSkinnedPacket(0x40000, 8, vertices, {}, triangles);
  EXPECT_EQ(APIDLLpolyListGCBoneVertex(big.data(), 4097, nullptr, 1, 0, nullptr), 0);
  EXPECT_EQ(APIDLLpolyListGCBoneVertex(big.data(), 4096, nullptr, 1, 0, nullptr), 1);
  EXPECT_EQ(currentFramesLoad, 0);  // no identifier: the direct path, nothing cached

  const std::vector<uint8_t> packet = writeSkinnedPacket(0x40000, 8, quadVertices(1), {}, kQuadTriangles);
  CMini3D::boneCacheID = 7;
  EXPECT_EQ(APIDLLpolyListGCBoneVertex(packet.data(), 4, nullptr, 2, 0, nullptr), 1);
  EXPECT_EQ(currentFramesLoad, 4 * kSkinnedVertexBytes);
  EXPECT_EQ(APIDLLpolyListGCBoneVertex(packet.data(), 4, nullptr, 2, 0, nullptr), 1);
  EXPECT_EQ(currentFramesLoad, 4 * kSkinnedVertexBytes);  // skinned once
  CMini3D::boneCacheID = 8;
  APIDLLpolyListGCBoneVertex(packet.data(), 4, nullptr, 2, 0, nullptr);
  EXPECT_EQ(currentFramesLoad, 8 * kSkinnedVertexBytes);
  APIDLLfinishDMA();  // the GPU reads the packets' memory
}

TEST_F(RenderPacketsTest, SkinnedPacketThatDoesNotFitItsListsIsRefused) {
  // Each hostile packet runs in a child process, where a read past the packet
  // is a crash; a refused packet returns 0 and draws nothing.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the GPU thread runs
  const std::vector<uint8_t> quad = writeSkinnedPacket(0x40000, 8, quadVertices(1), {}, kQuadTriangles);
  std::vector<uint8_t> farIndex = writeSkinnedPacket(0x40000, 8, quadVertices(1), {}, {0, 1, 2, 0, 2, 3000});
  std::vector<uint8_t> shortList = quad;
  shortList[3] = 4;  // the display list ends after its draw command
  std::vector<uint8_t> narrowRecords = quad;
  narrowRecords[12] = 4;  // records of 4 bytes cannot hold colour 0 and uv set 0
  const struct {
    const char* name;
    const std::vector<uint8_t>* packet;
    int vertexCount, triangleCount, identifier;
  } cases[] = {
      {"more triangles than the list holds", &quad, 4, 400, 0},
      {"more triangles than the list holds, cached", &quad, 4, 400, 9},
      {"an index past the vertices", &farIndex, 4, 2, 0},
      {"an index past the vertices, cached", &farIndex, 4, 2, 9},
      {"more vertices than the vertex data holds", &quad, 400, 2, 0},
      {"a display list too short for its draw", &shortList, 4, 2, 0},
      {"records narrower than their attributes", &narrowRecords, 4, 2, 0},
      {"triangles without vertices", &quad, 0, 2, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          CMini3D::boneCacheID = c.identifier;
          const int drawn = APIDLLpolyListGCBoneVertex(c.packet->data(), c.vertexCount, nullptr, c.triangleCount, 0,
                                                       nullptr);
          APIDLLfinishDMA();
          std::_Exit(drawn == 0 && currentFramesLoad == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
  // The well-formed packet still draws on both paths.
  EXPECT_EQ(APIDLLpolyListGCBoneVertex(quad.data(), 4, nullptr, 2, 0, nullptr), 1);
  CMini3D::boneCacheID = 9;
  EXPECT_EQ(APIDLLpolyListGCBoneVertex(quad.data(), 4, nullptr, 2, 0, nullptr), 1);
  APIDLLfinishDMA();
}

TEST_F(RenderPacketsTest, SkinningWeighsEachBoneFromPacketRecords) {
  std::vector<SPacketVertex> v(1);
  v[0].position[0] = 1.0f;
  v[0].normal[0] = 0.0f;
  v[0].normal[2] = 0.5f;
  SPacketSkin s;
  s.boneCount = 2;
  s.weights[0] = s.weights[1] = 0.5f;
  s.bones[1] = 1;
  // Bone 1 moves 4 along y.
  CMini3D::theBoneList[1][1][3] = 4.0f;
  CMini3D::boneCacheID = 3;
  const std::vector<uint8_t> packet = writeSkinnedPacket(0, 8, v, {s}, {0, 0, 0}, 1, 2);
  APIDLLpolyListGCBoneVertex(packet.data(), 1, nullptr, 1, 0, nullptr);
  const SSkeletalRenderCacheEntry* e = nullptr;
  for (const SSkeletalRenderCacheEntry& c : skeletalRenderCacheEntries)
    if (c.memory && c.identifier == 3) e = &c;
  ASSERT_NE(e, nullptr);
  auto f = [&](int i) {
    const uint8_t* p = static_cast<const uint8_t*>(e->memory) + 4 * i;
    const uint32_t w = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    float r;
    std::memcpy(&r, &w, 4);
    return r;
  };
  EXPECT_FLOAT_EQ(f(0), 1.0f);
  EXPECT_FLOAT_EQ(f(1), 2.0f);  // half of bone 1's move
  EXPECT_FLOAT_EQ(f(5), 0.5f);  // the normal is not translated
  EXPECT_EQ(skinRecordSize(1), 16);
  EXPECT_EQ(skinRecordSize(4), 25);
  APIDLLfinishDMA();  // the GPU reads the packets' memory
}

// ---- Render packets ---------------------------------------------------------------------

TEST_F(RenderPacketsTest, PacketsWithOneLayoutShareTheirSetUp) {
  SPacketLayout a;
  a.flags = 0;
  const std::vector<uint8_t> p1 = writeGCPacket(a, quadVertices(1), kQuadTriangles);
  const std::vector<uint8_t> p2 = writeGCPacket(a, quadVertices(2), kQuadTriangles);
  SPacketLayout b = a;
  b.flags = kVtxFlagLightMapUV;
  b.uv1FracBits = 12;
  const std::vector<uint8_t> p3 = writeGCPacket(b, quadVertices(1), kQuadTriangles);
  SBorrowedPacket packets[3] = {{4, 2, p1.data()}, {4, 2, p2.data()}, {4, 2, p3.data()}};
  CRenderPacket* list[3] = {&packets[0], &packets[1], &packets[2]};
  CRenderPacket::renderPacketList(list, 2);
  EXPECT_EQ(renderPacketStateSetups, 1);
  CRenderPacket::renderPacketList(list, 3);
  EXPECT_EQ(renderPacketStateSetups, 3);  // each list starts with a set-up; the third packet adds one
  EXPECT_EQ(CMini3D::stats.primitives, 10u);
  EXPECT_EQ(CMini3D::stats.vertices, 30u);  // the display lists' vertex counts
  EXPECT_EQ(CMini3D::stats.drawCalls, 5u);
  APIDLLfinishDMA();  // the GPU reads the packets' memory
}

// A packet whose display list is empty (all 32 bytes are its header) draws
// nothing and counts no vertices: the count is read from a list that has one.
TEST_F(RenderPacketsTest, APacketWithAnEmptyListCountsNoVertices) {
  std::vector<uint8_t> bare(kSGCPacketHeaderSize);  // exactly the block: ASan sees any read past it
  SGCPacketHeader h;
  h.version = kPacketDataVersion;
  h.write(bare.data());
  ASSERT_EQ(gcPacketDataFault(bare.data(), int64_t(bare.size())), nullptr);
  SBorrowedPacket packet{0, 0, bare.data()};
  CRenderPacket* list[1] = {&packet};
  CRenderPacket::renderPacketList(list, 1);
  EXPECT_EQ(CMini3D::stats.vertices, 0u);
  APIDLLfinishDMA();
}

TEST_F(RenderPacketsTest, OversizedPacketsAreSkippedButCounted) {
  const std::vector<uint8_t> p = writeGCPacket(SPacketLayout(), quadVertices(1), kQuadTriangles);
  SBorrowedPacket ok{27200, 2, p.data()}, tooMany{27201, 2, p.data()}, tooManyFaces{4, 27201, p.data()};
  CRenderPacket* list[3] = {&ok, &tooMany, &tooManyFaces};
  CRenderPacket::renderPacketList(list, 3);
  EXPECT_EQ(CMini3D::stats.drawCalls, 3u);
  EXPECT_EQ(CMini3D::stats.primitives, 2u);
  EXPECT_EQ(renderPacketStateSetups, 1);
  APIDLLfinishDMA();  // the GPU reads the packets' memory
}

TEST_F(RenderPacketsTest, VertexArraysFollowTheRecordLayout) {
  SPacketLayout l;
  l.flags = kVtxFlagColor0 | kVtxFlagAlpha | kVtxFlagColor1;
  l.posFracBits = 8;
  l.uv0FracBits = -1;
  EXPECT_EQ(packetVertexRecordSize(l), 23);
  const std::vector<uint8_t> p = writeGCPacket(l, quadVertices(1), kQuadTriangles);
  const SGCPacketHeader h = SGCPacketHeader::read(p.data());
  h.render(p.data());
  const uint8_t* data = p.data() + 32 + h.displayListSize;
  const GXHostState& s = hostGXGetState();
  EXPECT_EQ(s.arrayBase[GX_VA_POS], data);
  EXPECT_EQ(s.arrayBase[GX_VA_NRM], data + 6);
  EXPECT_EQ(s.arrayBase[GX_VA_CLR0], data + 9);
  EXPECT_EQ(s.arrayBase[GX_VA_CLR1], data + 13);
  EXPECT_EQ(s.arrayBase[GX_VA_TEX0], data + 15);
  EXPECT_EQ(s.arrayStride[GX_VA_TEX0], 23u);

  SPacketLayout direct;
  direct.indexType = 0;
  const std::vector<uint8_t> d = writeGCPacket(direct, quadVertices(1), kQuadTriangles);
  hostGXClearRecord();
  hostGXRecord(true);
  SGCPacketHeader::read(d.data()).render(d.data());
  hostGXRecord(false);
  EXPECT_EQ(hostGXCountRecorded("GXSetArray"), 0u);
  EXPECT_EQ(hostGXCountRecorded("GXCallDisplayList"), 1u);
  APIDLLfinishDMA();  // the GPU reads the packets' memory
}

TEST_F(RenderPacketsTest, UnsupportedOperationsAndSwitchesGiveTheirFixedValues) {
  EXPECT_EQ(APIDLLlockFrame(), 0);
  EXPECT_EQ(APIDLLcreateDynamicMeshBasis(), -1);
  EXPECT_EQ(APIDLLpolyListStencil(), -1);
  EXPECT_EQ(APIDLLdotListD3DTL(), 0);
  EXPECT_EQ(APIDLLbeginCubeMapRender(), 0);
  EXPECT_EQ(APIDLLselectShadowMapTexture(), -1);
  EXPECT_EQ(APIDLLallocIndexBuffer(), -1);
  EXPECT_EQ(APIDLLgetVertexBuffer(), nullptr);
  EXPECT_EQ(APIDLLsetStencilFunc(), 0);
  EXPECT_EQ(APIDLLsetWaterConstants(), -1);

  setQuickClear(2);
  EXPECT_FALSE(getQuickClear());
  setQuickClear(1);
  EXPECT_TRUE(getQuickClear());
  setQuickClear(0);

  char small[10];
  std::memset(small, 'x', sizeof(small));
  EXPECT_EQ(APIDLLinitCard(0, nullptr, small, sizeof(small)), -1);
  EXPECT_STREQ(small, "You shoul");

  const float before = scaleX;
  wiiRendEndOversizeEFBMode();
  EXPECT_EQ(oversizeEFBUsedThisFrame, 0);
  EXPECT_EQ(scaleX, before);
  wiiRendBeginOversizeEFBMode();
  wiiRendEndOversizeEFBMode();
  EXPECT_EQ(oversizeEFBUsedThisFrame, 1);
  EXPECT_EQ(oversizeEFBActive, 0);
}

// ---- Render targets ------------------------------------------------------------------------

TEST_F(RenderPacketsTest, SpecialTexturesShareOnePool) {
  APIDLLcreateSpecialTextures();
  EXPECT_EQ(renderTextureCount, 1);  // only the back-buffer texture
  EXPECT_EQ(frameBufferSaveTextureSlot, -1);
  EXPECT_EQ(APIDLLbeginRenderToTexture(0, 0), 0);
  EXPECT_EQ(APIDLLendRenderToTexture(), 1);

  gSpecialTextures.renderTextureCount = 2;
  gSpecialTextures.renderTextureSize[0][0] = 256;
  gSpecialTextures.renderTextureSize[0][1] = 256;
  gSpecialTextures.renderTextureSize[1][0] = 128;
  gSpecialTextures.renderTextureSize[1][1] = 64;
  APIDLLcreateSpecialTextures();
  ASSERT_EQ(renderTextureCount, 4);
  const CTexture& save = renderTextureList[frameBufferSaveTextureSlot];
  EXPECT_EQ(save.width, 256);
  EXPECT_EQ(save.height, 256);
  EXPECT_EQ(save.dataSize, 256 * 256 * 4);
  const CTexture& back = renderTextureList[backBufferAsRenderTexture];
  EXPECT_EQ(back.width, 320);
  EXPECT_EQ(back.height, 224);
  const int renderSum = 256 * 256 * 2 + 128 * 64 * 2, backSize = 320 * 224 * 2;
  EXPECT_EQ(renderTexturePoolSize, 256 * 256 * 4 + std::max(renderSum, backSize));
  EXPECT_EQ(back.texels, renderTextureList[0].texels);  // overlapping
  EXPECT_EQ(APIDLLselectRenderTexture(2, 0), 0);
  EXPECT_EQ(APIDLLselectRenderTexture(1, 0), 1);
  EXPECT_EQ(desiredTexture[0], &renderTextureList[1]);

  gSpecialTextures.renderTextureCount = 15;
  EXPECT_NE(fatalText([] { APIDLLcreateSpecialTextures(); }).find("at most 14"), std::string::npos);
}

TEST_F(RenderPacketsTest, CacheRequestsStopPastTheFrameLoad) {
  int key = 0;
  EXPECT_EQ(addSkeletalRenderCacheEntry(0, &key, 64), nullptr);
  currentFramesLoad = kSkeletalFrameLoadLimit;
  EXPECT_NE(addSkeletalRenderCacheEntry(1, &key, 64), nullptr);  // exactly at the limit still passes
  EXPECT_EQ(addSkeletalRenderCacheEntry(1, &key, 64), nullptr);
  clearSkeletalRenderCache();
}

namespace {

// Fills the EFB rectangle with `colour` through a copy that clears its source.
void fillEfb(uint16_t w, uint16_t h, GXColor colour) {
  static std::vector<uint8_t> scratch(640 * 528 * 4);
  GXSetCopyClear(colour, 0xFFFFFF);
  GXSetTexCopySrc(0, 0, w, h);
  GXSetTexCopyDst(w, h, GX_TF_RGBA8, false);
  GXCopyTex(scratch.data(), true);
  GXDrawDone();
}

}  // namespace

TEST_F(RenderPacketsTest, RenderTextureRoundTripKeepsTheFrameBufferCorner) {
  gSpecialTextures.renderTextureCount = 1;
  gSpecialTextures.renderTextureSize[0][0] = 64;
  gSpecialTextures.renderTextureSize[0][1] = 32;
  APIDLLcreateSpecialTextures();
  // The depth flip of screen-space draws, as the render-state set-up loads it.
  GXLoadPosMtxImm(posMatrix[1], GX_PNMTX1);
  fillEfb(640, 448, GXColor{200, 40, 40, 255});
  ASSERT_EQ(APIDLLbeginRenderToTexture(0, 0), 1);
  EXPECT_TRUE(forceZBufferOff);
  fillEfb(64, 32, GXColor{40, 40, 200, 255});  // the view's drawing
  ASSERT_EQ(APIDLLendRenderToTexture(), 1);
  GXDrawDone();
  EXPECT_FALSE(forceZBufferOff);
  const uint8_t* t = renderTextureList[0].texels;
  EXPECT_EQ(uint16_t(t[0] << 8 | t[1]), uint16_t((40 >> 3) << 11 | (40 >> 2) << 5 | (200 >> 3)));
  EXPECT_EQ(hostGXEfbColor(10, 10), 0xC82828FFu);  // the corner is as it was
  EXPECT_EQ(hostGXEfbColor(100, 100), 0xC82828FFu);
  EXPECT_EQ(hostGXEfbDepth(10, 10), 0xFFFFFFu);
}

// A shadow texture made mid-frame, after the opaque geometry: the frame's
// colour and depth in the corner the console would borrow stay as they were,
// so a surface drawn afterwards behind the geometry stays hidden there too.
TEST_F(RenderPacketsTest, AShadowTextureDrawnAfterOpaqueGeometryLeavesTheFrameAsItWas) {
  gSpecialTextures.renderTextureCount = 1;
  gSpecialTextures.renderTextureSize[0][0] = 64;
  gSpecialTextures.renderTextureSize[0][1] = 64;
  APIDLLcreateSpecialTextures();
  GXLoadPosMtxImm(posMatrix[1], GX_PNMTX1);
  fillEfb(640, 448, GXColor{32, 32, 32, 255});  // the clear: far depth everywhere
  // A near green wall over the top-left 128 x 128, depth-tested and written.
  const auto quad = [](uint32_t argb, float z) {
    CMini3D::setARGB(argb);
    setRenderStates(0xC0, eWiiVertexColored, nullptr);
    renderQuad(0, 0, 128, 128, z, 0, 0, 1, 1, nullptr);
  };
  const float nearZ = 0.25f * zMax, farZ = 0.75f * zMax;
  quad(0xFF00FF00u, nearZ);
  GXDrawDone();
  const uint32_t wallColour = hostGXEfbColor(10, 10), wallDepth = hostGXEfbDepth(10, 10);
  ASSERT_EQ(wallColour, 0x00FF00FFu);
  ASSERT_LT(wallDepth, 0xFFFFFFu);

  // The shadow: cleared to white, a black silhouette in it.
  ASSERT_EQ(APIDLLbeginRenderToTexture(0, 0), 1);
  quad(0xFFFFFFFFu, farZ);
  CMini3D::setARGB(0xFF000000u);
  setRenderStates(0, eWiiVertexColored, nullptr);
  renderQuad(16, 16, 48, 48, farZ, 0, 0, 1, 1, nullptr);
  ASSERT_EQ(APIDLLendRenderToTexture(), 1);
  GXDrawDone();
  for (int x : {10, 60, 100})
    for (int y : {10, 60, 100}) {
      EXPECT_EQ(hostGXEfbColor(uint32_t(x), uint32_t(y)), wallColour) << x << "," << y;
      EXPECT_EQ(hostGXEfbDepth(uint32_t(x), uint32_t(y)), wallDepth) << x << "," << y;
    }
  // A red surface behind the wall is hidden all over it.
  quad(0xFFFF0000u, farZ);
  GXDrawDone();
  EXPECT_EQ(hostGXEfbColor(10, 10), wallColour);
  EXPECT_EQ(hostGXEfbColor(100, 100), wallColour);
  // The shadow texture holds the silhouette (RGB565 tiles of 4 x 4 texels).
  const uint8_t* t = renderTextureList[0].texels;
  const auto texel = [&](int x, int y) {
    const size_t tile = size_t(y / 4) * (64 / 4) + size_t(x / 4), at = tile * 32 + size_t(y % 4) * 8 + size_t(x % 4) * 2;
    return uint16_t(t[at] << 8 | t[at + 1]);
  };
  EXPECT_EQ(texel(2, 2), 0xFFFF);
  EXPECT_EQ(texel(32, 32), 0x0000);
}

TEST_F(RenderPacketsTest, BackBufferCopyStretchesTheLogicalRectangle) {
  gSpecialTextures.renderTextureCount = 1;
  gSpecialTextures.renderTextureSize[0][0] = 64;
  gSpecialTextures.renderTextureSize[0][1] = 32;
  APIDLLcreateSpecialTextures();
  GXLoadPosMtxImm(posMatrix[1], GX_PNMTX1);
  hostGXClearRecord();
  hostGXRecord(true);
  EXPECT_EQ(APIDLLcopyBackBufferToRenderTexture(1, 0, 0, 640, 480), 0);
  EXPECT_EQ(APIDLLcopyBackBufferToRenderTexture(0, 0, 0, 640, 480), 1);
  hostGXRecord(false);
  EXPECT_TRUE(recorded("GXSetTexCopyDst(320,224,4,1)"));  // half size, RGB565
  // h = 0.5 x 640 / 320 = 1, v = 0.5 x 448 / 224 = 1: (0, 0)-(1, 1) covers the whole copy.
  GXDrawDone();
  EXPECT_EQ(curRenderTextureSlot, -1);
}
