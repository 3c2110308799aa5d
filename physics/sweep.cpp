/*
 * Keeps a sweep-and-prune broadphase for dxSweepSpace geoms. Each entered geom takes a slot in the
 * global CSweepObjects table, and its box becomes min and max endpoints linked into three
 * key-sorted lists between sentinels. Slots whose boxes overlap are held as pairs in
 * CPairManager's pooled per-slot lists, and updateObject moves endpoints along the lists, adding
 * or removing pairs as they cross. Each collide call first tests moved geoms against the world
 * geom odeSetID, then removes, updates and adds dirty geoms, and finally filters the stored pairs
 * and hands them to the near callback. Temporary lists come from sweepHeap, which must be locked
 * around every allocate.
 */
#include "physics/sweep.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

#include <limits>

#include "collision/collide_main.h"
#include "collision/portbvt.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "physics/collision_std.h"
#include "physics/primitive_convex.h"
#include "physics/primitive_cylinder.h"
#include "physics/primitive_set.h"
#include "physics/rigid_body.h"
#include "physics/physics.h"

// Backs every temporary list here; allocate is fatal unless init has run and the heap is locked.
CSweepHeap sweepHeap;
static CSweepObjects ourSweepObjects;
CSweepObjects* gSweepObjects = &ourSweepObjects;
int geomPairCount = 0;
// sweepCallback and sweepData are set by dxSweepSpace::collide and read by collideGeoms,
// tunnelCompositeBodies and collideGeomSet, which this code calls only from inside it.
dxNearCallback sweepCallback = nullptr;
static SPhysicsContext sweepData;
// qsort's comparator takes no context, so addObjects stores the axis here before each sort.
static int sortAxis = 0;

namespace {

constexpr uint32_t kHeadSentinelBits = 0xF2FC6F7Cu;  // -1.0e31
constexpr uint32_t kTailSentinelBits = 0x72FC6F7Cu;  // +1.0e31
constexpr float kMaterialConveyor = 5;

// Box coordinates must lie strictly inside the sentinels and be numbers, or
// the walks along the lists run past their ends.
bool boxFitsLists(const float* box) {
  // The negated comparison rejects NaN as well as any magnitude of 1.0e31 or more.
  for (int i = 0; i < 6; ++i)
    if (!(std::fabs(box[i]) < 1.0e31f)) return false;
  return true;
}

// Each helper needs the neighbours it touches to exist, which holds for any endpoint between the
// sentinels; linkBefore cannot take the head sentinel as at, nor linkAfter the tail.
void unlink(SEndpoint* e, int axis) {
  e->prev[axis]->next[axis] = e->next[axis];
  e->next[axis]->prev[axis] = e->prev[axis];
}
void linkBefore(SEndpoint* e, SEndpoint* at, int axis) {
  e->prev[axis] = at->prev[axis];
  e->next[axis] = at;
  at->prev[axis]->next[axis] = e;
  at->prev[axis] = e;
}
void linkAfter(SEndpoint* e, SEndpoint* at, int axis) {
  e->prev[axis] = at;
  e->next[axis] = at->next[axis];
  at->next[axis]->prev[axis] = e;
  at->next[axis] = e;
}

int cmpEndpoints(const void* a, const void* b) {
  uint32_t va = (*static_cast<SEndpoint* const*>(a))->value[sortAxis];
  uint32_t vb = (*static_cast<SEndpoint* const*>(b))->value[sortAxis];
  return va < vb ? -1 : (va > vb ? 1 : 0);
}

// Intervals are closed, so boxes that only touch overlap: keys 5..10 and 10..12 on one axis pass,
// since 10 <= 10. The first separating axis ends the test.
bool keysOverlap(const uint32_t* minA, const uint32_t* maxA, const uint32_t* minB, const uint32_t* maxB) {
  for (int axis : {0, 2, 1})
    if (!(minB[axis] <= maxA[axis] && maxB[axis] >= minA[axis])) return false;
  return true;
}

bool bodyActive(const dxGeom* g) { return g->body && !(g->body->flags & kBodyDisabled); }

}  // namespace

// ---------------------------------------------------------------- sweep heap

CSweepHeap::~CSweepHeap() {
  heap.kill();
  if (block) ourFree2(block);
}

void CSweepHeap::init() {
  if (block) return;
  block = ourMalloc2(kSize);
  if (!block) GTFO("Out of memory");
  heap.init(reinterpret_cast<uintptr_t>(block), kSize, int(sizeof(void*)), 4);
}

void CSweepHeap::lock() {
  if (locked) GTFO("Already locked");
  locked = true;
}

void CSweepHeap::unlock() {
  if (!locked) GTFO("Not already locked");
  locked = false;
}

void* CSweepHeap::allocate(int bytes) {
  if (!block) GTFO("Heap not initialized");
  if (!locked) GTFO("Heap not locked");
  uintptr_t p = heap.allocMemory(bytes);
  if (!p) GTFO("Out of heap memory");
  return reinterpret_cast<void*>(p);
}

