#include "collision/seam_physics.h"

#include <cstring>

// not yet built: the collision queries' penetration tests; until they exist a
// query against a convex hull finds nothing.

void SCollisionSphere::setup(const float* c, float r) {
  std::memcpy(centre, c, sizeof centre);
  radius = r;
}
void SCollisionBox::setupODE(const float* p, const float* R, const float* s) {
  std::memcpy(position, p, sizeof position);
  std::memcpy(rotation, R, sizeof rotation);
  std::memcpy(sides, s, sizeof sides);
}
void SCollisionCapsule::setupODE(const float* p, const float* R, float len, float r) {
  std::memcpy(position, p, sizeof position);
  std::memcpy(rotation, R, sizeof rotation);
  length = len;
  radius = r;
}
void SCollisionConvexHull::constructorConvexHull() { std::memset(this, 0, sizeof *this); }
void SCollisionConvexHull::destructorConvexHull() {}
void SCollisionConvexHull::setupConvexHull(const float* c, const float* v, int nv, const uint8_t* f, int nf,
                                           const SEdge* e, int ne) {
  centre = c;
  vertices = v;
  vertexCount = nv;
  faces = f;
  faceCount = nf;
  edges = e;
  edgeCount = ne;
}

void CCollisionInfo::constructor() { setDefaults(); }
void CCollisionInfo::setDefaults() {
  purpose = 0;
  ignoreCount = 0;
  results = nullptr;
  resultCount = 0;
  resultCapacity = 0;
}
void CCollisionInfo::setupConvexHull(dxGeom* convexGeom) {}
void CCollisionInfo::penetrateSphere(SCollisionSphere& sphere) {}
void CCollisionInfo::penetrateBox(SCollisionBox& box) {}
void CCollisionInfo::penetrateCapsule(SCollisionCapsule& capsule) {}
void CCollisionInfo::penetratePlane(float nx, float ny, float nz, float negD) {}
void CCollisionInfo::penetrateConvexHull(SCollisionConvexHull& hull) {}

void SCollisionInfoODE::setResultList(CCollisionInfo& info, SCollisionResult* results, int count, int capacity) {
  info.results = results;
  info.resultCount = count;
  info.resultCapacity = capacity;
}
