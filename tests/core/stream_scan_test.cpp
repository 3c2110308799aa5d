#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory_stream.h"

namespace {

// A memory stream that can be told to refuse stepping back, or to fail
// (-2) once a number of characters have been read.
class CTestInStream : public CInStreamMemory {
public:
  explicit CTestInStream(const std::string& text) : m_text(text) { open(m_text.data(), int(m_text.size())); }
  int getChar() override {
    if (m_nFailAt >= 0 && tell() >= m_nFailAt) return -2;
    return CInStreamMemory::getChar();
  }
  int ungetChar(int c) override { return m_bCanUnget ? CInStreamMemory::ungetChar(c) : 0; }

  bool m_bCanUnget = true;
  int m_nFailAt = -1;

private:
  std::string m_text;
};

}  // namespace

TEST(StreamScanf, NewlineInFormatDropsTheRestOfTheLine) {
  CTestInStream in("12,1.5,-2 and more text\nsecond");
  int i = 0;
  float a = 0, b = 0;
  EXPECT_EQ(in.scanf("%d,%f,%f\n", &i, &a, &b), 3);
  EXPECT_EQ(i, 12);
  EXPECT_FLOAT_EQ(a, 1.5f);
  EXPECT_FLOAT_EQ(b, -2.0f);
  EXPECT_EQ(in.getChar(), 's');
}

TEST(StreamScanf, IntegerConversions) {
  struct Row { const char* input; const char* format; int result; int value; int next; };
  const Row rows[] = {
      {"10A", "%d", 1, 10, 'A'},
      {"  -42 ", "%d", 1, -42, ' '},
      {"+7", "%d", 1, 7, -1},
      {"0x1F", "%x", 1, 31, -1},
      {"-0X1f", "%X", 1, -31, -1},
      {"0xg", "%x", 1, 0, 'g'},      // the leading 0 is a digit, 0x alone reads 0
      {"0", "%i", 1, 0, -1},
      {"017", "%i", 1, 15, -1},
      {"0x1f", "%i", 1, 31, -1},
      {"-19", "%i", 1, -19, -1},
      {"019", "%i", 1, 1, '9'},     // octal stops at 9
      {"777", "%o", 1, 511, -1},
      {"ff", "%p", 1, 255, -1},
      {"-5", "%u", 0, -999, '-'},   // no sign for u
      {"1234", "%2d", 1, 12, '3'},
      {"4294967297", "%d", 1, 1, -1},  // 32-bit wrap
      {"q", "%d", 0, -999, 'q'},
      {"", "%d", -1, -999, -1},      // empty stream
      {"   ", "%x", -1, -999, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.format) + " on \"" + r.input + "\"");
    CTestInStream in(r.input);
    int value = -999;
    EXPECT_EQ(in.scanf(r.format, &value), r.result);
    EXPECT_EQ(value, r.value);
    EXPECT_EQ(in.peek(), r.next);
  }
}

TEST(StreamScanf, ShortStoreAndCount) {
  CTestInStream in("70000 abc def");
  short s[2] = {-1, -1};
  int counted = -1;
  char word[8];
  EXPECT_EQ(in.scanf("%hd %s%n", &s[0], word, &counted), 2);
  EXPECT_EQ(s[0], short(70000 - 65536));
  EXPECT_EQ(s[1], -1);  // nothing written past the short
  EXPECT_STREQ(word, "abc");
  EXPECT_EQ(counted, 8);  // skipped white space is not counted
}

