// Oriented box against a triangle: contacts for the solver.

#include "collision/collide_main.h"

bool CCollisionInfo::boxPenetrateTriangle(const SCollisionBox& b, const SCollisionTri* tri) {
  return false;   // not yet built: box tests against triangles
}
