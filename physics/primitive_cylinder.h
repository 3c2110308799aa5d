#pragma once
// Cylinder geom colliders.

#include "physics/collision_kernel.h"

dColliderFn CollideCylPlane, CollideCylBox, CollideCylS, CollideCylCyl, CollideCylCapsule, CollideConvexCylinder;
