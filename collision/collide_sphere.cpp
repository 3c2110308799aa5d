// Sphere tests: sweeps against triangles, spheres and tubes; contacts.

#include "collision/collide_main.h"

bool CCollisionInfo::sphereSweepTube(const SCollisionSphere& s, const CVector& a, const CVector& b, float r) {
  SCollisionTube tube;
  tube.setup(a, b, r);
  return sphereSweepTube(s, tube);
}

bool CCollisionInfo::sphereSweepTriangle(const SCollisionSphere& s, const SCollisionTri* tri) {
  return false;   // not yet built: sphere tests
}
bool CCollisionInfo::sphereSweepSphere(const SCollisionSphere& s, const CVector& c, float r) {
  return false;   // not yet built: sphere tests
}
bool CCollisionInfo::sphereSweepTube(const SCollisionSphere& s, const SCollisionTube& tube) {
  return false;   // not yet built: sphere tests
}
bool CCollisionInfo::spherePenetrateTriangle(const SCollisionSphere& s, const SCollisionTri* tri) {
  return spherePenetrateTriangleODE(s, tri);
}
bool CCollisionInfo::spherePenetrateTriangleODE(const SCollisionSphere& s, const SCollisionTri* tri) {
  return false;   // not yet built: sphere tests
}
bool CCollisionInfo::spherePenetrateSphere(const SCollisionSphere& s, const CVector& c, float r) {
  return false;   // not yet built: sphere tests
}
bool CCollisionInfo::spherePenetrateCapsule(const SCollisionSphere& s, const CVector& a, const CVector& b, float r) {
  return false;   // not yet built: sphere tests
}
