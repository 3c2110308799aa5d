// Triangle trees: the stored block, the face filter and triangle cache, the
// set tree over the rooms.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "collision/collide_main.h"
#include "collision/portbvt.h"
#include "core/memory_stream.h"
#include "tools/world_writer.h"
#include "world/portal.h"
#include "world_test_support.h"

using worldtest::fatalText;

namespace {

// Builds `cells` × `cells` unit squares at height z, each split into triangles a-b-c and a-c-d,
// all in one part. That gives 2 × cells² triangles, for example 288 for grid(12).
std::vector<STreeTriangle> grid(int cells, int part = 0, float z = 0.0f) {
  std::vector<STreeTriangle> tris;
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j) {
      CVector a(float(i), float(j), z), b(float(i + 1), float(j), z), c(float(i + 1), float(j + 1), z),
          d(float(i), float(j + 1), z);
      tris.push_back({a, b, c, part});
      tris.push_back({a, c, d, part});
    }
  return tris;
}

// Builds one leaf from raw face words. Its box starts empty and grows over the given vertices,
// including any vertex no face uses.
std::unique_ptr<STreeNodeData> singleLeaf(std::vector<CVector> vertices, std::vector<uint32_t> faces) {
  auto n = std::make_unique<STreeNodeData>();
  n->box.setEmpty();
  for (const CVector& v : vertices) n->box.add(v);
  n->vertices = std::move(vertices);
  n->faces = std::move(faces);
  return n;
}

// Loads the bytes as a tree block and returns the text of any fatal report. Empty text means the
// load went through.
std::string loadText(const std::vector<uint8_t>& bytes, CBoundingVolumeTree& tree, CRoom* room = nullptr) {
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  return fatalText([&] { tree.loadBinary(in, room); });
}

// Compares recursively. Children are checked against a null room, so after a load only the root
// node is expected to point at the room.
void expectSameTree(const STreeNodeData& written, const CBoundingVolumeNode* loaded, CRoom* room) {
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->box.min, written.box.min);
  EXPECT_EQ(loaded->box.max, written.box.max);
  EXPECT_EQ(loaded->room, room);
  ASSERT_EQ(loaded->isLeaf(), written.isLeaf());
  if (!written.isLeaf()) {
    expectSameTree(*written.left, loaded->left, nullptr);
    expectSameTree(*written.right, loaded->right, nullptr);
    return;
  }
  const CBoundingVolumeLeaf* leaf = loaded->leaf;
  ASSERT_EQ(leaf->vertexCount, written.vertices.size());
  ASSERT_EQ(leaf->faceCount, written.faces.size());
  for (size_t i = 0; i < written.vertices.size(); ++i) EXPECT_EQ(leaf->vertices[i], written.vertices[i]);
  for (size_t i = 0; i < written.faces.size(); ++i) EXPECT_EQ(leaf->faces[i], written.faces[i]);
}

}  // namespace

TEST(TreeBlock, EmptyBlockTakesEightBytesAndLeavesTheTreeEmpty) {
  std::vector<uint8_t> bytes;
  // A null root writes an 8-byte block. The trailing 0xAB byte shows that the loader read exactly
  // that block and nothing past it.
  writeTreeBlock(bytes, nullptr);
  bytes.push_back(0xAB);
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  CBoundingVolumeTree tree;
  tree.loadBinary(in, nullptr);
  EXPECT_TRUE(tree.isEmpty());
  EXPECT_EQ(tree.getMemoryUsage(), 8);
  EXPECT_EQ(in.getChar(), 0xAB);
}

