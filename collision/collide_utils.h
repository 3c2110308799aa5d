#pragma once
// The narrow phase's shared toolkit: point lists and the clipping of convex
// polygons and segments by planes, triangles and box faces; projections onto
// an axis; separating-axis tests of two triangles (static, and moving with a
// constant relative velocity, after Eberly's method for moving objects) with
// the contact set at first contact; contact builders for segments, triangles
// and a tube against a line. Pure functions on caller-owned records; nothing
// allocates.
//
// Point lists never grow past their capacity: a clip that would overflow
// drops the extra crossing point.

#include <cstdint>

#include "collision/collide_primitive.h"

inline constexpr int kPointListSize = 20;
inline constexpr int kPointListValidSize = 40;
inline constexpr float kConfigTol = 0.0078125f;   // projections closer than this count as equal

struct SCollidePointList {
  int count;
  CVector points[kPointListSize];
  CVector normals[kPointListSize];   // one per point, kept paired by the clips
};

// Points without normals and a mask: bit i marks point i as created on a
// clipping plane whose exposed flag was clear.
struct SCollidePointListValid {
  int count;
  CVector points[kPointListValidSize];
  uint64_t mask;   // bit i for point i (the design's word holds 32; 40 points need more)
};

struct SBaseSeg {
  CVector origin, delta;   // origin + t delta, t in [0, 1]
};

// A triangle with its edges e_i (V1 - V0, V2 - V1, V0 - V2) and the unit
// inward edge planes (n x e_i, offset (n x e_i) . V_i).
struct SEdgeTri {
  SCollisionTri tri;
  CVector e[3];
  CVector planeN[3];
  float planeD[3];
  void setup(const SCollisionTri& t);
  CVector n() const { return tri.normal(); }
};

// The projection of a triangle on an axis.
struct SContactConfig {
  int map;          // 2 face, 3 edge at the minimum, 4 edge at the maximum, 5 distinct
  int index[8];     // the first three: vertex indices in ascending projection order
  float min, mid, max;
};

// State of a moving separating-axis test.
struct SPrimPrimAS {
  SContactConfig config[2];   // objects 0 and 1 on the axis that gave tfirst
  int side;                   // 0: object 1 on the negative side, 1: positive, 2: not known
  float tfirst, tlast;
  CVector axis;
};

struct STriTriAS : SPrimPrimAS {
  SEdgeTri a, b;
};

// ---- clipping ----
void clipPolyPln(SCollidePointList* list, const CVector& normal, float offset);
void clipPolyPlnValid(SCollidePointListValid* list, const CVector& normal, bool exposed, float offset);
void clipTri(SCollidePointList* list, const SEdgeTri& tri);
void clipTriValid(SCollidePointListValid* list, const SEdgeTri& tri);
void clipBoxFace2(SCollidePointList* list, const SCollisionBox& box, int k);

// ---- projections ----
void projectTri(const SCollisionTri& tri, float dx, float dy, float dz, float* outMin, float* outMax);
void projectBoxMin(const SCollisionBox& box, const CVector& d, float* out);
void projectBoxMax(const SCollisionBox& box, const CVector& d, float* out);
void getTriConfig(SContactConfig* cfg, const SCollisionTri& tri, const CVector& d);

// ---- separating axes ----
// The last-contact time of an axis on which the objects are still apart is
// merged as the minimum, like the overlapping case, so tlast stays the
// earliest last contact over all axes.
bool axisTest(float* tfirst, float* tlast, const CVector& axis, const CVector& velocity, float min0, float max0,
              float min1, float max1, float tmax);
bool axisFind(SPrimPrimAS* state, const CVector& velocity, const CVector& axis, const SContactConfig& c0,
              const SContactConfig& c1, float tmax);
// Moving: A moves by velocity (relative to B) over [0, tmax].
bool testTriTri(const SEdgeTri& a, const SEdgeTri& b, const CVector& velocity, float tmax, float* tfirst,
                float* tlast);
bool intersectTriTri(const SEdgeTri& a, const SEdgeTri& b, const CVector& velocity, float tmax,
                     SCollidePointList* list, float* tfirst, float* tlast);
void findTriTriContactSet(SCollidePointList* list, const STriTriAS& state, const CVector& velocity);
// Static: true when the triangles overlap (touching counts as separated).
bool testTriTri(const SEdgeTri& a, const SEdgeTri& b);
bool isAxisSeperatingTriTri(float x, float y, float z, const SEdgeTri& a, const SEdgeTri& b);

// ---- contact builders ----
void contactSgSg(SCollidePointList* list, const SBaseSeg& a, const SBaseSeg& b);
void contactColinearSgSg(SCollidePointList* list, const SBaseSeg& a, const SBaseSeg& b);
// Empty list when B runs parallel to the plane.
void contactSgPln(SCollidePointList* list, const SBaseSeg& a, const SBaseSeg& b, const CVector& dir);
void contactTriTri(SCollidePointList* list, const SEdgeTri& a, const SEdgeTri& b);
void contactNonCoplanarTriTri(SCollidePointList* list, const SEdgeTri& a, const SEdgeTri& b);

// Where the line p + t d enters and leaves the tube grown by the extra radius
// (an infinite cylinder around the tube's axis). False for a tube shorter than
// 1.1920929e-06, a negative extra radius, a line parallel to the axis or a
// line that misses. t0 <= t1; when the line only grazes, t0 is the single
// root and t1 = -3.4028235e+38.
bool contactTubeLn(const SCollisionTube& tube, float extraRadius, const CVector& p, const CVector& d, float* t0,
                   float* t1);

// ---- segment against a box (shared with physics/'s box colliders) ----
// a, b relative to the box centre; 2 when the segment survives the slab
// (possibly shortened), 0 when it lies wholly outside.
int clipSegToBoxAxis(float* a, float* b, const float* axis, float halfExtent);
// 1 when the segment a-b (world) survives the box's three slabs, clipped in place; 0 otherwise.
int clipSegToBox(float* a, float* b, const float* centre, const float* R, const float* halfExtents);
// The same on CVectors (the collision queries' box-triangle test).
int clipSegToBoxAxis(CVector& a, CVector& b, const CVector& axis, float halfExtent);
int clipSegToBox(CVector& a, CVector& b, const CVector& centre, const float* R, const float halfExtents[3]);
