// The quadtree over the level's horizontal plane and the anchor endpoints of
// the sorted lists, both rebuilt for each level.

#include <cmath>
#include <new>

#include "core/bounding_box.h"
#include "core/fatal.h"
#include "physics/sweep.h"

CQuadtree quadtree;
CEmbeddedOctree embeddedOctree;

namespace {

// Node n's children are 4n+1 .. 4n+4, so nodes 0 .. 84 have children and nodes 85 .. 340 are the
// leaves.
constexpr int kQuadLevels = 5;
constexpr int kQuadNodes = 341;   // 1 + 4 + 16 + 64 + 256
constexpr uint32_t kAnchorNoneBits = 0xF149F2CAu;  // -1.0e30
constexpr float kAnchorSpacing = 50.0f;
// A level with no usable box still gets a small one, so that the tree and the
// anchor counts stay finite.
constexpr float kMinimalHalfExtent = 50.0f;

enum { kMinX, kMinY, kMinZ, kMaxX, kMaxY, kMaxZ };

// Rejects a box that is inverted on any axis or has a coordinate of magnitude 1.0e30 or more; the
// tests are negated so a NaN coordinate fails them too.
bool usableBox(const CBoundingBox3D& b) {
  for (int a = 0; a < 3; ++a)
    if (!(b.min[a] <= b.max[a]) || !(std::fabs(b.min[a]) < 1.0e30f) || !(std::fabs(b.max[a]) < 1.0e30f))
      return false;
  return true;
}

CBoundingBox3D guardedBox(const CBoundingBox3D& box) {
  if (usableBox(box)) return box;
  REDTEXT("sweep", "CQuadtree::init - Level box empty or out of range, using a minimal box");
  CBoundingBox3D b;
  b.min = CVector(-kMinimalHalfExtent, -kMinimalHalfExtent, -kMinimalHalfExtent);
  b.max = CVector(kMinimalHalfExtent, kMinimalHalfExtent, kMinimalHalfExtent);
  return b;
}

}  // namespace

// ---------------------------------------------------------------- quadtree

CQuadtree::~CQuadtree() { free(); }

void CQuadtree::free() {
  delete[] nodes;
  nodes = nullptr;
  nodeCount = 0;
  root = -1;
  levels = 0;
}

// Splits each node into four at its x and z midpoints, while every child keeps the parent's whole
// y range. Child k takes the upper x half when bit 0 is set and the upper z half when bit 1 is
// set: for a root running x -100 .. 100, child 1 gets 0 .. 100 and child 0 gets -100 .. 0.
void CQuadtree::init(const CBoundingBox3D& levelBox) {
  free();
  const CBoundingBox3D level = guardedBox(levelBox);
  levels = kQuadLevels;
  nodeCount = kQuadNodes;
  nodes = new (std::nothrow) SQuadnode[kQuadNodes];
  if (!nodes) GTFO("Out of memory");
  root = 0;
  // Float boxes while building; keys at the end.
  static float box[kQuadNodes][6];
  const float rootBox[6] = {level.min.x, level.min.y, level.min.z, level.max.x, level.max.y, level.max.z};
  for (int i = 0; i < 6; ++i) box[0][i] = rootBox[i];
  // Parents come before their children in index order, so each box is filled before it is split.
  const int interior = 1 + 4 + 16 + 64;
  for (int n = 0; n < interior; ++n) {
    const float cx = (box[n][kMinX] + box[n][kMaxX]) * 0.5f;
    const float cz = (box[n][kMinZ] + box[n][kMaxZ]) * 0.5f;
    for (int k = 0; k < 4; ++k) {
      const int c = 4 * n + 1 + k;
      nodes[n].children[k] = int16_t(c);
      for (int i = 0; i < 6; ++i) box[c][i] = box[n][i];
      if (k & 1) box[c][kMinX] = cx; else box[c][kMaxX] = cx;
      if (k & 2) box[c][kMinZ] = cz; else box[c][kMaxZ] = cz;
    }
  }
  for (int n = 0; n < kQuadNodes; ++n) {
    for (int i = 0; i < 6; ++i) nodes[n].box[i] = sweepKey(box[n][i]);
    for (int a = 0; a < 3; ++a) nodes[n].centre[a] = sweepKey((box[n][a] + box[n][a + 3]) * 0.5f);
  }
}

