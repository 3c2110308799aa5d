// The world BSP block and the room lookups through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "tools/world_writer.h"
#include "world/portal.h"
#include "world_test_support.h"

using worldtest::fatalText;

namespace {

// Builds an interior node whose split is at normal · p = distance, e.g. x = 10 for normal (1, 0,
// 0) and distance 10; front and back are indices into the same node array, which the loader
// range-checks.
SBspNodeRecord plane(CVector n, float d, int16_t front, int16_t back) {
  SBspNodeRecord r;
  r.normal = n;
  r.distance = d;
  r.front = front;
  r.back = back;
  return r;
}
// A leaf sets only room, which must be below roomCount for the block to load.
SBspNodeRecord leaf(int16_t room) {
  SBspNodeRecord r;
  r.room = room;
  return r;
}

// Three rooms along x: x < 0 room 0, 0 <= x < 10 room 1, x >= 10 room 2.
std::vector<SBspNodeRecord> threeRooms() {
  // Node 0 splits at x = 0 (front node 1, back leaf node 2 = room 0). Node 1 splits at x = 10
  // (front leaf node 3 = room 2, back leaf node 4 = room 1). For x = 5: 5 >= 0 goes front to node
  // 1, then 5 < 10 goes back to node 4, which is room 1.
  return {plane({1, 0, 0}, 0, 1, 2), plane({1, 0, 0}, 10, 3, 4), leaf(0), leaf(2), leaf(1)};
}

// Goes through writeBspBlock and loadBspBinary, so every case exercises the binary reader rather
// than CPortalSet fields filled by hand; error receives the refusal text when one is passed.
bool load(CPortalSet& set, const std::vector<SBspNodeRecord>& nodes, int root, String* error = nullptr) {
  std::vector<uint8_t> bytes;
  writeBspBlock(bytes, nodes, root);
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  return set.loadBspBinary(in, error);
}

CBoundingBox3D box(CVector a, CVector b) {
  CBoundingBox3D r;
  r.min = a;
  r.max = b;
  return r;
}

}  // namespace

TEST(Bsp, PointsDescendToTheirRoomsAndAPointOnAPlaneGoesFront) {
  CPortalSet set;
  EXPECT_EQ(set.findRoomForPoint({1, 1, 1}), -1);   // nothing loaded
  // Leaf room indices are checked against roomCount at load time, so it has to be set first.
  set.roomCount = 3;
  ASSERT_TRUE(load(set, threeRooms(), 0));
  EXPECT_EQ(set.bspNodeCount, 5);
  struct Case {
    float x;
    int room;
  } cases[] = {{-5, 0}, {0, 1}, {5, 1}, {10, 2}, {1e6f, 2}, {-1e-6f, 0}};
  // x = 0 lies on node 0's plane and goes front, then 0 < 10 sends it back to room 1. x = 10 lies
  // on node 1's plane and goes front to room 2. -1e-6 falls just behind x = 0 into room 0.
  for (const Case& c : cases) EXPECT_EQ(set.findRoomForPoint({c.x, 3, 3}), c.room) << c.x;
  // After a reset the root is -1 and a lookup answers -1 again, as before any load.
  set.resetBsp();
  EXPECT_EQ(set.bspRoot, -1);
  EXPECT_EQ(set.findRoomForPoint({5, 0, 0}), -1);
}

TEST(Bsp, BoxesListEachRoomOnceUpToTheMaximum) {
  CPortalSet set;
  set.roomCount = 3;
  auto nodes = threeRooms();
  // Room 0 now has two leaves, nodes 2 and 3, so a box reaching both must still report the room
  // once.
  nodes[3].room = 0;                       // a second leaf of room 0
  ASSERT_TRUE(load(set, nodes, 0));
  int rooms[4] = {-7, -7, -7, -7};
  // The box spans x = -1 to 11 and reaches all three leaves, but only rooms 0 and 1 are distinct.
  EXPECT_EQ(set.findRoomsForBoundingBox(box({-1, 0, 0}, {11, 1, 1}), rooms, 4), 2);
  EXPECT_EQ(rooms[0], 0);
  EXPECT_EQ(rooms[1], 1);
  // A maximum of 1 stops after one room, and a maximum of 0 writes nothing and returns 0.
  EXPECT_EQ(set.findRoomsForBoundingBox(box({-1, 0, 0}, {11, 1, 1}), rooms, 1), 1);
  EXPECT_EQ(set.findRoomsForBoundingBox(box({-1, 0, 0}, {11, 1, 1}), rooms, 0), 0);
  // Touching both planes from between them: only the room between.
  EXPECT_EQ(set.findRoomsForBoundingBox(box({0, 0, 0}, {10, 1, 1}), rooms, 4), 1);
  EXPECT_EQ(rooms[0], 1);
  // With no rooms, the box lookup reports nothing even though the tree is still loaded.
  set.roomCount = 0;
  EXPECT_EQ(set.findRoomsForBoundingBox(box({-1, 0, 0}, {11, 1, 1}), rooms, 4), 0);
}

