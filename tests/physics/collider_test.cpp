/*
 * Tests the standalone collision routines and their geometry helpers. Each test builds geoms
 * outside any space, places them with GeomSetPosition and turn, and checks the contact count,
 * normals, depths and positions written into the fixture's packed contact array. Geoms are
 * destroyed at the end of each test. The helper tests call the clipping, culling and closest-point
 * routines directly on plain float arrays and vectors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include "core/heap.h"
#include "physics/collision_std.h"

namespace {

// Contacts are written back to back into c, with no gap between them.
constexpr int kStride = sizeof(ContactGeom);

// The sixteen contacts start zeroed. plane() builds a plane geom in place in memory from
// ourMalloc2, and the tests destroy it with GeomDestroy.
struct Colliders : ::testing::Test {
  ContactGeom c[16];
  Colliders() { std::memset(c, 0, sizeof c); }
  dxGeom* plane(float a, float b, float cc, float d) {
    return new (ourMalloc2(sizeof(dxPlane))) dxPlane(nullptr, a, b, cc, d);
  }
};

// Sets the rotation rather than composing it: dividing the sine by the axis length normalises the
// quaternion, and an angle of 0 resets the geom to identity.
void turn(dxGeom* g, float ax, float ay, float az, float angle) {
  float l = std::sqrt(ax * ax + ay * ay + az * az);
  float s = std::sin(angle * 0.5f) / l;
  float q[4] = {std::cos(angle * 0.5f), ax * s, ay * s, az * s};
  float R[12] = {0};
  dQtoR(q, R);
  GeomSetRotation(g, R);
}

}  // namespace

TEST_F(Colliders, SpheresAndSphereBoxCases) {
  float p[3] = {1, 2, 3};
  // Spheres at the same centre still give a contact: depth 1 + 0.5 = 1.5, normal +x, position at
  // the centre.
  ASSERT_EQ(1, CollideSpheres(p, 1.0f, p, 0.5f, c));
  EXPECT_EQ(c[0].normal[0], 1.0f);
  EXPECT_EQ(c[0].depth, 1.5f);
  EXPECT_EQ(c[0].pos[2], 3.0f);
  float q[3] = {1, 3.5f, 3};
  // The centres are 1.5 apart, equal to the radius sum, so the contact has depth 0 and normal +y.
  // At 1.6 apart there is no contact.
  ASSERT_EQ(1, CollideSpheres(q, 1.0f, p, 0.5f, c));   // touching
  EXPECT_EQ(c[0].depth, 0.0f);
  EXPECT_EQ(c[0].normal[1], 1.0f);
  float far[3] = {1, 3.6f, 3};
  EXPECT_EQ(0, CollideSpheres(far, 1.0f, p, 0.5f, c));

  dxGeom* box = CreateBox(nullptr, 2, 2, 2);
  dxGeom* s = CreateSphere(nullptr, 0.25f);
  // The box's half extents are 1. A centre exactly on the top face counts as inside, with depth
  // equal to the radius.
  GeomSetPosition(s, 0, 1, 0.5f);   // exactly on the top face: inside
  ASSERT_EQ(1, CollideSphereBox(s, box, 1, c, kStride));
  EXPECT_EQ(c[0].normal[1], 1.0f);
  EXPECT_EQ(c[0].depth, 0.25f);
  // At the centre all faces are 1 away. Axis 0 on the negative side is chosen, and the depth is 1
  // + 0.25.
  GeomSetPosition(s, 0, 0, 0);      // the centre: axis 0, negative side
  ASSERT_EQ(1, CollideSphereBox(s, box, 1, c, kStride));
  EXPECT_EQ(c[0].normal[0], -1.0f);
  EXPECT_EQ(c[0].depth, 1.25f);
  // The nearest box point is the edge point (1,1,0), 0.1√2 ≈ 0.1414 away. The normal is (0.707,
  // 0.707, 0) and the depth is 0.25 − 0.1414.
  GeomSetPosition(s, 1.1f, 1.1f, 0);   // beside an edge
  ASSERT_EQ(1, CollideSphereBox(s, box, 1, c, kStride));
  EXPECT_NEAR(c[0].normal[0], 0.70710677f, 1e-5f);
  EXPECT_NEAR(c[0].depth, 0.25f - 0.14142136f, 1e-5f);
  EXPECT_FLOAT_EQ(c[0].pos[0], 1.0f);
  GeomSetPosition(s, 2, 2, 0);
  EXPECT_EQ(0, CollideSphereBox(s, box, 1, c, kStride));
  GeomDestroy(box);
  GeomDestroy(s);
}

TEST_F(Colliders, PlanesSphereCapsuleAndBox) {
  dxGeom* ground = plane(0, 1, 0, 0);
  dxGeom* s = CreateSphere(nullptr, 1.0f);
  GeomSetPosition(s, 0, 1, 0);   // touching counts
  ASSERT_EQ(1, CollideSpherePlane(s, ground, 1, c, kStride));
  EXPECT_EQ(c[0].depth, 0.0f);
  EXPECT_EQ(c[0].pos[1], 0.0f);

  dxGeom* cap = CreateCapsule(nullptr, 0.5f, 2.0f);
  turn(cap, 1, 0, 0, 1.5707964f);   // lying along y? no: local z turned to -y
  // The axis is vertical, with ends at y 0.4 and 2.4. The lower cap reaches −0.1, so depth is 0.1,
  // and asking for two contacts still yields one.
  GeomSetPosition(cap, 0, 1.4f, 0);
  EXPECT_EQ(1, CollideCapsulePlane(cap, ground, 1, c, kStride));
  EXPECT_NEAR(c[0].depth, 0.1f, 1e-5f);
  EXPECT_EQ(1, CollideCapsulePlane(cap, ground, 2, c, kStride));   // the upper end is clear
  turn(cap, 1, 0, 0, 0.0f);
  turn(cap, 0, 1, 0, 1.5707964f);   // lying flat along x
  GeomSetPosition(cap, 0, 0.4f, 0);
  // Lying along x at y 0.4, both segment ends sink 0.1, giving two contacts.
  EXPECT_EQ(2, CollideCapsulePlane(cap, ground, 2, c, kStride));
  EXPECT_NEAR(c[1].depth, 0.1f, 1e-5f);

  dxGeom* box = CreateBox(nullptr, 1, 1, 1);
  GeomSetPosition(box, 0, 0.45f, 0);
  // The unit box's bottom is at −0.05, so its corners sink 0.05. A request for 0 still yields one
  // contact, and requests above 3 are capped at 3.
  struct Case { int wanted, expect; } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {5, 3}};
  for (auto& k : cases) {
    int n = Collide(box, ground, k.wanted, c, kStride);
    EXPECT_EQ(n, k.expect) << k.wanted;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(c[i].depth, 0.05f, 1e-5f);
      EXPECT_EQ(c[i].normal[1], 1.0f);
      EXPECT_NEAR(c[i].pos[1], -0.05f, 1e-5f);
    }
  }
  GeomSetPosition(box, 0, 0.6f, 0);
  EXPECT_EQ(0, CollideBoxPlane(box, ground, 3, c, kStride));
  for (dxGeom* g : {ground, s, cap, box}) GeomDestroy(g);
}

TEST_F(Colliders, CapsuleCapsuleParallelAndCrossed) {
  dxGeom* a = CreateCapsule(nullptr, 0.5f, 4.0f);
  dxGeom* b = CreateCapsule(nullptr, 0.5f, 4.0f);
  // a spans z [−2, 2] and b spans [−1, 3]. Axes 0.8 apart with radii 0.5 + 0.5 give depth 0.2. One
  // contact goes at the middle of the shared interval, two contacts at its ends.
  GeomSetPosition(b, 0.8f, 0, 1.0f);   // parallel along z, overlapping [-1, 2]... shared [-1, 2] of a
  ASSERT_EQ(1, CollideCapsuleCapsule(a, b, 1, c, kStride));
  EXPECT_NEAR(c[0].pos[2], 0.5f, 1e-5f);    // the middle of the shared interval
  EXPECT_NEAR(c[0].depth, 0.2f, 1e-5f);
  ASSERT_EQ(2, CollideCapsuleCapsule(a, b, 2, c, kStride));
  EXPECT_NEAR(c[0].pos[2], -1.0f, 1e-5f);
  EXPECT_NEAR(c[1].pos[2], 2.0f, 1e-5f);
  GeomSetPosition(b, 0.8f, 0, 4.0f);   // end to end: shared interval of zero length
  ASSERT_EQ(1, CollideCapsuleCapsule(a, b, 2, c, kStride));
  EXPECT_NEAR(c[0].pos[2], 2.0f, 1e-5f);
  // Turned about x, b's axis runs along y at x 0.9: depth 1 − 0.9 = 0.1.
  turn(b, 1, 0, 0, 1.5707964f);        // crossed
  GeomSetPosition(b, 0.9f, 0, 0);
  ASSERT_EQ(1, CollideCapsuleCapsule(a, b, 2, c, kStride));
  EXPECT_NEAR(c[0].depth, 0.1f, 1e-5f);
  EXPECT_NEAR(c[0].normal[0], -1.0f, 1e-5f);

  dxGeom* s = CreateSphere(nullptr, 0.5f);
  // a's segment ends at z 2. The sphere is √(0.81 + 9) > 1 away, so there is no contact. At z 1 it
  // is 0.9 away, one contact.
  GeomSetPosition(s, 0, 0.9f, 5.0f);   // past the end: measured from the end centre
  EXPECT_EQ(0, CollideCapsuleSphere(a, s, 1, c, kStride));
  GeomSetPosition(s, 0, 0.9f, 1.0f);
  ASSERT_EQ(1, CollideCapsuleSphere(a, s, 1, c, kStride));
  EXPECT_NEAR(c[0].normal[1], -1.0f, 1e-5f);
  for (dxGeom* g : {a, b, s}) GeomDestroy(g);
}

TEST_F(Colliders, CapsuleOnABox) {
  dxGeom* box = CreateBox(nullptr, 4, 1, 4);
  dxGeom* cap = CreateCapsule(nullptr, 0.5f, 2.0f);
  turn(cap, 0, 1, 0, 1.5707964f);   // lying flat along x
  GeomSetPosition(cap, 0, 0.95f, 0);
  // The box top is at 0.5 and the capsule bottom at 0.45. The segment ends at x ±1 give two
  // contacts even though one was asked for.
  ASSERT_EQ(2, CollideCapsuleBox(cap, box, 1, c, kStride));
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(c[i].normal[1], 1.0f, 1e-5f);
    EXPECT_NEAR(c[i].depth, 0.05f, 1e-4f);
    EXPECT_NEAR(std::fabs(c[i].pos[0]), 1.0f, 1e-4f);
  }
  turn(cap, 0, 1, 0, 0.0f);
  turn(cap, 1, 0, 0, 1.5707964f);   // standing on its end
  // Standing on its end, the lower segment end is at 0.95, so the cap bottom sits at 0.45 with
  // depth 0.05.
  GeomSetPosition(cap, 0.3f, 1.95f, 0);
  ASSERT_EQ(1, CollideCapsuleBox(cap, box, 1, c, kStride));
  EXPECT_NEAR(c[0].depth, 0.05f, 1e-4f);
  EXPECT_NEAR(c[0].pos[1], 0.45f, 1e-4f);
  // Off a corner: the segment-box closest points.
  turn(cap, 1, 0, 0, 0.0f);
  // The nearest box edge is at (2, 0.5), offset (0.3, 0.3) from the axis, 0.4243 away. The normal
  // is the diagonal and the depth is 0.5 − 0.4243.
  GeomSetPosition(cap, 2.3f, 0.8f, 0);   // along z, beside the top x edge
  ASSERT_GE(CollideCapsuleBox(cap, box, 1, c, kStride), 1);
  EXPECT_NEAR(c[0].normal[0], 0.70710677f, 1e-4f);
  EXPECT_NEAR(c[0].depth, 0.5f - 0.42426407f, 1e-4f);
  GeomSetPosition(cap, 5, 0, 0);
  EXPECT_EQ(0, CollideCapsuleBox(cap, box, 1, c, kStride));
  GeomDestroy(box);
  GeomDestroy(cap);
}

TEST_F(Colliders, BoxBoxFaceClippingKeepsSlackCorners) {
  dxGeom* ground = CreateBox(nullptr, 4, 1, 4);
  dxGeom* top = CreateBox(nullptr, 1, 1, 1);
  // Tilted about z so one bottom edge is 0.015 ft higher than the other.
  float angle = std::asin(0.015f);
  turn(top, 0, 0, 1, angle);
  // How far the lowest bottom corner lies below the centre after the tilt. The placement puts that
  // corner 0.01 below the ground's top face at 0.5.
  float lowCorner = 0.5f * std::cos(angle) + 0.5f * std::sin(angle);
  GeomSetPosition(top, 0, 0.5f + lowCorner - 0.01f, 0);
  int n = Collide(top, ground, 4, c, kStride);
  ASSERT_EQ(n, 4);
  float lo = 1, hi = 0;
  for (int i = 0; i < n; ++i) {
    lo = std::min(lo, c[i].depth);
    hi = std::max(hi, c[i].depth);
    EXPECT_NEAR(c[i].normal[1], 1.0f, 1e-3f);
  }
  EXPECT_EQ(lo, 0.0f);   // the raised corners, 0.005 outside, at depth 0
  EXPECT_NEAR(hi, 0.01f, 1e-3f);
  EXPECT_EQ(2, Collide(top, ground, 2, c, kStride));

  // Slightly turned about y as well: still face contacts.
  turn(top, 0.1f, 1.0f, 0.02f, 0.3f);
  GeomSetPosition(top, 0, 0.99f, 0);
  EXPECT_EQ(4, Collide(top, ground, 4, c, kStride));
  GeomSetPosition(top, 0, 2.0f, 0);
  EXPECT_EQ(0, Collide(top, ground, 4, c, kStride));

  // Edge on edge: two cubes turned 45 degrees about crossing axes.
  dxGeom* a = CreateBox(nullptr, 1, 1, 1);
  dxGeom* b = CreateBox(nullptr, 1, 1, 1);
  turn(a, 1, 0, 0, 0.78539816f);
  turn(b, 0, 0, 1, 0.78539816f);
  // Half the face diagonal of a unit cube: how far each 45-degree cube reaches along y. b is set
  // 0.02 closer than touching, and the contact sits midway at reach − 0.01.
  float reach = 0.70710677f;
  GeomSetPosition(b, 0, 2 * reach - 0.02f, 0);
  ASSERT_EQ(1, Collide(a, b, 4, c, kStride));
  EXPECT_NEAR(c[0].depth, 0.02f, 1e-3f);
  EXPECT_NEAR(c[0].normal[1], -1.0f, 1e-3f);
  EXPECT_NEAR(c[0].pos[1], reach - 0.01f, 1e-3f);
  for (dxGeom* g : {ground, top, a, b}) GeomDestroy(g);
}

TEST_F(Colliders, NearlyParallelFacesWonByAnEdgeAxisStillClipFaces) {
  // A slightly tilted cube on a wider box: an edge pair wins the axis test,
  // but the faces are within 0.995 of parallel, so the faces are clipped.
  float ax[3] = {0.719414f, -0.764984f, -0.777779f};
  float l = std::sqrt(dDot(ax, ax));
  float s = std::sin(0.025257f / 2) / l;
  float q[4] = {std::cos(0.025257f / 2), ax[0] * s, ax[1] * s, ax[2] * s};
  float R1[12] = {0}, R2[12];
  dQtoR(q, R1);
  dRSetIdentity(R2);
  float side1[3] = {1, 1, 1}, side2[3] = {1.043322f, 1, 1.395197f};
  float p1[3] = {0.209988f, 0.988310f, 0.008843f}, p2[3] = {0, 0, 0};
  float n[3], depth;
  int code = 0;
  // The test takes a code of 7 or more as the edge-pair outcome described above. It expects four
  // face contacts, none with negative depth.
  int k = BoxBox(p1, R1, side1, p2, R2, side2, n, &depth, &code, 4, c, kStride);
  EXPECT_GE(code, 7);
  EXPECT_EQ(k, 4);
  EXPECT_NEAR(std::fabs(n[1]), 1.0f, 0.001f);
  for (int i = 0; i < k; ++i) EXPECT_GE(c[i].depth, 0.0f);
}

TEST(ColliderHelpers, RectQuadClippingAndCulling) {
  float h[2] = {1, 1};
  float inside[8] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
  float ret[16];
  // A quad inside the ±1 rectangle comes back unchanged. One entirely outside yields nothing.
  ASSERT_EQ(4, intersectRectQuad(h, inside, ret));
  EXPECT_EQ(0, std::memcmp(ret, inside, sizeof inside));
  float outside[8] = {2, 2, 3, 2, 3, 3, 2, 3};
  EXPECT_EQ(0, intersectRectQuad(h, outside, ret));
  float diamond[8] = {1.2f, 0, 0, 1.2f, -1.2f, 0, 0, -1.2f};
  // Each diamond corner at 1.2 is cut off, so each of its four sides crosses the rectangle twice,
  // giving eight points within ±1.
  EXPECT_EQ(8, intersectRectQuad(h, diamond, ret));
  for (int i = 0; i < 16; ++i) EXPECT_LE(std::fabs(ret[i]), 1.0f + 1e-6f);

  float pts[16] = {1, 0, 0.7f, 0.7f, 0, 1, -0.7f, 0.7f, -1, 0, -0.7f, -0.7f, 0, -1, 0.7f, -0.7f};
  int idx[4];
  // Keeps 4 of the 8 ring points, starting at index 2 and spreading evenly around, which picks
  // every other point: 2, 4, 6, 0.
  cullPoints(8, pts, 4, 2, idx);
  EXPECT_EQ(idx[0], 2);
  EXPECT_EQ(idx[1], 4);
  EXPECT_EQ(idx[2], 6);
  EXPECT_EQ(idx[3], 0);
}

TEST(ColliderHelpers, SegmentClippingAndClosestPoints) {
  float axis[3] = {1, 0, 0};
  float a[3] = {-3, 0, 0}, b[3] = {3, 1, 0};
  // The segment is clipped to |x| ≤ 1. y is interpolated along it: it rises by 1 over x from −3 to
  // 3, so at x = 1 it is 4/6 = 2/3. A segment wholly past the slab returns 0.
  EXPECT_EQ(2, clipSegToBoxAxis(a, b, axis, 1.0f));
  EXPECT_FLOAT_EQ(a[0], -1.0f);
  EXPECT_FLOAT_EQ(b[0], 1.0f);
  EXPECT_FLOAT_EQ(b[1], 2.0f / 3.0f);
  float c1[3] = {2, 0, 0}, c2[3] = {3, 0, 0};
  EXPECT_EQ(0, clipSegToBoxAxis(c1, c2, axis, 1.0f));
  float R[12];
  dRSetIdentity(R);
  float centre[3] = {10, 0, 0}, half[3] = {1, 1, 1};
  float s1[3] = {8, 0.5f, 0}, s2[3] = {12, 0.5f, 0};
  // With identity rotation, the box spans x 9 to 11, and the segment through it is clipped to
  // those faces. At y 3 it misses, so the call returns 0. The CVector overload behaves the same.
  EXPECT_EQ(1, clipSegToBox(s1, s2, centre, R, half));
  EXPECT_FLOAT_EQ(s1[0], 9.0f);
  EXPECT_FLOAT_EQ(s2[0], 11.0f);
  float t1[3] = {8, 3, 0}, t2[3] = {12, 3, 0};
  EXPECT_EQ(0, clipSegToBox(t1, t2, centre, R, half));
  CVector v1(8, 0.5f, 0), v2(12, 0.5f, 0);
  EXPECT_EQ(1, clipSegToBox(v1, v2, CVector(10, 0, 0), R, half));
  EXPECT_FLOAT_EQ(v1.x, 9.0f);
  EXPECT_FLOAT_EQ(v2.x, 11.0f);

  float side[3] = {2, 2, 2}, lp[3], bp[3];
  // side gives full extents, so the half extent is 1. Along the stretch above the top face every
  // point is equally near, and the first one, x 9, is returned.
  float p1[3] = {8, 3, 0}, p2[3] = {12, 3, 0};   // parallel above: the first closest point
  ClosestLineBoxPoints(p1, p2, centre, R, side, lp, bp);
  EXPECT_NEAR(lp[0], 9.0f, 1e-5f);
  EXPECT_NEAR(bp[0], 9.0f, 1e-5f);
  EXPECT_NEAR(bp[1], 1.0f, 1e-5f);
  float r1[3] = {13, 0, 0}, r2[3] = {12, 5, 0};
  // The direction is (−1, 5). From (13, 0) to the corner (11, 1) is (−2, 1). The projection gives
  // t = 7/26, so the foot is at x = 13 − 7/26.
  ClosestLineBoxPoints(r1, r2, centre, R, side, lp, bp);
  EXPECT_NEAR(lp[0], 13.0f - 7.0f / 26.0f, 1e-4f);   // the foot of the corner (11, 1) on the line
  EXPECT_NEAR(bp[0], 11.0f, 1e-5f);
  float q1[3] = {8, 0.5f, 0}, q2[3] = {12, 0.5f, 0};   // through the box
  // When the line passes through the box, both points are the entry point. The memcmp compares 12
  // bytes, three floats.
  ClosestLineBoxPoints(q1, q2, centre, R, side, lp, bp);
  EXPECT_NEAR(lp[0], 9.0f, 1e-5f);
  EXPECT_EQ(0, std::memcmp(lp, bp, 12));

  float ua[3] = {1, 0, 0}, ub[3] = {0, 0, 1}, pa[3] = {0, 0, 0}, pb[3] = {2, 1, 3}, al, be;
  // The x axis meets the z line through (2, 1, 3) nearest at al = 2 and be = −3. For parallel
  // lines al is 0.
  LineClosestApproach(pa, ua, pb, ub, &al, &be);
  EXPECT_FLOAT_EQ(al, 2.0f);
  EXPECT_FLOAT_EQ(be, -3.0f);
  LineClosestApproach(pa, ua, pb, ua, &al, &be);
  EXPECT_EQ(al, 0.0f);

  float x0[3] = {0, 0, 0}, x1[3] = {2, 0, 0}, y0[3] = {1, 1, -1}, y1[3] = {1, 1, 1}, s, t;
  // The nearest points are (1,0,0) and (1,1,0), each at parameter 0.5 on its segment, 1 apart.
  EXPECT_FLOAT_EQ(ClosestSegSeg(x0, x1, y0, y1, &s, &t), 1.0f);
  EXPECT_FLOAT_EQ(s, 0.5f);
  EXPECT_FLOAT_EQ(t, 0.5f);
  float cp1[3], cp2[3];
  ClosestLineSegmentPoints(x0, x1, y0, y1, cp1, cp2);
  EXPECT_FLOAT_EQ(cp1[0], 1.0f);
  EXPECT_FLOAT_EQ(cp2[2], 0.0f);

  float lp0[3] = {-5, 0, 0}, dir[3] = {1, 0, 0}, cc[3] = {0, 0, 0}, tt[2];
  // The line from x −5 along +x crosses the radius-2 circle at x −2 and 2, which is t = 3 and t =
  // 7. Offset by 2 it is tangent and gives one hit. Offset by 3 it misses.
  ASSERT_EQ(2, ClipLineCircle(lp0, dir, cc, 2.0f, tt));
  EXPECT_FLOAT_EQ(tt[0], 3.0f);
  EXPECT_FLOAT_EQ(tt[1], 7.0f);
  float tangent[3] = {-5, 2, 0};
  EXPECT_EQ(1, ClipLineCircle(tangent, dir, cc, 2.0f, tt));
  float miss[3] = {-5, 3, 0};
  EXPECT_EQ(0, ClipLineCircle(miss, dir, cc, 2.0f, tt));
}
