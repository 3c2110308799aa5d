#pragma once
// The sweep-and-prune collision space's bookkeeping: the geom slot table
// (CSweepObjects), the pool of overlapping pairs (CPairManager) and the sort
// keys the endpoint lists compare.

#include <bit>
#include <cstdint>

struct dxGeom;

// Unsigned key whose order equals the float order of `f` (NaN excepted).
inline uint32_t sweepKey(float f) {
  uint32_t b = std::bit_cast<uint32_t>(f);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}
inline float sweepKeyToFloat(uint32_t key) {
  return std::bit_cast<float>((key & 0x80000000u) ? (key & 0x7FFFFFFFu) : ~key);
}

// The set of overlapping pairs, keyed by table slot. Each pair sits in the
// lists of both its slots, each list sorted by the partner slot ascending.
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
  uint16_t* linkFor(uint16_t* headOrLink, int slot);
  void unlinkFrom(int slot, uint16_t item);
};

class CSweepObjects {
public:
  static constexpr int kMaxObjects = 1024;
  struct SObject {
    dxGeom* geom;
    int8_t inUse;
  };

  CSweepObjects() { reset(); }
  // Empties the slot table and the pair pool.
  void reset();
  // Takes a free slot for the geom and stores it there; -1 (geom left out)
  // when the table is full.
  int takeSlot(dxGeom* geom);
  // Takes the geom whose slot field is `slot` out of the table: 1 with the
  // slot set to -1; -2 when the slot is above 1,023 or not in use.
  int removeObject(int32_t* slot);
  bool slotInUse(int slot) const { return slot >= 0 && slot < kMaxObjects && next[slot] == -2; }

  int32_t objectCount;
  int32_t freeHead;
  int32_t next[kMaxObjects];
  SObject objects[kMaxObjects];
  CPairManager pairs;
};

extern CSweepObjects gSweepObjects;