// Each case must fail with its reason in the error text and leave no tree behind, so the root
// stays -1 and a lookup answers -1.
TEST(Bsp, BadIndicesAndCyclesRefuseTheBlock) {
  struct Case {
    std::vector<SBspNodeRecord> nodes;
    int root;
    const char* why;
  } cases[] = {
      {threeRooms(), 5, "root index out of range"},
      {{plane({1, 0, 0}, 0, 1, 2), leaf(0), leaf(3)}, 0, "room index out of range"},
      {{plane({1, 0, 0}, 0, 1, 3), leaf(0), leaf(1)}, 0, "child index out of range"},
      {{plane({1, 0, 0}, 0, 1, -1), leaf(0)}, 0, "child index out of range"},
      {{plane({1, 0, 0}, 0, -1, 2), leaf(0)}, 0, "child index out of range"},   // the lookups follow a back child
      {{plane({1, 0, 0}, 0, -1, 0)}, 0, "node reachable from itself"},
      {{plane({1, 0, 0}, 0, 1, 2), leaf(0), plane({0, 1, 0}, 0, 1, 0)}, 0, "node reachable from itself"},
      {{plane({1, 0, 0}, 0, 0, 1), leaf(0)}, 0, "node reachable from itself"},
  };
  for (const Case& c : cases) {
    CPortalSet set;
    // With three rooms, leaf(3) is one past the last valid room.
    set.roomCount = 3;
    String error;
    EXPECT_FALSE(load(set, c.nodes, c.root, &error)) << c.why;
    EXPECT_NE(std::string(error).find(c.why), std::string::npos) << error;
    EXPECT_EQ(set.bspRoot, -1);
    EXPECT_EQ(set.findRoomForPoint({0, 0, 0}), -1);
  }
  // Shared subtrees are no cycle.
  CPortalSet set;
  set.roomCount = 1;
  // Both children of node 0 are node 1, which is reached twice but never from itself, so the cycle
  // check accepts it.
  EXPECT_TRUE(load(set, {plane({1, 0, 0}, 0, 1, 1), leaf(0)}, 0));
}

// The walks recurse and revisit shared subtrees: a chain deeper than 1,024
// nodes, or 30 levels whose two children are the same node (2^30 nodes once
// unfolded), is refused; the same 30 levels as a plain chain load.
TEST(Bsp, TreesTooDeepOrTooLargeUnfoldedRefuseTheBlock) {
  // Each level i is a plane whose back child is i + 1. With shared set, the front child is also i
  // + 1, so the number of paths doubles per level. Otherwise the front goes to its own leaf at
  // levels + i + 1, giving 2 * levels + 1 nodes; levels = 2 gives 0 -> (3, 1), 1 -> (4, 2) and
  // leaves 2, 3 and 4.
  const auto chain = [](int levels, bool shared) {
    std::vector<SBspNodeRecord> nodes;
    for (int i = 0; i < levels; ++i)
      nodes.push_back(plane({1, 0, 0}, float(i), shared ? int16_t(i + 1) : int16_t(levels + i + 1), int16_t(i + 1)));
    nodes.push_back(leaf(0));
    if (!shared)
      for (int i = 0; i < levels; ++i) nodes.push_back(leaf(0));
    return nodes;
  };
  CPortalSet set;
  set.roomCount = 1;
  String error;
  // 1100 plane nodes in a row pass the 1024-node depth limit.
  EXPECT_FALSE(load(set, chain(1100, false), 0, &error));
  EXPECT_NE(std::string(error).find("tree deeper than 1024 nodes"), std::string::npos) << error;
  EXPECT_FALSE(load(set, chain(30, true), 0, &error));
  EXPECT_NE(std::string(error).find("tree too large once its shared subtrees are unfolded"), std::string::npos) << error;
  // The refused blocks leave no tree, even on a set that is reused.
  EXPECT_EQ(set.bspRoot, -1);
  // Without sharing, the same 30 levels unfold to only 61 nodes and load.
  EXPECT_TRUE(load(set, chain(30, false), 0));
}

// The expected text assumes an 8-byte header and 48-byte records, so (n - 8) / 48 names the record
// the cut falls in. 8 + 48 * 3 + 47 is one byte short of the end of node 3, 8 + 10 is inside node
// 0, and 8 + 48 * 4 ends just before node 4.
TEST(Bsp, CutShortRecordsStopWithTheNodeNumber) {
  std::vector<uint8_t> bytes;
  writeBspBlock(bytes, threeRooms(), 0);
  CPortalSet set;
  set.roomCount = 3;
  for (size_t n : {size_t(8 + 48 * 3 + 47), size_t(8 + 10), size_t(8 + 48 * 4)}) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
    CInStreamMemory in(cut.data(), int(cut.size()));
    EXPECT_EQ(fatalText([&] { set.loadBspBinary(in); }),
              "Corrupt reading BSP node " + std::to_string((n - 8) / 48));
  }
  // A count far beyond the stream stops before anything is sized from it.
  bytes[0] = 0xFF, bytes[1] = 0xFF, bytes[2] = 0xFF, bytes[3] = 0x7F;
  // The stream still holds only the five real records, so the read fails on node 5.
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  EXPECT_EQ(fatalText([&] { set.loadBspBinary(in); }), "Corrupt reading BSP node 5");
}
