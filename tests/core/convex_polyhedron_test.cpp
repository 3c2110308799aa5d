#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bounding_box.h"
#include "core/convex_polyhedron.h"
#include "core/clip_volume.h"

namespace {

using SFace = CWingedEdgeModel::SFace;
using SVert = CWingedEdgeModel::SVert;

CBoundingBox3D makeBox(CVector lo, CVector hi) {
  CBoundingBox3D box;
  box.min = lo;
  box.max = hi;
  return box;
}

CConvexPolyhedron unitCube() {
  CConvexPolyhedron p;
  p.setToBox(makeBox(CVector(0, 0, 0), CVector(1, 1, 1)));
  return p;
}

const SFace* faceWithNormal(const CWingedEdgeModel& m, const CVector& n) {
  for (const SFace* f = m.firstFace; f; f = f->next) {
    if ((f->normal - n).lengthSq() < 1e-6f) return f;
  }
  return nullptr;
}

std::vector<CVector> positions(const CWingedEdgeModel& m) {
  std::vector<CVector> out;
  for (const SVert* v = m.firstVert; v; v = v->next) out.push_back(v->position);
  return out;
}

CBoundingBox3D bounds(const CWingedEdgeModel& m) {
  CBoundingBox3D b;
  b.setEmpty();
  for (const SVert* v = m.firstVert; v; v = v->next) b.add(v->position);
  return b;
}

class ConvexPolyhedron : public ::testing::Test {
protected:
  void TearDown() override {  // nothing leaks from the shared pools
    EXPECT_EQ(CWingedEdgeModel::freeFaceCount(), CWingedEdgeModel::kMaxFaces);
    EXPECT_EQ(CWingedEdgeModel::freeVertCount(), CWingedEdgeModel::kMaxVerts);
    EXPECT_EQ(CWingedEdgeModel::freeEdgeCount(), CWingedEdgeModel::kMaxEdges);
  }
};

}  // namespace

TEST_F(ConvexPolyhedron, CutAtHalfReplacesTheFarFace) {
  CConvexPolyhedron p = unitCube();
  EXPECT_TRUE(p.intersectHalfSpace(CVector(1, 0, 0), 0.5f));
  EXPECT_EQ(p.validate(true), nullptr);
  EXPECT_EQ(p.countFaces(), 6);
  EXPECT_EQ(p.countVerts(), 8);
  const SFace* cap = faceWithNormal(p, CVector(1, 0, 0));
  ASSERT_NE(cap, nullptr);
  EXPECT_NEAR(cap->distance, 0.5f, 1e-6f);
  EXPECT_NEAR(cap->area, 1.0f, 1e-6f);
  EXPECT_NEAR(bounds(p).max.x, 0.5f, 1e-6f);
  const SFace* side = faceWithNormal(p, CVector(0, 1, 0));
  ASSERT_NE(side, nullptr);
  EXPECT_NEAR(side->distance, 1.0f, 1e-6f);  // trimmed faces keep their planes
}

TEST_F(ConvexPolyhedron, PlaneWithinToleranceChangesNothingAndAPlaneBeyondEmpties) {
  CConvexPolyhedron p = unitCube();
  std::vector<CVector> before = positions(p);
  EXPECT_TRUE(p.intersectHalfSpace(CVector(1, 0, 0), 1.005f));
  EXPECT_EQ(positions(p), before);
  EXPECT_EQ(p.countFaces(), 6);
  EXPECT_FALSE(p.intersectHalfSpace(CVector(-1, 0, 0), -2.0f));
  EXPECT_TRUE(p.isEmpty());
  EXPECT_EQ(p.firstVert, nullptr);
  EXPECT_FALSE(p.intersectHalfSpace(CVector(1, 0, 0), 0.5f));  // an empty model stays empty
}

TEST_F(ConvexPolyhedron, CornerCutGivesATriangularCap) {
  CConvexPolyhedron p = unitCube();
  const CVector n = CVector(1, 1, 1).normalized();
  EXPECT_TRUE(p.intersectHalfSpace(n, 1.5f));
  EXPECT_EQ(p.validate(true), nullptr);
  EXPECT_EQ(p.countFaces(), 7);
  EXPECT_EQ(p.countVerts(), 10);
  const SFace* cap = faceWithNormal(p, n);
  ASSERT_NE(cap, nullptr);
  int k = 0;
  const CWingedEdgeModel::SEdge* e = cap->firstEdge;
  do { ++k; e = e->next; } while (e != cap->firstEdge);
  EXPECT_EQ(k, 3);
}

