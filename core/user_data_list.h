#pragma once
// CUserDataList: a small table of named values (texts, integers, floats) that
// asset files carry; only the names' hashes are kept
// (computeStringHashIgnoreCase(name, 0)), so lookups hash the requested name.
//
// Invariant: items holds exactly count records (null when count is 0), from
// ourRealloc2; only items of type 0 own memory (their text, from ourMalloc2).
//
// Binary record (little-endian): version int32 (must be 1, else fatal
// "CUserDataList - Bad file version"), count int32, then per item: name hash
// uint32, type int32, and the value: type 1 an int32, type 2 a float32, type 0
// the text, its NUL and padding to a multiple of 4 bytes; other types carry no
// value bytes. A damaged count is fatal: "CUserDataList - Bad item count %d"
// when it is negative, or larger than the rest of a stream whose length is
// known can hold. A field the stream does not deliver in full reads as 0.
// Running out of memory is fatal: "CUserDataList::n - out of memory",
// "CUserDataItem::setString - out of memory".

#include <cstdint>

class CInStream;

struct CUserDataItem {
  enum : int32_t { kText = 0, kInteger = 1, kFloat = 2 };

  uint32_t nameHash;
  int32_t type;                // 0 text, 1 integer, 2 float; others carry no value
  union {
    int32_t intValue;
    float floatValue;
    char* text;                // pointer-sized in memory; 4 bytes in the file are the text itself
  } value;

  void clear();                // frees an owned text; type 1, value 0, hash 0
  void setString(const char* s);  // a private copy; type 0
};

class CUserDataList {
public:
  CUserDataList() {}
  ~CUserDataList() { empty(); }
  CUserDataList(const CUserDataList&) = delete;
  CUserDataList& operator=(const CUserDataList&) = delete;

  void empty();                            // frees every text and the array; count 0
  void n(int newCount);                    // resize; new items cleared; 0 or below empties
  int n() const { return count; }
  void loadBinary(CInStream& in);          // replaces the contents
  // The first item whose hash matches: type 0 parses its text with "%f"
  // (trailing characters ignored); 1 and 2 convert. False, *out untouched,
  // for no such item, another type, or a text that does not start with a number.
  bool getFloat(const char* name, float* out) const;

  int32_t count = 0;
  CUserDataItem* items = nullptr;
};
