#pragma once
// One-time set-up of the two engine heaps over the whole of MEM1 and MEM2.

// Gives gOurHeap the MEM1 arena (through one OS heap, 32-byte bounds) and
// gOurMem2Heap the MEM2 arena (64-byte bounds), and marks both arenas used
// up. Runs once, thread-safe; later calls return at once. Every engine
// allocator calls it before its first use. Fatal "Couldn't allocate heap for
// mem1!" when the OS heap cannot give its free space as one block.
void initPlatformHeap();

extern int mem2Size;   // bytes given to the MEM2 heap
