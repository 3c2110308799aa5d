// The display list: trivial rejects, the node arena, instance transforms,
// 2D nodes, mesh lists, chaining and scene culling.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "render/display_list.h"
#include "render/model.h"
#include "render/material.h"
#include "render/mesh.h"
#include "tests/core/fatal_capture.h"

namespace {

CBoundingBox3D box(const CVector& lo, const CVector& hi) {
  CBoundingBox3D b;
  b.min = lo;
  b.max = hi;
  return b;
}

// Nodes are tested against two boxes. The visible one spans ±10 and the master one spans ±50.
class DisplayList : public ::testing::Test {
 protected:
  void SetUp() override {
    list = std::make_unique<CDisplayList>();
    list->visibleClipVolume.setToBox(box(CVector(-10, -10, -10), CVector(10, 10, 10)));
    list->masterClipVolume.setToBox(box(CVector(-50, -50, -50), CVector(50, 50, 50)));
  }
  std::unique_ptr<CDisplayList> list;
};

// A callback that does nothing: these tests inspect nodes and never draw them.
void draw(SDisplayListCallbackInfo*) {}

// Outside the visible box, a node keeps only the flag bits that stand for work outside the view,
// 0x4 and 0x800. If none of those are set, no node is made at all.
TEST_F(DisplayList, TrivialRejectKeepsShadowWork) {
  const CBoundingBox3D unseen = box(CVector(20, 0, 0), CVector(21, 1, 1));
  EXPECT_EQ(list->addNode(unseen, draw, 0x3, nullptr, 0, nullptr), nullptr);
  CDisplayListNode* caster = list->addNode(unseen, draw, 0x7, nullptr, 0, nullptr);
  ASSERT_NE(caster, nullptr);
  EXPECT_EQ(caster->flags, 0x4u | kNodeNoInstance);
  CDisplayListNode* kept = list->addNode(unseen, draw, 0x803, nullptr, 0, nullptr);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->flags, 0x800u | kNodeNoInstance);
  // A caster beyond the master volume goes whatever else it is.
  EXPECT_EQ(list->addNode(box(CVector(80, 0, 0), CVector(81, 1, 1)), draw, 0x807, nullptr, 0, nullptr), nullptr);
  CDisplayListNode* seen = list->addNode(box(CVector(0, 0, 0), CVector(2, 2, 2)), draw, 0x1, nullptr, 0, nullptr);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->effectGroup, -1);
  EXPECT_EQ(seen->spare2, -1);
  // The radius is the half-diagonal of the 2-unit cube: sqrt(1 + 1 + 1).
  EXPECT_NEAR(seen->radius, std::sqrt(3.0f), 1e-6f);
  EXPECT_EQ(seen->centre, CVector(1, 1, 1));
  // Straddling the visible volume is kept; the last corner inside is enough.
  EXPECT_EQ(list->checkBox(box(CVector(9, 9, 9), CVector(30, 30, 30)), 0x3), 0x3);
  // These spheres sit on the master box's +50 plane. The one spanning 49.5 to 50.5 straddles it
  // and is kept. The one spanning 50 to 52 only touches it and counts as outside.
  EXPECT_TRUE(list->checkSphere(CVector(50, 0, 0), 0.5f, 0));
  EXPECT_FALSE(list->checkSphere(CVector(51, 0, 0), 1.0f, 0));  // touching is outside
}

