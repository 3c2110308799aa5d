/*
 * Keeps a growable array of pointers to owned string copies. Every addition goes through insert,
 * which grows the array with allocate, shifts the later pointers up and stores a fresh ourMalloc2
 * copy. remove frees one copy and shifts the rest down. Sorting and find compare with
 * __qel_stricmp, so case is ignored.
 */
#include "core/str_list.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/string_utils.h"

namespace {

// With count 5 and capacity 5, the next insert grows capacity to 5 + 1 + 20 = 26, so the next 20
// adds need no reallocation.
constexpr int kGrowSlots = 20;
constexpr int kAddfBufferSize = 1024;

// qsort passes pointers to the array slots, so each argument is dereferenced once to reach its
// string.
int compareIgnoringCase(const void* a, const void* b) {
  return __qel_stricmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

}  // namespace

CStrList::~CStrList() { removeAll(); }

void CStrList::removeAll() {
  for (int i = 0; i < count; ++i) ourFree(strings[i]);
  if (strings) ourFree(strings);
  strings = nullptr;
  count = capacity = 0;
}

void CStrList::allocate(int newCapacity) {
  if (newCapacity < count) GTFO("CStrList::allocate - Can't shrink list!");
  if (newCapacity < 1) GTFO("CStrList::allocate - invalid count: %d", newCapacity);
  void* grown = ourRealloc2(strings, newCapacity * int(sizeof(char*)));
  if (!grown) GTFO("CStrList::insert - out of memory");
  strings = static_cast<char**>(grown);
  capacity = newCapacity;
}

int CStrList::insert(int index, const char* text) {
  if (index < 0 || index > count) GTFO("CStrList::insert - invalid index");
  if (count + 1 > capacity) allocate(count + 1 + kGrowSlots);
  // Opens slot index before the copy is made by moving count - index pointers; appending at the
  // end moves none.
  std::memmove(&strings[index + 1], &strings[index], sizeof(char*) * size_t(count - index));
  ++count;
  size_t length = std::strlen(text);
  // length + 1 leaves room for the terminator, which the later memcpy copies as well.
  char* copy = static_cast<char*>(ourMalloc2(int(length + 1)));
  if (!copy) {
    // Keep the list whole for whoever looks at it after the report.
    std::memmove(&strings[index], &strings[index + 1], sizeof(char*) * size_t(--count - index));
    GTFO("CStrList::insert - out of memory");
  }
  std::memcpy(copy, text, length + 1);
  strings[index] = copy;
  return index;
}

int CStrList::add(const char* text) { return insert(count, text); }

int CStrList::addf(const char* format, ...) {
  char buffer[kAddfBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return add(buffer);
}

void CStrList::remove(int index) {
  if (index < 0 || index >= count) GTFO("CStrList::remove - invalid range");
  ourFree(strings[index]);
  // Moves the count - index - 1 pointers after the freed one down a slot; removing the last one
  // moves none.
  std::memmove(&strings[index], &strings[index + 1], sizeof(char*) * size_t(count - index - 1));
  --count;
}

void CStrList::sortRange(int first, int last) {
  if (first >= last) return;
  // Checked only after the first >= last test, so sorting an empty list (0, -1) returns without a
  // report.
  if (first < 0 || last >= count) GTFO("CStrList::sort - invalid range!");
  std::qsort(&strings[first], size_t(last - first + 1), sizeof(char*), compareIgnoringCase);
}

void CStrList::swap(int i, int j) {
  if (i < 0 || i >= count || j < 0 || j >= count) GTFO("CStrList::swap - invalid indices");
  char* t = strings[i];
  strings[i] = strings[j];
  strings[j] = t;
}

int CStrList::find(const char* text) const {
  if (!text) return -1;
  for (int i = 0; i < count; ++i)
    if (__qel_stricmp(strings[i], text) == 0) return i;
  return -1;
}
