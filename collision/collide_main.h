#pragma once
// CCollisionInfo: the collision query record. A caller sets exactly one
// primitive on it, optionally narrows it (stop at first, ignored actors and
// classes, purpose), hands it to the owners of geometry (world walkers, actor
// handlers, the solver's colliders) and reads the results back.
//
// Two faces on one record: game queries keep the single nearest hit along a
// sweep (every accepted hit lowers t through updateIntersectT), contact
// queries (the ...ODE set-ups, SCollisionInfoODE in the design) collect up to
// the capacity of a caller's list of contacts with a depth (createResult).
//
// Invariants: the result list is the built-in slot (capacity 1) or a caller's
// array or an owned array (ownsResults); resultCount <= resultCapacity. The
// primitive union holds the member that primitiveType names; a collide mesh
// (types 10, 11) and a convex hull (23) own arrays, set up and freed only
// through setPrimitiveType. setDefaults releases everything owned; the
// destructor does the same, so a record on the C++ stack leaks nothing.
// Records on 64-bit hosts are larger than the console's word counts (they hold
// pointers) and are copied by assignment only.

#include <cstdint>

#include "collision/collide_primitive.h"
#include "core/bounding_box.h"
#include "core/matrix.h"
#include "core/vector.h"

class CActor;
class CBoundingVolumeNode;
class CCollisionMesh;
struct dxGeom;
struct SEdgeTri;
struct SAxisResult;
struct SCollidePointList;

enum ECollisionPrimitiveType : int32_t {
  kCollisionNone = 0,
  kCollisionRay = 1,
  kCollisionMovingSphere = 3,
  kCollisionParticle = 4,
  kCollisionMovingCylinder = 7,
  kCollisionMovingCapsule = 8,
  kCollisionStaticMesh = 10,
  kCollisionMovingMesh = 11,
  kCollisionBox = 13,
  kCollisionSphere = 14,
  kCollisionCapsule = 15,
  kCollisionCylinder = 16,
  kCollisionConvexHull = 23,
};

inline constexpr float kCollisionInitialT = 1.00001f;       // a hit at the very end of the motion counts
inline constexpr float kCollisionStaticMeshT = 100000.0f;
inline constexpr int kMaxIgnoredActors = 12;
inline constexpr int kIgnoredClassesSize = 128;             // characters, terminator included

// The first three words of a collision context: who owns the geometry.
struct SCollisionEntity {
  CActor* actor;        // actor whose geometry is tested, or null
  int32_t room;         // room index of world geometry, -1 when none
  int32_t breaker;      // breaker index of a breakable's part, -1 when none

  int getType() const;  // 1 actor, 3 breaker, 2 room, 0 nothing
  bool canGetNotified() const { return getType() == 1; }
};

// What the current candidate geometry is; copied into every result.
struct SCollisionContext : SCollisionEntity {
  int32_t carried[7];   // carried unchanged from the query into each result
  int32_t part;         // collision part index, -1
  int32_t surface;      // surface (ground) type, 0
  int32_t partWord;     // the collision part's second word, -1
  int32_t triangle;     // index of the triangle in the list being tested, -1
  int32_t carried2;     // carried unchanged
  const void* leaf;     // tree leaf whose triangles are tested, or null
  dxGeom* geom;         // physics geom tested, or null

  void reset();         // the reset values above; the carried words are kept
};

struct SCollisionResult {
  SCollisionContext context;
  CVector position;                 // world space; FLT_MAX when reset
  CVector normal;                   // unit, pointing towards the query; zero when reset
  float depth;                      // penetration depth of a contact
  const SCollisionTri* triangle;    // source triangle of a contact, or null
  int32_t faceIndex;                // collide-mesh face that made the contact, -1
  int32_t facePointCount;           // contact points that face produced, 0
  bool edgeFlag;                    // 1; cleared for an edge shared with an earlier result
  float rangeMin, rangeMax;         // FLT_MAX, -FLT_MAX
  float keyT;                       // sweep parameter (not reset)
  SResultTri triCopy;               // copy of the hit triangle (not reset)

  SCollisionResult() = default;     // does nothing
  void reset();
  void setContext(const SCollisionContext& c) { context = c; }
};

// The contact notice queued for actors and the game base. A plain host record
// (larger than the console's 256 bytes since it holds pointers): a result,
// the other party and the tail filled by the solver and the game base.
struct SCollisionNotify {
  SCollisionResult result;
  SCollisionEntity other;           // null, -1, -1 on reset
  int32_t words[7];
  CVector vectors[2];               // zero on reset
  float values[3];                  // 0, 0.5, 0 on reset
  uint8_t flags[3];                 // 1, 1 on reset; the third 1 from the constructor

