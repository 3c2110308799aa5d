// Solver contacts (createResult), tube sweeps, the toolkit and the contact
// reporting routines.

#include <gtest/gtest.h>

#include <cmath>

#include "collide_test_util.h"
#include "collision/collide_contact.h"
#include "collision/collide_utils.h"

namespace {

struct ContactList {
  SCollisionResult slots[12];
  CCollisionInfo q;
  explicit ContactList(int capacity = 12) { q.setResultList(slots, 0, capacity); }
  bool add(const CVector& p, const CVector& n, float depth) {
    return q.createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, nullptr, 0, 0, nullptr);
  }
  bool has(const CVector& p) const {
    for (int i = 0; i < q.resultCount; ++i)
      if ((slots[i].position - p).lengthSq() < 1e-8f) return true;
    return false;
  }
};

const CVector kUp(0, 1, 0);

}  // namespace

TEST(CollisionContacts, CreateResultRejectsMalformedContacts) {
  ContactList c;
  EXPECT_FALSE(c.add(CVector(0, 0, 0), CVector(0, std::sqrt(1.0011f), 0), 1));
  EXPECT_TRUE(c.add(CVector(0, 0, 0), CVector(0, std::sqrt(1.0009f), 0), 1));
  EXPECT_TRUE(c.add(CVector(32767, 0, 0), kUp, 1));
  EXPECT_FALSE(c.add(CVector(32767.5f, 0, 0), kUp, 1));
  EXPECT_FALSE(c.add(CVector(0, -32768, 0), kUp, 1));
  EXPECT_EQ(c.q.resultCount, 2);

  // A list with no room: nothing outside it is ever written.
  SCollisionResult guard[2];
  guard[0].depth = 42;
  CCollisionInfo q;
  q.setResultList(guard, 0, 0);
  EXPECT_FALSE(q.createResult(0, 0, 0, 0, 1, 0, 1, nullptr, 0, 0, nullptr));
  EXPECT_EQ(guard[0].depth, 42.0f);
}

TEST(CollisionContacts, CreateResultMergesNearDuplicates) {
  ContactList c;
  EXPECT_TRUE(c.add(CVector(1, 0, 1), kUp, 0.1f));
  EXPECT_TRUE(c.add(CVector(1.005f, 0, 1.005f), kUp, 0.3f));   // within 0.01 ft, same normal
  EXPECT_EQ(c.q.resultCount, 1);
  EXPECT_FLOAT_EQ(c.slots[0].depth, 0.3f);
  EXPECT_TRUE(c.add(CVector(1.005f, 0, 1.005f), CVector(1, 0, 0), 0.2f));   // another normal: a new contact
  EXPECT_EQ(c.q.resultCount, 2);
  EXPECT_EQ(c.slots[1].triangle, nullptr);
  EXPECT_EQ(c.slots[1].triCopy.tri.v0, CVector(0, 0, 0));
}

TEST(CollisionContacts, CreateResultKeepsTheOutlineAndTheDeepestOfOneFace) {
  ContactList c;
  const CVector corners[4] = {CVector(-1, 0, -1), CVector(1, 0, 1), CVector(1, 0, -1), CVector(-1, 0, 1)};
  for (const CVector& p : corners) EXPECT_TRUE(c.add(p, kUp, 0.05f));
  const CVector deepest(0.2f, 0, -0.1f);
  EXPECT_TRUE(c.add(deepest, kUp, 0.5f));
  const CVector interior[8] = {CVector(0.3f, 0, 0.3f),  CVector(-0.4f, 0, 0.2f), CVector(0.1f, 0, -0.5f),
                               CVector(-0.2f, 0, -0.3f), CVector(0.5f, 0, 0.0f),  CVector(0.0f, 0, 0.6f),
                               CVector(-0.6f, 0, 0.1f),  CVector(0.4f, 0, -0.4f)};
  for (const CVector& p : interior) EXPECT_TRUE(c.add(p, kUp, 0.05f));   // covered: answered true
  EXPECT_LE(c.q.resultCount, 12);
  for (const CVector& p : corners) EXPECT_TRUE(c.has(p));
  EXPECT_TRUE(c.has(deepest));
  for (const CVector& p : interior) EXPECT_FALSE(c.has(p));
}

