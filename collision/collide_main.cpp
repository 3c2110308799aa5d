/*
 * Implements the query record's life cycle, the set-ups of each primitive, the result list, the
 * actor-class filter, local-frame copies and the cheap rejection tests. Every set-up first
 * switches the union through setPrimitiveType, stores any motion, and then rebuilds t and the
 * world box through updateIntersectT. Types whose box updateIntersectT does not compute build the
 * box themselves. instance copies the query into a body's frame so a test can run there, and
 * instanceRestore maps that copy's hits back into world space. The particle box rejection narrows
 * a list of time intervals slab by slab with the two free interval helpers at the end.
 */
#include "collision/collide_main.h"

#include <cfloat>
#include <cstring>
#include <new>

#include "core/fatal.h"

namespace {

// The range check keeps the shift below 32; any type outside 0..31 counts as neither a mesh nor a
// hull.
bool isMeshTypeValue(int type) { return type >= 0 && type < 32 && ((CCollisionInfo::meshType >> type) & 1u); }
bool isHullTypeValue(int type) { return type >= 0 && type < 32 && ((CCollisionInfo::convexHullType >> type) & 1u); }
bool isMovingType(int type) {
  return type == kCollisionMovingSphere || type == kCollisionMovingCylinder || type == kCollisionMovingCapsule ||
         type == kCollisionMovingMesh;
}

// Squared distance from a point to a box, axis by axis; an axis whose gap alone
// exceeds r answers "beyond" at once.
bool sphereOutsideBox(const CBoundingBox3D& b, const CVector& c, float r) {
  // Example: box 0..1 on every axis, centre (3,0.5,0.5), r 1.5. The x gap is 2, which exceeds 1.5,
  // so the test answers beyond before the sum is used.
  float sum = 0.0f;
  for (int k = 0; k < 3; ++k) {
    float gap = 0.0f;
    if (c[k] < b.min[k]) gap = b.min[k] - c[k];
    else if (c[k] > b.max[k]) gap = c[k] - b.max[k];
    if (gap > r) return true;
    sum += gap * gap;
  }
  return sum > r * r;
}

// Boxes that only touch (a.max equal to b.min) count as overlapping, since both comparisons are
// strict.
bool boxesDisjoint(const CBoundingBox3D& a, const CBoundingBox3D& b) {
  for (int k = 0; k < 3; ++k)
    if (a.max[k] < b.min[k] || a.min[k] > b.max[k]) return true;
  return false;
}

}  // namespace

// ---- records -----------------------------------------------------------------

int SCollisionEntity::getType() const {
  // Checked in order actor, breaker, room, so a context holding an actor and a room index reports
  // 1.
  if (actor) return 1;
  if (breaker >= 0) return 3;
  if (room >= 0) return 2;
  return 0;
}

void SCollisionContext::reset() {
  actor = nullptr;
  room = -1;
  breaker = -1;
  part = -1;
  surface = 0;
  partWord = -1;
  triangle = -1;
  leaf = nullptr;
  geom = nullptr;
}

// The range is left inverted (min above max) so it holds no values until written.
void SCollisionResult::reset() {
  context.reset();
  position.set(FLT_MAX, FLT_MAX, FLT_MAX);
  normal.zero();
  depth = 0.0f;
  triangle = nullptr;
  faceIndex = -1;
  facePointCount = 0;
  edgeFlag = true;
  rangeMin = FLT_MAX;
  rangeMax = -FLT_MAX;
}

void SCollisionNotify::reset() {
  result.reset();
  other.actor = nullptr;
  other.room = -1;
  other.breaker = -1;
  for (int32_t& w : words) w = 0;
  vectors[0].zero();
  vectors[1].zero();
  values[0] = 0.0f;
  values[1] = 0.5f;
  values[2] = 0.0f;
  flags[0] = 1;
  flags[1] = 1;
}

// ---- life cycle --------------------------------------------------------------

