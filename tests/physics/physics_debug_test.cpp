// Debug drawing of the physics world through the display list's primitives.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "core/heap.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/primitive_convex.h"
#include "physics/primitive_cylinder.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"
#include "physics_fixture.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"

namespace {

// One drawn node: its primitive kind and colour. The equality operator lets whole sequences of
// nodes be compared.
struct SDrawn {
  int32_t kind;
  uint32_t colour;
  bool operator==(const SDrawn& o) const { return kind == o.kind && colour == o.colour; }
};

struct PhysicsDebug : ::testing::Test {
  // Sets up the sweep objects and a quadtree over the level box, then initialises physics.
  PhysicsDebug() {
    gSweepObjects->init();
    gSweepObjects->reset();
    CBoundingBox3D level;
    level.min = CVector(-100, -20, -100);
    level.max = CVector(100, 40, 100);
    gSweepObjects->initQuadtree(level);
    gPhysics->init();
  }
  ~PhysicsDebug() override {
    for (dxGeom* g : geoms) GeomDestroy(g);
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
  }
  // Records the geom so the destructor destroys it.
  dxGeom* keep(dxGeom* g) {
    geoms.push_back(g);
    return g;
  }
  // The kind and colour of every node drawn, in order.
  std::vector<SDrawn> drawn(dxSpace* space = nullptr) {
    // Each call draws into a new list, so nodes from earlier calls never appear.
    CDisplayList list;
    gPhysics->addDebug3DToDisplayList(&list, space);
    std::vector<SDrawn> out;
    for (int i = 0; i < list.nodeCount; ++i) {
      // Every primitive starts with its int32 kind. The node is cast by that kind to read its
      // colour, and any other kind is reported with colour 0.
      const int32_t kind = *static_cast<const int32_t*>(list.nodes[i].userData);
      uint32_t colour = 0;
      switch (kind) {
        case ePrimAxis: colour = static_cast<const CDisplayListPrim_Axis*>(list.nodes[i].userData)->colour; break;
        case ePrimSphere: colour = static_cast<const CDisplayListPrim_Sphere*>(list.nodes[i].userData)->colour; break;
        case ePrimBoxSolid3D:
          colour = static_cast<const CDisplayListPrim_BoxSolid3D*>(list.nodes[i].userData)->colour;
          break;
        case ePrimCylinder:
          colour = static_cast<const CDisplayListPrim_Cylinder*>(list.nodes[i].userData)->colour;
          break;
        case ePrimSimpleMesh:
          colour = static_cast<const CDisplayListPrim_SimpleMesh*>(list.nodes[i].userData)->colour;
          break;
        default: break;
      }
      out.push_back({kind, colour});
    }
    return out;
  }
  std::vector<dxGeom*> geoms;
};

}  // namespace

TEST_F(PhysicsDebug, EachGeomIsDrawnInTheColourOfItsState) {
  EXPECT_TRUE(drawn().empty());   // nothing while the main space is empty
  dxGeom* ground = keep(CreateBox(gPhysics->mainSpace, 10, 1, 10));
  // A static box is drawn as a solid box, in one colour when enabled and another when disabled.
  EXPECT_EQ(drawn(), (std::vector<SDrawn>{{ePrimBoxSolid3D, 0x3F9900CCu}}));
  GeomDisable(ground);
  EXPECT_EQ(drawn(), (std::vector<SDrawn>{{ePrimBoxSolid3D, 0x3FFF9900u}}));
  GeomEnable(ground);

  dxBody* b = makeBox(gPhysics->mainWorld, 0, 3, 0);
  dxGeom* ball = keep(CreateSphere(gPhysics->mainSpace, 0.5f));
  // Attaching the sphere to the body makes its colour follow the body's state.
  GeomSetBody(ball, b);
  struct Case {
    const char* state;
    void (*set)(dxBody*);
    uint32_t colour;
  } cases[] = {
      {"awake", [](dxBody* x) { x->autoDisableTimer = 1.0f; }, 0x3F00FF00u},
      {"settling", [](dxBody* x) { x->autoDisableTimer = 0.5f; }, 0x3F0000FFu},
      {"disabled", [](dxBody* x) { BodyDisable(x); }, 0x3FFF0000u},
  };
  for (const Case& c : cases) {
    c.set(b);
    std::vector<SDrawn> d = drawn();
    // The space lists its newest geom first: the ball's axis gizmo and sphere, then the ground.
    EXPECT_EQ(d, (std::vector<SDrawn>{{ePrimAxis, 0xFFFFFFFFu}, {ePrimSphere, c.colour}, {ePrimBoxSolid3D, 0x3F9900CCu}}))
        << c.state;
  }
}