TEST(CollisionContacts, CreateResultFillsAFullListByReplacingCrowdedContacts) {
  ContactList c(3);
  EXPECT_TRUE(c.add(CVector(0, 0, 0), kUp, 0.1f));
  EXPECT_TRUE(c.add(CVector(5, 0, 0), CVector(1, 0, 0), 0.1f));
  EXPECT_TRUE(c.add(CVector(0, 5, 0), CVector(0, 0, 1), 0.1f));
  // Its own group of two (one existing member): shallower than it, rejected; deeper, replaces it.
  EXPECT_FALSE(c.add(CVector(9, 0, 0), CVector(1, 0, 0), 0.05f));
  EXPECT_TRUE(c.add(CVector(9, 0, 0), CVector(1, 0, 0), 0.2f));
  EXPECT_EQ(c.q.resultCount, 3);
  EXPECT_TRUE(c.has(CVector(9, 0, 0)));
  EXPECT_FALSE(c.has(CVector(5, 0, 0)));
}

TEST(CollisionTubeSweeps, ParallelTubesAndDeepStartsDoNotHit) {
  CCollisionInfo q;
  q.setupCapsule(CVector(0, 2, 0), CVector(4, 2, 0), 0.5f, CVector(0, -4, 0));
  EXPECT_FALSE(q.tubeSweepTube(q.capsule, CVector(-1, 0, 0), CVector(5, 0, 0), 0.2f));   // parallel segment
  EXPECT_TRUE(q.tubeSweepTube(q.capsule, CVector(2, 0, -3), CVector(2, 0, 3), 0.2f));    // crossing segment
  EXPECT_NEAR(q.t, (2.0f - 0.7f) / 4.0f, 1e-5f);
  expectNear(q.getResult()->normal, CVector(0, 1, 0), 1e-5f);
  expectNear(q.getResult()->position, CVector(2, 0.2f, 0), 1e-4f);

  // Tube against sphere: the entry is taken, with the surface point facing it.
  q.setupCapsule(CVector(0, 2, 0), CVector(4, 2, 0), 0.5f, CVector(0, -4, 0));
  SCollisionSphere s;
  s.setup(CVector(1, 0, 0), 0.5f);
  ASSERT_TRUE(q.tubeSweepSphere(q.capsule, s));
  EXPECT_NEAR(q.t, 0.25f, 1e-5f);
  expectNear(q.getResult()->position, CVector(1, 0.5f, 0), 1e-4f);
  // Entry more than an inch before the start: the exit is the candidate, but
  // there the tube moves away from the sphere, so nothing is reported.
  q.setupCapsule(CVector(0, 0.2f, 0), CVector(4, 0.2f, 0), 0.5f, CVector(0, 2, 0));
  s.setup(CVector(1, 0.3f, 0), 0.5f);
  EXPECT_FALSE(q.tubeSweepSphere(q.capsule, s));
}

TEST(CollisionToolkit, PlaneClipKeepsPlanePointsAndPairsNormals) {
  SCollidePointList list;
  list.count = 4;
  const CVector sq[4] = {CVector(0, 5, 0), CVector(1, 5, 0), CVector(1, 5, 1), CVector(0, 5, 1)};
  for (int i = 0; i < 4; ++i) {
    list.points[i] = sq[i];
    list.normals[i] = CVector(static_cast<float>(i), 0, 0);
  }
  clipPolyPln(&list, CVector(0, 1, 0), 5.0f);   // lying on the plane
  EXPECT_EQ(list.count, 4);
  clipPolyPln(&list, CVector(-1, 0, 0), -0.5f);  // keep x <= 0.5
  ASSERT_EQ(list.count, 4);
  EXPECT_EQ(list.points[0], sq[0]);
  expectNear(list.points[1], CVector(0.5f, 5, 0), 1e-6f);
  EXPECT_EQ(list.normals[1].x, 1.0f);            // leaving: the outside end's normal
  expectNear(list.points[2], CVector(0.5f, 5, 1), 1e-6f);
  EXPECT_EQ(list.normals[2].x, 3.0f);            // re-entering: the inside end's normal
  EXPECT_EQ(list.points[3], sq[3]);

  SCollidePointList seg;
  seg.count = 2;
  seg.points[0] = CVector(0, 0, 0);
  seg.points[1] = CVector(2, 0, 0);
  seg.normals[0] = CVector(7, 0, 0);
  seg.normals[1] = CVector(8, 0, 0);
  clipPolyPln(&seg, CVector(-1, 0, 0), -1.0f);
  ASSERT_EQ(seg.count, 2);
  expectNear(seg.points[1], CVector(1, 0, 0), 1e-6f);
  EXPECT_EQ(seg.normals[1].x, 8.0f);

  // A polygon at the list's capacity never grows past it.
  SCollidePointList full;
  full.count = kPointListSize;
  for (int i = 0; i < kPointListSize; ++i) {
    float a = 6.2831853f * static_cast<float>(i) / kPointListSize;
    full.points[i] = CVector(std::cos(a), 0, std::sin(a));
    full.normals[i].zero();
  }
  clipPolyPln(&full, CVector(1, 0, 0), 0.99f);
  EXPECT_LE(full.count, kPointListSize);
  clipPolyPln(&full, CVector(-1, 0, 0), 5.0f);
  EXPECT_EQ(full.count, 0);
}