void CCollisionInfo::constructor() {
  // Every word starts defined (the carried context words and key t included),
  // so copies of a fresh record copy no indeterminate values.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  // setDefaults calls setPrimitiveType and setResultList, which read the old type and ownsResults.
  // These must hold none and false first, or they would free arrays that were never made.
  results = nullptr;
  ownsResults = false;
  primitiveType = kCollisionNone;
  setDefaults();
}

void CCollisionInfo::setDefaults() {
  motionHint = false;
  ignoreWorld = false;
  ignoreBreakables = false;
  stopAtFirst = false;
  oneSided = false;
  ignoredActorCount = 0;
  ignoredClasses[0] = '\0';
  purpose = 0;
  sourceActor = nullptr;
  startT = 0.0f;
  currentTri = nullptr;
  // Going to kCollisionNone frees any collide-mesh or hull arrays the record owns.
  setPrimitiveType(kCollisionNone);
  builtInResult.reset();
  context.reset();
  // An owned array is freed here, because it differs from the built-in slot.
  setResultList(&builtInResult, 0, 1);
  // With the type now none, this only sets t and clears the results; the box is left as it was.
  updateIntersectT(kCollisionInitialT);
  candidateT = kCollisionInitialT;
  roomPartIgnoreFlags = -1;
}

void CCollisionInfo::setPrimitiveType(int type) {
  // Example: 10 to 23 resets the mesh, then constructs the hull. 10 to 11 changes nothing but the
  // type, since both are mesh types and the arrays are kept. Setting the same type again does
  // nothing.
  int old = primitiveType;
  // Release before initialising: the mesh and the hull share the union, so a
  // change from one to the other must free the old arrays first.
  if (isMeshTypeValue(old) && !isMeshTypeValue(type)) mesh.reset();
  if (isHullTypeValue(old) && !isHullTypeValue(type)) hull.destructorConvexHull();
  if (isMeshTypeValue(type) && !isMeshTypeValue(old)) mesh.constructor();
  if (isHullTypeValue(type) && !isHullTypeValue(old)) hull.constructorConvexHull();
  primitiveType = type;
}

void CCollisionInfo::copyCommon(const CCollisionInfo& o) {
  // The type is set first so the union member is constructed before operator= or instance assigns
  // into it. The result list and the primitive itself are not copied here.
  setPrimitiveType(o.primitiveType);
  motionHint = o.motionHint;
  purpose = o.purpose;
  sourceActor = o.sourceActor;
  oneSided = o.oneSided;
  context = o.context;
  box = o.box;
  startT = o.startT;
  ignoredActorCount = o.ignoredActorCount;
  for (int i = 0; i < kMaxIgnoredActors; ++i) ignoredActors[i] = o.ignoredActors[i];
  std::memcpy(ignoredClasses, o.ignoredClasses, sizeof(ignoredClasses));
  builtInResult = o.builtInResult;
  t = o.t;
  candidateT = o.candidateT;
  motionLength = o.motionLength;
  invMotionLength = o.invMotionLength;
  motionLengthSq = o.motionLengthSq;
  motion = o.motion;
  motionDir = o.motionDir;
  stopAtFirst = o.stopAtFirst;
  ignoreWorld = o.ignoreWorld;
  roomPartIgnoreFlags = o.roomPartIgnoreFlags;
}

