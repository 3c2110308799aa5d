// The walkers that run a collision query over a triangle tree: the ray walk
// (nearest box first, pruned by the shrinking hit parameter, faces tested
// directly), the moving-sphere, particle and box walks (leaves tested through
// the triangle cache by the query's own triangle tests), and the solver's two
// entry points (leaf collection over the set tree, contact generation over
// such a list).
//
// The walk state (hit leaf, face and room of the ray walk, intersectEvent,
// testRoom, the breaker list) is one instance without locks: a walk started
// while another runs would overwrite it, so that is a fatal report.

#include <cstdint>

#include "collision/collide_main.h"
#include "collision/portbvt.h"
#include "core/fatal.h"

// The ray walk's nearest hit, recorded as faces are tested and read by raytrace once the walk
// ends.
CBoundingVolumeLeaf* intersectedLeafPtr = nullptr;
int32_t intersectedFaceIndex = -1;
CCollisionRoom* intersectedRoomPtr = nullptr;
// Set by any leaf test that reports a hit; the sphere, particle and box walks return it.
bool intersectEvent = false;

namespace {

// kMiss marks no entry or no hit. kParallel is the smallest determinant a face test accepts.
constexpr float kMiss = 1e30f;
constexpr float kParallel = 1e-6f;

int treeWalkDepth = 0;

// Marks one walk in progress for the length of a scope.
class CTreeWalkGuard {
public:
  // A nested walk is fatal. The destructor undoes the count on every return path of the walker.
  CTreeWalkGuard() {
    if (treeWalkDepth > 0) GTFO("CBoundingVolumeNode - a tree walk was started inside another tree walk");
    ++treeWalkDepth;
  }
  ~CTreeWalkGuard() { --treeWalkDepth; }
  CTreeWalkGuard(const CTreeWalkGuard&) = delete;
  CTreeWalkGuard& operator=(const CTreeWalkGuard&) = delete;
};

// A zero component gives 1e30, so a slab test on that axis yields a huge parameter and misses
// instead of dividing by zero.
float inverse(float v) { return v == 0.0f ? kMiss : 1.0f / v; }

struct SBvtRayInfo {
  CCollisionInfo* query;
  CVector origin;
  CVector delta;
  CVector inverseDelta;
  float maxT;

  // The parameter at which the segment enters the box: 0 from inside, 1e30
  // when it misses within 0..1.
  float intersectAABB(const CBoundingBox3D& box) const;
};

// The entry point is the largest per-axis entry parameter among axes where the origin lies
// outside. For origin (0,0,0), delta (10,0,0) and a box spanning x 5..6 and y, z -1..1, x gives
// 0.5 and y, z give -1. At 0.5 the point (5,0,0) lies inside the other slabs, so 0.5 is returned.
float SBvtRayInfo::intersectAABB(const CBoundingBox3D& box) const {
  float candidate[3];
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    if (origin[i] < box.min[i]) {
      candidate[i] = (box.min[i] - origin[i]) * inverseDelta[i];
      inside = false;
    } else if (origin[i] > box.max[i]) {
      candidate[i] = (box.max[i] - origin[i]) * inverseDelta[i];
      inside = false;
    } else {
      // -1 keeps an axis the origin is already inside from being picked over an outside axis.
      candidate[i] = -1.0f;
    }
  }
  if (inside) return 0.0f;
  int axis = 0;
  if (candidate[1] > candidate[axis]) axis = 1;
  if (candidate[2] > candidate[axis]) axis = 2;
  const float c = candidate[axis];
  // An entry behind the origin or past the end of delta is a miss.
  if (c < 0.0f || c > 1.0f) return kMiss;
  for (int i = 0; i < 3; ++i) {
    if (i == axis) continue;
    const float p = origin[i] + delta[i] * c;
    if (p < box.min[i] || p > box.max[i]) return kMiss;
  }
  return c;
}

float entryOf(const SBvtRayInfo& info, const CBoundingVolumeNode* child) {
  return child ? info.intersectAABB(child->box) : kMiss;
}