TEST(StreamScanf, FailedConversionsDoNotStopTheScan) {
  int a = -1, b = -1;
  CTestInStream letter("x");
  EXPECT_EQ(letter.scanf("%d%d", &a, &b), 0);
  CTestInStream five("5");
  EXPECT_EQ(five.scanf("%*d %d", &a), 0);  // a conversion matched: not -1
  EXPECT_EQ(a, -1);
  CTestInStream literal("1;2");
  EXPECT_EQ(literal.scanf("%d,%d", &a, &b), 1);  // a literal mismatch ends the scan
  EXPECT_EQ(b, -1);
  EXPECT_EQ(literal.peek(), ';');
  CTestInStream unknown("1q2");
  EXPECT_EQ(unknown.scanf("%d%q%d", &a, &b), 2);  // 'q' is not a conversion: a literal
  EXPECT_EQ(b, 2);
  CTestInStream percent("50%x");
  EXPECT_EQ(percent.scanf("%d%%x", &a), 1);
  EXPECT_EQ(percent.peek(), -1);

  // A conversion that matches nothing still takes its destination: the next
  // directives keep theirs, whatever the kind and size.
  struct {
    float f = -1;
    double d = -1;
    short h = -1;
    char word[16] = "unset";
    int after = -1;
  } out;
  char guard[8] = "guard";
  CTestInStream word("hello 7");
  EXPECT_EQ(word.scanf("%f%15s%d", &out.f, out.word, &out.after), 2);
  EXPECT_EQ(out.f, -1.0f);
  EXPECT_STREQ(out.word, "hello");
  EXPECT_EQ(out.after, 7);
  CTestInStream mixed("abc 9");
  EXPECT_EQ(mixed.scanf("%lf%hd%o%3s %d", &out.d, &out.h, &a, out.word, &out.after), 2);
  EXPECT_EQ(out.d, -1.0);
  EXPECT_EQ(out.h, -1);
  EXPECT_STREQ(out.word, "abc");
  EXPECT_EQ(out.after, 9);
  EXPECT_STREQ(guard, "guard");
}

TEST(StreamScanf, FloatConversions) {
  struct Row { const char* input; int result; double value; };
  const Row rows[] = {
      {"-.5e-1", 1, -0.05},
      {"+3", 1, 3.0},
      {"12.5e2", 1, 1250.0},
      {"1e", -1, -999.0},        // ends right after the 'e': nothing stored
      {"1ex", 1, 1.0},
      {"2E+2", 1, 200.0},
      {".x", 0, -999.0},
      {"e5", 0, -999.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    CTestInStream in(r.input);
    double d = -999.0;
    EXPECT_EQ(in.scanf("%lf", &d), r.result);
    EXPECT_DOUBLE_EQ(d, r.value);
    CTestInStream again(r.input);
    float f = -999.0f;
    EXPECT_EQ(again.scanf("%f", &f), r.result);
    EXPECT_FLOAT_EQ(f, float(r.value));
  }
  // The width is clamped to 99 characters.
  CTestInStream wide(std::string(150, '1'));
  double d = 0;
  EXPECT_EQ(wide.scanf("%500lf", &d), 1);
  EXPECT_EQ(wide.tell(), 99);
}

TEST(StreamScanf, TextAndScanSets) {
  struct Row { const char* input; const char* format; int result; const char* value; int next; };
  const Row rows[] = {
      {"ab c,d", "%[^,]", 1, "ab c", ','},
      {"abcd", "%[a-c]", 1, "abc", 'd'},
      {"abcd", "%[c-a]", 1, "abc", 'd'},          // a range in either order
      {"]x]y", "%[]x]", 1, "]x]", 'y'},           // ']' first is a member
      {"ab]", "%[^]]", 1, "ab", ']'},
      {"a-b", "%[a-]", 1, "a-", 'b'},             // '-' before ']' is a member
      {"ab-", "%[ab-", 1, "ab", '-'},             // '-' just before the end of the format ends the set
      {",x", "%[^,]", 0, "?", ','},
      {"  word rest", "%s", 1, "word", ' '},
      {"abcdef", "%3s", 1, "abc", 'd'},
      {"\xE9t\xE9,", "%[^,]", 1, "\xE9t\xE9", ','},  // high bytes are outside a 7-bit set
      {"\xE9", "%[a-z]", 0, "?", 0xE9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.format) + " on \"" + r.input + "\"");
    CTestInStream in(r.input);
    char out[16] = "?";
    EXPECT_EQ(in.scanf(r.format, out), r.result);
    EXPECT_STREQ(out, r.value);
    EXPECT_EQ(in.peek(), r.next);
  }
  CTestInStream chars(" abcd");
  char c[4] = {'.', '.', '.', '.'};
  EXPECT_EQ(chars.scanf("%3c", c), 1);  // no white-space skip, no terminator
  EXPECT_EQ(std::string(c, 4), " ab.");
}

