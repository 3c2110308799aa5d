// The query record: set-ups, results, filters, local frames, trivial rejects.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "collide_test_util.h"
#include "framework/actor.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/primitive_cylinder.h"
#include "tests/core/fatal_capture.h"

TEST(CollisionQuery, OrientedBoxIsStaticJustBelowEpsilonAndMovingAtIt) {
  CBoundingBox3D local{CVector(-1, -1, -1), CVector(1, 1, 1)};
  CMatrix id;
  id.identity();
  const float eps = 1.1920929e-07f;
  CCollisionInfo q;
  // Drive both sides exactly through the stored squared length.
  CVector below(0, 0, 0), at(0, 0, 0);
  // The loop steps x one float at a time across [3.4e-4, 3.6e-4), which holds the square root of
  // eps (about 3.4527e-4). below ends as the largest x whose float square is under eps, and at as
  // the first x whose square reaches it.
  for (float x = 3.4e-4f; x < 3.6e-4f; x = std::nextafter(x, 1.0f)) {
    if (x * x < eps) below.x = x;
    else if (at.x == 0.0f) at.x = x;
  }
  q.setupOrientedBox(local, CVector(0, 0, 0), id, below);
  EXPECT_EQ(q.getPrimitiveType(), kCollisionStaticMesh);
  EXPECT_EQ(q.t, 100000.0f);
  q.setupOrientedBox(local, CVector(0, 0, 0), id, at);
  EXPECT_EQ(q.getPrimitiveType(), kCollisionMovingMesh);
  EXPECT_EQ(q.t, 1.00001f);
  EXPECT_EQ(q.mesh.kind, 1);
  EXPECT_EQ(q.mesh.getFaceCount(), 12);
  // The box mesh is twelve triangles, two for each side, and each carries flags 63.
  for (int f = 0; f < 12; ++f) {
    EXPECT_EQ(q.mesh.faces[f].tri.flags, 63u);
    // Every face of the box mesh faces outwards.
    CVector mid = (q.mesh.faces[f].tri.v0 + q.mesh.faces[f].tri.v1 + q.mesh.faces[f].tri.v2) / 3.0f;
    // Because the box is centred on the origin, an outward normal points the same way as its
    // face's centroid, so the dot product is positive.
    EXPECT_GT(mid * q.mesh.faces[f].tri.normal(), 0.0f) << "face " << f;
  }
  // The centre starts at the box's start position, here the origin.
  expectNear(q.mesh.getCGStart(), CVector(0, 0, 0), 1e-6f);
}