void CSweepHeap::free(void* p) { heap.freeMemory(reinterpret_cast<uintptr_t>(p)); }

// ---------------------------------------------------------------- pair pool

void CPairManager::reset() {
  // Item 0 stands for the null link; items 1 onward are chained through nextLower into the free
  // list, item i pointing to i + 1 and the last to 0. numInitHeads restarts at 0, so addPair
  // zeroes heads again as it reaches higher slots.
  numInitHeads = 0;
  items[0] = {0, 0, 0, 0};
  for (int i = 1; i < kMaxItems; ++i) items[i] = {0, 0, uint16_t(i + 1 < kMaxItems ? i + 1 : 0), 0};
  freeHead = 1;
  pairCount = 0;
  for (auto& h : heads) h = 0;
}

// A pair is stored once, in both slots' lists; walking the lower slot's list finds it by its
// higher member.
bool CPairManager::hasPair(int a, int b) const {
  if (a > b) std::swap(a, b);
  for (uint16_t i = head(a); i; i = nextFor(items[i], a))
    if (items[i].higher == b) return true;
  return false;
}

// Each slot's list holds first the pairs where the slot is higher, ascending by lower member and
// linked by nextHigher, then those where it is lower, ascending by higher member and linked by
// nextLower. Adding (5,8) to a slot 5 list of (2,5), (4,5), (5,7), (5,9) puts it between (5,7) and
// (5,9). Self pairs and slots outside 0..kMaxSlots-1 are ignored.
void CPairManager::addPair(int a, int b) {
  if (a == b || a < 0 || b < 0 || a >= kMaxSlots || b >= kMaxSlots) return;
  if (a > b) std::swap(a, b);
  while (numInitHeads <= b) heads[numInitHeads++] = 0;
  // In b's list the partners below b come first, ascending.
  uint16_t* atB = &heads[b];
  while (*atB && items[*atB].higher == b && items[*atB].lower <= a) {
    if (items[*atB].lower == a) return;  // already held
    atB = &items[*atB].nextHigher;
  }
  // In a's list pass the lower partners, then stop before the first higher one above b.
  uint16_t* atA = &heads[a];
  while (*atA && (items[*atA].higher == a || items[*atA].higher < b)) {
    SPairItem& it = items[*atA];
    atA = it.lower == a ? &it.nextLower : &it.nextHigher;
  }
  if (freeHead == 0) return;  // pool exhausted: the overlap goes unrecorded
  uint16_t n = freeHead;
  freeHead = items[n].nextLower;
  items[n] = {uint16_t(a), uint16_t(b), *atA, *atB};
  *atA = n;
  *atB = n;
  ++pairCount;
}

// Follows nextLower or nextHigher according to which side the slot is on; if the item is not in
// the list nothing changes.
void CPairManager::unlinkFrom(int slot, uint16_t item) {
  uint16_t* link = &heads[slot];
  while (*link && *link != item) link = items[*link].lower == slot ? &items[*link].nextLower : &items[*link].nextHigher;
  if (*link == item) *link = nextFor(items[item], slot);
}

void CPairManager::pushFree(uint16_t item) {
  items[item] = {0, 0, freeHead, 0};
  freeHead = item;
  --pairCount;
}

void CPairManager::removePairItem(int slot, int item) {
  if (item <= 0 || item >= kMaxItems || slot < 0 || slot >= numInitHeads) return;
  unlinkFrom(slot, uint16_t(item));
}

// A pair (a, b) with a < b sits in b's higher section, so only that stretch is searched. It is
// unlinked from both lists before pushFree overwrites its links; a pair not held is ignored.
void CPairManager::removePair(int a, int b) {
  if (a == b) return;
  if (a > b) std::swap(a, b);
  if (a < 0 || b >= numInitHeads) return;
  for (uint16_t i = heads[b]; i && items[i].higher == b; i = items[i].nextHigher)
    if (items[i].lower == a) {
      removePairItem(a, i);
      removePairItem(b, i);
      pushFree(i);
      return;
    }
}

// Pops the slot's head directly, unlinks that item from the partner's list and frees it, until the
// slot's list is empty.
void CPairManager::removePairsContainingId(int slot) {
  if (slot < 0 || slot >= numInitHeads) return;
  while (uint16_t i = heads[slot]) {
    const SPairItem& it = items[i];
    const int partner = it.lower == slot ? it.higher : it.lower;
    heads[slot] = nextFor(it, slot);
    removePairItem(partner, i);
    pushFree(i);
  }
}

// ---------------------------------------------------------------- records

bool CSweepAABB::overlaps(const CSweepAABB& o) const { return keysOverlap(min.value, max.value, o.min.value, o.max.value); }

