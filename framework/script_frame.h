#pragma once
// Reading and writing native argument frames (internal to the script machine
// and the folders' script natives). Frames are the host view of stack bytes,
// with no alignment promise, so every access copies.

#include <cstdint>
#include <cstring>

#include "core/vector.h"
#include "framework/script_vm.h"

inline int32_t frameInt(const uint8_t* f, int offset) { int32_t v; std::memcpy(&v, f + offset, 4); return v; }
inline uint32_t frameWord(const uint8_t* f, int offset) { uint32_t v; std::memcpy(&v, f + offset, 4); return v; }
inline float frameFloat(const uint8_t* f, int offset) { float v; std::memcpy(&v, f + offset, 4); return v; }
inline bool frameBool(const uint8_t* f, int offset) { return (f[offset] & 0xFF) != 0; }   // low 8 bits of the word
inline CVector frameVector(const uint8_t* f, int offset) {
  return CVector(frameFloat(f, offset), frameFloat(f, offset + 4), frameFloat(f, offset + 8));
}
inline const char* frameString(const uint8_t* f, int offset) { return VelmorVirtualMachine::slotText(f + offset); }
inline void setFrameInt(uint8_t* f, int offset, int32_t v) { std::memcpy(f + offset, &v, 4); }
inline void setFrameFloat(uint8_t* f, int offset, float v) { std::memcpy(f + offset, &v, 4); }
inline void setFrameBool(uint8_t* f, int offset, bool v) { setFrameInt(f, offset, v ? 1 : 0); }
inline void setFrameVector(uint8_t* f, int offset, const CVector& v) {
  setFrameFloat(f, offset, v.x);
  setFrameFloat(f, offset + 4, v.y);
  setFrameFloat(f, offset + 8, v.z);
}
inline void setFrameString(uint8_t* f, int offset, const char* text) { VelmorVirtualMachine::assignStringSlot(f + offset, text); }
// Host view of `bytes` at the VM address held in the frame word; null for null or unmapped.
inline uint8_t* frameObject(const uint8_t* f, int offset, uint32_t bytes) {
  return VelmorVirtualMachine::vmToHost(frameWord(f, offset), bytes);
}