CCollisionInfo& CCollisionInfo::operator=(const CCollisionInfo& o) {
  if (this == &o) return *this;
  copyCommon(o);
  // The list grows only when it is too small. A larger list of this record is kept, and results of
  // this record always has at least o.resultCapacity slots for the copy below.
  if (resultCapacity < o.resultCapacity) {
    SCollisionResult* array = new (std::nothrow) SCollisionResult[o.resultCapacity];
    if (!array) GTFO("CCollision::operator= - Out of memory");
    setResultList(array, 0, o.resultCapacity);
    ownsResults = true;
  }
  for (int i = 0; i < o.resultCapacity; ++i) results[i] = o.results[i];
  resultCount = o.resultCount;
  switch (primitiveType) {
    case kCollisionRay: ray = o.ray; break;
    case kCollisionMovingSphere:
    case kCollisionSphere: sphere = o.sphere; break;
    case kCollisionParticle: particle = o.particle; break;
    case kCollisionMovingCapsule:
    case kCollisionCapsule: capsule = o.capsule; break;
    case kCollisionMovingCylinder:
    case kCollisionCylinder: cylinder = o.cylinder; break;
    case kCollisionBox: obox = o.obox; break;
    case kCollisionStaticMesh:
    case kCollisionMovingMesh: mesh.copy(o.mesh); break;
    case kCollisionConvexHull:
      // The face planes and an owned vertex array belong to one record each: a
      // copy shares the geom's arrays and builds its own planes when asked.
      if (o.hull.ownsVertices) {
        // A zero offset and an identity rotation make the instance a copy in the same frame.
        hull.instanceConvexHull(o.hull, CVector(0.0f, 0.0f, 0.0f), [] {
          CMatrix m;
          m.identity();
          return m;
        }());
      } else {
        hull.setupConvexHull(o.hull.centre, o.hull.vertices, o.hull.vertexCount, o.hull.faceLists, o.hull.faceCount,
                             o.hull.edges, o.hull.edgeCount);
      }
      break;
    default: break;
  }
  return *this;
}

// ---- set-ups -----------------------------------------------------------------

void CCollisionInfo::storeMotion(const CVector& m) {
  motion = m;
  // Example: m = (3,4,0) gives lengthSq 25, length 5, motionDir (0.6,0.8,0) and inverse 0.2.
  motionLengthSq = m.lengthSq();
  if (motionLengthSq > 0.0f) {
    motionLength = sqrtfWii(motionLengthSq);
    motionDir = m / motionLength;
    invMotionLength = 1.0f / motionLength;
  } else {
    // A zero motion clears every field, so later divisions by motionLength are never reached with
    // zero.
    motion.zero();
    motionDir.zero();
    motionLength = 0.0f;
    invMotionLength = 0.0f;
  }
}

void CCollisionInfo::setupRay(const CVector& start, const CVector& end) {
  setPrimitiveType(kCollisionRay);
  ray.setup(start, end);
  oneSided = true;
  // The box is built here because updateIntersectT leaves a ray's box untouched.
  box.setEmpty();
  box.add(start);
  box.add(end);
  startT = 0.0f;
  updateIntersectT();
}

void CCollisionInfo::setupMovingSphere(const CVector& centre, float radius, const CVector& m) {
  setPrimitiveType(kCollisionMovingSphere);
  sphere.setup(centre, radius);
  // The motion must be stored before updateIntersectT, which sweeps the box by it.
  storeMotion(m);
  // The start is slightly negative. Example: motionLength 2 gives -1/24, about -0.042. No motion
  // gives 0.
  startT = motionLength > 0.0f ? -1.0f / (12.0f * motionLength) : 0.0f;
  updateIntersectT();
}

void CCollisionInfo::setupParticle(const CVector& position, const CVector& velocity, const CVector& acceleration,
                                   float duration) {
  setPrimitiveType(kCollisionParticle);
  particle.setup(position, velocity, acceleration);
  startT = 0.0f;
  // t is the duration itself, and the box covers the path up to it.
  t = duration;
  particle.calcBoundingBox(&box, duration);
}

void CCollisionInfo::setupCapsule(const CVector& a, const CVector& b, float radius) {
  setPrimitiveType(kCollisionCapsule);
  capsule.setup(a, b, radius);
  startT = 0.0f;
  updateIntersectT();
}

void CCollisionInfo::setupCapsule(const CVector& a, const CVector& b, float radius, const CVector& m) {
  setPrimitiveType(kCollisionMovingCapsule);
  capsule.setup(a, b, radius);
  storeMotion(m);
  // This runs after storeMotion, so a zero motion reaches it as the zeroed vector.
  capsule.setupDeltaNormal(motion.x, motion.y, motion.z);
  startT = motionLength > 0.0f ? -(1.0f / 12.0f) / motionLength : 0.0f;
  updateIntersectT();
}

