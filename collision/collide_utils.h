#pragma once
// The narrow phase's shared toolkit: clipping, projections, separating axes
// and contact builders. Pure functions on plain records.

#include "collision/collide_primitive.h"

// Where the line p + t d enters and leaves the tube grown by the extra radius
// (an infinite cylinder around the tube's axis). False for a tube shorter than
// 1.1920929e-06, a negative extra radius, a line parallel to the axis or a
// line that misses. t0 <= t1; when the line only grazes, t0 is the single
// root and t1 = -3.4028235e+38.
bool contactTubeLn(const SCollisionTube& tube, float extraRadius, const CVector& p, const CVector& d, float* t0,
                   float* t1);
