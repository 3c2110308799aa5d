/*
 * Holds the module state of the face filter and the per-thread triangle cache, and loads a stored
 * tree block into one allocation. bvt_faceTakesPart decides from testRoom's parts, the ignore mask
 * and the damage flag whether a face counts. cacheTriList keeps each leaf's filtered triangles in
 * a ring of entries per job thread, keyed by that same state. loadBinary checks the block's
 * arithmetic against the stream before allocating, then places nodes, leaves, vertices and faces
 * in the block in stream order. The set-tree helpers set rooms over a subtree and free only the
 * set tree's own nodes.
 */
#include "collision/portbvt.h"

#include <cstdint>
#include <new>
#include <vector>

#include "collision/collide_main.h"
#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "core/stream.h"

// Chosen by query purpose through ignoreRoomPartFlagsForPurpose. Once a mask is installed with
// bvt_setRoomPartFlagsToIgnore, a part whose flags share any bit with it is left out of non-damage
// queries.
const int32_t ignoreRoomPartFlagsForPurposeTable[16] = {
    0x5004, 0x1204, 0x5004, 0x1001002, 0x1084, 0x1404, 0x1804, 0x1000,
    0x5004, 0x5004, 0x5004, 0x20005004, 0x401004, 0x5004, 0x1404, 0x401004,
};
int32_t roomPartFlagsToIgnore = 0;
bool damageWorldFlag = false;
CCollisionRoom* testRoom = nullptr;
// Every cache entry stores the value current when it was filled, so one increment makes all
// entries miss.
int32_t collisionCacheMagicNumber = 0;
// Per job-thread region, the next ring slot and the round tag. After 64 fills, the slot returns to
// 0 and the tag goes from 0 to 1, so a leaf still holding a round-0 entry no longer matches.
int32_t nextCacheEntry[kBvtCacheRegions] = {0, 0};
uint16_t currentCollisionTag[kBvtCacheRegions] = {0, 0};

CBoundingVolumeNode* CBoundingVolumeNode::root = nullptr;
int CBoundingVolumeNode::maxDepth = 0;
int CBoundingVolumeNode::leafCount = 0;
int CBoundingVolumeTree::intersectedBreakers[kBvtMaxIntersectedBreakers];
int CBoundingVolumeTree::intersectedBreakerCount = 0;

