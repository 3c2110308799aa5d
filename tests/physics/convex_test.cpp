/*
 * Checks the convex-hull geom built from triangle meshes. Small builders make cubes, prisms and
 * hand-written meshes; CreateConvex merges coplanar triangles into faces and groups parallel edges
 * by direction. The tests read back face rows, edge counts, centres, bounding boxes and mass.
 * Table limits and malformed input must abort with a message, while colinear edges are reported
 * through the optional text and flag. The last two tests drive the hull through the contact-list
 * copy and through Collide against a sphere, a box and a plane.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/heap.h"
#include "physics/collision_std.h"
#include "physics/primitive_convex.h"

namespace {

// A cube of side s centred at c, 12 outward-wound triangles.
struct Mesh {
  // Vertex coordinates packed as x, y, z triples.
  std::vector<float> v;
  // Triangle corner indices, three per triangle, into v's vertex numbering.
  std::vector<uint16_t> t;
  int nv() const { return static_cast<int>(v.size() / 3); }
  int nt() const { return static_cast<int>(t.size() / 3); }
};

// Bit 0 of the vertex number picks the x side, bit 1 the y side and bit 2 the z side. For example,
// vertex 5 is (cx+h, cy-h, cz+h) and vertex 7 is the all-plus corner.
Mesh cube(float s, float cx = 0, float cy = 0, float cz = 0) {
  Mesh m;
  float h = 0.5f * s;
  for (int i = 0; i < 8; ++i) {
    m.v.push_back(cx + ((i & 1) ? h : -h));
    m.v.push_back(cy + ((i & 2) ? h : -h));
    m.v.push_back(cz + ((i & 4) ? h : -h));
  }
  // Two triangles per face, in the order -z, +z, -y, +y, -x, +x. Each pair shares a diagonal that
  // the hull should merge away.
  m.t = {0, 2, 3, 0, 3, 1,  4, 5, 7, 4, 7, 6,  0, 1, 5, 0, 5, 4,
         2, 6, 7, 2, 7, 3,  0, 4, 6, 0, 6, 2,  1, 3, 7, 1, 7, 5};
  return m;
}

// A prism of n sides, radius 1, height 2; caps as fans.
Mesh prism(int n) {
  // Vertices 0..n-1 form the ring at y = -1 and n..2n-1 the ring at y = 1, both around the y axis.
  Mesh m;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < n; ++i) {
      float a = 6.2831853f * i / n;
      m.v.push_back(std::cos(a));
      m.v.push_back(k ? 1.0f : -1.0f);
      m.v.push_back(std::sin(a));
    }
  auto tri = [&](int a, int b, int c) {
    m.t.push_back(static_cast<uint16_t>(a));
    m.t.push_back(static_cast<uint16_t>(b));
    m.t.push_back(static_cast<uint16_t>(c));
  };
  // Each side quad becomes two triangles, joined to the next vertex around modulo n.
  for (int i = 0; i < n; ++i) {
    int j = (i + 1) % n;
    tri(i, j, n + j);
    tri(i, n + j, n + i);
  }
  // Each cap is a fan of n - 2 triangles from its ring's first vertex, wound oppositely on the two
  // caps. The hull then has n + 2 faces, for example 14 for n = 12.
  for (int i = 1; i + 1 < n; ++i) {
    tri(0, i + 1, i);
    tri(n, n + i, n + i + 1);
  }
  return m;
}

dxConvex* hull(const Mesh& m) {
  // No space, error text or flag is passed, so failures take the aborting path that EXPECT_DEATH
  // catches.
  return static_cast<dxConvex*>(CreateConvex(nullptr, m.v.data(), m.nv(), m.t.data(), m.nt(), nullptr, nullptr));
}

// Faces are stored as rows of 16 vertex indices ended by 255. This counts up to the terminator or
// to the full row.
int faceSize(const dxConvex* h, int f) {
  int n = 0;
  while (n < 16 && h->faces[16 * f + n] != 255) ++n;
  return n;
}

}  // namespace

TEST(ConvexHull, CubeMergesIntoSixQuadsWithThreeEdgeDirections) {
  // Side 2 centred at (3, 4, 5) puts the vertices at x 2..4, y 3..5 and z 4..6.
  Mesh m = cube(2.0f, 3, 4, 5);
  dxConvex* h = hull(m);
  EXPECT_EQ(h->classNumber, dConvexClass);
  EXPECT_EQ(h->faceCount, 6);
  // Parallel edges share one direction entry, so the cube's twelve edges give three.
  EXPECT_EQ(h->edgeCount, 3);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(faceSize(h, f), 4) << f;   // the diagonals are gone
  EXPECT_NEAR(h->localCentre[0], 3.0f, 1e-3f);
  EXPECT_NEAR(h->localCentre[1], 4.0f, 1e-3f);
  EXPECT_NEAR(h->localCentre[2], 5.0f, 1e-3f);
  // Half the side, the distance from the centre to each face.
  EXPECT_NEAR(GeomConvexMinDistOut(h), 1.0f, 1e-3f);
  // The local origin lies outside: the box still holds it.
  h->computeAABB();
  // The box stretches down to x = 0 to take in the local origin, while its max y stays at the top
  // face, 5.
  EXPECT_EQ(h->aabb[0], 0.0f);
  EXPECT_EQ(h->aabb[3], 5.0f);
  // After the move to x = 10, world vertex 0 is at 12 and the centre at 13, while the local query
  // still gives 2.
  GeomSetPosition(h, 10, 0, 0);
  h->computeAABB();
  const float* verts;
  const float* centre;
  int nv;
  GeomConvexGetParams(h, &verts, &nv, nullptr, nullptr, nullptr, nullptr, &centre);
  EXPECT_EQ(nv, 8);
  EXPECT_NEAR(centre[0], 13.0f, 1e-3f);
  EXPECT_FLOAT_EQ(verts[0], 12.0f);
  GeomConvexGetParamsLocal(h, &verts, &nv, nullptr, nullptr, nullptr, nullptr, &centre);
  EXPECT_FLOAT_EQ(verts[0], 2.0f);
  CVector* cv;
  CVector cc;
  uint8_t* faces;
  SCollisionConvexHullEdge* edges;
  int nf, ne;
  GeomConvexGetParams(h, &cv, &nv, &faces, &nf, &edges, &ne, &cc);
  // Vertex 7 is the all-plus corner, so its z is 5 + 1 = 6.
  EXPECT_FLOAT_EQ(cv[7].z, 6.0f);
  EXPECT_NEAR(cc.x, 13.0f, 1e-3f);
  EXPECT_EQ(nf, 6);
  EXPECT_EQ(ne, 3);
  float box[6];
  GeomGetAABB(h, box);
  // The world box again reaches the origin, now at x = 10, and ends at the far face, 14.
  EXPECT_EQ(box[0], 10.0f);
  EXPECT_EQ(box[1], 14.0f);
  GeomDestroy(h);
}

TEST(ConvexHull, TetrahedronAndWindings) {
  Mesh tet;
  // A unit right tetrahedron; no two of its six edges are parallel, so each edge is its own
  // direction.
  tet.v = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  tet.t = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  dxConvex* h = hull(tet);
  EXPECT_EQ(h->faceCount, 4);
  EXPECT_EQ(h->edgeCount, 6);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(faceSize(h, f), 3);
  GeomDestroy(h);

  // Two triangles of one plane with opposite windings stay two faces
  // (plus the far triangle that makes the mesh span three directions).
  Mesh flip;
  flip.v = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1};
  flip.t = {0, 1, 2, 0, 3, 2, 0, 1, 4};
  dxConvex* g = hull(flip);
  EXPECT_EQ(g->faceCount, 3);
  GeomDestroy(g);
}

TEST(ConvexHull, MassOfACube) {
  Mesh m = cube(2.0f, 1, 1, 1);
  Mass mass;
  // For side 2, I = m (a² + b²) / 12 = 8 * 8 / 12 = 16/3 for I[0] and I[5]. I[1] vanishes because
  // the cube is symmetric about its centre at (1, 1, 1).
  MassSetConvexTotal(&mass, 8.0f, m.v.data(), m.nv(), m.t.data(), m.nt());
  EXPECT_FLOAT_EQ(mass.mass, 8.0f);
  EXPECT_NEAR(mass.c[0], 1.0f, 1e-5f);
  EXPECT_NEAR(mass.I[0], 16.0f / 3.0f, 1e-4f);
  EXPECT_NEAR(mass.I[5], 16.0f / 3.0f, 1e-4f);
  EXPECT_NEAR(mass.I[1], 0.0f, 1e-4f);
  // Density 2 over volume 8 gives 16.
  MassSetConvex(&mass, 2.0f, m.v.data(), m.nv(), m.t.data(), m.nt());
  EXPECT_NEAR(mass.mass, 16.0f, 1e-4f);
  // Density zero dies with the same message text as a zero count.
  EXPECT_DEATH(MassSetConvex(&mass, 0.0f, m.v.data(), m.nv(), m.t.data(), m.nt()),
               "Non-Positive vertex or face count in mesh mass calculation");
  EXPECT_DEATH(massUniformDensityConvex(&mass, m.v.data(), 0, m.t.data(), m.nt()), "Non-Positive");
}

TEST(ConvexHull, TableLimitsAreReportedNotOverrun) {
  // 40 side faces plus two caps.
  Mesh many = prism(40);   // 42 faces
  EXPECT_DEATH(hull(many), "more than 36 faces");
  Mesh wide = prism(20);   // 20 parallel side edges
  EXPECT_DEATH(hull(wide), "more than 16 edges in one direction");
  Mesh cone;               // a pyramid on a 20-gon: the base has 20 vertices
  for (int i = 0; i < 20; ++i) {
    float a = 6.2831853f * i / 20;
    cone.v.insert(cone.v.end(), {std::cos(a), 0.0f, std::sin(a)});
  }
  cone.v.insert(cone.v.end(), {0.0f, 1.0f, 0.0f});
  for (int i = 0; i < 20; ++i)
    cone.t.insert(cone.t.end(), {static_cast<uint16_t>(i), static_cast<uint16_t>(20), static_cast<uint16_t>((i + 1) % 20)});
  for (int i = 1; i + 1 < 20; ++i)
    cone.t.insert(cone.t.end(), {static_cast<uint16_t>(0), static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i)});
  EXPECT_DEATH(hull(cone), "more than 16 vertices");
  Mesh big = cube(1.0f);
  // Zero-filled up to 300 vertices, past the 255 limit.
  big.v.resize(3 * 300, 0.0f);
  EXPECT_DEATH(hull(big), "more than 255 vertices");
  Mesh bad = cube(1.0f);
  // Replaces one corner of the second triangle with an index past the eight vertices.
  bad.t[5] = 99;
  EXPECT_DEATH(hull(bad), "triangle index 99");
  Mesh none = cube(1.0f);
  none.t.clear();
  EXPECT_DEATH(hull(none), "ConvexHull with no faces, and 0 tri faces");
  Mesh ok = prism(12);   // within every limit
  dxConvex* h = hull(ok);
  EXPECT_EQ(h->faceCount, 14);
  // Face 12 is one of the caps, holding all 12 ring vertices in one row.
  EXPECT_EQ(faceSize(h, 12), 12);
  GeomDestroy(h);
}

TEST(ConvexHull, ColinearEdgesAreReportedThroughTheErrorText) {
  // A square face with an extra vertex in the middle of one edge, shared
  // with the side below it: a closed wedge.
  Mesh m;
  m.v = {0, 0, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2, 1, 0, 0, 0, 1, 0, 2, 1, 0};
  // 0..3 the floor square (y = 0), 4 the mid-point of edge 0-1, 5/6 above 0/1.
  m.t = {0, 4, 3, 4, 2, 3, 4, 1, 2,       // floor (faces -y), split at 4
         0, 5, 4, 4, 5, 6, 4, 6, 1,       // back wall z = 0, split at 4
         0, 3, 5, 1, 6, 2, 3, 2, 6, 3, 6, 5};
  // With a text buffer and flag given, the colinear edge is reported rather than fatal, and a geom
  // still comes back.
  char text[128] = "";
  bool flag = false;
  dxGeom* g = CreateConvex(nullptr, m.v.data(), m.nv(), m.t.data(), m.nt(), text, &flag);
  EXPECT_TRUE(flag);
  EXPECT_NE(std::strstr(text, "Two edges are nearly co-linear, must be less than 179.77 deg"), nullptr) << text;
  GeomDestroy(g);
}

TEST(ConvexHull, ContactListCopiesTheQueryResults) {
  Mesh m = cube(1.0f);
  dxConvex* h = hull(m);
  h->computeAABB();
  SCollisionResult results[12];
  CCollisionInfo info;
  // setupInfoConvex returns 1 and sizes the query to the 12-entry results array.
  ASSERT_EQ(1, setupInfoConvex(info, results, h));
  EXPECT_EQ(info.purpose, 10);
  EXPECT_TRUE(info.areAllActorsIgnored());
  EXPECT_EQ(info.resultCapacity, 12);
  // Three hits are written by hand in place of a real query's results.
  for (int i = 0; i < 3; ++i) {
    results[i].reset();
    results[i].position = CVector(static_cast<float>(i), 0, 0);
    results[i].normal = CVector(0, 1, 0);
    results[i].depth = -0.25f;
    results[i].context.surface = 7;
    results[i].context.breaker = 9;
    results[i].context.partWord = 11;
  }
  info.resultCount = 3;
  ContactGeom c[12];
  std::memset(c, 0, sizeof c);
  c[1].part = -5;
  // Each result is copied: position, depth with its sign flipped (-0.25 becomes 0.25), surface,
  // and breaker into entityIndex. The part field is left alone.
  ASSERT_EQ(3, processContactList(&info, h, nullptr, c, sizeof(ContactGeom), 0));
  EXPECT_EQ(c[2].pos[0], 2.0f);
  EXPECT_EQ(c[1].depth, 0.25f);
  EXPECT_EQ(c[1].surface, 7);
  EXPECT_EQ(c[1].entityIndex, 9);
  EXPECT_EQ(c[1].part, -5);   // left as it was
  info.setDefaults();
  GeomDestroy(h);
}

TEST(ConvexHull, HullCollidersGoThroughTheQueries) {
  Mesh m = cube(1.0f);
  dxConvex* h = hull(m);
  // A unit cube at y = 0.45 has its top face at 0.95 and its bottom at -0.05.
  GeomSetPosition(h, 0, 0.45f, 0);
  h->computeAABB();
  ContactGeom c[16];
  std::memset(c, 0, sizeof c);

  // Ten units away the sphere meets nothing, in either argument order.
  dxGeom* s = CreateSphere(nullptr, 0.5f);
  GeomSetPosition(s, 10, 0, 0);
  EXPECT_EQ(0, Collide(h, s, 5, c, sizeof(ContactGeom)));
  EXPECT_EQ(0, Collide(s, h, 5, c, sizeof(ContactGeom)));
  GeomSetPosition(s, 0, 1.3f, 0);   // 0.15 into the top face at 0.95
  int n = Collide(h, s, 5, c, sizeof(ContactGeom));
  ASSERT_GE(n, 1);
  float ny = c[0].normal[1], depth = c[0].depth;
  EXPECT_NEAR(depth, 0.15f, 1e-3f);
  EXPECT_LT(ny, 0.0f);   // from the sphere towards the hull
  EXPECT_NEAR(std::fabs(ny), 1.0f, 1e-3f);
  // Swapping the arguments gives the same count and depth with the normal reversed.
  ASSERT_EQ(n, Collide(s, h, 5, c, sizeof(ContactGeom)));
  EXPECT_FLOAT_EQ(c[0].normal[1], -ny);
  EXPECT_FLOAT_EQ(c[0].depth, depth);

  // Resting 0.05 into a box below and into a ground plane: contacts along +y
  // (from the ground towards the hull).
  dxGeom* ground = CreateBox(nullptr, 4, 1, 4);
  // The ground's top face is at y = 0, 0.05 above the hull's bottom.
  GeomSetPosition(ground, 0, -0.5f, 0);
  n = Collide(h, ground, 5, c, sizeof(ContactGeom));
  ASSERT_GE(n, 1);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(c[i].normal[1], 1.0f, 1e-3f);
    EXPECT_NEAR(c[i].depth, 0.05f, 1e-3f);
  }
  // The plane is built in place in memory from ourMalloc2 and is later released by GeomDestroy
  // like the other geoms.
  dxGeom* plane = new (ourMalloc2(sizeof(dxPlane))) dxPlane(nullptr, 0, 1, 0, 0);
  n = Collide(h, plane, 5, c, sizeof(ContactGeom));
  ASSERT_GE(n, 1);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(c[i].normal[1], 1.0f, 1e-3f);
    EXPECT_NEAR(c[i].depth, 0.05f, 1e-3f);
  }
  // At y = 3 the hull's bottom is 2.5 above the plane, so there is no contact.
  GeomSetPosition(h, 0, 3, 0);
  h->computeAABB();
  EXPECT_EQ(0, Collide(h, plane, 5, c, sizeof(ContactGeom)));
  for (dxGeom* g : {s, ground, plane}) GeomDestroy(g);
  GeomDestroy(h);
}
