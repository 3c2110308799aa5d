#pragma once
// Convex hull geoms (class 4): a triangle mesh merged into polygonal faces,
// one representative edge per edge direction and an interior centre.
//
// Limits of the hull data: vertex indices 0-254 (255 ends a face list), at
// most 36 faces of at most 16 vertices, 28 edges in a face's edge list while
// merging, 48 edge directions of at most 16 edges each. A mesh past any limit
// stops the program with a fatal report naming it, as other build failures do.

#include <cstdint>

#include "core/vector.h"
#include "physics/collision_kernel.h"
#include "physics/mass.h"

#include "collision/collide_main.h"
#include "collision/collide_primitive.h"

using SCollisionConvexHullEdge = SCollisionConvexHull::SEdge;

struct dxConvex : dxGeom {
  dVector3 localCentre;
  dVector3 worldCentre;
  float minDistOut;
  float* localVertices;          // 3 floats each, own block
  float* worldVertices;          // start of the combined block: vertices, faces, edges
  int32_t vertexCount;
  uint8_t* faces;                // 16 indices per face, 255 ends a shorter list
  int32_t faceCount;
  SCollisionConvexHullEdge* edges;
  int32_t edgeCount;

  explicit dxConvex(dxSpace* space);
  ~dxConvex() override;
  void setParams(const float* vertices, int vertexCount, const uint16_t* triangles, int triangleCount,
                 char* errorText, bool* errorFlag);
  void computeAABB() override;
  void computeAABB(const float* R, const float* position);
  void freeHull();
};

// errorText, when given, has room for 128 bytes.
dxGeom* CreateConvex(dxSpace* space, const float* vertices, int vertexCount, const uint16_t* triangles,
                     int triangleCount, char* errorText, bool* errorFlag);
void GeomConvexGetParams(const dxGeom* geom, const float** vertices, int* vertexCount, const uint8_t** faces,
                         int* faceCount, const SCollisionConvexHullEdge** edges, int* edgeCount,
                         const float** centre);
// The same with the vertices as CVector triples (the layout of the world
// vertex block) and the centre copied out.
void GeomConvexGetParams(const dxGeom* geom, CVector** vertices, int* vertexCount, uint8_t** faces, int* faceCount,
                         SCollisionConvexHullEdge** edges, int* edgeCount, CVector* centre);
void GeomConvexGetParamsLocal(const dxGeom* geom, const float** vertices, int* vertexCount, const uint8_t** faces,
                              int* faceCount, const SCollisionConvexHullEdge** edges, int* edgeCount,
                              const float** centre);
float GeomConvexMinDistOut(const dxGeom* geom);

void massUniformDensityConvex(Mass* m, const float* vertices, int vertexCount, const uint16_t* triangles,
                              int triangleCount);
void MassSetConvex(Mass* m, float density, const float* vertices, int vertexCount, const uint16_t* triangles,
                   int triangleCount);
void MassSetConvexTotal(Mass* m, float total, const float* vertices, int vertexCount, const uint16_t* triangles,
                        int triangleCount);

// Sets `info` up for a query against the hull (purpose 10, every actor
// ignored, the 12 records of `results`); always 1.
int setupInfoConvex(CCollisionInfo& info, SCollisionResult* results, dxGeom* convex);
// The valid results among the first min(count, 12) as contacts; returns how many.
int processContactList(CCollisionInfo* info, dxGeom* g1, dxGeom* g2, ContactGeom* contacts, int stride, int flag);

// Hull o1 against the hull h2 (in its world pose); `other` is the geom the
// contacts name as the second (h2 itself, or the cylinder that owns it).
int CollideConvexHullPair(dxGeom* o1, dxConvex* h2, ContactGeom* contacts, int stride, dxGeom* other);

dColliderFn CollideConvexSphere, CollideConvexPlane, CollideConvexBox, CollideConvexCapsule,
    CollideConvexConvex;