  SCollisionNotify() { reset(); flags[2] = 1; }
  void reset();
  void setResult(const SCollisionResult& r) { result = r; }
};

struct SInterval {
  float start, end;
};

class CCollisionInfo {
public:
  static constexpr uint32_t meshType = 0x01421c00;        // types whose primitive is a collide mesh
  static constexpr uint32_t convexHullType = 0x00800000;  // the convex hull type

  // ---- fields, in the record's order ----
  int32_t primitiveType;            // ECollisionPrimitiveType
  CBoundingBox3D box;               // world box of the primitive over its motion up to t
  union {
    SCollisionRay ray;
    SCollisionSphere sphere;
    SCollisionParticle particle;
    SCollisionCapsule capsule;
    SCollisionCylinder cylinder;
    SCollisionBox obox;
    SCollisionCollideMesh mesh;
    SCollisionConvexHull hull;
  };
  bool motionHint;                  // velocity hint in the motion fields of a static contact query
  float motionLength;               // 0 when none
  float invMotionLength;            // 0 when none
  float motionLengthSq;
  CVector motion;                   // sweep vector (feet) or hint velocity
  CVector motionDir;                // unit motion; zero when none
  SCollisionResult* results;        // built-in slot or a caller's list
  int32_t resultCount;
  int32_t resultCapacity;
  SCollisionContext context;
  bool ownsResults;
  int32_t purpose;                  // index into the world's ignored room-part flags, 0
  int32_t roomPartIgnoreFlags;      // -1: use the purpose's entry
  CActor* sourceActor;
  bool oneSided;                    // ray tests accept front faces only
  bool stopAtFirst;
  bool ignoreWorld;
  bool ignoreBreakables;
  float startT;                     // lower end of the accepted sweep range
  float t;                          // sweep limit
  float candidateT;                 // collide-mesh sweep's candidate fraction
  SCollisionResult builtInResult;
  const SCollisionTri* currentTri;  // triangle a sweep's sub-tests are working on
  int32_t ignoredActorCount;        // 0..12; negative: every actor ignored
  CActor* ignoredActors[kMaxIgnoredActors];
  char ignoredClasses[kIgnoredClassesSize];   // '|'-separated class expression

  // ---- life cycle and copies ----
  CCollisionInfo() { constructor(); }
  CCollisionInfo(const CCollisionInfo& other) { constructor(); *this = other; }
  ~CCollisionInfo() { setDefaults(); }
  void constructor();
  void setDefaults();
  CCollisionInfo& operator=(const CCollisionInfo& other);   // fatal "CCollision::operator= - Out of memory"
  void copyCommon(const CCollisionInfo& other);
  void setPrimitiveType(int type);
  int getPrimitiveType() const { return primitiveType; }

  // ---- set-ups ----
  void setupRay(const CVector& start, const CVector& end);
  void setupMovingSphere(const CVector& centre, float radius, const CVector& motion);
  void setupParticle(const CVector& position, const CVector& velocity, const CVector& acceleration, float duration);
  void setupCapsule(const CVector& a, const CVector& b, float radius);
  void setupCapsule(const CVector& a, const CVector& b, float radius, const CVector& motion);
  void setupCylinder(const CVector& a, const CVector& b, float radius);
  void setupCylinder(const CVector& a, const CVector& b, float radius, const CVector& motion);
  // rotation: columns are the box's axes; world = position + rotation * local.
  void setupOrientedBox(const CBoundingBox3D& localBox, const CVector& position, const CMatrix& rotation,
                        const CVector& motion);
  void setupSphereODE(const CVector& centre, float radius);
  void setupCapsuleODE(const CVector& position, const float* R12, float length, float radius);
  void setupCylinderODE(const CVector& position, const float* R12, float length, float radius);
  void setupBoxODE(const CVector& position, const float* R12, const float sides[3]);
  void setupBoxHintODE(const CVector& position, const float* R12, const float sides[3], float vx, float vy, float vz);
  // From a physics geom's shape (defined with the geoms, physics/collide_geom_query.cpp).
  void setupConvexHull(dxGeom* geom);
  void setupGeomODE(dxGeom* geom);

  // ---- results ----
  void setResultList(SCollisionResult* array, int count, int capacity);
  SCollisionResult* nextResult(float key);
  SCollisionResult* getResult();
  int getResultCount() const { return resultCount; }
  void resetIntersectionResults();
  void updateIntersectT(float newT = kCollisionInitialT);

