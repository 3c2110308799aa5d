#pragma once
// Running 32-bit CRC (polynomial 0x04C11DB7, most significant bit first, no
// reflection, no final XOR), starting from 0.

#include <cstdint>

class CCrcCalc {
public:
  CCrcCalc() {}
  void calcByte(uint8_t byte);
  // Every character of the text, then its terminating NUL.
  void calcString(const char* text);
  // The four bytes of the value, least significant first.
  void calcInt(int32_t value);

  uint32_t crcValue = 0;
};
