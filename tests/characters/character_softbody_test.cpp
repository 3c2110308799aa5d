// The character's rag doll and cloth: the soft body's file, crushing and
// impacts through the rag doll's contacts, the cloth's fidelity.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anim/bonesim.h"
#include "anim/instance_fixture.h"
#include "physics/softbody.h"
#include "character_fixture.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "tools/skeletal_sim_writer.h"

namespace {

using character_fixture::CTestCharacter;

// A root box and a capsule spine.
std::string rig() {
  // Both bones share a 0.4 by 0.4 cross section; the root gets a zero third size and a tip 1.5
  // along its third axis, the spine a third size of 1.2, and the second list passed to
  // writeSoftBodyText is empty.
  SSoftBodyBoneText root, spine;
  root.name = "root";
  root.sizes[0] = root.sizes[1] = 0.4f;
  root.sizes[2] = 0.0f;
  root.tip[2] = 1.5f;
  spine.name = "spine";
  spine.shape = 2;
  spine.sizes[0] = spine.sizes[1] = 0.4f;
  spine.sizes[2] = 1.2f;
  return writeSoftBodyText({root, spine}, {});
}

// The override returns the public field, so each test picks the fidelity that processClothSim sees
// by assigning it before the call.
class CClothCharacter : public CTestCharacter {
public:
  int getClothFidelity() override { return fidelity; }
  int fidelity = 0;
};

// Each test starts with the rig mounted as skeletal/hero.sbs, a sweep quadtree and a physics world
// ready, and the character's model bound to "hero". The floor and a running rag doll exist only in
// tests that call startRagdoll.
class CharacterSoftBody : public instance_fixture::InstanceTest {
protected:
  void SetUp() override {
    InstanceTest::SetUp();
    const std::string text = rig();
    // The path matters: setupSoftBody resolves the model's name to this file under skeletal/, as
    // the first test shows for several spellings of the name.
    tree.add("skeletal/hero.sbs", std::vector<uint8_t>(text.begin(), text.end()));
    // The file must be mounted before setupSoftBody can find it, so a failed mount stops the test
    // here.
    ASSERT_TRUE(tree.mount());
    gSweepObjects->init();
    gSweepObjects->reset();
    // The quadtree spans 400 by 100 by 400, which encloses the 100 by 100 floor quad and the
    // character at (2, 1, 3).
    gSweepObjects->initQuadtree(CBoundingBox3D{{-200, -50, -200}, {200, 50, 200}});
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
    bind(c.modelInstance, "hero");
  }
  // A floor at y = 0 in one room.
  void buildFloor() {
    // One room with one collision part; both the floor triangles and the BSP leaf below refer to
    // room index 0.
    gPortalSet->allocRoomMemory(1);
    CRoom& room = *gPortalSet->rooms[0];
    room.collisionParts.resize(1);
    room.collisionParts[0].surface = 3;
    std::vector<STreeTriangle> tris;
    // Four corners at y = 0 with x and z running from -50 to 50 give a flat square floor centred
    // on the origin.
    character_fixture::quad(tris, {-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}, {50, 0, -50}, 0);
    std::vector<uint8_t> bytes = writeTreeBlock(tris);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    // The triangles are serialised and read back as the room's collision tree; the room's bounding
    // box is then copied from the tree's root box.
    room.collisionTree.loadBinary(in, &room);
    CBoundingVolumeNode::setNodeRoom(room.collisionTree.root, &room);
    room.boundingBox = room.collisionTree.root->box;
    // A single BSP leaf covers the 200-unit cube around the origin and maps it to room 0.
    SBspNodeRecord leaf;
    leaf.room = 0;
    leaf.box = CBoundingBox3D{{-100, -100, -100}, {100, 100, 100}};
    std::vector<uint8_t> bsp;
    writeBspBlock(bsp, {leaf}, 0);
    CInStreamMemory bspIn(bsp.data(), int(bsp.size()));
    String error;
    ASSERT_TRUE(gPortalSet->loadBspBinary(bspIn, &error)) << static_cast<const char*>(error);
    // The set-wide tree is built and the collision cache invalidated only after the room and BSP
    // are loaded, so later queries see this floor.
    CBoundingVolumeNode::buildSetBVT(gPortalSet->rooms, 1);
    invalidateCollisionCache();
    // TearDown frees the BVT, the BSP and the room memory only when this flag is set, so tests
    // that never build a floor skip that cleanup.
    floorBuilt = true;
  }
  // A rag doll started where the character stands, 1 ft above the floor.
  void startRagdoll() {
    buildFloor();
    // With y = 1 and the floor at y = 0, the character starts 1 ft above the ground; the rest test
    // later expects pos.y to end near 0.
    c.pos = CVector(2, 1, 3);
    c.orient.set(0, 0, 0);
    // The rotation is rebuilt after zeroing the orientation, so it matches the new orientation
    // before the soft body is set up.
    c.buildRotation();
    String error;
    CStrList warnings;
    ASSERT_TRUE(c.setupSoftBody(error, warnings)) << static_cast<const char*>(error);
    // Tests that call this helper can rely on an active sim, because the assertion below stops the
    // test otherwise.
    c.startSoftBodySim(CVector(0, 0, 0), nullptr, -1);
    ASSERT_TRUE(c.isSoftBodyActive());
  }
  // Teardown runs in reverse: room data first (only if built), then the soft body is deleted and
  // nulled, then the model is unbound, then the physics objects go, and the base fixture is torn
  // down last.
  void TearDown() override {
    if (floorBuilt) {
      CBoundingVolumeNode::freeSetBVT();
      gPortalSet->resetBsp();
      gPortalSet->freeRoomMemory();
    }
    delete c.softBody;
    c.softBody = nullptr;
    c.modelInstance.setModelPtr(nullptr);
    // Destroying the geoms leaves their bodies in the main world; the loop below destroys its
    // first body until none remain, and only then is physics killed.
    for (dxGeom* g : geoms) GeomDestroy(g);
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    InstanceTest::TearDown();
  }
  // A sphere of `actor` with a body moving at `speed` along x.
  dxGeom* sphere(CActor* actor, float speed) {
    // Each sphere has radius 0.5 and its own body, and is tagged with `actor` so the contact
    // callback can tell whose geom it is.
    dxGeom* g = CreateSphere(nullptr, 0.5f);
    dxBody* b = BodyCreate(gPhysics->mainWorld);
    GeomSetBody(g, b);
    GeomSetActor(g, actor);
    // The velocity lies only along x, while contact() always uses a +y normal, so the sphere never
    // moves along the contact normal.
    BodySetLinearVel(b, speed, 0, 0);
    geoms.push_back(g);
    return g;
  }
  // One contact between the geoms at the point, normal +y.
  const dxJointContactGroup* contact(dxGeom* g1, dxGeom* g2, const CVector& at) {
    // The contact joint is placed right after the group header, padded by objectStackAlign, with
    // 64 spare bytes at the end.
    const int head = objectStackAlign(int(sizeof(dxJointContactGroup)));
    // assign zeroes and reuses the same buffer on every call, so each call overwrites the previous
    // group and leaves earlier returned pointers pointing at the new contents.
    block.assign(size_t(head + contactJointStride()) + 64, 0);
    auto* group = reinterpret_cast<dxJointContactGroup*>(block.data());
    group->geom1 = g1;
    group->geom2 = g2;
    group->contactCount = 1;
    ContactGeom& c = contactGroupJoint(group, 0)->contact.geom;
    c.pos[0] = at.x;
    c.pos[1] = at.y;
    c.pos[2] = at.z;
    // Only the y component of the normal is set; x and z stay at zero from the assign.
    c.normal[1] = 1.0f;
    return group;
  }
  CClothCharacter c;
  bool floorBuilt = false;
  std::vector<dxGeom*> geoms;
  alignas(16) std::vector<uint8_t> block;
};

}  // namespace

