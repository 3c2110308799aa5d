#pragma once
// Geoms and spaces: the collision shapes hanging off bodies, the spaces that
// list them, and the ContactGeom record the colliders write.
//
// Invariants:
// - A geom's rotation and position pointers always point at its current
//   world pose: its body's pose, its own pose block (placeable geoms without a
//   body), or its SGeomTransform's final pose.
// - A geom on a body is threaded into the body's geom list (firstGeom,
//   bodyNext); a geom in a space is in that space's list, with spaceLink the
//   address of the pointer that holds it.
// - Dirty geoms (flag 1) gather at the front of their space's list.

#include <cstdint>

#include "physics/math_and_rotation.h"

class CActor;
struct dxBody;
struct dxSpace;
struct dxJointContactGroup;

enum : uint32_t {
  kGeomDirty = 0x1,
  kGeomAABBBad = 0x2,
  kGeomPlaceable = 0x4,
  kGeomEnabled = 0x8,
  kGeomWorldTested = 0x10,
  kGeomMovedSinceWorldTest = 0x20,
};

enum EGeomClass : int32_t {
  dSphereClass = 0,
  dBoxClass = 1,
  dCapsuleClass = 2,
  dCylinderClass = 3,
  dConvexClass = 4,
  dPlaneClass = 5,
  dSetClass = 6,
  dSpaceClass = 9,
  dGeomNumClasses = 10,
};

typedef int32_t EGeomMaterial;

struct ContactGeom {
  dVector3 pos;          // world position
  dVector3 normal;       // unit, from the second geom of the call towards the first
  float depth;           // positive for overlap
  int32_t surface;       // context words of the query hit that made the contact
  int32_t entityIndex;
  int32_t part;
};

struct SGeomTransform {
  dMatrix3 finalRotation;
  dVector3 finalPosition;
  dVector3 previousPosition;
  dMatrix3 localRotation;
  dVector3 localPosition;
  float* referenceRotation;
  float* referencePosition;
};

typedef void (*dxGeomContactCallback)(void* context, const dxJointContactGroup* group);
typedef bool (*dxGeomCollideFilter)(void* context, struct dxGeom* a, struct dxGeom* b);
typedef void (*dxNearCallback)(void* data, struct dxGeom* a, struct dxGeom* b);

struct dxGeom {
  int32_t classNumber;
  int32_t sweepSlot;             // -1: not in the sweep table
  EGeomMaterial material;
  dxGeom* next;                  // next in the space
  dxGeom** spaceLink;
  dxSpace* parentSpace;
  uint32_t flags;
  float aabb[6];                 // min x, max x, min y, max y, min z, max z
  CActor* actor;
  int32_t groundType;
  dxBody* body;
  dxGeom* bodyNext;
  float* rotation;               // 3 x 4
  float* position;
  float* previousPosition;
  int32_t islandStamp;
  void* notifyContext;
  dxGeomContactCallback notifyContactCallback;
  float notifyContactThreshold;  // ft/s
  dxGeomCollideFilter collideFilter;
  SGeomTransform* transform;
  uint32_t categoryBits;
  uint32_t collideBits;
  int32_t roomPartIgnoreMask;

  dxGeom(dxSpace* space, int placeable);
  virtual ~dxGeom();
  virtual void computeAABB() = 0;
  virtual int AABBTest(dxGeom* other, const float* box) { return 1; }
};

struct dxSpace : dxGeom {
  int32_t geomCount;
  dxGeom* firstGeom;
  int32_t cleanup;               // 1: destroying the space destroys its geoms
  int32_t currentIndex;
  dxGeom* currentGeom;
  int32_t lockCount;

  explicit dxSpace(dxSpace* parent);
  ~dxSpace() override;
  void computeAABB() override;
  virtual dxGeom* getGeom(int index);
  virtual void add(dxGeom* geom);
  virtual void remove(dxGeom* geom);
  virtual void dirty(dxGeom* geom);
  virtual void cleanGeoms() = 0;
  virtual int getSizeInBytes() = 0;
  virtual void collide(void* data, dxNearCallback callback) = 0;
  virtual void collide2(void* data, dxGeom* geom, dxNearCallback callback) = 0;
};