void CCollisionInfo::setupCylinder(const CVector& a, const CVector& b, float radius) {
  setPrimitiveType(kCollisionCylinder);
  cylinder.setup(a, b, radius);
  startT = 0.0f;
  updateIntersectT();
}

void CCollisionInfo::setupCylinder(const CVector& a, const CVector& b, float radius, const CVector& m) {
  setPrimitiveType(kCollisionMovingCylinder);
  cylinder.setup(a, b, radius);
  storeMotion(m);
  cylinder.setupDeltaNormal(motion.x, motion.y, motion.z);
  startT = motionLength > 0.0f ? -(1.0f / 12.0f) / motionLength : 0.0f;
  updateIntersectT();
}

void CCollisionInfo::setupOrientedBox(const CBoundingBox3D& localBox, const CVector& position,
                                      const CMatrix& rotation, const CVector& m) {
  storeMotion(m);
  // Motion is stored first because its squared length decides between the moving and the static
  // mesh.
  bool moving = motionLengthSq >= kCollideFltEpsilon;
  setPrimitiveType(moving ? kCollisionMovingMesh : kCollisionStaticMesh);
  SCollisionCollideMesh::SMeshSetup setup(localBox);
  mesh.kind = moving ? 1 : 0;
  mesh.resize(12);
  mesh.initStart(setup, rotation, position);
  // The end pose equals the start pose when static. For a moving box it is displaced by the stored
  // motion.
  mesh.motion = moving ? motion : CVector(0.0f, 0.0f, 0.0f);
  mesh.cgEnd = mesh.cgStart + mesh.motion;
  startT = 0.0f;
  // A static mesh gets a much larger limit; its box is computed with -1 whatever t is.
  updateIntersectT(moving ? kCollisionInitialT : kCollisionStaticMeshT);
}

void CCollisionInfo::setupSphereODE(const CVector& centre, float radius) {
  setPrimitiveType(kCollisionSphere);
  sphere.setup(centre, radius);
  // kCollisionSphere is not handled by updateIntersectT, so the box is set here: the centre
  // widened by the radius plus kPrimitiveBoxMargin.
  box.setEmpty();
  box.add(centre);
  box.expand(radius + kPrimitiveBoxMargin);
  startT = 0.0f;
  updateIntersectT();
}

void CCollisionInfo::setupCapsuleODE(const CVector& position, const float* R12, float length, float radius) {
  setPrimitiveType(kCollisionCapsule);
  capsule.setupODE(position, R12, length, radius);
  startT = 0.0f;
  updateIntersectT();
}

void CCollisionInfo::setupCylinderODE(const CVector& position, const float* R12, float length, float radius) {
  setPrimitiveType(kCollisionCylinder);
  cylinder.setupODE(position, R12, length, radius);
  startT = 0.0f;
  updateIntersectT();
}

void CCollisionInfo::setupBoxODE(const CVector& position, const float* R12, const float sides[3]) {
  setPrimitiveType(kCollisionBox);
  obox.setupODE(position, R12, sides);
  startT = 0.0f;
  updateIntersectT();
}

void CCollisionInfo::setupBoxHintODE(const CVector& position, const float* R12, const float sides[3], float vx,
                                     float vy, float vz) {
  setupBoxODE(position, R12, sides);
  motionHint = true;
  // The box type is not swept, so this motion leaves the box as it is. motionHint lets instance
  // rotate it into a local frame.
  storeMotion(CVector(vx, vy, vz));
}

// ---- results -----------------------------------------------------------------

void CCollisionInfo::setResultList(SCollisionResult* array, int count, int capacity) {
  // Ownership is dropped only when the list changes. Passing the same array keeps it, and a caller
  // giving a new owned array sets ownsResults afterwards.
  if (results != array && ownsResults) {
    delete[] results;
    ownsResults = false;
  }
  results = array;
  resultCount = count;
  resultCapacity = capacity;
}

