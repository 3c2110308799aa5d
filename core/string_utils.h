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

// -1, 0 or 1 by the lower-case table values; a null a gives -1, else a null b 1.
int __qel_stricmp(const char* a, const char* b);
int __qel_strnicmp(const char* a, const char* b, int n);  // at most n bytes; n <= 0 gives 0
int __qel_memicmp(const void* a, const void* b, int n);   // n bytes, NUL included; 0 when equal
// First case-insensitive occurrence of word; text for an empty word; null
// when either is null or there is none.
const char* stristr(const char* text, const char* word);
char* __qel_strupr(char* text);  // in place; null is ignored
char* __qel_strlwr(char* text);

// The name hash: h starts as the seed (signed, widened to 64 bits); per byte
// h = ((h + upper(c) as a signed byte) * 314159821) mod 4294967291 in 64-bit
// arithmetic; the result is h's low 32 bits. A null text gives the seed.
int computeStringHashIgnoreCase(const char* text, int seed = 0);

// In-place edits; a null text is ignored.
void trimSpace(char* text);                // trailing, then leading white space
void removeAllWhiteSpace(char* text);
void removeCPlusPlusComments(char* line);  // cuts at the first "//"
void decodeEscapeSequences(char* text);    // \t \n \" \' \\; other backslashes stay
// The pattern covers the whole text: '?' one character, '*' any run (empty
// too); other characters compare exactly or through the lower-case table.
// Null pattern or text: false.
bool simplePatternMatch(const char* pattern, const char* text, bool exactCase);
bool simplePatternMatchRecursive(const char* pattern, const char* text, bool exactCase);

// Converts wide (16-bit) text to 8-bit UTF-8-like text: at most n - 1 wide
// characters, and never more than destinationSize bytes including the NUL
// (each character needs up to 3 bytes): conversion stops before a character
// that would not fit. Always terminates when destinationSize >= 1. Returns
// the bytes written, NUL excluded.
int unicodeToAscii(char* destination, int destinationSize, const uint16_t* wide, int n);

// The runtime library's vsprintf/sprintf: unbounded, so the caller's buffer
// must hold the whole text.
namespace std {
int __qel_vsprintf(char* buffer, const char* format, va_list args);
int __qel_sprintf(char* buffer, const char* format, ...);
}  // namespace std
