// Primitive records and the distance helpers.

#include <gtest/gtest.h>

#include "collide_test_util.h"
#include "collision/collide_dist.h"

// makeTri stores the vertices and flags and then calls computeNormal, so each triangle below
// already carries its computed normal.
TEST(CollisionPrimitive, TriangleNormalSuspicionAndContainment) {
  // Three collinear points give a zero cross product, so computeNormal reports failure and the
  // normal stays zero.
  SCollisionTri line = makeTri(CVector(0, 0, 0), CVector(1, 1, 1), CVector(2, 2, 2));
  EXPECT_FALSE(line.computeNormal());
  EXPECT_EQ(line.normal(), CVector(0, 0, 0));

  // The shortest edge is 0.04, just under 1/24 (about 0.0417), while the other two edges are about
  // 100 long.
  SCollisionTri sliver = makeTri(CVector(0, 0, 0), CVector(0.04f, 0, 0), CVector(0.02f, 0, 100));
  EXPECT_TRUE(sliver.isSuspicious());   // shortest edge below 1/24 ft although the area is large
  // Edges (0,0,1) and (1,0,0) give the normal (0,1,0), so this triangle lies in the y = 0 plane
  // facing +y.
  SCollisionTri good = makeTri(CVector(0, 0, 0), CVector(0, 0, 1), CVector(1, 0, 0));
  EXPECT_FALSE(good.isSuspicious());
  SCollisionTri badNormal = good;
  // Only the normal changes here, so its length of 1.2 alone makes the triangle suspicious; the
  // edges and area are the same as good's.
  badNormal.setNormal(CVector(0, 1.2f, 0));
  EXPECT_TRUE(badNormal.isSuspicious());

  // Containment on the dominant plane, edges and vertices included.
  EXPECT_TRUE(good.containsPoint(CVector(0.25f, 3, 0.25f)));
  // The hypotenuse is x + z = 1, so (0.5, 0.5) on xz lies on an edge and counts as inside. The y
  // of each point is ignored because y is the dropped axis.
  EXPECT_TRUE(good.containsPoint(CVector(0.5f, 0, 0.5f)));
  EXPECT_TRUE(good.containsPoint(CVector(1, 0, 0)));
  // x + z = 1.2 lies past the hypotenuse.
  EXPECT_FALSE(good.containsPoint(CVector(0.6f, 0, 0.6f)));
  // A normal with equal x and y takes the later axis (y) as the dropped one.
  SCollisionTri tie = good;
  tie.setNormal(CVector(0.70710677f, 0.70710677f, 0));
  // With y dropped again, the point projects to (0.25, 0.25), which is inside, so y = 9 plays no
  // part.
  EXPECT_TRUE(tie.containsPoint(CVector(0.25f, 9, 0.25f)));
}

TEST(CollisionPrimitive, TubesRaysAndParticles) {
  SCollisionCapsule cap;
  // An axis of length 3 gives a halfLength of 1.5.
  cap.setup(CVector(0, 0, 0), CVector(0, 3, 0), 0.5f);
  EXPECT_EQ(cap.u, CVector(1, 0, 0));                      // a vertical axis takes +x
  // w is checked against axis × u with zero tolerance, so the frame must match that cross product
  // exactly.
  expectNear(cap.w, crossProduct(cap.axis, cap.u), 0.0f);
  EXPECT_FLOAT_EQ(cap.halfLength, 1.5f);
  cap.setup(CVector(0, 0, 0), CVector(3, 0, 0), 0.5f);
  // For an axis along +x, the perpendicular u comes out as -z.
  expectNear(cap.u, CVector(0, 0, -1), 1e-6f);
  cap.setupDeltaNormal(0, 0, 2);
  // The sweep normal equals the normalized cross product of the axis (1,0,0) and the motion
  // (0,0,2).
  expectNear(cap.sweepNormal, CVector(0, -1, 0), 1e-6f);
  cap.setupDeltaNormal(6, 0, 0);                           // parallel motion: no swept plane
  EXPECT_EQ(cap.sweepNormal, CVector(0, 0, 0));

  SCollisionRay ray;
  // Equal ends give a zero length and a zero direction rather than a normalized one.
  ray.setup(CVector(1, 1, 1), CVector(1, 1, 1));
  EXPECT_EQ(ray.length, 0.0f);
  EXPECT_EQ(ray.dir, CVector(0, 0, 0));

  SCollisionParticle p;
  p.setup(CVector(0, 0, 0), CVector(1, 10, 0), CVector(0, -32, 0));
  CBoundingBox3D b;
  // The box spans the path over the duration passed in, here 1. The apex height is 10·(10/32) −
  // 16·(10/32)² = 1.5625 = 100/64.
  p.calcBoundingBox(&b, 1.0f);
  EXPECT_FLOAT_EQ(b.max.y, 100.0f / 64.0f);                // apex at tau = 10/32
  // The lowest point is the end of the duration: 10·1 − 16·1² = −6.
  EXPECT_FLOAT_EQ(b.min.y, -6.0f);
  p.calcBoundingBox(&b, 0.25f);                            // apex after the duration
  // The apex comes after 0.25, so the top is the end point: 10·0.25 − 16·0.25² = 1.5.
  EXPECT_FLOAT_EQ(b.max.y, 2.5f - 1.0f);
}

