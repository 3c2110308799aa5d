#include "core/ql_string.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/remote_heap.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "host/os/os_mutex.h"

alignas(16) char String::fastMemoryPool[String::kFastPoolSize];
char* const String::fastEmptyString = String::fastMemoryPool;   // constant-initialised
char String::dynamicEmptyString[1];

namespace {

constexpr int kFastHeapRange = 0x2FFFC;
constexpr int kFastHeapGranularity = 4;
constexpr int kFastHeapDescriptors = 6144;
constexpr int kReadPieceSize = 512;

// The heap object is constant-initialised, so strings made by any static
// initialiser find it ready; its destructor at exit leaves a heap that
// ignores frees, which strings destroyed later may still make.
CRemoteHeap gStringHeap;
uint8_t heapInitialized = 0;
std::once_flag gStringHeapOnce;

struct SStringLock {
  uint8_t initted;
  alignas(OSMutex) unsigned char mutexStorage[sizeof(OSMutex)];   // set up in place by OSInitMutex
  uint8_t inside;
  OSMutex* mutex() { return std::launder(reinterpret_cast<OSMutex*>(mutexStorage)); }
};
SStringLock stringLock;

class StringLockGuard {
public:
  StringLockGuard() {
    OSLockMutex(stringLock.mutex());
    stringLock.inside = 1;
  }
  ~StringLockGuard() {
    stringLock.inside = 0;
    OSUnlockMutex(stringLock.mutex());
  }
  StringLockGuard(const StringLockGuard&) = delete;
  StringLockGuard& operator=(const StringLockGuard&) = delete;
};

void setUpStringHeap() {
  if (!stringLock.initted) {
    OSInitMutex(reinterpret_cast<OSMutex*>(stringLock.mutexStorage));
    stringLock.initted = 1;
  }
  StringLockGuard lock;
  gStringHeap.init(uintptr_t(String::fastMemoryPool + 4), kFastHeapRange, kFastHeapGranularity, kFastHeapDescriptors,
                   true);
  heapInitialized = 1;
}

// A fast block holds its reference count in the 4 bytes before its text.
// Blocks start past the shared empty text at the pool's start, so a counted
// text lies at least 8 bytes into the pool. The count is reached through the
// text's offset, checked here once: 0 for a text without a count (the empty
// text, or one outside the pool).
size_t countedOffset(const char* text) {
  size_t offset = size_t(uintptr_t(text) - uintptr_t(String::fastMemoryPool));
  return offset >= 8 && offset < size_t(String::kFastPoolSize) ? offset : 0;
}
// Counts change atomically, outside the lock: copying and assigning strings is
// what scripts do most, and only making and freeing a block needs the heap.
// Blocks start on the heap's 4-byte granularity, so every count is aligned.
static_assert(kFastHeapGranularity % alignof(int32_t) == 0);
std::atomic_ref<int32_t> countAt(size_t offset) {
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(String::fastMemoryPool + (offset - 4)));
}
void addCount(size_t offset) { countAt(offset).fetch_add(1, std::memory_order_relaxed); }
// The last reference frees the block. The release/acquire pair orders every
// use of the text by the other holders before the block is handed out again.
void dropCount(size_t offset) {
  if (countAt(offset).fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  StringLockGuard lock;
  gStringHeap.freeMemory(uintptr_t(String::fastMemoryPool + offset) - 4);
}

}  // namespace

// --- heap and reference counts -------------------------------------------------

void String::initFastHeap() { std::call_once(gStringHeapOnce, setUpStringHeap); }

const CRemoteHeap& String::fastHeap() {
  initFastHeap();
  return gStringHeap;
}

bool String::isFastText(const char* t) {
  uintptr_t p = uintptr_t(t), start = uintptr_t(fastMemoryPool);
  return p >= start && p < start + kFastPoolSize;
}

int String::fastRefCount(const char* t) {
  size_t at = countedOffset(t);
  return at ? countAt(at).load(std::memory_order_relaxed) : 0;
}

char* String::newFastBlock(int length) {
  if (!heapInitialized) initFastHeap();
  int bytes = length + 5;
  uintptr_t block;
  {
    StringLockGuard lock;
    block = gStringHeap.allocMemory(bytes);
  }
  if (!block) GTFO("Unable to allocate %d bytes.  String heap full", bytes);
  const int32_t one = 1;
  std::memcpy(reinterpret_cast<char*>(block), &one, 4);
  return reinterpret_cast<char*>(block) + 4;
}

char* String::fastCopy(const char* s, int length) {
  char* t = newFastBlock(length);
  std::memcpy(t, s, size_t(length));
  t[length] = 0;
  return t;
}

char* String::allocDynamic(int bytes) {
  char* t = static_cast<char*>(ourMalloc2(bytes));
  if (!t) GTFO("String::allocDynamic - out of memory for %d bytes", bytes);
  return t;
}

void String::addFastRef(const char* t) {
  if (size_t at = countedOffset(t)) addCount(at);
}

void String::decFastRef(const char* t) {
  if (size_t at = countedOffset(t)) dropCount(at);
}

void String::swapFastRefs(const char* added, const char* dropped) {
  if (added == dropped) return;
  addFastRef(added);
  decFastRef(dropped);
}

void String::decRef(const char* t) {
  if (t == fastEmptyString || t == dynamicEmptyString) return;
  if (isFastText(t)) decFastRef(t);
  else ourFree(const_cast<char*>(t));
}

// --- construction and assignment -------------------------------------------------

