/*
 * Tests the script side of the joint record: its enum and member exports, its constructor's
 * defaults, and setPosFromTag, which writes an actor tag's world position into the record. Each
 * test places a 48-byte record in a native window so that a script address reaches it. It then
 * fills the argument frame by hand and calls the native it finds through the canonical SJointData
 * name. The fixture starts the VM and the joint bindings before each test and kills the VM after
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "framework/actor.h"
#include "physics/physics_joint.h"

namespace {

using VM = VelmorVirtualMachine;

struct JointData : ::testing::Test {
  void SetUp() override {
    VM::init();
    PhysicsJointGlobals::initClass();
    SJointData::initClass();
    VM::nativeFunctionExceptionCode = 0;
  }
  void TearDown() override { VM::kill(); }

  // Canonicalises the declaration, finds the export and converts its value to the callable native.
  // A missing export fails the test and returns null.
  VelmorNativeFunction native(const char* declaration) {
    char name[256];
    int frame = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName("SJointData", declaration, name, sizeof name, &frame));
    const VelmorExport* e = VM::findExport(name);
    EXPECT_NE(e, nullptr) << name;
    return e ? VM::nativeFromAddress(e->value) : nullptr;
  }
  // The exception message is read as a C string, so each text check compares the whole message.
  std::string exceptionText() const { return std::string(static_cast<const char*>(VM::nativeFunctionExceptionMessage)); }
};

// Reports only the tag "grip", and only while hasTag is set. The tag transform is a pure
// translation by tagOffset.
struct TaggedActor : CActor {
  CVector tagOffset{0, 0, 0};
  bool hasTag = true;
  bool getTagToBodyMatrix(const char* tagName, CXForm* out) override {
    if (!hasTag || std::strcmp(tagName, "grip") != 0) return false;
    out->identity();
    out->setTrans(tagOffset);
    return true;
  }
};

}  // namespace

TEST_F(JointData, EnumAndRecordAreExported) {
  const char* names[] = {"ePhysicsJointBasic", "ePhysicsJointUniversal", "ePhysicsJointBall", "ePhysicsJointHinge",
                         "ePhysicsJointSlider", "ePhysicsJointFixed", "ePhysicsJointHinge2", "ePhysicsJointMax"};
  for (int i = 0; i < 8; ++i) {
    std::string n = std::string("EPhysicsJointType ") + names[i];
    const VelmorExport* e = VM::findExport(n.c_str());
    ASSERT_NE(e, nullptr) << n;
    EXPECT_EQ(e->value, i);
  }
  // The offsets give the record's layout: type at 0, axis at 4, the two stops, ERP and CFM, wPos
  // at 32 and a 4-byte actor reference at 44, for 48 bytes.
  EXPECT_EQ(VM::findExport("sizeof(SJointData)")->value, 48);
  struct Member { const char* name; int offset; } members[] = {
      {"EPhysicsJointType SJointData::type", 0}, {"vector SJointData::axis", 4},
      {"float SJointData::loStop", 16},          {"float SJointData::hiStop", 20},
      {"float SJointData::stopERP", 24},         {"float SJointData::stopCFM", 28},
      {"vector SJointData::wPos", 32},           {"@CActor SJointData::actor", 44},
  };
  for (auto& m : members) {
    const VelmorExport* e = VM::findExport(m.name);
    ASSERT_NE(e, nullptr) << m.name;
    EXPECT_EQ(e->value, m.offset) << m.name;
  }
  EXPECT_NE(native("void destructor()"), nullptr);
}

TEST_F(JointData, ConstructorSetsTheDefaults) {
  uint8_t record[48];
  // Filling with 0xAB first means that every field later read as zero was written by the
  // constructor.
  std::memset(record, 0xAB, sizeof record);
  uint32_t address = VM::mapNativeWindow(record, sizeof record);
  uint8_t frame[4];
  // The first frame word holds the object address, which is the constructor's only argument.
  setFrameInt(frame, 0, static_cast<int32_t>(address));
  native("void constructor()")(frame);
  SJointData d;
  std::memcpy(&d, record, sizeof d);
  EXPECT_EQ(d.type, 0);
  EXPECT_EQ(d.stopERP, 0.8f);
  EXPECT_EQ(d.stopCFM, 0.2f);
  EXPECT_EQ(d.actor, 0u);
  for (float f : {d.axis[0], d.axis[1], d.axis[2], d.loStop, d.hiStop, d.wPos[0], d.wPos[1], d.wPos[2]})
    EXPECT_EQ(f, 0.0f);
  setFrameInt(frame, 0, 0);
  native("void constructor()")(frame);   // a null object is left alone
  VM::unmapNativeWindow(address);
}

TEST_F(JointData, SetPosFromTagFailuresKeepThePosition) {
  VelmorNativeFunction setPos = native("bool setPosFromTag(@CActor actor, string tagName)");
  uint8_t record[48] = {};
  float marker[3] = {7, 8, 9};
  // wPos starts at offset 32. The marker shows whether a failed call overwrote it.
  std::memcpy(record + 32, marker, 12);
  uint32_t address = VM::mapNativeWindow(record, sizeof record);
  uint8_t frame[16] = {};
  // Frame words: 0 holds the bool result, 4 the object, 8 the actor reference and 12 the tag
  // string. The 55 shows that the null-object call leaves the result word unwritten.
  setFrameInt(frame, 0, 55);
  setFrameString(frame, 12, "grip");

  setPos(frame);   // null object
  EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
  EXPECT_EQ(exceptionText(), "SJointData::setPosFromTag - called on NULL object");
  EXPECT_EQ(frameInt(frame, 0), 55);

  // The previous failure left -10 in the code, so it is cleared before each case.
  VM::nativeFunctionExceptionCode = 0;
  setFrameInt(frame, 4, static_cast<int32_t>(address));
  setPos(frame);   // null actor
  EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
  EXPECT_EQ(exceptionText(), "Can't get tag position from actor.  Missing tag?");
  EXPECT_FALSE(frameBool(frame, 0));
  EXPECT_EQ(0, std::memcmp(record + 32, marker, 12));

  TaggedActor actor;
  actor.hasTag = false;
  // A real actor without the tag fails in the same way as a null actor, and the position again
  // stays untouched.
  setFrameInt(frame, 8, static_cast<int32_t>(actor.scriptReference()));
  VM::nativeFunctionExceptionCode = 0;
  setPos(frame);   // no such tag
  EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
  EXPECT_FALSE(frameBool(frame, 0));
  EXPECT_EQ(0, std::memcmp(record + 32, marker, 12));
  VM::releaseString(frameWord(frame, 12));
  VM::unmapNativeWindow(address);
}

TEST_F(JointData, SetPosFromTagTurnsTheOffsetWithTheActor) {
  uint8_t record[48] = {};
  uint32_t address = VM::mapNativeWindow(record, sizeof record);
  TaggedActor actor;
  actor.pos = CVector(10, 2, -3);
  // 90 degrees about y: local +x becomes world -z, local +z world +x.
  actor.rotation.m[0][0] = 0; actor.rotation.m[0][1] = 0; actor.rotation.m[0][2] = 1;
  actor.rotation.m[1][0] = 0; actor.rotation.m[1][1] = 1; actor.rotation.m[1][2] = 0;
  actor.rotation.m[2][0] = -1; actor.rotation.m[2][1] = 0; actor.rotation.m[2][2] = 0;
  // Trace: the offset (1, 0.5, 0) turned by this matrix is (0, 0.5, -1). Adding pos (10, 2, -3)
  // gives the expected (10, 2.5, -4).
  actor.tagOffset = CVector(1, 0.5f, 0);
  uint8_t frame[16] = {};
  uint32_t ref = actor.scriptReference();
  // A zero reference would read as a null actor and take the failure path shown above.
  ASSERT_NE(ref, 0u);
  setFrameInt(frame, 4, static_cast<int32_t>(address));
  setFrameInt(frame, 8, static_cast<int32_t>(ref));
  setFrameString(frame, 12, "grip");
  native("bool setPosFromTag(@CActor actor, string tagName)")(frame);
  EXPECT_EQ(VM::nativeFunctionExceptionCode, 0);
  EXPECT_TRUE(frameBool(frame, 0));
  float w[3];
  std::memcpy(w, record + 32, 12);
  EXPECT_FLOAT_EQ(w[0], 10.0f);
  EXPECT_FLOAT_EQ(w[1], 2.5f);
  EXPECT_FLOAT_EQ(w[2], -4.0f);
  VM::releaseString(frameWord(frame, 12));
  VM::unmapNativeWindow(address);
}
