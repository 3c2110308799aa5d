/*
 * Tests the conveyor belt actor. A fixture registers the class once and places a belt at (10, 0,
 * 0), turned a quarter turn about y. The tests check the belt's collision box and geom, what each
 * direction number means, how it carries resting and attached actors, which query purposes it
 * answers, a text round trip and its script speed native. TearDown destroys the belt's geom before
 * the base fixture's TearDown runs. CRider is a bare CActor subclass with its own registry entry,
 * used as the actor that rides the belt.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "actor_fixture.h"
#include "actors/conbelt.h"
#include "collision/collide_main.h"
#include "core/memory_stream.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "framework/script_vm.h"
#include "framework/script_entity.h"
#include "physics/collision_kernel.h"

namespace {

class CRider : public CActor {
public:
  static int fileVersion;
  static CEntityClassType registryEntry;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};
int CRider::fileVersion = 1;
// Registers CRider under CActor's entry with its own size, so a rider can rest on or attach to the
// belt like a plain actor.
CEntityClassType CRider::registryEntry("CRider", nullptr, &CRider::fileVersion, 1, &CActor::registryEntry,
                                       int(sizeof(CRider)), nullptr);

class ConbeltTest : public ActorFixture {
protected:
  void SetUp() override {
    ActorFixture::SetUp();
    // The static guard means CConbelt::initClass runs only in the first SetUp, on a registry that
    // lives only inside this block; later tests skip it.
    static bool registered = false;
    if (!registered) {
      CEntityClassTypeRegistry registry(8);
      CConbelt::initClass(&registry);
      registered = true;
    }
  }
  void TearDown() override {
    if (belt.geom) GeomDestroy(belt.geom);   // before the physics world goes
    belt.geom = nullptr;
    ActorFixture::TearDown();
  }
  // A belt at (10, 0, 0) turned a quarter to the left: its local z is world -x.
  void setUpBelt() {
    belt.pos.set(10, 0, 0);
    belt.orient = CEulerAngles(0, -1.5707964f, 0);
    String error;
    CStrList warnings;
    ASSERT_TRUE(belt.setup(error, warnings)) << static_cast<const char*>(error);
    ASSERT_NEAR(belt.rotation.xformB2I(CVector(0, 0, 1)).x, -1.0f, 1e-6f);
  }
  CConbelt belt;
};

void expectNear(const CVector& a, const CVector& b, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-4f) << what << " axis " << i;
}

}  // namespace

TEST_F(ConbeltTest, SetupMakesAConveyorBoxOnTheOrigin) {
  // Before setup, the 0xD mask reads 0x9 (binary 1001); after setup it reads 0xC (1100). So setup
  // clears bit 0 and sets bit 2 whatever they held, and leaves bit 3 set.
  belt.flags = 0x9;
  setUpBelt();
  EXPECT_EQ(belt.flags & 0xD, 0xCu);
  // The box is 4 wide and 4 deep, 1 high, with its base at local y 0, so the geom centre is half a
  // unit up at (10, 0.5, 0).
  EXPECT_EQ(belt.localBox.min, CVector(-2, 0, -2));
  EXPECT_EQ(belt.localBox.max, CVector(2, 1, 2));
  ASSERT_NE(belt.geom, nullptr);
  EXPECT_EQ(GeomGetMaterial(belt.geom), 5);
  EXPECT_EQ(belt.geom->categoryBits, 0x40u);
  EXPECT_EQ(belt.geom->collideBits, 0x16u);
  EXPECT_EQ(belt.geom->actor, &belt);
  expectNear(CVector(GeomGetPosition(belt.geom)[0], GeomGetPosition(belt.geom)[1], GeomGetPosition(belt.geom)[2]),
             CVector(10, 0.5f, 0), "geom");
  // The belt never moves itself: it reports zero velocity even while it carries riders.
  EXPECT_EQ(belt.getInertialVelocity(), CVector(0, 0, 0));
  EXPECT_GT(belt.getMemorySizeInBytes(), int(sizeof(CConbelt)) - 1);
}

TEST_F(ConbeltTest, DirectionsFollowTheBeltsOwnAxes) {
  const struct {
    int direction;
    CVector local;
  } rows[] = {{1, {0, 0, 1}}, {2, {0, 0, -1}}, {3, {-1, 0, 0}}, {4, {1, 0, 0}}, {0, {0, 0, 0}}, {5, {0, 0, 0}}};
  // Direction 1 is local +z, 2 is -z, 3 is -x and 4 is +x. Direction 0 and out-of-range values
  // give a zero vector, which is why direction 7 below leaves the rider still.
  for (const auto& r : rows) EXPECT_EQ(CConbelt::localDirection(r.direction), r.local) << r.direction;
}

TEST_F(ConbeltTest, RestingActorsTravelAtTheBeltSpeedAndAttachedOnesSitAStepAhead) {
  setUpBelt();
  belt.movementSpeed = 3.0f;
  belt.currentDirection = 1;   // world -x
  CRider resting, attached;
  resting.pos.set(10, 1, 0.5f);
  resting.buildRotation();
  // A warp takes an actor off its support; riders rest again each frame.
  const auto step = [&](float dt) {
    // restOnActor runs before each process, and the assertion confirms the rider heads the belt's
    // resting list before the belt moves it.
    resting.restOnActor(&belt, -1);
    ASSERT_EQ(belt.firstRestingOnMe, &resting);
    belt.process(dt);
  };
  attached.pos.set(11, 1, 0);
  attached.buildRotation();
  belt.attachActor(&attached);
  // This is kept to show that the belt moves an attached actor by its world position and never
  // rewrites its relative transform.
  const CXForm attachPlace = attached.relativeTransform;
  for (int frame = 1; frame <= 3; ++frame) {
    step(0.5f);
    // Speed 3 over 0.5 s is 1.5 units along local +z, which is world -x, so after frame n the
    // rider is at x = 10 - 1.5n, e.g. 5.5 after three frames.
    expectNear(resting.pos, CVector(10 - 1.5f * float(frame), 1, 0.5f), "resting");
    // The attached actor sits one step ahead of its attach point at x = 11 - 1.5 in every frame;
    // the offset does not accumulate.
    expectNear(attached.pos, CVector(11 - 1.5f, 1, 0), "attached");
  }
  EXPECT_EQ(attached.relativeTransform, attachPlace);
  expectNear(belt.pos, CVector(10, 0, 0), "belt");
  // Backwards with a negative speed; still for an unknown direction.
  belt.movementSpeed = -2.0f;
  // Speed -2 for 1 s moves 2 units back along world +x: from 5.5 to 7.5.
  step(1.0f);
  expectNear(resting.pos, CVector(7.5f, 1, 0.5f), "backwards");
  belt.currentDirection = 7;
  step(1.0f);
  expectNear(resting.pos, CVector(7.5f, 1, 0.5f), "still");
  // Undoes the links between the belt and the two stack riders before they go out of scope.
  belt.detachMe();
  attached.detachMe();
  resting.stopRestingOnActor();
}

TEST_F(ConbeltTest, SightAndCameraQueriesPassOthersHitTheBox) {
  setUpBelt();
  // Purposes 1 and 4 return false. Each other listed purpose hits the box and sets the query's
  // surface from 9 to 0.
  for (int purpose : {0, 1, 2, 4, 7, 8, 12}) {
    CCollisionInfo q;
    q.setupRay(CVector(10, 5, 0), CVector(10, -5, 0));
    q.purpose = purpose;
    q.context.surface = 9;
    EXPECT_EQ(belt.collideWithMe(q), purpose != 1 && purpose != 4) << purpose;
    if (purpose != 1 && purpose != 4) {
      EXPECT_EQ(q.context.surface, 0) << purpose;
    }
  }
}

TEST_F(ConbeltTest, SizeIsReadAndWrittenByTheClass) {
  belt.size.set(6, 2, 8);
  belt.movementSpeed = 2.5f;
  COutStreamMemory out;
  String error;
  {
    CWriter writer(out);
    ASSERT_TRUE(writer.beginBlock("CConbelt", error));
    ASSERT_TRUE(belt.writeText(writer, error)) << static_cast<const char*>(error);
    ASSERT_TRUE(writer.endBlock(error));
  }
  const std::string text(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
  EXPECT_NE(text.find("size"), std::string::npos) << text;
  CConbelt read;
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  ASSERT_TRUE(reader.beginBlock(nullptr, error));
  ASSERT_TRUE(read.readText(reader, error)) << static_cast<const char*>(error);
  EXPECT_EQ(read.size, CVector(6, 2, 8));
  EXPECT_EQ(read.movementSpeed, 2.5f);
  // currentDirection was set on neither belt, so the expected 1 is the class default.
  EXPECT_EQ(read.currentDirection, 1);
}

TEST(Conbelt, SetSpeedNativeSetsTheSpeedAndRefusesANullObject) {
  // This test has no fixture, so it starts the VM and registers the class itself before looking up
  // the native by its full declaration.
  VelmorVirtualMachine::init();
  CEntityClassTypeRegistry registry(8);
  CConbelt::initClass(&registry);
  const VelmorExport* e = VelmorVirtualMachine::findExport("void CConbelt::setSpeed{@CConbelt}(float)");
  ASSERT_NE(e, nullptr);
  CConbelt belt;
  // The native's frame holds the belt's script reference in bytes 0-3 and the float speed in bytes
  // 4-7.
  uint8_t frame[8] = {};
  setFrameInt(frame, 0, int32_t(belt.scriptReference()));
  const float speed = -4.5f;
  std::memcpy(frame + 4, &speed, 4);
  VelmorVirtualMachine::nativeFromAddress(e->value)(frame);
  EXPECT_EQ(belt.movementSpeed, -4.5f);
  // An all-zero frame is a null object reference: the native reports exception code -10 and a
  // message instead of setting a speed.
  uint8_t null[8] = {};
  VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
  VelmorVirtualMachine::nativeFromAddress(e->value)(null);
  EXPECT_STREQ(VelmorVirtualMachine::nativeFunctionExceptionMessage, "CConbelt::setConveyorSpeed - called on NULL object");
  EXPECT_EQ(VelmorVirtualMachine::nativeFunctionExceptionCode, -10);
  VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
  // The exception code is a shared static, so it is set back to 0 before the VM is killed for the
  // tests that follow.
  VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
  VelmorVirtualMachine::kill();
}
