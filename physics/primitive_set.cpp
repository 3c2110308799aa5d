#include "physics/primitive_set.h"

// not yet built: the static world set geom and its colliders; no set geom can
// be created yet, so the table never reaches these.
int CollideSetBox(dxGeom*, dxGeom*, int, ContactGeom*, int) { return 0; }
int CollideSetSphere(dxGeom*, dxGeom*, int, ContactGeom*, int) { return 0; }
int CollideSetCylinder(dxGeom*, dxGeom*, int, ContactGeom*, int) { return 0; }
int CollideSetCapsule(dxGeom*, dxGeom*, int, ContactGeom*, int) { return 0; }
int CollideConvexSet(dxGeom*, dxGeom*, int, ContactGeom*, int) { return 0; }
