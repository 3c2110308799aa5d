#pragma once
// Fibonacci codes: byte b is sent as v = b + 1 (1..256) written as a sum of
// non-adjacent numbers of fibonacciNums, chosen greedily from the largest.
// The code's bits are the coefficients from the smallest number upwards
// through the largest one used, then one more 1 bit, so every code ends in two
// 1 bits and none occur earlier. Codes are 2 to 13 bits, packed least
// significant bit first; the stream ends with zero padding.

#include <cstdint>

#include "core/bit_stream.h"
#include "core/codec.h"

class CInStreamMemory;

extern const int32_t fibonacciNums[12];

// The code of a byte: its bits (first bit in bit 0) and their number.
void fibonacciCode(uint8_t byte, uint32_t& bits, int32_t& length);

class CFiboCompress : public CCodec {
public:
  void start() override { bitStream.reset(); }
  int32_t convertData(CInStream* input, COutStream* output) override;
  int32_t end(COutStream* output) override { return bitStream.flush(output); }

private:
  CBitStream bitStream;
};

class CFiboDecompress : public CCodec {
public:
  void start() override;
  // A code that runs past 13 bits or sums above 256 is malformed: result 0.
  int32_t convertData(CInStream* input, COutStream* output) override;
  // The same, a bit at a time: what convertData must match call for call.
  int32_t convertDataPlain(CInStream* input, COutStream* output);
  int32_t end(COutStream* output) override;
  int32_t convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                int32_t& destinationSize, bool finish) override;

private:
  // convertData once no code is left part-read and no byte waits.
  int32_t convertFromMemory(CInStreamMemory& memory, COutStream* output);

  CBitStream bitStream;
  int32_t codeAccumulator = 0;  // bits of the code being read, the first bit highest
  int32_t codeLength = 0;
  int32_t pendingByte = -1;     // decoded but not yet accepted by the output
};
