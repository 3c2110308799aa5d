/*
 * calcString and calcInt split their input into bytes for calcByte, which XORs each byte into the
 * register's top byte and then runs eight shift-and-polynomial steps.
 */
#include "core/crc.h"

void CCrcCalc::calcByte(uint8_t byte) {
  crcValue ^= uint32_t(byte) << 24;
  for (int i = 0; i < 8; ++i) crcValue = (crcValue & 0x80000000u) ? (crcValue << 1) ^ 0x04C11DB7u : crcValue << 1;
}

void CCrcCalc::calcString(const char* text) {
  if (!text) return;
  do calcByte(uint8_t(*text)); while (*text++);
}

void CCrcCalc::calcInt(int32_t value) {
  uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; ++i) calcByte(uint8_t(v >> (8 * i)));
}
