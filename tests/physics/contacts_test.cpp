/*
 * Exercises the contact stage of the physics. One fixture builds the sweep quadtree and the
 * physics system, gives each test a joint group and a context holding the main world and space,
 * and frees every geom and body afterwards. Most tests feed a single hand-made contact point to
 * processContacts through touch, then read the contact-joint record hung on the first geom's body
 * to check surface parameters, tyre slip, flattened normals, heavy-stack flags, impulse carry-over
 * and the wake list. One test runs whole frames, so its contacts come from the broad phase itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/bounding_box.h"
#include "host/vi/vi.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/primitive_set.h"
#include "physics/sweep.h"
#include "physics_fixture.h"

namespace {

struct Contacts : ::testing::Test {
  // The quadtree covers a level box 400 by 100 by 400 centred at the origin and is set up before
  // the physics. The context is filled only once the world, the space and the group all exist.
  Contacts() {
    gSweepObjects->init();
    gSweepObjects->reset();
    CBoundingBox3D level;
    level.min = CVector(-200, -50, -200);
    level.max = CVector(200, 50, 200);
    gSweepObjects->initQuadtree(level);
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
    group = JointGroupCreate(0);
    context = {gPhysics->mainWorld, gPhysics->mainSpace, group};
  }
  // Teardown runs backwards through setup: the group and its contact joints go first, then the
  // geoms recorded by boxGeom, then each body left in the main world, popped from firstBody until
  // the list is empty. Tests therefore need not destroy what they create.
  ~Contacts() override {
    JointGroupDestroy(group);
    for (dxGeom* g : geoms) GeomDestroy(g);
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
  }
  // Makes a unit cube geom and attaches it to body when one is given; a null body leaves it
  // static, as the floors here are. The geom is recorded for teardown, and it stays out of any
  // space unless one is passed.
  dxGeom* boxGeom(dxBody* body, EGeomMaterial material, dxSpace* space = nullptr) {
    dxGeom* g = CreateBox(space, 1, 1, 1);
    if (body) GeomSetBody(g, body);
    g->material = material;
    geoms.push_back(g);
    return g;
  }
  // One contact at (0, 0.5, 0) with the given normal between a box at the
  // origin (first geom) and a box below it.
  const dxJointContactGroup* touch(dxGeom* g1, dxGeom* g2, float nx = 0, float ny = 1, float nz = 0,
                                   int surface = 0) {
    // The contact is 0.005 deep; a surface value such as 32 is passed through unchanged.
    ContactGeom c = {};
    c.pos[1] = 0.5f;
    c.normal[0] = nx;
    c.normal[1] = ny;
    c.normal[2] = nz;
    c.depth = 0.005f;
    c.surface = surface;
    // processContacts returns how many contacts it kept, and anything other than one, as for
    // jointed bodies, yields null. The record is read from g1's body, so g1 must have one.
    if (gPhysics->processContacts(&context, g1, g2, &c, 1) != 1) return nullptr;
    return g1->body->contacts->group;
  }
  static const Contact& first(const dxJointContactGroup* rec) { return contactGroupJoint(rec, 0)->contact; }

  dxJointGroup* group;
  SPhysicsContext context;
  std::vector<dxGeom*> geoms;
};

TEST_F(Contacts, BoxRestingOnABoxIsHeldByContactJointsThroughTheFrame) {
  dxBody* low = makeBox(gPhysics->mainWorld, 0, 0.5f, 0, 1.0f);
  // Both are unit cubes, so centres 0.99 apart start the upper box 0.01 inside the lower one, and
  // settling should leave it near 1.5.
  dxBody* high = makeBox(gPhysics->mainWorld, 0, 1.49f, 0, 1.0f);
  // The lower box hangs on a fixed joint so that only contacts hold the upper one.
  dxJoint* weld = JointCreateFixed(gPhysics->mainWorld, nullptr);
  JointAttach(weld, low, nullptr);
  JointSetFixed(weld, -1, -1);
  dxGeom* gl = boxGeom(low, 0, gPhysics->mainSpace);
  dxGeom* gh = boxGeom(high, 0, gPhysics->mainSpace);
  // Thirty frames of 1/30 s each, one simulated second.
  for (int frame = 0; frame < 30; ++frame) gPhysics->process(1.0f / 30.0f, 2);
  // After the run, the last frame's record is read from previousContacts. The broad phase may give
  // the pair in either order.
  ASSERT_NE(high->previousContacts, nullptr);
  const dxJointContactGroup* rec = high->previousContacts->group;
  EXPECT_TRUE((rec->geom1 == gh && rec->geom2 == gl) || (rec->geom1 == gl && rec->geom2 == gh));
  EXPECT_GT(rec->contactCount, 0);
  EXPECT_EQ(first(rec).surface.mode, 0x3014);
  EXPECT_NEAR(high->position[1], 1.5f, 0.05f);  // neither fallen through nor thrown off
  JointDestroy(weld);
}

TEST_F(Contacts, SurfaceFollowsTheFirstMatchingMaterialRule) {
  struct Case {
    EGeomMaterial m1, m2;
    float ny;
    int32_t mode;
    float friction;
    float bounce;
  };
  // Each row gives the materials of the upper and lower geom, the y part of the normal, then the
  // expected mode, friction and bounce.
  const Case cases[] = {
      {0, 0, 1, 0x3014, 0.82f, 0.1f},   {2, 0, 1, 0x14, 1e30f, 0.1f},    {0, 4, 1, 0x3014, 0.2f, 0.1f},
      {1, 0, 1, 0x301C, 0.82f, 0.1f},   {9, 0, 1, 0x3018, 0.1f, 0.1f},   {10, 10, 1, 0x18, 0.05f, 0.1f},
      {10, 0, 1, 0x18, 1e30f, 0.1f},    {6, 0, 0.3f, 0x3014, 0.05f, 0.1f}, {14, 0, 1, 0x3010, 0.82f, 0.1f},
      {8, 0, 1, 0x3014, 0.82f, 0.1f},   {4, 2, 1, 0x3014, 0.2f, 0.1f},   // slick comes before sticky
      {8, 8, 1, 0x3014, 0.82f, 0.1f},   {5, 8, 1, 0x3014, 0.82f, 0.1f},
  };
  for (const Case& c : cases) {
    dxBody* b1 = makeBox(gPhysics->mainWorld, 0, 1, 0);
    dxBody* b2 = makeBox(gPhysics->mainWorld, 0, 0, 0);
    // nx completes a unit normal in the x-y plane: for ny 0.3, nx = sqrt(1 - 0.09) ≈ 0.954, and
    // for ny 1 it is 0.
    const float nx = std::sqrt(1 - c.ny * c.ny);
    const dxJointContactGroup* rec = touch(boxGeom(b1, c.m1), boxGeom(b2, c.m2), nx, c.ny);
    ASSERT_NE(rec, nullptr);
    const SurfaceParameters& s = first(rec).surface;
    EXPECT_EQ(s.mode, c.mode) << c.m1 << "," << c.m2;
    EXPECT_EQ(s.friction, c.friction) << c.m1 << "," << c.m2;
    EXPECT_EQ(s.bounce, c.bounce) << c.m1 << "," << c.m2;
  }
  dxBody* b1 = makeBox(gPhysics->mainWorld, 0, 1, 0);
  // Material 17 matches no rule, so the near callback aborts with the unknown-material message.
  dxGeom* unknown = boxGeom(b1, 17);
  dxGeom* floor = boxGeom(nullptr, 17);
  EXPECT_DEATH(touch(unknown, floor), "CPhysics::nearCallback - Unknown material");
}

TEST_F(Contacts, TyreSlipGrowsWithSidewaysSpeedAndIsClamped) {
  // Each pair is a sideways speed and its expected slip2: 0.5 gives no slip, 1.5 gives 1.5, and 10
  // is clamped to 3.
  for (auto [speed, slip2] : {std::pair{0.5f, 0.0f}, {1.5f, 1.5f}, {10.0f, 3.0f}}) {
    dxBody* tyre = makeBox(gPhysics->mainWorld, 0, 1, 0);
    tyre->linearVel[0] = speed;  // along the tyre's axle
    // Tyre material 6 against a bodiless floor of material 0, with the default upward normal.
    const dxJointContactGroup* rec = touch(boxGeom(tyre, 6), boxGeom(nullptr, 0));
    const SurfaceParameters& s = first(rec).surface;
    EXPECT_EQ(s.mode, 0x3193);
    EXPECT_FLOAT_EQ(s.slip2, slip2) << speed;
    // Only the second friction direction slips; both friction values stay 2.5.
    EXPECT_EQ(s.slip1, 0.0f);
    EXPECT_EQ(s.friction, 2.5f);
    EXPECT_EQ(s.friction2, 2.5f);
  }
}

TEST_F(Contacts, UnclimbableGroundFlattensTheNormal) {
  dxBody* b = makeBox(gPhysics->mainWorld, 0, 1, 0);
  // Surface 32 with the tilted normal (0.6, 0.8, 0) drops the y part and renormalises the rest, so
  // x becomes 0.6 / 0.6 = 1.
  const Contact& c = first(touch(boxGeom(b, 0), boxGeom(nullptr, 0), 0.6f, 0.8f, 0, 32));
  EXPECT_FLOAT_EQ(c.geom.normal[0], 1.0f);
  EXPECT_EQ(c.geom.normal[1], 0.0f);
  EXPECT_EQ(c.geom.normal[2], 0.0f);
}

TEST_F(Contacts, HeavyBodyOnALightOneMarksBothAndJointedBodiesDoNotCollide) {
  // The crate's last argument is twenty times the box's: 0.5 against 0.025.
  dxBody* crate = makeBox(gPhysics->mainWorld, 0, 1, 0, 0.5f);
  dxBody* box = makeBox(gPhysics->mainWorld, 0, 0, 0, 0.025f);
  ASSERT_NE(touch(boxGeom(crate, 0), boxGeom(box, 0)), nullptr);
  EXPECT_TRUE(crate->flags & kBodyHeavyStack);
  EXPECT_TRUE(box->flags & kBodyHeavyStack);

  dxBody* a = makeBox(gPhysics->mainWorld, 0, 1, 0);
  dxBody* b = makeBox(gPhysics->mainWorld, 0, 0, 0);
  dxJoint* ball = JointCreateBall(gPhysics->mainWorld, nullptr);
  JointAttach(ball, a, b);
  // The world's contact count is sampled so the refused contact can be shown to add none.
  const int before = gPhysics->mainWorld->contactCount;
  // For bodies joined by the ball joint, processContacts keeps no contact, so touch yields null.
  EXPECT_EQ(touch(boxGeom(a, 0), boxGeom(b, 0)), nullptr);
  EXPECT_EQ(gPhysics->mainWorld->contactCount, before);
  JointDestroy(ball);
}

TEST_F(Contacts, PersistingContactStartsWithLastStepsImpulse) {
  dxBody* b = makeBox(gPhysics->mainWorld, 0, 1, 0);
  dxGeom* g = boxGeom(b, 0);
  dxGeom* floor = boxGeom(nullptr, 0);
  GeomSetPosition(floor, 0, 0, 0);
  // A new contact 0.1 from the old one inherits its impulse of 7, while one 0.3 away is treated as
  // new and starts from 0.
  for (auto [shift, expected] : {std::pair{0.1f, 7.0f}, {0.3f, 0.0f}}) {
    const dxJointContactGroup* old = touch(g, floor);
    contactGroupJoint(old, 0)->lambda[0] = 7.0f;
    // Moving contacts to previousContacts and clearing the group mimics the start of the next
    // step. The new contact is then matched against the old record.
    b->previousContacts = b->contacts;
    b->contacts = nullptr;
    JointGroupClear(group);  // the old block stays readable for one more step
    ContactGeom c = {};
    c.pos[0] = shift;
    c.pos[1] = 0.5f;
    c.normal[1] = 1;
    ASSERT_EQ(gPhysics->processContacts(&context, g, floor, &c, 1), 1);
    EXPECT_EQ(contactGroupJoint(b->contacts->group, 0)->lambda[0], expected) << shift;
    // Both lists are emptied before the group is cleared, so neither points into freed joints on
    // the next pass.
    b->previousContacts = b->contacts = nullptr;
    JointGroupClear(group);
  }
}

TEST_F(Contacts, PassThroughMaterialGetsZeroedSurfaceFromTheNearCallback) {
  // A unit box at 0.9 over a unit box at the origin overlaps by 0.1, so the real narrow phase
  // finds contacts.
  dxBody* b = makeBox(gPhysics->mainWorld, 0, 0.9f, 0);
  dxGeom* g = boxGeom(b, 11);
  dxGeom* floor = boxGeom(nullptr, 0);
  GeomSetPosition(floor, 0, 0, 0);
  // The near callback runs directly on spaceless geoms, through the narrow phase and material
  // selection. Material 11 keeps the contacts but zeroes their mode, friction and friction
  // direction.
  CPhysics::nearCallback(&context, g, floor);
  ASSERT_NE(b->contacts, nullptr);
  const dxJointContactGroup* rec = b->contacts->group;
  ASSERT_GT(rec->contactCount, 0);
  for (int i = 0; i < rec->contactCount; ++i) {
    const Contact& c = contactGroupJoint(rec, i)->contact;
    EXPECT_EQ(c.surface.mode, 0);
    EXPECT_EQ(c.surface.friction, 0.0f);
    EXPECT_EQ(c.frictionDir[0] + c.frictionDir[1] + c.frictionDir[2], 0.0f);
    EXPECT_GT(c.geom.depth, 0.0f);
  }
}

TEST_F(Contacts, SleepingBodyTouchedInTheMainSpaceIsWokenAfterThePass) {
  dxBody* sleeper = makeBox(gPhysics->mainWorld, 0, 0, 0);
  dxBody* mover = makeBox(gPhysics->mainWorld, 0, 1, 0);
  BodyDisable(sleeper);
  dxGeom* gs = boxGeom(sleeper, 0);
  // The wake list is emptied so the count below reflects only these two touches.
  gPhysics->wakeList.count = 0;
  touch(boxGeom(mover, 0), gs);
  touch(boxGeom(mover, 0), gs);  // the same geom again is not listed twice
  ASSERT_EQ(gPhysics->wakeList.count, 1);
  EXPECT_EQ(gPhysics->wakeList.geoms[0], gs);
  // Touching only lists the sleeper. It is enabled by enableCollidedBodies, which also sets its
  // auto-disable timer to 1.
  EXPECT_FALSE(BodyIsEnabled(sleeper));
  gPhysics->enableCollidedBodies(&context);
  EXPECT_TRUE(BodyIsEnabled(sleeper));
  EXPECT_EQ(sleeper->autoDisableTimer, 1.0f);
}

TEST_F(Contacts, ConveyorWithoutAnActorIsFatal) {
  dxBody* b = makeBox(gPhysics->mainWorld, 0, 1, 0);
  dxGeom* box = boxGeom(b, 0);
  // Material 5 on a geom with no body counts as a conveyor without an actor and aborts.
  dxGeom* belt = boxGeom(nullptr, 5);
  EXPECT_DEATH(touch(box, belt), "nearCallback - Material is conveyor but actor isn't");
}

TEST_F(Contacts, UnmovedBodyKeepsItsWorldSetContactsWithImpulses) {
  dxBody* b = makeBox(gPhysics->mainWorld, 0, 1, 0);
  dxGeom* set = boxGeom(nullptr, 0);
  // odeSetID is pointed at this geom and restored at the end, so only contacts with it count as
  // set contacts.
  dxGeom* saved = odeSetID;
  odeSetID = set;
  const dxJointContactGroup* old = touch(boxGeom(b, 0), set);
  contactGroupJoint(old, 0)->lambda[0] = 3.0f;
  // As in the impulse test, the contact moves to previousContacts and the group is cleared.
  b->previousContacts = b->contacts;
  b->contacts = nullptr;
  JointGroupClear(group);
  // Copying position into lastPosition makes the body look unmoved since the last step, which is
  // the case addSetContactsToNonMovingBodies rebuilds contacts for.
  std::memcpy(b->lastPosition, b->position, sizeof b->lastPosition);
  gPhysics->addSetContactsToNonMovingBodies(&context);
  ASSERT_NE(b->contacts, nullptr);
  const dxJointContactGroup* kept = b->contacts->group;
  // The rebuilt record has a null first geom but keeps the set geom, carries the 3.0 impulse over
  // and attaches its joint to b.
  EXPECT_EQ(kept->geom1, nullptr);
  EXPECT_EQ(kept->geom2, set);
  EXPECT_EQ(contactGroupJoint(kept, 0)->lambda[0], 3.0f);
  EXPECT_EQ(contactGroupJoint(kept, 0)->node[0].body, b);
  b->previousContacts = b->contacts = nullptr;
  odeSetID = saved;
}

}  // namespace