// ---------------------------------------------------------------- endpoint lists

CMultiBody::CMultiBody() {
  // Sentinel keys go on all three axes; every record's endpoints point back to it, and each record
  // starts with id 0xFFFF and quadNode -1, the values reset restores.
  headSentinel = {};
  tailSentinel = {};
  for (int a = 0; a < 3; ++a) {
    headSentinel.value[a] = sweepKey(std::bit_cast<float>(kHeadSentinelBits));
    tailSentinel.value[a] = sweepKey(std::bit_cast<float>(kTailSentinelBits));
  }
  headSentinel.kind = tailSentinel.kind = SEndpoint::kSentinel;
  records = static_cast<CSweepAABB*>(std::malloc(sizeof(CSweepAABB) * CSweepObjects::kMaxObjects));
  if (!records) GTFO("Out of memory");
  for (int i = 0; i < CSweepObjects::kMaxObjects; ++i) {
    CSweepAABB& r = records[i];
    r = {};
    r.min.owner = r.max.owner = &r;
    r.min.kind = SEndpoint::kMin;
    r.max.kind = SEndpoint::kMax;
    r.quadNode = -1;
    r.id = 0xFFFF;
  }
}

CMultiBody::~CMultiBody() { std::free(records); }

void CMultiBody::laySentinels() {
  for (int a = 0; a < 3; ++a) {
    headSentinel.prev[a] = nullptr;
    headSentinel.next[a] = &tailSentinel;
    tailSentinel.prev[a] = &headSentinel;
    tailSentinel.next[a] = nullptr;
    heads[a] = &headSentinel;
  }
}

// Inserts before the first endpoint whose key is not smaller, so a new endpoint goes ahead of
// equal keys; if all are smaller it is appended, and an empty list takes it as head.
void CMultiBody::insertEndpoint(SEndpoint* e, int axis) {
  SEndpoint* cur = heads[axis];
  if (!cur) {
    e->prev[axis] = e->next[axis] = nullptr;
    heads[axis] = e;
    return;
  }
  while (cur->next[axis] && cur->value[axis] < e->value[axis]) cur = cur->next[axis];
  if (!(cur->value[axis] < e->value[axis])) {
    e->prev[axis] = cur->prev[axis];
    e->next[axis] = cur;
    if (cur->prev[axis]) cur->prev[axis]->next[axis] = e; else heads[axis] = e;
    cur->prev[axis] = e;
  } else {
    e->prev[axis] = cur;
    e->next[axis] = nullptr;
    cur->next[axis] = e;
  }
}

// Enters a batch: keys are written, each record goes through the quadtree, and the 2n endpoints
// are sorted on each axis and merged in one forward pass. The list linking itself records no
// pairs. Must run while sweepHeap is locked.
void CMultiBody::addObjects(dxGeom** geoms, int n) {
  if (n <= 0) return;
  auto** sorted = static_cast<SEndpoint**>(sweepHeap.allocate(int(sizeof(SEndpoint*)) * (2 * n + 1)));
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const int slot = geoms[i]->sweepSlot;
    CSweepAABB& r = records[slot];
    const float* box = geoms[i]->aabb;
    r.id = uint16_t(slot);
    for (int a = 0; a < 3; ++a) {
      r.min.value[a] = sweepKey(box[2 * a]);
      r.max.value[a] = sweepKey(box[2 * a + 1]);
    }
    sorted[count++] = &r.min;
    sorted[count++] = &r.max;
    quadtree.intersectObject(&r);
    quadtree.addObject(&r, false);
  }
  sorted[count] = nullptr;
  for (int a = 0; a < 3; ++a) {
    sortAxis = a;
    std::qsort(sorted, size_t(count), sizeof(SEndpoint*), cmpEndpoints);
    SEndpoint* cur = embeddedOctree.anchorBelow(a, sorted[0]->value[a]);
    if (!cur) cur = heads[a];
    for (int i = 0; i < count; ++i) {
      SEndpoint* e = sorted[i];
      while (cur->value[a] < e->value[a]) cur = cur->next[a];
      linkBefore(e, cur, a);
    }
  }
  sweepHeap.free(sorted);
}

// Only a slot in use is touched; its endpoints leave all three lists, its record leaves the
// quadtree and every pair with it is freed.
void CMultiBody::removeObject(int slot) {
  if (!table->slotInUse(slot)) return;
  CSweepAABB& r = records[slot];
  for (int a = 0; a < 3; ++a) {
    unlink(&r.min, a);
    unlink(&r.max, a);
  }
  r.removeFromQuadtree();
  pairs.removePairsContainingId(slot);
}

