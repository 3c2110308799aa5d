// Clip volumes: slabs from boxes and polyhedra, classification, the empty volume.

#include <gtest/gtest.h>

#include "core/bounding_box.h"
#include "core/convex_polyhedron.h"
#include "core/clip_volume.h"

namespace {

// Builds a box straight from its two corners with no ordering check, so an inverted box such as
// the one at 419 reaches the code under test as given.
CBoundingBox3D box(const CVector& lo, const CVector& hi) {
  CBoundingBox3D b;
  b.min = lo;
  b.max = hi;
  return b;
}

TEST(ClipVolume, SetupFromABoxAndAFrustumTakesThinnestFirst) {
  CConvexPolyhedron p;
  p.setToBox(box(CVector(0, 0, 0), CVector(10, 2, 5)));
  CClipVolume v;
  ASSERT_TRUE(v.setup(p));
  ASSERT_EQ(v.count, 3);  // opposite faces share a slab
  // Of the extents 10, 2 and 5, the y extent of 2 is the thinnest, so it must be slab 0.
  EXPECT_FLOAT_EQ(v.slabs[0].max - v.slabs[0].min, 2.0f);
  EXPECT_EQ(v.classifyBox(box(CVector(1, 0.5f, 1), CVector(2, 1, 2))), 1);

  const CVector frustum[5] = {CVector(-4, -4, 10), CVector(4, -4, 10), CVector(-4, 4, 10), CVector(4, 4, 10),
                              CVector(0, 0, 0)};
  CConvexPolyhedron f;
  f.setToPyramidFrustum(frustum);
  ASSERT_TRUE(v.setup(f));
  EXPECT_EQ(v.count, 5);
  // The small tolerance absorbs float rounding in the widths of the slanted side slabs.
  for (int i = 1; i < v.count; ++i)
    EXPECT_LE(v.slabs[0].max - v.slabs[0].min, v.slabs[i].max - v.slabs[i].min + 1e-4f) << i;
  EXPECT_EQ(v.classifyBox(box(CVector(-0.5f, -0.5f, 5), CVector(0.5f, 0.5f, 6))), 1);
  // This box crosses the base plane at z 10, so it straddles (0) rather than falling outside.
  EXPECT_EQ(v.classifyBox(box(CVector(-1, -1, 9), CVector(1, 1, 11))), 0);
  EXPECT_EQ(v.classifyBox(box(CVector(20, 20, 5), CVector(21, 21, 6))), -1);

  CConvexPolyhedron none;
  // After a failed setup the volume rejects every box.
  EXPECT_FALSE(v.setup(none));
  EXPECT_EQ(v.classifyBox(box(CVector(-1, -1, -1), CVector(1, 1, 1))), -1);
}

TEST(ClipVolume, NoSlabsAcceptsAllAndTheEmptyVolumeNothing) {
  CClipVolume all;
  EXPECT_EQ(all.classifyBox(box(CVector(-1e6f, -1e6f, -1e6f), CVector(1e6f, 1e6f, 1e6f))), 1);
  EXPECT_TRUE(all.sphereInside(CVector(1e6f, 0, 0), 1));
  CClipVolume inverted;
  // With min.x 5 above max.x 1 the x slab is empty, so no point is inside, even at ±1e30.
  inverted.setToBox(box(CVector(5, 0, 0), CVector(1, 1, 1)));
  for (const CVector& p : {CVector(0, 0, 0), CVector(3, 0.5f, 0.5f), CVector(-1e30f, 0, 0), CVector(1e30f, 0, 0)}) {
    EXPECT_FALSE(inverted.sphereInside(p, 0)) << p.x;
    EXPECT_EQ(inverted.classifyBox(box(p, p)), -1) << p.x;
  }
  CClipVolume unit;
  unit.setToBox(box(CVector(0, 0, 0), CVector(1, 1, 1)));
  // The sphere's near edge at 0.9 lies within the face at x 1; at centre 1.5 it only touches and
  // counts as outside.
  EXPECT_TRUE(unit.sphereInside(CVector(1.4f, 0.5f, 0.5f), 0.5f));
  EXPECT_FALSE(unit.sphereInside(CVector(1.5f, 0.5f, 0.5f), 0.5f));  // touching is outside
}

TEST(ClipVolume, ABoxTouchingAPlaneReachesTheVolumeThoughItIsNotInside) {
  CClipVolume unit;
  unit.setToBox(box(CVector(0, 0, 0), CVector(1, 1, 1)));
  const CBoundingBox3D floorBelow = box(CVector(0.2f, -0.5f, 0.2f), CVector(0.8f, 0, 0.8f));
  // The box only touches the face at y 0, so classifyBox calls it outside while boxReaches counts
  // the contact.
  EXPECT_EQ(unit.classifyBox(floorBelow), -1);
  EXPECT_TRUE(unit.boxReaches(floorBelow));
  EXPECT_TRUE(unit.boxReaches(box(CVector(0.2f, 0.2f, 0.2f), CVector(0.8f, 0.8f, 0.8f))));
  // A gap of 0.01 below the face is enough for boxReaches to be false.
  EXPECT_FALSE(unit.boxReaches(box(CVector(0.2f, -0.5f, 0.2f), CVector(0.8f, -0.01f, 0.8f))));
  EXPECT_FALSE(unit.boxReaches(box(CVector(1.01f, 0.2f, 0.2f), CVector(2, 0.8f, 0.8f))));
  EXPECT_TRUE(CClipVolume().boxReaches(box(CVector(-1e6f, -1e6f, -1e6f), CVector(1e6f, 1e6f, 1e6f))));
}

}  // namespace
