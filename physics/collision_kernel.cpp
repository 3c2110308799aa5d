/*
 * Manages geoms, spaces, body attachment, pose transforms and collider dispatch. A space keeps its
 * geoms in a linked list where each geom's spaceLink points at the pointer that refers to it.
 * GeomMoved marks a geom and its ancestors dirty and moves dirty geoms to the front of their
 * lists. A placeable geom owns a pose block until it joins a body, then shares the body's arrays;
 * leaving the body gives it a fresh copy. With a transform, the geom's pose points at the
 * transform's final arrays, derived from a reference pose and a local offset.
 */
#include "physics/collision_kernel.h"

#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"
#include "physics/rigid_body.h"
#include "physics/collision_std.h"
#include "physics/primitive_convex.h"
#include "physics/primitive_cylinder.h"
#include "physics/primitive_set.h"
#include "physics/sweep.h"

// A placeable geom's own pose: rotation (12 floats) then position (4).
static constexpr int kPoseBlockBytes = 64;

// Returns a zeroed block of 16 floats and exits with the given message if allocation fails.
static float* newPoseBlock(const char* failure) {
  auto* pose = static_cast<float*>(ourMalloc2(kPoseBlockBytes));
  if (!pose) GTFO("%s", failure);
  std::memset(pose, 0, kPoseBlockBytes);
  return pose;
}

// Each constructor call runs initColliders, so the table is filled before any geom can reach
// Collide. All category and collide bits start set.
dxGeom::dxGeom(dxSpace* space, int placeable) {
  initColliders();
  classNumber = -1;
  flags = kGeomDirty | kGeomAABBBad | kGeomEnabled | kGeomMovedSinceWorldTest;
  actor = nullptr;
  groundType = 0;
  body = nullptr;
  bodyNext = nullptr;
  if (placeable) {
    flags |= kGeomPlaceable;
    float* pose = newPoseBlock("Out of memory");
    // Identity goes in the 12 rotation floats (3 rows of 4). The position at offset 12 stays zero
    // from the memset.
    dRSetIdentity(pose);
    rotation = pose;
    position = pose + 12;
  } else {
    rotation = nullptr;
    position = nullptr;
  }
  previousPosition = nullptr;
  next = nullptr;
  spaceLink = nullptr;
  parentSpace = nullptr;
  for (float& f : aabb) f = 0.0f;
  categoryBits = 0xFFFFFFFFu;
  collideBits = 0xFFFFFFFFu;
  sweepSlot = -1;
  material = 0;
  islandStamp = 0;
  notifyContext = nullptr;
  notifyContactCallback = nullptr;
  collideFilter = nullptr;
  notifyContactThreshold = 0.0f;
  transform = nullptr;
  roomPartIgnoreMask = -1;
  // Joining the space comes last because add sets flags and runs GeomMoved, which needs the parent
  // link and flags already initialised.
  if (space) space->add(this);
}

// Walks the body's geom list through pointers to links, so removing the head needs no special
// case. g->body must be non-null.
static void unlinkFromBody(dxGeom* g) {
  for (dxGeom** link = &g->body->firstGeom; *link; link = &(*link)->bodyNext)
    if (*link == g) {
      *link = g->bodyNext;
      break;
    }
  g->body = nullptr;
  g->bodyNext = nullptr;
}

// The pose block is freed only when the geom owns it, meaning it is placeable and has no body.
// Under a transform, the owned block is the reference rotation, since rotation points into the
// transform.
dxGeom::~dxGeom() {
  if (parentSpace) parentSpace->remove(this);
  if ((flags & kGeomPlaceable) && !body) ourFree(transform ? transform->referenceRotation : rotation);
  if (transform) ourFree(transform);
  transform = nullptr;
  if (body) unlinkFromBody(this);
}

// Null is ignored. The destructor runs explicitly, then ourFree releases the storage.
void GeomDestroy(dxGeom* g) {
  if (!g) return;
  g->~dxGeom();
  ourFree(g);
}

// ---------------------------------------------------------------- spaces

dxSpace::dxSpace(dxSpace* parent) : dxGeom(parent, 0) {
  // A space is not placeable. With cleanup set, destroying the space destroys its geoms.
  classNumber = dSpaceClass;
  geomCount = 0;
  firstGeom = nullptr;
  cleanup = 1;
  currentIndex = 0;
  currentGeom = nullptr;
  lockCount = 0;
}

