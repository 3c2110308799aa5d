// The collision trees' debug view over the recording back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "collision/portbvt.h"
#include "core/memory_stream.h"
#include "render/recording_back_end.h"
#include "tools/world_writer.h"
#include "world/portal.h"

namespace {

std::vector<SD3DLVertex> gDrawn;   // every vertex of every polygon list

class TreeView : public RenderApiTest {
 protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    gAPIDLLTable.pAPIDLLpolyListD3DL = [](const SD3DLVertex* v, int vc, const uint16_t*, int tc, int) {
      gDrawn.insert(gDrawn.end(), v, v + vc);
      rec("polyListD3DL(" + std::to_string(vc) + "," + std::to_string(tc) + ")");
      return 1;
    };
    // Camera 30 feet up, looking down at the floor.
    CMini3D::setViewPosition(CVector(4, 30, 4));
    CMini3D::setViewOrientation(CEulerAngles(1.5707963f, 0, 0));
    gDrawn.clear();
    room.collisionParts.resize(3);
    room.collisionParts[1].flags = 0x4000;
    room.collisionParts[2].surface = 6;   // "wa", blue
  }
  void TearDown() override {
    tree.release();
    RenderApiTest::TearDown();
  }
  // A floor of cells (two triangles each) in part `part`, at height 0.
  void build(int cells, std::vector<int> parts) {
    std::vector<STreeTriangle> tris;
    for (int i = 0; i < cells; ++i)
      for (int j = 0; j < cells; ++j) {
        const int part = parts[size_t(i * cells + j) % parts.size()];
        const CVector a(float(i), 0, float(j)), b(float(i + 1), 0, float(j)), c(float(i + 1), 0, float(j + 1)),
            d(float(i), 0, float(j + 1));
        tris.push_back({a, c, b, part});
        tris.push_back({a, d, c, part});
      }
    const std::vector<uint8_t> block = writeTreeBlock(tris);
    CInStreamMemory in(block.data(), int(block.size()));
    tree.loadBinary(in, &room);
    ASSERT_FALSE(tree.isEmpty());
  }
  int count(const std::string& prefix) const {
    return int(std::count_if(gCalls.begin(), gCalls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  CRoom room;
  CBoundingVolumeTree tree;
};

uint32_t alphaOf(const SD3DLVertex& v) { return v.color >> 24; }

}  // namespace

TEST_F(TreeView, FaceModeTwoDrawsOnlyFlaggedPartsHalfTransparent) {
  build(4, {0});
  CBoundingVolumeTree::SRenderOptions options;
  options.faceMode = 2;
  tree.render(options);
  EXPECT_TRUE(gDrawn.empty());
  options.faceMode = 0;
  tree.render(options);
  ASSERT_EQ(gDrawn.size(), 4u * 4u * 2u * 3u);
  for (const SD3DLVertex& v : gDrawn) EXPECT_EQ(alphaOf(v), 0xFFu);

  tree.release();
  build(4, {0, 1});
  for (int mode : {0, 2}) {
    gDrawn.clear();
    options.faceMode = mode;
    tree.render(options);
    const size_t half = size_t(std::count_if(gDrawn.begin(), gDrawn.end(), [](const SD3DLVertex& v) { return alphaOf(v) == 0x80; }));
    EXPECT_EQ(half, 4u * 4u * 3u) << mode;   // the part-1 half of the cells
    EXPECT_EQ(gDrawn.size(), mode == 2 ? half : 2 * half) << mode;
  }
}

TEST_F(TreeView, ColourModesAndLightsRestored) {
  build(2, {0, 2});
  float before[8][3];
  for (int i = 0; i < 8; ++i) CMini3D::getLightColor(&before[i][0], &before[i][1], &before[i][2], i);
  float ambient[3];
  CMini3D::getAmbientLight(&ambient[0], &ambient[1], &ambient[2]);

  auto colours = [&](int colourMode, int mask) {
    gDrawn.clear();
    CBoundingVolumeTree::SRenderOptions options;
    options.colourMode = colourMode;
    options.flagMask = mask;
    tree.render(options);
    std::vector<uint32_t> c;
    for (const SD3DLVertex& v : gDrawn) c.push_back(v.color & 0xFFFFFF);
    return c;
  };
  const std::vector<uint32_t> white = colours(2, 0);
  ASSERT_FALSE(white.empty());
  for (uint32_t c : white) EXPECT_EQ(c >> 16 & 255, c >> 8 & 255);   // grey under near-grey lights
  // Per part: two colours, the same every frame.
  const std::vector<uint32_t> parts = colours(3, 0);
  EXPECT_EQ(colours(3, 0), parts);
  EXPECT_NE(*std::min_element(parts.begin(), parts.end()), *std::max_element(parts.begin(), parts.end()));
  // Ground types: part 2 is water, blue.
  int blue = 0, magenta = 0;
  for (uint32_t c : colours(6, 0)) {
    blue += (c & 255) > 0 && (c >> 16 & 255) == 0;
    magenta += (c & 255) > 0 && (c >> 16 & 255) > 0 && (c >> 8 & 255) == 0;
  }
  EXPECT_GT(blue, 0);      // part 2: "wa", 0xFF0000C8
  EXPECT_GT(magenta, 0);   // part 0: "df", 0xFFFF00FF
  // The flag test: parts without 0x4000 but with 0x80 pass mask 0x80.
  room.collisionParts[0].flags = 0x80 ^ 0x80;   // (0 & 0x504E80) ^ 0x404E80 has 0x80
  const std::vector<uint32_t> flagged = colours(5, 0x80);
  for (uint32_t c : flagged) EXPECT_GT(c >> 16 & 255, c >> 8 & 255) << std::hex << c;   // 0xB26666, reddish
  for (uint32_t c : colours(5, 0x1)) EXPECT_EQ(c >> 16 & 255, c >> 8 & 255);           // grey

  for (int i = 0; i < 8; ++i) {
    float now[3];
    CMini3D::getLightColor(&now[0], &now[1], &now[2], i);
    EXPECT_EQ(now[0], before[i][0]) << i;
    EXPECT_EQ(now[2], before[i][2]) << i;
  }
  float after[3];
  CMini3D::getAmbientLight(&after[0], &after[1], &after[2]);
  EXPECT_EQ(after[0], ambient[0]);
}

TEST_F(TreeView, EdgesAreBatchedByTwoHundredFiftyFourVertices) {
  // Cells of alternating parts: every shared edge between parts is a feature edge.
  build(12, {0, 2, 0, 2, 2});
  CBoundingVolumeTree::SRenderOptions options;
  options.drawEdges = true;
  tree.render(options);
  const int full = count("lineListD3DL(254,0)");
  EXPECT_GE(full, 1);
  int rest = 0;
  for (const std::string& c : gCalls)
    if (c.rfind("lineListD3DL(", 0) == 0 && c != "lineListD3DL(254,0)") ++rest;
  EXPECT_EQ(rest, 1);   // the remainder, once
  // Seen from below, no edge faces the camera.
  gCalls.clear();
  CMini3D::setViewPosition(CVector(4, -30, 4));
  CMini3D::setViewOrientation(CEulerAngles(-1.5707963f, 0, 0));
  tree.render(options);
  EXPECT_EQ(count("lineListD3DL("), 0);
}