// Moves each endpoint to its new key along each axis in four passes. A minimum moving down or a
// maximum moving up passes other boxes' opposite endpoints and may start overlaps, tested on all
// axes with the new keys; the other two directions may end them, tested with the old keys. A
// minimum going from 10 to 4 past another box's maximum at 7 adds the pair if the boxes now
// overlap and mayPair allows it.
void CMultiBody::updateObject(int slot, const float* box) {
  CSweepAABB& r = records[slot];
  uint32_t oldMin[3], oldMax[3];
  for (int a = 0; a < 3; ++a) {
    oldMin[a] = r.min.value[a];
    oldMax[a] = r.max.value[a];
    r.min.value[a] = sweepKey(box[2 * a]);
    r.max.value[a] = sweepKey(box[2 * a + 1]);
  }
  auto addIfNew = [&](const SEndpoint* e) {
    if (r.overlaps(*e->owner) && table->mayPair(e->owner->id, slot)) pairs.addPair(e->owner->id, slot);
  };
  // The pair is removed only if the boxes overlapped before the move; removePair ignores a pair
  // that is not held.
  auto removeIfOld = [&](const SEndpoint* e) {
    const CSweepAABB& o = *e->owner;
    if (keysOverlap(oldMin, oldMax, o.min.value, o.max.value)) pairs.removePair(o.id, slot);
  };
  for (int a = 0; a < 3; ++a) {
    const uint32_t lo = r.min.value[a], hi = r.max.value[a];
    // Minimum down: maxima passed may start overlaps.
    SEndpoint* e = r.min.prev[a];
    for (; lo < e->value[a]; e = e->prev[a])
      if (e->kind == SEndpoint::kMax) addIfNew(e);
    // Sentinels are kSentinel endpoints, so passing them adds or removes no pair.
    if (e != r.min.prev[a]) { unlink(&r.min, a); linkAfter(&r.min, e, a); }
    // Maximum up: minima passed may start overlaps.
    e = r.max.next[a];
    for (; hi > e->value[a]; e = e->next[a])
      if (e->kind == SEndpoint::kMin) addIfNew(e);
    if (e != r.max.next[a]) { unlink(&r.max, a); linkBefore(&r.max, e, a); }
    // Minimum up: maxima passed may end overlaps.
    e = r.min.next[a];
    for (; lo > e->value[a]; e = e->next[a])
      if (e->kind == SEndpoint::kMax) removeIfOld(e);
    if (e != r.min.next[a]) { unlink(&r.min, a); linkBefore(&r.min, e, a); }
    // Maximum down: minima passed may end overlaps.
    e = r.max.prev[a];
    for (; hi < e->value[a]; e = e->prev[a])
      if (e->kind == SEndpoint::kMin) removeIfOld(e);
    if (e != r.max.prev[a]) { unlink(&r.max, a); linkAfter(&r.max, e, a); }
  }
  quadtree.addObject(&r, true);
}

// ---------------------------------------------------------------- table

CSweepObjects::CSweepObjects() {
  multiBody.table = this;
  reset();
}

CSweepObjects::~CSweepObjects() {
  objectCount = 0;
  freeHead = -1;
}

void CSweepObjects::init() { sweepHeap.init(); }

// Chains every slot into the free list in ascending order ending in -1, detaches records from the
// quadtree and empties the pair pool. visitStamp starts at 3 and moves in steps of 2.
void CSweepObjects::reset() {
  objectCount = 0;
  freeHead = 0;
  for (int i = 0; i < kMaxObjects; ++i) {
    next[i] = i + 1 < kMaxObjects ? i + 1 : -1;
    objects[i] = {nullptr, 0};
    CSweepAABB& r = multiBody.records[i];
    r.quadNext = r.quadPrev = nullptr;
    r.quadNode = -1;
    r.id = 0xFFFF;
  }
  for (int i = 0; i < quadtree.nodeCount; ++i) quadtree.nodes[i].objects = nullptr;
  multiBody.pairs.reset();
  multiBody.visitStamp = 3;
}

void CSweepObjects::freeQuadtree() { quadtree.free(); }

// Two geoms without a body share the null body, so they are never paired.
bool CSweepObjects::mayPair(int a, int b) const {
  if (a == b || !slotInUse(a) || !slotInUse(b)) return false;
  const dxGeom* g1 = objects[a].geom;
  const dxGeom* g2 = objects[b].geom;
  if (!(g1->categoryBits & g2->collideBits) || !(g2->categoryBits & g1->collideBits)) return false;
  return g1->body != g2->body;
}

