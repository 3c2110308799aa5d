/*
 * Checks the C-style string helpers against fixed expectations: the character class and case
 * tables, case-insensitive compare and search, a seeded case-insensitive hash, in-place trimming,
 * comment removal and escape decoding, wildcard matching, UTF-16 to byte conversion and the
 * sprintf wrapper. Most tests walk a table of rows and name the failing row in the message.
 * Several rows pin how bytes of 0x80 and above behave: case changes leave them alone, and compare
 * and hash treat them as signed values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/string_utils.h"

// Only A to Z and a to z change case; control bytes, 127 and bytes above 127 map to themselves.
// The class values are compared as whole numbers, so any change to a table entry fails here.
TEST(StringTables, ClassesAndCaseChangeOnlyAscii) {
  struct Row { int c; int type; int lower; int upper; };
  const Row rows[] = {
      {0, 128, 0, 0},       {'\t', 129, '\t', '\t'}, {'\r', 129, '\r', '\r'}, {' ', 1, ' ', ' '},
      {'!', 64, '!', '!'},  {'5', 48, '5', '5'},     {'A', 42, 'a', 'A'},     {'Z', 10, 'z', 'Z'},
      {'f', 44, 'f', 'F'},  {'z', 12, 'z', 'Z'},     {'~', 64, '~', '~'},     {127, 128, 127, 127},
      {0xC9, 0, 0xC9, 0xC9}, {0xE9, 0, 0xE9, 0xE9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.c);
    EXPECT_EQ(gCharTypeTable[r.c], r.type);
    EXPECT_EQ(gCharToLowerTable[r.c], r.lower);
    EXPECT_EQ(gCharToUpperTable[r.c], r.upper);
  }
}

// __qel_stricmp folds case, then compares bytes as signed chars, returning -1, 0 or 1 in these
// rows. A byte of 0x80 or above therefore sorts before every ASCII byte and even before the
// terminator (0 > -23 for 0xE9). A null text sorts first, and two nulls give -1 rather than 0.
TEST(StringCompare, IgnoresCaseAndOrdersHighBytesAsSigned) {
  struct Row { const char* a; const char* b; int expected; };
  const Row rows[] = {
      {"Textures\\Wall", "textures\\WALL", 0},
      {nullptr, "a", -1},
      {"a", nullptr, 1},
      {nullptr, nullptr, -1},
      {"\xE9tude", "etude", -1},  // 0xE9 is negative as a signed byte
      {"abc", "ab", 1},
      {"ab", "ab\xE9", 1},        // the terminator orders after a high byte
      {"B", "a", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a ? r.a : "(null)") + " vs " + (r.b ? r.b : "(null)"));
    EXPECT_EQ(__qel_stricmp(r.a, r.b), r.expected);
  }
  // strnicmp stops after n characters: the first 6 of these agree, the seventh ('1' against '2')
  // does not, and n = 0 gives 0. memicmp runs on through NUL bytes and treats a null pointer as
  // the smaller side.
  EXPECT_EQ(__qel_strnicmp("LEVEL01", "level02", 6), 0);
  EXPECT_EQ(__qel_strnicmp("LEVEL01", "level02", 7), -1);
  EXPECT_EQ(__qel_strnicmp("x", "y", 0), 0);
  EXPECT_EQ(__qel_memicmp("A\0b", "a\0B", 3), 0);  // does not stop at NUL
  EXPECT_NE(__qel_memicmp("A\0b", "a\0c", 3), 0);
  EXPECT_EQ(__qel_memicmp(nullptr, "a", 1), -1);
  EXPECT_EQ(__qel_memicmp("a", nullptr, 1), 1);
}

// stristr returns a pointer into the text at the first case-insensitive match. It returns null
// when the word is absent, is longer than the text, or either argument is null. An empty word
// matches at the start.
TEST(StringSearch, StristrEdges) {
  const char* text = "Level_Forest.BST";
  EXPECT_EQ(stristr(text, "bst"), text + 13);  // at the very end
  EXPECT_EQ(stristr(text, "FOREST"), text + 6);
  EXPECT_EQ(stristr(text, ""), text);
  EXPECT_EQ(stristr("ab", "abc"), nullptr);     // word longer than the text
  EXPECT_EQ(stristr(text, "swamp"), nullptr);
  EXPECT_EQ(stristr(nullptr, "a"), nullptr);
  EXPECT_EQ(stristr(text, nullptr), nullptr);
}

// An empty or null text returns the seed unchanged. Case is folded before mixing, so "A" gives the
// same value as "a": 3240519201 read as a signed 32-bit number is 3240519201 - 4294967296 =
// -1054448095.
TEST(StringHash, IgnoresCaseAndMatchesHandComputedValues) {
  EXPECT_EQ(computeStringHashIgnoreCase("", 1234), 1234);
  EXPECT_EQ(computeStringHashIgnoreCase(nullptr, -7), -7);
  // 65 x 314159821 mod 4294967291 = 3240519201, as a signed 32-bit value.
  EXPECT_EQ(computeStringHashIgnoreCase("a"), int(3240519201u));
  EXPECT_EQ(computeStringHashIgnoreCase("A"), -1054448095);
  EXPECT_EQ(computeStringHashIgnoreCase("ab"), -1725964919);
  EXPECT_EQ(computeStringHashIgnoreCase("AB"), -1725964919);
  EXPECT_EQ(computeStringHashIgnoreCase("TEXTURES\\WALL.TEX"), computeStringHashIgnoreCase("textures\\wall.tex"));
  EXPECT_EQ(computeStringHashIgnoreCase("textures\\wall.tex"), 1266407453);
  // A high byte adds as a negative value: (2^64 - 23) x 314159821 mod 2^64 mod 4294967291.
  EXPECT_EQ(computeStringHashIgnoreCase("\xE9"), 1364258724);
  // The seed is widened as a signed value.
  EXPECT_EQ(computeStringHashIgnoreCase("x", -1), 1562100681);
}

// trimSpace cuts whitespace from both ends in place, tabs, CR and LF included, while
// removeAllWhiteSpace deletes it everywhere. removeCPlusPlusComments cuts the line at the first
// "//" and keeps the space before it. The case helpers return the text, leave 0xE9 as it is, and
// give null for null.
TEST(StringEdit, TrimRemoveAndComments) {
  struct Row { const char* in; const char* trimmed; const char* noSpace; };
  const Row rows[] = {
      {"   ", "", ""},
      {"\t name = 3 \r\n", "name = 3", "name=3"},
      {"x", "x", "x"},
      {"", "", ""},
  };
  for (const Row& r : rows) {
    char a[64], b[64];
    std::strcpy(a, r.in);
    std::strcpy(b, r.in);
    trimSpace(a);
    removeAllWhiteSpace(b);
    EXPECT_STREQ(a, r.trimmed);
    EXPECT_STREQ(b, r.noSpace);
  }
  char line[] = "speed 3 // metres per second // more";
  removeCPlusPlusComments(line);
  EXPECT_STREQ(line, "speed 3 ");
  char upper[] = "Mixed\xE9";
  EXPECT_STREQ(__qel_strupr(upper), "MIXED\xE9");
  EXPECT_STREQ(__qel_strlwr(upper), "mixed\xE9");
  EXPECT_EQ(__qel_strupr(nullptr), nullptr);
}

// decodeEscapeSequences works in place, reading escapes left to right. After a backslash, n, t,
// quote, apostrophe and backslash become their characters. An unknown pair such as backslash q
// stays as both characters, and a backslash at the very end is kept. Two backslashes then n become
// one backslash and a plain n; three backslashes then n become a backslash and a newline.
TEST(StringEdit, DecodeEscapeSequences) {
  struct Row { const char* in; const char* out; };
  const Row rows[] = {
      {"a\\nb", "a\nb"},        {"\\q", "\\q"},         {"tab\\there", "tab\there"},
      {"\\\"x\\'", "\"x'"},     {"\\\\n", "\\n"},       {"end\\", "end\\"},
      {"\\\\\\n", "\\\n"},
  };
  for (const Row& r : rows) {
    char text[64];
    std::strcpy(text, r.in);
    decodeEscapeSequences(text);
    EXPECT_STREQ(text, r.out) << r.in;
  }
}

// '*' matches any run of characters, none included, and '?' exactly one. The pattern has to cover
// the whole text, so a trailing "x" fails. Without exact, "TGA" matches "tga"; with exact the same
// row fails, while the all-lowercase name matches.
TEST(StringPattern, Wildcards) {
  struct Row { const char* pattern; const char* text; bool exact; bool expected; };
  const Row rows[] = {
      {"*.tga", "ui\\logo.TGA", false, true},
      {"*.tga", "ui\\logo.TGA", true, false},
      {"*.tga", "logo.tga", true, true},
      {"*.tga", "logo.tgax", false, false},
      {"?", "", false, false},     // '?' never matches nothing
      {"?", "a", false, true},
      {"a?c", "abc", true, true},
      {"*", "", false, true},      // a lone star matches the empty text
      {"", "", false, true},
      {"", "a", false, false},
      {"a*b*c", "aXXbYYc", true, true},
      {"a*b*c", "aXXbYY", true, false},
      {"**x", "abx", true, true},
      {"lev*_?.bst", "LEVEL_3.BST", false, true},
      {"abc", "ab", false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(simplePatternMatch(r.pattern, r.text, r.exact), r.expected)
        << r.pattern << " on " << r.text << (r.exact ? " (exact)" : "");
  }
}

// Each output buffer is prefilled with 'Z', so the result must end at its own NUL, and the return
// value must be the number of bytes before that NUL.
TEST(StringWide, UnicodeToAsciiEncodesAndStaysInsideTheDestination) {
  struct Row { std::u16string in; std::string out; };
  const Row rows[] = {
      {u"Hi", "Hi"},
      {std::u16string(1, char16_t(0x92)), "\xE2\x80\x99"},  // Windows-1252 right quote
      {std::u16string(1, char16_t(0x80)), "\xEF\xBB\xBF"},  // not the euro sign
      {std::u16string(1, char16_t(0x81)), "\xC2\x81"},      // unassigned: two-byte form
      {std::u16string(1, char16_t(0x9F)), "\xC5\xB8"},      // Y diaeresis
      {std::u16string(1, char16_t(0x7F)), "\xC1\xBF"},
      {std::u16string(1, char16_t(0xE9)), "\xC3\xA9"},
      {std::u16string(1, char16_t(0x20AC)), "\x7F\xC2\xAC"},  // 0x7F, 0xC0 | 0x82, 0x80 | 0x2C
      {std::u16string(1, char16_t(0x4E2D)), "\x7F\xF8\xAD"},  // (0xC0 | 0x138) & 0xFF
  };
  for (const Row& r : rows) {
    char out[32];
    std::memset(out, 'Z', sizeof out);
    int n = unicodeToAscii(out, sizeof out, reinterpret_cast<const uint16_t*>(r.in.c_str()), 100);
    EXPECT_EQ(std::string(out), r.out);
    EXPECT_EQ(n, int(r.out.size()));
  }

  // n limits how many characters are read, NUL included: n = 1 writes only the terminator and
  // leaves out[1] as 'Z', while n = 3 writes two characters.
  const uint16_t wide[] = {'a', 'b', 'c', 0};
  char out[8];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(unicodeToAscii(out, sizeof out, wide, 1), 0);  // n = 1: only the NUL
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 'Z');
  EXPECT_EQ(unicodeToAscii(out, sizeof out, wide, 3), 2);  // n - 1 characters
  EXPECT_STREQ(out, "ab");

  // Three 3-byte characters into 8 bytes: two fit with the NUL, the third
  // would overflow and is not written.
  const uint16_t quotes[] = {0x92, 0x92, 0x92, 0};
  char small[9];
  std::memset(small, 'Z', sizeof small);
  EXPECT_EQ(unicodeToAscii(small, 8, quotes, 100), 6);
  EXPECT_EQ(small[6], 0);
  // small[8] lies past the 8-byte size passed in and must still hold 'Z'.
  EXPECT_EQ(small[8], 'Z');
  EXPECT_EQ(unicodeToAscii(small, 3, quotes, 100), 0);  // not even one fits
  // A 3-byte character needs 4 bytes with its NUL, so a size of 3 writes only the terminator.
  EXPECT_EQ(small[0], 0);
}

// The wrapper returns the number of characters written, as sprintf does: "lvl_07" is 6.
TEST(StringFormat, SprintfWrappers) {
  char buffer[32];
  EXPECT_EQ(std::__qel_sprintf(buffer, "%s_%02d", "lvl", 7), 6);
  EXPECT_STREQ(buffer, "lvl_07");
}
