// Debug drawing of the physics world: each geom through the display list's
// debug primitives, in a colour that tells whether it is static, disabled,
// locked, sleeping or awake.

#include <cmath>
#include <cstdint>

#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/primitive_convex.h"
#include "physics/primitive_cylinder.h"
#include "physics/rigid_body.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"

namespace {

// The rows of a 3 x 4 rotation are the rows of the column-form matrix.
CMatrix matrixOf(const float* R) {
  // Copies the rotation part, dropping each row's fourth word.
  CMatrix m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = R[4 * i + j];
  return m;
}

template <class Prim>
void add(CDisplayList* list, const Prim& prim) {
  // Each builder sets the kind field before handing its struct over through the generic prim
  // pointer.
  list->addPrim3D(reinterpret_cast<const CDisplayListPrim*>(&prim));
}

void sphere(CDisplayList* list, const CVector& centre, float radius, uint32_t colour) {
  CDisplayListPrim_Sphere s;
  s.kind = ePrimSphere;
  s.setDefaults();
  s.centre = centre;
  s.radius = radius;
  s.colour = colour;
  add(list, s);
}

void cylinder(CDisplayList* list, const CVector& a, const CVector& b, float radius, uint32_t colour, bool caps) {
  CDisplayListPrim_Cylinder c;
  c.kind = ePrimCylinder;
  c.setDefaults();
  c.end1 = a;
  c.end2 = b;
  c.radius = radius;
  c.colour = colour;
  c.cap1 = c.cap2 = caps;
  add(list, c);
}

// A filled polygon of at most the mesh record's vertex count.
void polygon(CDisplayList* list, const CVector* points, int count, uint32_t colour) {
  CDisplayListPrim_SimpleMesh mesh;
  mesh.kind = ePrimSimpleMesh;
  mesh.setDefaults();
  // Longer outlines are cut to the record's capacity, dropping the trailing points.
  if (count > CDisplayListPrim_SimpleMesh::kMaxVertices) count = CDisplayListPrim_SimpleMesh::kMaxVertices;
  mesh.vertexCount = count;
  mesh.polygonCount = 1;
  // polygons holds the corner count and then the indices: count 4 gives {4, 0, 1, 2, 3}.
  mesh.polygons[0] = count;
  for (int i = 0; i < count; ++i) {
    mesh.vertices[i] = points[i];
    mesh.polygons[1 + i] = i;
  }
  mesh.colour = colour;
  add(list, mesh);
}

// Checked in order. A geom without a body is coloured by its enabled state alone. Otherwise a
// locked body wins over a disabled geom, which wins over a disabled body, and an awake body is
// split by whether autoDisableTimer is below 1.
uint32_t stateColour(const dxGeom* g) {
  const dxBody* b = g->body;
  const bool enabled = GeomIsEnabled(g) != 0;
  if (!b) return enabled ? 0x3F9900CCu : 0x3FFF9900u;
  if (b->flags & kBodyLocked) return 0x3F000000u;
  if (!enabled) return 0x3FFF9900u;
  if (b->flags & kBodyDisabled) return 0x3FFF0000u;
  return b->autoDisableTimer < 1.0f ? 0x3F0000FFu : 0x3F00FF00u;
}

}  // namespace

void CPhysics::addDebug3DToDisplayList(CDisplayList* displayList, dxSpace* space) {
  // Nothing is drawn while the main space has no geoms, even when another space is passed.
  if (!displayList || !mainSpace || mainSpace->geomCount < 1) return;
  if (!space) space = mainSpace;
  for (dxGeom* g = space->firstGeom; g; g = g->next) addGeomToDisplayList(displayList, g, stateColour(g), nullptr, nullptr);
}

