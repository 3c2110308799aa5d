/*
 * Tests the formatted output of COutStream and the atof_local parser. printf and vprintf write
 * into a growing memory stream, a fixed buffer or a counting stream and return the number of
 * characters written or -1 after a stream error. The tests cover argument widths, the older
 * upper-case directives, directives left unconverted, conversions longer than any fixed buffer,
 * and how atof_local handles signs, white space, exponents, overflow and very long digit strings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/count_stream.h"
#include "core/memory_stream.h"

namespace {

// Goes through vprintf without the compiler's format checking, so that
// directives the engine treats differently ('i', '*') can be tried.
int printUnchecked(COutStream& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = out.vprintf(format, args);
  va_end(args);
  return n;
}

// Builds the text from length() bytes, so no terminator in the buffer is needed.
std::string text(const COutStreamMemory& out) {
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
}

}  // namespace

TEST(StreamPrintf, FloatTextAndCount) {
  COutStreamMemory out;
  int written = -1;
  // " 3.14" takes 5 characters and "|x|" 3 more, so %n stores 8 and printf also returns 8.
  EXPECT_EQ(out.printf("%5.2f|%s|%n", 3.14159, "x", &written), 8);
  EXPECT_EQ(text(out), " 3.14|x|");
  EXPECT_EQ(written, 8);
}

TEST(StreamPrintf, EachArgumentTakenAtItsRealType) {
  COutStreamMemory out;
  int x = 0;
  long long big = 1234567890123LL;
  short shortCount = -1;
  // Each argument must be read at its own width, or every value after a wrong one would shift; %hn
  // stores the count so far into a short, and %p is compared with the C library's own %p text.
  int n = out.printf("%d %ld %lld %llx %zu %c %5s %-4u| %e %g %hn%p %%", -7, -123456789012L, big, 0xABCDEF0123ULL,
                     size_t(42), 'Q', "ab", 9u, 0.5, 1e20, &shortCount, static_cast<void*>(&x));
  char pointer[32];
  std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(&x));
  std::string before = "-7 -123456789012 1234567890123 abcdef0123 42 Q    ab 9   | 5.000000e-01 1e+20 ";
  std::string expected = before + pointer + " %";
  EXPECT_EQ(text(out), expected);
  EXPECT_EQ(n, int(expected.size()));
  EXPECT_EQ(shortCount, short(before.size()));
}

TEST(StreamPrintf, OldUpperCaseFormsAndUnsupportedDirectives) {
  COutStreamMemory upper;
  // %D prints decimal, %O octal, so 12 gives 14, and %C a character, so 65 gives 'A'.
  printUnchecked(upper, "%D|%O|%C", 12, 12, 65);
  EXPECT_EQ(text(upper), "12|14|A");
  // 'i' is no conversion: the directive runs on to the next conversion
  // character and is written as it stands, taking no argument.
  COutStreamMemory noI;
  printUnchecked(noI, "%i|%d!%d", 12);
  EXPECT_EQ(text(noI), "%i|%d!12");
  COutStreamMemory noStar;
  // '*' is not taken as a width, so "%*d" is written as it stands and the 12 goes to the next %d.
  printUnchecked(noStar, "%*d|%d", 12);
  EXPECT_EQ(text(noStar), "%*d|12");
  COutStreamMemory trailing;
  // A '%' at the end of the format is written as a plain character and counted.
  EXPECT_EQ(printUnchecked(trailing, "100%"), 4);
  EXPECT_EQ(text(trailing), "100%");
}

TEST(StreamPrintf, LongConversionIsWrittenWhole) {
  COutStreamMemory out;
  std::string longText(5000, 'a');
  // 5000 letters between two brackets, plus a 3000-wide field, give 8002 characters, all written.
  EXPECT_EQ(out.printf("<%s>%3000d", longText.c_str(), 7), 5002 + 3000);
  std::string got = text(out);
  EXPECT_EQ(got.substr(0, 5002), "<" + longText + ">");
  EXPECT_EQ(got.size(), 8002u);
  EXPECT_EQ(got.back(), '7');
}

TEST(StreamPrintf, StopsAtTheFirstStreamError) {
  char buffer[4];
  COutStreamMemory fixed(buffer, 4);
  EXPECT_EQ(fixed.printf("ab%s", "cdef"), 4);  // the conversion is cut to the room left
  EXPECT_EQ(fixed.printf("x"), -1);            // putChar reports the full buffer
  EXPECT_EQ(fixed.printf("%d", 5), -1);        // so does write
  COutStreamCount count;
  // The counting stream stores nothing but counts " 2.00|abc", 9 characters, which tell() then
  // reports.
  EXPECT_EQ(count.printf("%5.2f|%s", 2.0, "abc"), 9);
  EXPECT_EQ(count.tell(), 9);
}

TEST(AtofLocal, DigitByDigitParse) {
  struct Row { const char* text; double value; };
  // No leading white space is skipped and "+3" is refused, both giving 0; "-2.5E+3" stops after
  // -2.5, "3e2x" ignores what follows the number, and "1e-400" underflows to 0.
  const Row rows[] = {
      {"12.5e2", 1250.0},   {"+3", 0.0},      {"-.5e-1", -0.05}, {"1e", 1.0},     {"abc", 0.0},
      {"", 0.0},            {"  5", 0.0},     {"-2.5E+3", -2.5}, {"7.", 7.0},     {"0.125", 0.125},
      {"3e2x", 300.0},      {"1e-400", 0.0},  {"0e999999", 0.0},
  };
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(atof_local(r.text), r.value) << r.text;
}

TEST(AtofLocal, HugeAndLongInputStaysDefinedAndFast) {
  EXPECT_TRUE(std::isinf(atof_local("1e400")));
  EXPECT_TRUE(std::isinf(atof_local("1e99999999999999999999999999")));  // would overflow an int count
  EXPECT_EQ(atof_local("1e-99999999999999999999999999"), 0.0);
  EXPECT_EQ(atof_local("-0e99999999999"), 0.0);
  // 400 nines after the point round to 1.0 and never become NaN.
  std::string longFraction = "0." + std::string(400, '9');
  double d = atof_local(longFraction.c_str());
  EXPECT_FALSE(std::isnan(d));
  EXPECT_DOUBLE_EQ(d, 1.0);
  std::string longNumber = std::string(400, '9');
  // An integer of 400 digits is too large for a double and gives infinity.
  EXPECT_TRUE(std::isinf(atof_local(longNumber.c_str())));
}
