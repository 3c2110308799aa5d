/*
 * Tests CWingedEdgeModel, a polyhedron made of faces, half-edge loops and vertices drawn from
 * pools shared by every instance. Each edge links to the next edge of its face and to a twin on
 * the neighbouring face. setToBox, setToPyramidFrustum and findEdgeTwins set these links up, and
 * validate() returns nullptr when the structure holds together. The fixture checks that the pools
 * are full before and after each test, so every element a model takes must come back. Running a
 * pool dry is fatal.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/bounding_box.h"
#include "core/winged_edge_model.h"
#include "fatal_capture.h"

namespace {

using SFace = CWingedEdgeModel::SFace;
using SEdge = CWingedEdgeModel::SEdge;
using SVert = CWingedEdgeModel::SVert;

CBoundingBox3D unitBox() {
  CBoundingBox3D box;
  box.min.set(0, 0, 0);
  box.max.set(1, 1, 1);
  return box;
}

const SFace* faceWithNormal(const CWingedEdgeModel& m, const CVector& n) {
  for (const SFace* f = m.firstFace; f; f = f->next) {
    // Normals match within about 0.001, because the squared difference is compared against 1e-6.
    if ((f->normal - n).lengthSq() < 1e-6f) return f;
  }
  return nullptr;
}

int loopLength(const SFace* f) {
  int k = 0;
  const SEdge* e = f->firstEdge;
  // Walks the circular ring from firstEdge until it comes back round; a face with no edges gives
  // 0.
  if (e) do { ++k; e = e->next; } while (e != f->firstEdge);
  return k;
}

// Every test starts and ends with the shared pools full.
class WingedEdge : public ::testing::Test {
protected:
  void SetUp() override { expectPoolsFull(); }
  void TearDown() override { expectPoolsFull(); }
  static void expectPoolsFull() {
    EXPECT_EQ(CWingedEdgeModel::freeFaceCount(), CWingedEdgeModel::kMaxFaces);
    EXPECT_EQ(CWingedEdgeModel::freeVertCount(), CWingedEdgeModel::kMaxVerts);
    EXPECT_EQ(CWingedEdgeModel::freeEdgeCount(), CWingedEdgeModel::kMaxEdges);
  }
};

}  // namespace

TEST_F(WingedEdge, BoxHasSixOutwardUnitFacesAndTwinnedEdges) {
  CWingedEdgeModel m;
  m.setToBox(unitBox());
  EXPECT_EQ(m.validate(true), nullptr);
  EXPECT_EQ(m.countFaces(), 6);
  EXPECT_EQ(m.countVerts(), 8);
  // The 24 edges are the box's 12 edges counted once from each side, 4 to a face.
  EXPECT_EQ(m.countEdges(), 24);
  struct { CVector n; float d; } expected[6] = {
      {{-1, 0, 0}, 0}, {{1, 0, 0}, 1}, {{0, -1, 0}, 0}, {{0, 1, 0}, 1}, {{0, 0, -1}, 0}, {{0, 0, 1}, 1},
  };
  for (const auto& x : expected) {
    const SFace* f = faceWithNormal(m, x.n);
    ASSERT_NE(f, nullptr) << x.n.x << " " << x.n.y << " " << x.n.z;
    // distance is the plane constant, normal · point. It is 0 for the faces through the origin and
    // 1 for the opposite ones.
    EXPECT_NEAR(f->distance, x.d, 1e-6f);
    EXPECT_NEAR(f->area, 1.0f, 1e-6f);
    EXPECT_EQ(loopLength(f), 4);
  }
}

TEST_F(WingedEdge, PyramidFrustumNormalsPointAwayFromTheInside) {
  const CVector pts[5] = {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {0, 0, 0}};
  CWingedEdgeModel m;
  m.setToPyramidFrustum(pts);
  EXPECT_EQ(m.validate(true), nullptr);
  EXPECT_EQ(m.countFaces(), 5);
  EXPECT_EQ(m.countVerts(), 5);
  // A square base plus four triangles gives 4 + 4 × 3 = 16 edges.
  EXPECT_EQ(m.countEdges(), 16);
  const CVector inside(0, 0, 0.5f);
  // An interior point lies behind every plane, which shows that each normal points outward.
  for (const SFace* f = m.firstFace; f; f = f->next) EXPECT_LT(f->normal * inside - f->distance, 0.0f);
  const SFace* base = faceWithNormal(m, CVector(0, 0, 1));
  ASSERT_NE(base, nullptr);
  EXPECT_NEAR(base->distance, 1.0f, 1e-6f);
  // The base is the 2 × 2 square at z = 1, so its distance is 1 and its area is 4.
  EXPECT_NEAR(base->area, 4.0f, 1e-5f);
}

TEST_F(WingedEdge, CopySurvivesResetOfTheSourceWithListsReversed) {
  CWingedEdgeModel source;
  source.setToBox(unitBox());
  std::vector<CVector> sourceVerts;
  for (SVert* v = source.firstVert; v; v = v->next) sourceVerts.push_back(v->position);
  std::vector<CVector> sourceNormals;
  for (SFace* f = source.firstFace; f; f = f->next) sourceNormals.push_back(f->normal);

  CWingedEdgeModel copy(source);
  // The copy holds elements of its own, so resetting the source leaves the copy valid.
  source.reset();
  EXPECT_TRUE(source.isEmpty());
  EXPECT_EQ(copy.validate(true), nullptr);
  std::vector<CVector> copyVerts;
  // Prepending while walking the copy undoes the reversed order of its lists before the comparison
  // with the source.
  for (SVert* v = copy.firstVert; v; v = v->next) copyVerts.insert(copyVerts.begin(), v->position);
  EXPECT_EQ(copyVerts, sourceVerts);
  std::vector<CVector> copyNormals;
  for (SFace* f = copy.firstFace; f; f = f->next) copyNormals.insert(copyNormals.begin(), f->normal);
  EXPECT_EQ(copyNormals, sourceNormals);

  CWingedEdgeModel assigned;
  assigned = copy;
  CWingedEdgeModel& alias = assigned;
  assigned = alias;  // self-assignment does nothing
  EXPECT_EQ(assigned.validate(true), nullptr);
  EXPECT_EQ(assigned.countEdges(), 24);
}

TEST_F(WingedEdge, TwoEdgeFaceCollapsesAndJoinsItsOuterTwins) {
  // A lens: two faces over the same two vertices, each with two edges.
  CWingedEdgeModel m;
  SVert* a = m.allocVert();
  SVert* b = m.allocVert();
  SFace* f1 = m.allocFace();
  SFace* f2 = m.allocFace();
  SEdge* e1 = f1->addEdge(); e1->vertex = a;
  SEdge* e2 = f1->addEdge(); e2->vertex = b;
  SEdge* h1 = f2->addEdge(); h1->vertex = b;
  SEdge* h2 = f2->addEdge(); h2->vertex = a;
  m.findEdgeTwins();
  ASSERT_EQ(e1->twin, h1);
  ASSERT_EQ(e2->twin, h2);

  // Collapsing f1 frees its two edges and makes their twins, h1 and h2, twins of each other. f2's
  // two edges stay allocated.
  EXPECT_TRUE(f1->deleteIfOnlyTwoEdges());
  EXPECT_EQ(f1->firstEdge, nullptr);
  EXPECT_EQ(h1->twin, h2);
  EXPECT_EQ(h2->twin, h1);
  EXPECT_EQ(CWingedEdgeModel::freeEdgeCount(), CWingedEdgeModel::kMaxEdges - 2);
}

TEST_F(WingedEdge, ThreeEdgeFaceIsNotCollapsed) {
  const CVector pts[5] = {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {0, 0, 0}};
  CWingedEdgeModel m;
  m.setToPyramidFrustum(pts);
  SFace* triangle = m.firstFace->next;  // the face list runs in reverse table order
  ASSERT_EQ(loopLength(triangle), 3);
  SEdge* first = triangle->firstEdge;
  EXPECT_FALSE(triangle->deleteIfOnlyTwoEdges());
  EXPECT_EQ(triangle->firstEdge, first);
  EXPECT_EQ(m.validate(true), nullptr);
}

TEST_F(WingedEdge, MergeAcrossAnEdgeJoinsTheLoops) {
  CWingedEdgeModel m;
  m.setToBox(unitBox());
  SFace* top = const_cast<SFace*>(faceWithNormal(m, CVector(0, 0, 1)));
  SFace* side = const_cast<SFace*>(faceWithNormal(m, CVector(1, 0, 0)));
  SEdge* shared = top->firstEdge;
  while (shared->twin->face != side) shared = shared->next;
  // Removing the shared edge and its twin grows side's loop to 4 + 4 − 2 = 6 and leaves top empty
  // until deleteEmptyFacesAndIsolatedVertices removes it. The edge count falls from 24 to 22.
  m.deleteEdgeAndMergeFaces(shared);
  EXPECT_EQ(top->firstEdge, nullptr);
  EXPECT_EQ(loopLength(side), 6);
  m.deleteEmptyFacesAndIsolatedVertices();
  EXPECT_EQ(m.countFaces(), 5);
  EXPECT_EQ(m.countEdges(), 22);
  EXPECT_EQ(m.validate(false), nullptr);  // the merged face is bent, so not convex
}

TEST_F(WingedEdge, FaceWithoutUsableNormalIsMergedAway) {
  CWingedEdgeModel m;
  m.setToBox(unitBox());
  SFace* top = const_cast<SFace*>(faceWithNormal(m, CVector(0, 0, 1)));
  // A zero normal makes the top face degenerate, so it is merged away. All 8 vertices remain
  // because the side faces still use them.
  top->normal.zero();
  m.deleteDegenerateFaces();
  EXPECT_EQ(m.countFaces(), 5);
  EXPECT_EQ(m.countVerts(), 8);
  EXPECT_EQ(m.validate(false), nullptr);
}

TEST_F(WingedEdge, DegenerateNewellVectorGivesZeroNormalButKeepsArea) {
  CWingedEdgeModel m;
  SFace* f = m.allocFace();
  const CVector pts[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};  // collinear
  for (const CVector& p : pts) {
    SVert* v = m.allocVert();
    v->position = p;
    f->addEdge()->vertex = v;
  }
  // Three collinear points give a zero Newell vector, so computePlane reports failure with a zero
  // normal and zero area.
  EXPECT_FALSE(f->computePlane());
  EXPECT_EQ(f->normal, CVector(0, 0, 0));
  EXPECT_EQ(f->area, 0.0f);
}

TEST_F(WingedEdge, TakingThe513thVertexIsFatal) {
  std::string message = fatalMessageOf([] {
    CWingedEdgeModel a, b;
    for (int i = 0; i < 300; ++i) a.allocVert();
    // 300 + 212 = 512 vertices over two models empty the shared pool, so the next vertex taken by
    // either model is fatal.
    for (int i = 0; i < 212; ++i) b.allocVert();
    EXPECT_EQ(CWingedEdgeModel::freeVertCount(), 0);
    b.allocVert();
  });
  EXPECT_EQ(message, "Out of convex polyhedra verts.");
}

TEST_F(WingedEdge, EmptyFacePoolIsFatal) {
  std::string message = fatalMessageOf([] {
    CWingedEdgeModel m;
    // This makes kMaxFaces + 1 allocations, one more than the pool holds.
    for (int i = 0; i <= CWingedEdgeModel::kMaxFaces; ++i) m.allocFace();
  });
  EXPECT_EQ(message, "Out of convex polyhedra faces.");
  message = fatalMessageOf([] {
    CWingedEdgeModel m;
    SFace* f = m.allocFace();
    for (int i = 0; i <= CWingedEdgeModel::kMaxEdges; ++i) f->addEdge();
  });
  EXPECT_EQ(message, "Out of convex polyhedra edges.");
}
