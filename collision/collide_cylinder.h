#pragma once
// Pieces of the cylinder test shared with its tests: the axis search result,
// the finite cylinder's line clip and the capped tube's interval.

#include "collision/collide_main.h"
#include "collision/collide_utils.h"

// The winning axis of the cylinder-triangle search. Kinds: 1 the triangle's
// normal, 2 the cylinder axis +u, 3 -u, 4 an edge against a cap rim, 5 from
// the triangle to the axis segment, 6 an edge cross axis when the axis
// segment touches the triangle, 7 an edge perpendicular to the axis.
struct SAxisResult {
  CVector axis;    // points from the triangle towards the cylinder
  float depth;
  CVector point;
  int kind;
};

// False when a separating axis exists.
bool findAxisTriCyl(SAxisResult* res, const SEdgeTri& tri, const SCollisionCylinder& cyl);
// Parameters of the line o + t d where it enters and leaves the finite
// cylinder: returns 0, 1 or 2 (written to out, not sorted).
int clipLnCyl(const CVector& o, const CVector& d, const SCollisionCylinder& cyl, float out[2]);
// Interval of a capped tube (radius r around start .. start + delta) along d;
// an empty tube gives the marker [3.4028235e+38, 1.1754944e-38].
void projectTube(const CVector& start, float r, const CVector& delta, const CVector& d, float* outMin,
                 float* outMax);
