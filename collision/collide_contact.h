#pragma once
// Clipping by hull faces and the segment distance used by the contact
// reporting routines (the members chClip... of CCollisionInfo).

#include "collision/collide_utils.h"

// Clips the polygon by the side planes of a hull face (ring order); stops when
// the list is empty.
void clipChFace(SCollidePointList* list, const SCollisionConvexHull::SFace& face, const uint8_t* faceList,
                const SCollisionConvexHull& hull);
// Clips P0-P1 by the face's unit side planes widened by 0.01; false when
// nothing remains.
bool clipChSegment(CVector* p0, CVector* p1, int face, const SCollisionConvexHull& hull);
// The same by the unnormalised side planes without tolerance; an end moved to
// a crossing takes the triangle edge's exposed flag.
bool clipChSegment(CVector* p0, CVector* p1, bool* exposed0, bool* exposed1, const SCollisionTri& tri, int triEdge,
                   int face, const SCollisionConvexHull& hull);
// Squared distance between P1 + s D1 and P2 + t D2, s and t in [0, 1].
float sqDistSegmentSegment(const CVector& p1, const CVector& d1, const CVector& p2, const CVector& d2, float* s,
                           float* t);