  // ---- filters ----
  // The actor filters read the actors' flags and classes (framework/collide_actor_filter.cpp).
  void ignoreActor(CActor* actor);
  void ignoreAllActors() { ignoredActorCount = -1; }
  bool areAllActorsIgnored() const { return ignoredActorCount < 0; }
  bool isActorIgnored(const CActor* actor) const;
  bool ignoreActorType(const char* name);   // false (list unchanged) when the name would not fit

  // ---- local frames (rotation columns are the frame's axes) ----
  void instance(const CVector& position, const CMatrix& rotation, CCollisionInfo* local) const;
  void instanceRestore(const CVector& position, const CMatrix& rotation, const CCollisionInfo& local);

  // ---- rejection ----
  bool trivialRejectSphere(const CVector& c, float r) const;
  bool trivialRejectBox(const CBoundingBox3D& b) const;

  // ---- hull contact entry points (false for every type but 23) ----
  bool penetrateSphere(const SCollisionSphere& s);
  bool penetrateCapsule(const SCollisionCapsule& c);
  bool penetratePlane(float nx, float ny, float nz, float d);
  bool penetrateBox(const SCollisionBox& b);
  bool penetrateConvexHull(const SCollisionConvexHull& h);

  // ---- accessors ----
  const SCollisionRay& getRay() const { return ray; }
  const SCollisionSphere& getSphere() const { return sphere; }
  const SCollisionCollideMesh& getMesh() const { return mesh; }
  const CVector& getDelta() const { return motion; }

  // ---- dispatch over geometry ----
  bool intersectTriList(const SCollisionTri* tris, int count);
  bool intersectTriListODE(const SCollisionTri* tris, int count);
  bool intersectTriangle(const SCollisionTri* tri);
  bool intersectBVT(CBoundingVolumeNode* node);
  bool intersectCollisionMesh(CCollisionMesh* mesh);
  bool intersectBox(const CBoundingBox3D& b);
  bool intersectSphere(const CVector& c, float r);
  bool intersectCylinder(const CVector& a, const CVector& b, float r);
  bool intersectCapsule(const CVector& a, const CVector& b, float r);
  static bool triIntersectBox(const CBoundingBox3D& b, const SCollisionTri* tri);
  bool rayIntersectTriangle(const SCollisionRay& r, const SCollisionTri* tri);
  bool particleIntersectTriangle(const SCollisionParticle& p, const SCollisionTri* tri);
  bool rayIntersectCylinder(const SCollisionRay& r, const SCollisionCylinder& c);
  bool cylinderIntersectTriangle(const SCollisionCylinder& c, const SCollisionTri* tri);

  // ---- solver contacts and tube sweeps ----
  bool createResult(float px, float py, float pz, float nx, float ny, float nz, float depth,
                    const SCollisionTri* tri, float rangeMin, float rangeMax, const char* tag);
  bool tubeSweepSphere(const SCollisionTube& tube, const SCollisionSphere& s);
  bool tubeSweepTube(const SCollisionTube& tube, const CVector& a, const CVector& b, float r);

  // ---- sphere tests ----
  bool sphereSweepTriangle(const SCollisionSphere& s, const SCollisionTri* tri);
  // approach = (motion direction . n) x motion length (negative).
  bool sphereSweepTriangle_passedTrivialReject(const SCollisionSphere& s, const SCollisionTri* tri, float approach);
  bool sphereSweepSphere(const SCollisionSphere& s, const CVector& c, float r);
  bool sphereSweepTube(const SCollisionSphere& s, const CVector& a, const CVector& b, float r);
  bool sphereSweepTube(const SCollisionSphere& s, const SCollisionTube& tube);
  bool spherePenetrateTriangle(const SCollisionSphere& s, const SCollisionTri* tri);
  bool spherePenetrateTriangleODE(const SCollisionSphere& s, const SCollisionTri* tri);
  bool spherePenetrateSphere(const SCollisionSphere& s, const CVector& c, float r);
  bool spherePenetrateCapsule(const SCollisionSphere& s, const CVector& a, const CVector& b, float r);

