#pragma once
// Bounding-volume trees of triangles: one per room (read from the world file),
// one per static model collision mesh, and the set tree built over the rooms
// once a level has loaded (its leaves are the room trees' roots). A node under
// a room names it through the room's collision-level base, whose parts the
// face filter and the hits read.
//
// A tree's nodes, leaves, vertices and faces live in one block sized from the
// stored block's header. The stored byte size counts 36 bytes per node and
// 20 + 12v + 4f per leaf (the console image); the loader checks the block with
// that arithmetic and lays the host records out on its own.

#include <cstdint>

#include "collision/collide_primitive.h"
#include "collision/collision_room.h"
#include "core/bounding_box.h"
#include "core/vector.h"

class CCollisionInfo;
class CInStream;
class CRoom;          // the level's room (world/portal.h), which the set tree reads
class CDisplayList;

inline constexpr int kBvtMaxLeafVertices = 32;
inline constexpr int kBvtMaxLeafFaces = 16;
inline constexpr int kBvtCacheEntries = 64;
inline constexpr int kBvtCacheRegions = 2;
inline constexpr int kBvtMaxIntersectedBreakers = 64;
inline constexpr int kBvtMaxLeafList = 400;   // leaves one solver collection writes

// Face word: vertex A bits 0-4, B 5-9, C 10-14, feature flags 15-20, part 21-31.
inline int faceVertexA(uint32_t w) { return int(w & 31); }
inline int faceVertexB(uint32_t w) { return int((w >> 5) & 31); }
inline int faceVertexC(uint32_t w) { return int((w >> 10) & 31); }
inline uint32_t faceFlags(uint32_t w) { return (w >> 15) & 63; }
inline int facePart(uint32_t w) { return int(w >> 21); }

struct SBvtCacheEntry {
  int32_t ignoreMask = 0;
  bool damageMode = false;
  bool ignoreBreakables = false;   // part of the key: the filter reads the query's flag
  int32_t generation = 0;
  int32_t triCount = 0;
  SCollisionTri tris[kBvtMaxLeafFaces];
  int32_t faceIndex[kBvtMaxLeafFaces];
};

class CBoundingVolumeLeaf {
public:
  uint16_t vertexCount = 0;
  uint16_t faceCount = 0;
  CVector* vertices = nullptr;
  uint32_t* faces = nullptr;
  SBvtCacheEntry* cacheEntry[kBvtCacheRegions] = {nullptr, nullptr};
  uint16_t cacheTag[kBvtCacheRegions] = {0, 0};

  void getTri(int faceIndex, SCollisionTri* tri) const;
  // Tests the filtered triangles against the query and completes its hits
  // with the face index and, under a room, the collision part's words.
  void intersectTriList(CCollisionInfo* query);
  // The leaf's filtered triangles for the calling job thread (query may be null).
  const SBvtCacheEntry* cacheTriList(const CCollisionInfo* query);
};

class CBoundingVolumeNode {
public:
  CBoundingVolumeNode* left = nullptr;
  CBoundingVolumeNode* right = nullptr;   // second child of an interior node
  CBoundingVolumeLeaf* leaf = nullptr;    // the leaf of a leaf node
  CCollisionRoom* room = nullptr;         // null in model trees and set-tree nodes
  bool setTreeNode = false;               // an interior node of the set tree
  CBoundingBox3D box{};

  bool isLeaf() const { return left == nullptr && !setTreeNode; }

  // Walkers over the node and everything below it.
  bool raytrace(CCollisionInfo* query, const CVector& origin, const CVector& delta, float maxT);
  bool intersectMovingSphere(CCollisionInfo* query, const CVector& centre, float radius, const CVector& motion);
  bool intersectParticle(CCollisionInfo* query);
  bool intersectAABB(CCollisionInfo* query, const CBoundingBox3D& box);
  // Writes the leaf nodes whose boxes overlap min-max at `out` and returns the
  // end; at most kBvtMaxLeafList are written, further leaves are dropped.
  static CBoundingVolumeNode** intersectAABBCreateTriListList(CBoundingVolumeNode* node, const float* min,
                                                              const float* max, CBoundingVolumeNode** out);
  // The query's contact generation over the leaves of the nodes first .. end
  // (end excluded), each under its own room.
  static bool intersectTriListODE(CCollisionInfo* query, CBoundingVolumeNode* const* first,
                                  CBoundingVolumeNode* const* end);

