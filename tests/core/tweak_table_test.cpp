/*
 * Tests globalVarTable, the registry of named variables grouped into categories. It covers
 * registering and rebinding, the type conversions set() performs, loading persistent values from
 * tweak-file text or from a mounted disc, freeing categories on removal, and the fixed capacities.
 * Each test starts and ends with removeAll(true), so no entries or storage pointers carry over
 * between tests. usedCategories() counts the slots with a non-empty name, which is how the tests
 * see a category being freed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/tweak_table.h"
#include "temp_disc.h"

namespace {

class TweakTable : public ::testing::Test {
protected:
  void SetUp() override { globalVarTable.removeAll(true); }
  void TearDown() override { globalVarTable.removeAll(true); }

  static int usedCategories() {
    int n = 0;
    for (const SCategory& c : globalVarTable.categories) n += c.name.isEmpty() ? 0 : 1;
    return n;
  }
  static void loadText(const std::string& text) {
    CInStreamMemory in(text.data(), int(text.size()));
    globalVarTable.loadIni(in);
  }
};

int gCallbacks = 0;
float gValueSeenByCallback = 0;
void countCallback(CGlobalVariable* v) {
  ++gCallbacks;
  // The callback reads the variable's storage when it is called, so the value it sees shows
  // whether it ran before or after the store.
  gValueSeenByCallback = float(*static_cast<int*>(v->pointer));
}

}  // namespace

TEST_F(TweakTable, SecondRegistrationRebindsTheStorage) {
  int first = 5, second = 9;
  CGlobalVariable* a = globalVarTable.insertInt("Physics", "Steps", &first, 1, 10, 1);
  ASSERT_NE(a, nullptr);
  // savedValue is taken from the storage at registration, which gives 5 here.
  EXPECT_EQ(a->savedValue, 5.0f);
  // Names match without regard to case, so this call returns the first entry. It points that entry
  // at the new storage but keeps the first range and the first spelling of the category.
  CGlobalVariable* b = globalVarTable.insertInt("PHYSICS", "steps", &second, 100, 200, 5);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->pointer, &second);
  EXPECT_EQ(a->minimum, 1.0f);
  EXPECT_EQ(a->maximum, 10.0f);
  EXPECT_STREQ(a->category, "Physics");
  EXPECT_EQ(usedCategories(), 1);
}

TEST_F(TweakTable, SetConvertsToTheVariablesType) {
  int i = 0;
  bool b = false;
  float f = 0;
  int8_t s = 0;
  CGlobalVariable* iv = globalVarTable.insert("t", "i", &i, eGlobalVarInt, 0, 10, 1, false, eUnitNone, countCallback);
  globalVarTable.insert("t", "b", &b);
  CGlobalVariable* fv = globalVarTable.insertFloat("t", "f", &f, 0, 1, 0.1f, EUnitDimension(3));
  globalVarTable.insert("t", "s", &s, eGlobalVarSignedByte, -5, 5, 1, false, eUnitNone, nullptr);
  EXPECT_EQ(fv->unit, 3);
  EXPECT_EQ(iv->unit, eUnitNone);

  gCallbacks = 0;
  // Category and name match without regard to case. Conversion to int truncates toward zero. The
  // true flag also updates savedValue, which the later calls with false leave at 2.
  globalVarTable.set("T", "I", 2.9f, true);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(iv->savedValue, 2.0f);
  EXPECT_EQ(gCallbacks, 1);
  EXPECT_EQ(gValueSeenByCallback, 2.0f);   // the callback runs after the store
  globalVarTable.set("t", "i", -2.9f, false);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(iv->savedValue, 2.0f);
  globalVarTable.set("t", "i", 1e30f, false);
  // A value beyond the int range saturates at INT_MAX instead of overflowing.
  EXPECT_EQ(i, 2147483647);

  // Any nonzero value, even a negative one, sets a bool to true.
  globalVarTable.set("t", "b", -0.5f, false);
  EXPECT_TRUE(b);
  globalVarTable.set("t", "b", 0.0f, false);
  EXPECT_FALSE(b);
  globalVarTable.set("t", "f", 0.25f, false);
  EXPECT_EQ(f, 0.25f);
  globalVarTable.set("t", "s", -3.7f, false);
  EXPECT_EQ(s, -3);
  globalVarTable.set("t", "missing", 1.0f, true);   // nothing happens
}

TEST_F(TweakTable, TweakFileSetsOnlyPersistentVariables) {
  float distance = 1.0f, other = 1.0f, early = 1.0f;
  int count = 0;
  globalVarTable.insertPersistentFloat("camera", "distance", &distance, 0, 100, 1, eUnitNone);
  globalVarTable.insertFloat("camera", "height", &other, 0, 100, 1, eUnitNone);
  globalVarTable.insertPersistentFloat("misc", "early", &early, 0, 100, 1, eUnitNone);
  globalVarTable.insertPersistentInt("misc", "count", &count, 0, 100, 1);
  // Sections and keys match without regard to case, and whitespace around names, '=' and values is
  // trimmed. Both LF and CRLF line ends are read.
  loadText(
      "early = 7\n"                 // before any category: ignored
      "[ Camera ]\r\n"
      "  Distance   =   12.5  \n"
      "height = 3\n"                // not persistent
      "unknown = 4\n"
      "garbage line\n"
      "[misc\n"                     // no ']': the category stays Camera
      "count = 5\n"
      "[MISC]\n"
      "count = 6.9\n"
      + std::string(100, 'n') + " = 1\n");   // a name too long to be one of ours
  EXPECT_EQ(distance, 12.5f);
  // Loading also updates the variable's saved value.
  EXPECT_EQ(globalVarTable.findMember("camera", "distance")->savedValue, 12.5f);
  EXPECT_EQ(other, 1.0f);
  EXPECT_EQ(early, 1.0f);
  // The "count = 5" line falls under Camera, which has no count, so only the [MISC] value applies,
  // truncated from 6.9 to 6.
  EXPECT_EQ(count, 6);
}

TEST_F(TweakTable, RemovingFreesCategories) {
  int a = 0, b = 0, c = 0;
  globalVarTable.insertInt("one", "a", &a, 0, 1, 1);
  globalVarTable.insertInt("one", "b", &b, 0, 1, 1);
  globalVarTable.insertPersistentInt("two", "c", &c, 0, 1, 1);
  EXPECT_EQ(usedCategories(), 2);
  globalVarTable.remove("one", "a");
  // A category stays while any variable is in it and is freed along with its last one.
  EXPECT_EQ(usedCategories(), 2);
  globalVarTable.remove("ONE", "B");
  EXPECT_EQ(usedCategories(), 1);
  EXPECT_EQ(globalVarTable.findMember("one", "b"), nullptr);

  globalVarTable.insertInt("three", "a", &a, 0, 1, 1);
  // removeAll(false) keeps persistent variables, so category two remains, while kill() clears
  // those as well.
  globalVarTable.removeAll(false);
  EXPECT_EQ(usedCategories(), 1);
  ASSERT_NE(globalVarTable.findMember("two", "c"), nullptr);
  EXPECT_EQ(globalVarTable.findMember("three", "a"), nullptr);
  globalVarTable.kill();
  EXPECT_EQ(usedCategories(), 0);
}

TEST_F(TweakTable, FixedTablesFillUp) {
  static int storage[kGlobalVariables + 1];
  char name[32];
  for (int i = 0; i < kGlobalVariables; ++i) {
    std::snprintf(name, sizeof name, "v%d", i);
    ASSERT_NE(globalVarTable.insertInt("bulk", name, &storage[i], 0, 1, 1), nullptr) << i;
  }
  // Once kGlobalVariables entries exist, insertion returns nullptr instead of taking another slot.
  EXPECT_EQ(globalVarTable.insertInt("bulk", "one too many", &storage[kGlobalVariables], 0, 1, 1), nullptr);
  globalVarTable.removeAll(true);

  bool flag = false;
  for (int i = 0; i < kGlobalVarCategories; ++i) {
    std::snprintf(name, sizeof name, "c%d", i);
    ASSERT_NE(globalVarTable.insertBool(name, "x", &flag), nullptr) << i;
  }
  EXPECT_EQ(globalVarTable.insertBool("c128", "x", &flag), nullptr);
}

TEST_F(TweakTable, TweakFileFromTheDisc) {
  // File-system state is reset before and after the test so the temporary discs' mounts do not
  // leak into other tests.
  resetFileSystemState();
  float speed = 1.0f;
  globalVarTable.insertPersistentFloat("Credits", "Speed", &speed, 0, 20, 0.2f, eUnitNone);
  {
    TempDisc disc;
    disc.directory("data");
    disc.mount();
    // With no data/tweak.txt on the disc, gTweakFileInUse is 0 and nothing changes. When the file
    // is present, it is 1 and the persistent value is set.
    globalVarTable.loadIni();
    EXPECT_EQ(gTweakFileInUse, 0);
    EXPECT_EQ(speed, 1.0f);
  }
  {
    TempDisc disc;
    disc.file("data/tweak.txt", "[Credits]\r\nSpeed=2.5\r\n");
    disc.mount();
    globalVarTable.loadIni();
    EXPECT_EQ(gTweakFileInUse, 1);
    EXPECT_EQ(speed, 2.5f);
  }
  resetFileSystemState();
}
