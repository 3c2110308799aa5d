#include "physics/collision_kernel.h"

#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"

// A placeable geom's own pose: rotation (12 floats) then position (4).
static constexpr int kPoseBlockBytes = 64;

static float* newPoseBlock(const char* failure) {
  auto* pose = static_cast<float*>(ourMalloc2(kPoseBlockBytes));
  if (!pose) GTFO("%s", failure);
  std::memset(pose, 0, kPoseBlockBytes);
  return pose;
}

dxGeom::dxGeom(dxSpace* space, int placeable) {
  classNumber = -1;
  flags = kGeomDirty | kGeomAABBBad | kGeomEnabled | kGeomMovedSinceWorldTest;
  actor = nullptr;
  groundType = 0;
  body = nullptr;
  bodyNext = nullptr;
  if (placeable) {
    flags |= kGeomPlaceable;
    float* pose = newPoseBlock("Out of memory");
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
  if (space) space->add(this);
}

static void unlinkFromBody(dxGeom* g) {
  for (dxGeom** link = &g->body->firstGeom; *link; link = &(*link)->bodyNext)
    if (*link == g) {
      *link = g->bodyNext;
      break;
    }
  g->body = nullptr;
  g->bodyNext = nullptr;
}

dxGeom::~dxGeom() {
  if (parentSpace) parentSpace->remove(this);
  if ((flags & kGeomPlaceable) && !body) ourFree(transform ? transform->referenceRotation : rotation);
  if (transform) ourFree(transform);
  transform = nullptr;
  if (body) unlinkFromBody(this);
}

void GeomDestroy(dxGeom* g) {
  if (!g) return;
  g->~dxGeom();
  ourFree(g);
}

// ---------------------------------------------------------------- spaces

dxSpace::dxSpace(dxSpace* parent) : dxGeom(parent, 0) {
  classNumber = dSpaceClass;
  geomCount = 0;
  firstGeom = nullptr;
  cleanup = 1;
  currentIndex = 0;
  currentGeom = nullptr;
  lockCount = 0;
}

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

static void linkFront(dxGeom** head, dxGeom* g) {
  g->next = *head;
  if (g->next) g->next->spaceLink = &g->next;
  g->spaceLink = head;
  *head = g;
}

static void unlinkSpace(dxGeom* g) {
  *g->spaceLink = g->next;
  if (g->next) g->next->spaceLink = g->spaceLink;
  g->next = nullptr;
  g->spaceLink = nullptr;
}

void dxSpace::add(dxGeom* g) {
  g->parentSpace = this;
  linkFront(&firstGeom, g);
  ++geomCount;
  currentIndex = 0;
  currentGeom = nullptr;
  g->flags |= kGeomDirty | kGeomAABBBad | kGeomMovedSinceWorldTest;
  GeomMoved(this);
}

void dxSpace::remove(dxGeom* g) {
  unlinkSpace(g);
  --geomCount;
  g->parentSpace = nullptr;
  currentIndex = 0;
  currentGeom = nullptr;
  GeomMoved(this);
}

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
  if (b != g->body) gSweepObjects.removeObject(&g->sweepSlot);
  if (b) {
    if (!g->body) ourFree(g->transform ? g->transform->referenceRotation : g->rotation);
    if (g->body == b) return;
    if (g->body) unlinkFromBody(g);
    g->body = b;
    g->bodyNext = b->firstGeom;
    b->firstGeom = g;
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
  if (!g->body) return;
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
  unlinkFromBody(g);
}

dxBody* GeomGetBody(const dxGeom* g) { return g->body; }
dxGeom* GeomGetBodyNext(const dxGeom* g) { return g->bodyNext; }