TEST(TreeBlock, SingleLeafLoadsWithItsFaceWord) {
  // Vertex 0 is one no face uses. getTri is expected to return vertices 1 to 3, so the face word
  // indexes the leaf's own vertex list.
  std::vector<CVector> v = {{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  auto root = singleLeaf(v, {0x00200C41u});
  // The leaf stores four 12-byte vertices and one 4-byte face word, together with the fixed
  // amounts 36 and 20 that this one-node tree counts once.
  EXPECT_EQ(treeByteSize(*root), 36 + 20 + 12 * 4 + 4);
  std::vector<uint8_t> bytes;
  writeTreeBlock(bytes, root.get());
  CRoom room;
  // The room has two parts, so part 1, taken from the face word, is within range.
  room.collisionParts.resize(2);
  CBoundingVolumeTree tree;
  ASSERT_EQ(loadText(bytes, tree, &room), "");
  expectSameTree(*root, tree.getTree(), &room);
  // Memory use is the 8 bytes an empty tree reports plus the tree's byte size.
  EXPECT_EQ(tree.getMemoryUsage(), 8 + treeByteSize(*root));

  SCollisionTri tri;
  tree.root->leaf->getTri(0, &tri);
  EXPECT_EQ(tri.v0, v[1]);
  EXPECT_EQ(tri.v1, v[2]);
  EXPECT_EQ(tri.v2, v[3]);
  // The triangle (0,0,0), (1,0,0), (0,1,0) winds counter-clockwise seen from +z, so its normal is
  // +z.
  EXPECT_EQ(tri.normal(), CVector(0, 0, 1));
  EXPECT_EQ(tri.flags, 0u);
  EXPECT_EQ(facePart(0x00200C41u), 1);
}

TEST(TreeBlock, WriterBuiltTreeLoadsNodeForNodeAndEndsAtTheBlockEnd) {
  auto tris = grid(12);
  auto root = buildTriangleTree(tris);
  ASSERT_FALSE(root->isLeaf());
  std::vector<uint8_t> bytes;
  writeTreeBlock(bytes, root.get());
  // The written block differs from treeByteSize: 12 bytes, plus 28 for each node, minus 36 for
  // each node and 16 for each leaf.
  EXPECT_EQ(bytes.size(), size_t(12 + 28 * treeNodeCount(*root) + treeByteSize(*root) - 36 * treeNodeCount(*root) -
                                 16 * treeLeafCount(*root)));
  // A sentinel byte after the block. Reading it back shows that the loader stopped at the block's
  // end.
  bytes.push_back(0x5A);
  CRoom room;
  room.collisionParts.resize(1);
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  CBoundingVolumeTree tree;
  tree.loadBinary(in, &room);
  expectSameTree(*root, tree.getTree(), &room);
  EXPECT_EQ(in.getChar(), 0x5A);
  // Leaves respect the caps; all the input's faces arrive.
  int faces = 0;
  // Every leaf must stay within 16 faces and 32 vertices, and the face total must equal the
  // input's, 288 for grid(12).
  std::function<void(const STreeNodeData&)> count = [&](const STreeNodeData& n) {
    if (!n.isLeaf()) return count(*n.left), count(*n.right);
    EXPECT_LE(n.faces.size(), 16u);
    EXPECT_LE(n.vertices.size(), 32u);
    faces += int(n.faces.size());
  };
  count(*root);
  EXPECT_EQ(faces, int(tris.size()));
}

TEST(TreeBlock, BrokenHeadersStopWithTheirReports) {
  auto root = buildTriangleTree(grid(6));
  const int32_t size = treeByteSize(*root);
  const int32_t leaves = treeLeafCount(*root);
  struct Case {
    STreeBlockOverrides o;
    const char* message;
  } cases[] = {
      {{3}, "Version mismatch"},
      {{5}, "Version mismatch"},
      {{4, false, 0, true, -1}, "Invalid count"},
      {{4, true, size + 4}, "Memory mismatch"},
      {{4, true, size - 4}, "Memory mismatch"},
      {{4, true, -8}, "Memory mismatch"},
      {{4, false, 0, true, leaves + 1}, "Memory mismatch"},
      {{4, false, 0, true, leaves - 1}, "Memory mismatch"},
      {{4, false, 0, true, 0}, "Memory mismatch"},
      {{4, true, 0x7FFFFFF0, true, 3}, "Memory mismatch"},
  };
  // Each case writes the same tree with one header field overridden. The report must be exactly
  // the loader's prefix plus the case's message. Versions 3 and 5 are refused. A leaf count of -1
  // is an invalid count. Byte sizes or leaf counts that disagree with the data, including 0, -8
  // and 0x7FFFFFF0, are a memory mismatch.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    writeTreeBlock(bytes, root.get(), c.o);
    CBoundingVolumeTree tree;
    EXPECT_EQ(loadText(bytes, tree), std::string("CBoundingVolumeTree::loadBinary - ") + c.message)
        << c.o.version << " " << c.o.byteSize << " " << c.o.leafCount;
  }
}

TEST(TreeBlock, EveryTruncationStopsWithAReport) {
  std::vector<uint8_t> bytes;
  writeTreeBlock(bytes, buildTriangleTree(grid(5)).get());
  // Every strict prefix of the block, the empty one included, must stop with a report and never
  // load.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
    CBoundingVolumeTree tree;
    EXPECT_NE(loadText(cut, tree), "") << n;
  }
}

