#include "collision/seam_physics.h"

#include <cstring>

// not yet built: the collision queries' penetration tests; until they exist a
// query against a convex hull finds nothing.

void SCollisionSphere::setup(const CVector& c, float r) {
  centre = c;
  radius = r;
}
void SCollisionBox::setupODE(const CVector& pos, const float* R12, const float s[3]) {
  position = pos;
  std::memcpy(rotation, R12, sizeof rotation);
  std::memcpy(sides, s, sizeof sides);
}
void SCollisionCapsule::setupODE(const CVector& pos, const float* R12, float len, float r) {
  position = pos;
  std::memcpy(rotation, R12, sizeof rotation);
  length = len;
  radius = r;
}
void SCollisionConvexHull::constructorConvexHull() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
void SCollisionConvexHull::destructorConvexHull() {}
void SCollisionConvexHull::setupConvexHull(const CVector& c, CVector* verts, int nVerts, const uint8_t* faces,
                                           int nFaces, const SEdge* edgeArray, int nEdges) {
  centre = c;
  vertices = verts;
  vertexCount = nVerts;
  faceLists = faces;
  faceCount = nFaces;
  edges = edgeArray;
  edgeCount = nEdges;
}

void CCollisionInfo::constructor() { setDefaults(); }
void CCollisionInfo::setDefaults() {
  purpose = 0;
  ignoredActorCount = 0;
  results = nullptr;
  resultCount = 0;
  resultCapacity = 0;
}
void CCollisionInfo::setupConvexHull(dxGeom* geom) {}
void CCollisionInfo::setResultList(SCollisionResult* array, int count, int capacity) {
  results = array;
  resultCount = count;
  resultCapacity = capacity;
}
bool CCollisionInfo::penetrateSphere(const SCollisionSphere& s) { return false; }
bool CCollisionInfo::penetrateCapsule(const SCollisionCapsule& c) { return false; }
bool CCollisionInfo::penetratePlane(float nx, float ny, float nz, float d) { return false; }
bool CCollisionInfo::penetrateBox(const SCollisionBox& b) { return false; }
bool CCollisionInfo::penetrateConvexHull(const SCollisionConvexHull& h) { return false; }
