// Collision queries set up from a physics geom: its shape, placement and box.

#include "collision/collide_main.h"
#include "core/bounding_box.h"
#include "core/vector.h"
#include "physics/collision_std.h"
#include "physics/primitive_convex.h"
#include "physics/primitive_cylinder.h"

namespace {

// Copies the geom's cached AABB into the box. The cache holds min and max interleaved per axis (x
// min, x max, y min, y max, z min, z max), so the even entries form the min corner and the odd
// entries the max corner.
void geomBox(dxGeom* geom, CBoundingBox3D* box) {
  float aabb[6];
  GeomGetAABB(geom, aabb);
  box->min.set(aabb[0], aabb[2], aabb[4]);
  box->max.set(aabb[1], aabb[3], aabb[5]);
}

// The hull is destroyed and rebuilt empty first. It is filled only when every array pointer and
// count came back non-null and non-zero; otherwise it stays empty.
void hullFromGeom(SCollisionConvexHull* hull, dxGeom* geom) {
  CVector* verts = nullptr;
  uint8_t* faces = nullptr;
  SCollisionConvexHull::SEdge* edges = nullptr;
  int nv = 0, nf = 0, ne = 0;
  CVector centre;
  GeomConvexGetParams(geom, &verts, &nv, &faces, &nf, &edges, &ne, &centre);
  hull->destructorConvexHull();
  hull->constructorConvexHull();
  if (verts && nv && faces && nf && edges && ne) hull->setupConvexHull(centre, verts, nv, faces, nf, edges, ne);
}

CVector vec3(const float* p) { return CVector(p[0], p[1], p[2]); }

}  // namespace

// Treats the geom as a convex hull whatever its class. The type, hull and box are set before
// startT is reset and updateIntersectT runs.
void CCollisionInfo::setupConvexHull(dxGeom* geom) {
  setPrimitiveType(kCollisionConvexHull);
  hullFromGeom(&hull, geom);
  geomBox(geom, &box);
  startT = 0.0f;
  updateIntersectT();
}

void CCollisionInfo::setupGeomODE(dxGeom* geom) {
  CVector pos = vec3(GeomGetPosition(geom));
  const float* R = GeomGetRotation(geom);
  // Class numbers 0 to 4 are handled. Any other class returns at once, leaving the primitive type
  // and box as they were.
  switch (GeomGetClass(geom)) {
    case 0:
      setPrimitiveType(kCollisionSphere);
      sphere.setup(pos, GeomSphereGetRadius(geom));
      break;
    case 1: {
      float sides[3];
      GeomBoxGetLengths(geom, sides);
      setPrimitiveType(kCollisionBox);
      obox.setupODE(pos, R, sides);
      break;
    }
    case 2: {
      float radius, length;
      GeomCapsuleGetParams(geom, &radius, &length);
      setPrimitiveType(kCollisionCapsule);
      capsule.setupODE(pos, R, length, radius);
      break;
    }
    case 3: {
      float radius, length;
      // The third output is not wanted, so null is passed.
      GeomCylinderGetParams(geom, &radius, &length, nullptr);
      setPrimitiveType(kCollisionCylinder);
      cylinder.setupODE(pos, R, length, radius);
      break;
    }
    case 4:
      setPrimitiveType(kCollisionConvexHull);
      hullFromGeom(&hull, geom);
      break;
    default: return;
  }
  geomBox(geom, &box);
}
