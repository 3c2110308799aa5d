/*
 * Exercises the growable Array and the CStrList string list: how capacity grows and is bounded,
 * how element lifetimes and FastString reference counts are kept, and how errors end in fatal
 * messages. fatalMessageOf runs a lambda and returns the fatal message it raised. heapSetFailAfter
 * makes the heap fail after a given number of successful allocations, and each test resets it with
 * −1 before checking. Tracked counts live instances, so the constructions and destructions done by
 * Array can be compared against it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/heap.h"
#include "core/ql_string.h"
#include "core/qlarray.h"
#include "core/str_list.h"
#include "fatal_capture.h"

namespace {

// Every constructor adds one to alive and the destructor subtracts one, so alive equals the number
// of instances that currently exist.
struct Tracked {
  static int alive;
  int value = 7;
  Tracked() { ++alive; }
  Tracked(const Tracked& o) : value(o.value) { ++alive; }
  Tracked(Tracked&& o) noexcept : value(o.value) { ++alive; }
  ~Tracked() { --alive; }
};
int Tracked::alive = 0;

}  // namespace

TEST(ArrayTest, GrowthStepsFollowTheIncrementBounds) {
  Array<int32_t> a;
  // A default Array is bounded only by INT32_MAX.
  EXPECT_EQ(a.maxAlloc, 0x7fffffff);
  a.n(1);
  EXPECT_EQ(a.allocated, 1);
  // The first allocation was exact. Growth past it adds the larger of n/3 + 1 and
  // kSmallestIncrement; here 2/3 + 1 = 1 loses to 65, giving 67.
  a.n(2);
  EXPECT_EQ(a.allocated, 67);
  for (int i = 0; i < 67; ++i) a[i] = i;
  a.n(68);
  EXPECT_EQ(a.allocated, 68 + 65);  // 68 / 3 + 1 is below the smallest increment
  // Existing elements survive the reallocation.
  for (int i = 0; i < 67; ++i) ASSERT_EQ(a[i], i);

  Array<int64_t> b;
  b.n(100);
  // 101/3 + 1 = 34 beats int64's smallest increment, giving 135.
  b.n(101);
  EXPECT_EQ(b.allocated, 135);
  // The tested increments fit 256/sizeof + 1 (65, 13, 3) and 4194304/sizeof + 1 (149797 for 28
  // bytes, 524289 for 8).
  EXPECT_EQ((Array<char[20]>::kSmallestIncrement), 13);
  EXPECT_EQ((Array<char[28]>::kLargestIncrement), 149797);
  EXPECT_EQ((Array<char[112]>::kSmallestIncrement), 3);
}

TEST(ArrayTest, HugeGrowthIsHeldAtTheLargestIncrement) {
  Array<int64_t> b;
  b.n(3000000);
  EXPECT_EQ(b.allocated, 3000000);
  // 3000001/3 + 1 = 1000001 exceeds the largest int64 increment, so growth is held at 524289.
  b.n(3000001);
  EXPECT_EQ(b.allocated, 3000001 + 524289);
}

TEST(ArrayTest, BoundsClampAllocationsButStopCounts) {
  // With bounds 4 and 10, allocate raises a request of 0 to 4 and lowers 1000 to 10. Asking n for
  // more than 10, however, is fatal and leaves the count unchanged.
  Array<int32_t> a(4, 10);
  a.allocate(0);
  EXPECT_EQ(a.allocated, 4);
  EXPECT_NE(a.data, nullptr);
  a.allocate(1000);
  EXPECT_EQ(a.allocated, 10);
  a.n(10);
  EXPECT_EQ(fatalMessageOf([&] { a.n(11); }), "Attempt to grow array beyond max allowed allocation size of 10");
  EXPECT_EQ(a.n(), 10);
  a.n(0);
  EXPECT_EQ(a.allocated, 10) << "shrinking the count keeps the storage";
}

TEST(ArrayTest, OutOfMemoryIsFatal) {
  Array<int32_t> a;
  // The very next allocation fails. Five int32 values need 20 bytes, and the failed attempt leaves
  // allocated at 0.
  heapSetFailAfter(0);
  std::string message = fatalMessageOf([&] { a.n(5); });
  heapSetFailAfter(-1);
  EXPECT_EQ(message, "Out of memory allocating 20 bytes");
  EXPECT_EQ(a.allocated, 0);
}

TEST(ArrayTest, ElementsAreConstructedMovedAndDestroyed) {
  Tracked::alive = 0;
  {
    Array<Tracked> a;
    // n constructs new elements and add appends one. The 101 adds pass through several
    // reallocations, which must move rather than duplicate, so alive reaches 104.
    a.n(3);
    EXPECT_EQ(Tracked::alive, 3);
    a[1].value = 42;
    a.add().value = 5;
    for (int i = 0; i < 100; ++i) a.add();   // several reallocations
    EXPECT_EQ(Tracked::alive, 104);
    EXPECT_EQ(a[1].value, 42);
    EXPECT_EQ(a[3].value, 5);
    // Shrinking to 2 destroys the other 102, and the copy constructs 2 more; leaving the scope
    // destroys them all.
    a.n(2);
    EXPECT_EQ(Tracked::alive, 2);
    Array<Tracked> copy(a);
    EXPECT_EQ(Tracked::alive, 4);
    EXPECT_EQ(copy[1].value, 42);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(ArrayTest, FastStringElementsKeepTheirCounts) {
  FastString name("shared");
  {
    Array<FastString> names;
    // Each element shares the string, so 200 elements plus name give a count of 201, which returns
    // to 1 once the array is gone.
    for (int i = 0; i < 200; ++i) names.add() = name;
    EXPECT_EQ(String::fastRefCount(name), 201);
    EXPECT_STREQ(names[199], "shared");
  }
  EXPECT_EQ(String::fastRefCount(name), 1);
}

TEST(StrListTest, GrowthAndRemoval) {
  CStrList list;
  // The first add allocates 21 slots and the 22nd doubles that to 42. remove shifts later strings
  // down and keeps the capacity, and indices outside 0 to count − 1 are fatal.
  EXPECT_EQ(list.add("one"), 0);
  EXPECT_EQ(list.capacity, 21);
  for (int i = 1; i < 21; ++i) list.addf("item %d", i);
  EXPECT_EQ(list.capacity, 21);
  EXPECT_EQ(list.add("twenty-two"), 21);
  EXPECT_EQ(list.capacity, 42);
  EXPECT_STREQ(list[5], "item 5");
  list.remove(0);
  EXPECT_EQ(list.count, 21);
  EXPECT_STREQ(list.get(0), "item 1");
  EXPECT_STREQ(list.get(20), "twenty-two");
  EXPECT_EQ(list.capacity, 42);
  EXPECT_EQ(fatalMessageOf([&] { list.remove(21); }), "CStrList::remove - invalid range");
  EXPECT_EQ(fatalMessageOf([&] { list.remove(-1); }), "CStrList::remove - invalid range");
  // removeAll resets the count, the capacity and the pointer array to empty.
  list.removeAll();
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.strings, nullptr);
}

TEST(StrListTest, FindAndSortIgnoreCase) {
  CStrList list;
  for (const char* s : {"delta", "Alpha", "charlie", "BRAVO"}) list.add(s);
  // find ignores case and returns the index, or −1 when nothing matches.
  EXPECT_EQ(list.find("ALPHA"), 1);
  EXPECT_EQ(list.find("echo"), -1);
  list.sort();
  EXPECT_STREQ(list[0], "Alpha");
  EXPECT_STREQ(list[1], "BRAVO");
  EXPECT_STREQ(list[2], "charlie");
  EXPECT_STREQ(list[3], "delta");
  list.swap(0, 3);
  EXPECT_STREQ(list[0], "delta");
  // sortRange(2, 2) and sortRange(3, 0) are accepted, while index 4, equal to the count, is out of
  // range, as it is for swap.
  list.sortRange(2, 2);
  list.sortRange(3, 0);
  EXPECT_EQ(fatalMessageOf([&] { list.sortRange(0, 4); }), "CStrList::sort - invalid range!");
  EXPECT_EQ(fatalMessageOf([&] { list.swap(0, 4); }), "CStrList::swap - invalid indices");
}

TEST(StrListTest, AddfCutsAt1023Characters) {
  CStrList list;
  std::string longText(2000, 'z');
  // addf keeps only the first 1023 characters of a 2000-character result.
  list.addf("%s", longText.c_str());
  EXPECT_EQ(std::string(list[0]), std::string(1023, 'z'));
}

TEST(StrListTest, OutOfMemoryIsFatal) {
  CStrList list;
  heapSetFailAfter(1);  // the pointer array succeeds, the string copy fails
  std::string message = fatalMessageOf([&] { list.add("text"); });
  heapSetFailAfter(-1);
  EXPECT_EQ(message, "CStrList::insert - out of memory");
  // The failed copy leaves the list empty.
  EXPECT_EQ(list.count, 0);
}
