// Script joints of a physics object, its saved-state record, the movement
// dataset's packing and the script natives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/memory_stream.h"
#include "framework/script_entity.h"
#include "framework/script_export.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "game/damage_info.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/physics_joint.h"
#include "physics/rigid_body.h"
#include "physics_object_fixture.h"

namespace {

class PhysicsObjectState : public PhysicsObjectFixture {
protected:
  static SJointData joint(int type, float lo = 0, float hi = 0) {
    SJointData d{};
    d.type = type;
    d.axis[0] = 1;
    d.loStop = lo;
    d.hiStop = hi;
    d.stopERP = 0.8f;
    d.stopCFM = 0.2f;
    d.wPos[2] = 5;
    return d;
  }
  static std::vector<uint8_t> saved(CPhysicsObjectBase& o) {
    COutStreamMemory out;
    o.saveState(out);
    return std::vector<uint8_t>(out.buffer(), out.buffer() + out.length());
  }
};

TEST_F(PhysicsObjectState, AFifthJointIsRefusedAndForeignJointsAreNotRemoved) {
  put("row", rowFile({1}));
  CPhysicsObjectBase* o = make("row");
  CPhysicsObjectBase* other = make("row");
  const int before = gPhysics->mainWorld->jointCount;
  const SJointData d = joint(ePhysicsJointBall);
  // An object has four joint slots. Each of these four adds must succeed and raise the world's
  // joint count by one.
  for (int i = 0; i < 4; ++i) ASSERT_NE(o->addJoint(&d), nullptr) << i;
  // The fifth add returns null and creates no solver joint, so the count stays at before + 4.
  EXPECT_EQ(o->addJoint(&d), nullptr);
  EXPECT_EQ(gPhysics->mainWorld->jointCount, before + 4);
  // This joint belongs to the other object. Removing it through o, and removing null, both leave
  // it alone, so the count is o's four plus this one.
  dxJoint* foreign = other->addJoint(&d);
  o->removeJoint(foreign);
  o->removeJoint(nullptr);
  EXPECT_EQ(gPhysics->mainWorld->jointCount, before + 5);
  dxJoint* second = o->joints[1];
  // Removing slot 1 empties only that slot. The next add fills that empty slot instead of being
  // refused.
  o->removeJoint(second);
  EXPECT_EQ(o->joints[1], nullptr);
  EXPECT_NE(o->addJoint(&d), nullptr);   // the freed slot is used again
  EXPECT_NE(o->joints[1], nullptr);
  // removeAllJoints destroys only o's own joints, so the foreign joint keeps the count at before +
  // 1.
  o->removeAllJoints();
  EXPECT_EQ(gPhysics->mainWorld->jointCount, before + 1);
  EXPECT_EQ(o->createJoint(nullptr), nullptr);
}

TEST_F(PhysicsObjectState, JointTypesMakeTheirSolverJointsWithTheirLimits) {
  put("row", rowFile({1}));
  CPhysicsObjectBase* o = make("row");
  const int kinds[] = {kJointTypeUniversal, kJointTypeUniversal, kJointTypeBall, kJointTypeHinge,
                       kJointTypeSlider,    kJointTypeFixed,     kJointTypeHinge2};
  for (int type = 0; type < 7; ++type) {
    // Every type gets stops of -45 and 45. Which solver field receives them, and in what unit,
    // depends on the type.
    const SJointData d = joint(type, -45, 45);
    dxJoint* j = o->createJoint(&d);
    ASSERT_NE(j, nullptr) << type;
    EXPECT_EQ(JointGetType(j), kinds[type]) << type;
    EXPECT_EQ(j->actor, o) << type;
    // Body 0 of each joint is the object's own body, and the joint's actor link points back to the
    // object.
    EXPECT_EQ(JointGetBody(j, 0), o->body) << type;
    if (type == ePhysicsJointHinge) {
      // Hinge stops are converted from degrees to radians: 45 × π / 180 = 0.785398.
      EXPECT_NEAR(JointGetHingeParam(j, dParamLoStop), -0.785398f, 1e-6f);
      EXPECT_NEAR(JointGetHingeParam(j, dParamHiStop), 0.785398f, 1e-6f);
      EXPECT_FLOAT_EQ(JointGetHingeParam(j, dParamStopERP), 0.8f);
    }
    if (type == ePhysicsJointSlider) {
      // The slider keeps the stop values as given, with no conversion.
      EXPECT_EQ(static_cast<dxJointSlider*>(j)->limot.loStop, -45.0f);
      EXPECT_EQ(static_cast<dxJointSlider*>(j)->limot.hiStop, 45.0f);
    }
    if (type == ePhysicsJointUniversal || type == ePhysicsJointBasic) {
      auto* u = static_cast<dxJointUniversal*>(j);
      // The anchor lies straight ahead (+z) of the centre of mass: the axes are x and y.
      EXPECT_NEAR(u->axis1[0], 1.0f, 1e-6f);
      EXPECT_NEAR(u->axis2[1], 1.0f, 1e-6f);
      // The universal type carries -45 into its first lower stop. The other type leaves that stop
      // at -kPhysInfinity.
      EXPECT_EQ(u->limot1.loStop, type == ePhysicsJointUniversal ? -45.0f : -kPhysInfinity);
    }
    // Each solver joint is destroyed here, so every type is checked on its own.
    JointDestroy(j);
  }
}

TEST_F(PhysicsObjectState, AnUnknownJointTypeIsFatal) {
  put("row", rowFile({1}));
  CPhysicsObjectBase* o = make("row");
  // ePhysicsJointMax is past the valid types, and createJoint aborts with this message instead of
  // returning null.
  const SJointData d = joint(ePhysicsJointMax);
  EXPECT_DEATH(o->createJoint(&d), "Invalid Joint Type");
}

TEST_F(PhysicsObjectState, TheRecordIsTheBaseRecordThenTheObjectsFieldsBigEndian) {
  put("row", rowFile({1, 2, 2}));
  CPhysicsObjectBase* o = make("row");
  // The record is 164 bytes of base record and 101 of the object's own fields, then 8 bytes per
  // component and 4 per logical part. Three of each gives 301.
  EXPECT_EQ(o->getSaveStateSize(), 164 + 101 + 3 * 8 + 3 * 4);
  o->componentStatus[1].hitPoints = 2.5f;
  const std::vector<uint8_t> bytes = saved(*o);
  ASSERT_EQ(int(bytes.size()), o->getSaveStateSize());
  // The object's own fields start at offset 164 with the total hit points as a big-endian float.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 164, bytes.begin() + 168), (std::vector<uint8_t>{0x41, 0xF0, 0, 0}));
  const uint8_t component1[] = {0, 1, 0, 0, 0x40, 0x20, 0, 0};
  EXPECT_EQ(std::memcmp(&bytes[265 + 8], component1, 8), 0);
  const uint8_t part2[] = {0, 0, 0, 2};
  // Logical part statuses follow the three components at 265 + 24 = 289, and part 2 holds status
  // 2.
  EXPECT_EQ(std::memcmp(&bytes[289 + 8], part2, 4), 0);

  TestPhysicsObject bare;   // never set up: no body
  const std::vector<uint8_t> none = saved(bare);
  ASSERT_EQ(int(none.size()), 164 + 101);
  // With no body, pos, lastPos, R and q (bytes 169 to 264) are written as 96 zero bytes, and no
  // component or part entries follow.
  EXPECT_EQ(std::vector<uint8_t>(none.begin() + 169, none.end()), std::vector<uint8_t>(96, 0));
}

// The row's chunk at its end is broken off and gone before the save: the
// loaded copy has no geom there to collide with, and the mass and box of
// what is left.
TEST_F(PhysicsObjectState, ARoundTripRestoresHitPointsPoseAndStatuses) {
  put("row", rowFile({1, 1, 2}));
  CPhysicsObjectBase* o = make("row", CVector(3, 4, 5));
  SDamageInfo d;
  d.strength = 12;
  d.collisionNotify.result.position.set(3, 4, 5);
  // A hit of 12 lands at the object's own position, then one of 10 lands on the chunk. The asserts
  // below check that the second breaks component 2 off and destroys its geom.
  o->getHurt(d);
  SDamageInfo off;
  off.strength = 10;
  off.collisionNotify.result.position.set(7, 4, 5);   // on the chunk
  o->getHurt(off);
  ASSERT_EQ(o->componentStatus[2].enabled, 0);
  ASSERT_EQ(o->logicalPartStatus[2], CPhysicsObjectBase::kPartGone);
  ASSERT_EQ(o->childGeoms[2], nullptr);
  // The body is moved and given velocity after the damage, so the pose differs from a fresh
  // set-up. notifyBodyMoved copies the body pose into pos before the save.
  BodySetPosition(o->body, 3, 2, 5);
  BodySetLinearVel(o->body, 1, 0, 0);
  o->notifyBodyMoved();
  const std::vector<uint8_t> bytes = saved(*o);

  // The copy is set up whole from the same definition, so anything that matches below comes from
  // loadState.
  CPhysicsObjectBase* copy = make("row");
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  String error;
  ASSERT_TRUE(copy->loadState(in, error)) << static_cast<const char*>(error);
  EXPECT_EQ(copy->hitPoints, o->hitPoints);
  EXPECT_EQ(copy->pos, o->pos);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(copy->body->position[i], o->body->position[i]);
    EXPECT_EQ(copy->body->quaternion[i], o->body->quaternion[i]);
  }
  EXPECT_EQ(std::memcmp(copy->body->rotation, o->body->rotation, sizeof o->body->rotation), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(copy->componentStatus[i].enabled, o->componentStatus[i].enabled) << i;
    EXPECT_EQ(copy->componentStatus[i].damageState, o->componentStatus[i].damageState) << i;
    EXPECT_EQ(copy->componentStatus[i].hitPoints, o->componentStatus[i].hitPoints) << i;
    EXPECT_EQ(copy->logicalPartStatus[i], o->logicalPartStatus[i]) << i;
    EXPECT_EQ(copy->childGeoms[i] == nullptr, o->childGeoms[i] == nullptr) << i;
  }
  // Loading the record of a living object must not run die.
  EXPECT_EQ(copy->dieCalled, 0);
  // Mass, centre of mass and local box are rebuilt from the parts that survive, not from the
  // copy's whole set-up.
  EXPECT_EQ(copy->body->mass.mass, o->body->mass.mass);
  EXPECT_EQ(copy->centerOfMassOffset, o->centerOfMassOffset);
  EXPECT_EQ(copy->localBox.min, o->localBox.min);
  EXPECT_EQ(copy->localBox.max, o->localBox.max);

