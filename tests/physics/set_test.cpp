/*
 * Tests the set geom and the tunnelling helpers around it, over a private world that holds one
 * body. The set's bounds span every axis, and colliding it with another set or a plane yields no
 * contacts. Further tests cover when a moving geom needs a tunnelling check and how a pull-back
 * moves every geom on a body. The rest cover how the contact list adds the tunnelling contact,
 * when a tri list is built, and how opposed normals on one triangle take its face normal. The
 * fixture's moved helper fakes a step by setting the body's current and last positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include "collision/collide_main.h"
#include "core/heap.h"
#include "physics/collision_std.h"
#include "physics/primitive_convex.h"
#include "physics/primitive_cylinder.h"
#include "physics/primitive_set.h"
#include "physics/rigid_body.h"

namespace {

// Contacts are written as an array of ContactGeom, so the stride is its size.
constexpr int kStride = sizeof(ContactGeom);

struct WorldSet : ::testing::Test {
  // Members initialise in declaration order, so the world exists before the body is created in it.
  dxWorld* world = WorldCreate();
  dxBody* body = BodyCreate(world);
  dxGeom* set = CreateSet(nullptr);
  ContactGeom c[16];
  WorldSet() { std::memset(c, 0, sizeof c); }
  ~WorldSet() override {
    GeomDestroy(set);
    WorldDestroy(world);
  }
  // The body moved from `from` to `to` during the step.
  void moved(const float* from, const float* to) {
    BodySetPosition(body, to[0], to[1], to[2]);
    dCopy3(body->lastPosition, from);
  }
};

// Fills in both the triangle pointer and a copy of it, and the normal exactly as given, without
// normalising it.
SCollisionResult resultOn(const SCollisionTri* tri, float nx, float ny, float nz) {
  SCollisionResult r;
  r.reset();
  r.triangle = tri;
  r.triCopy.set(*tri);
  r.normal = CVector(nx, ny, nz);
  return r;
}

}  // namespace

TEST_F(WorldSet, BoxIsTheBigCubeAndSetPairsGiveNothing) {
  set->computeAABB();
  for (int i = 0; i < 3; ++i) {
    // Each axis spans -999999 to 999999.
    EXPECT_EQ(set->aabb[2 * i], -999999.0f);
    EXPECT_EQ(set->aabb[2 * i + 1], 999999.0f);
  }
  EXPECT_EQ(GeomGetClass(set), dSetClass);
  dxGeom* other = CreateSet(nullptr);
  dxGeom* plane = new (ourMalloc2(sizeof(dxPlane))) dxPlane(nullptr, 0, 1, 0, 0);
  // Set against set, set against plane and plane against set each return 0 contacts from a
  // 12-contact buffer.
  EXPECT_EQ(Collide(set, other, 12, c, kStride), 0);
  EXPECT_EQ(Collide(set, plane, 12, c, kStride), 0);
  EXPECT_EQ(Collide(plane, set, 12, c, kStride), 0);
  GeomDestroy(other);
  GeomDestroy(plane);
}

TEST_F(WorldSet, TunnellingCheckOnlyForFastSmallMovingGeoms) {
  dxGeom* s = CreateSphere(nullptr, 0.5f);
  // A geom with no body needs no check, so the result is a reject.
  EXPECT_EQ(checkTunnelingTrivialReject(s, 0.5f), 1) << "no body";
  GeomSetBody(s, body);
  const float start[3] = {0, 0, 0};
  struct {
    float size, moved;
    int fidelity;
    int reject;
  } cases[] = {
      {0.5f, 0.4f, 1, 1},    // within 0.9 of its size
      {0.5f, 0.5f, 1, 0},
      {0.5f, 0.45f, 1, 1},   // exactly (0.9 size)^2 is still no check
      {0.05f, 0.001f, 1, 0}, // small: any motion
      {0.5f, 0.0f, 1, 1},    // did not move
      {0.05f, 0.0f, 1, 1},
      {0.5f, 5.0f, 0, 1},    // fidelity 0
      {-1.0f, 5.0f, 1, 1},   // no size
  };
  // Each case re-sets the fidelity and the move along x from the origin, then reads reject. For
  // size 0.5 the bar is 0.9 × 0.5 = 0.45, so moves of 0.4 and 0.45 are rejected and 0.5 is
  // checked.
  for (auto& k : cases) {
    BodySetFidelity(body, static_cast<ESimFidelity>(k.fidelity));
    const float to[3] = {k.moved, 0, 0};
    moved(start, to);
    EXPECT_EQ(checkTunnelingTrivialReject(s, k.size), k.reject) << k.size << " " << k.moved;
  }
  GeomDestroy(s);
}

TEST_F(WorldSet, PullBackMovesATwoGeomBodyOnce) {
  dxGeom* a = CreateBox(nullptr, 1, 1, 1);
  dxGeom* b = CreateSphere(nullptr, 0.25f);
  GeomSetBody(a, body);
  GeomSetBody(b, body);
  const float off[3] = {0, 1, 0};
  // A 3×4 identity rotation, each row padded to four floats, so the sphere sits 1 ft above the
  // body with no turn.
  float I[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  GeomCreateTransform(b, off, I);
  BodySetPosition(body, 10, 0, 0);
  a->computeAABB();
  b->computeAABB();
  const float boxBefore = a->aabb[0], sphereBefore = b->aabb[0], sphereX = b->position[0];
  const float delta[3] = {-3, 0, 0};
  // Called with the box alone, yet the body goes from 10 to 7 and both geoms shift by -3 exactly
  // once.
  tunnelMoveBody(a, delta);
  EXPECT_EQ(body->position[0], 7.0f);
  EXPECT_EQ(a->position[0], 7.0f);
  EXPECT_EQ(a->aabb[0], boxBefore - 3.0f);
  EXPECT_EQ(b->aabb[0], sphereBefore - 3.0f);
  EXPECT_EQ(b->position[0], sphereX - 3.0f);

  // GeomCylinderGetParams hands back the cylinder's hull as h. Attaching h to the body gives it a
  // third geom, whose world vertices and centre must follow the next pull-back.
  dxGeom* hull = CreateCylinder(nullptr, 1, 1);   // a hull's world data moves with its body
  dxGeom* h;
  float r, l;
  GeomCylinderGetParams(hull, &r, &l, &h);
  auto* cv = static_cast<dxConvex*>(h);
  GeomSetBody(h, body);
  h->computeAABB();
  const float v0 = cv->worldVertices[0], c0 = cv->worldCentre[0];
  tunnelMoveBody(a, delta);
  EXPECT_EQ(cv->worldVertices[0], v0 - 3.0f);
  EXPECT_EQ(cv->worldCentre[0], c0 - 3.0f);
  // The second pull-back takes the body from 7 to 4.
  EXPECT_EQ(body->position[0], 4.0f);
  GeomSetBody(h, nullptr);
  GeomDestroy(hull);
  GeomDestroy(a);
  GeomDestroy(b);
}

TEST_F(WorldSet, ContactListAddsTheTunnellingContactAndCopiesTheContext) {
  dxGeom* s = CreateSphere(nullptr, 0.5f);
  SCollisionResult results[12];
  CCollisionInfo info;
  info.setupSphereODE(CVector(0, 0, 0), 0.5f);
  // State 2 with position (1,2,3), normal (0,0,1) and depth 0.25; the checks below read these
  // values back from the single contact.
  STunnelingData data{2, {1, 2, 3}, {0, 0, 1}, 0.25f};
  int n = createContactList(&info, results, s, set, c, kStride, 0, data);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(c[0].pos[1], 2.0f);
  EXPECT_EQ(c[0].normal[2], 1.0f);
  EXPECT_EQ(c[0].depth, 0.25f);
  // The info is returned to defaults before each reuse; with state 0 the same call adds no
  // contact.
  info.setDefaults();
  data.state = 0;
  info.setupSphereODE(CVector(0, 0, 0), 0.5f);
  EXPECT_EQ(createContactList(&info, results, s, set, c, kStride, 0, data), 0);
  info.setDefaults();
  GeomDestroy(s);
}

TEST_F(WorldSet, TriListOnlyWhenNoTunnellingCheckIsNeeded) {
  dxGeom* s = CreateSphere(nullptr, 0.05f);
  GeomSetBody(s, body);
  CBoundingVolumeNode* nodes[8];
  const float start[3] = {0, 0, 0}, to[3] = {0.01f, 0, 0};
  moved(start, to);
  // A 0.05 sphere that moved 0.01 needs a tunnelling check, so no tri list is built and null is
  // returned.
  EXPECT_EQ(CollideSetCreateTriList(s, nodes), nullptr);
  moved(to, to);
  // Once the body has not moved, the list is built into the nodes array given.
  EXPECT_EQ(CollideSetCreateTriList(s, nodes), nodes);
  GeomDestroy(s);
}

TEST(OpposingNormals, OpposedResultsOnATriangleTakeItsFaceNormal) {
  SCollisionTri tri{};
  tri.v1 = CVector(1, 0, 0);
  tri.v2 = CVector(0, 0, 1);
  tri.setNormal(CVector(0, 1, 0));
  SCollisionTri other = tri;
  other.v0 = CVector(5, 0, 0);
  // Results 0 and 2 point one way and 1 the opposite way on tri, while 3 lies on another triangle.
  SCollisionResult r[4] = {resultOn(&tri, 0.6f, 0.8f, 0), resultOn(&tri, -0.6f, -0.8f, 0),
                           resultOn(&tri, 0.6f, 0.8f, 0), resultOn(&other, 1, 0, 0)};
  opposingNormals(r, 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i].normal.y, 1.0f) << i;
  EXPECT_EQ(r[3].normal.x, 1.0f) << "another triangle, not opposed";

  SCollisionResult nearly[2] = {resultOn(&tri, 1, 0, 0), resultOn(&tri, -0.9999990f, 0.0014142f, 0)};
  // Its dot with (1,0,0) is -0.999999, so the pair does not count as opposed and the first normal
  // stays.
  opposingNormals(nearly, 2);   // -0.999999 is above the threshold -0.99999952
  EXPECT_EQ(nearly[0].normal.x, 1.0f);
  SCollisionResult loose[2] = {resultOn(&tri, 1, 0, 0), resultOn(&tri, -1, 0, 0)};
  loose[0].triangle = nullptr;   // a result without a triangle ends the pass
  opposingNormals(loose, 2);
  EXPECT_EQ(loose[1].normal.x, -1.0f);
}