  // ---- box, capsule, mesh and cylinder tests ----
  bool boxPenetrateTriangle(const SCollisionBox& b, const SCollisionTri* tri);
  bool boxClipFaceReportResults(const SCollisionBox& b, int face, const SCollisionTri* tri, const CVector& normal,
                                float depth);
  bool capsulePenetrateTriangle(const SCollisionCapsule& c, const SCollisionTri* tri);
  // Codes: 0 a contact was added, 1 nothing here (the end spheres still run),
  // 2 the capsule cannot touch the triangle.
  int tubePenetrateTriangle_NonParallel(const SCollisionTube& tube, const SCollisionTri* tri);
  int tubePenetrateTriangle_Parallel(const SCollisionTube& tube, const SCollisionTri* tri);
  int tubePenetrateTriangleEdge_Parallel(const SCollisionTube& tube, const SCollisionTri* tri);
  bool capsulePenetrateTriangle_SphereInternal(const CVector& P, float R, const SCollisionTri* tri, float D2,
                                               float s, float t);
  bool capsuleSweepTriangle(const SCollisionCapsule& c, const SCollisionTri* tri);
  bool meshIntersectTriangle(SCollisionCollideMesh& m, const SCollisionTri* tri);
  bool meshSweepTriangle(SCollisionCollideMesh& m, const SCollisionTri* tri);
  // First contact of one mesh face with the triangle along the motion: writes
  // candidateT and the points; true when the candidate improves on t.
  bool bisectmotion(SCollisionCollideMesh& m, int face, const SEdgeTri& tri, SCollidePointList* list);
  static constexpr float kNearTolSq = 1.0000001e-06f;     // contact points closer than this are one
  static constexpr float kTimeOverlapRange = 1e-05f;      // contact fractions closer than this are one moment
  static constexpr float kLengthTolSq = 1e-04f;           // static mesh distance tolerance
  bool cylinderPenetrateTriangle(const SCollisionCylinder& c, const SCollisionTri* tri);
  bool cylinderSweepTriangle(const SCollisionCylinder& c, const SCollisionTri* tri);
  // Contact builders of the cylinder test; tri is the caller's triangle, the
  // contacts' source.
  bool resultClipTriToCyl(const SAxisResult& res, const SCollisionCylinder& c, const SEdgeTri& st,
                          const SCollisionTri* tri);
  bool resultCylAxis_Tri(const SCollisionCylinder& c, const SEdgeTri& st, const SCollisionTri* tri);
  bool resultCylCap_Tri(const SCollisionCylinder& c, const SEdgeTri& st, const SCollisionTri* tri);

  // ---- convex hull tests ----
  bool rayIntersectConvexHull(const SCollisionRay& r, SCollisionConvexHull& h);
  bool convexHullPenetratePlane(SCollisionConvexHull& h, const CVector& n, float d);
  bool convexHullPenetrateSphere(SCollisionConvexHull& h, const SCollisionSphere& s);
  bool convexHullPenetrateCapsule(SCollisionConvexHull& h, const SCollisionCapsule& c);
  bool convexHullPenetrateBox(SCollisionConvexHull& h, const SCollisionBox& b);
  bool convexHullPenetrateConvexHull(SCollisionConvexHull& h, const SCollisionConvexHull& other);
  bool convexHullPenetrateTriangle(SCollisionConvexHull& h, const SCollisionTri* tri);

  // ---- contact reporting from chosen features (planes built on the hulls) ----
  bool chClipFaceReportResults(const SCollisionConvexHull& a, const SCollisionConvexHull& b, int faceA, int faceB,
                               const CVector& normal, float depth);
  bool chClipFaceReportResults(const SCollisionConvexHull& a, const SCollisionBox& b, int faceA, int boxFace,
                               const CVector& normal, float depth);
  bool clipFaceReportResults(const uint8_t* faceList, int vertCount, const CVector* verts, const SCollisionTri* tri,
                             const CVector& normal, float depth);
  bool chClipEdgeReportResults(CVector p0, CVector p1, int face, const SCollisionConvexHull& h, const CVector& normal,
                               float depth);
  bool chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionBox& b, int boxFace, const CVector& normal,
                               float depth);
  bool chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionTri* tri, const CVector& normal,
                               float largestDepth);
  bool chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionTri* tri, int triEdge, int face,
                               const SCollisionConvexHull& h, const CVector& normal, float depth);
  bool chEdgeEdge(const CVector& s1, const CVector& d1, const CVector& s2, const CVector& d2, const CVector& normal,
                  float depth, const SCollisionTri* tri);

private:
  void storeMotion(const CVector& m);
  void writeHit(SCollisionResult* slot, const CVector& position, const CVector& normal, float key,
                const SCollisionTri* tri);
};

// The contact side of the query is the same record under its design name.
using SCollisionInfoODE = CCollisionInfo;

// Keeps the times of a ballistic path inside one slab: f(tau) = c0 + c1 tau +
// c2 tau^2 / 2 >= 0. The list (increasing, disjoint) has room for 4 intervals.
void updateIntervalsInsidePlane(int* count, SInterval* intervals, float c0, float c1, float c2);
// Cuts the intervals to [a, b], dropping the ones that fall outside.
void intersectInverval(int* count, SInterval* intervals, float a, float b);
