#pragma once
// VelmorExport: one 16-byte entry of the script export table.
//
// The table holds at most VELMOR_MAX_EXPORTS entries sorted by `hash` in
// ascending signed order (binary search); it stores no names, so two
// canonical names with the same case-insensitive hash are one symbol.

#include <cstdint>

inline constexpr int VELMOR_MAX_EXPORTS = 4096;
inline constexpr int VELMOR_MAX_SPECIAL_VARIABLES = 100;

struct VelmorExport {
  int32_t kind;      // 'C' code, 'D' data, 'M' member, 'S' size, 'I' enum value, 'N' native
  int32_t program;   // owning program's index (0: the native program)
  int32_t hash;      // computeStringHashIgnoreCase(canonical name, 0)
  int32_t value;     // C: code word address; D: VM address; M: offset; S: size; I: value; N: native address
};
static_assert(sizeof(VelmorExport) == 16);

// A persistent special variable: a native global declared "persistent <type> <name>".
struct VelmorSpecialVariable {
  char name[64];
  int32_t exportHash;   // hash of the export it belongs to
  int32_t type;         // 0 bool, 1 int, 2 float
  bool valid;
};

// Native function proxies take the host view of their argument frame (result
// slot first, then the object reference, then the arguments: 4 bytes each, 12
// for a vector); null when the caller passed no frame.
using VelmorNativeFunction = void (*)(uint8_t* frame);

// Canonical name of a native function declaration; false when malformed.
// `frameBytes` receives the frame size the declaration implies.
bool velmorCanonicalFunctionName(const char* className, const char* declaration, char* out, int outSize,
                                 int* frameBytes);
