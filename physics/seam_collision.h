#pragma once
// not yet built: the geom accessors that the collision query set-ups read
// (GeomGetClass, GeomGetPosition, GeomGetRotation, the shape parameters and
// the geom's bounding box). The physics geom issue replaces these least bodies
// with the real geoms; until then no geom exists and every accessor answers
// an empty value.

#include <cstdint>

#include "collision/collide_primitive.h"

struct dxGeom;

// 0 sphere, 1 box, 2 capsule, 3 cylinder, 4 convex hull.
inline int GeomGetClass(dxGeom* g) { return -1; }
inline const float* GeomGetPosition(dxGeom* g) {
  static const float kZero[4] = {0, 0, 0, 0};
  return kZero;
}
inline const float* GeomGetRotation(dxGeom* g) {   // 3 x 4, columns are the body axes
  static const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  return kIdentity;
}
inline float GeomSphereGetRadius(dxGeom* g) { return 0.0f; }
inline void GeomBoxGetLengths(dxGeom* g, float sides[3]) { sides[0] = sides[1] = sides[2] = 0.0f; }
inline void GeomCapsuleGetParams(dxGeom* g, float* radius, float* length) { *radius = *length = 0.0f; }
inline void GeomCylinderGetParams(dxGeom* g, float* radius, float* length, dxGeom** convex) {
  *radius = *length = 0.0f;
}
inline void GeomConvexGetParams(dxGeom* g, CVector** vertices, int* vertexCount, uint8_t** faces, int* faceCount,
                                SCollisionConvexHull::SEdge** edges, int* edgeCount, CVector* centre) {
  *vertices = nullptr;
  *vertexCount = 0;
  *faces = nullptr;
  *faceCount = 0;
  *edges = nullptr;
  *edgeCount = 0;
  centre->zero();
}
// The geom's box: min x, max x, min y, max y, min z, max z.
inline void GeomGetAABB(dxGeom* g, float aabb[6]) {
  for (int i = 0; i < 6; ++i) aabb[i] = 0.0f;
}
