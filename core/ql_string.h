#pragma once
// String: the engine's text type, exactly one character pointer.
//
// Where the text lives decides the kind, and the kind sticks to the object:
// - fast: a block of the fixed string pool (String::fastMemoryPool, 196,608
//   bytes) holding a 32-bit reference count (native order) followed by the
//   text and its NUL; the String points at the text. Copies share the block.
//   The pool's first 4 bytes are zero: the shared fast empty text.
// - dynamic: a private copy (length + 1 bytes) in the MEM2 engine heap, or the
//   shared dynamic empty text.
// A pointer inside the pool is fast, anything else dynamic.
//
// Invariants: the text pointer is never null; each String owns one reference
// to its fast block or owns its dynamic block outright; the two empty texts
// are never counted or freed; a fast block lives until its count drops to 0.
// stringLock guards the string heap; counts change atomically without it, and
// the thread that drops a count to 0 frees the block under the lock. A String
// object itself belongs to one thread at a time.
//
// Fatal reports: "Unable to allocate %d bytes.  String heap full" (pool full),
// "String::allocDynamic - out of memory for %d bytes", "FastString::vsprintf -
// string buffer overrun" (a formatted result of 4,096 characters or more),
// "FastString - Alignment error" (readBinary: text longer than its field).
//
// Elements of Array may be Strings: they survive being moved by a byte copy.

#include <cstdarg>

class CInStream;
class CRemoteHeap;
class FastString;

class String {
public:
  static constexpr int kFastPoolSize = 196608;
  static constexpr int kMaxFormattedLength = 4095;   // vprintf's limit in characters

  static char fastMemoryPool[kFastPoolSize];
  static char* const fastEmptyString;        // the pool's start
  static char dynamicEmptyString[1];

  String() : text(fastEmptyString) {}        // fast and empty
  String(const String& s);                   // same kind: fast shares, dynamic copies
  String(String&& s) noexcept;               // takes the text; s is left empty of its kind
  ~String() { empty(); }

  operator const char*() const { return text; }
  bool isEmpty() const { return text[0] == 0; }
  bool isFast() const { return isFastText(text); }

  void empty();                              // release the text; point at this kind's empty text
  String& operator=(const char* s);          // fast kind: fast copy; dynamic kind: private copy
  String& operator=(const String& s);        // fast kind shares fast text
  String& operator+=(const char* s);         // a new block of this kind, never extended in place
  String operator+(const char* s) const;     // always fast
  String operator+(const FastString& s) const;
  bool operator==(const char* s) const;      // same pointer, else case-insensitive; null is false
  bool operator!=(const char* s) const { return !(*this == s); }

  int vprintf(const char* format, va_list args);   // assigns as operator= does; returns the length
  int printf(const char* format, ...);
  // Fast copy of up to `length` characters from `start` (negative counts as 0);
  // nothing left gives the fast empty text.
  String substring(int start, int length) const;

  static void initFastHeap();                // once; thread-safe
  static void addFastRef(const char* text);
  static void decFastRef(const char* text);
  // addFastRef(added) then decFastRef(dropped); nothing at all when both
  // name the same block (the count would come back where it was).
  static void swapFastRefs(const char* added, const char* dropped);
  static void decRef(const char* text);
  static bool isFastText(const char* text);
  static int fastRefCount(const char* text); // the count of a fast block; 0 for other texts
  static const CRemoteHeap& fastHeap();      // the string heap, for reports and tests

  friend String operator+(const char* s, const String& t);

protected:
  struct Adopt {};
  String(char* ownedText, Adopt) : text(ownedText) {}   // takes one reference already counted

  static char* newFastBlock(int length);     // count 1, room for length + NUL (text not set)
  static char* fastCopy(const char* s, int length);
  static char* allocDynamic(int bytes);
  void assignFast(const char* s);
  void assignFast(const String& s);
  void assignDynamic(const char* s);

  char* text;
};

String operator+(const char* s, const String& t);   // always fast

class FastString : public String {
public:
  FastString() {}
  FastString(const char* format, ...);       // formats (a null format leaves it empty)
  FastString(const String& s);               // fast s shared, dynamic s copied into a fast block
  FastString(const FastString& s) : FastString(static_cast<const String&>(s)) {}

  FastString& operator=(const char* s) { assignFast(s); return *this; }
  FastString& operator=(const String& s) { assignFast(s); return *this; }
  FastString& operator=(const FastString& s) { assignFast(s); return *this; }
  FastString& operator+=(const char* s) { String::operator+=(s); return *this; }

  // Reads one stored string: bytes up to a NUL or the end of the stream (the
  // terminator is counted but not stored), of any length. Then align > 0: the
  // string sat in a field of `align` bytes, the rest is skipped (fatal when it
  // was longer); align < 0: bytes are skipped to a multiple of -align; 0: none.
  void readBinary(CInStream& in, int align);
};

class DynamicString : public String {
public:
  DynamicString() : String(dynamicEmptyString, Adopt{}) {}
  DynamicString(const DynamicString& s) : String(s) {}

  // Null or empty empties; the same length reuses the block in place.
  DynamicString& operator=(const char* s) { assignDynamic(s); return *this; }
  DynamicString& operator=(const String& s) { assignDynamic(s.operator const char*()); return *this; }
  DynamicString& operator=(const DynamicString& s) { assignDynamic(s.operator const char*()); return *this; }

  void readBinary(CInStream& in, int align);   // as FastString's, then copied here
};

static_assert(sizeof(FastString) == sizeof(char*) && sizeof(DynamicString) == sizeof(char*));
