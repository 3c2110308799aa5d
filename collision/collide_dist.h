#pragma once
// Squared distances between points, segments and triangles, with the
// parameters of the closest points. A segment is a + u d, u in [0, 1]; a
// triangle point is V0 + s (V1 - V0) + t (V2 - V0). Every out parameter may be
// null. A degenerate triangle (an edge or the cross term within
// 1.1920929e-07) gives -3.4028235e+38 and writes nothing. No square roots.

#include "collision/collide_primitive.h"

inline constexpr float kDistDegenerate = -3.4028235e+38f;

float dt2SGPT(const CVector& a, const CVector& d, const CVector& p, float* u);
float dt2SGSG(const CVector& p1, const CVector& d1, const CVector& p2, const CVector& d2, float* s, float* t);
float dt2TRPT(const SCollisionTri& tri, const CVector& p, float* s, float* t);
float dt2TRSG(const SCollisionTri& tri, const CVector& a, const CVector& d, float* s, float* t, float* u);