  // A box where the chunk was meets none of the copy's geoms; one on the cores meets one.
  const auto geomsMet = [&](float localX) {
    // Places a 0.5 box at local x using o's pose, which the copy shares after loading. It then
    // counts the copy's enabled geoms that the box touches.
    const CVector at = o->pos + o->rotation.xformB2I(CVector(localX, 0, 0));
    dxGeom* probe = CreateBox(nullptr, 0.5f, 0.5f, 0.5f);
    GeomSetPosition(probe, at.x, at.y, at.z);
    int met = 0;
    for (dxGeom* g = copy->body->firstGeom; g; g = g->bodyNext) {
      ContactGeom contacts[4];
      if (GeomIsEnabled(g) && Collide(probe, g, 4, contacts, int(sizeof(ContactGeom))) > 0) ++met;
    }
    GeomDestroy(probe);
    return met;
  };
  EXPECT_EQ(geomsMet(4), 0);
  EXPECT_EQ(geomsMet(2), 1);
}

TEST_F(PhysicsObjectState, ADeadObjectIsKilledAgainAfterItsStatusesAreRead) {
  put("row", rowFile({1}));
  CPhysicsObjectBase* o = make("row");
  // die runs before the save, so the record carries the dead state in its dieCalled byte at offset
  // 168.
  o->die();
  const std::vector<uint8_t> bytes = saved(*o);
  CPhysicsObjectBase* copy = make("row");
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  String error;
  ASSERT_TRUE(copy->loadState(in, error));
  // loadState runs die once more after the statuses are read, so the copy ends disabled like the
  // original.
  EXPECT_EQ(copy->dieCalled, 1);
  EXPECT_FALSE(copy->isEnabled());
}

