#pragma once
// Sphere, box and capsule geoms, the plane's parameters, their pair
// functions and the closest-point and clipping helpers they share.
// Lengths in feet; capsule axes are local z. Pair functions write ContactGeom
// records with the normal from the second geom towards the first; they leave
// the three context words unwritten.

#include "core/vector.h"
#include "collision/collide_utils.h"   // segment-box clipping
#include "physics/collision_kernel.h"

struct dxSphere : dxGeom {
  float radius;
  dxSphere(dxSpace* space, float radius);
  void computeAABB() override;
};

struct dxBox : dxGeom {
  dVector3 side;         // full edge lengths along local x, y, z
  dxBox(dxSpace* space, float lx, float ly, float lz);
  void computeAABB() override;
};

struct dxCapsule : dxGeom {
  float radius;
  float length;          // of the cylindrical part; total length + 2 radius
  dxCapsule(dxSpace* space, float radius, float length);
  void computeAABB() override;
};

// The plane class has no create operation; its record serves the plane pair
// functions and the parameter reader. a x + b y + c z = d, (a, b, c) unit,
// pointing to the free side.
struct dxPlane : dxGeom {
  float p[4];
  dxPlane(dxSpace* space, float a, float b, float c, float d);
  void computeAABB() override;
};

dxGeom* CreateSphere(dxSpace* space, float radius);
dxGeom* CreateBox(dxSpace* space, float lx, float ly, float lz);
dxGeom* CreateCapsule(dxSpace* space, float radius, float length);
void GeomSphereSetRadius(dxGeom* geom, float radius);
float GeomSphereGetRadius(const dxGeom* geom);
void GeomBoxSetLengths(dxGeom* geom, float lx, float ly, float lz);
void GeomBoxGetLengths(const dxGeom* geom, float* out);
void GeomCapsuleSetParams(dxGeom* geom, float radius, float length);
void GeomCapsuleGetParams(const dxGeom* geom, float* radius, float* length);
void GeomPlaneGetParams(const dxGeom* geom, float* out);

dColliderFn CollideSphereSphere, CollideSphereBox, CollideSpherePlane, CollideBoxBox, CollideBoxPlane,
    CollideCapsuleSphere, CollideCapsuleBox, CollideCapsuleCapsule, CollideCapsulePlane;

int CollideSpheres(const float* p1, float r1, const float* p2, float r2, ContactGeom* c);
// Box 1 against box 2; the normal points from box 1 towards box 2 (the pair
// function negates it). Returns the contacts written (0: separated).
int BoxBox(const float* p1, const float* R1, const float* side1, const float* p2, const float* R2,
           const float* side2, float* normal, float* depth, int* returnCode, int maxc, ContactGeom* contacts,
           int stride);
int intersectRectQuad(const float h[2], const float p[8], float ret[16]);
void cullPoints(int n, const float p[], int m, int i0, int iret[]);
void LineClosestApproach(const float* pa, const float* ua, const float* pb, const float* ub, float* alpha,
                         float* beta);
void ClosestLineSegmentPoints(const float* a1, const float* a2, const float* b1, const float* b2, float* cp1,
                              float* cp2);
void ClosestLineBoxPoints(const float* p1, const float* p2, const float* c, const float* R, const float* side,
                          float* lret, float* bret);
float ClosestSegSeg(const float* a0, const float* a1, const float* b0, const float* b1, float* s, float* t);
int ClipLineCircle(const float* p, const float* d, const float* c, float r, float t[2]);