TEST_F(DisplayList, ArenaTakesExactlyItsSize) {
  // With no planes in the visible volume nothing is rejected, so these nodes test only the arena.
  list->visibleClipVolume.count = 0;
  const CBoundingBox3D b = box(CVector(0, 0, 0), CVector(1, 1, 1));
  const uint8_t payload[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  CDisplayListNode* n = list->addNode(b, draw, 1, nullptr, 12, payload);
  ASSERT_NE(n, nullptr);
  // The 12-byte payload is rounded up to 16, and it is copied into the arena, not pointed at.
  EXPECT_EQ(list->arenaUsed, 16);
  EXPECT_EQ(std::memcmp(n->userData, payload, 12), 0);
  EXPECT_NE(n->userData, static_cast<const void*>(payload));
  ASSERT_NE(list->addNode(b, draw, 1, nullptr, CDisplayList::kArenaBytes - 16, nullptr), nullptr);
  EXPECT_EQ(list->arenaUsed, CDisplayList::kArenaBytes);
  // Even a 1-byte request is rounded up to 8, which the now-full arena cannot supply.
  EXPECT_EQ(fatalMessageOf([&] { list->addNode(b, draw, 1, nullptr, 1, nullptr); }),
            "CDisplayList::allocUserData - Can't allocate 8 more bytes");
  list->reset();
  EXPECT_EQ(list->arenaUsed, 0);
  EXPECT_EQ(list->nodeCount, 0);
}

TEST_F(DisplayList, TwoDNodesKeepPointersAndSortStably) {
  int mine = 0;
  // addNode2D(callback, size, data, layer). With size 0 the given pointer is kept as is.
  SDisplayListNode2D* kept = list->addNode2D(nullptr, 0, &mine, 5);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->userData, &mine);
  // With size 5 and no data, 8 arena bytes are reserved and userData points at them.
  SDisplayListNode2D* reserved = list->addNode2D(nullptr, 5, nullptr, 1);
  EXPECT_EQ(list->arenaUsed, 8);
  EXPECT_EQ(reserved->userData, list->arena);
  // Even i go on layer 1 and odd i on layer 5. Adding past kMaxNodes2D returns null.
  for (int i = 2; i < CDisplayList::kMaxNodes2D; ++i)
    list->addNode2D(nullptr, 0, reinterpret_cast<void*>(intptr_t(i)), i % 2 ? 5 : 1);
  EXPECT_EQ(list->addNode2D(nullptr, 0, nullptr, 0), nullptr);
  EXPECT_EQ(list->node2DCount, CDisplayList::kMaxNodes2D);
  list->sort2DNodes();
  // Layer 1 first in the order added (the reserved node, then 2, 4, ...), then layer 5.
  EXPECT_EQ(list->nodes2D[0].userData, list->arena);
  // Layer 1 holds the reserved node plus the even i, 128 nodes in all, so the first layer-5 node,
  // &mine, lands at slot 128. The last odd i, 255, ends at slot 255.
  for (int i = 1; i < 128; ++i) EXPECT_EQ(list->nodes2D[i].userData, reinterpret_cast<void*>(intptr_t(2 * i))) << i;
  EXPECT_EQ(list->nodes2D[128].userData, &mine);
  EXPECT_EQ(list->nodes2D[129].userData, reinterpret_cast<void*>(intptr_t(3)));
  EXPECT_EQ(list->nodes2D[255].userData, reinterpret_cast<void*>(intptr_t(255)));
}

TEST_F(DisplayList, InstanceTransformsAndTheirLimits) {
  list->visibleClipVolume.count = 0;
  // This rotation maps the body x axis onto world +y and the body y axis onto world -x.
  CMatrix quarter;  // x -> y: body x axis along world y
  quarter.m[0][0] = 0, quarter.m[0][1] = -1, quarter.m[0][2] = 0;
  quarter.m[1][0] = 1, quarter.m[1][1] = 0, quarter.m[1][2] = 0;
  quarter.m[2][0] = 0, quarter.m[2][1] = 0, quarter.m[2][2] = 1;
  list->instance(CVector(100, 0, 0), quarter);
  // Translates are in body space, so 2 along body x moves the origin to world (100, 2, 0).
  list->translate(CVector(2, 0, 0));  // along the body x axis: world +y
  CDisplayListNode* n = list->addNode(box(CVector(0, 0, 0), CVector(2, 2, 2)), draw, 1, nullptr, 0, nullptr);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->flags & kNodeNoInstance, 0u);
  EXPECT_NEAR(n->origin.x, 100, 1e-5f);
  EXPECT_NEAR(n->origin.y, 2, 1e-5f);
  EXPECT_NEAR(n->centre.x, 99, 1e-5f);  // body (1, 1, 1): world (100 - 1, 2 + 1, 1)
  EXPECT_NEAR(n->centre.y, 3, 1e-5f);
  EXPECT_EQ(n->rotation, quarter);
  list->view = nullptr;
  // With no view, a height of 1 at distance sqrt(100² + 2²) from the world origin gives 1280 /
  // that distance in pixels.
  EXPECT_NEAR(list->getPixelHeight(CVector(0, 0, 0), 1), 1280.0f / std::sqrt(100.0f * 100 + 4), 1e-3f);
  list->translate(CVector(0, 0, 0));
  // The instance and two translates fill the stack here, so a third translate overflows. Three
  // restores empty it again, and a fourth underflows.
  EXPECT_EQ(fatalMessageOf([&] { list->translate(CVector(0, 0, 0)); }), "CDisplayList::translate - instance stack overflow");
  for (int i = 0; i < 3; ++i) list->instanceRestore();
  EXPECT_EQ(fatalMessageOf([&] { list->instanceRestore(); }), "CDisplayList::instanceRestore - instance stack underflow");
}

