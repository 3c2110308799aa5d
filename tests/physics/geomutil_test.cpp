/*
 * Tests the fitting of collision primitives to meshes and the building of physics geoms from the
 * fitted descriptions. boxMesh makes box meshes at any turn and offset, with outward winding.
 * Through SGeomInfo, analyzePartName picks shape and surface from names, analyzeMesh fits boxes,
 * cylinders and capsules or reports why it cannot, and createGeom checks sizes and adds a skin to
 * radii and lengths. validConvexHull's tolerance is probed. CGeomContainer is set up from
 * descriptions and from models of named collision parts, covering single versus transformed geoms,
 * centre of mass placement, setters applied to every geom, rollback on failure and queries against
 * a hull. GeomContainerTest brings up scratch memory, the sweep table and global physics for each
 * test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "collision/collide_main.h"
#include "core/scratch_memory.h"
#include "host/vi/vi.h"
#include "physics/collision_std.h"
#include "physics/geomutil.h"
#include "physics/physics.h"
#include "physics/primitive_cylinder.h"
#include "physics/sweep.h"
#include "render/model.h"

namespace {

// A box mesh of the given sides, turned by `turn` and moved to `at`, with
// every triangle counter-clockwise seen from outside; corner i has bit 0 on
// +x, bit 1 on +y, bit 2 on +z, so vertex 0 meets three faces.
struct SMesh {
  std::vector<float> vertices;
  std::vector<uint16_t> indices;
  // vertices holds flat xyz triples, and indices holds three entries per triangle.
  int vertexCount() const { return int(vertices.size() / 3); }
  int triangleCount() const { return int(indices.size() / 3); }
  CVector vertex(int i) const { return CVector(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]); }
};

CMatrix identity() {
  CMatrix m;
  m.identity();
  return m;
}

CMatrix turnAboutY(float angle) {
  CMatrix m;
  m.identity();
  m.m[0][0] = std::cos(angle);
  m.m[0][2] = std::sin(angle);
  m.m[2][0] = -std::sin(angle);
  m.m[2][2] = std::cos(angle);
  return m;
}

CMatrix turnAboutX(float angle) {
  CMatrix m;
  m.identity();
  m.m[1][1] = std::cos(angle);
  m.m[1][2] = -std::sin(angle);
  m.m[2][1] = std::sin(angle);
  m.m[2][2] = std::cos(angle);
  return m;
}

// Each face quad is split into the triangles (a,b,c) and (a,c,d), and both are reversed when the
// quad's normal points into the box.
SMesh boxMesh(float sx, float sy, float sz, const CMatrix& turn = identity(), const CVector& at = CVector(0, 0, 0)) {
  SMesh mesh;
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose the sign of each half-side: i = 6 is (-x, +y, +z).
    const CVector local((i & 1 ? 0.5f : -0.5f) * sx, (i & 2 ? 0.5f : -0.5f) * sy, (i & 4 ? 0.5f : -0.5f) * sz);
    const CVector p = turn.xformB2I(local) + at;
    mesh.vertices.insert(mesh.vertices.end(), {p.x, p.y, p.z});
  }
  // Each row lists the corners of one face, in order around the face, with no winding chosen; for
  // example, row {0,2,6,4} is all corners with bit 0 clear, the -x face.
  const int quads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  for (const auto& q : quads) {
    // The normal comes from the first two edges. For {0,2,6,4} these run along +y and then +z, so
    // n = +x.
    CVector n = crossProduct(mesh.vertex(q[1]) - mesh.vertex(q[0]), mesh.vertex(q[2]) - mesh.vertex(q[1]));
    // The midpoint of diagonal q0–q2 is the face centre; taking away the offset gives its
    // direction from the box centre, -x for face {0,2,6,4}.
    const CVector out = (mesh.vertex(q[0]) + mesh.vertex(q[2])) * 0.5f - at;
    // With n = +x and out = -x, the product is negative, so that face is flipped.
    const bool flip = n * out < 0;
    // Swapping b and d reverses both triangles while keeping the shared diagonal a–c.
    const int a = q[0], b = flip ? q[3] : q[1], c = q[2], d = flip ? q[1] : q[3];
    mesh.indices.insert(mesh.indices.end(), {uint16_t(a), uint16_t(b), uint16_t(c), uint16_t(a), uint16_t(c),
                                             uint16_t(d)});
  }
  return mesh;
}

// Vertices are passed with a 12-byte stride, three floats each. Whatever text analyzeMesh leaves
// in the buffer, even on success, is copied out for the caller.
bool fit(SGeomInfo& info, const SMesh& mesh, std::string* message = nullptr) {
  char text[136] = {};
  const bool ok = info.analyzeMesh(mesh.vertices.data(), mesh.vertexCount(), 12, mesh.indices.data(),
                                   mesh.triangleCount(), text, int(sizeof text));
  if (message) *message = text;
  return ok;
}

CVector columnOf(const CMatrix& m, int c) { return CVector(m.m[0][c], m.m[1][c], m.m[2][c]); }

TEST(GeomInfo, PartNamesChooseShapeAndSurfaceInTheirOrder) {
  const struct {
    const char* name;
    bool found;
    EGeomType type;
    EGeomMaterial material;
  } cases[] = {
      {"crate_box_stone", true, eGeomTypeBox, 14},
      {"Wheel.Cylinder_slick", true, eGeomTypeCylinder, 4},
      {"door", false, eGeomTypeNone, 9},
      {"lid_SPHERE_BOX", true, eGeomTypeBox, 0},      // the box words are tested first
      {"pipe.capsule_sticky_slick", true, eGeomTypeCapsule, 4},
      {"rock_convex.sticky", true, eGeomTypeConvexHull, 0},   // surface words have no dotted form
      {"Hull_Convex_Sticky", true, eGeomTypeConvexHull, 2},
  };
  for (const auto& c : cases) {
    SGeomInfo info;
    info.setDefaults();
    // The material is preset to 9: a name with no shape word leaves it alone ("door"), while a
    // found shape with no surface word gives 0.
    info.material = 9;
    EXPECT_EQ(info.analyzePartName(c.name), c.found) << c.name;
    EXPECT_EQ(info.type, c.type) << c.name;
    EXPECT_EQ(info.material, c.material) << c.name;
  }
}

TEST(GeomInfo, ABoxFitsExactlyWhateverItsTurnAndThinSidesBecomeHalfAFoot) {
  const CMatrix turn = turnAboutY(0.6f);
  const CMatrix tilt = turnAboutX(-0.3f);
  CMatrix both;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) both.m[r][c] = columnOf(turn, 0)[r] * tilt.m[0][c] + columnOf(turn, 1)[r] * tilt.m[1][c] +
                                              columnOf(turn, 2)[r] * tilt.m[2][c];
  const SMesh mesh = boxMesh(1.0f, 2.0f, 3.0f, both, CVector(5, -2, 7));
  SGeomInfo info;
  info.setDefaults();
  info.type = eGeomTypeBox;
  ASSERT_TRUE(fit(info, mesh));
  EXPECT_NEAR(info.centre.x, 5, 1e-4f);
  EXPECT_NEAR(info.centre.y, -2, 1e-4f);
  EXPECT_NEAR(info.centre.z, 7, 1e-4f);
  // The fitted frame holds every corner on its box's surface.
  float volume = info.size.x * info.size.y * info.size.z;
  // A box of 1×2×3 has a volume of 6, whatever axis order the fit picks.
  EXPECT_NEAR(volume, 6.0f, 1e-3f);
  for (int i = 0; i < 8; ++i) {
    // Brought into the fitted frame, each corner has every coordinate at plus or minus half a
    // side.
    const CVector local = info.orientation.xformI2B(mesh.vertex(i) - info.centre);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(std::fabs(local[a]), 0.5f * info.size[a], 1e-4f) << i << " " << a;
  }

  const SMesh thin = boxMesh(4.0f, 0.1f, 3.0f);
  SGeomInfo slab;
  slab.setDefaults();
  slab.type = eGeomTypeBox;
  ASSERT_TRUE(fit(slab, thin));
  // The sides are taken as absolute values and sorted, because the fit may order or sign its axes
  // its own way; the 0.1 side comes back as 0.5.
  float sides[3] = {std::fabs(slab.size.x), std::fabs(slab.size.y), std::fabs(slab.size.z)};
  std::sort(sides, sides + 3);
  EXPECT_FLOAT_EQ(sides[0], 0.5f);
  EXPECT_FLOAT_EQ(sides[1], 3.0f);
  EXPECT_FLOAT_EQ(sides[2], 4.0f);
}

TEST(GeomInfo, MeshesThatAreNoSimpleBoxFailWithTheirReason) {
  SMesh quad;   // flat: two directions only
  // All four points have y = 0, so the mesh spans only two directions.
  quad.vertices = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
  quad.indices = {0, 2, 1, 0, 3, 2};
  SMesh wedge;  // two faces at vertex 0 meeting at 45 degrees
  wedge.vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0};
  wedge.indices = {0, 1, 2, 0, 2, 3};
  const struct {
    const SMesh* mesh;
    const char* message;
  } cases[] = {
      {&quad, "Mesh isn't a simple box, it's probably a degenerate plane"},
      {&wedge, "Mesh isn't a simple box, it has a pair of faces that are neither perpendicular nor parallel."},
  };
  for (const auto& c : cases) {
    SGeomInfo info;
    info.setDefaults();
    info.type = eGeomTypeBox;
    std::string message;
    EXPECT_FALSE(fit(info, *c.mesh, &message));
    EXPECT_EQ(message, c.message);
  }
  // A primitive list is not a shape that analyzeMesh fits, so it refuses even a valid box.
  SGeomInfo list;
  list.setDefaults();
  list.type = eGeomTypePrimList;
  std::string message;
  EXPECT_FALSE(fit(list, boxMesh(1, 2, 3), &message));
  EXPECT_EQ(message, "BUG: bogus shape.");
}

TEST(GeomInfo, CylinderAndCapsuleFitsTurnTheirAxis) {
  const struct {
    float sides[3];
    int longAxis;   // world axis the fitted local y (cylinder) lies along
  } cases[] = {{{2, 6, 2}, 1}, {{2, 2, 6}, 2}, {{6, 2, 2}, 0}};
  for (const auto& c : cases) {
    SGeomInfo info;
    info.setDefaults();
    info.type = eGeomTypeCylinder;
    ASSERT_TRUE(fit(info, boxMesh(c.sides[0], c.sides[1], c.sides[2])));
    EXPECT_NEAR(info.size.x, 2, 1e-4f);
    EXPECT_NEAR(info.size.y, 6, 1e-4f);
    EXPECT_NEAR(info.size.z, 2, 1e-4f);
    EXPECT_NEAR(std::fabs(columnOf(info.orientation, 1)[c.longAxis]), 1.0f, 1e-4f) << c.longAxis;
    // A determinant of 1 means the fitted frame is a rotation, not a reflection.
    EXPECT_NEAR(info.orientation.determinant(), 1.0f, 1e-4f);

    SGeomInfo capsule;
    capsule.setDefaults();
    capsule.type = eGeomTypeCapsule;
    ASSERT_TRUE(fit(capsule, boxMesh(c.sides[0], c.sides[1], c.sides[2])));
    EXPECT_NEAR(capsule.size.z, 6, 1e-4f);
    EXPECT_NEAR(std::fabs(columnOf(capsule.orientation, 2)[c.longAxis]), 1.0f, 1e-4f);
    EXPECT_NEAR(capsule.orientation.determinant(), 1.0f, 1e-4f);
  }
  SGeomInfo cube;
  cube.setDefaults();
  cube.type = eGeomTypeCylinder;
  std::string message;
  // A cube has no longest side, so no cylinder axis can be chosen.
  EXPECT_FALSE(fit(cube, boxMesh(2, 2, 2), &message));
  EXPECT_EQ(message, "Can't determine cylinder axis from box size.  (Box can't be a cube.  Yes, this is a kludge.)");
}

TEST(GeomInfo, ConvexityLimitGrowsWithTheLargestSide) {
  SMesh cube = boxMesh(1, 1, 1, identity(), CVector(0, 0.5f, 0));
  const struct {
    float out;
    bool valid;
  } cases[] = {{0.03f, true}, {0.05f, false}};
  for (const auto& c : cases) {
    SMesh m = cube;
    // The cube spans y 0 to 1. The added point is in no triangle, so it is measured only against
    // the cube's faces, as vertex 8.
    m.vertices.insert(m.vertices.end(), {0.0f, 1.0f + c.out, 0.0f});   // above the top face
    char message[256] = {};
    EXPECT_EQ(validConvexHull(m.vertices.data(), m.vertexCount(), m.indices.data(), m.triangleCount(), message,
                              int(sizeof message)),
              c.valid)
        << c.out;
    if (!c.valid) {
      EXPECT_NE(std::strstr(message, "Collision part is not convex.  Vertex 8 is 0.05"), nullptr) << message;
    }
  }
}

class GeomContainerTest : public testing::Test {
protected:
  void SetUp() override {
    // Scratch memory is global and set up only once; the sweep table and physics are set up for
    // every test.
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
  }
  void TearDown() override {
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    // Bodies still in the main world are destroyed first, in the loop above, so kill runs on a
    // world with no bodies left.
    gPhysics->kill();
  }
  static SGeomInfo box(const CVector& centre, const CVector& size) {
    SGeomInfo info;
    info.setDefaults();
    info.type = eGeomTypeBox;
    info.centre = centre;
    info.size = size;
    return info;
  }
  char message[256] = {};
};

TEST_F(GeomContainerTest, SizesOutsideTheRangeAndThinCapsulesAreRefused) {
  SGeomInfo info = box(CVector(0, 0, 0), CVector(0.4f, 1, 1));
  // A side of 0.4 is refused; sides of 0.5 and 99999.9 pass.
  EXPECT_EQ(info.createGeom(gPhysics->mainSpace, 1, 1, message, int(sizeof message)), nullptr);
  EXPECT_STREQ(message, "Invalid size: 0.4,1,1");
  info.size.set(0.5f, 99999.9f, 1);   // both ends are inside
  dxGeom* geom = info.createGeom(gPhysics->mainSpace, 1, 1, message, int(sizeof message));
  EXPECT_NE(geom, nullptr);
  GeomDestroy(geom);

  info.type = eGeomTypeCapsule;
  info.size.set(0.9f, 0.9f, 3);
  EXPECT_EQ(info.createGeom(gPhysics->mainSpace, 1, 1, message, int(sizeof message)), nullptr);
  EXPECT_STREQ(message, "Invalid bounding box for capsule: X:0.900000 Y:0.900000 Z:3.000000");

  // A short buffer gets the start of the message, terminated.
  char small[8];
  info.type = eGeomTypeBox;
  info.size.set(0.4f, 1, 1);
  EXPECT_EQ(info.createGeom(gPhysics->mainSpace, 1, 1, small, int(sizeof small)), nullptr);
  // The eight-byte buffer holds the seven letters of "Invalid" and its terminator.
  EXPECT_STREQ(small, "Invalid");
}

TEST_F(GeomContainerTest, PrimitivesGetTheSkinButTheirMassDoesNot) {
  SGeomInfo sphere = box(CVector(0, 0, 0), CVector(2, 2, 2));
  sphere.type = eGeomTypeSphere;
  sphere.material = 7;
  sphere.groundType = 3;
  dxGeom* g = sphere.createGeom(gPhysics->mainSpace, 0x4, 0x10D7, message, int(sizeof message));
  ASSERT_NE(g, nullptr);
  // A size of 2 gives a half-side of 1, plus a 0.025 skin, so the radius is 1.025.
  EXPECT_FLOAT_EQ(GeomSphereGetRadius(g), 1.025f);
  EXPECT_EQ(GeomGetMaterial(g), 7);
  EXPECT_EQ(GeomGetGroundType(g), 3);
  EXPECT_EQ(g->categoryBits, 0x4u);
  EXPECT_EQ(g->collideBits, 0x10D7u);
  GeomDestroy(g);
  Mass m;
  sphere.getMass(&m, 1.0f);
  // The mass uses the unskinned radius of 1: at density 1 it is 4/3·π.
  EXPECT_NEAR(m.mass, 4.0f / 3.0f * 3.14159265f, 1e-4f);

  SGeomInfo capsule = box(CVector(0, 0, 0), CVector(1, 1, 3));
  capsule.type = eGeomTypeCapsule;
  g = capsule.createGeom(gPhysics->mainSpace, 1, 1, message, int(sizeof message));
  ASSERT_NE(g, nullptr);
  float r, l;
  GeomCapsuleGetParams(g, &r, &l);
  // The 1×1×3 box gives a radius of 0.5 + 0.025, and a length of 3 - 2·0.5 = 2, plus 0.025.
  EXPECT_FLOAT_EQ(r, 0.525f);
  EXPECT_FLOAT_EQ(l, 2.025f);
  GeomDestroy(g);

  SGeomInfo cylinder = box(CVector(0, 0, 0), CVector(2, 3, 2));
  cylinder.type = eGeomTypeCylinder;
  g = cylinder.createGeom(gPhysics->mainSpace, 1, 1, message, int(sizeof message));
  ASSERT_NE(g, nullptr);
  dxGeom* hull = nullptr;
  GeomCylinderGetParams(g, &r, &l, &hull);
  // Size (2,3,2) gives a radius of 1 + 0.025 and a length of 3 + 0.025.
  EXPECT_FLOAT_EQ(r, 1.025f);
  EXPECT_FLOAT_EQ(l, 3.025f);
  GeomDestroy(g);
}

TEST_F(GeomContainerTest, OneUnrotatedDescriptionIsASingleUntransformedGeom) {
  dxBody* body = BodyCreate(gPhysics->mainWorld);
  const SGeomInfo info = box(CVector(1, 2, 3), CVector(2, 2, 2));
  CGeomContainer container;
  CVector centre;
  ASSERT_TRUE(container.setup(1, &info, body, 5.0f, 1, 1, centre, message, int(sizeof message)));
  ASSERT_NE(container.singleGeom, nullptr);
  // One unrotated description gives singleGeom, with nothing counted in geoms.
  EXPECT_EQ(container.geomCount, 0);
  EXPECT_EQ(GeomIsTransformed(container.singleGeom), 0);
  EXPECT_EQ(GeomGetBody(container.singleGeom), body);
  EXPECT_EQ(centre, CVector(1, 2, 3));
  EXPECT_EQ(container.size, CVector(2, 2, 2));
  Mass m;
  BodyGetMass(body, &m);
  EXPECT_FLOAT_EQ(m.mass, 5.0f);
  // The body origin is moved to the description's centre, so the mass centre is at 0 in the body
  // frame.
  EXPECT_NEAR(m.c[0], 0, 1e-5f);   // centred on the body origin

  EXPECT_FALSE(container.setup(0, &info, body, 5.0f, 1, 1, centre, message, int(sizeof message)));
  EXPECT_STREQ(message, "Must have at least one geom");
  // A failed setup leaves no single geom behind.
  EXPECT_EQ(container.singleGeom, nullptr);
}

TEST_F(GeomContainerTest, SeveralDescriptionsPutTheBodyOriginAtTheirCentreOfMass) {
  dxBody* body = BodyCreate(gPhysics->mainWorld);
  SGeomInfo infos[2] = {box(CVector(0, 1, 0), CVector(2, 2, 2)), box(CVector(4, 1, 0), CVector(2, 2, 2))};
  CGeomContainer container;
  CVector centre;
  ASSERT_TRUE(container.setup(2, infos, body, 10.0f, 1, 1, centre, message, int(sizeof message)));
  EXPECT_EQ(container.singleGeom, nullptr);
  ASSERT_EQ(container.geomCount, 2);
  // Two equal boxes at x 0 and x 4 put the centre of mass at x 2. Their offsets from it are -2 and
  // +2, and both are at y 1, so the y offsets are 0.
  EXPECT_NEAR(centre.x, 2, 1e-5f);
  EXPECT_NEAR(centre.y, 1, 1e-5f);
  EXPECT_NEAR(GeomGetTransformPosition(container.geoms[0])[0], -2, 1e-5f);
  EXPECT_NEAR(GeomGetTransformPosition(container.geoms[1])[0], 2, 1e-5f);
  EXPECT_NEAR(GeomGetTransformPosition(container.geoms[1])[1], 0, 1e-5f);
  EXPECT_EQ(container.sizes[1], CVector(2, 2, 2));
  Mass m;
  BodyGetMass(body, &m);
  EXPECT_FLOAT_EQ(m.mass, 10.0f);

  // Every setter reaches every geom.
  container.setMaterial(11);
  container.disable();
  int dummy = 0;
  container.setNotifyContext(&dummy);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(GeomGetMaterial(container.geoms[i]), 11);
    EXPECT_EQ(GeomIsEnabled(container.geoms[i]), 0);
    EXPECT_EQ(container.geoms[i]->notifyContext, &dummy);
  }
  container.enable();
  for (int i = 0; i < 2; ++i) EXPECT_NE(GeomIsEnabled(container.geoms[i]), 0);

  // A failing description leaves nothing behind.
  infos[1].size.x = 0.1f;
  // The second description is now too thin. The first geom, already built, must be removed too,
  // leaving geomCount 0 and geoms null.
  EXPECT_FALSE(container.setup(2, infos, body, 10.0f, 1, 1, centre, message, int(sizeof message)));
  EXPECT_EQ(container.geomCount, 0);
  EXPECT_EQ(container.geoms, nullptr);
}

// A model whose collision parts are `count` unit boxes named `name` + i.
std::unique_ptr<CModel> primModel(int count, const char* name) {
  auto model = std::make_unique<CModel>();
  model->collisionPartCount = count;
  // The block is zero-filled, and snprintf is bounded by kNameSize, so every name is terminated in
  // its own slot.
  model->partNameBlock.assign(size_t(count) * CModel::kNameSize, 0);
  for (int i = 0; i < count; ++i) {
    std::snprintf(&model->partNameBlock[size_t(i) * CModel::kNameSize], CModel::kNameSize, "%s%d", name, i);
    auto mesh = std::make_unique<CCollisionMesh>();
    // Part i is a unit box at x = 2i; its surface 6 becomes the geom's ground type.
    const SMesh box = boxMesh(1, 1, 1, identity(), CVector(float(2 * i), 0, 0));
    mesh->vertexCount = box.vertexCount();
    for (int v = 0; v < box.vertexCount(); ++v) mesh->vertices.push_back(box.vertex(v));
    mesh->triangleCount = box.triangleCount();
    mesh->indices = box.indices;
    mesh->surface = 6;
    model->collisionParts.push_back(std::move(mesh));
  }
  return model;
}

TEST_F(GeomContainerTest, PrimListModelsGiveOneGeomPerShapePartUpToThirtyOne) {
  CBoundingBox3D bounds = {{-1, -1, -1}, {1, 1, 1}};
  CVector centre;
  CGeomContainer container;
  auto thirtyOne = primModel(31, "crate_box_");
  ASSERT_TRUE(container.setup(thirtyOne.get(), nullptr, 1.0f, eGeomTypePrimList, bounds, 1, 1, centre, message,
                              int(sizeof message)))
      << message;
  EXPECT_EQ(container.geomCount, 31);
  EXPECT_EQ(GeomGetGroundType(container.geoms[30]), 6);
  // Thirty-one boxes at x 0, 2, …, 60 have a mean x of 30.
  EXPECT_NEAR(centre.x, 30, 1e-3f);

  auto thirtyTwo = primModel(32, "crate_box_");
  EXPECT_FALSE(container.setup(thirtyTwo.get(), nullptr, 1.0f, eGeomTypePrimList, bounds, 1, 1, centre, message,
                               int(sizeof message)));
  EXPECT_STREQ(message, "Too many geoms");

  // No "door" name holds a shape word, so no part yields a geom.
  auto none = primModel(3, "door");
  EXPECT_FALSE(container.setup(none.get(), nullptr, 1.0f, eGeomTypePrimList, bounds, 1, 1, centre, message,
                               int(sizeof message)));
  EXPECT_STREQ(message, "Must have at least one geom");

  EXPECT_FALSE(container.setup(static_cast<CModel*>(nullptr), nullptr, 1.0f, eGeomTypePrimList, bounds, 1, 1, centre,
                               message, int(sizeof message)));
  EXPECT_STREQ(message, "Model required for eGeomTypePrimList");

  auto cube = primModel(1, "lid_cylinder_");
  EXPECT_FALSE(container.setup(cube.get(), nullptr, 1.0f, eGeomTypePrimList, bounds, 1, 1, centre, message,
                               int(sizeof message)));
  // The error from the failed fit is prefixed with the name of the part that caused it.
  EXPECT_STREQ(message,
               "Error with part 'lid_cylinder_0'.  Can't determine cylinder axis from box size.  (Box can't be a "
               "cube.  Yes, this is a kludge.)");

  // A box type ignores the model and uses the bounds.
  ASSERT_TRUE(container.setup(static_cast<CModel*>(nullptr), nullptr, 1.0f, eGeomTypeSphere, bounds, 1, 1, centre,
                              message, int(sizeof message)));
  // A sphere type takes its size from the 2×2×2 bounds: half of 2, plus the skin, gives 1.025.
  EXPECT_FLOAT_EQ(GeomSphereGetRadius(container.singleGeom), 1.025f);
}

TEST_F(GeomContainerTest, RaysMeetHullsAndOtherQueriesTheBox) {
  // A wedge: the unit cube cut along the plane x + y = 0, so the box's upper
  // +x edge is empty.
  auto model = primModel(1, "rock_convex_");
  CCollisionMesh& mesh = *model->collisionParts[0];
  const CVector corners[6] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f},
                              {-0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f}};
  mesh.vertices.assign(corners, corners + 6);
  mesh.vertexCount = 6;
  // The centroid of the wedge's cross-section, (-0.5,-0.5), (0.5,-0.5) and (-0.5,0.5), is (-1/6,
  // -1/6); faces are flipped when they point towards it.
  const CVector middle(-1.0f / 6, -1.0f / 6, 0);
  const std::vector<std::vector<int>> faces = {{0, 1, 4, 3}, {0, 3, 5, 2}, {1, 2, 5, 4}, {0, 2, 1}, {3, 4, 5}};
  mesh.indices.clear();
  for (const auto& f : faces) {
    CVector n = crossProduct(corners[f[1]] - corners[f[0]], corners[f[2]] - corners[f[1]]);
    const bool flip = n * (corners[f[0]] - middle) < 0;
    // Each face is fanned from its first corner: a quad gives two triangles, and a triangle gives
    // one.
    for (size_t k = 1; k + 1 < f.size(); ++k) {
      const int b = f[flip ? k + 1 : k], c = f[flip ? k : k + 1];
      mesh.indices.insert(mesh.indices.end(), {uint16_t(f[0]), uint16_t(b), uint16_t(c)});
    }
  }
  mesh.triangleCount = int(mesh.indices.size() / 3);
  CBoundingBox3D bounds = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
  CGeomContainer hull;
  CVector centre;
  ASSERT_TRUE(hull.setup(model.get(), nullptr, 1.0f, eGeomTypeConvexHull, bounds, 1, 1, centre, message,
                         int(sizeof message)))
      << message;
  ASSERT_EQ(GeomGetClass(hull.singleGeom), int(dConvexClass));
  // The geom sits at the origin, so model points are shifted by the centre.
  const CBoundingBox3D local = {bounds.min - centre, bounds.max - centre};
  const float position[3] = {0, 0, 0};
  const float rotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const struct {
    float x, y;
    bool hit;
  } rays[] = {{0.4f, 0.4f, false}, {-0.4f, 0.4f, true}};   // along z, through the box
  for (const auto& r : rays) {
    CCollisionInfo ray;
    ray.setupRay(CVector(r.x, r.y, -2) - centre, CVector(r.x, r.y, 2) - centre);
    EXPECT_EQ(collideGeom(hull.singleGeom, position, rotation, ray, local), r.hit) << r.x;
  }
  CCollisionInfo sphere;
  // This sphere follows the missing ray's line. With radius 0.1, it stays 0.8/√2 ≈ 0.57 from the
  // cut plane, so its hit can only come from the box.
  sphere.setupMovingSphere(CVector(0.4f, 0.4f, -2) - centre, 0.1f, CVector(0, 0, 4));
  EXPECT_TRUE(collideGeom(hull.singleGeom, position, rotation, sphere, local));

  auto two = primModel(2, "rock_convex_");
  // A convex hull type needs exactly one collision part, and this model has two.
  EXPECT_FALSE(hull.setup(two.get(), nullptr, 1.0f, eGeomTypeConvexHull, bounds, 1, 1, centre, message,
                          int(sizeof message)));
  EXPECT_STREQ(message, "Can't find single collision part for convex hull");
}

}  // namespace
