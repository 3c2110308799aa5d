/*
 * Tests the loader for binary physics files. Files are built with the writer tool, then read in
 * one of three ways: through the cached lookup getPhysicsFile over a mounted test tree, through
 * the package handler, or straight from memory with CPhysicsFile::loadBinary. Broken structure,
 * such as a toss name naming a later definition, a negative property index or a wrong version
 * word, ends the program and is checked with death tests. Truncation and out-of-range indices make
 * loading return false with a message. The other tests cover the cache's capacity, lookups in
 * another letter case, and which effect failures only warn and which fail the file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "host/disc_test_tree.h"
#include "physics/physics_object_def.h"
#include "physics/physics_object_props.h"
#include "tools/phys2b_writer.h"

namespace {

class Phys2bTest : public testing::Test {
protected:
  // Clears the manager's file cache after every test, so files cached by one test are not found by
  // the next.
  void TearDown() override { resetPhysicsManager(); }
  // Stores the written bytes under physics/<name>.phys2b in the test tree. Every test here adds
  // its files before calling tree.mount().
  void put(const std::string& name, const SPhys2bFile& file) {
    tree.add("physics/" + name + ".phys2b", writePhys2bFile(file));
  }
  // Loads the bytes as the file `name` without caching it.
  static bool load(const std::vector<uint8_t>& bytes, String& error, const char* name = "crate") {
    // A local file object that never enters the cache, so these loads leave physicsFileCacheCount
    // unchanged. Its name appears in the loader's messages, as in "Physics file 'crate'".
    CPhysicsFile file;
    file.name = name;
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    return file.loadBinary(in, error);
  }
  // error and warnings are shared by every call in a test. A failing call leaves its text in error
  // for the next assertion to read.
  DiscTestTree tree;
  String error;
  CStrList warnings;
};

// Definitions A then B; B's two components: one tossed into A (named in
// another letter case), one with no toss definition.
SPhys2bFile twoDefinitions() {
  SPhys2bFile f = makeSimplePhys2b("A");
  // B starts as a copy of A's single definition, so it has the same collision part, logical part
  // and property index.
  SPhys2bDefinition b = f.definitions[0];
  b.name = "B";
  b.components.resize(2);
  // A lower-case "a" still resolves to definition A, which shows that toss names are matched
  // regardless of letter case.
  b.components[0].tossName = "a";
  b.components[0].damageStages = 3;
  b.components[0].gibSetIndex = -1;
  // The test expects getAnchorType() to return 2 for these flags.
  b.components[0].flags = 6;
  b.components[1].neighbours = {0};
  b.hitPointThreshold = 12.5f;
  b.mass.mass = 2.5f;
  // filler and fourth are loaded as written. The test reads fourth back through the bytes of
  // mass.c[3].
  b.mass.filler[0] = 0xAB;
  b.mass.fourth = 0x01020304;
  b.mass.inertia[5] = 7.0f;
  b.collisionParts[0].info.material = 14;
  b.collisionParts[0].info.groundType = 3;
  b.collisionParts[0].info.centre[1] = 1.5f;
  // B is pushed after A, so the file holds A then B and B is the last record.
  f.definitions.push_back(b);
  f.properties[0].gravityScale = 0.25f;
  return f;
}

TEST_F(Phys2bTest, TheLastRecordIsDefinitionZeroAndTossNamesReachEarlierOnes) {
  put("crate", twoDefinitions());
  ASSERT_TRUE(tree.mount());
  CPhysicsFile* file = getPhysicsFile("crate", error, warnings);
  ASSERT_NE(file, nullptr) << static_cast<const char*>(error);
  ASSERT_EQ(file->definitions.n(), 2);
  // The last record written, B, becomes definitions[0]. A moves to index 1.
  const CPhysicsObjectDefinition& b = file->definitions[0];
  EXPECT_STREQ(b.name, "B");
  EXPECT_STREQ(file->definitions[1].name, "A");
  // A definition lookup by file name returns definition zero, not the first one written.
  EXPECT_EQ(getPhysicsObjectDefinition("crate", error, warnings), &b);
  ASSERT_EQ(b.components.n(), 2);
  // B's first toss name resolves to A, which was written before it. The second component names
  // nothing and gets null.
  EXPECT_EQ(b.components[0].tossDefinition, &file->definitions[1]);
  EXPECT_EQ(b.components[1].tossDefinition, nullptr);
  EXPECT_EQ(b.components[0].damageStages, 3);
  EXPECT_EQ(b.components[0].gibSetIndex, -1);
  EXPECT_EQ(b.components[0].getAnchorType(), 2);
  EXPECT_EQ(b.components[1].neighbourCount, 1);
  EXPECT_FLOAT_EQ(b.hitPointThreshold, 12.5f);
  EXPECT_FLOAT_EQ(b.mass.mass, 2.5f);
  EXPECT_EQ(b.mass.filler[0], 0xABu);   // kept as stored
  uint32_t fourth;
  // memcpy copies the four bytes without reinterpreting a float as an integer.
  std::memcpy(&fourth, &b.mass.c[3], 4);
  EXPECT_EQ(fourth, 0x01020304u);
  EXPECT_FLOAT_EQ(b.mass.I[5], 7.0f);
  const SGeomInfo& info = b.collisionParts[0].info;
  EXPECT_EQ(info.type, eGeomTypeBox);
  EXPECT_EQ(info.material, 14);
  EXPECT_EQ(info.groundType, 3);
  EXPECT_EQ(info.size, CVector(2, 1, 3));
  // Boxes: the collision part's box, centred at its centre.
  EXPECT_EQ(b.boundingBox.min, CVector(-1, 1, -1.5f));
  // The part's size (2,1,3) halves to (1,0.5,1.5) around its centre (0,1.5,0), giving min
  // (-1,1,-1.5) and max (1,2,1.5).
  EXPECT_EQ(b.boundingBox.max, CVector(1, 2, 1.5f));
  EXPECT_EQ(b.logicalParts[0].flags, CPhysicsObjectLogicalPart::kHasCollisionParts);
  EXPECT_EQ(b.components[0].boundingBox.max, CVector(1, 2, 1.5f));
  ASSERT_EQ(file->properties.n(), 1);
  EXPECT_FLOAT_EQ(file->properties[0].gravityScale, 0.25f);
  // thirdValue reads back as -1, the same value as the CPhysicsObjectProperties default.
  EXPECT_FLOAT_EQ(file->properties[0].thirdValue, -1.0f);

  // Asked again in another letter case: the same file.
  EXPECT_EQ(getPhysicsFile("CRATE", error, warnings), file);
  // The second lookup, in another letter case, added no entry to the cache.
  EXPECT_EQ(physicsFileCacheCount, 1);
}

TEST_F(Phys2bTest, BrokenStructureStopsTheProgram) {
  SPhys2bFile forward = twoDefinitions();
  // A, written first, now names B, which comes later. Only earlier definitions can be reached, so
  // this reference fails.
  forward.definitions[0].components[0].tossName = "B";   // A, written first, names B
  // B's toss name is cleared so the forward reference is the only fault in this case.
  forward.definitions[1].components[0].tossName = "";
  SPhys2bFile negative = makeSimplePhys2b("crate");
  negative.definitions[0].propertiesIndex = -2;
  const struct {
    SPhys2bFile file;
    uint32_t versions[3];
    const char* fatal;
  } cases[] = {
      {forward, {7, 4, 1}, "Can't find object def 'B' referenced by object 'A'"},
      {negative, {7, 4, 1}, "Invalid object def 'crate' properties index '-2'"},
      {makeSimplePhys2b("x"), {6, 4, 1}, "Incorrect file version 6 - current version is 7"},
      {makeSimplePhys2b("x"), {7, 5, 1}, "Incorrect base properties file version 5 - current version is 4"},
      {makeSimplePhys2b("x"), {7, 4, 0}, "Incorrect properties file version 0 - current version is 1"},
  };
  for (const auto& c : cases) {
    SPhys2bFile f = c.file;
    // The three version words are the file, base-properties and properties versions. The messages
    // give the expected values as 7, 4 and 1, and each case changes exactly one of them.
    std::memcpy(f.versions, c.versions, sizeof f.versions);
    const std::vector<uint8_t> bytes = writePhys2bFile(f);
    // EXPECT_DEATH runs the load in a child process and matches the fatal message against its
    // output.
    EXPECT_DEATH(load(bytes, error), c.fatal);
  }
}

TEST_F(Phys2bTest, EveryCutOfTheFileIsAnErrorNamingItsOffset) {
  SPhys2bFile f = twoDefinitions();
  // Models, a gib set, a render part and effect names make sure every section has content, so the
  // cuts fall inside each section. The loads here never cache, so fx_game cannot fail them.
  f.models = {"barrel"};
  f.gibSets = {{SPhys2bGib{0, 0}}};
  f.definitions[1].renderParts.resize(1);
  f.properties[0].names[1] = "fx_break";
  f.properties[0].gameEffect = "fx_game";
  const std::vector<uint8_t> bytes = writePhys2bFile(f);
  // The whole file must load before any cut of it is tested.
  ASSERT_TRUE(load(bytes, error)) << static_cast<const char*>(error);
  // From past the header and its dependency list (12 + 17 bytes, padded).
  for (size_t cut = 32; cut < bytes.size(); ++cut) {
    // Each prefix must fail with a message naming the file and the byte at which the read failed.
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
    String why;
    EXPECT_FALSE(load(part, why)) << cut;
    const std::string text = static_cast<const char*>(why);
    EXPECT_NE(text.find("Physics file 'crate'"), std::string::npos) << cut << ": " << text;
    EXPECT_NE(text.find("at byte"), std::string::npos) << cut << ": " << text;
  }
  // The last byte gone: the third value of the record, cut short at its start.
  std::vector<uint8_t> part(bytes.begin(), bytes.end() - 1);
  // With one byte missing, the message reports the length that is present, bytes.size() - 1.
  EXPECT_FALSE(load(part, error));
  EXPECT_EQ(std::string(static_cast<const char*>(error)),
            "Physics file 'crate' is cut short at byte " + std::to_string(bytes.size() - 1));
}

TEST_F(Phys2bTest, IndicesOutsideTheirListsFailTheFile) {
  struct Case {
    const char* what;
    void (*edit)(SPhys2bFile&);
    const char* error;
  };
  // Each case breaks one index or count of a fresh simple file, which has one property record, one
  // component and one logical part and no models. It is then matched by a substring of its
  // message.
  const Case cases[] = {
      {"properties index past the records", [](SPhys2bFile& f) { f.definitions[0].propertiesIndex = 1; },
       "properties index 1 is past its 1 property records"},
      {"component property record", [](SPhys2bFile& f) { f.definitions[0].components[0].propertiesIndex = 5; },
       "component 0 names property record 5"},
      {"component gib set", [](SPhys2bFile& f) { f.definitions[0].components[0].gibSetIndex = 0; },
       "and gib set 0"},
      {"render part model", [](SPhys2bFile& f) { f.definitions[0].renderParts.resize(1); },
       "render part 0 names logical part 0 and model 0"},
      {"logical part component", [](SPhys2bFile& f) { f.definitions[0].logicalParts[0].componentIndex = 3; },
       "logical part 0 names component 3 of 1"},
      {"collision part logical part", [](SPhys2bFile& f) { f.definitions[0].collisionParts[0].logicalPartIndex = 1; },
       "collision part 0 names logical part 1 of 1"},
      {"too many neighbours", [](SPhys2bFile& f) { f.definitions[0].components[0].neighbours.assign(28, 0); },
       "component 0 has 28 neighbours (at most 27)"},
      {"neighbour past the components", [](SPhys2bFile& f) { f.definitions[0].components[0].neighbours = {1}; },
       "component 0 names neighbour 1 of 1 components"},
      {"gib model", [](SPhys2bFile& f) { f.gibSets = {{SPhys2bGib{2, 0}}}; }, "gib set 0 gib 0 names model 2 of 0"},
      {"a count the file cannot hold", [](SPhys2bFile& f) { f.definitions[0].componentCount = 1000000; },
       "has a component count of 1000000 at byte"},
      {"a negative count", [](SPhys2bFile& f) { f.modelCount = -1 - 1; }, "has a model count of -2"},
  };
  for (const Case& c : cases) {
    SPhys2bFile f = makeSimplePhys2b("crate");
    c.edit(f);
    String why;
    EXPECT_FALSE(load(writePhys2bFile(f), why)) << c.what;
    EXPECT_NE(std::string(static_cast<const char*>(why)).find(c.error), std::string::npos)
        << c.what << ": " << static_cast<const char*>(why);
  }
}

// A component without neighbours or a toss name takes 33 bytes: a last
// definition made mostly of them leaves less than 37 bytes a component.
TEST_F(Phys2bTest, ComponentsWithoutNeighboursMayFillTheFileToItsEnd) {
  SPhys2bFile f = makeSimplePhys2b("crate");
  // 200 components without neighbours are written, each taking 33 bytes. A bound on the component
  // count must allow this, or a valid file would be rejected.
  f.definitions[0].components.resize(200);
  const std::vector<uint8_t> bytes = writePhys2bFile(f);
  CPhysicsFile file;
  file.name = "crate";
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  ASSERT_TRUE(file.loadBinary(in, error)) << static_cast<const char*>(error);
  ASSERT_EQ(file.definitions.n(), 1);
  EXPECT_EQ(file.definitions[0].components.n(), 200);
  EXPECT_EQ(file.definitions[0].components[199].neighbourCount, 0);
}

TEST_F(Phys2bTest, OnlyHullPartsAreCheckedAgainstTheirModels) {
  SPhys2bFile box = makeSimplePhys2b("crate");
  // Model index 99 lies past the model list. This is not checked while the part is a box.
  box.definitions[0].collisionParts[0].modelIndex = 99;
  put("box", box);
  SPhys2bFile hull = box;
  hull.definitions[0].collisionParts[0].info.type = eGeomTypeConvexHull;
  put("hull", hull);
  ASSERT_TRUE(tree.mount());
  EXPECT_NE(getPhysicsFile("box", error, warnings), nullptr) << static_cast<const char*>(error);
  // As a convex hull the same part is checked, so loading fails and the file is not cached. The
  // count stays at 1, from "box".
  EXPECT_EQ(getPhysicsFile("hull", error, warnings), nullptr);
  EXPECT_STREQ(error, "Invalid model index '99' for model 'crate'.");
  EXPECT_EQ(physicsFileCacheCount, 1);
  // A missing file fails with a message that gives its name with the extension.
  EXPECT_EQ(getPhysicsFile("nothere", error, warnings), nullptr);
  EXPECT_STREQ(error, "Can't open 'nothere.phys2b'");
}

TEST_F(Phys2bTest, TheTwoHundredFiftySeventhFileFailsAndIsNotCached) {
  // Writes one file more than the cache holds. The message expects 256, so the extra file is f256.
  for (int i = 0; i <= kMaxPhysicsFiles; ++i) put("f" + std::to_string(i), makeSimplePhys2b("crate"));
  ASSERT_TRUE(tree.mount());
  for (int i = 0; i < kMaxPhysicsFiles; ++i)
    ASSERT_NE(getPhysicsFile(("f" + std::to_string(i)).c_str(), error, warnings), nullptr) << i;
  // When the cache is full, a new file fails and is not stored.
  EXPECT_EQ(getPhysicsFile("f256", error, warnings), nullptr);
  EXPECT_STREQ(error, "Physics object definition cache is full. (256 definitions).");
  EXPECT_EQ(physicsFileCacheCount, kMaxPhysicsFiles);
  // Cached files are still found in any letter case after the cache fills.
  EXPECT_NE(getPhysicsFile("F7", error, warnings), nullptr);   // a cached one is still found
  // After the reset the cache is empty, so f256 now loads.
  resetPhysicsManager();
  EXPECT_EQ(physicsFileCacheCount, 0);
  EXPECT_NE(getPhysicsFile("f256", error, warnings), nullptr);
}

TEST_F(Phys2bTest, EffectsOfTheBaseBlockWarnWhileTheGameEffectFailsTheFile) {
  SPhys2bFile warned = makeSimplePhys2b("crate");
  // An effect name in the base block that cannot be cached gives only a warning.
  warned.properties[0].names[1] = "fx_break";
  put("warned", warned);
  SPhys2bFile failed = warned;
  // The same name used as the game effect fails the whole file.
  failed.properties[0].gameEffect = "fx_break";
  put("failed", failed);
  ASSERT_TRUE(tree.mount());
  EXPECT_NE(getPhysicsFile("warned", error, warnings), nullptr);
  ASSERT_EQ(warnings.count, 1);
  // rfind(..., 0) == 0 checks that the warning starts with this text.
  EXPECT_EQ(std::string(warnings[0]).rfind("Can't cache 'fx_break'.  ", 0), 0u) << warnings[0];
  EXPECT_EQ(getPhysicsFile("failed", error, warnings), nullptr);
  EXPECT_EQ(physicsFileCacheCount, 1);
}

TEST_F(Phys2bTest, PackageEntriesAreReadOnceAndTheirFailuresStopTheProgram) {
  const std::vector<uint8_t> bytes = writePhys2bFile(makeSimplePhys2b("crate"));
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  // The entry is cached under the name passed in, not a name found in the data.
  packageHandler_phy2(0, "Barrel", in);
  ASSERT_EQ(physicsFileCacheCount, 1);
  EXPECT_STREQ(physicsFileCacheList[0]->name, "Barrel");
  // The handler consumed the whole entry.
  EXPECT_EQ(in.tell(), int(bytes.size()));
  CInStreamMemory again(bytes.data(), int(bytes.size()));
  // A name already cached, here in another letter case, reads nothing from the stream.
  packageHandler_phy2(0, "BARREL", again);   // cached: nothing read
  EXPECT_EQ(again.tell(), 0);
  EXPECT_EQ(physicsFileCacheCount, 1);
  EXPECT_EQ(getPhysicsFile("barrel", error, warnings), physicsFileCacheList[0]);

  // An entry 8 bytes short stops the program with the load message.
  const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 8);
  CInStreamMemory shortEntry(cut.data(), int(cut.size()));
  EXPECT_DEATH(packageHandler_phy2(0, "Keg", shortEntry), "Can't load physics object Keg: Physics file 'Keg' ");
  SPhys2bFile effect = makeSimplePhys2b("crate");
  effect.properties[0].gameEffect = "fx_missing";
  const std::vector<uint8_t> failing = writePhys2bFile(effect);
  CInStreamMemory failingEntry(failing.data(), int(failing.size()));
  // A game effect that cannot be cached stops the program with the cache message.
  EXPECT_DEATH(packageHandler_phy2(0, "Keg", failingEntry), "Can't cache physics object Keg: ");
}

}  // namespace