// Fills the part, surface, part word and breaker of a hit from the face's
// collision part; in damage mode the breaker joins the intersected list.
void completeFromPart(SCollisionContext& context, CCollisionRoom* room, uint32_t faceWord, bool recordBreaker = true) {
  const int part = facePart(faceWord);
  if (part >= room->getCollisionPartCount()) return;   // the loader refuses such faces
  const CCollisionPart& p = room->collisionParts[size_t(part)];
  context.part = part;
  context.surface = p.surface;
  context.partWord = int32_t(p.flags);
  context.breaker = p.breakerIndex;
  if (!recordBreaker || !damageWorldFlag || p.breakerIndex < 0) return;
  for (int i = 0; i < CBoundingVolumeTree::intersectedBreakerCount; ++i)
    if (CBoundingVolumeTree::intersectedBreakers[i] == p.breakerIndex) return;
  if (CBoundingVolumeTree::intersectedBreakerCount >= kBvtMaxIntersectedBreakers) GTFO("Too many breakers");
  CBoundingVolumeTree::intersectedBreakers[CBoundingVolumeTree::intersectedBreakerCount++] = p.breakerIndex;
}

// Möller-Trumbore on one face; the hit as a fraction of delta, or 1e30.
float raytraceFace(const CBoundingVolumeLeaf& leaf, int faceIndex, const SBvtRayInfo& info) {
  // Möller-Trumbore. In the one-sided branch u, v and t are compared against the unscaled
  // determinant and divided once at the end. A determinant below kParallel there rejects back
  // faces as well as near-parallel ones.
  const uint32_t w = leaf.faces[faceIndex];
  const CVector& a = leaf.vertices[faceVertexA(w)];
  const CVector edge1 = leaf.vertices[faceVertexB(w)] - a;
  const CVector edge2 = leaf.vertices[faceVertexC(w)] - a;
  const CVector p = info.delta % edge2;
  const float det = edge1 * p;
  const CVector s = info.origin - a;
  if (info.query->oneSided) {
    if (det < kParallel) return kMiss;
    const float u = s * p;
    if (u < 0.0f || u > det) return kMiss;
    const CVector q = s % edge1;
    const float v = info.delta * q;
    if (v < 0.0f || u + v > det) return kMiss;
    const float t = edge2 * q;
    if (t < 0.0f) return kMiss;
    return t / det;
  }
  // Two-sided faces reject only a determinant near zero of either sign.
  if (det > -kParallel && det < kParallel) return kMiss;
  const float inv = 1.0f / det;
  const float u = (s * p) * inv;
  if (u < 0.0f || u > 1.0f) return kMiss;
  const CVector q = s % edge1;
  const float v = (info.delta * q) * inv;
  if (v < 0.0f || u + v > 1.0f) return kMiss;
  const float t = (edge2 * q) * inv;
  if (t < 0.0f) return kMiss;
  return t;
}

void raytraceLeaf(CBoundingVolumeLeaf* leaf, SBvtRayInfo& info) {
  for (int i = 0; i < leaf->faceCount; ++i) {
    if (!bvt_faceTakesPart(leaf->faces[i], info.query)) continue;
    const float t = raytraceFace(*leaf, i, info);
    // A hit must be strictly nearer than the best so far, so a tie keeps the earlier face.
    // Lowering maxT then prunes later faces and boxes.
    if (!(t < info.maxT)) continue;
    info.maxT = t;
    intersectedLeafPtr = leaf;
    intersectedFaceIndex = i;
    intersectedRoomPtr = testRoom;
    if (info.query->stopAtFirst) return;
  }
}

void raytraceRecursive(CBoundingVolumeNode* node, SBvtRayInfo& info) {
  if (node->isLeaf()) {
    // The leaf node's room becomes testRoom, so the filter and the recorded hit read that room's
    // parts.
    testRoom = node->room;
    if (node->leaf) raytraceLeaf(node->leaf, info);
    return;
  }
  // The child the segment enters first is walked first, so an early hit shrinks maxT before the
  // other child is tested.
  const float t0 = entryOf(info, node->left), t1 = entryOf(info, node->right);
  CBoundingVolumeNode* first = node->left;
  CBoundingVolumeNode* second = node->right;
  float firstT = t0, secondT = t1;
  if (t1 < t0) {
    first = node->right;
    second = node->left;
    firstT = t1;
    secondT = t0;
  }
  // When the nearer child's entry lies beyond maxT, the farther one does too. A missed child's
  // 1e30 also ends the walk here.
  if (firstT > info.maxT) return;
  raytraceRecursive(first, info);
  // With stopAtFirst, any recorded hit ends the walk.
  if (info.query->stopAtFirst && intersectedLeafPtr) return;
  if (secondT < info.maxT) raytraceRecursive(second, info);
}