TEST_F(PhysicsObjectState, EachShortReadNamesTheMissingField) {
  put("row", rowFile({1, 2}));
  CPhysicsObjectBase* o = make("row");
  // Two components and two parts make the record end at 265 + 16 + 8 = 289.
  const std::vector<uint8_t> bytes = saved(*o);
  const struct {
    int at;
    const char* field;
  } rows[] = {
      {164, "hitPoints"},
      {168, "dieCalled"},
      {169, "pos"},
      {185 + 15, "lastPos"},
      {201, "R"},
      {249 + 1, "q"},
      {265, "componentStatus[i].enabled"},
      {267, "componentStatus[i].damageState"},
      {269 + 3, "componentStatus[i].hitPoints"},
      {273 + 1, "componentStatus[i].enabled"},   // the last component
      {281, "logicalPartStatus[i]"},
      {285 + 3, "logicalPartStatus[i]"},
  };
  // Each row cuts the stream at the start of a field or inside one. The sizes are pos, lastPos and
  // q at 16 bytes each, R at 48, components at 8 each from 265, and part statuses at 4 each from
  // 281.
  for (const auto& r : rows) {
    CPhysicsObjectBase* copy = make("row");
    // The stream sees only the first r.at bytes of the full record.
    CInStreamMemory in(bytes.data(), r.at);
    String error;
    // A fresh copy per row, so a partly read record never carries into the next case.
    EXPECT_FALSE(copy->loadState(in, error)) << r.at;
    EXPECT_EQ(std::string(static_cast<const char*>(error)),
              std::string("CPhysicsObjectBase::loadState - error reading ") + r.field)
        << r.at;
  }
}