SCollisionResult* CCollisionInfo::nextResult(float key) {
  if (!results || resultCapacity < 1) return nullptr;
  // When the list is full the last slot is handed out again, reset. Example: capacity 2 and count
  // 2 return slot 1 once more, and the count stays 2.
  if (resultCount < resultCapacity) ++resultCount;
  SCollisionResult* slot = &results[resultCount - 1];
  slot->reset();
  return slot;
}

// With no results this still points at slot 0; results must not be null.
SCollisionResult* CCollisionInfo::getResult() { return &results[resultCount > 0 ? resultCount - 1 : 0]; }

void CCollisionInfo::resetIntersectionResults() {
  builtInResult.reset();
  resultCount = 0;
}

// Lowering t shrinks the swept box of moving types and clears the results, so only hits at the new
// limit remain.
void CCollisionInfo::updateIntersectT(float newT) {
  t = newT;
  builtInResult.reset();
  resultCount = 0;
  switch (primitiveType) {
    case kCollisionMovingSphere: sphere.calcBoundingBox(&box, t, motion.x, motion.y, motion.z); break;
    case kCollisionMovingCapsule: capsule.calcBoundingBox(&box, t, motion.x, motion.y, motion.z); break;
    case kCollisionMovingCylinder: cylinder.calcBoundingBox(&box, t, motion.x, motion.y, motion.z); break;
    case kCollisionMovingMesh: mesh.calcBoundingBox(&box, t); break;
    case kCollisionStaticMesh: mesh.calcBoundingBox(&box, -1.0f); break;
    case kCollisionCapsule: capsule.calcBoundingBox(&box); break;
    case kCollisionCylinder: cylinder.calcBoundingBox(&box); break;
    case kCollisionBox: obox.calcBoundingBox(&box); break;
    case kCollisionParticle: particle.calcBoundingBox(&box, t); break;
    default: break;   // rays, contact spheres and hulls keep their box
  }
}

void CCollisionInfo::writeHit(SCollisionResult* slot, const CVector& position, const CVector& normal, float key,
                              const SCollisionTri* tri) {
  // The candidate's context is copied into the result. triCopy is overwritten only when a triangle
  // is given, so otherwise it keeps its old value.
  slot->setContext(context);
  slot->position = position;
  slot->normal = normal;
  slot->keyT = key;
  if (tri) slot->triCopy.set(*tri);
}

// ---- filters -----------------------------------------------------------------

bool CCollisionInfo::ignoreActorType(const char* name) {
  if (!name) return false;
  size_t used = std::strlen(ignoredClasses);
  size_t add = std::strlen(name) + (used ? 1 : 0);
  // The check leaves room for the terminator. Example: "Enemy" is 5 characters, and adding "Door"
  // needs 4 plus 1 for the separator, 10 in all, well under 128, giving "Enemy|Door".
  if (used + add >= sizeof(ignoredClasses)) {
    // The field is fixed; a cut name would match other classes, so the name
    // is refused whole.
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCollisionInfo::ignoreActorType - no room for \"%.40s\"\n", name);
    return false;
  }
  if (used) ignoredClasses[used++] = '|';
  std::memcpy(ignoredClasses + used, name, std::strlen(name) + 1);
  return true;
}

// ---- local frames ------------------------------------------------------------