TEST_F(ConvexPolyhedron, CutThroughAnEdgeAndTheCutsOfAClipVolumeStayClosed) {
  // The plane x + y <= 1 runs through two vertical edges of the cube.
  CConvexPolyhedron p = unitCube();
  EXPECT_TRUE(p.intersectHalfSpace(CVector(1, 1, 0).normalized(), std::sqrt(0.5f)));
  EXPECT_EQ(p.validate(true), nullptr);
  EXPECT_EQ(p.countFaces(), 5);
  EXPECT_EQ(p.countVerts(), 6);

  // Many successive cuts: a cube clipped into a rough sphere. Vertices kept
  // within the clip tolerance of a plane may stand that far in front of it.
  CConvexPolyhedron q = unitCube();
  for (int i = 0; i < 60; ++i) {
    float a = float(i) * 2.39996f, z = 1.0f - 2.0f * (float(i) + 0.5f) / 60.0f;
    float r = std::sqrt(1.0f - z * z);
    CVector n(r * std::cos(a), r * std::sin(a), z);
    ASSERT_TRUE(q.intersectHalfSpace(n, n * CVector(0.5f, 0.5f, 0.5f) + 0.45f)) << i;
    const char* problem = q.validate(true, 0.011f);
    ASSERT_EQ(problem, nullptr) << i << ": " << problem;
  }
}

TEST_F(ConvexPolyhedron, ThinBoxIsEmptiedByOnePlaneButKeptByTheBatch) {
  const CBoundingBox3D thin = makeBox(CVector(0, 0, 0), CVector(0.005f, 1, 1));
  const CVector n(1, 0, 0);
  const float d = 0.0025f;
  CConvexPolyhedron one;
  one.setToBox(thin);
  EXPECT_FALSE(one.intersectHalfSpace(n, d));
  EXPECT_TRUE(one.isEmpty());
  CConvexPolyhedron batch;
  batch.setToBox(thin);
  EXPECT_TRUE(batch.intersectHalfSpaces(1, &n, &d));
  EXPECT_EQ(batch.countFaces(), 6);
  EXPECT_EQ(batch.countVerts(), 8);
}

TEST_F(ConvexPolyhedron, HalfSpacesRejectAModelWhollyOutsideAndIgnoreAnEmptyOne) {
  CConvexPolyhedron p = unitCube();
  const CVector normals[2] = {{1, 0, 0}, {0, 1, 0}};
  const float distances[2] = {0.5f, -1.0f};  // the second leaves nothing
  EXPECT_FALSE(p.intersectHalfSpaces(2, normals, distances));
  EXPECT_TRUE(p.isEmpty());
  EXPECT_FALSE(p.intersectHalfSpaces(1, normals, distances));
}

TEST_F(ConvexPolyhedron, FortyPlanesAreBatchedAsThirtyTwoThenEight) {
  // Planes 0-31 each cut the cube and together leave the slab 0.49 <= x <=
  // 0.505. Planes 32-39 (x = 0.4975) also cut the cube, but the slab lies
  // wholly within their tolerance: tested against the clipped model they are
  // passed over. Had they been applied, the slab would have been emptied.
  std::vector<CVector> normals;
  std::vector<float> distances;
  for (int i = 0; i < 16; ++i) {
    normals.push_back(CVector(1, 0, 0));
    distances.push_back(1.0f - float(i + 1) * (0.495f / 16.0f));
  }
  for (int i = 0; i < 16; ++i) {
    normals.push_back(CVector(-1, 0, 0));
    distances.push_back(-float(i + 1) * (0.49f / 16.0f));
  }
  for (int i = 0; i < 8; ++i) {
    normals.push_back(CVector(i & 1 ? -1.0f : 1.0f, 0, 0));
    distances.push_back(i & 1 ? -0.4975f : 0.4975f);
  }
  CConvexPolyhedron p = unitCube();
  EXPECT_TRUE(p.intersectHalfSpaces(40, normals.data(), distances.data()));
  EXPECT_EQ(p.validate(true), nullptr);
  CBoundingBox3D b = bounds(p);
  EXPECT_NEAR(b.min.x, 0.49f, 1e-5f);
  EXPECT_NEAR(b.max.x, 0.505f, 1e-5f);
  EXPECT_EQ(p.countFaces(), 6);
}

