// Golden frame of meshes loaded from writer bytes: a GPU display-list mesh
// on the left and a bone-vertex mesh on the right, both drawn by
// CMesh::render through the real back end and the software GPU, textured by
// a four-colour texture and lit by one light.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame_at_worker_counts.h"
#include "core/memory_stream.h"
#include "host/gx/gx_host.h"
#include "host/gx/mtx.h"
#include "platform/render_device.h"
#include "platform/render_fixture.h"
#include "platform/render_state_ops.h"
#include "render/render_targets.h"
#include "platform/render_textures.h"
#include "platform/vertex_formats.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "tools/packet_writer.h"
#include "tools/rendpkt_writer.h"
#include "tools/texture_writer.h"

namespace {

// The EFB size the frame is read from, and the depth at which the view places the object plane.
constexpr int kEfbW = 640, kEfbH = 448;
constexpr float kDepth = 10.0f;
constexpr uint32_t kClear = 0x203040u;
// Quadrants of the texture: top-left red, top-right green, bottom-left blue, bottom-right white.
constexpr uint32_t kQuadrant[4] = {0xFF2020FFu, 0x20FF20FFu, 0x2020FFFFu, 0xFFFFFFFFu};
constexpr float kHalf = 3.0f, kCentreLeft = -4.5f, kCentreRight = 4.5f;

// Corners run top-left, top-right, bottom-right, bottom-left. u goes from 0 to 1 with x and v from
// 0 to 1 downward, so the top-left corner samples the texture's top-left (red) quadrant.
std::vector<SPacketVertex> square(float centreX) {
  std::vector<SPacketVertex> v(4);
  const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (int i = 0; i < 4; ++i) {
    v[size_t(i)].position[0] = centreX + corner[i][0] * kHalf;
    v[size_t(i)].position[1] = corner[i][1] * kHalf;
    v[size_t(i)].normal[2] = -1.0f;
    v[size_t(i)].uv0[0] = (corner[i][0] + 1) / 2;
    v[size_t(i)].uv0[1] = (1 - corner[i][1]) / 2;
  }
  return v;
}
// Two triangles, 0-1-2 and 0-2-3, cover the four corners.
const std::vector<uint16_t> kTriangles = {0, 1, 2, 0, 2, 3};

// A mesh file of `gpu` data, loaded as a model loads its parts.
void loadMesh(CMesh& mesh, int vertexType, const std::vector<uint8_t>& gpu, float centreX) {
  SRenderPacketDesc desc;
  desc.vertexType = vertexType;
  desc.vertexCount = 4;
  desc.faceCount = 2;
  desc.gpuData = gpu;
  const float lo[3] = {centreX - kHalf, -kHalf, 0}, hi[3] = {centreX + kHalf, kHalf, 0};
  std::vector<uint8_t> file;
  // The header carries the square's bounds, flat at z = 0. The reads follow the order in which the
  // writer appended the data: header first, then packet data.
  appendMeshHeader(file, desc, lo, hi);
  appendRenderPacketData(file, desc);
  CInStreamMemory in(file.data(), int(file.size()));
  mesh.loadHeader(in);
  mesh.loadData(in);
}

class MeshGolden : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    setupScreen();
    resetRenderStateOps();
    for (CVector& d : CMini3D::iLightDir) d.zero();
    // Only light 0 is set, pointing along +z. The view is the identity pushed kDepth along z.
    CMini3D::iLightDir[0] = CVector(0, 0, 1);
    view = SViewStack{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) view.unzoomedMatrix[r][c] = r == c ? 1.0f : 0.0f;
    view.unzoomedMatrix[3][2] = kDepth;
  }
  void TearDown() override {
    if (HasFailure()) {
      // On failure the EFB is saved as a PNG. Each pixel word is split into bytes from the top,
      // red first.
      std::vector<uint8_t> rgba(size_t(kEfbW) * kEfbH * 4);
      for (int y = 0; y < kEfbH; ++y)
        for (int x = 0; x < kEfbW; ++x) {
          const uint32_t c = hostGXEfbColor(uint32_t(x), uint32_t(y));
          for (int k = 0; k < 4; ++k) rgba[(size_t(y) * kEfbW + x) * 4 + k] = uint8_t(c >> (24 - 8 * k));
        }
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      const std::string path = std::string(info->test_suite_name()) + "." + info->name() + ".png";
      // ADD_FAILURE only reports where the frame was written.
      if (hostWritePNG(path.c_str(), rgba.data(), kEfbW, kEfbH)) ADD_FAILURE() << "frame written to " << path;
    }
    APIDLLfinishDMA();
    restoreDefaultRasterAndWorkers();
    freeAllTextureSlots();
    clearSkeletalRenderCache();
    resetRenderStateOps();
    RenderDeviceTest::TearDown();
  }
  static void selectQuadrantTexture() {
    std::vector<uint8_t> rgba(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Texel (x, y) takes quadrant (y/4)*2 + x/4; for example, x = 5, y = 2 gives 1, green.
        const uint32_t c = kQuadrant[(y / 4) * 2 + x / 4];
        for (int k = 0; k < 4; ++k) rgba[size_t(y * 8 + x) * 4 + k] = uint8_t(c >> (24 - 8 * k));
      }
    std::vector<uint8_t> texels = encodeTextureLevel(rgba, 8, 8, GX_TF_RGBA8);
    SAPITexture t{};
    t.type = kTexGC32Bit;
    t.width = t.height = 8;
    t.texels = texels.data();
    const int handle = APIDLLallocateTexture(&t, false);
    APIDLLuploadTexture(handle, &t);
    ASSERT_EQ(APIDLLselectTexture(handle, 0), 1);
  }
  // EFB colour (0xRRGGBB) at object-plane point (x, y).
  static uint32_t at(float x, float y) {
    // Maps the object plane to pixels at depth 10. For x = -6, y = 1.5, px is (-0.6 + 1)/2 × 640 =
    // 128 and py is (1 - 0.15)/2 × 448 = 190; the shift drops the alpha byte.
    const int px = int((x / kDepth + 1) / 2 * kEfbW), py = int((1 - y / kDepth) / 2 * kEfbH);
    return hostGXEfbColor(uint32_t(px), uint32_t(py)) >> 8;
  }
  SViewStack view;
};

