#pragma once
// Free functions on NUL-terminated 8-bit text: case-insensitive compares and
// search (ASCII folding only; table values compare as signed bytes, so bytes
// 128..255 order before every ASCII character), the name hash, trimming,
// comment and white-space removal, escapes, wildcards and wide-text conversion.

#include <cstdarg>
#include <cstdint>

extern const uint8_t gCharTypeTable[256];     // class bits per byte (1 = white space)
extern const uint8_t gCharToLowerTable[256];
extern const uint8_t gCharToUpperTable[256];

inline bool isWhiteSpace(uint8_t c) { return (gCharTypeTable[c] & 1) != 0; }

int __qel_stricmp(const char* a, const char* b);
int __qel_strnicmp(const char* a, const char* b, int n);
int __qel_memicmp(const void* a, const void* b, int n);
const char* stristr(const char* text, const char* word);
char* __qel_strupr(char* text);
char* __qel_strlwr(char* text);

// h = ((h + upper(c) as signed byte) * 314159821) mod 4294967291, in 64 bits.
int computeStringHashIgnoreCase(const char* text, int seed = 0);

void trimSpace(char* text);
void removeAllWhiteSpace(char* text);
void removeCPlusPlusComments(char* line);
void decodeEscapeSequences(char* text);
bool simplePatternMatch(const char* pattern, const char* text, bool exactCase);
bool simplePatternMatchRecursive(const char* pattern, const char* text, bool exactCase);

// Converts wide (16-bit) text to 8-bit UTF-8-like text: at most n - 1 wide
// characters, and never more than destinationSize bytes including the NUL
// (each character needs up to 3 bytes). Returns the bytes written, NUL excluded.
int unicodeToAscii(char* destination, int destinationSize, const uint16_t* wide, int n);

namespace std {
int __qel_vsprintf(char* buffer, const char* format, va_list args);
int __qel_sprintf(char* buffer, const char* format, ...);
}  // namespace std
