// Capsule against a triangle: contacts and sweeps.

#include "collision/collide_main.h"

bool CCollisionInfo::capsulePenetrateTriangle(const SCollisionCapsule& c, const SCollisionTri* tri) {
  return false;   // not yet built: capsule tests against triangles
}
bool CCollisionInfo::capsuleSweepTriangle(const SCollisionCapsule& c, const SCollisionTri* tri) {
  return false;   // not yet built: capsule tests against triangles
}