TEST_F(PhysicsDebug, CapsulesAndCylindersRunAlongTheirOwnAxes) {
  // The capsule has radius 0.5 and length 2. It is drawn as an uncapped cylinder plus two end
  // spheres, and the plain cylinder as one capped cylinder.
  keep(CreateCapsule(gPhysics->mainSpace, 0.5f, 2.0f));
  keep(CreateCylinder(gPhysics->mainSpace, 0.5f, 1.0f));
  const std::vector<SDrawn> d = drawn();
  const uint32_t c = 0x3F9900CCu;
  // Newest first: the cylinder, then the capsule's tube and end spheres.
  EXPECT_EQ(d, (std::vector<SDrawn>{{ePrimCylinder, c}, {ePrimCylinder, c}, {ePrimSphere, c}, {ePrimSphere, c}}));

  // The capsule's ends lie along its local z, the cylinder's along local y.
  CDisplayList list;
  float R[12];
  // From the x and y axes this builds the identity rotation, so the drawn ends follow each geom's
  // own axes.
  dRFrom2Axes(R, 1, 0, 0, 0, 1, 0);
  gPhysics->addGeomToDisplayList(&list, geoms[0], c, nullptr, R);
  const auto* tube = static_cast<const CDisplayListPrim_Cylinder*>(list.nodes[0].userData);
  EXPECT_FALSE(tube->cap1 || tube->cap2);
  // The tube's end-to-end vector is the capsule's length of 2 along local z.
  EXPECT_EQ(tube->end2 - tube->end1, CVector(0, 0, 2));
  gPhysics->addGeomToDisplayList(&list, geoms[1], c, nullptr, R);
  // The list still holds the capsule's three nodes at indices 0 to 2, so the cylinder's node is at
  // index 3.
  const auto* drum = static_cast<const CDisplayListPrim_Cylinder*>(list.nodes[3].userData);
  EXPECT_TRUE(drum->cap1 && drum->cap2);
  // The cylinder's length of 1 runs along local y.
  EXPECT_EQ(drum->end2 - drum->end1, CVector(0, 1, 0));
}

TEST_F(PhysicsDebug, PlanesAreQuadsAndHullsFacesWithTheirCorners) {
  CDisplayList list;
  const uint32_t c = 0x3F123456u;
  // A plane with normal (0,1,0) and offset 2, built in place without a space. It is drawn as a
  // single quad at height 2.
  dxGeom* plane = new (ourMalloc2(sizeof(dxPlane))) dxPlane(nullptr, 0, 1, 0, 2);
  gPhysics->addGeomToDisplayList(&list, plane, c, nullptr, nullptr);
  ASSERT_EQ(list.nodeCount, 1);
  const auto* quad = static_cast<const CDisplayListPrim_SimpleMesh*>(list.nodes[0].userData);
  ASSERT_EQ(quad->vertexCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(quad->vertices[i].y, 2.0f);
    // Each corner satisfies |x| + |z| = 20.
    EXPECT_FLOAT_EQ(std::fabs(quad->vertices[i].x) + std::fabs(quad->vertices[i].z), 20.0f);
  }
  GeomDestroy(plane);

  std::vector<float> v;
  // Coordinate k of vertex i is +0.5 when bit k of i is set. For example, i = 5 (binary 101) gives
  // (0.5,-0.5,0.5), so the 8 vertices are the corners of a unit cube.
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) v.push_back((i >> k) & 1 ? 0.5f : -0.5f);
  // 12 triangles, two for each cube face.
  const uint16_t t[] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                        2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  // The hull is drawn as 6 four-vertex faces, which merge the triangle pairs, plus one small
  // sphere at each of the 8 corners.
  dxGeom* hull = CreateConvex(nullptr, v.data(), 8, t, 12, nullptr, nullptr);
  GeomSetPosition(hull, 0, 5, 0);
  CDisplayList hullList;
  gPhysics->addGeomToDisplayList(&hullList, hull, c, nullptr, nullptr);
  int faces = 0, corners = 0;
  for (int i = 0; i < hullList.nodeCount; ++i) {
    const int32_t kind = *static_cast<const int32_t*>(hullList.nodes[i].userData);
    if (kind == ePrimSimpleMesh) {
      ++faces;
      EXPECT_EQ(static_cast<const CDisplayListPrim_SimpleMesh*>(hullList.nodes[i].userData)->vertexCount, 4);
    }
    if (kind == ePrimSphere) {
      ++corners;
      const auto* s = static_cast<const CDisplayListPrim_Sphere*>(hullList.nodes[i].userData);
      EXPECT_FLOAT_EQ(s->radius, 0.1f);
      // Once the hull is moved to height 5, its corners lie at 4.5 or 5.5.
      EXPECT_FLOAT_EQ(std::fabs(s->centre.y - 5.0f), 0.5f);
    }
  }
  EXPECT_EQ(faces, 6);
  EXPECT_EQ(corners, 8);
  GeomDestroy(hull);
}

