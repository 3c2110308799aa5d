/*
 * Exercises the engine's two string kinds: FastString, whose text sits in a reference-counted
 * block of one shared fixed-size heap, and DynamicString, which keeps its own storage. It also
 * covers readBinary, which pulls a stored text out of a memory stream. Tests compare the heap's
 * used-block count before and after, and ask the heap to validate, so a leaked or twice-freed
 * block shows. The counting helpers on String are driven directly to pin how references move, and
 * two tests share blocks across threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "core/remote_heap.h"
#include "fatal_capture.h"

namespace {

int usedStringBlocks() { return String::fastHeap().usedBlocks; }

}  // namespace

// Copying or assigning a FastString shares its block and raises the count instead of copying the
// text. Each empty() drops one reference, and the block goes back only with the last one: the used
// count is before + 1 while b remains and before once b is emptied.
TEST(FastStringTest, CopiesShareOneCountedBlock) {
  int before = usedStringBlocks();
  {
    FastString a("hello %d", 5);
    EXPECT_STREQ(a, "hello 5");
    EXPECT_TRUE(a.isFast());
    EXPECT_EQ(String::fastRefCount(a), 1);
    FastString b;
    b = a;
    EXPECT_EQ(static_cast<const char*>(b), static_cast<const char*>(a));
    EXPECT_EQ(String::fastRefCount(a), 2);
    FastString c(b);
    EXPECT_EQ(String::fastRefCount(a), 3);
    c.empty();
    a.empty();
    EXPECT_EQ(static_cast<const char*>(a), String::fastEmptyString);
    EXPECT_STREQ(b, "hello 5");
    EXPECT_EQ(String::fastRefCount(b), 1);
    EXPECT_EQ(usedStringBlocks(), before + 1);
    b.empty();
    EXPECT_EQ(usedStringBlocks(), before);
    b.empty();  // the empty text: nothing
  }
  EXPECT_EQ(usedStringBlocks(), before);
}

// Assigning the string's own pointer keeps its block with a count of one, and assigning null gives
// the shared fastEmptyString rather than a block.
TEST(FastStringTest, AssignmentRules) {
  FastString a;
  a = "abc";
  const char* p = a;
  a = p;  // its own pointer: nothing
  EXPECT_EQ(static_cast<const char*>(a), p);
  EXPECT_EQ(String::fastRefCount(a), 1);
  a = a.operator const char*() + 1;  // a text inside the old block is copied before the release
  EXPECT_STREQ(a, "bc");
  a = nullptr;
  EXPECT_EQ(static_cast<const char*>(a), String::fastEmptyString);

  DynamicString d;
  d = "dynamic";
  EXPECT_FALSE(d.isFast());
  a = d;  // a dynamic text is copied into a fast block
  EXPECT_TRUE(a.isFast());
  EXPECT_STREQ(a, "dynamic");
  String plain(d);  // a copy keeps the kind
  EXPECT_FALSE(plain.isFast());
  EXPECT_NE(static_cast<const char*>(plain), static_cast<const char*>(d));
  plain = a;        // and assignment to it keeps it dynamic
  EXPECT_FALSE(plain.isFast());
  EXPECT_STREQ(plain, "dynamic");
}

// swapFastRefs(x, y) adds a reference to x's block and drops one from y's. Tracing ta: 1 from a, 2
// after addFastRef, still 2 after swapping with itself, then 1 after the swap toward tb. So a = b
// drops ta's last reference, while tb reaches 3 (b, a and the extra swapped reference).
TEST(FastStringTest, SwappingCountsMovesOneReferenceAndFreesTheLast) {
  int before = usedStringBlocks();
  FastString a("first"), b("second");
  const char* ta = a;
  const char* tb = b;
  String::addFastRef(ta);
  String::swapFastRefs(ta, ta);   // the same block: unchanged
  EXPECT_EQ(String::fastRefCount(ta), 2);
  String::swapFastRefs(tb, ta);   // one more on b, one less on a
  EXPECT_EQ(String::fastRefCount(ta), 1);
  EXPECT_EQ(String::fastRefCount(tb), 2);
  String::swapFastRefs(String::fastEmptyString, tb);   // the empty text is never counted
  EXPECT_EQ(String::fastRefCount(tb), 1);
  String::swapFastRefs(tb, String::fastEmptyString);
  EXPECT_EQ(String::fastRefCount(tb), 2);
  a = b;   // a's last reference goes: its block is freed
  EXPECT_EQ(String::fastRefCount(tb), 3);
  // Removes that extra reference, so emptying a and b takes tb's count to zero and gives its block
  // back.
  String::decFastRef(tb);
  a.empty();
  b.empty();
  EXPECT_EQ(usedStringBlocks(), before);
  EXPECT_EQ(String::fastHeap().validate(), nullptr);
}

// Overwriting a DynamicString with a text of the same length writes into its current storage, so
// the address stays; an empty text brings back the shared dynamicEmptyString.
TEST(FastStringTest, DynamicTextOfTheSameLengthReusesItsBlock) {
  DynamicString d;
  EXPECT_EQ(static_cast<const char*>(d), String::dynamicEmptyString);
  d = "abcde";
  const char* block = d;
  d = "vwxyz";
  EXPECT_EQ(static_cast<const char*>(d), block);
  EXPECT_STREQ(d, "vwxyz");
  d = "longer text";
  EXPECT_STREQ(d, "longer text");
  d = "";
  EXPECT_EQ(static_cast<const char*>(d), String::dynamicEmptyString);
}

// substring clamps instead of failing. A negative start moves to 0 with the length kept ({-3, 2}
// gives "he"), and a length running past the end stops there ({4, 10} gives "o"). A start past the
// end, or a length of zero or less, gives the empty text. The result is fast even when taken from
// a DynamicString.
TEST(FastStringTest, SubstringClamps) {
  FastString s("hello");
  struct Case { int start, length; const char* expected; } cases[] = {
      {-3, 2, "he"}, {4, 10, "o"}, {7, 1, ""}, {0, 5, "hello"}, {1, 0, ""}, {2, -1, ""}, {0, 100, "hello"},
  };
  for (const Case& c : cases) {
    String sub = s.substring(c.start, c.length);
    EXPECT_STREQ(sub, c.expected) << c.start << "," << c.length;
    EXPECT_TRUE(sub.isFast());
  }
  EXPECT_EQ(static_cast<const char*>(s.substring(7, 1)), String::fastEmptyString);
  DynamicString d;
  d = "dynamic";
  EXPECT_TRUE(d.substring(0, 3).isFast());
}

TEST(FastStringTest, ConcatenationAndPlus) {
  FastString empty;
  // The '%' must survive, so appended text is copied as it stands and not read as a format.
  empty += "100% sure";
  EXPECT_STREQ(empty, "100% sure");
  FastString a("ab");
  const char* old = a;
  a += "cd";
  EXPECT_STREQ(a, "abcd");
  EXPECT_NE(static_cast<const char*>(a), old) << "a fast block is never extended in place";
  a += nullptr;
  a += "";
  EXPECT_STREQ(a, "abcd");

  DynamicString d;
  d = "x";
  d += "yz";
  EXPECT_FALSE(d.isFast());
  EXPECT_STREQ(d, "xyz");

  // operator+ gives a fast string even when its left side is a DynamicString.
  String joined = d + "!";
  EXPECT_TRUE(joined.isFast());
  EXPECT_STREQ(joined, "xyz!");
  EXPECT_STREQ(String(a + ""), "abcd");
  EXPECT_EQ(static_cast<const char*>(a + nullptr), static_cast<const char*>(a));  // shared
  EXPECT_STREQ("<" + a, "<abcd");
  EXPECT_STREQ(FastString() + "%s", "%s");
  EXPECT_STREQ(a + FastString("ef"), "abcdef");
}

// == ignores case, and comparing with null gives false.
TEST(FastStringTest, EqualityIgnoresCase) {
  FastString s("Hello World");
  EXPECT_TRUE(s == "hello world");
  EXPECT_TRUE(s == static_cast<const char*>(s));
  EXPECT_FALSE(s == nullptr);
  EXPECT_FALSE(s == "hello");
  EXPECT_TRUE(s != "other");
}

// printf returns the length it wrote and keeps the target's kind. A FastString formats into a
// buffer that takes 4095 characters: padding an empty text to 4095 fits, while padding to 4096
// ends in the fatal overrun report that fatalMessageOf captures.
TEST(FastStringTest, PrintfKeepsKindAndStopsOnOverrun) {
  DynamicString d;
  EXPECT_EQ(d.printf("%d-%s", 42, "x"), 4);
  EXPECT_FALSE(d.isFast());
  EXPECT_STREQ(d, "42-x");
  FastString f;
  EXPECT_EQ(f.printf("%4095s", ""), 4095);
  EXPECT_EQ(fatalMessageOf([&] { f.printf("%4096s", ""); }), "FastString::vsprintf - string buffer overrun");
  FastString none(nullptr);
  EXPECT_TRUE(none.isEmpty());
}

// Each 4000-character text needs 4005 bytes from the heap, so the pool fills after more than 40 of
// them and the next allocation is fatal. Once the held strings are cleared, every block must be
// back.
TEST(FastStringTest, FullPoolIsFatal) {
  int before = usedStringBlocks();
  std::vector<FastString> held;
  std::string big(4000, 'x');
  std::string message = fatalMessageOf([&] {
    for (int i = 0; i < 100; ++i) held.push_back(FastString("%s", big.c_str()));
  });
  EXPECT_EQ(message, "Unable to allocate 4005 bytes.  String heap full");
  EXPECT_GT(held.size(), 40u);
  held.clear();
  EXPECT_EQ(usedStringBlocks(), before);
}

// Four threads copy the shared text 2000 times each and append to the copy, which moves the copy
// to a new block. The shared block's count therefore rises and falls concurrently, and it must end
// at one.
TEST(FastStringTest, CountsStayRightAcrossThreads) {
  FastString shared("shared text");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 2000; ++i) {
        FastString copy(shared);
        FastString own("%d", i);
        copy += own;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(String::fastRefCount(shared), 1);
  EXPECT_EQ(String::fastHeap().validate(), nullptr);
}

// Counts move without the lock: when two threads let go of a block's last
// two references at once, exactly one of them frees it.
TEST(FastStringTest, LastReferencesDroppedOnTwoThreadsFreeTheBlockOnce) {
  const int before = usedStringBlocks();
  for (int round = 0; round < 200; ++round) {
    FastString a("round %d", round);
    FastString b(a);
    // Moving b into the lambda hands its reference to the other thread, so each thread drops one
    // of the two references at about the same moment.
    std::thread other([moved = std::move(b)]() mutable { moved.empty(); });
    a.empty();
    other.join();
  }
  EXPECT_EQ(usedStringBlocks(), before);
  EXPECT_EQ(String::fastHeap().validate(), nullptr);
}

// --- stored strings -------------------------------------------------------------

namespace {

struct Read {
  std::string text;
  int position;   // where the stream stands afterwards
};

// Reads one stored text through readBinary with the given alignment, as a DynamicString (checked
// to stay dynamic) or as a FastString, and records the text and the stream offset after the read.
Read readStored(const std::string& bytes, int align, bool dynamic = false) {
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  Read r;
  if (dynamic) {
    DynamicString s;
    s.readBinary(in, align);
    EXPECT_FALSE(s.isFast());
    r.text = static_cast<const char*>(s);
  } else {
    FastString s;
    s.readBinary(in, align);
    r.text = static_cast<const char*>(s);
  }
  r.position = in.tell();
  return r;
}

}  // namespace

// A positive align is a fixed field width: "abc" with 8 consumes all 8 bytes. A negative align
// rounds the consumed length, NUL included, up to a multiple of its size: 6 bytes round to 8, and
// 4 stay 4. Zero consumes only the text and its NUL. A text longer than a positive width is fatal.
TEST(FastStringReadBinary, AlignmentSkipsTheFieldsRest) {
  std::string data = std::string("abc\0", 4) + "12345678";
  Read r = readStored(data, 8);
  EXPECT_EQ(r.text, "abc");
  EXPECT_EQ(r.position, 8);
  r = readStored(std::string("abcde\0", 6) + "zzzz", -4);
  EXPECT_EQ(r.text, "abcde");
  EXPECT_EQ(r.position, 8);
  r = readStored(std::string("abc\0", 4) + "zzzz", -4);
  EXPECT_EQ(r.position, 4);
  r = readStored(std::string("abc\0", 4) + "zzzz", 0);
  EXPECT_EQ(r.position, 4);
  r = readStored(std::string("\0xyz", 4), 0, true);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(fatalMessageOf([] { readStored(std::string("too long\0", 9), 8); }), "FastString - Alignment error");
}

TEST(FastStringReadBinary, LongTextsAndHighBytesAreReadWhole) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += char('a' + i % 26);
  Read r = readStored(text + '\0', 0);
  EXPECT_EQ(r.text, text);
  EXPECT_EQ(r.position, 601);
  r = readStored(std::string(512, 'q') + '\0', 0, true);
  EXPECT_EQ(r.text, std::string(512, 'q'));

  // Bytes of 0x80 and above belong to the text; only NUL or the end stops it.
  std::string accented = "caf\xC3\xA9 \xFF!";
  // "caf", two bytes, a space, one byte and '!' make 8 bytes; with the NUL that is 9, which align
  // -4 rounds up to 12.
  r = readStored(accented + '\0' + "next", -4);
  EXPECT_EQ(r.text, accented);
  EXPECT_EQ(r.position, 12);
  // With no NUL, the text runs to the end of the stream.
  r = readStored("unterminated", 0);
  EXPECT_EQ(r.text, "unterminated");
}