struct SBvtMovingSphereInfo {
  CCollisionInfo* query;
  CVector centre;
  CVector motion;
  CVector inverseMotion;
  float radius;
};

// The child's box is grown by the radius on every side (radius 0.5 turns 0..1 into -0.5..1.5), so
// the centre's path can be tested as a ray. The ray's maxT is not read by intersectAABB.
float sphereEntryOf(const SBvtMovingSphereInfo& info, const CBoundingVolumeNode* child) {
  if (!child) return kMiss;
  CBoundingBox3D grown = child->box;
  const CVector r(info.radius, info.radius, info.radius);
  grown.min -= r;
  grown.max += r;
  const SBvtRayInfo ray{info.query, info.centre, info.motion, info.inverseMotion, 0.0f};
  return ray.intersectAABB(grown);
}

void movingSphereRecursive(CBoundingVolumeNode* node, const SBvtMovingSphereInfo& info) {
  if (node->isLeaf()) {
    if (node->leaf) node->leaf->intersectTriList(info.query);
    return;
  }
  const float t0 = sphereEntryOf(info, node->left), t1 = sphereEntryOf(info, node->right);
  CBoundingVolumeNode* first = node->left;
  CBoundingVolumeNode* second = node->right;
  float firstT = t0, secondT = t1;
  if (t1 < t0) {
    first = node->right;
    second = node->left;
    firstT = t1;
    secondT = t0;
  }
  // Children are compared against the query's own parameter t rather than a walk-local bound.
  if (firstT <= info.query->t) movingSphereRecursive(first, info);
  if (info.query->stopAtFirst && intersectEvent) return;
  if (secondT < info.query->t) movingSphereRecursive(second, info);
}

// The box walk: the query's own box, read afresh at every node.
void aabbRecursive(CBoundingVolumeNode* node, CCollisionInfo* query) {
  if (!node || !boxesIntersect(node->box, query->box)) return;
  if (node->isLeaf()) {
    testRoom = node->room;
    if (node->leaf) node->leaf->intersectTriList(query);
    return;
  }
  aabbRecursive(node->left, query);
  if (query->stopAtFirst && intersectEvent) return;
  aabbRecursive(node->right, query);
}

void particleRecursive(CBoundingVolumeNode* node, CCollisionInfo* query) {
  // The query decides through trivialRejectBox which boxes cannot matter.
  if (!node || query->trivialRejectBox(node->box)) return;
  if (node->isLeaf()) {
    if (node->leaf) node->leaf->intersectTriList(query);
    return;
  }
  particleRecursive(node->left, query);
  if (query->stopAtFirst && intersectEvent) return;
  particleRecursive(node->right, query);
}

// write advances through the caller's pointer; a leaf found once end is reached is dropped.
void collectLeaves(CBoundingVolumeNode* node, const CBoundingBox3D& box, CBoundingVolumeNode**& write,
                   CBoundingVolumeNode** end) {
  if (!node || !boxesIntersect(node->box, box)) return;
  if (node->isLeaf()) {
    if (write < end) *write++ = node;
    return;
  }
  collectLeaves(node->left, box, write, end);
  collectLeaves(node->right, box, write, end);
}

}  // namespace

// Equal faces count as overlapping, so boxes that only touch pass.
bool boxesIntersect(const CBoundingBox3D& a, const CBoundingBox3D& b) {
  return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
         a.min.z <= b.max.z && a.max.z >= b.min.z;
}

void CBoundingVolumeLeaf::intersectTriList(CCollisionInfo* query) {
  if (faceCount == 0) return;
  const SBvtCacheEntry* entry = cacheTriList(query);
  // Setting the query's leaf lets the hits the query's test creates be told apart from those of
  // earlier leaves.
  query->context.leaf = this;
  if (query->intersectTriList(entry->tris, entry->triCount)) {
    intersectEvent = true;
    for (int i = 0; i < query->resultCount; ++i) {
      SCollisionContext& c = query->results[i].context;
      // Only this leaf's results carry packed indices into this entry. Packed index 1 with faces 0
      // and 2 kept becomes face 2 before the part is read from faces.
      if (c.leaf != this || c.triangle < 0 || c.triangle >= entry->triCount) continue;
      c.triangle = entry->faceIndex[c.triangle];
      if (testRoom) completeFromPart(c, testRoom, faces[c.triangle]);
    }
  }
  query->context.leaf = nullptr;
}

