/*
 * Tests the ball actor: setup builds one sphere and a rigid body from the model's box, and each
 * process call turns sticks and buttons into torques and one-shot forces on that body. The fixture
 * mounts a test disc with the stock materials and two box models, then starts the physics and the
 * model and material caches. Tests read the forces back through takeForce and takeTorque, which
 * clear them the way the step does. TearDown deletes the ball first and then destroys every body
 * still in the main world, so a test that made its own bodies leaves nothing behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "actors/conbelt.h"
#include "characters/physball_actor.h"
#include "core/scratch_memory.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "game/game.h"
#include "game/game_view.h"
#include "host/disc_test_tree.h"
#include "host/vi/vi.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "platform/controls.h"
#include "platform/remote_input.h"
#include "render/material.h"
#include "render/model.h"
#include "tools/material_writer.h"
#include "tools/model_writer.h"
#include "tools/world_writer.h"

namespace {

// A model whose only geometry is one collision part: a box of the given
// sides with its minimum corner at `at` (the model's box is the part's).
std::vector<uint8_t> boxModel(CVector at, CVector sides) {
  // The single collision part holds the eight box corners, but only two triangles on the face at z
  // = at.z; the tree block is built from that same face.
  SCollisionMeshDesc c;
  c.name = "shell";
  for (int i = 0; i < 8; ++i) {
    // Bit 0 of i picks the x side, bit 1 the y side and bit 2 the z side; for example i = 5 gives
    // at + (sides.x, 0, sides.z).
    const CVector p = at + CVector(i & 1 ? sides.x : 0, i & 2 ? sides.y : 0, i & 4 ? sides.z : 0);
    c.vertices.insert(c.vertices.end(), {p.x, p.y, p.z});
  }
  c.indices = {0, 1, 2, 1, 3, 2};
  c.flags = {0, 0};
  const CVector v[4] = {at, at + CVector(sides.x, 0, 0), at + CVector(0, sides.y, 0), at + CVector(sides.x, sides.y, 0)};
  c.treeRecord = writeTreeBlock({STreeTriangle{v[0], v[1], v[2], 0}, STreeTriangle{v[1], v[3], v[2], 0}});
  SModelDesc desc;
  desc.collision.push_back(c);
  // Only the x extent of the model box is written.
  desc.boxMin[0] = at.x;
  desc.boxMax[0] = at.x + sides.x;
  return writeModelFile(desc);
}

class PhysBallTest : public testing::Test {
protected:
  void SetUp() override {
    // Scratch memory is set up once and then kept for later tests.
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
    SMaterialRecord plain;
    for (const char* stock : {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
      tree.add(std::string("materials/stock/") + stock + ".mtb", writeMaterialRecord(plain));
    // The ball is 3 wide, 1 high and 2 deep; the pebble is 0.4 by 0.3 by 0.2.
    tree.add("models/ball.smb", boxModel(CVector(-1.5f, 0, -1), CVector(3, 1, 2)));
    tree.add("models/pebble.smb", boxModel(CVector(0, 0, 0), CVector(0.4f, 0.3f, 0.2f)));
    ASSERT_TRUE(tree.mount());
    CMaterialCache::init();
    CModelCache::init();
    // Setup and process read the camera through gMainView, so the view must be in place before a
    // ball is made.
    gMainView = &view;
  }
  void TearDown() override {
    gMainView = nullptr;
    delete ball;
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    CModelCache::kill();
    CMaterialCache::kill();
  }
  // The result and error text are kept so each test can assert with the message attached; the ball
  // always starts at (10, 0, 0).
  CPhysBallActor* setUpBall(const char* modelName = "ball") {
    ball = new CPhysBallActor;
    ball->model.setModelName(modelName);
    ball->pos = CVector(10, 0, 0);
    String error;
    CStrList warnings;
    lastSetup = ball->setup(error, warnings);
    lastError = static_cast<const char*>(error);
    return ball;
  }
  // The frame's external forces and torques as the ball left them, cleared
  // as the physics step clears them.
  CVector takeForce() {
    const CVector f(ball->body->externalForce[0], ball->body->externalForce[1], ball->body->externalForce[2]);
    for (int i = 0; i < 3; ++i) ball->body->externalForce[i] = 0.0f;
    return f;
  }
  CVector takeTorque() {
    const CVector t(ball->body->externalTorque[0], ball->body->externalTorque[1], ball->body->externalTorque[2]);
    for (int i = 0; i < 3; ++i) ball->body->externalTorque[i] = 0.0f;
    return t;
  }
  DiscTestTree tree;
  CGameView view;
  CPhysBallActor* ball = nullptr;
  bool lastSetup = false;
  std::string lastError;
};

// The radius 1.5 is half the ball model's 3 ft width, and the sphere geom is 0.025 larger. The
// body sits 0.5 above pos, so its centre is at y 0.5.
TEST_F(PhysBallTest, SetUpMakesOneSphereFromTheModelsBox) {
  setUpBall();
  ASSERT_TRUE(lastSetup) << lastError;
  EXPECT_FLOAT_EQ(ball->radius, 1.5f);
  ASSERT_NE(ball->geomContainer.singleGeom, nullptr);
  EXPECT_FLOAT_EQ(GeomSphereGetRadius(ball->geomContainer.singleGeom), 1.525f);
  EXPECT_EQ(ball->geomContainer.singleGeom->categoryBits, 0x4u);
  EXPECT_EQ(ball->geomContainer.singleGeom->collideBits, 0x10D7u);
  EXPECT_EQ(GeomGetActor(ball->geomContainer.singleGeom), ball);
  EXPECT_EQ(ball->centerOfMassOffset, CVector(0, 0.5f, 0));
  EXPECT_EQ(BodyGetPosition(ball->body)[0], 10.0f);
  EXPECT_EQ(BodyGetPosition(ball->body)[1], 0.5f);
  EXPECT_FLOAT_EQ(BodyGetMassValue(ball->body), 5.0f);
  EXPECT_TRUE(BodyIsEnabled(ball->body));
  EXPECT_EQ(ball->flags & 0x5u, 0x5u);
  EXPECT_EQ(ball->getCenterOfBall(), CVector(10, 0.5f, 0));
  EXPECT_EQ(ball->cameraPitch, 22.5f);

  // After a step the actor follows the body less its offset.
  gPhysics->process(1.0f / 30.0f, 2);
  EXPECT_NEAR(ball->pos.y, BodyGetPosition(ball->body)[1] - 0.5f, 1e-5f);
  EXPECT_LT(ball->pos.y, 0.0f);
}

// The message gives 0.4 for all three sides, though the pebble's sides are 0.4, 0.3 and 0.2.
TEST_F(PhysBallTest, ATooSmallModelFailsWithTheContainersMessage) {
  setUpBall("pebble");
  EXPECT_FALSE(lastSetup);
  EXPECT_EQ(lastError, "Invalid size: 0.4,0.4,0.4");
}

// A held button acts only on the frame it goes from 0 to 1. Jump pushes 1000 up and burst pushes
// 5000 along the camera's forward direction.
TEST_F(PhysBallTest, JumpAndBurstActOncePerPress) {
  setUpBall();
  ASSERT_TRUE(lastSetup) << lastError;
  ball->jumpHeld = 1;
  ball->burstHeld = 1;
  ball->process(0.0f);   // no local player: the fields stay as set
  EXPECT_EQ(takeForce(), CVector(0, 1000, 5000));   // the camera looks along +z
  for (int frame = 0; frame < 3; ++frame) {
    ball->process(0.0f);
    EXPECT_EQ(takeForce(), CVector(0, 0, 0)) << frame;
  }
  // Burst stays held across this release of jump, so the next press fires the jump alone.
  ball->jumpHeld = 0;
  ball->process(0.0f);
  EXPECT_EQ(takeForce(), CVector(0, 0, 0));
  ball->jumpHeld = 1;
  ball->burstHeld = 0;
  ball->process(0.0f);
  EXPECT_EQ(takeForce(), CVector(0, 1000, 0));
}

// Each stick axis has its own dead zone: 0.1 gives nothing and 0.11 passes. So (0.1, 0.1) gives no
// torque even though its length is about 0.14. The torque is the stick value times 500, for
// example 0.11 x 500 = 55. Stick z turns about -x and stick x about -z.
TEST_F(PhysBallTest, TheStickTorquesAboutTheCamerasAxesPastItsDeadZone) {
  setUpBall();
  ASSERT_TRUE(lastSetup) << lastError;
  const struct {
    float x, z;
    CVector torque;
  } cases[] = {
      {0.1f, 0.1f, {0, 0, 0}},
      {0.0f, 0.11f, {-55, 0, 0}},   // about (-1, 0, 0) at heading 0
      {0.11f, 0.0f, {0, 0, -55}},   // about (0, 0, -1)
      {-1.0f, 1.0f, {-500, 0, 500}},
  };
  for (const auto& c : cases) {
    ball->stickX = c.x;
    ball->stickZ = c.z;
    ball->process(0.0f);
    const CVector t = takeTorque();
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(t[a], c.torque[a], 1e-3f) << c.x << " " << c.z << " " << a;
  }
  // A quarter turn of the camera turns the axes with it.
  view.orientation.heading = 3.14159265f / 2;
  ball->stickX = 0.0f;
  ball->stickZ = 1.0f;
  ball->process(0.0f);
  const CVector t = takeTorque();
  EXPECT_NEAR(t.x, 0, 1e-3f);
  EXPECT_NEAR(t.z, 500, 1e-3f);
}

TEST_F(PhysBallTest, DampingLimitsAndMassChangesKeepTheInertia) {
  setUpBall();
  ASSERT_TRUE(lastSetup) << lastError;
  BodySetLinearVel(ball->body, 100, 0, 0);
  ball->process(0.0f);
  // The 1% drag is applied here even with a zero time step, so 100 becomes 99. The speed limit is
  // left to the physics step.
  EXPECT_NEAR(BodyGetLinearVel(ball->body)[0], 99.0f, 1e-3f);   // drag first, the limit acts in the step
  Mass before, after;
  BodyGetMass(ball->body, &before);
  // setMass changes only the mass value; all twelve inertia entries stay exactly as they were.
  ball->setMass(10.0f);
  BodyGetMass(ball->body, &after);
  EXPECT_FLOAT_EQ(after.mass, 10.0f);
  EXPECT_EQ(ball->mass, 10.0f);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(after.I[i], before.I[i]) << i;

  // Without a body both leave the physics alone.
  CPhysBallActor bare;
  bare.setMass(3.0f);
  bare.process(0.0f);
  EXPECT_EQ(bare.mass, 3.0f);
}

TEST_F(PhysBallTest, TheLocalPlayersControlsFeedTheBall) {
  setUpBall();
  ASSERT_TRUE(lastSetup) << lastError;
  CGame game;
  SControlInstance& controls = game.controlInstances[0];
  // The mappings are sized to 21 so that controls 17 to 20 and 6 and 8 can be indexed. Axes 0 to 3
  // feed controls 17 to 20, and buttons 0 and 1 feed controls 6 and 8.
  controls.mappings.n(21);
  const struct {
    int control, kind, source;
  } map[] = {{17, kControlAxis, 0}, {18, kControlAxis, 1}, {19, kControlAxis, 2},
             {20, kControlAxis, 3}, {6, kControlButton, 0}, {8, kControlButton, 1}};
  for (const auto& m : map) {
    controls.mappings[m.control] = SControlMapping();
    controls.mappings[m.control].kind = m.kind;
    controls.mappings[m.control].source = m.source;
    controls.mappings[m.control].invertSlot = 2;
  }
  controls.port = 0;
  // The axes read 0.25, 0.5, 0.75 and 1.0 in order, so each value shows which field it reached.
  for (int a = 0; a < 4; ++a) gController[0].axes[a] = 0.25f * float(a + 1);
  gController[0].buttons[0] = 1;
  // Until a local player index is set, process does not read the controls.
  ball->process(0.0f);   // nobody controls the ball yet
  EXPECT_EQ(ball->stickX, 0.0f);
  ball->setLocalPlayerIndex(0);
  ball->process(0.0f);
  EXPECT_EQ(ball->stickX, 0.25f);
  EXPECT_EQ(ball->stickZ, 0.5f);
  EXPECT_EQ(ball->cameraH, 0.75f);
  EXPECT_EQ(ball->cameraP, 1.0f);
  EXPECT_EQ(ball->jumpHeld, 1);
  EXPECT_EQ(ball->burstHeld, 0);
  // Button 0 is down, so the jump fires its 1000 up; button 1 is up, so there is no burst.
  EXPECT_EQ(takeForce(), CVector(0, 1000, 0));
  // The controller globals are reset so that later tests see an idle pad.
  for (int a = 0; a < 4; ++a) gController[0].axes[a] = 0.0f;
  gController[0].buttons[0] = 0;
}

TEST_F(PhysBallTest, ARunningBeltCarriesTheBallAlongItsDirection) {
  // A belt 8 ft long along its own z, turned a quarter so that it runs
  // towards world -x, with the ball standing on its near end. Only the
  // contacts carry a rigid body: nothing rests on the belt's list.
  gSweepObjects->reset();
  // The belt's setup needs the quadtree; it is freed again at the end of the test.
  gSweepObjects->initQuadtree(CBoundingBox3D{CVector(-100, -50, -100), CVector(100, 50, 100)});
  CConbelt belt;
  belt.pos = CVector(10, 0, 0);
  belt.orient = CEulerAngles(0, -1.5707964f, 0);
  belt.size = CVector(4, 1, 8);
  belt.movementSpeed = 2.0f;
  String error;
  CStrList warnings;
  ASSERT_TRUE(belt.setup(error, warnings)) << static_cast<const char*>(error);
  // This checks the turn: the belt's own +z points along world -x.
  ASSERT_NEAR(belt.rotation.xformB2I(CVector(0, 0, 1)).x, -1.0f, 1e-6f);
  ball = new CPhysBallActor;
  ball->model.setModelName("ball");
  // The body centre sits 0.5 above pos, so its height is 1 + 1.525. The sphere of radius 1.525
  // then just touches the top of the 1 ft belt. x 12.5 lies on the upstream half of the belt,
  // which spans 6 to 14.
  ball->pos = CVector(12.5f, 1.0f - 0.5f + 1.525f, 0);
  ASSERT_TRUE(ball->setup(error, warnings)) << static_cast<const char*>(error);
  const float* at = BodyGetPosition(ball->body);
  const CVector start(at[0], at[1], at[2]);
  // Each frame the ball applies its own forces, then the belt, then one physics step runs.
  for (int frame = 0; frame < 90; ++frame) {
    ball->process(1.0f / 30.0f);
    belt.process(1.0f / 30.0f);
    gPhysics->process(1.0f / 30.0f, 2);
  }
  // A free ball rolls at two sevenths of the belt's speed: 1.7 ft in 3 s.
  const CVector moved = CVector(at[0], at[1], at[2]) - start;
  EXPECT_LT(moved.x, -1.5f) << "the ball stayed where it stood";
  EXPECT_NEAR(moved.z, 0.0f, 0.2f) << "the ball left the belt's line";
  EXPECT_NEAR(moved.y, 0.0f, 0.2f) << "the ball left the belt's top";
  // The belt's geom is destroyed by hand. The ball is deleted and nulled so that TearDown's delete
  // does nothing.
  GeomDestroy(belt.geom);
  belt.geom = nullptr;
  delete ball;
  ball = nullptr;
  gSweepObjects->reset();
  gSweepObjects->freeQuadtree();
}

TEST(PhysBall, NativesStoreTheirValuesAndRefuseANullObject) {
  VelmorVirtualMachine::init();
  CPhysBallActor::initClass_IMPL();
  struct {
    const char* name;
    float CPhysBallActor::*field;
  } natives[] = {{"setTorque", &CPhysBallActor::torque},
                 {"setMaxAngularVelocity", &CPhysBallActor::maxAngularVelocity},
                 {"setMaxLinearVelocity", &CPhysBallActor::maxLinearVelocity},
                 {"setDampening", &CPhysBallActor::dampeningForce},
                 {"setBurstForce", &CPhysBallActor::burstForce},
                 {"setJumpForce", &CPhysBallActor::jumpForce},
                 {"setMass", &CPhysBallActor::mass}};
  CPhysBallActor ball;
  for (const auto& n : natives) {
    // Each setter is found by its full script signature, built from its name.
    const std::string canonical = std::string("void CPhysBallActor::") + n.name + "{@CPhysBallActor}(float)";
    const VelmorExport* e = VelmorVirtualMachine::findExport(canonical.c_str());
    ASSERT_NE(e, nullptr) << canonical;
    uint8_t frame[8] = {};
    // A native's frame holds the object's script reference in its first 4 bytes and the float
    // argument in the next 4.
    setFrameInt(frame, 0, int32_t(ball.scriptReference()));
    const float value = 7.25f;
    std::memcpy(frame + 4, &value, 4);
    VelmorVirtualMachine::nativeFromAddress(e->value)(frame);
    EXPECT_EQ(ball.*n.field, 7.25f) << n.name;
    uint8_t null[8] = {};
    VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
    // With an all-zero frame the reference is null: the native sets a message naming itself and
    // code -10.
    VelmorVirtualMachine::nativeFromAddress(e->value)(null);
    EXPECT_EQ(std::string(VelmorVirtualMachine::nativeFunctionExceptionMessage),
              std::string("CPhysBallActor::") + n.name + " - called on NULL object");
    EXPECT_EQ(VelmorVirtualMachine::nativeFunctionExceptionCode, -10);
    // The code is reset so the next native's checks start from zero.
    VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
    VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
  }
  VelmorVirtualMachine::kill();
}

TEST(PhysBall, RegistersItsEightPropertiesUnderTheVehicle) {
  // The vehicle class is registered first so the ball can link to it as its parent and add its 8
  // properties after the vehicle's.
  CEntityClassTypeRegistry registry(8);
  CVehicle::initClass(&registry);
  CPhysBallActor::initClass(&registry);
  EXPECT_EQ(CPhysBallActor::registryEntry.parent, &CVehicle::registryEntry);
  EXPECT_EQ(CPhysBallActor::registryEntry.propertyCount, CVehicle::registryEntry.propertyCount + 8);
  String error;
  CEntity* made = registry.createByClassName("CPhysBallActor", error);
  ASSERT_NE(made, nullptr);
  auto* ball = static_cast<CPhysBallActor*>(made);
  // A ball made by class name starts with torque 500, jump force 1000, the drum model and no local
  // player (-1).
  EXPECT_EQ(ball->torque, 500.0f);
  EXPECT_EQ(ball->jumpForce, 1000.0f);
  EXPECT_STREQ(ball->model.modelName, "50GallonDrumGreen.smf");
  EXPECT_EQ(ball->getLocalPlayerIndex(), -1);
  delete ball;
}

}  // namespace