TEST(CollisionQuery, SetupsStoreTypeStartTAndBox) {
  CCollisionInfo q;
  q.setupMovingSphere(CVector(1, 2, 3), 0.5f, CVector(0, 0, 0));
  EXPECT_EQ(q.getPrimitiveType(), kCollisionMovingSphere);
  // A zero motion leaves the length, its inverse and the direction at zero instead of dividing by
  // zero.
  EXPECT_EQ(q.motionLength, 0.0f);
  EXPECT_EQ(q.invMotionLength, 0.0f);
  EXPECT_EQ(q.motionDir, CVector(0, 0, 0));
  EXPECT_EQ(q.startT, 0.0f);

  q.setupMovingSphere(CVector(0, 0, 0), 0.5f, CVector(0, 0, 2));
  // startT is -(1/12) divided by the motion length: length 2 gives -1/24, and the capsule below
  // with length 4 gives -1/48.
  EXPECT_FLOAT_EQ(q.startT, -1.0f / 24.0f);
  EXPECT_EQ(q.t, 1.00001f);
  // The box reaches the motion scaled by t = 1.00001, plus the radius 0.5, plus a 0.05 margin. The
  // ODE sphere below shows the same margin (2 + 0.05).
  EXPECT_FLOAT_EQ(q.box.max.z, 2.0f * 1.00001f + 0.55f);

  q.setupCapsule(CVector(0, 0, 0), CVector(0, 1, 0), 0.5f, CVector(4, 0, 0));
  EXPECT_EQ(q.getPrimitiveType(), kCollisionMovingCapsule);
  EXPECT_FLOAT_EQ(q.startT, -(1.0f / 12.0f) / 4.0f);
  q.setupCylinder(CVector(0, 0, 0), CVector(0, 1, 0), 0.5f);
  EXPECT_EQ(q.getPrimitiveType(), kCollisionCylinder);
  // With no motion the cylinder's startT stays zero.
  EXPECT_EQ(q.startT, 0.0f);

  q.setupParticle(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, -32, 0), 2.5f);
  EXPECT_EQ(q.getPrimitiveType(), kCollisionParticle);
  // For a particle, t is the time limit passed in, and the box spans velocity times that limit: 1
  // * 2.5.
  EXPECT_EQ(q.t, 2.5f);
  EXPECT_FLOAT_EQ(q.box.max.x, 2.5f);

  q.setupSphereODE(CVector(1, 1, 1), 2.0f);
  EXPECT_EQ(q.getPrimitiveType(), kCollisionSphere);
  EXPECT_FLOAT_EQ(q.box.min.x, 1.0f - 2.05f);
  EXPECT_FLOAT_EQ(q.box.max.y, 1.0f + 2.05f);

  const float R[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};   // local Z along world -Y... columns are the axes
  q.setupCapsuleODE(CVector(0, 5, 0), R, 2.0f, 0.5f);
  expectNear(q.capsule.axis, CVector(-1 * 0, -1, 0), 1e-6f);
  // Endpoint a lies half the length behind the position along the axis: 5 - (-1) * 1 = 6.
  expectNear(q.capsule.a, CVector(0, 6, 0), 1e-6f);
  expectNear(q.capsule.u, CVector(1, 0, 0), 1e-6f);
  expectNear(q.capsule.w, CVector(0, 0, 1), 1e-6f);
  q.setupCylinderODE(CVector(0, 5, 0), R, 2.0f, 0.5f);
  // The cylinder takes a different column as its axis than the capsule: R's column 1 becomes the
  // axis, and column 2 becomes w.
  expectNear(q.cylinder.axis, CVector(0, 0, 1), 1e-6f);
  expectNear(q.cylinder.w, CVector(0, -1, 0), 1e-6f);

  const float sides[3] = {2, 4, 6};
  q.setupBoxHintODE(CVector(0, 0, 0), R, sides, 0, 3, 4);
  EXPECT_EQ(q.getPrimitiveType(), kCollisionBox);
  EXPECT_TRUE(q.motionHint);
  // The hint motion (0, 3, 4) has length 5. The third half extent is half of side 6.
  EXPECT_FLOAT_EQ(q.motionLength, 5.0f);
  EXPECT_FLOAT_EQ(q.obox.axes[2].half, 3.0f);
}