// n is first cut to the free slot count, and entered geoms are compacted to the front of the
// caller's array, overwriting it. A box out of range leaves its geom at slot -1; a taken slot gets
// -2 in next.
void CSweepObjects::addObjects(dxGeom** geoms, int n) {
  // Before the level's lists are laid nothing can be entered; the geoms wait
  // with slot -1 for an update after the level is set up.
  if (!multiBody.heads[0]) return;
  if (n > kMaxObjects - objectCount) n = kMaxObjects - objectCount;
  int entered = 0;
  for (int i = 0; i < n; ++i) {
    dxGeom* g = geoms[i];
    if (!boxFitsLists(g->aabb)) {
      REDTEXT("sweep", "CSweepObjects::addObject - Geom box out of range, not entered");
      g->sweepSlot = -1;
      continue;
    }
    if (freeHead == -1) GTFO("CSweepObjects::addObject - Too many objects (currently %d slots)", kMaxObjects);
    const int slot = freeHead;
    freeHead = next[slot];
    ++objectCount;
    next[slot] = -2;
    g->sweepSlot = slot;
    objects[slot] = {g, 1};
    geoms[entered++] = g;
  }
  multiBody.addObjects(geoms, entered);
}

// Locks sweepHeap for the batch code, so a call while the heap is locked is fatal. It returns 1
// even when the geom was not entered.
int CSweepObjects::addObject(dxGeom* geom) {
  sweepHeap.lock();
  dxGeom* one[1] = {geom};
  addObjects(one, 1);
  sweepHeap.unlock();
  return 1;
}

int CSweepObjects::removeObject(int32_t* slot) {
  const int s = *slot;
  if (!slotInUse(s)) return -2;
  multiBody.removeObject(s);
  next[s] = freeHead;  // freed slots are reused last-freed first
  freeHead = s;
  --objectCount;
  objects[s] = {nullptr, 0};
  *slot = -1;
  return 1;
}

// Records the pair in slot order unless both bodies are inactive, the geoms share a body, either
// geom is disabled, the masks fail either way or a filter refuses. Beyond kMaxPairs pairs nothing
// is recorded and 0 is returned.
int CSweepObjects::collidePair(int s, int p) {
  if (s > p) std::swap(s, p);
  dxGeom* g1 = objects[s].geom;
  dxGeom* g2 = objects[p].geom;
  if (!bodyActive(g1) && !bodyActive(g2)) return 0;
  if (g1->body == g2->body) return 0;
  if (!(g1->flags & kGeomEnabled) || !(g2->flags & kGeomEnabled)) return 0;
  if (!(g1->categoryBits & g2->collideBits) || !(g2->categoryBits & g1->collideBits)) return 0;
  if (g1->collideFilter && !g1->collideFilter(g1->notifyContext, g1, g2)) return 0;
  if (g2->collideFilter && !g2->collideFilter(g2->notifyContext, g2, g1)) return 0;
  if (g1->material == kMaterialConveyor) std::swap(g1, g2);
  if (geomPairCount >= kMaxPairs) return 0;
  pairList[geomPairCount][0] = g1;
  pairList[geomPairCount][1] = g2;
  ++geomPairCount;
  return 1;
}

// Each pair is visited once, from its higher slot's higher section. Callbacks run only after the
// walk and over the count taken here, so pairs recorded while they run are not called back.
int CSweepObjects::collideGeoms() {
  geomPairCount = 0;
  CPairManager& pm = multiBody.pairs;
  for (int s = 0; s < pm.numInitHeads; ++s) {
    if (!slotInUse(s)) continue;
    for (uint16_t i = pm.heads[s]; i && pm.items[i].higher == s; i = pm.items[i].nextHigher)
      if (slotInUse(pm.items[i].lower)) collidePair(s, pm.items[i].lower);
  }
  const int n = geomPairCount;
  for (int i = 0; i < n; ++i) sweepCallback(&sweepData, pairList[i][0], pairList[i][1]);
  return 1;
}

// The stamp marks a geom as visited in the current walk. Only a geom on an unlocked body returns 1
// and lets the walk pass through it; a disabled body is enabled.
int CSweepObjects::processIslandGeom(int slot, bool) {
  dxGeom* g = objects[slot].geom;
  if (g->islandStamp == multiBody.visitStamp) return 0;
  g->islandStamp = multiBody.visitStamp;
  if (!g->body || (g->body->flags & kBodyLocked)) return 0;
  if (g->body->flags & kBodyDisabled) BodyEnable(g->body);
  return 1;
}

// Depth-first walk over the pair graph, keeping for each stacked slot the last pair item taken.
// The stack is static, so the walk is not reentrant, and depth is limited to objectCount. With
// pairs (1,2) and (2,3), starting at 1 reaches 2 and then 3.
void CSweepObjects::activateIslandRecursive(int slot, bool withWorld) {
  if (slot < 0) return;
  struct SEntry {
    int slot;
    int item;  // -1: not started
  };
  static SEntry stack[kMaxObjects];
  const int capacity = objectCount > 0 ? objectCount : 1;
  int depth = 0;
  stack[depth++] = {slot, -1};
  processIslandGeom(slot, withWorld);
  const CPairManager& pm = multiBody.pairs;
  while (depth) {
    SEntry& top = stack[depth - 1];
    top.item = top.item < 0 ? pm.head(top.slot) : CPairManager::nextFor(pm.items[top.item], top.slot);
    if (top.item == 0) {
      --depth;
      continue;
    }
    const CPairManager::SPairItem& it = pm.items[top.item];
    const int other = it.lower == top.slot ? it.higher : it.lower;
    if (slotInUse(other) && processIslandGeom(other, withWorld)) {
      if (depth >= capacity) GTFO("ID stack overflow");
      stack[depth++] = {other, -1};
    }
  }
}