TEST(CollisionToolkit, ValidClipMarksPointsMadeOnHiddenEdges) {
  SEdgeTri tri;
  tri.setup(makeTri(CVector(0, 0, 0), CVector(0, 0, 4), CVector(4, 0, 0), 1 /* only edge 0 exposed */));
  SCollidePointListValid list;
  list.count = 4;
  list.mask = 0;
  const CVector sq[4] = {CVector(-1, 0, -1), CVector(1, 0, -1), CVector(1, 0, 1), CVector(-1, 0, 1)};
  for (int i = 0; i < 4; ++i) list.points[i] = sq[i];
  clipTriValid(&list, tri);
  ASSERT_GE(list.count, 3);
  for (int i = 0; i < list.count; ++i) {
    const CVector& p = list.points[i];
    bool onHidden = std::fabs(p.z) < 1e-6f || std::fabs(p.x + p.z - 4) < 1e-6f;   // edges 2 and 1
    bool original = p == CVector(1, 0, 1);
    if (original) {
      EXPECT_FALSE((list.mask >> i) & 1);
    } else if (onHidden) {
      EXPECT_TRUE((list.mask >> i) & 1) << p.x << "," << p.z;
    }
  }
}

TEST(CollisionToolkit, ConfigsAndStaticTriangleTest) {
  SContactConfig cfg;
  SCollisionTri flat = makeTri(CVector(0, 0, 0), CVector(0, 0.005f, 1), CVector(1, 0.007f, 0));
  getTriConfig(&cfg, flat, CVector(0, 1, 0));
  EXPECT_EQ(cfg.map, 2);
  getTriConfig(&cfg, makeTri(CVector(0, 0, 0), CVector(0, 0.005f, 1), CVector(1, 2, 0)), CVector(0, 1, 0));
  EXPECT_EQ(cfg.map, 3);
  EXPECT_EQ(cfg.index[2], 2);
  getTriConfig(&cfg, makeTri(CVector(0, 0, 0), CVector(0, 2, 1), CVector(1, 2.001f, 0)), CVector(0, 1, 0));
  EXPECT_EQ(cfg.map, 4);
  getTriConfig(&cfg, makeTri(CVector(0, 0, 0), CVector(0, 1, 1), CVector(1, 2, 0)), CVector(0, 1, 0));
  EXPECT_EQ(cfg.map, 5);

  SEdgeTri a, b, c;
  a.setup(makeTri(CVector(0, 0, 0), CVector(0, 0, 1), CVector(1, 0, 0)));
  b.setup(makeTri(CVector(0, 0, 1), CVector(1, 0, 1), CVector(1, 0, 0)));   // shares the edge, coplanar
  EXPECT_FALSE(testTriTri(a, b));
  c.setup(makeTri(CVector(0.2f, -1, 0.2f), CVector(0.2f, 1, 0.2f), CVector(0.3f, 0, 0.9f)));   // pierces a
  EXPECT_TRUE(testTriTri(a, c));
}

