// The static opaque mesh list as one display-list node.

#include <gtest/gtest.h>

#include <memory>

#include "render/display_list.h"
#include "render/static_opaque_mesh.h"

namespace {

// The list is a global, so it is reset before and after the test; otherwise entries from one test
// would reach the next.
TEST(StaticOpaqueMeshList, EmptyAddsNothingAndEntriesGoInBucketOrder) {
  auto list = std::make_unique<CDisplayList>();
  CStaticOpaqueMeshList& meshes = *gStaticOpaqueMeshList;
  meshes.reset();
  meshes.addToDisplayList(*list);
  EXPECT_EQ(list->nodeCount, 0);

  // These pointers are never dereferenced: the list only copies them into the node data.
  CMesh* const a = reinterpret_cast<CMesh*>(0x100);
  CMesh* const b = reinterpret_cast<CMesh*>(0x200);
  CMesh* const c = reinterpret_cast<CMesh*>(0x300);
  CStaticOpaqueMeshList::SEntry first{a, nullptr, kXFormIdentity, nullptr};
  CStaticOpaqueMeshList::SEntry second{b, nullptr, kXFormIdentity, nullptr};
  CStaticOpaqueMeshList::SEntry last{c, nullptr, kXFormIdentity, nullptr};
  last.transform.setTrans(CVector(1, 2, 3));
  // Each bucket is a singly linked chain through next. Node data lists bucket 7 head first (b,
  // then a), then later buckets, so c comes last.
  second.next = &first;  // bucket 7: second, then first
  meshes.buckets[7] = &second;
  meshes.buckets[CStaticOpaqueMeshList::kBuckets - 1] = &last;
  meshes.count = 3;
  list->visibleClipVolume.setToBox(CBoundingBox3D{CVector(5, 5, 5), CVector(6, 6, 6)});  // no culling here
  meshes.addToDisplayList(*list);
  ASSERT_EQ(list->nodeCount, 1);
  const CDisplayListNode& node = list->nodes[0];
  EXPECT_EQ(node.flags, 5u);  // pushed transform: no 0x8
  EXPECT_NEAR(node.halfExtents.x, 9999.9f, 1e-3f);
  EXPECT_EQ(list->instanceDepth, 0);
  const auto* data = static_cast<const CStaticOpaqueMeshList::SNodeData*>(node.userData);
  ASSERT_EQ(data->count, 3);
  EXPECT_EQ(data->meshes[0], b);
  EXPECT_EQ(data->meshes[1], a);
  EXPECT_EQ(data->meshes[2], c);
  EXPECT_EQ(data->transforms[2].getTrans(), CVector(1, 2, 3));
  meshes.reset();
}

}  // namespace