TEST_F(PhysicsObjectState, LoadedHitPointsBeyondTheDefinitionCountAsUndamagedAndNonNumbersAsBroken) {
  put("row", rowFile({1, 1}));
  CPhysicsObjectBase* o = make("row");
  std::vector<uint8_t> bytes = saved(*o);
  const uint8_t huge[4] = {0x7F, 0x7F, 0xFF, 0xFF};   // the largest float
  const uint8_t nan[4] = {0x7F, 0xC0, 0x00, 0x00};
  // Component 0's hit points at 265 + 4 get the largest float, and component 1's at 273 + 4 get
  // nan, both big-endian like the rest of the record.
  std::memcpy(&bytes[265 + 4], huge, 4);
  std::memcpy(&bytes[273 + 4], nan, 4);
  CPhysicsObjectBase* copy = make("row");
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  String error;
  ASSERT_TRUE(copy->loadState(in, error)) << static_cast<const char*>(error);
  // Damage states are derived from the loaded hit points only when updatePartStatus runs.
  copy->updatePartStatus();
  // Hit points above the definition's 10 give damage state 0, and nan gives damage state 1.
  EXPECT_EQ(copy->componentStatus[0].damageState, 0);
  EXPECT_EQ(copy->componentStatus[1].damageState, 1);
}

TEST(PhysicsObjectMovementData, TwelveFloatsTravelAsTwelveHalfFloats) {
  // Each value is exactly representable as a half float, with -65504 the largest half magnitude.
  // That is why the round trip can be compared with EXPECT_EQ.
  const float values[CNetVar_MovementData::kValueCount] = {1.0f,   -2.5f, 1024.0f, 0.25f, 0.0f,  -0.125f,
                                                           3.140625f, 60.0f, -1.5f, 8.0f, 0.5f, -65504.0f};
  // One guard byte past kPackedBytes catches any write beyond the 24 packed bytes.
  uint8_t bytes[CNetVar_MovementData::kPackedBytes + 1];
  bytes[24] = 0xAB;
  packMovementData(values, bytes);
  // Each value takes two bytes in order, so values[0] fills bytes 0 and 1.
  EXPECT_EQ(bytes[0], 0x00);   // 1.0 is 0x3C00, little-endian
  EXPECT_EQ(bytes[1], 0x3C);
  EXPECT_EQ(bytes[24], 0xAB);  // nothing past the 24 bytes
  float back[CNetVar_MovementData::kValueCount];
  unpackMovementData(bytes, back);
  for (int i = 0; i < CNetVar_MovementData::kValueCount; ++i) EXPECT_EQ(back[i], values[i]) << i;
}

// ---- natives ---------------------------------------------------------------------------------

class PhysicsObjectNatives : public PhysicsObjectState {
protected:
  void SetUp() override {
    PhysicsObjectState::SetUp();
    // Records whether the machine was already up, so TearDown kills it only if this fixture
    // started it.
    wasRunning = VelmorVirtualMachine::isInitialized();
    VelmorVirtualMachine::init();
    // The machine keeps its exports from one test to the next.
    if (!VelmorVirtualMachine::findExport("void CPhysicsObjectBase::wakeUp{@CPhysicsObjectBase}()")) {
      // The class and its natives are exported once, keyed on one known signature.
      VelmorVirtualMachine::exportClass("CPhysicsObjectBase", "CActor", -1);
      CPhysicsObjectBase::initClass_IMPL();
    }
  }
  void TearDown() override {
    PhysicsObjectState::TearDown();
    // The native exception state lives in the machine and outlasts the test, so it is cleared
    // here.
    VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
    VelmorVirtualMachine::nativeFunctionExceptionCode = 0;
    if (!wasRunning) VelmorVirtualMachine::kill();
  }
  bool wasRunning = false;
  // Looks up a native by its canonical signature. A missing export fails the test and returns
  // null, so the caller skips that row.
  static VelmorNativeFunction native(const char* canonical) {
    const VelmorExport* e = VelmorVirtualMachine::findExport(canonical);
    EXPECT_NE(e, nullptr) << canonical;
    return e ? VelmorVirtualMachine::nativeFromAddress(e->value) : nullptr;
  }
};

