#pragma once
// not yet built: the bounding-volume tree and its walkers (CBoundingVolumeTree,
// CBoundingVolumeNode::raytrace, intersectMovingSphere, intersectParticle,
// intersectAABB). The world issue replaces these least bodies; until then a
// tree holds nothing and every walk answers false.

#include "core/bounding_box.h"
#include "core/vector.h"

class CCollisionInfo;
struct dxGeom;

class CBoundingVolumeNode {
public:
  bool raytrace(CCollisionInfo* query, const CVector& origin, const CVector& delta, float maxT) { return false; }
  bool intersectMovingSphere(CCollisionInfo* query, const CVector& centre, float radius, const CVector& motion) {
    return false;
  }
  bool intersectParticle(CCollisionInfo* query) { return false; }
  bool intersectAABB(CCollisionInfo* query, const CBoundingBox3D& box) { return false; }
  // Called when a physics geom is destroyed; an empty operation.
  static void releaseGeom(dxGeom* geom) {}
};

class CBoundingVolumeTree {
public:
  CBoundingVolumeNode* root = nullptr;   // the first word: the root node
};
