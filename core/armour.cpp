#include "core/armour.h"

const char armorTable[65] = "!()*+0123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

int32_t lookupArmorChar(int32_t character) {
  if (character == 'O') character = '0';
  if (character == 'I' || character == 'l') character = '1';
  int32_t low = 0, high = 63;
  while (low <= high) {
    int32_t mid = (low + high) / 2;
    int32_t at = uint8_t(armorTable[mid]);
    if (at == character) return mid;
    if (at < character) low = mid + 1;
    else high = mid - 1;
  }
  return -1;
}

int32_t CAsciiArmor::convertData(CInStream* input, COutStream* output) {
  for (;;) {
    while (bitStream.bitCount >= 6) {
      int r = output->putChar(uint8_t(armorTable[bitStream.bits & 63u]));
      if (r == -1) return 2;  // the bits wait in the buffer
      if (r != 0) return 0;
      bitStream.drop(6);
    }
    int c = input->getChar();
    if (c == -1) return 1;
    if (c < 0) return 0;
    bitStream.bits |= uint32_t(c) << bitStream.bitCount;
    bitStream.bitCount += 8;
  }
}

int32_t CAsciiArmor::end(COutStream* output) {
  while (bitStream.bitCount > 0) {
    int r = output->putChar(uint8_t(armorTable[bitStream.bits & 63u]));
    if (r == -1) return 2;
    if (r != 0) return 0;
    bitStream.drop(bitStream.bitCount >= 6 ? 6 : bitStream.bitCount);
  }
  return 1;
}

int32_t CAsciiUnarmor::convertData(CInStream* input, COutStream* output) {
  for (;;) {
    int32_t w = bitStream.writeBytes(output);
    if (w != 1) return w;
    int c = input->getChar();
    if (c == -1) return 1;
    if (c < 0) return 0;
    int32_t value = lookupArmorChar(c);
    if (value < 0) continue;
    bitStream.bits |= uint32_t(value) << bitStream.bitCount;
    bitStream.bitCount += 6;
  }
}

int32_t CAsciiUnarmor::end(COutStream* output) {
  int32_t w = bitStream.writeBytes(output);
  if (w == 1) bitStream.reset();
  return w;
}