// The next pointer is saved before each GeomDestroy, because destroying a geom removes it from
// this list and clears its next. Without cleanup, the geoms are only detached and stay alive with
// no parent.
dxSpace::~dxSpace() {
  if (cleanup) {
    dxGeom* g = firstGeom;
    while (g) {
      dxGeom* n = g->next;
      GeomDestroy(g);
      g = n;
    }
  } else {
    while (firstGeom) remove(firstGeom);
  }
}

// An empty space gets an all-zero box. Otherwise the box starts inverted at plus and minus
// infinity and grows to the union, recomputing stale child boxes on the way. Example: children
// spanning x in [0,2] and [-1,1] give [-1,2].
void dxSpace::computeAABB() {
  if (!firstGeom) {
    for (float& f : aabb) f = 0.0f;
    return;
  }
  float box[6] = {kPhysInfinity, -kPhysInfinity, kPhysInfinity, -kPhysInfinity, kPhysInfinity, -kPhysInfinity};
  for (dxGeom* g = firstGeom; g; g = g->next) {
    if (g->flags & kGeomAABBBad) {
      g->computeAABB();
      g->flags &= ~kGeomAABBBad;
    }
    for (int i = 0; i < 6; i += 2) {
      if (g->aabb[i] < box[i]) box[i] = g->aabb[i];
      if (g->aabb[i + 1] > box[i + 1]) box[i + 1] = g->aabb[i + 1];
    }
  }
  std::memcpy(aabb, box, sizeof(box));
}

// Keeps a cursor so consecutive indices (i, then i+1) cost one step; any other index walks from
// the head. An index past the end returns null and leaves the cursor null.
dxGeom* dxSpace::getGeom(int index) {
  if (currentGeom && currentIndex == index - 1) {
    currentGeom = currentGeom->next;
    currentIndex = index;
    return currentGeom;
  }
  dxGeom* g = firstGeom;
  for (int i = 0; i < index; ++i) {
    if (!g) return nullptr;
    g = g->next;
  }
  currentGeom = g;
  currentIndex = index;
  return g;
}

// Both g's spaceLink and its successor's spaceLink are updated so that unlinkSpace can later
// remove either one in constant time.
static void linkFront(dxGeom** head, dxGeom* g) {
  g->next = *head;
  if (g->next) g->next->spaceLink = &g->next;
  g->spaceLink = head;
  *head = g;
}

// g must currently be linked.
static void unlinkSpace(dxGeom* g) {
  *g->spaceLink = g->next;
  if (g->next) g->next->spaceLink = g->spaceLink;
  g->next = nullptr;
  g->spaceLink = nullptr;
}

// The cursor is reset because the list order changed. GeomMoved on the space then dirties the
// space and its ancestors.
void dxSpace::add(dxGeom* g) {
  g->parentSpace = this;
  linkFront(&firstGeom, g);
  ++geomCount;
  currentIndex = 0;
  currentGeom = nullptr;
  g->flags |= kGeomDirty | kGeomAABBBad | kGeomMovedSinceWorldTest;
  GeomMoved(this);
}

// Only the space is marked moved; g's own flags are left unchanged.
void dxSpace::remove(dxGeom* g) {
  unlinkSpace(g);
  --geomCount;
  g->parentSpace = nullptr;
  currentIndex = 0;
  currentGeom = nullptr;
  GeomMoved(this);
}

// Moves g to the front so dirty geoms gather at the head; the cursor is invalidated.
void dxSpace::dirty(dxGeom* g) {
  unlinkSpace(g);
  linkFront(&firstGeom, g);
  currentIndex = 0;
  currentGeom = nullptr;
}

// ---------------------------------------------------------------- movement

void GeomMoved(dxGeom* g) {
  if (g->body) g->body->previousContacts = nullptr;
  while (g->parentSpace && !(g->flags & kGeomDirty)) {
    g->flags |= kGeomDirty | kGeomAABBBad | kGeomMovedSinceWorldTest;
    g->parentSpace->dirty(g);
    g = g->parentSpace;
  }
  for (; g; g = g->parentSpace) g->flags |= kGeomDirty | kGeomAABBBad | kGeomMovedSinceWorldTest;
}

// Computes finalPosition = R·localPosition + p and finalRotation = R·localRotation over the 3×3
// part, with rows 4 floats apart. previousPosition keeps the old final position, unless
// explicitPlacement copies the new one, which makes a placement show no displacement.
void geomUpdateTransformPose(dxGeom* g, bool explicitPlacement) {
  SGeomTransform* t = g->transform;
  const float* R = t->referenceRotation;
  const float* p = t->referencePosition;
  dCopy3(t->previousPosition, t->finalPosition);
  float v[3];
  dMultiply0_331(v, R, t->localPosition);
  for (int i = 0; i < 3; ++i) t->finalPosition[i] = v[i] + p[i];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 3; ++k) s += R[i * 4 + k] * t->localRotation[k * 4 + j];
      t->finalRotation[i * 4 + j] = s;
    }
  t->finalRotation[3] = t->finalRotation[7] = t->finalRotation[11] = 0.0f;
  if (explicitPlacement) dCopy3(t->previousPosition, t->finalPosition);
}