// Files the record in the deepest node whose box holds its x and z extent and whose centre lines
// it does not cross; a record outside the root box stays in the root.
void CQuadtree::addObject(CSweepAABB* r, bool isUpdate) {
  if (!nodes) return;
  const uint32_t* lo = r->min.value;
  const uint32_t* hi = r->max.value;
  auto contains = [&](const SQuadnode& q) {
    return q.box[kMinX] <= lo[0] && q.box[kMaxX] >= hi[0] && q.box[kMinZ] <= lo[2] && q.box[kMaxZ] >= hi[2];
  };
  // An update leaves a record in its node while that node still holds it, even if a deeper node
  // would now fit.
  if (isUpdate && r->quadNode >= 0 && contains(nodes[r->quadNode])) return;
  int n = root;
  if (contains(nodes[root])) {
    for (;;) {
      const SQuadnode& q = nodes[n];
      if (q.children[0] < 0) break;
      int k;
      // The tests are strict, so a record touching a centre line counts as crossing it: with
      // centre key c and lo[0] == c, the record stays in this node.
      if (lo[0] > q.centre[0]) k = 1;
      else if (hi[0] < q.centre[0]) k = 0;
      else break;
      if (lo[2] > q.centre[2]) k |= 2;
      else if (!(hi[2] < q.centre[2])) break;
      if (q.children[k] < 0) break;
      n = q.children[k];
    }
  }
  // Relinking happens only on a move; the record goes to the head of the new node's list, where
  // quadPrev is null.
  if (n == r->quadNode) return;
  r->removeFromQuadtree();
  SQuadnode& q = nodes[n];
  r->quadNext = q.objects;
  r->quadPrev = nullptr;
  if (q.objects) q.objects->quadPrev = r;
  q.objects = r;
  r->quadNode = int16_t(n);
}

// Visits the root and each child quadrant the record's x and z keys can reach, adding a pair for
// every stored record that overlaps it and passes mayPair. Each node is pushed at most once, so
// kQuadNodes entries always suffice.
void CQuadtree::intersectObject(CSweepAABB* r) {
  if (!nodes) return;
  int stack[kQuadNodes];
  int depth = 0;
  stack[depth++] = root;
  CSweepObjects& so = *gSweepObjects;
  while (depth) {
    const SQuadnode& q = nodes[stack[--depth]];
    for (CSweepAABB* o = q.objects; o; o = o->quadNext)
      if (r->overlaps(*o) && so.mayPair(r->id, o->id)) so.multiBody.pairs.addPair(r->id, o->id);
    if (q.children[0] < 0) continue;
    // Bit k stands for child k; a record touching a centre line keeps both sides, matching the
    // inclusive overlap test.
    unsigned mask = 0xF;
    if (r->min.value[0] > q.centre[0]) mask &= 0xA;        // children 1 and 3
    else if (r->max.value[0] < q.centre[0]) mask &= 0x5;   // children 0 and 2
    if (r->min.value[2] > q.centre[2]) mask &= 0xC;        // children 2 and 3
    else if (r->max.value[2] < q.centre[2]) mask &= 0x3;   // children 0 and 1
    for (int k = 0; k < 4; ++k)
      if ((mask & (1u << k)) && q.children[k] >= 0) stack[depth++] = q.children[k];
  }
}

void CSweepAABB::removeFromQuadtree() {
  if (quadNode >= 0) {
    if (quadPrev) quadPrev->quadNext = quadNext;
    else if (quadtree.nodes) quadtree.nodes[quadNode].objects = quadNext;
    if (quadNext) quadNext->quadPrev = quadPrev;
  }
  quadNext = quadPrev = nullptr;
  quadNode = -1;
}