TEST(TreeBlock, LeavesBeyondTheirCapsAndFacesOutOfRangeAreRefused) {
  std::vector<CVector> three = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // 33 vertices is one more than a leaf may hold. The 17 faces in the last case are one more than
  // the 16 allowed.
  std::vector<CVector> many(33, CVector(0, 0, 0));
  struct Case {
    std::unique_ptr<STreeNodeData> root;
    const char* message;
  };
  Case cases[4] = {
      {singleLeaf(three, {makeFaceWord(0, 1, 3, 0, 0)}), "Invalid face"},            // vertex C past the leaf's
      {singleLeaf(three, {makeFaceWord(0, 1, 2, 0, 2)}), "Invalid face"},            // the room has two parts
      {singleLeaf(many, {makeFaceWord(0, 1, 2, 0, 0)}), "Invalid count"},            // 33 vertices
      {singleLeaf(three, std::vector<uint32_t>(17, makeFaceWord(0, 1, 2, 0, 0))), "Invalid count"},
  };
  // With two parts in the room, part index 2 in the second case is out of range.
  CRoom room;
  room.collisionParts.resize(2);
  for (Case& c : cases) {
    std::vector<uint8_t> bytes;
    writeTreeBlock(bytes, c.root.get());
    CBoundingVolumeTree tree;
    EXPECT_EQ(loadText(bytes, tree, &room), std::string("CBoundingVolumeTree::loadBinary - ") + c.message);
  }
}