// Geoms are made by their class's create function (ourMalloc2 and placement
// construction) and destroyed here; null is ignored.
void GeomDestroy(dxGeom* geom);
void GeomMoved(dxGeom* geom);
void GeomSetBody(dxGeom* geom, dxBody* body);
dxBody* GeomGetBody(const dxGeom* geom);
dxGeom* GeomGetBodyNext(const dxGeom* geom);
// Brings an offset-transformed geom's final pose up to date from its
// reference; `explicitPlacement` also copies the result into the previous
// position, so that a placement never reads as motion.
void geomUpdateTransformPose(dxGeom* geom, bool explicitPlacement);

// ---------------------------------------------------------------- operations

// A pair function: fills up to (flags & 0xFFFF) records (some pair functions
// return more, up to 12) at `stride` bytes apart; returns how many.
typedef int dColliderFn(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);

struct dColliderEntry {
  dColliderFn* fn;
  int16_t reverse;       // 1: fn takes the geoms in the other order
  int16_t contactCount;  // nominal; -1 none (never read)
};

extern dColliderEntry colliders[dGeomNumClasses][dGeomNumClasses];
extern int colliders_initialized;

void initColliders();
int Collide(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);
inline ContactGeom* contactAt(ContactGeom* base, int i, int stride) {
  return reinterpret_cast<ContactGeom*>(reinterpret_cast<char*>(base) + i * stride);
}

int GeomGetClass(const dxGeom* geom);
void GeomSetPosition(dxGeom* geom, float x, float y, float z);
void GeomSetRotation(dxGeom* geom, const float* R);
const float* GeomGetPosition(const dxGeom* geom);
const float* GeomGetRotation(const dxGeom* geom);
SGeomTransform* CreateGeomTransform();
void GeomCreateTransform(dxGeom* geom, const float* localPosition, const float* localRotation);
void GeomSetTransform(dxGeom* geom, SGeomTransform* transform);
int GeomIsTransformed(const dxGeom* geom);
const float* GeomGetTransformPosition(const dxGeom* geom);
void GeomSetTransformPosition(dxGeom* geom, float x, float y, float z);
void GeomSetCategoryBits(dxGeom* geom, uint32_t bits);
void GeomSetCollideBits(dxGeom* geom, uint32_t bits);
uint32_t GeomGetCollideBits(const dxGeom* geom);
void GeomEnable(dxGeom* geom);
void GeomDisable(dxGeom* geom);
int GeomIsEnabled(const dxGeom* geom);
void GeomSetMaterial(dxGeom* geom, EGeomMaterial material);
EGeomMaterial GeomGetMaterial(const dxGeom* geom);
void GeomSetGroundType(dxGeom* geom, int groundType);
int GeomGetGroundType(const dxGeom* geom);
void GeomSetActor(dxGeom* geom, CActor* actor);
CActor* GeomGetActor(const dxGeom* geom);
void GeomSetNotifyContext(dxGeom* geom, void* context);
void GeomSetNotifyContactCallback(dxGeom* geom, dxGeomContactCallback callback);
void GeomSetNotifyContactThreshold(dxGeom* geom, float threshold);
void GeomSetCollideFilterCallback(dxGeom* geom, dxGeomCollideFilter callback);
int GeomGetSizeInBytes(const dxGeom* geom);
// The geom's cached box: min x, max x, min y, max y, min z, max z (as left by
// its last computeAABB).
void GeomGetAABB(const dxGeom* geom, float aabb[6]);

void SpaceAdd(dxSpace* space, dxGeom* geom);
void SpaceRemove(dxSpace* space, dxGeom* geom);
void SpaceCollide(dxSpace* space, void* data, dxNearCallback callback);
void SpaceDestroy(dxSpace* space);
