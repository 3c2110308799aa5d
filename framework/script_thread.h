#pragma once
// VelmorThread: one of the machine's 32 cooperative script threads.
//
// A free slot has program null, pc -1, fp 0, slice 0.0, no destructor
// entries, handle 0 and start function -1. The frame header at `fp` holds the
// return address and the caller's fp (native order, 4 bytes each); a thread's
// first frame has both set to -1.

#include <cstdint>

class VelmorProgram;

struct VelmorDestructorStackEntry {
  uint32_t address;      // VM address of the variable; 0xFFFFFFF0 and above are markers
  int32_t destructor;    // > 65,536 a native address, else a script code address
};

inline constexpr int kVelmorThreadDestructors = 64;
inline constexpr int kVelmorStackGuard = 16;   // zeroed bytes after the stack (never addressed by scripts)

struct VelmorThread {
  VelmorProgram* program;        // exports and statics of the thread; may be null
  int32_t pc;                    // next instruction; -1 when free
  int32_t fp;                    // byte offset of the current frame in `stack`
  uint8_t stack[4096 + kVelmorStackGuard];
  float timeSlice;               // seconds left this frame; runs while above 0.0
  VelmorDestructorStackEntry destructors[kVelmorThreadDestructors];
  int32_t destructorCount;
  int32_t handle;                // 0 when free
  int32_t startFunction;         // -1 when free
  uint32_t timeSliceAddress;     // VM address of `timeSlice` (mapped at init)

  void setFree();
  bool isActive() const { return pc >= 0; }
};

// One line of a call stack report.
struct VelmorCallStackEntry {
  char text[256];
};
