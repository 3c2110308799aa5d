/*
 * Tests the entity layer: every property type written as a level-text block and read back, key
 * matching and error texts, copying from a template, class casts, handle slots with serials,
 * packed network handles, half-float packing and script references to entities. The helpers write
 * a block through CWriter, tagged with the class name, and read it back through CReader, so each
 * test handles text in the form a level file holds. Tests call registerTestEntityClasses first so
 * the class property rows exist. The handle tests share one handle factory, so slots taken or
 * freed in one test change the freeHead and the serials that later tests see.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../core/fatal_capture.h"
#include "core/memory_stream.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "entity_test_classes.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "vm_test_util.h"

using VM = VelmorVirtualMachine;

namespace {

// A game that holds one actor, so an HActor written as "actor = Hero" can be resolved back to that
// actor by name when it is read.
class HeroGame : public CGameBase {
public:
  HeroGame() { addActorToList(&hero); }   // found by name through the game's index
  CTestActor hero;
};

// Writes the entity as one block tagged with its class name and returns the text. When ok is
// given, a failed writeText is reported through it instead of failing the test, so a test can
// expect that failure.
std::string writeEntity(CEntity& entity, bool* ok = nullptr) {
  COutStreamMemory out;
  String error;
  bool written;
  {
    CWriter writer(out);
    EXPECT_TRUE(writer.beginBlock(entity.getClassName(), error));
    written = entity.writeText(writer, error);
    EXPECT_TRUE(writer.endBlock(error));
  }
  if (ok) *ok = written;
  else EXPECT_TRUE(written) << error;
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
}

// Reads `text` (one block) into the entity as the level loader does; returns the error text.
std::string readEntity(CEntity& entity, const std::string& text, bool expectOk = true) {
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  String error;
  // Opens the block first, so readText starts inside it at the first key.
  EXPECT_TRUE(reader.beginBlock(nullptr, error));
  // With expectOk false, an error test still passes while readText fails, and the error text is
  // returned for the caller to compare.
  EXPECT_EQ(entity.readText(reader, error), expectOk) << error;
  return std::string(error);
}

// Gives every property a value other than its default, so a round trip that drops any one of them
// shows up. "fifteen chars.." is 15 characters, which with the terminator fills all 16 bytes of
// text.
void fill(CTestThing& t, CActor* hero) {
  t.i = -42;
  t.u = 4000000000u;
  t.f = 0.5f;
  t.b = true;
  std::strcpy(t.text, "fifteen chars..");
  t.actor = HActor(hero);
  t.s = "a string";
  t.v.set(1.0f, -2.0f, 0.5f);
  t.angles.set(0.1f, 0.2f, -0.3f);
  t.command.setData("void onUse()");
  t.condition.setData("true");
  t.model.setModelName("crate.smb");
  t.skinned.setModelName("hero.dfm");
  t.texture.setName("ui\\cursorActive");
  t.colour.type = 1;
  t.colour.keys.add() = {0.0f, 1.0f, 1.0f, 0.5f, 0.25f};
  t.colour.keys.add() = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  t.depotTag.tag = "HELLO_1";
  // Section is set even though its row is never written, so a copy that shows 0 proves it did not
  // travel.
  t.section = 7;
}

void expectSameProperties(const CTestThing& a, const CTestThing& b) {
  EXPECT_EQ(a.i, b.i);
  EXPECT_EQ(a.u, b.u);
  EXPECT_EQ(a.f, b.f);
  EXPECT_EQ(a.b, b.b);
  EXPECT_STREQ(a.text, b.text);
  EXPECT_EQ(a.actor.ptr(), b.actor.ptr());
  EXPECT_STREQ(a.s, b.s);
  EXPECT_EQ(a.v, b.v);
  // Angles are compared within 1e-5 because the text holds them in degrees to six significant
  // digits: 0.2 radians is written as 11.4592.
  EXPECT_NEAR(a.angles.pitch, b.angles.pitch, 1e-5);
  EXPECT_NEAR(a.angles.heading, b.angles.heading, 1e-5);
  EXPECT_NEAR(a.angles.bank, b.angles.bank, 1e-5);
  EXPECT_STREQ(a.command.functionName(), b.command.functionName());
  EXPECT_STREQ(a.condition.functionName(), b.condition.functionName());
  EXPECT_STREQ(a.model.modelName, b.model.modelName);
  EXPECT_STREQ(a.skinned.modelName, b.skinned.modelName);
  EXPECT_STREQ(a.texture.name, b.texture.name);
  EXPECT_EQ(a.colour.type, b.colour.type);
  // ASSERT rather than EXPECT, so the loop below never indexes past the shorter key list.
  ASSERT_EQ(a.colour.keys.n(), b.colour.keys.n());
  for (int i = 0; i < a.colour.keys.n(); ++i) {
    EXPECT_EQ(a.colour.keys[i].time, b.colour.keys[i].time);
    EXPECT_EQ(a.colour.keys[i].g, b.colour.keys[i].g);
    EXPECT_EQ(a.colour.keys[i].b, b.colour.keys[i].b);
  }
  EXPECT_STREQ(a.depotTag.tag, b.depotTag.tag);
}

// A class with a row of a type that has no text form.
class CTestOdd : public CEntity {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  int value = 0;
};
int CTestOdd::fileVersion = 1;
// Has no create function and no property rows of its own; ErrorTexts gives it a single row of a
// type that has no text form.
CEntityClassType CTestOdd::registryEntry("CTestOdd", nullptr, &CTestOdd::fileVersion, 1, &CEntity::registryEntry, 8,
                                         nullptr);

}  // namespace

TEST(EntityText, EveryTypeRoundTripsThroughLevelText) {
  registerTestEntityClasses();
  HeroGame game;
  std::strcpy(game.hero.name, "Hero");
  CTestThing original, copy;
  fill(original, &game.hero);
  // The static is set before writing and cleared before reading, so a final value of 12 can only
  // come from the text.
  CTestThing::staticValue = 12;
  std::string text = writeEntity(original);
  // An actor handle is written as the name of the actor it points to.
  EXPECT_NE(text.find("actor = Hero\n"), std::string::npos) << text;
  EXPECT_NE(text.find("angles = 11.4592, 5.72958, -17.1887\n"), std::string::npos) << text;
  EXPECT_NE(text.find("staticValue = 12\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("section"), std::string::npos) << text;   // flag 2
  EXPECT_EQ(text.find("rpc"), std::string::npos) << text;       // remote calls and markers have no text
  EXPECT_EQ(text.find("group"), std::string::npos) << text;

  CTestThing::staticValue = 0;
  EXPECT_EQ(readEntity(copy, text), "");
  expectSameProperties(original, copy);
  EXPECT_EQ(copy.section, 0);
  EXPECT_EQ(CTestThing::staticValue, 12);
}

TEST(EntityText, KeysIgnoreCaseUnknownDataIsSkippedAndFlagTwoRowsAreRead) {
  registerTestEntityClasses();
  CTestThing t;
  // "I" and "SECTION" match i and section whatever their case. The unknown key and the whole
  // nested Sub block, with Deeper inside it, are skipped, so the i = 99 inside Sub does not
  // overwrite i, which stays 5.
  EXPECT_EQ(readEntity(t, "<CTestThing>\n I = 5\n mystery = 1\n <Sub>\n  i = 99\n  <Deeper>\n  </Deeper>\n </Sub>\n"
                          " SECTION = 3\n F = 2.5\n</CTestThing>\n"),
            "");
  EXPECT_EQ(t.i, 5);
  EXPECT_EQ(t.section, 3);
  EXPECT_EQ(t.f, 2.5f);
}

TEST(EntityText, ErrorTexts) {
  registerTestEntityClasses();
  CTestThing t;
  // A value that cannot be parsed fails with a message naming the key.
  EXPECT_EQ(readEntity(t, "<CTestThing>\n i = a\"b\n</CTestThing>\n", false), "Failed to read property with tag (i).");
  EXPECT_EQ(readEntity(t, "<CTestThing>\n i = 1\n !!\n</CTestThing>\n", false),
            "Unknown data in middle of actor definition");
  // The read stops at the bad line, but i was set from the line before it, so i keeps 1.
  EXPECT_EQ(t.i, 1);
  EXPECT_EQ(readEntity(t, "<CTestThing>\n actor = Nobody\n</CTestThing>\n", false), "Failed to find actor (Nobody)");

  // Clearing the count first leaves the added row as the only one, even when this test runs more
  // than once in the same process.
  CTestOdd::registryEntry.propertyCount = 0;
  CTestOdd::registryEntry.add(CEntityProperty::eDataType_none, "Odd", "odd", 0, true, 4);
  CTestOdd odd;
  EXPECT_EQ(readEntity(odd, "<CTestOdd>\n odd = 1\n</CTestOdd>\n", false),
            "Some one forgot to handle one of the new types. Please report!");
  bool ok = true;
  writeEntity(odd, &ok);
  EXPECT_FALSE(ok);
}

TEST(EntityCopy, TemplatePropertiesReachTheCopy) {
  registerTestEntityClasses();
  HeroGame game;
  std::strcpy(game.hero.name, "Hero");
  CTestThing original;
  fill(original, &game.hero);
  original.m_localRole = 1;
  // Pre-filled so the check below shows that a successful create clears the error buffer.
  char error[64] = "untouched";
  std::unique_ptr<CEntity> copy(original.createFromTemplate(error, sizeof error));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(error, "");
  EXPECT_EQ(copy->m_templateSource, &original);
  expectSameProperties(original, *static_cast<CTestThing*>(copy.get()));
  EXPECT_EQ(static_cast<CTestThing*>(copy.get())->section, 0);   // not written, so not copied

  // A dynamic copy takes the properties (i is -42) but not the template's local role.
  std::unique_ptr<CEntity> dynamic(CEntity::createDynamic(&original, nullptr));
  ASSERT_NE(dynamic, nullptr);
  EXPECT_EQ(dynamic->m_localRole, 0);
  EXPECT_EQ(static_cast<CTestThing*>(dynamic.get())->i, -42);

  CTestOther other;
  // Copying fails for a class other than the source's and for null.
  EXPECT_FALSE(original.copyProperties(&other));
  EXPECT_FALSE(original.copyProperties(nullptr));

  char small[16];
  EXPECT_EQ(game.hero.createFromTemplate(small, sizeof small), nullptr);   // abstract
  // CTestActor's registry entry has no create function. The message is cut to fit the 16-byte
  // buffer: "Can't create in" is 15 characters plus the terminator.
  EXPECT_STREQ(small, "Can't create in");
  EXPECT_EQ(CEntity::createDynamic(nullptr, small, sizeof small), nullptr);
}

TEST(EntityClassTests, CastAndIsOfType) {
  registerTestEntityClasses();
  CTestActor actor;
  // A null entity casts to null. Casting to an ancestor's hash gives back the same pointer, and
  // casting to an unrelated class gives null.
  EXPECT_EQ(CEntity::cast(static_cast<CEntity*>(nullptr), CActor::registryEntry.nameHash), nullptr);
  EXPECT_EQ(CEntity::cast(&actor, CActorBase::registryEntry.nameHash), &actor);
  EXPECT_EQ(CEntity::cast(&actor, CTestThing::registryEntry.nameHash), nullptr);
  // isOfType parses an expression with & and !; a trailing & with nothing after it is false, as is
  // a null expression.
  EXPECT_TRUE(actor.isOfType("CActorBase & !CTestThing"));
  EXPECT_FALSE(actor.isOfType("CActorBase &"));
  EXPECT_FALSE(actor.isOfType(nullptr));
  EXPECT_TRUE(actor.isOfTypeHash(CEntity::registryEntry.nameHash));
  actor.m_localRole = 3;
  // A remote setup leaves the template source null, a local setup points it at the entity itself,
  // and the local role set before is kept.
  actor.setupNetworking(eNetCreateMode_Remote);
  EXPECT_EQ(actor.m_templateSource, nullptr);
  actor.setupNetworking(eNetCreateMode_Local);
  EXPECT_EQ(actor.m_templateSource, &actor);
  EXPECT_EQ(actor.getLocalRole(), 3);
}

// ---- handles --------------------------------------------------------------------

TEST(EntityHandles, StaleHandlesResolveToNull) {
  auto first = std::make_unique<CTestOther>();
  // A constructed entity holds a non-zero slot index; 0 is what an unregistered entity shows.
  EXPECT_NE(first->m_handleIndex, 0);
  CEntityHandleBase handle(first.get());
  EXPECT_EQ(handle.ptr(), first.get());
  const uint16_t index = first->m_handleIndex;
  first.reset();
  // The handle holds the index and serial, not just the pointer, so once the entity is gone it
  // resolves to null.
  EXPECT_EQ(handle.ptr(), nullptr);
  CTestOther second;   // the released slot is handed out next
  EXPECT_EQ(second.m_handleIndex, index);
  // The slot is reused but under a new serial, so the old handle still resolves to null.
  EXPECT_EQ(handle.ptr(), nullptr);
  EXPECT_EQ(CEntityHandleBase(nullptr).ptr(), nullptr);
  EXPECT_EQ(CEntityHandleBase().ptr(), nullptr);
}

TEST(EntityHandles, UnregisterMeEmptiesHandlesAndTheDestructorFreesNothingMore) {
  CEntityHandleFactory* factory = CEntityHandleBase::getFactory();
  auto entity = std::make_unique<CTestOther>();
  CEntityHandleBase handle(entity.get());
  entity->unregisterMe();
  EXPECT_EQ(handle.ptr(), nullptr);
  EXPECT_EQ(entity->m_handleIndex, 0);
  EXPECT_EQ(entity->m_handleSerial, 0);
  const int used = factory->usedSlots();
  const uint16_t head = factory->freeHead;
  entity.reset();
  // unregisterMe already released the slot, so the destructor leaves the used count and the free
  // list head as they were.
  EXPECT_EQ(factory->usedSlots(), used);
  EXPECT_EQ(factory->freeHead, head);
}

TEST(EntityHandles, SerialSkipsZero) {
  CEntityHandleFactory* factory = CEntityHandleBase::getFactory();
  // Changes the shared factory, so every later entity's serial follows from here. The first entity
  // takes 65535; the next wraps past 0, the serial an unregistered entity shows, to 1.
  factory->nextSerial = 65535;
  CTestOther last, wrapped;
  EXPECT_EQ(last.m_handleSerial, 65535);
  EXPECT_EQ(wrapped.m_handleSerial, 1);
}

TEST(EntityHandles, The7999thEntityFitsAndThe8000thIsFatal) {
  CEntityHandleFactory* factory = CEntityHandleBase::getFactory();
  std::vector<std::unique_ptr<CTestOther>> entities;
  while (factory->usedSlots() < kMaxEntities - 1) entities.push_back(std::make_unique<CTestOther>());
  // 65535 in freeHead marks an empty free list.
  EXPECT_EQ(factory->freeHead, 65535);
  EXPECT_EQ(fatalMessageOf([&] { CTestOther extra; }), "Out of handle slots - increase kMaxEntities");
  // Last in, first reused.
  const uint16_t index = entities[100]->m_handleIndex;
  entities[100].reset();
  // A freed slot goes to the head of the free list, so the next entity made takes it.
  EXPECT_EQ(factory->freeHead, index);
  CTestOther again;
  EXPECT_EQ(again.m_handleIndex, index);
}

TEST(EntityHandles, NetHActorPacksIndexAndSerial) {
  registerTestEntityClasses();
  auto actor = std::make_unique<CTestActor>();
  NetHActor net(actor.get());
  // Index in the high 16 bits, serial in the low: index 3 with serial 5 packs to 3 * 65536 + 5 =
  // 196613.
  EXPECT_EQ(net.packed, int32_t(actor->m_handleIndex) * 65536 + actor->m_handleSerial);
  EXPECT_EQ(net.isNetHandle, 0);
  EXPECT_EQ(net.getPtr(), actor.get());
  EXPECT_EQ(HActor(actor.get()).ptr(), actor.get());
  NetHActor asNetwork = net;
  asNetwork.isNetHandle = 1;
  // With isNetHandle set, the value is not looked up as a local slot, so getPtr gives null.
  EXPECT_EQ(asNetwork.getPtr(), nullptr);
  EXPECT_EQ(NetHActor().getPtr(), nullptr);
  EXPECT_EQ(NetHActor(nullptr).packed, 0);
  CTestOther other;   // not an actor: an actor handle to it reads as null
  NetHActor forged;
  forged.packed = int32_t(other.m_handleIndex) * 65536 + other.m_handleSerial;
  EXPECT_EQ(forged.getPtr(), nullptr);
  actor.reset();
  EXPECT_EQ(net.getPtr(), nullptr);
}

TEST(EntityNetwork, HalfFloatPackingSixBytesEachWay) {
  registerTestEntityClasses();
  CTestThing thing;
  thing.v.set(1.0f, -2.0f, 0.5f);
  thing.angles.set(0.25f, -1.5f, 3.0f);
  CSynchronizedProperty vector, angles;
  vector.index = 7;
  angles.index = 8;
  // The packers read the property row at the given index, so this guards that index 7 still names
  // v.
  ASSERT_EQ(CTestThing::registryEntry.getPropertyByIndex(7)->dataType, CEntityProperty::eDataType_CVector);
  uint8_t bytes[6];
  EXPECT_EQ(CVector_16BitPack(&thing, &vector, bytes), 6);
  const uint8_t expected[6] = {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x38};   // 1, -2, 0.5 as halves, little-endian
  EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);
  CVector v(9, 9, 9);
  // v starts at 9s, so equality proves all three components were unpacked.
  EXPECT_EQ(CVector_16BitUnpack(&thing, &vector, bytes, &v), 6);
  EXPECT_EQ(v, CVector(1.0f, -2.0f, 0.5f));
  // 0.25, -1.5 and 3.0 are exact as half floats, so the unpacked angles compare equal to the
  // originals.
  EXPECT_EQ(CEulerAngles_16BitPack(&thing, &angles, bytes), 6);
  CEulerAngles a(0, 0, 0);
  EXPECT_EQ(CEulerAngles_16BitUnpack(&thing, &angles, bytes, &a), 6);
  EXPECT_EQ(a, thing.angles);
  CSynchronizedProperty outside;
  outside.index = 200;
  // An index past the class's rows is fatal, with the class name and the index in the message.
  EXPECT_EQ(fatalMessageOf([&] { CVector_16BitPack(&thing, &outside, bytes); }),
            "CTestThing Property Index 200 Out of Bounds");

  // Bit n lives in word n / 32, counted from the high bit: bit 0 gives 0x80000000 in word 0, and
  // bit 33 gives 0x40000000 in word 1.
  setEntityPropertyBit(thing.m_syncBits, 0);
  setEntityPropertyBit(thing.m_syncBits, 33);
  EXPECT_EQ(thing.m_syncBits[0], 0x80000000u);
  EXPECT_EQ(thing.m_syncBits[1], 0x40000000u);
  EXPECT_TRUE(entityPropertyBit(thing.m_syncBits, 33));
  EXPECT_FALSE(vector_generic_shouldUpdate(&thing, &vector, 0.0f, 0, 0.0f, 0));   // no transport
  // An entity that was never networked packs its net handle to -1.
  EXPECT_EQ(thing.m_netHandle.pack(), -1);
}

// ---- entities in scripts ------------------------------------------------------------

namespace {
// Registers a native member poke on CTestThing and loads a listing with two exported functions:
// cast writes the cast of the stored object word to data+4, and poke passes that word as the
// object of the native call and stores its result at data+4.
class EntityScript : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    registerTestEntityClasses();
    // When frameThis finds no CTestThing, the body does nothing; the run then ends with -10 and
    // the "called on NULL object" message, as the tests below expect.
    VM::exportNativeFunction("CTestThing", "int poke()", [](uint8_t* f) {
      if (CTestThing* thing = frameThis<CTestThing>(f, 4, "poke")) setFrameInt(f, 0, ++thing->i);
    });
    char hash[32];
    // The class name hash is given to CAST as an immediate operand in the form #<number>.
    std::snprintf(hash, sizeof hash, "#%d", CTestThing::registryEntry.nameHash);
    // [data+8]: the object word a test stores; [data+4]: the result.
    std::string listing = std::string(".data 16\n") +
                          ".export C cast \"void cast()\"\ncast:\nCAST [D\"__t_data\"+4], [D\"__t_data\"+8], " + hash +
                          "\nRET\n"
                          ".export C poke \"void poke()\"\npoke:\nMOV fp[12], [D\"__t_data\"+8]\n"
                          "CALL #N\"int CTestThing::poke{@CTestThing}()\", zero, #8\nMOV [D\"__t_data\"+4], fp[8]\nRET\n";
    ASSERT_EQ(loadListing("t", listing), "");
  }
  // programList[1] is taken as the listing loaded in SetUp; word reads an int at an offset in its
  // data.
  int32_t word(int offset) {
    int32_t v;
    std::memcpy(&v, VM::data + VM::programList[1]->dataOffset + offset, 4);
    return v;
  }
  void setObject(uint32_t reference) { std::memcpy(VM::data + VM::programList[1]->dataOffset + 8, &reference, 4); }
  int run(const char* function, std::string& message) {
    String error;
    int index = VM::createThread(function, 0, VM::programList[1], error);
    EXPECT_GE(index, 0);
    int result = VM::processThreadSynchronously(index, error);
    // A thread left active is killed, so it cannot carry into the next run.
    if (VM::thread(index).isActive()) VM::killThread(index);
    message = std::string(error);
    return result;
  }
};
}  // namespace

TEST_F(EntityScript, ReferencesCastAndMemberNativesSeeLiveEntitiesOnly) {
  auto thing = std::make_unique<CTestThing>();
  CTestOther other;
  const uint32_t reference = thing->scriptReference();
  ASSERT_NE(reference, 0u);
  // A second request gives the same reference for the same entity.
  EXPECT_EQ(thing->scriptReference(), reference);
  EXPECT_EQ(VM::entityFromReference(reference), thing.get());
  std::string message;

  setObject(reference);
  EXPECT_EQ(run("void cast()", message), 1);
  // For a CTestThing, the cast gives back the reference itself.
  EXPECT_EQ(uint32_t(word(4)), reference);
  EXPECT_EQ(run("void poke()", message), 1) << message;
  // poke increments i from 0 to 1 and returns the new value.
  EXPECT_EQ(word(4), 1);
  EXPECT_EQ(thing->i, 1);

  setObject(other.scriptReference());   // another class
  EXPECT_EQ(run("void cast()", message), 1);
  EXPECT_EQ(word(4), 0);
  EXPECT_EQ(run("void poke()", message), -10);
  EXPECT_EQ(message, "CTestThing::poke - called on NULL object");

  thing.reset();   // a reference kept by a script reads as null once the entity is gone
  setObject(reference);
  EXPECT_EQ(VM::entityFromReference(reference), nullptr);
  EXPECT_EQ(run("void cast()", message), 1);
  EXPECT_EQ(word(4), 0);
  EXPECT_EQ(run("void poke()", message), -10);
  EXPECT_EQ(message, "CTestThing::poke - called on NULL object");

  CTestThing unregistered;
  const uint32_t early = unregistered.scriptReference();
  unregistered.unregisterMe();
  // unregisterMe also ends the reference, not just the handles.
  EXPECT_EQ(VM::entityFromReference(early), nullptr);
}

// A reference from an earlier run of the machine is never taken for this one's.
TEST(EntityScriptReference, SurvivesARestartOfTheMachine) {
  CTestOther entity;
  VM::init();
  // The entity exists before the machine starts, and its reference is taken only after init.
  const uint32_t first = entity.scriptReference();
  VM::kill();
  VM::init();
  CTestOther squatter;
  const uint32_t squatted = squatter.scriptReference();
  EXPECT_EQ(squatted, first);   // the same slot, now another entity's
  const uint32_t second = entity.scriptReference();
  EXPECT_NE(second, squatted);
  // After a restart the entity is given a new reference that still resolves to it.
  EXPECT_EQ(VM::entityFromReference(second), &entity);
  VM::kill();
}