TEST(TreeTriangles, DegenerateFaceGetsAZeroNormal) {
  // The three vertices lie on one line, so the cross product is zero. The normal is expected to be
  // exactly zero, and the flags 0x3F are expected to pass through unchanged.
  auto root = singleLeaf({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {makeFaceWord(0, 1, 2, 0x3F, 0)});
  std::vector<uint8_t> bytes;
  writeTreeBlock(bytes, root.get());
  CBoundingVolumeTree tree;
  ASSERT_EQ(loadText(bytes, tree), "");
  SCollisionTri tri;
  tree.root->leaf->getTri(0, &tri);
  EXPECT_EQ(tri.normal(), CVector(0, 0, 0));
  EXPECT_EQ(tri.flags, 0x3Fu);
}

TEST(TreeWriter, FeatureEdgesAreThoseNoCoplanarTriangleOfThePartShares) {
  CVector a(0, 0, 0), b(1, 0, 0), c(1, 1, 0), d(0, 1, 0), up(1, 1, 1);
  struct Case {
    STreeTriangle second;
    uint32_t firstFlags;
  } cases[] = {
      {{a, c, d, 0}, 0x3Bu},   // coplanar, same part: edge CA of the first is smooth, every vertex still a feature
      {{a, c, d, 1}, 0x3Fu},   // another part
      {{a, up, c, 0}, 0x3Fu},  // a fold
  };
  // Each case builds a single leaf of two triangles and reads the first one's flags. Only a
  // coplanar neighbour in the same part clears one bit, giving 0x3B instead of 0x3F.
  for (const Case& cs : cases) {
    auto root = buildTriangleTree({{a, b, c, 0}, cs.second});
    ASSERT_TRUE(root->isLeaf());
    EXPECT_EQ(faceFlags(root->faces[0]), cs.firstFlags);
  }
}

// ---- the face filter and the cache -------------------------------------------

class TreeCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Part 0 is live, part 1 switched off, part 2 a breaker's.
    room.collisionParts.resize(3);
    room.collisionParts[1].flags = kRoomPartOff;
    room.collisionParts[2].breakerIndex = 0;
    std::vector<STreeTriangle> tris;
    // One triangle per part, side by side along x. Part 0 is live, part 1 is switched off and part
    // 2 has breaker 0.
    for (int p = 0; p < 3; ++p)
      tris.push_back({CVector(float(p), 0, 0), CVector(float(p) + 1, 0, 0), CVector(float(p), 1, 0), p});
    std::vector<uint8_t> bytes;
    writeTreeBlock(bytes, buildTriangleTree(tris).get());
    ASSERT_EQ(loadText(bytes, tree, &room), "");
    testRoom = &room;
    bvt_setRoomPartFlagsToIgnore(0x1000);
  }
  void TearDown() override {
    testRoom = nullptr;
    bvt_setDamageWorldFlag(false);
    bvt_setRoomPartFlagsToIgnore(0);
  }
  // Maps each cached face index back to its face word and reads its part, so a test can compare
  // lists of parts.
  std::vector<int> parts(const SBvtCacheEntry* e) {
    std::vector<int> out;
    for (int i = 0; i < e->triCount; ++i) out.push_back(facePart(tree.root->leaf->faces[e->faceIndex[i]]));
    return out;
  }
  CRoom room;
  CBoundingVolumeTree tree;
};

TEST_F(TreeCacheTest, SwitchedOffPartsAndIgnoredBreakablesStayOut) {
  CCollisionInfo query;
  EXPECT_EQ(parts(tree.root->leaf->cacheTriList(&query)), (std::vector<int>{0, 2}));
  // Invalidated between the two queries, so the second list is built afresh with ignoreBreakables
  // set, and part 2's breaker face drops out.
  invalidateCollisionCache();
  query.ignoreBreakables = true;
  EXPECT_EQ(parts(tree.root->leaf->cacheTriList(&query)), (std::vector<int>{0}));
}

TEST_F(TreeCacheTest, EntryIsKeptUntilTheKeyChanges) {
  CBoundingVolumeLeaf* leaf = tree.root->leaf;
  const SBvtCacheEntry* first = leaf->cacheTriList(nullptr);
  EXPECT_EQ(parts(first), (std::vector<int>{0, 2}));
  room.collisionParts[1].flags = 0;                      // switched on without a notice: the entry stands
  // The same entry pointer comes back, and it still holds 2 faces, because a change to a part's
  // flags alone does not rebuild it.
  EXPECT_EQ(leaf->cacheTriList(nullptr), first);
  EXPECT_EQ(first->triCount, 2);
  invalidateCollisionCache();
  EXPECT_EQ(parts(leaf->cacheTriList(nullptr)), (std::vector<int>{0, 1, 2}));
  // A change to the ignore mask changes the key, so the next fill records the new mask instead of
  // 0x1000.
  bvt_setRoomPartFlagsToIgnore(0);
  EXPECT_NE(leaf->cacheTriList(nullptr)->ignoreMask, 0x1000);
}

TEST_F(TreeCacheTest, DamageModeKeepsOnlyEnabledBreakerParts) {
  bvt_setDamageWorldFlag(true);
  // In damage mode even live part 0 is left out. Only faces of enabled breakers are kept, and none
  // is enabled.
  EXPECT_EQ(tree.root->leaf->cacheTriList(nullptr)->triCount, 0);   // no breaker is enabled
}

