/*
 * Tests for the prop actor set up from small mounted models. The naming suffix of each collision
 * part chooses its static geom's shape, and the convex switch changes only the CONVEX part. The
 * geoms follow the prop's moves and its enable state. Display-list nodes carry flags, the velocity
 * of the last move, a chained node for transparent parts and billboard rotations. Class
 * registration adds six properties. Each test builds its prop through setUpProp, which replaces
 * any earlier one, and draws into the one-scene list prepared in SetUp.
 */
#include <gtest/gtest.h>

#include <memory>

#include "actors/prop.h"
#include "collision/collide_main.h"
#include "core/quaternion.h"
#include "core/str_list.h"
#include "model_fixture.h"
#include "physics/collision_kernel.h"
#include "physics/geomutil.h"
#include "render/display_list.h"

namespace {

class PropTest : public ModelFixture {
protected:
  // Four models are mounted: crate with four named collision parts, bare with none, glass marked
  // transparent, and mixed with an added pane. The shared list starts with one scene of kind 1.
  void SetUp() override {
    ModelFixture::SetUp();
    STestModel crate;
    crate.collision = {{"lid_BOX", {-1, 0, -1}, {1, 2, 1}},
                       {"ball_SPHERE", {-0.5f, 2, -0.5f}, {0.5f, 3, 0.5f}},
                       {"rock_CONVEX", {2, 0, 0}, {3, 1, 1}},
                       {"mat", {-1, 0, -1}, {1, 0, 1}}};   // flat: no thickness
    STestModel bare;
    STestModel glass;
    glass.transparent = {true};
    STestModel mixed;
    mixed.parts.push_back({"pane", {-1, 0, 1}, {1, 2, 1.1f}});
    mixed.transparent = {false, true};
    mount({{"crate", crate}, {"bare", bare}, {"glass", glass}, {"mixed", mixed}});
    list.reset();
    list.sceneCount = 1;
    list.scenes[0].kind = 1;
  }
  void TearDown() override {
    prop.reset();   // its geoms and model before the world and caches
    ModelFixture::TearDown();
  }
  // A new prop replaces the old one, so a test may call this more than once. The prop is placed at
  // (10, 0, 0) before setup, so the geoms start there. A failing ASSERT returns only from this
  // helper, not from the test.
  void setUpProp(const char* model, bool collisionParts, bool convex = false) {
    prop = std::make_unique<CProp>();
    prop->modelInstance.setModelName(model);
    prop->useCollisionParts = collisionParts;
    prop->m_bAllowConvexCollision = convex;
    prop->pos.set(10, 0, 0);
    ASSERT_TRUE(prop->setup(error, warnings)) << static_cast<const char*>(error);
  }
  // The first geom held by the i-th collision geom entry.
  dxGeom* geom(int i) const { return prop->collisionGeoms[i]->getGeom(0); }
  CVector geomPos(int i) const {
    const float* p = GeomGetPosition(geom(i));
    return CVector(p[0], p[1], p[2]);
  }
  std::unique_ptr<CProp> prop;
  CDisplayList list;
  String error;
  CStrList warnings;
};

// Compares each axis within 1e-4 and labels a failure with the given text and the axis.
void expectNear(const CVector& a, const CVector& b, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-4f) << what << " axis " << i;
}

}  // namespace

TEST_F(PropTest, CollisionPartsBecomeStaticGeomsByTheirNames) {
  // The loop runs with the convex switch off and on. The BOX, SPHERE and unsuffixed parts give the
  // same classes either way.
  for (const bool convex : {false, true}) {
    setUpProp("crate", true, convex);
    EXPECT_EQ(prop->flags, 0x5u);
    ASSERT_EQ(prop->collisionGeoms.n(), 4);
    EXPECT_EQ(geom(0)->classNumber, dBoxClass);
    EXPECT_EQ(geom(1)->classNumber, dSphereClass);
    EXPECT_EQ(geom(2)->classNumber, convex ? dConvexClass : dBoxClass) << convex;
    EXPECT_EQ(geom(3)->classNumber, dBoxClass);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(geom(i)->categoryBits, 0x1u);
      EXPECT_EQ(geom(i)->collideBits, 0x10D6u);
      EXPECT_EQ(geom(i)->actor, prop.get());
      EXPECT_EQ(GeomGetBody(geom(i)), nullptr);
    }
    // The flat part is a box half a foot thick, centred on the quad.
    EXPECT_NEAR(prop->collisionGeoms[3]->size.y, 0.5f, 1e-6f);
    // The flat mat spans x from -1 to 1, giving a size of 2. The lid box spans y from 0 to 2, so
    // its centre is at y 1, shifted by the prop's x of 10 to (10, 1, 0).
    EXPECT_NEAR(prop->collisionGeoms[3]->size.x, 2.0f, 1e-6f);
    expectNear(geomPos(3), CVector(10, 0, 0), "flat");
    expectNear(geomPos(0), CVector(10, 1, 0), "box");
  }
  // The geoms follow the prop and leave physics with it.
  const CVector to(0, 4, 0);
  // Moving to (0, 4, 0) keeps each part's offset from the prop, so the box centre goes from y 1 to
  // y 5.
  prop->setPos(&to, nullptr);
  expectNear(geomPos(0), CVector(0, 5, 0), "moved");
  prop->onEnabled(false);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(GeomIsEnabled(geom(i)));
  prop->onEnabled(true);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(GeomIsEnabled(geom(i)));
  // World queries test the collision meshes.
  CCollisionInfo q;
  // The ray falls from y 10 to y 3 at the prop's new origin. It reaches the sphere part, now
  // spanning y 6 to 7, before the box part.
  q.setupRay(CVector(0, 10, 0), CVector(0, 3, 0));
  EXPECT_TRUE(prop->collideWithMe(q));
}