void CPhysics::addGeomToDisplayList(CDisplayList* displayList, dxGeom* g, uint32_t colour, const float* position,
                                    const float* rotation) {
  // The axis gizmo follows the body's pose, not the pose given, and is drawn for any geom with a
  // body, placeable or not.
  if (g->body) {
    CDisplayListPrim_Axis axis;
    axis.kind = ePrimAxis;
    axis.setDefaults();
    axis.size = 0.5f;
    axis.position = CVector(g->body->position[0], g->body->position[1], g->body->position[2]);
    axis.orientation = matrixOf(g->body->rotation);
    add(displayList, axis);
  }
  if (g->classNumber == dPlaneClass) {
    float p[4];
    GeomPlaneGetParams(g, p);
    const CVector n(p[0], p[1], p[2]);
    // p holds the plane's normal and offset, so for a unit normal, centre is the plane's point
    // nearest the origin.
    const CVector centre = n * p[3];
    // Two directions in the plane.
    const CVector other = std::fabs(n.x) < 0.9f ? CVector(1, 0, 0) : CVector(0, 1, 0);
    CVector u = n % other;
    u = u * (10.0f / u.length());
    const CVector v = n % u;
    const CVector quad[4] = {centre - u - v, centre + u - v, centre + u + v, centre - u + v};
    polygon(displayList, quad, 4, colour);
    return;
  }
  // Apart from planes, only placeable geoms have a pose to draw at.
  if (!(g->flags & kGeomPlaceable)) return;
  const float* P = position ? position : g->position;
  const float* R = rotation ? rotation : g->rotation;
  const CVector at(P[0], P[1], P[2]);
  const CMatrix turn = matrixOf(R);
  switch (g->classNumber) {
    case dSphereClass: sphere(displayList, at, GeomSphereGetRadius(g), colour); break;
    case dBoxClass: {
      float sides[3];
      GeomBoxGetLengths(g, sides);
      CDisplayListPrim_BoxSolid3D box;
      box.kind = ePrimBoxSolid3D;
      box.setDefaults();
      // GeomBoxGetLengths gives full side lengths, so the box runs from minus to plus half of each
      // around the origin and is then placed by position and orientation.
      box.box.min = CVector(-0.5f * sides[0], -0.5f * sides[1], -0.5f * sides[2]);
      box.box.max = CVector(0.5f * sides[0], 0.5f * sides[1], 0.5f * sides[2]);
      box.position = at;
      box.orientation = turn;
      box.colour = colour;
      add(displayList, box);
      break;
    }
    case dCapsuleClass: {
      float radius, length;
      GeomCapsuleGetParams(g, &radius, &length);
      // A capsule is drawn as an open cylinder between its two end centres plus a sphere at each
      // end.
      const CVector half = turn.xformB2I(CVector(0, 0, 0.5f * length));   // the capsule's axis is local z
      cylinder(displayList, at - half, at + half, radius, colour, false);
      sphere(displayList, at - half, radius, colour);
      sphere(displayList, at + half, radius, colour);
      break;
    }
    case dCylinderClass: {
      float radius, length;
      dxGeom* hull = nullptr;
      GeomCylinderGetParams(g, &radius, &length, &hull);
      const CVector half = turn.xformB2I(CVector(0, 0.5f * length, 0));   // the cylinder's axis is local y
      cylinder(displayList, at - half, at + half, radius, colour, true);
      break;
    }
    case dConvexClass: {
      const float* local;
      int vertexCount, faceCount, edgeCount;
      const uint8_t* faces;
      const SCollisionConvexHullEdge* edges;
      const float* centre;
      GeomConvexGetParamsLocal(g, &local, &vertexCount, &faces, &faceCount, &edges, &edgeCount, &centre);
      auto vertex = [&](int i) {
        return at + turn.xformB2I(CVector(local[3 * i], local[3 * i + 1], local[3 * i + 2]));
      };
      for (int f = 0; f < faceCount; ++f) {
        CVector points[16];
        int n = 0;
        // Each face is a 16-byte row of vertex indices that ends at 255, at an out-of-range index,
        // or at the row's end. Faces left with fewer than three points are not drawn.
        while (n < 16 && faces[16 * f + n] != 255 && faces[16 * f + n] < vertexCount) {
          points[n] = vertex(faces[16 * f + n]);
          ++n;
        }
        if (n >= 3) polygon(displayList, points, n, colour);
      }
      // Each hull vertex is also marked with a small sphere of radius 0.1.
      for (int i = 0; i < vertexCount; ++i) sphere(displayList, vertex(i), 0.1f, colour);
      break;
    }
    default: break;
  }
}
