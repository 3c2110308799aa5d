#pragma once
// The machine's string handles (script_vm.cpp): a handle is an entry index
// (high 16 bits) and that entry's serial (low 16 bits). Shared with the
// decoded dispatch (script_thread.cpp) so that its string compares need no
// call. Internal to the script machine.

#include <cstdint>

#include "core/ql_string.h"
#include "core/string_utils.h"

// An entry either holds one count of its text in the pool or leans on an
// entry that does (its lender: a copy of a string from slot to slot moves no
// pool count). A holder given back while entries lean on it is no longer live
// but stays, keeping the text, until the last of them goes.
struct VelmorStringRef {
  const uint8_t* owner;   // host view of the owning slot; null: held by native code (acquireString)
  uint32_t text;          // offset of the text in String::fastMemoryPool
  uint32_t length;        // of the text, in bytes
  uint64_t foldKey;       // velmorFoldKey of the text
  uint16_t serial;
  uint16_t lender;        // entry holding the pool count this one uses; 0: holds its own
  uint16_t borrowers;     // entries leaning on this one
  bool live;
};
inline constexpr uint32_t kVelmorMaxStringRefs = 65535;
inline VelmorStringRef* gVelmorStringRefs = nullptr;   // [kVelmorMaxStringRefs + 1]; entry 0 is never used

inline VelmorStringRef* velmorLiveRef(uint32_t handle) {
  const uint32_t index = handle >> 16;
  if (!gVelmorStringRefs || index == 0 || index > kVelmorMaxStringRefs) return nullptr;
  VelmorStringRef& r = gVelmorStringRefs[index];
  return r.live && r.serial == (handle & 0xFFFF) ? &r : nullptr;
}

inline bool velmorIsStringHandle(uint32_t handle) { return handle == 0 || velmorLiveRef(handle); }

// The text's first 8 bytes folded to lower case, up to its first NUL (zeros
// after): texts whose keys differ never compare equal ignoring case, and texts
// of at most 8 bytes with equal lengths compare equal exactly when their keys do.
inline uint64_t velmorFoldKey(const char* text, uint32_t length) {
  uint64_t key = 0;
  for (uint32_t i = 0; i < length && i < 8; ++i) {
    const uint8_t c = gCharToLowerTable[uint8_t(text[i])];
    if (c == 0) break;
    key |= uint64_t(c) << (8 * i);
  }
  return key;
}

// 1 when the two handles' texts are equal ignoring case, 0 when not, -1 when
// either is no live string (0 is the empty string).
inline int velmorStringsEqual(uint32_t first, uint32_t second) {
  const VelmorStringRef* a = first ? velmorLiveRef(first) : nullptr;
  const VelmorStringRef* b = second ? velmorLiveRef(second) : nullptr;
  if ((first && !a) || (second && !b)) return -1;
  const uint32_t la = a ? a->length : 0, lb = b ? b->length : 0;
  if (la != lb) return 0;   // folding keeps every byte a byte: equal texts have equal lengths
  if (la == 0 || a->text == b->text) return 1;
  if (a->foldKey != b->foldKey) return 0;
  if (la <= 8) return 1;
  return __qel_stricmp(String::fastMemoryPool + a->text, String::fastMemoryPool + b->text) == 0;
}