TEST_F(PropTest, AModelWithoutCollisionPartsIsDrawnButNotCollidable) {
  setUpProp("bare", true);
  EXPECT_EQ(prop->flags, 0x1u);
  EXPECT_FALSE(prop->useCollisionParts);
  EXPECT_EQ(prop->collisionGeoms.n(), 0);
  // Setup still succeeds, but it clears useCollisionParts and reports why in the error text.
  EXPECT_STREQ(error, "Model 'bare' does not have any collision parts. Turn off 'Use Collision Parts' flag.");
  // Without collision parts only bounding-box queries reach the actor base.
  CCollisionInfo q;
  q.setupRay(CVector(10, 10, 0), CVector(10, -1, 0));
  EXPECT_FALSE(prop->collideWithMe(q));
}

TEST_F(PropTest, ACachingFailureFailsSetup) {
  prop = std::make_unique<CProp>();
  // A new prop names the placeholder model. Setting the name of a model that was never mounted
  // makes setup fail with an error text.
  EXPECT_STREQ(prop->modelInstance.modelName, "placeholder.smf");
  prop->modelInstance.setModelName("missing");
  EXPECT_FALSE(prop->setup(error, warnings));
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(PropTest, NodesCarryTheFlagsAndTheVelocityOfTheLastMove) {
  // With a frame time of 1/30 s, the 1 ft move along x below gives 1 / (1/30) = 30 ft/s in the
  // node's spare vector.
  game.m_fFrameTime = 1.0f / 30.0f;
  setUpProp("crate", false);
  CDisplayListNode* node = prop->addPropToDisplayList(list);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->spareVector, CVector(0, 0, 0));   // never moved
  EXPECT_EQ(node->flags & 0xC007u, 0x1u);            // shadows off without propFlags bit 0
  EXPECT_EQ(node->chainedNode, nullptr);
  const CVector to(11, 0, 0);
  prop->setPos(&to, nullptr);
  prop->propFlags = 1;
  prop->renderInFarShadowMap = true;
  prop->doNotMotionBlur = true;
  for (int frame = 0; frame < 2; ++frame) {   // the speed holds until the next move
    node = prop->addPropToDisplayList(list);
    ASSERT_NE(node, nullptr);
    expectNear(node->spareVector, CVector(30, 0, 0), "velocity");
    EXPECT_EQ(node->flags & 0xC007u, 0xC005u);
  }
  // Clearing castShadows clears the 0x4 flag even while propFlags bit 0 stays set.
  prop->castShadows = false;
  EXPECT_EQ(prop->addPropToDisplayList(list)->flags & 0x4u, 0u);
}

TEST_F(PropTest, TransparentAndMixedModelsAddOneNodePerKind) {
  setUpProp("glass", false);
  CDisplayListNode* node = prop->addPropToDisplayList(list);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->flags & 0x3u, 0x2u);
  EXPECT_EQ(list.nodeCount, 1);
  // The list is reset so that nodeCount counts only the mixed prop's nodes. The scene count must
  // be set again after the reset.
  setUpProp("mixed", false);
  list.reset();
  list.sceneCount = 1;
  node = prop->addPropToDisplayList(list);
  ASSERT_NE(node, nullptr);
  // The opaque part gets the first node, and the transparent part follows as its chained node.
  EXPECT_EQ(node->flags & 0x3u, 0x1u);
  ASSERT_NE(node->chainedNode, nullptr);
  EXPECT_EQ(node->chainedNode->flags & 0x3u, 0x2u);
  EXPECT_EQ(list.nodeCount, 2);
}

TEST_F(PropTest, BillboardFlagsTurnThePropTowardsTheViewer) {
  setUpProp("crate", false);
  // The angles are given as pitch, heading and bank. The rows below keep this prop's pitch of 0.3
  // or heading of 1.0 where a flag leaves that angle alone.
  prop->orient = CEulerAngles(0.3f, 1.0f, 0.2f);
  prop->buildRotation();
  const CVector viewer(20, 5, 3);
  list.scenes[0].visibility.viewPosition = viewer;
  const CEulerAngles toViewer = delta2Orient(viewer - prop->pos);
  const struct {
    uint32_t flags;
    CEulerAngles expected;
  } rows[] = {
      {2, {0.3f, toViewer.heading, 0.0f}},   // heading only: own pitch, no bank
      {6, {toViewer.pitch, toViewer.heading, 0.0f}},
      {4, {toViewer.pitch, 1.0f, 0.0f}},
  };
  // Each row compares the node rotation with the rotation built from the expected angles, and bank
  // is always 0.
  for (const auto& r : rows) {
    prop->propFlags = r.flags;
    CDisplayListNode* node = prop->addPropToDisplayList(list);
    ASSERT_NE(node, nullptr);
    CMatrix expected;
    CActorBase::rotationFromAngles(r.expected, expected);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(node->rotation.m[i][j], expected.m[i][j], 1e-5f) << r.flags;
  }
  // With no billboard flags, the node uses the prop's own rotation from buildRotation.
  prop->propFlags = 0;
  CDisplayListNode* node = prop->addPropToDisplayList(list);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(node->rotation.m[i][j], prop->rotation.m[i][j], 1e-6f);
}

// The six properties come on top of those registered for CActor, and the entry is found under the
// name CProp.
TEST(Prop, RegistersItsSixProperties) {
  CEntityClassTypeRegistry registry(8);
  CProp::initClass(&registry);
  EXPECT_EQ(CProp::registryEntry.propertyCount, CActor::registryEntry.propertyCount + 6);
  EXPECT_EQ(registry.findByClassName("CProp"), &CProp::registryEntry);
}
