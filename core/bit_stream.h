#pragma once
// Bit packer shared by the bit-oriented codecs. Bits are packed least
// significant bit first: the first bit of a stream is bit 0 of its first byte.
// A value of n bits is put and taken least significant bit first.

#include <cstdint>

#include "core/stream.h"

class CBitStream {
public:
  void reset() { bitCount = 0; bits = 0; }

  // Takes n (1..24) bits; the value, or the input's negative code (-1 when it
  // ran dry) with the bits gathered so far kept for the next call.
  int32_t get(int n, CInStream* input);
  // Makes sure at least n (1..24) bits are buffered without taking any:
  // 1, or the input's negative code.
  int32_t need(int n, CInStream* input);
  // The buffered bit at `index` (0 = oldest); index < bitCount.
  uint32_t peekBit(int index) const { return (bits >> index) & 1u; }
  void drop(int n);

  // Adds n (0..24) bits of value after writing out whole buffered bytes.
  //  0  done
  // -2  the output is full but the bits are kept in the buffer (they count as
  //     written; write them out with a later put or flush)
  // -1  the output is full and the buffer cannot hold them: nothing was added
  // -3  output error
  int32_t put(int n, uint32_t value, COutStream* output);
  // Writes out every whole buffered byte: 1, 2 (output full) or 0 (error).
  int32_t writeBytes(COutStream* output);
  // Writes out everything, the last byte padded with zero bits in its high
  // part: 1, 2 (output full; call again) or 0 (error).
  int32_t flush(COutStream* output);

  int32_t bitCount = 0;
  uint32_t bits = 0;  // the oldest bit in bit 0
};