TEST(CollisionToolkit, SegmentContacts) {
  SCollidePointList list;
  contactSgSg(&list, SBaseSeg{CVector(0, 0, 0), CVector(4, 0, 0)}, SBaseSeg{CVector(1, 0.5f, 0), CVector(2, 0, 0)});
  ASSERT_EQ(list.count, 2);   // A's overlap with B's slab
  expectNear(list.points[0], CVector(1, 0, 0), 1e-5f);
  expectNear(list.points[1], CVector(3, 0, 0), 1e-5f);
  contactSgSg(&list, SBaseSeg{CVector(0, 0, 0), CVector(4, 0, 0)}, SBaseSeg{CVector(2, 1, -1), CVector(0, 0, 2)});
  ASSERT_EQ(list.count, 1);
  expectNear(list.points[0], CVector(2, 1, 0), 1e-5f);
  expectNear(list.normals[0], CVector(0, -1, 0), 1e-5f);   // (4,0,0) x (0,0,2), normalised
  // B parallel to A's plane: no single crossing, an empty list.
  contactSgPln(&list, SBaseSeg{CVector(0, 0, 0), CVector(4, 0, 0)}, SBaseSeg{CVector(0, 1, 0), CVector(1, 0, 0)},
               CVector(0, 0, 1));
  EXPECT_EQ(list.count, 0);
  float s, t;
  EXPECT_FLOAT_EQ(sqDistSegmentSegment(CVector(0, 0, 0), CVector(2, 0, 0), CVector(3, 1, 0), CVector(2, 0, 0), &s, &t),
                  2.0f);   // parallel: the nearest end pair
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(t, 0.0f);
}

TEST(CollisionToolkit, MovingAxesKeepTheEarliestLastContact) {
  // An overlapping axis that the objects leave at 0.2, then a separated axis
  // on which they would meet at 0.5 and part at 1.2: they never meet.
  float tfirst = 0.0f, tlast = 3.4028235e+38f;
  EXPECT_TRUE(axisTest(&tfirst, &tlast, CVector(1, 0, 0), CVector(2.5f, 0, 0), 0, 1, 0.5f, 1.5f, 1.0f));
  EXPECT_FLOAT_EQ(tlast, 0.2f);
  EXPECT_FALSE(axisTest(&tfirst, &tlast, CVector(1, 0, 0), CVector(-2, 0, 0), 0, 1, 2, 2.4f, 1.0f));
  EXPECT_FLOAT_EQ(tfirst, 0.5f);
  EXPECT_FLOAT_EQ(tlast, 0.2f);

  // The same with triangles: A passes B on x before it comes down to B's height.
  SEdgeTri a, b;
  a.setup(makeTri(CVector(0.5f, 5, -1), CVector(0.5f, 5, 1), CVector(0.5f, 6, 0)));
  b.setup(makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0)));
  EXPECT_FALSE(testTriTri(a, b, CVector(4, -10, 0), 1.0f, nullptr, nullptr));
  // Straight down it meets B when its lowest edge reaches B's top vertex.
  float tf = -1, tl = -1;
  SEdgeTri a2;
  a2.setup(makeTri(CVector(0.2f, 5, -1), CVector(0.2f, 5, 1), CVector(0.2f, 6, 0)));
  ASSERT_TRUE(testTriTri(a2, b, CVector(0, -10, 0), 1.0f, &tf, &tl));
  EXPECT_NEAR(tf, 4.2f / 10.0f, 1e-5f);
  SCollidePointList list;
  ASSERT_TRUE(intersectTriTri(a2, b, CVector(0, -10, 0), 1.0f, &list, &tf, nullptr));
  ASSERT_GE(list.count, 1);
  for (int i = 0; i < list.count; ++i) EXPECT_NEAR(list.points[i].y, 0.8f, 1e-4f);
}

