// Golden image of the whole render back end: the device's clear, a texture
// allocated, uploaded and selected through the table operations, the light
// and colour operations, the transform, and a skinned packet (two bones) drawn
// by APIDLLpolyListGCBoneVertex through the render-state set-up. The frame is
// compared pixel by pixel with the image computed here; pixels on a polygon
// edge or a texel-block border are not compared. A failing case writes its
// frame as a PNG. Sprites are checked the same way for their mirror and
// turn flags.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/gx/gx_host.h"
#include "host/gx/mtx.h"
#include "render/mini3d.h"
#include "platform/render_device.h"
#include "render/render_geometry.h"
#include "render/render_packets.h"
#include "platform/render_state_ops.h"
#include "render/render_targets.h"
#include "platform/render_textures.h"
#include "render/render_records.h"
#include "render_fixture.h"
#include "tools/packet_writer.h"
#include "tools/texture_writer.h"

namespace {

constexpr int kEfbW = 640, kEfbH = 448;
constexpr float kDepth = 10.0f;             // the object's distance from the camera
constexpr uint32_t kClear = 0x203040u;      // RGB
constexpr float kAmbient = 0.2f;            // grey
constexpr float kLight[3] = {1.0f, 0.8f, 0.6f};
constexpr float kLightVector[3] = {0.0f, -0.6f, 0.8f};  // where the light travels, length 1
constexpr float kMaterial[3] = {1.0f, 0.9f, 0.8f};
// The texture: 8 x 8, each 4 x 4 quadrant one colour (top-left, top-right, bottom-left, bottom-right).
constexpr uint32_t kQuadrant[4] = {0xFF2020FFu, 0x20FF20FFu, 0x2020FFFFu, 0xFFFFFFFFu};

// Square A (bone 0, identity) and square B (bone 1: a quarter turn about z,
// then moved right). Each is 6 x 6 in model space, uv (0, 0) at its top left.
constexpr float kHalf = 3.0f;
constexpr float kCentreA = -4.5f, kShiftB = 4.5f;

void boneB(Mtx m) {
  std::memset(m, 0, sizeof(Mtx));
  m[0][1] = -1.0f;  // x' = -y
  m[1][0] = 1.0f;   // y' = x
  m[2][2] = 1.0f;
  m[0][3] = kShiftB;
}

int byte(float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

class RenderBackEndGolden : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    setupScreen();
    resetRenderStateOps();
    // Light 0 only; the view: the object kDepth in front of the camera.
    for (CVector& d : CMini3D::iLightDir) d.zero();
    CMini3D::iLightDir[0] = CVector(kLightVector[0], kLightVector[1], kLightVector[2]);
    view = SViewStack{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) view.unzoomedMatrix[r][c] = r == c ? 1.0f : 0.0f;
    view.unzoomedMatrix[3][2] = kDepth;  // row-vector convention: the translation is the last row
  }
  void TearDown() override {
    if (HasFailure()) {
      std::vector<uint8_t> rgba(size_t(kEfbW) * kEfbH * 4);
      for (int y = 0; y < kEfbH; ++y)
        for (int x = 0; x < kEfbW; ++x) {
          uint32_t c = hostGXEfbColor(uint32_t(x), uint32_t(y));
          for (int k = 0; k < 4; ++k) rgba[(size_t(y) * kEfbW + x) * 4 + k] = uint8_t(c >> (24 - 8 * k));
        }
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      std::string path = std::string(info->test_suite_name()) + "." + info->name() + ".png";
      if (hostWritePNG(path.c_str(), rgba.data(), kEfbW, kEfbH)) ADD_FAILURE() << "frame written to " << path;
    }
    APIDLLfinishDMA();
    freeAllTextureSlots();
    clearSkeletalRenderCache();
    resetRenderStateOps();
    RenderDeviceTest::TearDown();
  }

