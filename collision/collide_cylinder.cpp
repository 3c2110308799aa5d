// Cylinder against a triangle: contacts and sweeps.

#include "collision/collide_main.h"

bool CCollisionInfo::cylinderPenetrateTriangle(const SCollisionCylinder& c, const SCollisionTri* tri) {
  return false;   // not yet built: cylinder tests
}
bool CCollisionInfo::cylinderSweepTriangle(const SCollisionCylinder& c, const SCollisionTri* tri) {
  return false;   // not yet built: cylinder tests
}
