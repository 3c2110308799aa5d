#pragma once
// The collision query as the physics' convex hull colliders use it.
// not yet built: the collision queries (CCollisionInfo and its primitives);
// only the members the hull colliders use are declared.

#include <cstdint>

struct dxGeom;

struct SCollisionResult {
  float position[3];
  float normal[3];
  float depth;
  float t;
  uint8_t valid;           // results without it are skipped
  int32_t surface;         // collision context words of the hit
  int32_t entityIndex;
  int32_t part;
};

struct SCollisionSphere {
  float centre[3];
  float radius;
  void setup(const float* c, float r);
};

struct SCollisionBox {
  float position[3];
  float rotation[12];
  float sides[3];
  void setupODE(const float* p, const float* R, const float* s);
};

struct SCollisionCapsule {
  float position[3];
  float rotation[12];
  float length, radius;
  void setupODE(const float* p, const float* R, float len, float r);
};

struct SCollisionConvexHull {
  struct SEdge {
    uint8_t v0, v1;
  };
  const float* centre;
  const float* vertices;
  int32_t vertexCount;
  const uint8_t* faces;    // 16 indices per face, 255 ends a shorter list
  int32_t faceCount;
  const SEdge* edges;
  int32_t edgeCount;
  void constructorConvexHull();
  void destructorConvexHull();
  void setupConvexHull(const float* c, const float* v, int nv, const uint8_t* f, int nf, const SEdge* e, int ne);
};

class CCollisionInfo {
public:
  int32_t purpose;
  int32_t ignoreCount;
  SCollisionResult* results;
  int32_t resultCount;
  int32_t resultCapacity;

  void constructor();
  void setDefaults();
  void setupConvexHull(dxGeom* convexGeom);
  void penetrateSphere(SCollisionSphere& sphere);
  void penetrateBox(SCollisionBox& box);
  void penetrateCapsule(SCollisionCapsule& capsule);
  void penetratePlane(float nx, float ny, float nz, float negD);
  void penetrateConvexHull(SCollisionConvexHull& hull);
};

struct SCollisionInfoODE {
  static void setResultList(CCollisionInfo& info, SCollisionResult* results, int count, int capacity);
};
