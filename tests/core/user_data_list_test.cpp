/*
 * Tests CUserDataList, a list of items keyed by a case-insensitive name hash, each holding an
 * integer, a float, a text or no value. load() serialises items with writeUserDataList into a
 * memory stream, reads them back with loadBinary, and checks that the reader consumed every byte.
 * Other tests hand-write words to probe short, bad or damaged streams. getFloat() converts
 * integers and numeric text, and it leaves its output untouched when it fails.
 */
#include <gtest/gtest.h>

#include "core/heap.h"
#include "core/memory_stream.h"
#include "core/string_utils.h"
#include "core/user_data_list.h"
#include "fatal_capture.h"
#include "tools/param_record_writer.h"

namespace {

using Item = SUserDataRecordItem;

struct Records {
  COutStreamMemory out;
  CInStreamMemory in;
  CInStream& reader() {
    // Hands the bytes written so far to the input stream for reading.
    out.detachToInStreamMemory(in);
    return in;
  }
};

void load(CUserDataList& list, const std::vector<SUserDataRecordItem>& items) {
  Records r;
  ASSERT_TRUE(writeUserDataList(r.out, items));
  CInStream& in = r.reader();
  list.loadBinary(in);
  EXPECT_EQ(in.tell(), in.getLength());
}

}  // namespace

TEST(UserDataList, GetFloatByTypeAndName) {
  CUserDataList list;
  load(list, {Item::integer("count", 7), Item::string("Ratio", "2.5x"), Item::string("label", "fast"),
              Item::real("speed", 1.25f), Item::typed("odd", 9)});
  ASSERT_EQ(list.n(), 5);
  float v = -1;
  EXPECT_TRUE(list.getFloat("count", &v));
  EXPECT_EQ(v, 7.0f);
  EXPECT_TRUE(list.getFloat("RATIO", &v));  // names match without regard to case
  // The text "2.5x" is expected to convert by its leading number, giving 2.5.
  EXPECT_EQ(v, 2.5f);
  EXPECT_TRUE(list.getFloat("Speed", &v));
  EXPECT_EQ(v, 1.25f);
  v = -1;
  EXPECT_FALSE(list.getFloat("label", &v));  // text that is not a number
  EXPECT_FALSE(list.getFloat("odd", &v));    // a type that carries no value
  EXPECT_FALSE(list.getFloat("missing", &v));
  EXPECT_EQ(v, -1.0f);
  EXPECT_EQ(list.items[4].type, 9);
  // The stored hash is computeStringHashIgnoreCase of the name with seed 0, so "Ratio" and "ratio"
  // hash alike.
  EXPECT_EQ(list.items[1].nameHash, uint32_t(computeStringHashIgnoreCase("ratio", 0)));
}

TEST(UserDataList, DuplicateHashGivesTheFirst) {
  CUserDataList list;
  load(list, {Item::integer("x", 1), Item::integer("X", 2)});
  float v = 0;
  EXPECT_TRUE(list.getFloat("x", &v));
  // "x" and "X" hash alike, and the lookup returns the earlier item.
  EXPECT_EQ(v, 1.0f);
}

TEST(UserDataList, TextsArePaddedToFourBytesAndTypelessItemsReadNoValue) {
  struct Case {
    const char* text;
    int expectedBytes;
  } cases[] = {{"", 8 + 8 + 4}, {"abc", 8 + 8 + 4}, {"abcd", 8 + 8 + 8}, {"abcdefg", 8 + 8 + 8}};
  for (const Case& c : cases) {
    Records r;
    writeUserDataList(r.out, {Item::string("t", c.text)});
    EXPECT_EQ(r.out.length(), c.expectedBytes) << c.text;
  }
  CUserDataList list;  // a type-5 item, then a text whose padding must be skipped, then more
  load(list, {Item::typed("a", 5), Item::string("b", "abcd"), Item::integer("c", 42), Item::string("d", ""),
              Item::real("e", -0.5f)});
  ASSERT_EQ(list.n(), 5);
  EXPECT_STREQ(list.items[1].value.text, "abcd");
  EXPECT_STREQ(list.items[3].value.text, "");
  float v = 0;
  EXPECT_TRUE(list.getFloat("c", &v));
  EXPECT_EQ(v, 42.0f);
  EXPECT_TRUE(list.getFloat("e", &v));
  EXPECT_EQ(v, -0.5f);
}

TEST(UserDataList, EmptyListAndResizingFreeEverything) {
  // Counting heap allocations shows that reloading, resizing, an empty load and the destructor
  // together return every block.
  const int before = gOurMem2Heap.numAllocations;
  {
    CUserDataList list;
    load(list, {Item::string("a", "one"), Item::string("b", "two"), Item::integer("c", 3)});
    load(list, {Item::string("d", "three")});  // replaces the contents
    ASSERT_EQ(list.n(), 1);
    EXPECT_STREQ(list.items[0].value.text, "three");
    list.n(4);
    // Items added by resizing come back as type 1 with a zero value and a zero hash.
    EXPECT_EQ(list.items[3].type, 1);
    EXPECT_EQ(list.items[3].value.intValue, 0);
    EXPECT_EQ(list.items[3].nameHash, 0u);
    list.n(0);
    EXPECT_EQ(list.items, nullptr);
    load(list, {});
    EXPECT_EQ(list.n(), 0);
    EXPECT_EQ(list.items, nullptr);
    load(list, {Item::string("e", "kept until the list goes")});
  }
  EXPECT_EQ(gOurMem2Heap.numAllocations, before);
}

TEST(UserDataList, ShortStreamReadsZeros) {
  Records r;
  writeInt32LE(r.out, 1);
  writeInt32LE(r.out, 1);
  writeInt32LE(r.out, computeStringHashIgnoreCase("a", 0));
  // The stream holds version 1, one item, its hash and type 2, and then ends. The missing float
  // reads as 0, and getFloat still succeeds.
  writeInt32LE(r.out, 2);  // the float itself is missing
  CUserDataList list;
  list.loadBinary(r.reader());
  float v = -1;
  EXPECT_TRUE(list.getFloat("a", &v));
  EXPECT_EQ(v, 0.0f);
}

TEST(UserDataList, BadVersionAndDamagedCountsAreFatal) {
  struct Case {
    int32_t version, count, extraWords;
    const char* expected;
  } cases[] = {
      {2, 0, 0, "CUserDataList - Bad file version"},
      {1, -3, 0, "CUserDataList - Bad item count -3"},
      {1, 0x7fffffff, 4, "CUserDataList - Bad item count 2147483647"},
      {1, 3, 5, "CUserDataList - Bad item count 3"},  // 3 items need at least 24 bytes
  };
  // Version 2 is refused. So is any count that is negative or larger than the remaining bytes can
  // hold at 8 per item: 0x7fffffff with 16 bytes, or 3 with 20.
  for (const Case& c : cases) {
    Records r;
    writeInt32LE(r.out, c.version);
    writeInt32LE(r.out, c.count);
    for (int i = 0; i < c.extraWords; ++i) writeInt32LE(r.out, 1);
    CInStream& in = r.reader();
    EXPECT_EQ(fatalMessageOf([&] {
                CUserDataList list;
                list.loadBinary(in);
              }),
              c.expected);
  }
}