void CCollisionInfo::instance(const CVector& position, const CMatrix& R, CCollisionInfo* local) const {
  // copyCommon copies the motion in the world frame. Moving types and hinted queries rotate it
  // into the local frame below; the others keep the copied values.
  local->copyCommon(*this);
  if (local->resultCapacity < resultCapacity) {
    SCollisionResult* array = new (std::nothrow) SCollisionResult[resultCapacity];
    if (!array) GTFO("CCollision::instance= - Out of memory");
    local->setResultList(array, 0, resultCapacity);
    local->ownsResults = true;
  }
  if (isMovingType(primitiveType) || motionHint) {
    local->motionLength = motionLength;
    local->invMotionLength = invMotionLength;
    local->motionLengthSq = motionLengthSq;
    local->motion = R.xformI2B(motion);
    local->motionDir = motionLength > 0.0f ? R.xformI2B(motionDir) : CVector(0.0f, 0.0f, 0.0f);
  }
  const CVector& m = local->motion;
  switch (primitiveType) {
    case kCollisionRay: local->ray.instance(ray, position, R); break;
    case kCollisionSphere:
      local->sphere.instance(sphere, position, R);
      local->box.setEmpty();
      local->box.add(local->sphere.centre);
      // As in setupSphereODE, the contact sphere's box is built by hand, from the local centre.
      local->box.expand(sphere.radius + kPrimitiveBoxMargin);
      break;
    case kCollisionMovingSphere:
      local->sphere.instance(sphere, position, R);
      local->sphere.calcBoundingBox(&local->box, t, m.x, m.y, m.z);
      break;
    case kCollisionParticle:
      local->particle.instance(particle, position, R);
      local->particle.calcBoundingBox(&local->box, t);
      break;
    case kCollisionMovingCapsule:
      local->capsule.instance(capsule, position, R);
      local->capsule.calcBoundingBox(&local->box, t, m.x, m.y, m.z);
      break;
    case kCollisionMovingCylinder:
      local->cylinder.instance(cylinder, position, R);
      local->cylinder.calcBoundingBox(&local->box, t, m.x, m.y, m.z);
      break;
    case kCollisionCapsule:
      local->capsule.instance(capsule, position, R);
      local->capsule.calcBoundingBox(&local->box);
      break;
    case kCollisionCylinder:
      local->cylinder.instance(cylinder, position, R);
      local->cylinder.calcBoundingBox(&local->box);
      break;
    case kCollisionBox:
      local->obox.instance(obox, position, R);
      local->obox.calcBoundingBox(&local->box);
      break;
    case kCollisionStaticMesh:
      local->mesh.instance(mesh, position, R);
      local->mesh.calcBoundingBox(&local->box, -1.0f);
      break;
    case kCollisionMovingMesh:
      local->mesh.instance(mesh, position, R);
      local->mesh.calcBoundingBox(&local->box, t);
      break;
    case kCollisionConvexHull:
      local->hull.instanceConvexHull(hull, position, R);
      local->hull.calcBoundingBox(&local->box);
      break;
    default: break;
  }
}

void CCollisionInfo::instanceRestore(const CVector& position, const CMatrix& R, const CCollisionInfo& local) {
  // The 1e-5 tolerance treats close limits as one moment. Example: t 1.00001 and local.t 0.4 lower
  // t to 0.4 and clear the old results before the local hits are appended. Equal limits just
  // append.
  if (t < local.t - 1e-5f) return;   // this query already holds a nearer hit
  if (t > local.t + 1e-5f) updateIntersectT(local.t);
  for (int i = 0; i < local.resultCount; ++i) {
    const SCollisionResult& from = local.results[i];
    SCollisionResult* slot = nextResult(from.keyT);
    // Copying stops when this record has no list.
    if (!slot) return;
    *slot = from;
    // xformB2I undoes the local frame: rotate back, then add the frame's position.
    slot->position = R.xformB2I(from.position) + position;
    slot->normal = R.xformB2I(from.normal);
    if (slot->triangle) {
      SCollisionTri& tri = slot->triCopy.tri;
      tri.v0 = R.xformB2I(tri.v0) + position;
      tri.v1 = R.xformB2I(tri.v1) + position;
      tri.v2 = R.xformB2I(tri.v2) + position;
      // The normal is rebuilt from the moved vertices instead of being rotated.
      tri.computeNormal();
    }
  }
}

// ---- rejection ---------------------------------------------------------------

