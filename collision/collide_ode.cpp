// Solver contacts (createResult) and the tube sweeps.

#include "collision/collide_main.h"

bool CCollisionInfo::createResult(float px, float py, float pz, float nx, float ny, float nz, float depth,
                                  const SCollisionTri* tri, float rangeMin, float rangeMax, const char* tag) {
  return false;   // not yet built: solver contact results
}

bool CCollisionInfo::tubeSweepSphere(const SCollisionTube& tube, const SCollisionSphere& s) {
  return false;   // not yet built: tube sweeps
}

bool CCollisionInfo::tubeSweepTube(const SCollisionTube& tube, const CVector& a, const CVector& b, float r) {
  return false;   // not yet built: tube sweeps
}
