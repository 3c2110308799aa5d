// Convex hull tests: ray, plane, sphere, capsule, box, hull and triangle.

#include "collision/collide_main.h"

bool CCollisionInfo::rayIntersectConvexHull(const SCollisionRay& r, SCollisionConvexHull& h) {
  return false;   // not yet built: convex hull tests
}
bool CCollisionInfo::convexHullPenetratePlane(SCollisionConvexHull& h, const CVector& n, float d) {
  return false;   // not yet built: convex hull tests
}
bool CCollisionInfo::convexHullPenetrateSphere(SCollisionConvexHull& h, const SCollisionSphere& s) {
  return false;   // not yet built: convex hull tests
}
bool CCollisionInfo::convexHullPenetrateCapsule(SCollisionConvexHull& h, const SCollisionCapsule& c) {
  return false;   // not yet built: convex hull tests
}
bool CCollisionInfo::convexHullPenetrateBox(SCollisionConvexHull& h, const SCollisionBox& b) {
  return false;   // not yet built: convex hull tests
}
bool CCollisionInfo::convexHullPenetrateConvexHull(SCollisionConvexHull& h, const SCollisionConvexHull& other) {
  return false;   // not yet built: convex hull tests
}
bool CCollisionInfo::convexHullPenetrateTriangle(SCollisionConvexHull& h, const SCollisionTri* tri) {
  return false;   // not yet built: convex hull tests
}