TEST_F(DisplayList, MeshListsAndMaterialFlags) {
  EXPECT_EQ(list->addMeshList(nullptr, nullptr, 0), nullptr);
  CMaterial opaque{}, blended{};
  blended.blendMode = 2;
  CMaterial* one[1] = {&opaque};
  CMaterial* both[2] = {&opaque, &blended};
  // No materials gives 0x40. An opaque material gives 0x1, and adding a blended one (blendMode 2)
  // gives 0x3.
  EXPECT_EQ(CDisplayList::getFlagsForMaterials(0, nullptr), 0x40);
  EXPECT_EQ(CDisplayList::getFlagsForMaterials(1, one), 0x1);
  EXPECT_EQ(CDisplayList::getFlagsForMaterials(2, both), 0x3);
  CMesh a, b;
  a.box = box(CVector(0, 0, 0), CVector(1, 1, 1));
  b.box = box(CVector(-2, 0, 0), CVector(0, 3, 1));
  CMesh* meshes[2] = {&a, &b};
  CDisplayListNode* n = list->addMeshList(meshes, both, 2);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->flags, 0x3u | kNodeNoInstance);
  // The node box is the union of the mesh boxes, (-2, 0, 0) to (1, 3, 1), whose centre is (-0.5,
  // 1.5, 0.5).
  EXPECT_EQ(n->centre, CVector(-0.5f, 1.5f, 0.5f));
  auto* block = static_cast<SModelDisplayListData*>(n->userData);
  ASSERT_EQ(block->meshCount, 2);
  EXPECT_EQ(block->meshes[1], &b);
  EXPECT_EQ(block->materials[1], &blended);
  // The mesh and material arrays are copied into the node's block, so the caller's arrays need not
  // outlive the call.
  EXPECT_NE(static_cast<void*>(block->meshes), static_cast<void*>(meshes));
  EXPECT_EQ(block->transforms, nullptr);
}

void* gSeen = nullptr;
void record(SDisplayListCallbackInfo* info) { gSeen = info->node->userData; }

TEST_F(DisplayList, ChainingAndSceneCulling) {
  int own = 0, other = 0;
  CDisplayListNode* n = list->addNode(box(CVector(0, 0, 0), CVector(1, 1, 1)), draw, 1, nullptr, 0, &own);
  SDisplayListCallbackInfo info;
  info.node = n;
  // The chain calls its own callback with its own data in place of the node's userData, and the
  // node keeps its original data afterwards.
  const SDisplayListChainData chain{record, &other};
  chain.chain(&info);
  EXPECT_EQ(gSeen, &other);
  EXPECT_EQ(n->userData, &own);

  CDisplayListScene& scene = list->scenes[0];
  EXPECT_EQ(scene.cubeFace, -1);
  // With no slabs and no portals, a fresh scene culls nothing.
  EXPECT_FALSE(scene.cullNode(n));  // no slabs, no portals
  scene.visibility.clipVolume.setToBox(box(CVector(5, 5, 5), CVector(6, 6, 6)));
  // The node's box, 0 to 1, lies wholly outside the scene's 5 to 6 box, so both culling paths
  // reject it.
  EXPECT_TRUE(scene.cullNode(n));
  EXPECT_TRUE(scene.cullNodeFast(n));
}

}  // namespace