TEST(StreamScanf, BoundedTextNeverOverrunsTheField) {
  CTestInStream in("abcdefg hijklmnop,rest");
  char first[4 + 2], second[4 + 2];
  std::memset(first, '#', sizeof first);
  std::memset(second, '#', sizeof second);
  EXPECT_EQ(in.scanfBounded(4, "%s%s", first, second), 2);
  EXPECT_STREQ(first, "abc");
  EXPECT_EQ(first[4], '#');
  EXPECT_STREQ(second, "def");  // the rest of a long field stays in the stream
  EXPECT_EQ(second[4], '#');

  char set[4 + 1];
  set[4] = '#';
  in.seek(8, 0);
  EXPECT_EQ(in.scanfBounded(4, "%[^,]", set), 1);
  EXPECT_STREQ(set, "hij");
  EXPECT_EQ(set[4], '#');
  char explicitWidth[8];
  EXPECT_EQ(in.scanfBounded(4, "%6[^,]", explicitWidth), 1);  // a width of the caller's wins
  EXPECT_STREQ(explicitWidth, "klmnop");
}

TEST(StreamScanf, StreamThatCannotStepBackOrFails) {
  CTestInStream noUnget("12 ");
  noUnget.m_bCanUnget = false;
  int a = 0;
  EXPECT_EQ(noUnget.scanf("%d", &a), -1);

  CTestInStream failing("1 2 3");
  failing.m_nFailAt = 3;
  int b = 0, c = 0;
  EXPECT_EQ(failing.scanf("%d %d %d", &a, &b, &c), -1);  // an error ends in -1 even after assignments
  EXPECT_EQ(a, 1);
}

TEST(StreamLines, GetLineWithASmallBuffer) {
  CTestInStream in("abcdef\r\nxy");
  char buffer[4];
  EXPECT_EQ(in.getLine(buffer, 4), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(in.getLine(buffer, 4), 2);
  EXPECT_STREQ(buffer, "xy");
  EXPECT_EQ(in.getLine(buffer, 4), -1);
  EXPECT_STREQ(buffer, "");

  CTestInStream lines("\n\r\na\rb");
  EXPECT_EQ(lines.getLine(buffer, 4), 0);
  EXPECT_EQ(lines.getLine(buffer, 4), 0);
  EXPECT_EQ(lines.getLine(buffer, 4), 2);  // carriage returns are dropped anywhere
  EXPECT_STREQ(buffer, "ab");

  CTestInStream failing("abcdef\n");
  failing.m_nFailAt = 2;
  EXPECT_EQ(failing.getLine(buffer, 4), -2);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(failing.getLine(buffer, 0), -2);
}

TEST(StreamLines, SkipLine) {
  CTestInStream in("a\nb\nc");
  EXPECT_EQ(in.skipLine(0), 0);
  EXPECT_EQ(in.skipLine(2), 2);
  EXPECT_EQ(in.peek(), 'c');
  EXPECT_EQ(in.skipLine(1), -1);
  CTestInStream failing("abc\n");
  failing.m_nFailAt = 1;
  EXPECT_EQ(failing.skipLine(1), -2);
}

TEST(StreamLines, ReadToDelimiter) {
  CTestInStream in("ab;cd");
  char buffer[8];
  char met = 'x';
  EXPECT_EQ(in.readToDel(buffer, sizeof buffer, ",;", &met, true), 2);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(met, ';');
  EXPECT_EQ(in.peek(), 'c');
  EXPECT_EQ(in.readToDel(buffer, sizeof buffer, ",;", &met, true), 2);  // ends at the end of the stream
  EXPECT_STREQ(buffer, "cd");
  EXPECT_EQ(met, 0);

  CTestInStream keep("ab,cd");
  EXPECT_EQ(keep.readToDel(buffer, sizeof buffer, ",", &met, false), 2);
  EXPECT_EQ(met, 0);
  EXPECT_EQ(keep.peek(), ',');

  CTestInStream small("abcdef");
  EXPECT_EQ(small.readToDel(buffer, 3, ","), 2);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(small.readToDel(nullptr, 3, ","), 0);
  EXPECT_EQ(small.readToDel(buffer, 0, ","), 0);
  EXPECT_EQ(small.readToDel(buffer, 3, nullptr), 0);

  const char withNul[] = {'a', 0, 'b'};
  CInStreamMemory nul(withNul, 3);
  EXPECT_EQ(nul.readToDel(buffer, sizeof buffer, ";"), 1);  // NUL is always a delimiter
}
