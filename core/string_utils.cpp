/*
 * Builds the byte-class, lower-case and upper-case tables at compile time and uses them for
 * ASCII-only case-insensitive comparison, search, hashing and wildcard matching, along with
 * in-place edits of NUL-terminated text and a wide-to-8-bit conversion. The comparisons fold each
 * byte through gCharToLowerTable and read the result as a signed byte; stristr builds on
 * __qel_memicmp, and the white-space edits test gCharTypeTable through isWhiteSpace. Each function
 * that edits text writes into the same buffer it reads, never ahead of its read position.
 */
#include "core/string_utils.h"

#include <cstdio>
#include <cstring>

namespace {

// Class bits: 1 white space, 128 control, 64 punctuation, 48 digit,
// 42 hex upper, 10 other upper, 44 hex lower, 12 other lower; none above 127.
constexpr uint8_t charClass(int c) {
  // Tab through carriage return get 129, the control bit plus the white-space bit, so isWhiteSpace
  // accepts them along with the space.
  if (c >= 9 && c <= 13) return 129;
  if (c == 32) return 1;
  if (c < 32 || c == 127) return 128;
  if (c >= '0' && c <= '9') return 48;
  if (c >= 'A' && c <= 'F') return 42;
  if (c >= 'G' && c <= 'Z') return 10;
  if (c >= 'a' && c <= 'f') return 44;
  if (c >= 'g' && c <= 'z') return 12;
  if (c < 127) return 64;
  return 0;
}
// Only 'A'..'Z' and 'a'..'z' change; every other byte, 128..255 included, maps to itself.
constexpr uint8_t toLower(int c) { return uint8_t(c >= 'A' && c <= 'Z' ? c + 32 : c); }
constexpr uint8_t toUpper(int c) { return uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c); }

// Table values compare as signed bytes: 128..255 order before ASCII.
inline int lowerSigned(char c) { return int8_t(gCharToLowerTable[uint8_t(c)]); }

inline bool sameChar(char a, char b, bool exactCase) {
  return exactCase ? a == b : gCharToLowerTable[uint8_t(a)] == gCharToLowerTable[uint8_t(b)];
}

}  // namespace

// TABLE256 expands to an initializer calling f on each index 0..255; because the class and case
// functions are constexpr, the three tables are filled at compile time.
#define ROW16(f, b)                                                                                  \
  f(b + 0), f(b + 1), f(b + 2), f(b + 3), f(b + 4), f(b + 5), f(b + 6), f(b + 7), f(b + 8), f(b + 9), \
      f(b + 10), f(b + 11), f(b + 12), f(b + 13), f(b + 14), f(b + 15)
#define TABLE256(f)                                                                                 \
  {                                                                                                 \
    ROW16(f, 0), ROW16(f, 16), ROW16(f, 32), ROW16(f, 48), ROW16(f, 64), ROW16(f, 80), ROW16(f, 96), \
        ROW16(f, 112), ROW16(f, 128), ROW16(f, 144), ROW16(f, 160), ROW16(f, 176), ROW16(f, 192),   \
        ROW16(f, 208), ROW16(f, 224), ROW16(f, 240)                                                 \
  }

const uint8_t gCharTypeTable[256] = TABLE256(charClass);
const uint8_t gCharToLowerTable[256] = TABLE256(toLower);
const uint8_t gCharToUpperTable[256] = TABLE256(toUpper);

#undef TABLE256
#undef ROW16

int __qel_stricmp(const char* a, const char* b) {
  if (!a) return -1;
  if (!b) return 1;
  for (;; ++a, ++b) {
    // Example: "abc" against "ABD" folds to equal bytes until 'c' (99) meets 'd' (100), giving -1;
    // a byte such as 200 reads as -56 and sorts below every ASCII character.
    int ca = lowerSigned(*a), cb = lowerSigned(*b);
    if (ca != cb) return ca > cb ? 1 : -1;
    // The two bytes are equal here, so one NUL means both strings ended together.
    if (ca == 0) return 0;
  }
}

