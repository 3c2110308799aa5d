// Debug primitives: adding records as 2D and 3D nodes, and the callbacks that
// draw through the render API.

#include <cstring>
#include <memory>

#include "recording_back_end.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"
#include "render/font.h"

namespace {

using Calls = std::vector<std::string>;

// Runs node callbacks directly, as the display list would, so each primitive's drawing can be
// checked on its own.
class PrimTest : public RenderApiTest {
 protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    list = std::make_unique<CDisplayList>();
  }
  // Builds the callback info that a 3D node's callback reads: the node itself and its owning list.
  void draw3D(CDisplayListNode* node) {
    SDisplayListCallbackInfo info;
    info.node = node;
    info.displayList = list.get();
    node->callback(&info);
  }
  void draw2D(SDisplayListNode2D* node) {
    SDisplayListCallbackInfo2D info;
    info.node = node;
    info.displayList = list.get();
    node->callback(&info);
  }
  std::unique_ptr<CDisplayList> list;
};

// With the defaults the node's box has half-extents of 1 around the sphere centre.
TEST_F(PrimTest, SpheresGetTheirFlagsAndBoxAndKindsStayOnTheirSide) {
  CDisplayListPrim_Sphere sphere;
  sphere.kind = ePrimSphere;
  sphere.setDefaults();
  sphere.centre = CVector(3, 4, 5);
  CDisplayListNode* n = list->addPrim3D(reinterpret_cast<CDisplayListPrim*>(&sphere));
  ASSERT_NE(n, nullptr);
  // The unlit sphere gets 0x142 and the lit one 0x102, so being unlit adds 0x40.
  EXPECT_EQ(n->flags, 0x142u);
  EXPECT_EQ(n->centre, CVector(3, 4, 5));
  EXPECT_EQ(n->halfExtents, CVector(1, 1, 1));
  // addPrim3D pushes a translate to the prim's position and pops it before returning.
  EXPECT_EQ(list->instanceDepth, 0);  // the translate was popped
  sphere.unlit = false;
  EXPECT_EQ(list->addPrim3D(reinterpret_cast<CDisplayListPrim*>(&sphere))->flags, 0x102u);

  CDisplayListPrim_Axis axis;
  axis.kind = ePrimAxis;
  axis.setDefaults();
  // Each adder rejects kinds that belong to the other side: the axis is 3D and X2D is 2D. An
  // unknown kind such as 99 gets no node from either.
  EXPECT_EQ(list->addPrim2D(reinterpret_cast<CDisplayListPrim*>(&axis), 0), nullptr);
  CDisplayListPrim_X2D x{ePrimX2D, 1, 2, 3, 0xFFFFFFFFu};
  EXPECT_EQ(list->addPrim3D(reinterpret_cast<CDisplayListPrim*>(&x)), nullptr);
  CDisplayListPrim unknown{99};
  EXPECT_EQ(list->addPrim3D(&unknown), nullptr);

  // Text kinds copy the record up to the text's terminator; addPrim puts 2D kinds at layer 10,000.
  CDisplayListPrim_Text2D text;
  text.kind = ePrimText2D;
  text.setDefaults();
  std::strcpy(text.text, "hello");
  const int before = list->arenaUsed;
  list->addPrim(reinterpret_cast<CDisplayListPrim*>(&text));
  ASSERT_EQ(list->node2DCount, 1);
  EXPECT_EQ(list->nodes2D[0].layer, 10000);
  // The arena grows by the text's offset plus "hello" and its terminator (6 bytes), rounded up to
  // 8. For an offset of 40 that would be 46, giving 48.
  EXPECT_EQ(list->arenaUsed - before, int((offsetof(CDisplayListPrim_Text2D, text) + 6 + 7) & ~size_t(7)));
  EXPECT_STREQ(static_cast<CDisplayListPrim_Text2D*>(list->nodes2D[0].userData)->text, "hello");
}

