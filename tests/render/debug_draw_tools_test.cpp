// The editor tools' debug drawing and message screen, over the recording back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/disc_test_tree.h"
#include "platform/controls.h"
#include "recording_back_end.h"
#include "render/debug_draw_tools.h"
#include "render/material.h"
#include "tools/material_writer.h"
#include "tools/tex_file_writer.h"

namespace {

class EditorTools : public RenderApiTest {
 protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    // The stock materials the surfaces select.
    STexFileHeader h;
    h.type = 3;
    h.width = h.height = 4;
    tree.add("art/d0.tex", writeTexFile(h, std::vector<uint8_t>(64, 0xFF)));
    SMaterialRecord plain;
    plain.textures[0] = "d0";
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
    CMaterialCache::cacheStockMaterials();
    // Camera 100 feet back along -z, looking along +z at the origin.
    CMini3D::setViewPosition(CVector(0, 0, -100));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CMini3D::setOrigin(CVector(0, 0, 0));
    gCalls.clear();
  }
  void TearDown() override {
    CMaterialCache::kill();
    RenderApiTest::TearDown();
  }
  int count(const std::string& prefix) const {
    return int(std::count_if(gCalls.begin(), gCalls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  DiscTestTree tree;
  std::string first(const std::string& prefix) const {
    for (const std::string& c : gCalls)
      if (c.rfind(prefix, 0) == 0) return c;
    return "";
  }
};

}  // namespace

TEST_F(EditorTools, SphereSegmentsFromSizeOrRequest) {
  const float zero[3] = {0, 0, 0};
  const float perFoot = CMini3D::getPixelHeight(1.0f, zero);
  ASSERT_GT(perFoot, 0.0f);
  // 480 pixels high: 2 + 480 / 48 = 12 segments, 24 steps each way.
  gEd->drawSphere(480.0f / perFoot, 0);
  EXPECT_EQ(first("polyListV(").substr(0, 19), "polyListV(625,1152,");
  gCalls.clear();
  // 100 requested: 32, so 65 x 65 vertices in batches of at most 4,096 that
  // share their boundary rows (63 rows, then 3).
  gEd->drawSphere(1.0f, 100);
  EXPECT_EQ(count("polyListV("), 2);
  EXPECT_EQ(first("polyListV(").substr(0, 19), "polyListV(4095,7936");
  gCalls.clear();
  // Behind the camera: nothing.
  CMini3D::setOrigin(CVector(0, 0, -300));
  gEd->drawSphere(1.0f, 4);
  EXPECT_EQ(count("polyListV("), 0);
}

TEST_F(EditorTools, ConeSegmentsCapsAndBoxes) {
  // 2 segments draw 3 (6 vertices; sides 6 triangles, caps 1 each).
  gEd->drawCone(CVector(0, 0, 0), CVector(0, 4, 0), 1.0f, 0.5f, true, true, 2, true);
  EXPECT_EQ(first("polyListV(").substr(0, 14), "polyListV(6,8,");
  gCalls.clear();
  // 100 draw 64; without caps only the sides.
  gEd->drawCylinder(CVector(0, 0, 0), CVector(0, 4, 0), 1.0f, false, false, 100, true);
  EXPECT_EQ(first("polyListV(").substr(0, 17), "polyListV(128,128");
  gCalls.clear();
  // Unlit: lighting off for the call, then back.
  CMini3D::setLightEnable(1);
  gCalls.clear();
  gEd->drawCone(CVector(0, 0, 0), CVector(0, 4, 0), 1.0f, 1.0f, true, false, 8, false);
  EXPECT_EQ(gCalls.front(), "enableLighting(0)");
  EXPECT_EQ(CMini3D::useLighting, 1);
  EXPECT_EQ(first("polyListV(").substr(0, 16), "polyListV(16,22,");

  // Solid boxes: 24 vertices lit, 8 unlit; 12 triangles either way.
  gCalls.clear();
  gEd->drawBoxSolid(CVector(-1, -1, -1), CVector(1, 1, 1));
  EXPECT_EQ(first("polyListV(").substr(0, 15), "polyListV(24,12");
  CMini3D::setLightEnable(0);
  gCalls.clear();
  gEd->drawBoxSolid(CBoundingBox3D{CVector(-1, -1, -1), CVector(1, 1, 1)});
  EXPECT_EQ(first("polyListV(").substr(0, 14), "polyListV(8,12");
  // Box corners: 24 short lines.
  gCalls.clear();
  gEd->drawBoxCorners(CVector(-1, -1, -1), CVector(1, 1, 1));
  EXPECT_EQ(count("lineListD3DL(2,0)"), 24);
  gCalls.clear();
  gEd->draw3DCross(CVector(0, 0, 0), 2.0f, 0xFFFF0000u);
  EXPECT_EQ(count("lineListD3DL(2,0)"), 3);
  // The four that draw nothing.
  gCalls.clear();
  gEd->drawAxis();
  gEd->drawColoredAxis(1.0f);
  gEd->drawAnX(1, 2, 3);
  gEd->drawAnX3D(CVector(0, 0, 0), 1.0f);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(EditorTools, SplinesEllipsesAndHermite) {
  C3DCubicSpline straight;
  straight.setupHermite(CVector(-1, 0, 0), CVector(2, 0, 0), CVector(2, 0, 0), CVector(1, 0, 0));
  // a = 2 P0 + T0 + T1 - 2 P1, b = -3 P0 - 2 T0 - T1 + 3 P1, c = T0, d = P0 (x axis).
  EXPECT_FLOAT_EQ(straight.coefficients[0], 0.0f);
  EXPECT_FLOAT_EQ(straight.coefficients[1], 0.0f);
  EXPECT_FLOAT_EQ(straight.coefficients[2], 2.0f);
  EXPECT_FLOAT_EQ(straight.coefficients[3], -1.0f);
  gEd->drawSpline(straight, 0.0f);   // tolerance 0 acts as 0.5
  EXPECT_EQ(count("lineListD3DL("), 1);
  gCalls.clear();
  // A bent curve needs more lines, and fewer with a looser tolerance.
  C3DCubicSpline bent;
  bent.setupHermite(CVector(-10, 0, 0), CVector(0, 40, 0), CVector(0, -40, 0), CVector(10, 0, 0));
  gEd->drawSpline(bent, 0.5f);
  const int fine = count("lineListD3DL(");
  gCalls.clear();
  gEd->drawSpline(bent, 20.0f);
  const int coarse = count("lineListD3DL(");
  EXPECT_GT(fine, coarse);
  EXPECT_GE(coarse, 4);
  gCalls.clear();
  // An ellipse is four arcs; a circle too.
  gEd->drawEllipse(CVector(0, 0, 0), CVector(10, 0, 0), CVector(0, 5, 0), 1000.0f);
  EXPECT_EQ(count("lineListD3DL("), 4);
  gCalls.clear();
  gEd->drawCircle(CVector(0, 0, 0), CVector(0, 0, 1), 10.0f, 1000.0f);
  EXPECT_EQ(count("lineListD3DL("), 4);
}

TEST(EditorToolsText, ApproximateMemorySizes) {
  struct Case {
    double bytes;
    const char* text;
  } cases[] = {{0.5, "0"},           {0, "0"},          {1023, "1023b"},       {1536, "1.50KB"},
               {20480, "20KB"},      {512000, "500KB"}, {1572864, "1.50MB"},   {52428800, "50MB"},
               {524288000, "500MB"}, {1610612736.0, "1.50GB"}};
  for (const Case& c : cases) {
    char out[32];
    CEditorTools::formatMemorySizeStringApprox(c.bytes, out);
    EXPECT_STREQ(out, c.text) << c.bytes;
  }
  char info[64];
  CEditorTools::getMemUsageInfo(info);
  EXPECT_STREQ(info, "No memory debug info available for this compiler.");
  const int busy = gBusyCounter;
  CEditorTools::beginBusy();
  EXPECT_EQ(gBusyCounter, busy + 1);
  CEditorTools::endBusy();
  EXPECT_EQ(gBusyCounter, busy);
}

TEST_F(EditorTools, MessageScreenRunsUntilEnterOrEscape) {
  // Each presented frame "presses" a key: Escape on the first, so the screen
  // ends after one frame; the menu mode comes back.
  static int frames;
  frames = 0;
  gAPIDLLTable.pAPIDLLtoggle = [] {
    rec("toggle()");
    ++frames;
    keyset[1] = 1;
    return 1;
  };
  setMenuControlMode(0);
  gEd->warning("Level %s is missing", "castle");
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(getMenuControlMode(), 0);
  EXPECT_EQ(keyset[1], 0);   // input cleared again
  // The frame: scene ended first, then begin, clear, end, present.
  ASSERT_GE(gCalls.size(), 4u);
  EXPECT_EQ(gCalls.front(), "endScene()");
  EXPECT_EQ(first("clear(").substr(0, 10), "clear(0x3,");

  // With the editor's key reader: Enter (28) after two frames.
  gAllowEditorMouseAndKeyboardInput = 1;
  frames = 0;
  gAPIDLLTable.pAPIDLLtoggle = [] {
    ++frames;
    if (frames == 2) keyset[28] = 1;
    return 1;
  };
  std::string longText(5000, 'x');
  gEd->error("%s", longText.c_str());   // cut to 2,047 characters, no harm
  EXPECT_EQ(frames, 2);
  gAllowEditorMouseAndKeyboardInput = 0;
}