// ---------------------------------------------------------------- space

dxSpace* dSweepSpaceCreate(dxSpace* parent) {
  void* mem = ourMalloc2(int(sizeof(dxSweepSpace)));
  if (!mem) GTFO("Out of memory");
  return new (mem) dxSweepSpace(parent);
}

void dxSweepSpace::add(dxGeom* g) {
  dxSpace::add(g);
  g->sweepSlot = -1;
}

void dxSweepSpace::remove(dxGeom* g) {
  if (g->sweepSlot != -1 && gSweepObjects->removeObject(&g->sweepSlot) != 1)
    GTFO("Error removing object from sweep and prune system");
  dxSpace::remove(g);
}

// An enabled geom is entered at once unless its collideBits is exactly 1; a disabled one is taken
// out. addObject locks sweepHeap, so this must not run while it is locked.
void dxSweepSpace::dirty(dxGeom* g) {
  dxSpace::dirty(g);
  if (g->flags & kGeomEnabled) {
    if (g->sweepSlot == -1 && g->collideBits != 1) gSweepObjects->addObject(g);
  } else if (g->sweepSlot != -1) {
    gSweepObjects->removeObject(&g->sweepSlot);
  }
}

namespace {

bool entersTable(const dxGeom* g) { return (g->flags & kGeomEnabled) && g != odeSetID && g->collideBits != 1; }

// Updates an entered geom, or takes it out when its box left the lists' range.
void updateEntered(CSweepObjects& so, dxGeom* g) {
  if (!boxFitsLists(g->aabb)) {
    REDTEXT("sweep", "CSweepObjects::updateObject - Geom box out of range, taken out");
    so.removeObject(&g->sweepSlot);
    return;
  }
  so.objects[g->sweepSlot].inUse = 1;
  so.multiBody.updateObject(g->sweepSlot, g->aabb);
}

}  // namespace

// Only the run of dirty geoms at the front of the geom list is handled; the walk ends at the first
// clean geom. Bad boxes are recomputed, and new geoms are gathered and entered as one batch.
void dxSweepSpace::cleanGeoms() {
  ++lockCount;
  CSweepObjects& so = *gSweepObjects;
  so.multiBody.visitStamp += 2;
  sweepHeap.lock();
  auto** list = static_cast<dxGeom**>(sweepHeap.allocate(int(sizeof(dxGeom*)) * CSweepObjects::kMaxObjects));
  int n = 0;
  for (dxGeom* g = firstGeom; g && (g->flags & kGeomDirty); g = g->next) {
    if (g->flags & kGeomAABBBad) {
      g->computeAABB();
      g->flags &= ~kGeomAABBBad;
    }
    g->flags &= ~kGeomDirty;
    if (entersTable(g)) {
      if (g->sweepSlot == -1) {
        if (n < CSweepObjects::kMaxObjects) list[n++] = g;
      } else {
        updateEntered(so, g);
      }
    } else if (g->sweepSlot != -1) {
      so.removeObject(&g->sweepSlot);
    }
  }
  so.addObjects(list, n);
  sweepHeap.free(list);
  sweepHeap.unlock();
  --lockCount;
}