// The plain name, an upper-case folder prefix and a backslash path with an extension all have to
// resolve to the mounted rig, which has two bones; a name in another folder has to fail.
TEST_F(CharacterSoftBody, TheFileIsTheModelsNameOutsideTheSkeletalFolder) {
  String error;
  CStrList warnings;
  for (const char* name : {"hero", "SKELETAL/hero", "skeletal\\hero.bfm"}) {
    std::snprintf(c.modelInstance.modelName, sizeof c.modelInstance.modelName, "%s", name);
    EXPECT_TRUE(c.setupSoftBody(error, warnings)) << name << ": " << static_cast<const char*>(error);
    ASSERT_NE(c.softBody, nullptr);
    EXPECT_EQ(c.softBody->bodyCount, 2) << name;
  }
  std::snprintf(c.modelInstance.modelName, sizeof c.modelInstance.modelName, "%s", "other/hero");
  EXPECT_FALSE(c.setupSoftBody(error, warnings));
}

// A sim object is installed by hand with active set, so contacts are handled without any physics
// setup; the strength and death type set here are what the hurt has to pass on.
TEST_F(CharacterSoftBody, FastBodiesCrushTheRagDollOnceOutsideTheCooldown) {
  CSoftBodySim* sim = new CSoftBodySim;
  c.softBody = sim;
  sim->active = 1;
  c.softBodyAttackId = 42;
  c.softBodyDamageStrength = 99999.9f;
  c.softBodyDamageType = eDeathCrushed;
  dxGeom* mine = sphere(&c, 0.0f);
  CTestCharacter other;
  dxGeom* slow = sphere(&other, 0.5f);
  // Here the rag doll's geom comes first and the other actor's sphere moves at 0.5.
  c.processSoftBodyCollisionCallBack(contact(mine, slow, {1, 2, 3}));
  EXPECT_EQ(c.hurts, 0);   // 6 x 0.5 = 3, under 4 ft/s
  EXPECT_TRUE(c.softBodyImpactPending);   // my body does not move against the normal

  // The fast sphere moves at 1.0 and is now the first geom, with the rag doll's geom second.
  dxGeom* fast = sphere(&other, 1.0f);
  c.softBodyImpactCooldown = 0.1f;
  c.processSoftBodyCollisionCallBack(contact(fast, mine, {1, 2, 3}));
  EXPECT_EQ(c.hurts, 0);   // within the cooldown of an impact
  c.softBodyImpactCooldown = 0.0f;
  c.processSoftBodyCollisionCallBack(contact(fast, mine, {1, 2, 3}));
  EXPECT_EQ(c.hurts, 1);
  EXPECT_FLOAT_EQ(c.lastStrength, 99999.9f);
  EXPECT_FALSE(c.softBodyPlatformContact);

  // Clearing active on the same sim shows that the running state is checked before any contact is
  // processed.
  sim->active = 0;   // not running: no contacts are taken
  c.processSoftBodyCollisionCallBack(contact(fast, mine, {1, 2, 3}));
  EXPECT_EQ(c.hurts, 1);
}

