// The box test: placement, kinds and their order, respawn, the gravity swing,
// the bounding box, collision, damage pushes, natives and the display node.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actors/box_test.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "game/damage_info.h"
#include "model_fixture.h"
#include "physics/geomutil.h"
#include "render/display_list.h"
#include "world/portal.h"

using VM = VelmorVirtualMachine;

namespace {

// Mounts three models: a unit crate standing on y = 0, a unit ball centred on its origin, and a
// 1x1x3 pill along z that a capsule can be fitted to.
class BoxTestTest : public ModelFixture {
protected:
  void SetUp() override {
    ModelFixture::SetUp();
    STestModel crate;
    crate.parts = {{"crate", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}}};
    STestModel ball;
    ball.parts = {{"ball", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}};
    STestModel pill;   // long enough along z for a capsule
    pill.parts = {{"pill", {-0.5f, -0.5f, -1.5f}, {0.5f, 0.5f, 1.5f}}};
    mount({{"crate", crate}, {"ball", ball}, {"pill", pill}});
    savedBounds = gPortalSet->setBounds;
    gPortalSet->setBounds = CBoundingBox3D{{-1000, -1000, -1000}, {1000, 1000, 1000}};
  }
  void TearDown() override {
    boxes.reset();
    CBoxTest::stopMessingWithGravity();
    CBoxTest::grav = 0.0f;
    gPortalSet->setBounds = savedBounds;
    ModelFixture::TearDown();
  }
  // Builds a fresh actor at (100, 0, 0) with the crate as its box model; allKinds turns on the
  // other four kinds, every one on the ball except the capsule, which the line after the loop
  // moves to the pill. The set-up result is only EXPECTed, so a test that wants a failure can
  // still go on.
  CBoxTest& make(int count, bool allKinds = false) {
    boxes = std::make_unique<CBoxTest>();
    CBoxTest& b = *boxes;
    b.modelInstance.setModelName("crate");
    b.boxCount = count;
    b.pos.set(100, 0, 0);
    if (allKinds) {
      b.useSphereModels = b.useCapsuleModels = b.useCylinderModels = b.useRectangleModels = true;
      for (CModelInstance* m : {&b.sphereModelInstance, &b.capsuleModelInstance, &b.cylinderModelInstance,
                                &b.rectangleModelInstance})
        m->setModelName("ball");
      b.capsuleModelInstance.setModelName("pill");
    }
    EXPECT_TRUE(b.setup(error, warnings)) << static_cast<const char*>(error);
    return b;
  }
  static CVector bodyPos(const CBoxTest::SBoxRecord& r) {
    const float* p = BodyGetPosition(r.body);
    return CVector(p[0], p[1], p[2]);
  }
  std::unique_ptr<CBoxTest> boxes;
  CBoundingBox3D savedBounds;
  String error;
  CStrList warnings;
};

}  // namespace

