#pragma once
// The sweep-and-prune collision space: the geom slot table (CSweepObjects),
// the three sorted endpoint lists (CMultiBody), the pool of overlapping pairs
// (CPairManager), the quadtree that finds a new geom's first overlaps, and the
// anchor endpoints that start a merge near its place.
//
// Invariants:
// - Every endpoint list runs from the head sentinel to the tail sentinel once
//   the level's world is set up; entered boxes lie strictly between them.
// - A pair item sits in the lists of both its slots, each list sorted by the
//   partner slot ascending; item 0 ends lists and never holds a pair.
// - next[slot] is -2 exactly while the slot holds a geom.

#include <bit>
#include <cstdint>

#include "core/remote_heap.h"
#include "physics/collision_kernel.h"

class CBoundingBox3D;

// Unsigned key whose order equals the float order of `f` (NaN excepted).
inline uint32_t sweepKey(float f) {
  uint32_t b = std::bit_cast<uint32_t>(f);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}
inline float sweepKeyToFloat(uint32_t key) {
  return std::bit_cast<float>((key & 0x80000000u) ? (key & 0x7FFFFFFFu) : ~key);
}

// The temporary lists of the table updates, from one fixed block.
class CSweepHeap {
public:
  // Sized for a list of 1,024 geom pointers plus the sort list of 1,024 geoms.
  static constexpr int kSize = int((1024 + 2049) * sizeof(void*));
  ~CSweepHeap();
  void init();
  void lock();
  void unlock();
  void* allocate(int bytes);
  void free(void* p);
  bool isLocked() const { return locked; }

private:
  CRemoteHeap heap;
  void* block = nullptr;
  bool locked = false;
};
extern CSweepHeap sweepHeap;

struct CSweepAABB;

struct SEndpoint {
  enum : int8_t { kMin = 0, kMax = 1, kAnchor = 2, kSentinel = 3 };
  uint32_t value[3];
  SEndpoint* prev[3];
  SEndpoint* next[3];
  CSweepAABB* owner;
  int8_t kind;
};

struct CSweepAABB {
  SEndpoint min, max;
  CSweepAABB* quadNext;
  CSweepAABB* quadPrev;
  int16_t quadNode;   // -1: in no node
  uint16_t id;        // 0xFFFF: no slot
  void removeFromQuadtree();
  // Inclusive overlap of the two boxes' keys, tested x, z, y.
  bool overlaps(const CSweepAABB& o) const;
};

class CPairManager {
public:
  static constexpr int kMaxSlots = 1024;
  static constexpr int kMaxItems = 1200;  // item 0 ends lists: 1,199 pairs fit
  struct SPairItem {
    uint16_t lower, higher;          // the two slots, lower < higher
    uint16_t nextLower, nextHigher;  // next item in the lower / higher slot's list
  };

  CPairManager() { reset(); }
  void reset();
  void addPair(int slotA, int slotB);
  void removePair(int slotA, int slotB);
  void removePairItem(int slot, int item);
  void removePairsContainingId(int slot);

  // For outside readers walking a slot's list.
  uint16_t head(int slot) const { return slot >= 0 && slot < numInitHeads ? heads[slot] : 0; }
  const SPairItem& item(int i) const { return items[i]; }
  static uint16_t nextFor(const SPairItem& it, int slot) { return it.lower == slot ? it.nextLower : it.nextHigher; }
  bool hasPair(int slotA, int slotB) const;

  int32_t numInitHeads;
  SPairItem items[kMaxItems];
  uint16_t freeHead;
  int32_t pairCount;
  uint16_t heads[kMaxSlots];

private:
  void unlinkFrom(int slot, uint16_t item);
  void pushFree(uint16_t item);
};

class CSweepObjects;

class CMultiBody {
public:
  CMultiBody();
  ~CMultiBody();
  CMultiBody(const CMultiBody&) = delete;
  CMultiBody& operator=(const CMultiBody&) = delete;

  void addObjects(dxGeom** geoms, int n);
  void insertEndpoint(SEndpoint* e, int axis);
  void removeObject(int slot);
  void updateObject(int slot, const float* box);
  // Lays the sentinels as the only entries of the three lists.
  void laySentinels();

  CPairManager pairs;
  SEndpoint* heads[3] = {nullptr, nullptr, nullptr};
  SEndpoint headSentinel, tailSentinel;
  CSweepAABB* records;
  int32_t visitStamp = 3;
  CSweepObjects* table = nullptr;
};