TEST(CollisionPrimitive, OrientedBoxVerticesContainmentAndFaces) {
  const float R[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};   // axis 0 = -z, axis 1 = y, axis 2 = x
  // sides are full lengths, which gives half-extents 1, 2 and 3 along axes 0, 1 and 2.
  const float sides[3] = {2, 4, 6};
  SCollisionBox box;
  box.setupODE(CVector(10, 0, 0), R, sides);
  CVector v[8];
  box.computeVertices(v);
  // v[0] takes the negative half-extent on every axis: −1 along −z gives z = 1, then −2 along y
  // and −3 along x. v[7] takes the positive ones.
  expectNear(v[0], CVector(10 - 3, -2, 1), 1e-6f);
  expectNear(v[7], CVector(10 + 3, 2, -1), 1e-6f);
  // containsPoint returns −1 inside, 0 on the surface and 1 outside. The +y face is at y = 2, so
  // 0.005 past it still reads as surface and 0.02 past it reads as outside.
  EXPECT_EQ(box.containsPoint(CVector(10, 0, 0)), -1);
  EXPECT_EQ(box.containsPoint(CVector(10, 2.005f, 0)), 0);
  EXPECT_EQ(box.containsPoint(CVector(10, 2.02f, 0)), 1);
  float dot;
  CVector n;
  EXPECT_EQ(box.mostParallelFace(CVector(0, -1, 0), &dot, &n), 3);   // +axis 1 faces against a downward direction
  // The reported dot is taken between the direction and the chosen face normal; it is −1 when they
  // are exactly opposite.
  EXPECT_FLOAT_EQ(dot, -1.0f);
  expectNear(n, CVector(0, 1, 0), 0.0f);
}

