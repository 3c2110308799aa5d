#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/stream.h"
#include "world/portal.h"

CPortalSet thePortalSet;
CPortalSet* gPortalSet = &thePortalSet;

namespace {

constexpr int kBspNodeRecordSize = 48;
constexpr int kMaxBspDepth = 1024;
constexpr int64_t kMaxBspUnfoldedNodes = 1 << 20;

uint32_t word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
float real(const uint8_t* p) {
  uint32_t w = word(p);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
int16_t half(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
CVector vec(const uint8_t* p) { return CVector(real(p), real(p + 4), real(p + 8)); }

bool readWord(CInStream& s, int32_t& out) {
  uint8_t b[4];
  if (s.read(b, 4) != 4) return false;
  out = int32_t(word(b));
  return true;
}

}  // namespace

void CPortalSet::resetBsp() {
  for (int i = 0; i < bspNodeCount; ++i) bspNodeList[i].actors.clear();
  bspNodeCount = 0;
  bspRoot = -1;
  actorsInNodesCount = 0;
  delete[] bspNodeList;
  bspNodeList = nullptr;
}

bool CPortalSet::loadBspBinary(CInStream& stream, String* error) {
  resetBsp();
  auto refuse = [&](const char* why, int node) {
    if (error) error->printf("BSP: %s (node %d)", why, node);
    resetBsp();
    return false;
  };
  int32_t count = 0, root = -1;
  if (!readWord(stream, count) || !readWord(stream, root)) return refuse("block cut short", -1);
  if (count < 1) return root < 0 ? true : refuse("root index out of range", root);

  // Stop at the first record the stream cannot hold before sizing anything
  // from a count that may be hostile.
  int length = stream.getLength(), position = stream.tell();
  if (length >= 0 && position >= 0 && int64_t(count) * kBspNodeRecordSize > int64_t(length) - position)
    GTFO("Corrupt reading BSP node %d", int((length - position) / kBspNodeRecordSize));
  bspNodeList = new (std::nothrow) SBspNode[size_t(count)];
  if (!bspNodeList) GTFO("Out of memory");
  bspNodeCount = count;
  for (int i = 0; i < count; ++i) {
    uint8_t r[kBspNodeRecordSize];
    if (stream.read(r, kBspNodeRecordSize) != kBspNodeRecordSize) GTFO("Corrupt reading BSP node %d", i);
    SBspNode& n = bspNodeList[i];
    n.normal = vec(r);
    n.distance = real(r + 12);
    n.room = half(r + 16);
    n.front = half(r + 18);
    n.back = half(r + 20);
    n.padding[0] = r[22];
    n.padding[1] = r[23];
    n.box.min = vec(r + 24);
    n.box.max = vec(r + 36);
  }
  if (root < 0) {
    bspRoot = -1;
    return true;
  }
  if (root >= count) return refuse("root index out of range", root);

  // Every reachable node: rooms within the level, children within the array
  // (a node with a front child needs a back child too: the walks take a
  // front child as the mark of an inner node), and no way back to a node on
  // the current path.
  // The queries walk the tree recursively and revisit a shared subtree once
  // per way into it, so the depth and the unfolded size are bounded too: a
  // hostile block must not overflow the stack or make a walk take for ever.
  enum : uint8_t { kNew, kOnPath, kDone };
  std::vector<uint8_t> state(size_t(count), kNew);
  std::vector<int64_t> unfolded(size_t(count), 0);   // nodes a walk of the subtree may visit
  std::vector<std::pair<int, int>> path{{root, 0}};   // node, next child to visit
  state[size_t(root)] = kOnPath;
  while (!path.empty()) {
    auto& [node, step] = path.back();
    const SBspNode& n = bspNodeList[node];
    if (step == 0) {
      if (n.room >= roomCount) return refuse("room index out of range", node);
      if (n.back >= count || n.front >= count || (n.front >= 0 && n.back < 0))
        return refuse("child index out of range", node);
      if (path.size() > size_t(kMaxBspDepth)) return refuse("tree deeper than 1024 nodes", node);
    }
    if (step == 2) {
      int64_t size = 1;
      for (int child : {n.front, n.back})
        if (child >= 0) size += unfolded[size_t(child)];
      if (size > kMaxBspUnfoldedNodes) return refuse("tree too large once its shared subtrees are unfolded", node);
      unfolded[size_t(node)] = size;
      state[size_t(node)] = kDone;
      path.pop_back();
      continue;
    }
    int child = step == 0 ? n.front : n.back;
    ++step;
    if (child < 0) continue;
    if (state[size_t(child)] == kOnPath) return refuse("node reachable from itself", child);
    if (state[size_t(child)] == kNew) {
      state[size_t(child)] = kOnPath;
      path.push_back({child, 0});
    }
  }
  bspRoot = root;
  return true;
}

int CPortalSet::findRoomForPoint(const CVector& p) const {
  int node = bspRoot;
  while (node >= 0) {
    const SBspNode& n = bspNodeList[node];
    if (n.room >= 0) return n.room;
    node = n.normal * p >= n.distance ? n.front : n.back;
  }
  return -1;
}

int CPortalSet::findRoomsForBoundingBox(const CBoundingBox3D& box, int* out, int maxCount) const {
  if (roomCount == 0) return 0;
  int count = 0;
  roomsForBoxRecursive(bspRoot, box, out, maxCount, count);
  return count;
}

void CPortalSet::roomsForBoxRecursive(int node, const CBoundingBox3D& box, int* out, int maxCount, int& count) const {
  while (node >= 0) {
    const SBspNode& n = bspNodeList[node];
    if (n.room >= 0) {
      for (int i = 0; i < count; ++i)
        if (out[i] == n.room) return;
      if (count < maxCount) out[count++] = n.room;
      return;
    }
    int side = box.classifyPlane(n.normal, n.distance);
    if (side > 0) {
      node = n.front;
    } else if (side < 0) {
      node = n.back;
    } else {
      roomsForBoxRecursive(n.front, box, out, maxCount, count);
      node = n.back;
    }
  }
}