class CSweepObjects {
public:
  static constexpr int kMaxObjects = 1024;
  static constexpr int kMaxPairs = 4000;
  struct SObject {
    dxGeom* geom;
    int8_t inUse;
  };

  CSweepObjects();
  ~CSweepObjects();
  void init();   // takes the sweep heap's block, once at engine start
  // Empties the slot table, the pair pool and the quadtree's node lists.
  void reset();
  // Builds the quadtree and the anchors over the level box and lays the
  // sentinels.
  void initQuadtree(const CBoundingBox3D& levelBox);
  void freeQuadtree();

  int addObject(dxGeom* geom);
  // Enters up to `n` geoms (clamped to the free slots) of a list.
  void addObjects(dxGeom** geoms, int n);
  // Takes the geom whose slot field is `slot` out of the table: 1 with the
  // slot set to -1; -2 when the slot is above 1,023 or not in use.
  int removeObject(int32_t* slot);
  bool slotInUse(int slot) const { return slot >= 0 && slot < kMaxObjects && next[slot] == -2; }
  // The pair rules for adding a pair.
  bool mayPair(int slotA, int slotB) const;

  int collidePair(int slotA, int slotB);
  int collideGeoms();
  int collideGeomSet(int count);
  int processIslandGeom(int slot, bool withWorld);
  void activateIslandRecursive(int slot, bool withWorld);

  dxGeom* pairList[kMaxPairs][2];
  dxGeom* worldCandidates[kMaxObjects];
  int32_t objectCount;
  int32_t freeHead;
  int32_t next[kMaxObjects];
  SObject objects[kMaxObjects];
  CMultiBody multiBody;
};

extern CSweepObjects* gSweepObjects;
extern int geomPairCount;
extern dxNearCallback sweepCallback;

// The broad-phase space of the physics world (geom class 9).
struct dxSweepSpace : dxSpace {
  explicit dxSweepSpace(dxSpace* parent) : dxSpace(parent) {}
  void add(dxGeom* geom) override;
  void remove(dxGeom* geom) override;
  void dirty(dxGeom* geom) override;
  void cleanGeoms() override;
  int getSizeInBytes() override { return int(sizeof(dxSweepSpace)); }
  void collide(void* data, dxNearCallback callback) override;
  void collide2(void* data, dxGeom* geom, dxNearCallback callback) override;
};
dxSpace* dSweepSpaceCreate(dxSpace* parent);

class CBoundingVolumeNode;
// Tests the geom against the triangle lists of the nodes first .. end; writes
// up to 12 contacts and returns how many.
int collideGeomTriLists(dxGeom* geom, CBoundingVolumeNode** first, CBoundingVolumeNode** end, ContactGeom* contacts);
// Composite moving bodies meet the world one geom at a time, front geom first.
void tunnelCompositeBodies();

// ---------------------------------------------------------------- quadtree

struct SQuadnode {
  int16_t children[4] = {-1, -1, -1, -1};
  uint32_t box[6] = {};     // keys: min x, min y, min z, max x, max y, max z
  uint32_t centre[3] = {};
  CSweepAABB* objects = nullptr;
};

class CQuadtree {
public:
  ~CQuadtree();
  void init(const CBoundingBox3D& levelBox);
  void free();
  void addObject(CSweepAABB* record, bool isUpdate);
  void intersectObject(CSweepAABB* record);

  int32_t nodeCount = 0;
  SQuadnode* nodes = nullptr;
  int32_t root = -1;
  int32_t levels = 0;
};
extern CQuadtree quadtree;

class CEmbeddedOctree {
public:
  static constexpr int kMaxAnchors = 31;
  struct SEntry {
    uint32_t key;
    SEndpoint* anchor;
  };
  void init(CMultiBody& lists);
  // The last anchor on the axis whose value is below `key`; null if none.
  SEndpoint* anchorBelow(int axis, uint32_t key) const;

  int32_t counts[3] = {0, 0, 0};
  SEntry trees[3][kMaxAnchors] = {};
  SEndpoint anchors[kMaxAnchors] = {};

private:
  void insertValues(int axis, int node, const float* values, int& counter);
  void validate(int axis, int node, float& previous) const;
  float splits[3][kMaxAnchors] = {};
};
extern CEmbeddedOctree embeddedOctree;