TEST(CollisionPrimitive, HullPlanesContainmentAndEdges) {
  CubeHull cube;
  SCollisionConvexHull hull;
  // setup calls constructorConvexHull, then setupConvexHull with the centre and the arrays, then
  // setupConvexHullFaces, after which the planes are built.
  cube.setup(&hull);
  ASSERT_TRUE(hull.planesBuilt);
  expectNear(hull.planes[0].normal, CVector(-1, 0, 0), 1e-6f);   // Newell over the face loop
  // Face 0 is the x = −0.5 loop with normal (−1,0,0), so d = normal · point = (−1)(−0.5) = 0.5.
  EXPECT_FLOAT_EQ(hull.planes[0].d, 0.5f);
  // vertCount counts the loop entries before the 255 padding that CubeHull writes.
  EXPECT_EQ(hull.planes[0].vertCount, 4);
  expectNear(hull.planes[3].normal, CVector(0, 1, 0), 1e-6f);

  EXPECT_EQ(hull.containsPointCH(CVector(0, 0, 0)), -1);
  // The faces sit at ±0.5. A point 0.009 either side of x = 0.5 still reads as surface (0), and
  // one 0.011 outside reads as 1.
  EXPECT_EQ(hull.containsPointCH(CVector(0.509f, 0, 0)), 0);
  EXPECT_EQ(hull.containsPointCH(CVector(0.511f, 0, 0)), 1);
  EXPECT_EQ(hull.containsPointCH(CVector(0.491f, 0, 0)), 0);

  const SCollisionConvexHull::SFace& top = hull.planes[3];
  // Face 3 is the loop {2,6,7,3} at y = 0.5. A point 0.005 past its x = 0.5 edge and 0.005 off the
  // plane is accepted, while one 0.02 past the edge or 0.02 above the plane is not.
  EXPECT_TRUE(top.containsPointCH(CVector(0.505f, 0.505f, 0), hull.faceList(3), hull.vertices));
  EXPECT_FALSE(top.containsPointCH(CVector(0.52f, 0.5f, 0), hull.faceList(3), hull.vertices));
  EXPECT_FALSE(top.containsPointCH(CVector(0, 0.52f, 0), hull.faceList(3), hull.vertices));

  // Vertex 7 (+,+,+) is in the top loop {2,6,7,3}; vertex 0 is not.
  EXPECT_TRUE(hull.faceHasVert(3, 7));
  EXPECT_FALSE(hull.faceHasVert(3, 0));
  // CubeHull encodes corners by index bits (1 for x, 2 for y, 4 for z), so the neighbour of 0
  // along edges[2] = (0,4) is 4.
  EXPECT_EQ(hull.findEdgeVert(0, hull.edges[2]), 4);          // edge (0, 4) along z
  // 7 and 5 differ only in the y bit, and a y direction of either sign matches.
  EXPECT_EQ(hull.findEdgeVert(7, CVector(0, -3, 0)), 5);      // either direction is parallel
  // No edge runs along the xy diagonal, and that case yields 255.
  EXPECT_EQ(hull.findEdgeVert(0, CVector(1, 1, 0)), 255);
  float value;
  int perp = hull.getEdgeVertPerp(0, CVector(1, 0, 0), &value);
  // Both the y neighbour 2 and the z neighbour 4 are perpendicular to x, so either is accepted.
  EXPECT_TRUE(perp == 2 || perp == 4);
  EXPECT_FLOAT_EQ(value, 1.0f);
  int idx;
  // Projected onto (1,1,1), vertex 0 at (−0.5,−0.5,−0.5) gives the minimum of −1.5.
  EXPECT_FLOAT_EQ(hull.computeIntervalMinVert(1, 1, 1, &idx), -1.5f);
  EXPECT_EQ(idx, 0);
  // Along x, the maximum of 0.5 is shared by vertices 1, 3, 5 and 7.
  EXPECT_FLOAT_EQ(hull.computeIntervalMaxVert(1, 0, 0, &idx), 0.5f);
  EXPECT_EQ(idx, 1);   // the first at ties
  float dot;
  // Face 4 is the z = −0.5 loop {0,2,3,1}, whose normal is −z. As with the box, the face opposing
  // the direction wins, and a zero direction finds none.
  EXPECT_EQ(hull.mostParallelFace(CVector(0, 0, 1), &dot, nullptr), 4);
  EXPECT_EQ(hull.mostParallelFace(CVector(0, 0, 0), &dot, nullptr), -1);
  // destructorConvexHull pairs with the constructorConvexHull call made in CubeHull::setup.
  hull.destructorConvexHull();
}

TEST(CollisionDistance, PointAndSegmentHelpers) {
  float u = -1;
  // dt2SGPT returns a squared distance. (−1,1,0) projects before the segment start, so u clamps to
  // 0 and the result is 1 + 1 = 2.
  EXPECT_FLOAT_EQ(dt2SGPT(CVector(0, 0, 0), CVector(2, 0, 0), CVector(-1, 1, 0), &u), 2.0f);
  EXPECT_EQ(u, 0.0f);
  // (4,0,0) lies 2 past the end (2,0,0), so u = 1 and the squared distance is 4.
  EXPECT_FLOAT_EQ(dt2SGPT(CVector(0, 0, 0), CVector(2, 0, 0), CVector(4, 0, 0), &u), 4.0f);
  EXPECT_EQ(u, 1.0f);
  // A null parameter pointer is accepted; the point is 3 above the segment, so the squared
  // distance is 9.
  EXPECT_FLOAT_EQ(dt2SGPT(CVector(0, 0, 0), CVector(2, 0, 0), CVector(0.5f, 3, 0), nullptr), 9.0f);

  float s, t;
  // Segments are passed as a start and an offset. The second segment is (1,1,−1) + t(0,0,2), so t
  // = 0.5 gives (1,1,0), one unit above s = 0.5 at (1,0,0).
  EXPECT_FLOAT_EQ(dt2SGSG(CVector(0, 0, 0), CVector(2, 0, 0), CVector(1, 1, -1), CVector(0, 0, 2), &s, &t), 1.0f);
  EXPECT_FLOAT_EQ(s, 0.5f);
  EXPECT_FLOAT_EQ(t, 0.5f);
  // Parallel, overlapping: the separation, with the first candidate that reached it.
  EXPECT_FLOAT_EQ(dt2SGSG(CVector(0, 0, 0), CVector(2, 0, 0), CVector(1, 1, 0), CVector(3, 0, 0), &s, &t), 1.0f);
  EXPECT_FLOAT_EQ(s, 1.0f);
  EXPECT_FLOAT_EQ(t, 1.0f / 3.0f);   // the end of segment 1 projected onto segment 2
  // Parallel, pointing opposite ways, disjoint.
  EXPECT_FLOAT_EQ(dt2SGSG(CVector(0, 0, 0), CVector(1, 0, 0), CVector(4, 0, 0), CVector(-1, 0, 0), &s, &t), 4.0f);
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(t, 1.0f);
}

