// Model-part debris lists.
#include <gtest/gtest.h>

#include "core/engine_globals.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/model.h"
#include "render/chunk_list.h"
#include "world/chunkable.h"
#include "world/portal.h"

namespace {

// Each test gets a fresh chunk manager and a one-part model whose part box runs from (0, 0, 0) to
// (2, 1, 4), with material slot 0 filled from the material cache. TearDown kills the manager and
// resets the global portal set's chunks, so no record or list carries into the next test.
class ChunkListTest : public ::testing::Test {
protected:
  void SetUp() override {
    CChunkManager::init();
    model.allocMemory(1, 0, 0, 1, 1);
    model.parts[0].mesh->box.min = CVector(0, 0, 0);
    model.parts[0].mesh->box.max = CVector(2, 1, 4);
    model.parts[0].materialIndex = 0;
    material = CMaterialCache::takeEntry();
    material->refCount = -999;   // permanent: the model's teardown leaves it
    model.materialPal[0] = material;
    thePortalSet.setBounds.min = CVector(-100, -100, -100);
  }
  void TearDown() override {
    CChunkManager::kill();
    thePortalSet.resetChunks();
  }
  CModel model;
  CMaterialCacheEntry* material = nullptr;
};

}  // namespace

TEST_F(ChunkListTest, TheOneRecordIsLentUntilItsLifetimeRunsOut) {
  CChunkList list;
  EXPECT_FALSE(list.addChunk(0, CVector(1, 5, 1), CEulerAngles(0, 0, 0), CVector(0, 0, 0), -1.0f));   // no model
  list.setup(&model);
  ASSERT_TRUE(list.addChunk(0, CVector(1, 5, 1), CEulerAngles(0, 0, 0), CVector(0, 0, 0), -1.0f));
  ASSERT_NE(list.chunks, nullptr);
  // A negative lifetime is stored as the default of 8 seconds.
  EXPECT_EQ(list.chunks->lifetime, 8.0f);
  EXPECT_EQ(list.centre, CVector(1, 5, 1));
  EXPECT_EQ(list.radius, 4.0f);
  // Debris slot 0 points back at the list's record, which is how processChunks reaches it below.
  EXPECT_EQ(chunkSlot(0)->modelChunk, list.chunks);
  // The one record is already lent to this list, so a second chunk is refused.
  EXPECT_FALSE(list.addChunk(0, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 3.0f));

  // The debris chunk moves the record.
  const int saved = deltaT;
  // deltaT is a global step read during processing, and it is put back at once so later code sees
  // its old value.
  deltaT = 6554;
  thePortalSet.processChunks(0.1f);
  deltaT = saved;
  EXPECT_LT(list.chunks->position.y, 5.0f);

  // 7.9 seconds leaves 0.1 of the 8. The next 0.1 uses it up, and the record is taken back,
  // clearing list.chunks.
  CChunkManager::process(7.9f);
  EXPECT_NE(list.chunks, nullptr);
  CChunkManager::process(0.1f);
  EXPECT_EQ(list.chunks, nullptr);
  ASSERT_TRUE(list.addChunk(0, CVector(0, 5, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 0.0f));
  CChunkManager::process(0.0f);   // a lifetime of 0 goes back at the next ageing
  EXPECT_EQ(list.chunks, nullptr);

  {
    // With list's record returned, other takes it and becomes the head of the manager's chain of
    // lists until it leaves scope.
    CChunkList other;
    other.setup(&model);
    ASSERT_TRUE(other.addChunk(0, CVector(0, 5, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 2.0f));
    EXPECT_EQ(CChunkManager::chunkListsHead, &other);
  }
  EXPECT_EQ(CChunkManager::chunkListsHead, &list);   // unlinked with its record back in the pool
  EXPECT_TRUE(list.addChunk(0, CVector(0, 5, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 2.0f));
}

TEST_F(ChunkListTest, DrawnOpaqueUntilTheLastSecondThenFading) {
  CChunkList list;
  list.setup(&model);
  ASSERT_TRUE(list.addChunk(0, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 5.0f));
  auto displayList = std::make_unique<CDisplayList>();
  CChunkManager::addToDisplayList(*displayList);
  // A record with more than a second left adds one opaque node with the plain callback and no
  // instance nesting.
  ASSERT_EQ(displayList->nodeCount, 1);
  EXPECT_EQ(displayList->nodes[0].flags & 0x3u, 0x1u);
  EXPECT_NE(displayList->nodes[0].callback, &modelChunkChainCallback);
  EXPECT_EQ(displayList->instanceDepth, 0);

  // 0.5 is inside the last second. addToDisplayList appends, so this call's node lands at index 1
  // with the fading flag and the chain callback.
  list.chunks->lifetime = 0.5f;
  list.chunks->position = CVector(10, 0, 0);
  list.chunks->orientation = CEulerAngles(0, 3.14159265f, 0);
  CChunkManager::addToDisplayList(*displayList);
  ASSERT_EQ(displayList->nodeCount, 2);
  const CDisplayListNode& fading = displayList->nodes[1];
  EXPECT_EQ(fading.flags & 0x3u, 0x2u);
  EXPECT_EQ(fading.callback, &modelChunkChainCallback);
  // Turned half round about the part box's centre (1, 0.5, 2), which sits at the chunk.
  EXPECT_NEAR(fading.centre.x, 10.0f, 1e-4f);
  EXPECT_NEAR(fading.centre.y, 0.0f, 1e-4f);
  EXPECT_NEAR(fading.centre.z, 0.0f, 1e-4f);
}