// ---------------------------------------------------------------- body link

void GeomSetBody(dxGeom* g, dxBody* b) {
  // Any change of body drops the geom's sweep slot.
  if (b != g->body) gSweepObjects->removeObject(&g->sweepSlot);
  if (b) {
    // The geom's own pose block is freed only when it had no body; a geom moving between bodies
    // never owned one.
    if (!g->body) ourFree(g->transform ? g->transform->referenceRotation : g->rotation);
    if (g->body == b) return;
    if (g->body) unlinkFromBody(g);
    g->body = b;
    // g is pushed onto the front of the body's geom list.
    g->bodyNext = b->firstGeom;
    b->firstGeom = g;
    // Without a transform the geom shares the body's arrays directly, including lastPosition as
    // its previous position.
    if (!g->transform) {
      g->rotation = b->rotation;
      g->position = b->position;
      g->previousPosition = b->lastPosition;
    } else {
      g->transform->referenceRotation = b->rotation;
      g->transform->referencePosition = b->position;
      geomUpdateTransformPose(g, true);
    }
    GeomMoved(g);
    return;
  }
  // Detaching a geom that has no body does nothing.
  if (!g->body) return;
  // The new block copies the body's current pose, so the geom stays where it was.
  float* pose = newPoseBlock("GeomSetBody - Out of memory");
  std::memcpy(pose, g->body->rotation, sizeof(float) * 12);
  dCopy3(pose + 12, g->body->position);
  if (!g->transform) {
    g->rotation = pose;
    g->position = pose + 12;
    g->previousPosition = nullptr;
  } else {
    g->transform->referenceRotation = pose;
    g->transform->referencePosition = pose + 12;
    geomUpdateTransformPose(g, true);
  }
  // Unlinking comes last because the copy above reads through g->body, which unlinkFromBody
  // clears.
  unlinkFromBody(g);
}

dxBody* GeomGetBody(const dxGeom* g) { return g->body; }
dxGeom* GeomGetBodyNext(const dxGeom* g) { return g->bodyNext; }

// ---------------------------------------------------------------- colliders

dColliderEntry colliders[dGeomNumClasses][dGeomNumClasses];
int colliders_initialized = 0;

// Fills both orders, marking the swapped one as reversed. Existing entries are kept, so the first
// registration wins. On the diagonal (i equals j), the second write is skipped and reverse stays
// 0.
static void setCollider(int i, int j, dColliderFn* fn, int count) {
  if (!colliders[i][j].fn) colliders[i][j] = {fn, 0, static_cast<int16_t>(count)};
  if (!colliders[j][i].fn) colliders[j][i] = {fn, 1, static_cast<int16_t>(count)};
}

// Runs once; later calls return at once.
void initColliders() {
  if (colliders_initialized) return;
  colliders_initialized = 1;
  std::memset(colliders, 0, sizeof(colliders));
  setCollider(dSphereClass, dSphereClass, CollideSphereSphere, 1);
  setCollider(dSphereClass, dBoxClass, CollideSphereBox, 1);
  setCollider(dSphereClass, dPlaneClass, CollideSpherePlane, 1);
  setCollider(dBoxClass, dBoxClass, CollideBoxBox, 5);
  setCollider(dBoxClass, dPlaneClass, CollideBoxPlane, 3);
  setCollider(dCapsuleClass, dSphereClass, CollideCapsuleSphere, 1);
  setCollider(dCapsuleClass, dBoxClass, CollideCapsuleBox, 2);
  setCollider(dCapsuleClass, dCapsuleClass, CollideCapsuleCapsule, 2);
  setCollider(dCapsuleClass, dPlaneClass, CollideCapsulePlane, 2);
  setCollider(dCylinderClass, dPlaneClass, CollideCylPlane, 3);
  setCollider(dCylinderClass, dBoxClass, CollideCylBox, 9);
  setCollider(dCylinderClass, dSphereClass, CollideCylS, 1);
  setCollider(dCylinderClass, dCylinderClass, CollideCylCyl, 5);
  setCollider(dCylinderClass, dCapsuleClass, CollideCylCapsule, 2);
  setCollider(dConvexClass, dPlaneClass, CollideConvexPlane, 5);
  setCollider(dConvexClass, dBoxClass, CollideConvexBox, 5);
  setCollider(dConvexClass, dSphereClass, CollideConvexSphere, 1);
  setCollider(dConvexClass, dCylinderClass, CollideConvexCylinder, 5);
  setCollider(dConvexClass, dCapsuleClass, CollideConvexCapsule, 2);
  setCollider(dConvexClass, dConvexClass, CollideConvexConvex, 5);
  // Pairs with a set class register a count of -1.
  setCollider(dBoxClass, dSetClass, CollideSetBox, -1);
  setCollider(dSphereClass, dSetClass, CollideSetSphere, -1);
  setCollider(dCylinderClass, dSetClass, CollideSetCylinder, -1);
  setCollider(dCapsuleClass, dSetClass, CollideSetCapsule, -1);
  setCollider(dConvexClass, dSetClass, CollideConvexSet, -1);
}

