#include "physics/primitive_cylinder.h"

// not yet built: the cylinder geom and its colliders; no cylinder geom can be
// created yet, so the table never reaches these.
int CollideCylPlane(dxGeom*, dxGeom*, int, ContactGeom*, int) { return 0; }
int CollideCylBox(dxGeom*, dxGeom*, int, ContactGeom*, int) { return 0; }
int CollideCylS(dxGeom*, dxGeom*, int, ContactGeom*, int) { return 0; }
int CollideCylCyl(dxGeom*, dxGeom*, int, ContactGeom*, int) { return 0; }
int CollideCylCapsule(dxGeom*, dxGeom*, int, ContactGeom*, int) { return 0; }
// not yet built: the cylinder's internal hull; a hull meets no cylinder until it exists.
int CollideConvexCylinder(dxGeom*, dxGeom*, int, ContactGeom*, int) { return 0; }

// not yet built: the cylinder geom; no cylinder exists to be asked.
void GeomCylinderGetParams(const dxGeom* geom, float* radius, float* length, dxGeom** convex) {
  *radius = *length = 0.0f;
  if (convex) *convex = nullptr;
}