// Fidelity 0 leaves the cloth sim untouched, 2 raises activity above 0.9, and 4 is beyond the
// handled range.
TEST_F(CharacterSoftBody, ClothFidelityBeyondThreeIsFatal) {
  c.clothSim = new CClothSim;
  c.clothSim->activity = 0.0f;
  c.fidelity = 0;
  c.processClothSim(1.0f / 30.0f);
  EXPECT_EQ(c.clothSim->activity, 0.0f);   // not pumped
  c.fidelity = 2;
  c.processClothSim(1.0f / 30.0f);
  EXPECT_GT(c.clothSim->activity, 0.9f);   // pumped, then stepped
  c.fidelity = 4;
  // EXPECT_DEATH runs the call in a child process and matches the fatal text, so the fixture's
  // state in the parent stays intact.
  EXPECT_DEATH(c.processClothSim(1.0f / 30.0f), "CCharacter::processClothSim - Don't know how to handle cloth sim");
}

// Starting the rag doll sets kinematic mode, the crush damage defaults and a 0.25 impact cooldown,
// which are checked before any stepping.
TEST_F(CharacterSoftBody, ALivingRagDollAtRestGetsUpOnTheGround) {
  startRagdoll();
  EXPECT_EQ(c.physicsMode, ePhysicsMode_Kinematic);
  EXPECT_FLOAT_EQ(c.softBodyDamageStrength, 99999.9f);
  EXPECT_EQ(c.softBodyDamageType, eDeathCrushed);
  EXPECT_EQ(c.softBodyImpactCooldown, 0.25f);
  c.processSoftBodySim(1.0f / 30.0f);   // still moving: stays down
  EXPECT_FALSE(c.softBody->isTweeningActive());
  // A rest timer of zero counts as at rest, so the next step starts the tween up, plays animation
  // 1 on channel 0 and switches to simulated mode.
  c.softBody->restTimer = 0.0f;
  c.processSoftBodySim(1.0f / 30.0f);
  EXPECT_TRUE(c.softBody->isTweeningActive());
  EXPECT_EQ(c.modelInstance.channel(0).animation, 1);
  EXPECT_EQ(c.physicsMode, ePhysicsMode_Simulated);
  EXPECT_NEAR(c.pos.y, 0.0f, 1e-3);   // on the floor 1 ft below the root
  EXPECT_TRUE(c.characterCollisionDisabled);
}

TEST_F(CharacterSoftBody, ADeadRagDollStaysDownAndAPlatformGetsItUpWhileMoving) {
  startRagdoll();
  c.setDeadState(1);
  c.softBody->restTimer = 0.0f;
  c.processSoftBodySim(1.0f / 30.0f);
  EXPECT_FALSE(c.softBody->isTweeningActive());
  EXPECT_EQ(c.physicsMode, ePhysicsMode_Kinematic);

  c.setDeadState(0);
  c.softBody->restTimer = 5.0f;   // moving
  c.softBodyPlatformContactTime = 1.1f;
  c.processSoftBodySim(1.0f / 30.0f);
  EXPECT_TRUE(c.softBody->isTweeningActive());
  EXPECT_EQ(c.physicsMode, ePhysicsMode_Simulated);
}