String::String(const String& s) : text(s.isFast() ? fastEmptyString : dynamicEmptyString) {
  if (s.isEmpty()) return;
  if (s.isFast()) {
    addFastRef(s.text);
    text = s.text;
  } else {
    assignDynamic(s.text);
  }
}

String::String(String&& s) noexcept : text(s.text) {
  s.text = s.isFast() ? fastEmptyString : dynamicEmptyString;
}

void String::empty() {
  if (text == fastEmptyString || text == dynamicEmptyString) return;
  bool fast = isFastText(text);
  decRef(text);
  text = fast ? fastEmptyString : dynamicEmptyString;
}

void String::assignFast(const char* s) {
  if (!s || !*s) {
    empty();
    return;
  }
  if (s == text) return;
  char* copy = fastCopy(s, int(std::strlen(s)));   // before the release: s may lie in the old text
  decRef(text);
  text = copy;
}

void String::assignFast(const String& s) {
  if (!s.isFast()) {
    assignFast(s.text);
    return;
  }
  if (s.text == text) return;
  if (isFastText(text)) swapFastRefs(s.text, text);
  else {
    addFastRef(s.text);
    decRef(text);
  }
  text = s.text;
}

void String::assignDynamic(const char* s) {
  if (!s || !*s) {
    empty();
    return;
  }
  if (s == text) return;
  size_t length = std::strlen(s);
  if (!isFastText(text) && text != dynamicEmptyString && std::strlen(text) == length) {
    std::memmove(text, s, length);
    return;
  }
  char* copy = allocDynamic(int(length + 1));
  std::memcpy(copy, s, length + 1);
  decRef(text);
  text = copy;
}

String& String::operator=(const char* s) {
  if (isFast()) assignFast(s);
  else assignDynamic(s);
  return *this;
}

String& String::operator=(const String& s) {
  if (isFast()) assignFast(s);
  else assignDynamic(s.text);
  return *this;
}

String& String::operator+=(const char* s) {
  if (!s || !*s) return *this;
  if (isEmpty()) return *this = s;
  int oldLength = int(std::strlen(text));
  int addLength = int(std::strlen(s));
  char* joined = isFast() ? newFastBlock(oldLength + addLength) : allocDynamic(oldLength + addLength + 1);
  std::memcpy(joined, text, size_t(oldLength));
  std::memcpy(joined + oldLength, s, size_t(addLength) + 1);
  decRef(text);
  text = joined;
  return *this;
}

namespace {

char* joinFast(const char* a, const char* b, char* (*block)(int)) {
  int la = int(std::strlen(a)), lb = int(std::strlen(b));
  char* t = block(la + lb);
  std::memcpy(t, a, size_t(la));
  std::memcpy(t + la, b, size_t(lb) + 1);
  return t;
}

}  // namespace

String String::operator+(const char* s) const {
  if (!s || !*s) return String(FastString(*this));
  if (isEmpty()) return String(fastCopy(s, int(std::strlen(s))), Adopt{});
  return String(joinFast(text, s, &newFastBlock), Adopt{});
}

String String::operator+(const FastString& s) const { return *this + static_cast<const char*>(s); }

// Plain text first: the same rules with the operands swapped.
String operator+(const char* s, const String& t) {
  if (!s || !*s) return String(FastString(t));
  if (t.isEmpty()) return String(String::fastCopy(s, int(std::strlen(s))), String::Adopt{});
  return String(joinFast(s, t, &String::newFastBlock), String::Adopt{});
}

int String::vprintf(const char* format, va_list args) {
  char buffer[kMaxFormattedLength + 1];
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (length > kMaxFormattedLength) GTFO("FastString::vsprintf - string buffer overrun");
  if (length < 0) length = 0, buffer[0] = 0;
  *this = buffer;
  return length;
}

int String::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = vprintf(format, args);
  va_end(args);
  return length;
}

String String::substring(int start, int length) const {
  int total = int(std::strlen(text));
  if (start < 0) start = 0;
  if (start > total) start = total;
  if (length > total - start) length = total - start;
  if (length < 1) return String();
  return String(fastCopy(text + start, length), Adopt{});
}

bool String::operator==(const char* s) const {
  if (s == text) return true;
  if (!s) return false;
  return __qel_stricmp(text, s) == 0;
}

// --- the two kinds ----------------------------------------------------------------

FastString::FastString(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}

FastString::FastString(const String& s) { assignFast(s); }

void FastString::readBinary(CInStream& in, int align) {
  empty();
  char piece[kReadPieceSize + 1];
  int used = 0;
  int64_t count = 0;
  auto append = [&] {
    piece[used] = 0;
    if (used) *this += piece;   // an empty string takes the piece by assignment
    used = 0;
  };
  for (;;) {
    int c = in.getChar();
    ++count;
    // Only a NUL or the end of the stream ends the text: bytes 0x80 and above
    // are characters like any other.
    if (c <= 0) break;
    piece[used++] = char(uint8_t(c));
    if (used == kReadPieceSize) append();
  }
  append();

  if (align > 0) {
    if (count > align) GTFO("FastString - Alignment error");
    for (; count < align; ++count) in.getChar();
  } else if (align < 0) {
    int64_t multiple = -int64_t(align);
    for (; count % multiple != 0; ++count) in.getChar();
  }
}

void DynamicString::readBinary(CInStream& in, int align) {
  FastString read;
  read.readBinary(in, align);
  assignDynamic(read);
}
