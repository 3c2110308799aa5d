#pragma once
// Cylinder geoms (class 3) and their pair functions. The axis is local y (the
// caps at y = +length/2 and -length/2). The cylinder is always the first geom
// of its pair functions; they write the normal from the second geom towards
// the cylinder and surface word 0, and leave the entity index and part word.

#include "physics/collision_kernel.h"
#include "collision/dist_pt_ell.h"

struct dxCylinder : dxGeom {
  float radius;
  float length;          // full length between the caps
  dxGeom* hull;          // prism approximation, owned, in no space

  dxCylinder(dxSpace* space, float radius, float length);
  ~dxCylinder() override;
  void computeAABB() override;
};

dxGeom* CreateCylinder(dxSpace* space, float radius, float length);
// Stores the sizes only: the prism hull keeps the sizes it was built with.
void GeomCylinderSetParams(dxGeom* geom, float radius, float length);
// Radius, length and (when `convex` is not null) the internal hull geom.
void GeomCylinderGetParams(const dxGeom* geom, float* radius, float* length, dxGeom** convex);
// The number of prism sides the hull of a cylinder of this radius gets.
int CylinderHullSides(float radius);

dColliderFn CollideCylPlane, CollideCylBox, CollideCylS, CollideCylCyl, CollideCylCapsule, CollideConvexCylinder;

// One contact where two nearly parallel tubes (segment and radius) overlap, at
// one end of the overlap; the contact pointer advances by `stride`. 0 or 1.
int parallelTubeContact(const float* a0, const float* a1, float rA, const float* b0, const float* b1, float rB,
                        const float* normal, float unused, ContactGeom*& contact, int stride);