bool CCollisionInfo::trivialRejectSphere(const CVector& c, float r) const {
  switch (primitiveType) {
    case kCollisionRay: {
      // d runs from the ray start to the centre. p is its length along the ray, and m is r² minus
      // the squared distance from the centre to the line.
      CVector d = c - ray.start;
      float e = r * r - d.lengthSq();
      if (e > 0.0f) return false;   // the start lies inside the sphere
      float p = d * ray.dir;
      if (p < 0.0f) return true;
      float m = e + p * p;
      if (m < 0.0f) return true;
      // L is the distance the ray reaches at the current limit. Example: r 1, centre (5,0,0),
      // start at the origin along x, length 10, t 0.3. Then L 3, p 5 and m 1; (5-3)² = 4 exceeds
      // 1, so the sphere is rejected.
      float L = ray.length * t;
      if (p <= L) return false;
      return !((p - L) * (p - L) <= m);
    }
    case kCollisionSphere: {
      float R = r + sphere.radius;
      return R * R < (c - sphere.centre).lengthSq();
    }
    case kCollisionMovingSphere: {
      float R = r + sphere.radius;
      CVector d = c - sphere.centre;
      float p = d * motionDir;
      // q is R² minus the squared distance from the centre to the motion line. The path enters the
      // widened sphere at p-s and leaves it at p+s along the motion.
      float q = p * p + R * R - d.lengthSq();
      if (q < 0.0f) return true;
      float s = sqrtfWii(q);
      if (p - s > motionLength) return true;   // the full motion, not the part up to t
      return p + s < 0.0f;
    }
    case kCollisionParticle: {
      // The sphere is replaced by its bounding cube and tested against the particle's path.
      CBoundingBox3D b;
      b.min = c - CVector(r, r, r);
      b.max = c + CVector(r, r, r);
      return trivialRejectBox(b);
    }
    case kCollisionMovingCylinder:
    case kCollisionMovingCapsule:
    case kCollisionStaticMesh:
    case kCollisionMovingMesh:
    case kCollisionBox:
    case kCollisionCapsule:
    case kCollisionCylinder: return sphereOutsideBox(box, c, r);
    // Any other type, the hull included, rejects every sphere.
    default: return true;
  }
}

bool CCollisionInfo::trivialRejectBox(const CBoundingBox3D& b) const {
  switch (primitiveType) {
    case kCollisionNone: return false;
    case kCollisionRay: {
      // The ray is tested over its full delta, not up to t. A parameter outside 0..1 rejects the
      // box.
      float s = b.rayIntersect(ray.start, ray.delta, nullptr);
      return s > 1.0f || s < 0.0f;
    }
    case kCollisionSphere: return b.distanceSqToPoint(sphere.centre) > sphere.radiusSq;
    case kCollisionParticle: {
      if (boxesDisjoint(box, b)) return true;
      // The list starts as the single interval [0, t] and is narrowed slab by slab; the first
      // empty list rejects.
      SInterval iv[4] = {{0.0f, t}, {0, 0}, {0, 0}, {0, 0}};
      int count = 1;
      const CVector& p = particle.p;
      const CVector& v = particle.v;
      const CVector& a = particle.a;
      for (int k = 0; k < 3; ++k) {
        // Each side is widened by 0.01. The first call keeps times with x ≥ min-0.01, the second x
        // ≤ max+0.01.
        updateIntervalsInsidePlane(&count, iv, 0.01f + p[k] - b.min[k], v[k], a[k]);
        if (count == 0) return true;
        updateIntervalsInsidePlane(&count, iv, 0.01f + b.max[k] - p[k], -v[k], -a[k]);
        if (count == 0) return true;
      }
      return false;
    }
    case kCollisionMovingSphere:
    case kCollisionMovingCylinder:
    case kCollisionMovingCapsule:
    case kCollisionStaticMesh:
    case kCollisionMovingMesh:
    case kCollisionBox:
    case kCollisionCapsule:
    case kCollisionCylinder:
    case kCollisionConvexHull: return boxesDisjoint(box, b);
    // Unknown types are never rejected here, unlike in trivialRejectSphere.
    default: return false;
  }
}