TEST(CollisionReporting, HullFaceClips) {
  CubeHull lowCube(CVector(0, 0, 0)), highCube(CVector(0, 0.9f, 0));
  SCollisionConvexHull a, b;
  lowCube.setup(&a);
  highCube.setup(&b);
  // Face 3 (top of the low cube) against face 2 (bottom of the high cube): deep gives one averaged contact.
  SCollisionResult slots[12];
  CCollisionInfo q;
  q.setResultList(slots, 0, 12);
  EXPECT_TRUE(q.chClipFaceReportResults(b, a, 2, 3, CVector(0, 1, 0), 10.06f));
  ASSERT_EQ(q.resultCount, 1);
  expectNear(slots[0].position, CVector(0, 0.4f, 0), 1e-5f);
  EXPECT_FLOAT_EQ(slots[0].depth, 10.06f);
  q.setResultList(slots, 0, 12);
  EXPECT_TRUE(q.chClipFaceReportResults(b, a, 2, 3, CVector(0, 1, 0), 0.1f));
  EXPECT_EQ(q.resultCount, 4);

  // A face of only two vertices is a segment: the face routines report nothing.
  uint8_t faces2[16 * 6];
  for (int i = 0; i < 16 * 6; ++i) faces2[i] = highCube.faces[i];
  faces2[16 * 2 + 2] = 255;
  SCollisionConvexHull thin;
  thin.constructorConvexHull();
  thin.setupConvexHull(CVector(0, 0.9f, 0), highCube.verts, 8, faces2, 6, highCube.edges, 3);
  thin.setupConvexHullFaces();
  q.setResultList(slots, 0, 12);
  EXPECT_FALSE(q.chClipFaceReportResults(thin, a, 2, 3, CVector(0, 1, 0), 0.1f));
  EXPECT_EQ(q.resultCount, 0);
  thin.destructorConvexHull();

  // Edge against a hull face: clipped to a point, the deeper end; an end just above is reported at 0.
  q.setResultList(slots, 0, 12);
  EXPECT_TRUE(q.chClipEdgeReportResults(CVector(0.505f, 0.4f, 0), CVector(1.5f, 0.3f, 0), 3, a, CVector(0, -1, 0), 0.1f));
  ASSERT_EQ(q.resultCount, 1);
  EXPECT_NEAR(slots[0].position.x, 0.51f, 1e-4f);
  EXPECT_GT(slots[0].depth, 0.1f);
  q.setResultList(slots, 0, 12);
  EXPECT_TRUE(q.chClipEdgeReportResults(CVector(-0.3f, 0.505f, 0), CVector(0.3f, 0.45f, 0), 3, a, CVector(0, -1, 0), 0.1f));
  ASSERT_EQ(q.resultCount, 2);
  EXPECT_EQ(slots[0].depth, 0.0f);
  a.destructorConvexHull();
  b.destructorConvexHull();
}

TEST(CollisionReporting, TriangleEdgeFlagsDecideWhatIsReported) {
  SCollisionResult slots[12];
  CCollisionInfo q;
  // A box edge crossing a hidden triangle edge: only its inside end.
  SCollisionTri tri = makeTri(CVector(0, 0, 0), CVector(0, 0, 4), CVector(4, 0, 0), 62 /* edge 0 hidden */);
  q.setResultList(slots, 0, 12);
  EXPECT_TRUE(q.chClipEdgeReportResults(CVector(1, -0.1f, 1), CVector(-1, -0.1f, 1), &tri, kUp, 0.1f));
  ASSERT_EQ(q.resultCount, 1);
  expectNear(slots[0].position, CVector(1, -0.1f, 1), 1e-6f);
  EXPECT_EQ(slots[0].triangle, &tri);
  tri.flags = 63;
  q.setResultList(slots, 0, 12);
  EXPECT_TRUE(q.chClipEdgeReportResults(CVector(1, -0.1f, 1), CVector(-1, -0.1f, 1), &tri, kUp, 0.1f));
  EXPECT_EQ(q.resultCount, 2);

  // A hull face under the triangle's corner: points made on hidden edges are
  // dropped unless they sit on a flagged vertex.
  CubeHull cube(CVector(0, -1.1f, 0), 1.0f);   // top face at y = -0.1, x and z in [-1, 1]
  SCollisionConvexHull h;
  cube.setup(&h);
  for (uint32_t flags : {0u, 8u}) {
    tri.flags = flags;
    q.setResultList(slots, 0, 12);
    EXPECT_TRUE(q.clipFaceReportResults(h.faceList(3), 4, h.vertices, &tri, kUp, 0.1f));
    bool corner = false, atV0 = false;
    for (int i = 0; i < q.resultCount; ++i) {
      if ((slots[i].position - CVector(1, -0.1f, 1)).lengthSq() < 1e-8f) corner = true;
      else if ((slots[i].position - CVector(0, -0.1f, 0)).lengthSq() < 1e-8f) atV0 = true;
      else ADD_FAILURE() << "a point made on a hidden edge was reported";
    }
    EXPECT_TRUE(corner);
    EXPECT_EQ(atV0, flags == 8u);
  }
  h.destructorConvexHull();
}