TEST_F(TreeCacheTest, SixtyFifthFillRetiresTheWholeRing) {
  CBoundingVolumeLeaf* first = tree.root->leaf;
  // kBvtCacheEntries copies of the leaf, each with its first slot cleared so that its next query
  // must fill a new entry. Ring position 0 is reset so the count starts from a known point.
  std::vector<CBoundingVolumeLeaf> others(kBvtCacheEntries, *first);
  for (CBoundingVolumeLeaf& l : others) l.cacheEntry[0] = nullptr;
  nextCacheEntry[0] = 0;
  const SBvtCacheEntry* entry = first->cacheTriList(nullptr);
  for (int i = 0; i < kBvtCacheEntries - 1; ++i) others[size_t(i)].cacheTriList(nullptr);
  EXPECT_EQ(first->cacheTriList(nullptr), entry);              // 64 fills: still current
  // The first fill and 63 others make 64 fills, and the first leaf's entry still stands. The 65th
  // wraps the ring: it lands in slot 0, the position moves to 1, and every earlier entry counts as
  // stale. The first leaf is then rebuilt in slot 1 and the next leaf in slot 2.
  const SBvtCacheEntry* ringStart = others.back().cacheTriList(nullptr);   // the 65th
  EXPECT_EQ(nextCacheEntry[0], 1);
  EXPECT_EQ(first->cacheTriList(nullptr), &ringStart[1]);      // rebuilt in the next slot
  EXPECT_EQ(others[0].cacheTriList(nullptr), &ringStart[2]);
}

TEST(TreeFilter, ModelTreesTakeEveryFaceAndPurposesOutsideTheTableUseEntryZero) {
  // Purpose 3 maps to its own entry. Purposes 16 and -1 fall outside the table and take entry 0,
  // 0x5004.
  EXPECT_EQ(ignoreRoomPartFlagsForPurpose(3), 0x1001002);
  EXPECT_EQ(ignoreRoomPartFlagsForPurpose(16), 0x5004);
  EXPECT_EQ(ignoreRoomPartFlagsForPurpose(-1), 0x5004);
  for (int p = 0; p < 16; ++p) EXPECT_TRUE(ignoreRoomPartFlagsForPurposeTable[p] & 0x1000) << p;
  // Part 700 is far beyond any room's parts. With no room passed to the load or set as testRoom,
  // the face loads, and even a mask of -1 keeps it in the list.
  auto root = singleLeaf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {makeFaceWord(0, 1, 2, 0, 700)});
  std::vector<uint8_t> bytes;
  writeTreeBlock(bytes, root.get());
  CBoundingVolumeTree tree;
  ASSERT_EQ(loadText(bytes, tree), "");
  testRoom = nullptr;
  bvt_setRoomPartFlagsToIgnore(-1);
  EXPECT_EQ(tree.root->leaf->cacheTriList(nullptr)->triCount, 1);
  bvt_setRoomPartFlagsToIgnore(0);
}

// ---- the set tree ------------------------------------------------------------

namespace {

// Gives the room a 6 × 6 grid shifted by x0, so its box spans x0 to x0 + 6 with its centre at x0 +
// 3. The room's bounding box is copied from the tree's root.
void giveRoomATree(CRoom& room, float x0, int index) {
  room.index = index;
  room.collisionParts.resize(1);
  std::vector<STreeTriangle> tris = grid(6);
  for (STreeTriangle& t : tris) t.a.x += x0, t.b.x += x0, t.c.x += x0;
  std::vector<uint8_t> bytes;
  writeTreeBlock(bytes, buildTriangleTree(tris).get());
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  room.collisionTree.loadBinary(in, &room);
  room.boundingBox = room.collisionTree.root->box;
}

// True when this node and every node under it point at the given room. An empty subtree counts as
// true.
bool everyNodeCarries(const CBoundingVolumeNode* n, const CRoom* room) {
  if (!n) return true;
  if (n->room != room) return false;
  return n->isLeaf() || (everyNodeCarries(n->left, room) && everyNodeCarries(n->right, room));
}

}  // namespace

