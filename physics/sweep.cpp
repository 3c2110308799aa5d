#include "physics/sweep.h"

#include <utility>

#include "core/fatal.h"

CSweepObjects gSweepObjects;

void CPairManager::reset() {
  numInitHeads = 0;
  items[0] = {0, 0, 0, 0};
  for (int i = 1; i < kMaxItems; ++i) items[i] = {0, 0, uint16_t(i + 1 < kMaxItems ? i + 1 : 0), 0};
  freeHead = 1;
  pairCount = 0;
  for (auto& h : heads) h = 0;
}

// The link field (a head or an item's next for `slot`) after which `item`
// sits in the slot's list; null when the item is not in it.
uint16_t* CPairManager::linkFor(uint16_t* link, int slot) {
  while (*link) {
    SPairItem& it = items[*link];
    link = it.lower == slot ? &it.nextLower : &it.nextHigher;
  }
  return link;
}

bool CPairManager::hasPair(int a, int b) const {
  if (a > b) std::swap(a, b);
  for (uint16_t i = head(a); i; i = nextFor(items[i], a))
    if (items[i].higher == b) return true;
  return false;
}

void CPairManager::addPair(int a, int b) {
  if (a == b || a < 0 || b < 0 || a >= kMaxSlots || b >= kMaxSlots) return;
  if (a > b) std::swap(a, b);
  while (numInitHeads <= b) heads[numInitHeads++] = 0;
  // Find the place in each list, sorted by partner; an existing pair stays.
  uint16_t* at[2];
  const int slot[2] = {a, b}, partner[2] = {b, a};
  for (int k = 0; k < 2; ++k) {
    uint16_t* link = &heads[slot[k]];
    while (*link) {
      SPairItem& it = items[*link];
      int other = it.lower == slot[k] ? it.higher : it.lower;
      if (other == partner[k]) return;
      if (other > partner[k]) break;
      link = it.lower == slot[k] ? &it.nextLower : &it.nextHigher;
    }
    at[k] = link;
  }
  if (freeHead == 0) return;  // pool exhausted: the overlap goes unrecorded
  uint16_t n = freeHead;
  freeHead = items[n].nextLower;
  items[n] = {uint16_t(a), uint16_t(b), *at[0], *at[1]};
  *at[0] = n;
  *at[1] = n;
  ++pairCount;
}

void CPairManager::unlinkFrom(int slot, uint16_t item) {
  uint16_t* link = &heads[slot];
  while (*link && *link != item) {
    SPairItem& it = items[*link];
    link = it.lower == slot ? &it.nextLower : &it.nextHigher;
  }
  if (*link == item) *link = nextFor(items[item], slot);
}

void CPairManager::removePairItem(int slot, int item) {
  if (item <= 0 || item >= kMaxItems || slot < 0 || slot >= numInitHeads) return;
  SPairItem& it = items[item];
  if (it.lower != slot && it.higher != slot) return;
  unlinkFrom(it.lower, uint16_t(item));
  unlinkFrom(it.higher, uint16_t(item));
  it = {0, 0, freeHead, 0};
  freeHead = uint16_t(item);
  --pairCount;
}

void CPairManager::removePair(int a, int b) {
  if (a > b) std::swap(a, b);
  if (a < 0 || b >= numInitHeads) return;
  for (uint16_t i = heads[a]; i; i = nextFor(items[i], a))
    if (items[i].higher == b) {
      removePairItem(a, i);
      return;
    }
}

void CPairManager::removePairsContainingId(int slot) {
  if (slot < 0 || slot >= numInitHeads) return;
  while (heads[slot]) removePairItem(slot, heads[slot]);
}

void CSweepObjects::reset() {
  objectCount = 0;
  freeHead = 0;
  for (int i = 0; i < kMaxObjects; ++i) {
    next[i] = i + 1 < kMaxObjects ? i + 1 : -1;
    objects[i] = {nullptr, 0};
  }
  pairs.reset();
}

int CSweepObjects::takeSlot(dxGeom* geom) {
  if (objectCount >= kMaxObjects) return -1;
  if (freeHead == -1) GTFO("CSweepObjects::addObject - Too many objects (currently %d slots)", kMaxObjects);
  int slot = freeHead;
  freeHead = next[slot];
  ++objectCount;
  next[slot] = -2;
  objects[slot] = {geom, 1};
  return slot;
}

int CSweepObjects::removeObject(int32_t* slot) {
  int s = *slot;
  if (!slotInUse(s)) return -2;
  pairs.removePairsContainingId(s);
  next[s] = freeHead;  // freed slots are reused last-freed first
  freeHead = s;
  --objectCount;
  objects[s] = {nullptr, 0};
  *slot = -1;
  return 1;
}