TEST(CollisionDistance, TriangleHelpers) {
  // s runs along V0→V1 (z) and t along V0→V2 (x), so a point is V0 + s(0,0,2) + t(2,0,0).
  SCollisionTri tri = makeTri(CVector(0, 0, 0), CVector(0, 0, 2), CVector(2, 0, 0));
  float s = -1, t = -1, u = -1;
  // A point 1e-4 from V0 is reported at V0 itself, with a squared distance no larger than
  // FLT_EPSILON.
  EXPECT_LE(dt2TRPT(tri, CVector(1e-4f, 0, 0), &s, &t), 1.1920929e-07f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(t, 0.0f);
  // (0.5, 3, 0.5) projects to s = t = 0.25 inside the face and lies 3 above it.
  EXPECT_FLOAT_EQ(dt2TRPT(tri, CVector(0.5f, 3, 0.5f), &s, &t), 9.0f);
  EXPECT_FLOAT_EQ(s, 0.25f);
  EXPECT_FLOAT_EQ(t, 0.25f);
  // The point clamps to V1 = (0,0,2), 3 away, for a squared distance of 9.
  EXPECT_FLOAT_EQ(dt2TRPT(tri, CVector(0, 0, 5), &s, &t), 9.0f);   // beyond V1
  EXPECT_FLOAT_EQ(s, 1.0f);
  EXPECT_FLOAT_EQ(t, 0.0f);
  // (2,1,2) projects to (2,0,2), past the hypotenuse. Its nearest point (1,0,1) is 1 off in each
  // axis, for a squared distance of 3.
  EXPECT_FLOAT_EQ(dt2TRPT(tri, CVector(2, 1, 2), &s, &t), 3.0f);   // beyond the hypotenuse
  EXPECT_FLOAT_EQ(s + t, 1.0f);

  SCollisionTri zeroEdge = makeTri(CVector(0, 0, 0), CVector(0, 0, 0), CVector(1, 0, 0));
  SCollisionTri collinear = makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0));
  for (const SCollisionTri* bad : {&zeroEdge, &collinear}) {
    s = 7;
    // Both helpers return −FLT_MAX for a zero-length edge or collinear vertices and leave the
    // output parameters untouched, as s keeping 7 shows.
    EXPECT_EQ(dt2TRPT(*bad, CVector(5, 5, 5), &s, &t), -3.4028235e+38f);
    EXPECT_EQ(dt2TRSG(*bad, CVector(5, 5, 5), CVector(0, -9, 0), &s, &t, &u), -3.4028235e+38f);
    EXPECT_EQ(s, 7.0f);
  }

  // Through the triangle: 0 both ways, at the same point.
  CVector a(0.5f, 2, 0.5f), d(0, -4, 0);
  EXPECT_EQ(dt2TRSG(tri, a, d, &s, &t, &u), 0.0f);
  EXPECT_FLOAT_EQ(u, 0.5f);
  float s2, t2, u2;
  // Reversing the segment keeps the same face point and mirrors the fraction to 1 − u.
  EXPECT_EQ(dt2TRSG(tri, a + d, -d, &s2, &t2, &u2), 0.0f);
  EXPECT_FLOAT_EQ(s2, s);
  EXPECT_FLOAT_EQ(t2, t);
  EXPECT_FLOAT_EQ(u2, 1.0f - u);

  // Above and parallel: an end over the face wins; beside: the edge.
  EXPECT_FLOAT_EQ(dt2TRSG(tri, CVector(0.2f, 1, 0.2f), CVector(0.5f, 0, 0), &s, &t, &u), 1.0f);
  // A vertical segment at x = −1, z = 1 is nearest the V0→V1 edge at (0,0,1), giving s = 0.5 and t
  // = 0. Its start, at u = 0, already lies at y = 0.
  EXPECT_FLOAT_EQ(dt2TRSG(tri, CVector(-1, 0, 1), CVector(0, 2, 0), &s, &t, &u), 1.0f);
  EXPECT_FLOAT_EQ(s, 0.5f);
  EXPECT_FLOAT_EQ(t, 0.0f);
  EXPECT_FLOAT_EQ(u, 0.0f);
  // Crossing the third edge (V0 -> V2) from outside below it.
  EXPECT_FLOAT_EQ(dt2TRSG(tri, CVector(1, 1, -1), CVector(0, 0, -2), &s, &t, &u), 2.0f);
  EXPECT_FLOAT_EQ(t, 0.5f);
}