// Clears the previous hit, walks from this node, and turns the nearest face into one query result.
bool CBoundingVolumeNode::raytrace(CCollisionInfo* query, const CVector& origin, const CVector& delta, float maxT) {
  CTreeWalkGuard guard;
  intersectedLeafPtr = nullptr;
  intersectedFaceIndex = -1;
  intersectedRoomPtr = nullptr;
  SBvtRayInfo info{query, origin, delta, CVector(inverse(delta.x), inverse(delta.y), inverse(delta.z)), maxT};
  raytraceRecursive(this, info);
  if (!intersectedLeafPtr) return false;

  // After the walk, maxT holds the nearest hit as a fraction of delta, so the hit point is origin
  // + delta * t.
  const float t = info.maxT;
  query->updateIntersectT(t);
  SCollisionResult* slot = query->nextResult(0.0f);
  // With no free slot the hit still counts, but no details are written.
  if (!slot) return true;
  // The query's context is copied first, then the leaf and face are overwritten with the hit's
  // own.
  slot->setContext(query->context);
  slot->position = origin + delta * t;
  slot->keyT = t;
  SCollisionTri tri;
  intersectedLeafPtr->getTri(intersectedFaceIndex, &tri);
  slot->normal = tri.normal();
  slot->triCopy.set(tri);
  slot->context.leaf = intersectedLeafPtr;
  slot->context.triangle = intersectedFaceIndex;
  if (intersectedRoomPtr)
    completeFromPart(slot->context, intersectedRoomPtr, intersectedLeafPtr->faces[intersectedFaceIndex]);
  return true;
}

bool CBoundingVolumeNode::intersectMovingSphere(CCollisionInfo* query, const CVector& centre, float radius,
                                                const CVector& motion) {
  CTreeWalkGuard guard;
  intersectEvent = false;
  // testRoom is taken once from this node, and this walk does not change it per leaf.
  testRoom = room;
  const SBvtMovingSphereInfo info{query, centre, motion,
                                  CVector(inverse(motion.x), inverse(motion.y), inverse(motion.z)), radius};
  movingSphereRecursive(this, info);
  return intersectEvent;
}

bool CBoundingVolumeNode::intersectParticle(CCollisionInfo* query) {
  CTreeWalkGuard guard;
  intersectEvent = false;
  testRoom = room;
  particleRecursive(this, query);
  return intersectEvent;
}

bool CBoundingVolumeNode::intersectAABB(CCollisionInfo* query, const CBoundingBox3D&) {
  CTreeWalkGuard guard;
  intersectEvent = false;
  aabbRecursive(this, query);
  return intersectEvent;
}

// out must have space for kBvtMaxLeafList nodes. The result minus out is the number written.
CBoundingVolumeNode** CBoundingVolumeNode::intersectAABBCreateTriListList(CBoundingVolumeNode* node, const float* min,
                                                                           const float* max, CBoundingVolumeNode** out) {
  CTreeWalkGuard guard;
  CBoundingBox3D box;
  box.min = CVector(min[0], min[1], min[2]);
  box.max = CVector(max[0], max[1], max[2]);
  CBoundingVolumeNode** write = out;
  collectLeaves(node, box, write, out + kBvtMaxLeafList);
  return write;
}

bool CBoundingVolumeNode::intersectTriListODE(CCollisionInfo* query, CBoundingVolumeNode* const* first,
                                              CBoundingVolumeNode* const* end) {
  CTreeWalkGuard guard;
  bool any = false;
  for (CBoundingVolumeNode* const* n = first; n != end; ++n) {
    // Each collected leaf is tested under the room its node names.
    testRoom = (*n)->room;
    CBoundingVolumeLeaf* leaf = (*n)->leaf;
    if (!leaf || leaf->faceCount == 0) continue;
    // A null query keys the entry as not skipping breakables.
    const SBvtCacheEntry* entry = leaf->cacheTriList(nullptr);
    query->context.leaf = leaf;
    if (query->intersectTriListODE(entry->tris, entry->triCount)) {
      any = true;
      for (int i = 0; i < query->resultCount; ++i) {
        SCollisionContext& c = query->results[i].context;
        if (c.leaf != leaf || c.triangle < 0 || c.triangle >= entry->triCount) continue;
        c.triangle = entry->faceIndex[c.triangle];
        // Contact generation records no breakers: only the damage pass lists them.
        if (testRoom) completeFromPart(c, testRoom, leaf->faces[c.triangle], false);
      }
    }
    query->context.leaf = nullptr;
  }
  return any;
}