TEST_F(ConvexPolyhedron, ClipVolumeCutsBothFacesOfASlab) {
  CClipVolume volume;
  volume.count = 2;
  volume.slabs[0] = {CVector(1, 0, 0), 0.25f, 0.75f};
  volume.slabs[1] = {CVector(0, 1, 0), -1.0f, 2.0f};  // holds the whole cube: no cut
  CConvexPolyhedron p = unitCube();
  EXPECT_TRUE(p.intersectClipVolume(volume));
  EXPECT_EQ(p.validate(true), nullptr);
  CBoundingBox3D b = bounds(p);
  EXPECT_NEAR(b.min.x, 0.25f, 1e-6f);
  EXPECT_NEAR(b.max.x, 0.75f, 1e-6f);
  EXPECT_NEAR(b.max.y, 1.0f, 1e-6f);

  CClipVolume everything;  // no slabs
  EXPECT_TRUE(p.intersectClipVolume(everything));
  EXPECT_EQ(p.countFaces(), 6);
  CConvexPolyhedron none;
  EXPECT_FALSE(none.intersectClipVolume(everything));
}

TEST_F(ConvexPolyhedron, ClipVolumeRemovesAModelInTheToleranceBandOfASlabFace) {
  CClipVolume volume;
  volume.count = 1;
  volume.slabs[0] = {CVector(1, 0, 0), 0.0f, 1.0f};  // tolHi = 0.011
  CConvexPolyhedron p;
  p.setToBox(makeBox(CVector(0.995f, 0, 0), CVector(1.008f, 1, 1)));  // touches the slab
  EXPECT_FALSE(p.intersectClipVolume(volume));
  EXPECT_TRUE(p.isEmpty());
  CConvexPolyhedron beyond;
  beyond.setToBox(makeBox(CVector(-3, 0, 0), CVector(-2, 1, 1)));
  EXPECT_FALSE(beyond.intersectClipVolume(volume));
}

TEST_F(ConvexPolyhedron, PointJustOutsideAFaceChangesNothing) {
  CConvexPolyhedron p = unitCube();
  std::vector<CVector> before = positions(p);
  p.addPoint(CVector(0.5f, 0.5f, 1.1f));
  EXPECT_EQ(positions(p), before);
  p.addPoint(CVector(0.5f, 0.5f, 0.5f));  // inside
  EXPECT_EQ(positions(p), before);
  CConvexPolyhedron empty;
  empty.addPoint(CVector(0, 0, 0));
  EXPECT_TRUE(empty.isEmpty());
}

TEST_F(ConvexPolyhedron, PointAboveAFaceGivesAPyramidCap) {
  CConvexPolyhedron p = unitCube();
  p.addPoint(CVector(0.5f, 0.5f, 2.0f));
  EXPECT_EQ(p.validate(true), nullptr);
  EXPECT_EQ(p.countFaces(), 9);
  EXPECT_EQ(p.countVerts(), 9);
  int triangles = 0;
  for (const SFace* f = p.firstFace; f; f = f->next) {
    if (f->mark == 3) {
      ++triangles;
      EXPECT_NEAR(f->normal * CVector(0.5f, 0.5f, 2.0f) - f->distance, 0.0f, 1e-5f);
    }
  }
  EXPECT_EQ(triangles, 4);
  EXPECT_EQ(faceWithNormal(p, CVector(0, 0, 1)), nullptr);
}

