#pragma once
// Allocator entry points of the two engine heaps (MEM1 and MEM2).
// None reports failure: they return null and the caller decides.

#include <cstddef>

void* ourMalloc(int size);                      // MEM1
void* ourMemAlign(int alignment, int size);     // MEM1, aligned
void ourFree(void* pointer);                    // heap chosen by address
void* ourMalloc2(int size);                     // MEM2
void* ourMemAlign2(int alignment, int size);    // MEM2, aligned
void ourFree2(void* pointer);                   // MEM2 always
void* ourRealloc2(void* pointer, int newSize);  // MEM2