  // The set tree over the rooms given (in room order; rooms without a tree
  // root are left out). It reads the rooms' trees and boxes, so it is the
  // world's (world/portbvt_set.cpp).
  static void buildSetBVT(CRoom* const* rooms, int roomCount);
  static void freeSetBVT();
  static void resetGeomCache() {}
  static void setNodeRoom(CBoundingVolumeNode* node, CCollisionRoom* room);
  static void freeSetNode(CBoundingVolumeNode* node);

  static CBoundingVolumeNode* root;
  static int maxDepth;
  static int leafCount;
};

class CBoundingVolumeTree {
public:
  CBoundingVolumeNode* root = nullptr;   // first: collision reads the root through it
  void* memory = nullptr;

  CBoundingVolumeTree() {}
  ~CBoundingVolumeTree() { release(); }
  CBoundingVolumeTree(const CBoundingVolumeTree&) = delete;
  CBoundingVolumeTree& operator=(const CBoundingVolumeTree&) = delete;

  // Reads one stored block; every fault of the block is a fatal report.
  void loadBinary(CInStream& stream, CCollisionRoom* room);
  void release();
  bool isEmpty() const { return root == nullptr; }
  CBoundingVolumeNode* getTree() const { return root; }
  int getMemoryUsage() const { return 8 + m_storedByteSize; }

  // ---- the debug view: it draws with the renderer and colours by the
  // level's ground types, so it is the world's (world/portbvt_render.cpp) ----
  struct SRenderOptions {
    int32_t faceMode = 0;     // 2: only faces of parts flagged 0x4000
    int32_t colourMode = 0;   // 2 white, 3 per part, 4 per face, 5 flag test, 6 ground type
    int32_t flagMask = 0;     // the part flags colour mode 5 tests
    bool drawEdges = false;   // feature edges and vertices over the faces
  };
  void addToDisplayList(CDisplayList& list);
  void render(const SRenderOptions& options);
  static void renderRecursive(CBoundingVolumeNode* node, const SRenderOptions& options);
  static void renderEdgesRecursive(CBoundingVolumeNode* node);

  static void resetIntersectedBreakerCount() { intersectedBreakerCount = 0; }
  static int getIntersectedBreakerCount() { return intersectedBreakerCount; }
  static int getIntersectedBreaker(int index) {
    return index >= 0 && index < intersectedBreakerCount ? intersectedBreakers[index] : -1;
  }
  static int intersectedBreakers[kBvtMaxIntersectedBreakers];
  static int intersectedBreakerCount;

private:
  int32_t m_storedByteSize = 0;
};

// Module state of the face filter and the triangle cache.
extern const int32_t ignoreRoomPartFlagsForPurposeTable[16];
extern int32_t roomPartFlagsToIgnore;
extern bool damageWorldFlag;
extern CCollisionRoom* testRoom;
extern int32_t collisionCacheMagicNumber;
extern int32_t nextCacheEntry[kBvtCacheRegions];
extern uint16_t currentCollisionTag[kBvtCacheRegions];

// True when the boxes overlap or touch on every axis.
bool boxesIntersect(const CBoundingBox3D& a, const CBoundingBox3D& b);

// The face filter: whether a face of a leaf under testRoom takes part.
bool bvt_faceTakesPart(uint32_t faceWord, const CCollisionInfo* query);

// The walk state of the latest ray walk and of the other walks (one
// instance, main thread only; a walk never starts inside another).
extern CBoundingVolumeLeaf* intersectedLeafPtr;
extern int32_t intersectedFaceIndex;
extern CCollisionRoom* intersectedRoomPtr;
extern bool intersectEvent;

void bvt_setRoomPartFlagsToIgnore(int32_t mask);
void bvt_setDamageWorldFlag(bool on);
void invalidateCollisionCache();
// The mask of a query's purpose; a purpose outside the table uses entry 0.
int32_t ignoreRoomPartFlagsForPurpose(int purpose);