TEST_F(ConvexPolyhedron, PointsBeyondACornerGrowTheHull) {
  CConvexPolyhedron p = unitCube();
  p.addPoint(CVector(2, 2, 2));
  EXPECT_EQ(p.validate(true), nullptr);
  EXPECT_EQ(p.countVerts(), 8);  // (1, 1, 1) is inside the hull now
  EXPECT_EQ(p.countFaces(), 9);
  // Growing further, then clipping back, keeps the model consistent.
  const CVector more[] = {{-1, 0.5f, 0.5f}, {0.5f, -2, 0.3f}, {0.2f, 0.4f, -3}, {3, -1, 1}};
  for (const CVector& q : more) {
    p.addPoint(q);
    ASSERT_EQ(p.validate(true), nullptr);
  }
  CBoundingBox3D b = bounds(p);
  EXPECT_EQ(b.min.z, -3.0f);
  EXPECT_EQ(b.max.x, 3.0f);
  EXPECT_TRUE(p.intersectHalfSpace(CVector(0, 0, 1), 0.5f));
  EXPECT_EQ(p.validate(true), nullptr);
}

TEST_F(ConvexPolyhedron, RandomHullsAndClipsStayClosedAndConvex) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);  // [0, 1)
  };
  for (int round = 0; round < 20; ++round) {
    CConvexPolyhedron p = unitCube();
    for (int i = 0; i < 12; ++i) {
      CVector q(next() * 6 - 3, next() * 6 - 3, next() * 6 - 3);
      p.addPoint(q);
      const char* problem = p.validate(true, 0.011f);
      ASSERT_EQ(problem, nullptr) << round << "/" << i << ": " << problem;
    }
    for (int i = 0; i < 12 && !p.isEmpty(); ++i) {
      CVector n = CVector(next() * 2 - 1, next() * 2 - 1, next() * 2 - 1).normalized();
      if (n.lengthSq() < 0.5f) continue;
      p.intersectHalfSpace(n, next() * 2.0f - 0.5f);
      const char* problem = p.isEmpty() ? nullptr : p.validate(true, 0.011f);
      ASSERT_EQ(problem, nullptr) << round << "/" << i << ": " << problem;
    }
  }
}

// The hull of the old polyhedron and the point, whatever the cloud. Within
// the visibility tolerance a barely visible face can meet the rest of the
// visible region at one corner only; lattice, sphere and needle clouds meet
// that case now and then (a few times in these 3,000 rounds). A point at least
// 0.2 in front of a face when it comes is in the hull after it: no face sees
// it by more than the tolerance within which a face counts as hidden.
TEST_F(ConvexPolyhedron, PointsFarOutsideAreAlwaysInsideTheHullAfterward) {
  uint32_t seed = 7;
  auto u = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24) * 2 - 1;  // [-1, 1)
  };
  auto frontMost = [](const CConvexPolyhedron& p, const CVector& a) {
    float s = -1e30f;
    for (const SFace* f = p.firstFace; f; f = f->next) s = std::max(s, f->normal * a - f->distance);
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    CConvexPolyhedron p = unitCube();
    const int kind = round % 4;
    for (int i = 0; i < 30; ++i) {
      CVector q;
      if (kind == 0) {
        q = CVector(std::round(u() * 3), std::round(u() * 3), std::round(u() * 3));  // lattice
      } else if (kind == 1) {
        CVector d(u(), u(), u());
        q = d * (4 / d.length());  // sphere
      } else if (kind == 2) {
        q = CVector(std::round(u() * 4), std::round(u() * 4), u() * 50);  // needles
      } else {
        CVector d(u(), u(), u());
        q = d * ((20 + 200 * (u() + 1)) / d.length());  // far shell
      }
      const bool far = frontMost(p, q) >= 0.2f;
      p.addPoint(q);
      const char* problem = p.validate(false);
      ASSERT_EQ(problem, nullptr) << round << "/" << i << ": " << problem;
      if (!far) continue;
      // Faces p sees by no more than the visibility tolerance stay.
      float beyond = -1e30f;
      for (const SFace* f = p.firstFace; f; f = f->next) {
        const float tol = 0.002f + 0.001f * q.length() + 0.001f * std::fabs(f->distance);
        beyond = std::max(beyond, f->normal * q - f->distance - tol);
      }
      ASSERT_LE(beyond, 0.0f) << "dropped: round " << round << "/" << i << " (" << q.x << ", " << q.y << ", " << q.z << ")";
    }
  }
}