namespace {

// Entries are shared by all leaves of a region: a slot refilled in a later round serves a
// different leaf.
SBvtCacheEntry gCache[kBvtCacheRegions][kBvtCacheEntries];

// Stored record sizes of the console image that the byte size counts.
constexpr int64_t kStoredNodeSize = 36;
constexpr int64_t kStoredLeafSize = 20;
// Bytes in the stream per node record and per leaf header.
constexpr int64_t kFileNodeSize = 28;
constexpr int64_t kFileLeafSize = 4;

[[noreturn]] void memoryMismatch() { GTFO("CBoundingVolumeTree::loadBinary - Memory mismatch"); }

// Reads little-endian values, and any short read is fatal, so loadBinary never works with a
// partial value.
class CBlockReader {
public:
  explicit CBlockReader(CInStream& s) : m_s(s) {}
  void bytes(uint8_t* out, int n) {
    if (m_s.read(out, n) != n) GTFO("CBoundingVolumeTree::loadBinary - Short read");
  }
  uint32_t u32() {
    uint8_t b[4];
    bytes(b, 4);
    // Assembling the bytes by shifts gives the same value on any host byte order.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  int32_t i32() { return int32_t(u32()); }
  uint16_t u16() {
    uint8_t b[2];
    bytes(b, 2);
    return uint16_t(b[0] | b[1] << 8);
  }
  float f32() {
    uint32_t w = u32();
    float f;
    static_assert(sizeof f == sizeof w);
    __builtin_memcpy(&f, &w, 4);
    return f;
  }
  CVector vec() {
    // x and y are read in separate statements because the order of function arguments is
    // unspecified, and the stream order is x, y, z.
    float x = f32(), y = f32();
    return CVector(x, y, f32());
  }

private:
  CInStream& m_s;
};

}  // namespace

bool bvt_faceTakesPart(uint32_t word, const CCollisionInfo* query) {
  // A tree with no room, such as a model mesh, takes part in every ordinary query and in no damage
  // pass.
  if (!testRoom) return !damageWorldFlag;
  int part = facePart(word);
  if (part >= testRoom->getCollisionPartCount()) return false;
  const CCollisionPart& p = testRoom->collisionParts[size_t(part)];
  // The damage pass keeps only parts owned by a breaker whose master enable is on.
  if (damageWorldFlag) return p.breakerIndex >= 0 && testRoom->isBreakerMasterEnabled(p.breakerIndex);
  if (p.breakerIndex >= 0 && query && query->ignoreBreakables) return false;
  // For example, part flags 0x4 against a mask of 0x5004 share bit 0x4, so the face is left out.
  return (p.flags & uint32_t(roomPartFlagsToIgnore)) == 0;
}

void bvt_setRoomPartFlagsToIgnore(int32_t mask) { roomPartFlagsToIgnore = mask; }
void bvt_setDamageWorldFlag(bool on) { damageWorldFlag = on; }
void invalidateCollisionCache() { ++collisionCacheMagicNumber; }

int32_t ignoreRoomPartFlagsForPurpose(int purpose) {
  // A purpose of -1 or 16 reads entry 0.
  return ignoreRoomPartFlagsForPurposeTable[purpose >= 0 && purpose < 16 ? purpose : 0];
}

// ---- loading -----------------------------------------------------------------

void CBoundingVolumeTree::release() {
  // Nodes and leaves were placement-constructed in the block, so freeing it ends them without
  // destructor calls.
  if (memory) ourFree2(memory);
  memory = nullptr;
  root = nullptr;
  m_storedByteSize = 0;
}

void CBoundingVolumeTree::loadBinary(CInStream& stream, CCollisionRoom* owner) {
  CBlockReader in(stream);
  if (in.i32() != 4) GTFO("CBoundingVolumeTree::loadBinary - Version mismatch");
  int32_t byteSize = in.i32();
  // A zero byte size is an empty block: the function returns before release, so any tree already
  // loaded stays in place.
  if (byteSize == 0) return;
  int32_t leaves = in.i32();
  if (leaves < 0) GTFO("CBoundingVolumeTree::loadBinary - Invalid count");

  // Everything is sized and checked before a record is read: a full binary
  // tree of L leaves has 2L - 1 nodes, and what the byte size holds beyond
  // the node and leaf records is vertices and faces.
  if (byteSize < 0 || leaves == 0) memoryMismatch();
  const int64_t nodes = 2 * int64_t(leaves) - 1;
  // With 3 leaves there are 5 nodes, which store 5*36 + 3*20 = 240 bytes. A byte size of 400 then
  // leaves 160 bytes of vertices and faces, a multiple of 4 as the 12- and 4-byte records require.
  const int64_t dataBytes = int64_t(byteSize) - kStoredNodeSize * nodes - kStoredLeafSize * leaves;
  if (dataBytes < 0 || dataBytes % 4 != 0) memoryMismatch();
  // Records the stream cannot hold do not add up either; saying so now keeps
  // a hostile byte size from sizing the allocation.
  int length = stream.getLength(), position = stream.tell();
  // In the stream a node is two corners and a child word (28 bytes) and a leaf header is two
  // 16-bit counts. The example above must therefore have 140 + 12 + 160 = 312 bytes left. A
  // negative length or position skips this check.
  if (length >= 0 && position >= 0 &&
      kFileNodeSize * nodes + kFileLeafSize * leaves + dataBytes > int64_t(length) - position)
    memoryMismatch();

  // The host block is sized by the host structs, not by the stored 36- and 20-byte records.
  const int64_t nodeBytes = nodes * int64_t(sizeof(CBoundingVolumeNode));
  const int64_t leafBytes = int64_t(leaves) * int64_t(sizeof(CBoundingVolumeLeaf));
  const int64_t total = nodeBytes + leafBytes + dataBytes;
  if (total > INT32_MAX) GTFO("CBoundingVolumeTree::loadBinary - Out of memory");
  uint8_t* block = static_cast<uint8_t*>(ourMalloc2(int(total)));
  if (!block) GTFO("CBoundingVolumeTree::loadBinary - Out of memory");
  // The old tree is released only once the new block exists.
  release();
  memory = block;
  m_storedByteSize = byteSize;

  CBoundingVolumeNode* nodeSlots = reinterpret_cast<CBoundingVolumeNode*>(block);
  CBoundingVolumeLeaf* leafSlots = reinterpret_cast<CBoundingVolumeLeaf*>(block + nodeBytes);
  uint8_t* data = block + nodeBytes + leafBytes;
  // Slot 0 is taken by the root placed below.
  int64_t nodesUsed = 1, leavesUsed = 0, dataUsed = 0;
  root = new (&nodeSlots[0]) CBoundingVolumeNode;

  // Pre-order, left subtree first; an explicit stack keeps a deep hostile
  // tree off the call stack.
  std::vector<CBoundingVolumeNode*> pending{root};
  while (!pending.empty()) {
    CBoundingVolumeNode* node = pending.back();
    pending.pop_back();
    node->box.min = in.vec();
    node->box.max = in.vec();
    // A non-zero word marks an interior node with two children. Pushing right before left pops the
    // left subtree first, matching the pre-order stream.
    if (in.i32() != 0) {
      // More interior nodes than the 2L - 1 slots allow means the header lied.
      if (nodesUsed + 2 > nodes) memoryMismatch();
      node->left = new (&nodeSlots[nodesUsed++]) CBoundingVolumeNode;
      node->right = new (&nodeSlots[nodesUsed++]) CBoundingVolumeNode;
      pending.push_back(node->right);
      pending.push_back(node->left);
      continue;
    }
    if (leavesUsed >= leaves) memoryMismatch();
    CBoundingVolumeLeaf* leaf = new (&leafSlots[leavesUsed++]) CBoundingVolumeLeaf;
    node->leaf = leaf;
    int v = in.u16(), f = in.u16();
    // The limits match the 5-bit vertex fields of a face word and the 16 triangles a cache entry
    // holds.
    if (v > kBvtMaxLeafVertices || f > kBvtMaxLeafFaces) GTFO("CBoundingVolumeTree::loadBinary - Invalid count");
    if (dataUsed + 12 * v + 4 * f > dataBytes) memoryMismatch();
    leaf->vertexCount = uint16_t(v);
    leaf->faceCount = uint16_t(f);
    leaf->vertices = reinterpret_cast<CVector*>(data + dataUsed);
    for (int i = 0; i < v; ++i) new (&leaf->vertices[i]) CVector(in.vec());
    dataUsed += 12 * v;
    leaf->faces = reinterpret_cast<uint32_t*>(data + dataUsed);
    dataUsed += 4 * f;
    for (int i = 0; i < f; ++i) {
      uint32_t w = in.u32();
      // Without an owner, as for model meshes, the part field is not checked.
      if (faceVertexA(w) >= v || faceVertexB(w) >= v || faceVertexC(w) >= v ||
          (owner && facePart(w) >= owner->getCollisionPartCount()))
        GTFO("CBoundingVolumeTree::loadBinary - Invalid face");
      leaf->faces[i] = w;
    }
  }
  // The counts must be used exactly. A stream that ends its tree with fewer leaves than the header
  // declared is a mismatch.
  if (nodesUsed != nodes || leavesUsed != leaves || dataUsed != dataBytes) memoryMismatch();
  // Only the root records the owner here; every other node keeps a null room.
  root->room = owner;
}

static_assert(sizeof(CVector) == 12, "vertices are packed three floats");

// ---- triangles and the cache -------------------------------------------------

void CBoundingVolumeLeaf::getTri(int faceIndex, SCollisionTri* tri) const {
  uint32_t w = faces[faceIndex];
  tri->v0 = vertices[faceVertexA(w)];
  tri->v1 = vertices[faceVertexB(w)];
  tri->v2 = vertices[faceVertexC(w)];
  // The cross product of the two edges gives the face normal. A degenerate face gets a zero normal
  // instead of a division by zero.
  CVector n = (tri->v1 - tri->v0) % (tri->v2 - tri->v0);
  float length = n.length();
  tri->setNormal(length > 0.0f ? n / length : CVector(0.0f, 0.0f, 0.0f));
  tri->flags = faceFlags(w);
}

const SBvtCacheEntry* CBoundingVolumeLeaf::cacheTriList(const CCollisionInfo* query) {
  // The job thread index picks the cache region, so threads never share entries.
  int k = getJobThreadIndex();
  // The query's ignore-breakables flag changes the list as much as the mask
  // does: an entry filled for debris must not serve a body, nor the reverse.
  const bool skipBreakables = query && query->ignoreBreakables;
  SBvtCacheEntry* entry = cacheEntry[k];
  // A hit needs the leaf's entry from the current round, filled under the same mask, damage mode,
  // breakable flag and generation.
  if (entry && cacheTag[k] == currentCollisionTag[k] && entry->ignoreMask == roomPartFlagsToIgnore &&
      entry->damageMode == damageWorldFlag && entry->ignoreBreakables == skipBreakables &&
      entry->generation == collisionCacheMagicNumber)
    return entry;
  // When the ring is used up, it starts over and bumps the round tag, invalidating every leaf's
  // pointer into it.
  if (nextCacheEntry[k] >= kBvtCacheEntries) {
    nextCacheEntry[k] = 0;
    ++currentCollisionTag[k];
  }
  entry = &gCache[k][nextCacheEntry[k]++];
  cacheEntry[k] = entry;
  cacheTag[k] = currentCollisionTag[k];
  entry->ignoreMask = roomPartFlagsToIgnore;
  entry->damageMode = damageWorldFlag;
  entry->ignoreBreakables = skipBreakables;
  entry->generation = collisionCacheMagicNumber;
  int count = 0;
  // Kept faces are packed to the front. faceIndex maps a packed position back to the leaf's face,
  // so faces 0 and 2 kept give faceIndex {0, 2}. The loader caps faceCount at 16, the size of
  // tris.
  for (int i = 0; i < faceCount; ++i) {
    if (!bvt_faceTakesPart(faces[i], query)) continue;
    getTri(i, &entry->tris[count]);
    entry->faceIndex[count++] = i;
  }
  entry->triCount = count;
  return entry;
}

// ---- the set tree ------------------------------------------------------------

void CBoundingVolumeNode::setNodeRoom(CBoundingVolumeNode* node, CCollisionRoom* owner) {
  // Iterative: a room tree may be deep.
  std::vector<CBoundingVolumeNode*> pending{node};
  while (!pending.empty()) {
    CBoundingVolumeNode* n = pending.back();
    pending.pop_back();
    // Null children are skipped, so a partly built tree can be passed.
    if (!n) continue;
    n->room = owner;
    // Set-tree interior nodes are never leaves by isLeaf, so the walk continues through them into
    // the room trees below.
    if (n->isLeaf()) continue;
    pending.push_back(n->right);
    pending.push_back(n->left);
  }
}

void CBoundingVolumeNode::freeSetNode(CBoundingVolumeNode* node) {
  // The walk stops at any node that is not a set-tree node. Room tree roots and their blocks
  // belong to their trees and are not deleted here.
  if (!node || !node->setTreeNode) return;
  freeSetNode(node->left);
  freeSetNode(node->right);
  delete node;
}

void CBoundingVolumeNode::freeSetBVT() {
  freeSetNode(root);
  root = nullptr;
}
