/*
 * Collision queries on bounding-volume nodes: the ray, moving-sphere, particle and box tests all
 * return false, reporting no hit, and the triangle-list gatherer returns its output cursor
 * unchanged, so nothing is appended.
 */
#include "world/portbvt.h"

// not yet built: the tree walkers. Until they come every walk finds nothing.
bool CBoundingVolumeNode::raytrace(CCollisionInfo*, const CVector&, const CVector&, float) { return false; }
bool CBoundingVolumeNode::intersectMovingSphere(CCollisionInfo*, const CVector&, float, const CVector&) {
  return false;
}
bool CBoundingVolumeNode::intersectParticle(CCollisionInfo*) { return false; }
bool CBoundingVolumeNode::intersectAABB(CCollisionInfo*, const CBoundingBox3D&) { return false; }
CBoundingVolumeNode** CBoundingVolumeNode::intersectAABBCreateTriListList(CBoundingVolumeNode*, const float*,
                                                                           const float*, CBoundingVolumeNode** out) {
  return out;
}