// Every start lies inside a 20 ft wide, 100 ft high volume above the actor, inset by the crate's
// half diagonal r = 0.866: x runs from 100 - 9.134 to 100 + 9.134, and y from 0.866 to 99.134.
TEST_F(BoxTestTest, PlacementIsTheSameAtEverySetUpAndInsideTheVolume) {
  CBoxTest& b = make(50);
  ASSERT_EQ(b.recordCount, 50);
  const float r = 0.5f * std::sqrt(3.0f);   // the crate's half diagonal
  std::vector<CVector> first;
  for (int i = 0; i < b.recordCount; ++i) {
    const CVector local = b.records[i].startPos - b.pos;
    EXPECT_GE(local.x, -10 + r - 1e-4f);
    EXPECT_LE(local.x, 10 - r + 1e-4f);
    EXPECT_GE(local.y, r - 1e-4f);
    EXPECT_LE(local.y, 100 - r + 1e-4f);
    EXPECT_EQ(b.records[i].kind, 0);
    EXPECT_EQ(bodyPos(b.records[i]), b.records[i].startPos + CVector(0, 0, 0));
    first.push_back(b.records[i].startPos);
  }
  // The first body from the first three draws after seed 0.
  gRandomNumber = 0;
  const float u1 = randomUnit(), u2 = randomUnit(), u3 = randomUnit();
  EXPECT_NEAR(first[0].x, 100 + (-10 + r) + (20 - 2 * r) * u1, 1e-3f);
  EXPECT_NEAR(first[0].y, r + (100 - 2 * r) * u2, 1e-3f);
  EXPECT_NEAR(first[0].z, (-10 + r) + (20 - 2 * r) * u3, 1e-3f);
  // Another seed before the second set-up shows that set-up reseeds on its own, so the starts
  // repeat.
  gRandomNumber = 12345;   // whatever came before
  ASSERT_TRUE(b.setup(error, warnings));
  for (int i = 0; i < b.recordCount; ++i) EXPECT_EQ(b.records[i].startPos, first[size_t(i)]) << i;
  // Set-up also sets flag 0x4, puts the world's gravity at -32 on y, and gives each geom category
  // 4 and collide mask 0x95.
  EXPECT_EQ(b.flags & 0x4u, 0x4u);
  EXPECT_EQ(gPhysics->mainWorld->gravity[1], -32.0f);
  EXPECT_EQ(b.records[0].geoms->getGeom(0)->categoryBits, 4u);
  EXPECT_EQ(b.records[0].geoms->getGeom(0)->collideBits, 0x95u);
}

// With 200 bodies over five kinds, the kind of each record must match the draw sequence replayed
// here and then ordered by the same exchange sort, which is not stable; the startPos x checks that
// each placement stays with its kind.
TEST_F(BoxTestTest, KindsComeFromTheWholeListAndTheRecordsArePairwiseExchanged) {
  CBoxTest& b = make(200, true);
  // Replay the draws: one iRand over all five kinds, then three placement draws per body.
  gRandomNumber = 0;
  std::vector<std::pair<int, float>> expected;   // kind, the first placement draw
  for (int i = 0; i < 200; ++i) {
    const int kind = iRand(0, 4);
    const float u1 = randomUnit();
    randomUnit();
    randomUnit();
    expected.emplace_back(kind, u1);
  }
  for (size_t i = 0; i < expected.size(); ++i)
    for (size_t j = i + 1; j < expected.size(); ++j)
      if (expected[i].first > expected[j].first) std::swap(expected[i], expected[j]);
  // About 40 of each kind are expected from 200 draws, so more than 15 each shows that all five
  // kinds, kind 0 among them, are drawn.
  int perKind[5] = {};
  for (int i = 0; i < b.recordCount; ++i) {
    EXPECT_EQ(b.records[i].kind, expected[size_t(i)].first) << i;
    // The placement keeps the draw order, whatever the kind's model: compare x through the volume.
    const float r = 0.5f * std::sqrt(3.0f);
    EXPECT_NEAR(b.records[i].startPos.x, 100 + (-10 + r) + (20 - 2 * r) * expected[size_t(i)].second, 1e-3f) << i;
    if (i > 0) {
      EXPECT_LE(b.records[i - 1].kind, b.records[i].kind);
    }
    ++perKind[b.records[i].kind];
  }
  for (int k = 0; k < 5; ++k) EXPECT_GT(perKind[k], 15) << k;   // the box kind is drawn too
}

// A count of -5 is set to zero with a warning, and a process call with no bodies must still run.
TEST_F(BoxTestTest, ANegativeCountHoldsNoBodies) {
  CBoxTest& b = make(-5);
  EXPECT_EQ(b.boxCount, 0);
  EXPECT_EQ(b.recordCount, 0);
  EXPECT_NE(std::string(warnings.get(warnings.count - 1)).find("negative box count"), std::string::npos);
  b.process(0.1f);
}

