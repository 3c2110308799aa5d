#pragma once
// Text armour: bytes to printable characters and back, 6 bits per character
// (least significant bit first) over a 64-character alphabet without I, O or
// l. The armour writes no line breaks; the unarmour reads 'O' as '0' and 'I'
// and 'l' as '1', skips every other character outside the alphabet and drops
// the bits left over at the end.

#include <cstdint>

#include "core/bit_stream.h"
#include "core/codec.h"

extern const char armorTable[65];

// The 6-bit value of an armour character, or -1 for one outside the alphabet.
int32_t lookupArmorChar(int32_t character);

class CAsciiArmor : public CCodec {
public:
  void start() override { bitStream.reset(); }
  int32_t convertData(CInStream* input, COutStream* output) override;
  // Writes the remaining bits (fewer than 6) as one more character.
  int32_t end(COutStream* output) override;

private:
  CBitStream bitStream;
};

class CAsciiUnarmor : public CCodec {
public:
  void start() override { bitStream.reset(); }
  int32_t convertData(CInStream* input, COutStream* output) override;
  int32_t end(COutStream* output) override;

private:
  CBitStream bitStream;
};
