/*
 * Tests the script-callable natives of CActorBase by calling them through the virtual machine's
 * export table. Each call builds a frame of 32-bit little-endian words: the result slot comes
 * first, then the object reference, then the arguments. The test then runs the native and checks
 * the result slot, the actor's fields, or the exception text. SetUp registers two extra actor
 * classes once per process, makes sure the CActorBase exports exist, and initialises the actor
 * globals and SDamageInfo for every test. Later tests cover null-object refusal, each native's
 * effect, getHurt through a damage filter, createActorOfType from C++ and from an assembled
 * script, and event callbacks that receive the actor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/mathutil.h"
#include "entity_test_classes.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "game/damage_info.h"
#include "vm_test_util.h"

using VM = VelmorVirtualMachine;

namespace {

// A concrete CActor subclass with its own class-type entry whose parent is CActor's entry, so
// createActorOfType and isOfType can find it by the name "CScripted" once SetUp has registered it.
class CScripted : public CActor {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CScripted; }
};
int CScripted::fileVersion = 1;
CEntityClassType CScripted::registryEntry("CScripted", &CScripted::create, &CScripted::fileVersion, 1,
                                          &CActor::registryEntry, int(sizeof(CScripted)), nullptr);

// Its set-up always fails: the damage filter names a constant.
class CBrokenSetup : public CActor {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  // Count of live instances, raised by the constructor and lowered by the destructor, so a test
  // can confirm that an instance whose set-up failed was destroyed.
  static int alive;
  CBrokenSetup() {
    damageFilterEvent.setData("false");
    ++alive;
  }
  ~CBrokenSetup() override { --alive; }
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CBrokenSetup; }
};
int CBrokenSetup::fileVersion = 1;
int CBrokenSetup::alive = 0;
CEntityClassType CBrokenSetup::registryEntry("CBrokenSetup", &CBrokenSetup::create, &CBrokenSetup::fileVersion, 1,
                                             &CActor::registryEntry, int(sizeof(CBrokenSetup)), nullptr);

class ActorScript : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    registerTestEntityClasses();
    // The registry is process-wide, so this flag keeps a later test's SetUp from registering the
    // two classes again; inheritFromParent runs right after each registration.
    static bool registered = false;
    if (!registered) {
      registered = true;
      for (CEntityClassType* type : {&CScripted::registryEntry, &CBrokenSetup::registryEntry}) {
        gActorClassRegistry->registerEntityClassType(type);
        type->inheritFromParent();
      }
    }
    // The first class registration of the program may already have exported them.
    if (!VM::findExport("bool CActorBase::isEnabled{@CActorBase}()")) CActorBase::initClass_IMPL();
    // Runs for every test, unlike the one-time registration above.
    ActorBaseGlobals::initClass();
    SDamageInfo::initClass();
  }

  // Calls the native of `declaration` (a CActorBase method) with `frame`;
  // returns the exception text ("" when none).
  std::string call(const char* declaration, std::vector<uint8_t>& frame) {
    // The canonical name is written here, and bytes receives the frame size that declaration
    // needs.
    char canonical[512];
    int bytes = 0;
    EXPECT_TRUE(velmorCanonicalFunctionName("CActorBase", declaration, canonical, sizeof canonical, &bytes));
    const VelmorExport* e = VM::findExport(canonical);
    EXPECT_NE(e, nullptr) << canonical;
    if (!e) return "no export";
    // The frame is grown to the declared size plus 16 spare bytes, so a native that reads its full
    // frame never runs past the buffer.
    frame.resize(size_t(bytes) + 16);
    // Exception state is cleared before the call so that a message left by an earlier call is not
    // reported as this call's.
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFunctionExceptionMessage.empty();
    VM::nativeFromAddress(e->value)(frame.data());
    std::string message = std::string(VM::nativeFunctionExceptionMessage);
    if (!message.empty()) {
      // A native that raises a message must also set code -10.
      EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
    }
    // Cleared again afterwards so the next call, or the next test, starts with no pending
    // exception.
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFunctionExceptionMessage.empty();
    return message;
  }
  // Size of the result slot that opens the frame: 0 for void, 12 for a three-float Vector, and 4
  // for anything else. For "bool isEnabled()" it returns 4, so the object reference sits at byte
  // 4.
  static int resultBytes(const char* declaration) {
    if (!std::strncmp(declaration, "void ", 5)) return 0;
    if (!std::strncmp(declaration, "Vector ", 7) || !std::strncmp(declaration, "vector ", 7)) return 12;
    return 4;
  }
};

// Packs each value as four bytes, lowest byte first; for example, 0x01020304 becomes 04 03 02 01.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> frame;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) frame.push_back(uint8_t(v >> (8 * i)));
  return frame;
}
// Returns the float's raw bit pattern so float arguments can go through words(); bitsOf(1.0f) is
// 0x3F800000.
uint32_t bitsOf(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

}  // namespace

// Every native must refuse both a null reference (0) and a reference to an entity that is not an
// actor, with the message "CActorBase::<name> - called on NULL object", and must leave its result
// slot unwritten.
TEST_F(ActorScript, EveryNativeRefusesANullObjectWithItsName) {
  // The names must be in the same order as kActorBaseNatives, because index i pairs a name with a
  // declaration.
  const char* names[kActorBaseNativeCount] = {
      "isEnabled", "setInMirrorScene", "velmor_wasVisible", "startTrackedEffect", "setDamageFilterEvent", "enable",
      "velmor_warpTo", "warpToActor", "velmor_getPos", "velmor_getOrient", "velmor_b2w", "velmor_w2b", "velmor_b2i",
      "velmor_i2b", "velmor_i2w", "velmor_w2i", "getBoundsCenter", "getBoundingSphereRadius", "velmor_getRoom",
      "attachToActor", "attachToActorTag", "detachMe", "getAttachParent", "getFirstAttachedChild",
      "getNextAttachedSibling", "whoIsCarryingMe", "velmor_isOfType", "isHidden", "getName", "getInertialVelocity",
      "getBodyVelocity", "velmor_getHurt", "positionAttachedActors", "setProcessRadius"};
  CTestOther notAnActor;
  for (int i = 0; i < kActorBaseNativeCount; ++i) {
    for (uint32_t object : {0u, notAnActor.scriptReference()}) {
      // Every byte starts as 0xEE, so any write to the result slot shows up as a changed byte.
      std::vector<uint8_t> frame(64, 0xEE);
      // The object reference goes immediately after the result slot, at byte 0, 4 or 12 depending
      // on the declaration.
      std::memset(frame.data() + resultBytes(kActorBaseNatives[i].declaration), 0, 4);
      const uint32_t ref = object;
      std::memcpy(frame.data() + resultBytes(kActorBaseNatives[i].declaration), &ref, 4);
      EXPECT_EQ(call(kActorBaseNatives[i].declaration, frame), std::string("CActorBase::") + names[i] + " - called on NULL object")
          << kActorBaseNatives[i].declaration;
      if (resultBytes(kActorBaseNatives[i].declaration) > 0) {
        EXPECT_EQ(frame[0], 0xEE);   // the result is left alone
      }
    }
  }
}

TEST_F(ActorScript, NativesActOnTheActor) {
  CScripted actor, parent;
  std::strcpy(actor.name, "Scripted");
  actor.pos.set(10, 0, 0);
  actor.warpToEulerAngles(actor.pos, CEulerAngles(0, kPi / 2, 0));
  const uint32_t self = actor.scriptReference();

  // For a 4-byte result the frame is the result word followed by the actor reference.
  auto frame = words({0, self});
  call("bool isEnabled()", frame);
  EXPECT_EQ(frameInt(frame.data(), 0), 1);
  // A void native has no result slot, so the actor comes first and the flag 0 follows it.
  frame = words({self, 0});
  call("void setInMirrorScene(bool inMirror)", frame);
  EXPECT_FALSE(actor.inMirrorScene);
  frame = words({0, 0, 0, self});
  call("Vector getPos()", frame);
  EXPECT_EQ(frameVector(frame.data(), 0), CVector(10, 0, 0));
  call("Vector getOrient()", frame = words({0, 0, 0, self}));
  // Byte 4 is the second float of the returned vector, which here is the heading of pi/2.
  EXPECT_NEAR(frameFloat(frame.data(), 4), kPi / 2, 1e-6);

  // b2w then w2b gives the point back; a NaN component gives the zero vector.
  frame = words({0, 0, 0, self, bitsOf(1), bitsOf(2), bitsOf(3)});
  call("Vector b2w(Vector point)", frame);
  const CVector world = frameVector(frame.data(), 0);
  EXPECT_NEAR(world.x, 13, 1e-5);   // body z turned onto world x
  frame = words({0, 0, 0, self, bitsOf(world.x), bitsOf(world.y), bitsOf(world.z)});
  call("Vector w2b(Vector point)", frame);
  const CVector back = frameVector(frame.data(), 0);
  EXPECT_NEAR(back.x, 1, 1e-5);
  EXPECT_NEAR(back.y, 2, 1e-5);
  EXPECT_NEAR(back.z, 3, 1e-5);
  for (const char* declaration : {"Vector b2w(Vector point)", "Vector w2b(Vector point)", "Vector b2i(Vector point)",
                                  "Vector i2b(Vector point)", "Vector i2w(Vector point)", "Vector w2i(Vector point)"}) {
    // The result slot is prefilled with 7.0f so that the zero vector can only come from the native
    // writing it.
    frame = words({bitsOf(7), bitsOf(7), bitsOf(7), self, bitsOf(std::numeric_limits<float>::quiet_NaN()), 0,
                   bitsOf(std::numeric_limits<float>::infinity())});
    call(declaration, frame);
    EXPECT_EQ(frameVector(frame.data(), 0), CVector(0, 0, 0)) << declaration;
  }
  call("Vector w2i(Vector point)", frame = words({0, 0, 0, self, bitsOf(11), bitsOf(1), bitsOf(1)}));
  EXPECT_EQ(frameVector(frame.data(), 0), CVector(1, 1, 1));

  // The result slot holds a VM string reference, which the test releases once it has read the
  // text.
  call("string getName()", frame = words({0, self}));
  EXPECT_STREQ(VM::slotText(frame.data()), "Scripted");
  VM::releaseString(frameWord(frame.data(), 0));
  // The argument string is acquired for the call and released from its slot at byte 8 afterwards.
  call("bool isOfType(String typeString)", frame = words({0, self, VM::acquireString("CActor & !CTestThing")}));
  EXPECT_EQ(frameInt(frame.data(), 0), 1);
  VM::releaseString(frameWord(frame.data(), 8));
  // The result is prefilled with 99, so the 0 read back must have been written by the native.
  call("@CRoom velmor_getRoom()", frame = words({99, self}));
  EXPECT_EQ(frameInt(frame.data(), 0), 0);   // no portal set loaded

  call("void attachToActor(@CActor attachParent)", frame = words({self, parent.scriptReference()}));
  EXPECT_EQ(actor.attachParent, &parent);
  call("@CActor getAttachParent()", frame = words({0, self}));
  EXPECT_EQ(frameWord(frame.data(), 0), parent.scriptReference());
  call("@CActor getFirstAttachedChild()", frame = words({0, parent.scriptReference()}));
  EXPECT_EQ(frameWord(frame.data(), 0), self);
  // The words are the actor, a null parent, a null tag and false.
  call("void attachToActorTag(@CActor attachParent, string tagName, bool useCurrentRelativePosition = false)",
       frame = words({self, 0, 0, 0}));   // a null parent detaches
  EXPECT_EQ(actor.attachParent, nullptr);

  call("void warpTo(Vector pos, Vector orient)",
       frame = words({self, bitsOf(1), bitsOf(2), bitsOf(3), bitsOf(0.1f), bitsOf(0.2f), bitsOf(0.3f)}));
  EXPECT_EQ(actor.pos, CVector(1, 2, 3));
  EXPECT_EQ(actor.orient, CEulerAngles(0.1f, 0.2f, 0.3f));   // kept exactly
  // A null destination is reported with the CActor:: prefix rather than the null-object wording.
  EXPECT_EQ(call("void warpToActor(@CActor destActor)", frame = words({self, 0})),
            "CActor::warpToActor - passed a NULL destActor");
  parent.pos.set(-5, 0, 0);
  call("void warpToActor(@CActor destActor)", frame = words({self, parent.scriptReference()}));
  EXPECT_EQ(actor.pos, CVector(-5, 0, 0));
  // After a radius of -1 the test expects processRadius to be 250.
  call("void setProcessRadius(float radius)", frame = words({self, bitsOf(-1)}));
  EXPECT_EQ(actor.processRadius, 250.0f);
  call("void enable(bool flag)", frame = words({self, 0}));
  EXPECT_FALSE(actor.isEnabled());   // through the game object
}

namespace {
// A global, because the filter below is a captureless lambda and cannot hold a reference to test
// state.
float gFilterSaw = 0;
}

TEST_F(ActorScript, GetHurtFillsTheHitAndRunsTheFilter) {
  CScripted actor;
  actor.pos.set(4, 5, 6);
  const uint32_t self = actor.scriptReference();
  // The filter frame carries the SDamageInfo reference at byte 4. The filter maps that reference
  // to host memory, records the strength it was given, then overwrites the strength with 1.
  actor.damageFilterEvent.setNativeFunction([](uint8_t* frame) {
    uint8_t* image = VM::vmToHost(frameWord(frame, 4), kDamageScriptBytes);
    gFilterSaw = frameFloat(image, kDamageStrength);
    setFrameFloat(image, kDamageStrength, 1.0f);
  });
  uint8_t image[kDamageScriptBytes];
  SDamageInfo damage;
  damage.strength = 7.0f;
  // The damage is written into a script image that the VM registers as an object, so the native
  // receives a reference to it.
  damage.writeScriptImage(image);
  const uint32_t record = VM::registerObject(image, kDamageScriptBytes);
  auto frame = words({self, record});
  call("void getHurt(@SDamageInfo info)", frame);
  EXPECT_EQ(gFilterSaw, 7.0f);
  EXPECT_EQ(frameFloat(image, kDamageStrength), 1.0f);   // the filter's change reaches the script's record
  // A null info reference gets its own message, which is different from the null-actor message.
  EXPECT_EQ(call("void getHurt(@SDamageInfo info)", frame = words({self, 0})), "CActor::getHurt - called on a NULL object");
  VM::unregisterObject(record);
}

TEST_F(ActorScript, CreateActorOfType) {
  // Four failures: an unknown name, an abstract class, a class that is not an actor, and a class
  // whose set-up fails.
  EXPECT_EQ(ActorBaseGlobals::createActorOfType("CNoSuchActor", CVector(0, 0, 0)), nullptr);
  EXPECT_EQ(ActorBaseGlobals::createActorOfType("CActor", CVector(0, 0, 0)), nullptr);      // abstract
  EXPECT_EQ(ActorBaseGlobals::createActorOfType("CTestOther", CVector(0, 0, 0)), nullptr);  // not an actor
  EXPECT_EQ(ActorBaseGlobals::createActorOfType("CBrokenSetup", CVector(0, 0, 0)), nullptr);
  // The failed CBrokenSetup was destroyed and never left in the game's actor list.
  EXPECT_EQ(CBrokenSetup::alive, 0);
  EXPECT_EQ(game.firstActor, nullptr);
  char error[80];
  // This overload writes a text explaining the failure into the caller's buffer.
  EXPECT_EQ(ActorBaseGlobals::createActorOfType("CActor", error, sizeof error), nullptr);
  EXPECT_STREQ(error, "Can't create instance of abstract type CActor");

  // From a script: the class name and the world position.
  std::string listing =
      ".data 16\n.string \"CScripted\"\n.export C spawn \"void spawn()\"\nspawn:\n"
      "MOV fp[12], [D\"__t_data\"+0]\nMOV fp[16], #0x40000000\nMOV fp[20], zero\nMOV fp[24], #0xC0400000\n"
      "CALL #N\"@CActor createActorOfType(string,vector)\", zero, #8\nMOV [D\"__t_data\"+4], fp[8]\nRET\n";
  ASSERT_EQ(loadListing("t", listing), "");
  String e;
  // programList[1] is the program just loaded from the listing.
  int index = VM::createThread("void spawn()", 0, VM::programList[1], e);
  ASSERT_EQ(VM::processThreadSynchronously(index, e), 1) << e;
  uint32_t reference;
  std::memcpy(&reference, VM::data + VM::programList[1]->dataOffset + 4, 4);
  CActor* made = static_cast<CActor*>(VM::entityFromReference(reference));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->pos, CVector(2, 0, -3));
  EXPECT_EQ(made->setupState, 2);
  EXPECT_EQ(game.firstActor, made);
  // Deleting the actor also takes it out of the game's actor list.
  delete made;
  EXPECT_EQ(game.firstActor, nullptr);
}

TEST_F(ActorScript, CallbacksPassingTheActor) {
  CScripted actor;
  CEventCommand command("void (@CActor)", 4);
  CEventCondition condition("bool (@CActor)", 8);
  // A condition with nothing bound returns 0.
  EXPECT_EQ(actor.callEventConditionPassingThis(condition), 0);   // empty
  static uint32_t seen = 0;
  command.setNativeFunction([](uint8_t* frame) { seen = frameWord(frame, 0); });
  actor.callEventCommandPassingThis(command);
  EXPECT_EQ(seen, actor.scriptReference());
  // The result is at byte 0 and the actor reference at byte 4, so a nonzero actor yields 5.
  condition.setNativeFunction([](uint8_t* frame) { setFrameInt(frame, 0, frameWord(frame, 4) ? 5 : 6); });
  EXPECT_EQ(actor.callEventConditionPassingThis(condition), 5);
  CEventCondition missing("bool (@CActor)", 8);
  missing.setData("bool notExported(@CActor)");
  // With late binding off, a declaration that no export matches makes the call return -1. The flag
  // is restored afterwards so that later tests keep late binding.
  CEventBase::allowLateBinding = false;
  EXPECT_EQ(actor.callEventConditionPassingThis(missing), -1);
  CEventBase::allowLateBinding = true;
}
