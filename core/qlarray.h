#pragma once
// Array<T>: the engine's growable array, storage in the MEM2 engine heap.
//
// Invariants: 0 <= count <= allocated <= maxAlloc; minAlloc <= allocated
// unless the storage was never set; data is null exactly when allocated is 0;
// elements 0..count-1 are constructed, the rest of the storage is raw.
//
// Growth: a count past the storage allocates exactly the count when the array
// is empty, else count + clamp(count / 3 + 1, 256 / sizeof(T) + 1,
// 4,194,304 / sizeof(T) + 1), then clamped to minAlloc..maxAlloc.
// Fatal reports: "Attempt to grow array beyond max allowed allocation size of
// %d" (a count above maxAlloc; never cut), "Out of memory allocating %d bytes".
//
// Elements must survive relocation: trivially copyable types are moved by a
// byte copy (the heap's realloc), every other type is move-constructed into the
// new storage and the old element destroyed. New elements are
// default-initialised (plain data is left as the storage held it).

#include <climits>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "core/fatal.h"
#include "core/heap.h"

template <class T>
class Array {
public:
  Array() {}
  Array(int minAllocation, int maxAllocation) : minAlloc(minAllocation), maxAlloc(maxAllocation) {}
  Array(const Array& other);                 // copies the elements and the bounds
  Array(Array&& other) noexcept;             // takes the storage; other is left empty
  Array& operator=(const Array& other);
  ~Array();

  void allocate(int capacity);               // storage for `capacity` (clamped); count unchanged, must not exceed it
  void n(int newCount);                      // grows the storage when needed; a negative count counts as 0
  int n() const { return count; }
  T& operator[](int index) { return data[index]; }           // no range check
  const T& operator[](int index) const { return data[index]; }
  T& add();                                  // appends one default-initialised element
  void dtorItems(int first, int number);     // destroys data[first .. first+number), last first

  int allocated = 0;
  int minAlloc = 0;
  int maxAlloc = 0x7fffffff;
  int count = 0;
  T* data = nullptr;

  static constexpr int kSmallestIncrement = int(256 / sizeof(T) + 1);
  static constexpr int kLargestIncrement = int(4194304 / sizeof(T) + 1);
};

template <class T>
Array<T>::Array(const Array& other) : minAlloc(other.minAlloc), maxAlloc(other.maxAlloc) {
  *this = other;
}

template <class T>
Array<T>::Array(Array&& other) noexcept
    : allocated(other.allocated), minAlloc(other.minAlloc), maxAlloc(other.maxAlloc), count(other.count), data(other.data) {
  other.allocated = other.count = 0;
  other.data = nullptr;
}

template <class T>
Array<T>& Array<T>::operator=(const Array& other) {
  if (this == &other) return *this;
  n(0);
  if (other.count > maxAlloc) GTFO("Attempt to grow array beyond max allowed allocation size of %d", maxAlloc);
  if (other.count > allocated) allocate(other.count);
  for (int i = 0; i < other.count; ++i) new (&data[i]) T(other.data[i]);
  count = other.count;
  return *this;
}

template <class T>
Array<T>::~Array() {
  minAlloc = 0;
  dtorItems(0, count);
  count = 0;
  allocate(0);
}

template <class T>
void Array<T>::allocate(int capacity) {
  if (capacity < minAlloc) capacity = minAlloc;
  if (capacity > maxAlloc) capacity = maxAlloc;
  if (capacity == allocated) return;
  if (capacity <= 0) {
    if (data) ourFree(data);
    data = nullptr;
    allocated = 0;
    return;
  }
  int64_t bytes64 = int64_t(capacity) * int64_t(sizeof(T));
  int bytes = bytes64 > INT_MAX ? INT_MAX : int(bytes64);
  T* fresh = nullptr;
  if (bytes64 <= INT_MAX) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      fresh = static_cast<T*>(data ? ourRealloc2(data, bytes) : ourMalloc2(bytes));
    } else {
      fresh = static_cast<T*>(ourMalloc2(bytes));
      if (fresh && data) {
        int keep = count < capacity ? count : capacity;
        for (int i = 0; i < keep; ++i) new (&fresh[i]) T(std::move(data[i]));
        for (int i = count - 1; i >= 0; --i) data[i].~T();
        ourFree(data);
      }
    }
  }
  if (!fresh) GTFO("Out of memory allocating %d bytes", bytes);
  data = fresh;
  allocated = capacity;
}

template <class T>
void Array<T>::n(int newCount) {
  if (newCount < 0) newCount = 0;
  if (newCount == count) return;
  if (newCount > maxAlloc) GTFO("Attempt to grow array beyond max allowed allocation size of %d", maxAlloc);
  if (newCount > count) {
    if (newCount > allocated) {
      if (count == 0) {
        allocate(newCount);
      } else {
        int increment = newCount / 3 + 1;
        if (increment < kSmallestIncrement) increment = kSmallestIncrement;
        if (increment > kLargestIncrement) increment = kLargestIncrement;
        int64_t want = int64_t(newCount) + increment;
        allocate(want > INT_MAX ? INT_MAX : int(want));
      }
    }
    if constexpr (!std::is_trivially_default_constructible_v<T>) {
      for (int i = count; i < newCount; ++i) new (&data[i]) T;
    }
  } else {
    dtorItems(newCount, count - newCount);
  }
  count = newCount;
}

template <class T>
T& Array<T>::add() {
  n(count + 1);
  return data[count - 1];
}

template <class T>
void Array<T>::dtorItems(int first, int number) {
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (int i = first + number - 1; i >= first; --i) data[i].~T();
  }
}
