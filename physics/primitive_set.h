#pragma once
// The static world set geom (class 6): one geom standing for the level's
// static geometry. A moving geom meets it through a world query of its shape;
// a fast geom is first checked for tunnelling along its step and pulled back
// to just before the surface it would have crossed.

#include "physics/collision_kernel.h"

class CCollisionInfo;
class CBoundingVolumeNode;
struct SCollisionResult;

struct dxSet : dxGeom {
  explicit dxSet(dxSpace* space);
  void computeAABB() override;
};

struct STunnelingData {
  int32_t state;        // 0 no correction, 2 pulled back
  float position[3];    // the corrected position
  float normal[3];      // the surface the ray hit
  float depth;          // of the tunnelling contact: half the size
};

extern dxGeom* odeSetID;

dxGeom* CreateSet(dxSpace* space);
// The geom's smallest half extent, the step a tunnelling check allows: a
// sphere's or capsule's radius, half a box's shortest side, a convex hull's
// least distance out, and a cylinder's radius (or, with `cylinderLength`,
// the lesser of its radius and length). `other` for any other shape.
float geomTunnelSize(const dxGeom* g, bool cylinderLength, float other);
// 1 when the geom needs no tunnelling check for this size.
int checkTunnelingTrivialReject(dxGeom* geom, float size);
void checkTunneling(CCollisionInfo* info, dxGeom* geom, float size, STunnelingData& data);
// Moves the geom's body by delta once, and every geom's derived data (box,
// hull world data) with it.
void tunnelMoveBody(dxGeom* geom, const float* delta);
int createContactList(CCollisionInfo* info, SCollisionResult* results, dxGeom* geom, dxGeom* set,
                      ContactGeom* contacts, int stride, int flag, STunnelingData& data);
// The world tree nodes whose boxes overlap the geom's box, written at `out`;
// null when the geom needs a tunnelling check (its full collider runs).
CBoundingVolumeNode** CollideSetCreateTriList(dxGeom* geom, CBoundingVolumeNode** out);
// Results with opposed normals on one triangle get the triangle's face normal.
void opposingNormals(SCollisionResult* results, int count);

dColliderFn CollideSetBox, CollideSetSphere, CollideSetCylinder, CollideSetCapsule, CollideConvexSet;
