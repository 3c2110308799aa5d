#pragma once
// The collision query as the physics' convex hull colliders use it.
// not yet built: the collision queries (CCollisionInfo and its primitives);
// only the members the hull colliders use are declared, in the forms the
// queries give them.

#include <cstdint>

#include "core/vector.h"

struct dxGeom;

// The words of the geometry a result came from.
struct SCollisionContext {
  int32_t room;          // the second index word of the hit entity
  int32_t surface;       // surface (ground) type
  int32_t partWord;
};

struct SCollisionResult {
  SCollisionContext context;
  CVector position;
  CVector normal;        // unit, pointing towards the query
  float depth;
  uint8_t valid;         // results without it are skipped by the hull colliders
};

struct SCollisionSphere {
  CVector centre;
  float radius;
  void setup(const CVector& c, float r);
};

struct SCollisionBox {
  CVector position;
  float rotation[12];
  float sides[3];
  void setupODE(const CVector& pos, const float* R12, const float s[3]);
};

struct SCollisionCapsule {
  CVector position;
  float rotation[12];
  float length, radius;
  void setupODE(const CVector& pos, const float* R12, float len, float r);
};

struct SCollisionConvexHull {
  struct SEdge {
    uint8_t v[2];        // first vertex, second vertex
  };
  CVector centre;
  CVector* vertices;
  int32_t vertexCount;
  const uint8_t* faceLists;   // 16 indices per face, 255 ends a shorter list
  int32_t faceCount;
  const SEdge* edges;
  int32_t edgeCount;
  void constructorConvexHull();
  void destructorConvexHull();
  void setupConvexHull(const CVector& c, CVector* verts, int nVerts, const uint8_t* faces, int nFaces,
                       const SEdge* edgeArray, int nEdges);
};

class CCollisionInfo {
public:
  int32_t purpose;
  int32_t ignoredActorCount;  // negative: every actor ignored
  SCollisionResult* results;
  int32_t resultCount;
  int32_t resultCapacity;

  CCollisionInfo() { constructor(); }
  ~CCollisionInfo() { setDefaults(); }
  void constructor();
  void setDefaults();
  void setupConvexHull(dxGeom* geom);
  void setResultList(SCollisionResult* array, int count, int capacity);
  int getResultCount() const { return resultCount; }
  void ignoreAllActors() { ignoredActorCount = -1; }
  bool penetrateSphere(const SCollisionSphere& s);
  bool penetrateCapsule(const SCollisionCapsule& c);
  bool penetratePlane(float nx, float ny, float nz, float d);
  bool penetrateBox(const SCollisionBox& b);
  bool penetrateConvexHull(const SCollisionConvexHull& h);
};
