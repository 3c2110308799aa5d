/*
 * Checks the entity class registry from end to end: its name hash, the class-type expression
 * evaluator and validator, and registration in which a child copies its parent's property table,
 * flags and network count. It also covers property address arithmetic, the limits on names,
 * classes and properties, creation by name with its error texts, and per-class file versions read
 * from a level's version list. The expression tests share a fixed three-class hierarchy, while the
 * creation and version tests use the global gActorClassRegistry filled by
 * registerTestEntityClasses. The version test sets every class back to its latest version at the
 * end for later tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../core/fatal_capture.h"
#include "core/memory_stream.h"
#include "framework/tagged_text.h"
#include "entity_test_classes.h"
#include "framework/entity_class_type.h"

using Registry = CEntityClassTypeRegistry;

// Case, underscores, spaces and punctuation all leave the hash unchanged, while any added or
// removed letter or digit changes it; an empty name hashes to 0.
TEST(EntityClassHash, IgnoresCaseAndEverythingButLettersAndDigits) {
  const int h = Registry::computeHash("CActorBase");
  for (const char* name : {"cactorbase", "CActor_Base", "CActor Base", "C-Actor.Base!"}) EXPECT_EQ(Registry::computeHash(name), h) << name;
  EXPECT_NE(Registry::computeHash("CActorBase2"), h);
  EXPECT_NE(Registry::computeHash("CActorBas"), h);
  EXPECT_EQ(Registry::computeHash(""), 0);
  // One step: c * 0x20001 + rotl(h, 7), 32-bit, over signed bytes.
  EXPECT_EQ(uint32_t(Registry::computeHash("a")), 97u * 0x20001u);
  EXPECT_EQ(uint32_t(Registry::computeHash("ab")), 98u * 0x20001u + ((97u * 0x20001u) << 7 | (97u * 0x20001u) >> 25));
}

namespace {
// gBase's parent is CEntity's entry, and gCharacter and gProp are both children of gBase, so gProp
// counts as CProp, CActorBase and CEntity, but not CCharacter.
int gVersion = 1;
CEntityClassType gBase("CActorBase", nullptr, &gVersion, 1, &CEntity::registryEntry, 4, nullptr);
CEntityClassType gCharacter("CCharacter", nullptr, &gVersion, 1, &gBase, 4, nullptr);
CEntityClassType gProp("CProp", nullptr, &gVersion, 1, &gBase, 4, nullptr);
}  // namespace

TEST(EntityClassExpression, TableOfCases) {
  // result is 1 for a match, 0 for no match and -1 for a syntax error. stopsAt is the character
  // the cursor must rest on afterwards, and 0 skips that check. For example, "CProp | CCharacter &
  // CWorld" on gProp runs left to right as (1 | 0) & 0 = 0.
  struct Row { const char* expression; const CEntityClassType* type; int result; char stopsAt; } rows[] = {
      {"CActorBase & !CCharacter", &gProp, 1, 0},
      {"CActorBase & !CCharacter", &gCharacter, 0, 0},
      {"!(CProp | CCharacter)", &gProp, 0, 0},
      {"~CProp", &gProp, 0, 0},
      {"*", &gProp, 1, 0},
      {"CEntity", &gCharacter, 1, 0},                        // ancestors count
      {"CProp | CCharacter & CWorld", &gProp, 0, 0},         // no precedence: (CProp | CCharacter) & CWorld
      {"CProp || CCharacter && CActorBase", &gProp, 1, 0},
      {"CWorld CProp", &gProp, 1, 0},                        // side by side: OR
      {"  cprop\t", &gProp, 1, 0},
      {"C_Prop", &gProp, 0, 0},                              // a name ends at '_': "C", then "_Prop"
      {"_CProp", &gProp, 0, 0},                              // a leading underscore is hashed
      {"CProp )", &gProp, 1, ')'},                           // stops at the ')'
      {"CProp &", &gProp, -1, 0},                            // missing operand
      {"(CProp", &gProp, -1, 0},
      {"#", &gProp, -1, '#'},
      {"CProp & #", &gProp, -1, '#'},
      {"!", &gProp, -1, 0},
      {"", &gProp, 0, 0},
  };
  for (const Row& row : rows) {
    // isOfTypeExp advances the cursor it is given, which is how the stopping character is checked.
    const char* cursor = row.expression;
    EXPECT_EQ(Registry::isOfTypeExp(row.type, cursor), row.result) << row.expression;
    if (row.stopsAt) {
      EXPECT_EQ(*cursor, row.stopsAt) << row.expression;
    }
  }
  // Validity is about syntax only: an unknown class name is valid, but empty, null or unbalanced
  // text is not.
  EXPECT_FALSE(Registry::isValidClassTypeExp(""));
  EXPECT_FALSE(Registry::isValidClassTypeExp(nullptr));
  EXPECT_TRUE(Registry::isValidClassTypeExp("CNoSuchClassAnywhere"));
  EXPECT_TRUE(Registry::isValidClassTypeExp("CProp | !(CCharacter & *)"));
  EXPECT_FALSE(Registry::isValidClassTypeExp("CProp &"));
  EXPECT_FALSE(Registry::isValidClassTypeExp("(CProp"));
}

namespace {
// Collects each red-text line as "channel: text" so the depth message can be counted and compared.
std::vector<std::string> gRed;
void captureRed(const char* channel, const char* text) { gRed.push_back(std::string(channel) + ": " + text); }

// Nesting up to the limit evaluates; one level more, or a script's few
// hundred thousand, is a syntax error with one debug line.
bool deepExpressionsAreSyntaxErrors() {
  // limit parentheses on each side, or limit '!' signs, still evaluate to 1; one more of either,
  // or hundreds of thousands, must give -1 and fail validation. Each such case logs exactly two
  // red lines, the first being the depth message.
  const int limit = Registry::kMaxClassTypeExpDepth;
  const std::string atLimit = std::string(size_t(limit), '(') + "CProp" + std::string(size_t(limit), ')');
  const std::string pastLimit = "(" + atLimit + ")";
  const std::string notsAtLimit = std::string(size_t(limit), '!') + "CProp";   // an even count: true
  const std::string hostile[] = {std::string(300000, '('), std::string(300000, '!') + "CProp",
                                 std::string(150000, '(') + std::string(150000, '~'), pastLimit, "!" + notsAtLimit};
  const char* cursor = atLimit.c_str();
  bool ok = Registry::isOfTypeExp(&gProp, cursor) == 1;
  cursor = notsAtLimit.c_str();
  ok = ok && Registry::isOfTypeExp(&gProp, cursor) == 1;
  // The capture hook is installed only around the hostile cases and cleared afterwards.
  gRedTextEcho = captureRed;
  for (const std::string& text : hostile) {
    gRed.clear();
    cursor = text.c_str();
    ok = ok && Registry::isOfTypeExp(&gProp, cursor) == -1 && !Registry::isValidClassTypeExp(text.c_str());
    ok = ok && gRed.size() == 2 && gRed[0] == "GENERAL: Class type expression nested deeper than 256 levels\n";
  }
  gRedTextEcho = nullptr;
  return ok;
}
}  // namespace

// In a child process: the old recursion ran out of stack.
TEST(EntityClassExpression, NestingIsBounded) {
  // The style is saved and restored around EXPECT_EXIT. The child exits with 0 only if every check
  // passed, so running out of stack fails this test without bringing down the runner.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");   // earlier tests may leave threads running
  EXPECT_EXIT(std::exit(deepExpressionsAreSyntaxErrors() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(EntityClassRegistry, RegistrationCopiesTheParentsTableFlagsAndNetworkCount) {
  int version = 1;
  CNetEntityClassType net;
  net.count = 2;
  CEntityClassType parent("CParentKind", nullptr, &version, 1, &CEntity::registryEntry, 8, &net);
  CEntityClassType child("CChildKind", nullptr, &version, 1, &parent, 8, nullptr);
  Registry registry(10);
  registry.registerEntityClassType(&parent);
  // The parent inherits before it adds its own properties, so when the child inherits later it
  // copies both of them, with their flags, offsets and indexes, before adding "Own" at index 2.
  parent.inheritFromParent();
  parent.flags |= 1;   // deprecated
  parent.add(CEntityProperty::eDataType_int, "Count", "count", 4, true, 4)->setFlag(CEntityProperty::eFlag_notWritten, true);
  parent.add(CEntityProperty::eDataType_float, "Speed", "speed", 8, true, 4);
  registry.registerEntityClassType(&child);
  child.inheritFromParent();
  child.add(CEntityProperty::eDataType_bool, "Own", "own", 12, true, 1);

  ASSERT_EQ(child.propertyCount, 3);
  EXPECT_STREQ(child.getPropertyByIndex(0)->key, "count");
  // Passing true for membership in add sets eFlag_member, and the copy keeps the notWritten flag
  // set on the parent.
  EXPECT_EQ(child.getPropertyByIndex(0)->flags, uint32_t(CEntityProperty::eFlag_member | CEntityProperty::eFlag_notWritten));
  EXPECT_EQ(child.getPropertyByIndex(1)->offset, 8u);
  EXPECT_EQ(child.getPropertyByIndex(2)->index, 2);
  EXPECT_EQ(child.flags & 1, 1);
  // The network count of 2 comes from the parent's CNetEntityClassType, since the child was given
  // none.
  EXPECT_EQ(child.getNumNetworkProperties(), 2);
  EXPECT_EQ(child.findPropertyByOffset(12)->index, 2);
  EXPECT_EQ(child.findPropertyByOffset(99), nullptr);
  // Look-ups go through the hash, so "cchild_kind" and "CParent_Kind" find the registered types.
  EXPECT_EQ(registry.findByClassName("cchild_kind"), &child);
  EXPECT_EQ(registry.findByHash(Registry::computeHash("CParent_Kind")), &parent);

  // Both a negative index and one past the last are fatal, with the class name in the message.
  EXPECT_EQ(fatalMessageOf([&] { child.getPropertyByIndex(3); }), "CChildKind Property Index 3 Out of Bounds");
  EXPECT_EQ(fatalMessageOf([&] { child.getPropertyByIndex(-1); }), "CChildKind Property Index -1 Out of Bounds");
}

TEST(EntityClassRegistry, PropertyAddressesByKind) {
  CEntityProperty row;
  row.setDefaults();
  EXPECT_EQ(row.dataType, -1);
  EXPECT_EQ(row.size, -1);
  // The entity address is only used for arithmetic: a member adds its offset to it (0x1000 + 0x20
  // = 0x1020), while a static or static pointer gives the raw offset 0x20.
  const CEntity* entity = reinterpret_cast<const CEntity*>(uintptr_t(0x1000));
  row.offset = 0x20;
  row.dataType = CEntityProperty::eDataType_int;
  EXPECT_EQ(row.getAs_void(entity), reinterpret_cast<void*>(0x20));   // a static
  row.setFlag(CEntityProperty::eFlag_member, true);
  EXPECT_EQ(row.getAs_void(entity), reinterpret_cast<void*>(0x1020));
  row.dataType = CEntityProperty::eDataType_staticPointer;
  EXPECT_EQ(row.getAs_void(entity), reinterpret_cast<void*>(0x20));
  // Data types 21 to 25 give an all-ones address even when the member flag is set.
  for (int type = 21; type <= 25; ++type) {
    row.dataType = type;
    EXPECT_EQ(row.getAs_void(entity), reinterpret_cast<void*>(~uintptr_t(0))) << type;
  }
  row.setFlag(CEntityProperty::eFlag_member, false);
  // Clearing the member flag leaves no flags set.
  EXPECT_EQ(row.flags, 0u);
}

TEST(EntityClassRegistry, LimitsOfNamesClassesAndProperties) {
  int version = 1;
  Registry registry(kEntityClassRegistryCapacity);
  std::vector<std::unique_ptr<CEntityClassType>> types;
  std::vector<std::string> names;
  // One name more than the registry holds. names[0] is 64 characters long and is kept, while
  // names[1] is 65 characters long and cannot be found or created.
  for (int i = 0; i <= kEntityClassRegistryCapacity; ++i) names.push_back("CKind" + std::to_string(i));
  names[0] = std::string(64, 'k');
  names[1] = std::string(65, 'q');
  for (int i = 0; i <= kEntityClassRegistryCapacity; ++i) {
    types.push_back(std::make_unique<CEntityClassType>(names[i].c_str(), &CTestOther::create, &version, 1,
                                                       &CEntity::registryEntry, 4, nullptr));
    registry.registerEntityClassType(types.back().get());
  }
  EXPECT_EQ(registry.count, kEntityClassRegistryCapacity);
  // With room for 170 classes, index 169 is the last one kept and index 170 is dropped without a
  // message.
  EXPECT_EQ(registry.findByClassName(names[169].c_str()), types[169].get());
  EXPECT_EQ(registry.findByClassName(names[170].c_str()), nullptr);   // the 171st was dropped silently
  EXPECT_EQ(registry.findByClassName(names[0].c_str()), types[0].get());
  EXPECT_EQ(registry.findByClassName(names[1].c_str()), nullptr);     // 65 characters
  String error;
  EXPECT_EQ(registry.createByClassName(names[1].c_str(), error), nullptr);
  EXPECT_EQ(std::string(error), "Can't create entity of unknown class type: " + names[1]);

  CEntityClassType big("CBig", nullptr, &version, 1, &CEntity::registryEntry, 4, nullptr);
  // kMaxEntityProperties adds succeed; the next one is fatal and leaves the count unchanged.
  for (int i = 0; i < kMaxEntityProperties; ++i) ASSERT_NE(big.add(0, "l", "k", 0, true, 4), nullptr);
  EXPECT_EQ(fatalMessageOf([&] { big.add(0, "l", "k", 0, true, 4); }),
            "CEntityClassType::addMember - Too many entity properties!");
  EXPECT_EQ(big.propertyCount, kMaxEntityProperties);
}

TEST(EntityClassRegistry, CreationByNameAndItsThreeMessages) {
  registerTestEntityClasses();
  String error;
  // A null name returns null and leaves error empty, while an unknown name or an abstract class
  // each set a message.
  EXPECT_EQ(gActorClassRegistry->createByClassName(nullptr, error), nullptr);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(gActorClassRegistry->createByClassName("CNoSuchThing", error), nullptr);
  EXPECT_STREQ(error, "Can't create entity of unknown class type: CNoSuchThing");
  // "CActor_Base" hashes to CActorBase, which cannot be created because it is abstract.
  EXPECT_EQ(gActorClassRegistry->createByClassName("CActor_Base", error), nullptr);
  EXPECT_STREQ(error, "Can't create instance of abstract type CActorBase");
  int version = 1;
  // A factory that returns null produces the out-of-memory message.
  CEntityClassType broke("CBroke", [] { return static_cast<CEntity*>(nullptr); }, &version, 1, &CEntity::registryEntry, 4,
                         nullptr);
  EXPECT_EQ(gActorClassRegistry->createByClassType(&broke, error), nullptr);
  EXPECT_STREQ(error, "Not enough memory to create an instance of CBroke");
  // The error is cleared so the isEmpty check below shows that a successful creation writes no
  // message.
  error.empty();
  CEntity* thing = gActorClassRegistry->createByClassName("ctestthing", error);
  ASSERT_NE(thing, nullptr);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_STREQ(thing->getClassName(), "CTestThing");
  EXPECT_EQ(thing->getMemorySizeInBytes(), int(sizeof(CTestThing)));
  delete thing;
}

namespace {
// Wraps the text in a memory stream and reader, then reads it as a version list into the global
// registry.
bool readVersions(const char* text, String& error) {
  CInStreamMemory in(text, int(std::strlen(text)));
  CReader reader(in);
  return gActorClassRegistry->readClassTypeVersions(reader, error);
}
}  // namespace

TEST(EntityClassRegistry, FileVersionsFromALevelsVersionList) {
  registerTestEntityClasses();
  // Latest versions are 3 for CTestThing and 8 for CActorBase. Reading a list sets each listed
  // class, skips unknown names, and is not stopped by them.
  gActorClassRegistry->goLatestFileVersions();
  EXPECT_EQ(CTestThing::fileVersion, 3);
  EXPECT_EQ(CActorBase::fileVersion, 8);
  String error;
  EXPECT_TRUE(readVersions("<versions>\n CTestThing = 2\n CNeverHeardOf = 4\n CActorBase = 7\n</versions>\n", error));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(CTestThing::fileVersion, 2);
  EXPECT_EQ(CActorBase::fileVersion, 7);
  EXPECT_EQ(CTestOther::fileVersion, 1);   // absent from the list
  // Too new: the message, version 1, and reading goes on.
  EXPECT_TRUE(readVersions("<versions>\n CTestThing = 9\n CActorBase = 5\n</versions>\n", error));
  EXPECT_STREQ(error, "Class type CTestThing is saved in version 9, but the latest version this .EXE supports is 3!");
  EXPECT_EQ(CTestThing::fileVersion, 1);
  EXPECT_EQ(CActorBase::fileVersion, 5);
  EXPECT_FALSE(readVersions("<versions>\n CTestThing = x\n</versions>\n", error));
  // Original versions bring CActorBase back to 1, and then latest versions are restored for the
  // tests that follow.
  gActorClassRegistry->goOriginalFileVersions();
  EXPECT_EQ(CActorBase::fileVersion, 1);
  gActorClassRegistry->goLatestFileVersions();
}