// The globals are set before tunnelCompositeBodies, which uses them; moved geoms are then tested
// against the world, the table is brought up to date, and only then are stored pairs collided.
void dxSweepSpace::collide(void* data, dxNearCallback callback) {
  ++lockCount;
  CSweepObjects& so = *gSweepObjects;
  sweepData = *static_cast<SPhysicsContext*>(data);
  sweepCallback = callback;
  geomPairCount = 0;
  gPhysics->wakeList.count = 0;
  gPhysics->jointedContactList.count = 0;
  tunnelCompositeBodies();

  // World candidates: geoms moved since their last world test.
  int candidates = 0;
  // Geoms already tested by tunnelCompositeBodies carry kGeomWorldTested and are skipped once,
  // with that flag cleared.
  for (dxGeom* g = firstGeom; g && (g->flags & kGeomMovedSinceWorldTest); g = g->next) {
    if (g->flags & kGeomAABBBad) {
      g->computeAABB();
      g->flags &= ~kGeomAABBBad;
    }
    g->flags &= ~kGeomMovedSinceWorldTest;
    if (g->flags & kGeomWorldTested) {
      g->flags &= ~kGeomWorldTested;
      continue;
    }
    if (!(g->flags & kGeomEnabled) || !odeSetID || !(odeSetID->categoryBits & g->collideBits)) continue;
    const dxBody* b = g->body;
    if (!b || (b->flags & kBodyDisabled)) continue;
    // Positions are compared exactly: any change, input this frame or no contacts last step makes
    // the body a candidate.
    const bool moving = (b->flags & kBodyInputThisFrame) || b->position[0] != b->lastPosition[0] ||
                        b->position[1] != b->lastPosition[1] || b->position[2] != b->lastPosition[2] ||
                        !b->previousContacts;
    if (moving && candidates < CSweepObjects::kMaxObjects) so.worldCandidates[candidates++] = g;
  }
  gPhysics->addSetContactsToNonMovingBodies(&sweepData);
  // A set geom of dSetClass goes through the triangle-list path; any other world geom gets the
  // callback once per candidate.
  if (odeSetID && odeSetID->classNumber == dSetClass) {
    so.collideGeomSet(candidates);
  } else {
    for (int i = 0; i < candidates; ++i) callback(data, so.worldCandidates[i], odeSetID);
  }

  // Bring the table up to date.
  sweepHeap.lock();
  // Removals run first, so their slots are back on the free list before the added batch takes
  // slots.
  const int listBytes = int(sizeof(dxGeom*)) * CSweepObjects::kMaxObjects;
  auto** added = static_cast<dxGeom**>(sweepHeap.allocate(listBytes));
  auto** updated = static_cast<dxGeom**>(sweepHeap.allocate(listBytes));
  auto** removed = static_cast<dxGeom**>(sweepHeap.allocate(listBytes));
  int nAdd = 0, nUpd = 0, nRem = 0;
  for (dxGeom* g = firstGeom; g && (g->flags & kGeomDirty); g = g->next) {
    g->flags &= ~kGeomDirty;
    if (entersTable(g)) {
      if (g->sweepSlot == -1) {
        if (nAdd < CSweepObjects::kMaxObjects) added[nAdd++] = g;
      } else if (nUpd < CSweepObjects::kMaxObjects) {
        updated[nUpd++] = g;
      }
    } else if (g->sweepSlot != -1 && nRem < CSweepObjects::kMaxObjects) {
      removed[nRem++] = g;
    }
  }
  for (int i = 0; i < nRem; ++i) so.removeObject(&removed[i]->sweepSlot);
  for (int i = 0; i < nUpd; ++i) updateEntered(so, updated[i]);
  sweepHeap.free(updated);
  sweepHeap.free(removed);
  so.addObjects(added, nAdd);
  sweepHeap.free(added);
  sweepHeap.unlock();

  // A fresh stamp means an island walk begun during the callbacks finds no geom stamped from an
  // earlier walk.
  so.multiBody.visitStamp += 2;
  so.collideGeoms();
  --lockCount;
}

void dxSweepSpace::collide2(void*, dxGeom*, dxNearCallback) { GTFO("dxSweepSpace::collide2 - Not necessary"); }

// ---------------------------------------------------------------- world tests

namespace {

constexpr int kSetContacts = 12;

float tunnelSize(dxGeom* g) { return geomTunnelSize(g, true, 0.0f); }

bool rests(const dxBody* b) {
  return !(b->flags & kBodyInputThisFrame) && b->position[0] == b->lastPosition[0] &&
         b->position[1] == b->lastPosition[1] && b->position[2] == b->lastPosition[2] && b->previousContacts;
}

}  // namespace

// For each moving, enabled body with several geoms, tests its geoms against the world ahead of the
// candidate scan, front-most first along the linear velocity, and marks them kGeomWorldTested.
// With velocity (10,0,0), a geom at x = 1 goes before one at x = -1. Bodies with fewer than two
// geoms that can meet the set are skipped, and at most 32 geoms are recorded.
void tunnelCompositeBodies() {
  if (!gPhysics->mainWorld || !odeSetID) return;
  for (dxBody* b = gPhysics->mainWorld->firstBody; b; b = b->nextBody) {
    if ((b->flags & kBodyDisabled) || !b->firstGeom || !b->firstGeom->bodyNext) continue;
    if (!(b->firstGeom->flags & kGeomMovedSinceWorldTest) || rests(b)) continue;
    struct SRecorded {
      dxGeom* geom;
      float front;
    } recorded[32];
    int counted = 0, n = 0;
    for (dxGeom* g = b->firstGeom; g; g = g->bodyNext) {
      if (!(g->flags & kGeomEnabled) || !(odeSetID->categoryBits & g->collideBits)) continue;
      ++counted;
      if (!checkTunnelingTrivialReject(g, tunnelSize(g)) && n < 32)
        recorded[n++] = SRecorded{g, dDot(g->position, b->linearVel)};
    }
    if (counted < 2) continue;
    for (int k = 0; k < n; ++k) {
      int best = 0;
      for (int i = 1; i < n; ++i)
        if (recorded[i].front > recorded[best].front) best = i;
      dxGeom* g = recorded[best].geom;
      // The picked entry drops to minus infinity so the next pass takes the next most forward
      // geom.
      recorded[best].front = -std::numeric_limits<float>::infinity();
      g->flags |= kGeomWorldTested;
      if (g->flags & kGeomAABBBad) {
        g->computeAABB();
        g->flags &= ~kGeomAABBBad;
      }
      sweepCallback(&sweepData, g, odeSetID);
    }
  }
}