TEST(CollisionQuery, BuiltInSlotAndCallerListLimits) {
  CCollisionInfo q;
  EXPECT_EQ(q.getResult(), &q.builtInResult);
  EXPECT_EQ(q.getResultCount(), 0);
  q.builtInResult.depth = 7;
  // Asking the built-in slot for a result clears it (depth 0, position x FLT_MAX) and hands back
  // the same slot. The count stops at 1 however often it is asked.
  EXPECT_EQ(q.nextResult(0.5f), &q.builtInResult);
  EXPECT_EQ(q.builtInResult.depth, 0.0f);
  EXPECT_EQ(q.builtInResult.position.x, FLT_MAX);
  EXPECT_EQ(q.nextResult(0.5f), &q.builtInResult);
  EXPECT_EQ(q.getResultCount(), 1);

  SCollisionResult list[12];
  q.setResultList(list, 0, 12);
  for (int i = 0; i < 12; ++i) q.nextResult(0)->depth = static_cast<float>(i + 1);
  EXPECT_EQ(q.getResultCount(), 12);
  // Once all 12 caller slots are used, a further request clears and returns the last slot. The
  // count stays at 12 and earlier slots keep their values.
  SCollisionResult* again = q.nextResult(0);
  EXPECT_EQ(again, &list[11]);
  EXPECT_EQ(again->depth, 0.0f);
  EXPECT_EQ(list[10].depth, 11.0f);
  EXPECT_EQ(q.getResultCount(), 12);

  // A copy into a record with the built-in slot grows an owned list.
  CCollisionInfo copy;
  copy = q;
  EXPECT_TRUE(copy.ownsResults);
  EXPECT_EQ(copy.resultCapacity, 12);
  EXPECT_NE(copy.results, list);
  EXPECT_EQ(copy.results[10].depth, 11.0f);
  // setDefaults frees the owned list and points back at the single built-in slot.
  copy.setDefaults();
  EXPECT_FALSE(copy.ownsResults);
  EXPECT_EQ(copy.results, &copy.builtInResult);
  EXPECT_EQ(copy.resultCapacity, 1);
}

TEST(CollisionQuery, CopyOfAMeshQueryOwnsItsOwnFaces) {
  CBoundingBox3D local{CVector(-1, -1, -1), CVector(1, 1, 1)};
  CMatrix id;
  id.identity();
  CCollisionInfo a;
  a.setupOrientedBox(local, CVector(0, 0, 0), id, CVector(1, 0, 0));
  // Copy construction gives b its own face array holding the same vertices.
  CCollisionInfo b(a);
  ASSERT_EQ(b.getPrimitiveType(), kCollisionMovingMesh);
  EXPECT_NE(b.mesh.faces, a.mesh.faces);
  EXPECT_EQ(b.mesh.faces[5].tri.v1, a.mesh.faces[5].tri.v1);
  a.setupRay(CVector(0, 0, 0), CVector(1, 0, 0));   // frees a's faces; b keeps its own
  EXPECT_EQ(b.mesh.faces[11].tri.flags, 63u);
}

TEST(CollisionQuery, IgnoreFilters) {
  CActor plain, c1, others[13];
  // flags 9 lacks the 0x4 bit, and ignoreActor skips such actors just as it skips nullptr.
  plain.flags = 9;   // no collision flag
  c1.flags = 0x4;
  CCollisionInfo q;
  q.ignoreActor(nullptr);
  q.ignoreActor(&plain);
  EXPECT_EQ(q.ignoredActorCount, 0);
  q.ignoreActor(&c1);
  q.ignoreActor(&c1);
  EXPECT_EQ(q.ignoredActorCount, 1);
  for (CActor& a : others) {
    a.flags = 0x4;
    q.ignoreActor(&a);
  }
  // c1 plus others[0] to others[10] fill the twelve places, so others[11] and others[12] are
  // dropped.
  EXPECT_EQ(q.ignoredActorCount, 12);
  EXPECT_TRUE(q.isActorIgnored(&others[10]));
  EXPECT_FALSE(q.isActorIgnored(&others[11]));   // the 13th distinct actor was not added
  EXPECT_FALSE(q.isActorIgnored(&plain));
  q.ignoreAllActors();
  EXPECT_TRUE(q.areAllActorsIgnored());
  // Once everything is ignored, even an actor without the collision flag counts as ignored.
  EXPECT_TRUE(q.isActorIgnored(&plain));
  q.ignoreActor(&others[12]);
  // A later ignoreActor does not disturb the -1 all-actors mark.
  EXPECT_EQ(q.ignoredActorCount, -1);

  EXPECT_TRUE(q.ignoreActorType("A"));
  EXPECT_TRUE(q.ignoreActorType("B"));
  // Names are joined with a '|' separator.
  EXPECT_STREQ(q.ignoredClasses, "A|B");
}