int __qel_strnicmp(const char* a, const char* b, int n) {
  if (!a) return -1;
  if (!b) return 1;
  // Stops after n bytes or at a shared NUL, whichever comes first.
  for (; n > 0; --n, ++a, ++b) {
    int ca = lowerSigned(*a), cb = lowerSigned(*b);
    if (ca != cb) return ca > cb ? 1 : -1;
    if (ca == 0) return 0;
  }
  return 0;
}

int __qel_memicmp(const void* a, const void* b, int n) {
  if (!a) return -1;
  if (!b) return 1;
  const char* pa = static_cast<const char*>(a);
  const char* pb = static_cast<const char*>(b);
  // Unlike the string compares this does not stop at NUL, so both buffers must hold n bytes.
  for (int i = 0; i < n; ++i) {
    int ca = lowerSigned(pa[i]), cb = lowerSigned(pb[i]);
    if (ca != cb) return ca > cb ? 1 : -1;
  }
  return 0;
}

const char* stristr(const char* text, const char* word) {
  if (!text || !word) return nullptr;
  size_t wordLength = std::strlen(word);
  if (wordLength == 0) return text;
  size_t textLength = std::strlen(text);
  // Besides answering no match, this keeps the unsigned subtraction in the loop from wrapping.
  // Example: "Hello" and "LL" test offsets 0 to 3 and match at 2.
  if (wordLength > textLength) return nullptr;
  for (size_t i = 0; i <= textLength - wordLength; ++i)
    if (__qel_memicmp(text + i, word, int(wordLength)) == 0) return text + i;
  return nullptr;
}

char* __qel_strupr(char* text) {
  if (text)
    for (char* p = text; *p; ++p) *p = char(gCharToUpperTable[uint8_t(*p)]);
  return text;
}

char* __qel_strlwr(char* text) {
  if (text)
    for (char* p = text; *p; ++p) *p = char(gCharToLowerTable[uint8_t(*p)]);
  return text;
}

int computeStringHashIgnoreCase(const char* text, int seed) {
  if (!text) return seed;
  // Two's-complement 64-bit arithmetic, done unsigned so that it is defined.
  uint64_t h = uint64_t(int64_t(seed));
  for (const char* p = text; *p; ++p) {
    uint64_t u = uint64_t(int64_t(int8_t(gCharToUpperTable[uint8_t(*p)])));
    // Example: seed 0 and text "a" give (0 + 65) x 314159821 = 20420388365, which mod 4294967291
    // is 3240519201 and returns as -1054448095.
    h = ((h + u) * 314159821ull) % 4294967291ull;
  }
  return int(uint32_t(h));
}

void trimSpace(char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  while (n > 0 && isWhiteSpace(uint8_t(text[n - 1]))) --n;
  text[n] = 0;
  size_t start = 0;
  while (start < n && isWhiteSpace(uint8_t(text[start]))) ++start;
  if (start) std::memmove(text, text + start, n - start + 1);
}

void removeAllWhiteSpace(char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  while (n > 0 && isWhiteSpace(uint8_t(text[n - 1]))) --n;
  text[n] = 0;
  // out never runs ahead of p, so the compaction can write into the string it is reading.
  char* out = text;
  for (const char* p = text; *p; ++p)
    if (!isWhiteSpace(uint8_t(*p))) *out++ = *p;
  *out = 0;
}

void removeCPlusPlusComments(char* line) {
  if (!line) return;
  // Cuts at the first "//" wherever it stands, inside quoted text too.
  if (char* comment = std::strstr(line, "//")) *comment = 0;
}

void decodeEscapeSequences(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* p = text; *p;) {
    // A backslash just before the terminator sees p[1] as NUL, takes the default case and is
    // copied as is, so the loop never reads past the end; unknown escapes keep both characters.
    // Each decoded pair shrinks the text by one, so out trails p.
    if (*p == '\\') {
      char decoded = 0;
      switch (p[1]) {
        case 't': decoded = '\t'; break;
        case 'n': decoded = '\n'; break;
        case '"': decoded = '"'; break;
        case '\'': decoded = '\''; break;
        case '\\': decoded = '\\'; break;
        default: break;
      }
      if (decoded) {
        *out++ = decoded;
        p += 2;
        continue;
      }
    }
    *out++ = *p++;
  }
  *out = 0;
}

