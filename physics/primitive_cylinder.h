#pragma once
// Cylinder geom colliders.

#include "physics/collision_kernel.h"

dColliderFn CollideCylPlane, CollideCylBox, CollideCylS, CollideCylCyl, CollideCylCapsule, CollideConvexCylinder;

// Radius, length and the internal hull geom of a cylinder.
void GeomCylinderGetParams(const dxGeom* geom, float* radius, float* length, dxGeom** convex);