// ---------------------------------------------------------------- anchors

void CEmbeddedOctree::insertValues(int axis, int node, const float* values, int& counter) {
  // An in-order fill of the implicit tree with children 2n+1 and 2n+2: counter walks the ascending
  // values, so anchor i takes value i on this axis. With three values, node 1 gets value 0, node 0
  // value 1 and node 2 value 2.
  if (node >= counts[axis]) return;
  insertValues(axis, 2 * node + 1, values, counter);
  SEndpoint* anchor = &anchors[counter];
  anchor->value[axis] = sweepKey(values[counter]);
  trees[axis][node] = {anchor->value[axis], anchor};
  splits[axis][node] = values[counter];
  ++counter;
  insertValues(axis, 2 * node + 2, values, counter);
}

void CEmbeddedOctree::validate(int axis, int node, float& previous) const {
  if (node >= counts[axis]) return;
  validate(axis, 2 * node + 1, previous);
  if (splits[axis][node] < previous) GTFO("Invalid BST");
  previous = splits[axis][node];
  validate(axis, 2 * node + 2, previous);
}

void CEmbeddedOctree::init(CMultiBody& lists) {
  const float none = std::bit_cast<float>(kAnchorNoneBits);
  float lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    // Reads the root box's keys back as floats, so quadtree.init must run first.
    lo[a] = sweepKeyToFloat(quadtree.nodes[0].box[a]);
    hi[a] = sweepKeyToFloat(quadtree.nodes[0].box[a + 3]);
  }
  float spacing[3];
  for (int a = 0; a < 3; ++a) {
    const float extent = hi[a] - lo[a];
    spacing[a] = kAnchorSpacing;
    // One anchor every 50 units from the low edge, both edges included: an extent of 100 gives 3
    // anchors. Past 31, the spacing stretches so 31 anchors span the extent: 3,000 units give
    // anchors 100 apart.
    counts[a] = int(std::ceil(extent / kAnchorSpacing) + 0.1f) + 1;
    if (counts[a] > kMaxAnchors) {
      counts[a] = kMaxAnchors;
      spacing[a] = extent / float(kMaxAnchors - 1);
    }
  }
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i < kMaxAnchors; ++i) {
      trees[a][i] = {sweepKey(none), nullptr};
      splits[a][i] = none;
    }
  // One anchor array serves all axes: anchor i is laid on axis a only when i < counts[a].
  for (SEndpoint& e : anchors) {
    e = {};
    for (int a = 0; a < 3; ++a) e.value[a] = sweepKey(none);
    e.kind = SEndpoint::kAnchor;
  }
  for (int a = 0; a < 3; ++a) {
    float values[kMaxAnchors];
    for (int i = 0; i < counts[a]; ++i) values[i] = lo[a] + float(i) * spacing[a];
    int counter = 0;
    insertValues(a, 0, values, counter);
  }
  for (int a = 0; a < 3; ++a) {
    float previous = none;
    validate(a, 0, previous);
  }
  lists.laySentinels();
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i < counts[a]; ++i) lists.insertEndpoint(trees[a][i].anchor, a);
}

// Finds the first anchor whose key is at or above key and steps back one, so the result lies
// strictly below. With anchors at lo, lo + 50 and lo + 100, a key for lo + 60 returns anchor 1; a
// key at or below the first anchor gives null.
SEndpoint* CEmbeddedOctree::anchorBelow(int axis, uint32_t key) const {
  // Anchors 0 .. count-1 ascend on every axis they are laid on.
  int lo = 0, hi = counts[axis];
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (anchors[mid].value[axis] < key) lo = mid + 1; else hi = mid;
  }
  return lo > 0 ? const_cast<SEndpoint*>(&anchors[lo - 1]) : nullptr;
}

// ---------------------------------------------------------------- table side

void CSweepObjects::initQuadtree(const CBoundingBox3D& levelBox) {
  quadtree.init(levelBox);
  embeddedOctree.init(multiBody);
}