  // The texture, through allocate, upload and select on stage 0.
  static void selectQuadrantTexture() {
    std::vector<uint8_t> rgba(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        uint32_t c = kQuadrant[(y / 4) * 2 + x / 4];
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

  // The packet: two squares of two triangles; square B's model normals lean
  // so that only a normal turned by its bone faces the light straight on.
  static std::vector<uint8_t> skinnedSquares() {
    std::vector<SPacketVertex> v(8);
    std::vector<SPacketSkin> skins(8);
    const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // top left, clockwise
    for (int q = 0; q < 2; ++q)
      for (int i = 0; i < 4; ++i) {
        SPacketVertex& p = v[size_t(q * 4 + i)];
        p.position[0] = (q == 0 ? kCentreA : 0.0f) + corner[i][0] * kHalf;
        p.position[1] = corner[i][1] * kHalf;
        p.position[2] = 0.0f;
        p.uv0[0] = (corner[i][0] + 1) / 2;
        p.uv0[1] = (1 - corner[i][1]) / 2;
        const float nA[3] = {0.0f, 0.0f, -1.0f}, nB[3] = {0.6f, 0.0f, -0.8f};
        std::memcpy(p.normal, q == 0 ? nA : nB, sizeof nA);
        skins[size_t(q * 4 + i)].bones[0] = uint8_t(q);
      }
    return writeSkinnedPacket(kVtxFlagPosition | kVtxFlagNormal | kVtxFlagUV0, 8, v, skins,
                              {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
  }

  // Clears, sets the scene's state and draws the packet with bone-cache identifier `cacheId`.
  void drawScene(int cacheId) {
    APIDLLsetViewport(0, 0, 640, 480);
    APIDLLsetProjection(1.0f, 1.0f, 1.0f, 1000.0f, 0);
    APIDLLclear(3, kClear);
    APIDLLsetTransform(&view);
    APIDLLenableCulling(2);
    APIDLLsetAmbientLightColor(kAmbient, kAmbient, kAmbient);
    APIDLLsetSelfIlluminationColor(0, 0, 0);
    APIDLLsetLightColor(0, kLight[0], kLight[1], kLight[2]);
    APIDLLsetConstantColor(1.0f, kMaterial[0], kMaterial[1], kMaterial[2]);
    selectQuadrantTexture();
    PSMTXIdentity(CMini3D::theBoneList[0]);
    boneB(CMini3D::theBoneList[1]);
    CMini3D::boneCacheID = cacheId;
    packet = skinnedSquares();
    ASSERT_EQ(APIDLLpolyListGCBoneVertex(packet.data(), 8, nullptr, 4, 0xC0, nullptr), 1);
    APIDLLfinishDMA();
  }

  // The expected colour of EFB pixel (px, py), or false where it is not compared.
  static bool expected(int px, int py, int rgb[3]) {
    // Back through the viewport and the projection to the object plane (z = 0).
    const float ndcX = (px + 0.5f) / kEfbW * 2.0f - 1.0f, ndcY = 1.0f - (py + 0.5f) / kEfbH * 2.0f;
    const float ox = ndcX * kDepth, oy = ndcY * kDepth;
    const float unitsPerPixel = 2.0f * kDepth / kEfbH;  // the larger of the two
    const float margin = 1.5f * unitsPerPixel;
    // Model coordinates relative to each square's centre.
    const float local[2][2] = {{ox - kCentreA, oy}, {oy, -(ox - kShiftB)}};  // B: undo the quarter turn
    const float lit[2] = {0.8f, 1.0f};  // N . -L of each square after skinning
    for (int q = 0; q < 2; ++q) {
      const float lx = local[q][0], ly = local[q][1];
      const float edge = kHalf - std::max(std::fabs(lx), std::fabs(ly));
      if (edge < -margin) continue;
      if (edge < margin) return false;
      const float u = (lx / kHalf + 1) / 2 * 8, v = (1 - ly / kHalf) / 2 * 8;  // texels
      if (std::fabs(u - 4) < 0.75f || std::fabs(v - 4) < 0.75f) return false;  // filtered across blocks
      const uint32_t t = kQuadrant[(v >= 4 ? 2 : 0) + (u >= 4 ? 1 : 0)];
      for (int k = 0; k < 3; ++k) {
        const float lightByte = float(int(kLight[k] * 255.0f));
        const float l = std::min(1.0f, (float(int(kAmbient * 255.0f)) + lightByte * lit[q]) / 255.0f);
        const float tex = float((t >> (24 - 8 * k)) & 0xFF) / 255.0f;
        const float mat = float(int(kMaterial[k] * 255.0f)) / 255.0f;
        rgb[k] = byte(tex * l * mat);
      }
      return true;
    }
    for (int k = 0; k < 3; ++k) rgb[k] = int((kClear >> (16 - 8 * k)) & 0xFF);
    return true;
  }

  // Every compared pixel within `tol` per channel; reports the first few that are not.
  void expectGolden(int tol = 6) {
    int bad = 0, compared = 0;
    for (int py = 0; py < kEfbH; ++py)
      for (int px = 0; px < kEfbW; ++px) {
        int want[3];
        if (!expected(px, py, want)) continue;
        ++compared;
        const uint32_t got = hostGXEfbColor(uint32_t(px), uint32_t(py));
        const int g[3] = {int(got >> 24), int(got >> 16 & 255), int(got >> 8 & 255)};
        if (std::abs(g[0] - want[0]) <= tol && std::abs(g[1] - want[1]) <= tol && std::abs(g[2] - want[2]) <= tol)
          continue;
        if (++bad <= 5)
          ADD_FAILURE() << "pixel (" << px << "," << py << ") is " << g[0] << "," << g[1] << "," << g[2] << " want "
                        << want[0] << "," << want[1] << "," << want[2];
      }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(compared, kEfbW * kEfbH * 9 / 10);
  }

  std::vector<uint8_t> packet;
  SViewStack view{};
};

}  // namespace

TEST_F(RenderBackEndGolden, SkinnedTexturedLitPacketThroughTheDirectPath) {
  drawScene(0);
  expectGolden();
}

TEST_F(RenderBackEndGolden, SkinnedTexturedLitPacketThroughTheSkinCache) {
  drawScene(5);
  ASSERT_GT(currentFramesLoad, 0);  // skinned into the cache and drawn by the display list
  expectGolden();
}

// Each flag's image: the texture quadrant shown in the sprite's top-left,
// top-right, bottom-left and bottom-right quarter.
TEST_F(RenderBackEndGolden, SpriteFlagsMirrorAndTurnTheTexture) {
  struct Case {
    int flags;
    int quadrant[4];
  } cases[] = {
      {0x0, {0, 1, 2, 3}},  {0x1, {1, 0, 3, 2}},   // mirrored left to right
      {0x2, {2, 3, 0, 1}},  {0x8, {3, 2, 1, 0}},   // mirrored top to bottom; half a turn
      {0x4, {1, 3, 0, 2}},  {0x10, {2, 0, 3, 1}},  // a quarter turn each way
      {0x9, {2, 3, 0, 1}},                         // mirrored, then half a turn
  };
  APIDLLsetViewport(0, 0, 640, 480);
  APIDLLsetProjection(1.0f, 1.0f, 1.0f, 1000.0f, 0);
  APIDLLenableLighting(0);
  selectQuadrantTexture();
  const int source[4] = {0, 0, 8, 8};
  const int destination[4] = {100, 100, 256, 256};  // logical pixels
  for (const Case& c : cases) {
    APIDLLclear(3, kClear);
    ASSERT_EQ(APIDLLdrawSprite(source, destination, c.flags), 1);
    APIDLLfinishDMA();
    for (int q = 0; q < 4; ++q) {
      const float lx = 100.0f + (q % 2 ? 192.0f : 64.0f), ly = 100.0f + (q / 2 ? 192.0f : 64.0f);
      const uint32_t got = hostGXEfbColor(uint32_t(lx * scaleX), uint32_t(ly * scaleY));
      const uint32_t want = kQuadrant[c.quadrant[q]];
      for (int k = 0; k < 3; ++k) {
        const int g = int((got >> (24 - 8 * k)) & 0xFF), w = int((want >> (24 - 8 * k)) & 0xFF);
        EXPECT_NEAR(g, w, 6) << "flags " << c.flags << " quarter " << q << " channel " << k;
      }
    }
    if (HasFailure()) break;  // keep the failing frame for the PNG
  }
}