bool simplePatternMatchRecursive(const char* pattern, const char* text, bool exactCase) {
  // The fixed part before the first star must match character for character.
  for (; *pattern && *pattern != '*'; ++pattern, ++text) {
    if (!*text) return false;
    if (*pattern != '?' && !sameChar(*pattern, *text, exactCase)) return false;
  }
  // With the pattern used up and no star, the text must be used up too, so "ab" does not match
  // "abc".
  if (!*pattern) return *text == 0;
  ++pattern;  // the star: try every split point, the empty run first
  // Example: "a*c" against "abbc" leaves "c" after the star and tries "bbc", "bc", then "c", which
  // matches. A trailing star matches any rest, as the empty pattern accepts only the end of text
  // and the loop walks there.
  for (;; ++text) {
    if (simplePatternMatchRecursive(pattern, text, exactCase)) return true;
    if (!*text) return false;
  }
}

bool simplePatternMatch(const char* pattern, const char* text, bool exactCase) {
  if (!pattern || !text) return false;
  return simplePatternMatchRecursive(pattern, text, exactCase);
}

namespace {

// Unicode code points of Windows-1252 bytes 128..159; 0 marks the bytes that
// take the plain two-byte form (and 128, which has its own three bytes).
constexpr uint16_t kCp1252High[32] = {
    0,      0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 128..135
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 136..143
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 144..151
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 152..159
};

// Codes below 0x800 take two bytes and the rest three; every table value fits 16 bits, so three
// suffice. Example: 0x2026 gives E2 80 A6.
int encodeUtf8(uint8_t* out, unsigned code) {
  if (code < 0x800) {
    out[0] = uint8_t(0xC0 | (code >> 6));
    out[1] = uint8_t(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = uint8_t(0xE0 | (code >> 12));
  out[1] = uint8_t(0x80 | ((code >> 6) & 0x3F));
  out[2] = uint8_t(0x80 | (code & 0x3F));
  return 3;
}

}  // namespace

int unicodeToAscii(char* destination, int destinationSize, const uint16_t* wide, int n) {
  if (!destination || destinationSize <= 0) return 0;
  int written = 0;
  // A null wide gives an empty string; at most n - 1 wide characters are read.
  for (int i = 0; wide && i < n - 1 && wide[i] != 0; ++i) {
    unsigned c = wide[i];
    uint8_t bytes[3];
    int count;
    if (c < 127) {
      bytes[0] = uint8_t(c);
      count = 1;
    } else if (c == 128) {
      bytes[0] = 0xEF, bytes[1] = 0xBB, bytes[2] = 0xBF;
      count = 3;
    } else if (c > 128 && c < 160 && kCp1252High[c - 128]) {
      count = encodeUtf8(bytes, kCp1252High[c - 128]);
    } else if (c < 256) {
      bytes[0] = uint8_t(0xC0 | (c >> 6));
      bytes[1] = uint8_t(0x80 | (c & 0x3F));
      count = 2;
    } else {
      bytes[0] = 0x7F;
      bytes[1] = uint8_t(0xC0 | (c >> 6));
      bytes[2] = uint8_t(0x80 | (c & 0x3F));
      count = 3;
    }
    // Stop before a character that would not leave room for the terminator.
    if (written + count > destinationSize - 1) break;
    std::memcpy(destination + written, bytes, size_t(count));
    written += count;
  }
  // The room check keeps written at most destinationSize - 1, so the terminator always fits; with
  // destinationSize 4 and two 2-byte characters, only the first is written.
  destination[written] = 0;
  return written;
}

namespace std {

// Passes straight to the runtime's vsprintf with no length limit; the result is its byte count.
int __qel_vsprintf(char* buffer, const char* format, va_list args) { return std::vsprintf(buffer, format, args); }

int __qel_sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsprintf(buffer, format, args);
  va_end(args);
  return n;
}

}  // namespace std
