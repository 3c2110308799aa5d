// The blob shadow: placement, what reaches the display list, and the card
// the back end receives.
#include <gtest/gtest.h>

#include <vector>

#include "characters/circle_shadow.h"
#include "core/str_list.h"
#include "host/disc_test_tree.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/recording_back_end.h"
#include "tools/material_writer.h"

namespace {

std::vector<SD3DLVertex> gCard;
int32_t gCardPolyFlag = -1;

class CircleShadow : public RenderApiTest {
protected:
  void SetUp() override {
    RenderApiTest::SetUp();
    gAPIDLLTable.pAPIDLLquadList = [](const CVertexDesc* d, const void* v, int vc, int) {
      if (d == kSD3DLVertexDesc) {
        auto* p = static_cast<const SD3DLVertex*>(v);
        gCard.assign(p, p + vc);
      }
      gCardPolyFlag = CMini3D::polyFlag;
      return 1;
    };
    gCard.clear();
    list.reset();
    list.sceneCount = 1;
    list.scenes[0].kind = 1;
  }
  // Draws the list's last node as the display list would.
  void drawLastNode() {
    ASSERT_GT(list.nodeCount, 0);
    SDisplayListCallbackInfo info;
    info.node = &list.nodes[list.nodeCount - 1];
    info.displayList = &list;
    info.node->callback(&info);
  }
  CDisplayList list;
  CCircleShadow shadow;
};

TEST_F(CircleShadow, AlphaIsClampedAndTruncated) {
  shadow.setCirclePos(CVector(3, 0, 4), CVector(0, 1, 0), 0.0f);
  EXPECT_FLOAT_EQ(shadow.position.y, 0.1f);
  EXPECT_FLOAT_EQ(shadow.pos.x, 3.0f);
  const struct {
    float alpha;
    uint32_t a;
  } rows[] = {{1.5f, 255}, {1.0f, 255}, {0.5f, 127}};
  for (const auto& r : rows) {
    shadow.alpha = r.alpha;
    const int before = list.nodeCount;
    CDisplayListNode* node = shadow.addShadowNode(list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(list.nodeCount, before + 1);
    EXPECT_EQ(list.instanceDepth, 0);
    EXPECT_EQ(node->flags & 2u, 2u);
    drawLastNode();
    ASSERT_EQ(gCard.size(), 4u);
    EXPECT_EQ(gCard[0].color, r.a << 24 | 0xFFFFFFu) << r.alpha;
  }
  EXPECT_EQ(gCardPolyFlag, 0x40);
  EXPECT_EQ(CMini3D::polyFlag, 0xC0);  // put back after the draw
  // The card, corner by corner, with its texture coordinates.
  const float expected[4][4] = {{2.5f, 2.5f, 1, 0}, {-2.5f, 2.5f, 0, 0}, {-2.5f, -2.5f, 0, 1}, {2.5f, -2.5f, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(gCard[size_t(i)].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(gCard[size_t(i)].y, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(gCard[size_t(i)].z, 0.0f) << i;
    EXPECT_FLOAT_EQ(gCard[size_t(i)].u, expected[i][2]) << i;
    EXPECT_FLOAT_EQ(gCard[size_t(i)].v, expected[i][3]) << i;
    EXPECT_EQ(gCard[size_t(i)].color2, 0u);
  }
}

TEST_F(CircleShadow, NothingIsAddedUnplacedEmptyOrTransparent) {
  EXPECT_EQ(shadow.addShadowNode(list), nullptr);  // never placed
  shadow.setCirclePos(CVector(0, 0, 0), CVector(0, 1, 0), 0.0f);
  for (float alpha : {0.0f, -1.0f}) {
    shadow.alpha = alpha;
    EXPECT_EQ(shadow.addShadowNode(list), nullptr);
  }
  shadow.alpha = 1.0f;
  shadow.size = 0.0f;
  EXPECT_EQ(shadow.addShadowNode(list), nullptr);
  EXPECT_FALSE(shadow.addToDisplayList(list));
  EXPECT_EQ(list.nodeCount, 0);
  EXPECT_EQ(list.instanceDepth, 0);
  EXPECT_EQ(list.arenaUsed, 0);
}

TEST_F(CircleShadow, CacheLoadsTheCardOnce) {
  DiscTestTree tree;
  SMaterialRecord plain;
  tree.add("materials/Shadow_card.mtb", writeMaterialRecord(plain));
  tree.add("materials/stock/placeholder.mtb", writeMaterialRecord(plain));
  ASSERT_TRUE(tree.mount());
  String error;
  CStrList warnings;
  {
    CCircleShadow s;
    ASSERT_TRUE(s.cache(error, warnings)) << (const char*)error;
    ASSERT_NE(s.material, nullptr);
    EXPECT_STREQ(s.material->name, "Shadow_card");
    CMaterial* first = s.material;
    const int refs = static_cast<CMaterialCacheEntry*>(first)->refCount;
    EXPECT_TRUE(s.cache(error, warnings));
    EXPECT_EQ(s.material, first);
    EXPECT_EQ(static_cast<CMaterialCacheEntry*>(first)->refCount, refs);
    s.materialName = nullptr;
  }
  CMaterialCache::removeUnused();
}

}  // namespace
