#pragma once
// not yet built: the bounding-volume tree and its walkers (CBoundingVolumeTree,
// CBoundingVolumeNode::raytrace, intersectMovingSphere, intersectParticle,
// intersectAABB). The world issue replaces these least bodies; until then a
// tree holds nothing and every walk answers false.

#include "core/bounding_box.h"
#include "core/vector.h"

class CCollisionInfo;

class CBoundingVolumeNode {
public:
  bool raytrace(CCollisionInfo* query, const CVector& origin, const CVector& delta, float maxT) { return false; }
  bool intersectMovingSphere(CCollisionInfo* query, const CVector& centre, float radius, const CVector& motion) {
    return false;
  }
  bool intersectParticle(CCollisionInfo* query) { return false; }
  bool intersectAABB(CCollisionInfo* query, const CBoundingBox3D& box) { return false; }
};

class CBoundingVolumeTree {
public:
  CBoundingVolumeNode* root = nullptr;   // the first word: the root node
};