TEST(SetTree, OneRoomHangsOnTheRightAndNoRoomLeavesABareRoot) {
  CRoom room, bare;
  giveRoomATree(room, 0.0f, 0);
  CRoom* rooms[] = {&bare, &room};
  // The bare room has no tree and adds no leaf. The one room with a tree is hung on the root's
  // right, and the leaf count is 1.
  CBoundingVolumeNode::buildSetBVT(rooms, 2);
  ASSERT_NE(CBoundingVolumeNode::root, nullptr);
  EXPECT_EQ(CBoundingVolumeNode::root->left, nullptr);
  EXPECT_EQ(CBoundingVolumeNode::root->right, room.collisionTree.root);
  EXPECT_EQ(CBoundingVolumeNode::leafCount, 1);
  EXPECT_TRUE(everyNodeCarries(room.collisionTree.root, &room));

  // Only the bare room is passed, so the root stays with both children null and the count is 0.
  CBoundingVolumeNode::buildSetBVT(rooms, 1);
  ASSERT_NE(CBoundingVolumeNode::root, nullptr);
  EXPECT_EQ(CBoundingVolumeNode::root->left, nullptr);
  EXPECT_EQ(CBoundingVolumeNode::root->right, nullptr);
  EXPECT_EQ(CBoundingVolumeNode::leafCount, 0);
  CBoundingVolumeNode::freeSetBVT();
}

TEST(SetTree, RoomsSplitIntoLeavesAndFreeingKeepsTheRoomTrees) {
  CRoom a, b, c;
  giveRoomATree(a, 0.0f, 0);
  giveRoomATree(b, 20.0f, 1);
  giveRoomATree(c, 40.0f, 2);
  CRoom* rooms[] = {&a, &b, &c};
  // The centres are 3, 23 and 43, with mean 23. Room a goes left. Rooms b and c, whose centres are
  // not below the mean, go right and are split again under a set-tree node, giving depth 1 and a
  // root box spanning x = 0 to 46.
  CBoundingVolumeNode::buildSetBVT(rooms, 3);
  const CBoundingVolumeNode* root = CBoundingVolumeNode::root;
  EXPECT_EQ(CBoundingVolumeNode::leafCount, 3);
  EXPECT_EQ(CBoundingVolumeNode::maxDepth, 1);
  EXPECT_EQ(root->left, a.collisionTree.root);             // centre 3 is below the mean 23
  ASSERT_TRUE(root->right->setTreeNode);
  EXPECT_EQ(root->right->left, b.collisionTree.root);
  EXPECT_EQ(root->right->right, c.collisionTree.root);
  EXPECT_EQ(root->box.min.x, 0.0f);
  EXPECT_EQ(root->box.max.x, 46.0f);
  for (CRoom* r : rooms) EXPECT_TRUE(everyNodeCarries(r->collisionTree.root, r));
  // Freeing removes only the set tree's own nodes and clears the root. The room trees it linked to
  // are left standing.
  CBoundingVolumeNode::freeSetBVT();
  EXPECT_EQ(CBoundingVolumeNode::root, nullptr);
  // The room trees are untouched (the sanitizer sees any freed node used here).
  for (CRoom* r : rooms) EXPECT_TRUE(everyNodeCarries(r->collisionTree.root, r));
}

TEST(SetTree, RoomsWithOneCentreCannotBeSplit) {
  CRoom a, b;
  giveRoomATree(a, 0.0f, 0);
  // Both rooms have the centre x = 3, so no split by the mean separates them, and the build stops
  // with a fatal report.
  giveRoomATree(b, 0.0f, 1);
  CRoom* rooms[] = {&a, &b};
  EXPECT_EQ(fatalText([&] { CBoundingVolumeNode::buildSetBVT(rooms, 2); }),
            "CBoundingVolumeTree::buildFromRoomListRecursive - Don't know how to split node");
  CBoundingVolumeNode::freeSetBVT();
}