TEST_F(PrimTest, GaugeFillsByRoundedFraction) {
  struct Case {
    float value;
    int fillRows;  // -1: no fill drawn
  } cases[] = {{0.5f, 2}, {0.0f, -1}, {9.0f, 3}, {0.2f, 1}};
  for (const Case& c : cases) {
    CDisplayListPrim_Gauge2D g{ePrimGauge2D, 10, 20, 30, 25, c.value, 0xFFFFFFFFu, 0xFF000000u, 0xFF00FF00u, true, 0, 1};
    SDisplayListNode2D* node = list->addPrim2D(reinterpret_cast<CDisplayListPrim*>(&g), 5);
    ASSERT_NE(node, nullptr);
    gLastTLVertices.clear();
    draw2D(node);
    // The fill quad is recognised by its first vertex carrying the fill colour.
    const bool filled = !gLastTLVertices.empty() && gLastTLVertices[0].color == 0xFF00FF00u;
    if (c.fillRows < 0) {
      EXPECT_FALSE(filled) << c.value;
      continue;
    }
    ASSERT_TRUE(filled) << c.value;
    // Inner edges 21 and 24: three rows; the fill runs from row 21 to 21 + h inclusive.
    EXPECT_FLOAT_EQ(gLastTLVertices[2].y - gLastTLVertices[0].y, float(c.fillRows + 1)) << c.value;
  }
}

TEST_F(PrimTest, SimpleMeshFansItsPolygonsAndSkipsBrokenOnes) {
  auto mesh = std::make_unique<CDisplayListPrim_SimpleMesh>();
  mesh->kind = ePrimSimpleMesh;
  mesh->setDefaults();
  mesh->vertexCount = 5;
  for (int i = 0; i < 5; ++i) mesh->vertices[i] = CVector(float(i % 2), float(i / 2), 10);
  // Only the quad survives. It fans into two triangles from vertex 0, and all 5 vertices are
  // submitted.
  const int32_t polygons[] = {4, 0, 1, 2, 3,   // a quad: (0,1,2), (0,2,3)
                              3, 0, 1, 77,     // an index past the vertices: skipped
                              400, 0, 1, 2};   // more values than the record holds: skipped
  std::memcpy(mesh->polygons, polygons, sizeof polygons);
  mesh->polygonCount = 3;
  CDisplayListNode* n = list->addPrim3D(reinterpret_cast<CDisplayListPrim*>(mesh.get()));
  ASSERT_NE(n, nullptr);
  gCalls.clear();
  draw3D(n);
  Calls polys;
  for (const std::string& c : gCalls)
    if (c.rfind("polyList", 0) == 0) polys.push_back(c);
  EXPECT_EQ(polys, Calls{"polyListD3DL(5,2)"});

  // One polygon of 20 vertices needs 18 triangles; its buffer holds 16: not drawn.
  mesh->vertexCount = 20;
  mesh->polygonCount = 1;
  mesh->polygons[0] = 20;
  for (int i = 0; i < 20; ++i) mesh->polygons[1 + i] = i;
  gCalls.clear();
  draw3D(list->addPrim3D(reinterpret_cast<CDisplayListPrim*>(mesh.get())));
  for (const std::string& c : gCalls) EXPECT_EQ(c.rfind("polyList", 0), std::string::npos) << c;
}

TEST_F(PrimTest, TextKeepsTheFontScaleAndText3DBehindTheCameraDrawsNothing) {
  CBitFont font;
  font.setScale(1.5f);
  CDisplayListPrim_Text2D text;
  text.kind = ePrimText2D;
  text.setDefaults();
  text.font = &font;
  text.scale = 2.0f;
  draw2D(list->addPrim2D(reinterpret_cast<CDisplayListPrim*>(&text), 1));
  // The per-text scale of 2 is applied only while drawing; the font's own scale of 1.5 is put back
  // afterwards.
  EXPECT_FLOAT_EQ(font.scale, 1.5f);

  CMini3D::setOrigin(CVector(1, 2, 3));
  CDisplayListPrim_Text3DPos behind;
  behind.kind = ePrimText3DPos;
  behind.setDefaults();
  behind.font = &font;
  behind.background = true;
  behind.position = CVector(0, 0, -10);
  std::strcpy(behind.text, "x");
  gCalls.clear();
  draw2D(list->addPrim2D(reinterpret_cast<CDisplayListPrim*>(&behind), 1));
  // The origin the 3D text changes for its projection is restored even when it draws nothing. The
  // background quad is skipped too.
  EXPECT_EQ(CMini3D::getOrigin(), CVector(1, 2, 3));
  for (const std::string& c : gCalls) EXPECT_EQ(c.find("quadList"), std::string::npos) << c;
}

}  // namespace