TEST(CollisionQuery, IgnoreActorTypeRefusesANameThatWouldOverrunTheField) {
  CCollisionInfo q;
  std::string name(120, 'x');
  EXPECT_TRUE(q.ignoreActorType(name.c_str()));
  EXPECT_TRUE(q.ignoreActorType("abcdef"));        // 120 + 1 + 6 = 127 characters: fits with the terminator
  EXPECT_EQ(std::strlen(q.ignoredClasses), 127u);
  std::string before = q.ignoredClasses;
  // Appending "|g" to 127 characters would not fit, so the call fails and leaves the field
  // unchanged.
  EXPECT_FALSE(q.ignoreActorType("g"));
  EXPECT_EQ(before, q.ignoredClasses);
  CCollisionInfo fresh;
  // A single 128-character name is refused on an empty field, and the field stays empty.
  EXPECT_FALSE(fresh.ignoreActorType(std::string(128, 'y').c_str()));
  EXPECT_STREQ(fresh.ignoredClasses, "");
}

namespace {

// A ray against a triangle made in an actor frame and merged back equals the
// same ray against the world-space triangle.
struct FrameCase {
  CVector pos;
  CMatrix R;
  SCollisionTri localTri, worldTri;
  // The world triangle is the local one mapped by xformB2I with a rotation of 0.7 about Y, then
  // offset by pos. Both keep edge flags 0x15.
  FrameCase() : pos(3, 1, -2), R(rotationY(0.7f)) {
    localTri = makeTri(CVector(-2, 0, -2), CVector(-2, 0, 6), CVector(6, 0, -2), 0x15);
    worldTri = makeTri(R.xformB2I(localTri.v0) + pos, R.xformB2I(localTri.v1) + pos, R.xformB2I(localTri.v2) + pos,
                       0x15);
  }
};

}  // namespace

TEST(CollisionQuery, InstanceThenRestoreMatchesTheWorldSpaceQuery) {
  FrameCase f;
  CVector start = f.pos + CVector(0.3f, 5, 0.2f), end = f.pos + CVector(0.1f, -5, -0.4f);
  CCollisionInfo world;
  world.setupRay(start, end);
  ASSERT_TRUE(world.intersectTriangle(&f.worldTri));

  CCollisionInfo q, local;
  q.setupRay(start, end);
  // instance writes into local a copy of the ray expressed in the frame given by pos and R. The
  // triangle test then runs there against the untransformed local triangle.
  q.instance(f.pos, f.R, &local);
  ASSERT_TRUE(local.intersectTriangle(&f.localTri));
  local.getResult()->triangle = &f.localTri;   // a triangle pointer makes the copy come back to world space too
  // instanceRestore maps local's t and result back through the same frame and merges them into q.
  q.instanceRestore(f.pos, f.R, local);
  EXPECT_NEAR(q.t, world.t, 1e-6f);
  ASSERT_EQ(q.getResultCount(), 1);
  expectNear(q.getResult()->position, world.getResult()->position, 1e-4f);
  expectNear(q.getResult()->normal, world.getResult()->normal, 1e-5f);
  expectNear(q.getResult()->triCopy.tri.v2, f.worldTri.v2, 1e-4f);
  expectNear(q.getResult()->triCopy.tri.normal(), f.worldTri.normal(), 1e-5f);
}

