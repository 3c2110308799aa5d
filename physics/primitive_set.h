#pragma once
// Static world set geom colliders (the moving geom first, the set second).

#include "physics/collision_kernel.h"

dColliderFn CollideSetBox, CollideSetSphere, CollideSetCylinder, CollideSetCapsule, CollideConvexSet;