// The strongest channel of a colour: 0 red, 1 green, 2 blue, 3 grey.
int hue(uint32_t rgb) {
  // A channel counts only when it beats both others by more than 60. 0xFF2020 gives 0 (red), and
  // white gives 3.
  const int c[3] = {int(rgb >> 16 & 255), int(rgb >> 8 & 255), int(rgb & 255)};
  for (int k = 0; k < 3; ++k)
    if (c[k] > c[(k + 1) % 3] + 60 && c[k] > c[(k + 2) % 3] + 60) return k;
  return 3;
}

TEST_F(MeshGolden, GpuAndBoneVertexMeshesDrawTheirTexturedSquares) {
  SPacketLayout layout;
  layout.flags = kVtxFlagPosition | kVtxFlagNormal | kVtxFlagUV0;
  CMesh gpu, bones;
  loadMesh(gpu, CRenderPacket::kGCPacket, writeGCPacket(layout, square(kCentreLeft), kTriangles), kCentreLeft);
  // The bone mesh uses four default skin records. Bone 0 is set to the identity below, so the bone
  // mesh draws where its vertices say, as the GPU mesh does.
  loadMesh(bones, CRenderPacket::kBonePacket,
           writeSkinnedPacket(kVtxFlagPosition | kVtxFlagNormal | kVtxFlagUV0, 8, square(kCentreRight),
                              std::vector<SPacketSkin>(4), kTriangles),
           kCentreRight);

  // The lambda sets every state from viewport to texture and ends with finishDMA, so each run
  // draws the whole frame from the clear.
  expectSameFrameOnEveryPathAndWorkerCount([&] {
    APIDLLsetViewport(0, 0, 640, 480);
    APIDLLsetProjection(1.0f, 1.0f, 1.0f, 1000.0f, 0);
    APIDLLclear(3, kClear);
    APIDLLsetTransform(&view);
    APIDLLenableCulling(2);
    APIDLLsetAmbientLightColor(0.2f, 0.2f, 0.2f);
    APIDLLsetSelfIlluminationColor(0, 0, 0);
    APIDLLsetLightColor(0, 0.8f, 0.8f, 0.8f);
    APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
    selectQuadrantTexture();
    PSMTXIdentity(CMini3D::theBoneList[0]);
    CMini3D::boneCacheID = 1;
    gpu.render();
    bones.render();
    APIDLLfinishDMA();
  });

  // (0, 0) lies in the gap between the squares and (0, 8) lies above both, so both points show the
  // clear colour.
  EXPECT_EQ(at(0, 0), kClear) << std::hex << at(0, 0);
  EXPECT_EQ(at(0, 8), kClear) << std::hex << at(0, 8);
  for (float centre : {kCentreLeft, kCentreRight}) {
    SCOPED_TRACE(centre);
    // d = 1.5 puts each sample at the centre of one quadrant of a square.
    const float d = kHalf / 2;
    EXPECT_EQ(hue(at(centre - d, d)), 0) << std::hex << at(centre - d, d);
    EXPECT_EQ(hue(at(centre + d, d)), 1) << std::hex << at(centre + d, d);
    EXPECT_EQ(hue(at(centre - d, -d)), 2) << std::hex << at(centre - d, -d);
    const uint32_t white = at(centre + d, -d);
    EXPECT_EQ(hue(white), 3);
    EXPECT_GT(int(white >> 16 & 255), 200) << std::hex << white;  // ambient 0.2 and the light's 0.8
  }
}

}  // namespace