TEST(CollisionQuery, RestoreMergesByTheTolerance) {
  FrameCase f;
  CMatrix id;
  id.identity();
  struct Row {
    float worldT, localT;
    bool merged;
    float finalT;
  } rows[] = {
      {0.5f, 0.5f + 2e-5f, false, 0.5f},        // this query holds a nearer hit
      {0.5f, 0.5f + 5e-6f, true, 0.5f},         // within 1e-5: merged over the current result
      {0.5f, 0.5f - 2e-5f, true, 0.5f - 2e-5f}, // nearer local hit: t lowered first
  };
  // Each row gives q its own hit at worldT at (9,9,9), then a local hit at localT at (1,2,3). The
  // position after restoring shows which hit survived.
  for (const Row& r : rows) {
    CCollisionInfo q, local;
    q.setupRay(CVector(0, 1, 0), CVector(0, -1, 0));
    // Lowering t to worldT first makes q hold a real nearer hit for the tolerance to be compared
    // against.
    q.updateIntersectT(r.worldT);
    q.nextResult(r.worldT)->position.set(9, 9, 9);
    q.instance(CVector(0, 0, 0), id, &local);
    local.t = r.localT;
    SCollisionResult* hit = local.nextResult(r.localT);
    hit->position.set(1, 2, 3);
    hit->keyT = r.localT;
    q.instanceRestore(CVector(0, 0, 0), id, local);
    EXPECT_EQ(q.getResult()->position == CVector(1, 2, 3), r.merged) << r.localT;
    EXPECT_FLOAT_EQ(q.t, r.finalT);
  }
}

TEST(CollisionQuery, TrivialRejectSphereEdgeCases) {
  CCollisionInfo q;
  // A ray starting inside the sphere is never rejected, whatever its direction.
  for (CVector end : {CVector(10, 0, 0), CVector(-10, 0, 0), CVector(0, 0, 10)}) {
    q.setupRay(CVector(0.5f, 0, 0), end);
    // A start at 0.5 from the centre lies inside the radius-1 sphere, so the direction does not
    // matter.
    EXPECT_FALSE(q.trivialRejectSphere(CVector(0, 0, 0), 1.0f));
  }
  q.setupRay(CVector(5, 0, 0), CVector(10, 0, 0));
  EXPECT_TRUE(q.trivialRejectSphere(CVector(0, 0, 0), 1.0f));   // behind the start
  q.setupRay(CVector(-5, 0, 0), CVector(-2, 0, 0));
  EXPECT_TRUE(q.trivialRejectSphere(CVector(0, 0, 0), 1.0f));   // ends short of it
  q.setupRay(CVector(-5, 0, 0), CVector(-0.5f, 0, 0));
  // The ray ends at -0.5, inside the sphere, so it is kept.
  EXPECT_FALSE(q.trivialRejectSphere(CVector(0, 0, 0), 1.0f));

  q.setupMovingSphere(CVector(0, 0, 0), 1.0f, CVector(10, 0, 0));
  // The radius-1 sphere sweeps from 0 to 10, reaching x = 11. The target at 11.5 with radius 1
  // begins at 10.5 and overlaps it, while the one at 12.5 begins at 11.5 and is rejected.
  EXPECT_FALSE(q.trivialRejectSphere(CVector(11.5f, 0, 0), 1.0f));
  EXPECT_TRUE(q.trivialRejectSphere(CVector(12.5f, 0, 0), 1.0f));
  q.updateIntersectT(0.1f);   // the full motion still counts
  EXPECT_FALSE(q.trivialRejectSphere(CVector(11.5f, 0, 0), 1.0f));
  // Behind the start, the swept sphere reaches back only to -1, while this target ends at -2.5.
  EXPECT_TRUE(q.trivialRejectSphere(CVector(-3.5f, 0, 0), 1.0f));

  CubeHull cube;
  q.setPrimitiveType(kCollisionConvexHull);
  cube.setup(&q.hull);
  EXPECT_TRUE(q.trivialRejectSphere(CVector(0, 0, 0), 100.0f));
  q.setPrimitiveType(kCollisionNone);   // releases the hull's planes
}