// Tests one geom against the leaves from first to end and writes at most kSetContacts contacts.
// The room part ignore mask is the geom's own when not negative, otherwise table entry 10 or 11,
// chosen by bit 0x20000 of collideBits.
int collideGeomTriLists(dxGeom* geom, CBoundingVolumeNode** first, CBoundingVolumeNode** end, ContactGeom* contacts) {
  CCollisionInfo query;
  CCollisionInfo* info = &query;
  SCollisionResult results[kSetContacts];
  info->setupGeomODE(geom);
  info->setResultList(results, 0, kSetContacts);
  int32_t skip = geom->roomPartIgnoreMask > -1 ? geom->roomPartIgnoreMask
                 : ignoreRoomPartFlagsForPurposeTable[(geom->collideBits & 0x20000) ? 10 : 11];
  bvt_setRoomPartFlagsToIgnore(skip);
  // Each leaf under its own room: the face filter reads that room's parts and
  // the contacts take their surface, part and breaker from them.
  CBoundingVolumeNode::intersectTriListODE(info, first, end);
  const int count = info->getResultCount() < kSetContacts ? info->getResultCount() : kSetContacts;
  opposingNormals(results, count);
  for (int i = 0; i < count; ++i) {
    const SCollisionResult& r = results[i];
    ContactGeom& c = contacts[i];
    dSet3(c.pos, r.position.x, r.position.y, r.position.z);
    c.pos[3] = 0.0f;
    dSet3(c.normal, r.normal.x, r.normal.y, r.normal.z);
    c.normal[3] = 0.0f;
    c.depth = r.depth;
    c.surface = r.context.surface;
    c.entityIndex = r.context.breaker;
    c.part = r.context.partWord;
  }
  info->setDefaults();
  return count;
}

// Builds one buffer of leaf lists, candidate after candidate. A null end means the candidate needs
// the full callback test; an end equal to its start means nothing to test, which dropped remembers
// across retries. If fewer than 400 places remain after a candidate, the buffer doubles and every
// list is rebuilt: 10 candidates start with 660 places, then 1320.
int CSweepObjects::collideGeomSet(int n) {
  if (n <= 0) return 1;
  const int endsBytes = int(sizeof(CBoundingVolumeNode**)) * n;
  auto** ends = static_cast<CBoundingVolumeNode***>(ourMalloc2(endsBytes));
  if (!ends) GTFO("CSweepObjects::collide setGeomTriList - Out of memory %d bytes", endsBytes);
  // Which candidates need the full world test (null end) or none (dropped).
  static bool dropped[kMaxObjects];
  for (int i = 0; i < n; ++i) dropped[i] = false;
  int places = 16 * n + 500;
  CBoundingVolumeNode** buffer = nullptr;
  for (;;) {
    const int bytes = int(sizeof(CBoundingVolumeNode*)) * places;
    buffer = static_cast<CBoundingVolumeNode**>(ourMalloc2(bytes));
    if (!buffer) GTFO("CSweepObjects::collide setTriListList - Out of memory %d bytes", bytes);
    CBoundingVolumeNode** write = buffer;
    bool regrow = false;
    for (int i = 0; i < n && !regrow; ++i) {
      if (dropped[i]) {
        ends[i] = write;
        continue;
      }
      CBoundingVolumeNode** end = CollideSetCreateTriList(worldCandidates[i], write);
      ends[i] = end;
      if (!end) continue;
      if (end == write) {
        dropped[i] = true;
        continue;
      }
      write = end;
      if (buffer + places - write < 400) regrow = true;
    }
    if (!regrow) break;
    ourFree2(buffer);
    places *= 2;
  }
  // Candidate i's leaves run from the previous non-null end to its own end; a null end leaves
  // previous unchanged, and an empty range is skipped.
  CBoundingVolumeNode** previous = buffer;
  for (int i = 0; i < n; ++i) {
    dxGeom* g = worldCandidates[i];
    if (!ends[i]) {
      sweepCallback(&sweepData, g, odeSetID);
      continue;
    }
    if (ends[i] != previous) {
      ContactGeom contacts[kSetContacts];
      const int count = collideGeomTriLists(g, previous, ends[i], contacts);
      if (count > 0) gPhysics->processContacts(&sweepData, g, odeSetID, contacts, count);
    }
    previous = ends[i];
  }
  ourFree2(buffer);
  ourFree2(ends);
  return 1;
}