// A crate cannot be fitted as a capsule, so set-up fails and leaves no records and no bodies in
// the world.
TEST_F(BoxTestTest, AShapeThatCannotBeBuiltFailsSetUpWithoutBodies) {
  boxes = std::make_unique<CBoxTest>();
  CBoxTest& b = *boxes;
  b.modelInstance.setModelName("crate");
  b.useCapsuleModels = true;
  b.capsuleModelInstance.setModelName("crate");   // a cube is no capsule
  b.boxCount = 40;
  EXPECT_FALSE(b.setup(error, warnings));
  EXPECT_EQ(b.recordCount, 0);
  EXPECT_EQ(b.records, nullptr);
  EXPECT_EQ(gPhysics->mainWorld->bodyCount, 0);
}

// With the bottom at y = 0 and a 5 ft threshold, the body at -5.5 is put back at its start with no
// speed and an auto-disable timer of 1, while the one at -4.5 stays where it is.
TEST_F(BoxTestTest, BodiesThatFellArePutBackAtRest) {
  CBoxTest& b = make(3);
  b.respawnAfterFalling = true;
  b.distanceFromBottomToRespawn = 5.0f;
  dxBody* fallen = b.records[0].body;
  dxBody* low = b.records[1].body;
  BodySetPosition(fallen, 100, -5.5f, 0);
  BodySetLinearVel(fallen, 0, -20, 0);
  BodySetAngularVel(fallen, 1, 0, 0);
  BodySetPosition(low, 100, -4.5f, 0);   // not yet far enough
  b.process(0.1f);
  EXPECT_EQ(bodyPos(b.records[0]), b.records[0].startPos);
  EXPECT_EQ(BodyGetLinearVel(fallen)[1], 0.0f);
  EXPECT_EQ(BodyGetAngularVel(fallen)[0], 0.0f);
  EXPECT_EQ(bodyPos(b.records[1]).y, -4.5f);
  EXPECT_EQ(fallen->autoDisableTimer, 1.0f);
}

// At angle 0 gravity points down x; the angle grows by 0.07 per second, so pi/2 / 0.07 = 22.44 s
// lies between steps 224 and 225, when gravity points straight down y.
TEST_F(BoxTestTest, TheGravitySwingsAndFreezes) {
  CBoxTest& b = make(0);
  CBoxTest::messWithGravity(0);
  b.process(0.0f);
  EXPECT_NEAR(gPhysics->mainWorld->gravity[0], -32.0f, 1e-4f);
  for (int i = 0; i < 224; ++i) b.process(0.1f);   // 22.4 s: just short of a quarter turn
  EXPECT_LT(CBoxTest::grav, kPi / 2);
  b.process(0.1f);
  EXPECT_GE(CBoxTest::grav, kPi / 2);
  EXPECT_NEAR(gPhysics->mainWorld->gravity[1], -32.0f, 1e-2f);   // straight down
  EXPECT_NEAR(gPhysics->mainWorld->gravity[0], 0.0f, 0.2f);
  // Once stopped, even a 5 s step leaves gravity as it was.
  CBoxTest::stopMessingWithGravity();
  const float frozen = gPhysics->mainWorld->gravity[0];
  b.process(5.0f);
  EXPECT_EQ(gPhysics->mainWorld->gravity[0], frozen);
  // The second plane.
  CBoxTest::messWithGravity(1);
  b.process(0.0f);
  EXPECT_NEAR(gPhysics->mainWorld->gravity[2], -32.0f, 1e-4f);
  EXPECT_EQ(gPhysics->mainWorld->gravity[0], 0.0f);
}

// Bodies at y 5 and 50 give a box from -5 to 60, a 10 ft margin about each; once the bounds stop
// at y 20, the body at 50 is left out and the top drops to 5 + 10 = 15.
TEST_F(BoxTestTest, BodiesOutsideTheRoomDoNotEnlargeTheBox) {
  CBoxTest& b = make(2);
  BodySetPosition(b.records[0].body, 100, 5, 0);
  BodySetPosition(b.records[1].body, 100, 50, 0);
  b.computeBoundingBox();
  EXPECT_NEAR(b.localBox.max.y, 60.0f, 1e-4f);
  EXPECT_NEAR(b.localBox.min.y, -5.0f, 1e-4f);
  gPortalSet->setBounds = CBoundingBox3D{{0, -100, -100}, {200, 20, 100}};   // the second body has left
  b.computeBoundingBox();
  EXPECT_NEAR(b.localBox.max.y, 15.0f, 1e-4f);
}

