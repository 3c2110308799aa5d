#pragma once
// CStrList: a growable list of owned NUL-terminated strings (each its own MEM2
// block, the pointer array too); also the warnings list that load and set-up
// functions fill.
//
// Invariants: 0 <= count <= capacity; strings[0 .. count) are owned copies;
// the pointer array grows 20 slots past the count whenever it is full and
// never shrinks until removeAll.
//
// Fatal reports: "CStrList::remove - invalid range", "CStrList::sort -
// invalid range!", "CStrList::swap - invalid indices", "CStrList::insert -
// invalid index", "CStrList::insert - out of memory", "CStrList::allocate -
// Can't shrink list!", "CStrList::allocate - invalid count: %d".

class CStrList {
public:
  CStrList() {}
  virtual ~CStrList();                           // removeAll
  virtual void removeAll();                      // frees every string and the pointer array
  virtual void sortRange(int first, int last);   // inclusive; case-insensitive; first >= last does nothing
  virtual void swap(int i, int j);               // both in 0..count-1
  CStrList(const CStrList&) = delete;
  CStrList& operator=(const CStrList&) = delete;

  int add(const char* text);                     // a private copy; returns its index
  int addf(const char* format, ...) __attribute__((format(printf, 2, 3)));   // results over 1,023 characters are cut
  void remove(int index);                        // frees it and closes the gap
  void sort() { sortRange(0, count - 1); }
  int find(const char* text) const;              // first equal ignoring case, -1 when none
  const char* get(int index) const { return strings[index]; }          // no range check
  const char* operator[](int index) const { return strings[index]; }

  int count = 0;
  int capacity = 0;
  char** strings = nullptr;

protected:
  int insert(int index, const char* text);       // index in 0..count
  void allocate(int newCapacity);
};