// Example: Collide(box, sphere) finds the reversed entry from the sphere–box registration. It
// calls CollideSphereBox(sphere, box) and negates each returned normal, so normals follow the
// caller's argument order. Contacts are reached stride bytes apart.
int Collide(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride) {
  if (o1 == o2) return 0;
  int c1 = o1->classNumber, c2 = o2->classNumber;
  // Class numbers come from the create functions; anything else pairs with nothing.
  if (c1 < 0 || c1 >= dGeomNumClasses || c2 < 0 || c2 >= dGeomNumClasses) return 0;
  const dColliderEntry& e = colliders[c1][c2];
  if (!e.fn) return 0;
  if (!e.reverse) return e.fn(o1, o2, flags, contacts, stride);
  int n = e.fn(o2, o1, flags, contacts, stride);
  for (int i = 0; i < n; ++i) {
    ContactGeom* c = contactAt(contacts, i, stride);
    c->normal[0] = -c->normal[0];
    c->normal[1] = -c->normal[1];
    c->normal[2] = -c->normal[2];
  }
  return n;
}

// ---------------------------------------------------------------- geom operations

int GeomGetClass(const dxGeom* g) { return g->classNumber; }
const float* GeomGetPosition(const dxGeom* g) { return g->position; }
const float* GeomGetRotation(const dxGeom* g) { return g->rotation; }

// A geom on a body moves the body instead and returns without GeomMoved here. A geom that is
// neither placeable nor transformed only gets marked moved.
void GeomSetPosition(dxGeom* g, float x, float y, float z) {
  if (g->body) {
    BodySetPosition(g->body, x, y, z);
    return;
  }
  if (g->transform) {
    dSet3(g->transform->referencePosition, x, y, z);
    geomUpdateTransformPose(g, true);
  } else if (g->position) {
    dSet3(g->position, x, y, z);
  }
  GeomMoved(g);
}

// Follows the same rules as GeomSetPosition, copying all 12 rotation floats.
void GeomSetRotation(dxGeom* g, const float* R) {
  if (g->body) {
    BodySetRotation(g->body, R);
    return;
  }
  if (g->transform) {
    std::memcpy(g->transform->referenceRotation, R, sizeof(float) * 12);
    geomUpdateTransformPose(g, true);
  } else if (g->rotation) {
    std::memcpy(g->rotation, R, sizeof(float) * 12);
  }
  GeomMoved(g);
}

// Returns a zeroed transform and exits if allocation fails.
SGeomTransform* CreateGeomTransform() {
  auto* t = static_cast<SGeomTransform*>(ourMalloc2(sizeof(SGeomTransform)));
  if (!t) GTFO("CreateGeomTransform - Out of memory");
  std::memset(t, 0, sizeof(SGeomTransform));
  return t;
}

// A null local position stays zero from the memset; a null local rotation becomes identity.
void GeomCreateTransform(dxGeom* g, const float* localPosition, const float* localRotation) {
  SGeomTransform* t = CreateGeomTransform();
  if (localPosition) dCopy3(t->localPosition, localPosition);
  if (localRotation) std::memcpy(t->localRotation, localRotation, sizeof(float) * 12);
  else dRSetIdentity(t->localRotation);
  GeomSetTransform(g, t);
}