TEST_F(PhysicsObjectNatives, EveryNativeRefusesANullObject) {
  const struct {
    const char* canonical;
    const char* message;
    int thisOffset;
  } rows[] = {
      {"float CPhysicsObjectBase::getHitPoints{@CPhysicsObjectBase}()", "getHitPoints", 4},
      {"@Joint CPhysicsObjectBase::addJoint{@CPhysicsObjectBase}(@SJointData)", "addJoint", 4},
      {"void CPhysicsObjectBase::removeJoint{@CPhysicsObjectBase}(@Joint)", "removeJoint", 0},
      {"void CPhysicsObjectBase::removeAllJoints{@CPhysicsObjectBase}()", "removeAllJoints", 0},
      {"float CPhysicsObjectBase::getHitPointsPct{@CPhysicsObjectBase}()", "getHitPointsPct", 4},
      {"void CPhysicsObjectBase::wakeUp{@CPhysicsObjectBase}()", "wakeUp", 0},
      {"void CPhysicsObjectBase::lockInPlace{@CPhysicsObjectBase}(bool)", "lockInPlace", 0},
  };
  for (const auto& r : rows) {
    VelmorNativeFunction fn = native(r.canonical);
    if (!fn) continue;
    // A zeroed frame leaves the object slot null whether it sits at offset 0 or at 4. Natives with
    // a result keep the object at 4 and the result at 0.
    uint8_t frame[16] = {};
    // Cleared for each row, so the message checked comes from this call alone.
    VelmorVirtualMachine::nativeFunctionExceptionMessage.empty();
    fn(frame);
    EXPECT_EQ(std::string(static_cast<const char*>(VelmorVirtualMachine::nativeFunctionExceptionMessage)),
              std::string("CPhysicsObjectBase::") + r.message + " - called on NULL object");
  }
}

TEST_F(PhysicsObjectNatives, ScriptsReadHitPointsLockAndJoinObjects) {
  put("row", rowFile({1, 1}));
  CPhysicsObjectBase* o = make("row");
  // Component 0 drops to 5 of its 10 hit points. updatePartStatus then recomputes the total as 5 +
  // 10 = 15.
  o->componentStatus[0].hitPoints = 5;
  o->updatePartStatus();
  uint8_t frame[16] = {};
  setFrameEntity(frame, 4, o);
  native("float CPhysicsObjectBase::getHitPoints{@CPhysicsObjectBase}()")(frame);
  // The result is written at offset 0 while the object stays at 4, so the same frame serves the
  // next call.
  EXPECT_EQ(frameFloat(frame, 0), 15.0f);
  native("float CPhysicsObjectBase::getHitPointsPct{@CPhysicsObjectBase}()")(frame);
  // 15 of the reference 20 gives 0.75.
  EXPECT_EQ(frameFloat(frame, 0), 0.75f);

  uint8_t call[8] = {};
  // lockInPlace returns nothing, so the object sits at offset 0 and the bool at 4.
  setFrameEntity(call, 0, o);
  setFrameBool(call, 4, true);
  native("void CPhysicsObjectBase::lockInPlace{@CPhysicsObjectBase}(bool)")(call);
  EXPECT_TRUE(BodyIsLocked(o->body));
  EXPECT_EQ(o->lockFlags, CPhysicsObjectBase::kLockScript);

  SJointData d = joint(ePhysicsJointBall);
  // The joint description is mapped into the machine's address space so the native can read it
  // through a script pointer. It is unmapped only after both calls.
  const uint32_t address = VelmorVirtualMachine::mapNativeWindow(&d, int(sizeof d));
  uint8_t add[12] = {};
  setFrameEntity(add, 4, o);
  setFrameInt(add, 8, int32_t(address));
  native("@Joint CPhysicsObjectBase::addJoint{@CPhysicsObjectBase}(@SJointData)")(add);
  // The native returns a script reference at offset 0, and it resolves to the joint now in the
  // object's first slot.
  const uint32_t reference = frameWord(add, 0);
  ASSERT_NE(reference, 0u);
  EXPECT_EQ(VelmorVirtualMachine::objectFromReference(reference), o->joints[0]);
  uint8_t remove[8] = {};
  setFrameEntity(remove, 0, o);
  setFrameInt(remove, 4, int32_t(reference));
  // Removing by reference clears the slot and invalidates the reference, which then resolves to
  // null.
  native("void CPhysicsObjectBase::removeJoint{@CPhysicsObjectBase}(@Joint)")(remove);
  EXPECT_EQ(o->joints[0], nullptr);
  EXPECT_EQ(VelmorVirtualMachine::objectFromReference(reference), nullptr);
  VelmorVirtualMachine::unmapNativeWindow(address);
}

}  // namespace