// Purposes 2 and 5 hit a body under the ray, 1 and 4 hit nothing, and a ray through the box's
// empty middle at y 30 hits nothing either.
TEST_F(BoxTestTest, CollisionByPurpose) {
  CBoxTest& b = make(2);
  BodySetPosition(b.records[0].body, 100, 5, 0);
  BodySetPosition(b.records[1].body, 100, 50, 0);
  b.computeBoundingBox();
  // A ray across the box at height y, through where a body would be.
  const auto sphere = [&](float y, int purpose) {
    CCollisionInfo q;
    q.purpose = purpose;
    q.setupRay(CVector(100, y, -20), CVector(100, y, 20));
    return b.collideWithMe(q);
  };
  EXPECT_TRUE(sphere(5.5f, 2));
  EXPECT_TRUE(sphere(50.5f, 5));
  EXPECT_FALSE(sphere(30.0f, 2));   // inside the box, near no body
  EXPECT_FALSE(sphere(5.5f, 1));
  EXPECT_FALSE(sphere(5.5f, 4));
  // A character's movement (0) and floor probe (8) meet the bodies too, not
  // the box drawn about them: empty air ten feet from a body neither walls
  // nor floors a walker.
  for (int purpose : {0, 8}) {
    EXPECT_TRUE(sphere(5.5f, purpose)) << purpose;
    EXPECT_FALSE(sphere(30.0f, purpose)) << purpose;
  }
}

// Strength 25 reaches the bodies 0.5 and 3 ft from the contact but not the one 6 ft away; each
// gets a push of |(0, 3, 4)| = 5 along +x, the direction from the source at x 90 to the contact at
// x 100.
TEST_F(BoxTestTest, AttacksPushTheBodiesNearTheirPoint) {
  CBoxTest& b = make(3);
  const CVector contact(100, 10, 0);
  BodySetPosition(b.records[0].body, 100.5f, 10, 0);   // within 1 ft
  BodySetPosition(b.records[1].body, 103, 10, 0);      // within 4 ft
  BodySetPosition(b.records[2].body, 106, 10, 0);      // beyond
  for (int i = 0; i < 3; ++i) BodyDisable(b.records[i].body);
  SDamageInfo damage;
  damage.strength = 25.0f;
  damage.wSourceOfDamage = CVector(90, 10, 0);
  damage.collisionNotify.result.position = contact;
  damage.collisionNotify.vectors[1] = CVector(0, 3, 4);   // the other party's velocity: push 5
  EXPECT_TRUE(b.getHurt(damage));
  EXPECT_EQ(damage.flag292, 1);
  EXPECT_NEAR(b.records[0].body->externalForce[0], 5.0f, 1e-4f);
  EXPECT_NEAR(b.records[1].body->externalForce[0], 5.0f, 1e-4f);
  EXPECT_EQ(b.records[2].body->externalForce[0], 0.0f);
  EXPECT_TRUE(BodyIsEnabled(b.records[2].body));   // every body wakes
  // The same attack again: woken, not pushed.
  EXPECT_FALSE(b.getHurt(damage));
  EXPECT_NEAR(b.records[0].body->externalForce[0], 5.0f, 1e-4f);
  // A weak attack with no velocity reaches 1 ft and pushes with 1.
  SDamageInfo weak;
  weak.strength = 5.0f;
  weak.wSourceOfDamage = CVector(90, 10, 0);
  weak.collisionNotify.result.position = contact;
  // Strength 5 reaches only the body 0.5 ft away and adds 1, so its force goes from 5 to 6 because
  // nothing has cleared it in between.
  EXPECT_TRUE(b.getHurt(weak));
  EXPECT_NEAR(b.records[0].body->externalForce[0], 6.0f, 1e-4f);
  EXPECT_NEAR(b.records[1].body->externalForce[0], 5.0f, 1e-4f);
}