// A first transform takes the geom's current pose arrays (its own block or the body's) as the
// reference, then the geom's pose pointers are redirected to the final arrays.
void GeomSetTransform(dxGeom* g, SGeomTransform* t) {
  // A second transform replaces the first, keeping its reference.
  if (g->transform && g->transform != t) {
    t->referenceRotation = g->transform->referenceRotation;
    t->referencePosition = g->transform->referencePosition;
    ourFree(g->transform);
  } else {
    t->referenceRotation = g->rotation;
    t->referencePosition = g->position;
  }
  g->transform = t;
  g->rotation = t->finalRotation;
  g->position = t->finalPosition;
  g->previousPosition = t->previousPosition;
  geomUpdateTransformPose(g, true);
  GeomMoved(g);
}

int GeomIsTransformed(const dxGeom* g) { return g->transform ? 1 : 0; }
// Requires a transform; g->transform is read without a check.
const float* GeomGetTransformPosition(const dxGeom* g) { return g->transform->localPosition; }

// Requires a transform and recomputes the final pose from the new offset.
void GeomSetTransformPosition(dxGeom* g, float x, float y, float z) {
  dSet3(g->transform->localPosition, x, y, z);
  geomUpdateTransformPose(g, true);
  GeomMoved(g);
}

// An equal value does nothing. A change drops the geom's sweep slot.
void GeomSetCategoryBits(dxGeom* g, uint32_t bits) {
  if (bits == g->categoryBits) return;
  gSweepObjects->removeObject(&g->sweepSlot);
  g->categoryBits = bits;
}

// Uses the same rule as the category bits.
void GeomSetCollideBits(dxGeom* g, uint32_t bits) {
  if (bits == g->collideBits) return;
  gSweepObjects->removeObject(&g->sweepSlot);
  g->collideBits = bits;
}

uint32_t GeomGetCollideBits(const dxGeom* g) { return g->collideBits; }

// The geom is marked moved before its flag changes, both when enabling and when disabling.
void GeomEnable(dxGeom* g) {
  if (g->flags & kGeomEnabled) return;
  GeomMoved(g);
  g->flags |= kGeomEnabled;
}

void GeomDisable(dxGeom* g) {
  if (!(g->flags & kGeomEnabled)) return;
  GeomMoved(g);
  g->flags &= ~kGeomEnabled;
}

// Returns the masked flag bit itself, so a true result need not equal 1.
int GeomIsEnabled(const dxGeom* g) { return static_cast<int>(g->flags & kGeomEnabled); }
void GeomSetMaterial(dxGeom* g, EGeomMaterial material) { g->material = material; }
EGeomMaterial GeomGetMaterial(const dxGeom* g) { return g->material; }
void GeomSetGroundType(dxGeom* g, int groundType) { g->groundType = groundType; }
int GeomGetGroundType(const dxGeom* g) { return g->groundType; }
void GeomSetActor(dxGeom* g, CActor* actor) { g->actor = actor; }
CActor* GeomGetActor(const dxGeom* g) { return g->actor; }
void GeomSetNotifyContext(dxGeom* g, void* context) { g->notifyContext = context; }
void GeomSetNotifyContactCallback(dxGeom* g, dxGeomContactCallback callback) { g->notifyContactCallback = callback; }
void GeomSetNotifyContactThreshold(dxGeom* g, float threshold) { g->notifyContactThreshold = threshold; }
void GeomSetCollideFilterCallback(dxGeom* g, dxGeomCollideFilter callback) { g->collideFilter = callback; }

// Classes not listed count the base geom size. An owned pose block adds its 64 bytes.
int GeomGetSizeInBytes(const dxGeom* g) {
  int size;
  switch (g->classNumber) {
    case dSphereClass: size = sizeof(dxSphere); break;
    case dBoxClass: size = sizeof(dxBox); break;
    case dCapsuleClass: size = sizeof(dxCapsule); break;
    case dPlaneClass: size = sizeof(dxPlane); break;
    default: size = sizeof(dxGeom); break;
  }
  if ((g->flags & kGeomPlaceable) && !g->body) size += kPoseBlockBytes;
  return size;
}

// Copies the cached box as it stands, without recomputing it.
void GeomGetAABB(const dxGeom* g, float aabb[6]) { std::memcpy(aabb, g->aabb, sizeof(g->aabb)); }

// Thin forwarders to the space's own methods.
void SpaceAdd(dxSpace* space, dxGeom* g) { space->add(g); }
void SpaceRemove(dxSpace* space, dxGeom* g) { space->remove(g); }
void SpaceCollide(dxSpace* space, void* data, dxNearCallback callback) { space->collide(data, callback); }
// The space is destroyed like any geom through GeomDestroy.
void SpaceDestroy(dxSpace* space) { GeomDestroy(space); }
