#pragma once
// CConvexPolyhedron: a winged-edge model kept convex, with the clip and hull
// operations that build view volumes (render views, portal visibility,
// render-to-texture cameras).
//
// Invariant: between operations the model is a closed convex polyhedron or
// empty (no faces). Every record comes from the shared pools of
// core/winged_edge_model.h; running them dry is fatal there.
//
// Clip tolerance: a vertex within 0.01 + 0.001 |d| of a plane n . p = d counts
// as on it. Callers treat a false result as an empty (invisible) volume.

#include "core/winged_edge_model.h"

class CClipVolume;

class CConvexPolyhedron : public CWingedEdgeModel {
public:
  // Keeps the part with normal . p <= d; false (and empty) when nothing is
  // left, which includes every vertex lying within the tolerance of the plane.
  // Nothing beyond the tolerance: unchanged, true.
  bool intersectHalfSpace(const CVector& normal, float d);
  // Keeps normals[i] . p <= distances[i] for every i. Planes that cut nothing
  // are passed over; cutting planes are applied in batches of up to 32, each
  // batch chosen against the model the previous batch left. False (empty) when
  // nothing is left or the model was empty.
  bool intersectHalfSpaces(int count, const CVector* normals, const float* distances);
  // Cuts by both faces of every slab; false (empty) when the model was empty or
  // lies wholly outside a slab, the tolerance band around the slab's faces
  // counting as outside.
  bool intersectClipVolume(const CClipVolume& volume);
  // Grows to the convex hull of itself and p: the faces p sees are replaced by
  // one triangle per horizon edge (face mark 3). Nothing happens on an empty
  // model or when p lies less than 0.2 in front of every face.
  void addPoint(const CVector& p);
};
