#pragma once
// The scratch stack: a 64 KB last-in, first-out arena for short-lived buffers
// inside one function on the main thread. Blocks are popped in strict reverse
// order with the length they were pushed with.
//
// Layout: each pushed block takes its length rounded up to 16, followed by a
// 16-byte guard of four words 0xDEADBEEF; blocks are 16-byte aligned. Fatal
// reports (with the caller's file and line): "pushScratchMemory - stack
// overflow" past 65,536 bytes, "popScratchMemory - Overrun detected" when a
// block's guard was written, "popScratchMemory - stack imbalance" when more is
// popped than was pushed. A negative length counts as 0.

#include <cstdint>

inline constexpr int kScratchMemorySize = 65536;

extern void* gScratchMemoryAlloc;           // the MEM2 block (65,552 bytes)
extern uint8_t* gScratchMemory;             // its address rounded up to 16: the bottom
extern uint8_t* gScratchMemoryStackPtr;     // the current top

void initScratchMemory();                   // fatal "out of memory"
void killScratchMemory();                   // frees the block and clears the globals

void* pushScratchMemoryFunction(int length, const char* sourceFile, int line);
void popScratchMemoryFunction(int length, const char* sourceFile, int line);

#define pushScratchMemory(length) pushScratchMemoryFunction((length), __FILE__, __LINE__)
#define popScratchMemory(length) popScratchMemoryFunction((length), __FILE__, __LINE__)

// Guards a record taken from the scratch stack: when the scope ends, the
// record releases what it owns (`setDefaults`) and its block is popped. The
// block must be the top of the stack then, as every scratch block must.
template <class T>
class CScratchLocalCleanupHelper {
public:
  explicit CScratchLocalCleanupHelper(T* record, int length = int(sizeof(T))) : record(record), length(length) {}
  ~CScratchLocalCleanupHelper() {
    if (!record) return;
    record->setDefaults();
    popScratchMemory(length);
  }
  CScratchLocalCleanupHelper(const CScratchLocalCleanupHelper&) = delete;
  CScratchLocalCleanupHelper& operator=(const CScratchLocalCleanupHelper&) = delete;

  T* get() const { return record; }
  T* operator->() const { return record; }

private:
  T* record;    // the record in the scratch block, or null (nothing to do)
  int length;   // bytes pushed for it
};