// The intervals must be sorted and disjoint. Example: [0,1] and [2,3] cut to [0.5,2.5] become
// [0.5,1] and [2,2.5].
void intersectInverval(int* count, SInterval* iv, float a, float b) {
  int out = 0;
  for (int i = 0; i < *count; ++i) {
    if (iv[i].start >= b) break;             // this and every later interval lie beyond b
    if (iv[i].end <= a) continue;
    iv[out].start = iv[i].start > a ? iv[i].start : a;
    iv[out].end = iv[i].end < b ? iv[i].end : b;
    ++out;
  }
  *count = out;
}

void updateIntervalsInsidePlane(int* count, SInterval* iv, float c0, float c1, float c2) {
  // With no acceleration f is linear. Outside now (c0 ≤ 0) and moving inwards, it enters at
  // -c0/c1: c0 -1 and c1 2 keep times from 0.5. Inside and moving out, it leaves at -c0/c1. Inside
  // and not moving out, nothing changes.
  if (c2 == 0.0f) {
    if (c0 <= 0.0f) {
      if (c1 <= 0.0f) *count = 0;
      else intersectInverval(count, iv, -c0 / c1, 1e30f);
    } else if (c1 < 0.0f) {
      intersectInverval(count, iv, -1e30f, -c0 / c1);
    }
    return;
  }
  // Roots of c2/2 τ² + c1 τ + c0 = 0 are (-c1 ± √q)/c2. With q ≤ 0 the sign never changes, and c0
  // decides it.
  float q = c1 * c1 - 2.0f * c2 * c0;
  if (q <= 0.0f) {
    if (c0 <= 0.0f) *count = 0;
    return;
  }
  float sq = sqrtfWii(q);
  float r1 = (-c1 - sq) / c2, r2 = (-c1 + sq) / c2;
  if (r1 > r2) { float x = r1; r1 = r2; r2 = x; }
  // Opening downwards, only the times between the roots remain. Example: c0 1, c1 0, c2 -2 give q
  // 4 and roots -1 and 1, so [-1,1] is kept.
  if (c2 < 0.0f) {
    intersectInverval(count, iv, r1, r2);
    return;
  }
  // Opening upwards: the times outside the roots remain, so an interval may
  // split. Each axis splits at most once; the list never grows past 4.
  SInterval next[8];
  int n = 0;
  for (int i = 0; i < *count; ++i) {
    // The part of each interval before r1 and the part after r2 are kept, so one interval can give
    // two.
    if (iv[i].start < r1) next[n++] = {iv[i].start, iv[i].end < r1 ? iv[i].end : r1};
    if (iv[i].end > r2) next[n++] = {iv[i].start > r2 ? iv[i].start : r2, iv[i].end};
  }
  if (n > 4) n = 4;
  for (int i = 0; i < n; ++i) iv[i] = next[i];
  *count = n;
}

// ---- hull entry points -------------------------------------------------------

bool CCollisionInfo::penetrateSphere(const SCollisionSphere& s) {
  // Each entry point returns false at once unless the record holds a hull, so the union is read
  // only as the hull.
  return primitiveType == kCollisionConvexHull && convexHullPenetrateSphere(hull, s);
}
bool CCollisionInfo::penetrateCapsule(const SCollisionCapsule& c) {
  return primitiveType == kCollisionConvexHull && convexHullPenetrateCapsule(hull, c);
}
bool CCollisionInfo::penetratePlane(float nx, float ny, float nz, float d) {
  return primitiveType == kCollisionConvexHull && convexHullPenetratePlane(hull, CVector(nx, ny, nz), d);
}
bool CCollisionInfo::penetrateBox(const SCollisionBox& b) {
  return primitiveType == kCollisionConvexHull && convexHullPenetrateBox(hull, b);
}
bool CCollisionInfo::penetrateConvexHull(const SCollisionConvexHull& h) {
  return primitiveType == kCollisionConvexHull && convexHullPenetrateConvexHull(hull, h);
}