TEST(CollisionQuery, ParticleBoxRejectUsesTheSlabsWithMargin) {
  CBoundingBox3D b{CVector(0, 0, 0), CVector(1, 1, 1)};
  CCollisionInfo q;
  // Grazing: the path runs 0.005 above the top face, inside the 0.01 band.
  q.setupParticle(CVector(-1, 1.005f, 0.5f), CVector(1, 0, 0), CVector(0, 0, 0), 3.0f);
  q.box.min.y = 0.9f;   // the query box alone would overlap
  EXPECT_FALSE(q.trivialRejectBox(b));
  // Leaves the slab before time 0 and stays out (moving away along x).
  q.setupParticle(CVector(1.5f, 0.5f, 0.5f), CVector(1, 0, 0), CVector(0, 0, 0), 3.0f);
  q.box.min.x = 0.5f;
  // Starting at x = 1.5 and moving in +x, the particle is never inside the x slab [0, 1].
  EXPECT_TRUE(q.trivialRejectBox(b));
  // Thrown through the box from below.
  q.setupParticle(CVector(0.5f, -2, 0.5f), CVector(0, 6, 0), CVector(0, -2, 0), 2.0f);
  EXPECT_FALSE(q.trivialRejectBox(b));
  // Its apex lies below the box: rejected although the path box touches it.
  q.setupParticle(CVector(0.5f, -2, 0.5f), CVector(0, 2, 0), CVector(0, -2, 0), 2.0f);
  q.box.max.y = 0.5f;
  EXPECT_TRUE(q.trivialRejectBox(b));
}

// The rows show the kept part of [0, 10] as where c0 + c1*t + 0.5*c2*t*t is not negative. For
// example, 8 - 6t + t*t is negative only between 2 and 4.
TEST(CollisionQuery, UpdateIntervalsInsidePlaneTable) {
  struct Row {
    const char* what;
    float c0, c1, c2;
    int count;
    SInterval out[2];
  } rows[] = {
      {"linear outside, moving away", -1, -1, 0, 0, {}},
      {"linear outside, moving in", -1, 2, 0, 1, {{0.5f, 10}}},
      {"linear inside, staying", 1, 0, 0, 1, {{0, 10}}},
      {"linear inside, leaving", 1, -0.5f, 0, 1, {{0, 2}}},
      {"upward parabola, roots 2 and 4", 8, -6, 2, 2, {{0, 2}, {4, 10}}},
      {"downward parabola, roots 1 and 3", -3, 4, -2, 1, {{1, 3}}},
      {"never reaches the slab", -1, 0, -2, 0, {}},
      {"always inside", 1, 0, 2, 1, {{0, 10}}},
  };
  for (const Row& r : rows) {
    SInterval iv[4] = {{0, 10}};
    int count = 1;
    updateIntervalsInsidePlane(&count, iv, r.c0, r.c1, r.c2);
    ASSERT_EQ(count, r.count) << r.what;
    for (int i = 0; i < count; ++i) {
      EXPECT_NEAR(iv[i].start, r.out[i].start, 1e-5f) << r.what;
      EXPECT_NEAR(iv[i].end, r.out[i].end, 1e-5f) << r.what;
    }
  }
  // A split never grows the list past its four places.
  SInterval iv[4] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}};
  int count = 4;
  // Keeping t <= 0.25 or t >= 0.75 splits [0, 1] in two, which would make five intervals. The list
  // stays at four, so [6, 7] falls off the end.
  updateIntervalsInsidePlane(&count, iv, 0.1875f, -1.0f, 2.0f);   // roots 0.25 and 0.75
  ASSERT_EQ(count, 4);
  EXPECT_FLOAT_EQ(iv[1].start, 0.75f);
  EXPECT_FLOAT_EQ(iv[3].end, 5.0f);
  SInterval cut[3] = {{0, 1}, {2, 3}, {4, 5}};
  count = 3;
  intersectInverval(&count, cut, 1.0f, 4.0f);   // [0,1] ends at a, [4,5] starts at b: both dropped
  ASSERT_EQ(count, 1);
  EXPECT_EQ(cut[0].start, 2.0f);
}