// All four bodies go into one node whose 8-byte-aligned draw data holds, for each record, the
// first part mesh of its kind's model and a transform at the body position less its centre offset.
TEST_F(BoxTestTest, OneNodeCarriesEveryBody) {
  CBoxTest& b = make(4, true);
  CDisplayList list;
  list.reset();
  list.sceneCount = 1;
  list.scenes[0].kind = 1;
  ASSERT_TRUE(b.addToDisplayList(list));
  ASSERT_EQ(list.nodeCount, 1);
  const CDisplayListNode& node = list.nodes[0];
  EXPECT_EQ(node.flags & 0x15u, 0x15u);
  EXPECT_EQ(node.callback, &CBoxTest::displayListCallback);
  auto* data = static_cast<CBoxTest::SDrawData*>(node.userData);
  EXPECT_EQ(data->actor, &b);
  ASSERT_EQ(data->count, 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
  for (int i = 0; i < 4; ++i) {
    const CModelInstance* instances[] = {&b.modelInstance, &b.sphereModelInstance, &b.capsuleModelInstance,
                                         &b.cylinderModelInstance, &b.rectangleModelInstance};
    const CModel* model = instances[b.records[i].kind]->modelPtr;
    EXPECT_EQ(data->meshes()[i], model->parts[0].mesh.get()) << i;
    // The model's origin is drawn where the geometry was fitted.
    EXPECT_EQ(data->transforms()[i].getTrans(), bodyPos(b.records[i]) - b.records[i].centreOffset);
  }
  EXPECT_EQ(list.instanceDepth, 0);
  // For 500 bodies this is 16 + 500 * 80 = 40016 bytes.
  EXPECT_EQ(CBoxTest::SDrawData::bytesFor(500), 16 + 500 * 80);   // about 40 KB of the arena
}

// Registers the class natives and calls them through their VM exports with the actor's script
// reference in the frame; a zero reference must set the null-object message and code -10.
TEST_F(BoxTestTest, NativesAndTheirNullObjectTexts) {
  VM::init();
  CEntityClassTypeRegistry registry(8);
  CBoxTest::initClass(&registry);
  const auto call = [](const char* declaration, uint8_t* frame) {
    const VelmorExport* e = VM::findExport(declaration);
    EXPECT_NE(e, nullptr) << declaration;
    if (e) VM::nativeFromAddress(e->value)(frame);
  };
  CBoxTest& b = make(0);
  uint8_t args[8] = {};
  setFrameInt(args, 0, int32_t(b.scriptReference()));
  call("void CBoxTest::messWithGravity2{@CBoxTest}()", args);
  EXPECT_EQ(CBoxTest::gravityHack, 2);
  EXPECT_EQ(CBoxTest::gravityDir, 1);
  call("void CBoxTest::messWithGravity3{@CBoxTest}()", args);
  EXPECT_EQ(CBoxTest::gravityHack, 0);
  EXPECT_EQ(CBoxTest::gravityDir, 0);
  for (const char* name : {"messWithGravity", "messWithGravity2", "messWithGravity3"}) {
    uint8_t null[8] = {};
    VM::nativeFunctionExceptionMessage.empty();
    call((std::string("void CBoxTest::") + name + "{@CBoxTest}()").c_str(), null);
    EXPECT_EQ(std::string(VM::nativeFunctionExceptionMessage), std::string("CBoxTest::") + name + " - called on NULL object");
    EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
  }
  // The exception state is cleared and the actor destroyed before VM::kill, so later tests start
  // clean.
  VM::nativeFunctionExceptionMessage.empty();
  VM::nativeFunctionExceptionCode = 0;
  boxes.reset();
  VM::kill();
}