TEST(CollisionQuery, HullQueryTypeChangesReleaseOwnedArrays) {
  CubeHull cube;
  CCollisionInfo q;
  q.setPrimitiveType(kCollisionConvexHull);
  cube.setup(&q.hull);
  CMatrix id;
  id.identity();
  CCollisionInfo local;
  // Instancing at (1, 0, 0) with the identity shifts the hull by -1 in x. The local box therefore
  // starts at x = -1.5, and local owns the moved vertex copy.
  q.instance(CVector(1, 0, 0), id, &local);
  EXPECT_TRUE(local.hull.ownsVertices);
  expectNear(local.hull.vertices[7], CVector(-0.5f, 0.5f, 0.5f), 1e-6f);
  EXPECT_FLOAT_EQ(local.box.min.x, -1.5f);
  // Hull to mesh and back: the shared storage is released before it is reused.
  CBoundingBox3D b{CVector(-1, -1, -1), CVector(1, 1, 1)};
  local.setupOrientedBox(b, CVector(0, 0, 0), id, CVector(0, 0, 0));
  local.setPrimitiveType(kCollisionConvexHull);
  // After the round trip through the mesh type, the hull holds no vertex array.
  EXPECT_EQ(local.hull.vertices, nullptr);
}

TEST(CollisionQuery, EntityTypesAndNoticeResetValues) {
  CActor actor;
  SCollisionEntity e{nullptr, -1, -1};
  EXPECT_EQ(e.getType(), 0);
  e.room = 3;
  // Here only a room is set, and the type is 2.
  EXPECT_EQ(e.getType(), 2);
  e.breaker = 0;
  // Setting a breaker (even 0) turns the type to 3 despite the room.
  EXPECT_EQ(e.getType(), 3);
  e.actor = &actor;
  // An actor turns the type to 1 even with room and breaker set, and only an entity with an actor
  // can be notified.
  EXPECT_EQ(e.getType(), 1);
  EXPECT_TRUE(e.canGetNotified());
  e.actor = nullptr;
  EXPECT_FALSE(e.canGetNotified());

  SCollisionNotify n;
  // A fresh notice has all three flags set to 1, values[1] at 0.5, no room or face (-1), and
  // rangeMax at -FLT_MAX.
  EXPECT_EQ(n.flags[0], 1);
  EXPECT_EQ(n.flags[1], 1);
  EXPECT_EQ(n.flags[2], 1);
  EXPECT_EQ(n.values[1], 0.5f);
  EXPECT_EQ(n.other.room, -1);
  EXPECT_EQ(n.result.faceIndex, -1);
  EXPECT_EQ(n.result.rangeMax, -FLT_MAX);
  n.flags[2] = 0;
  n.reset();
  EXPECT_EQ(n.flags[2], 0);   // only the constructor sets the third flag
}

TEST(CollisionGeoms, EachGeomClassSetsUpItsPrimitiveAtTheGeomsPlace) {
  struct Case {
    dxGeom* geom;
    int32_t type;
  } cases[] = {
      {CreateSphere(nullptr, 1.5f), kCollisionSphere},
      {CreateBox(nullptr, 1.0f, 2.0f, 3.0f), kCollisionBox},
      {CreateCapsule(nullptr, 0.5f, 2.0f), kCollisionCapsule},
      {CreateCylinder(nullptr, 0.5f, 2.0f), kCollisionCylinder},
  };
  for (const Case& c : cases) {
    GeomSetPosition(c.geom, 10.0f, 20.0f, 30.0f);
    c.geom->computeAABB();   // as the space does before it reports a pair
    CCollisionInfo q;
    // setupGeomODE picks the primitive from the geom's class: sphere, box, capsule or cylinder in
    // these four cases.
    q.setupGeomODE(c.geom);
    EXPECT_EQ(q.getPrimitiveType(), c.type);
    // The query's box is the geom's last computed box, about its position.
    EXPECT_LT(q.box.min.x, 10.0f);
    EXPECT_GT(q.box.max.x, 10.0f);
    EXPECT_LT(q.box.min.z, 30.0f);
    EXPECT_GT(q.box.max.z, 30.0f);
    // Each geom is destroyed once its query has been checked.
    GeomDestroy(c.geom);
  }
}
